// The change-set commands.
#include "qm-commands/cmds/changeset.h"
#include "qm-commands/cmds/changeset_args.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

void define_optional_cs(Command& cmd, const char* group) {
  cmd.group(group, {"cs"});
  cmd.positional("cs");
}

Arg& define_message(Command& cmd) { return cmd.option("message").short_name('m'); }

void define_submit(Command& cmd) {
  cmd.group("Submit", {"message"});
  define_message(cmd).required().help("Title of the change set");
}

Result<changeset_cmd::Submit> extract_submit(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::string message, m.required_text("message"));
  return changeset_cmd::Submit{std::move(message)};
}

void define_validate(Command& cmd) { define_optional_cs(cmd, "Validate"); }

Result<changeset_cmd::Validate> extract_validate(const ArgMatches& m) {
  return changeset_cmd::Validate{m.get_text("cs")};
}

void define_revert(Command& cmd) {
  cmd.group("Revert", {"rev", "message"});
  cmd.positional("rev").required().i64();
  define_message(cmd).required().help("Title of the draft");
}

Result<changeset_cmd::Revert> extract_revert(const ArgMatches& m) {
  changeset_cmd::Revert revert;
  QM_TRY_ASSIGN(revert.rev, m.required_i64("rev"));
  QM_TRY_ASSIGN(revert.message, m.required_text("message"));
  return revert;
}

void define_list(Command& cmd) {
  cmd.group("List", {"state", "mine", "needs_review"});
  cmd.option("state");
  cmd.flag("mine").help("Only mine");
  cmd.flag("needs_review").help("Only those I can approve");
}

Result<changeset_cmd::List> extract_list(const ArgMatches& m) {
  changeset_cmd::List list;
  list.state = m.get_text("state");
  QM_TRY_ASSIGN(list.mine, m.get_flag("mine"));
  QM_TRY_ASSIGN(list.needs_review, m.get_flag("needs_review"));
  return list;
}

void define_show(Command& cmd) { define_optional_cs(cmd, "Show"); }

Result<changeset_cmd::Show> extract_show(const ArgMatches& m) { return changeset_cmd::Show{m.get_text("cs")}; }

void define_review(Command& cmd) {
  cmd.group("Review", {"cs", "decision", "message", "acting_as"});
  cmd.positional("cs").required();
  cmd.positional("decision").required().value_enum(review_decision_names());
  define_message(cmd);
  cmd.option("acting_as").long_name("as").one_or_more_values().help("Teams the approval counts for");
}

Result<changeset_cmd::Review> extract_review(const ArgMatches& m) {
  changeset_cmd::Review review;
  QM_TRY_ASSIGN(review.cs, m.required_text("cs"));
  QM_TRY_ASSIGN(review.decision, m.required_enum<ReviewDecision>("decision"));
  review.message = m.get_text("message");
  review.acting_as = m.get_texts("acting_as");
  return review;
}

void define_merge(Command& cmd) {
  cmd.group("Merge", {"cs", "rollout"});
  cmd.positional("cs");
  cmd.flag("rollout");
}

Result<changeset_cmd::Merge> extract_merge(const ArgMatches& m) {
  changeset_cmd::Merge merge;
  merge.cs = m.get_text("cs");
  QM_TRY_ASSIGN(merge.rollout, m.get_flag("rollout"));
  return merge;
}

void define_close(Command& cmd) { define_optional_cs(cmd, "Close"); }

Result<changeset_cmd::Close> extract_close(const ArgMatches& m) { return changeset_cmd::Close{m.get_text("cs")}; }

constexpr CommandRow kRows[] = {
    group_row("changeset", "Change sets"),
    {"changeset submit", E::RemoteStage,
     "Create or update the change set from the overlay, validate it and submit it for review",
     args_of<define_submit, extract_submit>, body<run_changeset_submit>},
    {"changeset validate", E::RemoteStage, "Validate the current digest without submitting",
     args_of<define_validate, extract_validate>, body<run_changeset_validate>},
    {"changeset revert", E::RemoteStage, "Create a draft that undoes revision REV",
     args_of<define_revert, extract_revert>, body<run_changeset_revert>},
    {"changeset list", E::RemoteRead, "Change sets", args_of<define_list, extract_list>, body<run_changeset_list>},
    {"changeset show", E::RemoteRead, "State, approval, validation, impact, requirements, reviews",
     args_of<define_show, extract_show>, body<run_changeset_show>},
    {"changeset review", E::RemoteWrite, "Review the current digest", args_of<define_review, extract_review>,
     body<run_changeset_review>},
    {"changeset merge", E::RemoteWrite,
     "Merge; --rollout starts a rollout for each affected agent kind without an active one",
     args_of<define_merge, extract_merge>, body<run_changeset_merge>},
    {"changeset close", E::RemoteWrite, "Close without merging", args_of<define_close, extract_close>,
     body<run_changeset_close>},
};

}  // namespace

std::span<const CommandRow> changeset_commands() { return kRows; }

}  // namespace qm
