#include "qm-commands/cmds/explain_view.h"

#include <gtest/gtest.h>

#include <memory>

#include "qm-core/io.h"

namespace qm {
namespace {

std::string explain_text(const char* answer) { return format_explain_rows(read_explain_rows(Json::parse(answer))); }

TEST(ExplainView, TwoEntriesWithWinnersAndOverriddenSources) {
  const char* answer = R"({"entries": [
    {"path": "outputs.influxdb.timeout", "value": 10,
     "winner": {"object": "prod", "precedence": 50, "file": "layers/prod.toml",
                "via": "bundle prod", "via_file": "bundles/prod.toml", "directive": "set", "value": 10},
     "overridden": [{"precedence": 10, "file": "layers/base.toml", "value": 5}]},
    {"path": "inputs.cpu.percpu",
     "winner": {"file": "routes/prod.toml", "directive": "remove"},
     "overridden": [{"precedence": 10, "file": "layers/base.toml", "value": true}]}
  ]})";
  EXPECT_EQ(explain_text(answer),
            "outputs.influxdb.timeout = 10\n"
            "  \u2190 bundles/prod.toml via layers/prod.toml  (50) 10\n"
            "  \u2190 layers/base.toml  (10) 5\n"
            "inputs.cpu.percpu = (removed)\n"
            "  \u2190 routes/prod.toml  (route, remove)\n"
            "  \u2190 layers/base.toml  (10) true\n");
}

TEST(ExplainView, SourceAnnotations) {
  const std::pair<const char*, std::string_view> cases[] = {
      {R"({"file": "a.toml"})", "  \u2190 a.toml  (route)\n"},
      {R"({"file": "a.toml", "precedence": 10, "directive": "append"})", "  \u2190 a.toml  (10, append)\n"},
      {R"({"file": "a.toml", "precedence": 10, "directive": "set"})", "  \u2190 a.toml  (10)\n"},
      {R"({"file": "a.toml", "directive": "absent"})", "  \u2190 a.toml  (route)\n"},
      {R"({"file": "a.toml", "directive": "Set"})", "  \u2190 a.toml  (route, Set)\n"},
      {R"({"file": "a.toml", "precedence": 10, "directive": ""})", "  \u2190 a.toml  (10, )\n"},
      {R"({"file": "a.toml", "precedence": 10.0})", "  \u2190 a.toml  (route)\n"},
      {R"({"file": "a.toml", "precedence": -3})", "  \u2190 a.toml  (-3)\n"},
      {R"({"file": "a.toml", "precedence": 9223372036854775808})", "  \u2190 a.toml  (route)\n"},
      {R"({"file": "a.toml", "precedence": "10", "directive": 5})", "  \u2190 a.toml  (route)\n"},
      {R"({"file": "a.toml", "via_file": ""})", "  \u2190  via a.toml  (route)\n"},
      {R"({"via_file": "b.toml"})", "  \u2190 b.toml via   (route)\n"},
      {R"({"file": 3, "via_file": 4})", "  \u2190   (route)\n"},
      {R"({"file": "a.toml", "value": null})", "  \u2190 a.toml  (route)\n"},
      {R"({"file": "a.toml", "value": {"b": [1, "x"], "a": 1.5}})",
       "  \u2190 a.toml  (route) { a = 1.5, b = [1, \"x\"] }\n"},
      {R"("layers/a.toml")", "  \u2190   (route)\n"},
      {R"(7)", "  \u2190   (route)\n"},
  };
  for (const auto& [winner, line] : cases) {
    std::string answer = std::string(R"({"entries": [{"path": "k", "value": 1, "winner": )") + winner + "}]}";
    EXPECT_EQ(explain_text(answer.c_str()), "k = 1\n" + std::string(line)) << winner;
  }
}

TEST(ExplainView, ValueLines) {
  const std::pair<const char*, std::string_view> cases[] = {
      {R"({"path": "a.b", "winner": {"file": "x", "value": 3}})", "a.b = (removed)\n  \u2190 x  (route) 3\n"},
      {R"({"path": "a.b", "value": null, "winner": null})", "a.b = (removed)\n"},
      {R"({"path": "a.b", "value": "s", "winner": null, "overridden": {"file": "x"}})", "a.b = \"s\"\n"},
      {R"({"path": 5, "value": [1, 2]})", " = [1, 2]\n"},
      {R"({"value": {}})", " = {}\n"},
      {R"({"path": "t", "value": true, "overridden": [{"file": "x"}, "y"]})",
       "t = true\n  \u2190 x  (route)\n  \u2190   (route)\n"},
  };
  for (const auto& [entry, text] : cases) {
    std::string answer = std::string(R"({"entries": [)") + entry + "]}";
    EXPECT_EQ(explain_text(answer.c_str()), text) << entry;
  }
}

TEST(ExplainView, AnswersWithoutEntriesGiveNoText) {
  for (const char* answer : {R"({})", R"({"entries": {}})", R"({"entries": []})", R"([1])", R"(null)"}) {
    EXPECT_EQ(explain_text(answer), "") << answer;
  }
  EXPECT_EQ(format_explain_rows({}), "");
}

TEST(ExplainView, RowsKeepTheServicesOrder) {
  auto rows = read_explain_rows(Json::parse(R"({"entries": [{"path": "z"}, {"path": "a"}, 3]})"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].path, "z");
  EXPECT_EQ(rows[1].path, "a");
  EXPECT_EQ(rows[2], ExplainRow{});
}

TEST(ExplainView, PrintsTheProvenanceTextOrTheAnswerAsJson) {
  const Json answer = Json::parse(R"({"entries": [{"path": "a", "value": 1}]})");
  for (bool json : {false, true}) {
    CommandContext ctx;
    auto out = std::make_unique<StringWriter>();
    StringWriter* written = out.get();
    ctx.out = std::move(out);
    ctx.json = json;
    ASSERT_TRUE(print_explain(ctx, answer).ok());
    EXPECT_EQ(
        written->text(),
        json ? "{\n  \"entries\": [\n    {\n      \"path\": \"a\",\n      \"value\": 1\n    }\n  ]\n}\n" : "a = 1\n");
  }
}

TEST(ExplainView, SourceFields) {
  ExplainSource source = read_explain_source(Json::parse(
      R"({"precedence": 50, "file": "layers/prod.toml", "via_file": "bundles/prod.toml",
          "directive": "replace", "value": [1], "object": "prod"})"));
  EXPECT_EQ(source.precedence, 50);
  EXPECT_EQ(source.file, "layers/prod.toml");
  EXPECT_EQ(source.via_file, "bundles/prod.toml");
  EXPECT_EQ(source.directive, "replace");
  EXPECT_EQ(source.value, Json::parse("[1]"));
  EXPECT_EQ(read_explain_source(Json("x")), ExplainSource{});
}

}  // namespace
}  // namespace qm
