#include "quillctl/entry.h"

#include <system_error>
#include <utility>
#include <variant>

#include <unistd.h>

#include "qm-commands/cmds/dispatch.h"
#include "qm-commands/report.h"
#include "qm-core/text.h"
#include "quillctl/context_commands.h"
#include "quillctl/http.h"
#include "quillctl/login.h"
#include "quillctl/registry_document.h"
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

// The contexts file of this process; `login` falls back to the CA file of
// QUILLCTL_CA_CERT.
class ProcessContexts : public ContextsFile {
 public:
  explicit ProcessContexts(std::optional<std::filesystem::path> ca_cert) : ca_cert_(std::move(ca_cert)) {}

  Status login(const LoginArgs& args, CommandContext& ctx) const override {
    LoginArgs with_ca = args;
    if (!with_ca.ca_cert) with_ca.ca_cert = ca_cert_;
    return run_login(with_ca, ctx);
  }
  Status list(CommandContext& ctx) const override { return run_context_list(ctx); }
  Status use(const context_cmd::Use& args, CommandContext& ctx) const override { return run_context_use(args, ctx); }

 private:
  std::optional<std::filesystem::path> ca_cert_;
};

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
  settings.lookup = env;
  settings.config_path = config_path(env);
  settings.cache_dir = cache_dir(env);
  settings.server = text_override(env, "QUILLCTL_SERVER");
  settings.token = text_override(env, "QUILLCTL_TOKEN");
  if (auto ca = env("QUILLCTL_CA_CERT"); ca && !ca->empty()) settings.ca_cert = std::filesystem::path(*ca);
  return settings;
}

uint8_t run_cli(const std::vector<std::string>& args, ProcessIo io, const EnvSettings& env,
                std::span<const CommandRow> rows) {
  ParseOutcome parsed = parse_command_line(args, long_version_text(), env.lookup, rows);
  if (auto* stop = std::get_if<ParseExit>(&parsed)) {
    Writer& stream = stop->to_stdout ? *io.out : *io.err;
    (void)stream.write_all(stop->text);
    (void)stream.flush();
    return static_cast<uint8_t>(stop->exit_code());
  }
  Cli cli = std::get<Cli>(std::move(parsed));
  CommandContext ctx = command_context(std::move(io), env, cli.global);
  const ProcessContexts contexts(env.ca_cert);
  ctx.contexts = &contexts;
  if (cli.row->before_context) {
    uint8_t code = execute_command(*cli.row, cli.options, ctx);
    (void)ctx.out->flush();
    return code;
  }
  return run_command(env, cli.global, *cli.row, cli.options, ctx);
}

uint8_t run_cli(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  ProcessIo io = process_io();
  EnvSettings env = env_overrides();
  return run_cli(args, std::move(io), env);
}

CommandContext command_context(ProcessIo io, const EnvSettings& env, const Global& global) {
  CommandContext ctx;
  ctx.start_dir = std::move(io.start_dir);
  ctx.cache_dir = env.cache_dir;
  ctx.poll_interval = env.poll_interval;
  ctx.config_path = env.config_path;
  ctx.connect = [](const std::string& server, const std::string& token,
                   const std::optional<std::filesystem::path>& ca_cert) -> Result<std::shared_ptr<Transport>> {
    // A missing HTTP library is said as it is, not as a refused token.
    QM_TRY(load_http_engine());
    QM_TRY_ASSIGN(HttpTransport transport, build_http_client(server, token, ca_cert));
    return std::shared_ptr<Transport>(std::make_shared<HttpTransport>(std::move(transport)));
  };
  ctx.out = std::move(io.out);
  ctx.err = std::move(io.err);
  ctx.input = std::move(io.input);
  ctx.interactive = io.interactive;
  ctx.terminal_fd = io.terminal_fd;
  ctx.json = global.output == OutputFormat::Json;
  ctx.no_wait = global.no_wait;
  ctx.clock = io.clock;
  ctx.prebuilt_registry = prebuilt_registry_document;
  return ctx;
}

uint8_t run_command(const EnvSettings& env, const Global& global, const CommandRow& row, const CommandOptions& options,
                    CommandContext& ctx) {
  auto config = load_config(env.config_path);
  if (!config.ok()) {
    report_error(*ctx.err, config.error());
    return 1;
  }
  const std::optional<std::string>& name = global.context;
  const ContextOverrides overrides = env.overrides();
  std::optional<std::filesystem::path> ca_cert = resolve_ca_cert(*config, name, overrides);
  auto server_and_token = resolve_server_and_token(*config, name, overrides);
  if (!server_and_token.ok()) {
    report_error(*ctx.err, server_and_token.error());
    return 1;
  }
  auto transport = build_http_client(std::move(server_and_token->server), std::move(server_and_token->token), ca_cert);
  if (!transport.ok()) {
    report_error(*ctx.err, transport.error());
    return 1;
  }
  ctx.transport = std::make_shared<HttpTransport>(std::move(transport).value());

  uint8_t code = execute_command(row, options, ctx);
  (void)ctx.out->flush();
  return code;
}

uint8_t execute_command(const CommandRow& row, const CommandOptions& options, CommandContext& ctx) {
  auto result = dispatch_command(row, options, ctx);
  if (result.ok()) return *result;
  uint8_t code = exit_code_for_error(result.error());
  report_command_error(ctx, result.error());
  return code;
}

}  // namespace qm
