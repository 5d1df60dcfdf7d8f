#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "args_test_support.h"
#include "qm-commands/cli.h"
#include "qm-commands/cmds/workcopy_args.h"

namespace qm {
namespace {

using args_test::J;
using args_test::tag;
using args_test::text;

J number(const std::optional<uint64_t>& v) { return v ? J(*v) : J(nullptr); }

J describe(const PullArgs& v) { return tag("Pull", {{"dir", text(v.dir)}, {"revision", number(v.revision)}}); }
J describe(const DiffArgs& v) { return tag("Diff", {{"paths", text(v.paths)}, {"stat", v.stat}}); }
J describe(const LogArgs& v) { return tag("Log", {{"path", text(v.path)}, {"limit", v.limit}}); }
J describe(const RestoreArgs& v) { return tag("Restore", {{"revision", v.revision}, {"paths", text(v.paths)}}); }

// The value of a working-copy command; "other" for any other command, and
// the path of one that takes no options.
std::string payload(const std::vector<std::string>& args) {
  auto outcome = args_test::parse(args);
  if (auto* exit = std::get_if<ParseExit>(&outcome)) return "refused: " + exit->text;
  const Cli& cli = std::get<Cli>(outcome);
  if (!cli.options.has_value()) return std::string(cli.row->path);
  return args_test::show_options<PullArgs, DiffArgs, LogArgs, RestoreArgs>(
      cli, [](const auto& v) { return describe(v).dump(); });
}

class WorkcopyArgsTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QUILLCTL_CONTEXT"); }
};

void expect_payloads(const std::vector<args_test::PayloadCase>& cases) { args_test::expect_payloads(payload, cases); }

TEST_F(WorkcopyArgsTest, SpecPull) {
  expect_payloads({
      {{"spec", "pull"}, R"j({"Pull":{"dir":null,"revision":null}})j"},
      {{"spec", "pull", "tree", "--revision", "12"}, R"j({"Pull":{"dir":"tree","revision":12}})j"},
      {{"spec", "pull", "--revision", "12", "../tree"}, R"j({"Pull":{"dir":"../tree","revision":12}})j"},
      {{"spec", "pull", "--revision", "0"}, R"j({"Pull":{"dir":null,"revision":0}})j"},
      {{"spec", "pull", "--revision=18446744073709551615"},
       R"j({"Pull":{"dir":null,"revision":18446744073709551615}})j"},
      {{"-o", "json", "spec", "pull", "d"}, R"j({"Pull":{"dir":"d","revision":null}})j"},
  });
}

TEST_F(WorkcopyArgsTest, DiffLogAndRestore) {
  expect_payloads({
      {{"diff"}, R"j({"Diff":{"paths":[],"stat":false}})j"},
      {{"diff", "--stat"}, R"j({"Diff":{"paths":[],"stat":true}})j"},
      // Order kept, duplicates kept.
      {{"diff", "b.toml", "a.toml", "b.toml"}, R"j({"Diff":{"paths":["b.toml","a.toml","b.toml"],"stat":false}})j"},
      {{"diff", "layers", "--stat", "x.toml"}, R"j({"Diff":{"paths":["layers","x.toml"],"stat":true}})j"},
      {{"diff", ""}, R"j({"Diff":{"paths":[""],"stat":false}})j"},
      {{"log"}, R"j({"Log":{"path":null,"limit":20}})j"},
      {{"log", "layers/base.toml"}, R"j({"Log":{"path":"layers/base.toml","limit":20}})j"},
      {{"log", "--limit", "0"}, R"j({"Log":{"path":null,"limit":0}})j"},
      {{"log", "--limit", "5", "a.toml"}, R"j({"Log":{"path":"a.toml","limit":5}})j"},
      {{"log", ""}, R"j({"Log":{"path":"","limit":20}})j"},
      {{"restore", "a", "b", "--revision", "7"}, R"j({"Restore":{"revision":7,"paths":["a","b"]}})j"},
      {{"restore", "--revision", "7", "a", "b"}, R"j({"Restore":{"revision":7,"paths":["a","b"]}})j"},
      {{"restore", "b", "--revision", "7", "a"}, R"j({"Restore":{"revision":7,"paths":["b","a"]}})j"},
      {{"status"}, "status"},
      {{"rebase"}, "rebase"},
  });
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

TEST_F(WorkcopyArgsTest, AboutTexts) {
  EXPECT_EQ(args_test::abouts_below("spec"),
            (std::vector<std::string>{
                "quillctl spec: Spec trees",
                "quillctl spec pull: Write the spec tree of a revision into a directory (default: latest revision)"}));
  const std::vector<std::pair<std::string, std::string>> plain = {
      {"diff", "quillctl diff: Diff of the overlay"},
      {"log", "quillctl log: Revisions that changed a file, or the whole spec"},
      {"restore", "quillctl restore: Write the files' content at revision N into the working copy"},
  };
  for (const auto& [path, about] : plain) {
    EXPECT_EQ(args_test::abouts_below(path), std::vector<std::string>{about}) << path;
  }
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
