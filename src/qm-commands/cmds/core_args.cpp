#include "qm-commands/cmds/core_args.h"

namespace qm {

void define_login_args(Command& cmd) {
  cmd.group("LoginArgs", {"server", "name", "ca_cert"});
  cmd.option("server").required().help("Tenant (or platform) URL, e.g. https://acme.example.com");
  cmd.option("name").help("Context name (default: the server's host name)");
  cmd.option("ca_cert").path().value_name("FILE").help(
      "CA certificates (PEM) to trust for the server, kept with the context (a private CA)");
}

Result<LoginArgs> extract_login_args(const ArgMatches& matches) {
  LoginArgs args;
  QM_TRY_ASSIGN(args.server, matches.required_text("server"));
  args.name = matches.get_text("name");
  args.ca_cert = matches.get_path("ca_cert");
  return args;
}

void define_context_commands(Command& cmd) {
  cmd.subcommand("list").about("List contexts");
  Command& use = cmd.subcommand("use").about("Make a context current");
  use.group("Use", {"name"});
  use.positional("name").required();
}

Result<ContextCommand> extract_context_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  if (sub->name == "list") return ContextCommand{context_cmd::List{}};
  if (sub->name == "use") {
    QM_TRY_ASSIGN(std::string name, sub->matches->required_text("name"));
    return ContextCommand{context_cmd::Use{std::move(name)}};
  }
  return unrecognized_subcommand_error(sub->name);
}

void define_commands_args(Command& cmd) {
  cmd.group("CommandsArgs", {"json", "assistant"});
  cmd.flag("json").help("Print the registry as JSON (for the browser assistant)");
  cmd.flag("assistant").help("Only the commands the assistant's shell offers");
}

Result<CommandsArgs> extract_commands_args(const ArgMatches& matches) {
  CommandsArgs args;
  QM_TRY_ASSIGN(args.json, matches.get_flag("json"));
  QM_TRY_ASSIGN(args.assistant, matches.get_flag("assistant"));
  return args;
}

std::optional<RegistryArg> make_registry_arg(const Arg& arg) {
  if (arg.is_hidden() || arg.action() == ArgAction::Help || arg.action() == ArgAction::Version) return std::nullopt;
  RegistryArg entry;
  entry.name = arg.id();
  entry.long_name = arg.long_name();
  entry.short_name = arg.short_name();
  entry.positional = arg.is_positional();
  entry.required = arg.is_required();
  entry.takes_value = arg.takes_value();
  entry.multiple = arg.action() == ArgAction::Append || arg.max_values_per_occurrence() > 1;
  if (arg.takes_value()) entry.values = possible_value_names(arg.possible_values());
  if (!arg.default_values().empty()) entry.default_value = arg.default_values().front();
  entry.help = arg.help();
  return entry;
}

namespace {

std::vector<RegistryArg> collect_where(const std::vector<Arg>& args, bool global) {
  std::vector<RegistryArg> out;
  for (const auto& arg : args) {
    if (arg.is_global() != global) continue;
    if (auto entry = make_registry_arg(arg)) out.push_back(std::move(*entry));
  }
  return out;
}

}  // namespace

std::vector<RegistryArg> collect_registry_args(const std::vector<Arg>& args) { return collect_where(args, false); }

std::vector<RegistryArg> collect_registry_global_args(const std::vector<Arg>& args) {
  return collect_where(args, true);
}

std::vector<std::string> possible_value_names(const std::vector<std::string>& values) { return values; }

}  // namespace qm
