// `login`, `context` and the token prompt in process, through the real
// transport against a loopback fake service (HTTP and HTTPS with a private CA).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quillctl/entry.h"
#include "quillctl/entry_test_support.h"
#include "quillctl/login.h"
#include "quillctl/raw_http_server.h"
#include "quillctl/scratch.h"
#include "support/fake_service.h"
#include "support/tls_fixtures.h"

namespace qm {
namespace {

using test::CapturedIo;
using test::env_of;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// --- prompt_line ---

TEST(PromptLine, PipedInputGivesItsFirstLineTrimmed) {
  struct Case {
    std::string input;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"qmt_abc\r\n", "qmt_abc"},
      {"  qmt_abc \t\r\nsecond line\n", "qmt_abc"},
      {"qmt_abc", "qmt_abc"},
      {"\n", ""},
      {"", ""},
      {"\u00a0qmt_x\u2003\n", "qmt_x"},  // Unicode white space too
  };
  for (const auto& c : cases) {
    CapturedIo io;
    CommandContext ctx = command_context(io.make(c.input), EnvSettings{}, Global{});
    auto line = prompt_line(ctx, "API token: ");
    ASSERT_TRUE(line.ok()) << c.input;
    EXPECT_EQ(*line, c.line);
    EXPECT_EQ(*io.err, "") << "no prompt without a terminal";
  }
}

TEST(PromptLine, OversizedInputIsRefused) {
  struct Case {
    std::string input;
    bool interactive;
    std::string message;
  };
  const std::string terminal_limit =
      "the token is too long to be typed at a terminal, which cuts a line at 4095 bytes; pipe it in instead, for "
      "example: quillctl login --server URL < token-file";
  const std::vector<Case> cases = {
      // What a terminal hands over once its line buffer is full: cut, so refused.
      {"qmt_" + std::string(4091, 'x') + "\n", true, terminal_limit},
      {"qmt_" + std::string(5000, 'x') + "\n", true, terminal_limit},
      {"qmt_x\n" + std::string(64 * 1024, 'y'), false, "standard input is larger than the limit of 64 KiB for a token"},
  };
  for (const auto& c : cases) {
    CapturedIo io;
    CommandContext ctx = command_context(io.make(c.input, c.interactive), EnvSettings{}, Global{});
    auto line = prompt_line(ctx, "API token: ");
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.error().display_alternate(), c.message);
  }
  // Just below the terminal's limit is a token like any other.
  CapturedIo io;
  CommandContext ctx = command_context(io.make("qmt_" + std::string(4090, 'x') + "\n", true), EnvSettings{}, Global{});
  auto line = prompt_line(ctx, "API token: ");
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(line->size(), 4094u);
}

TEST(PromptLine, PipedInputMustBeUtf8) {
  CapturedIo io;
  CommandContext ctx = command_context(io.make("qmt_\xff\n"), EnvSettings{}, Global{});
  auto line = prompt_line(ctx, "API token: ");
  ASSERT_FALSE(line.ok());
  EXPECT_EQ(line.error().display_alternate(), "stream did not contain valid UTF-8");
}

TEST(PromptLine, OnATerminalPromptsOnTheErrorStreamAndReadsOneLine) {
  CapturedIo io;
  CommandContext ctx = command_context(io.make(" qmt_abc \nnext\n", /*interactive=*/true), EnvSettings{}, Global{});
  auto line = prompt_line(ctx, "API token (qmt_\u2026): ");
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(*line, "qmt_abc");
  EXPECT_EQ(*io.err, "API token (qmt_\u2026): \n");
  EXPECT_EQ(*io.out, "");
  EXPECT_EQ(*ctx.input->read_line(), "next\n");
}

