#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "args_test_support.h"
#include "qm-commands/cli.h"
#include "qm-commands/cmds/agent.h"
#include "qm-commands/cmds/enroll.h"
#include "qm-commands/cmds/fleet.h"

namespace qm {
namespace {

using args_test::expect_options;

// Stand-ins for enrollment tokens. The options are compared whole and
// never printed, so that no token reaches a test log.
const std::string kCliToken = "qme_fixture-from-command-line";
const std::string kEnvToken = "qme_fixture-from-environment";

// Lines that name a command without options.
void expect_rows_without_options(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const ParseOutcome outcome = args_test::parse({path});
    const Cli* cli = std::get_if<Cli>(&outcome);
    ASSERT_NE(cli, nullptr) << path;
    EXPECT_EQ(cli->row->path, path);
    EXPECT_FALSE(cli->options.has_value()) << path;
  }
}

// The enrollment variables are read when the tree is built, so each test
// sets what it needs and the previous values come back afterwards.
class FleetArgsTest : public ::testing::Test {
 protected:
  static constexpr const char* kVariables[] = {"QUILLCTL_CONTEXT", "QUILLMARSH_ENROLLMENT_TOKEN", "QUILLCTL_AGENT_URL"};

  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        setenv(kVariables[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kVariables[i]);
      }
    }
  }

 private:
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(FleetArgsTest, HostsAndHost) {
  expect_options<HostsArgs>({
      {{"hosts"}, "hosts", {}},
      {{"hosts", "--sort", "-last_seen_at"}, "hosts", {.sort = "-last_seen_at"}},
      {{"hosts", "--sort=-name"}, "hosts", {.sort = "-name"}},
      // Neither the selector nor the host kind is checked here.
      {{"hosts", "--selector", "stage in (prod),!decommissioned", "--kind", "pod"},
       "hosts",
       {.selector = "stage in (prod),!decommissioned", .kind = "pod"}},
      {{"hosts", "--kind", "anything"}, "hosts", {.kind = "anything"}},
  });
  expect_options<host_cmd::Ref>({
      {{"host", "show", "web-1"}, "host show", {.host = "web-1"}},
      {{"host", "forget", "web-1"}, "host forget", {.host = "web-1"}},
  });
  expect_options<host_cmd::Label>({
      {{"host", "label", "web-1", "env=prod", "tier-"},
       "host label",
       {.host = "web-1", .labels = {"env=prod", "tier-"}}},
      {{"host", "label", "web-1", "b=1", "a=2", "b=1"},
       "host label",
       {.host = "web-1", .labels = {"b=1", "a=2", "b=1"}}},
  });
  expect_rows_without_options({"placements", "releases"});
}

TEST_F(FleetArgsTest, Agents) {
  expect_options<AgentsArgs>({
      {{"agents"}, "agents", {}},
      {{"agents", "--selector", "env=prod", "--kind", "vector", "--health", "degraded", "--sync", "drifted",
        "--version", "1.2.3", "--sort", "-last_seen_at"},
       "agents",
       {.filter = {.selector = "env=prod",
                   .kind = AgentKind::Vector,
                   .health = "degraded",
                   .sync = "drifted",
                   .version = "1.2.3"},
        .sort = "-last_seen_at"}},
      // --version here is a filter, not the program's version.
      {{"agents", "--version", "1.0"}, "agents", {.filter = {.version = "1.0"}}},
  });
  expect_options<agents_cmd::Summary>({
      {{"agents", "summary", "--by", "health,sync", "--by", "version"},
       "agents summary",
       {.by = {"health", "sync", "version"}}},
      {{"agents", "summary", "--by", "health", "--kind", "elastic-agent", "--selector", "a in (b)"},
       "agents summary",
       {.by = {"health"}, .selector = "a in (b)", .kind = AgentKind::ElasticAgent}},
      // A global option after the subcommand belongs to no level's own arguments.
      {{"agents", "summary", "--by", "sync", "-o", "json"}, "agents summary", {.by = {"sync"}}},
  });
}

