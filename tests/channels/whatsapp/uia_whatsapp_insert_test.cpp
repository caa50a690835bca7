#include "channels/whatsapp/uia_whatsapp_insert.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/insert_rows.hpp"
#include "channels/uia.hpp"
#include "channels/whatsapp/whatsapp_win.hpp"
#include "platform/fake/desktop.hpp"

namespace talvex {
namespace {

using namespace std::chrono_literals;
using insert_rows::failing;
using insert_rows::foreground_after;
using insert_rows::Row;
using platform::DesktopOp;
using platform::FakeDesktop;
using platform::Scene;
using platform::SceneNode;
using platform::SceneValue;
using platform::SceneWindow;
using platform::scene_node;

constexpr platform::WindowHandle WHATSAPP = 0x40;
constexpr platform::WindowHandle CONTENT = 0x41;
constexpr platform::WindowHandle OTHER = 0x30;

SceneNode field(std::u16string aid, std::u16string class_name, std::int32_t top,
                std::u16string value = u"draft") {
  SceneNode box = scene_node("Edit", u"");
  box.automation_id = std::move(aid);
  box.class_name = std::move(class_name);
  box.rect = {0, top, 400, top + 40};
  SceneValue v;
  v.value = std::move(value);
  box.value = std::move(v);
  return box;
}

SceneWindow window(platform::WindowHandle handle, std::u16string class_name, std::u16string title,
                   std::vector<SceneNode> children = {}) {
  SceneWindow w;
  w.handle = handle;
  w.pid = 0x40;
  w.class_name = std::move(class_name);
  w.title = std::move(title);
  w.rect = {0, 0, 800, 700};
  w.children = std::move(children);
  return w;
}

// WhatsApp behind another window: its web content in a window of its own,
// a search field above the message box.
Scene whatsapp_scene(std::vector<SceneNode> fields = {}) {
  if (fields.empty()) {
    fields = {field(u"search", u"x9f619 x78zum5", 80, u""), field(u"box", u"x1hx0egp xzsf02u", 640)};
  }
  SceneNode document = scene_node("Document", u"WhatsApp", std::move(fields));
  document.automation_id = u"RootWebArea";
  SceneNode content = scene_node("Pane", u"", {document});
  content.class_name = u"Chrome_WidgetWin_1";
  content.native_window = CONTENT;
  Scene scene;
  scene.windows.push_back(window(OTHER, u"Chrome_WidgetWin_1", u"Notes"));
  scene.windows.push_back(
      window(WHATSAPP, u"WinUIDesktopWin32WindowClass", u" WhatsApp ", {content}));
  scene.windows.push_back(window(CONTENT, u"Chrome_WidgetWin_1", u""));
  scene.foreground = OTHER;
  scene.clipboard = u"old clip";
  return scene;
}

const InsertResult SET{true, false, ""};
const InsertResult PASTED{true, true, ""};
const InsertResult ON_CLIPBOARD{false, true, ""};

// WhatsApp keeps the focus in its box (when it has one); the paste goes
// there.
void focus_box(FakeDesktop& desktop) {
  Result<UiaClient> client = open_uia_client(desktop);
  ASSERT_TRUE(client.ok());
  Result<platform::Element> root = desktop.root_element(client->automation);
  ASSERT_TRUE(root.ok());
  std::optional<platform::Element> box =
      find_by_automation_id_prefix(desktop, client->control_view, *root, "box", 0, 8000);
  if (box) {
    ASSERT_TRUE(desktop.set_focus(*box).ok());
  }
}

void run(const Row& row, Scene scene = whatsapp_scene(), std::string_view text = "  hello \n") {
  for (const platform::ScriptEvent& event : row.script) scene.script.push_back(event);
  FakeDesktop desktop(std::move(scene));
  focus_box(desktop);
  for (const platform::FailureRun& f : row.failures) {
    desktop.inject_failure(f.op, f.description, f.skip, f.times, f.when);
  }
  Result<InsertResult> got = insert_into_whatsapp(desktop, desktop.fake_clock(), text);
  const platform::WindowHandle front = desktop.input().empty() || !desktop.input()[0].foreground
                                           ? WHATSAPP
                                           : *desktop.input()[0].foreground;
  // The content's window counts as WhatsApp too.
  insert_rows::check(desktop, got, row, u"box", front == CONTENT ? CONTENT : WHATSAPP);
}

TEST(WhatsappInsertTest, EachTierAndEachStepsFailure) {
  const std::vector<Row> rows = {
      {"value set and verified, trimmed", {}, {}, SET, "", u"hello", u"old clip", false},
      {"SetValue refused: pasted", {failing(DesktopOp::set_value)}, {}, PASTED, "", u"drafthello",
       u"hello", true},
      {"value unreadable after: put back, then pasted once",
       {failing(DesktopOp::current_value, 1, 1)}, {}, PASTED, "", u"drafthello", u"hello", true},
      {"value unreadable before: nothing set, pasted", {failing(DesktopOp::current_value, 0, 1)},
       {}, PASTED, "", u"drafthello", u"hello", true},
      {"not put back: no paste on top",
       {failing(DesktopOp::current_value, 1, 1), failing(DesktopOp::set_value, 1, 1)}, {},
       ON_CLIPBOARD, "", u"hello", u"hello", false},
      {"not brought to the front", {failing(DesktopOp::set_value),
                                    failing(DesktopOp::set_foreground_window)},
       {}, ON_CLIPBOARD, "", u"draft", u"hello", false},
      {"front lost during the first wait", {failing(DesktopOp::set_value)},
       {[] {
         platform::ScriptEvent e = foreground_after(DesktopOp::bring_window_to_top, OTHER);
         e.delay = 200ms;
         return e;
       }()},
       ON_CLIPBOARD, "", u"draft", u"hello", false},
      {"front lost between the clipboard and the paste", {failing(DesktopOp::set_value)},
       {foreground_after(DesktopOp::set_clipboard_text, OTHER)}, ON_CLIPBOARD, "", u"draft",
       u"hello", false},
      {"the content's window in front counts", {failing(DesktopOp::set_value)},
       {foreground_after(DesktopOp::bring_window_to_top, CONTENT)}, PASTED, "", std::nullopt,
       u"hello", true},
      {"clipboard failing", {failing(DesktopOp::set_value), failing(DesktopOp::set_clipboard_text)},
       {}, std::nullopt, "clipboard write failed: Access is denied.", u"draft", u"old clip", false},
      {"Ctrl+V not sent: written again", {failing(DesktopOp::set_value), failing(DesktopOp::send_ctrl_v)},
       {}, ON_CLIPBOARD, "", u"draft", u"hello", false},
      {"window handle unavailable",
       {failing(DesktopOp::set_value),
        insert_rows::failing_on_window(DesktopOp::native_window_handle, WHATSAPP)},
       {}, std::nullopt, "WhatsApp window handle unavailable: Access is denied.", u"draft",
       u"old clip", false},
  };
  for (const Row& row : rows) run(row);

  Scene marks = whatsapp_scene();
  marks.windows[1].children[0].children[0].children[1].value->read_back = u"\u200E{} ";
  run({"marks and a blank around the value still verify", {}, {}, SET, "", u"\u200Ehello ",
       u"old clip", false},
      marks);
  Scene no_document = whatsapp_scene();
  no_document.windows[1].children[0].children[0].automation_id = u"Other";
  run({"no web document", {}, {}, ON_CLIPBOARD, "", u"draft", u"hello", false}, no_document);
  run({"no editable field", {}, {}, ON_CLIPBOARD, "", std::nullopt, u"hello", false},
      whatsapp_scene({scene_node("Text", u"hi")}));
}

TEST(WhatsappInsertTest, AReadBackWithMoreTextIsNotVerified) {
  Scene scene = whatsapp_scene();
  scene.windows[1].children[0].children[0].children[1].value->read_back = u"{}!";
  FakeDesktop desktop(scene);
  focus_box(desktop);
  Result<InsertResult> got = insert_into_whatsapp(desktop, desktop.fake_clock(), "hello");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, PASTED);
  // The draft was set back before the paste.
  ASSERT_EQ(desktop.value_writes().size(), 2u);
  EXPECT_EQ(desktop.value_writes()[0].value, u"hello");
  EXPECT_EQ(desktop.value_writes()[1].value, u"draft");
}

TEST(WhatsappInsertTest, BlankTextOrNoWhatsappTouchNothing) {
  FakeDesktop desktop(whatsapp_scene());
  Result<InsertResult> blank = insert_into_whatsapp(desktop, desktop.fake_clock(), " \n ");
  ASSERT_TRUE(blank.ok());
  EXPECT_EQ(*blank, (InsertResult{false, false, ""}));
  EXPECT_EQ(desktop.total_calls(), 0u);

  Scene scene = whatsapp_scene();
  scene.windows.erase(scene.windows.begin() + 1);
  FakeDesktop empty(scene);
  Result<InsertResult> missing = insert_into_whatsapp(empty, empty.fake_clock(), "hi");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "WhatsApp isn't running, or its window couldn't be found. Open WhatsApp and focus a "
            "conversation, then try again.");
  EXPECT_EQ(empty.clipboard(), u"old clip");
}

