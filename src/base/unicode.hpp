#pragma once
// Unicode text helpers on ICU. Input is UTF-8; any invalid sequence is read
// as U+FFFD.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace talvex::unicode {

// Removes characters with the White_Space property at both ends.
std::string trim_white_space(std::string_view text);
// What trim_white_space keeps, as a view into the text, when the text is
// valid UTF-8; none for ill-formed text, which trim_white_space repairs.
std::optional<std::string_view> trim_white_space_view(std::string_view text);
// The text from its first character without the White_Space property on
// (ill-formed bytes read as U+FFFD, which is not white space).
std::string_view trim_white_space_start(std::string_view text);
// Full lower-case mapping (one character may become several).
std::string to_lower(std::string_view text);
// False only when to_lower(text) cannot contain `needle`. Decided without
// lower-casing for a needle of ASCII without "i" and "k": outside ASCII only
// U+0130 and U+212A lower-case to ASCII (to "i" and a dot above, and to
// "k"), so such a needle occurs in the lower-cased text exactly where the
// text holds it with ASCII letters in either case. Any other needle gives
// true.
bool lowered_may_contain(std::string_view text, std::string_view needle);
// Alphabetic or numeric (general category Nd, Nl or No).
bool is_alphanumeric(char32_t c);
bool is_white_space(char32_t c);
// A character that draws nothing on its own and has no White_Space property:
// one of the format characters made to be invisible (U+200B zero-width
// space, U+FEFF, the joiners, the direction marks and the like).
bool is_invisible_format(char32_t c);
// False when every character is White_Space or an invisible format
// character: such an answer is no answer text. The page decides alike
// (ui/src/popup/visible_text.ts; both are tested on
// tests/fixtures/visible_text.json).
bool has_visible_text(std::string_view text);
// The code point starting at byte `at`, moving `at` past it; an ill-formed
// sequence reads as U+FFFD and consumes one maximal subpart, as ICU defines
// it.
char32_t next_code_point(std::string_view text, std::size_t& at);
// The code point that ends at byte `at` (U+FFFD when ill-formed).
char32_t previous_code_point(std::string_view text, std::size_t at);
std::size_t code_point_count(std::string_view text);
bool is_valid_utf8(std::string_view text);
// The length of the well-formed UTF-8 sequence at the start of `text` (1 to
// 4), 0 when there is none or `text` is empty.
std::size_t utf8_sequence_length(std::string_view text);
// Appends the code point's UTF-8 bytes (one to four); `c` must be at most
// U+10FFFF.
void append_utf8(std::string& out, char32_t c);
// Replaces every invalid sequence with U+FFFD.
std::string make_valid_utf8(std::string_view text);
// UTF-16 (as Windows hands it out) to UTF-8; unpaired surrogates become U+FFFD.
std::string from_utf16(std::u16string_view text);
std::u16string to_utf16(std::string_view text);

// Decodes a byte stream that arrives in pieces as one UTF-8 stream: a
// character split between two pieces comes out whole once its last byte is
// fed; invalid bytes become U+FFFD (one per maximal invalid subpart), as
// `make_valid_utf8` does for the whole text.
class Utf8StreamDecoder {
 public:
  std::string feed(std::string_view bytes);
  // Ends the stream: an incomplete tail becomes one U+FFFD.
  std::string finish();
  std::size_t pending_size() const { return pending_.size(); }

 private:
  std::string pending_;  // an incomplete but so far valid sequence, < 4 bytes
};

}  // namespace talvex::unicode
