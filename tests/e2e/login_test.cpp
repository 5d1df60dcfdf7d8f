// `login` and `context` through the binary against the fake service: the
// stored context and its file, the refusals, the private CA, and the token
// prompt on a terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "e2e/e2e_support.h"
#include "support/fake_service.h"
#include "support/tls_fixtures.h"

namespace qm::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kAnn = R"({"display_name":"Ann","tenant":{"slug":"acme","name":"Acme"},"platform":false})";

TEST(Login, StoresTheContextAndContextCommandsShowIt) {
  Sandbox sandbox;
  FakeService service;
  service.route_json("GET", "/api/v1/me", 200, kAnn);

  ProcessResult login = sandbox.run({"login", "--server", service.url() + "/"}, "qmt_abc\r\n");
  EXPECT_EQ(login.exit_code, 0) << login.err;
  EXPECT_EQ(login.out, "logged in to " + service.url() + " as Ann in tenant acme; context 127.0.0.1\n");
  EXPECT_EQ(login.err, "");

  ASSERT_EQ(service.requests().size(), 1u);
  const RecordedRequest me = service.requests()[0];
  EXPECT_EQ(me.method, "GET");
  EXPECT_EQ(me.target, "/api/v1/me");
  EXPECT_EQ(me.header("authorization"), "Bearer qmt_abc");
  EXPECT_EQ(me.header("user-agent"), "quillctl/1.0.0-rc.2");

  struct stat st {};
  ASSERT_EQ(::stat(sandbox.config_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file_text(sandbox.config_path()), "current = \"127.0.0.1\"\n\n[contexts.\"127.0.0.1\"]\nserver = \"" +
                                                       service.url() + "\"\ntoken = \"qmt_abc\"\n");

  ProcessResult list = sandbox.run({"context", "list"});
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_EQ(list.out, "CURRENT  NAME       SERVER\n*        127.0.0.1  " + service.url() + "\n");
  EXPECT_EQ(list.err, "");

  ProcessResult json = sandbox.run({"-o", "json", "context", "list"});
  EXPECT_EQ(json.exit_code, 0);
  EXPECT_EQ(json.out, "[\n  {\n    \"current\": true,\n    \"name\": \"127.0.0.1\",\n    \"server\": \"" +
                          service.url() + "\"\n  }\n]\n");

  // The token is never shown.
  for (const auto& r : {login, list, json}) {
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("qmt_abc")));
  }

  ProcessResult use_unknown = sandbox.run({"context", "use", "nosuch"});
  EXPECT_EQ(use_unknown.exit_code, 1);
  EXPECT_EQ(use_unknown.out, "");
  EXPECT_EQ(use_unknown.err, "error: no context nosuch\n");

  ProcessResult status_unknown = sandbox.run({"--context", "nosuch", "status"});
  EXPECT_EQ(status_unknown.exit_code, 1);
  EXPECT_EQ(status_unknown.out, "");
  EXPECT_EQ(status_unknown.err, "error: no context nosuch\n");

  ProcessResult use = sandbox.run({"context", "use", "127.0.0.1"});
  EXPECT_EQ(use.exit_code, 0);
  EXPECT_EQ(use.out, "using context 127.0.0.1\n");
}

TEST(Login, RefusalsLeaveNoContext) {
  Sandbox sandbox;
  FakeService service;
  service.route_json("GET", "/api/v1/me", 401, R"({"title":"Unauthorized","detail":"unknown token"})");

  ProcessResult refused = sandbox.run({"login", "--server", service.url()}, "qmt_wrong\n");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "error: " + service.url() + " did not accept the token: 401 unknown token\n");
  EXPECT_EQ(service.requests().size(), 1u);

  service.clear_requests();
  ProcessResult no_prefix = sandbox.run({"login", "--server", service.url()}, "abc\n");
  EXPECT_EQ(no_prefix.exit_code, 2);
  EXPECT_EQ(no_prefix.out, "");
  EXPECT_EQ(no_prefix.err, "error: an API token starts with qmt_\n");
  EXPECT_TRUE(service.requests().empty());

  // Rejected before the token is read: the input stays unread.
  ProcessResult scheme = sandbox.run({"login", "--server", "ftp://127.0.0.1"}, std::string(1 << 20, 'x'));
  EXPECT_EQ(scheme.exit_code, 2);
  EXPECT_EQ(scheme.err, "error: --server must be an http(s) URL\n");

  EXPECT_FALSE(std::filesystem::exists(sandbox.config_path()));
}

