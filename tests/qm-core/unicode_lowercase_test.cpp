#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <string>

#include "qm-core/text.h"
#include "qm-core/unicode.h"

namespace qm {
namespace {

// ICU's full lower case of one character in the root locale, as UTF-8.
std::string icu_lowercase(UChar32 c) {
  UChar in[2];
  int32_t in_len = 0;
  U16_APPEND_UNSAFE(in, in_len, c);
  UChar out[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t len = u_strToLower(out, 8, in, in_len, "", &status);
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
    ASSERT_EQ(ours, icu_lowercase(static_cast<UChar32>(cp))) << "U+" << std::hex << cp;
  }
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
