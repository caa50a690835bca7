#include "platform/linux/gtk/desktop_rules.hpp"

#include <gtest/gtest.h>

namespace talvex::platform::gtk {
namespace {

TEST(DesktopRulesTest, KeyCodesBecomeXKeySymbols) {
  struct Case {
    std::string_view code;
    std::optional<unsigned> keysym;
  } cases[] = {
      {"KeyA", 'a'},        {"KeyZ", 'z'},        {"Digit0", '0'},       {"F1", 0xffbe},
      {"F12", 0xffc9},      {"F24", 0xffd5},      {"Space", 0x20},       {"ArrowUp", 0xff52},
      {"Comma", ','},       {"F0", std::nullopt}, {"F25", std::nullopt}, {"F01", std::nullopt},
      {"keya", std::nullopt}, {"KeyAA", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(keysym_for_code(c.code), c.keysym) << c.code;
}

// The menu syntax's keys become X key symbols: key codes, and printable
// characters with letters in lower case.
TEST(DesktopRulesTest, AcceleratorKeysAreXKeySymbols) {
  const unsigned ctrl = static_cast<unsigned>(Modifier::control);
  struct Case {
    std::string_view text;
    unsigned keysym;
  } cases[] = {
      {"CmdOrCtrl+Q", 'q'}, {"CmdOrCtrl+,", ','}, {"Control+KeyA", 'a'}, {"Control+F9", 0xffc6},
  };
  for (const Case& c : cases) {
    Result<Accelerator> a = parse_accelerator(c.text);
    ASSERT_TRUE(a) << c.text << ": " << a.error();
    EXPECT_EQ(a->modifiers, ctrl) << c.text;
    EXPECT_EQ(a->key, c.keysym) << c.text;
  }
  EXPECT_EQ(parse_accelerator("Control+Nope").error(), "unknown key \"Nope\" in \"Control+Nope\"");
}

// A program path with the characters the Exec key treats specially.
TEST(DesktopRulesTest, AutostartEntryQuotesTheProgram) {
  EXPECT_EQ(autostart_entry("Talvex", "/opt/my apps/50%/\"t$x`\\/talvex"),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Talvex\n"
            "Exec=\"/opt/my apps/50%%/\\\\\"t\\\\$x\\\\`\\\\\\\\/talvex\"\nTerminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
}

}  // namespace
}  // namespace talvex::platform::gtk
