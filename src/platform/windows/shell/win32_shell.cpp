#include "platform/windows/shell/win32_shell.hpp"

#include <shellapi.h>
#include <shlobj.h>
#include <windowsx.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/log.hpp"
#include "platform/shell_rules.hpp"
#include "platform/windows/shell/instance_mutex.hpp"
#include "platform/windows/shell/notify_icon.hpp"
#include "platform/windows/shell/run_key.hpp"
#include "platform/windows/shell/screen.hpp"
#include "platform/windows/shell/toast.hpp"
#include "platform/windows/shell/toast_identity.hpp"
#include "platform/windows/shell/tray_texts.hpp"
#include "platform/windows/shell/virtual_keys.hpp"
#include "platform/windows/shell/webview_host.hpp"
#include "os/windows/os_error.hpp"

namespace talvex::platform::windows {
namespace {

using windows_sys::from_wide;
using windows_sys::os_reason;
using windows_sys::to_wide;

constexpr wchar_t PAGE_CLASS[] = L"TalvexWindow";
// Frameless windows draw no frame, so their shadow comes from their class.
constexpr wchar_t FRAMELESS_PAGE_CLASS[] = L"TalvexFramelessWindow";
constexpr wchar_t TRAY_CLASS[] = L"TalvexTray";
constexpr wchar_t WORK_CLASS[] = L"TalvexWork";
constexpr UINT WM_TALVEX_WORK = WM_APP + 1;
constexpr UINT ABOUT_COMMAND = 1;
constexpr UINT FIRST_ITEM_COMMAND = 2;
constexpr std::string_view LOG_TARGET = "talvex_lib";
// The object of WebView2 pages whose postMessage reaches the host.
constexpr std::string_view WEBVIEW2_MESSAGE_PORT = "window.chrome.webview";

Status no_window(std::string_view label) { return fail(fmt::format("window not found: {}", label)); }

void register_class(const wchar_t* name, WNDPROC proc, HICON icon, UINT style = 0) {
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.style = style;
  type.lpfnWndProc = proc;
  type.hInstance = ::GetModuleHandleW(nullptr);
  type.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  type.hIcon = icon;
  type.lpszClassName = name;
  // A second shell in the same process finds the class there already.
  ::RegisterClassExW(&type);
}

std::wstring local_app_data() {
  PWSTR path = nullptr;
  std::wstring out;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path))) out = path;
  ::CoTaskMemFree(path);
  return out;
}

// Waits for work handed to the main thread; released also when the work is
// dropped unrun (the loop ended first).
struct Wait {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool ran = false;
};
struct WaitRelease {
  explicit WaitRelease(std::shared_ptr<Wait> w) : wait(std::move(w)) {}
  WaitRelease(const WaitRelease&) = delete;
  WaitRelease& operator=(const WaitRelease&) = delete;
  std::shared_ptr<Wait> wait;
  bool ran = false;
  ~WaitRelease() {
    std::lock_guard lock(wait->mu);
    wait->done = true;
    wait->ran = ran;
    wait->cv.notify_all();
  }
};

}  // namespace

struct Page : PageState {
  Win32Shell::Impl* impl = nullptr;
  HWND hwnd = nullptr;
  std::vector<std::string> sent;  // without web views, for the tests
};

struct Hotkey {
  int id = 0;
  Shortcut shortcut;
};

struct TrayItem {
  std::string id;
  std::string label;  // the accelerator as shown
};

struct Win32Shell::Impl {
  Win32Shell* self = nullptr;
  AppContext context;
  Win32ShellOptions options;
  CommandHandler command_handler;
  std::function<void(const std::string&)> close_handler;
  std::function<void(const PageEvent&)> page_event_handler;
  std::function<void(const Shortcut&, ShortcutState)> shortcut_handler;

