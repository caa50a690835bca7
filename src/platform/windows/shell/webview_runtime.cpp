#include "platform/windows/shell/webview_runtime.hpp"

#include <cwchar>

namespace talvex::platform::windows {

namespace {

std::optional<std::wstring> read_text(HKEY root, const std::wstring& subkey, const wchar_t* name) {
  DWORD size = 0;
  if (::RegGetValueW(root, subkey.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = DWORD(text.size() * sizeof(wchar_t));
  if (::RegGetValueW(root, subkey.c_str(), name, RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  text.resize(std::wcslen(text.c_str()));
  return text;
}

std::wstring environment(const wchar_t* name) {
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD written = ::GetEnvironmentVariableW(name, value.data(), size);
  value.resize(written < size ? written : 0);
  return value;
}

}  // namespace

std::vector<RuntimeKey> runtime_keys() {
  const std::wstring tail = L"Microsoft\\EdgeUpdate\\Clients\\" + std::wstring(WEBVIEW2_CLIENT_ID);
  const std::wstring machine = environment(L"ProgramFiles(x86)") + L"\\Microsoft\\EdgeWebView\\Application";
  const std::wstring user = environment(L"LOCALAPPDATA") + L"\\Microsoft\\EdgeWebView\\Application";
  return {
      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\" + tail, machine},
      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + tail, machine},
      {HKEY_CURRENT_USER, L"Software\\" + tail, user},
  };
}

bool runtime_version_installed(std::wstring_view version) {
  return !version.empty() && version != L"0.0.0.0";
}

std::wstring runtime_library_path(std::wstring_view location, std::wstring_view version) {
  std::wstring path(location);
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  return path + std::wstring(version) + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

std::optional<std::wstring> installed_runtime_library(const std::vector<RuntimeKey>& keys) {
  for (const RuntimeKey& key : keys) {
    const std::optional<std::wstring> version = read_text(key.root, key.subkey, L"pv");
    if (!version || !runtime_version_installed(*version)) continue;
    const std::wstring location = read_text(key.root, key.subkey, L"location").value_or(key.default_location);
    const std::wstring library = runtime_library_path(location, *version);
    const DWORD attributes = ::GetFileAttributesW(library.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return library;
  }
  return std::nullopt;
}

}  // namespace talvex::platform::windows
