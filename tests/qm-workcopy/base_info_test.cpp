#include "qm-workcopy/base_info.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qm {
namespace {

std::string failure(const Result<BaseInfo>& result) { return result.ok() ? "ok" : result.error().display_alternate(); }

std::string nested_arrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(BaseInfo, ReadsEveryAcceptedForm) {
  const ChangeSetRef open{"cs-1", 3, "open"};
  const ChangeSetRef stateless{"cs-1", 3, std::nullopt};
  const std::pair<std::string_view, BaseInfo> cases[] = {
      {R"({"revision": 12})", {12, std::nullopt}},
      {"{\n  \"revision\": 12\n}\n", {12, std::nullopt}},
      {R"({"revision": 12, "change_set": null})", {12, std::nullopt}},
      {R"({"revision":-3})", {-3, std::nullopt}},
      {R"({"revision": -9223372036854775808})", {INT64_MIN, std::nullopt}},
      {R"({"revision": 9223372036854775807})", {INT64_MAX, std::nullopt}},
      {R"({"revision": 12, "change_set": {"id": "cs-1", "number": 3, "state": "open"}})", {12, open}},
      {R"({"change_set": {"state": null, "number": 3, "id": "cs-1"}, "revision": 12})", {12, stateless}},
      {R"({"note": [1, {"a": null}, "x"], "revision": 12, "Revision": "x", "more": {}})", {12, std::nullopt}},
      {"[12]", {12, std::nullopt}},
      {"[12, null]", {12, std::nullopt}},
      {R"([12, ["cs-1", 3]])", {12, stateless}},
      {R"([12, ["cs-1", 3, "open"]])", {12, open}},
      {R"({"revision": 12, "change_set": ["cs-1", 3, null]})", {12, stateless}},
  };
  for (const auto& [text, expected] : cases) {
    auto read = parse_base_info(text);
    ASSERT_TRUE(read.ok()) << text << ": " << failure(read);
    EXPECT_EQ(*read, expected) << text;
  }
}

TEST(BaseInfo, FailuresNameTheFaultAndWhereReadingStopped) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"{}", "missing field `revision` at line 1 column 2"},
      {R"({"change_set": null})", "missing field `revision` at line 1 column 20"},
      {R"({"revision":1,"revision":1})", "duplicate field `revision` at line 1 column 24"},
      {R"({"revision":1,"change_set":null,"change_set":{"id":"a","number":1}})",
       "duplicate field `change_set` at line 1 column 44"},
      {R"({"revision":"12"})", "invalid type: string \"12\", expected i64 at line 1 column 16"},
      {R"({"revision":12.0})", "invalid type: floating point `12.0`, expected i64 at line 1 column 16"},
      {R"({"revision":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 31"},
      {R"({"revision":null})", "invalid type: null, expected i64 at line 1 column 16"},
      {R"({"revision":{}})", "invalid type: map, expected i64 at line 1 column 12"},
      {"{\n  \"revision\": \"x\"\n}", "invalid type: string \"x\", expected i64 at line 2 column 17"},
      {R"({"revision":1,"change_set":{"id":"a"}})", "missing field `number` at line 1 column 37"},
      {R"({"revision":1,"change_set":{"number":2}})", "missing field `id` at line 1 column 39"},
      {R"({"revision":1,"change_set":{}})", "missing field `id` at line 1 column 29"},
      {R"({"revision":1,"change_set":{"id":5,"number":2}})",
       "invalid type: integer `5`, expected a string at line 1 column 34"},
      {R"({"revision":1,"change_set":{"id":"a","number":2,"state":7}})",
       "invalid type: integer `7`, expected a string at line 1 column 57"},
      {R"({"revision":1,"change_set":5})",
       "invalid type: integer `5`, expected struct ChangeSetRef at line 1 column 28"},
      {R"({"revision":1,"change_set":["a"]})",
       "invalid length 1, expected struct ChangeSetRef with 3 elements at line 1 column 32"},
      {"[]", "invalid length 0, expected struct BaseInfo with 2 elements at line 1 column 2"},
      {"[1, null, 3]", "trailing characters at line 1 column 11"},
      {"\"12\"", "invalid type: string \"12\", expected struct BaseInfo at line 1 column 4"},
      {"12", "invalid type: integer `12`, expected struct BaseInfo at line 1 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"revision":1} x)", "trailing characters at line 1 column 16"},
      {R"({"revision":1} {})", "trailing characters at line 1 column 16"},
      {R"({"revision":1,"x":[1,}})", "expected value at line 1 column 22"},
      {R"({"revision":1,})", "trailing comma at line 1 column 15"},
      {R"({"revision":1)", "EOF while parsing an object at line 1 column 13"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(failure(parse_base_info(text)), message) << text;
  }
}

TEST(BaseInfo, DeepNestingStopsAtTheLimit) {
  // Behind an unknown key the skipped value meets the nesting limit.
  std::string behind_key = R"({"revision":1,"x":)" + nested_arrays(200) + "}";
  EXPECT_EQ(failure(parse_base_info(behind_key)), "recursion limit exceeded at line 1 column 146");
  // At the top the array form reads its first element as the revision.
  EXPECT_EQ(failure(parse_base_info(nested_arrays(200))), "invalid type: sequence, expected i64 at line 1 column 1");
}

TEST(BaseInfo, WrittenTextHasTheFixedLayout) {
  EXPECT_EQ(base_info_json_text({12, std::nullopt}), "{\n  \"revision\": 12\n}\n");
  EXPECT_EQ(base_info_json_text({12, ChangeSetRef{"0190-ab", 3, "open"}}),
            "{\n"
            "  \"revision\": 12,\n"
            "  \"change_set\": {\n"
            "    \"id\": \"0190-ab\",\n"
            "    \"number\": 3,\n"
            "    \"state\": \"open\"\n"
            "  }\n"
            "}\n");
  EXPECT_EQ(base_info_json_text({-1, ChangeSetRef{"a\"b\\é\n", 3, std::nullopt}}),
            "{\n"
            "  \"revision\": -1,\n"
            "  \"change_set\": {\n"
            "    \"id\": \"a\\\"b\\\\é\\n\",\n"
            "    \"number\": 3\n"
            "  }\n"
            "}\n");
}

TEST(BaseInfo, WrittenTextReadsBack) {
  const BaseInfo records[] = {
      {12, std::nullopt},
      {INT64_MIN, ChangeSetRef{"x\ty\u00e9", INT64_MAX, "merged"}},
      {7, ChangeSetRef{"", -1, std::nullopt}},
  };
  for (const BaseInfo& record : records) {
    auto read = parse_base_info(base_info_json_text(record));
    ASSERT_TRUE(read.ok()) << failure(read);
    EXPECT_EQ(*read, record);
  }
}

}  // namespace
}  // namespace qm
