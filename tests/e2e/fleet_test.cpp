// The fleet commands (hosts, host, agents, agent, placements, releases)
// through the binary against the fake service.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/fake_service.h"

namespace qm::test {
namespace {

// Two agents on web-1; the one agent of db-1 has no kind, which the ok
// messages show as "-".
const char kWeb1[] = R"({"name": "web-1", "agents": [
  {"id": "a1", "kind": "telegraf", "host_name": "web-1"},
  {"id": "a2", "kind": "elastic-agent", "host_name": "web-1"}]})";
const char kDb1[] = R"({"name": "db-1", "agents": [{"id": "d/1"}]})";

class Fleet : public ::testing::Test {
 protected:
  void SetUp() override {
    service.route_json("GET", "/api/v1/hosts/web-1", 200, kWeb1);
    service.route_json("GET", "/api/v1/hosts/db-1", 200, kDb1);
  }
  ProcessResult run(const std::vector<std::string>& args) {
    return sandbox.run(args, "", {{"QUILLCTL_SERVER", service.url()}, {"QUILLCTL_TOKEN", "qmt_test"}});
  }
  std::vector<std::string> seen() const { return request_lines(service); }

  Sandbox sandbox;
  FakeService service;
};

using Lines = std::vector<std::string>;

TEST_F(Fleet, TheAgentIsFoundThroughItsHost) {
  const ProcessResult several = run({"agent", "show", "web-1"});
  EXPECT_EQ(several.exit_code, 2);
  EXPECT_EQ(several.err, "error: host web-1 has several agents; give --kind\n");
  const ProcessResult none = run({"agent", "release", "web-1", "--kind", "vector"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err, "error: host web-1 has no vector agent\n");
  // A refused KEY=VALUE text is found after the lookup, and nothing is sent.
  const ProcessResult bad = run({"agent", "approve", "web-1", "--kind", "telegraf", "env"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.err, "error: expected KEY=VALUE, got env\n");
  EXPECT_EQ(seen(), Lines(3, "GET /api/v1/hosts/web-1"));
  EXPECT_EQ(several.out + none.out + bad.out, "");
}

TEST_F(Fleet, AnAgentWithoutIdIsAnErrorRatherThanTheCollection) {
  service.route_json("GET", "/api/v1/hosts/bare", 200, R"({"agents": [{"kind": "vector"}]})");
  const ProcessResult r = run({"agent", "forget", "bare"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "error: the agent of host bare has no id\n");
  EXPECT_EQ(seen(), Lines{"GET /api/v1/hosts/bare"});
}

TEST_F(Fleet, LogsOfTelegrafAndUnitsOfAnElasticAgent) {
  service.route_json("GET", "/api/v1/agents/a1/logs", 200,
                     R"({"items": [{"ts": "2025-03-04T10:11:12Z", "level": "WARN", "source": "inputs.cpu",
                         "instance_key": "cpu-0", "message": "slow"}]})");
  service.route_json("GET", "/api/v1/agents/a2/components", 200,
                     R"({"items": [{"component_id": "system/metrics", "unit_id": "u1", "unit_type": "input",
                         "state": "HEALTHY", "updated_at": "2025-03-04T10:11:12.5Z", "message": "ok"}]})");
  const ProcessResult logs = run({"agent", "logs", "web-1", "--kind", "telegraf", "--level", "warn"});
  EXPECT_EQ(logs.exit_code, 0) << logs.err;
  EXPECT_EQ(logs.out,
            "TIME                  LEVEL  SOURCE      INSTANCE  MESSAGE\n"
            "2025-03-04T10:11:12Z  WARN   inputs.cpu  cpu-0     slow\n");
  const ProcessResult units = run({"agent", "logs", "web-1", "--kind", "elastic-agent", "--level", "warn"});
  EXPECT_EQ(units.exit_code, 0) << units.err;
  EXPECT_EQ(units.out,
            "COMPONENT       UNIT  TYPE   STATE    UPDATED               MESSAGE\n"
            "system/metrics  u1    input  HEALTHY  2025-03-04T10:11:12Z  ok\n");
  const ProcessResult json = run({"agent", "logs", "web-1", "--kind", "telegraf", "-o", "json"});
  EXPECT_EQ(json.out.substr(0, 15), "{\n  \"items\": [\n");
  EXPECT_EQ(seen(),
            (Lines{"GET /api/v1/hosts/web-1", "GET /api/v1/agents/a1/logs?level=WARN", "GET /api/v1/hosts/web-1",
                   "GET /api/v1/agents/a2/components", "GET /api/v1/hosts/web-1", "GET /api/v1/agents/a1/logs"}));
}

