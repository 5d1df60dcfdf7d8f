#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args_test_support.h"
#include "qm-commands/cli.h"
#include "qm-commands/cmds/rollout_args.h"
#include "qm-commands/command_table.h"

namespace qm {
namespace {

using args_test::J;
using args_test::tag;
using args_test::text;

J optional_i64(const std::optional<int64_t>& v) { return v ? J(*v) : J(nullptr); }

J act(const RolloutAct& a) { return {{"ro", a.ro}, {"reason", text(a.reason)}}; }

J describe(const rollout_cmd::List& v) { return tag("List", {{"state", text(v.state)}}); }
J describe(const rollout_cmd::Show& v) { return tag("Show", {{"ro", v.ro}}); }
J describe(const rollout_cmd::Start& v) {
  return tag("Start", {{"kind", text(v.kind)}, {"to", optional_i64(v.to)}, {"policy", text(v.policy)}});
}
J describe(const rollout_cmd::Pause& v) { return tag("Pause", act(v.act)); }
J describe(const rollout_cmd::Resume& v) { return tag("Resume", act(v.act)); }
J describe(const rollout_cmd::Advance& v) { return tag("Advance", act(v.act)); }
J describe(const rollout_cmd::Abort& v) { return tag("Abort", act(v.act)); }
J describe(const rollout_cmd::Wait& v) { return tag("Wait", {{"ro", v.ro}}); }

// The converted rollout command as compact JSON.
std::string payload(const std::vector<std::string>& args) {
  auto outcome = args_test::parse(args);
  if (auto* exit = std::get_if<ParseExit>(&outcome)) return "refused: " + exit->text;
  return args_test::show_options<rollout_cmd::List, rollout_cmd::Show, rollout_cmd::Start, rollout_cmd::Pause,
                                 rollout_cmd::Resume, rollout_cmd::Advance, rollout_cmd::Abort, rollout_cmd::Wait>(
      std::get<Cli>(outcome), [](const auto& v) { return describe(v).dump(); });
}

class RolloutArgsTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QUILLCTL_CONTEXT"); }
};

TEST_F(RolloutArgsTest, RolloutCommandLinesConvert) {
  struct Case {
    std::vector<std::string> args;
    std::string json;
  };
  const std::vector<Case> cases = {
      {{"rollout", "list"}, R"j({"List":{"state":null}})j"},
      {{"rollout", "list", "--state", "halted"}, R"j({"List":{"state":"halted"}})j"},
      {{"rollout", "show", "42"}, R"j({"Show":{"ro":"42"}})j"},
      // The rollout is passed on as written.
      {{"rollout", "show", "ro_7f3a"}, R"j({"Show":{"ro":"ro_7f3a"}})j"},
      {{"rollout", "start", "telegraf"}, R"j({"Start":{"kind":"telegraf","to":null,"policy":null}})j"},
      {{"rollout", "start", "vector", "--to", "12", "--policy", "canary"},
       R"j({"Start":{"kind":"vector","to":12,"policy":"canary"}})j"},
      {{"rollout", "start", "--to", "12", "quillmarsh-agent"},
       R"j({"Start":{"kind":"quillmarsh-agent","to":12,"policy":null}})j"},
      {{"rollout", "start", "elastic-agent", "--to", "0"},
       R"j({"Start":{"kind":"elastic-agent","to":0,"policy":null}})j"},
      // A negative revision is accepted when attached with '='; no range check beyond 64 bits.
      {{"rollout", "start", "vector", "--to=-1"}, R"j({"Start":{"kind":"vector","to":-1,"policy":null}})j"},
      {{"rollout", "start", "vector", "--to", "+9223372036854775807"},
       R"j({"Start":{"kind":"vector","to":9223372036854775807,"policy":null}})j"},
      {{"rollout", "start", "vector", "--to=-9223372036854775808"},
       R"j({"Start":{"kind":"vector","to":-9223372036854775808,"policy":null}})j"},
      {{"rollout", "pause", "42", "--reason", "maintenance"}, R"j({"Pause":{"ro":"42","reason":"maintenance"}})j"},
      {{"rollout", "resume", "42", "--reason", "again"}, R"j({"Resume":{"ro":"42","reason":"again"}})j"},
      {{"rollout", "advance", "42", "--reason", "again"}, R"j({"Advance":{"ro":"42","reason":"again"}})j"},
      {{"rollout", "abort", "42"}, R"j({"Abort":{"ro":"42","reason":null}})j"},
      {{"rollout", "pause", "42"}, R"j({"Pause":{"ro":"42","reason":null}})j"},
      {{"rollout", "wait", "42"}, R"j({"Wait":{"ro":"42"}})j"},
      // Global options are accepted below the group.
      {{"rollout", "wait", "42", "-o", "json"}, R"j({"Wait":{"ro":"42"}})j"},
  };
  for (const auto& c : cases) EXPECT_EQ(payload(c.args), c.json) << args_test::joined(c.args);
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

TEST_F(RolloutArgsTest, AboutTextsAndOrder) {
  EXPECT_EQ(args_test::abouts_below("rollout"),
            (std::vector<std::string>{
                "quillctl rollout: Rollouts",
                "quillctl rollout list: Rollouts",
                "quillctl rollout show: Stages with agents and guardrail values",
                "quillctl rollout start: Start a rollout (default: to the latest revision)",
                "quillctl rollout pause: Pause a rollout",
                "quillctl rollout resume: Resume a paused or halted rollout",
                "quillctl rollout advance: Advance to the next stage",
                "quillctl rollout abort: Abort a rollout",
                "quillctl rollout wait: Wait until the rollout completes (exit 0), halts or is aborted (exit 3)",
            }));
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
