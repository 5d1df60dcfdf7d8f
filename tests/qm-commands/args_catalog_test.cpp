#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args_test_support.h"
#include "qm-commands/cli.h"
#include "qm-commands/cmds/catalog.h"

namespace qm {
namespace {

using args_test::expect_options;

class CatalogArgsTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QUILLCTL_CONTEXT"); }
};

TEST_F(CatalogArgsTest, CommandLinesConvert) {
  expect_options<catalog_cmd::Search>({
      {{"catalog", "search", "cpu"}, "catalog search", {"cpu", AgentKind::Telegraf}},
      {{"catalog", "search", "cpu", "--kind", "vector", "--version", "2024.06.1"},
       "catalog search",
       {"cpu", AgentKind::Vector, "2024.06.1"}},
      {{"catalog", "search", "", "--kind", "quillmarsh-agent"}, "catalog search", {"", AgentKind::QuillmarshAgent}},
  });
  expect_options<catalog_cmd::Show>({
      {{"catalog", "show", "telegraf", "inputs.cpu"}, "catalog show", {AgentKind::Telegraf, "inputs.cpu"}},
      {{"catalog", "show", "elastic-agent", "x.y", "--version", "8"},
       "catalog show",
       {AgentKind::ElasticAgent, "x.y", "8"}},
  });
}

TEST_F(CatalogArgsTest, ParserRefusals) {
  const std::string kinds = "[possible values: telegraf, elastic-agent, quillmarsh-agent, vector]";
  const std::vector<args_test::Refusal> cases = {
      {{"catalog", "show", "inputs.cpu", "telegraf"}, "error: invalid value 'inputs.cpu' for '<KIND>'", kinds},
      {{"catalog", "search", "cpu", "--kind", "Vector"}, "error: invalid value 'Vector' for '--kind <KIND>'", kinds},
      {{"catalog", "show", "telegraf"}, "error: the following required arguments were not provided:\n  <PLUGIN>"},
      {{"catalog", "search"}, "error: the following required arguments were not provided:\n  <QUERY>"},
      {{"catalog", "search", "a", "b"}, "error: unexpected argument 'b' found"},
      {{"catalog", "-o", "json"}, "error: 'quillctl catalog' requires a subcommand but one was not provided"},
  };
  for (const auto& c : cases) args_test::expect_refused(c);
}

TEST_F(CatalogArgsTest, GroupGivenAlonePrintsItsHelpAsAnError) {
  args_test::expect_help_on_empty({"catalog"}, "Plugins and options of the catalog");
}

TEST_F(CatalogArgsTest, DeclaredArgumentsAndGroups) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"catalog search",
       {R"j({"id":"query","value":"QUERY","kind":"text","required":true})j",
        R"j({"id":"kind","long":"kind","value":"KIND","kind":"enum","default":"telegraf"})j",
        R"j({"id":"version","long":"version","value":"VERSION","kind":"text"})j"}},
      {"catalog show",
       {R"j({"id":"kind","value":"KIND","kind":"enum","required":true})j",
        R"j({"id":"plugin","value":"PLUGIN","kind":"text","required":true,"help":"SECTION.PLUGIN, e.g. inputs.cpu"})j",
        R"j({"id":"version","long":"version","value":"VERSION","kind":"text"})j"}},
  };
  for (const auto& [path, args] : commands) EXPECT_EQ(args_test::declared_args(path), args) << path;

  const std::vector<std::string> kinds = {"telegraf", "elastic-agent", "quillmarsh-agent", "vector"};
  EXPECT_EQ(args_test::find_command("catalog search")->find_arg("kind")->possible_values(), kinds);
  EXPECT_EQ(args_test::find_command("catalog show")->find_arg("kind")->possible_values(), kinds);
  EXPECT_EQ(args_test::declared_groups("catalog search"), std::vector<std::string>{"Search[query,kind,version]"});
  EXPECT_EQ(args_test::declared_groups("catalog show"), std::vector<std::string>{"Show[kind,plugin,version]"});
}

}  // namespace
}  // namespace qm