TEST_F(FleetArgsTest, AgentSubcommands) {
  const AgentRef h{.host = "h"};
  expect_options<AgentRef>({
      {{"agent", "show", "h"}, "agent show", h},
      {{"agent", "show", "h", "--kind", "vector"}, "agent show", {.host = "h", .kind = AgentKind::Vector}},
      {{"agent", "show", "--kind", "quillmarsh-agent", "h"},
       "agent show",
       {.host = "h", .kind = AgentKind::QuillmarshAgent}},
      {{"agent", "events", "h"}, "agent events", h},
      {{"agent", "release", "h"}, "agent release", h},
      {{"agent", "revoke-credential", "h"}, "agent revoke-credential", h},
      {{"agent", "forget", "h", "--kind", "elastic-agent"},
       "agent forget",
       {.host = "h", .kind = AgentKind::ElasticAgent}},
  });
  expect_options<agent_cmd::Config>({
      {{"agent", "config", "h"}, "agent config", {.agent_ref = h}},
      {{"agent", "config", "h", "--desired"}, "agent config", {.agent_ref = h, .desired = true}},
      {{"agent", "config", "h", "--served"}, "agent config", {.agent_ref = h, .served = true}},
      {{"agent", "config", "--applied", "h", "--kind", "telegraf"},
       "agent config",
       {.agent_ref = {.host = "h", .kind = AgentKind::Telegraf}, .applied = true}},
  });
  const std::vector<std::pair<std::vector<std::string>, ConfigWhich>> which = {
      {{"agent", "config", "h"}, ConfigWhich::Desired},
      {{"agent", "config", "h", "--desired"}, ConfigWhich::Desired},
      {{"agent", "config", "h", "--served"}, ConfigWhich::Served},
      {{"agent", "config", "h", "--applied"}, ConfigWhich::Applied},
  };
  for (const auto& [args, want] : which) {
    const auto config = args_test::options_of<agent_cmd::Config>(args);
    if (config) {
      EXPECT_EQ(config->which(), want) << args_test::joined(args);
    }
  }
  expect_options<agent_cmd::Logs>({
      {{"agent", "logs", "h"}, "agent logs", {.agent_ref = h}},
      {{"agent", "logs", "h", "--level", "debug"}, "agent logs", {.agent_ref = h, .level = "debug"}},
  });
  expect_options<agent_cmd::Approve>({
      {{"agent", "approve", "h"}, "agent approve", {.agent_ref = h}},
      // Labels are not checked here: a word without '=' is kept.
      {{"agent", "approve", "h", "env=prod", "plain"},
       "agent approve",
       {.agent_ref = h, .labels = {"env=prod", "plain"}}},
  });
  expect_options<agent_cmd::Quarantine>({
      {{"agent", "quarantine", "h", "--reason", "leaking secrets"},
       "agent quarantine",
       {.agent_ref = h, .reason = "leaking secrets"}},
      {{"agent", "quarantine", "h", "--reason", ""}, "agent quarantine", {.agent_ref = h, .reason = ""}},
  });
  expect_options<agent_cmd::Action>({
      {{"agent", "action", "h", "settings", "log_level=debug"},
       "agent action",
       {.agent_ref = h, .action = "settings", .data = {"log_level=debug"}}},
      {{"agent", "action", "h", "reboot"}, "agent action", {.agent_ref = h, .action = "reboot"}},
  });
}

TEST_F(FleetArgsTest, EnrollWithoutTheEnvironment) {
  expect_options<EnrollArgs>({
      {{"agent", "enroll", "telegraf", "--token", kCliToken},
       "agent enroll",
       {.agent = EnrollAgent::Telegraf, .token = kCliToken}},
      {{"agent", "enroll", "--token", kCliToken, "helper"},
       "agent enroll",
       {.agent = EnrollAgent::Helper, .token = kCliToken}},
      {{"agent",      "enroll",     "vector", "--token",     kCliToken,
        "--cert",     "c.pem",      "--key",  "k.pem",       "--out",
        "boot.toml",  "--reuse",    "--root", "/mnt/root",   "--ca-file",
        "rel/ca.pem", "--hostname", "web-1",  "--agent-url", "https://agents.example:8444"},
       "agent enroll",
       {.agent = EnrollAgent::Vector,
        .token = kCliToken,
        .cert = "c.pem",
        .key = "k.pem",
        .out = "boot.toml",
        .reuse = true,
        .root = "/mnt/root",
        .ca_file = "rel/ca.pem",
        .hostname = "web-1",
        .agent_url = "https://agents.example:8444"}},
      {{"agent", "enroll", "telegraf", "--token", kCliToken, "--reuse", "--out", "/etc/default/telegraf"},
       "agent enroll",
       {.agent = EnrollAgent::Telegraf, .token = kCliToken, .out = "/etc/default/telegraf", .reuse = true}},
  });
}

