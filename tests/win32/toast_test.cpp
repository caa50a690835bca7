// The toast: its document (pure), the COM callback objects it and the web
// view host hand to the platform, the error texts, and show_toast where the
// notification API is missing (Wine): a failure with a text, never a crash.
// Through the real notification API the toast is only compiled and linked
// here.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>
#include <thread>
#include <winstring.h>

#include "platform/windows/shell/com_support.hpp"
#include "platform/windows/shell/toast.hpp"
#include "platform/windows/shell/toast_activation.hpp"
#include "platform/windows/shell/toast_com.hpp"
#include "platform/windows/shell/toast_xml.hpp"

namespace talvex::platform::windows {
namespace {

TEST(ToastXml, TwoLinesAndOneButtonWithItsArgument) {
  EXPECT_EQ(toast_xml("3 reminders due", "Open them to act", "View", "view"),
            "<toast launch=\"open\"><visual><binding template=\"ToastGeneric\">"
            "<text>3 reminders due</text><text>Open them to act</text></binding></visual>"
            "<actions><action content=\"View\" arguments=\"view\" activationType=\"foreground\"/>"
            "</actions></toast>");
}

TEST(ToastXml, OutsideTextIsEscapedEverywhere) {
  struct Case {
    std::string_view text;
    std::string_view escaped;
  };
  const Case cases[] = {
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
      {"say \"hi\" & 'bye'", "say &quot;hi&quot; &amp; &apos;bye&apos;"},
      {"&amp;", "&amp;amp;"},
      {"line\tone\r\nline two", "line\tone\r\nline two"},
      {std::string_view("a\0b\x01\x1f" "c", 6), "abc"},
      {"Nhắc việc · 3", "Nhắc việc · 3"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xml_escape(c.text), c.escaped) << c.text;
  }
  // Every field goes through it: nothing the texts hold can close an
  // element or an attribute.
  const std::string xml = toast_xml("</text><x>", "a\"b", "\" arguments=\"evil", "view");
  EXPECT_NE(xml.find("<text>&lt;/text&gt;&lt;x&gt;</text>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<text>a&quot;b</text>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("content=\"&quot; arguments=&quot;evil\" arguments=\"view\""), std::string::npos) << xml;
}

TEST(HresultText, SystemTextOrTheCodeInHex) {
  EXPECT_EQ(hresult_text(static_cast<HRESULT>(0xA0001234)), "HRESULT 0xA0001234");
  const std::string known = hresult_text(E_OUTOFMEMORY);
  EXPECT_FALSE(known.empty());
  EXPECT_NE(known.rfind("HRESULT 0x", 0), 0u) << known;
  EXPECT_NE(known.back(), '\n');
}

using TestDelegate = Callback<toast::IToastActivatedHandler, toast::IID_ToastActivatedHandler, true,
                              toast::IToastNotification*, IInspectable*>;
using TestHandler = Callback<toast::IToastActivatedHandler, toast::IID_ToastActivatedHandler, false,
                             toast::IToastNotification*, IInspectable*>;

TEST(ComCallback, AnswersItsInterfacesRunsItsFunctionAndFreesItself) {
  auto alive = std::make_shared<int>(0);
  toast::IToastActivatedHandler* delegate = TestDelegate::make([alive](toast::IToastNotification*, IInspectable*) {
    ++*alive;
    return S_OK;
  });
  EXPECT_EQ(alive.use_count(), 2);

  struct Case {
    const IID* iid;
    HRESULT answer;
  };
  const Case cases[] = {
      {&IID_IUnknown, S_OK},
      {&toast::IID_ToastActivatedHandler, S_OK},
      {&IID_IAgileObject, S_OK},
      {&toast::IID_IXmlDocumentIO, E_NOINTERFACE},
      {&toast::IID_IToastNotification, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(delegate->QueryInterface(*c.iid, &out), c.answer);
    if (c.answer == S_OK) {
      EXPECT_EQ(out, static_cast<void*>(delegate));
      delegate->Release();
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  EXPECT_EQ(delegate->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

  EXPECT_EQ(delegate->Invoke(nullptr, nullptr), S_OK);
  EXPECT_EQ(*alive, 1);
  {
    ComPtr<toast::IToastActivatedHandler> held = adopt(delegate);
    EXPECT_EQ(alive.use_count(), 2);
  }
  // The last reference gone, the object and its function went with it.
  EXPECT_EQ(alive.use_count(), 1);

  // A callback that is not agile does not claim to be.
  ComPtr<toast::IToastActivatedHandler> handler = adopt(TestHandler::make({}));
  void* out = nullptr;
  EXPECT_EQ(handler->QueryInterface(IID_IAgileObject, &out), E_NOINTERFACE);
  EXPECT_EQ(handler->Invoke(nullptr, nullptr), S_OK) << "an empty function answers success";
}

// The arguments the notification system hands the Activated delegate.
struct FakeActivation : toast::IToastActivatedEventArgs {
  const wchar_t* argument = nullptr;  // null: the platform gives none
  bool activated_args = true;         // answers IToastActivatedEventArgs
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    *out = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) ||
        (activated_args && IsEqualIID(riid, toast::IID_IToastActivatedEventArgs))) {
      *out = static_cast<toast::IToastActivatedEventArgs*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Arguments(HSTRING* out) override {
    *out = nullptr;
    if (argument == nullptr) return E_FAIL;
    return ::WindowsCreateString(argument, static_cast<UINT32>(std::wcslen(argument)), out);
  }
};

TEST(ToastActivation, TheArgumentOfTheButtonOrTheBody) {
  struct Case {
    const wchar_t* argument;
    bool activated_args;
    std::string expected;
  };
  const Case cases[] = {
      {L"view", true, "view"},
      {L"open", true, "open"},
      {L"", true, ""},
      {L"r\u00e9sum\u00e9", true, "r\xc3\xa9sum\xc3\xa9"},
      {nullptr, true, ""},
      {L"view", false, ""},
  };
  for (const Case& c : cases) {
    FakeActivation args;
    args.argument = c.argument;
    args.activated_args = c.activated_args;
    EXPECT_EQ(activation_argument(&args), c.expected);
  }
  EXPECT_EQ(activation_argument(nullptr), "");
}

TEST(ShowToast, WithoutTheNotificationApiFailsWithAText) {
  Notification notification;
  notification.title = "2 reminders due";
  notification.body = "Tap to open";
  notification.action_label = "View";
  notification.action_argument = "view";
  int activations = 0;
  notification.on_activated = [&](const std::string&) { ++activations; };

  // On a thread of its own, as the shell's UI thread is: an STA.
  Status shown;
  std::thread ui([&] {
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    shown = show_toast(notification, L"com.talvex.app");
    if (SUCCEEDED(com)) ::CoUninitialize();
  });
  ui.join();
  if (shown.ok()) GTEST_SKIP() << "this system shows toasts";
  EXPECT_FALSE(shown.error().empty());
  EXPECT_EQ(activations, 0);
}

}  // namespace
}  // namespace talvex::platform::windows
