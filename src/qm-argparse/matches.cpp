#include "qm-argparse/matches.h"

#include <algorithm>

#include "qm-argparse/words.h"

namespace qm {

using namespace argparse_detail;

// ArgMatches

Error missing_argument_error(std::string_view id) {
  return usage_error("the following required argument was not provided: " + std::string(id));
}

Error missing_subcommand_error() { return usage_error("a subcommand is required but one was not provided"); }

Error unrecognized_subcommand_error(std::string_view name) {
  return usage_error("the subcommand '" + std::string(name) + "' wasn't recognized");
}

Error ArgMatches::missing_argument(std::string_view id) { return missing_argument_error(id); }

const ArgMatches::Entry* ArgMatches::find(std::string_view id) const {
  for (const auto& e : entries_) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

const ArgMatches::Entry* ArgMatches::find_kind(std::string_view id, ValueKind kind) const {
  if (!declared_.empty()) {
    auto it = std::find_if(declared_.begin(), declared_.end(), [&](const auto& d) { return d.first == id; });
    if (it == declared_.end()) programming_error("reading an undeclared argument", id);
    if (it->second != kind) programming_error("reading an argument with another value kind", id);
  }
  return find(id);
}

std::optional<ValueSource> ArgMatches::value_source(std::string_view id) const {
  const Entry* e = find(id);
  if (!e) return std::nullopt;
  return e->source;
}

const std::vector<std::string>& ArgMatches::raw_values(std::string_view id) const {
  const Entry* e = find(id);
  return e ? e->values : no_values();
}

std::optional<std::string> ArgMatches::get_text(std::string_view id) const {
  const Entry* e = find_kind(id, ValueKind::Text);
  if (!e || e->values.empty()) return std::nullopt;
  return e->values.front();
}

Result<std::string> ArgMatches::required_text(std::string_view id) const {
  auto v = get_text(id);
  if (!v) return missing_argument(id);
  return std::move(*v);
}

std::vector<std::string> ArgMatches::get_texts(std::string_view id) const {
  const Entry* e = find_kind(id, ValueKind::Text);
  return e ? e->values : std::vector<std::string>{};
}

std::optional<std::filesystem::path> ArgMatches::get_path(std::string_view id) const {
  const Entry* e = find_kind(id, ValueKind::Path);
  if (!e || e->values.empty()) return std::nullopt;
  return std::filesystem::path(e->values.front());
}

Result<std::filesystem::path> ArgMatches::required_path(std::string_view id) const {
  auto v = get_path(id);
  if (!v) return missing_argument(id);
  return std::move(*v);
}

std::vector<std::filesystem::path> ArgMatches::get_paths(std::string_view id) const {
  std::vector<std::filesystem::path> out;
  if (const Entry* e = find_kind(id, ValueKind::Path)) {
    for (const auto& v : e->values) out.emplace_back(v);
  }
  return out;
}

std::optional<int64_t> ArgMatches::get_i64(std::string_view id) const {
  const Entry* e = find_kind(id, ValueKind::I64);
  if (!e || e->values.empty()) return std::nullopt;
  auto v = parse_i64_value(e->values.front());
  if (!v) programming_error("an unchecked integer value of", id);
  return *v;
}

Result<int64_t> ArgMatches::required_i64(std::string_view id) const {
  auto v = get_i64(id);
  if (!v) return missing_argument(id);
  return *v;
}

std::optional<uint64_t> ArgMatches::get_u64(std::string_view id) const {
  const Entry* e = find_kind(id, ValueKind::U64);
  if (!e || e->values.empty()) return std::nullopt;
  auto v = parse_u64_value(e->values.front());
  if (!v) programming_error("an unchecked integer value of", id);
  return *v;
}

Result<uint64_t> ArgMatches::required_u64(std::string_view id) const {
  auto v = get_u64(id);
  if (!v) return missing_argument(id);
  return *v;
}

std::optional<size_t> ArgMatches::enum_index(std::string_view id, size_t at) const {
  const Entry* e = find_kind(id, ValueKind::Enum);
  if (!e || at >= e->values.size() || !e->possible) return std::nullopt;
  const auto& names = *e->possible;
  auto it = std::find(names.begin(), names.end(), e->values[at]);
  if (it == names.end()) programming_error("an unchecked enum value of", id);
  return static_cast<size_t>(it - names.begin());
}

Result<bool> ArgMatches::get_flag(std::string_view id) const {
  const Entry* e = find_kind(id, ValueKind::None);
  if (!e || e->values.empty()) return missing_argument(id);
  return e->values.front() == "true";
}

Result<const SubcommandMatches*> ArgMatches::required_subcommand() const {
  if (!subcommand_) return missing_subcommand_error();
  return &*subcommand_;
}

}  // namespace qm