TEST_F(FleetArgsTest, EnrollFallsBackToTheEnvironment) {
  setenv("QUILLMARSH_ENROLLMENT_TOKEN", kEnvToken.c_str(), 1);
  setenv("QUILLCTL_AGENT_URL", "https://agents.example:8444", 1);
  expect_options<EnrollArgs>({
      {{"agent", "enroll", "telegraf"},
       "agent enroll",
       {.agent = EnrollAgent::Telegraf, .token = kEnvToken, .agent_url = "https://agents.example:8444"}},
      // The command line wins over the variables.
      {{"agent", "enroll", "telegraf", "--token", kCliToken, "--agent-url", "http://127.0.0.1:9"},
       "agent enroll",
       {.agent = EnrollAgent::Telegraf, .token = kCliToken, .agent_url = "http://127.0.0.1:9"}},
  });

  // A set but empty variable stands for nothing.
  setenv("QUILLMARSH_ENROLLMENT_TOKEN", "", 1);
  setenv("QUILLCTL_AGENT_URL", "", 1);
  args_test::expect_refused({{"agent", "enroll", "telegraf"},
                             "error: the following required arguments were not provided:\n  --token <TOKEN>\n"});
}

TEST_F(FleetArgsTest, EnrollHelpShowsTheUrlButNeverTheToken) {
  setenv("QUILLMARSH_ENROLLMENT_TOKEN", kEnvToken.c_str(), 1);
  setenv("QUILLCTL_AGENT_URL", "https://agents.example:8444", 1);
  auto outcome = args_test::parse({"agent", "enroll", "--help"});
  const auto* exit = std::get_if<ParseExit>(&outcome);
  ASSERT_NE(exit, nullptr);
  EXPECT_TRUE(exit->to_stdout);
  EXPECT_EQ(exit->exit_code(), 0);
  const std::string& help = exit->text;
  EXPECT_EQ(help.find(kEnvToken), std::string::npos) << "the help shows the enrollment token";
  // The ellipsis is the one character U+2026.
  EXPECT_NE(
      help.find("--token <TOKEN>          Enrollment token (qme_\xE2\x80\xA6) [env: QUILLMARSH_ENROLLMENT_TOKEN]\n"),
      std::string::npos)
      << help;
  EXPECT_NE(help.find("--agent-url <AGENT_URL>  Agent listener URL (default: the server's, port 8444 for 8443) "
                      "[env: QUILLCTL_AGENT_URL=https://agents.example:8444]\n"),
            std::string::npos)
      << help;
  EXPECT_NE(help.find("--root <ROOT>"), std::string::npos);
  EXPECT_NE(help.find("[default: /]"), std::string::npos);
}

TEST_F(FleetArgsTest, EnrollErrorsNeverQuoteTheToken) {
  // A token that is not UTF-8 is refused without being echoed, whether it
  // comes from the environment or from the command line.
  const std::string broken = "qme_fixture-\xff-broken";
  setenv("QUILLMARSH_ENROLLMENT_TOKEN", broken.c_str(), 1);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"agent", "enroll", "telegraf"},
           {"agent", "enroll", "telegraf", "--token", "qme_fixture-\xfe-other"},
           {"agent", "enroll", "telegraf", "--token=qme_fixture-\xfe-other"},
       }) {
    auto outcome = args_test::parse(args);
    const auto* exit = std::get_if<ParseExit>(&outcome);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->exit_code(), 2);
    EXPECT_EQ(exit->text.substr(0, 46), "error: invalid value for '--token <TOKEN>': in");
    EXPECT_EQ(exit->text.find("fixture"), std::string::npos) << "the error quotes the token";
  }
  unsetenv("QUILLMARSH_ENROLLMENT_TOKEN");

  // A token typed where no argument belongs is not quoted back.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"agent", "enroll", "telegraf", kCliToken},
           {"agent", "enroll", "telegraf", kCliToken, "--token"},
           {"agent", "enroll", "--token", kEnvToken, "vector", kCliToken},
       }) {
    auto outcome = args_test::parse(args);
    const auto* exit = std::get_if<ParseExit>(&outcome);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->exit_code(), 2);
    EXPECT_EQ(exit->text.find("fixture"), std::string::npos) << "the error quotes the token";
  }

  // Other errors of the same line do not mention it either.
  setenv("QUILLMARSH_ENROLLMENT_TOKEN", kEnvToken.c_str(), 1);
  auto outcome = args_test::parse({"agent", "enroll", "telegraf", "--cert", "c"});
  const auto* exit = std::get_if<ParseExit>(&outcome);
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->text.find("fixture"), std::string::npos);
}

