#include "channels/whatsapp/whatsapp_win.hpp"

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channels/whatsapp/uia_whatsapp.hpp"
#include "config/config_store.hpp"
#include "platform/fake/clock.hpp"
#include "platform/fake/desktop.hpp"
#include "support/temp_dir.hpp"
#include "whatsapp_scenes.hpp"

namespace talvex {
namespace {

using namespace std::chrono_literals;
using platform::FakeClock;
using platform::FakeDesktop;
using platform::Scene;
using platform::SceneNode;
using testing::wa_button;
using testing::wa_node;
using testing::wa_pane;
using testing::wa_row;
using testing::wa_scene;

Message msg(std::string author, std::string time, std::string text, bool is_self = false) {
  return Message{std::move(author), std::move(time), std::move(text), is_self, {}};
}

// The desktop and a clock they share, with an application handle nobody set.
struct Desk {
  explicit Desk(Scene scene) : desktop(std::move(scene), clock) {}
  Result<ConversationRead> read(Scope scope = Scope::auto_) {
    return read_whatsapp_conversation(desktop, clock, scope, no_app);
  }
  FakeClock clock;
  FakeDesktop desktop;
  AppHandleCell no_app;
};

TEST(WhatsappRead, ConversationInFrontThroughTheChannel) {
  Result<Scene> scene =
      platform::load_scene_file(std::string(TALVEX_FIXTURES_DIR) + "/desktop/whatsapp_conversation.json");
  ASSERT_TRUE(scene) << scene.error();
  FakeClock clock;
  FakeDesktop desktop(std::move(*scene), clock);
  platform::ScopedProcessDesktop use_desktop(desktop);
  os::ScopedProcessClock use_clock(clock);

  ChannelResult<ConversationRead> read = WhatsappChannel().read(Scope::auto_);
  ASSERT_TRUE(read);
  ConversationRead want;
  want.trusted = true;
  want.pid = 4242;
  want.conversation = "Alice";
  want.scope = Scope::entire;
  // The other side's rows name nobody: a one-to-one conversation with Alice.
  // The third bubble has no name of its own; its text comes from the
  // document's range for it.
  want.messages = {msg("Alice", "10:00 AM", "hello there"), msg("You", "10:01 AM", "on my way", true),
                   msg("Alice", "10:02 AM", "see you"), msg("Alice", "10:03 AM", "[media]")};
  want.coverage = Coverage{true, 4, std::nullopt};
  EXPECT_EQ(*read, want);
  EXPECT_EQ(desktop.live_handles(), 0u);
}

TEST(WhatsappRead, NotRunningAndNoList) {
  {
    Desk desk{Scene{}};
    Result<ConversationRead> read = desk.read(Scope::selected);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->trusted);
    EXPECT_EQ(read->scope, Scope::entire);
    EXPECT_EQ(read->note, "Open WhatsApp and focus a conversation first.");
    EXPECT_EQ(read->coverage, (Coverage{true, 0, std::nullopt}));
    EXPECT_TRUE(desk.clock.waits().empty());  // answers at once
  }
  {
    // A window without a document: given up after four seconds.
    Scene scene;
    scene.windows.push_back(testing::wa_window({wa_node("Pane", "loading")}));
    Desk desk{std::move(scene)};
    Result<ConversationRead> read = desk.read();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->note, "Open WhatsApp and focus a conversation first.");
    EXPECT_EQ(desk.clock.elapsed(), 4s);
    EXPECT_EQ(desk.clock.waits().size(), 20u);
  }
  {
    Desk desk{wa_scene({wa_pane({}, {wa_row("Today"), wa_row("Yesterday")})})};
    Result<ConversationRead> read = desk.read();
    ASSERT_TRUE(read);
    ConversationRead want;
    want.scope = Scope::entire;
    want.note = "No messages to read in this conversation yet.";
    want.coverage = Coverage{true, 0, std::nullopt};
    EXPECT_EQ(*read, want);
    EXPECT_EQ(desk.clock.waits().size(), 1u);  // two equal counts end the attempts
  }
}

TEST(WhatsappRead, ClientFailuresAreTheError) {
  Scene scene = wa_scene({});
  scene.failures[platform::DesktopOp::create_automation] = "Class not registered";
  Desk desk{std::move(scene)};
  Result<ConversationRead> read = desk.read();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "UIA init failed: Class not registered");

  Scene root = wa_scene({});
  root.failures[platform::DesktopOp::root_element] = "Access is denied.";
  Desk other{std::move(root)};
  EXPECT_EQ(other.read().error(), "UIA root element unavailable: Access is denied.");
}

