#include "platform/shell.hpp"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvex::platform {
namespace {

using ::testing::ElementsAre;

TEST(Opener, AllowsOnlyTheFourSchemesAsWritten) {
  struct Case {
    std::string_view url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com/a?b=c", true},
      {"http://localhost:11434", true},
      {"mailto:someone@example.com", true},
      {"tel:+4930123456", true},
      {"http://", true},  // any rest, the empty one included
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"ms-settings:notifications", false},
      {"https:example.com", false},  // not "https://"
      {"http:/example.com", false},
      {" https://example.com", false},  // no trimming
      {"HTTPS://example.com", false},   // the scope's patterns are case-sensitive
      {"mailto", false},
      {"", false},
      {"xhttps://example.com", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(opener_allows(c.url), c.allowed) << c.url;
    Status checked = check_opener_url(c.url);
    EXPECT_EQ(checked.ok(), c.allowed) << c.url;
    if (!checked) {
      EXPECT_EQ(checked.error(), fmt::format("url not allowed: {}", c.url));
    }
  }
}

TEST(Commands, UnknownNameIsRejectedWithAJsonString) {
  EXPECT_EQ(command_not_found("Greet"), R"("Command Greet not found")");
  // The name as sent, quoted and escaped so the page reads it back whole.
  EXPECT_EQ(command_not_found("a\"b\n"), R"("Command a\"b\n not found")");
  EXPECT_EQ(command_not_found(""), R"("Command  not found")");
}

TEST(Commands, ResponderAnswersOnceAcrossCopiesAndThreads) {
  std::vector<std::string> sent;
  std::mutex mu;
  Responder responder([&](bool ok, std::string json) {
    std::lock_guard lock(mu);
    sent.push_back((ok ? "ok " : "err ") + json);
  });
  Responder copy = responder;
  EXPECT_FALSE(copy.answered());

  std::atomic<int> won{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      bool first = i % 2 ? copy.resolve("null") : responder.reject("\"x\"");
      if (first) ++won;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_TRUE(responder.answered());
  EXPECT_FALSE(responder.resolve("1"));
  EXPECT_EQ(sent.size(), 1u);
}

TEST(Channels, ReadsTheBridgeChannelArgument) {
  auto read = [](std::string_view text) {
    json::Read<json::Node> node = json::parse(text);
    EXPECT_TRUE(node.ok()) << text;
    return read_channel_arg(*node);
  };
  EXPECT_EQ(*read(R"({"__channel__": 7})"), 7u);
  EXPECT_EQ(*read(R"({"__channel__": 18446744073709551615})"), 18446744073709551615u);

  struct Bad {
    std::string_view text;
    std::string_view error;
  };
  const Bad bad[] = {
      {R"("onChunk")", R"(invalid type: string "onChunk", expected a streaming channel)"},
      {"null", "invalid type: null, expected a streaming channel"},
      {"7", "invalid type: integer `7`, expected a streaming channel"},
      {R"({"__channel__": -1})", "invalid type: map, expected a streaming channel"},
      {R"({"__channel__": 1.5})", "invalid type: map, expected a streaming channel"},
      {R"({"__channel__": "7"})", "invalid type: map, expected a streaming channel"},
      {R"({"__channel__": 7, "x": 1})", "invalid type: map, expected a streaming channel"},
      {R"({"__channel__": 7, "__channel__": 8})", "invalid type: map, expected a streaming channel"},
      {"{}", "invalid type: map, expected a streaming channel"},
  };
  for (const Bad& b : bad) {
    json::Read<std::uint64_t> id = read(b.text);
    ASSERT_FALSE(id.ok()) << b.text;
    EXPECT_EQ(id.error().message, b.error) << b.text;
  }
}

TEST(Channels, TypedSinkSendsEachItemAsJsonInOrder) {
  std::vector<std::string> sent;
  StreamSink<int> sink = json_channel_sink<int>(
      [&](const std::string& json) { sent.push_back(json); },
      [](int n) { return fmt::format("{{\"n\":{}}}", n); });
  sink(1);
  sink(2);
  EXPECT_THAT(sent, ElementsAre(R"({"n":1})", R"({"n":2})"));
}

TEST(AppHandle, CarriesTheShellOnlyWhenGivenOne) {
  AppHandle folders_only(os::AppDirs::unknown());
  EXPECT_FALSE(folders_only.has_shell());
  EXPECT_THROW(folders_only.shell(), std::logic_error);
}

}  // namespace
}  // namespace talvex::platform
