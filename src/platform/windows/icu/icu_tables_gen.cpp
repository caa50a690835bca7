// Built and run on the build machine, against its ICU: writes the character
// tables the Windows build's ICU functions answer from, so that both builds
// classify and lower-case every code point alike.
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr UChar32 LAST = 0x10FFFF;

template <class Value>
void write_ranges(std::FILE* out, const char* name, Value (*value_of)(UChar32), bool with_value) {
  std::fprintf(out, "inline constexpr %s %s[] = {\n", with_value ? "ValueRange" : "Range", name);
  UChar32 first = 0;
  Value current = value_of(0);
  for (UChar32 c = 1; c <= LAST + 1; ++c) {
    const Value v = c <= LAST ? value_of(c) : Value{};
    if (c <= LAST && v == current) continue;
    if (current != Value{}) {
      if (with_value) {
        std::fprintf(out, "  {0x%X, 0x%X, %d},\n", first, c - 1, static_cast<int>(current));
      } else {
        std::fprintf(out, "  {0x%X, 0x%X},\n", first, c - 1);
      }
    }
    first = c;
    current = v;
  }
  std::fprintf(out, "};\n\n");
}

int8_t category(UChar32 c) { return u_charType(c); }
bool white_space(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }
bool alphabetic(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC); }
bool cased(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_CASED); }
bool case_ignorable(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE); }

void write_lower(std::FILE* out) {
  std::fprintf(out, "inline constexpr Lowering LOWERINGS[] = {\n");
  for (UChar32 c = 0; c <= LAST; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    UChar source[2];
    int32_t n = 0;
    U16_APPEND_UNSAFE(source, n, c);
    UChar lowered[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strToLower(lowered, 8, source, n, "", &status);
    if (U_FAILURE(status)) std::exit(2);
    if (length == n && u_memcmp(lowered, source, n) == 0) continue;
    std::fprintf(out, "  {0x%X, %d, {", c, length);
    for (int32_t i = 0; i < length; ++i) std::fprintf(out, "%s0x%X", i ? ", " : "", lowered[i]);
    std::fprintf(out, "}},\n");
  }
  std::fprintf(out, "};\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "// Generated from ICU %s; do not edit.\n\n", U_ICU_VERSION);
  write_ranges<int8_t>(out, "CATEGORIES", &category, true);
  write_ranges<bool>(out, "WHITE_SPACE", &white_space, false);
  write_ranges<bool>(out, "ALPHABETIC", &alphabetic, false);
  write_ranges<bool>(out, "CASED", &cased, false);
  write_ranges<bool>(out, "CASE_IGNORABLE", &case_ignorable, false);
  write_lower(out);
  return std::fclose(out) == 0 ? 0 : 1;
}
