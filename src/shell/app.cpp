#include "shell/app.hpp"

namespace talvex::shell {

ReminderWiring reminders_not_wired() {
  ReminderWiring wiring;
  wiring.add_states = [](App&, const Config&) {};
  wiring.start_tasks = [](App&) {};
  wiring.due_count = [](App&) -> std::size_t { return 0; };
  wiring.apply_config = [](App&, const Config&) {};
  wiring.open_reminder = [](App&) -> Status { return fail(std::string(REMINDERS_NOT_YET)); };
  return wiring;
}

App::App(platform::AppHandle handle_, platform::Clock& clock_, TaskRunner& tasks_)
    : handle(std::move(handle_)), clock(clock_), tasks(tasks_), probe([](std::string_view e) {
        return ai::probe_backend(e);
      }) {}

}  // namespace talvex::shell
