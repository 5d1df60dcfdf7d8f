// The entry routine: the whole invocation from the process arguments to the
// exit code. It parses the command line and builds the CommandContext every
// command runs with; it runs `login` and `context` itself, and for every
// other command adds the transport of the chosen context, runs the
// dispatcher and reports a failure.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qm-commands/cli.h"
#include "qm-commands/context.h"
#include "qm-core/clock.h"
#include "qm-core/io.h"
#include "quillctl/config.h"

namespace qm {

// The process's standard streams and start directory, made once and handed
// to the command's context.
struct ProcessIo {
  std::filesystem::path start_dir;  // "." when the current directory is unknown
  std::unique_ptr<Reader> input;
  std::unique_ptr<Writer> out;
  std::unique_ptr<Writer> err;
  bool interactive = false;  // standard input is a terminal
  // The terminal whose echo is turned off while a secret is typed; -1 for
  // none (input from a pipe, or a test).
  int terminal_fd = -1;
  // Every wait of the invocation (the retries of `login` included).
  Clock* clock = &system_clock();
};

// The streams of this process: standard input, output and error, the
// current directory, and whether standard input is a terminal.
ProcessIo process_io();

// The settings read from the environment once, before parsing.
struct EnvSettings {
  std::filesystem::path config_path;
  std::filesystem::path cache_dir;
  std::optional<std::string> server;             // QUILLCTL_SERVER
  std::optional<std::string> token;              // QUILLCTL_TOKEN
  std::optional<std::filesystem::path> ca_cert;  // QUILLCTL_CA_CERT
  std::chrono::milliseconds poll_interval{2000};
  // The environment the settings were read from; the arguments' fallbacks
  // (QUILLCTL_CONTEXT, ...) are read from it too.
  EnvLookup lookup = no_env;

  ContextOverrides overrides() const { return {server, token, ca_cert}; }
};

// QUILLCTL_SERVER and QUILLCTL_TOKEN count when set, valid UTF-8 and not
// empty; QUILLCTL_CA_CERT when set and not empty. Nothing is trimmed.
EnvSettings env_overrides(const EnvLookup& env = process_env);

// The whole invocation: `args` are the process arguments without the program
// path; the commands are those of `rows`. Never fails: every outcome is an
// exit code.
uint8_t run_cli(const std::vector<std::string>& args, ProcessIo io, const EnvSettings& env,
                std::span<const CommandRow> rows = command_rows());
// The same for this process's arguments, streams and environment.
uint8_t run_cli(int argc, char** argv);

// The context of a command, over the process's streams: no transport yet,
// `connect` opening HTTP transports.
CommandContext command_context(ProcessIo io, const EnvSettings& env, const Global& global);

// Every command but `login` and `context`: loads the contexts file, picks the
// context, gives `ctx` its transport, runs the command and flushes standard
// output.
uint8_t run_command(const EnvSettings& env, const Global& global, const CommandRow& row, const CommandOptions& options,
                    CommandContext& ctx);

// Runs the dispatcher; a failure is reported on the context and mapped to
// its exit code.
uint8_t execute_command(const CommandRow& row, const CommandOptions& options, CommandContext& ctx);

}  // namespace qm
