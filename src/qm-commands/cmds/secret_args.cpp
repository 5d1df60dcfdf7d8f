#include "qm-commands/cmds/secret_args.h"

namespace qm {

namespace {

void define_name_only(Command& cmd, const char* group) {
  cmd.group(group, {"name"});
  cmd.positional("name").required();
}

}  // namespace

void define_secret_commands(Command& cmd) {
  Command& list = cmd.subcommand("list");
  list.group("List", {"owner", "unset"});
  list.option("owner");
  list.flag("unset").help("Only referenced secrets without a value");
  list.about("Secrets with owner, current version and use; never values");

  Command& show = cmd.subcommand("show");
  define_name_only(show, "Show");
  show.about("Versions and the agents that reference it");

  Command& set = cmd.subcommand("set");
  // The value is read from a file or standard input; one typed here by
  // mistake must not be echoed back.
  set.redact_unexpected_words();
  set.group("Set", {"name", "from_file", "message"});
  set.positional("name").required();
  set.option("from_file").path();
  set.option("message").short_name('m');
  set.about("Write a new version, read from stdin or a file");

  Command& disable = cmd.subcommand("disable");
  disable.group("Disable", {"name", "version"});
  disable.positional("name").required();
  disable.positional("version").required().i64();
  disable.about("Disable a version; agents fall back to the previous one");

  Command& deliveries = cmd.subcommand("deliveries");
  define_name_only(deliveries, "Deliveries");
  deliveries.about("Delivery audit");
}

Result<SecretCommand> extract_secret_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  const ArgMatches& m = *sub->matches;
  const std::string& name = sub->name;
  if (name == "list") {
    secret_cmd::List list;
    list.owner = m.get_text("owner");
    QM_TRY_ASSIGN(list.unset, m.get_flag("unset"));
    return SecretCommand{std::move(list)};
  }
  if (name == "show") {
    QM_TRY_ASSIGN(std::string secret, m.required_text("name"));
    return SecretCommand{secret_cmd::Show{std::move(secret)}};
  }
  if (name == "set") {
    secret_cmd::Set set;
    QM_TRY_ASSIGN(set.name, m.required_text("name"));
    set.from_file = m.get_path("from_file");
    set.message = m.get_text("message");
    return SecretCommand{std::move(set)};
  }
  if (name == "disable") {
    secret_cmd::Disable disable;
    QM_TRY_ASSIGN(disable.name, m.required_text("name"));
    QM_TRY_ASSIGN(disable.version, m.required_i64("version"));
    return SecretCommand{std::move(disable)};
  }
  if (name == "deliveries") {
    QM_TRY_ASSIGN(std::string secret, m.required_text("name"));
    return SecretCommand{secret_cmd::Deliveries{std::move(secret)}};
  }
  return unrecognized_subcommand_error(name);
}

}  // namespace qm
