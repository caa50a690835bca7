// Compiled on its own (ALONE in src/CMakeLists.txt): it opens `toast`
// with `using namespace`, which would reach the files after it.
#include "platform/windows/shell/toast.hpp"

#include <shobjidl.h>

#include <string>
#include <utility>

#include "platform/windows/shell/com_support.hpp"
#include "platform/windows/shell/toast_activation.hpp"
#include "platform/windows/shell/toast_com.hpp"
#include "platform/windows/shell/toast_xml.hpp"
#include "os/windows/os_error.hpp"

namespace talvex::platform::windows {
namespace {

using namespace toast;
using os::windows_sys::from_wide;
using os::windows_sys::to_wide;

using ActivatedHandler =
    Callback<IToastActivatedHandler, IID_ToastActivatedHandler, true, IToastNotification*, IInspectable*>;

// An HSTRING freed with its owner.
class HString {
 public:
  HString() = default;
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  ~HString() { reset(); }
  HRESULT assign(std::wstring_view text) {
    reset();
    return ::WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &h_);
  }
  HSTRING get() const { return h_; }
  HSTRING* put() {
    reset();
    return &h_;
  }
  std::wstring text() const {
    UINT32 length = 0;
    const PCWSTR raw = ::WindowsGetStringRawBuffer(h_, &length);
    return raw == nullptr ? std::wstring() : std::wstring(raw, length);
  }

 private:
  void reset() {
    if (h_ != nullptr) ::WindowsDeleteString(h_);
    h_ = nullptr;
  }
  HSTRING h_ = nullptr;
};

#define TALVEX_TRY(call)                         \
  do {                                           \
    const HRESULT step_hr = (call);              \
    if (FAILED(step_hr)) return step_hr;         \
  } while (0)

// The notification API's steps in order; the first failure's HRESULT.
HRESULT show(const Notification& notification, std::wstring_view app_id) {
  const std::wstring id(app_id);
  // An unpackaged program names itself to the shell by this identifier.
  TALVEX_TRY(::SetCurrentProcessExplicitAppUserModelID(id.c_str()));

  HString class_name;
  TALVEX_TRY(class_name.assign(TOAST_NOTIFICATION_MANAGER_CLASS));
  ComPtr<IToastNotificationManagerStatics> manager;
  TALVEX_TRY(::RoGetActivationFactory(class_name.get(), IID_IToastNotificationManagerStatics, manager.put_void()));
  HString app;
  TALVEX_TRY(app.assign(id));
  ComPtr<IToastNotifier> notifier;
  TALVEX_TRY(manager->CreateToastNotifierWithId(app.get(), notifier.put()));

  TALVEX_TRY(class_name.assign(XML_DOCUMENT_CLASS));
  ComPtr<IInspectable> document;
  TALVEX_TRY(::RoActivateInstance(class_name.get(), document.put()));
  ComPtr<IXmlDocumentIO> document_io;
  TALVEX_TRY(document->QueryInterface(IID_IXmlDocumentIO, document_io.put_void()));
  const std::string argument = notification.action_argument.empty() ? "view" : notification.action_argument;
  HString xml;
  TALVEX_TRY(xml.assign(to_wide(toast_xml(notification.title, notification.body, notification.action_label, argument))));
  TALVEX_TRY(document_io->LoadXml(xml.get()));
  ComPtr<IXmlDocument> content;
  TALVEX_TRY(document->QueryInterface(IID_IXmlDocument, content.put_void()));

  TALVEX_TRY(class_name.assign(TOAST_NOTIFICATION_CLASS));
  ComPtr<IToastNotificationFactory> factory;
  TALVEX_TRY(::RoGetActivationFactory(class_name.get(), IID_IToastNotificationFactory, factory.put_void()));
  ComPtr<IToastNotification> toast;
  TALVEX_TRY(factory->CreateToastNotification(content.get(), toast.put()));

  // The toast holds the delegate for as long as it exists; the delegate may
  // run on any thread, so it only passes the argument on.
  auto handler = adopt(ActivatedHandler::make(
      [on_activated = notification.on_activated](IToastNotification*, IInspectable* args) -> HRESULT {
        if (on_activated) on_activated(activation_argument(args));
        return S_OK;
      }));
  EventRegistrationToken token{};
  TALVEX_TRY(toast->add_Activated(handler.get(), &token));
  TALVEX_TRY(notifier->Show(toast.get()));
  return S_OK;
}

#undef TALVEX_TRY

}  // namespace

std::string activation_argument(IInspectable* args) {
  if (args == nullptr) return {};
  ComPtr<IToastActivatedEventArgs> activated;
  if (FAILED(args->QueryInterface(IID_IToastActivatedEventArgs, activated.put_void())) || !activated) return {};
  HString argument;
  if (FAILED(activated->get_Arguments(argument.put()))) return {};
  return from_wide(argument.text());
}

Status show_toast(const Notification& notification, std::wstring_view app_id) {
  // S_FALSE where this thread is already initialised alike; an MTA thread
  // (RPC_E_CHANGED_MODE) can use the API as it is.
  const HRESULT initialised = ::RoInitialize(RO_INIT_SINGLETHREADED);
  if (FAILED(initialised) && initialised != RPC_E_CHANGED_MODE) return fail(hresult_text(initialised));
  const HRESULT hr = show(notification, app_id);
  if (SUCCEEDED(initialised)) ::RoUninitialize();
  if (FAILED(hr)) return fail(hresult_text(hr));
  return {};
}

}  // namespace talvex::platform::windows
