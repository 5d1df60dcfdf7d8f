#include "qm-argparse/argparse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "qm-core/text.h"

namespace qm {
namespace {

const std::vector<std::string>& formats() {
  static const std::vector<std::string> names = {"table", "json"};
  return names;
}
const std::vector<std::string>& kinds() {
  static const std::vector<std::string> names = {"telegraf", "vector", "helper"};
  return names;
}

// A small tree with every feature of the engine.
Command toy_tree() {
  Command root("quillctl");
  root.about("Toy root");
  root.option("output").short_name('o').value_enum(formats()).default_value("table").global().help("Output format");
  root.flag("no_wait").global().help("Do not wait");
  root.option("context").env("TOY_CONTEXT").global().help("Context to use");
  root.subcommand_required().help_on_empty().version("9.9.9 (abc)");

  Command& run = root.subcommand("run").about("Run things");
  run.group("RunArgs", {"x", "y"});
  run.option("x").i64();
  run.option("y").i64().allow_hyphen_values();
  run.option("count").u64();
  run.option("by").value_delimiter(',');
  run.option("acting_as").long_name("as").one_or_more_values();
  run.option("name");
  run.option("file").path();
  run.option("tag").multiple();
  run.option("message").short_name('m');
  run.flag("stat").short_name('s');
  run.positional("items").multiple();

  Command& pick = root.subcommand("pick").about("Pick one");
  pick.positional("kind").value_enum(kinds()).required();
  pick.flag("desired").group("which");
  pick.flag("served").group("which");
  pick.option("user").required().group("subject");
  pick.option("team").required().group("subject");
  pick.option("cert").path().requires_arg("key");
  pick.option("key").path().requires_arg("cert");
  pick.option("url").conflicts_with("app");
  pick.option("app");
  pick.option("token").env("TOY_TOKEN", false);
  pick.option("agent_url").env("TOY_AGENT_URL");

  Command& grp = root.subcommand("grp").about("A group");
  grp.subcommand_required().help_on_empty();
  grp.subcommand("show").about("Show one").positional("host").required();
  grp.subcommand("list").about("List them");

  Command& agents = root.subcommand("agents").about("Agent instances");
  agents.option("sort").allow_hyphen_values().help("Order");
  agents.args_exclude_subcommands();
  agents.subcommand("summary").about("Counts").option("by").value_delimiter(',').required();

  // A command whose users may type a secret in the wrong place.
  Command& vault = root.subcommand("vault").about("Keep a secret");
  vault.redact_unexpected_words();
  vault.positional("name").required();
  vault.positional("kind").value_enum(kinds());
  vault.option("level").u64().max_u64(10);
  vault.option("since").i64();
  vault.option("note");
  vault.option("from").path();
  vault.option("mode").value_enum(formats());

  root.subcommand("status").about("Status");
  root.finalize();
  return root;
}

// Sets environment variables for one test and removes them afterwards.
class ScopedEnv {
 public:
  explicit ScopedEnv(std::map<std::string, std::string> vars) : vars_(std::move(vars)) {
    for (const auto& [k, v] : vars_) setenv(k.c_str(), v.c_str(), 1);
  }
  ~ScopedEnv() {
    for (const auto& [k, v] : vars_) unsetenv(k.c_str());
  }

