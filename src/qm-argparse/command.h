// A command of the definition tree: its arguments, groups and subcommands;
// finished once (`Command::finalize`), then walked, printed and parsed
// against.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qm-argparse/arg.h"
#include "qm-core/env.h"

namespace qm {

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
  // Named (with its about text) but not yet defined: a tree built for one
  // command line defines only the commands on its path. The parser stops
  // when it reaches a deferred command (`parse_args_until_deferred`).
  Command& deferred(bool yes = true);

  // Adds an argument and returns it for further settings (the reference is
  // valid until the next argument is added).
  Arg& arg(Arg a);
  Arg& option(std::string id) { return arg(Arg::option(std::move(id))); }
  Arg& flag(std::string id) { return arg(Arg::flag(std::move(id))); }
  Arg& positional(std::string id) { return arg(Arg::positional(std::move(id))); }
  // Declares a group; a per-structure group lists the structure's ids and
  // constrains nothing (several members, not required).
  ArgGroup& group(std::string id, std::vector<std::string> members = {});
  // Appends `member` to the declared group `id` (the last of that id).
  void add_to_group(std::string_view id, std::string member);
  // Appends a subcommand and returns it (the reference stays valid).
  Command& subcommand(std::string name);

  // Completes the tree once, before parsing or walking: copies the root's
  // global arguments into every command below it, adds -h/--help everywhere,
  // -V/--version to the root when it has a version, a `help` subcommand to
  // every command with subcommands, the implicit groups, the full command
  // paths and the "false" default of every flag; the environment fallbacks
  // are read through `env`. A deferred command gets only its path.
  // Idempotent.
  void finalize(const EnvLookup& env = process_env);

  const std::string& name() const { return name_; }
  // The command's path from the root: "quillctl pin create".
  const std::string& path() const { return path_; }
  const std::string& about_text() const { return about_; }
  const std::string& version_text() const { return version_; }
  bool is_subcommand_required() const { return subcommand_required_; }
  bool is_help_on_empty() const { return help_on_empty_; }
  bool is_args_exclude_subcommands() const { return args_exclude_subcommands_; }
  bool is_redacting_unexpected_words() const { return redact_unexpected_; }
  bool is_deferred() const { return deferred_; }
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
  void read_env_fallbacks(const EnvLookup& env);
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
  bool deferred_ = false;
  bool finalized_ = false;
  std::vector<Arg> args_;
  std::vector<ArgGroup> groups_;
  std::vector<std::unique_ptr<Command>> subcommands_;
};

}  // namespace qm
