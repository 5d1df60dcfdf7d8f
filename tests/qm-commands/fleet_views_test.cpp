#include "qm-commands/cmds/fleet_views.h"

#include <gtest/gtest.h>

#include <string>

#include "captured_context.h"

namespace qm {
namespace {

TEST(RevisionText, RevisionAndShortHash) {
  struct Case {
    const char* revision;
    const char* text;
  };
  const Case cases[] = {
      {R"({"revision": 7, "hash": "0123456789abcdef0123456789abcdef01234567"})", "r7 0123456789ab"},
      {R"({"revision": -2, "hash": "abc"})", "r-2 abc"},
      {R"({"revision": 7})", "r7 -"},
      {R"({"revision": 7.5, "hash": "0123456789abcdef"})", "0123456789ab"},
      {R"({"revision": "7", "hash": 12})", "-"},
      {R"({"revision": 9223372036854775808, "hash": "h"})", "h"},
      {R"("r7")", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.revision);
    EXPECT_EQ(revision_text(Json::parse(c.revision)), c.text);
  }
}

// The lines of the detail view that depend on what the agent carries; the
// fixed lines are covered end to end.
TEST(ShowAgent, OptionalLinesAndDerivedValues) {
  struct Case {
    const char* agent;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {R"({"quarantined": true, "quarantine_reason": "leak", "pending_approval": true, "flags": ["a", "b"]})",
       {"quarantined:      yes: leak\n", "pending approval: yes\n", "flags:            a,b\n"},
       {"pin:", "rollout:"}},
      {R"({"quarantined": "yes", "pin_id": null, "rollout_id": "RO-3", "flags": {"x": 1}})",
       {"quarantined:      no\n", "pending approval: -\n", "rollout:          RO-3\n", "flags:            x=1\n"},
       {"pin:"}},
      {R"({"flags": [], "health": "ok", "health_message": null, "sync": "drift", "sync_reason": "pin"})",
       {"health:           ok\n", "sync:             drift (pin)\n", "desired:          -\n"},
       {"flags:", "pin:", "rollout:"}},
      {R"({"flags": {}, "desired": {"hash": null}})", {"desired:          -\n"}, {"flags:"}},
      {R"([1])", {"host:             -\n", "quarantined:      no\n"}, {"flags:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.agent);
    const std::string view = show_agent(Json::parse(c.agent));
    for (const auto& line : c.present) EXPECT_NE(view.find(line), std::string::npos) << line << "\n" << view;
    for (const auto& label : c.absent) EXPECT_EQ(view.find("\n" + label), std::string::npos) << label << "\n" << view;
  }
}

TEST(RenderAgentRows, AnythingButAnArrayIsTheHeaderAlone) {
  const std::string header = "HOST  KIND  VERSION  HEALTH  SYNC  DESIRED  APPLIED  FLAGS\n";
  EXPECT_EQ(render_agent_rows(Json()), header);
  EXPECT_EQ(render_agent_rows(Json::parse(R"({"host_name": "x"})")), header);
  EXPECT_EQ(render_agent_rows(Json::parse(R"(["x"])")),
            header + "-     -     -        -       -     -        -        -\n");
}

TEST(ShowHost, LabelsAsAnObjectAndNoLayers) {
  const std::string view = show_host(Json::parse(R"({"name": "h", "labels": {"env": "prod"}, "layers": []})"));
  EXPECT_NE(view.find("labels:\nKEY  VALUE  SOURCE\nenv  prod   -\n"), std::string::npos) << view;
  EXPECT_NE(view.find("\nagents:\nHOST "), std::string::npos) << view;
  EXPECT_TRUE(view.ends_with("\n\nlayers:\n-\n")) << view;
}

TEST(PrintOkMessage, TextAndJson) {
  Streams text;
  ASSERT_TRUE(print_ok_message(text.ctx, "forgot host h").ok());
  EXPECT_EQ(text.out->text(), "forgot host h\n");
  Streams json;
  json.ctx.json = true;
  ASSERT_TRUE(print_ok_message(json.ctx, "forgot host h").ok());
  EXPECT_EQ(json.out->text(), "{\n  \"message\": \"forgot host h\",\n  \"ok\": true\n}\n");
}

}  // namespace
}  // namespace qm
