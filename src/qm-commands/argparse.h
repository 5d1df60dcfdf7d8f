// The declarative command-line engine: a tree of command definitions that
// the parser reads the process arguments against, the matches it produces
// (values by argument id, per command level), and the help, usage and error
// texts it prints. Commands declare themselves with `define_*` functions on a
// `Command&` and read their values back with `extract_*` functions on the
// `ArgMatches` of their level.
//
// A finished tree (`Command::finalize`) can be walked: commands with their
// name, path, about text and usage; arguments with every declared setting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qm-core/result.h"
#include "qm-core/text.h"

namespace qm {

// How an argument stores what it is given.
enum class ArgAction {
  Set,      // one value, given at most once
  Append,   // values collected over every occurrence, in command-line order
  SetTrue,  // a flag: "true" when given, "false" otherwise
  Help,     // the automatic -h/--help
  Version,  // the automatic -V/--version of the root
};

// How a value text is checked and converted.
enum class ValueKind {
  Text,  // valid UTF-8, may be empty
  Path,  // any bytes, never empty
  I64,   // decimal, optional sign, whole signed 64-bit range
  U64,   // decimal, optional '+', whole unsigned 64-bit range
  Enum,  // exactly one of the possible value names, case-sensitive
  None,  // flags and the help/version actions take no value
};

// Where the value of a matched argument came from.
enum class ValueSource { Default, Env, CommandLine };

class Arg {
 public:
  // `--<id in kebab case> <ID>`, one text value, at most once.
  static Arg option(std::string id);
  // `--<id in kebab case>`, no value, at most once; default "false".
  static Arg flag(std::string id);
  // A positional argument with value name <ID>, one text value.
  static Arg positional(std::string id);

  Arg& long_name(std::string name);  // empty: no long name
  Arg& short_name(char c);
  Arg& value_name(std::string name);
  Arg& help(std::string text);
  Arg& required(bool yes = true);

  // Value kinds (text is the default).
  Arg& text();
  Arg& path();
  Arg& i64();
  Arg& u64();
  // A U64 value above `max` is the parser's invalid-value error.
  Arg& max_u64(uint64_t max);
  // The names must live as long as the tree (use the static name lists).
  Arg& value_enum(const std::vector<std::string>& names);

  // An option that may be repeated (each occurrence one value unless
  // `one_or_more_values`), or a positional list taking every remaining value.
  Arg& multiple();
  // Each occurrence of the option takes one or more following words, up to
  // the next word that looks like an option. Implies `multiple`.
  Arg& one_or_more_values();
  // Each value is split at this character; the pieces are appended in order.
  // Implies `multiple`.
  Arg& value_delimiter(char c);
  // A following word that begins with '-' is taken as this option's value.
  Arg& allow_hyphen_values(bool yes = true);
  Arg& default_value(std::string text);
  // The variable stands in when the argument is not on the command line. It
  // is read now, when the definition is built; a set but empty variable
  // counts as unset. `show_value` false keeps its value out of the help.
  Arg& env(std::string variable, bool show_value = true);
  // Declared on the root: accepted at every level, its value kept in the
  // root's matches.
  Arg& global(bool yes = true);
  Arg& hidden(bool yes = true);
  // A secret (an enrollment token): errors name the argument but never
  // quote the value.
  Arg& secret_value(bool yes = true);
  // Member of the implicit group `id`, which admits at most one member
  // (unless the group is declared on the command with other settings).
  Arg& group(std::string id);
  Arg& conflicts_with(std::string id);
  Arg& requires_arg(std::string id);

  const std::string& id() const { return id_; }
  const std::optional<std::string>& long_name() const { return long_; }
  std::optional<char> short_name() const { return short_; }
  const std::string& value_name() const { return value_name_; }
  const std::string& help() const { return help_; }
  bool is_required() const { return required_; }
  bool is_positional() const { return !long_ && !short_; }
  ArgAction action() const { return action_; }
  ValueKind kind() const { return kind_; }
  bool takes_value() const { return action_ == ArgAction::Set || action_ == ArgAction::Append; }
  // Values one occurrence may take: 0 for flags, 1, or unbounded (SIZE_MAX).
  size_t max_values_per_occurrence() const { return max_values_; }
  std::optional<char> delimiter() const { return delimiter_; }
  std::optional<uint64_t> max_u64() const { return max_u64_; }
  bool allows_hyphen_values() const { return allow_hyphen_; }
  // Possible values of an enum argument; empty for every other kind.
  const std::vector<std::string>& possible_values() const;
  const std::vector<std::string>& default_values() const { return defaults_; }
  const std::optional<std::string>& env_name() const { return env_name_; }
  const std::optional<std::string>& env_value() const { return env_value_; }
  bool shows_env_value() const { return env_show_; }
  bool is_global() const { return global_; }
  bool is_hidden() const { return hidden_; }
  bool is_secret_value() const { return secret_value_; }
  const std::vector<std::string>& groups() const { return groups_; }
  const std::vector<std::string>& conflicts() const { return conflicts_; }
  const std::vector<std::string>& requirements() const { return requires_; }

