#include "qm-core/json_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace qm {
namespace {

std::string failure(const Status& status) { return status.ok() ? "ok" : status.error().display_alternate(); }

template <class T>
std::string failure(const Result<T>& result) {
  return result.ok() ? "ok" : result.error().display_alternate();
}

TEST(JsonReader, EventsCarryKindsValuesAndPlaces) {
  JsonReader reader("{\"a\": [1, -2, 2.5,\n \"x\", true, null]}");
  struct Expected {
    JsonEventKind kind;
    JsonPosition begin;
    JsonPosition end;
  };
  const Expected expected[] = {
      {JsonEventKind::BeginObject, {1, 0}, {1, 1}}, {JsonEventKind::Key, {1, 1}, {1, 4}},
      {JsonEventKind::BeginArray, {1, 6}, {1, 7}},  {JsonEventKind::Unsigned, {1, 7}, {1, 8}},
      {JsonEventKind::Signed, {1, 10}, {1, 12}},    {JsonEventKind::Float, {1, 14}, {1, 17}},
      {JsonEventKind::String, {2, 1}, {2, 4}},      {JsonEventKind::Bool, {2, 6}, {2, 10}},
      {JsonEventKind::Null, {2, 12}, {2, 16}},      {JsonEventKind::EndArray, {2, 16}, {2, 17}},
      {JsonEventKind::EndObject, {2, 17}, {2, 18}}, {JsonEventKind::End, {2, 18}, {2, 18}},
  };
  std::vector<JsonEvent> events;
  for (const auto& want : expected) {
    auto event = reader.next();
    ASSERT_TRUE(event.ok()) << failure(event);
    EXPECT_EQ(event->kind, want.kind) << events.size();
    EXPECT_EQ(event->begin, want.begin) << events.size();
    EXPECT_EQ(event->end, want.end) << events.size();
    events.push_back(std::move(event).value());
  }
  EXPECT_EQ(events[1].text, "a");
  EXPECT_EQ(events[3].unsigned_value, 1u);
  EXPECT_EQ(events[4].signed_value, -2);
  EXPECT_EQ(events[5].float_value, 2.5);
  EXPECT_EQ(events[6].text, "x");
  EXPECT_TRUE(events[7].boolean);
  EXPECT_TRUE(reader.finish().ok());
}

TEST(JsonReader, PeekDoesNotTake) {
  JsonReader reader("[7]");
  ASSERT_TRUE(reader.next().ok());
  auto ahead = reader.peek();
  ASSERT_TRUE(ahead.ok());
  EXPECT_EQ((*ahead)->kind, JsonEventKind::Unsigned);
  auto taken = reader.next();
  ASSERT_TRUE(taken.ok());
  EXPECT_EQ(taken->unsigned_value, 7u);
  EXPECT_EQ(reader.next()->kind, JsonEventKind::EndArray);
}

TEST(JsonReader, SyntaxErrorsNameThePlace) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[\n1,\n x]", "expected value at line 3 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e3", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trap", "expected ident at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc3\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\r\n\t[x]", "expected value at line 2 column 3"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(failure(parse_json(text)), message) << text;
  }
}

TEST(JsonReader, FirstFailureSticks) {
  JsonReader reader("[x, 1]");
  ASSERT_TRUE(reader.next().ok());
  EXPECT_EQ(failure(reader.next()), "expected value at line 1 column 2");
  EXPECT_EQ(failure(reader.next()), "expected value at line 1 column 2");
  EXPECT_EQ(failure(reader.finish()), "expected value at line 1 column 2");
}

TEST(JsonReader, ValuesKeepTheirNumberKinds) {
  auto value = parse_json(
      R"({"u": 18446744073709551615, "i": -9223372036854775808, "big": 18446744073709551616,
          "tiny": 1e-400, "f": 2.0, "z": -0})");
  ASSERT_TRUE(value.ok()) << failure(value);
  EXPECT_TRUE((*value)["u"].is_number_unsigned());
  EXPECT_EQ((*value)["u"].get<uint64_t>(), std::numeric_limits<uint64_t>::max());
  EXPECT_TRUE((*value)["i"].is_number_integer() && !(*value)["i"].is_number_unsigned());
  EXPECT_EQ((*value)["i"].get<int64_t>(), std::numeric_limits<int64_t>::min());
  EXPECT_TRUE((*value)["big"].is_number_float());
  EXPECT_EQ((*value)["big"].get<double>(), 18446744073709551616.0);
  EXPECT_TRUE((*value)["tiny"].is_number_float());
  EXPECT_EQ((*value)["tiny"].get<double>(), 0.0);
  EXPECT_TRUE((*value)["f"].is_number_float());
  EXPECT_TRUE((*value)["z"].is_number_integer());
  EXPECT_EQ((*value)["z"].get<int64_t>(), 0);
}

