#pragma once
// The bodies of the reminder commands: the reminders window, the due list,
// completing, deferring and dismissing an item, the daily toast and what a
// tap on it does, and opening an item's conversation. Errors are the texts
// (or, for opening a conversation, the short codes) the pages show.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/result.hpp"
#include "os/clock.hpp"
#include "platform/shell.hpp"
#include "reminders/action_items.hpp"

namespace talvex {

inline constexpr std::string_view REMINDER_WINDOW = "reminder";
inline constexpr std::string_view REMINDER_SHOWN_EVENT = "reminder-shown";
inline constexpr std::string_view REMINDER_WINDOW_NOT_FOUND = "reminder window not found";
inline constexpr std::string_view REMINDER_NOT_FOUND = "reminder not found";
// The argument of the toast's one button.
inline constexpr std::string_view TOAST_VIEW_ARGUMENT = "view";

Status open_reminder(const platform::AppHandle& app);
Status close_reminder(const platform::AppHandle& app);
std::vector<ActionItem> list_reminders(const ActionItemStore& store, os::Clock& clock);
Status complete_reminder(const platform::AppHandle& app, ActionItemStore& store, std::uint64_t id);
Status dismiss_reminder(const platform::AppHandle& app, ActionItemStore& store, std::uint64_t id);
// The item's deferral count after the call.
Result<std::uint32_t> defer_reminder(const platform::AppHandle& app, ActionItemStore& store,
                                     os::Clock& clock, std::uint64_t id);
// Never fails: a toast that cannot be shown is logged.
void notify_reminder(const platform::AppHandle& app, std::string title, std::string body,
                     std::string view_label);
// On the notification system's thread: hands the opening to the main thread.
void on_reminder_toast_activated(const platform::AppHandle& app,
                                 const std::optional<std::string>& argument);
// On the main thread.
void open_reminder_from_toast(const platform::AppHandle& app);
// "bad_source" for a key of no known app, else the open step's answer:
// "unsupported" on this platform, "launch_failed" when it could not run.
Status open_conversation(std::string_view source);

}  // namespace talvex
