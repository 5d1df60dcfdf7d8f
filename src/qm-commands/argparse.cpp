#include "qm-commands/argparse.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace qm {

namespace {

constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();
const std::vector<std::string> kNoValues;

std::string kebab(std::string_view id) {
  std::string out(id);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

std::string upper(std::string_view id) {
  std::string out(id);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The text with every ill-formed byte replaced by U+FFFD.
std::string lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Utf8Char c = decode_utf8(s, i);
    append_utf8(out, c.value);
    i += c.length;
  }
  return out;
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// A candidate close enough to what was typed to suggest it.
std::optional<std::string> closest(std::string_view given, const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  size_t best_distance = kUnbounded;
  size_t allowed = std::max<size_t>(1, given.size() / 3);
  for (const auto& c : candidates) {
    // The distance is at least the difference in length: skipping those
    // keeps a huge typed word from costing a full distance per candidate.
    if (given.size() > c.size() + allowed || c.size() > given.size() + allowed) continue;
    if (equal_ignoring_ascii_case(given, c)) return c;
    size_t d = edit_distance(given, c);
    if (d < best_distance) {
      best_distance = d;
      best = c;
    }
  }
  if (best && best_distance <= allowed) return best;
  return std::nullopt;
}

[[noreturn]] void programming_error(std::string_view what, std::string_view id) {
  std::fprintf(stderr, "quillctl: internal error: %.*s `%.*s`\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(id.size()), id.data());
  std::abort();
}

constexpr const char* kRedactedUnexpected = "unexpected argument found (not shown: it may be a secret)";
constexpr std::string_view kHelpCommandAbout = "Print this message or the help of the given subcommand(s)";

}  // namespace

// ---------------------------------------------------------------------------
// Value checks

namespace {

struct DigitsResult {
  enum { Ok, Empty, Invalid, Overflow } status;
  uint64_t value;
};

// One or more ASCII digits and nothing else, as an unsigned magnitude.
DigitsResult parse_digits(std::string_view digits, uint64_t limit) {
  if (digits.empty()) return {DigitsResult::Invalid, 0};
  uint64_t value = 0;
  bool overflow = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return {DigitsResult::Invalid, 0};
    auto d = static_cast<uint64_t>(c - '0');
    if (!overflow && (value > (limit - d) / 10)) overflow = true;
    if (!overflow) value = value * 10 + d;
  }
  if (overflow) return {DigitsResult::Overflow, 0};
  return {DigitsResult::Ok, value};
}

constexpr std::string_view kEmptyInteger = "cannot parse integer from empty string";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::string_view kTooSmall = "number too small to fit in target type";

}  // namespace

Result<int64_t> parse_i64_value(std::string_view text) {
  if (text.empty()) return Error::msg(std::string(kEmptyInteger));
  bool negative = text[0] == '-';
  std::string_view digits = (text[0] == '-' || text[0] == '+') ? text.substr(1) : text;
  uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  DigitsResult r = parse_digits(digits, limit);
  switch (r.status) {
    case DigitsResult::Ok:
      if (negative)
        return r.value == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(r.value);
      return static_cast<int64_t>(r.value);
    case DigitsResult::Overflow:
      return Error::msg(std::string(negative ? kTooSmall : kTooLarge));
    default:
      return Error::msg(std::string(kInvalidDigit));
  }
}

Result<uint64_t> parse_u64_value(std::string_view text) {
  if (text.empty()) return Error::msg(std::string(kEmptyInteger));
  std::string_view digits = text[0] == '+' ? text.substr(1) : text;
  DigitsResult r = parse_digits(digits, std::numeric_limits<uint64_t>::max());
  switch (r.status) {
    case DigitsResult::Ok:
      return r.value;
    case DigitsResult::Overflow:
      return Error::msg(std::string(kTooLarge));
    default:
      return Error::msg(std::string(kInvalidDigit));
  }
}

// ---------------------------------------------------------------------------
// Arg

Arg::Arg(std::string id) : id_(std::move(id)), value_name_(upper(id_)) {}

Arg Arg::option(std::string id) {
  Arg a(std::move(id));
  a.long_ = kebab(a.id_);
  return a;
}

Arg Arg::flag(std::string id) {
  Arg a = option(std::move(id));
  a.action_ = ArgAction::SetTrue;
  a.kind_ = ValueKind::None;
  a.max_values_ = 0;
  return a;
}

Arg Arg::positional(std::string id) { return Arg(std::move(id)); }

Arg& Arg::long_name(std::string name) {
  if (name.empty()) {
    long_.reset();
  } else {
    long_ = std::move(name);
  }
  return *this;
}
Arg& Arg::short_name(char c) {
  short_ = c;
  return *this;
}
Arg& Arg::value_name(std::string name) {
  value_name_ = std::move(name);
  return *this;
}
Arg& Arg::help(std::string text) {
  help_ = std::move(text);
  return *this;
}
Arg& Arg::required(bool yes) {
  required_ = yes;
  return *this;
}
Arg& Arg::text() {
  kind_ = ValueKind::Text;
  return *this;
}
Arg& Arg::path() {
  kind_ = ValueKind::Path;
  return *this;
}
Arg& Arg::i64() {
  kind_ = ValueKind::I64;
  return *this;
}
Arg& Arg::u64() {
  kind_ = ValueKind::U64;
  return *this;
}
Arg& Arg::max_u64(uint64_t max) {
  max_u64_ = max;
  return u64();
}
Arg& Arg::value_enum(const std::vector<std::string>& names) {
  kind_ = ValueKind::Enum;
  possible_ = &names;
  return *this;
}
Arg& Arg::multiple() {
  action_ = ArgAction::Append;
  if (is_positional()) max_values_ = kUnbounded;
  return *this;
}
Arg& Arg::one_or_more_values() {
  action_ = ArgAction::Append;
  max_values_ = kUnbounded;
  return *this;
}
Arg& Arg::value_delimiter(char c) {
  action_ = ArgAction::Append;
  delimiter_ = c;
  return *this;
}
Arg& Arg::allow_hyphen_values(bool yes) {
  allow_hyphen_ = yes;
  return *this;
}
Arg& Arg::default_value(std::string text) {
  defaults_ = {std::move(text)};
  return *this;
}
Arg& Arg::env(std::string variable, bool show_value) {
  const char* value = std::getenv(variable.c_str());
  if (value && *value) {
    env_value_ = value;
  } else {
    env_value_.reset();
  }
  env_name_ = std::move(variable);
  env_show_ = show_value;
  return *this;
}
Arg& Arg::global(bool yes) {
  global_ = yes;
  return *this;
}
Arg& Arg::hidden(bool yes) {
  hidden_ = yes;
  return *this;
}
Arg& Arg::secret_value(bool yes) {
  secret_value_ = yes;
  return *this;
}
Arg& Arg::group(std::string id) {
  groups_.push_back(std::move(id));
  return *this;
}
Arg& Arg::conflicts_with(std::string id) {
  conflicts_.push_back(std::move(id));
  return *this;
}
Arg& Arg::requires_arg(std::string id) {
  requires_.push_back(std::move(id));
  return *this;
}

const std::vector<std::string>& Arg::possible_values() const {
  return (kind_ == ValueKind::Enum && possible_) ? *possible_ : kNoValues;
}

std::string Arg::display() const {
  std::string value = "<" + value_name_ + ">";
  if (max_values_ > 1) value += "...";
  if (is_positional()) return value;
  std::string out = long_ ? "--" + *long_ : std::string("-") + *short_;
  if (takes_value()) out += " " + value;
  return out;
}

// ---------------------------------------------------------------------------
// Command

Command::Command(std::string name) : name_(std::move(name)), path_(name_) {}
Command::Command(Command&&) noexcept = default;
Command& Command::operator=(Command&&) noexcept = default;
Command::~Command() = default;

Command& Command::about(std::string text) {
  about_ = std::move(text);
  return *this;
}
Command& Command::version(std::string text) {
  version_ = std::move(text);
  return *this;
}
Command& Command::subcommand_required(bool yes) {
  subcommand_required_ = yes;
  return *this;
}
Command& Command::help_on_empty(bool yes) {
  help_on_empty_ = yes;
  return *this;
}
Command& Command::args_exclude_subcommands(bool yes) {
  args_exclude_subcommands_ = yes;
  return *this;
}

Command& Command::redact_unexpected_words(bool yes) {
  redact_unexpected_ = yes;
  return *this;
}

Arg& Command::arg(Arg a) {
  args_.push_back(std::move(a));
  return args_.back();
}

ArgGroup& Command::group(std::string id, std::vector<std::string> members) {
  groups_.push_back(ArgGroup{std::move(id), std::move(members), true, false});
  return groups_.back();
}

Command& Command::subcommand(std::string name) {
  subcommands_.push_back(std::make_unique<Command>(std::move(name)));
  return *subcommands_.back();
}

const Command* Command::find_subcommand(std::string_view name) const {
  for (const auto& sub : subcommands_) {
    if (sub->name_ == name) return sub.get();
  }
  return nullptr;
}

const Arg* Command::find_arg(std::string_view id) const {
  for (const auto& a : args_) {
    if (a.id_ == id) return &a;
  }
  return nullptr;
}

const ArgGroup* Command::find_group(std::string_view id) const {
  for (const auto& g : groups_) {
    if (g.id == id) return &g;
  }
  return nullptr;
}

void Command::finalize() {
  if (finalized_) return;
  std::vector<Arg> globals;
  for (const auto& a : args_) {
    if (a.global_) globals.push_back(a);
  }
  for (auto& g : globals) g.propagated_ = true;
  finalize_below("", globals);
}

void Command::finalize_below(const std::string& parent_path, const std::vector<Arg>& globals) {
  finalized_ = true;
  bool is_root = parent_path.empty();
  path_ = is_root ? name_ : parent_path + " " + name_;
  if (!is_root) {
    for (const auto& g : globals) args_.push_back(g);
  }
  for (auto& a : args_) {
    if (a.action_ == ArgAction::SetTrue && a.defaults_.empty()) a.defaults_ = {"false"};
    for (const auto& group_id : a.groups_) {
      auto it = std::find_if(groups_.begin(), groups_.end(), [&](const ArgGroup& g) { return g.id == group_id; });
      if (it == groups_.end()) {
        groups_.push_back(ArgGroup{group_id, {}, false, false});
        it = groups_.end() - 1;
      }
      if (std::find(it->members.begin(), it->members.end(), a.id_) == it->members.end()) {
        it->members.push_back(a.id_);
      }
    }
  }
  if (!help_command_) {
    Arg help = Arg::flag("help");
    help.short_ = 'h';
    help.action_ = ArgAction::Help;
    help.defaults_.clear();
    help.help_ = "Print help";
    args_.push_back(std::move(help));
  }
  if (is_root && !version_.empty()) {
    Arg version = Arg::flag("version");
    version.short_ = 'V';
    version.action_ = ArgAction::Version;
    version.defaults_.clear();
    version.help_ = "Print version";
    args_.push_back(std::move(version));
  }
  if (!subcommands_.empty() && !find_subcommand("help")) {
    Command& help = subcommand("help");
    help.about_ = std::string(kHelpCommandAbout);
    help.help_command_ = true;
  }
  for (auto& sub : subcommands_) {
    if (sub->help_command_) {
      sub->finalized_ = true;
      sub->path_ = path_ + " help";
    } else {
      sub->finalize_below(path_, globals);
    }
  }
}

bool Command::has_real_subcommands() const {
  return std::any_of(subcommands_.begin(), subcommands_.end(), [](const auto& sub) { return !sub->help_command_; });
}

namespace {

// An exclusive group holding `arg` with other required members, shown once
// in the usage as "<--user <USER>|--team <TEAM>>".
const ArgGroup* required_exclusive_group(const Command& cmd, const Arg& arg) {
  for (const auto& group_id : arg.groups()) {
    const ArgGroup* g = cmd.find_group(group_id);
    if (!g || g->multiple || g->members.size() < 2) continue;
    return g;
  }
  return nullptr;
}

}  // namespace

std::string Command::usage() const {
  std::string line = path_;
  bool optional_options = std::any_of(args_.begin(), args_.end(), [](const Arg& a) {
    return !a.is_positional() && !a.is_hidden() && !a.is_required();
  });
  if (optional_options) line += " [OPTIONS]";
  std::vector<const ArgGroup*> shown_groups;
  for (const auto& a : args_) {
    if (a.is_positional() || a.is_hidden() || !a.is_required()) continue;
    if (const ArgGroup* g = required_exclusive_group(*this, a)) {
      if (std::find(shown_groups.begin(), shown_groups.end(), g) != shown_groups.end()) continue;
      shown_groups.push_back(g);
      std::vector<std::string> parts;
      for (const auto& member : g->members) {
        if (const Arg* m = find_arg(member)) parts.push_back(m->display());
      }
      line += " <" + join(parts, "|") + ">";
      continue;
    }
    line += " " + a.display();
  }
  for (const auto& a : args_) {
    if (!a.is_positional() || a.is_hidden()) continue;
    std::string value = a.is_required() ? "<" + a.value_name() + ">" : "[" + a.value_name() + "]";
    if (a.max_values_per_occurrence() > 1) value += "...";
    line += " " + value;
  }
  if (has_real_subcommands() || subcommand_required_) {
    if (subcommand_required_) {
      line += " <COMMAND>";
    } else if (args_exclude_subcommands_) {
      line += "\n       " + path_ + " <COMMAND>";
    } else {
      line += " [COMMAND]";
    }
  }
  return line;
}

namespace {

std::string option_left_column(const Arg& a) {
  std::string left = a.short_name() ? std::string("-") + *a.short_name() + (a.long_name() ? ", " : "") : "    ";
  if (a.long_name()) left += "--" + *a.long_name();
  if (a.takes_value()) {
    left += " <" + a.value_name() + ">";
    if (a.max_values_per_occurrence() > 1) left += "...";
  }
  return left;
}

std::string positional_left_column(const Arg& a) {
  std::string left = a.is_required() ? "<" + a.value_name() + ">" : "[" + a.value_name() + "]";
  if (a.max_values_per_occurrence() > 1) left += "...";
  return left;
}

std::string arg_help_column(const Arg& a) {
  std::vector<std::string> parts;
  if (!a.help().empty()) parts.push_back(a.help());
  if (a.env_name()) {
    if (a.shows_env_value()) {
      parts.push_back("[env: " + *a.env_name() + "=" + lossy(a.env_value().value_or("")) + "]");
    } else {
      parts.push_back("[env: " + *a.env_name() + "]");
    }
  }
  if (a.action() != ArgAction::SetTrue && !a.default_values().empty()) {
    parts.push_back("[default: " + join(a.default_values(), ",") + "]");
  }
  if (!a.possible_values().empty()) parts.push_back("[possible values: " + join(a.possible_values(), ", ") + "]");
  return join(parts, " ");
}

void append_section(std::string& out, std::string_view heading,
                    const std::vector<std::pair<std::string, std::string>>& rows) {
  if (rows.empty()) return;
  size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  out += "\n";
  out += heading;
  out += ":\n";
  for (const auto& [left, right] : rows) {
    std::string line = "  " + left;
    if (!right.empty()) line += std::string(width - left.size() + 2, ' ') + right;
    out += line + "\n";
  }
}

}  // namespace

std::string Command::help_text() const {
  std::string out;
  if (!about_.empty()) out += about_ + "\n\n";
  out += "Usage: " + usage() + "\n";
  std::vector<std::pair<std::string, std::string>> commands, positionals, options;
  for (const auto& sub : subcommands_) commands.emplace_back(sub->name_, sub->about_);
  for (const auto& a : args_) {
    if (a.is_hidden()) continue;
    if (a.is_positional()) {
      positionals.emplace_back(positional_left_column(a), arg_help_column(a));
    } else {
      options.emplace_back(option_left_column(a), arg_help_column(a));
    }
  }
  append_section(out, "Commands", commands);
  append_section(out, "Arguments", positionals);
  append_section(out, "Options", options);
  return out;
}

// ---------------------------------------------------------------------------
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
  return e ? e->values : kNoValues;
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

// ---------------------------------------------------------------------------
// Parser

std::string format_parse_error(const Command& command, std::string_view message) {
  std::string out = "error: ";
  out += message;
  out += "\n\nUsage: " + command.usage() + "\n\nFor more information, try '--help'.\n";
  return out;
}

class CommandLineParser {
 public:
  CommandLineParser(const Command& root, const std::vector<std::string>& args) : root_(root), args_(args) {
    declare(root_matches_, root);
  }

