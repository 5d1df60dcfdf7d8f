#include "qm-commands/cmds/changeset_args.h"

#include "qm-commands/cli.h"

namespace qm {

namespace {

void define_optional_cs(Command& cmd, const char* group) {
  cmd.group(group, {"cs"});
  cmd.positional("cs");
}

Arg& define_message(Command& cmd) { return cmd.option("message").short_name('m'); }

}  // namespace

void define_changeset_commands(Command& cmd) {
  Command& submit = cmd.subcommand("submit");
  submit.group("Submit", {"message"});
  define_message(submit).required().help("Title of the change set");
  submit.about("Create or update the change set from the overlay, validate it and submit it for review");

  Command& validate = cmd.subcommand("validate");
  define_optional_cs(validate, "Validate");
  validate.about("Validate the current digest without submitting");

  Command& revert = cmd.subcommand("revert");
  revert.group("Revert", {"rev", "message"});
  revert.positional("rev").required().i64();
  define_message(revert).required().help("Title of the draft");
  revert.about("Create a draft that undoes revision REV");

  Command& list = cmd.subcommand("list");
  list.group("List", {"state", "mine", "needs_review"});
  list.option("state");
  list.flag("mine").help("Only mine");
  list.flag("needs_review").help("Only those I can approve");
  list.about("Change sets");

  Command& show = cmd.subcommand("show");
  define_optional_cs(show, "Show");
  show.about("State, approval, validation, impact, requirements, reviews");

  Command& review = cmd.subcommand("review");
  review.group("Review", {"cs", "decision", "message", "acting_as"});
  review.positional("cs").required();
  review.positional("decision").required().value_enum(review_decision_names());
  define_message(review);
  review.option("acting_as").long_name("as").one_or_more_values().help("Teams the approval counts for");
  review.about("Review the current digest");

  Command& merge = cmd.subcommand("merge");
  merge.group("Merge", {"cs", "rollout"});
  merge.positional("cs");
  merge.flag("rollout");
  merge.about("Merge; --rollout starts a rollout for each affected agent kind without an active one");

  Command& close = cmd.subcommand("close");
  define_optional_cs(close, "Close");
  close.about("Close without merging");
}

Result<ChangesetCommand> extract_changeset_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  const ArgMatches& m = *sub->matches;
  const std::string& name = sub->name;
  if (name == "submit") {
    QM_TRY_ASSIGN(std::string message, m.required_text("message"));
    return ChangesetCommand{changeset_cmd::Submit{std::move(message)}};
  }
  if (name == "validate") return ChangesetCommand{changeset_cmd::Validate{m.get_text("cs")}};
  if (name == "revert") {
    changeset_cmd::Revert revert;
    QM_TRY_ASSIGN(revert.rev, m.required_i64("rev"));
    QM_TRY_ASSIGN(revert.message, m.required_text("message"));
    return ChangesetCommand{std::move(revert)};
  }
  if (name == "list") {
    changeset_cmd::List list;
    list.state = m.get_text("state");
    QM_TRY_ASSIGN(list.mine, m.get_flag("mine"));
    QM_TRY_ASSIGN(list.needs_review, m.get_flag("needs_review"));
    return ChangesetCommand{std::move(list)};
  }
  if (name == "show") return ChangesetCommand{changeset_cmd::Show{m.get_text("cs")}};
  if (name == "review") {
    changeset_cmd::Review review;
    QM_TRY_ASSIGN(review.cs, m.required_text("cs"));
    QM_TRY_ASSIGN(review.decision, m.required_enum<ReviewDecision>("decision"));
    review.message = m.get_text("message");
    review.acting_as = m.get_texts("acting_as");
    return ChangesetCommand{std::move(review)};
  }
  if (name == "merge") {
    changeset_cmd::Merge merge;
    merge.cs = m.get_text("cs");
    QM_TRY_ASSIGN(merge.rollout, m.get_flag("rollout"));
    return ChangesetCommand{std::move(merge)};
  }
  if (name == "close") return ChangesetCommand{changeset_cmd::Close{m.get_text("cs")}};
  return unrecognized_subcommand_error(name);
}

}  // namespace qm