TEST_F(FleetArgsTest, ParserRefusals) {
  const std::string kinds = "[possible values: telegraf, elastic-agent, quillmarsh-agent, vector]";
  const std::vector<args_test::Refusal> cases = {
      {{"hosts", "--kind", "server", "--kind", "pod"},
       "error: the argument '--kind <KIND>' cannot be used multiple times"},
      {{"hosts", "extra"}, "error: unexpected argument 'extra' found"},
      {{"host", "show"}, "error: the following required arguments were not provided:\n  <HOST>\n"},
      {{"host", "show", "web-1", "extra"}, "error: unexpected argument 'extra' found"},
      {{"host", "label", "web-1"}, "error: the following required arguments were not provided:\n  <LABELS>...\n"},
      {{"host", "Show", "web-1"}, "error: unrecognized subcommand 'Show'"},
      {{"host", "-o", "json"}, "error: 'quillctl host' requires a subcommand but one was not provided"},
      // After an option of `agents`, a global one included, `summary` is no subcommand.
      {{"agents", "--kind", "vector", "summary"}, "error: unexpected argument 'summary' found"},
      {{"agents", "-o", "json", "summary"}, "error: unexpected argument 'summary' found"},
      {{"agents", "--kind", "Vector"}, "error: invalid value 'Vector' for '--kind <KIND>'", kinds},
      {{"agents", "--kind", "telegraf,vector"}, "error: invalid value 'telegraf,vector' for '--kind <KIND>'", kinds},
      {{"agents", "summary"}, "error: the following required arguments were not provided:\n  --by <BY>\n"},
      {{"agents", "summary", "--by", "health", "--sort", "x"}, "error: unexpected argument '--sort' found"},
      {{"agents", "summary", "--by", "health", "--health", "ok"}, "error: unexpected argument '--health' found"},
      {{"agents", "--sort", "a", "--sort", "b"}, "error: the argument '--sort <SORT>' cannot be used multiple times"},
      {{"agent", "-o", "json"}, "error: 'quillctl agent' requires a subcommand but one was not provided"},
      {{"agent", "show"}, "error: the following required arguments were not provided:\n  <HOST>\n"},
      {{"agent", "show", "h", "x"}, "error: unexpected argument 'x' found"},
      {{"agent", "show", "h", "--kind", "helper"}, "error: invalid value 'helper' for '--kind <KIND>'", kinds},
      {{"agent", "restart", "h"}, "error: unrecognized subcommand 'restart'"},
      {{"agent", "config", "h", "--desired", "--applied"},
       "error: the argument '--applied' cannot be used with '--desired'"},
      // Which of the two the message names first is the parser's choice.
      {{"agent", "config", "h", "--served", "--desired"}, "error: the argument '--", "cannot be used with '--"},
      {{"agent", "config", "h", "--served", "--served"},
       "error: the argument '--served' cannot be used multiple times"},
      {{"agent", "quarantine", "h"},
       "error: the following required arguments were not provided:\n  --reason <REASON>\n"},
      {{"agent", "action", "h"}, "error: the following required arguments were not provided:\n  <ACTION>\n"},
      {{"agent", "logs", "h", "--level", "a", "--level", "b"},
       "error: the argument '--level <LEVEL>' cannot be used multiple times"},
      {{"agent", "enroll", "telegraf"},
       "error: the following required arguments were not provided:\n  --token <TOKEN>\n"},
      {{"agent", "enroll", "--token", "t"}, "error: the following required arguments were not provided:\n  <AGENT>\n"},
      // A refused agent is not quoted back: it may be a token typed first.
      {{"agent", "enroll", "elastic-agent", "--token", "t"},
       "error: invalid value for '<AGENT>'",
       "[possible values: telegraf, vector, helper]"},
      {{"agent", "enroll", "telegraf", "--token", "t", "--cert", "c"},
       "error: the following required arguments were not provided:\n  --key <KEY>\n"},
      {{"agent", "enroll", "telegraf", "--token", "t", "--key", "k"},
       "error: the following required arguments were not provided:\n  --cert <CERT>\n"},
      {{"agent", "enroll", "telegraf", "--token", "t", "--reuse"},
       "error: the following required arguments were not provided:\n  --out <OUT>\n"},
      // The value given to a flag is not quoted back: it may be a token.
      {{"agent", "enroll", "telegraf", "--token", "t", "--reuse=yes", "--out", "o"},
       "error: unexpected value for '--reuse' found (not shown: it may be a secret)"},
      {{"agent", "enroll", "telegraf", "--token", "t", "--out", "a", "--out", "b"},
       "error: the argument '--out <OUT>' cannot be used multiple times"},
      {{"agent", "enroll", "telegraf", "--token", "t", "--root", ""},
       "error: invalid value for '--root <ROOT>': a path may not be empty"},
      {{"agent", "enroll", "telegraf", "--token", "t", "--kind", "vector"},
       "error: unexpected argument '--kind' found"},
      {{"agent", "enroll", "telegraf", "--token", "t", "h"},
       "error: unexpected argument found (not shown: it may be a secret)"},
      {{"placements", "x"}, "error: unexpected argument 'x' found"},
      {{"releases", "--kind", "vector"}, "error: unexpected argument '--kind' found"},
  };
  for (const auto& c : cases) args_test::expect_refused(c);
}

