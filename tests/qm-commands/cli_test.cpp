#include "qm-commands/cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "qm-commands/cmds/preview.h"
#include "qm-commands/command_table.h"
#include "qm-commands/registry.h"
#include "qm-core/text.h"

namespace qm {
namespace {

constexpr std::string_view kLongVersion = "1.0.0-rc.2 (0123456789ab)";

ParseOutcome parse(const std::vector<std::string>& args) { return parse_command_line(args, kLongVersion); }

ParseExit exit_of(const ParseOutcome& outcome) {
  if (auto* e = std::get_if<ParseExit>(&outcome)) return *e;
  return ParseExit{"<parsed>", false};
}

Cli cli_of(const ParseOutcome& outcome) {
  if (auto* c = std::get_if<Cli>(&outcome)) return *c;
  ADD_FAILURE() << "not parsed: " << exit_of(outcome).text;
  return Cli{};
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QUILLCTL_CONTEXT"); }
  void TearDown() override { unsetenv("QUILLCTL_CONTEXT"); }
};

TEST_F(CliTest, ParserExits) {
  struct ExitCase {
    std::vector<std::string> args;
    bool to_stdout;
    std::string starts_with;
  };
  const std::vector<ExitCase> cases = {
      {{}, false, "Command-line client of the Quillmarsh management API\n\nUsage: quillctl [OPTIONS] <COMMAND>\n"},
      {{"host"}, false, "One host\n\nUsage: quillctl host [OPTIONS] <COMMAND>\n"},
      {{"tenant"}, false, "The tenant\n\nUsage: quillctl tenant [OPTIONS] <COMMAND>\n"},
      {{"context"}, false, "List or switch contexts\n"},
      {{"--help"}, true, "Command-line client of the Quillmarsh management API\n"},
      {{"help", "hosts"},
       true,
       "Hosts with their labels; also the way to test a selector\n\nUsage: quillctl hosts [OPTIONS]\n"},
      {{"hosts", "--help"}, true, "Hosts with their labels"},
      {{"help", "tenant", "show"}, true, "Limits and usage\n\nUsage: quillctl tenant show [OPTIONS]\n"},
      {{"--version"}, true, "quillctl 1.0.0-rc.2 (0123456789ab)\n"},
      {{"--context", "x"}, false, "error: 'quillctl' requires a subcommand but one was not provided"},
      {{"host", "-o", "json"}, false, "error: 'quillctl host' requires a subcommand"},
      {{"status", "extra"}, false, "error: unexpected argument 'extra' found"},
      {{"rebase", "x"}, false, "error: unexpected argument 'x' found"},
      {{"-o", "yaml", "status"},
       false,
       "error: invalid value 'yaml' for '--output <OUTPUT>'\n  [possible values: table, json]"},
      {{"--output", "JSON", "hosts"}, false, "error: invalid value 'JSON'"},
      {{"--no-wait", "--no-wait", "status"}, false, "error: the argument '--no-wait' cannot be used multiple times"},
      {{"login"}, false, "error: the following required arguments were not provided:\n  --server <SERVER>"},
      {{"login", "--server", "a", "--server", "b"}, false, "error: the argument '--server <SERVER>'"},
      {{"login", "--server", "a", "--ca-cert", ""}, false, "error: invalid value '' for '--ca-cert <FILE>'"},
      {{"login", "--server", "\xff"}, false, "error: invalid value"},
      {{"context", "use"}, false, "error: the following required arguments were not provided:\n  <NAME>"},
      {{"context", "use", "a", "b"}, false, "error: unexpected argument 'b' found"},
      {{"context", "list", "x"}, false, "error: unexpected argument 'x' found"},
      {{"commands", "--json", "--json"}, false, "error: the argument '--json' cannot be used multiple times"},
  };
  for (const auto& c : cases) {
    auto outcome = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome)) << c.starts_with;
    const ParseExit e = exit_of(outcome);
    EXPECT_EQ(e.to_stdout, c.to_stdout) << e.text;
    EXPECT_EQ(e.exit_code(), c.to_stdout ? 0 : 2);
    EXPECT_EQ(e.text.substr(0, c.starts_with.size()), c.starts_with) << e.text;
  }
}

