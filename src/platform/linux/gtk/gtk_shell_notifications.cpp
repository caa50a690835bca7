// The GTK shell's notifications through libnotify: the one "view" action
// and a click on the notification answer the notification's handler, a
// close without either answers it as closed.
#include "platform/linux/gtk/gtk_shell_impl.hpp"

#include <libnotify/notify.h>

#include <utility>

namespace talvex::platform::gtk {

namespace {

struct ShownNotification {
  Notification notification;
  bool answered = false;
};

void on_notification_action(NotifyNotification*, char* action, gpointer data) {
  auto* shown = static_cast<ShownNotification*>(data);
  shown->answered = true;
  if (!shown->notification.on_activated) return;
  shown->notification.on_activated(std::string_view(action) == "view" ? shown->notification.action_argument : "");
}

void on_notification_closed(NotifyNotification* n, gpointer data) {
  auto* shown = static_cast<ShownNotification*>(data);
  if (!shown->answered && shown->notification.on_activated) shown->notification.on_activated(std::string(NOTIFICATION_CLOSED));
  g_object_unref(n);
}

}  // namespace

Status GtkShell::show_notification(Notification notification) {
  if (!impl_->notify_ready && !(impl_->notify_ready = notify_init(impl_->context.product_name.c_str()))) {
    return fail("notifications are not available");
  }
  NotifyNotification* n = notify_notification_new(notification.title.c_str(), notification.body.c_str(), nullptr);
  auto* shown = new ShownNotification{std::move(notification), false};
  g_object_set_data_full(G_OBJECT(n), "talvex-shown", shown, [](gpointer d) { delete static_cast<ShownNotification*>(d); });
  if (!shown->notification.action_label.empty()) {
    notify_notification_add_action(n, "view", shown->notification.action_label.c_str(), on_notification_action, shown, nullptr);
  }
  // A click on the notification itself; servers show no button for it.
  notify_notification_add_action(n, "default", shown->notification.action_label.empty() ? "Open" : shown->notification.action_label.c_str(),
                                 on_notification_action, shown, nullptr);
  g_signal_connect(n, "closed", G_CALLBACK(on_notification_closed), shown);
  GError* error = nullptr;
  if (!notify_notification_show(n, &error)) {
    g_object_unref(n);
    return fail(take_error(error, "cannot show the notification"));
  }
  return {};
}

}  // namespace talvex::platform::gtk
