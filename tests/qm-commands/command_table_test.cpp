// The command table: every command line leads back to its row with the
// options its body is typed on, the tree is built from the rows in their
// order, and the adapters hand a body its own command's options.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "args_test_support.h"
#include "qm-commands/cmds/fleet.h"
#include "qm-commands/command_table.h"

namespace qm {
namespace {

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> words;
  std::istringstream in(path);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A value the parser accepts for an argument of this kind.
std::string sample_value(const Arg& arg) {
  switch (arg.kind()) {
    case ValueKind::Enum:
      return arg.possible_values().front();
    case ValueKind::I64:
    case ValueKind::U64:
      return "1";
    default:
      return "x";
  }
}

// The shortest command line of a command: its path and a value for every
// required argument. Exactly one of a required pair of alternatives is given.
std::vector<std::string> sample_line(const std::string& path) {
  std::vector<std::string> line = split_path(path);
  const Command* cmd = args_test::find_command(path);
  std::vector<std::string> positionals;
  bool subject_given = false;
  for (const auto& arg : cmd->args()) {
    if (!arg.is_required() || arg.is_global()) continue;
    if (std::find(arg.groups().begin(), arg.groups().end(), "subject") != arg.groups().end()) {
      if (subject_given) continue;
      subject_given = true;
    }
    if (arg.is_positional()) {
      positionals.push_back(sample_value(arg));
    } else {
      line.push_back("--" + *arg.long_name());
      line.push_back(sample_value(arg));
    }
  }
  line.insert(line.end(), positionals.begin(), positionals.end());
  return line;
}

// The name of a type, or "nothing".
std::string type_name(const std::type_info* type) { return type ? type->name() : "nothing"; }

TEST(CommandTable, EveryCommandLineLeadsToItsRowWithTheOptionsItsBodyTakes) {
  for (const auto& row : command_rows()) {
    if (row.is_group()) continue;
    const std::string path(row.path);
    // A body typed on other options than its arguments read would fail on
    // every run of the command.
    EXPECT_EQ(type_name(row.args.options), type_name(row.run.options)) << path;
    auto outcome = args_test::parse(sample_line(path));
    const auto* cli = std::get_if<Cli>(&outcome);
    ASSERT_NE(cli, nullptr) << path << ": " << std::get<ParseExit>(outcome).text;
    EXPECT_EQ(cli->row, &row) << path;
    EXPECT_EQ(type_name(cli->options.has_value() ? &cli->options.type() : nullptr), type_name(row.args.options))
        << path;
  }
}

TEST(CommandTable, RowsFollowTheirParentsAndGroupsHoldCommands) {
  std::map<std::string, bool> seen;  // path -> is a group
  for (const auto& row : command_rows()) {
    const std::string path(row.path);
    EXPECT_FALSE(seen.count(path)) << "twice: " << path;
    if (auto space = path.rfind(' '); space != std::string::npos) {
      EXPECT_TRUE(seen.count(path.substr(0, space))) << path << " comes before its parent";
    }
    EXPECT_EQ(row.is_group(), row.args.define == nullptr && row.args.read == nullptr && !row.run) << path;
    seen[path] = row.is_group();
  }
  for (const auto& [path, group] : seen) {
    if (!group) continue;
    const Command* cmd = args_test::find_command(path);
    ASSERT_NE(cmd, nullptr) << path;
    EXPECT_TRUE(cmd->is_subcommand_required() && cmd->is_help_on_empty()) << path;
    EXPECT_TRUE(cmd->has_real_subcommands()) << path;
  }
}

TEST(CommandTable, ASubtreeIsBuiltFromTheRowsBelowItsPrefix) {
  Command team("team");
  define_command_rows(team, "team");
  team.finalize();
  std::vector<std::string> names;
  for (const auto& sub : team.subcommands()) names.push_back(sub->name());
  EXPECT_EQ(names, (std::vector<std::string>{"list", "show", "create", "update", "delete", "member", "help"}));
  const Command* member = team.find_subcommand("member");
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->about_text(), "Team members");
  EXPECT_NE(member->find_subcommand("remove"), nullptr);
}

std::vector<std::string> seen_labels;

Status label_body(const host_cmd::Label& label, CommandContext&) {
  seen_labels = label.labels;
  seen_labels.insert(seen_labels.begin(), label.host);
  return ok_status();
}

Result<uint8_t> show_body(const host_cmd::Ref&, CommandContext&) { return uint8_t{3}; }

bool context_body_ran = false;
Status context_body(CommandContext&) {
  context_body_ran = true;
  return ok_status();
}

TEST(CommandTable, BodiesReceiveTheirCommandsOptions) {
  // A body typed on the options of `host label` sees them, and one typed on
  // another command's options is a defect of the program, not a success.
  CommandContext ctx;
  const CommandOptions label = host_cmd::Label{"web-1", {"stage=prod", "old-"}};
  auto ran = body<label_body>.call(label, ctx);
  ASSERT_TRUE(ran.ok());
  EXPECT_EQ(*ran, 0);
  EXPECT_EQ(seen_labels, (std::vector<std::string>{"web-1", "stage=prod", "old-"}));

  const CommandOptions show = host_cmd::Ref{"web-1"};
  EXPECT_EQ(*body<show_body>.call(show, ctx), 3);
  auto mismatched = body<show_body>.call(label, ctx);
  ASSERT_FALSE(mismatched.ok());
  EXPECT_EQ(mismatched.error().display(), "a command body was handed the options of another command");

  // A body without options runs on nothing.
  EXPECT_EQ(*body<context_body>.call(CommandOptions(), ctx), 0);
  EXPECT_TRUE(context_body_ran);
  EXPECT_EQ(body<context_body>.options, nullptr);
  EXPECT_EQ(*body<show_body>.options, typeid(host_cmd::Ref));
}

TEST(CommandTable, ConversionFollowsTheChosenSubcommands) {
  // `agents` alone and `agents summary` are two commands of one level.
  auto agents = args_test::parse({"agents", "--sort", "-health"});
  ASSERT_TRUE(std::holds_alternative<Cli>(agents));
  EXPECT_EQ(std::get<Cli>(agents).row->path, "agents");
  auto summary = args_test::parse({"agents", "summary", "--by", "health"});
  ASSERT_TRUE(std::holds_alternative<Cli>(summary));
  EXPECT_EQ(std::get<Cli>(summary).row->path, "agents summary");

  ArgMatches none;
  EXPECT_EQ(match_command_at("team member", none).error().display(),
            "a subcommand is required but one was not provided");
}

}  // namespace
}  // namespace qm