 private:
  std::map<std::string, std::string> vars_;
};

std::variant<ArgMatches, ParseExit> parse_toy(const std::vector<std::string>& args,
                                              std::map<std::string, std::string> env = {}) {
  ScopedEnv scoped(std::move(env));
  Command root = toy_tree();
  return parse_args(root, args);
}

// The matches of the deepest chosen command.
const ArgMatches& leaf(const ArgMatches& root) {
  const ArgMatches* m = &root;
  while (m->subcommand()) m = m->subcommand()->matches.get();
  return *m;
}

std::string exit_text(const std::variant<ArgMatches, ParseExit>& r) {
  if (auto* e = std::get_if<ParseExit>(&r)) return e->text;
  return "<parsed>";
}

struct ValueCase {
  std::vector<std::string> args;
  std::string id;  // read from the deepest command, or from the root when global
  std::vector<std::string> values;
};

TEST(ArgParse, AcceptedValuesKeepCommandLineOrder) {
  const std::vector<ValueCase> cases = {
      {{"run", "--x=-1"}, "x", {"-1"}},
      {{"run", "--x", "+7"}, "x", {"+7"}},
      {{"run", "--y", "-5"}, "y", {"-5"}},
      {{"run", "--by", "a,b", "--by", "c"}, "by", {"a", "b", "c"}},
      {{"run", "--by", "a,,b"}, "by", {"a", "", "b"}},
      {{"run", "--as", "ops", "sre", "--as", "db"}, "acting_as", {"ops", "sre", "db"}},
      {{"run", "--tag", "x,y", "--tag", "z"}, "tag", {"x,y", "z"}},
      {{"run", "b", "--stat", "a", "-"}, "items", {"b", "a", "-"}},
      {{"run", "--", "-x", "--stat"}, "items", {"-x", "--stat"}},
      {{"run", "--name="}, "name", {""}},
      {{"run", "-mhello"}, "message", {"hello"}},
      {{"run", "-m=hi"}, "message", {"hi"}},
      {{"run", "-sm", "x"}, "message", {"x"}},
      {{"run", "--file", "a\xff.toml"}, "file", {"a\xff.toml"}},
      {{"run", "--count", "0"}, "count", {"0"}},
      {{"run", "--count", "18446744073709551615"}, "count", {"18446744073709551615"}},
      {{"run", "--count", "+5"}, "count", {"+5"}},
      {{"pick", "vector", "--user", "u"}, "kind", {"vector"}},
      {{"agents", "--sort", "-last_seen_at"}, "sort", {"-last_seen_at"}},
  };
  for (const auto& c : cases) {
    auto r = parse_toy(c.args);
    ASSERT_TRUE(std::holds_alternative<ArgMatches>(r)) << c.args.back() << ": " << exit_text(r);
    EXPECT_EQ(leaf(std::get<ArgMatches>(r)).raw_values(c.id), c.values) << c.args.back();
  }
}

TEST(ArgParse, GlobalOptionsAreReadAtTheRootWhereverGiven) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-o", "json", "run"}, {"run", "-o", "json"}, {"run", "--output=json"}, {"--output", "json", "run"}}) {
    auto r = parse_toy(args);
    ASSERT_TRUE(std::holds_alternative<ArgMatches>(r)) << exit_text(r);
    const ArgMatches& root = std::get<ArgMatches>(r);
    EXPECT_EQ(root.raw_values("output"), std::vector<std::string>{"json"});
    EXPECT_EQ(root.value_source("output"), ValueSource::CommandLine);
    EXPECT_FALSE(leaf(root).contains("output"));
  }
  auto r = parse_toy({"run"});
  const ArgMatches& root = std::get<ArgMatches>(r);
  EXPECT_EQ(root.raw_values("output"), std::vector<std::string>{"table"});
  EXPECT_EQ(root.value_source("output"), ValueSource::Default);
  EXPECT_EQ(root.get_flag("no_wait").value(), false);
}

struct RejectCase {
  std::vector<std::string> args;
  std::string message;  // part of the error text
};

