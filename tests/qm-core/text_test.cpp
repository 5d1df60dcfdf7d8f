#include "qm-core/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

struct QuotedCase {
  std::string input;
  std::string expected;
};

TEST(Quoted, EscapesTheFixedSetAndNonPrintableCharacters) {
  const std::vector<QuotedCase> cases = {
      {"", R"("")"},
      {"web-01", R"("web-01")"},
      {"a\"b\\\t\x07", R"("a\"b\\\t\u{7}")"},
      {"\r\n", R"("\r\n")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"it's", R"("it's")"},
      {"\x7f", R"("\u{7f}")"},
      {"\xc2\x85", R"("\u{85}")"},                           // next line, a control
      {"\xc2\xa0", R"("\u{a0}")"},                           // no-break space, a separator
      {"a b", R"("a b")"},                                   // the space stands as it is
      {"\xe2\x80\xa8", R"("\u{2028}")"},                     // line separator
      {"\xe2\x80\x8b", R"("\u{200b}")"},                     // zero-width space, a format character
      {"\xef\xbb\xbf", R"("\u{feff}")"},                     // byte-order mark
      {"\xee\x80\x80", R"("\u{e000}")"},                     // private use
      {"\xf4\x8f\xbf\xbf", R"("\u{10ffff}")"},               // unassigned
      {"\xcd\xb8", R"("\u{378}")"},                          // unassigned in the Greek block
      {"e\xcc\x81", R"("e\u{301}")"},                        // combining acute accent
      {"\xc3\xa9\xe2\x86\x92", "\"\xc3\xa9\xe2\x86\x92\""},  // é → stand as they are
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},          // emoji
      {"\xe4\xb8\xad", "\"\xe4\xb8\xad\""},                  // CJK
  };
  for (const auto& c : cases) EXPECT_EQ(qm::quoted(c.input), c.expected) << c.expected;
}

