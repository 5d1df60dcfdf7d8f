#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args_test_support.h"
#include "qm-commands/cli.h"
#include "qm-commands/cmds/local_tools.h"
#include "qm-commands/cmds/mib.h"
#include "qm-commands/cmds/tools_args.h"
#include "qm-commands/command_table.h"

namespace qm {
namespace {

using args_test::expect_options;
using args_test::J;
using args_test::tag;
using args_test::text;

template <class Args>
J layer_options(J fields, const Args& a) {
  fields["owner"] = a.owner;
  fields["selector"] = text(a.selector);
  fields["precedence"] = a.precedence;
  fields["prefix"] = a.prefix;
  return fields;
}
J describe(const ImportCommand& c) {
  if (auto* t = std::get_if<import_cmd::Telegraf>(&c))
    return tag("Telegraf", layer_options({{"dir", text(t->args.dir)}}, t->args));
  const auto& v = std::get<import_cmd::Vector>(c);
  return tag("Vector", layer_options({{"path", text(v.args.path)}}, v.args));
}
J describe(const CatalogCommand& c) {
  if (auto* s = std::get_if<catalog_cmd::Search>(&c)) {
    return tag("Search", {{"query", s->query}, {"kind", text(s->kind)}, {"version", text(s->version)}});
  }
  const auto& s = std::get<catalog_cmd::Show>(c);
  return tag("Show", {{"kind", text(s.kind)}, {"plugin", s.plugin}, {"version", text(s.version)}});
}

// The payload of this family's commands; "other" for any other command.
std::string payload(const std::vector<std::string>& args) {
  auto outcome = args_test::parse(args);
  if (auto* exit = std::get_if<ParseExit>(&outcome)) return "refused: " + exit->text;
  auto show = [](const auto& v) -> std::string {
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, ImportTelegrafArgs>) {
      return describe(ImportCommand{import_cmd::Telegraf{v}}).dump();
    } else if constexpr (std::is_same_v<T, ImportVectorArgs>) {
      return describe(ImportCommand{import_cmd::Vector{v}}).dump();
    } else {
      return describe(CatalogCommand{v}).dump();
    }
  };
  return args_test::show_options<ImportTelegrafArgs, ImportVectorArgs, catalog_cmd::Search, catalog_cmd::Show>(
      std::get<Cli>(outcome), show);
}

class ToolArgsTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QUILLCTL_CONTEXT"); }
};

TEST_F(ToolArgsTest, LocalToolCommandLinesConvert) {
  expect_options<TelegrafParseArgs>({
      // --version is the command's own option with a value, not the program's version flag.
      {{"telegraf-parse", "--version", "1.29", "--parser", "json_v2", "--config", "c", "s1", "s2"},
       "telegraf-parse",
       {.version = "1.29", .parser = "json_v2", .config = "c", .samples = {"s1", "s2"}}},
      {{"telegraf-parse", "s1", "--parser", "influx", "--config", "p.toml"},
       "telegraf-parse",
       {.parser = "influx", .config = "p.toml", .samples = {"s1"}}},
      {{"telegraf-parse", "--parser", "csv", "--config", "c", "--metric-name", "m", "--time", "not a date", "a", "b",
        "a"},
       "telegraf-parse",
       {.parser = "csv", .config = "c", .metric_name = "m", .time = "not a date", .samples = {"a", "b", "a"}}},
  });
  expect_options<VectorVrlArgs>({
      {{"vector-vrl", "--program", "p.vrl", "e1.json", "e2.json"},
       "vector-vrl",
       {.program = "p.vrl", .events = {"e1.json", "e2.json"}}},
      {{"vector-vrl", "--version", "0.40", "--program", "p", "--time", "2024-01-01T00:00:00Z", "--timezone",
        "Europe/Paris", "e"},
       "vector-vrl",
       {.version = "0.40",
        .program = "p",
        .time = "2024-01-01T00:00:00Z",
        .timezone = "Europe/Paris",
        .events = {"e"}}},
  });
  expect_options<MibArgs>({
      {{"mib", "f.mib"}, "mib", {.instance = "inputs.snmp", .files = {"f.mib"}}},
      {{"mib", "--object", "ifTable", "--telegraf", "--object", "sysDescr", "--instance", "inputs.snmp.core", "a.mib",
        "b.mib"},
       "mib",
       {.objects = {"ifTable", "sysDescr"},
        .telegraf = true,
        .instance = "inputs.snmp.core",
        .files = {"a.mib", "b.mib"}}},
  });
}

