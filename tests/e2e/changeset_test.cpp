// The change-set and preview commands through the binary against the fake
// service: what submit sends and records, the exit codes of validations, the
// texts of the other subcommands, and the overlay the previews carry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/workcopy_fixture.h"
#include "qm-core/json.h"

namespace qm::test {
namespace {

using ::testing::HasSubstr;

Json parse(const std::string& text) { return Json::parse(text); }

// A change set the fake service keeps: created by POST, read by GET,
// validated and submitted as the test sets it up.
class ChangeSetE2e : public WorkingCopyE2e {
 protected:
  void SetUp() override {
    WorkingCopyE2e::SetUp();
    service.route("POST", "/api/v1/change-sets", [this](const RecordedRequest&) { return answer(change_set.dump()); });
    service.route("GET", "/api/v1/change-sets/cs-7",
                  [this](const RecordedRequest&) { return answer(change_set.dump()); });
    service.route("POST", "/api/v1/change-sets/cs-7/validate",
                  [this](const RecordedRequest&) { return answer(operation.dump()); });
    service.route("POST", "/api/v1/change-sets/cs-7/submit", [](const RecordedRequest&) {
      return answer(R"({"id":"cs-7","number":7,"state":"submitted","approved":false})");
    });
    for (const char* path : {"/api/v1/change-sets/cs-7/rebase", "/api/v1/change-sets/cs-7/files"}) {
      service.route("POST", path, [](const RecordedRequest&) { return answer("{}"); });
      service.route("PATCH", path, [](const RecordedRequest&) { return answer("{}"); });
    }
    service.route("PATCH", "/api/v1/change-sets/cs-7", [](const RecordedRequest&) { return answer("{}"); });
    service.route("GET", "/api/v1/change-sets/cs-7/files", [](const RecordedRequest&) {
      return answer(R"({"items":[{"path":"layers/a.toml"},{"path":"layers/deep/b.toml"},{"path":"routes/r.toml"}]})");
    });
  }

  const RecordedRequest& request(size_t i) { return recorded.at(i); }
  void record() { recorded = service.requests(); }

  Json change_set = parse(R"({"id":"cs-7","number":7,"state":"draft","title":"T","base_revision":12,
    "files_changed":3,"digest":"d-1","validated":true,"validation":{"ok":true,"diagnostics":[]}})");
  Json operation = parse(R"({"id":"op-1","kind":"validation","state":"succeeded"})");
  Json validation = parse(R"({"ok":true,"diagnostics":[]})");
  std::vector<RecordedRequest> recorded;
};

TEST_F(ChangeSetE2e, FirstAndSecondSubmit) {
  pull_r12();
  write_file(ws / "layers/a.toml", layer("a", 3));
  write_file(ws / "layers/new.toml", layer("new"));
  fs::remove(ws / "layers/deep/b.toml");
  ProcessResult first = run({"changeset", "submit", "-m", "T"}, ws);
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.err, "CS-7: 3 file(s)\n");
  EXPECT_EQ(first.out, "CS-7 submitted\n" + service.url() + "/change-sets/7\n");
  ProcessResult status = run({"status"}, ws);
  EXPECT_EQ(status.exit_code, 0) << status.err;
  EXPECT_THAT(status.out, ::testing::StartsWith("r12, CS-7 (submitted)\n"));
  record();
  EXPECT_EQ(targets(),
            (std::vector<std::string>{"POST /api/v1/change-sets", "POST /api/v1/change-sets/cs-7/validate",
                                      "GET /api/v1/change-sets/cs-7", "POST /api/v1/change-sets/cs-7/submit"}));
  EXPECT_EQ(parse(request(0).body), parse(R"({"base_revision":12,"title":"T","changes":[)"
                                          R"({"path":"layers/a.toml","content":)" +
                                          Json(layer("a", 3)).dump() +
                                          R"(},{"path":"layers/deep/b.toml","content":null},)"
                                          R"({"path":"layers/new.toml","content":)" +
                                          Json(layer("new")).dump() + "}]}"));
  EXPECT_EQ(parse(request(3).body), parse(R"({"digest":"d-1"})"));
  EXPECT_EQ(read_file_text((ws / ".quillmarsh/base.json").string()),
            "{\n  \"revision\": 12,\n  \"change_set\": {\n    \"id\": \"cs-7\",\n    \"number\": 7,\n"
            "    \"state\": \"submitted\"\n  }\n}\n");

