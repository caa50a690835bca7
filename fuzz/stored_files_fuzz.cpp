// The readers of the three stored files on any text. What a reader takes,
// its file form gives back: a record that reads but does not survive its
// own write would be lost at the next save.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "reminders/action_items.hpp"
#include "reminders/reminder_notify.hpp"

using namespace talvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (Result<Config> config = parse_config(text)) {
    Result<Config> again = parse_config(config_to_file_form(*config));
    if (!again || !(*again == *config)) __builtin_trap();
  }
  if (Result<std::vector<ActionItem>> items = parse_action_items(text)) {
    Result<std::vector<ActionItem>> again = parse_action_items(action_items_to_file_form(*items));
    if (!again || !(*again == *items)) __builtin_trap();
  }
  if (Result<NotifyState> state = parse_notify_state(text)) {
    Result<NotifyState> again = parse_notify_state(notify_state_to_file_form(*state));
    if (!again || again->last_fired_day != state->last_fired_day) __builtin_trap();
  }
  return 0;
}
