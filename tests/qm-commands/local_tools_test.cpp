#include "qm-commands/cmds/local_tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qm-commands/cmds/catalog_fetch.h"

namespace qm {
namespace {

wasm::Metric metric(std::map<std::string, std::string> tags, std::map<std::string, Json> fields) {
  return wasm::Metric{"m", std::move(tags), std::move(fields), "t"};
}

TEST(ParserSummary, CountsKeysTypesAndErrors) {
  std::vector<wasm::SampleResult> results = {
      {"a", {metric({{"cpu0", "x"}, {"Zeta", "y"}}, {{"f", 1}, {"g", Json()}, {"n", -5}})}, "", {}, ""},
      {"b", {metric({{"cpu", "z"}}, {{"f", 1.5}, {"g", "s"}, {"n", 5}, {"alpha", true}})}, "", {}, std::nullopt},
      {"c", {}, "", {}, "failed"},
  };
  EXPECT_EQ(summarize_parser_results(results),
            Json::parse(R"({"errors":2,"field_keys":["alpha","f","g","n"],"metrics":2,
                "tag_keys":["Zeta","cpu","cpu0"],"type_conflicts":{"f":["float","integer"],"g":["other","string"]}})"));
  EXPECT_EQ(summarize_parser_results({}),
            Json::parse(R"({"errors":0,"field_keys":[],"metrics":0,"tag_keys":[],"type_conflicts":{}})"));
}

TEST(SampleName, IsTheFinalComponentAsWritten) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.json", "a.json"},
      {"dir/b.json", "b.json"},
      {"dir/b.json/", "b.json"},
      {"a/..", ""},
      {"/", ""},
      {".", ""},
      {"x/./y", "y"},
      {"bad\xff", "bad\xef\xbf\xbd"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(sample_name(path), name) << path;
}

TEST(VrlEvents, ArrayValueOrJsonLines) {
  struct Case {
    std::string text;
    std::string events;  // as a JSON array
  };
  const std::vector<Case> cases = {
      {"[1,{\"b\":1,\"a\":2}]", R"([1,{"a":2,"b":1}])"},
      {"{\"a\":1}", R"([{"a":1}])"},
      {"\"text\"", R"(["text"])"},
      {"{\"a\":1}\n{\"a\":2}\r\n", R"([{"a":1},{"a":2}])"},
      {"[1]\n[2]\n", R"([[1],[2]])"},
      {"", "[]"},
      {"\n  \n", "[]"},
  };
  for (const auto& c : cases) {
    auto events = read_vrl_events("e.json", c.text);
    ASSERT_TRUE(events.ok()) << c.text << ": " << events.error().display();
    EXPECT_EQ(Json(*events), Json::parse(c.events)) << c.text;
  }
  auto bad = read_vrl_events("dir/e.json", "{\"a\":1}\n\n{oops\n");
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().is<UsageError>());
  EXPECT_TRUE(bad.error().display().starts_with("dir/e.json:3: ")) << bad.error().display();
}

TEST(CatalogFetch, RecordNamesAndAgentVersions) {
  EXPECT_EQ(digest_record_name("telegraf", "1.30.0", "parsers"), "telegraf-1.30.0-parsers.sha256");
  EXPECT_EQ(digest_record_name("vector", "a/b\\c", "vrl"), "vector-a_b_c-vrl.sha256");
  Json items = Json::parse(R"([{"agent_kind":"telegraf","version":"1"},{"agent_kind":"vector","version":"2"},
      {"agent_kind":"telegraf","version":""},{"agent_kind":"telegraf","version":3},7,{"version":"4"}])");
  EXPECT_EQ(collect_agent_kind_versions(items, "telegraf"), (std::vector<std::string>{"1", ""}));
}

}  // namespace
}  // namespace qm
