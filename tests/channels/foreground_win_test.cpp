#include "channels/foreground_win.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channels/registry.hpp"
#include "platform/fake/desktop.hpp"
#include "base/unicode.hpp"
#include "support/front_window.hpp"
#include "support/printers.hpp"

namespace talvex {
namespace {

using platform::DesktopOp;
using platform::FakeDesktop;
using platform::Scene;
using platform::SceneWindow;

using testing::app_window;
using testing::in_front;

constexpr platform::WindowHandle FRONT = testing::FRONT_WINDOW;

const std::u16string SLACK_EXE = u"C:\\Users\\lan\\AppData\\Local\\slack\\app-4.41.105\\slack.EXE";
const std::u16string ZALO_EXE = u"C:\\Users\\lan\\AppData\\Local\\Programs\\Zalo\\Zalo.exe";
const std::u16string WHATSAPP_EXE = u"C:\\Program Files\\WhatsApp\\WhatsApp.exe";
const std::u16string WHATSAPP_ROOT_EXE =
    u"C:\\Program Files\\WindowsApps\\5319275A.WhatsAppDesktop_2.2440.9.0_x64__cv1g1gvanyjgm\\"
    u"WhatsApp.Root.exe";
const std::u16string NOTEPAD_EXE = u"C:\\Windows\\System32\\notepad.exe";

TEST(ImageStemTest, ComparesTheFileStemAsciiCaseInsensitively) {
  struct Case {
    std::string path;
    std::string name;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"C:\\Users\\lan\\AppData\\Local\\slack\\app-4.41.105\\slack.EXE", "Slack", true},
      {"C:\\x\\WhatsApp.Root.exe", "WhatsApp.Root", true},
      {"C:\\x\\WhatsApp.Root.exe", "WhatsApp", false},
      {"WhatsApp.exe", "WhatsApp", true},           // no separator: the whole name
      {"Zalo", "Zalo", true},                       // no extension: stays whole
      {"/opt/Slack/slack", "Slack", true},
      {"C:/Apps\\x/Zalo.exe", "Zalo", true},        // either separator
      {"C:\\Slack.app\\bin\\zalo.exe", "Slack", false},  // folders do not count
      {"C:\\x\\Slack.exe.bak", "Slack.exe", true},  // only the last extension goes
      {"C:\\x\\Slacks.exe", "Slack", false},
      {"C:\\x\\Slac.exe", "Slack", false},
      {"C:\\x\\Z\u00C1LO.exe", "Z\u00E1lo", false},  // non-ASCII letters compare exactly
      {"C:\\x\\Z\u00E1LO.exe", "Z\u00E1lo", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(image_stem_matches(c.path, c.name), c.matches) << c.path << " / " << c.name;
  }
}

TEST(ForegroundProbeTest, AnswersOnlyForTheNamedProcessInFront) {
  struct Case {
    std::string label;
    Scene scene;
    std::optional<WindowCenter> center;
    std::optional<std::string> title;
  };
  auto failing = [](DesktopOp op) {
    SceneWindow w = app_window(SLACK_EXE, u"general - Acme");
    w.failures[op] = "Access is denied.";
    return in_front(w);
  };
  Scene no_foreground;
  no_foreground.windows.push_back(app_window(SLACK_EXE, u"general"));
  Scene vanished = in_front(app_window(SLACK_EXE, u"general"));
  vanished.foreground = 0x9999;
  const WindowCenter middle{740.0, 450.0};
  std::vector<Case> cases;
  cases.push_back({"slack with blanks around its title",
                   in_front(app_window(SLACK_EXE, u"  general - Acme \t")), middle, "general - Acme"});
  cases.push_back({"a title of blanks only", in_front(app_window(SLACK_EXE, u"   ")), middle, std::nullopt});
  cases.push_back({"an empty title", in_front(app_window(SLACK_EXE, u"")), middle, std::nullopt});
  cases.push_back({"another app in front", in_front(app_window(NOTEPAD_EXE, u"notes.txt")),
                   std::nullopt, std::nullopt});
  cases.push_back({"no foreground window", no_foreground, std::nullopt, std::nullopt});
  cases.push_back({"a foreground window that is gone", vanished, std::nullopt, std::nullopt});
  cases.push_back({"a process that cannot be opened", failing(DesktopOp::open_process),
                   std::nullopt, std::nullopt});
  cases.push_back({"an image path that cannot be queried", failing(DesktopOp::process_image_path),
                   std::nullopt, std::nullopt});
  cases.push_back({"an owner that cannot be read", failing(DesktopOp::window_process_id),
                   std::nullopt, std::nullopt});
  cases.push_back({"a title that cannot be read", failing(DesktopOp::window_text), middle, std::nullopt});
  cases.push_back({"a rectangle that cannot be read", failing(DesktopOp::window_rect), std::nullopt,
                   "general - Acme"});
  cases.push_back({"odd edges are halved as floats",
                   in_front(app_window(SLACK_EXE, u"x", {-7, 0, 0, 3})), WindowCenter{-3.5, 1.5}, "x"});
  cases.push_back({"extreme edges do not overflow",
                   in_front(app_window(SLACK_EXE, u"x", {2147483647, 2147483647, 2147483647, 2147483647})),
                   WindowCenter{2147483647.0, 2147483647.0}, "x"});
  for (Case& c : cases) {
    FakeDesktop desktop(std::move(c.scene));
    EXPECT_EQ(foreground_window_center(desktop, "Slack"), c.center) << c.label;
    EXPECT_EQ(foreground_window_title(desktop, "Slack"), c.title) << c.label;
    // The process handle is closed on every path.
    EXPECT_EQ(desktop.live_handles(), 0u) << c.label;
  }
}

TEST(ForegroundProbeTest, ImagePathsMustFitTheirBuffer) {
  const std::u16string folder = u"C:\\";
  const std::u16string exe = u"\\Slack.exe";
  // 1,023 units and the terminating zero fill the buffer exactly.
  std::u16string fits = folder + std::u16string(1023 - folder.size() - exe.size(), u'a') + exe;
  FakeDesktop fitting(in_front(app_window(fits, u"general")));
  EXPECT_EQ(process_image_path(fitting, 4242).value_or("").size(), 1023u);
  EXPECT_EQ(foreground_window_title(fitting, "Slack"), "general");

  std::u16string too_long = folder + std::u16string(1024 - folder.size() - exe.size(), u'a') + exe;
  FakeDesktop overlong(in_front(app_window(too_long, u"general")));
  EXPECT_EQ(process_image_path(overlong, 4242), std::nullopt);
  EXPECT_EQ(foreground_window_title(overlong, "Slack"), std::nullopt);
  EXPECT_EQ(overlong.live_handles(), 0u);
}

TEST(ForegroundProbeTest, ALongTitleArrivesCutTo511Units) {
  // A pair of surrogates across the cut leaves half a character: it reads as
  // U+FFFD.
  std::u16string title = std::u16string(510, u'a') + u"\U0001F600" + u"tail";
  FakeDesktop desktop(in_front(app_window(SLACK_EXE, title)));
  EXPECT_EQ(foreground_window_title(desktop, "Slack"), std::string(510, 'a') + "\uFFFD");
}

TEST(DetectConversationTest, ProbesSlackZaloWhatsAppThenWhatsAppRootInThatOrder) {
  struct Case {
    std::u16string image;
    std::optional<ConversationKey> key;
  };
  const std::vector<Case> cases = {
      {SLACK_EXE, ConversationKey{"general - Acme", ChatApp::slack}},
      {ZALO_EXE, ConversationKey{"general - Acme", ChatApp::zalo}},
      {WHATSAPP_EXE, ConversationKey{"general - Acme", ChatApp::whatsapp}},
      {WHATSAPP_ROOT_EXE, ConversationKey{"general - Acme", ChatApp::whatsapp}},
      {NOTEPAD_EXE, std::nullopt},
  };
  for (const Case& c : cases) {
    FakeDesktop desktop(in_front(app_window(c.image, u" general - Acme ")));
    EXPECT_EQ(detect_foreground_conversation(desktop), c.key) << unicode::from_utf16(c.image);
  }
}

TEST(DetectConversationTest, ReadsTheForegroundOncePerProbe) {
  // The window, its process and its image once, whichever app is in front;
  // the rectangle and the title only for a chat app.
  struct Case {
    std::u16string image;
    std::size_t calls;
  };
  for (const Case& c : {Case{NOTEPAD_EXE, 4}, Case{SLACK_EXE, 6}, Case{ZALO_EXE, 6},
                        Case{WHATSAPP_EXE, 6}, Case{WHATSAPP_ROOT_EXE, 6}}) {
    FakeDesktop desktop(in_front(app_window(c.image, u"general")));
    detect_foreground_conversation(desktop);
    EXPECT_EQ(desktop.total_calls(), c.calls) << unicode::from_utf16(c.image);
    for (DesktopOp op : {DesktopOp::foreground_window, DesktopOp::window_process_id,
                         DesktopOp::open_process, DesktopOp::process_image_path}) {
      EXPECT_EQ(desktop.calls(op), 1u) << unicode::from_utf16(c.image) << " "
                                       << platform::desktop_op_name(op);
    }
    EXPECT_EQ(desktop.live_handles(), 0u);
  }
  // The channels' own probes read it once too, WhatsApp under either image.
  for (const std::u16string& image : {WHATSAPP_EXE, WHATSAPP_ROOT_EXE}) {
    FakeDesktop desktop(in_front(app_window(image, u"Lan")));
    platform::ScopedProcessDesktop installed(desktop);
    ASSERT_TRUE(channel_for_app(ChatApp::whatsapp).foreground_title().has_value());
    EXPECT_EQ(desktop.total_calls(), 5u);
    desktop.reset_calls();
    ASSERT_TRUE(channel_for_app(ChatApp::whatsapp).foreground_center().has_value());
    EXPECT_EQ(desktop.total_calls(), 5u);
  }
  Scene nothing;
  FakeDesktop empty(nothing);
  EXPECT_EQ(detect_foreground_conversation(empty), std::nullopt);
  EXPECT_EQ(empty.total_calls(), 1u);
}

TEST(DetectConversationTest, NoConversationWithoutATitleOrAProcess) {
  FakeDesktop blank(in_front(app_window(SLACK_EXE, u"  ")));
  EXPECT_TRUE(foreground_window_center(blank, "Slack").has_value());
  EXPECT_EQ(detect_foreground_conversation(blank), std::nullopt);

  SceneWindow closed = app_window(ZALO_EXE, u"Lan");
  closed.failures[DesktopOp::open_process] = "Access is denied.";
  FakeDesktop protected_process(in_front(closed));
  EXPECT_EQ(detect_foreground_conversation(protected_process), std::nullopt);
}

TEST(DetectConversationTest, ASwitchDuringTheProbeKeepsTheWindowItRead) {
  Scene scene = in_front(app_window(SLACK_EXE, u"general"));
  SceneWindow notes = app_window(NOTEPAD_EXE, u"notes.txt");
  notes.handle = 0x3000;
  notes.pid = 77;
  scene.windows.push_back(notes);
  // Right after the probe has read Slack's rectangle: the title is still
  // Slack's, never the editor's under Slack's name.
  scene.script.push_back({std::nullopt, DesktopOp::window_rect, 1, {}, 0x3000});
  FakeDesktop desktop(std::move(scene));
  EXPECT_EQ(detect_foreground_conversation(desktop), (ConversationKey{"general", ChatApp::slack}));
  EXPECT_EQ(desktop.foreground(), 0x3000u);
  EXPECT_EQ(detect_foreground_conversation(desktop), std::nullopt);
}

TEST(ChannelForegroundTest, EachChannelProbesItsOwnProcessNamesOnTheProcessDesktop) {
  struct Case {
    std::u16string image;
    ChatApp in_front;
  };
  for (const Case& c : {Case{SLACK_EXE, ChatApp::slack}, Case{ZALO_EXE, ChatApp::zalo},
                        Case{WHATSAPP_EXE, ChatApp::whatsapp},
                        Case{WHATSAPP_ROOT_EXE, ChatApp::whatsapp}}) {
    FakeDesktop desktop(in_front(app_window(c.image, u" Lan ", {0, 0, 1000, 600})));
    platform::ScopedProcessDesktop installed(desktop);
    for (ChatApp app : {ChatApp::slack, ChatApp::zalo, ChatApp::whatsapp}) {
      const Channel& channel = channel_for_app(app);
      const bool front = app == c.in_front;
      EXPECT_EQ(channel.foreground_center(),
                front ? std::optional<WindowCenter>(WindowCenter{500.0, 300.0}) : std::nullopt)
          << channel.info().id;
      EXPECT_EQ(channel.foreground_title(), front ? std::optional<std::string>("Lan") : std::nullopt)
          << channel.info().id;
    }
    EXPECT_EQ(detect_foreground_conversation(), (ConversationKey{"Lan", c.in_front}));
    // The Simulator has no window on this platform.
    const Channel* sim = channel_by_id("sim");
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(sim->foreground_center(), std::nullopt);
  }
}

}  // namespace
}  // namespace talvex
