#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "args_test_support.h"
#include "qm-commands/cli.h"
#include "qm-commands/cmds/overlay.h"
#include "qm-commands/cmds/workcopy.h"

namespace qm {
namespace {

using args_test::expect_options;

class WorkcopyArgsTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QUILLCTL_CONTEXT"); }
};

TEST_F(WorkcopyArgsTest, SpecPull) {
  expect_options<PullArgs>({
      {{"spec", "pull"}, "spec pull", {}},
      {{"spec", "pull", "tree", "--revision", "12"}, "spec pull", {.dir = "tree", .revision = 12}},
      {{"spec", "pull", "--revision", "12", "../tree"}, "spec pull", {.dir = "../tree", .revision = 12}},
      {{"spec", "pull", "--revision", "0"}, "spec pull", {.revision = 0}},
      {{"spec", "pull", "--revision=18446744073709551615"}, "spec pull", {.revision = 18446744073709551615u}},
      {{"-o", "json", "spec", "pull", "d"}, "spec pull", {.dir = "d"}},
  });
}

TEST_F(WorkcopyArgsTest, DiffLogAndRestore) {
  expect_options<DiffArgs>({
      {{"diff"}, "diff", {}},
      {{"diff", "--stat"}, "diff", {.stat = true}},
      // Order kept, duplicates kept.
      {{"diff", "b.toml", "a.toml", "b.toml"}, "diff", {.paths = {"b.toml", "a.toml", "b.toml"}}},
      {{"diff", "layers", "--stat", "x.toml"}, "diff", {.paths = {"layers", "x.toml"}, .stat = true}},
      {{"diff", ""}, "diff", {.paths = {""}}},
  });
  expect_options<LogArgs>({
      {{"log"}, "log", {.limit = 20}},
      {{"log", "layers/base.toml"}, "log", {.path = "layers/base.toml", .limit = 20}},
      {{"log", "--limit", "0"}, "log", {.limit = 0}},
      {{"log", "--limit", "5", "a.toml"}, "log", {.path = "a.toml", .limit = 5}},
      {{"log", ""}, "log", {.path = "", .limit = 20}},
  });
  expect_options<RestoreArgs>({
      {{"restore", "a", "b", "--revision", "7"}, "restore", {.revision = 7, .paths = {"a", "b"}}},
      {{"restore", "--revision", "7", "a", "b"}, "restore", {.revision = 7, .paths = {"a", "b"}}},
      {{"restore", "b", "--revision", "7", "a"}, "restore", {.revision = 7, .paths = {"b", "a"}}},
  });
  for (const std::string path : {"status", "rebase"}) {
    EXPECT_EQ(args_test::parsed_path({path}), path);
    const auto outcome = args_test::parse({path});
    EXPECT_FALSE(std::get<Cli>(outcome).options.has_value()) << path;
  }
}

TEST_F(WorkcopyArgsTest, ParserRefusals) {
  const std::vector<args_test::Refusal> cases = {
      {{"spec", "pull", "--revision", "18446744073709551616"},
       "error: invalid value '18446744073709551616' for '--revision <REVISION>'"},
      {{"spec", "pull", "--revision=-1"}, "error: invalid value '-1' for '--revision <REVISION>'"},
      // A separate word beginning with '-' is an option, not the value.
      {{"spec", "pull", "--revision", "-1"}, "error: a value is required for '--revision <REVISION>'"},
      {{"spec", "pull", "--revision", "x"}, "error: invalid value 'x' for '--revision <REVISION>'"},
      {{"spec", "pull", "--revision", "1e3"}, "error: invalid value '1e3' for '--revision <REVISION>'"},
      {{"spec", "pull", "--revision="}, "error: invalid value '' for '--revision <REVISION>'"},
      {{"spec", "pull", "--revision", "1", "--revision", "2"},
       "error: the argument '--revision <REVISION>' cannot be used multiple times"},
      {{"spec", "pull", ""}, "error: invalid value '' for '<DIR>'"},
      {{"spec", "pull", "a", "b"}, "error: unexpected argument 'b' found"},
      {{"spec", "push"}, "error: unrecognized subcommand 'push'"},
      {{"spec", "Pull"}, "error: unrecognized subcommand 'Pull'"},
      {{"spec", "-o", "json"}, "error: 'quillctl spec' requires a subcommand but one was not provided"},
      {{"diff", "--stat", "--stat"}, "error: the argument '--stat' cannot be used multiple times"},
      {{"diff", "--stat=x"}, "error: unexpected value 'x' for '--stat' found"},
      {{"log", "a", "b"}, "error: unexpected argument 'b' found"},
      {{"log", "--limit=-1"}, "error: invalid value '-1' for '--limit <LIMIT>'"},
      {{"log", "--limit", "0x10"}, "error: invalid value '0x10' for '--limit <LIMIT>'"},
      {{"log", "--limit", "18446744073709551616"}, "error: invalid value '18446744073709551616' for '--limit <LIMIT>'"},
      {{"restore", "--revision", "7"}, "error: the following required arguments were not provided:\n  <PATHS>...\n"},
      {{"restore", "a", "b"}, "error: the following required arguments were not provided:\n  --revision <REVISION>\n"},
      {{"restore"},
       "error: the following required arguments were not provided:\n  --revision <REVISION>\n  <PATHS>...\n"},
      {{"restore", "--revision", "7", "a", "--revision", "8"},
       "error: the argument '--revision <REVISION>' cannot be used multiple times"},
      {{"status", "extra"}, "error: unexpected argument 'extra' found"},
      {{"rebase", "--stat"}, "error: unexpected argument '--stat' found"},
  };
  for (const auto& c : cases) args_test::expect_refused(c);
}

TEST_F(WorkcopyArgsTest, SpecGivenAlonePrintsItsHelpAsAnError) {
  args_test::expect_help_on_empty({"spec"}, "Spec trees");
}

TEST_F(WorkcopyArgsTest, DeclaredArgumentsAndGroups) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"spec pull",
       {R"j({"id":"dir","value":"DIR","kind":"path","help":"Directory (default: the current directory)"})j",
        R"j({"id":"revision","long":"revision","value":"REVISION","kind":"u64","help":"Revision (default: the latest)"})j"}},
      {"diff",
       {R"j({"id":"paths","value":"PATHS","kind":"text","multiple":true,"help":"Limit the diff to these files or directories"})j",
        R"j({"id":"stat","long":"stat","kind":"flag","help":"Summary per file; repeated replacements are grouped"})j"}},
      {"log",
       {R"j({"id":"path","value":"PATH","kind":"text","help":"A file; without it, the revisions of the whole spec"})j",
        R"j({"id":"limit","long":"limit","value":"LIMIT","kind":"u64","default":"20"})j"}},
      // The option is declared before the positional.
      {"restore",
       {R"j({"id":"revision","long":"revision","value":"REVISION","kind":"u64","required":true,"help":"Revision to take the content from"})j",
        R"j({"id":"paths","value":"PATHS","kind":"text","required":true,"multiple":true,"help":"Files to restore"})j"}},
      {"status", {}},
      {"rebase", {}},
  };
  for (const auto& [path, args] : commands) EXPECT_EQ(args_test::declared_args(path), args) << path;

  const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
      {"spec", {}},
      {"spec pull", {"PullArgs[dir,revision]"}},
      {"diff", {"DiffArgs[paths,stat]"}},
      {"log", {"LogArgs[path,limit]"}},
      {"restore", {"RestoreArgs[revision,paths]"}},
  };
  for (const auto& [path, want] : groups) EXPECT_EQ(args_test::declared_groups(path), want) << path;
}

TEST_F(WorkcopyArgsTest, LimitDefaultSurvivesASecondBuild) {
  // The registry builds the tree again; the default text must be the same.
  for (int build = 0; build < 2; ++build) {
    Command root = cli_command();
    root.finalize();
    const Arg* limit = root.find_subcommand("log")->find_arg("limit");
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(limit->default_values(), std::vector<std::string>{"20"});
  }
}

}  // namespace
}  // namespace qm
