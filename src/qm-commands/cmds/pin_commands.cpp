// The pin commands.
#include "qm-commands/cli_values.h"
#include "qm-commands/cmds/pin.h"
#include "qm-commands/cmds/rollout_args.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

void define_create(Command& cmd) {
  cmd.group("Create", {"revision", "selector", "kind", "agent", "reason", "from", "until"});
  cmd.option("revision").i64().required();
  cmd.option("selector").conflicts_with("agent");
  cmd.option("kind").value_enum(agent_kind_value_names()).multiple();
  cmd.option("agent").help("Pin one agent (host name)");
  cmd.option("reason").required();
  cmd.option("from").help("Start time (RFC 3339)");
  cmd.option("until").help("End time (RFC 3339)");
}

Result<pin_cmd::Create> extract_create(const ArgMatches& m) {
  pin_cmd::Create create;
  QM_TRY_ASSIGN(create.revision, m.required_i64("revision"));
  create.selector = m.get_text("selector");
  create.kind = m.get_enums<AgentKind>("kind");
  create.agent = m.get_text("agent");
  QM_TRY_ASSIGN(create.reason, m.required_text("reason"));
  create.from = m.get_text("from");
  create.until = m.get_text("until");
  return create;
}

void define_delete(Command& cmd) {
  cmd.group("Delete", {"id"});
  cmd.positional("id").required();
}

Result<pin_cmd::Delete> extract_delete(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::string id, m.required_text("id"));
  return pin_cmd::Delete{std::move(id)};
}

constexpr CommandRow kRows[] = {
    group_row("pin", "Pins"),
    {"pin list", E::RemoteRead, "Pins, including scheduled ones", args_of<nullptr, no_arguments<pin_cmd::List>>,
     body<run_pin_list>},
    {"pin create", E::RemoteWrite, "Pin agents to a revision", args_of<define_create, extract_create>,
     body<run_pin_create>},
    {"pin delete", E::RemoteWrite, "Remove a pin; its agents follow the release again",
     args_of<define_delete, extract_delete>, body<run_pin_delete>},
};

}  // namespace

std::span<const CommandRow> pin_commands() { return kRows; }

}  // namespace qm