TEST(ArgParse, RejectedCommandLinesGoToStandardErrorWithExitTwo) {
  const std::vector<RejectCase> cases = {
      {{"run", "--x", "-1"}, "a value is required for '--x <X>' but none was supplied"},
      {{"run", "--x"}, "a value is required for '--x <X>'"},
      {{"run", "--name", "--stat"}, "a value is required for '--name <NAME>'"},
      {{"run", "--x", "1e3"}, "invalid value '1e3' for '--x <X>': invalid digit found in string"},
      {{"run", "--x=9223372036854775808"}, "number too large to fit in target type"},
      {{"run", "--x=-9223372036854775809"}, "number too small to fit in target type"},
      {{"run", "--x="}, "cannot parse integer from empty string"},
      {{"run", "--x=-"}, "invalid digit found in string"},
      {{"run", "--x", "0x10"}, "invalid value '0x10'"},
      {{"run", "--count=-1"}, "invalid value '-1' for '--count <COUNT>'"},
      {{"run", "--count", "0x10"}, "invalid value '0x10'"},
      {{"run", "--count", " 5"}, "invalid value ' 5'"},
      {{"run", "--count", "5 "}, "invalid value '5 '"},
      {{"run", "--count", "18446744073709551616"}, "number too large to fit in target type"},
      {{"run", "--stat", "--stat"}, "the argument '--stat' cannot be used multiple times"},
      {{"run", "-ss"}, "the argument '--stat' cannot be used multiple times"},
      {{"run", "--stat=false"}, "unexpected value 'false' for '--stat' found"},
      {{"run", "--name", "a", "--name", "b"}, "the argument '--name <NAME>' cannot be used multiple times"},
      {{"-o", "json", "run", "-o", "json"}, "the argument '--output <OUTPUT>' cannot be used multiple times"},
      {{"--no-wait", "run", "--no-wait"}, "the argument '--no-wait' cannot be used multiple times"},
      {{"run", "--name", "a\xff"}, "invalid value 'a\xEF\xBF\xBD' for '--name <NAME>': invalid UTF-8"},
      {{"run", "a\xc0\x80"}, "invalid UTF-8"},
      {{"run", "--file", ""}, "invalid value '' for '--file <FILE>': a path may not be empty"},
      {{"run", "--bogus"}, "unexpected argument '--bogus' found"},
      {{"run", "-5"}, "unexpected argument '-5' found"},
      {{"-o", "yaml", "run"}, "invalid value 'yaml' for '--output <OUTPUT>'\n  [possible values: table, json]"},
      {{"-o", "JSON", "run"}, "tip: a similar value exists: 'json'"},
      {{"status", "extra"}, "unexpected argument 'extra' found"},
      {{"nope"}, "unrecognized subcommand 'nope'"},
      {{"stats"}, "tip: a similar subcommand exists: 'status'"},
      {{"pick", "elastic", "--user", "u"}, "[possible values: telegraf, vector, helper]"},
      {{"pick", "vector", "--user", "u", "--team", "t"},
       "the argument '--team <TEAM>' cannot be used with '--user <USER>'"},
      {{"pick", "vector"}, "the following required arguments were not provided:\n  --user <USER>\n  --team <TEAM>"},
      {{"pick", "--user", "u"}, "the following required arguments were not provided:\n  <KIND>"},
      {{"pick", "vector", "--user", "u", "--desired", "--served"},
       "the argument '--served' cannot be used with '--desired'"},
      {{"pick", "vector", "--user", "u", "--cert", "c"},
       "the following required arguments were not provided:\n  --key <KEY>"},
      {{"pick", "vector", "--user", "u", "--key", "k"}, "--cert <CERT>"},
      {{"pick", "vector", "--user", "u", "--url", "x", "--app", "y"},
       "the argument '--app <APP>' cannot be used with '--url <URL>'"},
      {{"grp", "-o", "json"},
       "'quillctl grp' requires a subcommand but one was not provided\n  [subcommands: show, list, help]"},
      {{"--context", "x"}, "'quillctl' requires a subcommand but one was not provided"},
      {{"grp", "show"}, "the following required arguments were not provided:\n  <HOST>"},
      {{"grp", "show", "a", "b"}, "unexpected argument 'b' found"},
      {{"grp", "nope"}, "unrecognized subcommand 'nope'"},
      {{"agents", "--sort", "x", "summary"}, "unexpected argument 'summary' found"},
      {{"agents", "-o", "json", "summary"}, "unexpected argument 'summary' found"},
      {{"agents", "summary"}, "the following required arguments were not provided:\n  --by <BY>"},
      {{"agents", "summary", "--sort", "x", "--by", "a"}, "unexpected argument '--sort' found"},
      {{"run", "-V"}, "unexpected argument '-V' found"},
      {{"help", "nope"}, "unrecognized subcommand 'nope'"},
      {{std::string(100000, 's')}, "unrecognized subcommand 'sss"},
      {{"-o", std::string(100000, 'j'), "run"}, "[possible values: table, json]"},
  };
  for (const auto& c : cases) {
    auto r = parse_toy(c.args);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(r)) << "accepted: " << c.message;
    const ParseExit& e = std::get<ParseExit>(r);
    EXPECT_FALSE(e.to_stdout) << c.message;
    EXPECT_EQ(e.exit_code(), 2);
    EXPECT_EQ(e.text.rfind("error: ", 0), 0u) << e.text;
    EXPECT_NE(e.text.find(c.message), std::string::npos) << "want: " << c.message << "\ngot: " << e.text;
    EXPECT_NE(e.text.find("\n\nUsage: quillctl"), std::string::npos) << e.text;
    EXPECT_NE(e.text.find("For more information, try '--help'.\n"), std::string::npos) << e.text;
  }
}

