// The secret commands.
#include "qm-commands/arg_binder.h"
#include "qm-commands/cmds/secret.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

// The secret's name, first of every command on one secret.
template <class Options>
void bind_name(ArgBinder<Options>& b) {
  b.positional("name", &Options::name).required();
}

void bind_list(ArgBinder<secret_cmd::List>& b) {
  b.group("List");
  b.option("owner", &secret_cmd::List::owner);
  b.flag("unset", &secret_cmd::List::unset).help("Only referenced secrets without a value");
}

void bind_show(ArgBinder<secret_cmd::Ref>& b) {
  b.group("Show");
  bind_name(b);
}

void bind_set(ArgBinder<secret_cmd::Set>& b) {
  // The value is read from a file or standard input; one typed here by
  // mistake must not be echoed back.
  if (Command* cmd = b.command()) cmd->redact_unexpected_words();
  b.group("Set");
  bind_name(b);
  b.option("from_file", &secret_cmd::Set::from_file);
  b.option("message", &secret_cmd::Set::message).short_name('m');
}

void bind_disable(ArgBinder<secret_cmd::Disable>& b) {
  b.group("Disable");
  bind_name(b);
  b.positional("version", &secret_cmd::Disable::version).required();
}

void bind_deliveries(ArgBinder<secret_cmd::Ref>& b) {
  b.group("Deliveries");
  bind_name(b);
}

constexpr CommandRow kRows[] = {
    group_row("secret", "Secret values"),
    {"secret list", E::RemoteRead, "Secrets with owner, current version and use; never values", bound<bind_list>,
     body<run_secret_list>},
    {"secret show", E::RemoteRead, "Versions and the agents that reference it", bound<bind_show>,
     body<run_secret_show>},
    {"secret set", E::RemoteWrite, "Write a new version, read from stdin or a file", bound<bind_set>,
     body<run_secret_set>},
    {"secret disable", E::RemoteWrite, "Disable a version; agents fall back to the previous one", bound<bind_disable>,
     body<run_secret_disable>},
    {"secret deliveries", E::RemoteRead, "Delivery audit", bound<bind_deliveries>, body<run_secret_deliveries>},
};

}  // namespace

std::span<const CommandRow> secret_commands() { return kRows; }

}  // namespace qm