TEST(WhatsappRead, ALargerEarlierSnapshotWinsWhenTheLaterHoldsNoRows) {
  // Rows that vanish after one second, and a list that grows on every
  // attempt: the attempts run to four seconds and the richest one is read.
  std::vector<SceneNode> rows;
  for (int i = 0; i < 30; ++i) rows.push_back(wa_row("row " + std::to_string(i) + " 9:00"));
  SceneNode big = wa_node("Group", {}, std::move(rows));
  big.automation_id = u"big";
  Scene scene = wa_scene({wa_node("Group", {}, {big}), wa_pane({}, {wa_node("Text", "x")})});
  for (int k = 0; k < 25; ++k) {
    platform::ScriptEvent grow;
    grow.at = std::chrono::milliseconds(100 + 200 * k);
    grow.add = platform::TreeAddition{u"list", false, {wa_node("Text", "more")}};
    scene.script.push_back(std::move(grow));
  }
  platform::ScriptEvent drop;
  drop.at = 1100ms;
  drop.remove = u"big";
  scene.script.push_back(std::move(drop));

  Desk desk{std::move(scene)};
  Result<ConversationRead> read = desk.read();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->messages.size(), 30u);
  EXPECT_GE(desk.clock.elapsed(), 4s);
}

TEST(WhatsappRead, AtMostThreeHundredMessagesInListOrder) {
  std::vector<SceneNode> rows;
  for (int i = 0; i < 350; ++i) rows.push_back(wa_row("m" + std::to_string(i) + " 9:00"));
  Desk desk{wa_scene({wa_pane({}, std::move(rows))})};
  Result<ConversationRead> read = desk.read();
  ASSERT_TRUE(read);
  ASSERT_EQ(read->messages.size(), 300u);
  EXPECT_EQ(read->messages.front().text, "m0");
  EXPECT_EQ(read->messages.back().text, "m299");
  EXPECT_EQ(read->coverage.read, 300u);
}

// A header bar whose widest button carries `title`, its subtitle in a Group.
std::vector<SceneNode> header(std::string title, std::string subtitle) {
  SceneNode button = wa_button(title, 400);
  if (!subtitle.empty()) {
    button.children.push_back(wa_node("Group", {}, {wa_node("Text", subtitle)}));
  }
  return {button, wa_button("Search", 40)};
}

TEST(WhatsappRead, OneToOneAuthorsFromTheLabel) {
  struct Case {
    std::string what;
    std::vector<SceneNode> rows;
    std::vector<std::string> authors;
  };
  SceneNode own = wa_row("ok 9:02");
  SceneNode tick = wa_node("Image");
  tick.class_name = u"x1rv0e52";
  own.children[0].children.push_back(tick);
  SceneNode named = wa_node("DataItem", {}, {wa_node("Button", "Bob"), wa_node("Group", "yo 9:03")});
  const std::vector<Case> cases = {
      {"nobody named", {wa_row("hi 9:00"), own, wa_row("there 9:01")}, {"Alice", "You", "Alice"}},
      {"one names a sender", {wa_row("hi 9:00"), own, named}, {"", "You", "Bob"}},
      {"only own rows", {own}, {"You"}},
  };
  for (const Case& c : cases) {
    Desk desk{wa_scene({wa_pane(header("Alice online", "online"), c.rows)})};
    Result<ConversationRead> read = desk.read();
    ASSERT_TRUE(read) << c.what;
    EXPECT_EQ(read->conversation, std::optional<std::string>("Alice")) << c.what;
    std::vector<std::string> authors;
    for (const Message& m : read->messages) authors.push_back(m.author);
    EXPECT_EQ(authors, c.authors) << c.what;
  }
}

TEST(WhatsappRead, HeaderLabelFromTheLiveElement) {
  struct Case {
    std::string what;
    std::vector<SceneNode> header;
    std::optional<std::string> label;
  };
  const std::vector<Case> cases = {
      {"subtitle removed", header("Alice last seen today at 10:00", "last seen today at 10:00"),
       "Alice"},
      {"subtitle not in the name", header("Alice", "online"), std::nullopt},
      {"no subtitle group", header(" Team chat ", ""), "Team chat"},
      {"equal widths: the later button",
       {wa_button("First", 100), wa_button("Second", 100)}, "Second"},
      {"widest button of width 0", {wa_button("A", 0), wa_button("B", 0)}, std::nullopt},
      {"one button is no header bar", {wa_button("Alone", 300)}, std::nullopt},
  };
  for (const Case& c : cases) {
    Desk desk{wa_scene({wa_pane(c.header, {wa_row("hi 9:00")})})};
    Result<ConversationRead> read = desk.read();
    ASSERT_TRUE(read) << c.what;
    EXPECT_EQ(read->conversation, c.label) << c.what;
  }
}

