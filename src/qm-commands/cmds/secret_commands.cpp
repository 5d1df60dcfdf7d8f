// The secret commands.
#include "qm-commands/cmds/secret.h"
#include "qm-commands/cmds/secret_args.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

void define_name_only(Command& cmd, const char* group) {
  cmd.group(group, {"name"});
  cmd.positional("name").required();
}

template <class Value>
Result<Value> extract_name_only(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::string secret, m.required_text("name"));
  return Value{std::move(secret)};
}

void define_list(Command& cmd) {
  cmd.group("List", {"owner", "unset"});
  cmd.option("owner");
  cmd.flag("unset").help("Only referenced secrets without a value");
}

Result<secret_cmd::List> extract_list(const ArgMatches& m) {
  secret_cmd::List list;
  list.owner = m.get_text("owner");
  QM_TRY_ASSIGN(list.unset, m.get_flag("unset"));
  return list;
}

void define_show(Command& cmd) { define_name_only(cmd, "Show"); }

void define_set(Command& cmd) {
  // The value is read from a file or standard input; one typed here by
  // mistake must not be echoed back.
  cmd.redact_unexpected_words();
  cmd.group("Set", {"name", "from_file", "message"});
  cmd.positional("name").required();
  cmd.option("from_file").path();
  cmd.option("message").short_name('m');
}

Result<secret_cmd::Set> extract_set(const ArgMatches& m) {
  secret_cmd::Set set;
  QM_TRY_ASSIGN(set.name, m.required_text("name"));
  set.from_file = m.get_path("from_file");
  set.message = m.get_text("message");
  return set;
}

void define_disable(Command& cmd) {
  cmd.group("Disable", {"name", "version"});
  cmd.positional("name").required();
  cmd.positional("version").required().i64();
}

Result<secret_cmd::Disable> extract_disable(const ArgMatches& m) {
  secret_cmd::Disable disable;
  QM_TRY_ASSIGN(disable.name, m.required_text("name"));
  QM_TRY_ASSIGN(disable.version, m.required_i64("version"));
  return disable;
}

void define_deliveries(Command& cmd) { define_name_only(cmd, "Deliveries"); }

constexpr CommandRow kRows[] = {
    group_row("secret", "Secret values"),
    {"secret list", E::RemoteRead, "Secrets with owner, current version and use; never values",
     args_of<define_list, extract_list>, body<run_secret_list>},
    {"secret show", E::RemoteRead, "Versions and the agents that reference it",
     args_of<define_show, extract_name_only<secret_cmd::Show>>, body<run_secret_show>},
    {"secret set", E::RemoteWrite, "Write a new version, read from stdin or a file", args_of<define_set, extract_set>,
     body<run_secret_set>},
    {"secret disable", E::RemoteWrite, "Disable a version; agents fall back to the previous one",
     args_of<define_disable, extract_disable>, body<run_secret_disable>},
    {"secret deliveries", E::RemoteRead, "Delivery audit",
     args_of<define_deliveries, extract_name_only<secret_cmd::Deliveries>>, body<run_secret_deliveries>},
};

}  // namespace

std::span<const CommandRow> secret_commands() { return kRows; }

}  // namespace qm