TEST_F(ToolArgsTest, ImportAndCatalogCommandLinesConvert) {
  struct Case {
    std::vector<std::string> args;
    std::string json;
  };
  const std::vector<Case> cases = {
      {{"import", "telegraf", "d"},
       R"j({"Telegraf":{"dir":"d","owner":"admins","selector":null,"precedence":400,"prefix":"layers/imported"}})j"},
      {{"import", "vector", "v.yaml", "--owner", "net", "--selector", "stage in (prod", "--precedence", "0", "--prefix",
        "layers/vector"},
       R"j({"Vector":{"path":"v.yaml","owner":"net","selector":"stage in (prod","precedence":0,"prefix":"layers/vector"}})j"},
      {{"import", "telegraf", "/etc/telegraf", "--precedence", "9223372036854775807", "--owner", ""},
       R"j({"Telegraf":{"dir":"/etc/telegraf","owner":"","selector":null,"precedence":9223372036854775807,"prefix":"layers/imported"}})j"},
      {{"import", "vector", "v", "--precedence", "+12"},
       R"j({"Vector":{"path":"v","owner":"admins","selector":null,"precedence":12,"prefix":"layers/imported"}})j"},
      {{"catalog", "search", "cpu"}, R"j({"Search":{"query":"cpu","kind":"telegraf","version":null}})j"},
      {{"catalog", "search", "cpu", "--kind", "vector", "--version", "2024.06.1"},
       R"j({"Search":{"query":"cpu","kind":"vector","version":"2024.06.1"}})j"},
      {{"catalog", "search", "", "--kind", "quillmarsh-agent"},
       R"j({"Search":{"query":"","kind":"quillmarsh-agent","version":null}})j"},
      {{"catalog", "show", "telegraf", "inputs.cpu"},
       R"j({"Show":{"kind":"telegraf","plugin":"inputs.cpu","version":null}})j"},
      {{"catalog", "show", "elastic-agent", "x.y", "--version", "8"},
       R"j({"Show":{"kind":"elastic-agent","plugin":"x.y","version":"8"}})j"},
  };
  for (const auto& c : cases) EXPECT_EQ(payload(c.args), c.json) << args_test::joined(c.args);
}

TEST_F(ToolArgsTest, ParserRefusals) {
  const std::string kinds = "[possible values: telegraf, elastic-agent, quillmarsh-agent, vector]";
  const std::vector<args_test::Refusal> cases = {
      {{"telegraf-parse", "--parser", "p", "--config", "c"},
       "error: the following required arguments were not provided:\n  <SAMPLES>..."},
      {{"telegraf-parse", "--config", "c", "s"},
       "error: the following required arguments were not provided:\n  --parser <PARSER>"},
      {{"telegraf-parse", "--parser", "p", "s"},
       "error: the following required arguments were not provided:\n  --config <CONFIG>"},
      {{"telegraf-parse", "--parser", "p", "--parser", "q", "--config", "c", "s"},
       "error: the argument '--parser <PARSER>' cannot be used multiple times"},
      {{"telegraf-parse", "--parser", "p", "--config", "", "s"}, "error: invalid value '' for '--config <CONFIG>'"},
      {{"telegraf-parse", "--parser", "p", "--config", "c", "s", "--version"},
       "error: a value is required for '--version <VERSION>' but none was supplied"},
      {{"telegraf-parse", "--parser", "p", "--config", "c", "--format", "x", "s"},
       "error: unexpected argument '--format' found"},
      {{"vector-vrl", "--program", "p"}, "error: the following required arguments were not provided:\n  <EVENTS>..."},
      {{"vector-vrl", "e"}, "error: the following required arguments were not provided:\n  --program <PROGRAM>"},
      {{"mib"}, "error: the following required arguments were not provided:\n  <FILE>..."},
      {{"mib", "--telegraf", "--telegraf", "f"}, "error: the argument '--telegraf' cannot be used multiple times"},
      {{"mib", "--instance", "a", "--instance", "b", "f"},
       "error: the argument '--instance <KEY>' cannot be used multiple times"},
      {{"import", "telegraf"}, "error: the following required arguments were not provided:\n  <DIR>"},
      {{"import", "vector"}, "error: the following required arguments were not provided:\n  <PATH>"},
      {{"import", "telegraf", ""}, "error: invalid value '' for '<DIR>'"},
      {{"import", "elastic", "d"}, "error: unrecognized subcommand 'elastic'"},
      // A layer's precedence is a signed 64-bit integer.
      {{"import", "telegraf", "d", "--precedence", "9223372036854775808"},
       "error: invalid value '9223372036854775808' for '--precedence <PRECEDENCE>': 9223372036854775808 is "
       "not in "
       "0..=9223372036854775807"},
      {{"import", "vector", "v", "--precedence", "18446744073709551615"},
       "error: invalid value '18446744073709551615' for '--precedence <PRECEDENCE>'"},
      {{"import", "vector", "v", "--precedence", "18446744073709551616"},
       "error: invalid value '18446744073709551616' for '--precedence <PRECEDENCE>'"},
      {{"import", "telegraf", "d", "--precedence=-1"}, "error: invalid value '-1' for '--precedence <PRECEDENCE>'"},
      {{"import", "telegraf", "d", "--precedence", "-1"}, "error: ", "'--precedence <PRECEDENCE>'"},
      {{"import", "telegraf", "d", "--precedence", "1.5"},
       "error: invalid value '1.5' for '--precedence <PRECEDENCE>'"},
      {{"import", "telegraf", "d", "--owner", "a", "--owner", "b"},
       "error: the argument '--owner <OWNER>' cannot be used multiple times"},
      {{"catalog", "show", "inputs.cpu", "telegraf"}, "error: invalid value 'inputs.cpu' for '<KIND>'", kinds},
      {{"catalog", "search", "cpu", "--kind", "Vector"}, "error: invalid value 'Vector' for '--kind <KIND>'", kinds},
      {{"catalog", "show", "telegraf"}, "error: the following required arguments were not provided:\n  <PLUGIN>"},
      {{"catalog", "search"}, "error: the following required arguments were not provided:\n  <QUERY>"},
      {{"catalog", "search", "a", "b"}, "error: unexpected argument 'b' found"},
      {{"catalog", "-o", "json"}, "error: 'quillctl catalog' requires a subcommand but one was not provided"},
  };
  for (const auto& c : cases) args_test::expect_refused(c);
}

TEST_F(ToolArgsTest, GroupsGivenAlonePrintTheirHelpAsAnError) {
  args_test::expect_help_on_empty({"import"}, "Import existing agent configs into the working copy");
  args_test::expect_help_on_empty({"catalog"}, "Plugins and options of the catalog");
}

TEST_F(ToolArgsTest, AboutTextsAndOrder) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> trees = {
      {"import",
       {"quillctl import: Import existing agent configs into the working copy",
        "quillctl import telegraf: Turn a Telegraf config directory into layers",
        "quillctl import vector: Turn a Vector config file or config directory into layers"}},
      {"catalog",
       {"quillctl catalog: Plugins and options of the catalog", "quillctl catalog search: Search plugins",
        "quillctl catalog show: A plugin: options, schema, sample and docs"}},
  };
  for (const auto& [path, abouts] : trees) EXPECT_EQ(args_test::abouts_below(path), abouts) << path;
}