  std::variant<ArgMatches, ParseExit> run() {
    levels_.push_back(make_level(root_, &root_matches_));
    if (auto stop = read_words()) return std::move(*stop);
    const Level& last = levels_.back();
    if (last.command->is_help_on_empty() && !last.any_word) return ParseExit{last.command->help_text(), false};
    for (size_t i = levels_.size(); i-- > 0;) {
      if (auto stop = validate(levels_[i])) return std::move(*stop);
    }
    return std::move(root_matches_);
  }

 private:
  using Stop = std::optional<ParseExit>;

  struct Level {
    const Command* command;
    ArgMatches* matches;
    std::vector<const Arg*> positionals;
    size_t next_positional = 0;
    bool any_word = false;   // a word followed the command's name
    bool arg_given = false;  // an argument was given at this level
  };

  static void declare(ArgMatches& matches, const Command& command) {
    for (const auto& a : command.args()) {
      if (a.action() != ArgAction::Help && a.action() != ArgAction::Version) {
        matches.declared_.emplace_back(a.id(), a.kind());
      }
    }
  }

  static Level make_level(const Command& command, ArgMatches* matches) {
    Level level{&command, matches, {}};
    for (const auto& a : command.args()) {
      if (a.is_positional()) level.positionals.push_back(&a);
    }
    return level;
  }