TEST(Login, APrivateCaIsTrustedOnlyWhenNamed) {
  Sandbox sandbox;
  TestCa ca;
  PemPair pair = ca.issue_server();
  write_text_file(sandbox.file("server.pem"), pair.cert_pem);
  write_text_file(sandbox.file("server.key"), pair.key_pem);
  write_text_file(sandbox.file("ca.pem"), ca.cert_pem());
  FakeService service(TlsFiles{sandbox.file("server.pem"), sandbox.file("server.key"), ""});
  service.route_json("GET", "/api/v1/me", 200, kAnn);

  ProcessResult unknown = sandbox.run({"login", "--server", service.url()}, "qmt_abc\n");
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_THAT(unknown.err,
              StartsWith("error: cannot reach " + service.url() + " over TLS: GET " + service.url() + "/api/v1/me: "));
  EXPECT_THAT(unknown.err, HasSubstr("certificate"));
  EXPECT_TRUE(
      unknown.err.ends_with("\nIf the server uses a private CA, pass it with --ca-cert FILE (or QUILLCTL_CA_CERT).\n"))
      << unknown.err;
  EXPECT_FALSE(std::filesystem::exists(sandbox.config_path()));

  // Given as a relative path, it is kept absolute with the context.
  ProcessResult trusted = sandbox.run({"login", "--server", service.url(), "--ca-cert", "ca.pem"}, "qmt_abc\n");
  EXPECT_EQ(trusted.exit_code, 0) << trusted.err;
  EXPECT_EQ(trusted.out, "logged in to " + service.url() + " as Ann in tenant acme; context 127.0.0.1\n");
  EXPECT_THAT(read_file_text(sandbox.config_path()),
              HasSubstr("ca_cert = \"" + std::filesystem::canonical(sandbox.dir()).string() + "/ca.pem\"\n"));
}

TEST(Login, OnATerminalThePromptIsOnTheErrorStreamAndTheTokenIsNotEchoed) {
  Sandbox sandbox;
  FakeService service;
  service.route_json("GET", "/api/v1/me", 200, kAnn);
  const std::string prompt = "API token (qmt_\u2026): ";

  TerminalRun run =
      run_on_terminal(QUILLCTL_BIN, {"login", "--server", service.url()}, sandbox.env(), {prompt}, {"qmt_typed\r"});
  EXPECT_EQ(run.result.exit_code, 0) << run.terminal;
  // Standard output (a pipe) holds the result alone; the terminal shows the
  // prompt and the newline written after the answer (as CR LF), no token.
  EXPECT_EQ(run.result.out, "logged in to " + service.url() + " as Ann in tenant acme; context 127.0.0.1\n");
  EXPECT_EQ(run.terminal, prompt + "\r\n");
  EXPECT_TRUE(run.echo_restored);
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0].header("authorization"), "Bearer qmt_typed");
}

TEST(Login, InterruptingThePromptRestoresTheTerminal) {
  Sandbox sandbox;
  const std::string prompt = "API token (qmt_\u2026): ";
  TerminalRun run = run_on_terminal(QUILLCTL_BIN, {"login", "--server", "http://127.0.0.1:1"}, sandbox.env(), {prompt},
                                    {"qmt_half\x03"});
  EXPECT_EQ(run.result.signal, SIGINT);
  EXPECT_THAT(run.terminal, Not(HasSubstr("qmt_half")));
  EXPECT_TRUE(run.echo_restored);
  EXPECT_FALSE(std::filesystem::exists(sandbox.config_path()));
}

TEST(Login, ASignalTheCallerIgnoresStaysIgnoredAtThePrompt) {
  Sandbox sandbox;
  FakeService service;
  service.route_json("GET", "/api/v1/me", 200, kAnn);
  const std::string prompt = "API token (qmt_\u2026): ";
  // An ignored disposition is inherited by the child, as from a shell that
  // starts a job with SIGINT ignored.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &previous);
  TerminalRun run =
      run_on_terminal(QUILLCTL_BIN, {"login", "--server", service.url()}, sandbox.env(), {prompt}, {"\x03qmt_typed\r"});
  sigaction(SIGINT, &previous, nullptr);
  EXPECT_EQ(run.result.signal, 0);
  EXPECT_EQ(run.result.exit_code, 0) << run.terminal;
  EXPECT_EQ(run.result.out, "logged in to " + service.url() + " as Ann in tenant acme; context 127.0.0.1\n");
  EXPECT_TRUE(run.echo_restored);
}

}  // namespace
}  // namespace qm::test
