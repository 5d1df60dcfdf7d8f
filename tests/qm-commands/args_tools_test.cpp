#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args_test_support.h"
#include "qm-commands/cli.h"
#include "qm-commands/cmds/local_tools.h"
#include "qm-commands/cmds/mib.h"

namespace qm {
namespace {

using args_test::expect_options;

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

TEST_F(ToolArgsTest, ParserRefusals) {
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
  };
  for (const auto& c : cases) args_test::expect_refused(c);
}

TEST_F(ToolArgsTest, DeclaredArguments) {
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
  };
  for (const auto& [path, args] : commands) EXPECT_EQ(args_test::declared_args(path), args) << path;
}

TEST_F(ToolArgsTest, EachStructureDeclaresItsGroup) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"telegraf-parse", {"TelegrafParseArgs[version,parser,config,metric_name,time,samples]"}},
      {"vector-vrl", {"VectorVrlArgs[version,program,time,timezone,events]"}},
      {"mib", {"MibArgs[objects,telegraf,instance,files]"}},
  };
  for (const auto& [path, groups] : commands) EXPECT_EQ(args_test::declared_groups(path), groups) << path;
}

}  // namespace
}  // namespace qm