TEST(WhatsappRead, HeaderFailuresLeaveTheLabelAbsent) {
  Scene scene = wa_scene({wa_pane(header("Alice", ""), {wa_row("hi 9:00")})});
  // The conversation snapshot needs no raw view; the header search does.
  scene.failures[platform::DesktopOp::raw_view_walker] = "Unspecified error";
  Desk desk{std::move(scene)};
  Result<ConversationRead> read = desk.read();
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->trusted);
  EXPECT_EQ(read->conversation, std::nullopt);
  EXPECT_EQ(read->messages, (std::vector<Message>{msg("", "9:00", "hi")}));
}

TEST(WhatsappRead, SelectedScope) {
  const std::vector<SceneNode> rows = {wa_row("ok 9:00"), wa_row("thanks 9:01"),
                                       wa_row("ok 9:02")};
  {
    Desk desk{wa_scene({wa_pane({}, rows)}, {u"ok ", u"\u200E thanks"})};
    Result<ConversationRead> read = desk.read(Scope::selected);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->scope, Scope::entire);
    EXPECT_EQ(read->note, "");
    EXPECT_EQ(read->messages, (std::vector<Message>{msg("", "9:00", "ok"), msg("", "9:01", "thanks")}));
  }
  {
    Desk desk{wa_scene({wa_pane({}, rows)})};
    Result<ConversationRead> read = desk.read(Scope::selected);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->messages.size(), 3u);
    EXPECT_EQ(read->note,
              "No selected messages found in WhatsApp — read the full conversation instead.");
  }
  {
    // Another scope never looks at the selection.
    Desk desk{wa_scene({wa_pane({}, rows)}, {u"ok"})};
    Result<ConversationRead> read = desk.read(Scope::entire);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->messages.size(), 3u);
    EXPECT_EQ(read->note, "");
    EXPECT_EQ(desk.desktop.calls(platform::DesktopOp::selection), 0u);
  }
}

TEST(WhatsappSelection, FilterTable) {
  const std::vector<Message> messages = {msg("", "1", "ok"), msg("", "2", "thanks"),
                                         msg("", "3", "ok"), msg("", "4", "")};
  struct Case {
    std::string selection;
    std::vector<std::string> times;
    std::string note;
  };
  const std::string none = "No selected messages found in WhatsApp — read the full conversation instead.";
  const std::vector<Case> cases = {
      {"ok thanks", {"1", "2"}, ""},
      {"ok  thanks\n ok", {"1", "2", "3"}, ""},
      // The first "ok" is found after "thanks", and the cursor never goes back.
      {"thanks ok", {"1"}, ""},
      {"", {"1", "2", "3", "4"}, none},
      {"OK", {"1", "2", "3", "4"}, none},
      {"\u2068okay\u2069", {"1"}, ""},  // a substring counts
  };
  for (const Case& c : cases) {
    auto [selected, note] = filter_whatsapp_selection(messages, c.selection);
    std::vector<std::string> times;
    for (const Message& m : selected) times.push_back(m.time);
    EXPECT_EQ(times, c.times) << c.selection;
    EXPECT_EQ(note, c.note) << c.selection;
  }
}

UiaNode tree(std::string role, std::vector<UiaNode> children = {}, std::string name = {}) {
  UiaNode n;
  n.role = std::move(role);
  n.name = std::move(name);
  n.children = std::move(children);
  return n;
}

UiaNode timed_rows(std::string tag) {
  return tree("Group", {tree("DataItem", {tree("Group", {}, tag + " 9:00")}),
                        tree("DataItem", {tree("Group", {}, tag + " 9:01")}),
                        tree("DataItem", {tree("Group", {}, tag + " 9:02")})},
              tag);
}