  Stop error(const Command& command, const std::string& message) const {
    return ParseExit{format_parse_error(command, message), false};
  }
  Stop error(const std::string& message) const { return error(*levels_.back().command, message); }

  bool looks_like_option(const std::string& word) const { return word.size() > 1 && word[0] == '-'; }

  Stop read_words() {
    bool end_of_options = false;
    while (pos_ < args_.size()) {
      const std::string& word = args_[pos_++];
      Level& level = levels_.back();
      level.any_word = true;
      if (!end_of_options && word == "--") {
        end_of_options = true;
        continue;
      }
      Stop stop;
      if (!end_of_options && word.size() > 2 && word.compare(0, 2, "--") == 0) {
        stop = read_long(word);
      } else if (!end_of_options && looks_like_option(word)) {
        stop = read_shorts(word);
      } else {
        stop = read_plain_word(word, end_of_options);
      }
      if (stop) return stop;
    }
    return std::nullopt;
  }

  Stop read_long(const std::string& word) {
    size_t eq = word.find('=');
    std::string name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    std::optional<std::string> attached;
    if (eq != std::string::npos) attached = word.substr(eq + 1);
    const Command& command = *levels_.back().command;
    for (const auto& a : command.args()) {
      if (a.long_name() && *a.long_name() == name) return read_option(a, std::move(attached));
    }
    return error("unexpected argument '--" + lossy(name) + "' found");
  }

