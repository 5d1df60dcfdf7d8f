#include "qm-argparse/command.h"

#include <algorithm>

#include "qm-argparse/words.h"

namespace qm {

using namespace argparse_detail;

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

Command& Command::deferred(bool yes) {
  deferred_ = yes;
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

void Command::add_to_group(std::string_view id, std::string member) {
  for (auto it = groups_.rbegin(); it != groups_.rend(); ++it) {
    if (it->id == id) {
      it->members.push_back(std::move(member));
      return;
    }
  }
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

void Command::finalize(const EnvLookup& env) {
  if (finalized_) return;
  read_env_fallbacks(env);
  std::vector<Arg> globals;
  for (const auto& a : args_) {
    if (a.global_) globals.push_back(a);
  }
  for (auto& g : globals) g.propagated_ = true;
  finalize_below("", globals);
}

void Command::read_env_fallbacks(const EnvLookup& env) {
  for (auto& a : args_) {
    if (!a.env_name_) continue;
    std::optional<std::string> value = env(a.env_name_->c_str());
    if (value && !value->empty()) {
      a.env_value_ = std::move(value);
    } else {
      a.env_value_.reset();
    }
  }
  for (auto& sub : subcommands_) sub->read_env_fallbacks(env);
}

void Command::finalize_below(const std::string& parent_path, const std::vector<Arg>& globals) {
  finalized_ = true;
  bool is_root = parent_path.empty();
  path_ = is_root ? name_ : parent_path + " " + name_;
  // Nothing reads a deferred command's arguments: the parser stops on
  // entering it, and its parent's help shows only its name and about text.
  if (deferred_) return;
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

}  // namespace qm
