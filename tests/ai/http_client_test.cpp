// The HTTP module: status texts, error-body decoding, and the wakes an
// exchange gives its sink over real loopback sockets.

#include "ai/http_client.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/script_server.hpp"

namespace talvex::http {
namespace {

const std::string FFFD = "\xEF\xBF\xBD";

TEST(StatusText, RegisteredPhraseOrUnknown) {
  const std::vector<std::pair<int, std::string>> cases = {
      {200, "200 OK"},
      {302, "302 Found"},
      {400, "400 Bad Request"},
      {404, "404 Not Found"},
      {413, "413 Content Too Large"},
      {422, "422 Unprocessable Content"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {418, "418 <unknown status code>"},
      {599, "599 <unknown status code>"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(status_text(code), text);
}

TEST(DecodeBodyText, ByteOrderMarkThenCharsetThenUtf8) {
  struct Case {
    std::string bytes, content_type, text;
  };
  const std::vector<Case> cases = {
      {"plain", "", "plain"},
      {"caf\xC3\xA9", "text/plain", "caf\xC3\xA9"},
      {"a\xFF" "b", "application/json", "a" + FFFD + "b"},
      {"caf\xE9", "text/plain; charset=iso-8859-1", "caf\xC3\xA9"},
      {"caf\xE9", "text/plain;charset=\"ISO-8859-1\"", "caf\xC3\xA9"},
      {"\x80", "text/plain; charset=windows-1252", "\xE2\x82\xAC"},
      {std::string("h\0\xE9\0", 4), "text/plain; charset=utf-16le", "h\xC3\xA9"},
      {"\x82\xA0", "text/plain; charset=shift_jis", "\xE3\x81\x82"},
      // Undecodable bytes of any charset become U+FFFD.
      {"\x81 a", "text/plain; charset=shift_jis", FFFD + " a"},
      {"\xAE", "text/plain; charset=iso-8859-7", FFFD},
      {"caf\xC3\xA9", "text/plain; charset=x-no-such-charset", "caf\xC3\xA9"},
      // A byte-order mark wins over the header.
      {"\xEF\xBB\xBFok", "text/plain; charset=iso-8859-1", "ok"},
      {std::string("\xFF\xFEh\0\xE9\0", 6), "text/plain; charset=utf-8", "h\xC3\xA9"},
      {std::string("\xFE\xFF\0h\0\xE9", 6), "", "h\xC3\xA9"},
      {std::string("\xFF\xFEh\0\x00\xD8", 6), "", "h" + FFFD},  // lone surrogate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_body_text(c.bytes, c.content_type), c.text) << c.content_type;
  }
}

}  // namespace
}  // namespace talvex::http
