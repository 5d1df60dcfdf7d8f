// `agent enroll` through the binary against a fake agent listener: the
// request, the files and their modes, the reuse check and the messages.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/e2e_support.h"
#include "qm-core/json.h"
#include "support/fake_service.h"
#include "support/tls_fixtures.h"

namespace qm::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kCredential = "agt_credential_123";

unsigned file_mode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::vector<std::string> enroll_args(const std::string& kind, const FakeService& listener) {
  return {"agent", "enroll", kind, "--token", "qme_x", "--agent-url", listener.url(), "--hostname", "h1"};
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(AgentEnroll, TelegrafPostsTheHostAndWritesASecretEnvFile) {
  Sandbox sandbox;
  FakeService listener;
  listener.route_json("POST", "/agent/v1/telegraf/enroll", 200,
                      std::string(R"({"token":")") + kCredential + R"(","instance_id":"i-1"})");
  ProcessResult r = sandbox.run(with(enroll_args("telegraf", listener), {"--out", "f"}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "enrolled h1 as i-1; wrote " + sandbox.file("f") + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file_text(sandbox.file("f")),
            std::string("TELEGRAF_CONTROLLER_TOKEN=") + kCredential + "\nQUILLMARSH_INSTANCE_ID=i-1\n");
  EXPECT_EQ(file_mode(sandbox.file("f")), 0600u);
  // A re-run narrows a wider mode and never widens a narrower one.
  for (auto [before, after] : {std::pair{0644u, 0600u}, std::pair{0400u, 0400u}}) {
    std::filesystem::permissions(sandbox.file("f"), static_cast<std::filesystem::perms>(before));
    ProcessResult again = sandbox.run(with(enroll_args("telegraf", listener), {"--out", "f"}));
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(file_mode(sandbox.file("f")), after) << before;
  }

  auto requests = listener.requests();
  ASSERT_EQ(requests.size(), 3u);
  const RecordedRequest& request = requests[0];
  Json body = Json::parse(request.body);
  EXPECT_EQ(body.size(), 5u);
  EXPECT_EQ(body["hostname"], "h1");
  EXPECT_EQ(body["os"], "linux");
  EXPECT_TRUE(body["arch"].is_string());
  EXPECT_TRUE(body["tls_cert"].is_null());
  EXPECT_TRUE(body["tls_key"].is_null());
  EXPECT_EQ(request.body.substr(0, 9), R"({"arch":")");  // compact, keys sorted
  EXPECT_EQ(request.header("authorization"), "Bearer qme_x");
  EXPECT_EQ(request.header("accept"), "application/json");
  EXPECT_EQ(request.header("content-type"), "application/json");
}

TEST(AgentEnroll, IdentityPathsGoToTheListenerInTheirAbsoluteForm) {
  Sandbox sandbox;
  FakeService listener;
  listener.route_json("POST", "/agent/v1/telegraf/enroll", 200, R"({"token":"agt","instance_id":"i-1"})");
  PemPair identity = TestCa().issue_client("h1");
  std::filesystem::create_directories(sandbox.file("tls"));
  write_text_file(sandbox.file("tls/c.pem"), identity.cert_pem);
  write_text_file(sandbox.file("tls/k.pem"), identity.key_pem);
  ProcessResult r =
      sandbox.run(with(enroll_args("telegraf", listener), {"--cert", "tls/../tls/c.pem", "--key", "tls/k.pem"}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Without --out the environment text is the whole output.
  EXPECT_EQ(r.out, "TELEGRAF_CONTROLLER_TOKEN=agt\nQUILLMARSH_INSTANCE_ID=i-1\n");
  Json body = Json::parse(listener.requests().at(0).body);
  EXPECT_EQ(body["tls_cert"], sandbox.file("tls/c.pem"));
  EXPECT_EQ(body["tls_key"], sandbox.file("tls/k.pem"));
}

TEST(AgentEnroll, ReuseKeepsTheFileOnlyWhileTheListenerTakesItsToken) {
  Sandbox sandbox;
  FakeService listener;
  listener.route_json("POST", "/agent/v1/telegraf/enroll", 200, R"({"token":"agt_new","instance_id":"i-2"})");
  const std::string old_env = "TELEGRAF_CONTROLLER_TOKEN=  agt_old \r\nQUILLMARSH_INSTANCE_ID=i-1\n";
  struct Case {
    int probe_status;
    int exit_code;
    bool enrolled;
  };
  const std::vector<Case> cases = {{200, 0, false}, {401, 0, true}, {403, 0, true}, {500, 1, false}};
  for (const auto& c : cases) {
    write_text_file(sandbox.file("f"), old_env);
    listener.clear_requests();
    listener.route_json("GET", "/agent/v1/telegraf/config", c.probe_status, R"({"title":"probe"})");
    ProcessResult r = sandbox.run(with(enroll_args("telegraf", listener), {"--out", "f", "--reuse"}));
    EXPECT_EQ(r.exit_code, c.exit_code) << c.probe_status << r.err;
    auto requests = listener.requests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer agt_old");
    EXPECT_EQ(requests.size(), c.enrolled ? 2u : 1u) << c.probe_status;
    if (c.enrolled) {
      EXPECT_EQ(r.out, "enrolled h1 as i-2; wrote " + sandbox.file("f") + "\n");
      EXPECT_THAT(read_file_text(sandbox.file("f")), HasSubstr("agt_new"));
    } else {
      EXPECT_EQ(read_file_text(sandbox.file("f")), old_env) << c.probe_status;
    }
    if (c.probe_status == 200) {
      EXPECT_EQ(r.out, "h1 is still enrolled; kept " + sandbox.file("f") + "\n");
    }
    if (c.probe_status == 500) {
      EXPECT_EQ(r.out, "");
      EXPECT_THAT(r.err, HasSubstr("500"));
    }
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("agt_old")));
  }
  // A missing file enrolls, also for the helper; a readable one is refused
  // for the helper.
  std::filesystem::remove(sandbox.file("f"));
  listener.route_json("POST", "/agent/v1/helper/enroll", 200, R"({"token":"agt_h","instance_id":"i-3"})");
  ProcessResult helper = sandbox.run(with(enroll_args("helper", listener), {"--out", "f", "--reuse"}));
  EXPECT_EQ(helper.exit_code, 0) << helper.err;
  EXPECT_EQ(read_file_text(sandbox.file("f")), "QUILLMARSH_SERVER_URL=" + listener.url() +
                                                   "\nQUILLMARSH_HELPER_TOKEN=agt_h\nQUILLMARSH_INSTANCE_ID=i-3\n");
  ProcessResult again = sandbox.run(with(enroll_args("helper", listener), {"--out", "f", "--reuse"}));
  EXPECT_EQ(again.exit_code, 2);
  EXPECT_EQ(again.err, "error: --reuse supports telegraf and vector\n");
}

TEST(AgentEnroll, TheListenerUrlComesFromTheServerOrIsAUsageError) {
  Sandbox sandbox;
  FakeService listener;
  listener.route_json("POST", "/agent/v1/helper/enroll", 200, R"({"token":"agt_h","instance_id":"i-3"})");
  const std::vector<std::string> args = {"agent", "enroll", "helper", "--token", "qme_x", "--hostname", "h1"};
  ProcessResult none = sandbox.run(args);
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_EQ(none.err, "error: no agent URL: give --agent-url or log in\n");
  EXPECT_EQ(none.out, "");

  // Without --out the environment text is the whole output; the server URL
  // (another port than 8443) is the listener's.
  ProcessResult from_server = sandbox.run(args, "", {{"QUILLCTL_SERVER", listener.url() + "/"}});
  ASSERT_EQ(from_server.exit_code, 0) << from_server.err;
  EXPECT_EQ(from_server.out, "QUILLMARSH_SERVER_URL=" + listener.url() +
                                 "\nQUILLMARSH_HELPER_TOKEN=agt_h\nQUILLMARSH_INSTANCE_ID=i-3\n");
  Json body = Json::parse(listener.requests().at(0).body);
  EXPECT_EQ(body["version"], "1.0.0-rc.2");
  EXPECT_FALSE(listener.requests().at(0).has_header("idempotency-key"));
}

TEST(AgentEnroll, FailedEnrollmentsWriteNothing) {
  Sandbox sandbox;
  FakeService listener;
  listener.route_json("POST", "/agent/v1/telegraf/enroll", 403, R"({"title":"Forbidden","detail":"token used up"})");
  ProcessResult refused = sandbox.run(with(enroll_args("telegraf", listener), {"--out", "f"}));
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "error: 403 token used up\n");
  EXPECT_FALSE(std::filesystem::exists(sandbox.file("f")));

  listener.route_json("POST", "/agent/v1/telegraf/enroll", 200, "not json");
  ProcessResult garbled = sandbox.run(with(enroll_args("telegraf", listener), {"--out", "f"}));
  EXPECT_EQ(garbled.exit_code, 1);
  EXPECT_FALSE(std::filesystem::exists(sandbox.file("f")));

  // The file is never written through a link.
  listener.route_json("POST", "/agent/v1/telegraf/enroll", 200, R"({"token":"agt_x","instance_id":"i"})");
  write_text_file(sandbox.file("target"), "keep\n");
  std::filesystem::create_symlink(sandbox.file("target"), sandbox.file("link"));
  ProcessResult linked = sandbox.run(with(enroll_args("telegraf", listener), {"--out", "link"}));
  EXPECT_EQ(linked.exit_code, 1);
  EXPECT_EQ(read_file_text(sandbox.file("target")), "keep\n");
}

// Refused before the listener is asked, so no credential is issued and
// lost; what is there stays.
TEST(AgentEnroll, AnOutputThatIsNoRegularFileIsRefusedBeforeEnrolling) {
  Sandbox sandbox;
  FakeService listener;
  listener.route_json("POST", "/agent/v1/telegraf/enroll", 200, R"({"token":"agt_x","instance_id":"i"})");
  ASSERT_EQ(::mkfifo(sandbox.file("pipe").c_str(), 0600), 0);
  write_text_file(sandbox.file("target"), "keep\n");
  std::filesystem::create_symlink(sandbox.file("target"), sandbox.file("link"));
  write_text_file(sandbox.file("plain"), "x");
  struct Case {
    std::vector<std::string> extra;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--out", "pipe"}, "error: refusing to write " + sandbox.file("pipe") + ": it is not a regular file\n"},
      {{"--out", "pipe", "--reuse"},
       "error: refusing to write " + sandbox.file("pipe") + ": it is not a regular file\n"},
      {{"--out", "link"},
       "error: " + sandbox.file("link") + " is a symbolic link; quillctl does not write through links\n"},
      {{"--out", "plain/env"},
       "error: refusing to write " + sandbox.file("plain/env") + ": " + sandbox.file("plain") +
           " is not a directory\n"},
  };
  for (const auto& c : cases) {
    ProcessResult r = sandbox.run(with(enroll_args("telegraf", listener), c.extra));
    EXPECT_EQ(r.exit_code, 1) << c.extra[1];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(listener.requests().empty());
  struct stat st {};
  ASSERT_EQ(::lstat(sandbox.file("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(read_file_text(sandbox.file("target")), "keep\n");
}

TEST(AgentEnroll, VectorInstallsUnderTheRoot) {
  Sandbox sandbox;
  FakeService listener;
  const std::string bootstrap = "[sources.q]\nAuthorization = \"Bearer agt_v\"\n";
  Json answer = {{"bootstrap", bootstrap}, {"instance_id", "i-9"}, {"pending_approval", true}, {"token", "agt_v"}};
  listener.route_json("POST", "/agent/v1/vector/enroll", 200, answer.dump());
  const std::string root = sandbox.file("root");
  std::filesystem::create_directories(root + "/etc/default");
  write_text_file(root + "/etc/default/vector", "OTHER=1\r\n  VECTOR_CONFIG=/old.toml\r\nexport VECTOR_CONFIG=/x\r\n");
  PemPair identity = TestCa().issue_client("h1");
  write_text_file(sandbox.file("cert.pem"), identity.cert_pem);
  write_text_file(sandbox.file("key.pem"), identity.key_pem);
  ProcessResult r =
      sandbox.run(with(enroll_args("vector", listener), {"--root", "root", "--cert", "cert.pem", "--key", "key.pem"}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "enrolled h1 as i-9 (pending approval); wrote " + root + "/etc/vector/quillmarsh.toml, " + root +
                       "/etc/vector/quillmarsh/cert.pem, " + root + "/etc/vector/quillmarsh/key.pem, " + root +
                       "/etc/default/vector, " + root +
                       "/etc/systemd/system/vector.service.d/quillmarsh.conf\n"
                       "next: systemctl daemon-reload && systemctl enable --now vector\n");
  EXPECT_EQ(read_file_text(root + "/etc/vector/quillmarsh.toml"), bootstrap);
  EXPECT_EQ(read_file_text(root + "/etc/vector/quillmarsh/key.pem"), identity.key_pem);
  EXPECT_EQ(read_file_text(root + "/etc/default/vector"),
            "OTHER=1\nexport VECTOR_CONFIG=/x\nVECTOR_CONFIG=/etc/vector/quillmarsh.toml\n");
  EXPECT_EQ(read_file_text(root + "/etc/systemd/system/vector.service.d/quillmarsh.conf"),
            "# Written by Quillmarsh enrollment (docs/agents/vector.md \xc2\xa7"
            "2).\n[Unit]\nStartLimitIntervalSec=0\n\n[Service]\nExecStartPre=\nExecReload=\n"
            "ExecReload=/bin/kill -HUP $MAINPID\nRestartSec=10s\nStartLimitInterval=0\n");
  // Secrets are readable by their owner (and Vector's group) alone.
  EXPECT_EQ(file_mode(root + "/etc/vector/quillmarsh.toml") & 0037u, 0u);
  EXPECT_EQ(file_mode(root + "/etc/vector/quillmarsh/key.pem") & 0037u, 0u);
  Json body = Json::parse(listener.requests().at(0).body);
  EXPECT_TRUE(body["ca_file"].is_null());

  // Again in JSON mode, with the identity already in place: the answer
  // without its credentials, and one VECTOR_CONFIG line.
  ProcessResult json = sandbox.run(with(
      enroll_args("vector", listener), {"-o", "json", "--root", "root", "--cert", "root/etc/vector/quillmarsh/cert.pem",
                                        "--key", "root/etc/vector/quillmarsh/key.pem"}));
  ASSERT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(Json::parse(json.out), Json::parse(R"({"instance_id":"i-9","pending_approval":true})"));
  EXPECT_EQ(read_file_text(root + "/etc/default/vector"),
            "OTHER=1\nexport VECTOR_CONFIG=/x\nVECTOR_CONFIG=/etc/vector/quillmarsh.toml\n");

  // --out writes the bootstrap alone.
  ProcessResult out = sandbox.run(with(enroll_args("vector", listener), {"--out", "boot.toml"}));
  ASSERT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(out.out, "enrolled h1 as i-9 (pending approval); wrote " + sandbox.file("boot.toml") + "\n");
  EXPECT_EQ(read_file_text(sandbox.file("boot.toml")), bootstrap);

  // A root holding a link never sends a write outside it.
  const std::string elsewhere = sandbox.file("elsewhere");
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directories(sandbox.file("linked"));
  std::filesystem::create_directory_symlink(elsewhere, sandbox.file("linked/etc"));
  ProcessResult linked = sandbox.run(with(enroll_args("vector", listener), {"--root", "linked"}));
  EXPECT_EQ(linked.exit_code, 1);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

}  // namespace
}  // namespace qm::test