TEST_F(CliTest, RootHelpListsTheTopLevelCommandsInOrder) {
  std::string help = exit_of(parse({"--help"})).text;
  const std::vector<std::string> names = {
      "login",        "context", "commands", "spec",           "status",          "diff",     "log",
      "restore",      "rebase",  "validate", "render",         "explain",         "impact",   "changeset",
      "hosts",        "host",    "agents",   "agent",          "placements",      "releases", "rollout",
      "pin",          "secret",  "journey",  "telegraf-parse", "vector-vrl",      "mib",      "import",
      "catalog",      "user",    "team",     "role-binding",   "service-account", "token",    "enrollment-token",
      "trust-anchor", "zone",    "audit",    "assistant",      "tenant",          "platform", "help"};
  size_t at = help.find("Commands:\n");
  ASSERT_NE(at, std::string::npos);
  for (const auto& name : names) {
    size_t next = help.find("\n  " + name + " ", at);
    ASSERT_NE(next, std::string::npos) << name;
    at = next + 1;
  }
  EXPECT_NE(help.find("L0\u2013L2 diagnostics of the base plus the overlay"), std::string::npos);
  EXPECT_NE(help.find("  -V, --version"), std::string::npos);
}

// The parse as it was before the tree grew along the words: every command
// defined up front.
ParseOutcome parse_with_whole_tree(const std::vector<std::string>& args) {
  Command root = cli_command();
  root.version(std::string(kLongVersion));
  root.finalize(no_env);
  auto parsed = parse_args(root, args);
  if (auto* stop = std::get_if<ParseExit>(&parsed)) return *stop;
  auto cli = extract_cli(std::get<ArgMatches>(parsed));
  if (!cli.ok()) return ParseExit{format_parse_error(root, cli.error().display()), false};
  return std::move(cli).value();
}

// A command line parsed with only its own path defined gives what the whole
// tree gives: the same text and stream, or the same command and globals.
TEST_F(CliTest, EveryCommandLineParsesAsWithTheWholeTree) {
  const std::vector<std::vector<std::string>> tails = {
      {}, {"--help"}, {"-h"}, {"help"}, {"--bogus"}, {"x", "y"}, {"-o", "json"}, {"--no-wait", "help", "x"}, {"-o"},
  };
  for (const auto& row : command_rows()) {
    std::vector<std::string> words;
    for (size_t at = 0; at <= row.path.size();) {
      size_t space = std::min(row.path.find(' ', at), row.path.size());
      words.emplace_back(row.path.substr(at, space - at));
      at = space + 1;
    }
    std::vector<std::vector<std::string>> lines;
    for (const auto& tail : tails) {
      lines.push_back(words);
      lines.back().insert(lines.back().end(), tail.begin(), tail.end());
    }
    lines.push_back(words);
    lines.back().insert(lines.back().begin(), "help");
    // A leading option: the tree grows one reached command at a time.
    lines.push_back(words);
    lines.back().insert(lines.back().begin(), {"-o", "json"});
    lines.back().push_back("--help");
    for (const auto& args : lines) {
      const std::string line = join(args, " ");
      ParseOutcome lazy = parse_command_line(args, kLongVersion, no_env);
      ParseOutcome whole = parse_with_whole_tree(args);
      ASSERT_EQ(lazy.index(), whole.index()) << line;
      if (const auto* stop = std::get_if<ParseExit>(&whole)) {
        EXPECT_EQ(std::get<ParseExit>(lazy).text, stop->text) << line;
        EXPECT_EQ(std::get<ParseExit>(lazy).to_stdout, stop->to_stdout) << line;
        continue;
      }
      const Cli& expected = std::get<Cli>(whole);
      const Cli& got = std::get<Cli>(lazy);
      EXPECT_EQ(got.row, expected.row) << line;
      EXPECT_EQ(got.global.output, expected.global.output) << line;
      EXPECT_EQ(got.global.no_wait, expected.global.no_wait) << line;
    }
  }
}

