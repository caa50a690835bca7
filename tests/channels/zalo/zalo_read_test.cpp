#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channels/zalo/zalo_parse.hpp"
#include "channels/zalo/zalo_win.hpp"
#include "platform/fake/desktop.hpp"

namespace talvex {
namespace {

using namespace std::chrono_literals;
using platform::DesktopOp;
using platform::FakeDesktop;
using platform::Scene;
using platform::SceneNode;
using platform::SceneWindow;
using platform::scene_node;

constexpr std::uint32_t ZALO_PID = 4242;

SceneNode with_aid(SceneNode node, std::u16string aid) {
  node.automation_id = std::move(aid);
  return node;
}

SceneNode row(int n, const std::u16string& sender, std::vector<std::u16string> texts) {
  std::vector<SceneNode> lines;
  for (std::u16string& t : texts) lines.push_back(scene_node("Text", std::move(t)));
  const std::u16string seq = std::u16string(1, static_cast<char16_t>(u'0' + n));
  return with_aid(scene_node("Group", u"", {with_aid(scene_node("Group", u"", std::move(lines)),
                                                     u"text-mCntr_0-1-" + sender + u"-" + seq)}),
                  u"bb_msg_id_" + seq);
}

SceneNode message_view(std::vector<SceneNode> rows) {
  return with_aid(scene_node("List", u"", std::move(rows)), u"messageView-main");
}

SceneNode placeholder(std::u16string name) { return scene_node("Text", std::move(name)); }

SceneWindow zalo_window(std::vector<SceneNode> children) {
  SceneWindow w;
  w.handle = 0x20;
  w.pid = ZALO_PID;
  w.class_name = u"Chrome_WidgetWin_1";
  w.title = u"Zalo";
  w.rect = {0, 0, 1000, 700};
  w.children = std::move(children);
  return w;
}

Scene scene_of(SceneWindow window) {
  Scene scene;
  scene.windows.push_back(std::move(window));
  return scene;
}

std::vector<std::string> texts_of(const ConversationRead& read) {
  std::vector<std::string> out;
  for (const Message& m : read.messages) out.push_back(m.author + ": " + m.text);
  return out;
}

TEST(ZaloReadTest, ReadsTheOpenConversationThroughTheRawView) {
  // The second row sits below a node the control view hides.
  SceneNode hidden = scene_node("Group", u"", {row(2, u"222", {u"Binh", u"yo", u"10:01"})});
  hidden.control_view = false;
  FakeDesktop desktop(scene_of(zalo_window(
      {message_view({row(1, u"111", {u"An", u"hi"}), hidden, row(3, u"333", {u"Chi", u"hey"})}),
       placeholder(u"Nhập @, tin nhắn tới Nhóm Dự Án")})));

  for (Scope scope : {Scope::auto_, Scope::channel, Scope::entire}) {
    Result<ConversationRead> read = read_zalo_conversation(desktop, desktop.fake_clock(), scope);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_TRUE(read->trusted);
    EXPECT_EQ(read->pid, static_cast<std::int32_t>(ZALO_PID));
    EXPECT_EQ(read->conversation, "Nhóm Dự Án");
    EXPECT_EQ(read->kind, std::nullopt);
    EXPECT_EQ(read->scope, scope);
    EXPECT_EQ(texts_of(*read),
              (std::vector<std::string>{"An: hi", "Binh: yo", "Chi: hey"}));
    EXPECT_EQ(read->messages[1].time, "10:01");
    EXPECT_EQ(read->note, "");
    EXPECT_EQ(read->coverage, (Coverage{.found = true, .read = 3, .total = std::nullopt}));
    EXPECT_EQ(read->currentUser, std::nullopt);
  }
}

TEST(ZaloReadTest, NoLabelInAnotherInterfaceLanguage) {
  FakeDesktop desktop(scene_of(zalo_window(
      {message_view({row(1, u"111", {u"hi"})}), placeholder(u"Type @, message to Lan")})));
  Result<ConversationRead> read = read_zalo_conversation(desktop, desktop.fake_clock(), Scope::auto_);
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(read->trusted);
  EXPECT_EQ(read->conversation, std::nullopt);
}

TEST(ZaloReadTest, NotRunningOrNoMessageViewGivesTheNote) {
  Scene none;
  Scene without_view = scene_of(zalo_window({placeholder(u"Nhập @, tin nhắn tới Lan")}));
  for (Scene* scene : {&none, &without_view}) {
    FakeDesktop desktop(*scene);
    Result<ConversationRead> read =
        read_zalo_conversation(desktop, desktop.fake_clock(), Scope::auto_);
    ASSERT_TRUE(read.ok()) << read.error();
    ConversationRead expected;
    expected.trusted = false;
    expected.scope = Scope::entire;
    expected.note =
        "Zalo isn't running, or no conversation is focused. Open Zalo and focus a conversation, "
        "then try again.";
    expected.coverage = {.found = true, .read = 0, .total = std::nullopt};
    EXPECT_EQ(*read, expected);
  }
  // Without a window nothing waits; a window without its view is looked at
  // for 4 s.
  FakeDesktop waiting(without_view);
  (void)read_zalo_conversation(waiting, waiting.fake_clock(), Scope::auto_);
  EXPECT_EQ(waiting.elapsed(), 4s);
}

TEST(ZaloReadTest, TheSnapshotWaitsUntilTwoLooksAgreeAndHoldRows) {
  SceneWindow w = zalo_window({});
  w.versions = {
      {600ms, {message_view({})}},
      {800ms, {message_view({row(1, u"111", {u"one"})})}},
      {1000ms, {message_view({row(1, u"111", {u"one"}), row(2, u"111", {u"two"})})}},
  };
  FakeDesktop desktop(scene_of(w));
  Result<std::optional<ZaloSnapshot>> snap = snapshot_zalo_message_view(desktop, desktop.fake_clock());
  ASSERT_TRUE(snap.ok());
  ASSERT_TRUE(snap->has_value());
  // Looks at 0-400 find no view, 600 an empty one, 800 and 1000 growing
  // lists, 1200 the same as 1000.
  EXPECT_EQ(desktop.elapsed(), 1200ms);
  EXPECT_EQ(parse_zalo_messages((*snap)->node).size(), 2u);
  EXPECT_EQ((*snap)->pid, static_cast<std::int32_t>(ZALO_PID));
}

TEST(ZaloReadTest, TheLargestSnapshotSeenWins) {
  SceneWindow w = zalo_window(
      {message_view({row(1, u"111", {u"one"}), row(2, u"222", {u"two"})})});
  w.versions = {{200ms, {message_view({row(2, u"222", {u"two"})})}}};
  FakeDesktop desktop(scene_of(w));
  Result<std::optional<ZaloSnapshot>> snap = snapshot_zalo_message_view(desktop, desktop.fake_clock());
  ASSERT_TRUE(snap.ok() && snap->has_value());
  EXPECT_EQ(desktop.elapsed(), 400ms);
  EXPECT_EQ(parse_zalo_messages((*snap)->node).size(), 2u);
}

TEST(ZaloReadTest, AViewWithoutRowsIsReadAfterFourSeconds) {
  FakeDesktop desktop(scene_of(zalo_window({message_view({})})));
  Result<ConversationRead> read = read_zalo_conversation(desktop, desktop.fake_clock(), Scope::auto_);
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(read->trusted);
  EXPECT_TRUE(read->messages.empty());
  EXPECT_EQ(desktop.elapsed(), 4s);
}

TEST(ZaloReadTest, ClientFailuresFailTheReadButNotTheLabel) {
  struct Case {
    DesktopOp op;
    std::size_t skip;
    std::string error;  // empty: the read succeeds without a label
  };
  const std::vector<Case> cases = {
      {DesktopOp::create_automation, 0, "UIA init failed: Class not registered."},
      {DesktopOp::control_view_walker, 0, "UIA control-view walker unavailable: Class not registered."},
      {DesktopOp::raw_view_walker, 0, "UIA raw-view walker unavailable: Class not registered."},
      {DesktopOp::root_element, 0, "UIA root element unavailable: Class not registered."},
      // The label's own client.
      {DesktopOp::create_automation, 1, ""},
      {DesktopOp::root_element, 1, ""},
  };
  for (const Case& c : cases) {
    FakeDesktop desktop(scene_of(zalo_window(
        {message_view({row(1, u"111", {u"hi"})}), placeholder(u"Nhập @, tin nhắn tới Lan")})));
    desktop.inject_failure(c.op, "Class not registered.", c.skip, 1);
    Result<ConversationRead> read =
        read_zalo_conversation(desktop, desktop.fake_clock(), Scope::auto_);
    if (c.error.empty()) {
      ASSERT_TRUE(read.ok()) << read.error();
      EXPECT_TRUE(read->trusted);
      EXPECT_EQ(read->messages.size(), 1u);
      EXPECT_EQ(read->conversation, std::nullopt);
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

TEST(ZaloChannelTest, ReadGoesThroughTheProcessDesktopAndClock) {
  FakeDesktop desktop(scene_of(zalo_window(
      {message_view({row(1, u"111", {u"hi"})}), placeholder(u"Nhập @, tin nhắn tới Lan")})));
  platform::ScopedProcessDesktop use_desktop(desktop);
  os::ScopedProcessClock use_clock(desktop.fake_clock());
  const ZaloChannel zalo;
  ChannelResult<ConversationRead> read = zalo.read(Scope::channel);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->scope, Scope::channel);
  EXPECT_EQ(read->conversation, "Lan");

  desktop.inject_failure(DesktopOp::init_com, "Access is denied.");
  ChannelResult<ConversationRead> failed = zalo.read(Scope::auto_);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), ChannelError::other("UIA init failed: Access is denied."));
  EXPECT_EQ(zalo.status().error(),
            ChannelError::other("Zalo status isn't supported on Windows yet."));
}

}  // namespace
}  // namespace talvex