// Without the environment, both the token and the partner of --cert are
// named.
TEST_F(FleetArgsTest, EnrollCertWithoutKeyNamesKey) {
  args_test::expect_refused(
      {{"agent", "enroll", "telegraf", "--cert", "c"},
       "error: the following required arguments were not provided:\n  --token <TOKEN>\n  --key <KEY>\n"});
}

TEST_F(FleetArgsTest, ATokenTypedAsTheAgentIsNotEchoed) {
  auto outcome = args_test::parse({"agent", "enroll", "qme_pasted-secret"});
  const auto* exit = std::get_if<ParseExit>(&outcome);
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->exit_code(), 2);
  EXPECT_EQ(exit->text.find("pasted-secret"), std::string::npos) << exit->text;
  EXPECT_NE(exit->text.find("error: invalid value for '<AGENT>'\n  [possible values: telegraf, vector, helper]"),
            std::string::npos)
      << exit->text;
}

TEST_F(FleetArgsTest, GroupsGivenAlonePrintTheirHelpAsAnError) {
  args_test::expect_help_on_empty({"host"}, "One host");
  args_test::expect_help_on_empty({"agent"}, "One agent instance");
}

TEST_F(FleetArgsTest, AgentsIsNoGroup) {
  // Given alone it is a complete command (see Agents), and its usage names
  // both forms.
  EXPECT_EQ(args_test::find_command("agents")->usage(), "quillctl agents [OPTIONS]\n       quillctl agents <COMMAND>");
}

