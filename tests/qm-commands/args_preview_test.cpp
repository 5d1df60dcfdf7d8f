#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "args_test_support.h"
#include "qm-commands/cli.h"
#include "qm-commands/cmds/preview.h"

namespace qm {
namespace {

class PreviewArgsTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QUILLCTL_CONTEXT"); }
};

TEST_F(PreviewArgsTest, CommandLinesConvert) {
  args_test::expect_options<ValidateArgs>({
      {{"validate"}, "validate", {}},
      // Not checked here: existence, place in a working copy, duplicates.
      {{"validate", "a.toml", "layers/web", "a.toml"}, "validate", {{"a.toml", "layers/web", "a.toml"}}},
      {{"validate", "--", "-odd.toml"}, "validate", {{"-odd.toml"}}},
  });
  args_test::expect_options<RenderArgs>({
      {{"render", "web-1"}, "render", {"web-1"}},
      {{"render", "web-1", "--kind", "vector", "--version", "0.40.0", "--base"},
       "render",
       {"web-1", AgentKind::Vector, "0.40.0", true}},
      // --version here is the agent version, not the program's version flag.
      {{"render", "web-1", "--version", "1.2.3"}, "render", {.host = "web-1", .version = "1.2.3"}},
      {{"render", "--base", "--kind", "quillmarsh-agent", "db-2"},
       "render",
       {.host = "db-2", .kind = AgentKind::QuillmarshAgent, .base = true}},
      {{"render", "web-1", "--kind=elastic-agent"}, "render", {"web-1", AgentKind::ElasticAgent}},
  });
  args_test::expect_options<ExplainArgs>({
      {{"explain", "web-1", "inputs.cpu.options.percpu", "--base"},
       "explain",
       {.host = "web-1", .key = "inputs.cpu.options.percpu", .base = true}},
      {{"explain", "web-1", "inputs.cpu", "--kind", "telegraf"},
       "explain",
       {"web-1", "inputs.cpu", AgentKind::Telegraf}},
  });
  args_test::expect_options<ImpactArgs>({
      {{"impact"}, "impact", {}},
      {{"impact", "--by", "owner,stage", "--by", "version"}, "impact", {{"owner", "stage", "version"}}},
      {{"impact", "--by=owner"}, "impact", {{"owner"}}},
  });
}

TEST_F(PreviewArgsTest, ParserRefusals) {
  const std::string kinds = "[possible values: telegraf, elastic-agent, quillmarsh-agent, vector]";
  const std::vector<args_test::Refusal> cases = {
      {{"render"}, "error: the following required arguments were not provided:\n  <HOST>"},
      {{"render", "--kind", "vector"}, "error: the following required arguments were not provided:\n  <HOST>"},
      {{"render", "web-1", "--kind", "VECTOR"}, "error: invalid value 'VECTOR' for '--kind <KIND>'", kinds},
      {{"render", "web-1", "--kind", "helper"}, "error: invalid value 'helper' for '--kind <KIND>'", kinds},
      {{"render", "web-1", "--base", "--base"}, "error: the argument '--base' cannot be used multiple times"},
      {{"render", "web-1", "--kind", "vector", "--kind", "telegraf"},
       "error: the argument '--kind <KIND>' cannot be used multiple times"},
      {{"render", "web-1", "--version"}, "error: a value is required for '--version <VERSION>' but none was supplied"},
      {{"render", "web-1", "web-2"}, "error: unexpected argument 'web-2' found"},
      {{"render", "web-1", "-V"}, "error: unexpected argument '-V' found"},
      {{"explain", "web-1"}, "error: the following required arguments were not provided:\n  <KEY>"},
      {{"explain"}, "error: the following required arguments were not provided:\n  <HOST>\n  <KEY>"},
      {{"explain", "web-1", "k", "--version", "1"}, "error: unexpected argument '--version' found"},
      {{"impact", "owner"}, "error: unexpected argument 'owner' found"},
      {{"impact", "--by"}, "error: a value is required for '--by <BY>' but none was supplied"},
      {{"validate", "--base"}, "error: unexpected argument '--base' found"},
  };
  for (const auto& c : cases) args_test::expect_refused(c);
}

TEST_F(PreviewArgsTest, DeclaredArgumentsAndGroups) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"validate",
       {R"j({"id":"paths","value":"PATHS","kind":"text","multiple":true,"help":"Only report diagnostics of these files"})j"}},
      {"render",
       {R"j({"id":"host","value":"HOST","kind":"text","required":true})j",
        R"j({"id":"kind","long":"kind","value":"KIND","kind":"enum","help":"Agent kind (default: the host's only agent)"})j",
        R"j({"id":"version","long":"version","value":"VERSION","kind":"text","help":"Render for a hypothetical agent of this version"})j",
        R"j({"id":"base","long":"base","kind":"flag","help":"Preview the base alone, without the overlay"})j"}},
      {"explain",
       {R"j({"id":"host","value":"HOST","kind":"text","required":true})j",
        R"j({"id":"key","value":"KEY","kind":"text","required":true,"help":"Instance key, optionally with an option path: inputs.cpu.options.percpu"})j",
        R"j({"id":"kind","long":"kind","value":"KIND","kind":"enum"})j",
        R"j({"id":"base","long":"base","kind":"flag","help":"Explain the base alone, without the overlay"})j"}},
      {"impact",
       {R"j({"id":"by","long":"by","value":"BY","kind":"text","multiple":true,"help":"Group by these keys, e.g. owner,stage,version"})j"}},
  };
  for (const auto& [path, args] : commands) EXPECT_EQ(args_test::declared_args(path), args) << path;

  EXPECT_EQ(args_test::declared_groups("validate"), std::vector<std::string>{"ValidateArgs[paths]"});
  EXPECT_EQ(args_test::declared_groups("render"), std::vector<std::string>{"RenderArgs[host,kind,version,base]"});
  EXPECT_EQ(args_test::declared_groups("explain"), std::vector<std::string>{"ExplainArgs[host,key,kind,base]"});
  EXPECT_EQ(args_test::declared_groups("impact"), std::vector<std::string>{"ImpactArgs[by]"});

  const Arg* by = args_test::find_command("impact")->find_arg("by");
  ASSERT_NE(by, nullptr);
  EXPECT_EQ(by->delimiter(), std::optional<char>(','));
  EXPECT_EQ(by->max_values_per_occurrence(), 1u);
  // The program's version flag belongs to the root alone.
  const Arg* version = args_test::find_command("render")->find_arg("version");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->action(), ArgAction::Set);
}

}  // namespace
}  // namespace qm
