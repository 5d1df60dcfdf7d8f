#include "qm-commands/cmds/changeset_view.h"

#include <gtest/gtest.h>

#include <memory>

#include "captured_context.h"
#include "support/fake_transport.h"

namespace qm {
namespace {

Json parse(const char* text) { return Json::parse(text); }

TEST(ChangeSetLinks, PathAndLink) {
  EXPECT_EQ(change_set_api_path("a b/c"), "/api/v1/change-sets/a%20b%2Fc");
  Streams s;
  s.ctx.transport = std::make_shared<FakeTransport>("https://q.example//");
  EXPECT_EQ(change_set_web_link(s.ctx, Json(7)), "https://q.example/change-sets/7");
  s.ctx.transport = std::make_shared<FakeTransport>(std::nullopt);
  EXPECT_EQ(change_set_web_link(s.ctx, Json(7)), "/change-sets/7");
}

TEST(ChangeSetViews, OneLineResults) {
  Streams s;
  const Json cs = parse(R"({"number":7})");
  ASSERT_TRUE(print_review_recorded(s.ctx, parse(R"({"decision":"comment"})"), cs).ok());
  ASSERT_TRUE(print_merge_result(s.ctx, parse(R"({"revision":13})"), cs).ok());
  ASSERT_TRUE(print_submit_result(s.ctx,
                                  parse(R"({"number":7,"state":"in_review","approved":true,"validation":{"diagnostics":[
                                    {"level":"spec","severity":"warning","code":"w","message":"note"}]}})"),
                                  "L")
                  .ok());
  ASSERT_TRUE(print_change_set_validation(s.ctx, parse(R"({"number":7,"validation":{"diagnostics":[1,
    {"level":"schema","severity":"error","code":"e","message":"bad","file":"layers/a.toml","line":3}]}})"),
                                          false)
                  .ok());
  EXPECT_EQ(s.out->text(),
            "comment CS-7 as -\n"
            "merged CS-7 as r13\n"
            "warning [spec] note (w)\nCS-7 in_review, approved\nL\n"
            "error [schema] layers/a.toml:3: bad (e)\nCS-7: validation failed\n");
}

TEST(ChangeSetViews, ShowLeavesOutWhatTheAnswerLacks) {
  const Json bare = parse(R"({"number":3,"title":"t"})");
  EXPECT_EQ(show_change_set(bare, parse("{}"), "L"),
            "CS-3 t\nchange set:    -\nstate:         -\nauthor:        -\nbase:          -\nfiles changed: -\n"
            "validated:     -\napproved:      -\nfiles:         -\nlink:          L\n");
  const Json full = parse(R"({"number":3,"title":"t","files":[{"path":"layers/a.toml"},"routes/r.toml"],
    "validation":{"diagnostics":[{"level":"spec","severity":"error","code":"c","message":"m"}]},
    "impact":{"hosts":4,"agents":5},"requirements":[{"team":"ops","approvals":1}]})");
  const std::string text = show_change_set(full, parse("[]"), "L");
  EXPECT_NE(text.find("files:         layers/a.toml, routes/r.toml\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\ndiagnostics:\n  error [spec] m (c)\n"
                      "\nimpact:\nagents: 5\nhosts:  4\n"
                      "\nrequirements:\nAPPROVALS  TEAM\n1          ops\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("reviews:"), std::string::npos);
}

TEST(ChangeSetViews, JsonModePrintsTheValue) {
  Streams s;
  s.ctx.json = true;
  ASSERT_TRUE(print_merge_result(s.ctx, parse(R"({"revision":13})"), parse("{}")).ok());
  ASSERT_TRUE(print_operation_id(s.ctx, parse(R"({"id":"op"})")).ok());
  EXPECT_EQ(s.out->text(), "{\n  \"revision\": 13\n}\n{\n  \"id\": \"op\"\n}\n");
}

}  // namespace
}  // namespace qm