TEST(JsonReader, NumbersBeyondTheDoubleRange) {
  EXPECT_EQ(failure(parse_json(std::string(400, '9'))), "number out of range at line 1 column 400");
  EXPECT_EQ(failure(parse_json("-1e309")), "number out of range at line 1 column 6");
  auto tiny = parse_json("0." + std::string(400, '0') + "1");
  ASSERT_TRUE(tiny.ok()) << failure(tiny);
  EXPECT_EQ(tiny->get<double>(), 0.0);
}

TEST(JsonReader, StringsDecodeEscapesAndKeepUtf8) {
  auto value = parse_json(R"(["a\"\\\/\b\f\n\r\t", "\u00e9\ud83d\ude00", "é→"])");
  ASSERT_TRUE(value.ok()) << failure(value);
  EXPECT_EQ((*value)[0], "a\"\\/\b\f\n\r\t");
  EXPECT_EQ((*value)[1], "\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ((*value)[2], "é→");
}

TEST(JsonReader, LastOfRepeatedKeysWinsInValues) {
  auto value = parse_json(R"({"a": 1, "a": {"b": [true]}})");
  ASSERT_TRUE(value.ok()) << failure(value);
  EXPECT_EQ(*value, Json::parse(R"({"a": {"b": [true]}})"));
}

std::string nested_arrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonReader, NestingStopsAtTheLimit) {
  EXPECT_TRUE(parse_json(nested_arrays(128)).ok());
  EXPECT_EQ(failure(parse_json(nested_arrays(129))), "recursion limit exceeded at line 1 column 129");
  EXPECT_EQ(failure(parse_json(nested_arrays(200))), "recursion limit exceeded at line 1 column 129");
  // Skipping a value obeys the same limit.
  std::string text = "{\"x\": " + nested_arrays(200) + "}";
  JsonReader reader(text);
  ASSERT_TRUE(reader.next().ok());
  ASSERT_TRUE(reader.next().ok());
  EXPECT_EQ(failure(reader.skip_value()), "recursion limit exceeded at line 1 column 134");
  // A deep text far beyond the limit fails the same way, without exhausting the stack.
  EXPECT_EQ(failure(parse_json(nested_arrays(1'000'000))), "recursion limit exceeded at line 1 column 129");
}

TEST(JsonReader, SkipValueTakesWholeContainers) {
  JsonReader reader(R"([{"a": [1, {"b": null}]}, 2])");
  ASSERT_TRUE(reader.next().ok());
  ASSERT_TRUE(reader.skip_value().ok());
  auto after = reader.next();
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->kind, JsonEventKind::Unsigned);
  EXPECT_EQ(after->unsigned_value, 2u);
}

// A record of two required fields and one optional one.
struct Point {
  int64_t x = 0;
  int64_t y = 0;
  std::optional<std::string> label;
};

Result<Point> read_point(std::string_view text) {
  static constexpr JsonField<Point> kFields[] = {
      {"x", true, read_member<&Point::x, read_json_i64>},
      {"y", true, read_member<&Point::y, read_json_i64>},
      {"label", false, read_member<&Point::label, read_json_optional_string>},
  };
  JsonReader reader(text);
  QM_TRY_ASSIGN(Point point, read_json_record(reader, "Point", kFields));
  QM_TRY(reader.finish());
  return point;
}

TEST(JsonRecord, ReadsBothForms) {
  auto keyed = read_point(R"({"label": "p", "y": -2, "skip": {"deep": [1, [2]]}, "x": 1})");
  ASSERT_TRUE(keyed.ok()) << failure(keyed);
  EXPECT_EQ(keyed->x, 1);
  EXPECT_EQ(keyed->y, -2);
  EXPECT_EQ(keyed->label, "p");

  auto positional = read_point("[3, 4]");
  ASSERT_TRUE(positional.ok()) << failure(positional);
  EXPECT_EQ(positional->x, 3);
  EXPECT_EQ(positional->y, 4);
  EXPECT_FALSE(positional->label.has_value());

  auto with_null = read_point(R"({"x": 1, "y": 2, "label": null})");
  ASSERT_TRUE(with_null.ok()) << failure(with_null);
  EXPECT_FALSE(with_null->label.has_value());
}

