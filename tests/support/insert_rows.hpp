#pragma once
// The inserters' failure tables: each row names what fails, and the outcome
// is checked together with what the user is left with, the box's value and
// the clipboard, and that no keystroke went to any window but the app's.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/result.hpp"
#include "base/unicode.hpp"
#include "channels/chat_records.hpp"
#include "platform/fake/desktop.hpp"

namespace talvex::insert_rows {

struct Row {
  std::string label;
  std::vector<platform::FailureRun> failures;
  std::vector<platform::ScriptEvent> script;
  std::optional<InsertResult> result;  // none: `error` is expected
  std::string error;
  std::optional<std::u16string> box;   // none: not checked
  std::optional<std::u16string> clipboard;
  bool keystroke = false;
};

inline platform::FailureRun failing(platform::DesktopOp op, std::size_t skip = 0,
                                    std::size_t times = platform::ALWAYS) {
  return {op, "Access is denied.", skip, times, {}};
}

inline platform::FailureRun failing_on_window(platform::DesktopOp op,
                                             platform::WindowHandle window) {
  platform::FailureRun run = failing(op);
  run.when.window = window;
  return run;
}

inline platform::ScriptEvent foreground_after(platform::DesktopOp op,
                                              std::optional<platform::WindowHandle> window) {
  platform::ScriptEvent event;
  event.after = op;
  event.foreground = window;
  return event;
}

inline void check(platform::FakeDesktop& desktop, const Result<InsertResult>& got, const Row& row,
                  std::u16string_view box_id, platform::WindowHandle app_window) {
  SCOPED_TRACE(row.label);
  if (row.result) {
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->inserted, row.result->inserted);
    EXPECT_EQ(got->copied, row.result->copied);
    EXPECT_EQ(got->note, row.result->note);
  } else {
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), row.error);
  }
  if (row.box) {
    EXPECT_EQ(desktop.value_of(box_id), row.box);
  }
  EXPECT_EQ(desktop.clipboard(), row.clipboard);
  std::size_t keystrokes = 0;
  for (const platform::InputEvent& event : desktop.input()) {
    if (event.kind != platform::InputEvent::Kind::ctrl_v) continue;
    ++keystrokes;
    EXPECT_EQ(event.foreground, app_window) << "a keystroke went to another window";
  }
  EXPECT_EQ(keystrokes > 0, row.keystroke);
}

}  // namespace talvex::insert_rows
