// The secret commands through the binary against the fake service: the
// value reaches the service and is shown nowhere.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "qm-core/json.h"
#include "support/fake_service.h"
#include "support/tls_fixtures.h"

namespace qm::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class SecretCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    service.route_json("POST", "/api/v1/secrets/db%2Fpass/versions", 201,
                       R"({"name": "db/pass", "version": 2, "value": "echoed back"})");
  }
  std::map<std::string, std::string> env() const {
    return sandbox.env({{"QUILLCTL_SERVER", service.url()}, {"QUILLCTL_TOKEN", "qmt_test"}});
  }
  ProcessResult run(const std::vector<std::string>& args, const std::string& input = "") {
    return sandbox.run(args, input, {{"QUILLCTL_SERVER", service.url()}, {"QUILLCTL_TOKEN", "qmt_test"}});
  }

  Sandbox sandbox;
  FakeService service;
};

TEST_F(SecretCommands, SetSendsOneLineOfInputWithoutItsLineEnd) {
  const ProcessResult r = run({"secret", "set", "db/pass", "-m", "rotate"}, "s3cret\r\nsecond line\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "set secret db/pass version 2\n");
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0].body, R"({"message":"rotate","value":"s3cret"})");

  // The JSON form is the answer, without any value it may carry.
  const ProcessResult json = run({"secret", "set", "db/pass", "-o", "json"}, "s3cret\n");
  EXPECT_EQ(json.out, "{\n  \"name\": \"db/pass\",\n  \"version\": 2\n}\n");
}

TEST_F(SecretCommands, SetFromAFileKeepsItsBytes) {
  write_text_file(sandbox.file("value.txt"), "line one\r\nline two\n");
  const ProcessResult r = run({"secret", "set", "db/pass", "--from-file", "value.txt"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0].body, R"({"value":"line one\r\nline two\n"})");
}

TEST_F(SecretCommands, SetRefusesWhatWouldNotBeTheValue) {
  write_text_file(sandbox.file("binary.bin"), std::string("\xff\xfe", 2));
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"empty input", {"secret", "set", "db/pass"}, "", "error: no value for secret db/pass: the input is empty\n"},
      {"an empty line", {"secret", "set", "db/pass"}, "\n", "error: no value for secret db/pass: the input is empty\n"},
      {"bytes that are no text",
       {"secret", "set", "db/pass", "--from-file", "binary.bin"},
       "",
       "error: the value for secret db/pass is not UTF-8 text\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = run(c.args, c.input);
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
  const ProcessResult missing = run({"secret", "set", "db/pass", "--from-file", "nosuch.txt"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr("reading nosuch.txt: "));
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(SecretCommands, OnATerminalThePromptShowsAndTheValueIsNotEchoed) {
  const std::string prompt = "value of secret db/pass: ";
  TerminalRun run = run_on_terminal(QUILLCTL_BIN, {"secret", "set", "db/pass"}, env(), {prompt}, {"hunter2\r"});
  EXPECT_EQ(run.result.exit_code, 0) << run.terminal;
  EXPECT_EQ(run.terminal, prompt + "\r\n");
  EXPECT_THAT(run.terminal, Not(HasSubstr("hunter2")));
  EXPECT_TRUE(run.echo_restored);
  EXPECT_EQ(run.result.out, "set secret db/pass version 2\n");
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0].body, R"({"value":"hunter2"})");
}

