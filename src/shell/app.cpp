#include "shell/app.hpp"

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
  wiring.complete_reminder = [=](App&, std::uint64_t) -> Status { return not_yet(); };
  wiring.dismiss_reminder = [=](App&, std::uint64_t) -> Status { return not_yet(); };
  wiring.defer_reminder = [=](App&, std::uint64_t) -> Result<std::uint32_t> { return not_yet(); };
  wiring.notify_reminder = [=](App&, std::string, std::string, std::string) -> Status {
    return not_yet();
  };
  wiring.open_conversation = [=](App&, std::string_view) -> Status { return not_yet(); };
  return wiring;
}

App::App(platform::AppHandle handle_, platform::Clock& clock_, TaskRunner& tasks_)
    : handle(std::move(handle_)), clock(clock_), tasks(tasks_), probe([](std::string_view e) {
        return ai::probe_backend(e);
      }) {}

}  // namespace talvex::shell
