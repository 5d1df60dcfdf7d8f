// The administration and platform commands through the binary against the
// fake service: for each family the request sent (method, path, query,
// body) and what is printed, name lookups, refusals before any request, and
// platform operations waited for or not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/e2e_support.h"
#include "support/fake_service.h"
#include "support/tls_fixtures.h"

namespace qm::test {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::json;

FakeResponse json_answer(int status, std::string body) {
  FakeResponse response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

constexpr const char* kMembers =
    R"({"items": [{"id": "u1", "username": "ann", "email": "ann@example.com", "display_name": "Ann"},
                  {"id": "u2", "username": "bob", "email": "bob@example.com", "display_name": "Bob"}],
        "next_cursor": null})";

class AdminRun : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.route_json("GET", "/api/v1/members", 200, kMembers);
    service_.route_json("GET", "/api/v1/teams", 200,
                        R"({"items": [{"id": "t1", "slug": "ops", "display_name": "Ops"}], "next_cursor": null})");
    service_.route_json("GET", "/api/v1/service-accounts", 200,
                        R"({"items": [{"id": "sa1", "name": "ci"}], "next_cursor": null})");
    service_.route_json("GET", "/api/v1/platform/tenants", 200,
                        R"({"items": [{"id": "tn1", "slug": "acme", "name": "Acme Corp"}], "next_cursor": null})");
  }

  ProcessResult run(const std::vector<std::string>& args) {
    return sandbox_.run(args, "", {{"QUILLCTL_SERVER", service_.url()}, {"QUILLCTL_TOKEN", "qmt_test"}});
  }

  // Every request but the look-ups of the collections above.
  std::vector<RecordedRequest> sent() {
    std::vector<RecordedRequest> out;
    for (const auto& r : service_.requests()) out.push_back(r);
    return out;
  }

  Sandbox sandbox_;
  FakeService service_;
};

struct WriteCase {
  std::vector<std::string> args;
  std::string method;
  std::string target;
  std::string body;  // JSON text, "" for none
  std::string out;
};

