#include "platform/shell_rules.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/echo.hpp"
#include "platform/fake/shell.hpp"
#include "shell/app_log.hpp"

namespace talvex::platform {
namespace {

// The key numbers of a shell whose keyboard knows only these keys.
std::optional<unsigned> test_key(std::string_view key) {
  static constexpr std::string_view KEYS[] = {"Q", ",", "KeyA", "F9", "KeyR", "F5"};
  for (unsigned i = 0; i < std::size(KEYS); ++i) {
    if (KEYS[i] == key) return i + 1;
  }
  return std::nullopt;
}

TEST(ShellRulesTest, AcceleratorsInTheMenuSyntax) {
  const unsigned ctrl = static_cast<unsigned>(Modifier::control);
  const unsigned alt = static_cast<unsigned>(Modifier::alt);
  const unsigned shift = static_cast<unsigned>(Modifier::shift);
  const unsigned super = static_cast<unsigned>(Modifier::super);
  struct Case {
    std::string_view text;
    unsigned modifiers;
    unsigned key;
  } good[] = {
      {"CmdOrCtrl+Q", ctrl, 1},             {"CmdOrCtrl+,", ctrl, 2},
      {"Control+Alt+KeyA", ctrl | alt, 3},   {"Shift+Super+F9", shift | super, 4},
      {"Alt+KeyR", alt, 5},                 {"F5", 0, 6},
  };
  for (const Case& c : good) {
    Result<Accelerator> a = parse_accelerator(c.text, test_key);
    ASSERT_TRUE(a) << c.text << ": " << a.error();
    EXPECT_EQ(a->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(a->key, c.key) << c.text;
  }
  struct Bad {
    std::string_view text;
    std::string_view error;
  } bad[] = {
      {"Hyper+KeyA", "unknown modifier \"Hyper\" in \"Hyper+KeyA\""},
      {"Control+", "unknown key \"\" in \"Control+\""},
      {"Control+Nope", "unknown key \"Nope\" in \"Control+Nope\""},
  };
  for (const Bad& c : bad) {
    Result<Accelerator> a = parse_accelerator(c.text, test_key);
    ASSERT_FALSE(a) << c.text;
    EXPECT_EQ(a.error(), c.error);
  }
}

TEST(ShellRulesTest, OriginsAndStayingWithinThem) {
  EXPECT_EQ(url_origin("talvex://localhost/index.html"), "talvex://localhost");
  EXPECT_EQ(url_origin("http://foreign.test:8080/a?b#c"), "http://foreign.test:8080");
  EXPECT_EQ(url_origin("about:blank"), "");
  struct Case {
    std::string_view url;
    bool within;
  } cases[] = {
      {"talvex://localhost", true},           {"talvex://localhost/index.html", true},
      {"talvex://localhost?x", true},         {"talvex://localhost#y", true},
      {"talvex://localhost.evil.test/", false}, {"talvex://localhostx/", false},
      {"https://localhost/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(within_origin(c.url, "talvex://localhost"), c.within) << c.url;
  EXPECT_FALSE(within_origin("anything", ""));
}

constexpr std::string_view PORT = "window.chrome.webview";

// A press handled after a hide of its window: the press's own hide when it
// came at or after the press began with the focus still the window's (a
// key grab's loss of focus moves no focus); not one from before the press,
// nor a real loss of focus. The X server's clock wraps, and a hide more
// than half its range ago is still old.
TEST(ShellRulesTest, AHideDuringAPressIsThePresssOwn) {
  struct Case {
    std::optional<WindowHide> hide;
    std::uint32_t press_at;
    std::uint32_t now;
    bool during;
  } cases[] = {
      {std::nullopt, 1000, 1200, false},
      {WindowHide{1000, true}, 1000, 1000, true},
      {WindowHide{1150, true}, 1000, 1200, true},
      {WindowHide{999, true}, 1000, 1200, false},
      {WindowHide{1150, false}, 1000, 1200, false},
      {WindowHide{0x10, true}, 0xFFFFFFF0u, 0x20, true},
      {WindowHide{0xFFFFFFF0u, true}, 0x10, 0x20, false},
      {WindowHide{0x10, true}, 0x80000100u, 0x80000200u, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hidden_during_press(c.hide, c.press_at, c.now), c.during)
        << (c.hide ? fmt::format("{} {}", c.hide->at, c.hide->focused) : "none") << " / " << c.press_at << " / "
        << c.now;
  }
}

TEST(ShellRulesTest, PageMessagesAndAnswers) {
  auto m = parse_page_message(
      R"({"op":"invoke","id":7,"command":"load_config","args":"{\"a\":1}"})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->op, "invoke");
  EXPECT_EQ(m->id, 7u);
  EXPECT_EQ(m->command, "load_config");
  EXPECT_EQ(m->args, R"({"a":1})");
  for (std::string_view junk : {"", "[]", "{}", R"({"op":3})", "not json"}) {
    EXPECT_FALSE(parse_page_message(junk)) << junk;
  }
  // Text that would end a script or a string stays inside the JSON literal.
  const std::string script = reply_script(3, false, "\"</script>\\u2028\"");
  EXPECT_EQ(script,
            R"(window.__talvexShellReceive({"id":3,"json":"\"</script>\\u2028\"","kind":"reply","ok":false}))");
  EXPECT_TRUE(bridge_script("main", PORT).find("const label = \"main\";") != std::string::npos);
  // The page posts through the web view's own message port.
  EXPECT_TRUE(bridge_script("main", PORT).find("const handler = window.chrome.webview;") != std::string::npos);
  EXPECT_TRUE(bridge_script("a\"b", PORT).find(R"(const label = "a\"b";)") != std::string::npos);
}

// A streamed message is JSON already: it goes into the script as the value
// it is (the bridge hands the page its text), so it is encoded once. Text
// that is not one JSON value keeps the text form and cannot become script.
TEST(ShellRulesTest, AChannelMessageGoesInAsItsValue) {
  EXPECT_EQ(channel_script(3, 7, "\"a\\\"b\\n\u2028\""),
            "window.__talvexShellReceive({\"kind\":\"channel\",\"channel\":3,\"index\":7,\"value\":"
            "\"a\\\"b\\n\u2028\"})");
  EXPECT_EQ(channel_script(3, 8, R"({"phase":"play","read":2,"total":null})"),
            R"(window.__talvexShellReceive({"kind":"channel","channel":3,"index":8,"value":{"phase":"play","read":2,"total":null}}))");
  EXPECT_EQ(channel_script(3, 9, "1}); alert(1"),
            R"(window.__talvexShellReceive({"channel":3,"index":9,"json":"1}); alert(1","kind":"channel"}))");
  EXPECT_TRUE(bridge_script("main", PORT).find(R"(r(m.index, "value" in m ? JSON.stringify(m.value) : m.json))") !=
              std::string::npos);
}

TEST(ShellRulesTest, AChannelSendsItsMessagesInOrderOnTheMainThread) {
  FakeShell shell;
  std::vector<std::pair<std::string, std::string>> sent;
  StreamSink<std::string> sink = page_channel(shell, "main", 4, [&](const std::string& label, std::string script) {
    sent.emplace_back(label, std::move(script));
  });
  sink("\"a\"");
  sink("\"b\"");
  EXPECT_TRUE(sent.empty());
  shell.run_posted();
  EXPECT_THAT(sent, ::testing::ElementsAre(std::pair<std::string, std::string>("main", channel_script(4, 0, "\"a\"")),
                                           std::pair<std::string, std::string>("main", channel_script(4, 1, "\"b\""))));
}

// A page that is still loading keeps what it is sent; once it reports ready
// a held event goes to the listeners it registered meanwhile, in its place
// among the held scripts, and only those it reaches hear it.
TEST(ShellRulesTest, EventsHeldWhileAPageLoadsReachItsListenersOnceReady) {
  const std::vector<HeldForPage> held = {
      {"first()", std::nullopt, {}, {}},
      {{}, "reminder-notify", R"({"count":1})", {}},
      {{}, "popup-shown", "null", "settings"},
      {{}, "nobody-listens", "null", {}},
      {"last()", std::nullopt, {}, {}},
  };
  const PageListeners listeners = {
      {4, {"reminder-notify", false}},
      {5, {"popup-shown", true}},
      {6, {"reminder-notify", true}},
  };
  EXPECT_THAT(release_held(held, listeners, "main"),
              ::testing::ElementsAre("first()", event_script(4, R"({"count":1})"),
                                     event_script(6, R"({"count":1})"), "last()"));
  // Sent to this window: its own-window listener hears it too.
  EXPECT_THAT(event_scripts(listeners, "settings", "popup-shown", "null", "settings"),
              ::testing::ElementsAre(event_script(5, "null")));
  EXPECT_THAT(release_held(held, {}, "main"), ::testing::ElementsAre("first()", "last()"));
}

// A page's messages against a recording shell: the page "main" may listen,
// emit and open; "logs" may only listen.
class PageDispatchTest : public ::testing::Test {
 protected:
  PageDispatchTest() {
    context.grants = {{std::string(OP_LISTEN), {"main", "logs"}},
                      {std::string(OP_UNLISTEN), {"main"}},
                      {std::string(OP_EMIT), {"main"}},
                      {std::string(OP_OPEN_URL), {"main"}}};
    // No "tel:" here, though the opener itself would take it.
    context.opener_scope = {"https://*"};
    calls.run = [this](std::string script) { scripts.push_back(std::move(script)); };
    calls.invoke = [this](std::uint64_t id, const std::string& command, const std::string& args) {
      done.push_back(fmt::format("invoke {} {} {}", id, command, args));
    };
    calls.emit = [this](const std::string& event, const std::string& payload) {
      done.push_back("emit " + event + " " + payload);
    };
    calls.listened = [this](const std::string& event) { done.push_back("listened " + event); };
    calls.hide = [this] {
      done.push_back("hide");
      return Status();
    };
    calls.drag = [] { return Status(fail("no pointer")); };
    calls.open = [this](const std::string& url) {
      done.push_back("open " + url);
      return Status();
    };
  }
  static PageState page_of(std::string label) {
    PageState page;
    page.label = std::move(label);
    return page;
  }
  std::string send(PageState& page, std::string_view json, std::string_view origin = "app://home") {
    return dispatch_page_message(page, json, origin, "app://home", context, next_listener, calls);
  }

