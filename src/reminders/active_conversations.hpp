#pragma once
// The conversations active on a day, kept by the capture as the shell's
// managed state: created empty at start (day 0, no keys).

#include <mutex>
#include <string>
#include <vector>

#include "reminders/action_items.hpp"

namespace talvex {

struct ActiveConversations {
  std::mutex mutex;
  DayNumber day = 0;
  std::vector<std::string> keys;
};

}  // namespace talvex
