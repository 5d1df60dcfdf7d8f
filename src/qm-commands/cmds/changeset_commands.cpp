// The change-set commands.
#include "qm-commands/arg_binder.h"
#include "qm-commands/cmds/changeset.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

// A command of one change set, the working copy's own when none is named.
template <class Options>
void bind_optional_cs(ArgBinder<Options>& b) {
  b.positional("cs", &Options::cs);
}

template <class Options>
Arg& bind_message(ArgBinder<Options>& b) {
  return b.option("message", &Options::message).short_name('m');
}

void bind_submit(ArgBinder<changeset_cmd::Submit>& b) {
  b.group("Submit");
  bind_message(b).required().help("Title of the change set");
}

void bind_validate(ArgBinder<changeset_cmd::Validate>& b) {
  b.group("Validate");
  bind_optional_cs(b);
}

void bind_revert(ArgBinder<changeset_cmd::Revert>& b) {
  b.group("Revert");
  b.positional("rev", &changeset_cmd::Revert::rev).required();
  bind_message(b).required().help("Title of the draft");
}

void bind_list(ArgBinder<changeset_cmd::List>& b) {
  using changeset_cmd::List;
  b.group("List");
  b.option("state", &List::state);
  b.flag("mine", &List::mine).help("Only mine");
  b.flag("needs_review", &List::needs_review).help("Only those I can approve");
}

void bind_show(ArgBinder<changeset_cmd::Show>& b) {
  b.group("Show");
  bind_optional_cs(b);
}

void bind_review(ArgBinder<changeset_cmd::Review>& b) {
  using changeset_cmd::Review;
  b.group("Review");
  b.positional("cs", &Review::cs).required();
  b.positional("decision", &Review::decision).required().value_enum(review_decision_names());
  bind_message(b);
  b.option("acting_as", &Review::acting_as).long_name("as").one_or_more_values().help("Teams the approval counts for");
}

void bind_merge(ArgBinder<changeset_cmd::Merge>& b) {
  b.group("Merge");
  bind_optional_cs(b);
  b.flag("rollout", &changeset_cmd::Merge::rollout);
}

void bind_close(ArgBinder<changeset_cmd::Close>& b) {
  b.group("Close");
  bind_optional_cs(b);
}

constexpr CommandRow kRows[] = {
    group_row("changeset", "Change sets"),
    {"changeset submit", E::RemoteStage,
     "Create or update the change set from the overlay, validate it and submit it for review", bound<bind_submit>,
     body<run_changeset_submit>},
    {"changeset validate", E::RemoteStage, "Validate the current digest without submitting", bound<bind_validate>,
     body<run_changeset_validate>},
    {"changeset revert", E::RemoteStage, "Create a draft that undoes revision REV", bound<bind_revert>,
     body<run_changeset_revert>},
    {"changeset list", E::RemoteRead, "Change sets", bound<bind_list>, body<run_changeset_list>},
    {"changeset show", E::RemoteRead, "State, approval, validation, impact, requirements, reviews", bound<bind_show>,
     body<run_changeset_show>},
    {"changeset review", E::RemoteWrite, "Review the current digest", bound<bind_review>, body<run_changeset_review>},
    {"changeset merge", E::RemoteWrite,
     "Merge; --rollout starts a rollout for each affected agent kind without an active one", bound<bind_merge>,
     body<run_changeset_merge>},
    {"changeset close", E::RemoteWrite, "Close without merging", bound<bind_close>, body<run_changeset_close>},
};

}  // namespace

std::span<const CommandRow> changeset_commands() { return kRows; }

}  // namespace qm