  // "--output <OUTPUT>", "--no-wait", "<NAME>", "<PATHS>...": how errors name it.
  std::string display() const;

 private:
  friend class Command;
  explicit Arg(std::string id);

  std::string id_;
  std::optional<std::string> long_;
  std::optional<char> short_;
  std::string value_name_;
  std::string help_;
  bool required_ = false;
  ArgAction action_ = ArgAction::Set;
  ValueKind kind_ = ValueKind::Text;
  size_t max_values_ = 1;
  std::optional<uint64_t> max_u64_;
  std::optional<char> delimiter_;
  bool allow_hyphen_ = false;
  const std::vector<std::string>* possible_ = nullptr;
  std::vector<std::string> defaults_;
  std::optional<std::string> env_name_;
  std::optional<std::string> env_value_;
  bool env_show_ = true;
  bool global_ = false;
  bool hidden_ = false;
  bool secret_value_ = false;
  bool propagated_ = false;  // a copy of a root global placed in a subcommand
  std::vector<std::string> groups_;
  std::vector<std::string> conflicts_;
  std::vector<std::string> requires_;
};

// A named set of arguments. `multiple` false: at most one member may be
// given; `required`: at least one must be.
struct ArgGroup {
  std::string id;
  std::vector<std::string> members;
  bool multiple = true;
  bool required = false;
};

class Command {
 public:
  explicit Command(std::string name);
  Command(Command&&) noexcept;
  Command& operator=(Command&&) noexcept;
  ~Command();

  Command& about(std::string text);
  Command& version(std::string text);
  Command& subcommand_required(bool yes = true);
  // Given no arguments at all, the command prints its help as an error.
  Command& help_on_empty(bool yes = true);
  // Once an argument of this command is given, a following word is not
  // taken as a subcommand name.
  Command& args_exclude_subcommands(bool yes = true);
  // Unexpected words are not quoted back in errors: a command whose users may
  // type a secret where no argument belongs (`secret set NAME VALUE`).
  Command& redact_unexpected_words(bool yes = true);

  // Adds an argument and returns it for further settings (the reference is
  // valid until the next argument is added).
  Arg& arg(Arg a);
  Arg& option(std::string id) { return arg(Arg::option(std::move(id))); }
  Arg& flag(std::string id) { return arg(Arg::flag(std::move(id))); }
  Arg& positional(std::string id) { return arg(Arg::positional(std::move(id))); }
  // Declares a group; a per-structure group lists the structure's ids and
  // constrains nothing (several members, not required).
  ArgGroup& group(std::string id, std::vector<std::string> members = {});
  // Appends a subcommand and returns it (the reference stays valid).
  Command& subcommand(std::string name);

  // Completes the tree once, before parsing or walking: copies the root's
  // global arguments into every command below it, adds -h/--help everywhere,
  // -V/--version to the root when it has a version, a `help` subcommand to
  // every command with subcommands, the implicit groups, the full command
  // paths and the "false" default of every flag. Idempotent.
  void finalize();

  const std::string& name() const { return name_; }
  // The command's path from the root: "quillctl pin create".
  const std::string& path() const { return path_; }
  const std::string& about_text() const { return about_; }
  const std::string& version_text() const { return version_; }
  bool is_subcommand_required() const { return subcommand_required_; }
  bool is_help_on_empty() const { return help_on_empty_; }
  bool is_args_exclude_subcommands() const { return args_exclude_subcommands_; }
  bool is_redacting_unexpected_words() const { return redact_unexpected_; }
  // The automatic `help` subcommand.
  bool is_help_command() const { return help_command_; }
  // Has a subcommand other than the automatic `help`.
  bool has_real_subcommands() const;
  const std::vector<Arg>& args() const { return args_; }
  const std::vector<ArgGroup>& groups() const { return groups_; }
  const std::vector<std::unique_ptr<Command>>& subcommands() const { return subcommands_; }
  const Command* find_subcommand(std::string_view name) const;
  const Arg* find_arg(std::string_view id) const;
  const ArgGroup* find_group(std::string_view id) const;

  // The usage without "Usage: ": "quillctl pin delete [OPTIONS] <ID>"; a
  // command with an optional subcommand excluded by its arguments has a
  // second line "       quillctl agents <COMMAND>".
  std::string usage() const;
  // The whole help text, ending with a newline.
  std::string help_text() const;

