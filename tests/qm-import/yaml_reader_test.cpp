#include "qm-import/yaml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/allocation_count.h"

namespace qm {
namespace {

Json read_ok(const std::string& text) {
  Result<Json> value = read_yaml_document(text);
  EXPECT_TRUE(value.ok()) << text << ": " << (value.ok() ? "" : value.error().display_alternate());
  return value.ok() ? *value : Json("<failed>");
}

std::string read_fault(const std::string& text, const YamlLimits& limits = {}) {
  Result<Json> value = read_yaml_document(text, limits);
  EXPECT_FALSE(value.ok()) << text;
  return value.ok() ? std::string() : value.error().display_alternate();
}

TEST(YamlCoreSchema, PlainScalarsResolveByTheCoreRules) {
  struct Case {
    const char* text;
    Json value;
  };
  const Case cases[] = {
      {"", Json()},
      {"~", Json()},
      {"null", Json()},
      {"NULL", Json()},
      {"nULL", Json("nULL")},
      {"true", Json(true)},
      {"False", Json(false)},
      {"TRUE", Json(true)},
      {"yes", Json("yes")},
      {"on", Json("on")},
      {"0", Json(std::uint64_t{0})},
      {"+12", Json(std::uint64_t{12})},
      {"012", Json(std::uint64_t{12})},
      {"-7", Json(std::int64_t{-7})},
      {"0o17", Json(std::uint64_t{15})},
      {"0x1F", Json(std::uint64_t{31})},
      {"0x", Json("0x")},
      {"0b101", Json("0b101")},
      {"18446744073709551615", Json(std::uint64_t{18446744073709551615ULL})},
      {"18446744073709551616", Json(18446744073709551616.0)},
      {"-9223372036854775808", Json(std::int64_t{-9223372036854775807LL - 1})},
      {"1.0", Json(1.0)},
      {".5", Json(0.5)},
      {"1.", Json(1.0)},
      {"-2.5e3", Json(-2500.0)},
      {"1e3", Json(1000.0)},
      {".inf", Json()},
      {"-.Inf", Json()},
      {".NaN", Json()},
      {"1e999", Json()},
      {"1_000", Json("1_000")},
      {"12:30", Json("12:30")},
      {"2024-01-02", Json("2024-01-02")},
      {".", Json(".")},
      {"e3", Json("e3")},
  };
  for (const auto& c : cases) {
    Json value = resolve_plain_scalar(c.text);
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(value.type(), c.value.type()) << c.text;
  }
}

TEST(YamlDocument, QuotesAndTagsDecideTheType) {
  EXPECT_EQ(read_ok("a: '1'\nb: \"true\"\nc: !!str 5\nd: !!float 3\ne: !!int '7'\nf: !custom 8\ng: 8\n"),
            Json::parse(R"({"a": "1", "b": "true", "c": "5", "d": 3.0, "e": 7, "f": "8", "g": 8})"));
  EXPECT_NE(read_fault("a: !!int x\n").find("\"x\" is not a valid !!int"), std::string::npos);
}

// Every escape of a double-quoted scalar is its code point in UTF-8, in
// values and keys alike.
TEST(YamlDocument, EscapesDecodeToUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(a: "\_")", "\xC2\xA0"},
      {R"(a: "\N")", "\xC2\x85"},
      {R"(a: "\L\P")", "\xE2\x80\xA8\xE2\x80\xA9"},
      {R"(a: "x\_\_y\Nz")", "x\xC2\xA0\xC2\xA0y\xC2\x85z"},
      {"a: \"\xC3\xA0\\_\xC3\xA9\\N\"", "\xC3\xA0\xC2\xA0\xC3\xA9\xC2\x85"},
      {R"(a: "\xA0\x85\u00e9\U0001F600")", "\xC2\xA0\xC2\x85\xC3\xA9\xF0\x9F\x98\x80"},
      {"a: '\\_'", "\\_"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read_ok(text + "\n"), Json({{"a", expected}})) << text;
  EXPECT_EQ(read_ok("\"k\\_\": \"\\N\"\n"), Json({{"k\xC2\xA0", "\xC2\x85"}}));
}

TEST(YamlDocument, ANulInAScalarIsRefusedWithItsPlace) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(a: "x\0y")", "a NUL character (U+0000) in a scalar at line 1 column 4"},
      {"b: 1\na: \"\\x00\"", "a NUL character (U+0000) in a scalar at line 2 column 4"},
      {R"(a: ["\u0000"])", "a NUL character (U+0000) in a scalar at line 1 column 5"},
      {R"("\0": 1)", "a NUL character (U+0000) in a scalar at line 1 column 1"},
      {std::string("b: 1\na: x\0y", 12), "a NUL character (U+0000) in a scalar at line 2 column 5"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read_fault(text + "\n"), expected) << text;
}

TEST(YamlDocument, EmptyTextsAndDocuments) {
  EXPECT_EQ(read_ok(""), Json());
  EXPECT_EQ(read_ok("# only a comment\n\n"), Json());
  EXPECT_EQ(read_ok("---\n"), Json());
  EXPECT_EQ(read_ok("- 1\n- a\n"), Json::parse(R"([1, "a"])"));
  EXPECT_EQ(read_fault("a: 1\n---\nb: 2\n"), "more than one document");
}

TEST(YamlDocument, KeysAreTakenAsWrittenAndMustBeUnique) {
  EXPECT_EQ(read_ok("1: a\ntrue: b\n~: c\n'x y': d\n"),
            Json::parse(R"({"1": "a", "true": "b", "null": "c", "x y": "d"})"));
  EXPECT_NE(read_fault("a: 1\nb: 2\na: 3\n").find("duplicate key \"a\" at line 3"), std::string::npos);
  EXPECT_NE(read_fault("? [a, b]\n: c\n").find("a mapping key must be a scalar"), std::string::npos);
  EXPECT_NE(read_fault("? {a: 1}\n: c\n").find("a mapping key must be a scalar"), std::string::npos);
}

TEST(YamlDocument, AliasesExpandToCopies) {
  EXPECT_EQ(read_ok("base: &b {x: 1, y: [2]}\nk: &k name\nuse: *b\n*k : 3\n<<: *b\n"),
            Json::parse(R"({"base": {"x": 1, "y": [2]}, "k": "name", "use": {"x": 1, "y": [2]},
                            "name": 3, "<<": {"x": 1, "y": [2]}})"));
  EXPECT_NE(read_fault("a: &a [1, *a]\n").find("not complete"), std::string::npos);
  EXPECT_NE(read_fault("a: &a {b: *a}\n").find("not complete"), std::string::npos);
}

// Anchored collections stay where they stand in the tree; an alias copies
// them from there, wherever the anchor was nested.
TEST(YamlDocument, AliasesFindNestedAnchorsInTheTree) {
  const std::pair<std::string, std::string> cases[] = {
      {"a: &x {b: &y [1, {c: &z [2]}], d: 3}\ne: *y\nf: *x\ng: *z\n",
       R"({"a": {"b": [1, {"c": [2]}], "d": 3}, "e": [1, {"c": [2]}], "f": {"b": [1, {"c": [2]}], "d": 3},
           "g": [2]})"},
      {"- &p {q: 1}\n- [*p, &r [*p]]\n- *r\n", R"([{"q": 1}, [{"q": 1}, [{"q": 1}]], [{"q": 1}]])"},
      // Within the collection still open, after the anchored one closed.
      {"a: [&s {t: 1}, *s, {u: *s}]\n", R"({"a": [{"t": 1}, {"t": 1}, {"u": {"t": 1}}]})"},
      // A name anchored again names the later node.
      {"a: &n [1]\nb: &n {c: 2}\nd: *n\n", R"({"a": [1], "b": {"c": 2}, "d": {"c": 2}})"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read_ok(text), Json::parse(expected)) << text;
}

// Anchors without aliases cost nothing extra: nested ones once kept a copy
// of everything below each of them. Twice the levels, twice the work.
TEST(YamlDocument, NestedAnchorsCostGrowsLinearly) {
  auto text_of = [](int levels) {
    std::string members;
    for (int i = 0; i < 100; ++i) members += "value" + std::to_string(i) + ": a text long enough to allocate, ";
    std::string text = "top: ";
    for (int level = 0; level < levels; ++level) text += "&a" + std::to_string(level) + " {" + members + "next: ";
    text += "end" + std::string(static_cast<size_t>(levels), '}') + "\n";
    return text;
  };
  auto cost = [&](int levels) {
    const std::string text = text_of(levels);
    return test::allocations_of([&] { ASSERT_TRUE(read_yaml_document(text).ok()); });
  };
  const double ratio = static_cast<double>(cost(120)) / static_cast<double>(cost(60));
  EXPECT_LT(ratio, 2.5) << "allocations grow by " << ratio << " when the levels double";
}

TEST(YamlDocument, SyntaxFaultsCarryTheirPlace) {
  std::string fault = read_fault("a: [1, 2\nb: 3\n");
  EXPECT_NE(fault.find(" at line "), std::string::npos) << fault;
  EXPECT_FALSE(read_fault("a: b: c\n").empty());
  EXPECT_FALSE(read_fault("a: *missing\n").empty());
  EXPECT_FALSE(read_fault("\t- x\n- y\n").empty());
}

TEST(YamlDocument, BillionLaughsStopsAtTheBudget) {
  std::string text = "a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
  for (char name = 'b'; name <= 'j'; ++name)
    text += std::string(1, name) + ": &" + name + " [*" + char(name - 1) + ",*" + char(name - 1) + ",*" +
            char(name - 1) + ",*" + char(name - 1) + ",*" + char(name - 1) + ",*" + char(name - 1) + ",*" +
            char(name - 1) + ",*" + char(name - 1) + ",*" + char(name - 1) + "]\n";
  std::string fault = read_fault(text);
  EXPECT_NE(fault.find("aliases expand to more than"), std::string::npos) << fault;

  // A few small expansions stay well inside the budget.
  YamlLimits tight;
  tight.extra_values = 0;
  EXPECT_TRUE(read_yaml_document("a: &a [1, 2]\nb: *a\n", tight).ok());
  EXPECT_FALSE(read_yaml_document("a: &a [1,2,3,4,5,6,7,8]\nb: [*a,*a,*a,*a,*a,*a,*a,*a]\n", tight).ok());
}

TEST(YamlDocument, NestingIsBounded) {
  std::string ok_text = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(read_yaml_document(ok_text).ok());
  std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_NE(read_fault(deep).find("nesting deeper than 127 levels"), std::string::npos);
  std::string very_deep = std::string(100000, '[');
  EXPECT_FALSE(read_fault(very_deep).empty());
  // An alias may not carry a deep value deeper still.
  std::string anchored = "a: &a " + std::string(100, '[') + std::string(100, ']') + "\nb: " + std::string(30, '[') +
                         "*a" + std::string(30, ']') + "\n";
  EXPECT_NE(read_fault(anchored).find("nesting deeper than"), std::string::npos);
  std::string block;
  for (int i = 0; i < 200; ++i) block += std::string(static_cast<size_t>(i), ' ') + "k:\n";
  EXPECT_NE(read_fault(block).find("nesting deeper than"), std::string::npos);
}

}  // namespace
}  // namespace qm