  // The second submit updates the recorded change set: moved onto the base,
  // its files replaced (b.toml back to its base text now that it is restored),
  // its title set.
  write_file(ws / "layers/deep/b.toml", layer("b"));
  change_set["base_revision"] = 11;
  change_set["title"] = "old";
  service.clear_requests();
  ProcessResult second = run({"changeset", "submit", "-m", "T2"}, ws);
  EXPECT_EQ(second.exit_code, 0) << second.err;
  record();
  EXPECT_EQ(targets(),
            (std::vector<std::string>{"GET /api/v1/change-sets/cs-7", "POST /api/v1/change-sets/cs-7/rebase",
                                      "GET /api/v1/change-sets/cs-7/files?include_content=false",
                                      "PATCH /api/v1/change-sets/cs-7/files", "PATCH /api/v1/change-sets/cs-7",
                                      "GET /api/v1/change-sets/cs-7", "POST /api/v1/change-sets/cs-7/validate",
                                      "GET /api/v1/change-sets/cs-7", "POST /api/v1/change-sets/cs-7/submit"}));
  EXPECT_EQ(parse(request(1).body), parse(R"({"onto":12})"));
  EXPECT_EQ(parse(request(3).body),
            parse(R"({"changes":[{"path":"layers/a.toml","content":)" + Json(layer("a", 3)).dump() +
                  R"(},{"path":"layers/new.toml","content":)" + Json(layer("new")).dump() +
                  R"(},{"path":"layers/deep/b.toml","content":)" + Json(layer("b")).dump() +
                  R"(},{"path":"routes/r.toml","content":"r = 1\n"}]})"));
  EXPECT_EQ(parse(request(4).body), parse(R"({"title":"T2"})"));
}

TEST_F(ChangeSetE2e, SubmitStopsWhereTheValidationSays) {
  pull_r12();
  ProcessResult nothing = run({"changeset", "submit", "-m", "T"}, ws);
  EXPECT_EQ(nothing.exit_code, 2);
  EXPECT_EQ(nothing.err, "error: nothing to submit: the working copy has no changes\n");
  EXPECT_TRUE(service.requests().empty());

  write_file(ws / "layers/a.toml", layer("a", 3));
  change_set["validation"] = parse(R"({"ok":false,"diagnostics":[{"level":"spec","severity":"error",
    "code":"spec.x","message":"bad value","file":"layers/a.toml"}]})");
  ProcessResult failed = run({"changeset", "submit", "-m", "T"}, ws);
  EXPECT_EQ(failed.exit_code, 3) << failed.err;
  EXPECT_THAT(failed.out, HasSubstr("bad value"));
  EXPECT_THAT(failed.out, ::testing::EndsWith("CS-7: validation failed\n"));
  // The change set is recorded once it exists, whatever the validation said.
  EXPECT_THAT(read_file_text((ws / ".quillmarsh/base.json").string()), HasSubstr("\"id\": \"cs-7\""));

  operation = parse(R"({"id":"op-1","state":"failed","error":{"detail":"boom"}})");
  ProcessResult broken = run({"changeset", "submit", "-m", "T"}, ws);
  EXPECT_EQ(broken.exit_code, 1);
  EXPECT_EQ(broken.err, "CS-7: 3 file(s)\nerror: validation failed to run: boom\n");

  service.clear_requests();
  ProcessResult no_wait = run({"--no-wait", "changeset", "submit", "-m", "T"}, ws);
  EXPECT_EQ(no_wait.exit_code, 0) << no_wait.err;
  EXPECT_EQ(no_wait.out,
            "CS-7: validating, operation op-1; submit again to submit\n" + service.url() + "/change-sets/7\n");
  EXPECT_EQ(targets().back(), "POST /api/v1/change-sets/cs-7/validate");

  change_set["files_changed"] = 0;
  ProcessResult empty = run({"changeset", "submit", "-m", "T"}, ws);
  EXPECT_EQ(empty.exit_code, 2);
  EXPECT_EQ(empty.err, "CS-7: 0 file(s)\nerror: nothing to submit: CS-7 has no changes against r12\n");
}