// A command that hides stray words quotes no value back, whichever argument
// took it: a secret typed after the wrong option is still a secret.
TEST(ArgParse, ACommandThatHidesStrayWordsNamesNoValue) {
  const std::vector<RejectCase> cases = {
      {{"vault", "n", "-o", "SECRET"}, "invalid value for '--output <OUTPUT>'\n  [possible values: table, json]"},
      {{"vault", "n", "--output=SECRET"}, "invalid value for '--output <OUTPUT>'"},
      {{"vault", "n", "-oSECRET"}, "invalid value for '--output <OUTPUT>'"},
      {{"vault", "n", "-o", "jsoN-SECRET"}, "invalid value for '--output <OUTPUT>'"},
      {{"vault", "n", "--mode", "SECRET"}, "invalid value for '--mode <MODE>'\n  [possible values: table, json]"},
      {{"vault", "n", "SECRET"}, "invalid value for '<KIND>'\n  [possible values: telegraf, vector, helper]"},
      {{"vault", "n", "--level", "SECRET"}, "invalid value for '--level <LEVEL>': invalid digit found in string"},
      {{"vault", "n", "--level", "99999999999"}, "invalid value for '--level <LEVEL>': not in 0..=10"},
      {{"vault", "n", "--since", "SECRET"}, "invalid value for '--since <SINCE>': invalid digit found in string"},
      {{"vault", "n", "--note", "SECRET\xff"}, "invalid value for '--note <NOTE>': invalid UTF-8"},
      {{"vault", "n", "--from", ""}, "invalid value for '--from <FROM>': a path may not be empty"},
      {{"vault", "n", "telegraf", "SECRET"}, "unexpected argument found (not shown: it may be a secret)"},
      {{"vault", "n", "--no-wait=SECRET"}, "unexpected value for '--no-wait' found (not shown: it may be a secret)"},
  };
  for (const auto& c : cases) {
    auto r = parse_toy(c.args);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(r)) << "accepted: " << c.message;
    const ParseExit& e = std::get<ParseExit>(r);
    EXPECT_EQ(e.exit_code(), 2);
    EXPECT_NE(e.text.find("error: " + c.message), std::string::npos) << "want: " << c.message << "\ngot: " << e.text;
    EXPECT_EQ(e.text.find("SECRET"), std::string::npos) << e.text;
    EXPECT_EQ(e.text.find("99999999999"), std::string::npos) << e.text;
    EXPECT_EQ(e.text.find("tip:"), std::string::npos) << e.text;
  }
  // Elsewhere the value is still named, with its suggestion.
  auto named = parse_toy({"run", "-o", "jsoN"});
  EXPECT_NE(exit_text(named).find("invalid value 'jsoN' for '--output <OUTPUT>'"), std::string::npos)
      << exit_text(named);
  EXPECT_NE(exit_text(named).find("tip: a similar value exists: 'json'"), std::string::npos);
}

