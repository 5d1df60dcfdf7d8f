// The commands of the program itself: login, context, commands. `login` and
// `context` run before any context is chosen, on the contexts file the
// program hands them.
#include "qm-commands/arg_binder.h"
#include "qm-commands/cmds/commands.h"
#include "qm-commands/cmds/core.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

void bind_login(ArgBinder<LoginArgs>& b) {
  b.group("LoginArgs");
  b.option("server", &LoginArgs::server).required().help("Tenant (or platform) URL, e.g. https://acme.example.com");
  b.option("name", &LoginArgs::name).help("Context name (default: the server's host name)");
  b.option("ca_cert", &LoginArgs::ca_cert)
      .value_name("FILE")
      .help("CA certificates (PEM) to trust for the server, kept with the context (a private CA)");
}

void bind_commands(ArgBinder<CommandsArgs>& b) {
  b.group("CommandsArgs");
  b.flag("json", &CommandsArgs::json).help("Print the registry as JSON (for the browser assistant)");
  b.flag("assistant", &CommandsArgs::assistant).help("Only the commands the assistant's shell offers");
}

// `login` and `context` keep the contexts file, which the program supplies.
Result<const ContextsFile*> contexts_file(CommandContext& ctx) {
  if (!ctx.contexts) return Error::msg("the contexts file is not available here");
  return ctx.contexts;
}

Status run_login(const LoginArgs& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(const ContextsFile* contexts, contexts_file(ctx));
  return contexts->login(args, ctx);
}

Status run_context_list(CommandContext& ctx) {
  QM_TRY_ASSIGN(const ContextsFile* contexts, contexts_file(ctx));
  return contexts->list(ctx);
}

Status run_context_use(const context_cmd::Use& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(const ContextsFile* contexts, contexts_file(ctx));
  return contexts->use(args, ctx);
}

constexpr CommandRow kRows[] = {
    {"login", E::RemoteRead, "Store a context (server and API token) and make it current", bound<bind_login>,
     body<run_login>, true},
    group_row("context", "List or switch contexts"),
    {"context list", E::LocalRead, "List contexts", no_args, body<run_context_list>, true},
    {"context use", E::LocalStage, "Make a context current",
     bound<bind_one_positional<"Use", "name", &context_cmd::Use::name>>, body<run_context_use>, true},
    {"commands", E::LocalRead, "Print the command registry (names, arguments, effects)", bound<bind_commands>,
     body<run_commands>},
};

}  // namespace

std::span<const CommandRow> core_commands() { return kRows; }

}  // namespace qm
