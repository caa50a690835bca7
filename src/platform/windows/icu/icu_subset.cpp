// The ICU C functions the code calls, for the Windows build: Wine has no
// icu.dll and Debian no ICU built for Windows. Character properties and
// lower-casing answer from tables generated from the build machine's ICU;
// the converters decode UTF-16 themselves and code pages through
// MultiByteToWideChar, reporting every undecodable sequence to the
// converter's callback as ICU does.
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace {

struct Range {
  char32_t first;
  char32_t last;
};
struct ValueRange {
  char32_t first;
  char32_t last;
  int8_t value;
};
struct Lowering {
  char32_t code_point;
  int length;
  char16_t units[6];
};

#include "icu_tables.inc"

template <class Entry, std::size_t N>
const Entry* range_of(const Entry (&table)[N], UChar32 c) {
  const auto cp = static_cast<char32_t>(c);
  const Entry* it = std::upper_bound(std::begin(table), std::end(table), cp,
                                     [](char32_t v, const Entry& e) { return v < e.first; });
  if (it == std::begin(table)) return nullptr;
  --it;
  return cp <= it->last ? it : nullptr;
}

template <std::size_t N>
bool in(const Range (&table)[N], UChar32 c) {
  return range_of(table, c) != nullptr;
}

const Lowering* lowering_of(UChar32 c) {
  const auto cp = static_cast<char32_t>(c);
  const Lowering* it =
      std::lower_bound(std::begin(LOWERINGS), std::end(LOWERINGS), cp,
                       [](const Lowering& e, char32_t v) { return e.code_point < v; });
  return it != std::end(LOWERINGS) && it->code_point == cp ? it : nullptr;
}

// Capital sigma lower-cases to the final form at the end of a word: after a
// cased letter (case-ignorable ones between) and not before one.
bool is_final_sigma(const UChar* s, int32_t length, int32_t at, int32_t after) {
  bool cased_before = false;
  for (int32_t i = at; i > 0;) {
    UChar32 c;
    U16_PREV(s, 0, i, c);
    if (in(CASE_IGNORABLE, c)) continue;
    cased_before = in(CASED, c);
    break;
  }
  if (!cased_before) return false;
  for (int32_t i = after; i < length;) {
    UChar32 c;
    U16_NEXT(s, i, length, c);
    if (in(CASE_IGNORABLE, c)) continue;
    return !in(CASED, c);
  }
  return true;
}

// What a function writes into a caller's buffer, as ICU terminates it.
int32_t deliver(const std::u16string& result, UChar* dest, int32_t capacity, UErrorCode* status) {
  const auto length = static_cast<int32_t>(result.size());
  if (dest != nullptr && capacity > 0) {
    std::copy_n(result.data(), std::min(length, capacity), dest);
  }
  if (length > capacity) {
    *status = U_BUFFER_OVERFLOW_ERROR;
  } else if (length == capacity) {
    *status = U_STRING_NOT_TERMINATED_WARNING;
  } else {
    dest[length] = 0;
  }
  return length;
}

}  // namespace

extern "C" {

int32_t u_strlen(const UChar* s) {
  int32_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// U8_PREV's slow path: `*index` is at the byte `c`, the last of a sequence
// that is not a single byte. The code point of the well-formed sequence
// ending there (and `*index` at its lead byte), else a negative value.
UChar32 utf8_prevCharSafeBody(const uint8_t* s, int32_t start, int32_t* index, UChar32 c, UBool) {
  const int32_t last = *index;
  for (int32_t length = 2; length <= 4 && last - (length - 1) >= start; ++length) {
    const int32_t lead = last - (length - 1);
    int32_t at = lead;
    UChar32 decoded = 0;
    U8_NEXT(s, at, last + 1, decoded);
    if (decoded >= 0 && at == last + 1) {
      *index = lead;
      return decoded;
    }
  }
  (void)c;
  return U_SENTINEL;
}

int8_t u_charType(UChar32 c) {
  const ValueRange* range = range_of(CATEGORIES, c);
  return range != nullptr ? range->value : static_cast<int8_t>(U_UNASSIGNED);
}

UBool u_hasBinaryProperty(UChar32 c, UProperty which) {
  switch (which) {
    case UCHAR_WHITE_SPACE:
      return in(WHITE_SPACE, c);
    case UCHAR_ALPHABETIC:
      return in(ALPHABETIC, c);
    case UCHAR_CASED:
      return in(CASED, c);
    case UCHAR_CASE_IGNORABLE:
      return in(CASE_IGNORABLE, c);
    default:
      return false;
  }
}

// The root locale's full lower-casing; other locales are not kept.
int32_t u_strToLower(UChar* dest, int32_t capacity, const UChar* src, int32_t length,
                     const char*, UErrorCode* status) {
  if (status == nullptr || U_FAILURE(*status)) return 0;
  if (src == nullptr || capacity < 0 || (dest == nullptr && capacity > 0)) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return 0;
  }
  if (length < 0) length = u_strlen(src);
  std::u16string out;
  out.reserve(static_cast<std::size_t>(length));
  for (int32_t i = 0; i < length;) {
    const int32_t at = i;
    UChar32 c;
    U16_NEXT(src, i, length, c);
    if (c == 0x03A3) {
      out.push_back(is_final_sigma(src, length, at, i) ? u'\u03C2' : u'\u03C3');
    } else if (const Lowering* lower = lowering_of(c)) {
      out.append(lower->units, static_cast<std::size_t>(lower->length));
    } else {
      out.append(src + at, static_cast<std::size_t>(i - at));
    }
  }
  return deliver(out, dest, capacity, status);
}

}  // extern "C"

