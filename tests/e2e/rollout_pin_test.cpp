// The rollout and pin commands through the binary against the fake service.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/fake_service.h"

namespace qm::test {
namespace {

class FleetCommands : public ::testing::Test {
 protected:
  ProcessResult run(const std::vector<std::string>& args) {
    return sandbox.run(args, "", {{"QUILLCTL_SERVER", service.url()}, {"QUILLCTL_TOKEN", "qmt_test"}});
  }
  std::vector<std::string> seen() const { return request_lines(service); }

  Sandbox sandbox;
  FakeService service;
};

const char kHaltedRollout[] = R"({
  "number": 12, "agent_kind": "telegraf", "state": "halted", "halt_reason": "guardrail breached",
  "from_revision": 41, "to_revision": 42, "change_sets": [7, 9], "policy": "default",
  "created_at": "2025-03-04T10:11:12.345678Z", "created_by": "alice",
  "stages": [
    {"idx": 0, "name": "canary", "state": "done", "agents_applied": 2, "agents_total": 2, "bake_time": "10m",
     "guardrails": [{"name": "minInSyncRatio", "value": 1, "threshold": 0.95, "ok": true}]},
    {"idx": 1, "name": "all", "state": "halted", "agents_applied": 5, "agents_total": 40,
     "guardrails": [{"name": "minInSyncRatio", "value": 0.5, "threshold": 0.95, "ok": false},
                    {"name": "maxNotReporting", "threshold": 3}]}
  ]
})";

const char kHaltedView[] =
    "rollout:     RO-12 telegraf\n"
    "state:       halted: guardrail breached\n"
    "revisions:   r41 \u2192 r42\n"
    "change sets: CS-7, CS-9\n"
    "policy:      default\n"
    "created:     2025-03-04T10:11:12Z by alice\n"
    "\n"
    "#  STAGE   STATE   APPLIED  BAKE  GUARDRAILS\n"
    "0  canary  done    2/2      10m   minInSyncRatio 1.00/0.95 ok\n"
    "1  all     halted  5/40     -     minInSyncRatio 0.50/0.95 BREACHED; maxNotReporting -/3 ?\n";

