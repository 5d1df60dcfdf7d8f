#include "qm-argparse/parser.h"

#include <algorithm>
#include <optional>

#include "qm-argparse/words.h"
#include "qm-core/text.h"

namespace qm {

using namespace argparse_detail;

// Parser

std::string format_parse_error(const Command& command, std::string_view message) {
  std::string out = "error: ";
  out += message;
  out += "\n\nUsage: " + command.usage() + "\n\nFor more information, try '--help'.\n";
  return out;
}

class CommandLineParser {
 public:
  CommandLineParser(const Command& root, const std::vector<std::string>& args, bool stop_at_deferred)
      : root_(root), args_(args), stop_at_deferred_(stop_at_deferred) {
    declare(root_matches_, root);
  }

  std::variant<ArgMatches, ParseExit, ParseNeeds> run() {
    levels_.push_back(make_level(root_, &root_matches_));
    if (auto stop = read_words()) {
      if (needs_) return std::move(*needs_);
      return std::move(*stop);
    }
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

  // Whether the words lead into `command`, which the tree does not define
  // yet; the parse stops there.
  bool reached_deferred(const Command& command) {
    if (!stop_at_deferred_ || !command.is_deferred()) return false;
    needs_ = ParseNeeds{command.path().substr(root_.path().size() + 1)};
    return true;
  }
  Stop stop_for_definition() const { return ParseExit{}; }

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
    return error("unexpected argument '--" + lossy_utf8(name) + "' found");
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
        if (static_cast<unsigned char>(c) >= 0x80) return error("unexpected argument '" + lossy_utf8(word) + "' found");
        std::string message = "unexpected argument '-" + std::string(1, c) + "' found";
        if (j == 1 && word.size() > 1 && (word[1] >= '0' && word[1] <= '9')) {
          message += "\n\n  tip: to pass '" + lossy_utf8(word) + "' as a value, use '-- " + lossy_utf8(word) + "'";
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
    // In a command that hides stray words, any value may be a secret typed
    // in the wrong place: after the wrong option (`-o qme_...`), a global
    // one included, or where a positional stands.
    const bool hide_value = a.is_secret_value() || command.is_redacting_unexpected_words();
    const std::string invalid_value = hide_value
                                          ? "invalid value for '" + a.display() + "'"
                                          : "invalid value '" + lossy_utf8(value) + "' for '" + a.display() + "'";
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
          const std::string range = "0..=" + std::to_string(*a.max_u64());
          return invalid(hide_value ? "not in " + range : lossy_utf8(value) + " is not in " + range);
        }
        return std::nullopt;
      }
      case ValueKind::Enum: {
        const auto& names = a.possible_values();
        if (std::find(names.begin(), names.end(), value) != names.end()) return std::nullopt;
        std::string message = invalid_value + "\n  [possible values: " + join(names, ", ") + "]";
        if (hide_value) return error(command, message);
        if (auto near = closest(lossy_utf8(value), names))
          message += "\n\n  tip: a similar value exists: '" + *near + "'";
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
        // `--reuse=qme_...`: the value may be the secret itself.
        if (command.is_redacting_unexpected_words()) {
          return error("unexpected value for '" + a.display() +
                       "' found (not shown: it may be a secret); no more were expected");
        }
        return error("unexpected value '" + lossy_utf8(*attached) + "' for '" + a.display() +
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
        if (reached_deferred(*sub)) return stop_for_definition();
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
      std::string message = "unrecognized subcommand '" + lossy_utf8(word) + "'";
      std::vector<std::string> names;
      for (const auto& sub : command.subcommands()) names.push_back(sub->name());
      if (auto near = closest(lossy_utf8(word), names))
        message += "\n\n  tip: a similar subcommand exists: '" + *near + "'";
      return error(message);
    }
    if (command.is_redacting_unexpected_words()) return error(kRedactedUnexpected);
    return error("unexpected argument '" + lossy_utf8(word) + "' found");
  }

  // `help [COMMAND]...`: the help of the named command below `from`.
  Stop read_help_command(const Command& from) {
    const Command* target = &from;
    while (pos_ < args_.size()) {
      const std::string& name = args_[pos_++];
      const Command* sub = target->find_subcommand(name);
      if (!sub || sub->is_help_command()) {
        // `help secret set qmt_...`: a word after a command that hides stray
        // words is not quoted back either.
        if (target->is_redacting_unexpected_words()) return error(*target, kRedactedSubcommand);
        return error(*target, "unrecognized subcommand '" + lossy_utf8(name) + "'");
      }
      if (reached_deferred(*sub)) return stop_for_definition();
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
  const bool stop_at_deferred_;
  std::optional<ParseNeeds> needs_;
  size_t pos_ = 0;
  ArgMatches root_matches_;
  std::vector<Level> levels_;
};

std::variant<ArgMatches, ParseExit> parse_args(const Command& root, const std::vector<std::string>& args) {
  auto parsed = CommandLineParser(root, args, false).run();
  if (auto* matches = std::get_if<ArgMatches>(&parsed)) return std::move(*matches);
  return std::get<ParseExit>(std::move(parsed));
}

std::variant<ArgMatches, ParseExit, ParseNeeds> parse_args_until_deferred(const Command& root,
                                                                          const std::vector<std::string>& args) {
  return CommandLineParser(root, args, true).run();
}

}  // namespace qm
