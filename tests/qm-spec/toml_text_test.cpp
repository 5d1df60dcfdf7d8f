#include "qm-spec/toml_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace qm {
namespace {

struct FloatCase {
  double value;
  const char* text;
};

TEST(TomlFloatText, ShortestDigitsInTwoLayouts) {
  const FloatCase cases[] = {
      {3.0, "3.0"},
      {1e20, "1e20"},
      {0.0001, "0.0001"},
      {0.00001, "1e-5"},
      {1e16, "1e16"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1.0, "1.0"},
      {0.5, "0.5"},
      {100.0, "100.0"},
      {0.000025, "2.5e-5"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {9999999999999998.0, "9999999999999998.0"},
      {1.5e16, "1.5e16"},
      {-1e-7, "-1e-7"},
      {1e300, "1e300"},
      {123456.789, "123456.789"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
  };
  for (const auto& c : cases) EXPECT_EQ(toml_float_text(c.value), c.text) << c.text;
}

TEST(TomlValueText, ScalarsAndContainers) {
  EXPECT_EQ(write_toml_value(Json()), "\"\"");
  EXPECT_EQ(write_toml_value(Json("")), "\"\"");
  EXPECT_EQ(write_toml_value(Json(true)), "true");
  EXPECT_EQ(write_toml_value(Json(false)), "false");
  EXPECT_EQ(write_toml_value(Json(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(write_toml_value(Json(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(write_toml_value(Json(std::int64_t{7})), "7");
  EXPECT_EQ(write_toml_value(Json(3.0)), "3.0");
  EXPECT_EQ(write_toml_value(Json::array()), "[]");
  EXPECT_EQ(write_toml_value(Json::object()), "{}");
  EXPECT_EQ(write_toml_value(Json::parse(R"({"b": 1, "a": "x"})")), "{ a = \"x\", b = 1 }");
  EXPECT_EQ(write_toml_value(Json::parse(R"([{"k": 1}, {}])")), "[{ k = 1 }, {}]");
  EXPECT_EQ(write_toml_value(Json::parse(R"([1, [2, "a b"]])")), "[1, [2, \"a b\"]]");
  EXPECT_EQ(write_toml_value(Json::parse(R"({"a.b": {"": true}})")), "{ \"a.b\" = { \"\" = true } }");
  // A nested text keeps the form it has on its own.
  EXPECT_EQ(write_toml_value(Json::parse(R"(["x\ny"])")), "['''\nx\ny''']");
}

TEST(TomlValueText, InlineTableEntries) {
  EXPECT_EQ(render_inline_table_entries(Json::parse(R"({"z": [], "a b": 1.5})")),
            (std::vector<std::string>{"\"a b\" = 1.5", "z = []"}));
  EXPECT_TRUE(render_inline_table_entries(Json::object()).empty());
}

struct StringCase {
  const char* name;
  std::string text;
  std::string written;
};

TEST(TomlStringText, BasicOrMultiLineLiteral) {
  const StringCase cases[] = {
      {"empty", "", "\"\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab only", "a\tb", "\"a\\tb\""},
      {"line feed", "x\ny", "'''\nx\ny'''"},
      {"tab in multi-line", "x\n\ty", "'''\nx\n\ty'''"},
      {"carriage return", "x\r\ny", "\"x\\r\\ny\""},
      {"apostrophe inside", "it's\nok", "'''\nit's\nok'''"},
      {"ends in apostrophe", "x\ny'", "\"x\\ny'\""},
      {"three apostrophes", "a'''b\nc", "\"a'''b\\nc\""},
      {"two apostrophes", "a''b\nc", "'''\na''b\nc'''"},
      {"DEL in multi-line", "a\x7f\nb", "\"a\\u007F\\nb\""},
      {"C1 in multi-line", "a\xc2\x85\nb", "\"a\\u0085\\nb\""},
      {"control escapes", std::string("\b\f\x0b\x1f\x00", 5), "\"\\b\\f\\u000B\\u001F\\u0000\""},
      {"U+0085", "\xc2\x85", "\"\\u0085\""},
      {"U+009F", "\xc2\x9f", "\"\\u009F\""},
      {"U+00A0 stays", "\xc2\xa0", "\"\xc2\xa0\""},
      {"accent and arrow stay", "\xc3\xa9\xe2\x86\x92", "\"\xc3\xa9\xe2\x86\x92\""},
      {"hash is text", "# not a comment", "\"# not a comment\""},
  };
  for (const auto& c : cases) EXPECT_EQ(write_toml_string(c.text), c.written) << c.name;
  EXPECT_EQ(quote_basic_string("x\ny"), "\"x\\ny\"");
}

TEST(TomlKeyText, BareOrQuoted) {
  EXPECT_EQ(toml_key_text("agentKind"), "agentKind");
  EXPECT_EQ(toml_key_text("a-b_C9"), "a-b_C9");
  EXPECT_EQ(toml_key_text("123"), "123");
  EXPECT_EQ(toml_key_text("inputs.cpu"), "\"inputs.cpu\"");
  EXPECT_EQ(toml_key_text("a b"), "\"a b\"");
  EXPECT_EQ(toml_key_text("\xc3\xa9t\xc3\xa9"), "\"\xc3\xa9t\xc3\xa9\"");
  EXPECT_EQ(toml_key_text(""), "\"\"");
  EXPECT_EQ(toml_key_text("a\"b"), "\"a\\\"b\"");
}

}  // namespace
}  // namespace qm
