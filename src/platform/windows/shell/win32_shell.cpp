// The program's life on Win32: one instance per user session, the UI
// thread's apartment, the shell's hidden windows, the loop, its end and the
// restart; start at login. The other jobs are in the files named for them
// (win32_shell_*.cpp).
#include "platform/windows/shell/win32_shell.hpp"

#include <cstdio>
#include <utility>

#include "base/log.hpp"
#include "platform/windows/shell/instance_mutex.hpp"
#include "platform/windows/shell/run_key.hpp"
#include "platform/windows/shell/screen.hpp"
#include "platform/windows/shell/virtual_keys.hpp"
#include "platform/windows/shell/win32_shell_impl.hpp"

namespace talvex::platform::windows {
namespace {

constexpr wchar_t TRAY_CLASS[] = L"TalvexTray";
constexpr wchar_t WORK_CLASS[] = L"TalvexWork";

}  // namespace

void Win32Shell::Impl::tear_down() {
  {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mu);
      accepting = false;
      dropped.swap(work);
    }
    // Dropped here, outside the lock: waiters learn the work never ran.
  }
  release_hotkeys();
  notify_icon.remove();
  host.reset();
  for (auto& [label, p] : pages) {
    if (p->hwnd != nullptr) {
      ::SetWindowLongPtrW(p->hwnd, GWLP_USERDATA, 0);
      ::DestroyWindow(p->hwnd);
    }
  }
  pages.clear();
  if (tray_menu != nullptr) ::DestroyMenu(tray_menu);
  tray_menu = nullptr;
  tray_items.clear();
  tray_created = false;
  if (tray_hwnd != nullptr) ::DestroyWindow(tray_hwnd);
  tray_hwnd = nullptr;
  HWND work_hwnd = nullptr;
  {
    std::lock_guard lock(mu);
    work_hwnd = work_window;
    work_window = nullptr;
  }
  if (work_hwnd != nullptr) ::DestroyWindow(work_hwnd);
}

void Win32Shell::Impl::fatal(std::string text, std::optional<std::string> box_text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  log::error(LOG_TARGET, "{}", text);
  fatal_box_text = box_text.value_or(text);
  if (options.error_message_box) {
    ::MessageBoxW(nullptr, to_wide(fatal_box_text).c_str(), to_wide(context.product_name).c_str(),
                  MB_OK | (box_text ? MB_ICONINFORMATION : MB_ICONERROR));
  }
  run_error = std::move(text);
}

// The same program with the same command line, started once this process
// has let go of its hotkeys, its tray icon, its web views and its mutex.
int Win32Shell::Impl::start_again() {
  Result<std::wstring> program = running_program();
  if (!program) {
    std::fprintf(stderr, "restart: %s\n", program.error().c_str());
    return 1;
  }
  std::wstring command_line = ::GetCommandLineW();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
    std::fprintf(stderr, "restart: %s\n", os::windows_sys::last_error_reason().c_str());
    return 1;
  }
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return 0;
}

Win32Shell::Win32Shell(AppContext context, Win32ShellOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->context = std::move(context);
  impl_->options = std::move(options);
  impl_->main_thread = std::this_thread::get_id();
}

Win32Shell::~Win32Shell() {
  if (impl_->tray_icon != nullptr) ::DestroyIcon(impl_->tray_icon);
  if (impl_->window_icon != nullptr) ::DestroyIcon(impl_->window_icon);
}

void Win32Shell::set_command_handler(CommandHandler handler) { impl_->command_handler = std::move(handler); }
void Win32Shell::set_close_handler(std::function<void(const std::string&)> handler) {
  impl_->close_handler = std::move(handler);
}
void Win32Shell::set_second_copy_notice(std::function<std::string()> notice) {
  impl_->second_copy_notice = std::move(notice);
}

void Win32Shell::set_page_event_handler(std::function<void(const PageEvent&)> handler) {
  impl_->page_event_handler = std::move(handler);
}

void Win32Shell::set_listen_handler(std::function<void(const std::string&, const std::string&)> handler) {
  impl_->listen_handler = std::move(handler);
}