TEST_F(Fleet, ActionsAndOkMessages) {
  service.route_json("POST", "/api/v1/agents/a2/actions", 201, R"({"id": "act-1", "type": "SETTINGS"})");
  service.route_json("POST", "/api/v1/agents/a1/approve", 200, R"({"state": "approved"})");
  service.route_json("POST", "/api/v1/agents/a1/quarantine", 200, "{}");
  service.route_json("DELETE", "/api/v1/agents/a1/quarantine", 204, "");
  service.route_json("POST", "/api/v1/agents/a1/revoke-credential", 200, "{}");
  service.route_json("DELETE", "/api/v1/agents/d%2F1", 204, "");

  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string request;
  };
  const std::vector<Case> cases = {
      {{"agent", "action", "web-1", "--kind", "elastic-agent", "settings", "log_level=debug"},
       "queued SETTINGS action act-1\n",
       "POST /api/v1/agents/a2/actions {\"data\":{\"log_level\":\"debug\"},\"type\":\"SETTINGS\"}"},
      {{"agent", "approve", "web-1", "--kind", "telegraf", "env=prod"},
       "approved telegraf agent on web-1\n",
       "POST /api/v1/agents/a1/approve {\"labels\":{\"env\":\"prod\"}}"},
      {{"agent", "approve", "web-1", "--kind", "telegraf"},
       "approved telegraf agent on web-1\n",
       "POST /api/v1/agents/a1/approve {\"labels\":{}}"},
      {{"agent", "quarantine", "web-1", "--kind", "telegraf", "--reason", "leaking"},
       "quarantined telegraf agent on web-1\n",
       "POST /api/v1/agents/a1/quarantine {\"reason\":\"leaking\"}"},
      {{"agent", "release", "web-1", "--kind", "telegraf"},
       "released telegraf agent on web-1\n",
       "DELETE /api/v1/agents/a1/quarantine"},
      {{"agent", "revoke-credential", "web-1", "--kind", "telegraf"},
       "revoked the credential of the telegraf agent on web-1\n",
       "POST /api/v1/agents/a1/revoke-credential {}"},
      // The only agent of db-1 has no kind; its id needs escaping.
      {{"agent", "forget", "db-1"}, "forgot the - agent on db-1\n", "DELETE /api/v1/agents/d%2F1"},
  };
  for (const Case& c : cases) {
    service.clear_requests();
    const ProcessResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 0) << c.args[1] << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[1];
    const Lines requests = seen();
    ASSERT_EQ(requests.size(), 2u) << c.args[1];
    EXPECT_EQ(requests[1], c.request);
  }

  const ProcessResult json = run({"agent", "release", "web-1", "--kind", "telegraf", "-o", "json"});
  EXPECT_EQ(json.out, "{\n  \"message\": \"released telegraf agent on web-1\",\n  \"ok\": true\n}\n");
  const ProcessResult action = run({"agent", "action", "web-1", "--kind", "elastic-agent", "unenroll", "-o", "json"});
  EXPECT_EQ(action.out, "{\n  \"id\": \"act-1\",\n  \"type\": \"SETTINGS\"\n}\n");
  EXPECT_EQ(seen().back(), "POST /api/v1/agents/a2/actions {\"data\":{},\"type\":\"UNENROLL\"}");
}