TEST_F(ToolArgsTest, DeclaredArguments) {
  const std::string owner =
      R"j({"id":"owner","long":"owner","value":"OWNER","kind":"text","default":"admins","help":"Owner team of the layers"})j";
  const std::string selector =
      R"j({"id":"selector","long":"selector","value":"SELECTOR","kind":"text","help":"Selector of the layers, short form (default: every host)"})j";
  const std::string precedence =
      R"j({"id":"precedence","long":"precedence","value":"PRECEDENCE","kind":"u64","default":"400"})j";
  const std::string prefix =
      R"j({"id":"prefix","long":"prefix","value":"PREFIX","kind":"text","default":"layers/imported","help":"Directory of the layers in the working copy"})j";
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"telegraf-parse",
       {R"j({"id":"version","long":"version","value":"VERSION","kind":"text","help":"Telegraf version (default: the most common among the tenant's Telegraf agents)"})j",
        R"j({"id":"parser","long":"parser","value":"PARSER","kind":"text","required":true,"help":"Parser (data_format), e.g. json_v2"})j",
        R"j({"id":"config","long":"config","value":"CONFIG","kind":"path","required":true,"help":"Parser config (TOML)"})j",
        R"j({"id":"metric_name","long":"metric-name","value":"METRIC_NAME","kind":"text"})j",
        R"j({"id":"time","long":"time","value":"TIME","kind":"text","help":"Time for metrics without a timestamp (RFC 3339)"})j",
        R"j({"id":"samples","value":"SAMPLES","kind":"path","required":true,"multiple":true})j"}},
      {"vector-vrl",
       {R"j({"id":"version","long":"version","value":"VERSION","kind":"text","help":"Vector version (default: the most common among the tenant's Vector agents)"})j",
        R"j({"id":"program","long":"program","value":"PROGRAM","kind":"path","required":true,"help":"The VRL program (the `source` of a remap transform)"})j",
        R"j({"id":"time","long":"time","value":"TIME","kind":"text","help":"What now() returns (RFC 3339; default: the current time)"})j",
        R"j({"id":"timezone","long":"timezone","value":"TIMEZONE","kind":"text","help":"Timezone for functions taking one (IANA name; default UTC)"})j",
        R"j({"id":"events","value":"EVENTS","kind":"path","required":true,"multiple":true,"help":"Event files: a JSON array, one JSON value, or JSON lines"})j"}},
      {"mib",
       {R"j({"id":"objects","long":"object","value":"NAME","kind":"text","multiple":true,"help":"Only these objects and those below them; with --telegraf, the objects to poll"})j",
        R"j({"id":"telegraf","long":"telegraf","kind":"flag","help":"Print inputs.snmp options with numeric OIDs for the objects"})j",
        R"j({"id":"instance","long":"instance","value":"KEY","kind":"text","default":"inputs.snmp","help":"Instance key of the printed options"})j",
        R"j({"id":"files","value":"FILE","kind":"path","required":true,"multiple":true,"help":"MIB files; names resolve across them and the SNMPv2-SMI roots"})j"}},
      {"import telegraf",
       {R"j({"id":"dir","value":"DIR","kind":"path","required":true,"help":"telegraf.conf or a directory of *.conf files"})j",
        owner, selector, precedence, prefix}},
      {"import vector",
       {R"j({"id":"path","value":"PATH","kind":"path","required":true,"help":"A Vector config file (TOML, YAML, JSON) or a config directory"})j",
        owner, selector, precedence, prefix}},
      {"catalog search",
       {R"j({"id":"query","value":"QUERY","kind":"text","required":true})j",
        R"j({"id":"kind","long":"kind","value":"KIND","kind":"enum","default":"telegraf"})j",
        R"j({"id":"version","long":"version","value":"VERSION","kind":"text"})j"}},
      {"catalog show",
       {R"j({"id":"kind","value":"KIND","kind":"enum","required":true})j",
        R"j({"id":"plugin","value":"PLUGIN","kind":"text","required":true,"help":"SECTION.PLUGIN, e.g. inputs.cpu"})j",
        R"j({"id":"version","long":"version","value":"VERSION","kind":"text"})j"}},
  };
  for (const auto& [path, args] : commands) EXPECT_EQ(args_test::declared_args(path), args) << path;

  const std::vector<std::string> kinds = {"telegraf", "elastic-agent", "quillmarsh-agent", "vector"};
  EXPECT_EQ(args_test::find_command("catalog search")->find_arg("kind")->possible_values(), kinds);
  EXPECT_EQ(args_test::find_command("catalog show")->find_arg("kind")->possible_values(), kinds);
}

TEST_F(ToolArgsTest, EachStructureDeclaresItsGroup) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"telegraf-parse", {"TelegrafParseArgs[version,parser,config,metric_name,time,samples]"}},
      {"vector-vrl", {"VectorVrlArgs[version,program,time,timezone,events]"}},
      {"mib", {"MibArgs[objects,telegraf,instance,files]"}},
      {"import telegraf", {"ImportTelegrafArgs[dir,owner,selector,precedence,prefix]"}},
      {"import vector", {"ImportVectorArgs[path,owner,selector,precedence,prefix]"}},
      {"catalog search", {"Search[query,kind,version]"}},
      {"catalog show", {"Show[kind,plugin,version]"}},
  };
  for (const auto& [path, groups] : commands) EXPECT_EQ(args_test::declared_groups(path), groups) << path;
}

// Conversion of matches without a subcommand answers with the fixed text.
TEST_F(ToolArgsTest, ConversionWithoutSubcommand) {
  Command import("import");
  import.finalize();
  auto none = parse_args(import, {});
  ASSERT_TRUE(std::holds_alternative<ArgMatches>(none));
  auto missing = match_command_at("import", std::get<ArgMatches>(none));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "a subcommand is required but one was not provided");
}

}  // namespace
}  // namespace qm
