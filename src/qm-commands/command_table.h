// The command table: one row per command path, kept by the command's family
// in cmds/<family>_commands.cpp. A row holds everything the program knows of
// a command: its path, its effect, its about text, how it declares its
// arguments, how its matches become the parsed value, and its body. The root
// tree, the registry and the dispatcher all read these rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "qm-argparse/argparse.h"
#include "qm-commands/cli.h"
#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

// What running a command touches, from harmless to changing the service.
enum class Effect { LocalRead, LocalStage, RemoteRead, RemoteStage, RemoteRun, RemoteWrite };

// "local-read", "local-stage", "remote-read", "remote-stage", "remote-run",
// "remote-write": the JSON and table form.
std::string_view effect_name(Effect effect);

// How a command's matches become the parsed value, and how the dispatcher
// recognises that value again.
struct CommandExtract {
  Result<CliCommand> (*convert)(const ArgMatches& matches) = nullptr;
  bool (*holds)(const CliCommand& command) = nullptr;
};

// A command body as the dispatcher calls it; the value is the exit code.
using CommandRun = Result<uint8_t> (*)(CliCommand& command, CommandContext& ctx);

struct CommandRow {
  std::string_view path;  // command names below the root, one space apart
  // None for a group: a command that only holds subcommands (one of them is
  // required, and given nothing it prints its help as an error).
  std::optional<Effect> effect;
  std::string_view about;
  void (*define)(Command& cmd) = nullptr;  // its own arguments; none for a group
  CommandExtract extract = {};
  CommandRun run = nullptr;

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

// The row of a path, or null.
const CommandRow* find_command_row(std::string_view path);

// Adds the commands below `prefix` ("" for the whole tree) to `cmd`, in row
// order: the subtree the parser reads and the registry walks.
void define_command_rows(Command& cmd, std::string_view prefix = "");

// The tree for one command line: the rows on `defined` (paths) are defined
// in full, and each command directly below the root or a defined row is
// deferred (named, with its about text and group settings, to be defined
// when the parser reaches it). Starting a command costs only its own path.
void define_command_rows_along(Command& cmd, std::span<const std::string> defined);

// Converts the matches of the level at `prefix` ("" for the root), following
// the chosen subcommands down to a command and converting with its row.
// Without a chosen subcommand where one is required: "a subcommand is
// required but one was not provided"; a name without a row: "the subcommand
// '{}' wasn't recognized".
Result<CliCommand> extract_command_at(std::string_view prefix, const ArgMatches& matches);

// The row of a parsed value: the deepest row whose value it holds.
const CommandRow* row_of(const CliCommand& command);

// The body of every command whose body this build does not hold: a plain
// error naming the command, never a silent success.
Result<uint8_t> run_not_built(CliCommand& command, CommandContext& ctx);

// A defect of the program: a row whose body expects another command's value.
Error mismatched_body(const CliCommand& command);

// ---------------------------------------------------------------------------
// Adapters between the typed functions of a family and the row's pointers.
// The parsed value nests each command's own value in its group's values
// (`cli::Host{host_cmd::Label{...}}`); a command's value type appears once.

namespace command_table_detail {

template <class T>
struct IsVariant : std::false_type {};
template <class... Ts>
struct IsVariant<std::variant<Ts...>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class Leaf, class T>
constexpr bool contains();

template <class Leaf, class... Ts>
constexpr bool variant_contains(std::variant<Ts...>*) {
  return (contains<Leaf, Ts>() || ...);
}

// Whether a value of type T can hold a Leaf: it is one, one of its
// alternatives, its `command` or its `args` holds one.
template <class Leaf, class T>
constexpr bool contains() {
  if constexpr (std::is_same_v<Leaf, T>) {
    return true;
  } else if constexpr (IsVariant<T>::value) {
    return variant_contains<Leaf>(static_cast<T*>(nullptr));
  } else if constexpr (IsOptional<T>::value) {
    return contains<Leaf, typename T::value_type>();
  } else {
    bool found = false;
    if constexpr (requires(T t) { t.command; }) found = found || contains<Leaf, decltype(T::command)>();
    if constexpr (requires(T t) { t.args; }) found = found || contains<Leaf, decltype(T::args)>();
    return found;
  }
}

// The alternative of the variant V that can hold a Leaf (there is one).
template <class Leaf, class... Ts>
constexpr size_t holding_index(std::variant<Ts...>*) {
  constexpr bool holds[] = {contains<Leaf, Ts>()...};
  for (size_t i = 0; i < sizeof...(Ts); ++i) {
    if (holds[i]) return i;
  }
  return sizeof...(Ts);
}

template <class Leaf, class V>
inline constexpr size_t kHoldingIndex = holding_index<Leaf>(static_cast<V*>(nullptr));

// The value of type T that holds `leaf` and nothing else.
template <class Leaf, class T>
T wrap(Leaf&& leaf) {
  static_assert(contains<Leaf, T>(), "the parsed value cannot hold this command's value");
  if constexpr (std::is_same_v<Leaf, T>) {
    return std::move(leaf);
  } else if constexpr (IsVariant<T>::value) {
    constexpr size_t index = kHoldingIndex<Leaf, T>;
    return T{std::in_place_index<index>, wrap<Leaf, std::variant_alternative_t<index, T>>(std::move(leaf))};
  } else if constexpr (IsOptional<T>::value) {
    return T{wrap<Leaf, typename T::value_type>(std::move(leaf))};
  } else {
    T out{};
    if constexpr (requires(T t) { t.command; }) {
      if constexpr (contains<Leaf, decltype(T::command)>()) {
        out.command = wrap<Leaf, decltype(T::command)>(std::move(leaf));
        return out;
      }
    }
    if constexpr (requires(T t) { t.args; }) {
      if constexpr (contains<Leaf, decltype(T::args)>()) out.args = wrap<Leaf, decltype(T::args)>(std::move(leaf));
    }
    return out;
  }
}

// The Leaf inside `value`, or null when it holds another command's value.
// Only the one alternative that can hold a Leaf is looked into.
template <class Leaf, class T>
const Leaf* find(const T& value) {
  if constexpr (!contains<Leaf, T>()) {
    return nullptr;
  } else if constexpr (std::is_same_v<Leaf, T>) {
    return &value;
  } else if constexpr (IsVariant<T>::value) {
    const auto* alternative = std::get_if<kHoldingIndex<Leaf, T>>(&value);
    return alternative ? find<Leaf>(*alternative) : nullptr;
  } else if constexpr (IsOptional<T>::value) {
    return value ? find<Leaf>(*value) : nullptr;
  } else {
    const Leaf* found = nullptr;
    if constexpr (requires(T t) { t.command; }) found = find<Leaf>(value.command);
    if constexpr (requires(T t) { t.args; }) {
      if (!found) found = find<Leaf>(value.args);
    }
    return found;
  }
}

template <class F>
struct ExtractTraits;
template <class Leaf>
struct ExtractTraits<Result<Leaf> (*)(const ArgMatches&)> {
  using Value = Leaf;
};

template <class F>
struct RunTraits;
template <class R, class Leaf>
struct RunTraits<R (*)(const Leaf&, CommandContext&)> {
  using Value = Leaf;
  using Return = R;
};

}  // namespace command_table_detail

// `extract_as<extract_host_label>`: a conversion `Result<X> f(const
// ArgMatches&)` of a command's own matches, as a row's extract.
template <auto Extract>
inline constexpr CommandExtract extract_as = {
    [](const ArgMatches& matches) -> Result<CliCommand> {
      using Leaf = typename command_table_detail::ExtractTraits<decltype(Extract)>::Value;
      auto value = Extract(matches);
      if (!value.ok()) return std::move(value).error();
      return command_table_detail::wrap<Leaf, CliCommand>(std::move(value).value());
    },
    [](const CliCommand& command) {
      using Leaf = typename command_table_detail::ExtractTraits<decltype(Extract)>::Value;
      return command_table_detail::find<Leaf>(command) != nullptr;
    },
};

// The conversion of a command that takes no arguments:
// `extract_as<no_arguments<cli::Status>>`.
template <class Value>
Result<Value> no_arguments(const ArgMatches&) {
  return Value{};
}

// `body<run_host_label>`: a body `Status run_x(const X&, CommandContext&)`
// (a command that completes exits 0) or `Result<uint8_t> run_x(const X&,
// CommandContext&)` (it chooses its exit code), as a row's run. X is the
// value its row's extract produces.
template <auto Run>
Result<uint8_t> body(CliCommand& command, CommandContext& ctx) {
  using Traits = command_table_detail::RunTraits<decltype(Run)>;
  using Leaf = typename Traits::Value;
  const Leaf* value = command_table_detail::find<Leaf>(std::as_const(command));
  if (value == nullptr) return mismatched_body(command);
  if constexpr (std::is_same_v<typename Traits::Return, Status>) {
    QM_TRY(Run(*value, ctx));
    return uint8_t{0};
  } else {
    return Run(*value, ctx);
  }
}

}  // namespace qm
