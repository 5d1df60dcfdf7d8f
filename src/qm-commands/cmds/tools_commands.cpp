// The local tools: telegraf-parse, vector-vrl, mib.
#include <string>

#include "qm-commands/cmds/local_tools.h"
#include "qm-commands/cmds/mib.h"
#include "qm-commands/cmds/tools_args.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

void define_telegraf_parse(Command& cmd) {
  cmd.group("TelegrafParseArgs", {"version", "parser", "config", "metric_name", "time", "samples"});
  cmd.option("version").help("Telegraf version (default: the most common among the tenant's Telegraf agents)");
  cmd.option("parser").required().help("Parser (data_format), e.g. json_v2");
  cmd.option("config").path().required().help("Parser config (TOML)");
  cmd.option("metric_name");
  cmd.option("time").help("Time for metrics without a timestamp (RFC 3339)");
  cmd.positional("samples").path().required().multiple();
}

Result<TelegrafParseArgs> extract_telegraf_parse(const ArgMatches& matches) {
  TelegrafParseArgs args;
  args.version = matches.get_text("version");
  QM_TRY_ASSIGN(args.parser, matches.required_text("parser"));
  QM_TRY_ASSIGN(args.config, matches.required_path("config"));
  args.metric_name = matches.get_text("metric_name");
  args.time = matches.get_text("time");
  args.samples = matches.get_paths("samples");
  return args;
}

void define_vector_vrl(Command& cmd) {
  cmd.group("VectorVrlArgs", {"version", "program", "time", "timezone", "events"});
  cmd.option("version").help("Vector version (default: the most common among the tenant's Vector agents)");
  cmd.option("program").path().required().help("The VRL program (the `source` of a remap transform)");
  cmd.option("time").help("What now() returns (RFC 3339; default: the current time)");
  cmd.option("timezone").help("Timezone for functions taking one (IANA name; default UTC)");
  cmd.positional("events").path().required().multiple().help(
      "Event files: a JSON array, one JSON value, or JSON lines");
}

Result<VectorVrlArgs> extract_vector_vrl(const ArgMatches& matches) {
  VectorVrlArgs args;
  args.version = matches.get_text("version");
  QM_TRY_ASSIGN(args.program, matches.required_path("program"));
  args.time = matches.get_text("time");
  args.timezone = matches.get_text("timezone");
  args.events = matches.get_paths("events");
  return args;
}

void define_mib(Command& cmd) {
  cmd.group("MibArgs", {"objects", "telegraf", "instance", "files"});
  cmd.option("objects").long_name("object").value_name("NAME").multiple().help(
      "Only these objects and those below them; with --telegraf, the objects to poll");
  cmd.flag("telegraf").help("Print inputs.snmp options with numeric OIDs for the objects");
  cmd.option("instance").value_name("KEY").default_value("inputs.snmp").help("Instance key of the printed options");
  cmd.positional("files").path().value_name("FILE").required().multiple().help(
      "MIB files; names resolve across them and the SNMPv2-SMI roots");
}

Result<MibArgs> extract_mib(const ArgMatches& matches) {
  MibArgs args;
  args.objects = matches.get_texts("objects");
  QM_TRY_ASSIGN(args.telegraf, matches.get_flag("telegraf"));
  QM_TRY_ASSIGN(args.instance, matches.required_text("instance"));
  args.files = matches.get_paths("files");
  return args;
}

constexpr CommandRow kRows[] = {
    {"telegraf-parse", E::LocalRead, "Run a Telegraf parser on samples in local wasm",
     args_of<define_telegraf_parse, extract_telegraf_parse>, body<run_telegraf_parse>},
    {"vector-vrl", E::LocalRead, "Run a VRL program (a remap source) on events in local wasm",
     args_of<define_vector_vrl, extract_vector_vrl>, body<run_vector_vrl>},
    {"mib", E::LocalRead, "Numeric OIDs of SNMP MIB files; inputs.snmp options for chosen objects",
     args_of<define_mib, extract_mib>, body<run_mib>},
};

}  // namespace

std::span<const CommandRow> tools_commands() { return kRows; }

}  // namespace qm