  std::mutex mu;  // guards `accepting`, `work`, `work_window` and the main thread's id
  bool accepting = false;
  std::deque<std::function<void()>> work;
  HWND work_window = nullptr;
  std::thread::id main_thread;
  int exit_status = 0;
  bool restarting = false;
  std::string run_error;

  std::map<std::string, std::unique_ptr<Page>, std::less<>> pages;
  std::uint64_t next_listener = 1;
  std::unique_ptr<WebViewHost> host;
  HICON window_icon = nullptr;

  HWND tray_hwnd = nullptr;
  UINT taskbar_created = 0;
  bool tray_created = false;
  // The Start-menu shortcut that makes the toasts' identifier known: looked
  // for before the first toast.
  bool toast_shortcut_checked = false;
  HICON tray_icon = nullptr;
  HMENU tray_menu = nullptr;
  NotifyIcon notify_icon;
  std::map<UINT, TrayItem> tray_items;
  std::function<void(const std::string&)> on_menu_item;
  std::optional<Notification> balloon;

  std::vector<Hotkey> hotkeys;
  int next_hotkey = 1;
  std::vector<std::string> opened;

  bool on_main() {
    std::lock_guard lock(mu);
    return std::this_thread::get_id() == main_thread;
  }

  Page* page(std::string_view label) {
    auto it = pages.find(label);
    return it == pages.end() ? nullptr : it->second.get();
  }

  void post(std::function<void()> job) { (void)self->post_to_main(std::move(job)); }

  void run_posted_work() {
    std::deque<std::function<void()>> jobs;
    {
      std::lock_guard lock(mu);
      jobs.swap(work);
    }
    // Each job goes once it has run, so its waiter is released at once.
    while (!jobs.empty()) {
      std::function<void()> job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
  }

  // ---- Pages ----

  void to_page(Page& p, std::string script) {
    if (host) (void)host->post_script(p.label, std::move(script));
    else p.sent.push_back(std::move(script));
  }

  RunScript runner(Page& p) {
    return [this, &p](std::string script) { to_page(p, std::move(script)); };
  }

  // Scripts to a page run in order; a page that is loading keeps them.
  void send_script(Page& p, std::string script) { send_to_page(p, std::move(script), runner(p)); }

  // A reply goes to the document that asked, ready or not.
  void send_reply(const std::string& label, std::uint64_t id, bool ok, const std::string& json) {
    if (Page* p = page(label)) to_page(*p, reply_script(id, ok, json));
  }

  // An event to the listeners it reaches: `to` empty for every window.
  void deliver_event(std::string_view event, const std::string& payload, std::string_view to) {
    for (auto& [label, p] : pages) deliver_to_page(*p, event, payload, to, runner(*p));
  }

  ShellPageHooks page_hooks() {
    return {*self, command_handler, page_event_handler,
            [this](std::string_view event, const std::string& payload, std::string_view to) {
              deliver_event(event, payload, to);
            },
            [this](const std::string& label, std::uint64_t id, bool ok, const std::string& json) {
              send_reply(label, id, ok, json);
            }};
  }

  // Only messages from documents on the program's origin get here (the
  // host drops the others), so every message is our own page's.
  void on_message(Page& p, std::string_view text) {
    const ShellPageHooks hooks = page_hooks();
    const PageCalls calls = shell_page_calls(hooks, p.label, std::string(APP_ORIGIN), runner(p));
    (void)dispatch_page_message(p, text, APP_ORIGIN, APP_ORIGIN, context, next_listener, calls);
  }

  // Links the host refused to navigate to leave through the opener.
  void on_link(const std::string&, const std::string& url) {
    if (opener_scope_allows(context, url)) (void)self->open_url(url);
  }

  static LRESULT CALLBACK page_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* p = reinterpret_cast<Page*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (p == nullptr) return ::DefWindowProcW(hwnd, msg, wparam, lparam);
    switch (msg) {
      case WM_CLOSE:
        // A close only hides: no page is ever unloaded.
        (void)p->impl->self->hide(p->label);
        if (p->impl->close_handler) p->impl->close_handler(p->label);
        return 0;
      case WM_SIZE:
        if (p->impl->host) p->impl->host->fit(p->label);
        return 0;
      case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      default:
        return ::DefWindowProcW(hwnd, msg, wparam, lparam);
    }
  }