TEST_F(ChangeSetE2e, AGoneOrFinishedChangeSetIsReplaced) {
  pull_r12();
  write_file(ws / "layers/a.toml", layer("a", 3));
  service.route("GET", "/api/v1/change-sets/cs-old", [](const RecordedRequest&) {
    FakeResponse gone = answer(R"({"title":"not found"})");
    gone.status = 404;
    return gone;
  });
  service.route("GET", "/api/v1/change-sets/cs-merged",
                [](const RecordedRequest&) { return answer(R"({"id":"cs-merged","number":5,"state":"merged"})"); });
  for (const char* old : {"cs-old", "cs-merged"}) {
    SCOPED_TRACE(old);
    write_file(ws / ".quillmarsh/base.json",
               std::string(R"({"revision":12,"change_set":{"id":")") + old + R"(","number":5}})");
    service.clear_requests();
    ProcessResult r = run({"changeset", "submit", "-m", "T"}, ws);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto sent = targets();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], std::string("GET /api/v1/change-sets/") + old);
    EXPECT_EQ(sent[1], "POST /api/v1/change-sets");
    EXPECT_THAT(read_file_text((ws / ".quillmarsh/base.json").string()), HasSubstr("\"id\": \"cs-7\""));
  }
}

TEST_F(ChangeSetE2e, ValidateWaitsForTheOperation) {
  operation = parse(R"({"id":"op-1","kind":"validation","state":"queued"})");
  service.route("GET", "/api/v1/operations/op-1", [](const RecordedRequest&) {
    return answer(R"({"id":"op-1","kind":"validation","state":"succeeded"})");
  });
  ProcessResult passed = run({"changeset", "validate", "cs-7"});
  EXPECT_EQ(passed.exit_code, 0) << passed.err;
  EXPECT_EQ(passed.out, "CS-7: validation passed\n");
  EXPECT_EQ(targets(), (std::vector<std::string>{"POST /api/v1/change-sets/cs-7/validate",
                                                 "GET /api/v1/operations/op-1", "GET /api/v1/change-sets/cs-7"}));
  operation["state"] = "succeeded";
  change_set["validated"] = false;
  ProcessResult failed = run({"changeset", "validate", "cs-7"});
  EXPECT_EQ(failed.exit_code, 3);
  EXPECT_EQ(failed.out, "CS-7: validation failed\n");
  ProcessResult no_wait = run({"--no-wait", "changeset", "validate", "cs-7"});
  EXPECT_EQ(no_wait.exit_code, 0);
  EXPECT_EQ(no_wait.out, "op-1\n");
  ProcessResult none = run({"changeset", "validate"});
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_EQ(none.err, "error: no change set given and the working copy has none\n");
}

