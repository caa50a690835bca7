#include "platform/windows/shell/toast_identity.hpp"

#include <windows.h>
#include <objbase.h>
#include <propidl.h>
#include <propsys.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cwchar>

#include "platform/windows/shell/com_support.hpp"
#include "platform/windows/shell/run_key.hpp"

namespace talvex::platform::windows {

namespace {

// System.AppUserModel.ID: the shortcut's application identifier.
constexpr PROPERTYKEY APP_USER_MODEL_ID = {
    {0x9f4c2855, 0x9f79, 0x4b39, {0xa8, 0xd0, 0xe1, 0xd4, 0x2d, 0xe1, 0xd5, 0xf3}}, 5};

Status step(HRESULT hr) {
  if (SUCCEEDED(hr)) return {};
  return fail(hresult_text(hr));
}

}  // namespace

std::wstring toast_shortcut_path(std::wstring_view folder, std::wstring_view name) {
  std::wstring path(folder);
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  return path + std::wstring(name) + L".lnk";
}

Result<std::wstring> start_menu_programs() {
  PWSTR found = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_Programs, KF_FLAG_CREATE, nullptr, &found);
  if (FAILED(hr)) {
    ::CoTaskMemFree(found);
    return fail(hresult_text(hr));
  }
  std::wstring folder(found);
  ::CoTaskMemFree(found);
  return folder;
}

Status ensure_toast_shortcut(const std::wstring& shortcut, const std::wstring& program, std::wstring_view app_id) {
  if (::GetFileAttributesW(shortcut.c_str()) != INVALID_FILE_ATTRIBUTES) return {};
  ComPtr<IShellLinkW> link;
  if (Status s = step(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                         link.put_void()));
      !s) {
    return s;
  }
  if (Status s = step(link->SetPath(program.c_str())); !s) return s;
  ComPtr<IPropertyStore> properties;
  if (Status s = step(link->QueryInterface(IID_IPropertyStore, properties.put_void())); !s) return s;
  const std::wstring id(app_id);
  PROPVARIANT value;
  PropVariantInit(&value);
  value.vt = VT_LPWSTR;
  value.pwszVal = static_cast<PWSTR>(::CoTaskMemAlloc((id.size() + 1) * sizeof(wchar_t)));
  if (value.pwszVal == nullptr) return fail(hresult_text(E_OUTOFMEMORY));
  std::wmemcpy(value.pwszVal, id.c_str(), id.size() + 1);
  const HRESULT set = properties->SetValue(APP_USER_MODEL_ID, value);
  ::PropVariantClear(&value);
  if (Status s = step(set); !s) return s;
  if (Status s = step(properties->Commit()); !s) return s;
  ComPtr<IPersistFile> file;
  if (Status s = step(link->QueryInterface(IID_IPersistFile, file.put_void())); !s) return s;
  return step(file->Save(shortcut.c_str(), TRUE));
}

Status ensure_program_toast_shortcut(std::wstring_view name, std::wstring_view app_id) {
  Result<std::wstring> folder = start_menu_programs();
  if (!folder) return fail(std::move(folder).error());
  Result<std::wstring> program = running_program();
  if (!program) return fail(std::move(program).error());
  return ensure_toast_shortcut(toast_shortcut_path(*folder, name), *program, app_id);
}

}  // namespace talvex::platform::windows
