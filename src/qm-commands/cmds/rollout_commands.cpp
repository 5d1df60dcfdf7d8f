// The rollout commands.
#include "qm-commands/arg_binder.h"
#include "qm-commands/cli_values.h"
#include "qm-commands/cmds/rollout.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

void bind_list(ArgBinder<rollout_cmd::List>& b) {
  b.group("List");
  b.option("state", &rollout_cmd::List::state);
}

// A command of one rollout that takes nothing but its name.
template <class Options>
void bind_ro_only(ArgBinder<Options>& b) {
  b.positional("ro", &Options::ro).required();
}

void bind_show(ArgBinder<rollout_cmd::Show>& b) {
  b.group("Show");
  bind_ro_only(b);
}

void bind_start(ArgBinder<rollout_cmd::Start>& b) {
  b.group("Start");
  b.positional("kind", &rollout_cmd::Start::kind).required().value_enum(agent_kind_value_names());
  b.option("to", &rollout_cmd::Start::to);
  b.option("policy", &rollout_cmd::Start::policy);
}

// pause, resume, advance, abort.
void bind_act(ArgBinder<RolloutAct>& b) {
  b.group("RolloutAct");
  bind_ro_only(b);
  b.option("reason", &RolloutAct::reason);
}

void bind_wait(ArgBinder<rollout_cmd::Wait>& b) {
  b.group("Wait");
  bind_ro_only(b);
}

constexpr CommandRow kRows[] = {
    group_row("rollout", "Rollouts"),
    {"rollout list", E::RemoteRead, "Rollouts", bound<bind_list>, body<run_rollout_list>},
    {"rollout show", E::RemoteRead, "Stages with agents and guardrail values", bound<bind_show>,
     body<run_rollout_show>},
    {"rollout start", E::RemoteWrite, "Start a rollout (default: to the latest revision)", bound<bind_start>,
     body<run_rollout_start>},
    {"rollout pause", E::RemoteWrite, "Pause a rollout", bound<bind_act>, body<run_rollout_pause>},
    {"rollout resume", E::RemoteWrite, "Resume a paused or halted rollout", bound<bind_act>, body<run_rollout_resume>},
    {"rollout advance", E::RemoteWrite, "Advance to the next stage", bound<bind_act>, body<run_rollout_advance>},
    {"rollout abort", E::RemoteWrite, "Abort a rollout", bound<bind_act>, body<run_rollout_abort>},
    {"rollout wait", E::RemoteRead, "Wait until the rollout completes (exit 0), halts or is aborted (exit 3)",
     bound<bind_wait>, body<run_rollout_wait>},
};

}  // namespace

std::span<const CommandRow> rollout_commands() { return kRows; }

}  // namespace qm
