#include "qm-spec/parse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace qm {
namespace {

struct Refusal {
  std::string message;
  std::optional<std::uint32_t> line;
};

// The refusal of a text that must not parse.
Refusal refusal(std::string_view text) {
  Result<Json> result = parse_spec_text(text);
  if (result.ok()) {
    ADD_FAILURE() << "parsed: " << result->dump();
    return {};
  }
  const SpecTextError* error = result.error().find<SpecTextError>();
  if (error == nullptr) {
    ADD_FAILURE() << "not a spec text error: " << result.error().display();
    return {};
  }
  return {error->message(), error->line()};
}

Json parsed(std::string_view text) {
  Result<Json> result = parse_spec_text(text);
  if (!result.ok()) {
    ADD_FAILURE() << result.error().display();
    return {};
  }
  return *result;
}

std::string dotted_key(std::size_t segments) {
  std::string key = "a";
  for (std::size_t i = 1; i < segments; ++i) key += ".a";
  return key;
}

TEST(SpecTextSize, LimitIsOneMebibyteOfBytes) {
  std::string head = "a = 1\n#";
  std::string exact = head + std::string(kSpecFileLimit - head.size(), 'x');
  ASSERT_EQ(exact.size(), 1048576u);
  EXPECT_EQ(parsed(exact), Json::parse(R"({"a": 1})"));

  Refusal over = refusal(exact + "x");
  EXPECT_EQ(over.message, "file is 1048577 bytes, the limit is 1048576");
  EXPECT_FALSE(over.line.has_value());

  std::string wide;
  for (int i = 0; i < 600000; ++i) wide += "\xc3\xa9";
  EXPECT_EQ(refusal(wide).message, "file is 1200000 bytes, the limit is 1048576");
}

TEST(SpecTextSyntax, ReaderMessageWithLine) {
  Refusal first = refusal("a = \n");
  EXPECT_FALSE(first.message.empty());
  EXPECT_EQ(first.line, 1u);
  EXPECT_EQ(first.message.find("line"), std::string::npos) << first.message;

  EXPECT_EQ(refusal("a = 1\nb = 2\n= 3\n").line, 3u);
  EXPECT_EQ(refusal("a = 1\r\nb = 2\r\n= 3\r\n").line, 3u);
  // Cut off at the end of the text: every line feed counts.
  EXPECT_EQ(refusal("a = 1\nb = 2\nc = \"abc").line, 3u);
  // Defined twice.
  EXPECT_TRUE(refusal("a = 1\na = 2\n").line.has_value());
  EXPECT_TRUE(refusal("[t]\n[t]\n").line.has_value());
  // Malformed headers are faults with a line, in every build.
  for (const char* text : {"[[{a]]\n", "[[[1]]]\n", "[[=\n", "x = 1\n[{a]\n"})
    EXPECT_TRUE(refusal(text).line.has_value()) << text;
}

TEST(SpecTextNesting, DepthLimitIs32) {
  EXPECT_TRUE(parse_spec_text(dotted_key(32) + " = 1\n").ok());
  Refusal deep = refusal(dotted_key(33) + " = 1\n");
  EXPECT_EQ(deep.message, "nesting deeper than 32");
  EXPECT_FALSE(deep.line.has_value());

  // Each array level counts: a is at depth 1, its 32nd nested array at 32.
  std::string arrays = "a = " + std::string(33, '[') + std::string(33, ']') + "\n";
  EXPECT_EQ(refusal(arrays).message, "nesting deeper than 32");
  std::string fits = "a = " + std::string(32, '[') + std::string(32, ']') + "\n";
  EXPECT_TRUE(parse_spec_text(fits).ok());

  // A header counts its segments, keys below it add theirs.
  EXPECT_TRUE(parse_spec_text("[" + dotted_key(31) + "]\nb = 1\n").ok());
  EXPECT_EQ(refusal("[" + dotted_key(32) + "]\nb = 1\n").message, "nesting deeper than 32");
}

TEST(SpecTextNesting, HugeKeyPathsAreRefusedBeforeReading) {
  std::string key = dotted_key(200000);
  ASSERT_LT(key.size() + 10, kSpecFileLimit);
  for (const std::string& text : {key + " = 1\n", "[" + key + "]\n", "[[" + key + "]]\n", "x = { " + key + " = 1 }\n",
                                  "[a]\n" + key + " = 1\n"}) {
    Refusal r = refusal(text);
    EXPECT_EQ(r.message, "nesting deeper than 32");
    EXPECT_FALSE(r.line.has_value());
  }
  // Deep inline nesting is refused too, and does not crash.
  std::string inline_deep;
  for (int i = 0; i < 100000; ++i) inline_deep += "{ a = ";
  EXPECT_FALSE(parse_spec_text("x = " + inline_deep + "1\n").ok());
  EXPECT_FALSE(parse_spec_text("x = " + std::string(300000, '[')).ok());
}

TEST(SpecTextKeys, TenThousandKeysInAll) {
  auto keys = [](int count) {
    std::string text = "[t]\n";  // t counts as one key
    for (int i = 1; i < count; ++i) text += "k" + std::to_string(i) + " = 1\n";
    return text;
  };
  EXPECT_TRUE(parse_spec_text(keys(10000)).ok());
  Refusal over = refusal(keys(10001));
  EXPECT_EQ(over.message, "more than 10000 keys");
  EXPECT_FALSE(over.line.has_value());

  // A header a.b adds the two keys a and b.
  std::string text = "[a.b]\n";
  for (int i = 2; i < 10000; ++i) text += "k" + std::to_string(i) + " = 1\n";
  EXPECT_TRUE(parse_spec_text(text).ok());
  EXPECT_EQ(refusal(text + "z = 1\n").message, "more than 10000 keys");
  // Entries of inline tables and of tables in arrays count too.
  std::string inl = "[t]\n";
  for (int i = 1; i < 9998; ++i) inl += "k" + std::to_string(i) + " = 1\n";
  EXPECT_TRUE(parse_spec_text(inl + "x = { a = 1 }\n").ok());
  EXPECT_TRUE(parse_spec_text(inl + "x = [{ a = 1 }]\n").ok());
  EXPECT_EQ(refusal(inl + "x = [{ a = 1, b = 2 }]\n").message, "more than 10000 keys");
}

TEST(SpecTextStrings, QuarterMebibytePerString) {
  EXPECT_TRUE(parse_spec_text("s = \"" + std::string(262144, 'x') + "\"\n").ok());
  Refusal r = refusal("s = \"" + std::string(262145, 'x') + "\"\n");
  EXPECT_EQ(r.message, "string of 262145 bytes, the limit is 262144");
  EXPECT_FALSE(r.line.has_value());
  // Keys are not limited.
  EXPECT_TRUE(parse_spec_text("\"" + std::string(300000, 'k') + "\" = 1\n").ok());
}

TEST(SpecTextValues, NanAndInfRefused) {
  for (const char* text :
       {"a = nan\n", "a = -inf\n", "a = +inf\n", "a = [1.0, inf]\n", "a = -nan\n", "t = { x = inf }\n"})
    EXPECT_EQ(refusal(text).message, "nan and inf are not allowed") << text;
  Json ok = parsed("a = -0.0\nb = 1e300\n");
  EXPECT_TRUE(ok["a"].is_number_float());
  EXPECT_TRUE(std::signbit(ok["a"].get<double>()));
  EXPECT_EQ(ok["b"].get<double>(), 1e300);
}

TEST(SpecTextValues, DateTimesRefusedWithQuotingHint) {
  const std::pair<const char*, const char*> cases[] = {
      {"d = 1979-05-27\n", "datetime 1979-05-27 is not supported; quote it as a string"},
      {"d = 1979-05-27T07:32:00Z\n", "datetime 1979-05-27T07:32:00Z is not supported; quote it as a string"},
      {"d = 1979-05-27 07:32:00\n", "datetime 1979-05-27T07:32:00 is not supported; quote it as a string"},
      {"d = 07:32:00\n", "datetime 07:32:00 is not supported; quote it as a string"},
      {"d = 1979-05-27T00:32:00-07:00\n", "datetime 1979-05-27T00:32:00-07:00 is not supported; quote it as a string"},
      {"d = [1, 2]\ne = [1979-05-27]\n", "datetime 1979-05-27 is not supported; quote it as a string"},
  };
  for (const auto& [text, message] : cases) {
    Refusal r = refusal(text);
    EXPECT_EQ(r.message, message);
    EXPECT_FALSE(r.line.has_value());
  }
  EXPECT_EQ(parsed("d = \"1979-05-27\"\n")["d"], "1979-05-27");
}

TEST(SpecTextValues, NumbersKeepTheirKinds) {
  Json v = parsed(
      "max = 9223372036854775807\nmin = -9223372036854775808\nzero = 0\n"
      "f = 1.0\nneg = -1\n");
  EXPECT_TRUE(v["max"].is_number_unsigned());
  EXPECT_EQ(v["max"].get<std::uint64_t>(), 9223372036854775807u);
  EXPECT_TRUE(v["min"].is_number_integer() && !v["min"].is_number_unsigned());
  EXPECT_EQ(v["min"].get<std::int64_t>(), INT64_MIN);
  EXPECT_TRUE(v["zero"].is_number_unsigned());
  EXPECT_TRUE(v["neg"].is_number_integer() && !v["neg"].is_number_unsigned());
  EXPECT_TRUE(v["f"].is_number_float());
  EXPECT_TRUE(refusal("big = 9223372036854775808\n").line.has_value());
}

TEST(SpecTextValues, FirstFaultInKeyOrderWins) {
  // b's string is first in the file, but a comes first in key order.
  EXPECT_EQ(refusal("b = \"" + std::string(262145, 'x') + "\"\na = nan\n").message, "nan and inf are not allowed");
}

TEST(SpecTextValues, TreeInByteOrder) {
  Json v = parsed("b = 1\na = 2\nB = 3\n[t]\nx = [true, \"s\", { k = 1 }]\n");
  EXPECT_EQ(v.dump(), R"({"B":3,"a":2,"b":1,"t":{"x":[true,"s",{"k":1}]}})");
  EXPECT_EQ(parsed(""), Json::object());
}

TEST(TomlDocument, ReadsSmallSettingsFiles) {
  Result<Json> ok = parse_toml_document("current = \"prod\"\n[contexts.prod]\nserver = \"x\"\n");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ((*ok)["contexts"]["prod"]["server"], "x");
  Result<Json> bad = parse_toml_document("current = \n");
  ASSERT_FALSE(bad.ok());
  ASSERT_NE(bad.error().find<TomlError>(), nullptr);
  EXPECT_EQ(bad.error().find<TomlError>()->line(), 1u);
  EXPECT_FALSE(parse_toml_document(dotted_key(200000) + " = 1\n").ok());
}

}  // namespace
}  // namespace qm
