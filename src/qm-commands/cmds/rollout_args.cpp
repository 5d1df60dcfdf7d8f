#include "qm-commands/cmds/rollout_args.h"

#include <utility>

#include "qm-commands/cli.h"

namespace qm {

void define_rollout_act(Command& cmd) {
  cmd.group("RolloutAct", {"ro", "reason"});
  cmd.positional("ro").required();
  cmd.option("reason");
}

Result<RolloutAct> extract_rollout_act(const ArgMatches& matches) {
  RolloutAct act;
  QM_TRY_ASSIGN(act.ro, matches.required_text("ro"));
  act.reason = matches.get_text("reason");
  return act;
}

namespace {

void define_ro(Command& cmd, const char* group) {
  cmd.group(group, {"ro"});
  cmd.positional("ro").required();
}

}  // namespace

void define_rollout_commands(Command& cmd) {
  Command& list = cmd.subcommand("list");
  list.group("List", {"state"});
  list.option("state");
  list.about("Rollouts");

  Command& show = cmd.subcommand("show");
  define_ro(show, "Show");
  show.about("Stages with agents and guardrail values");

  Command& start = cmd.subcommand("start");
  start.group("Start", {"kind", "to", "policy"});
  start.positional("kind").required().value_enum(agent_kind_value_names());
  start.option("to").i64();
  start.option("policy");
  start.about("Start a rollout (default: to the latest revision)");

  for (auto [name, about] :
       {std::pair{"pause", "Pause a rollout"}, std::pair{"resume", "Resume a paused or halted rollout"},
        std::pair{"advance", "Advance to the next stage"}, std::pair{"abort", "Abort a rollout"}}) {
    Command& act = cmd.subcommand(name);
    define_rollout_act(act);
    act.about(about);
  }

  Command& wait = cmd.subcommand("wait");
  define_ro(wait, "Wait");
  wait.about("Wait until the rollout completes (exit 0), halts or is aborted (exit 3)");
}

Result<RolloutCommand> extract_rollout_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  const ArgMatches& m = *sub->matches;
  const std::string& name = sub->name;
  if (name == "list") return RolloutCommand{rollout_cmd::List{m.get_text("state")}};
  if (name == "show" || name == "wait") {
    QM_TRY_ASSIGN(std::string ro, m.required_text("ro"));
    if (name == "show") return RolloutCommand{rollout_cmd::Show{std::move(ro)}};
    return RolloutCommand{rollout_cmd::Wait{std::move(ro)}};
  }
  if (name == "start") {
    rollout_cmd::Start start;
    QM_TRY_ASSIGN(start.kind, m.required_enum<AgentKind>("kind"));
    start.to = m.get_i64("to");
    start.policy = m.get_text("policy");
    return RolloutCommand{std::move(start)};
  }
  if (name == "pause" || name == "resume" || name == "advance" || name == "abort") {
    QM_TRY_ASSIGN(RolloutAct act, extract_rollout_act(m));
    if (name == "pause") return RolloutCommand{rollout_cmd::Pause{std::move(act)}};
    if (name == "resume") return RolloutCommand{rollout_cmd::Resume{std::move(act)}};
    if (name == "advance") return RolloutCommand{rollout_cmd::Advance{std::move(act)}};
    return RolloutCommand{rollout_cmd::Abort{std::move(act)}};
  }
  return unrecognized_subcommand_error(name);
}

void define_pin_commands(Command& cmd) {
  cmd.subcommand("list").about("Pins, including scheduled ones");

  Command& create = cmd.subcommand("create");
  create.group("Create", {"revision", "selector", "kind", "agent", "reason", "from", "until"});
  create.option("revision").i64().required();
  create.option("selector").conflicts_with("agent");
  create.option("kind").value_enum(agent_kind_value_names()).multiple();
  create.option("agent").help("Pin one agent (host name)");
  create.option("reason").required();
  create.option("from").help("Start time (RFC 3339)");
  create.option("until").help("End time (RFC 3339)");
  create.about("Pin agents to a revision");

  Command& del = cmd.subcommand("delete");
  del.group("Delete", {"id"});
  del.positional("id").required();
  del.about("Remove a pin; its agents follow the release again");
}

Result<PinCommand> extract_pin_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  const ArgMatches& m = *sub->matches;
  if (sub->name == "list") return PinCommand{pin_cmd::List{}};
  if (sub->name == "create") {
    pin_cmd::Create create;
    QM_TRY_ASSIGN(create.revision, m.required_i64("revision"));
    create.selector = m.get_text("selector");
    create.kind = m.get_enums<AgentKind>("kind");
    create.agent = m.get_text("agent");
    QM_TRY_ASSIGN(create.reason, m.required_text("reason"));
    create.from = m.get_text("from");
    create.until = m.get_text("until");
    return PinCommand{std::move(create)};
  }
  if (sub->name == "delete") {
    QM_TRY_ASSIGN(std::string id, m.required_text("id"));
    return PinCommand{pin_cmd::Delete{std::move(id)}};
  }
  return unrecognized_subcommand_error(sub->name);
}

}  // namespace qm