// --- login and context through the entry routine ---

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scoped_env_.unset("QUILLCTL_CONTEXT");
    test::unset_proxies(scoped_env_);
    config_ = dir_.file("config.toml");
    me_ = R"({"display_name":"Ann","tenant":{"slug":"acme"}})";
    // The service at the root, and tenants under a path prefix.
    for (std::string prefix : {"", "/tenant/x", "/t"}) {
      service_.route("GET", prefix + "/api/v1/me", [this](const test::RecordedRequest&) {
        test::FakeResponse answer;
        answer.status = me_status_;
        answer.body = me_;
        return answer;
      });
    }
  }

  uint8_t run(const std::vector<std::string>& args, std::string input, std::map<std::string, std::string> vars = {},
              bool interactive = false) {
    vars.emplace("QUILLCTL_CONFIG", config_);
    io_.out->clear();
    io_.err->clear();
    return run_cli(args, io_.make(std::move(input), interactive), env_overrides(env_of(std::move(vars))));
  }

  uint8_t login(const std::string& server, std::vector<std::string> extra = {}, std::string input = "qmt_abc\n") {
    std::vector<std::string> args = {"login", "--server", server};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args, std::move(input));
  }

  test::TempDir dir_;
  test::ScopedEnv scoped_env_;
  std::string config_;
  test::FakeService service_;
  int me_status_ = 200;
  std::string me_;
  CapturedIo io_;
};