TEST_F(CliTest, GroupsRequireASubcommandAndShowHelpWhenEmpty) {
  Command root = cli_command();
  root.finalize();
  const std::vector<std::string> groups = {
      "context",         "spec",    "changeset",        "host",         "agent", "rollout", "pin",
      "secret",          "journey", "import",           "catalog",      "user",  "team",    "role-binding",
      "service-account", "token",   "enrollment-token", "trust-anchor", "zone",  "audit",   "assistant",
      "tenant",          "platform"};
  size_t count = 0;
  for (const auto& sub : root.subcommands()) {
    if (sub->is_help_command()) continue;
    bool expected = std::find(groups.begin(), groups.end(), sub->name()) != groups.end();
    EXPECT_EQ(sub->is_subcommand_required(), expected) << sub->name();
    EXPECT_EQ(sub->is_help_on_empty(), expected) << sub->name();
    ++count;
  }
  EXPECT_EQ(count, 41u);
  EXPECT_TRUE(root.is_subcommand_required());
  EXPECT_TRUE(root.is_help_on_empty());
  EXPECT_EQ(root.version_text(), "1.0.0-rc.2");
  EXPECT_NE(root.find_group("Cli"), nullptr);
  EXPECT_EQ(root.find_group("Global")->members, (std::vector<std::string>{"output", "no_wait", "context"}));
}

TEST_F(CliTest, GlobalOptions) {
  const Cli& plain = cli_of(parse({"status"}));
  EXPECT_EQ(plain.global.output, OutputFormat::Table);
  EXPECT_FALSE(plain.global.no_wait);
  EXPECT_FALSE(plain.global.context.has_value());
  EXPECT_EQ(plain.row->path, "status");

  auto before = parse({"-o", "json", "hosts"});
  auto after = parse({"hosts", "-o", "json"});
  EXPECT_EQ(cli_of(before).global.output, OutputFormat::Json);
  EXPECT_EQ(cli_of(after).global.output, OutputFormat::Json);
  EXPECT_EQ(cli_of(after).row->path, "hosts");

  const Cli& no_wait = cli_of(parse({"placements", "--no-wait"}));
  EXPECT_TRUE(no_wait.global.no_wait);
  EXPECT_EQ(no_wait.row->path, "placements");
}

TEST_F(CliTest, ContextFallsBackToTheEnvironment) {
  setenv("QUILLCTL_CONTEXT", "staging", 1);
  EXPECT_EQ(cli_of(parse({"status"})).global.context, "staging");
  EXPECT_EQ(cli_of(parse({"--context", "prod", "status"})).global.context, "prod");
  EXPECT_EQ(cli_of(parse({"status", "--context", "prod"})).global.context, "prod");
  // Still help-as-error: the environment is no argument.
  EXPECT_FALSE(exit_of(parse({})).to_stdout);
  EXPECT_NE(exit_of(parse({"--help"})).text.find("[env: QUILLCTL_CONTEXT=staging]"), std::string::npos);
}

TEST_F(CliTest, CommandLinesReachTheirRows) {
  const auto validate = *cli_of(parse({"validate", "b.toml", "a.toml"})).options_as<ValidateArgs>();
  EXPECT_EQ(validate.paths, (std::vector<std::string>{"b.toml", "a.toml"}));
  EXPECT_TRUE(cli_of(parse({"validate"})).options_as<ValidateArgs>()->paths.empty());

  EXPECT_EQ(cli_of(parse({"tenant", "show"})).row->path, "tenant show");
  EXPECT_EQ(cli_of(parse({"agents"})).row->path, "agents");
  EXPECT_EQ(cli_of(parse({"rebase"})).row->path, "rebase");
  EXPECT_EQ(cli_of(parse({"releases"})).row->path, "releases");
}

TEST_F(CliTest, ConversionFailuresAreReportedLikeParserErrors) {
  ArgMatches empty;
  EXPECT_EQ(match_command_at("", empty).error().display(), "a subcommand is required but one was not provided");
  EXPECT_EQ(extract_global_args(empty).error().display(), "the following required argument was not provided: output");
  EXPECT_EQ(match_command_at("login", empty).error().display(),
            "the following required argument was not provided: server");
  EXPECT_EQ(match_command_at("context", empty).error().display(), "a subcommand is required but one was not provided");
  EXPECT_EQ(match_command_at("commands", empty).error().display(),
            "the following required argument was not provided: json");
}

