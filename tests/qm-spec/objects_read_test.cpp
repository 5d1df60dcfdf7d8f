// The reading engine: key-path text, the tracked-read message, lists of
// texts and the Metadata record read without a path.
#include <gtest/gtest.h>

#include "objects_test_util.h"

namespace qm {
namespace {

using testing::message_of;
using testing::toml;

PathSegment key(const char* text) { return PathSegment::at_key(text); }
PathSegment index(std::uint64_t i) { return PathSegment::at_index(i); }

TEST(KeyPathText, SegmentsJoinAsWritten) {
  struct Case {
    KeyPath path;
    const char* text;
  };
  const Case cases[] = {
      {{}, "."},
      {{{key("stages"), index(0), key("bakeTime")}}, "stages[0].bakeTime"},
      {{{index(2)}}, "[2]"},
      {{{index(0), index(1)}}, "[0][1]"},
      {{{key("label"), key("a.b")}}, "label.a.b"},
      {{{key("x"), PathSegment::unknown()}}, "x.?"},
      {{{key("minAssurance"), PathSegment::at_variant("high")}}, "minAssurance.high"},
      {{{key("")}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_key_path(c.path), c.text);
}

TEST(KeyPathText, ReadErrorShowsThePathUnlessItIsTheRoot) {
  EXPECT_EQ(format_read_error(TrackedReadError({}, "missing field `grant`")), "missing field `grant`");
  EXPECT_EQ(format_read_error(TrackedReadError({{key("grant")}}, "selector must be a table")),
            "grant: selector must be a table");
  // A single key "." prints as the root; an empty key leaves ": " in front.
  EXPECT_EQ(format_read_error(TrackedReadError({{key(".")}}, "m")), "m");
  EXPECT_EQ(format_read_error(TrackedReadError({{key("")}}, "m")), ": m");
}

TEST(PathTracker, KeepsTheFirstRecordedPath) {
  ReadPosition position;
  PathTracker tracker;
  position.push(key("stages"));
  position.push(index(1));
  record_error_path(tracker, position);
  position.pop();
  record_error_path(tracker, position);
  EXPECT_EQ(fmt_key_path(tracker.take()), "stages[1]");
}

TEST(StringList, TrackedFailuresCarryTheElementIndex) {
  auto bad_element = deserialize_tracked_string_list(Json::array({"a", "b", 5}));
  ASSERT_FALSE(bad_element.ok());
  const auto* tracked = bad_element.error().find<TrackedReadError>();
  ASSERT_NE(tracked, nullptr);
  EXPECT_EQ(tracked->path(), KeyPath{{index(2)}});
  EXPECT_EQ(tracked->text(), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(bad_element.error().display(), "[2]: invalid type: integer `5`, expected a string");

  EXPECT_EQ(message_of(value_to_string_list(Json::object())), "invalid type: map, expected a sequence");
  EXPECT_EQ(message_of(value_to_string_list(Json::array())), "ok");
  auto read = value_to_string_list(Json::array({"a", "", "a"}));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, (std::vector<std::string>{"a", "", "a"}));
}

TEST(StringList, LongListsAreReadWhole) {
  Json list = Json::array();
  for (int i = 0; i < 70000; ++i) list.push_back("x");
  auto read = value_to_string_list(list);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->size(), 70000u);
}

TEST(Metadata, MessagesCarryNoPath) {
  struct Case {
    Json value;
    const char* expected;
  };
  const Case cases[] = {
      {toml("name = \"x\"\nowner = \"platform\""), "ok"},
      {toml("name = \"x\""), "missing field `owner`"},
      {toml("description = \"d\""), "missing field `name`"},
      {toml("name = \"x\"\nowner = \"p\"\nteam = 1"),
       "unknown field `team`, expected one of `name`, `owner`, `description`, `labels`"},
      {toml("team = 1"), "unknown field `team`, expected one of `name`, `owner`, `description`, `labels`"},
      {toml("name = \"x\"\nowner = \"p\"\ndescription = 5"), "invalid type: integer `5`, expected a string"},
      {toml("name = \"x\"\nowner = \"p\"\nlabels = { env = \"prod\", tier = 2 }"),
       "invalid type: integer `2`, expected a string"},
      {toml("name = \"x\"\nowner = \"p\"\nlabels = [\"a\"]"), "invalid type: sequence, expected a map"},
      {Json(5), "invalid type: integer `5`, expected struct Metadata"},
      {Json("x"), "invalid type: string \"x\", expected struct Metadata"},
      {Json::array(), "invalid length 0, expected struct Metadata with 4 elements"},
      {Json::array({"x"}), "invalid length 1, expected struct Metadata with 4 elements"},
      {Json::array({"x", "p"}), "ok"},
      {Json::array({"x", "p", "d", Json::object(), 1}), "invalid length 5, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_of(deserialize_metadata_from_value(c.value)), c.expected) << c.value.dump();
  }
}

TEST(Metadata, FieldsAsWritten) {
  auto read =
      deserialize_metadata_from_value(toml("name = \"cpu\"\nowner = \"platform\"\nlabels = { env = \"prod\" }"));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->name, "cpu");
  EXPECT_EQ(read->owner, "platform");
  EXPECT_FALSE(read->description.has_value());
  EXPECT_EQ(read->labels, (std::map<std::string, std::string>{{"env", "prod"}}));
}

TEST(TrackedJsonValue, CopiesEveryKindUnchanged) {
  Json value = Json::parse(R"({"a":[1,-2,2.5,true,null,"x"],"b":{"c":{}}})");
  ReadContext context;
  Json copy;
  ASSERT_TRUE(read_value(value, copy, context).ok());
  EXPECT_EQ(copy, value);
  EXPECT_TRUE(copy["a"][0].is_number_unsigned());
  EXPECT_TRUE(copy["a"][1].is_number_integer());
  EXPECT_TRUE(copy["a"][2].is_number_float());
  EXPECT_FALSE(context.tracker.has_path());
}

TEST(TrackedJsonValue, NonFiniteNumberReadsAsNull) {
  ReadContext context;
  Json copy;
  ASSERT_TRUE(read_value(Json(std::numeric_limits<double>::infinity()), copy, context).ok());
  EXPECT_TRUE(copy.is_null());
}

}  // namespace
}  // namespace qm
