#include "channels/whatsapp/whatsapp_identity.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/desktop.hpp"
#include "whatsapp_scenes.hpp"

namespace talvex {
namespace {

using platform::SceneNode;
using testing::wa_node;

UiaNode tree(std::string role, std::vector<UiaNode> children = {}, std::string name = {}) {
  UiaNode n;
  n.role = std::move(role);
  n.name = std::move(name);
  n.children = std::move(children);
  return n;
}

UiaNode avatar() { return tree("Group", {tree("Button", {tree("Group", {tree("Image")})})}); }

// A profile pane: the avatar, then these texts.
UiaNode pane(const std::vector<std::string>& texts) {
  UiaNode p = tree("Group", {avatar()});
  for (const std::string& t : texts) p.children.push_back(tree("Text", {}, t));
  return p;
}

const std::vector<std::string> PROFILE = {"Minh", "Phone", "+84 912 345 678", "About",
                                          "Available"};

TEST(WhatsappProfile, NameTwoTextsBeforeThePhone) {
  struct Case {
    std::string what;
    UiaNode root;
    std::optional<std::string> name;
  };
  const std::vector<Case> cases = {
      {"the name", tree("Document", {pane(PROFILE)}), "Minh"},
      {"direction marks removed",
       tree("Document", {pane({"\u200EMinh\u200F", "Phone", "+84 912 345 678", "About"})}), "Minh"},
      {"phone at position 1",
       tree("Document", {pane({"Phone", "+84 912 345 678", "About", "Available"})}), std::nullopt},
      {"phone first", tree("Document", {pane({"+84 912 345 678", "a", "b", "c"})}), std::nullopt},
      {"the last phone-like text decides",
       tree("Document", {pane({"x", "y", "+84 111 111 111", "Minh", "Phone", "+84 912 345 678"})}),
       "Minh"},
      {"a name over 80 characters",
       tree("Document", {pane({std::string(81, 'n'), "Phone", "+84 912 345 678", "About"})}),
       std::nullopt},
      {"80 characters are fine",
       tree("Document", {pane({std::string(80, 'n'), "Phone", "+84 912 345 678", "About"})}),
       std::string(80, 'n')},
      {"a name that is a phone number",
       tree("Document", {pane({"+84 999 999 999", "Phone", "+84 912 345 678", "About"})}),
       std::nullopt},
      {"three texts are too few",
       tree("Document", {pane({"Minh", "Phone", "+84 912 345 678"})}), std::nullopt},
      {"two separate profiles", tree("Document", {pane(PROFILE), pane(PROFILE)}), std::nullopt},
      {"a wrapper with the same texts is one candidate",
       tree("Document", {tree("Group", {tree("Group", {pane(PROFILE)})})}), "Minh"},
      {"message rows are no profile",
       tree("Document", {tree("Group", {pane(PROFILE), tree("DataItem")})}), "Minh"},
  };
  for (const Case& c : cases) EXPECT_EQ(find_profile_name(c.root), c.name) << c.what;
}

TEST(WhatsappProfile, TextsAfterTheAvatarEndAtTheNextAvatarOrAShallowerNode) {
  UiaNode p = tree("Group", {tree("Text", {}, "before"), avatar(), tree("Text", {}, "a"),
                             tree("Group", {tree("Text", {}, "b")}), avatar(),
                             tree("Text", {}, "c")});
  std::vector<std::string> names;
  for (const UiaNode* t : profile_texts_after_avatar(p, 0)) names.push_back(t->name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(profile_texts_after_avatar(tree("Group", {tree("Text", {}, "x")}), 0).empty());
  // An avatar at the depth limit is none.
  EXPECT_TRUE(is_avatar_group(avatar(), 57));
  EXPECT_FALSE(is_avatar_group(avatar(), 59));
  EXPECT_FALSE(is_avatar_group(tree("Group", {tree("Button")}), 0));
}

TEST(WhatsappProfile, ErrorCodes) {
  const std::vector<std::pair<SelfNameError, std::string>> codes = {
      {SelfNameError::NotRunning, "not_running"},
      {SelfNameError::Denied, "denied"},
      {SelfNameError::NoProfile, "no_profile"},
      {SelfNameError::WriteFailed, "write_failed"},
  };
  for (const auto& [error, code] : codes) EXPECT_EQ(self_name_error_code(error), code);
}

SceneNode scene_pane(const std::vector<std::string>& texts) {
  SceneNode p = wa_node("Group", {}, {wa_node("Group", {}, {wa_node("Button", "photo",
                                                                     {wa_node("Image")})})});
  for (const std::string& t : texts) p.children.push_back(wa_node("Text", t));
  return p;
}

TEST(WhatsappProfile, LookupOnTheDesktop) {
  {
    platform::FakeDesktop desktop(testing::wa_scene({scene_pane(PROFILE)}));
    Result<std::string, SelfNameError> name = read_whatsapp_profile_name(desktop);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, "Minh");
  }
  {
    platform::FakeDesktop desktop{platform::Scene{}};
    EXPECT_EQ(read_whatsapp_profile_name(desktop).error(), SelfNameError::NotRunning);
  }
  {
    platform::Scene scene = testing::wa_scene({scene_pane(PROFILE)});
    scene.failures[platform::DesktopOp::control_view_walker] = "No such interface supported";
    platform::FakeDesktop desktop(std::move(scene));
    EXPECT_EQ(read_whatsapp_profile_name(desktop).error(), SelfNameError::NotRunning);
  }
  {
    platform::Scene scene;
    scene.windows.push_back(testing::wa_window({wa_node("Pane")}));
    platform::FakeDesktop desktop(std::move(scene));
    EXPECT_EQ(read_whatsapp_profile_name(desktop).error(), SelfNameError::NoProfile);
  }
  {
    platform::FakeDesktop desktop(testing::wa_scene({scene_pane(PROFILE), scene_pane(PROFILE)}));
    EXPECT_EQ(read_whatsapp_profile_name(desktop).error(), SelfNameError::NoProfile);
  }
}

}  // namespace
}  // namespace talvex