TEST(ArgParse, ExclusiveRequiredGroupAcceptsEitherMember) {
  for (const auto& who : {"--user", "--team"}) {
    auto r = parse_toy({"pick", "telegraf", who, "x"});
    EXPECT_TRUE(std::holds_alternative<ArgMatches>(r)) << exit_text(r);
  }
  auto both = parse_toy({"pick", "telegraf", "--user", "u", "--cert", "c", "--key", "k"});
  ASSERT_TRUE(std::holds_alternative<ArgMatches>(both)) << exit_text(both);
  EXPECT_EQ(leaf(std::get<ArgMatches>(both)).get_path("cert"), std::filesystem::path("c"));
}

TEST(ArgParse, EnvironmentFallbackIsUsedWhenAbsentAndBeatenByTheOption) {
  auto from_env = parse_toy({"run"}, {{"TOY_CONTEXT", "staging"}});
  const ArgMatches& root = std::get<ArgMatches>(from_env);
  EXPECT_EQ(root.get_text("context"), "staging");
  EXPECT_EQ(root.value_source("context"), ValueSource::Env);

  auto given = parse_toy({"run", "--context", "prod"}, {{"TOY_CONTEXT", "staging"}});
  EXPECT_EQ(std::get<ArgMatches>(given).get_text("context"), "prod");

  auto none = parse_toy({"run"});
  EXPECT_FALSE(std::get<ArgMatches>(none).contains("context"));

  auto empty = parse_toy({"run"}, {{"TOY_CONTEXT", ""}});
  EXPECT_FALSE(std::get<ArgMatches>(empty).contains("context"));
}

TEST(ArgParse, EnvironmentValueTakenAsGivenButStillChecked) {
  auto r = parse_toy({"pick", "helper", "--team", "t"}, {{"TOY_TOKEN", "tok_secret"}});
  ASSERT_TRUE(std::holds_alternative<ArgMatches>(r)) << exit_text(r);
  EXPECT_EQ(leaf(std::get<ArgMatches>(r)).get_text("token"), "tok_secret");
  auto bad = parse_toy({"pick", "helper", "--team", "t"}, {{"TOY_TOKEN", "\xff"}});
  EXPECT_NE(exit_text(bad).find("invalid UTF-8"), std::string::npos);
}

TEST(ArgParse, HelpAndVersion) {
  struct HelpCase {
    std::vector<std::string> args;
    bool to_stdout;
    std::string starts_with;
  };
  const std::vector<HelpCase> cases = {
      {{}, false, "Toy root\n\nUsage: quillctl [OPTIONS] <COMMAND>\n"},
      {{"--help"}, true, "Toy root\n\nUsage: quillctl [OPTIONS] <COMMAND>\n"},
      {{"-h"}, true, "Toy root\n"},
      {{"help"}, true, "Toy root\n"},
      {{"grp"}, false, "A group\n\nUsage: quillctl grp [OPTIONS] <COMMAND>\n"},
      {{"-o", "json", "grp"}, false, "A group\n"},
      {{"help", "grp"}, true, "A group\n"},
      {{"help", "grp", "show"}, true, "Show one\n\nUsage: quillctl grp show [OPTIONS] <HOST>\n"},
      {{"grp", "help", "show"}, true, "Show one\n"},
      {{"run", "--help"}, true, "Run things\n\nUsage: quillctl run [OPTIONS] [ITEMS]...\n"},
      {{"run", "--name", "x", "-h"}, true, "Run things\n"},
      {{"--version"}, true, "quillctl 9.9.9 (abc)\n"},
      {{"-V"}, true, "quillctl 9.9.9 (abc)\n"},
  };
  for (const auto& c : cases) {
    auto r = parse_toy(c.args);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(r));
    const ParseExit& e = std::get<ParseExit>(r);
    EXPECT_EQ(e.to_stdout, c.to_stdout) << e.text;
    EXPECT_EQ(e.exit_code(), c.to_stdout ? 0 : 2);
    EXPECT_EQ(e.text.substr(0, c.starts_with.size()), c.starts_with) << e.text;
  }
  // The environment does not count as an argument of the root.
  auto env_only = parse_toy({}, {{"TOY_CONTEXT", "x"}});
  EXPECT_FALSE(std::get<ParseExit>(env_only).to_stdout);
}

