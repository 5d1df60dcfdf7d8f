// The rollout commands.
#include "qm-commands/cli_values.h"
#include "qm-commands/cmds/rollout.h"
#include "qm-commands/cmds/rollout_args.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

void define_list(Command& cmd) {
  cmd.group("List", {"state"});
  cmd.option("state");
}

Result<rollout_cmd::List> extract_list(const ArgMatches& m) { return rollout_cmd::List{m.get_text("state")}; }

void define_ro(Command& cmd, const char* group) {
  cmd.group(group, {"ro"});
  cmd.positional("ro").required();
}

template <class Value>
Result<Value> extract_ro(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::string ro, m.required_text("ro"));
  return Value{std::move(ro)};
}

void define_show(Command& cmd) { define_ro(cmd, "Show"); }

void define_start(Command& cmd) {
  cmd.group("Start", {"kind", "to", "policy"});
  cmd.positional("kind").required().value_enum(agent_kind_value_names());
  cmd.option("to").i64();
  cmd.option("policy");
}

Result<rollout_cmd::Start> extract_start(const ArgMatches& m) {
  rollout_cmd::Start start;
  QM_TRY_ASSIGN(start.kind, m.required_enum<AgentKind>("kind"));
  start.to = m.get_i64("to");
  start.policy = m.get_text("policy");
  return start;
}

// pause, resume, advance, abort.
void define_act(Command& cmd) {
  cmd.group("RolloutAct", {"ro", "reason"});
  cmd.positional("ro").required();
  cmd.option("reason");
}

template <class Value>
Result<Value> extract_act(const ArgMatches& m) {
  RolloutAct act;
  QM_TRY_ASSIGN(act.ro, m.required_text("ro"));
  act.reason = m.get_text("reason");
  return Value{std::move(act)};
}

void define_wait(Command& cmd) { define_ro(cmd, "Wait"); }

constexpr CommandRow kRows[] = {
    group_row("rollout", "Rollouts"),
    {"rollout list", E::RemoteRead, "Rollouts", args_of<define_list, extract_list>, body<run_rollout_list>},
    {"rollout show", E::RemoteRead, "Stages with agents and guardrail values",
     args_of<define_show, extract_ro<rollout_cmd::Show>>, body<run_rollout_show>},
    {"rollout start", E::RemoteWrite, "Start a rollout (default: to the latest revision)",
     args_of<define_start, extract_start>, body<run_rollout_start>},
    {"rollout pause", E::RemoteWrite, "Pause a rollout", args_of<define_act, extract_act<rollout_cmd::Pause>>,
     body<run_rollout_pause>},
    {"rollout resume", E::RemoteWrite, "Resume a paused or halted rollout",
     args_of<define_act, extract_act<rollout_cmd::Resume>>, body<run_rollout_resume>},
    {"rollout advance", E::RemoteWrite, "Advance to the next stage",
     args_of<define_act, extract_act<rollout_cmd::Advance>>, body<run_rollout_advance>},
    {"rollout abort", E::RemoteWrite, "Abort a rollout", args_of<define_act, extract_act<rollout_cmd::Abort>>,
     body<run_rollout_abort>},
    {"rollout wait", E::RemoteRead, "Wait until the rollout completes (exit 0), halts or is aborted (exit 3)",
     args_of<define_wait, extract_ro<rollout_cmd::Wait>>, body<run_rollout_wait>},
};

}  // namespace

std::span<const CommandRow> rollout_commands() { return kRows; }

}  // namespace qm
