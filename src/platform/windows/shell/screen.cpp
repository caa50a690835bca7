#include "platform/windows/shell/screen.hpp"

#include "os/windows/os_error.hpp"

namespace talvex::platform::windows {
namespace {

// Loaded by name: shcore.dll and these exports are not on every system.
template <class F>
F system_function(const wchar_t* module, const char* name) {
  HMODULE m = ::GetModuleHandleW(module);
  if (m == nullptr) m = ::LoadLibraryW(module);
  if (m == nullptr) return nullptr;
  return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(m, name)));
}

}  // namespace

void declare_dpi_awareness() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  if (auto set_context = system_function<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    if (set_context(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)))) return;
    if (::GetLastError() == ERROR_ACCESS_DENIED) return;  // set already (by the manifest)
  }
  using SetAwareness = HRESULT(WINAPI*)(int);
  if (auto set_awareness = system_function<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness")) {
    set_awareness(2);  // PROCESS_PER_MONITOR_DPI_AWARE
  }
}

double monitor_scale(HMONITOR monitor) {
  using GetDpi = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const GetDpi get_dpi = system_function<GetDpi>(L"shcore.dll", "GetDpiForMonitor");
  if (get_dpi == nullptr || monitor == nullptr) return 1.0;
  UINT x = 0, y = 0;
  if (FAILED(get_dpi(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) || x == 0) return 1.0;
  return double(x) / 96.0;
}

Result<std::vector<Monitor>> enumerate_monitors() {
  std::vector<Monitor> out;
  auto add = [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!::GetMonitorInfoW(monitor, &info)) return TRUE;
    const RECT& r = info.rcMonitor;
    reinterpret_cast<std::vector<Monitor>*>(data)->push_back(
        Monitor{r.left, r.top, std::uint32_t(r.right - r.left), std::uint32_t(r.bottom - r.top), monitor_scale(monitor)});
    return TRUE;
  };
  if (!::EnumDisplayMonitors(nullptr, nullptr, add, reinterpret_cast<LPARAM>(&out))) {
    return fail(os::windows_sys::last_error_reason());
  }
  return out;
}

}  // namespace talvex::platform::windows
