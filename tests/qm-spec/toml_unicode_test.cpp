// Characters the TOML library cannot classify safely (its white-space table
// has gaps that end in undefined behaviour) never reach it where it would
// ask. Run under the sanitizers, these walk every such code point.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "qm-core/text.h"
#include "qm-spec/toml.h"

namespace qm {
namespace {

std::string utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The ranges seen to reach the library's unreachable branch.
bool in_reported_ranges(char32_t c) {
  return (c >= 0xA1 && c <= 0x499) || (c >= 0x2D3E && c <= 0x3138 && c != 0x3000) || (c >= 0xFBF6 && c <= 0xFEFE);
}

TEST(TomlUnicode, StrayCharactersOutsideStringsAreFaultsWithTheirLine) {
  int refused = 0;
  for (char32_t c = 0xA0; c <= 0xFEFF; ++c) {
    if (is_surrogate(c)) continue;
    const std::string text = "current = \"a\"\n" + utf8(c) + "\n";
    Result<Json> read = parse_toml_document(text);
    ASSERT_FALSE(read.ok()) << std::hex << static_cast<uint32_t>(c);
    if (in_reported_ranges(c)) {
      const auto* fault = read.error().find<TomlError>();
      ASSERT_NE(fault, nullptr);
      EXPECT_EQ(fault->line(), 2u) << std::hex << static_cast<uint32_t>(c);
      ++refused;
    }
    // Right after a value, and right after a backslash in a multi-line string.
    EXPECT_FALSE(parse_toml_document("current = \"a\"" + utf8(c) + "\n").ok());
    EXPECT_FALSE(parse_toml_document("x = \"\"\"a\\" + utf8(c) + "\"\"\"\n").ok());
    EXPECT_FALSE(parse_toml_document("x = \"\"\"a\\  " + utf8(c) + "\"\"\"\n").ok());
  }
  EXPECT_GT(refused, 0);
}

TEST(TomlUnicode, InsideStringsAndCommentsTheyAreText) {
  for (char32_t c = 0xA0; c <= 0xFEFF; ++c) {
    if (is_surrogate(c)) continue;
    const std::string ch = utf8(c);
    // After a line-ending backslash the first character of the next line
    // is the library's question too.
    const std::string text = "# " + ch + "\nbasic = \"" + ch + "\"\nliteral = '" + ch + "'\nmulti = \"\"\"a\\\n   " +
                             ch + " b\"\"\"\nraw = '''" + ch + "'''\n";
    Result<Json> read = parse_toml_document(text);
    ASSERT_TRUE(read.ok()) << std::hex << static_cast<uint32_t>(c) << ": " << read.error().display_alternate();
    EXPECT_EQ((*read)["basic"], ch);
    EXPECT_EQ((*read)["literal"], ch);
    // (The library trims the white space it knows there, U+00A0 among it.)
    if (in_reported_ranges(c)) {
      EXPECT_EQ((*read)["multi"], "a" + ch + " b");
    }
    EXPECT_EQ((*read)["raw"], ch);
  }
}

}  // namespace
}  // namespace qm