TEST_F(FleetCommands, RolloutShowPrintsTheDetailView) {
  service.route_json("GET", "/api/v1/rollouts/RO-3", 200, kHaltedRollout);
  const ProcessResult r = run({"rollout", "show", "RO-3"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kHaltedView);
  const ProcessResult json = run({"rollout", "show", "RO-3", "-o", "json"});
  EXPECT_EQ(json.out.substr(0, 32), "{\n  \"agent_kind\": \"telegraf\",\n  ");
}

// Answers the rollout's states one by one, the last one for ever after.
void route_states(FakeService& service, const std::vector<std::string>& states) {
  auto calls = std::make_shared<std::atomic<size_t>>(0);
  service.route("GET", "/api/v1/rollouts/3", [states, calls](const RecordedRequest&) {
    const std::string state = states[std::min(calls->fetch_add(1), states.size() - 1)];
    if (state == "503") return FakeResponse{503, "{\"title\":\"busy\"}", "application/json", {}};
    return FakeResponse{200,
                        "{\"number\":3,\"agent_kind\":\"vector\",\"state\":\"" + state +
                            "\",\"from_revision\":1,\"to_revision\":2,\"change_sets\":[],\"policy\":\"default\"}",
                        "application/json",
                        {}};
  });
}

TEST_F(FleetCommands, RolloutWaitEndsWithTheRolloutsFinalState) {
  route_states(service, {"running", "503", "running", "halted"});
  const ProcessResult halted = run({"rollout", "wait", "3"});
  EXPECT_EQ(halted.exit_code, 3) << halted.err;
  EXPECT_EQ(halted.err, "RO-3: running\nRO-3: halted\n");
  EXPECT_EQ(halted.out,
            "rollout:     RO-3 vector\nstate:       halted\nrevisions:   r1 \u2192 r2\nchange sets: -\n"
            "policy:      default\ncreated:     - by -\n");
  // The 503 was asked again; nothing but the rollout was asked for.
  EXPECT_EQ(service.requests().size(), 4u);

  FakeService completed_service;
  route_states(completed_service, {"running", "completed"});
  const ProcessResult completed =
      sandbox.run({"rollout", "wait", "3", "-o", "json"}, "",
                  {{"QUILLCTL_SERVER", completed_service.url()}, {"QUILLCTL_TOKEN", "qmt_test"}});
  EXPECT_EQ(completed.exit_code, 0) << completed.err;
  EXPECT_EQ(completed.err, "RO-3: running\nRO-3: completed\n");
  EXPECT_NE(completed.out.find("\"state\": \"completed\""), std::string::npos) << completed.out;
}

TEST_F(FleetCommands, RolloutListStartAndSteering) {
  service.route_json("GET", "/api/v1/rollouts", 200,
                     R"({"items": [{"number": 3, "agent_kind": "vector", "state": "halted", "from_revision": 1,
                         "to_revision": 2, "policy": "default", "created_at": "2025-03-04T10:11:12.5Z"}],
                         "next_cursor": null})");
  service.route_json("POST", "/api/v1/rollouts", 201, R"({"number": 5, "agent_kind": "telegraf", "state": "running"})");
  for (const std::string verb : {"pause", "resume", "advance", "abort"}) {
    service.route_json("POST", "/api/v1/rollouts/3/" + verb, 200, R"({"number": 3, "state": "x"})");
  }

  const ProcessResult list = run({"rollout", "list", "--state", "halted"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(list.out,
            "ROLLOUT  KIND    STATE   FROM  TO  POLICY   CREATED\n"
            "RO-3     vector  halted  1     2   default  2025-03-04T10:11:12Z\n");
  const ProcessResult start = run({"rollout", "start", "telegraf", "--to", "12", "--policy", "canary"});
  EXPECT_EQ(start.out, "started RO-5 (telegraf) running\n");
  EXPECT_EQ(run({"rollout", "pause", "3", "--reason", "r"}).out, "paused RO-3\n");
  EXPECT_EQ(run({"rollout", "resume", "3"}).out, "resumed RO-3\n");
  EXPECT_EQ(run({"rollout", "advance", "3"}).out, "advanced RO-3\n");
  const ProcessResult abort = run({"rollout", "abort", "3", "-o", "json"});
  EXPECT_EQ(abort.out, "{\n  \"number\": 3,\n  \"state\": \"x\"\n}\n");

  const std::vector<std::string> expected = {
      "GET /api/v1/rollouts?state=halted&limit=1000",
      "POST /api/v1/rollouts {\"agent_kind\":\"telegraf\",\"policy\":\"canary\",\"to_revision\":12}",
      "POST /api/v1/rollouts/3/pause {\"reason\":\"r\"}",
      "POST /api/v1/rollouts/3/resume {}",
      "POST /api/v1/rollouts/3/advance {}",
      "POST /api/v1/rollouts/3/abort {}",
  };
  EXPECT_EQ(seen(), expected);
}

TEST_F(FleetCommands, RolloutOfAnIdNeedingEscapesStaysOneSegment) {
  service.route_json("POST", "/api/v1/rollouts/a%2F..%2Fb/abort", 200, "{}");
  const ProcessResult r = run({"rollout", "abort", "a/../b"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "aborted a/../b\n");
  EXPECT_EQ(seen(), std::vector<std::string>{"POST /api/v1/rollouts/a%2F..%2Fb/abort {}"});
}

TEST_F(FleetCommands, PinCreateListAndDelete) {
  service.route_json("POST", "/api/v1/pins", 201, R"({"id": "p1"})");
  service.route_json("GET", "/api/v1/pins", 200,
                     R"({"items": [{"id": "p1", "revision": 12, "selector": {"matchLabels": {"env": "prod"}},
                         "agent_kinds": ["telegraf"], "reason": "r", "from": "2025-03-04T10:11:12.5Z"}],
                         "next_cursor": null})");
  service.route_json("DELETE", "/api/v1/pins/5", 204, "");

  const ProcessResult create =
      run({"pin", "create", "--selector", "env=prod", "--revision", "12", "--reason", "r", "--kind", "telegraf"});
  EXPECT_EQ(create.exit_code, 0) << create.err;
  EXPECT_EQ(create.out, "pinned env=prod to r12\n");

  const ProcessResult list = run({"pin", "list"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(list.out,
            "ID  REVISION  SELECTOR                        KINDS     AGENT  FROM                  UNTIL  REASON\n"
            "p1  12        {\"matchLabels\":{\"env\":\"prod\"}}  telegraf  -      2025-03-04T10:11:12Z  -      r\n");

  const ProcessResult removed = run({"pin", "delete", "5"});
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_EQ(removed.out, "deleted pin 5\n");

  const std::vector<std::string> expected = {
      "POST /api/v1/pins "
      "{\"agent_kinds\":[\"telegraf\"],\"reason\":\"r\",\"revision\":12,\"selector\":{\"matchLabels\":{\"env\":"
      "\"prod\"}}}",
      "GET /api/v1/pins?limit=1000",
      "DELETE /api/v1/pins/5",
  };
  EXPECT_EQ(seen(), expected);
}

TEST_F(FleetCommands, PinOfAnInvalidSelectorOrAnAgent) {
  const ProcessResult bad = run({"pin", "create", "--selector", "env in (", "--revision", "12", "--reason", "r"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_TRUE(service.requests().empty());

  service.route_json(
      "GET", "/api/v1/hosts/web1", 200,
      R"({"name": "web1", "agents": [{"id": "ag-7", "kind": "telegraf"}, {"id": "ag-8", "kind": "vector"}]})");
  service.route_json("POST", "/api/v1/pins", 201, R"({"id": "p2"})");
  const ProcessResult agent =
      run({"pin", "create", "--agent", "web1", "--kind", "vector", "--revision", "7", "--reason", "hold"});
  EXPECT_EQ(agent.exit_code, 0) << agent.err;
  EXPECT_EQ(agent.out, "pinned web1 to r7\n");
  ASSERT_EQ(service.requests().size(), 2u);
  EXPECT_EQ(service.requests()[1].body,
            "{\"agent_id\":\"ag-8\",\"agent_kinds\":[\"vector\"],\"reason\":\"hold\",\"revision\":7}");
}

}  // namespace
}  // namespace qm::test