TEST(Quoted, IllFormedUtf8ReadsAsReplacementCharacters) {
  EXPECT_EQ(qm::quoted("a\xff"), "\"a\xef\xbf\xbd\"");
  EXPECT_EQ(qm::quoted("\xed\xa0\x80"), "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"");  // a surrogate
  EXPECT_EQ(qm::quoted("\xe2\x82"), "\"\xef\xbf\xbd\xef\xbf\xbd\"");                  // cut short
}

TEST(QuotedChar, EscapesTheSingleQuoteInsteadOfTheDoubleQuote) {
  EXPECT_EQ(quoted_char(U'b'), "'b'");
  EXPECT_EQ(quoted_char(U'\''), R"('\'')");
  EXPECT_EQ(quoted_char(U'"'), R"('"')");
  EXPECT_EQ(quoted_char(U'\\'), R"('\\')");
  EXPECT_EQ(quoted_char(U'\n'), R"('\n')");
  EXPECT_EQ(quoted_char(U'\0'), R"('\0')");
  EXPECT_EQ(quoted_char(0x1b), R"('\u{1b}')");
  EXPECT_EQ(quoted_char(0xe9), "'\xc3\xa9'");
  EXPECT_EQ(quoted_char(0xd800), R"('\u{d800}')");
}

TEST(IsPrintable, FollowsTheGeneralCategories) {
  for (char32_t c :
       {U' ', U'a', U'~', char32_t(0xa1), char32_t(0x301), char32_t(0x4e2d), char32_t(0x1f600), char32_t(0x20ac)})
    EXPECT_TRUE(is_printable(c)) << std::hex << uint32_t(c);
  for (char32_t c : {char32_t(0), char32_t(0x1f), char32_t(0x7f), char32_t(0x9f), char32_t(0xa0), char32_t(0xad),
                     char32_t(0x2029), char32_t(0x3000), char32_t(0xd800), char32_t(0xdfff), char32_t(0xf8ff),
                     char32_t(0xfffe), char32_t(0xe0001), char32_t(0x10fffd), char32_t(0x110000)})
    EXPECT_FALSE(is_printable(c)) << std::hex << uint32_t(c);
}

TEST(WhiteSpace, IsTheUnicodeWhiteSpaceProperty) {
  const std::vector<char32_t> white = {0x9,    0xa,    0xb,    0xc,    0xd,    0x20,   0x85,   0xa0,  0x1680,
                                       0x2000, 0x2005, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000};
  for (char32_t c : white) EXPECT_TRUE(is_white_space(c)) << std::hex << uint32_t(c);
  // Not White_Space although some libraries treat them so.
  for (char32_t c :
       {char32_t(0x1c), char32_t(0x1f), char32_t(0x180e), char32_t(0x200b), char32_t(0xfeff), char32_t('a')})
    EXPECT_FALSE(is_white_space(c)) << std::hex << uint32_t(c);
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_white_space("  a b \t\n"), "a b");
  EXPECT_EQ(trim_white_space("\xe3\x80\x80x\xc2\xa0\xc2\x85"), "x");  // ideographic space, NBSP, NEL
  EXPECT_EQ(trim_white_space("\xe2\x80\x8bx"), "\xe2\x80\x8bx");      // zero-width space stays
  EXPECT_EQ(trim_white_space(" \t "), "");
  EXPECT_EQ(trim_white_space(""), "");
  EXPECT_EQ(trim_white_space("x\x85"), "x\x85");  // a lone continuation byte is not NEL
}

TEST(ScalarCount, CountsCharactersNotBytes) {
  EXPECT_EQ(scalar_count(""), 0u);
  EXPECT_EQ(scalar_count("abc"), 3u);
  EXPECT_EQ(scalar_count("\xc3\x84mter"), 5u);
  EXPECT_EQ(scalar_count("\xf0\x9f\x98\x80\xe2\x86\x92"), 2u);
}

TEST(Utf8, DecodesAndEncodesEveryLength) {
  for (char32_t c : {char32_t('a'), char32_t(0xe9), char32_t(0x20ac), char32_t(0x1f600), char32_t(0x10ffff)}) {
    std::string bytes;
    append_utf8(bytes, c);
    Utf8Char ch = decode_utf8(bytes, 0);
    EXPECT_EQ(ch.value, c);
    EXPECT_EQ(ch.length, bytes.size());
  }
  EXPECT_EQ(decode_utf8("\xc0\xaf", 0).value, 0xfffdu);  // overlong
  EXPECT_EQ(decode_utf8("\xc0\xaf", 0).length, 1u);
}

struct UnexpectedCase {
  Json value;
  std::string expected;
};

TEST(UnexpectedValue, ShowsEachKindOfValue) {
  const std::vector<UnexpectedCase> cases = {
      {Json(nullptr), "null"},
      {Json(true), "boolean `true`"},
      {Json(false), "boolean `false`"},
      {Json(5), "integer `5`"},
      {Json(-1), "integer `-1`"},
      {Json(4294967296u), "integer `4294967296`"},
      {Json(18446744073709551615u), "integer `18446744073709551615`"},
      {Json(2.5), "floating point `2.5`"},
      {Json(3.0), "floating point `3.0`"},
      {Json(1280.5), "floating point `1280.5`"},
      {Json(0.1), "floating point `0.1`"},
      {Json(-0.0), "floating point `-0.0`"},
      {Json(1e20), "floating point `100000000000000000000.0`"},
      {Json(1e-7), "floating point `0.0000001`"},
      {Json(1e23), "floating point `100000000000000000000000.0`"},
      {Json(-1.5e-3), "floating point `-0.0015`"},
      {Json(123456.789), "floating point `123456.789`"},
      {Json("x"), "string \"x\""},
      {Json("no\t"), "string \"no\\t\""},
      {Json::array({1}), "sequence"},
      {Json::object(), "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(unexpected_value(c.value), c.expected);
}

TEST(FormatNameList, JoinsOneTwoOrMoreNames) {
  EXPECT_EQ(format_name_list({"a"}), "`a`");
  EXPECT_EQ(format_name_list({"low", "high"}), "`low` or `high`");
  EXPECT_EQ(format_name_list({"name", "selector", "bakeTime"}), "one of `name`, `selector`, `bakeTime`");
  EXPECT_EQ(format_name_list({}), "");
}

// Each maximal ill-formed subpart becomes one U+FFFD: a truncated sequence is
// one replacement, a byte that can start nothing (or a continuation byte on
// its own) is one each, and well-formed text passes through unchanged.
TEST(LossyUtf8, ReplacesEachMaximalSubpart) {
  struct Case {
    std::string_view bytes;
    std::string_view expected;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {"\xef\xbf\xbd", "\xef\xbf\xbd"},  // a real U+FFFD stays itself
      {"a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd"},                                  // lone continuations
      {"\xe2\x82", "\xef\xbf\xbd"},                                              // truncated 3-byte form
      {"\xe2\x82x", "\xef\xbf\xbdx"},                                            // cut short by ASCII
      {"\xf0\x9f\x98", "\xef\xbf\xbd"},                                          // truncated 4-byte form
      {"\xf0\x9f\x98\xf0\x9f\x98\x80", "\xef\xbf\xbd\xf0\x9f\x98\x80"},          // then a whole one
      {"\xc0\x80", "\xef\xbf\xbd\xef\xbf\xbd"},                                  // overlong: C0 starts nothing
      {"\xe0\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong 3-byte
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},                  // surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // above U+10FFFF
      {"\xf5\x80", "\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(lossy_utf8(c.bytes), c.expected);
    EXPECT_TRUE(is_valid_utf8(lossy_utf8(c.bytes)));
  }
}

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("Content-TYPE \xc3\x89"), "content-type \xc3\x89");
  EXPECT_TRUE(equals_ignoring_ascii_case("Retry-After", "retry-after"));
  EXPECT_FALSE(equals_ignoring_ascii_case("retry-after", "retry-afte"));
  EXPECT_FALSE(equals_ignoring_ascii_case("\xc3\x89", "\xc3\xa9"));  // É and é differ: no Unicode folding
  EXPECT_EQ(join({}, ", "), "");
  EXPECT_EQ(join({"a", "b", "c"}, ", "), "a, b, c");
}

}  // namespace
}  // namespace qm