TEST_F(FleetArgsTest, DeclaredArguments) {
  auto option = [](const std::string& id, const std::string& value, const std::string& kind = "text") {
    return R"j({"id":")j" + id + R"j(","long":")j" + id + R"j(","value":")j" + value + R"j(","kind":")j" + kind +
           R"j("})j";
  };
  const std::string host = R"j({"id":"host","value":"HOST","kind":"text","required":true})j";
  const std::string agent_kind =
      R"j({"id":"kind","long":"kind","value":"KIND","kind":"enum","help":"Agent kind (default: the host's only agent)"})j";
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"hosts",
       {R"j({"id":"selector","long":"selector","value":"SELECTOR","kind":"text","help":"Selector in the short form, e.g. 'stage in (prod),!decommissioned'"})j",
        R"j({"id":"kind","long":"kind","value":"KIND","kind":"text","help":"Host kind (server, client, pod)"})j",
        R"j({"id":"sort","long":"sort","value":"SORT","kind":"text","help":"Order: name, kind, owner or last_seen_at; a leading '-' descends"})j"}},
      {"host show", {host}},
      {"host label", {host, R"j({"id":"labels","value":"LABELS","kind":"text","required":true,"multiple":true})j"}},
      {"host forget", {host}},
      {"agents",
       {option("selector", "SELECTOR"), option("kind", "KIND", "enum"), option("health", "HEALTH"),
        option("sync", "SYNC"), option("version", "VERSION"),
        R"j({"id":"sort","long":"sort","value":"SORT","kind":"text","help":"Order: external_id, host_name, kind, health, sync, version, applied_revision or last_seen_at; a leading '-' descends"})j"}},
      {"agents summary",
       {R"j({"id":"by","long":"by","value":"BY","kind":"text","required":true,"multiple":true})j",
        option("selector", "SELECTOR"), option("kind", "KIND", "enum")}},
      {"agent show", {host, agent_kind}},
      {"agent config",
       {host, agent_kind, R"j({"id":"desired","long":"desired","kind":"flag"})j",
        R"j({"id":"served","long":"served","kind":"flag"})j", R"j({"id":"applied","long":"applied","kind":"flag"})j"}},
      {"agent logs", {host, agent_kind, option("level", "LEVEL")}},
      {"agent events", {host, agent_kind}},
      {"agent approve",
       {host, agent_kind,
        R"j({"id":"labels","value":"LABELS","kind":"text","multiple":true,"help":"KEY=VALUE manual labels"})j"}},
      {"agent quarantine",
       {host, agent_kind, R"j({"id":"reason","long":"reason","value":"REASON","kind":"text","required":true})j"}},
      {"agent release", {host, agent_kind}},
      {"agent action",
       {host, agent_kind,
        R"j({"id":"action","value":"ACTION","kind":"text","required":true,"help":"settings or unenroll"})j",
        R"j({"id":"data","value":"DATA","kind":"text","multiple":true,"help":"KEY=VALUE data"})j"}},
      {"agent revoke-credential", {host, agent_kind}},
      {"agent forget", {host, agent_kind}},
      {"agent enroll",
       {R"j({"id":"agent","value":"AGENT","kind":"enum","required":true})j",
        "{\"id\":\"token\",\"long\":\"token\",\"value\":\"TOKEN\",\"kind\":\"text\",\"required\":true,"
        "\"help\":\"Enrollment token (qme_\xE2\x80\xA6)\"}",
        R"j({"id":"cert","long":"cert","value":"CERT","kind":"path","help":"Client certificate (PEM) for mTLS"})j",
        R"j({"id":"key","long":"key","value":"KEY","kind":"path","help":"Client key (PEM) for mTLS"})j",
        R"j({"id":"out","long":"out","value":"OUT","kind":"path","help":"Env file to write (default: stdout); vector: the bootstrap only"})j",
        R"j({"id":"reuse","long":"reuse","kind":"flag","help":"Keep the --out file while the server accepts its token, enrolling only when it is missing or refused (telegraf, vector), so a pod or a configuration run can repeat the command"})j",
        R"j({"id":"root","long":"root","value":"ROOT","kind":"path","default":"/","help":"vector: the root the bootstrap, /etc/default/vector, the systemd drop-in and the identity files are written under"})j",
        R"j({"id":"ca_file","long":"ca-file","value":"CA_FILE","kind":"text","help":"vector: CA file on this host for the agent listener's certificate"})j",
        R"j({"id":"hostname","long":"hostname","value":"HOSTNAME","kind":"text","help":"Host name to enroll as (default: this machine's)"})j",
        R"j({"id":"agent_url","long":"agent-url","value":"AGENT_URL","kind":"text","help":"Agent listener URL (default: the server's, port 8444 for 8443)"})j"}},
      {"placements", {}},
      {"releases", {}},
  };
  for (const auto& [path, args] : commands) EXPECT_EQ(args_test::declared_args(path), args) << path;

  const std::vector<std::string> kinds = {"telegraf", "elastic-agent", "quillmarsh-agent", "vector"};
  for (const char* path : {"agents", "agents summary", "agent show", "agent config", "agent forget"}) {
    EXPECT_EQ(args_test::find_command(path)->find_arg("kind")->possible_values(), kinds) << path;
  }
  const Command* enroll = args_test::find_command("agent enroll");
  EXPECT_EQ(enroll->find_arg("agent")->possible_values(), (std::vector<std::string>{"telegraf", "vector", "helper"}));
  EXPECT_EQ(enroll->find_arg("token")->env_name(), "QUILLMARSH_ENROLLMENT_TOKEN");
  EXPECT_FALSE(enroll->find_arg("token")->shows_env_value());
  EXPECT_EQ(enroll->find_arg("agent_url")->env_name(), "QUILLCTL_AGENT_URL");
  EXPECT_TRUE(enroll->find_arg("agent_url")->shows_env_value());
  EXPECT_EQ(enroll->find_arg("cert")->requirements(), std::vector<std::string>{"key"});
  EXPECT_EQ(enroll->find_arg("key")->requirements(), std::vector<std::string>{"cert"});
  EXPECT_EQ(enroll->find_arg("reuse")->requirements(), std::vector<std::string>{"out"});
  EXPECT_EQ(args_test::find_command("agents summary")->find_arg("by")->delimiter(), ',');
  EXPECT_TRUE(args_test::find_command("agents")->is_args_exclude_subcommands());
}

TEST_F(FleetArgsTest, GroupsOfEachStructure) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"hosts", {"HostsArgs[selector,kind,sort]"}},
      {"host", {}},
      {"host show", {"Show[host]"}},
      {"host label", {"Label[host,labels]"}},
      {"host forget", {"Forget[host]"}},
      // A structure that embeds another lists its own ids; the embedded one
      // lists its ids in its own group.
      {"agents", {"AgentsArgs[sort]", "AgentFilter[selector,kind,health,sync,version]"}},
      {"agents summary", {"Summary[by,selector,kind]"}},
      {"agent", {}},
      {"agent show", {"AgentRef[host,kind]"}},
      // The one constraining group: at most one of the three flags.
      {"agent config", {"Config[desired,served,applied]", "AgentRef[host,kind]", "which![desired,served,applied]"}},
      {"agent logs", {"Logs[level]", "AgentRef[host,kind]"}},
      {"agent events", {"AgentRef[host,kind]"}},
      {"agent approve", {"Approve[labels]", "AgentRef[host,kind]"}},
      {"agent quarantine", {"Quarantine[reason]", "AgentRef[host,kind]"}},
      {"agent release", {"AgentRef[host,kind]"}},
      {"agent action", {"Action[action,data]", "AgentRef[host,kind]"}},
      {"agent revoke-credential", {"AgentRef[host,kind]"}},
      {"agent forget", {"AgentRef[host,kind]"}},
      {"agent enroll", {"EnrollArgs[agent,token,cert,key,out,reuse,root,ca_file,hostname,agent_url]"}},
  };
  for (const auto& [path, groups] : commands) EXPECT_EQ(args_test::declared_groups(path), groups) << path;
}