TEST(WhatsappMessageList, DensestListChoice) {
  // Inside another: the inner list wins the tie.
  UiaNode outer = timed_rows("outer");
  outer.children.push_back(timed_rows("inner"));
  const UiaNode nested = tree("Document", {outer});
  ASSERT_NE(find_whatsapp_message_list(nested), nullptr);
  EXPECT_EQ(find_whatsapp_message_list(nested)->name, "inner");
  // Siblings: the later one.
  const UiaNode siblings = tree("Document", {timed_rows("first"), timed_rows("second")});
  EXPECT_EQ(find_whatsapp_message_list(siblings)->name, "second");
  // Rows without a time score nothing.
  EXPECT_EQ(find_whatsapp_message_list(tree("Document", {tree("Group", {tree("DataItem")})})),
            nullptr);
  // The app's frame is searched first: a denser list outside it loses.
  UiaNode frame = tree("Group", {tree("Group", {timed_rows("in frame")})});
  frame.class_name = "app-wrapper-web";
  frame.children[0].class_name = "x two";
  UiaNode outside = timed_rows("outside");
  outside.children.push_back(timed_rows("more").children[0]);
  EXPECT_EQ(find_whatsapp_message_list(tree("Document", {frame, outside}))->name, "in frame");
  // The first "two" below the frame counts even when it lies sixty levels
  // below the frame (one more below the document): too deep for a list, so
  // the whole document is searched, and a shallower "two" later in the frame
  // is never taken.
  UiaNode deep_two = tree("Group");
  deep_two.class_name = "two";
  for (int i = 0; i < 59; ++i) deep_two = tree("Group", {std::move(deep_two)});
  UiaNode late_two = tree("Group", {timed_rows("late two")});
  late_two.class_name = "two";
  UiaNode deep_frame = tree("Group", {std::move(deep_two), std::move(late_two)});
  deep_frame.class_name = "app-wrapper-web";
  EXPECT_EQ(find_whatsapp_message_list(tree("Document", {deep_frame, outside}))->name, "outside");
}

TEST(WhatsappMessageList, SearchStartsAtTheDocumentAndStopsSixtyLevelsDown) {
  UiaNode deep = timed_rows("deep");
  for (int i = 0; i < 59; ++i) deep = tree("Group", {std::move(deep)});
  // The list node at depth 60 is past the limit.
  EXPECT_EQ(find_whatsapp_message_list(tree("Document", {deep})), nullptr);
  UiaNode doc = tree("Document", {deep.children[0]});
  EXPECT_NE(find_whatsapp_message_list(doc), nullptr);
  doc.automation_id = "RootWebArea";
  // Above the document: its own search starts there.
  EXPECT_NE(find_whatsapp_message_list(tree("Window", {tree("Pane", {timed_rows("x")}), doc})),
            nullptr);
}

TEST(WhatsappSnapshotChoice, TextRangeUnlessOnlyThePlainOneHasRows) {
  const UiaNode rows = tree("Document", {tree("DataItem")}, "rows");
  const UiaNode bare = tree("Document", {tree("Group")}, "bare");
  const UiaNode bare2 = tree("Document", {}, "bare2");
  EXPECT_EQ(choose_whatsapp_snapshot(rows, UiaNode(rows))->name, "rows");
  EXPECT_EQ(choose_whatsapp_snapshot(bare, rows)->name, "rows");
  EXPECT_EQ(choose_whatsapp_snapshot(bare, bare2)->name, "bare");
  EXPECT_EQ(choose_whatsapp_snapshot(std::nullopt, bare2)->name, "bare2");
  EXPECT_EQ(choose_whatsapp_snapshot(bare, std::nullopt)->name, "bare");
}

TEST(WhatsappStatus, EveryAnswer) {
  {
    Desk desk{Scene{}};
    ChannelStatus want;
    want.trusted = true;
    want.surface = Surface::unknown();
    want.note = "Open WhatsApp and focus a conversation first.";
    EXPECT_EQ(read_whatsapp_status(desk.desktop, desk.clock), want);
  }
  {
    Desk desk{wa_scene({wa_pane({}, {wa_row("hi 9:00")})})};
    ChannelStatus want;
    want.trusted = true;
    want.running = true;
    want.pid = 77;
    want.surface = Surface::unknown();
    want.note = "WhatsApp detected.";
    EXPECT_EQ(read_whatsapp_status(desk.desktop, desk.clock), want);
  }
  {
    Desk desk{wa_scene({wa_node("Text", "Chats")})};
    ChannelStatus want;
    want.trusted = true;
    want.running = true;
    want.pid = 77;
    want.surface = Surface::unsupported("no conversation");
    want.note = "This WhatsApp screen isn't supported — open a 1:1 or group conversation.";
    EXPECT_EQ(read_whatsapp_status(desk.desktop, desk.clock), want);
  }
  {
    // A failing client counts as not running, never as an error.
    Scene scene = wa_scene({wa_pane({}, {wa_row("hi 9:00")})});
    scene.failures[platform::DesktopOp::init_com] = "Catastrophic failure";
    Desk desk{std::move(scene)};
    EXPECT_FALSE(read_whatsapp_status(desk.desktop, desk.clock).running);
  }
}