// --- Converters ------------------------------------------------------------------

struct UConverter {
  enum class Kind { utf16le, utf16be, code_page } kind;
  UINT code_page = 0;
  UConverterToUCallback callback = nullptr;
  const void* context = nullptr;
  std::u16string* output = nullptr;  // during a conversion
};

namespace {

struct KnownName {
  const char* name;  // lower case, letters and digits only
  UConverter::Kind kind;
  UINT code_page;
};

// The charsets a chat server's error body may name, with their usual aliases.
constexpr KnownName KNOWN_NAMES[] = {
    {"utf16le", UConverter::Kind::utf16le, 1200},
    {"utf16be", UConverter::Kind::utf16be, 1201},
    {"windows1250", UConverter::Kind::code_page, 1250},
    {"windows1251", UConverter::Kind::code_page, 1251},
    {"windows1252", UConverter::Kind::code_page, 1252},
    {"windows1253", UConverter::Kind::code_page, 1253},
    {"windows1254", UConverter::Kind::code_page, 1254},
    {"windows1255", UConverter::Kind::code_page, 1255},
    {"windows1256", UConverter::Kind::code_page, 1256},
    {"windows1257", UConverter::Kind::code_page, 1257},
    {"windows1258", UConverter::Kind::code_page, 1258},
    {"cp1250", UConverter::Kind::code_page, 1250},
    {"cp1251", UConverter::Kind::code_page, 1251},
    {"cp1252", UConverter::Kind::code_page, 1252},
    {"iso88591", UConverter::Kind::code_page, 28591},
    {"iso88592", UConverter::Kind::code_page, 28592},
    {"iso88593", UConverter::Kind::code_page, 28593},
    {"iso88594", UConverter::Kind::code_page, 28594},
    {"iso88595", UConverter::Kind::code_page, 28595},
    {"iso88596", UConverter::Kind::code_page, 28596},
    {"iso88597", UConverter::Kind::code_page, 28597},
    {"iso88598", UConverter::Kind::code_page, 28598},
    {"iso88599", UConverter::Kind::code_page, 28599},
    {"iso885913", UConverter::Kind::code_page, 28603},
    {"iso885915", UConverter::Kind::code_page, 28605},
    {"koi8r", UConverter::Kind::code_page, 20866},
    {"koi8u", UConverter::Kind::code_page, 21866},
    {"ibm866", UConverter::Kind::code_page, 866},
    {"cp866", UConverter::Kind::code_page, 866},
    {"shiftjis", UConverter::Kind::code_page, 932},
    {"sjis", UConverter::Kind::code_page, 932},
    {"mskanji", UConverter::Kind::code_page, 932},
    {"windows31j", UConverter::Kind::code_page, 932},
    {"cp932", UConverter::Kind::code_page, 932},
    {"gbk", UConverter::Kind::code_page, 936},
    {"gb2312", UConverter::Kind::code_page, 936},
    {"cp936", UConverter::Kind::code_page, 936},
    {"big5", UConverter::Kind::code_page, 950},
    {"cp950", UConverter::Kind::code_page, 950},
    {"euckr", UConverter::Kind::code_page, 949},
    {"cp949", UConverter::Kind::code_page, 949},
    {"ksc56011987", UConverter::Kind::code_page, 949},
};

// ICU matches converter names ignoring case and everything but letters and
// digits.
std::string normalised(const char* name) {
  std::string out;
  for (const char* p = name; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (std::isalnum(c)) out.push_back(static_cast<char>(std::tolower(c)));
  }
  return out;
}

bool is_double_byte(UINT code_page) {
  return code_page == 932 || code_page == 936 || code_page == 949 || code_page == 950;
}

// Hands an undecodable sequence to the callback; false when it ends the
// conversion.
bool report(UConverter* converter, const char* units, int32_t length, UConverterCallbackReason reason,
            UErrorCode* status) {
  *status = reason == UCNV_UNASSIGNED ? U_INVALID_CHAR_FOUND : U_ILLEGAL_CHAR_FOUND;
  if (converter->callback == nullptr) return false;
  UConverterToUnicodeArgs args{};
  args.size = sizeof args;
  args.flush = true;
  args.converter = converter;
  converter->callback(converter->context, &args, units, length, reason, status);
  return U_SUCCESS(*status);
}

bool decode_utf16(UConverter* converter, const char* bytes, int32_t length, UErrorCode* status) {
  const bool little = converter->kind == UConverter::Kind::utf16le;
  auto unit_at = [&](int32_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(little ? (a | b << 8) : (a << 8 | b));
  };
  int32_t i = 0;
  while (i + 1 < length) {
    const char16_t unit = unit_at(i);
    if (U16_IS_LEAD(unit) && i + 3 < length && U16_IS_TRAIL(unit_at(i + 2))) {
      converter->output->push_back(unit);
      converter->output->push_back(unit_at(i + 2));
      i += 4;
    } else if (U16_IS_SURROGATE(unit)) {
      if (!report(converter, bytes + i, 2, UCNV_ILLEGAL, status)) return false;
      i += 2;
    } else {
      converter->output->push_back(unit);
      i += 2;
    }
  }
  if (i < length) return report(converter, bytes + i, length - i, UCNV_ILLEGAL, status);
  return true;
}

// One character of a code page, or 0 units when it has none.
int decode_one(UINT code_page, const char* bytes, int length, wchar_t (&units)[4]) {
  return ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, length, units, 4);
}