TEST(ConfigWhich, NamesAndTheChoiceOfTheFlags) {
  EXPECT_EQ(fmt_config_which(ConfigWhich::Desired), "desired");
  EXPECT_EQ(fmt_config_which(ConfigWhich::Served), "served");
  EXPECT_EQ(fmt_config_which(ConfigWhich::Applied), "applied");
  agent_cmd::Config none{.agent_ref = {.host = "h"}};
  EXPECT_EQ(none.which(), ConfigWhich::Desired);
}

TEST(HostLabel, ReadsSetAndRemoveForms) {
  auto changes = parse_label_changes({"env=prod", "tier-", "a=b=c", "empty=", "x=-"});
  ASSERT_TRUE(changes.ok());
  const std::vector<LabelChange> expected = {
      {"env", "prod"}, {"tier", std::nullopt}, {"a", "b=c"}, {"empty", ""}, {"x", "-"}};
  EXPECT_EQ(*changes, expected);

  for (std::string bad : {"tier", "", "+"}) {
    auto result = parse_label_changes({"env=prod", bad});
    ASSERT_FALSE(result.ok()) << bad;
    EXPECT_TRUE(result.error().is<UsageError>());
    EXPECT_EQ(result.error().display_alternate(), "expected KEY=VALUE or KEY-, got " + bad);
  }
}

}  // namespace
}  // namespace qm
