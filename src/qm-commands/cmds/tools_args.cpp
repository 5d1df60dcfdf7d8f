#include "qm-commands/cmds/tools_args.h"

#include <string>

#include "qm-commands/cli.h"

namespace qm {

void define_telegraf_parse_args(Command& cmd) {
  cmd.group("TelegrafParseArgs", {"version", "parser", "config", "metric_name", "time", "samples"});
  cmd.option("version").help("Telegraf version (default: the most common among the tenant's Telegraf agents)");
  cmd.option("parser").required().help("Parser (data_format), e.g. json_v2");
  cmd.option("config").path().required().help("Parser config (TOML)");
  cmd.option("metric_name");
  cmd.option("time").help("Time for metrics without a timestamp (RFC 3339)");
  cmd.positional("samples").path().required().multiple();
}

Result<TelegrafParseArgs> extract_telegraf_parse_args(const ArgMatches& matches) {
  TelegrafParseArgs args;
  args.version = matches.get_text("version");
  QM_TRY_ASSIGN(args.parser, matches.required_text("parser"));
  QM_TRY_ASSIGN(args.config, matches.required_path("config"));
  args.metric_name = matches.get_text("metric_name");
  args.time = matches.get_text("time");
  args.samples = matches.get_paths("samples");
  return args;
}

void define_vector_vrl_args(Command& cmd) {
  cmd.group("VectorVrlArgs", {"version", "program", "time", "timezone", "events"});
  cmd.option("version").help("Vector version (default: the most common among the tenant's Vector agents)");
  cmd.option("program").path().required().help("The VRL program (the `source` of a remap transform)");
  cmd.option("time").help("What now() returns (RFC 3339; default: the current time)");
  cmd.option("timezone").help("Timezone for functions taking one (IANA name; default UTC)");
  cmd.positional("events").path().required().multiple().help(
      "Event files: a JSON array, one JSON value, or JSON lines");
}

Result<VectorVrlArgs> extract_vector_vrl_args(const ArgMatches& matches) {
  VectorVrlArgs args;
  args.version = matches.get_text("version");
  QM_TRY_ASSIGN(args.program, matches.required_path("program"));
  args.time = matches.get_text("time");
  args.timezone = matches.get_text("timezone");
  args.events = matches.get_paths("events");
  return args;
}

void define_mib_args(Command& cmd) {
  cmd.group("MibArgs", {"objects", "telegraf", "instance", "files"});
  cmd.option("objects").long_name("object").value_name("NAME").multiple().help(
      "Only these objects and those below them; with --telegraf, the objects to poll");
  cmd.flag("telegraf").help("Print inputs.snmp options with numeric OIDs for the objects");
  cmd.option("instance").value_name("KEY").default_value("inputs.snmp").help("Instance key of the printed options");
  cmd.positional("files").path().value_name("FILE").required().multiple().help(
      "MIB files; names resolve across them and the SNMPv2-SMI roots");
}

Result<MibArgs> extract_mib_args(const ArgMatches& matches) {
  MibArgs args;
  args.objects = matches.get_texts("objects");
  QM_TRY_ASSIGN(args.telegraf, matches.get_flag("telegraf"));
  QM_TRY_ASSIGN(args.instance, matches.required_text("instance"));
  args.files = matches.get_paths("files");
  return args;
}

namespace {

// The options both importers share, after their positional source.
void define_layer_options(Command& cmd) {
  // The typed default is made into its text once and kept.
  static const std::string precedence = std::to_string(uint64_t{400});
  cmd.option("owner").default_value("admins").help("Owner team of the layers");
  cmd.option("selector").help("Selector of the layers, short form (default: every host)");
  cmd.option("precedence").u64().max_u64(kMaxImportPrecedence).default_value(precedence);
  cmd.option("prefix").default_value("layers/imported").help("Directory of the layers in the working copy");
}

template <class Args>
Status extract_layer_options(const ArgMatches& matches, Args& args) {
  QM_TRY_ASSIGN(args.owner, matches.required_text("owner"));
  args.selector = matches.get_text("selector");
  QM_TRY_ASSIGN(args.precedence, matches.required_u64("precedence"));
  QM_TRY_ASSIGN(args.prefix, matches.required_text("prefix"));
  return ok_status();
}

}  // namespace

void define_import_telegraf_args(Command& cmd) {
  cmd.group("ImportTelegrafArgs", {"dir", "owner", "selector", "precedence", "prefix"});
  cmd.positional("dir").path().required().help("telegraf.conf or a directory of *.conf files");
  define_layer_options(cmd);
}

Result<ImportTelegrafArgs> extract_import_telegraf_args(const ArgMatches& matches) {
  ImportTelegrafArgs args;
  QM_TRY_ASSIGN(args.dir, matches.required_path("dir"));
  QM_TRY(extract_layer_options(matches, args));
  return args;
}

void define_import_vector_args(Command& cmd) {
  cmd.group("ImportVectorArgs", {"path", "owner", "selector", "precedence", "prefix"});
  cmd.positional("path").path().required().help("A Vector config file (TOML, YAML, JSON) or a config directory");
  define_layer_options(cmd);
}

Result<ImportVectorArgs> extract_import_vector_args(const ArgMatches& matches) {
  ImportVectorArgs args;
  QM_TRY_ASSIGN(args.path, matches.required_path("path"));
  QM_TRY(extract_layer_options(matches, args));
  return args;
}

void define_import_commands(Command& cmd) {
  define_import_telegraf_args(cmd.subcommand("telegraf").about("Turn a Telegraf config directory into layers"));
  define_import_vector_args(
      cmd.subcommand("vector").about("Turn a Vector config file or config directory into layers"));
}

Result<ImportCommand> extract_import_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  if (sub->name == "telegraf") {
    QM_TRY_ASSIGN(ImportTelegrafArgs args, extract_import_telegraf_args(*sub->matches));
    return ImportCommand{import_cmd::Telegraf{std::move(args)}};
  }
  if (sub->name == "vector") {
    QM_TRY_ASSIGN(ImportVectorArgs args, extract_import_vector_args(*sub->matches));
    return ImportCommand{import_cmd::Vector{std::move(args)}};
  }
  return unrecognized_subcommand_error(sub->name);
}

