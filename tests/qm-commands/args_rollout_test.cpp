#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "args_test_support.h"
#include "qm-commands/cli.h"
#include "qm-commands/cmds/rollout.h"
#include "qm-commands/command_table.h"

namespace qm {
namespace {

class RolloutArgsTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QUILLCTL_CONTEXT"); }
};

TEST_F(RolloutArgsTest, CommandLinesConvert) {
  using namespace rollout_cmd;
  args_test::expect_options<List>({
      {{"rollout", "list"}, "rollout list", {}},
      {{"rollout", "list", "--state", "halted"}, "rollout list", {"halted"}},
  });
  args_test::expect_options<Show>({
      {{"rollout", "show", "42"}, "rollout show", {"42"}},
      // The rollout is passed on as written.
      {{"rollout", "show", "ro_7f3a"}, "rollout show", {"ro_7f3a"}},
  });
  const int64_t max = 9223372036854775807;
  args_test::expect_options<Start>({
      {{"rollout", "start", "telegraf"}, "rollout start", {AgentKind::Telegraf}},
      {{"rollout", "start", "vector", "--to", "12", "--policy", "canary"},
       "rollout start",
       {AgentKind::Vector, 12, "canary"}},
      {{"rollout", "start", "--to", "12", "quillmarsh-agent"}, "rollout start", {AgentKind::QuillmarshAgent, 12}},
      {{"rollout", "start", "elastic-agent", "--to", "0"}, "rollout start", {AgentKind::ElasticAgent, 0}},
      // A negative revision is accepted when attached with '='; no range check beyond 64 bits.
      {{"rollout", "start", "vector", "--to=-1"}, "rollout start", {AgentKind::Vector, -1}},
      {{"rollout", "start", "vector", "--to", "+9223372036854775807"}, "rollout start", {AgentKind::Vector, max}},
      {{"rollout", "start", "vector", "--to=-9223372036854775808"}, "rollout start", {AgentKind::Vector, -max - 1}},
  });
  // The four steering commands share their options; the row says which.
  args_test::expect_options<RolloutAct>({
      {{"rollout", "pause", "42", "--reason", "maintenance"}, "rollout pause", {"42", "maintenance"}},
      {{"rollout", "resume", "42", "--reason", "again"}, "rollout resume", {"42", "again"}},
      {{"rollout", "advance", "42", "--reason", "again"}, "rollout advance", {"42", "again"}},
      {{"rollout", "abort", "42"}, "rollout abort", {"42"}},
      {{"rollout", "pause", "42"}, "rollout pause", {"42"}},
  });
  args_test::expect_options<Wait>({
      {{"rollout", "wait", "42"}, "rollout wait", {"42"}},
      // Global options are accepted below the group.
      {{"rollout", "wait", "42", "-o", "json"}, "rollout wait", {"42"}},
  });
}

TEST_F(RolloutArgsTest, ParserRefusals) {
  const std::string kinds = "[possible values: telegraf, elastic-agent, quillmarsh-agent, vector]";
  const std::vector<args_test::Refusal> cases = {
      {{"rollout", "start", "--to", "12"}, "error: the following required arguments were not provided:\n  <KIND>"},
      {{"rollout", "start", "vector", "--to", "latest"},
       "error: invalid value 'latest' for '--to <TO>': invalid digit found in string"},
      // A separate word that begins with '-' reads as an option, not as the value.
      {{"rollout", "start", "vector", "--to", "-1"},
       "error: a value is required for '--to <TO>' but none was supplied"},
      {{"rollout", "start", "vector", "--to", "18446744073709551616"},
       "error: invalid value '18446744073709551616' for '--to <TO>': number too large to fit in target type"},
      {{"rollout", "start", "vector", "--to=-9223372036854775809"},
       "error: invalid value '-9223372036854775809' for '--to <TO>': number too small to fit in target type"},
      {{"rollout", "start", "vector", "--to", "1e3"}, "error: invalid value '1e3' for '--to <TO>'"},
      {{"rollout", "start", "vector", "--to", "0x10"}, "error: invalid value '0x10' for '--to <TO>'"},
      {{"rollout", "start", "vector", "--to="}, "error: invalid value '' for '--to <TO>'"},
      {{"rollout", "start", "vector", "--to", "1", "--to", "2"},
       "error: the argument '--to <TO>' cannot be used multiple times"},
      {{"rollout", "start", "Vector"}, "error: invalid value 'Vector' for '<KIND>'", kinds},
      {{"rollout", "start", "vector", "--kind", "telegraf"}, "error: unexpected argument '--kind' found"},
      {{"rollout", "start", "vector", "telegraf"}, "error: unexpected argument 'telegraf' found"},
      {{"rollout", "wait"}, "error: the following required arguments were not provided:\n  <RO>"},
      {{"rollout", "show"}, "error: the following required arguments were not provided:\n  <RO>"},
      {{"rollout", "abort", "--reason", "x"}, "error: the following required arguments were not provided:\n  <RO>"},
      {{"rollout", "halt", "42"}, "error: unrecognized subcommand 'halt'"},
      {{"rollout", "List"}, "error: unrecognized subcommand 'List'", "tip: a similar subcommand exists: 'list'"},
      {{"rollout", "-o", "json"}, "error: 'quillctl rollout' requires a subcommand but one was not provided"},
      {{"rollout", "list", "--state", "a", "--state", "b"},
       "error: the argument '--state <STATE>' cannot be used multiple times"},
      {{"rollout", "wait", "42", "--reason", "x"}, "error: unexpected argument '--reason' found"},
      {{"rollout", "pause", "42", "--reason"},
       "error: a value is required for '--reason <REASON>' but none was supplied"},
  };
  for (const auto& c : cases) args_test::expect_refused(c);
}

TEST_F(RolloutArgsTest, GroupGivenAlonePrintsItsHelpAsAnError) {
  args_test::expect_help_on_empty({"rollout"}, "Rollouts");
}

TEST_F(RolloutArgsTest, DeclaredArgumentsAndGroups) {
  const std::string ro = R"j({"id":"ro","value":"RO","kind":"text","required":true})j";
  const std::string reason = R"j({"id":"reason","long":"reason","value":"REASON","kind":"text"})j";
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"rollout list", {R"j({"id":"state","long":"state","value":"STATE","kind":"text"})j"}},
      {"rollout show", {ro}},
      {"rollout start",
       {R"j({"id":"kind","value":"KIND","kind":"enum","required":true})j",
        R"j({"id":"to","long":"to","value":"TO","kind":"i64"})j",
        R"j({"id":"policy","long":"policy","value":"POLICY","kind":"text"})j"}},
      {"rollout pause", {ro, reason}},
      {"rollout resume", {ro, reason}},
      {"rollout advance", {ro, reason}},
      {"rollout abort", {ro, reason}},
      {"rollout wait", {ro}},
  };
  for (const auto& [path, args] : commands) EXPECT_EQ(args_test::declared_args(path), args) << path;

  const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
      {"rollout list", {"List[state]"}},
      {"rollout show", {"Show[ro]"}},
      {"rollout start", {"Start[kind,to,policy]"}},
      {"rollout pause", {"RolloutAct[ro,reason]"}},
      {"rollout resume", {"RolloutAct[ro,reason]"}},
      {"rollout advance", {"RolloutAct[ro,reason]"}},
      {"rollout abort", {"RolloutAct[ro,reason]"}},
      {"rollout wait", {"Wait[ro]"}},
  };
  for (const auto& [path, expected] : groups) EXPECT_EQ(args_test::declared_groups(path), expected) << path;

  const Command* start = args_test::find_command("rollout start");
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->find_arg("kind")->possible_values(),
            (std::vector<std::string>{"telegraf", "elastic-agent", "quillmarsh-agent", "vector"}));
}

TEST_F(RolloutArgsTest, ConversionGuardsAgainstADefinitionThatDisagrees) {
  // Matches of a `rollout` level without a subcommand, and with one the
  // conversion does not know.
  Command rollout("rollout");
  define_command_rows(rollout, "rollout");
  rollout.subcommand("halt");
  rollout.finalize();

  auto run = [&](const std::vector<std::string>& args) -> std::string {
    auto parsed = parse_args(rollout, args);
    if (auto* exit = std::get_if<ParseExit>(&parsed)) return "refused: " + exit->text;
    auto value = match_command_at("rollout", std::get<ArgMatches>(parsed));
    if (!value.ok()) return value.error().display();
    return "converted";
  };
  EXPECT_EQ(run({}), "a subcommand is required but one was not provided");
  EXPECT_EQ(run({"halt"}), "the subcommand 'halt' wasn't recognized");
  EXPECT_EQ(run({"wait", "1"}), "converted");
}

}  // namespace
}  // namespace qm