  Stop read_shorts(const std::string& word) {
    const Command& command = *levels_.back().command;
    for (size_t j = 1; j < word.size(); ++j) {
      char c = word[j];
      const Arg* found = nullptr;
      for (const auto& a : command.args()) {
        if (a.short_name() && *a.short_name() == c) found = &a;
      }
      if (!found) {
        if (command.is_redacting_unexpected_words()) return error(kRedactedUnexpected);
        if (static_cast<unsigned char>(c) >= 0x80) return error("unexpected argument '" + lossy(word) + "' found");
        std::string message = "unexpected argument '-" + std::string(1, c) + "' found";
        if (j == 1 && word.size() > 1 && (word[1] >= '0' && word[1] <= '9')) {
          message += "\n\n  tip: to pass '" + lossy(word) + "' as a value, use '-- " + lossy(word) + "'";
        }
        return error(message);
      }
      if (found->takes_value()) {
        std::string rest = word.substr(j + 1);
        if (!rest.empty() && rest[0] == '=') rest.erase(0, 1);
        std::optional<std::string> attached;
        if (j + 1 < word.size()) attached = std::move(rest);
        return read_option(*found, std::move(attached));
      }
      if (j + 1 < word.size() && word[j + 1] == '=') {
        return read_option(*found, word.substr(j + 2));
      }
      if (auto stop = read_option(*found, std::nullopt)) return stop;
    }
    return std::nullopt;
  }

