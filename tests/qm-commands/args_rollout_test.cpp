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

J describe(const pin_cmd::List&) { return tag("List"); }
J describe(const pin_cmd::Create& v) {
  J kinds = J::array();
  for (AgentKind k : v.kind) kinds.push_back(text(k));
  return tag("Create", {{"revision", v.revision},
                        {"selector", text(v.selector)},
                        {"kind", kinds},
                        {"agent", text(v.agent)},
                        {"reason", v.reason},
                        {"from", text(v.from)},
                        {"until", text(v.until)}});
}
J describe(const pin_cmd::Delete& v) { return tag("Delete", {{"id", v.id}}); }

// The converted rollout or pin command as compact JSON.
std::string payload(const std::vector<std::string>& args) {
  auto outcome = args_test::parse(args);
  if (auto* exit = std::get_if<ParseExit>(&outcome)) return "refused: " + exit->text;
  return args_test::show_options<rollout_cmd::List, rollout_cmd::Show, rollout_cmd::Start, rollout_cmd::Pause,
                                 rollout_cmd::Resume, rollout_cmd::Advance, rollout_cmd::Abort, rollout_cmd::Wait,
                                 pin_cmd::List, pin_cmd::Create, pin_cmd::Delete>(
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

TEST_F(RolloutArgsTest, PinCommandLinesConvert) {
  struct Case {
    std::vector<std::string> args;
    std::string json;
  };
  const std::vector<Case> cases = {
      {{"pin", "list"}, R"j({"List":{}})j"},
      {{"pin", "create", "--revision", "12", "--reason", "fix"},
       R"j({"Create":{"revision":12,"selector":null,"kind":[],"agent":null,"reason":"fix","from":null,"until":null}})j"},
      {{"pin", "create", "--revision", "12", "--reason", "fix", "--kind", "telegraf", "--kind", "vector"},
       R"j({"Create":{"revision":12,"selector":null,"kind":["telegraf","vector"],"agent":null,"reason":"fix","from":null,"until":null}})j"},
      {{"pin", "create", "--kind", "vector", "--kind", "telegraf", "--revision", "3", "--reason", "r"},
       R"j({"Create":{"revision":3,"selector":null,"kind":["vector","telegraf"],"agent":null,"reason":"r","from":null,"until":null}})j"},
      // --agent with --kind and --selector with --kind are the body's business.
      {{"pin", "create", "--revision", "7", "--reason", "r", "--agent", "web-1", "--kind", "elastic-agent"},
       R"j({"Create":{"revision":7,"selector":null,"kind":["elastic-agent"],"agent":"web-1","reason":"r","from":null,"until":null}})j"},
      // Texts are kept as given: the selector and the times are not checked here.
      {{"pin", "create", "--revision=-5", "--reason", "", "--selector", "stage in (prod", "--from", "soon", "--until",
        "2024-02-01T00:00:00Z"},
       R"j({"Create":{"revision":-5,"selector":"stage in (prod","kind":[],"agent":null,"reason":"","from":"soon","until":"2024-02-01T00:00:00Z"}})j"},
      {{"pin", "delete", "7f3a"}, R"j({"Delete":{"id":"7f3a"}})j"},
      {{"pin", "delete", "0012"}, R"j({"Delete":{"id":"0012"}})j"},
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

      {{"pin", "create", "--reason", "fix"},
       "error: the following required arguments were not provided:\n  --revision <REVISION>"},
      {{"pin", "create", "--revision", "1"},
       "error: the following required arguments were not provided:\n  --reason <REASON>"},
      {{"pin", "create"},
       "error: the following required arguments were not provided:\n  --revision <REVISION>\n  --reason <REASON>"},
      {{"pin", "create", "--revision", "1", "--reason", "r", "--selector", "a=b", "--agent", "web-1"},
       "error: the argument '--agent <AGENT>' cannot be used with '--selector <SELECTOR>'"},
      {{"pin", "create", "--revision", "1", "--reason", "r", "--kind", "telegraf,vector"},
       "error: invalid value 'telegraf,vector' for '--kind <KIND>'",
       kinds},
      {{"pin", "create", "--revision", "1", "--reason", "r", "--kind", "TELEGRAF"},
       "error: invalid value 'TELEGRAF' for '--kind <KIND>'",
       kinds},
      {{"pin", "create", "--revision", "x", "--reason", "r"}, "error: invalid value 'x' for '--revision <REVISION>'"},
      {{"pin", "create", "--revision", "9223372036854775808", "--reason", "r"},
       "error: invalid value '9223372036854775808' for '--revision <REVISION>': number too large to fit in target "
       "type"},
      {{"pin", "create", "--revision", "1", "--revision", "2", "--reason", "r"},
       "error: the argument '--revision <REVISION>' cannot be used multiple times"},
      {{"pin", "create", "--revision", "1", "--reason", "r", "-k", "vector"}, "error: unexpected argument '-k' found"},
      {{"pin", "delete"}, "error: the following required arguments were not provided:\n  <ID>"},
      {{"pin", "delete", "a", "b"}, "error: unexpected argument 'b' found"},
      {{"pin", "list", "--revision", "1"}, "error: unexpected argument '--revision' found"},
      {{"pin", "remove", "7f3a"}, "error: unrecognized subcommand 'remove'"},
  };
  for (const auto& c : cases) args_test::expect_refused(c);
}

TEST_F(RolloutArgsTest, GroupsGivenAlonePrintTheirHelpAsAnError) {
  args_test::expect_help_on_empty({"rollout"}, "Rollouts");
  args_test::expect_help_on_empty({"pin"}, "Pins");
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
  EXPECT_EQ(args_test::abouts_below("pin"),
            (std::vector<std::string>{
                "quillctl pin: Pins",
                "quillctl pin list: Pins, including scheduled ones",
                "quillctl pin create: Pin agents to a revision",
                "quillctl pin delete: Remove a pin; its agents follow the release again",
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
      {"pin list", {}},
      {"pin create",
       {R"j({"id":"revision","long":"revision","value":"REVISION","kind":"i64","required":true})j",
        R"j({"id":"selector","long":"selector","value":"SELECTOR","kind":"text"})j",
        R"j({"id":"kind","long":"kind","value":"KIND","kind":"enum","multiple":true})j",
        R"j({"id":"agent","long":"agent","value":"AGENT","kind":"text","help":"Pin one agent (host name)"})j",
        R"j({"id":"reason","long":"reason","value":"REASON","kind":"text","required":true})j",
        R"j({"id":"from","long":"from","value":"FROM","kind":"text","help":"Start time (RFC 3339)"})j",
        R"j({"id":"until","long":"until","value":"UNTIL","kind":"text","help":"End time (RFC 3339)"})j"}},
      {"pin delete", {R"j({"id":"id","value":"ID","kind":"text","required":true})j"}},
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
      {"pin list", {}},
      {"pin create", {"Create[revision,selector,kind,agent,reason,from,until]"}},
      {"pin delete", {"Delete[id]"}},
  };
  for (const auto& [path, expected] : groups) EXPECT_EQ(args_test::declared_groups(path), expected) << path;

  const Command* start = args_test::find_command("rollout start");
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->find_arg("kind")->possible_values(),
            (std::vector<std::string>{"telegraf", "elastic-agent", "quillmarsh-agent", "vector"}));
  EXPECT_EQ(args_test::find_command("pin create")->find_arg("selector")->conflicts(),
            (std::vector<std::string>{"agent"}));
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

  Command pin("pin");
  define_command_rows(pin, "pin");
  pin.subcommand("remove");
  pin.finalize();
  auto parsed = parse_args(pin, {"remove"});
  ASSERT_TRUE(std::holds_alternative<ArgMatches>(parsed));
  auto value = match_command_at("pin", std::get<ArgMatches>(parsed));
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error().display(), "the subcommand 'remove' wasn't recognized");
}

}  // namespace
}  // namespace qm