  // Every window of the context, hidden, centred on the primary monitor's
  // work area, its inner size in logical pixels scaled to that monitor.
  Status create_windows() {
    register_class(PAGE_CLASS, page_proc, window_icon);
    register_class(FRAMELESS_PAGE_CLASS, page_proc, window_icon, CS_DROPSHADOW);
    const POINT origin{0, 0};
    HMONITOR primary = ::MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
    const double scale = monitor_scale(primary);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ::GetMonitorInfoW(primary, &info);
    const RECT& work_area = info.rcWork;
    for (const WindowDefinition& def : context.windows) {
      auto owned = std::make_unique<Page>();
      Page& p = *owned;
      p.impl = this;
      p.label = def.label;
      DWORD style = def.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP;
      if (def.decorations && !def.resizable) style &= ~DWORD(WS_THICKFRAME | WS_MAXIMIZEBOX);
      DWORD ex_style = 0;
      if (def.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;
      // A transparent page draws straight into the composed surface.
      if (def.transparent) ex_style |= WS_EX_NOREDIRECTIONBITMAP;
      RECT r{0, 0, LONG(def.width * scale + 0.5), LONG(def.height * scale + 0.5)};
      ::AdjustWindowRectEx(&r, style, FALSE, ex_style);
      const int width = r.right - r.left;
      const int height = r.bottom - r.top;
      const int x = work_area.left + ((work_area.right - work_area.left) - width) / 2;
      const int y = work_area.top + ((work_area.bottom - work_area.top) - height) / 2;
      const wchar_t* window_class = def.decorations ? PAGE_CLASS : FRAMELESS_PAGE_CLASS;
      p.hwnd = ::CreateWindowExW(ex_style, window_class, to_wide(def.title).c_str(), style, x, y, width, height,
                                 nullptr, nullptr, ::GetModuleHandleW(nullptr), &p);
      if (p.hwnd == nullptr) return fail(fmt::format("window {}: {}", def.label, windows_sys::last_error_reason()));
      if (window_icon != nullptr) {
        ::SendMessageW(p.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(window_icon));
        ::SendMessageW(p.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(window_icon));
      }
      pages[def.label] = std::move(owned);
    }
    return {};
  }

  Status start_web_views() {
    std::wstring folder = options.user_data_folder;
    if (folder.empty()) folder = local_app_data() + L"\\" + to_wide(context.identifier) + L"\\WebView2";
    WebViewCallbacks callbacks;
    callbacks.serve = [this](std::string_view path) {
      return serve_asset(context.assets, path == "/" ? std::string_view("/index.html") : path);
    };
    callbacks.page_policy = content_security_policy(context.assets);
    callbacks.on_message = [this](const std::string& label, const std::string& message) {
      if (Page* p = page(label)) on_message(*p, message);
    };
    callbacks.on_link = [this](const std::string& label, const std::string& url) { on_link(label, url); };
    callbacks.on_page_loading = [this](const std::string& label) {
      if (Page* p = page(label)) {
        p->ready = false;
        p->listeners.clear();
      }
    };
    Result<std::unique_ptr<WebViewHost>> created = WebViewHost::create(folder, std::string(APP_ORIGIN), std::move(callbacks));
    if (!created) return fail(std::move(created).error());
    host = std::move(*created);
    for (const WindowDefinition& def : context.windows) {
      Page* p = page(def.label);
      if (p == nullptr) continue;
      Status added = host->add_window(def.label, p->hwnd, def.transparent,
                                      bridge_script(def.label, WEBVIEW2_MESSAGE_PORT),
                                      std::string(APP_ORIGIN) + "/index.html");
      if (!added) return added;
    }
    return {};
  }

  // ---- The work window: posted work and hotkeys ----

  static LRESULT CALLBACK work_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* impl = reinterpret_cast<Impl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (impl == nullptr) return ::DefWindowProcW(hwnd, msg, wparam, lparam);
    if (msg == WM_TALVEX_WORK) {
      impl->run_posted_work();
      return 0;
    }
    if (msg == WM_HOTKEY) {
      // Windows reports presses only.
      for (const Hotkey& hotkey : impl->hotkeys) {
        if (hotkey.id != int(wparam)) continue;
        if (impl->shortcut_handler) {
          const Shortcut shortcut = hotkey.shortcut;
          impl->shortcut_handler(shortcut, ShortcutState::pressed);
        }
        break;
      }
      return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  }

  void release_hotkeys() {
    for (const Hotkey& hotkey : hotkeys) ::UnregisterHotKey(work_window, hotkey.id);
    hotkeys.clear();
  }

  // ---- Tray ----

  static LRESULT CALLBACK tray_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* impl = reinterpret_cast<Impl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (impl == nullptr) return ::DefWindowProcW(hwnd, msg, wparam, lparam);
    if (msg == impl->taskbar_created && msg != 0) {
      // Explorer restarted: its notification area knows no icon of ours.
      if (impl->tray_created) impl->notify_icon.add();
      return 0;
    }
    if (msg == TRAY_CALLBACK_MESSAGE) {
      switch (LOWORD(lparam)) {
        case WM_CONTEXTMENU:
        case NIN_SELECT:
        case NIN_KEYSELECT:
          impl->show_tray_menu(GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam));
          break;
        case NIN_BALLOONUSERCLICK:
          if (impl->balloon) {
            Notification n = std::move(*impl->balloon);
            impl->balloon.reset();
            if (n.on_activated) n.on_activated(n.action_argument);
          }
          break;
        case NIN_BALLOONTIMEOUT:
          if (impl->balloon) {
            Notification n = std::move(*impl->balloon);
            impl->balloon.reset();
            if (n.on_activated) n.on_activated(std::string(NOTIFICATION_CLOSED));
          }
          break;
        default:
          break;
      }
      return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  }

