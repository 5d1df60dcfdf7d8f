// One argument of a command definition: its names, value kind, how it
// stores what it is given, its defaults and environment fallback, and the
// relations to other arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm-core/result.h"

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
  // is read when the tree is finished, through the lookup handed to
  // `Command::finalize`; a set but empty variable counts as unset.
  // `show_value` false keeps its value out of the help.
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

// The value checks of the I64 and U64 kinds, also used on their own.
Result<int64_t> parse_i64_value(std::string_view text);
Result<uint64_t> parse_u64_value(std::string_view text);

}  // namespace qm