TEST(ArgParse, HelpListsCommandsOptionsDefaultsPossibleValuesAndEnvironment) {
  ScopedEnv env({{"TOY_CONTEXT", "staging"}, {"TOY_TOKEN", "tok_secret"}, {"TOY_AGENT_URL", "https://a:8444"}});
  Command root = toy_tree();
  std::string root_help = root.help_text();
  EXPECT_NE(root_help.find("Commands:\n  run     Run things\n"), std::string::npos) << root_help;
  EXPECT_NE(root_help.find("  help    Print this message or the help of the given subcommand(s)\n"), std::string::npos);
  EXPECT_NE(
      root_help.find("  -o, --output <OUTPUT>    Output format [default: table] [possible values: table, json]\n"),
      std::string::npos)
      << root_help;
  EXPECT_NE(root_help.find("      --no-wait            Do not wait\n"), std::string::npos) << root_help;
  EXPECT_NE(root_help.find("Context to use [env: TOY_CONTEXT=staging]\n"), std::string::npos);
  EXPECT_NE(root_help.find("  -V, --version            Print version\n"), std::string::npos);

  std::string pick_help = root.find_subcommand("pick")->help_text();
  EXPECT_NE(pick_help.find("Arguments:\n  <KIND>  [possible values: telegraf, vector, helper]\n"), std::string::npos)
      << pick_help;
  EXPECT_NE(pick_help.find("[env: TOY_TOKEN]\n"), std::string::npos);
  EXPECT_EQ(pick_help.find("tok_secret"), std::string::npos);
  EXPECT_NE(pick_help.find("[env: TOY_AGENT_URL=https://a:8444]"), std::string::npos);
  // Propagated globals are accepted and shown below the root; -V is not.
  EXPECT_NE(pick_help.find("--output <OUTPUT>"), std::string::npos);
  EXPECT_EQ(pick_help.find("--version"), std::string::npos);
}

TEST(ArgParse, UsageLines) {
  Command root = toy_tree();
  EXPECT_EQ(root.usage(), "quillctl [OPTIONS] <COMMAND>");
  EXPECT_EQ(root.find_subcommand("run")->usage(), "quillctl run [OPTIONS] [ITEMS]...");
  EXPECT_EQ(root.find_subcommand("pick")->usage(), "quillctl pick [OPTIONS] <--user <USER>|--team <TEAM>> <KIND>");
  EXPECT_EQ(root.find_subcommand("grp")->find_subcommand("show")->usage(), "quillctl grp show [OPTIONS] <HOST>");
  EXPECT_EQ(root.find_subcommand("agents")->usage(), "quillctl agents [OPTIONS]\n       quillctl agents <COMMAND>");
  EXPECT_EQ(root.find_subcommand("agents")->find_subcommand("summary")->usage(),
            "quillctl agents summary [OPTIONS] --by <BY>");
  EXPECT_EQ(root.find_subcommand("status")->usage(), "quillctl status [OPTIONS]");
}

TEST(ArgParse, FinishedTreeCanBeReadBack) {
  Command root = toy_tree();
  // The root's own arguments, then help and version.
  std::vector<std::string> root_ids;
  for (const auto& a : root.args()) root_ids.push_back(a.id());
  EXPECT_EQ(root_ids, (std::vector<std::string>{"output", "no_wait", "context", "help", "version"}));
  // A subcommand: its own arguments, the propagated globals, then help.
  const Command& status = *root.find_subcommand("status");
  std::vector<std::string> ids;
  for (const auto& a : status.args()) ids.push_back(a.id());
  EXPECT_EQ(ids, (std::vector<std::string>{"output", "no_wait", "context", "help"}));
  EXPECT_TRUE(status.args()[0].is_global());
  EXPECT_EQ(status.args()[3].action(), ArgAction::Help);
  EXPECT_EQ(status.path(), "quillctl status");
  // Flags default to "false"; the help subcommand closes every command list.
  EXPECT_EQ(root.find_arg("no_wait")->default_values(), std::vector<std::string>{"false"});
  EXPECT_TRUE(root.subcommands().back()->is_help_command());
  EXPECT_EQ(status.subcommands().size(), 0u);
  // Implicit groups admit at most one member; declared groups constrain nothing.
  const ArgGroup* which = root.find_subcommand("pick")->find_group("which");
  ASSERT_NE(which, nullptr);
  EXPECT_FALSE(which->multiple);
  EXPECT_EQ(which->members, (std::vector<std::string>{"desired", "served"}));
  EXPECT_TRUE(root.find_subcommand("run")->find_group("RunArgs")->multiple);
  const Arg& as = *root.find_subcommand("run")->find_arg("acting_as");
  EXPECT_EQ(as.long_name(), "as");
  EXPECT_EQ(as.value_name(), "ACTING_AS");
  EXPECT_EQ(as.action(), ArgAction::Append);
  // Finalizing twice changes nothing.
  root.finalize();
  EXPECT_EQ(root.args().size(), 5u);
}

