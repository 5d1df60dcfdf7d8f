#include "quillctl/entry.h"

#include <system_error>
#include <utility>
#include <variant>

#include <unistd.h>

#include "qm-commands/cmds/dispatch.h"
#include "qm-commands/report.h"
#include "qm-core/text.h"
#include "quillctl/http.h"
#include "quillctl/login.h"
#include "quillctl/version.h"

namespace qm {
namespace {

// A text override: set, valid UTF-8 and not empty.
std::optional<std::string> text_override(const EnvLookup& env, const char* name) {
  auto value = env(name);
  if (!value || value->empty() || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::filesystem::path current_dir_or_dot() {
  std::error_code ec;
  auto dir = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path(".") : dir;
}

// `login` and `context`: run against the contexts file with the borrowed
// streams; a failure is reported plainly.
uint8_t finish_own_command(Status status, ProcessIo& io) {
  if (status.ok()) return 0;
  report_error(*io.err, status.error());
  return exit_code_for_error(status.error());
}

}  // namespace

ProcessIo process_io() {
  ProcessIo io;
  io.interactive = ::isatty(STDIN_FILENO) == 1;
  io.terminal_fd = io.interactive ? STDIN_FILENO : -1;
  io.input = std::make_unique<FdReader>(STDIN_FILENO);
  io.out = std::make_unique<FdWriter>(STDOUT_FILENO);
  io.err = std::make_unique<FdWriter>(STDERR_FILENO);
  io.start_dir = current_dir_or_dot();
  return io;
}

EnvSettings env_overrides(const EnvLookup& env) {
  EnvSettings settings;
  settings.config_path = config_path(env);
  settings.cache_dir = cache_dir(env);
  settings.server = text_override(env, "QUILLCTL_SERVER");
  settings.token = text_override(env, "QUILLCTL_TOKEN");
  if (auto ca = env("QUILLCTL_CA_CERT"); ca && !ca->empty()) settings.ca_cert = std::filesystem::path(*ca);
  return settings;
}

uint8_t run_cli(const std::vector<std::string>& args, ProcessIo io, const EnvSettings& env) {
  ParseOutcome parsed = parse_command_line(args, long_version_text());
  if (auto* stop = std::get_if<ParseExit>(&parsed)) {
    Writer& stream = stop->to_stdout ? *io.out : *io.err;
    (void)stream.write_all(stop->text);
    (void)stream.flush();
    return static_cast<uint8_t>(stop->exit_code());
  }
  Cli cli = std::get<Cli>(std::move(parsed));
  if (auto* login = std::get_if<cli::Login>(&cli.command)) {
    return finish_own_command(run_login(login->args, io, env), io);
  }
  if (auto* context = std::get_if<cli::Context>(&cli.command)) {
    return finish_own_command(context_use(context->command, io, env, cli.global.output == OutputFormat::Json), io);
  }
  return run_command(env, std::move(cli), std::move(io));
}

uint8_t run_cli(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  ProcessIo io = process_io();
  EnvSettings env = env_overrides();
  return run_cli(args, std::move(io), env);
}

uint8_t run_command(const EnvSettings& env, Cli cli, ProcessIo io) {
  auto config = load_config(env.config_path);
  if (!config.ok()) {
    report_error(*io.err, config.error());
    return 1;
  }
  const std::optional<std::string>& name = cli.global.context;
  const ContextOverrides overrides = env.overrides();
  std::optional<std::filesystem::path> ca_cert = resolve_ca_cert(*config, name, overrides);
  auto server_and_token = resolve_server_and_token(*config, name, overrides);
  if (!server_and_token.ok()) {
    report_error(*io.err, server_and_token.error());
    return 1;
  }
  auto transport = build_http_client(std::move(server_and_token->server), std::move(server_and_token->token), ca_cert);
  if (!transport.ok()) {
    report_error(*io.err, transport.error());
    return 1;
  }

  CommandContext ctx;
  ctx.start_dir = std::move(io.start_dir);
  ctx.cache_dir = env.cache_dir;
  ctx.poll_interval = env.poll_interval;
  ctx.transport = std::make_shared<HttpTransport>(std::move(transport).value());
  ctx.out = std::move(io.out);
  ctx.err = std::move(io.err);
  ctx.input = std::move(io.input);
  ctx.interactive = io.interactive;
  ctx.json = cli.global.output == OutputFormat::Json;
  ctx.no_wait = cli.global.no_wait;
  ctx.clock = io.clock;

  uint8_t code = execute_command(std::move(cli.command), ctx);
  (void)ctx.out->flush();
  return code;
}

uint8_t execute_command(CliCommand command, CommandContext& ctx) {
  auto result = dispatch_command(std::move(command), ctx);
  if (result.ok()) return *result;
  uint8_t code = exit_code_for_error(result.error());
  report_command_error(ctx, result.error());
  return code;
}

}  // namespace qm
