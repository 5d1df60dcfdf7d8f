#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "args_test_support.h"
#include "qm-commands/cli.h"
#include "qm-commands/cmds/pin.h"
#include "qm-commands/command_table.h"

namespace qm {
namespace {

class PinArgsTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QUILLCTL_CONTEXT"); }
};

TEST_F(PinArgsTest, CommandLinesConvert) {
  using pin_cmd::Create;
  const auto t = AgentKind::Telegraf;
  const auto v = AgentKind::Vector;
  args_test::expect_options<Create>({
      {{"pin", "create", "--revision", "12", "--reason", "fix"}, "pin create", {.revision = 12, .reason = "fix"}},
      {{"pin", "create", "--revision", "12", "--reason", "fix", "--kind", "telegraf", "--kind", "vector"},
       "pin create",
       {.revision = 12, .kind = {t, v}, .reason = "fix"}},
      {{"pin", "create", "--kind", "vector", "--kind", "telegraf", "--revision", "3", "--reason", "r"},
       "pin create",
       {.revision = 3, .kind = {v, t}, .reason = "r"}},
      // --agent with --kind and --selector with --kind are the body's business.
      {{"pin", "create", "--revision", "7", "--reason", "r", "--agent", "web-1", "--kind", "elastic-agent"},
       "pin create",
       {.revision = 7, .kind = {AgentKind::ElasticAgent}, .agent = "web-1", .reason = "r"}},
      // Texts are kept as given: the selector and the times are not checked here.
      {{"pin", "create", "--revision=-5", "--reason", "", "--selector", "stage in (prod", "--from", "soon", "--until",
        "2024-02-01T00:00:00Z"},
       "pin create",
       {.revision = -5, .selector = "stage in (prod", .reason = "", .from = "soon", .until = "2024-02-01T00:00:00Z"}},
  });
  args_test::expect_options<pin_cmd::Delete>({
      {{"pin", "delete", "7f3a"}, "pin delete", {"7f3a"}},
      {{"pin", "delete", "0012"}, "pin delete", {"0012"}},
  });
  // `pin list` takes no options of its own.
  const ParseOutcome list = args_test::parse({"pin", "list"});
  ASSERT_TRUE(std::holds_alternative<Cli>(list));
  EXPECT_EQ(std::get<Cli>(list).row->path, "pin list");
  EXPECT_FALSE(std::get<Cli>(list).options.has_value());
}

TEST_F(PinArgsTest, ParserRefusals) {
  const std::string kinds = "[possible values: telegraf, elastic-agent, quillmarsh-agent, vector]";
  const std::vector<args_test::Refusal> cases = {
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

TEST_F(PinArgsTest, GroupGivenAlonePrintsItsHelpAsAnError) { args_test::expect_help_on_empty({"pin"}, "Pins"); }

TEST_F(PinArgsTest, DeclaredArgumentsAndGroups) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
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
      {"pin list", {}},
      {"pin create", {"Create[revision,selector,kind,agent,reason,from,until]"}},
      {"pin delete", {"Delete[id]"}},
  };
  for (const auto& [path, expected] : groups) EXPECT_EQ(args_test::declared_groups(path), expected) << path;

  EXPECT_EQ(args_test::find_command("pin create")->find_arg("selector")->conflicts(),
            (std::vector<std::string>{"agent"}));
}

TEST_F(PinArgsTest, ConversionGuardsAgainstADefinitionThatDisagrees) {
  // Matches of a `pin` level with a subcommand the table does not know.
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
