#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "args_test_support.h"
#include "qm-commands/cli.h"
#include "qm-commands/cmds/secret.h"

namespace qm {
namespace {

using args_test::expect_options;

class SecretArgsTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QUILLCTL_CONTEXT"); }
};

TEST_F(SecretArgsTest, CommandLinesConvert) {
  expect_options<secret_cmd::List>({
      {{"secret", "list"}, "secret list", {}},
      {{"secret", "list", "--unset", "--owner", "admins"}, "secret list", {.owner = "admins", .unset = true}},
  });
  expect_options<secret_cmd::Ref>({
      {{"secret", "show", "db-password"}, "secret show", {.name = "db-password"}},
      {{"secret", "deliveries", "db-password"}, "secret deliveries", {.name = "db-password"}},
  });
  expect_options<secret_cmd::Set>({
      {{"secret", "set", "db-password"}, "secret set", {.name = "db-password"}},
      {{"secret", "set", "db-password", "-m", "rotate"}, "secret set", {.name = "db-password", .message = "rotate"}},
      {{"secret", "set", "db-password", "--message", "rotate", "--from-file", "/run/pw"},
       "secret set",
       {.name = "db-password", .from_file = "/run/pw", .message = "rotate"}},
      {{"secret", "set", "--from-file=pw.txt", "api-key"}, "secret set", {.name = "api-key", .from_file = "pw.txt"}},
  });
  expect_options<secret_cmd::Disable>({
      {{"secret", "disable", "db-password", "0"}, "secret disable", {.name = "db-password", .version = 0}},
      {{"secret", "disable", "db-password", "+3"}, "secret disable", {.name = "db-password", .version = 3}},
      {{"secret", "disable", "db-password", "--", "-1"}, "secret disable", {.name = "db-password", .version = -1}},
  });
}

TEST_F(SecretArgsTest, ParserRefusals) {
  const std::vector<args_test::Refusal> cases = {
      {{"secret", "disable", "db-password"}, "error: the following required arguments were not provided:\n  <VERSION>"},
      {{"secret", "disable", "db-password", "x"},
       "error: invalid value 'x' for '<VERSION>': invalid digit found in string"},
      {{"secret", "disable", "db-password", "9223372036854775808"},
       "error: invalid value '9223372036854775808' for '<VERSION>': number too large to fit in target type"},
      {{"secret", "show"}, "error: the following required arguments were not provided:\n  <NAME>"},
      {{"secret", "set"}, "error: the following required arguments were not provided:\n  <NAME>"},
      {{"secret", "deliveries"}, "error: the following required arguments were not provided:\n  <NAME>"},
      {{"secret", "disable"}, "error: the following required arguments were not provided:\n  <NAME>\n  <VERSION>"},
      {{"secret", "list", "--unset=yes"}, "error: unexpected value 'yes' for '--unset' found; no more were expected"},
      {{"secret", "list", "--unset", "--unset"}, "error: the argument '--unset' cannot be used multiple times"},
      {{"secret", "list", "--owner", "a", "--owner", "b"},
       "error: the argument '--owner <OWNER>' cannot be used multiple times"},
      {{"secret", "set", "n", "-m", "a", "--message", "b"},
       "error: the argument '--message <MESSAGE>' cannot be used multiple times"},
      {{"secret", "set", "n", "--from-file", ""},
       "error: invalid value for '--from-file <FROM_FILE>': a path may not be empty"},
      {{"secret", "set", "n", "--value", "v"}, "error: unexpected argument '--value' found"},
      {{"secret", "list", "-o", "yaml"},
       "error: invalid value 'yaml' for '--output <OUTPUT>'",
       "[possible values: table, json]"},
      {{"secret", "get", "n"}, "error: unrecognized subcommand 'get'"},
      {{"secret", "-o", "json"}, "error: 'quillctl secret' requires a subcommand but one was not provided"},
  };
  for (const auto& c : cases) args_test::expect_refused(c);
}

// A value typed where none belongs may be the secret itself: the error
// names no word of it.
TEST_F(SecretArgsTest, AStrayValueIsNotEchoed) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"secret", "set", "db-password", "hunter2-value"},
        std::vector<std::string>{"secret", "set", "db-password", "-9hunter2"},
        std::vector<std::string>{"secret", "set", "db-password", "-xhunter2"}}) {
    auto outcome = args_test::parse(args);
    const auto* exit = std::get_if<ParseExit>(&outcome);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->exit_code(), 2);
    EXPECT_EQ(exit->text.find("hunter2"), std::string::npos) << exit->text;
    EXPECT_NE(exit->text.find("error: unexpected argument found (not shown: it may be a secret)"), std::string::npos)
        << exit->text;
  }
}

