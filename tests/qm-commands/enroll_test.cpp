#include "qm-commands/cmds/enroll.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qm-commands/cmds/tokens.h"
#include "support/fake_transport.h"

namespace qm {
namespace {

TEST(DefaultAgentUrl, MovesTheExplicitListenerPortAndDropsTrailingSlashes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://qm.example:8443", "https://qm.example:8444"},
      {"https://QM.Example:8443/", "https://qm.example:8444"},
      {"https://qm.example:8443/api//", "https://qm.example:8444/api"},
      {"http://10.0.0.1:8443", "http://10.0.0.1:8444"},
      {"https://[::1]:8443/", "https://[::1]:8444"},
      {"https://qm.example:9443/", "https://qm.example:9443"},
      {"https://qm.example", "https://qm.example"},
      {"https://qm.example:443/", "https://qm.example:443"},  // not 8443: kept as written
      {"not a url//", "not a url"},
      {"", ""},
  };
  for (const auto& [server, expected] : cases) EXPECT_EQ(default_agent_url(server), expected) << server;
}

TEST(VectorDefaultLines, DropsEveryVectorConfigLineAndKeepsTheRest) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"OTHER=1\r\n  VECTOR_CONFIG=/old\r\nexport VECTOR_CONFIG=/x\r\n", "OTHER=1\nexport VECTOR_CONFIG=/x\n"},
      {"A=1\n\nB=2", "A=1\n\nB=2\n"},
      {"VECTOR_CONFIG=/a\n\tVECTOR_CONFIG=/b\nVECTOR_CONFIGX\n", "VECTOR_CONFIGX\n"},
      {"A=1\r", "A=1\r\n"},  // a carriage return without a line feed belongs to the line
  };
  for (const auto& [old_text, expected] : cases) EXPECT_EQ(vector_default_lines(old_text), expected) << old_text;
}

TEST(EnrollAnswerForOutput, LeavesOutTheCredentials) {
  Json answer = {{"token", "agt"}, {"env", "X=agt\n"}, {"bootstrap", "Bearer agt"}, {"instance_id", "i-1"}};
  EXPECT_EQ(enroll_answer_for_output(answer), Json({{"instance_id", "i-1"}}));
  EXPECT_EQ(enroll_answer_for_output(Json::array()), Json::array());
}

TEST(FormatHelperEnv, UsesTheListenerUrlAndReadsMissingMembersAsEmpty) {
  EXPECT_EQ(format_helper_env(Json{{"token", "t"}, {"instance_id", 7}}, "https://l:8444"),
            "QUILLMARSH_SERVER_URL=https://l:8444\nQUILLMARSH_HELPER_TOKEN=t\nQUILLMARSH_INSTANCE_ID=\n");
}

TEST(FormatEnrollmentSnippet, ReadsTheTokenFirstThenTheKindsInstructions) {
  const std::string prompt =
      "read -rsp 'Enrollment token: ' QUILLMARSH_ENROLLMENT_TOKEN && echo && export QUILLMARSH_ENROLLMENT_TOKEN\n";
  EXPECT_EQ(format_enrollment_snippet("telegraf", "https://l:8444"),
            prompt +
                "# enroll (once per machine):\n"
                "sudo --preserve-env=QUILLMARSH_ENROLLMENT_TOKEN quillctl agent enroll telegraf --agent-url "
                "https://l:8444 --out /etc/telegraf/quillmarsh.env\n"
                "# service:\n"
                "telegraf --config https://l:8444/agent/v1/telegraf/config --config-url-watch-interval 1m "
                "--config-url-retry-attempts -1\n");
  EXPECT_EQ(format_enrollment_snippet("vector", ""),
            prompt +
                "# enroll (once per machine): bootstrap, /etc/default/vector, systemd drop-in\n"
                "sudo --preserve-env=QUILLMARSH_ENROLLMENT_TOKEN quillctl agent enroll vector --agent-url \n"
                "# service:\n"
                "sudo systemctl daemon-reload && sudo systemctl enable --now vector\n");
  EXPECT_EQ(format_enrollment_snippet("elastic-agent", "u"),
            prompt + "sudo ./elastic-agent install --url=u --enrollment-token=\"$QUILLMARSH_ENROLLMENT_TOKEN\"\n");
  for (const char* kind : {"quillmarsh-agent", "other"}) {
    EXPECT_EQ(format_enrollment_snippet(kind, "u"),
              prompt + "sudo --preserve-env=QUILLMARSH_ENROLLMENT_TOKEN quillmarsh-agent run --server-url u\n");
  }
}