// One write per command: the last request is the command's own, earlier ones
// are look-ups by name.
void expect_writes(AdminRun& fixture, FakeService& service, Sandbox& sandbox, const std::vector<WriteCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + (c.args.size() > 2 ? c.args[2] : ""));
    service.clear_requests();
    std::string path = c.target.substr(0, c.target.find('?'));
    service.route_json(c.method, path, 200, R"({"id": "new1", "ok": true})");
    ProcessResult r = sandbox.run(c.args, "", {{"QUILLCTL_SERVER", service.url()}, {"QUILLCTL_TOKEN", "qmt_test"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    auto requests = service.requests();
    ASSERT_FALSE(requests.empty());
    const RecordedRequest& last = requests.back();
    EXPECT_EQ(last.method + " " + last.target, c.method + " " + c.target);
    if (c.body.empty()) {
      EXPECT_EQ(last.body, "");
    } else {
      EXPECT_EQ(Json::parse(last.body), Json::parse(c.body));
    }
    for (size_t i = 0; i + 1 < requests.size(); ++i) EXPECT_EQ(requests[i].method, "GET");
  }
  (void)fixture;
}

TEST_F(AdminRun, MembersTeamsAndBindings) {
  expect_writes(
      *this, service_, sandbox_,
      {
          {{"user", "add", "carol"}, "POST", "/api/v1/members", R"({"username": "carol"})", "added member carol\n"},
          {{"user", "disable", "ann"}, "POST", "/api/v1/members/u1/disable", "", "disabled member ann\n"},
          {{"user", "enable", "u2"}, "POST", "/api/v1/members/u2/enable", "", "enabled member bob\n"},
          {{"user", "disable", "bob@example.com"}, "POST", "/api/v1/members/u2/disable", "", "disabled member bob\n"},
          {{"team", "create", "dev", "--display-name", "Dev"},
           "POST",
           "/api/v1/teams",
           R"({"slug": "dev", "display_name": "Dev"})",
           "created team dev\n"},
          {{"team", "update", "ops", "--display-name", ""},
           "PATCH",
           "/api/v1/teams/t1",
           R"({"display_name": ""})",
           "updated team ops\n"},
          {{"team", "delete", "t1"}, "DELETE", "/api/v1/teams/t1", "", "deleted team ops\n"},
          {{"team", "member", "add", "ops", "ann"},
           "POST",
           "/api/v1/teams/t1/members",
           R"({"user_id": "u1"})",
           "added ann to team ops\n"},
          {{"team", "member", "remove", "ops", "bob"},
           "DELETE",
           "/api/v1/teams/t1/members/u2",
           "",
           "removed bob from team ops\n"},
          {{"role-binding", "create", "--role", "viewer", "--team", "ops", "--owner", "web"},
           "POST",
           "/api/v1/role-bindings",
           R"({"role": "viewer", "team_id": "t1", "scope": {"owner": "web"}})",
           "bound role viewer to ops\n"},
          {{"role-binding", "create", "--role", "admin", "--user", "ann", "--tenant"},
           "POST",
           "/api/v1/role-bindings",
           R"({"role": "admin", "user_id": "u1", "scope": {"tenant": true}})",
           "bound role admin to ann\n"},
          {{"role-binding", "create", "--role", "r", "--user", "bob", "--selector", "env=prod"},
           "POST",
           "/api/v1/role-bindings",
           R"({"role": "r", "user_id": "u2", "scope": {"selector": {"matchLabels": {"env": "prod"}}}})",
           "bound role r to bob\n"},
          {{"role-binding", "delete", "rb 1"},
           "DELETE",
           "/api/v1/role-bindings/rb%201",
           "",
           "deleted role binding rb 1\n"},
          {{"service-account", "create", "ci", "--description", "builds"},
           "POST",
           "/api/v1/service-accounts",
           R"({"name": "ci", "description": "builds"})",
           "created service account ci\n"},
          {{"service-account", "delete", "ci"},
           "DELETE",
           "/api/v1/service-accounts/sa1",
           "",
           "deleted service account ci\n"},
      });
}

TEST_F(AdminRun, AnchorsZonesAuditAssistantAndPlatform) {
  write_text_file(sandbox_.file("ca.pem"), "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
  write_text_file(sandbox_.file("sink.json"), R"({"kind": "s3", "credential": "s3cr3t-key", "start_after_seq": 4})");
  write_text_file(sandbox_.file("providers.json"), R"({"items": [{"id": "p1", "kind": "openai"}]})");
  write_text_file(sandbox_.file("patch.json"), R"({"plan": "large"})");
  expect_writes(
      *this, service_, sandbox_,
      {
          {{"trust-anchor", "create", "corp", "--ca-file", "ca.pem", "--crl-url", "http://crl"},
           "POST",
           "/api/v1/trust-anchors",
           R"({"name": "corp", "ca_pem": "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n",
               "crl_url": "http://crl"})",
           "created trust anchor corp\n"},
          {{"trust-anchor", "delete", "ta1"}, "DELETE", "/api/v1/trust-anchors/ta1", "", "deleted trust anchor ta1\n"},
          {{"zone", "create", "10.0.0.0/8", "env=prod", "dc=eu"},
           "POST",
           "/api/v1/zones",
           R"({"cidr": "10.0.0.0/8", "labels": {"env": "prod", "dc": "eu"}})",
           "created zone 10.0.0.0/8\n"},
          {{"zone", "delete", "z1"}, "DELETE", "/api/v1/zones/z1", "", "deleted zone z1\n"},
          {{"audit", "sink", "create", "sink.json"},
           "POST",
           "/api/v1/audit/sinks",
           R"({"kind": "s3", "credential": "s3cr3t-key", "start_after_seq": 4})",
           "created audit sink new1\n"},
          {{"audit", "sink", "update", "s1", "sink.json"},
           "PATCH",
           "/api/v1/audit/sinks/s1",
           R"({"kind": "s3", "credential": "s3cr3t-key", "start_after_seq": 4})",
           "updated audit sink s1\n"},
          {{"audit", "sink", "delete", "s1"}, "DELETE", "/api/v1/audit/sinks/s1", "", "deleted audit sink s1\n"},
          {{"assistant", "providers", "set", "providers.json"},
           "PUT",
           "/api/v1/assistant/providers",
           R"({"items": [{"id": "p1", "kind": "openai"}]})",
           "replaced the providers (1 provider(s))\n"},
          {{"platform", "tenant", "update", "acme", "patch.json"},
           "PATCH",
           "/api/v1/platform/tenants/tn1",
           R"({"plan": "large"})",
           "updated tenant acme\n"},
          {{"platform", "tenant", "delete", "Acme Corp"},
           "DELETE",
           "/api/v1/platform/tenants/tn1",
           "",
           "deleted tenant acme\n"},
      });
}

