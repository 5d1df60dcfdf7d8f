#include "qm-commands/cmds/rollout_view.h"

#include <gtest/gtest.h>

#include <memory>

#include "qm-core/io.h"

namespace qm {
namespace {

const char* const kHaltedRollout = R"({
  "id": "ro-12", "number": 12, "agent_kind": "telegraf", "state": "halted",
  "halt_reason": "guardrail breached", "from_revision": 41, "to_revision": 42,
  "change_sets": [7, 9], "policy": "default",
  "created_at": "2025-03-04T10:11:12.345678Z", "created_by": "alice",
  "stages": [
    {"idx": 0, "name": "canary", "state": "done", "agents_applied": 2, "agents_total": 2,
     "bake_time": "10m",
     "guardrails": [{"name": "minInSyncRatio", "value": 1, "threshold": 0.95, "ok": true}]},
    {"idx": 1, "name": "all", "state": "halted", "agents_applied": 5, "agents_total": 40,
     "guardrails": [{"name": "minInSyncRatio", "value": 0.5, "threshold": 0.95, "ok": false},
                    {"name": "maxNotReporting", "threshold": 3}]}
  ]
})";

TEST(RolloutView, HaltedRolloutWithTwoStages) {
  EXPECT_EQ(show_rollout(Json::parse(kHaltedRollout)),
            "rollout:     RO-12 telegraf\n"
            "state:       halted: guardrail breached\n"
            "revisions:   r41 \u2192 r42\n"
            "change sets: CS-7, CS-9\n"
            "policy:      default\n"
            "created:     2025-03-04T10:11:12Z by alice\n"
            "\n"
            "#  STAGE   STATE   APPLIED  BAKE  GUARDRAILS\n"
            "0  canary  done    2/2      10m   minInSyncRatio 1.00/0.95 ok\n"
            "1  all     halted  5/40     -     minInSyncRatio 0.50/0.95 BREACHED; maxNotReporting -/3 ?\n");
}

TEST(RolloutView, EmptyObjectGivesTheFallbacksAndNoTable) {
  EXPECT_EQ(show_rollout(Json::object()),
            "rollout:     RO-null -\n"
            "state:       -\n"
            "revisions:   rnull \u2192 rnull\n"
            "change sets: -\n"
            "policy:      -\n"
            "created:     - by -\n");
  EXPECT_EQ(show_rollout(Json("not an object")), show_rollout(Json::object()));
}

// The line of the field block with the given label.
std::string field_line(const Json& rollout, std::string_view label) {
  std::string text = show_rollout(rollout);
  size_t at = text.find(std::string(label) + ":");
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('\n', at) - at);
}