TEST(WhatsappOwnName, FromTheConfigurationBehindTheHandle) {
  testing::TempDir root;
  auto write_config = [&](const std::string& text) {
    platform::AppHandle app{os::AppDirs::rooted_at(root.path())};
    Result<std::filesystem::path> path = config_path(app);
    ASSERT_TRUE(path);
    std::filesystem::create_directories(path->parent_path());
    std::ofstream(*path) << text;
  };
  AppHandleCell cell;
  write_config(R"({"version": 2, "whatsappSelfName": "  Minh  "})");
  EXPECT_EQ(whatsapp_self_name_from_config(cell), std::nullopt);  // before the shell stores it

  ASSERT_TRUE(cell.set(platform::AppHandle{os::AppDirs::rooted_at(root.path())}));
  EXPECT_FALSE(cell.set(platform::AppHandle{os::AppDirs::unknown()}));  // the first stays
  EXPECT_EQ(whatsapp_self_name_from_config(cell), "Minh");
  write_config(R"({"version": 2, "whatsappSelfName": "   "})");
  EXPECT_EQ(whatsapp_self_name_from_config(cell), std::nullopt);
  write_config(R"({"version": 2})");
  EXPECT_EQ(whatsapp_self_name_from_config(cell), std::nullopt);
  write_config("not json");
  EXPECT_EQ(whatsapp_self_name_from_config(cell), std::nullopt);

  // The read names the user and puts the name on the own rows.
  write_config(R"({"version": 2, "whatsappSelfName": "Minh"})");
  SceneNode own = wa_row("ok 9:02");
  SceneNode tick = wa_node("Image");
  tick.class_name = u"x1rv0e52";
  own.children[0].children.push_back(tick);
  FakeClock clock;
  FakeDesktop desktop(wa_scene({wa_pane({}, {own})}), clock);
  Result<ConversationRead> read = read_whatsapp_conversation(desktop, clock, Scope::auto_, cell);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->currentUser, std::optional<std::string>("Minh"));
  EXPECT_EQ(read->messages, (std::vector<Message>{msg("Minh", "9:02", "ok", true)}));
}

TEST(WhatsappRead, TreesTheAppNeverProduces) {
  {
    // 10,000 rows: the snapshot budget cuts the walk, the cap holds.
    std::vector<SceneNode> rows;
    for (int i = 0; i < 10000; ++i) rows.push_back(wa_row("r 9:00"));
    Desk desk{wa_scene({wa_pane({}, std::move(rows))})};
    Result<ConversationRead> read = desk.read();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->messages.size(), 300u);
  }
  {
    // Rows without bubbles, 70 levels of nesting, a 100,000-character name
    // and an unpaired surrogate.
    SceneNode deep = wa_row("deep 9:00");
    for (int i = 0; i < 70; ++i) deep = wa_node("Group", {}, {std::move(deep)});
    SceneNode odd = wa_node("DataItem", {}, {wa_node("Text", "x"), wa_node("Text", "9:01")});
    SceneNode surrogate = wa_node("DataItem");
    surrogate.children.push_back(wa_node("Group"));
    surrogate.children[0].name = std::u16string(u"a") + char16_t(0xD800) + u" 9:02";
    Desk desk{wa_scene({deep, wa_pane({}, {wa_node("DataItem"), odd, surrogate,
                                           wa_row(std::string(100000, 'y') + " 9:03")})})};
    Result<ConversationRead> read = desk.read();
    ASSERT_TRUE(read);
    ASSERT_EQ(read->messages.size(), 3u);
    EXPECT_EQ(read->messages[0].text, "x");
    EXPECT_EQ(read->messages[1].text, "a\uFFFD");
    EXPECT_EQ(read->messages[2].text.size(), 100000u);
  }
}

}  // namespace
}  // namespace talvex