// The help command quotes no word that follows a command hiding its stray
// words, nor does any option of such a command quote a value given to it.
TEST_F(SecretArgsTest, HelpAndFlagValuesDoNotEchoASecret) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::string subcommand = "error: unrecognized subcommand (not shown: it may be a secret)";
  const std::vector<Case> cases = {
      {{"help", "secret", "set", "qmt_SECRET"}, subcommand},
      {{"secret", "help", "set", "qmt_SECRET"}, subcommand},
      {{"agent", "help", "enroll", "qme_SECRET"}, subcommand},
      {{"agent", "enroll", "telegraf", "--token", "qme_X", "--reuse=qme_SECRET"},
       "error: unexpected value for '--reuse' found (not shown: it may be a secret)"},
      // A secret typed after an option that takes no such value, a global
      // one included.
      {{"agent", "enroll", "telegraf", "-o", "qme_SECRET"}, "error: invalid value for '--output <OUTPUT>'"},
      {{"secret", "set", "x", "-o", "qmt_SECRET"}, "error: invalid value for '--output <OUTPUT>'"},
  };
  for (const auto& c : cases) {
    auto outcome = args_test::parse(c.args);
    const auto* exit = std::get_if<ParseExit>(&outcome);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->exit_code(), 2);
    EXPECT_EQ(exit->text.find("SECRET"), std::string::npos) << exit->text;
    EXPECT_NE(exit->text.find(c.error), std::string::npos) << exit->text;
  }
  // Other words are still named.
  auto outcome = args_test::parse({"help", "secret", "nosuch"});
  const auto* exit = std::get_if<ParseExit>(&outcome);
  ASSERT_NE(exit, nullptr);
  EXPECT_NE(exit->text.find("unrecognized subcommand 'nosuch'"), std::string::npos) << exit->text;
}

TEST_F(SecretArgsTest, GroupGivenAlonePrintsItsHelpAsAnError) {
  args_test::expect_help_on_empty({"secret"}, "Secret values");
}

TEST_F(SecretArgsTest, DeclaredArgumentsAndGroups) {
  const std::string name = R"j({"id":"name","value":"NAME","kind":"text","required":true})j";
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"secret list",
       {R"j({"id":"owner","long":"owner","value":"OWNER","kind":"text"})j",
        R"j({"id":"unset","long":"unset","kind":"flag","help":"Only referenced secrets without a value"})j"}},
      {"secret show", {name}},
      {"secret set",
       {name, R"j({"id":"from_file","long":"from-file","value":"FROM_FILE","kind":"path"})j",
        R"j({"id":"message","long":"message","value":"MESSAGE","kind":"text"})j"}},
      {"secret disable", {name, R"j({"id":"version","value":"VERSION","kind":"i64","required":true})j"}},
      {"secret deliveries", {name}},
  };
  for (const auto& [path, args] : commands) EXPECT_EQ(args_test::declared_args(path), args) << path;

  const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
      {"secret list", {"List[owner,unset]"}},          {"secret show", {"Show[name]"}},
      {"secret set", {"Set[name,from_file,message]"}}, {"secret disable", {"Disable[name,version]"}},
      {"secret deliveries", {"Deliveries[name]"}},
  };
  for (const auto& [path, expected] : groups) EXPECT_EQ(args_test::declared_groups(path), expected) << path;

  EXPECT_EQ(args_test::find_command("secret set")->find_arg("message")->short_name(), std::optional<char>('m'));
}

TEST_F(SecretArgsTest, HelpOfListShowsTheUnsetHelpOnly) {
  auto outcome = args_test::parse({"secret", "list", "--help"});
  const auto* exit = std::get_if<ParseExit>(&outcome);
  ASSERT_NE(exit, nullptr);
  EXPECT_TRUE(exit->to_stdout);
  EXPECT_EQ(exit->exit_code(), 0);
  std::string owner_line, unset_line;
  std::istringstream lines(exit->text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("--owner") != std::string::npos) owner_line = line;
    if (line.find("--unset") != std::string::npos) unset_line = line;
  }
  EXPECT_EQ(owner_line, "      --owner <OWNER>");
  EXPECT_NE(unset_line.find("Only referenced secrets without a value"), std::string::npos) << unset_line;
}

}  // namespace
}  // namespace qm
