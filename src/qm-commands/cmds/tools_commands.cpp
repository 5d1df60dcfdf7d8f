// The local tools: telegraf-parse, vector-vrl, mib. A row per command, its
// arguments bound to its options' fields.
#include "qm-commands/arg_binder.h"
#include "qm-commands/cmds/local_tools.h"
#include "qm-commands/cmds/mib.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

void bind_telegraf_parse(ArgBinder<TelegrafParseArgs>& b) {
  b.group("TelegrafParseArgs");
  b.option("version", &TelegrafParseArgs::version)
      .help("Telegraf version (default: the most common among the tenant's Telegraf agents)");
  b.option("parser", &TelegrafParseArgs::parser).required().help("Parser (data_format), e.g. json_v2");
  b.option("config", &TelegrafParseArgs::config).required().help("Parser config (TOML)");
  b.option("metric_name", &TelegrafParseArgs::metric_name);
  b.option("time", &TelegrafParseArgs::time).help("Time for metrics without a timestamp (RFC 3339)");
  b.positional("samples", &TelegrafParseArgs::samples).required();
}

void bind_vector_vrl(ArgBinder<VectorVrlArgs>& b) {
  b.group("VectorVrlArgs");
  b.option("version", &VectorVrlArgs::version)
      .help("Vector version (default: the most common among the tenant's Vector agents)");
  b.option("program", &VectorVrlArgs::program).required().help("The VRL program (the `source` of a remap transform)");
  b.option("time", &VectorVrlArgs::time).help("What now() returns (RFC 3339; default: the current time)");
  b.option("timezone", &VectorVrlArgs::timezone).help("Timezone for functions taking one (IANA name; default UTC)");
  b.positional("events", &VectorVrlArgs::events)
      .required()
      .help("Event files: a JSON array, one JSON value, or JSON lines");
}

void bind_mib(ArgBinder<MibArgs>& b) {
  b.group("MibArgs");
  b.option("objects", &MibArgs::objects)
      .long_name("object")
      .value_name("NAME")
      .help("Only these objects and those below them; with --telegraf, the objects to poll");
  b.flag("telegraf", &MibArgs::telegraf).help("Print inputs.snmp options with numeric OIDs for the objects");
  b.option("instance", &MibArgs::instance)
      .value_name("KEY")
      .default_value("inputs.snmp")
      .help("Instance key of the printed options");
  b.positional("files", &MibArgs::files)
      .value_name("FILE")
      .required()
      .help("MIB files; names resolve across them and the SNMPv2-SMI roots");
}

constexpr CommandRow kRows[] = {
    {"telegraf-parse", E::LocalRead, "Run a Telegraf parser on samples in local wasm", bound<bind_telegraf_parse>,
     body<run_telegraf_parse>},
    {"vector-vrl", E::LocalRead, "Run a VRL program (a remap source) on events in local wasm", bound<bind_vector_vrl>,
     body<run_vector_vrl>},
    {"mib", E::LocalRead, "Numeric OIDs of SNMP MIB files; inputs.snmp options for chosen objects", bound<bind_mib>,
     body<run_mib>},
};

}  // namespace

std::span<const CommandRow> tools_commands() { return kRows; }

}  // namespace qm