TEST_F(CliTest, RegistryGlobalArguments) {
  setenv("QUILLCTL_CONTEXT", "staging", 1);  // the fallback never becomes a default
  Command root = cli_command();
  root.finalize();
  auto globals = collect_registry_global_args(root.args());
  ASSERT_EQ(globals.size(), 3u);

  EXPECT_EQ(globals[0].name, "output");
  EXPECT_EQ(globals[0].long_name, "output");
  EXPECT_EQ(globals[0].short_name, 'o');
  EXPECT_TRUE(globals[0].takes_value);
  EXPECT_EQ(globals[0].values, (std::vector<std::string>{"table", "json"}));
  EXPECT_EQ(globals[0].default_value, "table");
  EXPECT_EQ(globals[0].help, "Output format: tables for people, or the API response unchanged");

  EXPECT_EQ(globals[1].name, "no_wait");
  EXPECT_EQ(globals[1].long_name, "no-wait");
  EXPECT_FALSE(globals[1].short_name.has_value());
  EXPECT_FALSE(globals[1].takes_value);
  EXPECT_TRUE(globals[1].values.empty());
  EXPECT_EQ(globals[1].default_value, "false");
  EXPECT_EQ(globals[1].help, "Print the operation id instead of waiting for long operations");

  EXPECT_EQ(globals[2].name, "context");
  EXPECT_EQ(globals[2].long_name, "context");
  EXPECT_FALSE(globals[2].short_name.has_value());
  EXPECT_TRUE(globals[2].takes_value);
  EXPECT_TRUE(globals[2].values.empty());
  EXPECT_FALSE(globals[2].default_value.has_value());
  EXPECT_EQ(globals[2].help, "Context to use instead of the current one");

  for (const auto& g : globals) {
    EXPECT_FALSE(g.positional);
    EXPECT_FALSE(g.required);
    EXPECT_FALSE(g.multiple);
  }
}

TEST_F(CliTest, RegistryCommandArguments) {
  Command root = cli_command();
  root.finalize();
  EXPECT_TRUE(collect_registry_args(root.find_subcommand("status")->args()).empty());

  auto commands = collect_registry_args(root.find_subcommand("commands")->args());
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].name, "json");
  EXPECT_EQ(commands[1].name, "assistant");
  for (const auto& a : commands) {
    EXPECT_EQ(a.long_name, a.name);
    EXPECT_FALSE(a.short_name || a.positional || a.required || a.takes_value || a.multiple);
    EXPECT_EQ(a.default_value, "false");
  }
  EXPECT_EQ(commands[0].help, "Print the registry as JSON (for the browser assistant)");

  auto login = collect_registry_args(root.find_subcommand("login")->args());
  ASSERT_EQ(login.size(), 3u);
  EXPECT_EQ(login[0].name, "server");
  EXPECT_TRUE(login[0].required);
  EXPECT_EQ(login[2].name, "ca_cert");
  EXPECT_EQ(login[2].long_name, "ca-cert");

  auto use = collect_registry_args(root.find_subcommand("context")->find_subcommand("use")->args());
  ASSERT_EQ(use.size(), 1u);
  EXPECT_TRUE(use[0].positional);
  EXPECT_FALSE(use[0].long_name.has_value());
  EXPECT_TRUE(use[0].required);

  auto validate = collect_registry_args(root.find_subcommand("validate")->args());
  ASSERT_EQ(validate.size(), 1u);
  EXPECT_TRUE(validate[0].multiple);
  EXPECT_EQ(root.find_subcommand("validate")->usage(), "quillctl validate [OPTIONS] [PATHS]...");

  EXPECT_EQ(possible_value_names(review_decision_names()), (std::vector<std::string>{"approve", "reject", "comment"}));
  EXPECT_EQ(enroll_agent_names(), (std::vector<std::string>{"telegraf", "vector", "helper"}));
  EXPECT_EQ(agent_kind_value_names(),
            (std::vector<std::string>{"telegraf", "elastic-agent", "quillmarsh-agent", "vector"}));
}

TEST_F(CliTest, RootUsageAndRepeatedBuilds) {
  Command first = cli_command();
  first.finalize();
  Command second = cli_command();
  second.finalize();
  EXPECT_EQ(first.usage(), "quillctl [OPTIONS] <COMMAND>");
  EXPECT_EQ(first.help_text(), second.help_text());
}

}  // namespace
}  // namespace qm