  ArgMatches& target_of(const Arg& a) { return a.is_global() ? root_matches_ : *levels_.back().matches; }

  ArgMatches::Entry& entry_for(ArgMatches& matches, const Arg& a) {
    for (auto& e : matches.entries_) {
      if (e.id == a.id()) return e;
    }
    ArgMatches::Entry e;
    e.id = a.id();
    e.kind = a.kind();
    e.action = a.action();
    e.possible = a.kind() == ValueKind::Enum ? &a.possible_values() : nullptr;
    matches.entries_.push_back(std::move(e));
    return matches.entries_.back();
  }

  // Counts one more occurrence of the argument on the command line.
  Stop begin_occurrence(const Arg& a, ArgMatches::Entry& entry) {
    if (entry.occurrences > 0 && a.action() != ArgAction::Append) {
      return error("the argument '" + a.display() + "' cannot be used multiple times");
    }
    entry.occurrences++;
    entry.source = ValueSource::CommandLine;
    return std::nullopt;
  }

  Stop check_value(const Command& command, const Arg& a, const std::string& value) const {
    // In a command that hides stray words, a positional may have caught a
    // secret typed in the wrong place.
    const bool hide_value = a.is_secret_value() || (a.is_positional() && command.is_redacting_unexpected_words());
    const std::string invalid_value = hide_value ? "invalid value for '" + a.display() + "'"
                                                 : "invalid value '" + lossy(value) + "' for '" + a.display() + "'";
    auto invalid = [&](const std::string& cause) {
      std::string message = invalid_value;
      if (!cause.empty()) message += ": " + cause;
      return error(command, message);
    };
    switch (a.kind()) {
      case ValueKind::Text:
        if (!is_valid_utf8(value)) return invalid("invalid UTF-8");
        return std::nullopt;
      case ValueKind::Path:
        if (value.empty()) return invalid("a path may not be empty");
        return std::nullopt;
      case ValueKind::I64: {
        auto r = parse_i64_value(value);
        if (!r) return invalid(r.error().display());
        return std::nullopt;
      }
      case ValueKind::U64: {
        auto r = parse_u64_value(value);
        if (!r) return invalid(r.error().display());
        if (a.max_u64() && r.value() > *a.max_u64()) {
          return invalid(lossy(value) + " is not in 0..=" + std::to_string(*a.max_u64()));
        }
        return std::nullopt;
      }
      case ValueKind::Enum: {
        const auto& names = a.possible_values();
        if (std::find(names.begin(), names.end(), value) != names.end()) return std::nullopt;
        std::string message = invalid_value + "\n  [possible values: " + join(names, ", ") + "]";
        if (hide_value) return error(command, message);
        if (auto near = closest(lossy(value), names)) message += "\n\n  tip: a similar value exists: '" + *near + "'";
        return error(command, message);
      }
      case ValueKind::None:
        return std::nullopt;
    }
    return std::nullopt;
  }

