#include "reminders/reminder_commands.hpp"

#include <exception>
#include <future>
#include <utility>

#include "base/log.hpp"
#include "reminders/action_items_file.hpp"
#include "reminders/conversation_capture.hpp"
#include "reminders/reminder_notify.hpp"

namespace talvex {

namespace {

Status find_reminder_window(platform::Shell& shell) {
  if (!shell.has_window(REMINDER_WINDOW)) return fail(std::string(REMINDER_WINDOW_NOT_FOUND));
  return {};
}

Status saved_or_not_found(bool found, const platform::AppHandle& app, ActionItemStore& store) {
  if (!found) return fail(std::string(REMINDER_NOT_FOUND));
  return save_items_and_emit_changed(app, store);
}

// Opening a chat app at a conversation has no way in on this platform.
Status open_conversation_step(ChatApp) { return fail(std::string("unsupported")); }

}  // namespace

Status open_reminder(const platform::AppHandle& app) {
  platform::Shell& shell = app.shell();
  if (Status found = find_reminder_window(shell); !found) return found;
  if (Status shown = shell.show(REMINDER_WINDOW); !shown) return shown;
  if (Status focused = shell.focus(REMINDER_WINDOW); !focused) return focused;
  return shell.emit_all(REMINDER_SHOWN_EVENT, "null");
}

Status close_reminder(const platform::AppHandle& app) {
  platform::Shell& shell = app.shell();
  if (Status found = find_reminder_window(shell); !found) return found;
  return shell.hide(REMINDER_WINDOW);
}

std::vector<ActionItem> list_reminders(const ActionItemStore& store, os::Clock& clock) {
  return due_action_items(store, today_day_number(clock));
}

Status complete_reminder(const platform::AppHandle& app, ActionItemStore& store, std::uint64_t id) {
  return saved_or_not_found(set_action_item_status(store, id, ActionItemStatus::Done), app, store);
}

Status dismiss_reminder(const platform::AppHandle& app, ActionItemStore& store, std::uint64_t id) {
  return saved_or_not_found(remove_action_item(store, id), app, store);
}

Result<std::uint32_t> defer_reminder(const platform::AppHandle& app, ActionItemStore& store,
                                     os::Clock& clock, std::uint64_t id) {
  const std::optional<std::uint32_t> count = defer_action_item(store, id, today_day_number(clock));
  // Saved and announced also when the item was deferred today already.
  if (Status saved = saved_or_not_found(count.has_value(), app, store); !saved) {
    return fail(std::move(saved).error());
  }
  return *count;
}

void notify_reminder(const platform::AppHandle& app, std::string title, std::string body,
                     std::string view_label) {
  platform::Notification toast{
      .title = std::move(title),
      .body = std::move(body),
      .action_label = std::move(view_label),
      .action_argument = std::string(TOAST_VIEW_ARGUMENT),
      .on_activated =
          [app](const std::string& argument) { on_reminder_toast_activated(app, argument); },
  };
  if (Status shown = app.shell().show_notification(std::move(toast)); !shown) {
    log::warn(REMINDER_NOTIFY_LOG_TARGET, "[notify] show notification failed: {}", shown.error());
  }
}

void on_reminder_toast_activated(const platform::AppHandle& app,
                                 const std::optional<std::string>& argument) {
  // No argument, or an empty one, is a tap on the toast itself: as "view".
  if (argument && *argument == platform::NOTIFICATION_CLOSED) return;
  Status posted = app.shell().post_to_main([app] { open_reminder_from_toast(app); });
  if (!posted) {
    log::warn(REMINDER_NOTIFY_LOG_TARGET, "[notify] run_on_main_thread for tap failed: {}",
              posted.error());
  }
}

void open_reminder_from_toast(const platform::AppHandle& app) {
  if (Status opened = open_reminder(app); !opened) {
    log::warn(REMINDER_NOTIFY_LOG_TARGET, "[notify] open reminder on tap failed: {}",
              opened.error());
  }
}

Status open_conversation(std::string_view source) {
  const std::optional<ChatApp> chat_app = parse_conversation_key_app(source);
  if (!chat_app) return fail(std::string("bad_source"));
  try {
    // The step runs apart, as chat-app work does; one that cannot be joined
    // is a failed launch.
    return std::async(std::launch::async, open_conversation_step, *chat_app).get();
  } catch (const std::exception&) {
    return fail(std::string("launch_failed"));
  }
}

}  // namespace talvex