TEST_F(ChangeSetE2e, ListShowReviewMergeRevertClose) {
  service.route("GET", "/api/v1/me", [](const RecordedRequest&) { return answer(R"({"id":"u-1"})"); });
  service.route("GET", "/api/v1/change-sets", [](const RecordedRequest&) {
    return answer(R"({"items":[{"number":7,"state":"open","approved":false,"validated":true,"author":"ann",
      "base_revision":12,"title":"cpu"}],"next_cursor":null})");
  });
  ProcessResult list = run({"changeset", "list", "--state", "open", "--mine", "--needs-review"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(list.out,
            "CHANGE SET  STATE  APPROVED  VALIDATED  AUTHOR  BASE  TITLE\n"
            "CS-7        open   no        yes        ann     r12   cpu\n");
  EXPECT_EQ(targets(),
            (std::vector<std::string>{
                "GET /api/v1/me", "GET /api/v1/change-sets?state=open&author=u-1&needs_review_by_me=true&limit=1000"}));
  service.route("GET", "/api/v1/me", [](const RecordedRequest&) { return answer(R"({"display_name":"Ann"})"); });
  ProcessResult anonymous = run({"changeset", "list", "--mine"});
  EXPECT_EQ(anonymous.exit_code, 1);
  EXPECT_EQ(anonymous.err, "error: cannot list your change sets: the service did not say who you are\n");
  service.clear_requests();
  EXPECT_EQ(run({"changeset", "list"}).exit_code, 0);
  EXPECT_EQ(targets(), std::vector<std::string>{"GET /api/v1/change-sets?limit=1000"});

  service.route("GET", "/api/v1/change-sets/cs-7/reviews", [](const RecordedRequest&) {
    return answer(R"({"items":[{"reviewer":"bob","decision":"approve","created_at":"2026-12-01T10:00:00Z"}]})");
  });
  ProcessResult show = run({"changeset", "show", "cs-7"});
  EXPECT_EQ(show.exit_code, 0) << show.err;
  EXPECT_EQ(show.out,
            "CS-7 T\n"
            "change set:    cs-7\n"
            "state:         draft\n"
            "author:        -\n"
            "base:          r12\n"
            "files changed: 3\n"
            "validated:     yes\n"
            "approved:      -\n"
            "files:         -\n"
            "link:          " +
                service.url() +
                "/change-sets/7\n"
                "\nreviews:\n"
                "CREATED AT            DECISION  REVIEWER\n"
                "2026-12-01T10:00:00Z  approve   bob\n");
  ProcessResult show_json = run({"-o", "json", "changeset", "show", "cs-7"});
  EXPECT_EQ(parse(show_json.out).at("reviews").at("items").size(), 1u);
  EXPECT_EQ(parse(show_json.out).at("change_set").at("id"), "cs-7");

  service.route("POST", "/api/v1/change-sets/cs-7/reviews",
                [](const RecordedRequest&) { return answer(R"({"decision":"approve","acting_teams":["ops"]})"); });
  service.clear_requests();
  ProcessResult review = run({"changeset", "review", "cs-7", "approve", "--as", "ops", "-m", "ok"});
  EXPECT_EQ(review.exit_code, 0) << review.err;
  EXPECT_EQ(review.out, "approve CS-7 as ops\n");
  record();
  EXPECT_EQ(parse(request(1).body),
            parse(R"({"decision":"approve","digest":"d-1","comment":"ok","acting_teams":["ops"]})"));

  service.route("POST", "/api/v1/change-sets/cs-7/merge", [](const RecordedRequest&) {
    return answer(R"({"revision":13,"rollouts":[{"number":4,"agent_kind":"telegraf","state":"running"}]})");
  });
  service.clear_requests();
  ProcessResult merge = run({"changeset", "merge", "cs-7", "--rollout"});
  EXPECT_EQ(merge.out, "merged CS-7 as r13\nrollout RO-4 (telegraf) running\n");
  record();
  EXPECT_EQ(parse(request(1).body), parse(R"({"digest":"d-1","start_rollout":true})"));

  change_set = parse(R"({"id":"cs-8","number":8,"files_changed":2})");
  service.clear_requests();
  ProcessResult revert = run({"changeset", "revert", "41", "-m", "undo"});
  EXPECT_EQ(revert.out, "CS-8 draft reverting r41: 2 file(s)\n" + service.url() + "/change-sets/8\n");
  record();
  EXPECT_EQ(parse(request(0).body), parse(R"({"revert_revision":41,"title":"undo"})"));

  service.route("POST", "/api/v1/change-sets/9/close", [](const RecordedRequest&) { return answer("{}"); });
  pull_r12();
  write_file(ws / ".quillmarsh/base.json", R"({"revision":12,"change_set":{"id":"cs-9","number":9}})");
  ProcessResult close = run({"changeset", "close"}, ws);
  EXPECT_EQ(close.out, "closed 9\n");
  ProcessResult close_json = run({"-o", "json", "changeset", "close"}, ws);
  EXPECT_EQ(close_json.out, "{\n  \"closed\": \"9\"\n}\n");
}

TEST_F(ChangeSetE2e, PreviewsCarryTheOverlay) {
  service.route("POST", "/api/v1/spec/validate", [this](const RecordedRequest&) { return answer(validation.dump()); });
  service.route("POST", "/api/v1/preview/render", [](const RecordedRequest&) {
    return answer(R"({"content":"[agent]\n  interval = \"10s\"\n","diagnostics":[{"level":"spec","severity":"warning",
      "code":"w","message":"careful"}]})");
  });
  service.route("POST", "/api/v1/preview/explain", [](const RecordedRequest&) {
    return answer(R"({"entries":[{"path":"inputs.cpu.interval","value":"10s","sources":[{"precedence":10,
      "file":"layers/a.toml","value":"10s"}]}]})");
  });
  service.route("POST", "/api/v1/preview/impact", [](const RecordedRequest&) {
    return answer(R"({"groups":[{"key":{"kind":"telegraf","stage":"prod"},"count":3}],
      "requirements":[{"team":"ops","approvals":1}]})");
  });
  service.route("GET", "/api/v1/hosts/h",
                [](const RecordedRequest&) { return answer(R"({"agents":[{"id":"ag-1","kind":"vector"}]})"); });

  // Outside a working copy: no overlay.
  ProcessResult outside = run({"validate"});
  EXPECT_EQ(outside.exit_code, 0) << outside.err;
  EXPECT_EQ(outside.err, "validation passed\n");
  ProcessResult render = run({"render", "h", "--kind", "telegraf"});
  EXPECT_EQ(render.exit_code, 0) << render.err;
  EXPECT_EQ(render.out, "  warning [spec] careful (w)\n[agent]\n  interval = \"10s\"\n");
  ProcessResult explain = run({"explain", "h", "inputs.cpu.interval"});
  EXPECT_EQ(explain.exit_code, 0) << explain.err;
  EXPECT_THAT(explain.out, HasSubstr("inputs.cpu.interval"));
  ProcessResult impact = run({"impact", "--by", "kind,stage"});
  EXPECT_EQ(impact.exit_code, 0) << impact.err;
  EXPECT_EQ(impact.out,
            "KIND      STAGE  COUNT\ntelegraf  prod   3\n\nrequirements:\nAPPROVALS  TEAM\n1          ops\n");
  record();
  EXPECT_EQ(parse(request(0).body), parse("{}"));
  EXPECT_EQ(parse(request(1).body), parse(R"({"host":"h","kind":"telegraf"})"));
  EXPECT_EQ(request(2).target, "/api/v1/hosts/h");
  EXPECT_EQ(parse(request(3).body), parse(R"({"host":"h","key":"inputs.cpu.interval","kind":"vector"})"));
  EXPECT_EQ(parse(request(4).body), parse(R"({"group_by":["kind","stage"]})"));

  // Inside one: the overlay, or only the base revision with --base.
  pull_r12();
  write_file(ws / "routes/r.toml", "r = 2\n");
  const std::string overlay = R"("base_revision":12,"changes":[{"path":"routes/r.toml","content":"r = 2\n"}])";
  validation = parse(R"({"ok":false,"diagnostics":[
    {"level":"spec","severity":"error","code":"a","message":"in a","file":"layers/a.toml"},
    {"level":"spec","severity":"error","code":"r","message":"in r","file":"routes/r.toml"}]})");
  ProcessResult failing = run({"validate", "r.toml"}, ws / "routes");
  EXPECT_EQ(failing.exit_code, 3);
  EXPECT_EQ(failing.out, "  error [spec] routes/r.toml: in r (r)\n");
  EXPECT_EQ(failing.err, "validation failed\n");
  EXPECT_EQ(run({"render", "h", "--kind", "telegraf", "--version", "1.30"}, ws).exit_code, 0);
  EXPECT_EQ(run({"render", "h", "--kind", "telegraf", "--base"}, ws).exit_code, 0);
  EXPECT_EQ(run({"explain", "h", "inputs.cpu", "--kind", "vector", "--base"}, ws).exit_code, 0);
  EXPECT_EQ(run({"impact"}, ws).exit_code, 0);
  record();
  EXPECT_EQ(parse(request(0).body), parse("{" + overlay + "}"));
  EXPECT_EQ(parse(request(1).body), parse(R"({"host":"h","kind":"telegraf","version":"1.30",)" + overlay + "}"));
  EXPECT_EQ(parse(request(2).body), parse(R"({"host":"h","kind":"telegraf","base_revision":12})"));
  EXPECT_EQ(parse(request(3).body), parse(R"({"host":"h","key":"inputs.cpu","kind":"vector","base_revision":12})"));
  EXPECT_EQ(parse(request(4).body), parse("{" + overlay + "}"));

  ProcessResult paths_outside = run({"validate", "layers/a.toml"});
  EXPECT_EQ(paths_outside.exit_code, 2);
}

}  // namespace
}  // namespace qm::test