TEST_F(AdminRun, ListsFollowEveryPage) {
  service_.route("GET", "/api/v1/zones", [](const RecordedRequest& r) {
    if (r.query.find("cursor=c2") != std::string::npos)
      return json_answer(200, R"({"items": [{"id": "z2", "cidr": "10.2.0.0/16", "labels": {}}], "next_cursor": null})");
    return json_answer(
        200, R"({"items": [{"id": "z1", "cidr": "10.1.0.0/16", "labels": {"env": "prod"}}], "next_cursor": "c2"})");
  });
  ProcessResult text = run({"zone", "list"});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out, "ID  CIDR         LABELS\nz1  10.1.0.0/16  env=prod\nz2  10.2.0.0/16  -\n");
  ProcessResult json = run({"-o", "json", "zone", "list"});
  ASSERT_EQ(json.exit_code, 0);
  EXPECT_EQ(Json::parse(json.out), Json::parse(R"({"items": [{"id": "z1", "cidr": "10.1.0.0/16",
      "labels": {"env": "prod"}}, {"id": "z2", "cidr": "10.2.0.0/16", "labels": {}}], "next_cursor": null})"));

  struct ListCase {
    std::vector<std::string> args;
    std::string target;
  };
  const ListCase lists[] = {
      {{"user", "list"}, "/api/v1/members?limit=1000"},
      {{"team", "list"}, "/api/v1/teams?limit=1000"},
      {{"role-binding", "list"}, "/api/v1/role-bindings?limit=1000"},
      {{"service-account", "list"}, "/api/v1/service-accounts?limit=1000"},
      {{"trust-anchor", "list"}, "/api/v1/trust-anchors?limit=1000"},
      {{"audit", "events", "--object", "host/h1", "--since", "2024-01-02T03:04:05Z", "--action", "login"},
       "/api/v1/audit/events?object=host%2Fh1&since=2024-01-02T03%3A04%3A05Z&action=login&limit=1000"},
      {{"platform", "tenant", "list"}, "/api/v1/platform/tenants?limit=1000"},
      {{"platform", "audit", "--tenant", "acme"}, "/api/v1/platform/audit/events?tenant=acme&limit=1000"},
  };
  service_.route_json("GET", "/api/v1/role-bindings", 200, R"({"items": [], "next_cursor": null})");
  service_.route_json("GET", "/api/v1/trust-anchors", 200, R"({"items": [], "next_cursor": null})");
  service_.route_json("GET", "/api/v1/audit/events", 200, R"({"items": [], "next_cursor": null})");
  service_.route_json("GET", "/api/v1/platform/audit/events", 200, R"({"items": [], "next_cursor": null})");
  for (const auto& c : lists) {
    SCOPED_TRACE(c.target);
    service_.clear_requests();
    ProcessResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(service_.requests().size(), 1u);
    EXPECT_EQ(service_.requests()[0].target, c.target);
  }
  ProcessResult members = run({"user", "list"});
  EXPECT_EQ(members.out,
            "ID  USERNAME  EMAIL            NAME  STATE\n"
            "u1  ann       ann@example.com  Ann   -\n"
            "u2  bob       bob@example.com  Bob   -\n");
}