 private:
  void finalize_below(const std::string& parent_path, const std::vector<Arg>& globals);

  std::string name_;
  std::string path_;
  std::string about_;
  std::string version_;
  bool subcommand_required_ = false;
  bool help_on_empty_ = false;
  bool redact_unexpected_ = false;
  bool args_exclude_subcommands_ = false;
  bool help_command_ = false;
  bool finalized_ = false;
  std::vector<Arg> args_;
  std::vector<ArgGroup> groups_;
  std::vector<std::unique_ptr<Command>> subcommands_;
};

class ArgMatches;

// The chosen subcommand of a level: its name and its own matches.
struct SubcommandMatches {
  std::string name;
  std::unique_ptr<ArgMatches> matches;
};

// What the parser matched at one command level. Values are kept as given
// (already checked by their value kind) in command-line order. Reading an id
// that the command does not declare, or with another kind than declared, is
// a programming error and stops the program.
class ArgMatches {
 public:
  struct Entry {
    std::string id;
    ValueKind kind = ValueKind::Text;
    ArgAction action = ArgAction::Set;
    const std::vector<std::string>* possible = nullptr;
    ValueSource source = ValueSource::CommandLine;
    size_t occurrences = 0;
    std::vector<std::string> values;
  };

  bool contains(std::string_view id) const { return find(id) != nullptr; }
  std::optional<ValueSource> value_source(std::string_view id) const;
  // The value texts of an id as given; empty when absent.
  const std::vector<std::string>& raw_values(std::string_view id) const;

  std::optional<std::string> get_text(std::string_view id) const;
  Result<std::string> required_text(std::string_view id) const;
  std::vector<std::string> get_texts(std::string_view id) const;

  std::optional<std::filesystem::path> get_path(std::string_view id) const;
  Result<std::filesystem::path> required_path(std::string_view id) const;
  std::vector<std::filesystem::path> get_paths(std::string_view id) const;

  std::optional<int64_t> get_i64(std::string_view id) const;
  Result<int64_t> required_i64(std::string_view id) const;
  std::optional<uint64_t> get_u64(std::string_view id) const;
  Result<uint64_t> required_u64(std::string_view id) const;

  // An enum value is its index among the possible values.
  template <class E>
  std::optional<E> get_enum(std::string_view id) const {
    auto index = enum_index(id, 0);
    if (!index) return std::nullopt;
    return static_cast<E>(*index);
  }
  template <class E>
  Result<E> required_enum(std::string_view id) const {
    auto value = get_enum<E>(id);
    if (!value) return missing_argument(id);
    return *value;
  }
  template <class E>
  std::vector<E> get_enums(std::string_view id) const {
    std::vector<E> out;
    for (size_t i = 0; i < raw_values(id).size(); ++i) out.push_back(static_cast<E>(*enum_index(id, i)));
    return out;
  }

  // A flag's value; the parser always supplies one.
  Result<bool> get_flag(std::string_view id) const;

  const SubcommandMatches* subcommand() const { return subcommand_ ? &*subcommand_ : nullptr; }
  // The chosen subcommand, or "a subcommand is required but one was not
  // provided".
  Result<const SubcommandMatches*> required_subcommand() const;

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  friend class CommandLineParser;
  const Entry* find(std::string_view id) const;
  const Entry* find_kind(std::string_view id, ValueKind kind) const;
  std::optional<size_t> enum_index(std::string_view id, size_t at) const;
  static Error missing_argument(std::string_view id);

  // The ids the command declares, with their kinds, so that a read of an
  // undeclared id is caught even after the tree is gone.
  std::vector<std::pair<std::string, ValueKind>> declared_;
  std::vector<Entry> entries_;
  std::optional<SubcommandMatches> subcommand_;
};

// The three fixed conversion errors (usage errors, reported like the
// parser's own).
Error missing_argument_error(std::string_view id);
Error missing_subcommand_error();
Error unrecognized_subcommand_error(std::string_view name);

// The parser stopped without matches: help or version text for standard
// output (exit 0), or an error or help-as-error text for standard error
// (exit 2).
struct ParseExit {
  std::string text;
  bool to_stdout = false;
  int exit_code() const { return to_stdout ? 0 : 2; }
};

// Parses the arguments (without the program name) against a finished tree.
std::variant<ArgMatches, ParseExit> parse_args(const Command& root, const std::vector<std::string>& args);

// The error text the parser prints: "error: " + message, the usage of the
// command and the hint to --help.
std::string format_parse_error(const Command& command, std::string_view message);

// The value checks, also used on their own.
Result<int64_t> parse_i64_value(std::string_view text);
Result<uint64_t> parse_u64_value(std::string_view text);

}  // namespace qm