TEST_F(SecretCommands, ListShowDisableAndDeliveriesShowMetadata) {
  service.route_json("GET", "/api/v1/secrets", 200,
                     R"({"items": [{"name": "db/pass", "owner": "platform", "current_version": 2,
                         "references": ["telegraf/web1"], "updated_at": "2025-03-04T10:11:12.5Z", "value": "leak"}],
                         "next_cursor": null})");
  service.route_json("GET", "/api/v1/secrets/db%2Fpass", 200,
                     R"({"name": "db/pass", "owner": "platform", "value": "leak",
                         "versions": [{"version": 2, "state": "current", "value": "leak"}]})");
  service.route_json("POST", "/api/v1/secrets/db%2Fpass/versions/1/disable", 200, R"({"version": 1})");
  service.route_json("GET", "/api/v1/secrets/db%2Fpass/deliveries", 200,
                     R"({"items": [{"agent": "ag-7", "host": "web1", "version": 2, "state": "delivered",
                         "delivered_at": "2025-03-04T10:11:12Z"}], "next_cursor": null})");

  const ProcessResult list = run({"secret", "list", "--owner", "platform", "--unset"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(list.out,
            "NAME     OWNER     VERSION  REFERENCES     UPDATED\n"
            "db/pass  platform  2        telegraf/web1  2025-03-04T10:11:12Z\n");
  const ProcessResult list_json = run({"secret", "list", "-o", "json"});
  EXPECT_THAT(list_json.out, Not(HasSubstr("leak")));

  const ProcessResult show = run({"secret", "show", "db/pass"});
  EXPECT_EQ(show.exit_code, 0) << show.err;
  EXPECT_EQ(show.out, "name:  db/pass\nowner: platform\n\nversions:\nSTATE    VERSION\ncurrent  2\n");
  EXPECT_THAT(run({"secret", "show", "db/pass", "-o", "json"}).out, Not(HasSubstr("leak")));

  EXPECT_EQ(run({"secret", "disable", "db/pass", "1"}).out, "disabled secret db/pass version 1\n");
  EXPECT_EQ(run({"secret", "deliveries", "db/pass"}).out,
            "AGENT  HOST  VERSION  STATE      DELIVERED\n"
            "ag-7   web1  2        delivered  2025-03-04T10:11:12Z\n");

  std::vector<std::string> targets;
  for (const auto& request : service.requests()) targets.push_back(request.method + " " + request.target);
  EXPECT_EQ(targets[0], "GET /api/v1/secrets?owner=platform&unset=true&limit=1000");
  EXPECT_EQ(targets[4], "POST /api/v1/secrets/db%2Fpass/versions/1/disable");
}

// A refusal may quote the value back; what is printed of it, the body in
// JSON mode included, never holds a value member.
TEST_F(SecretCommands, ErrorAnswersLoseTheirValuesInBothModes) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string method;
    std::string path;
    int status;
    std::string body;
    std::string shown;  // the body printed in JSON mode
    std::string err;
    int exit_code;
  };
  const std::vector<Case> cases = {
      {"set refused",
       {"secret", "set", "db/pass"},
       "POST",
       "/api/v1/secrets/db%2Fpass/versions",
       422,
       R"({"title": "Unprocessable", "detail": "too short", "value": "hunter2-leak",
           "errors": [{"field": "value", "value": "hunter2-leak"}]})",
       R"({"detail": "too short", "errors": [{"field": "value"}], "title": "Unprocessable"})",
       "error: 422 too short\n",
       3},
      {"show missing",
       {"secret", "show", "db/pass"},
       "GET",
       "/api/v1/secrets/db%2Fpass",
       404,
       R"({"title": "Not Found", "value": "hunter2-leak"})",
       R"({"title": "Not Found"})",
       "error: 404 Not Found\n",
       1},
      {"list conflict",
       {"secret", "list"},
       "GET",
       "/api/v1/secrets",
       409,
       R"([{"value": "hunter2-leak", "code": "x"}])",
       R"([{"code": "x"}])",
       "error: 409 HTTP 409\n",
       3},
  };
  for (const auto& c : cases) {
    service.route_json(c.method, c.path, c.status, c.body);
    const ProcessResult table = run(c.args, "hunter2-leak\n");
    EXPECT_EQ(table.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(table.out, "") << c.name;
    EXPECT_EQ(table.err, c.err) << c.name;

    std::vector<std::string> json_args = c.args;
    json_args.insert(json_args.end(), {"-o", "json"});
    const ProcessResult json = run(json_args, "hunter2-leak\n");
    EXPECT_EQ(json.exit_code, c.exit_code) << c.name;
    EXPECT_THAT(json.out + json.err, Not(HasSubstr("hunter2"))) << c.name;
    EXPECT_EQ(Json::parse(json.out), Json::parse(c.shown)) << c.name << ": " << json.out;
    EXPECT_EQ(json.err, c.err) << c.name;
  }
}

// A secret typed after an option that wants no such value is not quoted
// back, and nothing is sent.
TEST_F(SecretCommands, ASecretGivenToTheWrongOptionIsNotQuotedBack) {
  const std::vector<std::vector<std::string>> cases = {
      {"secret", "set", "x", "-o", "qmt_SECRET"},
      {"secret", "set", "x", "--output=qmt_SECRET"},
      {"agent", "enroll", "telegraf", "-o", "qme_SECRET"},
      {"agent", "enroll", "telegraf", "--token", "qme_t", "--agent-url", "http://127.0.0.1:1", "-o", "qme_SECRET"},
  };
  for (const auto& args : cases) {
    const ProcessResult r = run(args, "value\n");
    EXPECT_EQ(r.exit_code, 2) << args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("error: invalid value for '--output <OUTPUT>'\n  [possible values: table, json]"));
    EXPECT_THAT(r.err, Not(HasSubstr("SECRET")));
  }
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace qm::test
