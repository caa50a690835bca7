#include "shell/reminder_wiring.hpp"

#include <memory>
#include <stdexcept>
#include <utility>

#include "base/json_write.hpp"
#include "reminders/action_items_file.hpp"
#include "reminders/active_conversations.hpp"
#include "reminders/detect_debug.hpp"
#include "reminders/reminder_commands.hpp"
#include "reminders/reminder_loop.hpp"
#include "reminders/reminder_notify.hpp"
#include "reminders/reminder_runtime.hpp"

namespace talvex::shell {

namespace {

struct ReminderStates {
  std::unique_ptr<ActionItemStore> store;
  std::unique_ptr<ActiveConversations> active;
  std::unique_ptr<ReminderRuntime> runtime;
};

}  // namespace

ReminderWiring reminders_wired() {
  auto states = std::make_shared<ReminderStates>();
  // The states exist from setup on; a command before that is a programming
  // error of the shell.
  auto store = [states]() -> ActionItemStore& {
    if (!states->store) throw std::logic_error("ActionItemStore is not managed yet");
    return *states->store;
  };

  ReminderWiring wiring;
  wiring.add_states = [states](App& app, const Config& config) {
    // Before anything of theirs is read or written.
    remove_action_items_leftovers(app.handle);
    remove_notify_state_leftovers(app.handle);
    states->store = std::make_unique<ActionItemStore>(load_action_items(app.handle));
    app.states.added.emplace_back("ActionItemStore");
    states->active = std::make_unique<ActiveConversations>();
    app.states.added.emplace_back("ActiveConversations");
    states->runtime = std::make_unique<ReminderRuntime>(config);
    app.states.added.emplace_back("ReminderRuntime");
  };
  wiring.start_tasks = [states](App& app) {
    ReminderLoopContext loop{app.handle, *states->runtime, *states->store, app.clock, {}, {},
                             detect_debug_folder_from_environment()};
    app.background.start(app.tasks, [loop = std::move(loop)](std::stop_token stop) {
      run_reminder_loop(loop, std::move(stop));
    });
    NotifierContext notifier{app.handle, *states->runtime, *states->store, app.clock};
    app.background.start(app.tasks, [notifier](std::stop_token stop) {
      run_reminder_notifier(notifier, std::move(stop));
    });
  };
  wiring.due_count = [states](App& app) -> std::size_t {
    if (!states->store) return 0;
    return due_action_items(*states->store, today_day_number(app.clock)).size();
  };
  wiring.apply_config = [states](App&, const Config& config) {
    if (!states->runtime) return;
    (void)apply_saved_reminder_config(*states->runtime, config);
  };
  wiring.open_reminder = [](App& app) { return talvex::open_reminder(app.handle); };
  wiring.close_reminder = [](App& app) { return talvex::close_reminder(app.handle); };
  wiring.list_reminders = [store](App& app) -> Result<std::string> {
    return action_items_to_compact(talvex::list_reminders(store(), app.clock));
  };
  wiring.save_error = [store](App&) -> Result<std::string> {
    return json::to_compact(json::nullable(action_items_save_failure(store())));
  };
  wiring.complete_reminder = [store](App& app, std::uint64_t id) {
    return talvex::complete_reminder(app.handle, store(), id);
  };
  wiring.dismiss_reminder = [store](App& app, std::uint64_t id) {
    return talvex::dismiss_reminder(app.handle, store(), id);
  };
  wiring.defer_reminder = [store](App& app, std::uint64_t id) {
    return talvex::defer_reminder(app.handle, store(), app.clock, id);
  };
  wiring.notify_reminder = [](App& app, std::string title, std::string body,
                              std::string view_label) -> Status {
    // Never fails once wired: a toast that cannot be shown is only logged.
    talvex::notify_reminder(app.handle, std::move(title), std::move(body), std::move(view_label));
    return {};
  };
  wiring.open_conversation = [](App&, std::string_view source) {
    return talvex::open_conversation(source);
  };
  return wiring;
}

}  // namespace talvex::shell