TEST_F(Fleet, ShowConfigAndEvents) {
  service.route_json("GET", "/api/v1/agents/a1", 200, R"({
    "host_name": "web-1", "kind": "telegraf", "version": "1.30.0", "id": "a1", "external_id": "ext-1",
    "health": "degraded", "health_message": "disk full", "sync": "out_of_sync", "sync_reason": null,
    "desired": {"revision": 7, "hash": "0123456789abcdef0123456789abcdef01234567"},
    "served": {"revision": 6}, "applied": {"hash": "fedcba9876543210"},
    "assurance": "mtls", "identity_subject": "CN=web-1", "pending_approval": false, "quarantined": true,
    "last_seen_at": "2025-03-04T10:11:12.345Z", "last_source_ip": "10.0.0.5",
    "pin_id": "p1", "rollout_id": null, "flags": {}})");
  service.route_json("GET", "/api/v1/agents/a1/config", 200, R"({"content": "[agent]\n  interval = \"10s\"\n\u001b"})");
  service.route_json("GET", "/api/v1/agents/a1/events", 200,
                     R"({"items": [{"ts": "2025-03-04T10:11:12Z", "field": "health", "from": "healthy",
                         "to": "degraded", "detail": "disk full"}]})");
  const ProcessResult show = run({"agent", "show", "web-1", "--kind", "telegraf"});
  EXPECT_EQ(show.exit_code, 0) << show.err;
  EXPECT_EQ(show.out,
            "host:             web-1\n"
            "kind:             telegraf\n"
            "version:          1.30.0\n"
            "id:               a1\n"
            "external id:      ext-1\n"
            "health:           degraded: disk full\n"
            "sync:             out_of_sync\n"
            "desired:          r7 0123456789ab\n"
            "served:           r6 -\n"
            "applied:          fedcba987654\n"
            "assurance:        mtls\n"
            "identity:         CN=web-1\n"
            "pending approval: no\n"
            "quarantined:      yes: -\n"
            "last seen:        2025-03-04T10:11:12Z\n"
            "source ip:        10.0.0.5\n"
            "pin:              p1\n");
  // Not a terminal: the configuration comes out byte for byte.
  const ProcessResult config = run({"agent", "config", "web-1", "--kind", "telegraf", "--applied"});
  EXPECT_EQ(config.exit_code, 0) << config.err;
  EXPECT_EQ(config.out, "[agent]\n  interval = \"10s\"\n\x1b");
  const ProcessResult desired = run({"agent", "config", "web-1", "--kind", "telegraf"});
  EXPECT_EQ(desired.exit_code, 0) << desired.err;
  const ProcessResult events = run({"agent", "events", "web-1", "--kind", "telegraf"});
  EXPECT_EQ(events.exit_code, 0) << events.err;
  EXPECT_EQ(events.out,
            "TIME                  FIELD   FROM     TO        DETAIL\n"
            "2025-03-04T10:11:12Z  health  healthy  degraded  disk full\n");
  const Lines requests = seen();
  ASSERT_EQ(requests.size(), 8u);
  EXPECT_EQ(requests[3], "GET /api/v1/agents/a1/config?which=applied");
  EXPECT_EQ(requests[5], "GET /api/v1/agents/a1/config?which=desired");
  EXPECT_EQ(requests[7], "GET /api/v1/agents/a1/events");
}

// Three pages; the cursor of each page leads to the next.
void route_host_pages(FakeService& service) {
  service.route("GET", "/api/v1/hosts", [](const RecordedRequest& request) {
    std::string body;
    if (request.query.find("cursor=c2") != std::string::npos) {
      body = R"({"items": [{"name": "web-3", "kind": "pod", "owner": null, "labels": {}}], "next_cursor": null})";
    } else if (request.query.find("cursor=c1") != std::string::npos) {
      body = R"({"items": [{"name": "web-2", "kind": "client", "owner": "ops"}], "next_cursor": "c2"})";
    } else {
      body = R"({"items": [{"name": "web-1", "kind": "server", "owner": "web",
                 "labels": {"env": "prod", "stage": "a"}, "last_seen_at": "2025-03-04T10:11:12.9Z"}],
                 "next_cursor": "c1"})";
    }
    return FakeResponse{200, body, "application/json", {}};
  });
}

