#include "shell/app.hpp"

#include "os/process.hpp"

namespace talvex::shell {

ReminderWiring reminders_not_wired() {
  ReminderWiring wiring;
  wiring.add_states = [](App&, const Config&) {};
  wiring.start_tasks = [](App&) {};
  wiring.due_count = [](App&) -> std::size_t { return 0; };
  wiring.apply_config = [](App&, const Config&) {};
  const auto not_yet = [] { return fail(std::string(REMINDERS_NOT_YET)); };
  wiring.open_reminder = [=](App&) -> Status { return not_yet(); };
  wiring.close_reminder = [=](App&) -> Status { return not_yet(); };
  wiring.list_reminders = [=](App&) -> Result<std::string> { return not_yet(); };
  wiring.save_error = [=](App&) -> Result<std::string> { return not_yet(); };
  wiring.complete_reminder = [=](App&, std::uint64_t) -> Status { return not_yet(); };
  wiring.dismiss_reminder = [=](App&, std::uint64_t) -> Status { return not_yet(); };
  wiring.defer_reminder = [=](App&, std::uint64_t) -> Result<std::uint32_t> { return not_yet(); };
  wiring.notify_reminder = [=](App&, std::string, std::string, std::string) -> Status {
    return not_yet();
  };
  wiring.open_conversation = [=](App&, std::string_view) -> Status { return not_yet(); };
  return wiring;
}

void TaskGroup::start(TaskRunner& runner, std::function<void(std::stop_token)> work) {
  runner.spawn([state = state_, work = std::move(work)] {
    {
      std::lock_guard lock(state->mutex);
      if (state->stop.stop_requested()) return;
      ++state->running;
    }
    try {
      work(state->stop.get_token());
    } catch (...) {
      // A task that fails ends; the others go on.
    }
    {
      std::lock_guard lock(state->mutex);
      --state->running;
    }
    state->ended.notify_all();
  });
}

// The stop is requested outside the lock, since its callbacks run inside
// the call: a task counted before it is waited for, one that looks after it
// does not begin.
void TaskGroup::request_stop() { state_->stop.request_stop(); }

void TaskGroup::stop_and_wait() {
  state_->stop.request_stop();
  std::unique_lock lock(state_->mutex);
  state_->ended.wait(lock, [&] { return state_->running == 0; });
}

bool TaskGroup::stop_requested() const { return state_->stop.stop_requested(); }

std::size_t TaskGroup::running() const {
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

void end_program(App& app) {
  app.background.stop_and_wait();
  // No command begins from here on. A draft or a full-thread read stops at
  // its next check once its generation is stale; the others end by
  // themselves.
  app.commands.request_stop();
  if (app.commands.running() > 0 && app.states.generation) app.states.generation->cancel();
  app.commands.stop_and_wait();
}

App::App(platform::AppHandle handle_, os::Clock& clock_, TaskRunner& tasks_)
    : handle(std::move(handle_)), clock(clock_), tasks(tasks_), probe([](std::string_view e) {
        return ai::probe_backend(e);
      }),
      start_program([](const std::string& program, const std::vector<std::string>& arguments) {
        return os::start_detached(program, arguments);
      }) {}

App::~App() { end_program(*this); }

}  // namespace talvex::shell
