// The pin commands.
#include "qm-commands/arg_binder.h"
#include "qm-commands/cli_values.h"
#include "qm-commands/cmds/pin.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

void bind_create(ArgBinder<pin_cmd::Create>& b) {
  using pin_cmd::Create;
  b.group("Create");
  b.option("revision", &Create::revision).required();
  b.option("selector", &Create::selector).conflicts_with("agent");
  b.option("kind", &Create::kind).value_enum(agent_kind_value_names());
  b.option("agent", &Create::agent).help("Pin one agent (host name)");
  b.option("reason", &Create::reason).required();
  b.option("from", &Create::from).help("Start time (RFC 3339)");
  b.option("until", &Create::until).help("End time (RFC 3339)");
}

constexpr CommandRow kRows[] = {
    group_row("pin", "Pins"),
    {"pin list", E::RemoteRead, "Pins, including scheduled ones", no_args, body<run_pin_list>},
    {"pin create", E::RemoteWrite, "Pin agents to a revision", bound<bind_create>, body<run_pin_create>},
    {"pin delete", E::RemoteWrite, "Remove a pin; its agents follow the release again",
     bound<bind_one_positional<"Delete", "id", &pin_cmd::Delete::id>>, body<run_pin_delete>},
};

}  // namespace

std::span<const CommandRow> pin_commands() { return kRows; }

}  // namespace qm
