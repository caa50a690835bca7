// The Win32 shell's global hotkeys: RegisterHotKey on the work window;
// Windows reports presses only.
#include "platform/windows/shell/win32_shell_impl.hpp"

#include "platform/windows/shell/virtual_keys.hpp"

namespace talvex::platform::windows {

void Win32Shell::Impl::on_hotkey(int id) {
  // Windows reports presses only.
  for (const Hotkey& hotkey : hotkeys) {
    if (hotkey.id != id) continue;
    if (shortcut_handler) {
      const Shortcut shortcut = hotkey.shortcut;
      shortcut_handler(shortcut, ShortcutState::pressed);
    }
    break;
  }
}

void Win32Shell::Impl::release_hotkeys() {
  for (const Hotkey& hotkey : hotkeys) ::UnregisterHotKey(work_window, hotkey.id);
  hotkeys.clear();
}

void Win32Shell::set_shortcut_handler(std::function<void(const Shortcut&, ShortcutState)> handler) {
  impl_->shortcut_handler = std::move(handler);
}

Status Win32Shell::register_shortcut(const Shortcut& shortcut) {
  Impl& impl = *impl_;
  if (impl.work_window == nullptr) return fail("the event loop is not running");
  for (const Hotkey& hotkey : impl.hotkeys) {
    if (hotkey.shortcut == shortcut) return fail(std::string(SHORTCUT_IN_USE));
  }
  const std::optional<unsigned> vk = virtual_key_for_code(shortcut.key);
  if (!vk) return fail(fmt::format("no virtual key for {}", shortcut.key));
  const int id = impl.next_hotkey;
  if (!::RegisterHotKey(impl.work_window, id, hotkey_modifiers(shortcut.modifiers), *vk)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HOTKEY_ALREADY_REGISTERED) return fail(std::string(SHORTCUT_IN_USE));
    return fail(os_reason(error));
  }
  // Identifiers of an application's hotkeys lie below 0xC000.
  impl.next_hotkey = impl.next_hotkey >= 0xBFFF ? 1 : impl.next_hotkey + 1;
  impl.hotkeys.push_back(Hotkey{id, shortcut});
  return {};
}

Status Win32Shell::unregister_shortcut(const Shortcut& shortcut) {
  Impl& impl = *impl_;
  for (auto it = impl.hotkeys.begin(); it != impl.hotkeys.end(); ++it) {
    if (!(it->shortcut == shortcut)) continue;
    const BOOL released = ::UnregisterHotKey(impl.work_window, it->id);
    const DWORD error = ::GetLastError();
    impl.hotkeys.erase(it);
    if (!released) return fail(os_reason(error));
    return {};
  }
  return fail("shortcut not registered");
}

}  // namespace talvex::platform::windows
