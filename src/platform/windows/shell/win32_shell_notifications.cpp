// The Win32 shell's notifications: the WinRT toast (its shortcut written
// before the first one where missing), else the tray's balloon.
#include "platform/windows/shell/win32_shell_impl.hpp"

#include <utility>

#include "base/log.hpp"
#include "platform/windows/shell/toast.hpp"
#include "platform/windows/shell/toast_identity.hpp"

namespace talvex::platform::windows {

Status Win32Shell::Impl::show_balloon(Notification notification) {
  Status shown = notify_icon.show_balloon(notification.title, notification.body);
  if (!shown) return shown;
  balloon = std::move(notification);
  return {};
}

void Win32Shell::Impl::end_balloon(bool clicked) {
  if (!balloon) return;
  Notification n = std::move(*balloon);
  balloon.reset();
  if (n.on_activated) n.on_activated(clicked ? n.action_argument : std::string(NOTIFICATION_CLOSED));
}

Status Win32Shell::show_notification(Notification notification) {
  const std::wstring identifier = to_wide(impl_->context.identifier);
  if (!impl_->toast_shortcut_checked) {
    impl_->toast_shortcut_checked = true;
    Status made = ensure_program_toast_shortcut(to_wide(impl_->context.product_name), identifier);
    if (!made) log::warn(LOG_TARGET, "toast shortcut not written: {}", made.error());
  }
  Status toast = show_toast(notification, identifier);
  if (toast) return {};
  Status balloon = impl_->show_balloon(std::move(notification));
  if (balloon) return {};
  return fail(fmt::format("{}; tray balloon: {}", toast.error(), balloon.error()));
}

// ---- For tests ----

std::wstring Win32Shell::balloon_title() { return impl_->notify_icon.balloon_title(); }
std::wstring Win32Shell::balloon_text() { return impl_->notify_icon.balloon_text(); }

}  // namespace talvex::platform::windows