TEST(JsonRecord, FailuresNameTheFieldAndThePlace) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"{}", "missing field `x` at line 1 column 2"},
      {"{\"y\": 1}", "missing field `x` at line 1 column 8"},
      {"{\"x\": 1}", "missing field `y` at line 1 column 8"},
      {"{\"x\": 1, \"x\": 1}", "duplicate field `x` at line 1 column 12"},
      {"{\"label\": null, \"label\": \"a\"}", "duplicate field `label` at line 1 column 23"},
      {"{\"x\": \"1\"}", "invalid type: string \"1\", expected i64 at line 1 column 9"},
      {"{\"x\": 1.0}", "invalid type: floating point `1.0`, expected i64 at line 1 column 9"},
      {"{\"x\": 9223372036854775808}",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 25"},
      {"{\"x\": [1]}", "invalid type: sequence, expected i64 at line 1 column 6"},
      {"{\"x\": null}", "invalid type: null, expected i64 at line 1 column 10"},
      {"{\"x\": 1, \"y\": 2, \"label\": 5}", "invalid type: integer `5`, expected a string at line 1 column 27"},
      {"{\"skip\": [1,}", "expected value at line 1 column 13"},
      {"[]", "invalid length 0, expected struct Point with 3 elements at line 1 column 2"},
      {"[1]", "invalid length 1, expected struct Point with 3 elements at line 1 column 3"},
      {"[1, 2, \"a\", 4]", "trailing characters at line 1 column 13"},
      {"[1, 2, \"a\", ]", "trailing comma at line 1 column 13"},
      {"[1, 2, ]", "trailing comma at line 1 column 8"},
      {"[1, 2 3]", "expected `,` or `]` at line 1 column 7"},
      {"\"p\"", "invalid type: string \"p\", expected struct Point at line 1 column 3"},
      {"12", "invalid type: integer `12`, expected struct Point at line 1 column 2"},
      {"{\"x\": 1, \"y\": 2} x", "trailing characters at line 1 column 18"},
      {"{\n  \"x\": 1\n}", "missing field `y` at line 3 column 1"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(failure(read_point(text)), message) << text;
  }
}

// A required field after an optional one: the object form needs only the
// required one, the array form every element up to it, or the length the
// record names.
struct Span {
  std::optional<std::string> label;
  int64_t end = 0;
  std::optional<std::string> note;
};

Result<Span> read_span(std::string_view text, size_t array_length) {
  static constexpr JsonField<Span> kFields[] = {
      {"label", false, read_member<&Span::label, read_json_optional_string>},
      {"end", true, read_member<&Span::end, read_json_i64>},
      {"note", false, read_member<&Span::note, read_json_optional_string>},
  };
  JsonReader reader(text);
  QM_TRY_ASSIGN(Span span, read_json_record(reader, "Span", kFields, array_length));
  QM_TRY(reader.finish());
  return span;
}

TEST(JsonRecord, RequiredFieldsNeedNotLead) {
  struct Case {
    std::string_view text;
    size_t array_length;
    std::string_view message;  // empty: read
  };
  const Case cases[] = {
      {"{\"end\": 3}", 0, ""},
      {"{\"label\": \"a\"}", 0, "missing field `end` at line 1 column 14"},
      {"[null, 3]", 0, ""},
      {"[\"a\"]", 0, "invalid length 1, expected struct Span with 3 elements at line 1 column 5"},
      {"[null, 3]", 3, "invalid length 2, expected struct Span with 3 elements at line 1 column 9"},
      {"[null, 3, \"n\"]", 3, ""},
  };
  for (const Case& c : cases) {
    auto read = read_span(c.text, c.array_length);
    EXPECT_EQ(read.ok() ? "" : failure(read), std::string(c.message)) << c.text;
    if (read.ok()) {
      EXPECT_EQ(read->end, 3) << c.text;
    }
  }
}

TEST(JsonRecord, ErrorsKeepReasonAndPosition) {
  auto read = read_point("{}");
  ASSERT_FALSE(read.ok());
  const auto* error = read.error().find<JsonReadError>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->reason(), "missing field `x`");
  EXPECT_EQ(error->position(), (JsonPosition{1, 2}));
}

}  // namespace
}  // namespace qm
