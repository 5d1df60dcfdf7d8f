#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "args_test_support.h"
#include "qm-commands/cli.h"
#include "qm-commands/cmds/changeset.h"

namespace qm {
namespace {

class ChangesetArgsTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QUILLCTL_CONTEXT"); }
};

TEST_F(ChangesetArgsTest, CommandLinesConvert) {
  using namespace changeset_cmd;
  args_test::expect_options<Submit>({
      {{"changeset", "submit", "-m", "Rename"}, "changeset submit", {"Rename"}},
      {{"changeset", "submit", "--message", "Rename web"}, "changeset submit", {"Rename web"}},
      {{"changeset", "submit", "-mRename"}, "changeset submit", {"Rename"}},
  });
  args_test::expect_options<Validate>({
      {{"changeset", "validate"}, "changeset validate", {}},
      {{"changeset", "validate", "12"}, "changeset validate", {"12"}},
  });
  args_test::expect_options<Revert>({
      {{"changeset", "revert", "7", "-m", "undo"}, "changeset revert", {7, "undo"}},
      {{"changeset", "revert", "-m", "undo", "--", "-3"}, "changeset revert", {-3, "undo"}},
  });
  args_test::expect_options<List>({
      {{"changeset", "list"}, "changeset list", {}},
      {{"changeset", "list", "--mine", "--needs-review", "--state", "open"}, "changeset list", {"open", true, true}},
      {{"changeset", "list", "--needs-review"}, "changeset list", {.needs_review = true}},
  });
  args_test::expect_options<Show>({
      {{"changeset", "show"}, "changeset show", {}},
      {{"changeset", "show", "cs_01"}, "changeset show", {"cs_01"}},
  });
  args_test::expect_options<Review>({
      {{"changeset", "review", "12", "approve", "--as", "ops", "sre", "--as", "db", "-m", "ok"},
       "changeset review",
       {"12", ReviewDecision::Approve, "ok", {"ops", "sre", "db"}}},
      {{"changeset", "review", "12", "approve"}, "changeset review", {"12", ReviewDecision::Approve}},
      {{"changeset", "review", "12", "reject", "-m", "no"}, "changeset review", {"12", ReviewDecision::Reject, "no"}},
      {{"changeset", "review", "-m", "", "12", "comment"}, "changeset review", {"12", ReviewDecision::Comment, ""}},
  });
  args_test::expect_options<Merge>({
      {{"changeset", "merge"}, "changeset merge", {}},
      {{"changeset", "merge", "12", "--rollout"}, "changeset merge", {"12", true}},
  });
  args_test::expect_options<Close>({
      {{"changeset", "close"}, "changeset close", {}},
      {{"changeset", "close", "12"}, "changeset close", {"12"}},
  });
}

TEST_F(ChangesetArgsTest, ParserRefusals) {
  const std::vector<args_test::Refusal> cases = {
      {{"changeset", "review", "12"}, "error: the following required arguments were not provided:\n  <DECISION>"},
      {{"changeset", "review", "12", "maybe"},
       "error: invalid value 'maybe' for '<DECISION>'\n  [possible values: approve, reject, comment]"},
      {{"changeset", "review", "12", "Approve"},
       "error: invalid value 'Approve' for '<DECISION>'",
       "tip: a similar value exists: 'approve'"},
      // --as is greedy: it swallows the positionals that follow it.
      {{"changeset", "review", "--as", "ops", "12", "approve"},
       "error: the following required arguments were not provided:\n  <CS>\n  <DECISION>"},
      {{"changeset", "review", "12", "approve", "--as"},
       "error: a value is required for '--as <ACTING_AS>...' but none was supplied"},
      {{"changeset", "review", "12", "approve", "-m", "a", "-m", "b"},
       "error: the argument '--message <MESSAGE>' cannot be used multiple times"},
      {{"changeset", "revert", "7"},
       "error: the following required arguments were not provided:\n  --message <MESSAGE>"},
      {{"changeset", "revert", "x", "-m", "t"}, "error: invalid value 'x' for '<REV>': invalid digit found in string"},
      {{"changeset", "revert", "18446744073709551616", "-m", "t"},
       "error: invalid value '18446744073709551616' for '<REV>': number too large to fit in target type"},
      {{"changeset", "revert"},
       "error: the following required arguments were not provided:\n  <REV>\n  --message <MESSAGE>"},
      {{"changeset", "submit"}, "error: the following required arguments were not provided:\n  --message <MESSAGE>"},
      {{"changeset", "submit", "-m", "a", "-m", "b"},
       "error: the argument '--message <MESSAGE>' cannot be used multiple times"},
      {{"changeset", "submit", "-m"}, "error: a value is required for '--message <MESSAGE>' but none was supplied"},
      {{"changeset", "list", "--mine", "--mine"}, "error: the argument '--mine' cannot be used multiple times"},
      {{"changeset", "list", "--mine=yes"}, "error: unexpected value 'yes' for '--mine' found; no more were expected"},
      {{"changeset", "list", "--needs_review"}, "error: unexpected argument '--needs_review' found"},
      {{"changeset", "list", "--acting-as", "ops"}, "error: unexpected argument '--acting-as' found"},
      {{"changeset", "merge", "12", "--rollout", "yes"}, "error: unexpected argument 'yes' found"},
      {{"changeset", "show", "1", "2"}, "error: unexpected argument '2' found"},
      {{"changeset", "validate", "-m", "x"}, "error: unexpected argument '-m' found"},
      {{"changeset", "Submit"},
       "error: unrecognized subcommand 'Submit'",
       "tip: a similar subcommand exists: 'submit'"},
      {{"changeset", "--mine"}, "error: unexpected argument '--mine' found"},
      {{"changeset", "-o", "json"}, "error: 'quillctl changeset' requires a subcommand but one was not provided"},
  };
  for (const auto& c : cases) args_test::expect_refused(c);
}

TEST_F(ChangesetArgsTest, GroupGivenAlonePrintsItsHelpAsAnError) {
  args_test::expect_help_on_empty({"changeset"}, "Change sets");
}

TEST_F(ChangesetArgsTest, DeclaredArgumentsAndGroups) {
  const std::string cs = R"j({"id":"cs","value":"CS","kind":"text"})j";
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"changeset submit",
       {R"j({"id":"message","long":"message","value":"MESSAGE","kind":"text","required":true,"help":"Title of the change set"})j"}},
      {"changeset validate", {cs}},
      {"changeset revert",
       {R"j({"id":"rev","value":"REV","kind":"i64","required":true})j",
        R"j({"id":"message","long":"message","value":"MESSAGE","kind":"text","required":true,"help":"Title of the draft"})j"}},
      {"changeset list",
       {R"j({"id":"state","long":"state","value":"STATE","kind":"text"})j",
        R"j({"id":"mine","long":"mine","kind":"flag","help":"Only mine"})j",
        R"j({"id":"needs_review","long":"needs-review","kind":"flag","help":"Only those I can approve"})j"}},
      {"changeset show", {cs}},
      {"changeset review",
       {R"j({"id":"cs","value":"CS","kind":"text","required":true})j",
        R"j({"id":"decision","value":"DECISION","kind":"enum","required":true})j",
        R"j({"id":"message","long":"message","value":"MESSAGE","kind":"text"})j",
        R"j({"id":"acting_as","long":"as","value":"ACTING_AS","kind":"text","multiple":true,"help":"Teams the approval counts for"})j"}},
      {"changeset merge", {cs, R"j({"id":"rollout","long":"rollout","kind":"flag"})j"}},
      {"changeset close", {cs}},
  };
  for (const auto& [path, args] : commands) EXPECT_EQ(args_test::declared_args(path), args) << path;

  const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
      {"changeset submit", {"Submit[message]"}},
      {"changeset validate", {"Validate[cs]"}},
      {"changeset revert", {"Revert[rev,message]"}},
      {"changeset list", {"List[state,mine,needs_review]"}},
      {"changeset show", {"Show[cs]"}},
      {"changeset review", {"Review[cs,decision,message,acting_as]"}},
      {"changeset merge", {"Merge[cs,rollout]"}},
      {"changeset close", {"Close[cs]"}},
  };
  for (const auto& [path, expected] : groups) EXPECT_EQ(args_test::declared_groups(path), expected) << path;

  // -m is the only short form of the family.
  for (const auto& sub : args_test::find_command("changeset")->subcommands()) {
    for (const auto& a : sub->args()) {
      if (a.is_global() || a.action() == ArgAction::Help) continue;
      EXPECT_EQ(a.short_name(), a.id() == "message" ? std::optional<char>('m') : std::nullopt)
          << sub->name() << " " << a.id();
    }
  }
  EXPECT_EQ(args_test::find_command("changeset review")->find_arg("decision")->possible_values(),
            (std::vector<std::string>{"approve", "reject", "comment"}));
}

}  // namespace
}  // namespace qm
