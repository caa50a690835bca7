#include "channels/today_cut.hpp"
#include "base/ascii.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace talvex {

namespace {

constexpr std::string_view TODAY = "today";

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool is_today_label(std::string_view time) {
  if (time.size() < TODAY.size()) return false;
  for (std::size_t i = 0; i < TODAY.size(); ++i) {
    if (ascii::to_lower(time[i]) != TODAY[i]) return false;
  }
  // A non-ASCII byte ends the word too: "Todayは" is still today.
  return time.size() == TODAY.size() || !is_word_byte(time[TODAY.size()]);
}

std::span<const Message> find_today_start(std::span<const Message> messages) {
  auto first = std::find_if(messages.begin(), messages.end(),
                            [](const Message& m) { return is_today_label(m.time); });
  if (first == messages.end()) return messages;
  return messages.subspan(static_cast<std::size_t>(std::distance(messages.begin(), first)));
}

ConversationRead cut_channel_read_to_today(ConversationRead read) {
  if (read.scope != Scope::channel) return read;
  std::size_t dropped = read.messages.size() - find_today_start(read.messages).size();
  if (dropped == 0) return read;
  read.messages.erase(read.messages.begin(),
                      read.messages.begin() + static_cast<std::ptrdiff_t>(dropped));
  read.coverage.read = read.messages.size();
  return read;
}

}  // namespace talvex
