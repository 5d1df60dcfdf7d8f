#include "qm-core/unicode.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdint>

namespace qm {
namespace {

bool icu_numeric(UChar32 c) {
  int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

struct PropertyCase {
  const char* name;
  bool (*ours)(char32_t);
  bool (*icu)(UChar32);
};

// The tables are checked against ICU over every code point, so a table typo
// or a property that moved in a later Unicode version shows up here.
TEST(UnicodeProperties, MatchIcuOverAllCodePoints) {
  const PropertyCase cases[] = {
      {"White_Space", is_unicode_white_space, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; }},
      {"Alphabetic", is_unicode_alphabetic, [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0; }},
      {"Numeric", is_unicode_numeric, icu_numeric},
  };
  for (const auto& property : cases) {
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
      ASSERT_EQ(property.ours(static_cast<char32_t>(cp)), property.icu(static_cast<UChar32>(cp)))
          << property.name << " U+" << std::hex << cp;
    }
  }
}

TEST(UnicodeProperties, ValuesBeyondTheCodeSpaceHaveNone) {
  for (char32_t c : {char32_t{0x110000}, char32_t{0x80000020}, char32_t{0xFFFFFFFF}}) {
    EXPECT_FALSE(is_unicode_white_space(c));
    EXPECT_FALSE(is_unicode_alphabetic(c));
    EXPECT_FALSE(is_unicode_numeric(c));
  }
}

}  // namespace
}  // namespace qm
