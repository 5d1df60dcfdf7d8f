#include "qm-core/json_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace qm {
namespace {

using namespace std::string_literals;

// The reference: what the JSON library's own parser and writer make of a text.
std::optional<Json> library_value(const std::string& text) {
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string pretty(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

// Texts the library accepts: the check agrees, the value and the pretty text
// written from the text are the library's to the byte.
TEST(JsonText, AcceptedTextsReadAndWriteAsTheLibraryDoes) {
  const std::vector<std::string> texts = {
      "{}",
      "[]",
      " \t\n\r{ \"b\" : [ 1 , 2 ] , \"a\" : { } } \n",
      R"({"id":"x","external_id":"e","kind":"k","desired":{"revision":7,"hash":"h"},"labels":{"z":"1","a":"2"}})",
      R"({"a":1,"a":2})",
      R"({"a":{"z":1,"a":[1,2,{}]},"b":[],"a":[{"y":null,"x":true}]})",
      R"("\u00e9\n\t\"\\\/\b\f\r\u0001\u001f\u007f")",
      R"(["\ud83d\ude00", "\uD83D\uDE00"])",
      "\"h\xC3\xA9llo \xF0\x9F\x98\x80 \xE2\x82\xAC \x7F\"",
      R"({"\u0062":1,"a":2,"b\n":3,"\"":4,"b":5})",
      "[-0, -0.0, 0, 0.0, 1.5, 1e2, 1E+2, 2.50, -1.25e-3, 1e-400, 1e308, 1.7976931348623157e308]",
      "[12345678901234567890, 18446744073709551615, 18446744073709551616, 123456789012345678,"
      " 1234567890123456789, -9223372036854775808, -9223372036854775809, 123456789012345678901234567890]",
      "\xEF\xBB\xBF{\"a\":1}",
      "\"x\"",
      "true",
      "false",
      "null",
      "3",
      "-12",
      "[[[[]]], {\"a\": [[], {}]}]",
      R"({"items":[{"b":2,"a":1},3,"s"],"next_cursor":null,"total":2})",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::optional<Json> expected = library_value(text);
    ASSERT_TRUE(expected.has_value());
    const JsonDocumentText document = check_json_document(text, 128);
    ASSERT_TRUE(document.valid);
    EXPECT_EQ(json_from_text(document.value).dump(), expected->dump());
    std::string written;
    append_pretty_json(written, document.value, 0);
    EXPECT_EQ(written, pretty(*expected));
    EXPECT_EQ(document.is_object, expected->is_object());
  }
}

// Texts the library refuses are refused, and so is a NUL byte anywhere.
TEST(JsonText, RefusedTextsAreRefused) {
  const std::vector<std::string> texts = {
      "",
      " ",
      "{",
      "}",
      "{\"a\"}",
      "{\"a\":}",
      "{\"a\" 1}",
      "[1,]",
      "{\"a\":1,}",
      "[1 2]",
      "{1:2}",
      "{'a':1}",
      "01",
      "-01",
      "1.",
      ".5",
      "-",
      "1e",
      "1e+",
      "+1",
      "1e400",
      "-1e400",
      "1" + std::string(400, '0'),
      "NaN",
      "Infinity",
      "tru",
      "nul",
      "True",
      "\"\x01\"",
      "\"a\nb\"",
      "\"\\u12\"",
      "\"\\u12G4\"",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\\ud800\\u0041\"",
      "\"\\ud800x\"",
      "\"\\x\"",
      "\"\\",
      "\"abc",
      "\"\xC3\"",
      "\"\xC3(\"",
      "\"\xC0\x80\"",
      "\"\xE0\x80\x80\"",
      "\"\xED\xA0\x80\"",
      "\"\xF0\x80\x80\x80\"",
      "\"\xF4\x90\x80\x80\"",
      "\"\xF5\x80\x80\x80\"",
      "\"\xFF\"",
      "\"\x80\"",
      "{\"a\":1} x",
      "{\"a\":1}{}",
      "\xEF\xBB{}",
      "\xEF\xBB\xBF",
      "/* c */ {}",
      "[1,\xEF\xBB\xBF 2]",
      "{\"a\":1}\0"s,
      "{\"a\":\"x\0y\"}"s,
      "\0{}"s,
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_FALSE(check_json_document(text, 128).valid);
    if (text.find('\0') == std::string::npos) {
      EXPECT_FALSE(library_value(text).has_value());
    }
  }
}

TEST(JsonText, NestingIsBounded) {
  for (size_t depth : {1, 2, 127, 128, 129, 1000}) {
    SCOPED_TRACE(depth);
    const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    const std::string objects = [&] {
      std::string text;
      for (size_t i = 0; i < depth; ++i) text += "{\"k\":";
      text += "1" + std::string(depth, '}');
      return text;
    }();
    EXPECT_EQ(check_json_document(arrays, 128).valid, depth <= 128);
    EXPECT_EQ(check_json_document(objects, 128).valid, depth <= 128);
  }
  // Brackets inside strings are no nesting.
  EXPECT_TRUE(check_json_document("[\"" + std::string(500, '[') + "\"]", 2).valid);
}

TEST(JsonText, MembersElementsAndChosenMembers) {
  const std::string text = R"( {"items" : [ {"b":2} , 3,"x\"]" , [ ] ] , "a\u0041":{"n":[1]}, "items":null } )";
  const JsonDocumentText document = check_json_document(text, 128);
  ASSERT_TRUE(document.valid);
  ASSERT_EQ(document.members.size(), 3u);
  EXPECT_EQ(document.members[0].key, "items");
  EXPECT_EQ(document.members[1].key, "a\\u0041");
  EXPECT_EQ(json_key_value(document.members[1].key), "aA");
  EXPECT_EQ(document.members[1].value, R"({"n":[1]})");
  EXPECT_EQ(document.members[2].value, "null");

  std::vector<std::string_view> elements;
  json_array_elements(document.members[0].value, elements);
  EXPECT_EQ(elements, (std::vector<std::string_view>{R"({"b":2})", "3", R"("x\"]")", "[ ]"}));

  const std::string_view wanted[] = {"kind", "desired", "aA"};
  EXPECT_EQ(json_with_members(R"({"kind":"v","id":"x","desired":{"revision":1},"kind":"t"})", wanted),
            (Json{{"kind", "t"}, {"desired", {{"revision", 1}}}}));
  EXPECT_EQ(json_with_members(R"({"a\u0041":1,"b":2})", wanted), (Json{{"aA", 1}}));
  EXPECT_EQ(json_with_members(R"({"id":"x"})", wanted), Json::object());
  EXPECT_EQ(json_with_members("[1,2]", wanted), Json::array({1, 2}));
}

TEST(JsonText, PrettyTextIndentsEveryLineAfterTheFirst) {
  std::string out = "  ";
  append_pretty_json(out, R"({"b":[1,{"c":"d"}],"a":{}})", 4);
  EXPECT_EQ(out,
            "  {\n"
            "      \"a\": {},\n"
            "      \"b\": [\n"
            "        1,\n"
            "        {\n"
            "          \"c\": \"d\"\n"
            "        }\n"
            "      ]\n"
            "    }");
}

}  // namespace
}  // namespace qm