void define_catalog_commands(Command& cmd) {
  static const std::string telegraf = agent_kind_value_names()[static_cast<size_t>(AgentKind::Telegraf)];

  Command& search = cmd.subcommand("search").about("Search plugins");
  search.group("Search", {"query", "kind", "version"});
  search.positional("query").required();
  search.option("kind").value_enum(agent_kind_value_names()).default_value(telegraf);
  search.option("version");

  Command& show = cmd.subcommand("show").about("A plugin: options, schema, sample and docs");
  show.group("Show", {"kind", "plugin", "version"});
  show.positional("kind").value_enum(agent_kind_value_names()).required();
  show.positional("plugin").required().help("SECTION.PLUGIN, e.g. inputs.cpu");
  show.option("version");
}

Result<CatalogCommand> extract_catalog_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  const ArgMatches& m = *sub->matches;
  if (sub->name == "search") {
    catalog_cmd::Search search;
    QM_TRY_ASSIGN(search.query, m.required_text("query"));
    QM_TRY_ASSIGN(search.kind, m.required_enum<AgentKind>("kind"));
    search.version = m.get_text("version");
    return CatalogCommand{std::move(search)};
  }
  if (sub->name == "show") {
    catalog_cmd::Show show;
    QM_TRY_ASSIGN(show.kind, m.required_enum<AgentKind>("kind"));
    QM_TRY_ASSIGN(show.plugin, m.required_text("plugin"));
    show.version = m.get_text("version");
    return CatalogCommand{std::move(show)};
  }
  return unrecognized_subcommand_error(sub->name);
}

}  // namespace qm