  void show_tray_menu(int x, int y) {
    if (tray_menu == nullptr) return;
    // The menu closes when the user clicks elsewhere only while our window
    // is in front.
    ::SetForegroundWindow(tray_hwnd);
    const UINT command = UINT(::TrackPopupMenu(tray_menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, x, y, 0,
                                               tray_hwnd, nullptr));
    ::PostMessageW(tray_hwnd, WM_NULL, 0, 0);
    if (command == 0) return;
    choose_menu_command(command);
  }

  void choose_menu_command(UINT command) {
    if (command == ABOUT_COMMAND) {
      show_about();
      return;
    }
    auto it = tray_items.find(command);
    if (it != tray_items.end() && on_menu_item) on_menu_item(it->second.id);
  }

  void show_about() {
    if (!options.about_box) return;
    const PackageInfo& package = context.package;
    std::string text = fmt::format("{} {}", package.name, package.version);
    if (!package.description.empty()) text += "\n\n" + package.description;
    if (!package.authors.empty()) text += "\n\n" + package.authors;
    ::MessageBoxW(nullptr, to_wide(text).c_str(), to_wide("About " + package.name).c_str(), MB_OK | MB_ICONINFORMATION);
  }

  Status show_balloon(Notification notification) {
    Status shown = notify_icon.show_balloon(notification.title, notification.body);
    if (!shown) return shown;
    balloon = std::move(notification);
    return {};
  }

  // ---- Ending ----

