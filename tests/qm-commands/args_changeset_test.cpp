#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args_test_support.h"
#include "qm-commands/cli.h"
#include "qm-commands/cmds/changeset_args.h"

namespace qm {
namespace {

using args_test::J;
using args_test::tag;
using args_test::text;

J decision(ReviewDecision d) {
  switch (d) {
    case ReviewDecision::Approve:
      return "approve";
    case ReviewDecision::Reject:
      return "reject";
    case ReviewDecision::Comment:
      return "comment";
  }
  return "?";
}

J describe(const changeset_cmd::Submit& v) { return tag("Submit", {{"message", v.message}}); }
J describe(const changeset_cmd::Validate& v) { return tag("Validate", {{"cs", text(v.cs)}}); }
J describe(const changeset_cmd::Revert& v) { return tag("Revert", {{"rev", v.rev}, {"message", v.message}}); }
J describe(const changeset_cmd::List& v) {
  return tag("List", {{"state", text(v.state)}, {"mine", v.mine}, {"needs_review", v.needs_review}});
}
J describe(const changeset_cmd::Show& v) { return tag("Show", {{"cs", text(v.cs)}}); }
J describe(const changeset_cmd::Review& v) {
  return tag("Review", {{"cs", v.cs},
                        {"decision", decision(v.decision)},
                        {"message", text(v.message)},
                        {"acting_as", text(v.acting_as)}});
}
J describe(const changeset_cmd::Merge& v) { return tag("Merge", {{"cs", text(v.cs)}, {"rollout", v.rollout}}); }
J describe(const changeset_cmd::Close& v) { return tag("Close", {{"cs", text(v.cs)}}); }

std::string payload(const std::vector<std::string>& args) {
  auto outcome = args_test::parse(args);
  if (auto* exit = std::get_if<ParseExit>(&outcome)) return "refused: " + exit->text;
  return args_test::show_options<changeset_cmd::Submit, changeset_cmd::Validate, changeset_cmd::Revert,
                                 changeset_cmd::List, changeset_cmd::Show, changeset_cmd::Review, changeset_cmd::Merge,
                                 changeset_cmd::Close>(std::get<Cli>(outcome),
                                                       [](const auto& v) { return describe(v).dump(); });
}

class ChangesetArgsTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QUILLCTL_CONTEXT"); }
};

TEST_F(ChangesetArgsTest, CommandLinesConvert) {
  struct Case {
    std::vector<std::string> args;
    std::string json;
  };
  const std::vector<Case> cases = {
      {{"changeset", "submit", "-m", "Rename"}, R"j({"Submit":{"message":"Rename"}})j"},
      {{"changeset", "submit", "--message", "Rename web"}, R"j({"Submit":{"message":"Rename web"}})j"},
      {{"changeset", "submit", "-mRename"}, R"j({"Submit":{"message":"Rename"}})j"},
      {{"changeset", "validate"}, R"j({"Validate":{"cs":null}})j"},
      {{"changeset", "validate", "12"}, R"j({"Validate":{"cs":"12"}})j"},
      {{"changeset", "revert", "7", "-m", "undo"}, R"j({"Revert":{"rev":7,"message":"undo"}})j"},
      {{"changeset", "revert", "-m", "undo", "--", "-3"}, R"j({"Revert":{"rev":-3,"message":"undo"}})j"},
      {{"changeset", "list"}, R"j({"List":{"state":null,"mine":false,"needs_review":false}})j"},
      {{"changeset", "list", "--mine", "--needs-review", "--state", "open"},
       R"j({"List":{"state":"open","mine":true,"needs_review":true}})j"},
      {{"changeset", "list", "--needs-review"}, R"j({"List":{"state":null,"mine":false,"needs_review":true}})j"},
      {{"changeset", "show"}, R"j({"Show":{"cs":null}})j"},
      {{"changeset", "show", "cs_01"}, R"j({"Show":{"cs":"cs_01"}})j"},
      {{"changeset", "review", "12", "approve", "--as", "ops", "sre", "--as", "db", "-m", "ok"},
       R"j({"Review":{"cs":"12","decision":"approve","message":"ok","acting_as":["ops","sre","db"]}})j"},
      {{"changeset", "review", "12", "approve"},
       R"j({"Review":{"cs":"12","decision":"approve","message":null,"acting_as":[]}})j"},
      {{"changeset", "review", "12", "reject", "-m", "no"},
       R"j({"Review":{"cs":"12","decision":"reject","message":"no","acting_as":[]}})j"},
      {{"changeset", "review", "-m", "", "12", "comment"},
       R"j({"Review":{"cs":"12","decision":"comment","message":"","acting_as":[]}})j"},
      {{"changeset", "merge"}, R"j({"Merge":{"cs":null,"rollout":false}})j"},
      {{"changeset", "merge", "12", "--rollout"}, R"j({"Merge":{"cs":"12","rollout":true}})j"},
      {{"changeset", "close"}, R"j({"Close":{"cs":null}})j"},
      {{"changeset", "close", "12"}, R"j({"Close":{"cs":"12"}})j"},
  };
  for (const auto& c : cases) EXPECT_EQ(payload(c.args), c.json) << args_test::joined(c.args);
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

TEST_F(ChangesetArgsTest, AboutTextsAndOrder) {
  EXPECT_EQ(
      args_test::abouts_below("changeset"),
      (std::vector<std::string>{
          "quillctl changeset: Change sets",
          "quillctl changeset submit: Create or update the change set from the overlay, validate it and submit it for "
          "review",
          "quillctl changeset validate: Validate the current digest without submitting",
          "quillctl changeset revert: Create a draft that undoes revision REV",
          "quillctl changeset list: Change sets",
          "quillctl changeset show: State, approval, validation, impact, requirements, reviews",
          "quillctl changeset review: Review the current digest",
          "quillctl changeset merge: Merge; --rollout starts a rollout for each affected agent kind without an active "
          "one",
          "quillctl changeset close: Close without merging",
      }));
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
