#include "qm-core/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

// Every byte against the class it should fall in: bytes above 0x7F (which a
// Latin-1 locale would call digits or letters) are in none.
TEST(Ascii, ClassesHoldOnlyTheirAsciiBytes) {
  const std::string digits = "0123456789";
  const std::string lower = "abcdefghijklmnopqrstuvwxyz";
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  auto in = [](const std::string& set, char c) { return set.find(c) != std::string::npos; };
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    EXPECT_EQ(is_ascii_digit(c), in(digits, c)) << b;
    EXPECT_EQ(is_ascii_lower(c), in(lower, c)) << b;
    EXPECT_EQ(is_ascii_upper(c), in(upper, c)) << b;
    EXPECT_EQ(is_ascii_alpha(c), in(lower + upper, c)) << b;
    EXPECT_EQ(is_ascii_alnum(c), in(lower + upper + digits, c)) << b;
    EXPECT_EQ(is_ascii_lower_alnum(c), in(lower + digits, c)) << b;
    EXPECT_EQ(is_ascii_hex_digit(c), in(digits + "abcdefABCDEF", c)) << b;
    EXPECT_EQ(is_ascii_lower_hex_digit(c), in(digits + "abcdef", c)) << b;
    const auto at = [](const std::string& from, const std::string& to, char ch) {
      const size_t i = from.find(ch);
      return i == std::string::npos ? ch : to[i];
    };
    EXPECT_EQ(ascii_lower(c), at(upper, lower, c)) << b;
    EXPECT_EQ(ascii_upper(c), at(lower, upper, c)) << b;
    const int value = hex_digit_value(c);
    if (is_ascii_hex_digit(c)) {
      EXPECT_EQ(value, static_cast<int>(std::stoi(std::string(1, c), nullptr, 16))) << b;
    } else {
      EXPECT_EQ(value, -1) << b;
    }
  }
}

}  // namespace
}  // namespace qm