  void tear_down() {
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

  void fatal(std::string text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    log::error(LOG_TARGET, "{}", text);
    if (options.error_message_box) {
      ::MessageBoxW(nullptr, to_wide(text).c_str(), to_wide(context.product_name).c_str(), MB_OK | MB_ICONERROR);
    }
    run_error = std::move(text);
  }

  // The same program with the same command line, started once this process
  // has let go of its hotkeys, its tray icon, its web views and its mutex.
  int start_again() {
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
      std::fprintf(stderr, "restart: %s\n", windows_sys::last_error_reason().c_str());
      return 1;
    }
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return 0;
  }
};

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
void Win32Shell::set_page_event_handler(std::function<void(const PageEvent&)> handler) {
  impl_->page_event_handler = std::move(handler);
}

int Win32Shell::run(std::function<Status()> setup) {
  Impl& impl = *impl_;
  impl.run_error.clear();
  impl.exit_status = 0;
  impl.restarting = false;
  declare_dpi_awareness();
  Result<InstanceMutex> instance =
      InstanceMutex::acquire(instance_mutex_name(impl.context.identifier), impl.context.product_name);
  if (!instance) {
    impl.fatal(std::move(instance).error());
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
                       ? fail(fmt::format("cannot create the shell's windows: {}", windows_sys::last_error_reason()))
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

Status Win32Shell::post_to_main(std::function<void()> work) {
  // Work that is refused goes only after the lock is released: what it
  // holds may post in turn when it goes.
  std::function<void()> refused;
  std::lock_guard lock(impl_->mu);
  if (!impl_->accepting || impl_->work_window == nullptr) return fail("the event loop is not running");
  const bool wake = impl_->work.empty();
  impl_->work.push_back(std::move(work));
  // One wake-up runs everything queued by then; it is always queued, also
  // from the main thread, so posted work never runs inside its caller.
  if (wake && !::PostMessageW(impl_->work_window, WM_TALVEX_WORK, 0, 0)) {
    refused = std::move(impl_->work.back());
    impl_->work.pop_back();
    return fail(windows_sys::last_error_reason());
  }
  return {};
}

Status Win32Shell::run_on_main_and_wait(std::function<void()> work) {
  if (impl_->on_main()) {
    work();
    return {};
  }
  auto wait = std::make_shared<Wait>();
  auto release = std::make_shared<WaitRelease>(wait);
  Status posted = post_to_main([release, work = std::move(work)] {
    work();
    release->ran = true;
  });
  release.reset();
  if (!posted) return posted;
  std::unique_lock lock(wait->mu);
  wait->cv.wait(lock, [&] { return wait->done; });
  if (!wait->ran) return fail("the event loop ended before the work ran");
  return {};
}

void Win32Shell::exit(int status) {
  impl_->exit_status = status;
  if (impl_->on_main()) ::PostQuitMessage(status);
  else (void)post_to_main([status] { ::PostQuitMessage(status); });
}

void Win32Shell::restart() {
  impl_->restarting = true;
  exit(0);
}

bool Win32Shell::has_window(std::string_view label) { return impl_->page(label) != nullptr; }

Result<bool> Win32Shell::is_visible(std::string_view label) {
  Page* p = impl_->page(label);
  if (p == nullptr) return fail(no_window(label).error());
  return ::IsWindowVisible(p->hwnd) != FALSE;
}

Result<bool> Win32Shell::is_focused(std::string_view label) {
  Page* p = impl_->page(label);
  if (p == nullptr) return fail(no_window(label).error());
  return ::IsWindowVisible(p->hwnd) != FALSE && ::GetForegroundWindow() == p->hwnd;
}

Status Win32Shell::show(std::string_view label) {
  Page* p = impl_->page(label);
  if (p == nullptr) return no_window(label);
  ::ShowWindow(p->hwnd, ::IsIconic(p->hwnd) ? SW_RESTORE : SW_SHOW);
  if (impl_->host) impl_->host->set_visible(label, true);
  return {};
}

Status Win32Shell::hide(std::string_view label) {
  Page* p = impl_->page(label);
  if (p == nullptr) return no_window(label);
  ::ShowWindow(p->hwnd, SW_HIDE);
  if (impl_->host) impl_->host->set_visible(label, false);
  return {};
}

Status Win32Shell::focus(std::string_view label) {
  Page* p = impl_->page(label);
  if (p == nullptr) return no_window(label);
  ::SetForegroundWindow(p->hwnd);
  ::SetActiveWindow(p->hwnd);
  ::SetFocus(p->hwnd);
  return {};
}

Status Win32Shell::set_position(std::string_view label, PhysicalPosition position) {
  Page* p = impl_->page(label);
  if (p == nullptr) return no_window(label);
  if (!::SetWindowPos(p->hwnd, nullptr, position.x, position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) {
    return fail(windows_sys::last_error_reason());
  }
  return {};
}

Status Win32Shell::start_dragging(std::string_view label) {
  Page* p = impl_->page(label);
  if (p == nullptr) return no_window(label);
  // The web view holds the mouse; the caption's move loop takes it over,
  // posted so that the page's call is answered first.
  ::ReleaseCapture();
  ::PostMessageW(p->hwnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
  return {};
}

Result<CursorPosition> Win32Shell::cursor_position() {
  POINT point{};
  if (!::GetCursorPos(&point)) return fail(windows_sys::last_error_reason());
  return CursorPosition{double(point.x), double(point.y)};
}

Result<std::vector<Monitor>> Win32Shell::monitors() { return enumerate_monitors(); }

Status Win32Shell::emit_all(std::string_view event, std::string payload) {
  return post_page_event(*this, impl_->page_hooks(), event, std::move(payload), {});
}

Status Win32Shell::emit_to(std::string_view label, std::string_view event, std::string payload) {
  return post_page_event(*this, impl_->page_hooks(), event, std::move(payload), label);
}

StreamSink<std::string> Win32Shell::channel(std::string_view label, std::uint64_t id) {
  return page_channel(*this, std::string(label), id, [this](const std::string& to, std::string script) {
    if (Page* p = impl_->page(to)) impl_->send_script(*p, std::move(script));
  });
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

Status Win32Shell::create_tray(TrayDefinition definition) {
  Impl& impl = *impl_;
  if (impl.tray_created) return fail("the tray exists already");
  if (impl.tray_hwnd == nullptr) return fail("the event loop is not running");
  Result<HICON> icon = icon_from_image(definition.icon);
  if (!icon) return fail(std::move(icon).error());
  HMENU menu = ::CreatePopupMenu();
  if (menu == nullptr) {
    ::DestroyIcon(*icon);
    return fail(windows_sys::last_error_reason());
  }
  std::map<UINT, TrayItem> items;
  UINT next = FIRST_ITEM_COMMAND;
  for (const MenuEntry& entry : definition.menu) {
    BOOL appended = FALSE;
    if (const auto* item = std::get_if<MenuItem>(&entry)) {
      std::string label;
      if (item->accelerator) {
        Result<std::string> shown = accelerator_label(*item->accelerator);
        if (!shown) {
          ::DestroyMenu(menu);
          ::DestroyIcon(*icon);
          return fail(std::move(shown).error());
        }
        label = std::move(*shown);
      }
      appended = ::AppendMenuW(menu, MF_STRING | (item->enabled ? MF_ENABLED : MF_GRAYED), next,
                               menu_item_string(item->text, label).c_str());
      items[next++] = TrayItem{item->id, label};
    } else if (std::holds_alternative<MenuSeparator>(entry)) {
      appended = ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      appended = ::AppendMenuW(menu, MF_STRING, ABOUT_COMMAND,
                               menu_item_string("About " + impl.context.package.name, "").c_str());
    }
    if (!appended) {
      const std::string reason = windows_sys::last_error_reason();
      ::DestroyMenu(menu);
      ::DestroyIcon(*icon);
      return fail(reason);
    }
  }
  impl.tray_icon = *icon;
  impl.tray_menu = menu;
  impl.tray_items = std::move(items);
  impl.on_menu_item = std::move(definition.on_menu_item);
  impl.tray_created = true;
  impl.notify_icon.set(impl.tray_hwnd, TRAY_CALLBACK_MESSAGE, impl.tray_icon);
  impl.notify_icon.set_tooltip(definition.tooltip);
  // Without a taskbar yet (a start at login may come first) the icon
  // appears once "TaskbarCreated" says there is one.
  impl.notify_icon.add();
  return {};
}

Status Win32Shell::set_menu_item_text(std::string_view id, std::string_view text) {
  for (const auto& [command, item] : impl_->tray_items) {
    if (item.id != id) continue;
    std::wstring string = menu_item_string(text, item.label);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = string.data();
    if (!::SetMenuItemInfoW(impl_->tray_menu, command, FALSE, &info)) return fail(windows_sys::last_error_reason());
    return {};
  }
  return fail(fmt::format("menu item not found: {}", id));
}

Status Win32Shell::set_tray_tooltip(std::string_view text) {
  if (!impl_->tray_created) return fail("no tray");
  impl_->notify_icon.set_tooltip(text);
  return {};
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

Status Win32Shell::open_url(std::string_view url) {
  if (Status s = check_opener_url(url); !s) return s;
  impl_->opened.emplace_back(url);
  const std::wstring wide = to_wide(url);
  const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) {
    const DWORD error = ::GetLastError();
    return fail(error != 0 ? os_reason(error) : fmt::format("cannot open {}", url));
  }
  return {};
}

Result<Asset> Win32Shell::asset(std::string_view path) { return serve_asset(impl_->context.assets, path); }

// ---- For tests ----

std::string Win32Shell::run_error() { return impl_->run_error; }

void Win32Shell::receive_page_message(std::string_view label, std::string_view json) {
  if (Page* p = impl_->page(label)) impl_->on_message(*p, json);
}

std::vector<std::string> Win32Shell::sent_scripts(std::string_view label) {
  Page* p = impl_->page(label);
  return p == nullptr ? std::vector<std::string>{} : p->sent;
}

HWND Win32Shell::window(std::string_view label) {
  Page* p = impl_->page(label);
  return p == nullptr ? nullptr : p->hwnd;
}

HWND Win32Shell::tray_window() { return impl_->tray_hwnd; }

std::vector<std::string> Win32Shell::tray_menu_lines() {
  std::vector<std::string> lines;
  HMENU menu = impl_->tray_menu;
  if (menu == nullptr) return lines;
  const int count = ::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING | MIIM_STATE;
    info.dwTypeData = text;
    info.cch = UINT(std::size(text));
    if (!::GetMenuItemInfoW(menu, UINT(i), TRUE, &info)) continue;
    if (info.fType & MFT_SEPARATOR) {
      lines.emplace_back("---");
      continue;
    }
    auto it = impl_->tray_items.find(info.wID);
    std::string line = info.wID == ABOUT_COMMAND ? "(about)" : it != impl_->tray_items.end() ? it->second.id : "?";
    line += ": " + from_wide(text);
    if (info.fState & MFS_GRAYED) line += " (disabled)";
    lines.push_back(std::move(line));
  }
  return lines;
}

std::wstring Win32Shell::tray_tooltip() { return impl_->notify_icon.tooltip(); }
bool Win32Shell::tray_added() { return impl_->notify_icon.added(); }
std::wstring Win32Shell::balloon_title() { return impl_->notify_icon.balloon_title(); }
std::wstring Win32Shell::balloon_text() { return impl_->notify_icon.balloon_text(); }

std::vector<std::string> Win32Shell::opened_urls() { return impl_->opened; }

}  // namespace talvex::platform::windows