TEST(RolloutView, FieldLinesFollowTheMembersTypes) {
  struct Case {
    const char* rollout;
    std::string_view label;
    std::string_view line;
  };
  const Case cases[] = {
      {R"({"agent_kind": "vector"})", "rollout", "rollout:     RO-null vector"},
      {R"({"number": 3})", "rollout", "rollout:     RO-3 -"},
      {R"({"state": "halted", "halt_reason": null})", "state", "state:       halted"},
      {R"({"state": "halted", "halt_reason": ""})", "state", "state:       halted: "},
      {R"({"state": "halted", "halt_reason": 5})", "state", "state:       halted"},
      {R"({"from_revision": "41", "to_revision": 42})", "revisions", "revisions:   r\"41\" \u2192 r42"},
      {R"({"change_sets": []})", "change sets", "change sets: -"},
      {R"({"change_sets": "7"})", "change sets", "change sets: -"},
      {R"({"change_sets": ["a1", 7]})", "change sets", "change sets: CS-\"a1\", CS-7"},
      {R"({"created_at": "2025-03-04T10:11:12Z", "created_by": "bob"})", "created",
       "created:     2025-03-04T10:11:12Z by bob"},
      {R"({"created_at": "2025-03-04T10:11:12+02:00"})", "created", "created:     2025-03-04T10:11:12Z by -"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(field_line(Json::parse(c.rollout), c.label), c.line) << c.rollout;
  }
}

TEST(RolloutView, NoStagesMeansNoTable) {
  for (const char* stages : {R"({"stages": []})", R"({"stages": {}})", R"({"stages": null})"}) {
    EXPECT_EQ(show_rollout(Json::parse(stages)), show_rollout(Json::object())) << stages;
  }
}

TEST(RolloutView, StageThatIsNotAnObjectGivesDashesAndZeroCounts) {
  const std::vector<std::string> cells{"-", "-", "-", "0/0", "-", "-"};
  EXPECT_EQ(stage_row_cells(Json(5)), cells);
  EXPECT_EQ(show_rollout(Json::parse(R"({"stages": [5]})")), show_rollout(Json::object()) +
                                                                 "\n"
                                                                 "#  STAGE  STATE  APPLIED  BAKE  GUARDRAILS\n"
                                                                 "-  -      -      0/0      -     -\n");
}

TEST(RolloutView, AppliedCopiesSignedCountersOnly) {
  const std::pair<const char*, std::string_view> cases[] = {
      {R"({"agents_applied": 5, "agents_total": 40})", "5/40"},
      {R"({"agents_applied": 3})", "3/0"},
      {R"({"agents_applied": 5, "agents_total": 12.0})", "5/0"},
      {R"({"agents_applied": "5", "agents_total": true})", "0/0"},
      {R"({"agents_applied": -2, "agents_total": 9223372036854775807})", "-2/9223372036854775807"},
      {R"({"agents_applied": 9223372036854775808, "agents_total": 1})", "0/1"},
  };
  for (const auto& [stage, applied] : cases) {
    EXPECT_EQ(stage_row_cells(Json::parse(stage))[3], applied) << stage;
  }
}

TEST(RolloutView, GuardrailTextCopiesTheVerdict) {
  const std::pair<const char*, std::string_view> cases[] = {
      {R"({"name": "minInSyncRatio", "value": 1, "threshold": 0.95, "ok": true})", "minInSyncRatio 1.00/0.95 ok"},
      {R"({"name": "r", "value": 0.5, "threshold": 0.95, "ok": false})", "r 0.50/0.95 BREACHED"},
      {R"({"name": "r", "value": 0.955, "threshold": 1, "ok": true})", "r 0.95/1 ok"},
      {R"({"name": "r", "value": 2.0e3, "threshold": "x", "ok": true})", "r 2000.00/x ok"},
      {R"({"name": "r", "value": -0.004, "ok": true})", "r -0.00/- ok"},
      {R"({"name": "r", "value": "0.5", "threshold": 3, "ok": "true"})", "r -/3 ?"},
      {R"({"name": "r", "value": 0.5, "threshold": 3, "ok": null})", "r 0.50/3 ?"},
      {R"({"value": 0.5, "threshold": 3, "ok": true})", " 0.50/3 ok"},
      {R"({"name": 7, "ok": false})", " -/- BREACHED"},
      {R"([])", " -/- ?"},
  };
  for (const auto& [guardrail, text] : cases) {
    EXPECT_EQ(guardrail_text(Json::parse(guardrail)), text) << guardrail;
  }
}

TEST(RolloutView, GuardrailsCellJoinsOrSaysNone) {
  EXPECT_EQ(stage_row_cells(Json::parse(R"({"guardrails": []})"))[5], "-");
  EXPECT_EQ(stage_row_cells(Json::parse(R"({"guardrails": {"name": "x"}})"))[5], "-");
  EXPECT_EQ(stage_row_cells(Json::parse(R"({"guardrails": [{"name": "a"}, 1]})"))[5], "a -/- ?;  -/- ?");
}

TEST(RolloutView, ChangeSetTextsUseCompactJson) {
  const Json elements = Json::parse(R"([7, "a1", {"b": [1, 2]}, null])");
  const std::vector<std::string> expected{"CS-7", "CS-\"a1\"", "CS-{\"b\":[1,2]}", "CS-null"};
  EXPECT_EQ(change_set_texts(elements.get_ref<const Json::array_t&>()), expected);
}

TEST(RolloutView, PrintsTheTextUnchangedOrTheObjectAsJson) {
  const Json rollout = Json::parse(R"({"state": "done", "number": 3})");
  for (bool json : {false, true}) {
    CommandContext ctx;
    auto out = std::make_unique<StringWriter>();
    StringWriter* written = out.get();
    ctx.out = std::move(out);
    ctx.json = json;
    ASSERT_TRUE(print_rollout(ctx, rollout).ok());
    EXPECT_EQ(written->text(), json ? "{\n  \"number\": 3,\n  \"state\": \"done\"\n}\n"
                                    : "rollout:     RO-3 -\n"
                                      "state:       done\n"
                                      "revisions:   rnull \u2192 rnull\n"
                                      "change sets: -\n"
                                      "policy:      -\n"
                                      "created:     - by -\n");
  }
}

TEST(RolloutView, ApiPathKeepsTheIdOneSegment) {
  EXPECT_EQ(rollout_api_path("a b"), "/api/v1/rollouts/a%20b");
  EXPECT_EQ(rollout_api_path("ro-12"), "/api/v1/rollouts/ro-12");
  EXPECT_EQ(rollout_api_path("a/b?c"), "/api/v1/rollouts/a%2Fb%3Fc");
}

}  // namespace
}  // namespace qm
