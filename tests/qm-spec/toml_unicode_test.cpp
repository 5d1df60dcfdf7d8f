// Characters the TOML library cannot classify safely (its white-space table
// has gaps that end in undefined behaviour) never reach it where it would
// ask. Run under the sanitizers, these walk every such code point.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

// A value that begins bare is read up to its terminator, quotes included:
// what follows the quote is still outside any string.
TEST(TomlUnicode, QuotesAfterABareValueOpenNoString) {
  const std::vector<std::pair<std::string, std::string>> positions = {
      {"current = 1'", "'\n"},
      {"current = 1\"", "\"\n"},
      {"x = +'", "'\n"},
      {"x = 0x1'", "'\n"},
      {"x = 1979-05-27 0'", "'\n"},
      {"x = 1979-05-27T07:32:00Z\"", "\"\n"},
      {"x = 1.'", "'\n"},
      {"x = [1'", "']\n"},
      {"x = [\n  2,\n  1'", "'\n]\n"},
      {"x = { a = [1], b = 1'", "' }\n"},
      {"x = 1 # note\ny = [ # note\n 1'", "']\n"},
  };
  for (char32_t c = 0xA0; c <= 0xFEFF; ++c) {
    if (is_surrogate(c)) continue;
    for (const auto& [before, after] : positions) {
      const std::string text = before + utf8(c) + after;
      Result<Json> read = parse_toml_document(text);
      ASSERT_FALSE(read.ok()) << std::hex << static_cast<uint32_t>(c) << " in " << text;
    }
  }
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

// Quoted keys, also after a bare key part that looks like a number, and
// strings that follow a terminator stay text.
TEST(TomlUnicode, QuotedKeysAndStringsAfterTerminatorsAreText) {
  for (char32_t c = 0xA0; c <= 0xFEFF; ++c) {
    if (is_surrogate(c)) continue;
    const std::string ch = utf8(c);
    const std::string text = "x = 1 # a\n1.'" + ch + "' = 2\n-.\"" + ch + "\" = 3\nt = { '" + ch + "' = [4,'" + ch +
                             "'], n = 5 }\n[a.'" + ch + "']\n";
    Result<Json> read = parse_toml_document(text);
    ASSERT_TRUE(read.ok()) << std::hex << static_cast<uint32_t>(c) << ": " << read.error().display_alternate();
    EXPECT_EQ((*read)["1"][ch], 2);
    EXPECT_EQ((*read)["-"][ch], 3);
    EXPECT_EQ((*read)["t"][ch], Json::array({4, ch}));
    EXPECT_TRUE((*read)["a"].contains(ch));
  }
}

}  // namespace
}  // namespace qm