TEST(ArgParse, TypedReads) {
  auto r = parse_toy({"run", "--x=-9223372036854775808", "--count", "010", "--file", "f", "--stat", "--by", "a,b"});
  ASSERT_TRUE(std::holds_alternative<ArgMatches>(r)) << exit_text(r);
  const ArgMatches& m = leaf(std::get<ArgMatches>(r));
  EXPECT_EQ(m.get_i64("x"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(m.get_u64("count"), 10u);  // decimal, never octal
  EXPECT_EQ(m.get_path("file"), std::filesystem::path("f"));
  EXPECT_EQ(m.get_flag("stat").value(), true);
  EXPECT_EQ(m.get_texts("by"), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(m.get_i64("y").has_value());
  EXPECT_EQ(m.required_i64("y").error().display(), "the following required argument was not provided: y");
  EXPECT_TRUE(m.get_texts("tag").empty());

  auto p = parse_toy({"pick", "helper", "--user", "u"});
  enum class Kind { Telegraf, Vector, Helper };
  EXPECT_EQ(leaf(std::get<ArgMatches>(p)).get_enum<Kind>("kind"), Kind::Helper);
  EXPECT_EQ(leaf(std::get<ArgMatches>(p)).get_flag("desired").value(), false);
}

TEST(ArgParse, ConversionErrorsHaveTheirFixedTexts) {
  ArgMatches empty;
  EXPECT_EQ(empty.required_subcommand().error().display(), "a subcommand is required but one was not provided");
  EXPECT_EQ(empty.required_text("server").error().display(),
            "the following required argument was not provided: server");
  EXPECT_EQ(empty.get_flag("json").error().display(), "the following required argument was not provided: json");
  EXPECT_EQ(unrecognized_subcommand_error("Submit").display(), "the subcommand 'Submit' wasn't recognized");
  EXPECT_TRUE(missing_subcommand_error().is<UsageError>());
}

TEST(ArgParse, IntegerValueParsers) {
  struct I64Case {
    std::string text;
    std::optional<int64_t> value;
  };
  for (const auto& c : std::vector<I64Case>{{"+7", 7},
                                            {"0", 0},
                                            {"-0", 0},
                                            {"010", 10},
                                            {"9223372036854775807", INT64_MAX},
                                            {"-9223372036854775808", INT64_MIN},
                                            {"9223372036854775808", std::nullopt},
                                            {"1e3", std::nullopt},
                                            {"0x10", std::nullopt},
                                            {"-", std::nullopt},
                                            {"+", std::nullopt},
                                            {"", std::nullopt},
                                            {"+-1", std::nullopt},
                                            {" 1", std::nullopt}}) {
    auto r = parse_i64_value(c.text);
    EXPECT_EQ(r.ok(), c.value.has_value()) << c.text;
    if (r.ok() && c.value) {
      EXPECT_EQ(*r, *c.value) << c.text;
    }
  }
  struct U64Case {
    std::string text;
    std::optional<uint64_t> value;
  };
  for (const auto& c : std::vector<U64Case>{{"0", 0},
                                            {"+5", 5},
                                            {"18446744073709551615", UINT64_MAX},
                                            {"18446744073709551616", std::nullopt},
                                            {"-1", std::nullopt},
                                            {"-0", std::nullopt},
                                            {"0x10", std::nullopt},
                                            {" 5", std::nullopt},
                                            {"", std::nullopt}}) {
    auto r = parse_u64_value(c.text);
    EXPECT_EQ(r.ok(), c.value.has_value()) << c.text;
    if (r.ok() && c.value) {
      EXPECT_EQ(*r, *c.value) << c.text;
    }
  }
}

TEST(ArgParse, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("L0\u2013L2 \U0001F600"));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("\xc0\x80"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xe2\x80"));          // cut short
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// The fallbacks come from the lookup the tree is finished with, never from
// the process environment behind the caller's back.
TEST(EnvFallbacks, AreReadThroughTheLookupHandedIn) {
  struct Case {
    std::optional<std::string> value;  // of QM_ARGPARSE_TEST_CONTEXT in the lookup
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {{"staging", "staging"}, {"", std::nullopt}, {std::nullopt, std::nullopt}};
  setenv("QM_ARGPARSE_TEST_CONTEXT", "from-process", 1);
  for (const auto& c : cases) {
    Command root("t");
    root.option("context").env("QM_ARGPARSE_TEST_CONTEXT");
    root.finalize([&](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "QM_ARGPARSE_TEST_CONTEXT") return c.value;
      return std::nullopt;
    });
    auto parsed = parse_args(root, {});
    ASSERT_TRUE(std::holds_alternative<ArgMatches>(parsed));
    const auto& matches = std::get<ArgMatches>(parsed);
    EXPECT_EQ(matches.get_text("context"), c.expected);
    if (c.expected) {
      EXPECT_EQ(matches.value_source("context"), ValueSource::Env);
    }
  }
  unsetenv("QM_ARGPARSE_TEST_CONTEXT");
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// A root whose `run` is only named: its option is missing until defined.
Command tree_with_deferred_run() {
  Command root("t");
  root.option("output").short_name('o').global();
  root.subcommand_required();
  root.subcommand("run").about("Run things").deferred();
  Command& show = root.subcommand("show").about("Show things");
  show.option("x");
  root.finalize(no_env);
  return root;
}

// The parser stops where the words lead into a command the tree has not
// defined, and only there: whatever it answers otherwise comes from defined
// commands alone.
TEST(DeferredCommands, TheParserStopsOnlyWhereTheWordsLeadIntoOne) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> needs;  // else the parser answers
  };
  const std::vector<Case> cases = {
      {{"run"}, "run"},
      {{"-o", "json", "run", "--bogus"}, "run"},
      {{"help", "run"}, "run"},
      {{"--help"}, std::nullopt},
      {{"help"}, std::nullopt},
      {{"rn"}, std::nullopt},
      {{"show", "--x", "1"}, std::nullopt},
      {{"show", "run"}, std::nullopt},
      {{}, std::nullopt},
  };
  Command root = tree_with_deferred_run();
  for (const auto& c : cases) {
    auto parsed = parse_args_until_deferred(root, c.args);
    const auto* needs = std::get_if<ParseNeeds>(&parsed);
    ASSERT_EQ(needs != nullptr, c.needs.has_value()) << join(c.args, " ");
    if (needs) {
      EXPECT_EQ(needs->path, *c.needs);
    }
  }
  // Help lists a deferred command by its name and about text.
  auto help = parse_args_until_deferred(root, {"--help"});
  EXPECT_NE(std::get<ParseExit>(help).text.find("  run   Run things\n"), std::string::npos);
  auto typo = parse_args_until_deferred(root, {"rn"});
  EXPECT_NE(std::get<ParseExit>(typo).text.find("a similar subcommand exists: 'run'"), std::string::npos);
  // The plain parser reads the tree as it is.
  EXPECT_TRUE(std::holds_alternative<ArgMatches>(parse_args(root, {"run"})));
}

}  // namespace
}  // namespace qm
