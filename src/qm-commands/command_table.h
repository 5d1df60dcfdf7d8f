// The command table: one row per command path, kept by the command's family
// in cmds/<family>_commands.cpp. A row holds everything the program knows of
// a command: its path, its effect, its about text, how it declares its
// arguments, how its matches become the parsed value, and its body. The root
// tree, the registry and the dispatcher all read these rows.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "qm-argparse/argparse.h"
#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

// What running a command touches, from harmless to changing the service.
enum class Effect { LocalRead, LocalStage, RemoteRead, RemoteStage, RemoteRun, RemoteWrite };

// "local-read", "local-stage", "remote-read", "remote-stage", "remote-run",
// "remote-write": the JSON and table form.
std::string_view effect_name(Effect effect);

// A command's own options as the parser hands them to its body, whatever
// their type (a `HostsArgs`, an `agent_cmd::Config`); empty for a command
// that takes none.
using CommandOptions = std::any;

// How a command declares its own arguments and reads its matches into its
// options.
struct CommandArgs {
  void (*define)(Command& cmd) = nullptr;  // none: no arguments of its own
  Result<CommandOptions> (*read)(const ArgMatches& matches) = nullptr;
  const std::type_info* options = nullptr;  // what `read` gives; none for nothing
};

// A command body as the dispatcher calls it; the value is the exit code.
struct CommandRun {
  Result<uint8_t> (*call)(const CommandOptions& options, CommandContext& ctx) = nullptr;
  const std::type_info* options = nullptr;  // what the body is typed on; none for nothing

  explicit operator bool() const { return call != nullptr; }
};

struct CommandRow {
  std::string_view path;  // command names below the root, one space apart
  // None for a group: a command that only holds subcommands (one of them is
  // required, and given nothing it prints its help as an error).
  std::optional<Effect> effect;
  std::string_view about;
  CommandArgs args = {};  // none for a group
  // None for a group, and for a command whose body this build does not hold
  // (the dispatcher says so plainly).
  CommandRun run = {};
  // Runs before any context is chosen, without a transport: the commands
  // that keep the contexts file.
  bool before_context = false;

  bool is_group() const { return !effect.has_value(); }
};

// A group row: `host`, `team member`.
constexpr CommandRow group_row(std::string_view path, std::string_view about) {
  return CommandRow{path, std::nullopt, about};
}

// The families' tables, each in the order of the command tree.
std::span<const CommandRow> core_commands();
std::span<const CommandRow> workcopy_commands();
std::span<const CommandRow> preview_commands();
std::span<const CommandRow> changeset_commands();
std::span<const CommandRow> fleet_commands();
std::span<const CommandRow> rollout_commands();
std::span<const CommandRow> pin_commands();
std::span<const CommandRow> secret_commands();
std::span<const CommandRow> journey_commands();
std::span<const CommandRow> tools_commands();
std::span<const CommandRow> import_commands();
std::span<const CommandRow> catalog_commands();
std::span<const CommandRow> admin_commands();

// Every row of every family, in the order of the command tree (and of help
// and the registry); a row comes after the row of its parent.
std::span<const CommandRow> command_rows();

// The row of a path in `rows`, or null.
const CommandRow* find_command_row(std::string_view path, std::span<const CommandRow> rows = command_rows());

// Adds the commands of `rows` below `prefix` ("" for the whole tree) to
// `cmd`, in row order: the subtree the parser reads and the registry walks.
void define_command_rows(Command& cmd, std::string_view prefix = "", std::span<const CommandRow> rows = command_rows());

// The tree for one command line: the rows on `defined` (paths) are defined
// in full, and each command directly below the root or a defined row is
// deferred (named, with its about text and group settings, to be defined
// when the parser reaches it). Starting a command costs only its own path.
void define_command_rows_along(Command& cmd, std::span<const std::string> defined,
                               std::span<const CommandRow> rows = command_rows());

// A command line read down to its command: the row it names and that
// command's options.
struct MatchedCommand {
  const CommandRow* row = nullptr;
  CommandOptions options;
};

// Follows the chosen subcommands of the level at `prefix` ("" for the root)
// down to a command and reads its options with its row. Without a chosen
// subcommand where one is required: "a subcommand is required but one was
// not provided"; a name without a row: "the subcommand '{}' wasn't
// recognized".
Result<MatchedCommand> match_command_at(std::string_view prefix, const ArgMatches& matches,
                                        std::span<const CommandRow> rows = command_rows());

// A defect of the program: a body handed the options of another command.
Error mismatched_body();

// ---------------------------------------------------------------------------
// Adapters between the typed functions of a family and the row's pointers.

namespace command_table_detail {

template <class F>
struct RunTraits;
template <class R, class Options>
struct RunTraits<R (*)(const Options&, CommandContext&)> {
  using Value = Options;
  using Return = R;
};
template <class R>
struct RunTraits<R (*)(CommandContext&)> {
  using Value = void;
  using Return = R;
};

}  // namespace command_table_detail

// The arguments of a command that takes none: its body is handed nothing.
inline constexpr CommandArgs no_args = {
    nullptr,
    [](const ArgMatches&) -> Result<CommandOptions> { return CommandOptions(); },
};

// `body<run_host_label>`: a body `Status run_x(const X&, CommandContext&)`
// (a command that completes exits 0) or `Result<uint8_t> run_x(const X&,
// CommandContext&)` (it chooses its exit code), as a row's run; X is what
// its row's arguments read. A command without options has a body
// `run_x(CommandContext&)`.
template <auto Run>
Result<uint8_t> call_body(const CommandOptions& options, CommandContext& ctx) {
  using Traits = command_table_detail::RunTraits<decltype(Run)>;
  using Options = typename Traits::Value;
  auto call = [&]() {
    if constexpr (std::is_void_v<Options>) {
      return Run(ctx);
    } else {
      return Run(*std::any_cast<Options>(&options), ctx);
    }
  };
  if constexpr (!std::is_void_v<Options>) {
    if (std::any_cast<Options>(&options) == nullptr) return mismatched_body();
  }
  if constexpr (std::is_same_v<typename Traits::Return, Status>) {
    QM_TRY(call());
    return uint8_t{0};
  } else {
    return call();
  }
}

template <auto Run>
inline constexpr CommandRun body = {
    call_body<Run>,
    [] {
      using Options = typename command_table_detail::RunTraits<decltype(Run)>::Value;
      if constexpr (std::is_void_v<Options>) {
        return static_cast<const std::type_info*>(nullptr);
      } else {
        return &typeid(Options);
      }
    }(),
};

}  // namespace qm