  Stop add_value(const Command& command, const Arg& a, ArgMatches::Entry& entry, const std::string& value) {
    if (a.delimiter()) {
      size_t start = 0;
      while (true) {
        size_t cut = value.find(*a.delimiter(), start);
        std::string piece = value.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        if (auto stop = check_value(command, a, piece)) return stop;
        entry.values.push_back(std::move(piece));
        if (cut == std::string::npos) break;
        start = cut + 1;
      }
      return std::nullopt;
    }
    if (auto stop = check_value(command, a, value)) return stop;
    entry.values.push_back(value);
    return std::nullopt;
  }

  bool can_take_as_value(const Arg& a, const std::string& word) const {
    if (word == "--") return false;
    return a.allows_hyphen_values() || !looks_like_option(word);
  }

  Stop read_option(const Arg& a, std::optional<std::string> attached) {
    Level& level = levels_.back();
    const Command& command = *level.command;
    switch (a.action()) {
      case ArgAction::Help:
        return ParseExit{command.help_text(), true};
      case ArgAction::Version:
        return ParseExit{root_.name() + " " + root_.version_text() + "\n", true};
      default:
        break;
    }
    level.arg_given = true;
    ArgMatches::Entry& entry = entry_for(target_of(a), a);
    if (auto stop = begin_occurrence(a, entry)) return stop;
    if (a.action() == ArgAction::SetTrue) {
      if (attached) {
        return error("unexpected value '" + lossy(*attached) + "' for '" + a.display() +
                     "' found; no more were expected");
      }
      entry.values = {"true"};
      return std::nullopt;
    }
    if (attached) return add_value(command, a, entry, *attached);
    if (pos_ >= args_.size() || !can_take_as_value(a, args_[pos_])) {
      return error("a value is required for '" + a.display() + "' but none was supplied");
    }
    if (auto stop = add_value(command, a, entry, args_[pos_++])) return stop;
    if (a.max_values_per_occurrence() > 1) {
      while (pos_ < args_.size() && can_take_as_value(a, args_[pos_])) {
        if (auto stop = add_value(command, a, entry, args_[pos_++])) return stop;
      }
    }
    return std::nullopt;
  }