TEST_F(Fleet, HostsPagesThroughEveryPage) {
  route_host_pages(service);
  const ProcessResult r =
      run({"hosts", "--selector", "env=prod,stage in (a,b)", "--kind", "telegraf", "--sort", "-name"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "NAME   KIND    OWNER  LABELS            LAST SEEN\n"
            "web-1  server  web    env=prod,stage=a  2025-03-04T10:11:12Z\n"
            "web-2  client  ops    -                 -\n"
            "web-3  pod     -      -                 -\n");
  const std::string query = "selector=env%3Dprod%2Cstage+in+%28a%2Cb%29&kind=telegraf&sort=-name&limit=1000";
  EXPECT_EQ(seen(), (Lines{"GET /api/v1/hosts?" + query, "GET /api/v1/hosts?" + query + "&cursor=c1",
                           "GET /api/v1/hosts?" + query + "&cursor=c2"}));

  const ProcessResult json = run({"hosts", "-o", "json"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  EXPECT_NE(json.out.find("\"name\": \"web-3\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"next_cursor\": null"), std::string::npos) << json.out;

  service.clear_requests();
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"hosts", "--selector", "env in (a"},
                                             {"agents", "--selector", "env in (a"},
                                             {"agents", "summary", "--by", "version", "--selector", "env in (a"}}) {
    const ProcessResult invalid = run(args);
    EXPECT_EQ(invalid.exit_code, 2) << args[0];
    EXPECT_EQ(invalid.err.rfind("error: invalid selector: ", 0), 0u) << invalid.err;
  }
  EXPECT_EQ(seen(), Lines{});
}

TEST_F(Fleet, HostShowLabelAndForget) {
  service.route_json("GET", "/api/v1/hosts/web-9", 200, R"({
    "name": "web-9", "kind": "server", "owner": "web", "last_seen_at": "2025-03-04T10:11:12Z",
    "labels": [{"key": "env", "value": "prod", "source": "manual"}, {"key": "os", "value": "linux", "source": "agent"}],
    "agents": [{"host_name": "web-9", "kind": "vector", "version": "0.40.0", "health": "healthy",
                "sync": "in_sync", "desired": {"revision": 7}, "applied": {"revision": 7},
                "pending_approval": true, "quarantined": true}],
    "layers": ["layers/base.toml", {"path": "layers/web.toml"}]})");
  service.route_json("PATCH", "/api/v1/hosts/web-9", 200, R"({"name": "web-9"})");
  service.route_json("DELETE", "/api/v1/hosts/web-9", 204, "");

  const ProcessResult show = run({"host", "show", "web-9"});
  EXPECT_EQ(show.exit_code, 0) << show.err;
  EXPECT_EQ(show.out,
            "name:      web-9\n"
            "kind:      server\n"
            "owner:     web\n"
            "last seen: 2025-03-04T10:11:12Z\n"
            "\n"
            "labels:\n"
            "KEY  VALUE  SOURCE\n"
            "env  prod   manual\n"
            "os   linux  agent\n"
            "\n"
            "agents:\n"
            "HOST   KIND    VERSION  HEALTH   SYNC     DESIRED  APPLIED  FLAGS\n"
            "web-9  vector  0.40.0   healthy  in_sync  r7       r7       pending-approval,quarantined\n"
            "\n"
            "layers:\n"
            "layers/base.toml\n"
            "layers/web.toml\n");
  const ProcessResult label = run({"host", "label", "web-9", "a=1", "b-"});
  EXPECT_EQ(label.exit_code, 0) << label.err;
  EXPECT_EQ(label.out, "labelled host web-9\n");
  const ProcessResult forget = run({"host", "forget", "web-9"});
  EXPECT_EQ(forget.out, "forgot host web-9\n");
  const ProcessResult forget_json = run({"host", "forget", "web-9", "-o", "json"});
  EXPECT_EQ(forget_json.out, "{\n  \"message\": \"forgot host web-9\",\n  \"ok\": true\n}\n");
  EXPECT_EQ(seen(), (Lines{"GET /api/v1/hosts/web-9", "PATCH /api/v1/hosts/web-9 {\"labels\":{\"a\":\"1\",\"b\":null}}",
                           "DELETE /api/v1/hosts/web-9", "DELETE /api/v1/hosts/web-9"}));
}

