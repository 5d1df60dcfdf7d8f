// `token` and `enrollment-token` through the binary against the fake
// service: a created token is on standard output once and nowhere else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "qm-core/json.h"
#include "support/fake_service.h"

namespace qm::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::map<std::string, std::string> server_env(const FakeService& service) {
  return {{"QUILLCTL_SERVER", service.url()}, {"QUILLCTL_TOKEN", "qmt_admin"}};
}

TEST(TokenCommands, CreateShowsTheTokenOnceAndListAndRevokeSend) {
  Sandbox sandbox;
  FakeService service;
  service.route_json("POST", "/api/v1/tokens", 201, R"({"id":"tok-1","name":"ci","token":"qmt_secret_1"})");
  ProcessResult created =
      sandbox.run({"token", "create", "ci", "--role", "admin", "--role", "viewer"}, "", server_env(service));
  ASSERT_EQ(created.exit_code, 0) << created.err;
  EXPECT_EQ(created.out, "qmt_secret_1\n");
  EXPECT_EQ(created.err, "token ci (tok-1): shown once\n");
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"name":"ci","roles":["admin","viewer"]})");
  EXPECT_FALSE(requests[0].has_header("idempotency-key"));

  service.route_json("GET", "/api/v1/tokens", 200,
                     R"({"items":[{"name":"ci","id":"tok-1","owner":"ann","roles":["admin"],)"
                     R"("expires_at":"2027-01-01T00:00:00.123Z"}],"next_cursor":null})");
  ProcessResult listed = sandbox.run({"token", "list"}, "", server_env(service));
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out,
            "NAME  ID     OWNER  ROLES  EXPIRES\n"
            "ci    tok-1  ann    admin  2027-01-01T00:00:00Z\n");
  EXPECT_EQ(service.requests().back().target, "/api/v1/tokens?limit=1000");

  service.route_json("POST", "/api/v1/tokens/tok-1/revoke", 200, "{}");
  ProcessResult revoked = sandbox.run({"token", "revoke", "tok-1"}, "", server_env(service));
  EXPECT_EQ(revoked.exit_code, 0) << revoked.err;
  EXPECT_EQ(revoked.out, "revoked token tok-1\n");
  EXPECT_EQ(service.requests().back().body, "{}");
}

TEST(TokenCommands, AFailedCreateIsSentOnceAndShowsNoToken) {
  Sandbox sandbox;
  FakeService service;
  service.route_json("POST", "/api/v1/tokens", 503, R"({"title":"Unavailable"})");
  ProcessResult r = sandbox.run({"token", "create", "ci"}, "", server_env(service));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(service.requests().size(), 1u);
}

TEST(EnrollmentTokenCommands, CreatePrintsTheTokenThenTheNoticeAndSnippet) {
  Sandbox sandbox;
  FakeService service;
  service.route_json("POST", "/api/v1/enrollment-tokens", 201,
                     R"({"id":"et-1","name":"edge","agent_kind":"vector","token":"qme_secret_2"})");
  ProcessResult r = sandbox.run({"enrollment-token", "create", "edge", "--kind", "vector", "--label", "env=prod",
                                 "--requires-approval", "--max-uses", "3"},
                                "", server_env(service));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "qme_secret_2\n");
  EXPECT_THAT(r.err, ::testing::StartsWith("enrollment token edge (et-1): shown once\n\nread -rsp "));
  EXPECT_THAT(r.err, HasSubstr("quillctl agent enroll vector --agent-url " + service.url() + "\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("qme_secret_2")));
  EXPECT_EQ(service.requests().at(0).body,
            R"({"agent_kind":"vector","labels":{"env":"prod"},"max_uses":3,"name":"edge","requires_approval":true})");

  ProcessResult json =
      sandbox.run({"-o", "json", "enrollment-token", "create", "edge", "--kind", "vector"}, "", server_env(service));
  ASSERT_EQ(json.exit_code, 0) << json.err;
  Json doc = Json::parse(json.out);
  EXPECT_EQ(doc["token"], "qme_secret_2");
  EXPECT_THAT(doc["install"].get<std::string>(), HasSubstr("enroll vector"));
  EXPECT_EQ(json.err, "");

  ProcessResult bad_label =
      sandbox.run({"enrollment-token", "create", "edge", "--kind", "vector", "--label", "x"}, "", server_env(service));
  EXPECT_EQ(bad_label.exit_code, 2);

  service.route_json("GET", "/api/v1/enrollment-tokens", 200,
                     R"({"items":[{"name":"edge","id":"et-1","agent_kind":"vector","uses":1}],"next_cursor":null})");
  ProcessResult listed = sandbox.run({"enrollment-token", "list"}, "", server_env(service));
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out,
            "NAME  ID    KIND    LABELS  USES  MAX USES  EXPIRES\n"
            "edge  et-1  vector  -       1     -         -\n");

  service.route_json("POST", "/api/v1/enrollment-tokens/et-1/revoke", 200, "{}");
  ProcessResult revoked = sandbox.run({"enrollment-token", "revoke", "et-1"}, "", server_env(service));
  EXPECT_EQ(revoked.out, "revoked enrollment token et-1\n");
}

}  // namespace
}  // namespace qm::test