  Stop read_plain_word(const std::string& word, bool end_of_options) {
    Level& level = levels_.back();
    const Command& command = *level.command;
    bool subcommands_open = !end_of_options && !command.subcommands().empty() && level.next_positional == 0 &&
                            !(command.is_args_exclude_subcommands() && level.arg_given);
    if (subcommands_open) {
      if (const Command* sub = command.find_subcommand(word)) {
        if (sub->is_help_command()) return read_help_command(command);
        level.matches->subcommand_ = SubcommandMatches{sub->name(), std::make_unique<ArgMatches>()};
        ArgMatches* sub_matches = level.matches->subcommand_->matches.get();
        declare(*sub_matches, *sub);
        levels_.push_back(make_level(*sub, sub_matches));
        return std::nullopt;
      }
    }
    if (level.next_positional < level.positionals.size()) {
      const Arg& a = *level.positionals[level.next_positional];
      level.arg_given = true;
      ArgMatches::Entry& entry = entry_for(*level.matches, a);
      if (entry.values.empty()) {
        if (auto stop = begin_occurrence(a, entry)) return stop;
      }
      if (auto stop = add_value(command, a, entry, word)) return stop;
      if (a.max_values_per_occurrence() <= 1) level.next_positional++;
      return std::nullopt;
    }
    if (subcommands_open && level.positionals.empty()) {
      std::string message = "unrecognized subcommand '" + lossy(word) + "'";
      std::vector<std::string> names;
      for (const auto& sub : command.subcommands()) names.push_back(sub->name());
      if (auto near = closest(lossy(word), names)) message += "\n\n  tip: a similar subcommand exists: '" + *near + "'";
      return error(message);
    }
    if (command.is_redacting_unexpected_words()) return error(kRedactedUnexpected);
    return error("unexpected argument '" + lossy(word) + "' found");
  }

  // `help [COMMAND]...`: the help of the named command below `from`.
  Stop read_help_command(const Command& from) {
    const Command* target = &from;
    while (pos_ < args_.size()) {
      const std::string& name = args_[pos_++];
      const Command* sub = target->find_subcommand(name);
      if (!sub || sub->is_help_command()) return error(*target, "unrecognized subcommand '" + lossy(name) + "'");
      target = sub;
    }
    return ParseExit{target->help_text(), true};
  }

  bool present(const ArgMatches& matches, std::string_view id) const {
    const ArgMatches::Entry* e = matches.find(id);
    return e && e->source != ValueSource::Default;
  }

  ArgMatches& matches_of(const Level& level, const Arg& a) { return a.is_global() ? root_matches_ : *level.matches; }