bool decode_code_page(UConverter* converter, const char* bytes, int32_t length, UErrorCode* status) {
  const UINT cp = converter->code_page;
  const bool double_byte = is_double_byte(cp);
  int32_t i = 0;
  while (i < length) {
    wchar_t units[4];
    int size = 1;
    if (double_byte && ::IsDBCSLeadByteEx(cp, static_cast<BYTE>(bytes[i]))) {
      if (i + 1 >= length) return report(converter, bytes + i, 1, UCNV_ILLEGAL, status);
      // A byte below 0x40 is no trail byte of any of these code pages: the
      // lead alone is undecodable and that byte is read on its own.
      if (static_cast<unsigned char>(bytes[i + 1]) < 0x40) {
        if (!report(converter, bytes + i, 1, UCNV_ILLEGAL, status)) return false;
        i += 1;
        continue;
      }
      size = 2;
    }
    const int n = decode_one(cp, bytes + i, size, units);
    if (n <= 0) {
      if (!report(converter, bytes + i, size, UCNV_UNASSIGNED, status)) return false;
    } else {
      converter->output->append(reinterpret_cast<const char16_t*>(units), static_cast<std::size_t>(n));
    }
    i += size;
  }
  return true;
}

}  // namespace

extern "C" {

UConverter* ucnv_open(const char* name, UErrorCode* status) {
  if (status == nullptr || U_FAILURE(*status)) return nullptr;
  const std::string key = normalised(name != nullptr ? name : "");
  for (const KnownName& known : KNOWN_NAMES) {
    if (key != known.name) continue;
    // A code page the system lacks is as unknown as a name.
    if (known.kind == UConverter::Kind::code_page && !::IsValidCodePage(known.code_page)) break;
    return new UConverter{known.kind, known.code_page};
  }
  *status = U_FILE_ACCESS_ERROR;  // what ICU answers for a name it has no data for
  return nullptr;
}

void ucnv_close(UConverter* converter) { delete converter; }

void ucnv_resetToUnicode(UConverter*) {}

void ucnv_setToUCallBack(UConverter* converter, UConverterToUCallback callback, const void* context,
                         UConverterToUCallback* old_callback, const void** old_context,
                         UErrorCode* status) {
  if (status == nullptr || U_FAILURE(*status)) return;
  if (old_callback != nullptr) *old_callback = converter->callback;
  if (old_context != nullptr) *old_context = converter->context;
  converter->callback = callback;
  converter->context = context;
}

int32_t ucnv_toUChars(UConverter* converter, UChar* dest, int32_t capacity, const char* src,
                      int32_t length, UErrorCode* status) {
  if (status == nullptr || U_FAILURE(*status)) return 0;
  if (converter == nullptr || capacity < 0 || (dest == nullptr && capacity > 0)) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return 0;
  }
  if (length < 0) length = static_cast<int32_t>(std::strlen(src));
  std::u16string out;
  converter->output = &out;
  const bool done = converter->kind == UConverter::Kind::code_page
                        ? decode_code_page(converter, src, length, status)
                        : decode_utf16(converter, src, length, status);
  converter->output = nullptr;
  if (!done) return 0;
  *status = U_ZERO_ERROR;
  return deliver(out, dest, capacity, status);
}

void ucnv_cbToUWriteUChars(UConverterToUnicodeArgs* args, const UChar* source, int32_t length,
                           int32_t, UErrorCode* status) {
  if (U_FAILURE(*status)) return;
  args->converter->output->append(source, static_cast<std::size_t>(length));
}

}  // extern "C"
