#include "qm-commands/cmds/enroll.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qm-commands/cmds/tokens.h"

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

}  // namespace
}  // namespace qm
