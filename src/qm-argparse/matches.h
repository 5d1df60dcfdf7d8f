// What the parser matched, per command level, and the typed reads of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm-argparse/arg.h"
#include "qm-core/result.h"

namespace qm {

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

}  // namespace qm