TEST_F(LoginTest, StoresTheCheckedContextAndMakesItCurrent) {
  ASSERT_EQ(login(service_.url() + "//", {}, "  qmt_abc \r\nignored\n"), 0) << *io_.err;
  EXPECT_EQ(*io_.out, "logged in to " + service_.url() + " as Ann in tenant acme; context 127.0.0.1\n");
  EXPECT_EQ(*io_.err, "");

  ASSERT_EQ(service_.requests().size(), 1u);
  const test::RecordedRequest me = service_.requests()[0];
  EXPECT_EQ(me.method, "GET");
  EXPECT_EQ(me.target, "/api/v1/me");
  EXPECT_EQ(me.header("authorization"), "Bearer qmt_abc");

  EXPECT_EQ(read_text(config_), "current = \"127.0.0.1\"\n\n[contexts.\"127.0.0.1\"]\nserver = \"" + service_.url() +
                                    "\"\ntoken = \"qmt_abc\"\n");
  struct stat st {};
  ASSERT_EQ(::stat(config_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LoginTest, TheServicesWordsAndContextNamesCannotDriveTheTerminal) {
  me_ = R"({"display_name":"Ann\u001b[2J\r","tenant":{"slug":"acme\u0000\u0007"}})";
  ASSERT_EQ(login(service_.url(), {"--name", "a\nb"}), 0) << *io_.err;
  EXPECT_EQ(*io_.out,
            "logged in to " + service_.url() + " as Ann\\u{1b}[2J\\u{d} in tenant acme\\u{0}\\u{7}; context a\nb\n");
  // A name holding a line feed stays on its row of the table.
  ASSERT_EQ(run({"context", "list"}, ""), 0);
  EXPECT_EQ(*io_.out, "CURRENT  NAME     SERVER\n*        a\\u{a}b  " + service_.url() + "\n");
  ASSERT_EQ(run({"context", "list", "-o", "json"}, ""), 0);
  EXPECT_THAT(*io_.out, HasSubstr(R"("name": "a\nb")"));
}

TEST_F(LoginTest, TheSuccessLineFollowsTheAnswer) {
  struct Case {
    std::string me;
    std::string said;
  };
  const std::vector<Case> cases = {
      {R"({"display_name":"Ann","tenant":{"slug":"acme"},"platform":true})", "as Ann in tenant acme"},
      {R"({"display_name":"Root","platform":true})", "as Root on the platform"},
      {R"({"display_name":"Root","tenant":{"slug":7},"platform":true})", "as Root on the platform"},
      {R"({"display_name":"Bo","platform":"yes"})", "as Bo"},
      {R"({"tenant":{"slug":"acme"}})", "as ? in tenant acme"},
      {R"({"display_name":5})", "as ?"},
      {R"([1,2])", "as ?"},
  };
  for (const auto& c : cases) {
    me_ = c.me;
    ASSERT_EQ(login(service_.url(), {"--name", "q"}), 0) << *io_.err;
    EXPECT_EQ(*io_.out, "logged in to " + service_.url() + " " + c.said + "; context q\n");
  }
}

TEST_F(LoginTest, NamesTheContext) {
  ASSERT_EQ(login(service_.url() + "/tenant/x", {"--name", ""}), 0) << *io_.err;
  EXPECT_EQ(*io_.out, "logged in to " + service_.url() + "/tenant/x as Ann in tenant acme; context \n");
  ASSERT_EQ(login(service_.url(), {"--name", "prod"}), 0) << *io_.err;
  EXPECT_EQ(read_text(config_),
            "current = \"prod\"\n\n"
            "[contexts.\"\"]\nserver = \"" +
                service_.url() +
                "/tenant/x\"\ntoken = \"qmt_abc\"\n\n"
                "[contexts.prod]\nserver = \"" +
                service_.url() + "\"\ntoken = \"qmt_abc\"\n");
}

TEST_F(LoginTest, RejectsBadServerAndTokenWithoutARequest) {
  struct Case {
    std::string server;
    std::string input;
    std::string err;
  };
  const std::string scheme = "error: --server must be an http(s) URL\n";
  const std::string prefix = "error: an API token starts with qmt_\n";
  const std::string userinfo = "error: --server must not carry a user name or password (user:password@)\n";
  const std::vector<Case> cases = {
      {"ftp://127.0.0.1", "qmt_abc\n", scheme},
      {"HTTP://127.0.0.1", "qmt_abc\n", scheme},
      {"http://", "qmt_abc\n", scheme},
      {"http:///", "qmt_abc\n", scheme},
      {"127.0.0.1:8080", "qmt_abc\n", scheme},
      {service_.url(), "\n", prefix},
      {service_.url(), "qmt\n", prefix},
      {service_.url(), "QMT_abc\n", prefix},
      {service_.url(), "qme_abc\n", prefix},
      {service_.url(), "abc qmt_abc\n", prefix},
      // User information is refused without quoting the password back.
      {"http://user:hunter2@127.0.0.1", "qmt_abc\n", userinfo},
      {"https://hunter2@127.0.0.1/tenant", "qmt_abc\n", userinfo},
      {"http://u:hunter2@127.0.0.1:8080/?next=x", "qmt_abc\n", userinfo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server + " " + c.input);
    EXPECT_EQ(login(c.server, {}, c.input), 2);
    EXPECT_EQ(*io_.err, c.err);
    EXPECT_EQ(*io_.out, "");
  }
  // The server URL is checked before the token is asked for.
  EXPECT_EQ(run({"login", "--server", "ftp://127.0.0.1"}, "qmt_abc\n", {}, /*interactive=*/true), 2);
  EXPECT_EQ(*io_.err, scheme);
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(config_));
}

TEST_F(LoginTest, ARefusedTokenLeavesTheFileAlone) {
  ASSERT_EQ(login(service_.url(), {"--name", "old"}), 0);
  const std::string before = read_text(config_);

  me_status_ = 401;
  me_ = R"({"title":"Unauthorized","detail":"token revoked","code":"unauthenticated"})";
  EXPECT_EQ(login(service_.url(), {"--name", "new"}, "qmt_bad\n"), 1);
  EXPECT_EQ(*io_.err, "error: " + service_.url() + " did not accept the token: 401 token revoked (unauthenticated)\n");
  EXPECT_EQ(*io_.out, "");
  EXPECT_EQ(read_text(config_), before);

  // Any status, and an unreachable server, are refusals too (exit 1).
  me_status_ = 422;
  me_ = R"({"title":"Unprocessable"})";
  EXPECT_EQ(login(service_.url()), 1);
  EXPECT_EQ(*io_.err, "error: " + service_.url() + " did not accept the token: 422 Unprocessable\n");

  const std::string closed = "http://127.0.0.1:" + std::to_string(test::closed_port());
  EXPECT_EQ(login(closed), 1);
  EXPECT_THAT(*io_.err, StartsWith("error: " + closed + " did not accept the token: GET " + closed + "/api/v1/me: "));
  EXPECT_EQ(read_text(config_), before);
}

TEST_F(LoginTest, TheTlsHintFollowsTheWordsOfTheFailure) {
  // The search runs over the whole failure text, case-sensitively, whatever
  // the failure was; both forms exit 1.
  struct Case {
    std::string detail;
    bool tls;
  };
  const std::vector<Case> cases = {
      {"UnknownIssuer", true},        {"client certificate required", true},
      {"Certificate revoked", false}, {"unknownissuer", false},
      {"token revoked", false},
  };
  me_status_ = 401;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    me_ = R"({"title":"Unauthorized","detail":")" + c.detail + R"("})";
    EXPECT_EQ(login(service_.url()), 1);
    const std::string cause = "401 " + c.detail;
    EXPECT_EQ(*io_.err, c.tls ? "error: cannot reach " + service_.url() + " over TLS: " + cause +
                                    "\nIf the server uses a private CA, pass it with --ca-cert FILE (or "
                                    "QUILLCTL_CA_CERT).\n"
                              : "error: " + service_.url() + " did not accept the token: " + cause + "\n");
  }
  EXPECT_FALSE(std::filesystem::exists(config_));
}

TEST_F(LoginTest, LoggingInAgainReplacesTheContextWhole) {
  test::TestCa ca;
  const std::string ca_file = dir_.file("ca.pem");
  test::write_text_file(ca_file, ca.cert_pem());
  ASSERT_EQ(login(service_.url(), {"--name", "q", "--ca-cert", ca_file}), 0) << *io_.err;
  EXPECT_THAT(read_text(config_), HasSubstr("ca_cert = \"" + ca_file + "\"\n"));
  ASSERT_EQ(login(service_.url(), {"--name", "q"}, "qmt_new\n"), 0) << *io_.err;
  EXPECT_EQ(read_text(config_),
            "current = \"q\"\n\n[contexts.q]\nserver = \"" + service_.url() + "\"\ntoken = \"qmt_new\"\n");
}

// Runs the body with the current directory set to `dir`.
template <class Body>
void in_directory(const std::filesystem::path& dir, Body body) {
  struct Restore {
    std::filesystem::path previous = std::filesystem::current_path();
    ~Restore() { std::filesystem::current_path(previous); }
  } restore;
  std::filesystem::current_path(dir);
  body();
}

TEST_F(LoginTest, RelativeCaPathsAreStoredAbsolute) {
  test::TestCa ca;
  test::write_text_file(dir_.file("ca.pem"), ca.cert_pem());
  const std::string absolute = (std::filesystem::canonical(dir_.path()) / "ca.pem").string();
  in_directory(std::filesystem::canonical(dir_.path()), [&] {
    ASSERT_EQ(login(service_.url(), {"--name", "flag", "--ca-cert", "ca.pem"}), 0) << *io_.err;
    ASSERT_EQ(
        run({"login", "--server", service_.url(), "--name", "env"}, "qmt_abc\n", {{"QUILLCTL_CA_CERT", "ca.pem"}}), 0)
        << *io_.err;
  });
  const std::string text = read_text(config_);
  EXPECT_THAT(text, HasSubstr("[contexts.env]\nserver = \"" + service_.url() + "\"\ntoken = \"qmt_abc\"\nca_cert = \"" +
                              absolute + "\"\n"));
  EXPECT_THAT(text, HasSubstr("[contexts.flag]\nserver = \"" + service_.url() +
                              "\"\ntoken = \"qmt_abc\"\nca_cert = \"" + absolute + "\"\n"));
}

TEST_F(LoginTest, APrivateCaMustBeNamed) {
  test::TestCa ca;
  test::PemPair server_pair = ca.issue_server();
  const std::string cert = dir_.file("server.pem"), key = dir_.file("server.key"), ca_file = dir_.file("ca.pem");
  test::write_text_file(cert, server_pair.cert_pem);
  test::write_text_file(key, server_pair.key_pem);
  test::write_text_file(ca_file, ca.cert_pem());
  test::FakeService tls_service(test::TlsFiles{cert, key, ""});
  tls_service.route_json("GET", "/api/v1/me", 200, R"({"display_name":"Ann","platform":true})");

  EXPECT_EQ(login(tls_service.url()), 1);
  const std::string prefix =
      "error: cannot reach " + tls_service.url() + " over TLS: GET " + tls_service.url() + "/api/v1/me: ";
  const std::string hint = "\nIf the server uses a private CA, pass it with --ca-cert FILE (or QUILLCTL_CA_CERT).\n";
  EXPECT_THAT(*io_.err, StartsWith(prefix));
  EXPECT_THAT(*io_.err, HasSubstr("certificate"));
  EXPECT_TRUE(io_.err->ends_with(hint)) << *io_.err;
  EXPECT_FALSE(std::filesystem::exists(config_));

  ASSERT_EQ(login(tls_service.url(), {"--ca-cert", ca_file}), 0) << *io_.err;
  EXPECT_EQ(*io_.out, "logged in to " + tls_service.url() + " as Ann on the platform; context 127.0.0.1\n");

  EXPECT_EQ(login(tls_service.url(), {"--ca-cert", dir_.file("none.pem")}), 1);
  EXPECT_EQ(*io_.err, "error: reading the CA certificate " + dir_.file("none.pem") +
                          ": No such file or directory (os error 2)\n");
}

TEST_F(LoginTest, ContextListAndUse) {
  // No contexts: the header line alone, or an empty array.
  EXPECT_EQ(run({"context", "list"}, ""), 0);
  EXPECT_EQ(*io_.out, "CURRENT  NAME  SERVER\n");
  EXPECT_EQ(run({"-o", "json", "context", "list"}, ""), 0);
  EXPECT_EQ(*io_.out, "[]\n");

  ASSERT_EQ(login(service_.url(), {"--name", "b"}, "qmt_secret_b\n"), 0);
  ASSERT_EQ(login(service_.url() + "/t", {"--name", "a"}, "qmt_secret_a\n"), 0);

  EXPECT_EQ(run({"context", "list"}, ""), 0);
  EXPECT_EQ(*io_.out,
            "CURRENT  NAME  SERVER\n*        a     " + service_.url() + "/t\n         b     " + service_.url() + "\n");
  EXPECT_EQ(run({"context", "list", "--output", "json"}, ""), 0);
  EXPECT_EQ(*io_.out, "[\n  {\n    \"current\": true,\n    \"name\": \"a\",\n    \"server\": \"" + service_.url() +
                          "/t\"\n  },\n  {\n    \"current\": false,\n    \"name\": \"b\",\n    \"server\": \"" +
                          service_.url() + "\"\n  }\n]\n");

  EXPECT_EQ(run({"context", "use", "b"}, ""), 0);
  EXPECT_EQ(*io_.out, "using context b\n");
  EXPECT_THAT(read_text(config_), StartsWith("current = \"b\"\n"));

  // Using the current context rewrites the file all the same.
  test::write_text_file(config_, read_text(config_) + "\n# a comment\n");
  EXPECT_EQ(run({"context", "use", "b"}, ""), 0);
  EXPECT_THAT(read_text(config_), ::testing::Not(HasSubstr("# a comment")));

  const std::string before = read_text(config_);
  EXPECT_EQ(run({"context", "use", "nosuch"}, ""), 1);
  EXPECT_EQ(*io_.err, "error: no context nosuch\n");
  EXPECT_EQ(*io_.out, "");
  EXPECT_EQ(read_text(config_), before);
}

TEST_F(LoginTest, ABrokenContextsFileStopsLoginAndContext) {
  test::write_text_file(config_, "[contexts.a]\nserver = \"http://x\"\n");
  const std::string reading = "error: reading " + config_ + ": missing field `token`";
  EXPECT_EQ(run({"context", "list"}, ""), 1);
  EXPECT_THAT(*io_.err, StartsWith(reading));
  EXPECT_EQ(login(service_.url()), 1);
  EXPECT_THAT(*io_.err, StartsWith(reading));
}

}  // namespace
}  // namespace qm
