#pragma once
// The WinRT toast notification interfaces, declared by us at the ABI level:
// mingw-w64 has nothing of Windows.UI.Notifications or Windows.Data.Xml.Dom.
// IInspectable (inspectable.h), the HSTRING functions (winstring.h) and
// RoGetActivationFactory (roapi.h) come from mingw-w64. Each interface lists
// its vtable slots in their documented order after IInspectable's six;
// toast_slot_probe.cpp checks every declared slot's number at build time.
//
// A runtime-class parameter is a pointer to the class's default interface
// (ToastNotification: IToastNotification, XmlDocument: IXmlDocument).

#include <eventtoken.h>
#include <inspectable.h>
#include <objbase.h>
#include <roapi.h>
#include <windows.h>
#include <winstring.h>

namespace talvex::platform::toast {

inline constexpr wchar_t TOAST_NOTIFICATION_MANAGER_CLASS[] = L"Windows.UI.Notifications.ToastNotificationManager";
inline constexpr wchar_t TOAST_NOTIFICATION_CLASS[] = L"Windows.UI.Notifications.ToastNotification";
inline constexpr wchar_t XML_DOCUMENT_CLASS[] = L"Windows.Data.Xml.Dom.XmlDocument";

// {50ac103f-d235-4598-bbef-98fe4d1a3ad4}
inline constexpr IID IID_IToastNotificationManagerStatics = {0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};
// {75927b93-03f3-41ec-91d3-6e5bac1b38e7}
inline constexpr IID IID_IToastNotifier = {0x75927b93, 0x03f3, 0x41ec, {0x91, 0xd3, 0x6e, 0x5b, 0xac, 0x1b, 0x38, 0xe7}};
// {04124b20-82c6-4229-b109-fd9ed4662b53}
inline constexpr IID IID_IToastNotificationFactory = {0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
// {997e2675-059e-4e60-8b06-1760917c8b80}
inline constexpr IID IID_IToastNotification = {0x997e2675, 0x059e, 0x4e60, {0x8b, 0x06, 0x17, 0x60, 0x91, 0x7c, 0x8b, 0x80}};
// {e3bf92f3-c197-436f-8265-0625824f8dac}
inline constexpr IID IID_IToastActivatedEventArgs = {0xe3bf92f3, 0xc197, 0x436f, {0x82, 0x65, 0x06, 0x25, 0x82, 0x4f, 0x8d, 0xac}};
// {6cd0e74e-ee65-4489-9ebf-ca43e87ba637}
inline constexpr IID IID_IXmlDocumentIO = {0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
// {f7f3a506-1e87-42d6-bcfb-b8c809fa5494}
inline constexpr IID IID_IXmlDocument = {0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
// TypedEventHandler<ToastNotification, IInspectable>:
// {ab54de2d-97d9-5528-b6ad-105afe156530}
inline constexpr IID IID_ToastActivatedHandler = {0xab54de2d, 0x97d9, 0x5528, {0xb6, 0xad, 0x10, 0x5a, 0xfe, 0x15, 0x65, 0x30}};

// Four-byte enums, only in slots we never call.
using ToastTemplateType = int;
using NotificationSetting = int;

struct IToastNotification;
struct IToastNotifier;

// Named in slots we never call; never dereferenced.
struct IScheduledToastNotification;
struct IXmlLoadSettings;
struct IStorageFile;
struct IAsyncAction;

// The default interface of XmlDocument: only passed on, so no slots of its
// own are declared.
struct IXmlDocument : IInspectable {};

struct IXmlDocumentIO : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING xml, IXmlLoadSettings* loadSettings) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE SaveToFileAsync(IStorageFile* file, IAsyncAction** operation) = 0;  // 8
};

struct IToastNotificationManagerStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** notifier) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING applicationId, IToastNotifier** notifier) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE GetTemplateContent(ToastTemplateType type, IXmlDocument** content) = 0;  // 8
};

struct IToastNotifier : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE Hide(IToastNotification* notification) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE get_Setting(NotificationSetting* value) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE AddToSchedule(IScheduledToastNotification* scheduledToast) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IScheduledToastNotification* scheduledToast) = 0;  // 10
  // IVectorView<ScheduledToastNotification>**
  virtual HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(IInspectable** scheduledToasts) = 0;  // 11
};

struct IToastNotificationFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content, IToastNotification** notification) = 0;  // 6
};

// TypedEventHandler<ToastNotification, IInspectable>, the Activated
// delegate we implement. Delegates derive from IUnknown, not IInspectable.
struct IToastActivatedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(IToastNotification* sender, IInspectable* args) = 0;  // 3
};

struct IToastNotification : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument** value) = 0;  // 6
  // IReference<DateTime>
  virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(IUnknown* value) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(IUnknown** value) = 0;  // 8
  // TypedEventHandler<ToastNotification, ToastDismissedEventArgs>
  virtual HRESULT STDMETHODCALLTYPE add_Dismissed(IUnknown* handler, EventRegistrationToken* token) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken token) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE add_Activated(IToastActivatedHandler* handler, EventRegistrationToken* token) = 0;  // 11
  virtual HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken token) = 0;  // 12
  // TypedEventHandler<ToastNotification, ToastFailedEventArgs>
  virtual HRESULT STDMETHODCALLTYPE add_Failed(IUnknown* handler, EventRegistrationToken* token) = 0;  // 13
  virtual HRESULT STDMETHODCALLTYPE remove_Failed(EventRegistrationToken token) = 0;  // 14
};

struct IToastActivatedEventArgs : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Arguments(HSTRING* value) = 0;  // 6
};

}  // namespace talvex::platform::toast