TEST_F(Fleet, AgentsSummaryPlacementsAndReleases) {
  service.route_json("GET", "/api/v1/agents", 200,
                     R"({"items": [{"host_name": "web-1", "kind": "telegraf", "version": "1.30.0", "health": "healthy",
                         "sync": "pending", "sync_reason": "rollout", "desired": {"revision": 8},
                         "applied": {"revision": 7.5}}], "next_cursor": null})");
  service.route_json("GET", "/api/v1/agents/summary", 200,
                     R"({"groups": [{"key": {"version": "1.30.0"}, "count": 3}, {"key": {}, "count": 1}]})");
  service.route_json("GET", "/api/v1/placements", 200,
                     R"({"items": [{"name": "edge", "owner": "net", "picks": ["a", "b"], "shortfall": 0}]})");
  service.route_json(
      "GET", "/api/v1/releases", 200,
      R"({"items": [{"agent_kind": "vector", "revision": 12, "updated_at": "2025-03-04T10:11:12.5Z"}]})");

  const ProcessResult agents =
      run({"agents", "--selector", "env=prod", "--kind", "telegraf", "--health", "healthy", "--sort", "-version"});
  EXPECT_EQ(agents.exit_code, 0) << agents.err;
  EXPECT_EQ(agents.out,
            "HOST   KIND      VERSION  HEALTH   SYNC               DESIRED  APPLIED  FLAGS\n"
            "web-1  telegraf  1.30.0   healthy  pending (rollout)  r8       -        -\n");
  const ProcessResult summary = run({"agents", "summary", "--by", "version", "--kind", "vector"});
  EXPECT_EQ(summary.exit_code, 0) << summary.err;
  EXPECT_EQ(summary.out, "VERSION  COUNT\n1.30.0   3\n-        1\n");
  const ProcessResult placements = run({"placements"});
  EXPECT_EQ(placements.out, "NAME  OWNER  PICKS  SHORTFALL\nedge  net    a,b    0\n");
  const ProcessResult releases = run({"releases"});
  EXPECT_EQ(releases.out, "KIND    REVISION  UPDATED\nvector  12        2025-03-04T10:11:12Z\n");
  const ProcessResult releases_json = run({"releases", "-o", "json"});
  EXPECT_EQ(releases_json.out.substr(0, 15), "{\n  \"items\": [\n");
  EXPECT_EQ(seen(),
            (Lines{"GET /api/v1/agents?selector=env%3Dprod&kind=telegraf&health=healthy&sort=-version&limit=1000",
                   "GET /api/v1/agents/summary?group_by=version&kind=vector", "GET /api/v1/placements?limit=1000",
                   "GET /api/v1/releases", "GET /api/v1/releases"}));
}

// Every table and view of these commands shows an escape sequence of the
// service as text, never as a command to the terminal.
TEST_F(Fleet, ServiceTextIsShownEscapedInEveryView) {
  const std::string evil = R"(\u001b[31mred\u0007)";
  const std::string shown = "\\u{1b}[31mred\\u{7}";
  const std::string agent = R"({"id": "a1", "host_name": ")" + evil + R"(", "kind": "telegraf", "health": ")" + evil +
                            R"(", "health_message": ")" + evil + R"("})";
  const std::string items = R"({"items": [{"ts": ")" + evil + R"(", "message": ")" + evil + R"(", "name": ")" + evil +
                            R"(", "component_id": ")" + evil + R"(", "detail": ")" + evil + R"(", "agent_kind": ")" +
                            evil + R"(", "host_name": ")" + evil + R"("}], "next_cursor": null})";
  service.route_json("GET", "/api/v1/hosts/evil", 200,
                     R"({"name": ")" + evil + R"(", "labels": {"k": ")" + evil + R"("}, "agents": [)" + agent +
                         R"(], "layers": [")" + evil + R"("]})");
  service.route_json("GET", "/api/v1/agents/a1", 200, agent);
  for (const std::string path : {"/api/v1/hosts", "/api/v1/agents", "/api/v1/agents/a1/logs",
                                 "/api/v1/agents/a1/events", "/api/v1/placements", "/api/v1/releases"}) {
    service.route_json("GET", path, 200, items);
  }
  service.route_json("GET", "/api/v1/agents/summary", 200,
                     R"({"groups": [{"key": {"version": ")" + evil + R"("}, "count": 1}]})");
  service.route_json("POST", "/api/v1/agents/a1/actions", 200, R"({"id": ")" + evil + R"(", "type": "X"})");

  const std::vector<std::vector<std::string>> commands = {
      {"hosts"},
      {"host", "show", "evil"},
      {"agents"},
      {"agents", "summary", "--by", "version"},
      {"agent", "show", "evil"},
      {"agent", "logs", "evil"},
      {"agent", "events", "evil"},
      {"agent", "action", "evil", "x"},
      {"placements"},
      {"releases"},
  };
  for (const auto& args : commands) {
    const ProcessResult r = run(args);
    EXPECT_EQ(r.exit_code, 0) << args[0] << ": " << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\a'), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(shown), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace qm::test
