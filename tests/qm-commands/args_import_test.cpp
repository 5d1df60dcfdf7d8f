#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args_test_support.h"
#include "qm-commands/cli.h"
#include "qm-commands/cmds/import.h"
#include "qm-commands/command_table.h"

namespace qm {
namespace {

using args_test::expect_options;

class ImportArgsTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QUILLCTL_CONTEXT"); }
};

TEST_F(ImportArgsTest, CommandLinesConvert) {
  expect_options<ImportArgs>({
      {{"import", "telegraf", "d"}, "import telegraf", {"d", "admins", std::nullopt, 400, "layers/imported"}},
      {{"import", "telegraf", "/etc/telegraf", "--precedence", "9223372036854775807", "--owner", ""},
       "import telegraf",
       {"/etc/telegraf", "", std::nullopt, 9223372036854775807ULL, "layers/imported"}},
  });
  expect_options<ImportArgs>({
      {{"import", "vector", "v.yaml", "--owner", "net", "--selector", "stage in (prod", "--precedence", "0", "--prefix",
        "layers/vector"},
       "import vector",
       {"v.yaml", "net", "stage in (prod", 0, "layers/vector"}},
      {{"import", "vector", "v", "--precedence", "+12"},
       "import vector",
       {"v", "admins", std::nullopt, 12, "layers/imported"}},
  });
}

TEST_F(ImportArgsTest, ParserRefusals) {
  const std::vector<args_test::Refusal> cases = {
      {{"import", "telegraf"}, "error: the following required arguments were not provided:\n  <DIR>"},
      {{"import", "vector"}, "error: the following required arguments were not provided:\n  <PATH>"},
      {{"import", "telegraf", ""}, "error: invalid value '' for '<DIR>'"},
      {{"import", "elastic", "d"}, "error: unrecognized subcommand 'elastic'"},
      // A layer's precedence is a signed 64-bit integer.
      {{"import", "telegraf", "d", "--precedence", "9223372036854775808"},
       "error: invalid value '9223372036854775808' for '--precedence <PRECEDENCE>': 9223372036854775808 is "
       "not in "
       "0..=9223372036854775807"},
      {{"import", "vector", "v", "--precedence", "18446744073709551615"},
       "error: invalid value '18446744073709551615' for '--precedence <PRECEDENCE>'"},
      {{"import", "vector", "v", "--precedence", "18446744073709551616"},
       "error: invalid value '18446744073709551616' for '--precedence <PRECEDENCE>'"},
      {{"import", "telegraf", "d", "--precedence=-1"}, "error: invalid value '-1' for '--precedence <PRECEDENCE>'"},
      {{"import", "telegraf", "d", "--precedence", "-1"}, "error: ", "'--precedence <PRECEDENCE>'"},
      {{"import", "telegraf", "d", "--precedence", "1.5"},
       "error: invalid value '1.5' for '--precedence <PRECEDENCE>'"},
      {{"import", "telegraf", "d", "--owner", "a", "--owner", "b"},
       "error: the argument '--owner <OWNER>' cannot be used multiple times"},
  };
  for (const auto& c : cases) args_test::expect_refused(c);
}

TEST_F(ImportArgsTest, GroupGivenAlonePrintsItsHelpAsAnError) {
  args_test::expect_help_on_empty({"import"}, "Import existing agent configs into the working copy");
}

TEST_F(ImportArgsTest, DeclaredArgumentsAndGroups) {
  const std::string owner =
      R"j({"id":"owner","long":"owner","value":"OWNER","kind":"text","default":"admins","help":"Owner team of the layers"})j";
  const std::string selector =
      R"j({"id":"selector","long":"selector","value":"SELECTOR","kind":"text","help":"Selector of the layers, short form (default: every host)"})j";
  const std::string precedence =
      R"j({"id":"precedence","long":"precedence","value":"PRECEDENCE","kind":"u64","default":"400"})j";
  const std::string prefix =
      R"j({"id":"prefix","long":"prefix","value":"PREFIX","kind":"text","default":"layers/imported","help":"Directory of the layers in the working copy"})j";
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"import telegraf",
       {R"j({"id":"dir","value":"DIR","kind":"path","required":true,"help":"telegraf.conf or a directory of *.conf files"})j",
        owner, selector, precedence, prefix}},
      {"import vector",
       {R"j({"id":"path","value":"PATH","kind":"path","required":true,"help":"A Vector config file (TOML, YAML, JSON) or a config directory"})j",
        owner, selector, precedence, prefix}},
  };
  for (const auto& [path, args] : commands) EXPECT_EQ(args_test::declared_args(path), args) << path;
  EXPECT_EQ(args_test::declared_groups("import telegraf"),
            std::vector<std::string>{"ImportTelegrafArgs[dir,owner,selector,precedence,prefix]"});
  EXPECT_EQ(args_test::declared_groups("import vector"),
            std::vector<std::string>{"ImportVectorArgs[path,owner,selector,precedence,prefix]"});
}

// Conversion of matches without a subcommand answers with the fixed text.
TEST_F(ImportArgsTest, ConversionWithoutSubcommand) {
  Command import("import");
  import.finalize();
  auto none = parse_args(import, {});
  ASSERT_TRUE(std::holds_alternative<ArgMatches>(none));
  auto missing = match_command_at("import", std::get<ArgMatches>(none));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "a subcommand is required but one was not provided");
}

}  // namespace
}  // namespace qm