int Win32Shell::run(std::function<Status()> setup) {
  Impl& impl = *impl_;
  impl.run_error.clear();
  impl.fatal_box_text.clear();
  impl.exit_status = 0;
  impl.restarting = false;
  declare_dpi_awareness();
  Result<InstanceMutex> instance =
      InstanceMutex::acquire(instance_mutex_name(impl.context.identifier), impl.context.product_name);
  if (!instance) {
    // Started from the Start menu nobody reads standard error: the box says
    // it, with the notice (the hotkey that opens the copy that runs).
    std::optional<std::string> notice;
    if (impl.second_copy_notice) notice = impl.second_copy_notice();
    impl.fatal(std::move(instance).error(), std::move(notice));
    return 1;
  }
  // WebView2 wants a single-threaded apartment on its thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  {
    std::lock_guard lock(impl.mu);
    impl.main_thread = std::this_thread::get_id();
  }
  const HINSTANCE module = ::GetModuleHandleW(nullptr);
  if (impl.window_icon == nullptr && !impl.context.default_window_icon.rgba.empty()) {
    if (Result<HICON> icon = icon_from_image(impl.context.default_window_icon)) impl.window_icon = *icon;
  }
  register_class(WORK_CLASS, Impl::work_proc, nullptr);
  register_class(TRAY_CLASS, Impl::tray_proc, nullptr);
  HWND work_window = ::CreateWindowExW(0, WORK_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, &impl);
  // The notification area and "TaskbarCreated" talk to a top-level window;
  // this one is never shown.
  impl.tray_hwnd = ::CreateWindowExW(WS_EX_TOOLWINDOW, TRAY_CLASS, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                     module, &impl);
  impl.taskbar_created = ::RegisterWindowMessageW(L"TaskbarCreated");
  Status started = work_window == nullptr || impl.tray_hwnd == nullptr
                       ? fail(fmt::format("cannot create the shell's windows: {}", os::windows_sys::last_error_reason()))
                       : impl.create_windows();
  {
    std::lock_guard lock(impl.mu);
    impl.work_window = work_window;
    impl.accepting = started.ok();
  }
  if (started && impl.options.web_views) started = impl.start_web_views();
  if (!started) {
    impl.fatal(std::move(started).error());
    impl.tear_down();
    if (SUCCEEDED(com)) ::CoUninitialize();
    return 1;
  }

  int status = 0;
  if (Status s = setup(); !s) {
    std::fprintf(stderr, "%s\n", s.error().c_str());
    impl.run_error = s.error();
    impl.exit_status = 1;
  } else {
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  status = impl.exit_status;
  impl.tear_down();
  instance->release();
  if (SUCCEEDED(com)) ::CoUninitialize();
  if (impl.restarting && status == 0) return impl.start_again();
  return status;
}

void Win32Shell::restart() {
  impl_->restarting = true;
  exit(0);
}

std::string Win32Shell::app_origin() { return std::string(APP_ORIGIN); }

std::optional<Image> Win32Shell::default_window_icon() {
  if (impl_->context.default_window_icon.rgba.empty()) return std::nullopt;
  return impl_->context.default_window_icon;
}

Status Win32Shell::check_accelerator(std::string_view accelerator) {
  Result<Accelerator> parsed = parse_accelerator(accelerator, accelerator_key);
  if (!parsed) return fail(std::move(parsed).error());
  return {};
}

Result<bool> Win32Shell::is_autostart_enabled() {
  Result<std::wstring> program = running_program();
  if (!program) return fail(std::move(program).error());
  return run_value_matches(to_wide(impl_->context.product_name), run_value_text(*program));
}

Status Win32Shell::enable_autostart() {
  Result<std::wstring> program = running_program();
  if (!program) return fail(std::move(program).error());
  return write_run_value(to_wide(impl_->context.product_name), run_value_text(*program));
}

Status Win32Shell::disable_autostart() { return delete_run_value(to_wide(impl_->context.product_name)); }

std::string Win32Shell::run_error() { return impl_->run_error; }
std::string Win32Shell::fatal_box_text() { return impl_->fatal_box_text; }

}  // namespace talvex::platform::windows