TEST_F(AdminRun, DetailViewsAndTheirJson) {
  service_.route_json("GET", "/api/v1/teams/t1", 200,
                      R"({"id": "t1", "slug": "ops", "display_name": "Ops", "created_at": "2024-05-06T07:08:09.5Z",
                          "members": [{"user_id": "u1", "username": "ann"}]})");
  ProcessResult text = run({"team", "show", "ops"});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out,
            "created at:   2024-05-06T07:08:09Z\n"
            "display name: Ops\n"
            "id:           t1\n"
            "slug:         ops\n"
            "\n"
            "members:\n"
            "USER ID  USERNAME\n"
            "u1       ann\n");
  ProcessResult json = run({"-o", "json", "team", "show", "t1"});
  EXPECT_EQ(Json::parse(json.out)["members"][0]["username"], "ann");

  service_.route_json("GET", "/api/v1/tenant", 200, R"({"name": "acme", "limits": {"hosts": 100}})");
  EXPECT_EQ(run({"tenant", "show"}).out, "limits: hosts=100\nname:   acme\n");
  service_.route_json("GET", "/api/v1/assistant/providers", 200,
                      R"({"items": [{"id": "p1", "kind": "openai", "model": "m", "api_key": "k"}]})");
  EXPECT_EQ(run({"assistant", "providers", "get"}).out, "items:\nID  KIND    MODEL\np1  openai  m\n");
  service_.route_json("GET", "/api/v1/platform/tenants/tn1", 200, R"({"id": "tn1", "slug": "acme"})");
  EXPECT_EQ(run({"platform", "tenant", "show", "acme"}).out, "id:   tn1\nslug: acme\n");
}

// A name must match exactly; one that only partly matches is refused and
// says what it matches, for reads and writes alike.
TEST_F(AdminRun, NamesThatMatchNoneSeveralOrOnlyPartlyAreUsageErrors) {
  service_.route_json("GET", "/api/v1/members", 200,
                      R"({"items": [{"id": "u1", "username": "ann.lee"}, {"id": "u2", "username": "joanna"},
                                    {"id": "u3", "username": "bob"}, {"id": "u4", "username": "rob",
                                    "display_name": "bob"}, {"id": "u5", "username": "z1"}, {"id": "u6",
                                    "username": "z2"}, {"id": "u7", "username": "z3"}, {"id": "u8", "username": "z4"},
                                    {"id": "u9", "username": "z5"}, {"id": "u10", "username": "z6"},
                                    {"id": "u11", "username": "z7"}], "next_cursor": null})");
  service_.route_json("GET", "/api/v1/teams", 200, R"({"items": [{"id": "t1", "slug": "ops"}], "next_cursor": null})");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"user", "disable", "ann"}, "error: no member \"ann\"; did you mean ann.lee or joanna?\n"},
      {{"user", "enable", "JOAN"}, "error: no member \"JOAN\"; did you mean joanna?\n"},
      {{"user", "disable", "z"}, "error: no member \"z\"; did you mean z1, z2, z3, z4, z5 or 2 more?\n"},
      {{"user", "disable", "bob"}, "error: \"bob\" names several members; give the id\n"},
      {{"user", "disable", "zed"}, "error: no member \"zed\"\n"},
      {{"team", "member", "add", "ops", "joan"}, "error: no member \"joan\"; did you mean joanna?\n"},
      {{"role-binding", "create", "--role", "r", "--tenant", "--user", "jo"},
       "error: no member \"jo\"; did you mean joanna?\n"},
      {{"team", "delete", "op"}, "error: no team \"op\"; did you mean ops?\n"},
      {{"team", "show", "op"}, "error: no team \"op\"; did you mean ops?\n"},
      {{"team", "member", "add", "nope", "bob"}, "error: no team \"nope\"\n"},
      {{"platform", "tenant", "delete", "acm"}, "error: no tenant \"acm\"; did you mean acme?\n"},
  };
  for (const auto& c : cases) {
    service_.clear_requests();
    ProcessResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.args[2];
    EXPECT_EQ(r.err, c.err);
    for (const auto& request : service_.requests()) EXPECT_EQ(request.method, "GET");
  }
  // An exact user name, e-mail or id acts.
  service_.route_json("POST", "/api/v1/members/u2/disable", 200, "{}");
  service_.route_json("POST", "/api/v1/members/u3/disable", 200, "{}");
  for (const auto& [named, target] : std::vector<std::pair<std::string, std::string>>{
           {"joanna", "/api/v1/members/u2/disable"}, {"u3", "/api/v1/members/u3/disable"}}) {
    service_.clear_requests();
    ProcessResult one = run({"user", "disable", named});
    EXPECT_EQ(one.exit_code, 0) << one.err;
    ASSERT_FALSE(service_.requests().empty());
    EXPECT_EQ(service_.requests().back().target, target);
  }
}