// Every output is checked before the listener is asked for a credential: a
// refusal after it would throw the issued credential away. The strict fake
// transport has no answer scripted, so any request fails the test.
class EnrollOutputChecks : public ::testing::Test {
 public:
  void SetUp() override {
    char name[] = "/tmp/qm-enroll-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir = name;
    ctx.transport = std::shared_ptr<Transport>(&transport, [](Transport*) {});
    ctx.start_dir = dir;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string at(const std::string& relative) const { return (dir / relative).string(); }
  void write(const std::string& relative, const std::string& text) const {
    std::filesystem::create_directories((dir / relative).parent_path());
    std::ofstream(at(relative), std::ios::binary) << text;
  }
  void fifo(const std::string& relative) const {
    std::filesystem::create_directories((dir / relative).parent_path());
    ASSERT_EQ(::mkfifo(at(relative).c_str(), 0600), 0);
  }

  std::filesystem::path dir;
  FakeTransport transport;
  CommandContext ctx;
};

TEST_F(EnrollOutputChecks, ARefusedOutputSendsNoRequest) {
  struct Case {
    std::string name;
    std::function<void(EnrollOutputChecks&)> setup;
    EnrollAgent agent;
    std::optional<std::string> out;
    bool reuse;
    std::string error;  // {dir} stands for the test directory
  };
  const std::vector<Case> cases = {
      {"a FIFO", [](auto& t) { t.fifo("pipe"); }, EnrollAgent::Telegraf, "pipe", false,
       "refusing to write {dir}/pipe: it is not a regular file"},
      // Read for --reuse, a FIFO would block the command.
      {"a FIFO to reuse", [](auto& t) { t.fifo("pipe"); }, EnrollAgent::Telegraf, "pipe", true,
       "refusing to write {dir}/pipe: it is not a regular file"},
      {"a link to a file",
       [](auto& t) {
         t.write("target", "keep\n");
         std::filesystem::create_symlink(t.at("target"), t.at("link"));
       },
       EnrollAgent::Helper, "link", false, "{dir}/link is a symbolic link; quillctl does not write through links"},
      {"a dangling link", [](auto& t) { std::filesystem::create_symlink(t.at("nowhere"), t.at("link")); },
       EnrollAgent::Telegraf, "link", false, "{dir}/link is a symbolic link; quillctl does not write through links"},
      {"a directory", [](auto& t) { std::filesystem::create_directories(t.at("d")); }, EnrollAgent::Telegraf, "d",
       false, "refusing to write {dir}/d: it is a directory"},
      {"a parent that is a file", [](auto& t) { t.write("file", "x"); }, EnrollAgent::Telegraf, "file/sub/env", false,
       "refusing to write {dir}/file/sub/env: {dir}/file is not a directory"},
      {"vector --out a FIFO", [](auto& t) { t.fifo("boot.toml"); }, EnrollAgent::Vector, "boot.toml", false,
       "refusing to write {dir}/boot.toml: it is not a regular file"},
      {"vector root that is a file", [](auto& t) { t.write("root", "x"); }, EnrollAgent::Vector, std::nullopt, false,
       "refusing to write {dir}/root/etc/vector/quillmarsh.toml: {dir}/root is not a directory"},
      {"vector drop-in a FIFO", [](auto& t) { t.fifo("root/etc/systemd/system/vector.service.d/quillmarsh.conf"); },
       EnrollAgent::Vector, std::nullopt, false,
       "refusing to write {dir}/root/etc/systemd/system/vector.service.d/quillmarsh.conf: it is not a regular file"},
      {"vector defaults behind a link",
       [](auto& t) {
         std::filesystem::create_directories(t.at("elsewhere"));
         std::filesystem::create_directories(t.at("root/etc"));
         std::filesystem::create_directory_symlink(t.at("elsewhere"), t.at("root/etc/default"));
       },
       EnrollAgent::Vector, std::nullopt, false,
       "{dir}/root/etc/default is a symbolic link; quillctl does not write through links"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    c.setup(*this);
    EnrollArgs args;
    args.agent = c.agent;
    args.token = "qme_x";
    if (c.out) args.out = *c.out;
    args.reuse = c.reuse;
    args.root = "root";
    args.hostname = "h1";
    Status status = run_agent_enroll(args, ctx);
    ASSERT_FALSE(status.ok()) << c.name;
    std::string expected = c.error;
    for (size_t at = expected.find("{dir}"); at != std::string::npos; at = expected.find("{dir}"))
      expected.replace(at, 5, dir.string());
    EXPECT_EQ(status.error().display_alternate(), expected) << c.name;
    EXPECT_TRUE(transport.requests.empty()) << c.name;
  }
  // What was there is left as it was.
  struct stat st;
  ASSERT_EQ(::lstat(at("root/etc/default").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(std::filesystem::is_empty(at("elsewhere")));
}

}  // namespace
}  // namespace qm
