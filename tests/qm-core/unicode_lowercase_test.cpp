#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <string>

#include "qm-core/text.h"
#include "qm-core/unicode.h"

namespace qm {
namespace {

using CaseMapper = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// ICU's full lower or upper case of one character in the root locale, as UTF-8.
std::string icu_mapped(CaseMapper map, UChar32 c) {
  UChar in[2];
  int32_t in_len = 0;
  U16_APPEND_UNSAFE(in, in_len, c);
  UChar out[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t len = map(out, 8, in, in_len, "", &status);
  std::string utf8;
  for (int32_t i = 0; i < len;) {
    UChar32 cp;
    U16_NEXT(out, i, len, cp);
    append_utf8(utf8, static_cast<char32_t>(cp));
  }
  return utf8;
}

TEST(UnicodeLowercase, MatchesIcuOverAllScalarValues) {
  for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string ours;
    append_unicode_lowercase(ours, static_cast<char32_t>(cp));
    ASSERT_EQ(ours, icu_mapped(u_strToLower, static_cast<UChar32>(cp))) << "U+" << std::hex << cp;
    std::string upper;
    append_unicode_uppercase(upper, static_cast<char32_t>(cp));
    ASSERT_EQ(upper, icu_mapped(u_strToUpper, static_cast<UChar32>(cp))) << "U+" << std::hex << cp;
  }
}

TEST(UnicodeUppercase, Texts) {
  EXPECT_EQ(unicode_uppercase("warn"), "WARN");
  EXPECT_EQ(unicode_uppercase("stra\xc3\x9f"
                              "e"),
            "STRASSE");                                 // ß: two characters
  EXPECT_EQ(unicode_uppercase("\xef\xac\x83"), "FFI");  // the ffi ligature: three
  EXPECT_EQ(unicode_uppercase("log_level-2"), "LOG_LEVEL-2");
}

TEST(UnicodeLowercase, Texts) {
  EXPECT_EQ(unicode_lowercase("PassWORT"), "passwort");
  EXPECT_EQ(unicode_lowercase("CONTRASE\xc3\x91"
                              "A"),
            "contrase\xc3\xb1"
            "a");                                                        // Ñ
  EXPECT_EQ(unicode_lowercase("\xc4\xb0"), "i\xcc\x87");                 // İ: two characters
  EXPECT_EQ(unicode_lowercase("\xce\xa3\xce\xa3"), "\xcf\x83\xcf\x83");  // no final sigma
  EXPECT_EQ(unicode_lowercase("a\xff"), "a\xef\xbf\xbd");
}

}  // namespace
}  // namespace qm