TEST_F(AdminRun, RefusedBeforeAnyRequest) {
  write_text_file(sandbox_.file("bad.json"), "{\"credential\": \"hunter2\",");
  struct Case {
    std::vector<std::string> args;
    std::string err_start;
  };
  const Case cases[] = {
      {{"role-binding", "create", "--role", "r", "--user", "ann"},
       "error: give one of --tenant, --owner or --selector"},
      {{"role-binding", "create", "--role", "r", "--team", "ops", "--selector", "a in ("}, "error: invalid selector: "},
      {{"zone", "create", "10.0.0.0/8", "novalue"}, "error: expected KEY=VALUE, got novalue"},
      {{"audit", "events", "--since", "yesterday"}, "error: --since must be an RFC 3339 date-time"},
      {{"audit", "events", "--since", "2024-02-31T00:00:00Z"}, "error: --since must be an RFC 3339 date-time"},
      {{"audit", "events", "--since", "2024-05-01T12:00:00+24:00"}, "error: --since must be an RFC 3339 date-time"},
      {{"audit", "events", "--object", "host"}, "error: --object must be KIND/ID"},
      {{"team", "update", "ops"}, "error: nothing to update: give --display-name or --external-id"},
  };
  for (const auto& c : cases) {
    service_.clear_requests();
    ProcessResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.args[1];
    EXPECT_THAT(r.err, ::testing::StartsWith(c.err_start));
    EXPECT_TRUE(service_.requests().empty()) << c.args[1];
  }
  // A body file that is not JSON is refused without showing what it holds.
  ProcessResult bad = run({"audit", "sink", "create", "bad.json"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_THAT(bad.err, HasSubstr("bad.json"));
  EXPECT_THAT(bad.err, ::testing::Not(HasSubstr("hunter2")));
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(AdminRun, SinkCredentialsAreNeverShown) {
  service_.route_json("GET", "/api/v1/audit/sinks", 200,
                      R"({"items": [{"id": "s1", "kind": "s3", "credential": "s3cr3t", "config": {"bucket": "b",
                          "credential": "nested"}, "start_after_seq": 4}], "next_cursor": null})");
  ProcessResult text = run({"audit", "sink", "list"});
  EXPECT_EQ(text.out, "ID  KIND  START AFTER  STATE\ns1  s3    4            -\n");
  ProcessResult json = run({"-o", "json", "audit", "sink", "list"});
  EXPECT_THAT(json.out, ::testing::Not(HasSubstr("s3cr3t")));
  EXPECT_THAT(json.out, ::testing::Not(HasSubstr("nested")));
  EXPECT_EQ(Json::parse(json.out)["items"][0]["config"], Json::parse(R"({"bucket": "b"})"));
}

TEST_F(AdminRun, CatalogImportWaitsOnItsOperation) {
  std::string bundle = std::string("\x1f\x8b\x00tar bytes\xff", 14);
  write_text_file(sandbox_.file("bundle.tar"), bundle);
  std::string final_state = R"({"id": "op1", "kind": "catalog import", "state": "succeeded"})";
  service_.route_json("POST", "/api/v1/platform/catalog/bundles", 202, R"({"id": "op1", "state": "running"})");
  service_.route("GET", "/api/v1/operations/op1",
                 [&](const RecordedRequest&) { return json_answer(200, final_state); });

  ProcessResult waited = run({"platform", "catalog", "import", "bundle.tar"});
  EXPECT_EQ(waited.exit_code, 0) << waited.err;
  EXPECT_EQ(waited.out, "imported catalog bundle bundle.tar\n");
  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, bundle);
  EXPECT_EQ(requests[0].header("content-type"), "application/octet-stream");
  EXPECT_EQ(requests[1].target, "/api/v1/operations/op1");

  service_.clear_requests();
  ProcessResult no_wait = run({"--no-wait", "platform", "catalog", "import", "bundle.tar"});
  EXPECT_EQ(no_wait.exit_code, 0);
  EXPECT_EQ(no_wait.out, "op1\n");
  EXPECT_EQ(service_.requests().size(), 1u);

  final_state = R"({"id": "op1", "state": "failed", "error": {"detail": "bad signature"}})";
  ProcessResult failed = run({"platform", "catalog", "import", "bundle.tar"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_THAT(failed.err, HasSubstr("error: operation failed: bad signature\n"));
  EXPECT_EQ(failed.out, "");
}

}  // namespace
}  // namespace qm::test
