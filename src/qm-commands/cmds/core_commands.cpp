// The commands of the program itself: login, context, commands.
//
// Adding a body: write `Status run_x(const XArgs&, CommandContext&)` (or
// `Result<uint8_t>` to choose the exit code) in a new file cmds/x.cpp,
// declare it in cmds/x.h, include that here and point the row's run at
// `body<run_x>`. A new command is one more row, with its define and extract.
#include "qm-commands/cmds/commands.h"
#include "qm-commands/cmds/core_args.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

void define_login(Command& cmd) {
  cmd.group("LoginArgs", {"server", "name", "ca_cert"});
  cmd.option("server").required().help("Tenant (or platform) URL, e.g. https://acme.example.com");
  cmd.option("name").help("Context name (default: the server's host name)");
  cmd.option("ca_cert").path().value_name("FILE").help(
      "CA certificates (PEM) to trust for the server, kept with the context (a private CA)");
}

Result<LoginArgs> extract_login(const ArgMatches& matches) {
  LoginArgs args;
  QM_TRY_ASSIGN(args.server, matches.required_text("server"));
  args.name = matches.get_text("name");
  args.ca_cert = matches.get_path("ca_cert");
  return args;
}

void define_context_use(Command& cmd) {
  cmd.group("Use", {"name"});
  cmd.positional("name").required();
}

Result<context_cmd::Use> extract_context_use(const ArgMatches& matches) {
  QM_TRY_ASSIGN(std::string name, matches.required_text("name"));
  return context_cmd::Use{std::move(name)};
}

void define_commands(Command& cmd) {
  cmd.group("CommandsArgs", {"json", "assistant"});
  cmd.flag("json").help("Print the registry as JSON (for the browser assistant)");
  cmd.flag("assistant").help("Only the commands the assistant's shell offers");
}

Result<CommandsArgs> extract_commands(const ArgMatches& matches) {
  CommandsArgs args;
  QM_TRY_ASSIGN(args.json, matches.get_flag("json"));
  QM_TRY_ASSIGN(args.assistant, matches.get_flag("assistant"));
  return args;
}

// `login` and `context` run in quillctl itself, against the contexts file.
template <class Options>
Result<uint8_t> run_own_command(const Options&, CommandContext&) {
  return usage_error("login and context are commands of quillctl itself");
}

constexpr CommandRow kRows[] = {
    {"login", E::RemoteRead, "Store a context (server and API token) and make it current",
     args_of<define_login, extract_login>, body<run_own_command<LoginArgs>>},
    group_row("context", "List or switch contexts"),
    {"context list", E::LocalRead, "List contexts", args_of<nullptr, no_arguments<context_cmd::List>>,
     body<run_own_command<context_cmd::List>>},
    {"context use", E::LocalStage, "Make a context current", args_of<define_context_use, extract_context_use>,
     body<run_own_command<context_cmd::Use>>},
    {"commands", E::LocalRead, "Print the command registry (names, arguments, effects)",
     args_of<define_commands, extract_commands>, body<run_commands>},
};

}  // namespace

std::span<const CommandRow> core_commands() { return kRows; }

}  // namespace qm