  AppContext context;
  PageCalls calls;
  std::uint64_t next_listener = 7;
  std::vector<std::string> scripts;
  std::vector<std::string> done;
};

TEST_F(PageDispatchTest, TheShellsOwnOperationsAreAnsweredAsGranted) {
  PageState main = page_of("main");
  PageState logs = page_of("logs");
  EXPECT_EQ(send(main, R"({"op":"listen","id":1,"event":"popup-shown","here":true})"), "listen");
  EXPECT_EQ(send(logs, R"({"op":"listen","id":1,"event":"log-line"})"), "listen");
  send(main, R"({"op":"invoke","id":2,"command":"load_config"})");
  send(main, R"({"op":"emit","id":3,"event":"config-changed"})");
  send(logs, R"({"op":"emit","id":2,"event":"config-changed"})");
  send(logs, R"({"op":"hide","id":3})");
  send(main, R"({"op":"open","id":4,"url":"https://example.test/"})");
  // Outside the opener's scope: refused before anything opens it.
  send(main, R"({"op":"open","id":5,"url":"tel:123"})");
  send(main, R"({"op":"unlisten","id":6,"listener":7})");
  send(main, R"({"op":"teleport","id":8})");
  // A foreign document in our window reaches none of the shell's operations.
  send(main, R"({"op":"listen","id":9,"event":"x"})", "https://foreign.test");
  EXPECT_EQ(send(main, "not json"), "");
  // A listener is reported once it is in place and answered; a refused one
  // (the foreign document's) is not.
  EXPECT_THAT(done, ::testing::ElementsAre("listened popup-shown", "listened log-line", "invoke 2 load_config {}",
                                           "emit config-changed null", "open https://example.test/"));
  EXPECT_THAT(scripts,
              ::testing::ElementsAre(reply_script(1, true, "7"), reply_script(1, true, "8"),
                                     reply_script(3, true, "null"),
                                     reply_script(2, false, R"("event:emit not allowed in window logs")"),
                                     reply_script(3, false, R"("window:hide not allowed in window logs")"),
                                     reply_script(4, true, "null"), reply_script(5, false, R"("url not allowed: tel:123")"),
                                     reply_script(6, true, "null"), reply_script(8, false, R"("unknown operation teleport")"),
                                     reply_script(9, false, R"("event:listen not allowed from https://foreign.test")")));
  EXPECT_TRUE(main.listeners.empty());
  EXPECT_EQ(logs.listeners.size(), 1u);
}

// The popup hidden and shown again while the hide its page asked for in the
// earlier showing (on its blur as that one was hidden) is still on its way:
// that hide is answered and the window stays shown; one asked for in this
// showing hides it. The page hears of each showing in order with its other
// scripts, a page not ready once it is, as a document loaded anew does.
TEST_F(PageDispatchTest, AHideAskedForDuringAnEarlierShowingLeavesTheWindowShown) {
  context.grants.push_back({std::string(OP_HIDE), {"main"}});
  PageState main = page_of("main");
  page_shown(main, calls.run);
  EXPECT_TRUE(scripts.empty());
  send(main, R"({"op":"ready"})");
  EXPECT_THAT(scripts, ::testing::ElementsAre(showing_script(1)));
  page_shown(main, calls.run);
  EXPECT_EQ(scripts.back(), showing_script(2));
  scripts.clear();
  send(main, R"({"op":"hide","id":1,"showing":1})");
  send(main, R"({"op":"hide","id":2})");
  EXPECT_TRUE(done.empty());
  send(main, R"({"op":"hide","id":3,"showing":2})");
  EXPECT_THAT(done, ::testing::ElementsAre("hide"));
  EXPECT_THAT(scripts, ::testing::ElementsAre(reply_script(1, true, "null"), reply_script(2, true, "null"),
                                              reply_script(3, true, "null")));
  scripts.clear();
  send(main, R"({"op":"ready"})");
  EXPECT_THAT(scripts, ::testing::ElementsAre(showing_script(2)));
}

// The page never sends an id that is no whole number, or a key of another
// type than the bridge gives it: such a message runs nothing. It is
// answered as malformed when its id is usable, else dropped with a Warn.
TEST_F(PageDispatchTest, MalformedMessagesRunNothing) {
  install_app_logger();
  const std::uint64_t mark = LOG_SEQ.load();
  PageState page = page_of("main");
  struct Case {
    std::string_view json;
    std::string_view answer;  // the reply's error text; empty: dropped
  } cases[] = {
      {R"({"op":"invoke","id":-1,"command":"load_config"})", ""},
      {R"({"op":"invoke","id":1.5,"command":"load_config"})", ""},
      {R"({"op":"invoke","id":1e3,"command":"load_config"})", ""},
      {R"({"op":"invoke","id":18446744073709551616,"command":"load_config"})", ""},
      {R"({"op":"invoke","id":"3","command":"load_config"})", ""},
      {R"({"op":"invoke","command":"load_config"})", ""},
      {R"({"op":"hide","id":null})", ""},
      {R"({"op":"ready","id":-2})", ""},
      {R"({"op":["invoke"],"id":1})", ""},
      {"not json", ""},
      {R"({"op":"invoke","id":3,"command":"load_config","args":{}})", "`args` is not a string"},
      {R"({"op":"invoke","id":4,"command":5,"args":"{}"})", "`command` is not a string"},
      {R"({"op":"listen","id":5,"event":"x","here":"yes"})", "`here` is not a boolean"},
      {R"({"op":"unlisten","id":6,"listener":-7})", "`listener` is not a whole number below 2^64"},
      {R"({"op":"hide","id":7,"showing":1.5})", "`showing` is not a whole number below 2^64"},
      {R"({"op":"emit","id":8,"event":"e","payload":{"a":1}})", "`payload` is not a string"},
      {R"({"op":"open","id":9,"url":["https://example.test/"]})", "`url` is not a string"},
      {R"({"op":"emit","id":10,"event":null})", "`event` is not a string"},
  };
  std::vector<std::string> answers;
  std::size_t dropped = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(send(page, c.json), "") << c.json;
    if (c.answer.empty()) {
      ++dropped;
    } else {
      answers.push_back(malformed_message_error(c.answer));
    }
  }
  std::vector<std::string> expected;
  std::uint64_t id = 3;
  for (const std::string& text : answers) {
    expected.push_back(reply_script(id++, false, nlohmann::json(text).dump()));
  }
  EXPECT_EQ(scripts, expected);
  EXPECT_TRUE(done.empty());
  EXPECT_TRUE(page.listeners.empty());
  EXPECT_FALSE(page.ready);
  std::vector<std::string> warnings;
  for (const LogRecord& r : collect_log_records_after(mark)) {
    if (r.target == SHELL_RULES_LOG_TARGET) warnings.push_back(r.level + " " + r.msg);
  }
  ASSERT_EQ(warnings.size(), dropped);
  EXPECT_EQ(warnings[0], "WARN dropped a message of window main: malformed bridge message: `id` is "
                         "not a whole number below 2^64");
  EXPECT_EQ(warnings[5], "WARN dropped a message of window main: malformed bridge message: `id` is "
                         "missing");
  EXPECT_EQ(warnings.back(), "WARN dropped a message of window main: malformed bridge message: not a "
                             "bridge message");
  // A well-formed message still goes through.
  send(page, R"({"op":"invoke","id":10,"command":"load_config","args":"{}"})");
  EXPECT_THAT(done, ::testing::ElementsAre("invoke 10 load_config {}"));
}

// Whatever a page names in a message, its answer quotes a short prefix.
TEST_F(PageDispatchTest, AnswersQuoteAShortPrefixOfWhatThePageSent) {
  PageState page = page_of("main");
  const std::string big(100000, 'q');
  const std::string cut = std::string(ECHO_LIMIT, 'q') + "\u2026";
  send(page, R"({"op":")" + big + R"(","id":1})");
  send(page, R"({"op":"open","id":2,"url":"tel:)" + big + R"("})");
  send(page, R"({"op":")" + big + R"(","id":3})", "https://foreign.test");
  EXPECT_THAT(scripts, ::testing::ElementsAre(
                           reply_script(1, false, nlohmann::json("unknown operation " + cut).dump()),
                           reply_script(2, false,
                                        nlohmann::json("url not allowed: tel:" + std::string(ECHO_LIMIT - 4, 'q') +
                                                       "\u2026")
                                            .dump()),
                           reply_script(3, false,
                                        nlohmann::json(cut + " not allowed from https://foreign.test").dump())));
  EXPECT_EQ(command_not_found(big), nlohmann::json("Command " + cut + " not found").dump());
}

// What is sent while a page loads waits; its "ready" releases it, events
// to the listeners registered by then.
TEST_F(PageDispatchTest, ReadyReleasesWhatWaited) {
  PageState page = page_of("main");
  send_to_page(page, "first()", calls.run);
  deliver_to_page(page, "reminder-notify", R"({"count":1})", {}, calls.run);
  send(page, R"({"op":"listen","id":1,"event":"reminder-notify"})");
  EXPECT_THAT(scripts, ::testing::ElementsAre(reply_script(1, true, "7")));
  EXPECT_EQ(send(page, R"({"op":"ready"})"), "ready");
  EXPECT_TRUE(page.ready);
  EXPECT_TRUE(page.held.empty());
  deliver_to_page(page, "reminder-notify", "null", "settings", calls.run);
  send_to_page(page, "later()", calls.run);
  EXPECT_THAT(scripts, ::testing::ElementsAre(reply_script(1, true, "7"), "first()",
                                              event_script(7, R"({"count":1})"), event_script(7, "null"),
                                              "later()"));
}

// A document off our origin in one of our windows gets nothing: its "ready"
// releases none of what waits for our page, and every other message is
// refused before anything runs.
TEST_F(PageDispatchTest, NothingIsTakenFromADocumentOffOurOrigin) {
  PageState page = page_of("main");
  send_to_page(page, "channel_piece()", calls.run);
  deliver_to_page(page, "reminder-notify", R"({"count":1})", {}, calls.run);
  const std::string_view foreign = "https://foreign.test";
  EXPECT_EQ(send(page, R"({"op":"ready"})", foreign), "ready");
  EXPECT_FALSE(page.ready);
  EXPECT_EQ(page.held.size(), 2u);
  send(page, R"({"op":"invoke","id":1,"command":"load_config"})", foreign);
  send(page, R"({"op":"listen","id":2,"event":"reminder-notify"})", foreign);
  send(page, R"({"op":"teleport","id":3})", foreign);
  // An opaque origin and a look-alike are foreign too.
  send(page, R"({"op":"invoke","id":4,"command":"load_config"})", "null");
  send(page, R"({"op":"hide","id":5})", "app://home.foreign.test");
  EXPECT_TRUE(done.empty());
  EXPECT_TRUE(page.listeners.empty());
  EXPECT_THAT(scripts, ::testing::ElementsAre(
                           reply_script(1, false,
                                        R"("command load_config refused: the calling page is not one of the program's own")"),
                           reply_script(2, false, R"("event:listen not allowed from https://foreign.test")"),
                           reply_script(3, false, R"("teleport not allowed from https://foreign.test")"),
                           reply_script(4, false,
                                        R"("command load_config refused: the calling page is not one of the program's own")"),
                           reply_script(5, false, R"("window:hide not allowed from app://home.foreign.test")")));
  // Our own document, once it is back, has what waited.
  scripts.clear();
  send(page, R"({"op":"ready"})");
  EXPECT_THAT(scripts, ::testing::ElementsAre("channel_piece()"));
}

}  // namespace
}  // namespace talvex::platform