  // Environment values and defaults of the level's own arguments.
  Stop fill_missing(const Level& level) {
    const Command& command = *level.command;
    bool is_root = levels_.front().command == &command;
    for (const auto& a : command.args()) {
      if (a.action() == ArgAction::Help || a.action() == ArgAction::Version) continue;
      if (a.is_global() && !is_root) continue;  // the root fills the globals
      ArgMatches& matches = *level.matches;
      if (matches.find(a.id())) continue;
      if (a.env_value()) {
        ArgMatches::Entry& entry = entry_for(matches, a);
        entry.source = ValueSource::Env;
        if (a.action() == ArgAction::SetTrue) {
          entry.values = {"true"};
        } else if (auto stop = add_value(command, a, entry, *a.env_value())) {
          return stop;
        }
        continue;
      }
      if (!a.default_values().empty()) {
        ArgMatches::Entry& entry = entry_for(matches, a);
        entry.source = ValueSource::Default;
        entry.values = a.default_values();
      }
    }
    return std::nullopt;
  }

  // Whether `a` and `b` may not be given together.
  static bool in_conflict(const Command& command, const Arg& a, const Arg& b) {
    if (&a == &b) return false;
    auto lists = [](const Arg& x, const Arg& y) {
      return std::find(x.conflicts().begin(), x.conflicts().end(), y.id()) != x.conflicts().end();
    };
    if (lists(a, b) || lists(b, a)) return true;
    for (const auto& g : command.groups()) {
      if (g.multiple) continue;
      bool has_a = std::find(g.members.begin(), g.members.end(), a.id()) != g.members.end();
      bool has_b = std::find(g.members.begin(), g.members.end(), b.id()) != g.members.end();
      if (has_a && has_b) return true;
    }
    return false;
  }

  Stop validate(const Level& level) {
    const Command& command = *level.command;
    if (command.is_subcommand_required() && !level.matches->subcommand()) {
      std::vector<std::string> names;
      for (const auto& sub : command.subcommands()) names.push_back(sub->name());
      std::string message = "'" + command.path() + "' requires a subcommand but one was not provided";
      if (!names.empty()) message += "\n  [subcommands: " + join(names, ", ") + "]";
      return error(command, message);
    }
    if (auto stop = fill_missing(level)) return stop;

    std::vector<const Arg*> given;
    for (const auto& a : command.args()) {
      if (a.is_global()) continue;
      if (present(*level.matches, a.id())) given.push_back(&a);
    }
    for (size_t i = 0; i < given.size(); ++i) {
      for (size_t j = i + 1; j < given.size(); ++j) {
        if (in_conflict(command, *given[i], *given[j])) {
          return error(command,
                       "the argument '" + given[j]->display() + "' cannot be used with '" + given[i]->display() + "'");
        }
      }
    }

    std::vector<std::string> missing;
    auto add_missing = [&](std::string text) {
      if (std::find(missing.begin(), missing.end(), text) == missing.end()) missing.push_back(std::move(text));
    };
    for (const auto& a : command.args()) {
      if (!a.is_required() || a.is_global()) continue;
      if (present(*level.matches, a.id())) continue;
      bool excused = std::any_of(given.begin(), given.end(), [&](const Arg* g) { return in_conflict(command, a, *g); });
      if (!excused) add_missing(a.display());
    }
    for (const Arg* g : given) {
      for (const auto& id : g->requirements()) {
        const Arg* needed = command.find_arg(id);
        if (needed && !present(matches_of(level, *needed), id)) add_missing(needed->display());
      }
    }
    for (const auto& group : command.groups()) {
      if (!group.required) continue;
      bool any = std::any_of(group.members.begin(), group.members.end(),
                             [&](const std::string& id) { return present(*level.matches, id); });
      if (any) continue;
      std::vector<std::string> parts;
      for (const auto& id : group.members) {
        if (const Arg* m = command.find_arg(id)) parts.push_back(m->display());
      }
      add_missing("<" + join(parts, "|") + ">");
    }
    if (!missing.empty()) {
      return error(command, "the following required arguments were not provided:\n  " + join(missing, "\n  "));
    }
    return std::nullopt;
  }

  const Command& root_;
  const std::vector<std::string>& args_;
  size_t pos_ = 0;
  ArgMatches root_matches_;
  std::vector<Level> levels_;
};

std::variant<ArgMatches, ParseExit> parse_args(const Command& root, const std::vector<std::string>& args) {
  return CommandLineParser(root, args).run();
}

}  // namespace qm