TEST(WhatsappInsertTest, ChoosingTheMessageBox) {
  struct Case {
    std::string label;
    std::vector<std::pair<std::string, double>> candidates;
    std::optional<std::size_t> chosen;
  };
  const std::vector<Case> cases = {
      {"class token wins over position", {{"a x1odjw0f b", 100}, {"c", 600}}, 0},
      {"the other token", {{"c", 600}, {"x1k6rcq7", 100}}, 1},
      {"tokens compare whole", {{"x1odjw0fz", 100}, {"c", 600}}, 1},
      {"the lowest field", {{"a", 100}, {"b", 600}, {"c", 300}}, 1},
      {"same height: the first", {{"a", 600}, {"b", 600}}, 0},
      {"none", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pick_whatsapp_composer(c.candidates), c.chosen) << c.label;
}

TEST(WhatsappInsertTest, NormalizedEquality) {
  struct Case {
    std::string value;
    std::string text;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"hello", "hello", true},
      {"\u200Ehello ", "hello", true},
      {"\u2068hello\u2069\u200F", " hello", true},
      {"hello!", "hello", false},
      {"", "", false},
      {"\u200E ", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(normalized_text_equals(c.value, c.text), c.equal) << c.value;
}

TEST(WhatsappInsertTest, OnlyEditableFieldsWithAValueAreCandidates) {
  SceneNode plain_edit = scene_node("Edit", u"no value");
  SceneNode outer = field(u"outer", u"o", 10);
  outer.children.push_back(field(u"inner", u"i", 20));
  SceneNode text_with_value = field(u"textual", u"t", 30);
  text_with_value.control_type = 50020;  // Text
  FakeDesktop desktop(whatsapp_scene({plain_edit, outer, text_with_value}));
  Result<UiaClient> client = open_uia_client(desktop);
  ASSERT_TRUE(client.ok());
  Result<platform::Element> root = desktop.root_element(client->automation);
  ASSERT_TRUE(root.ok());
  std::optional<platform::Element> document =
      find_by_automation_id_prefix(desktop, client->control_view, *root, "RootWebArea", 0, 8000);
  ASSERT_TRUE(document.has_value());
  std::vector<WhatsappComposerCandidate> found;
  std::size_t budget = 8000;
  collect_whatsapp_composers(desktop, client->control_view, *document, 0, budget, found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].class_name, "o");
  EXPECT_EQ(found[0].y, 10);
}

TEST(WhatsappChannelTest, InsertGoesThroughTheProcessDesktopAndClock) {
  FakeDesktop desktop(whatsapp_scene());
  platform::ScopedProcessDesktop use_desktop(desktop);
  os::ScopedProcessClock use_clock(desktop.fake_clock());
  const WhatsappChannel whatsapp;
  ChannelResult<InsertResult> done = whatsapp.insert("hello", InsertOptions{});
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(*done, SET);
  EXPECT_EQ(desktop.value_of(u"box"), u"hello");
  EXPECT_EQ(desktop.value_of(u"search"), u"");
}

}  // namespace
}  // namespace talvex
