#pragma once
// What every part of the shell is handed: the application handle (folders
// and shell), the clock that waits go on, the runtime that runs tasks, the
// managed states, and the reminder subsystem's entry points.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ai/ai.hpp"
#include "base/generation.hpp"
#include "os/result.hpp"
#include "config/config.hpp"
#include "os/clock.hpp"
#include "platform/shell.hpp"
#include "shell/hotkeys.hpp"

namespace talvex::shell {

// The chat app found in front at the last popup hotkey press, until the
// popup's page takes it.
class DetectedSource {
 public:
  void replace(std::optional<std::string> source) {
    std::lock_guard lock(mutex_);
    value_ = std::move(source);
  }
  std::optional<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> value_;
};

// The trigger of the popup's last showing until its page takes the chat app
// detected for it (`get_detected_source`, the first thing the page does
// with a showing): a page still loading when the showing's "popup-shown"
// went out has not heard it.
class PopupShowing {
 public:
  void shown(std::string_view trigger) {
    std::lock_guard lock(mutex_);
    trigger_ = std::string(trigger);
  }
  void heard() {
    std::lock_guard lock(mutex_);
    trigger_.reset();
  }
  std::optional<std::string> unheard() {
    std::lock_guard lock(mutex_);
    return trigger_;
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> trigger_;
};

// The managed states, each created once by setup and never replaced; a
// state not yet created is empty. Shared cells, so that tasks may hold one.
struct ManagedStates {
  std::shared_ptr<HotkeyBindings> hotkeys;
  std::shared_ptr<GenerationCounter> generation;
  std::shared_ptr<DetectedSource> detected;
  // The names of the states in the order setup added them, the reminder
  // subsystem's three included.
  std::vector<std::string> added;
};

// Runs work off the main thread; nothing keeps a handle on it.
class TaskRunner {
 public:
  TaskRunner() = default;
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;
  virtual ~TaskRunner() = default;
  virtual void spawn(std::function<void()> work) = 0;
};

// Each task on a detached thread of its own.
class ThreadTasks final : public TaskRunner {
 public:
  void spawn(std::function<void()> work) override { std::thread(std::move(work)).detach(); }
};

// Tasks started through the task runner that the program's end waits for:
// the background tasks (the reminder loop, the notifier, the tray status
// loop), which share one stop token, and the command tasks in flight. A task
// that had not begun when the stop came never begins, so nothing of the
// group runs once `stop_and_wait` has returned.
class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void start(TaskRunner& runner, std::function<void(std::stop_token stop)> work);
  // Asks every task to end; does not wait.
  void request_stop();
  // Asks, then waits until every task that began has ended.
  void stop_and_wait();
  bool stop_requested() const;
  // The tasks running now.
  std::size_t running() const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable ended;
    std::stop_source stop;
    std::size_t running = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct App;

// What the shell needs of the reminder subsystem. Until it is wired in,
// there is nothing to add or start, no item is due and the reminders window
// answers "reminders are not available yet".
struct ReminderWiring {
  // Setup steps 13 to 15: the action-item store, the active conversations
  // and the reminder settings in force, from the configuration.
  std::function<void(App& app, const Config& config)> add_states;
  // Setup steps 16 and 17, as background tasks of `app.background`.
  std::function<void(App& app)> start_tasks;
  // The number of items due today (the tray's count).
  std::function<std::size_t(App& app)> due_count;
  // `save_config` steps 4 and 5: the settings in force, waking the notifier
  // when they changed.
  std::function<void(App& app, const Config& config)> apply_config;
  std::function<Status(App& app)> open_reminder;
  // The bodies of the other reminder commands; results are JSON text.
  std::function<Status(App& app)> close_reminder;
  std::function<Result<std::string>(App& app)> list_reminders;
  // The error text of the last save of the items as a JSON string, or null
  // when it succeeded: the reminders window shows it.
  std::function<Result<std::string>(App& app)> save_error;
  std::function<Status(App& app, std::uint64_t id)> complete_reminder;
  std::function<Status(App& app, std::uint64_t id)> dismiss_reminder;
  std::function<Result<std::uint32_t>(App& app, std::uint64_t id)> defer_reminder;
  std::function<Status(App& app, std::string title, std::string body, std::string view_label)>
      notify_reminder;
  std::function<Status(App& app, std::string_view source)> open_conversation;
};

inline constexpr std::string_view REMINDERS_NOT_YET = "reminders are not available yet";

ReminderWiring reminders_not_wired();

// The model server probe of the tray's status line.
using BackendProbe = std::function<ai::BackendHealth(std::string_view endpoint)>;

// Starts a program on its own (the system settings); tests put a recorder
// in its place so that no real program starts.
using ProgramStarter = std::function<Status(const std::string& program, const std::vector<std::string>& arguments)>;

struct App {
  App(platform::AppHandle handle, os::Clock& clock, TaskRunner& tasks);
  // The background tasks end before what they use goes.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  platform::AppHandle handle;
  os::Clock& clock;
  TaskRunner& tasks;
  ManagedStates states;
  PopupShowing showing;
  TaskGroup background;
  TaskGroup commands;
  ReminderWiring reminders = reminders_not_wired();
  BackendProbe probe;
  ProgramStarter start_program;
};

// When the application goes: the background tasks stop, the generations
// of commands in flight go stale, and those commands are waited for.
void end_program(App& app);

}  // namespace talvex::shell
