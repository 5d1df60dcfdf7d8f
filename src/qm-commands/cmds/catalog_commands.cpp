// The catalog commands.
#include "qm-commands/cli_values.h"
#include "qm-commands/cmds/catalog.h"
#include "qm-commands/cmds/tools_args.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

void define_search(Command& cmd) {
  static const std::string telegraf = agent_kind_value_names()[static_cast<size_t>(AgentKind::Telegraf)];
  cmd.group("Search", {"query", "kind", "version"});
  cmd.positional("query").required();
  cmd.option("kind").value_enum(agent_kind_value_names()).default_value(telegraf);
  cmd.option("version");
}

Result<catalog_cmd::Search> extract_search(const ArgMatches& m) {
  catalog_cmd::Search search;
  QM_TRY_ASSIGN(search.query, m.required_text("query"));
  QM_TRY_ASSIGN(search.kind, m.required_enum<AgentKind>("kind"));
  search.version = m.get_text("version");
  return search;
}

void define_show(Command& cmd) {
  cmd.group("Show", {"kind", "plugin", "version"});
  cmd.positional("kind").value_enum(agent_kind_value_names()).required();
  cmd.positional("plugin").required().help("SECTION.PLUGIN, e.g. inputs.cpu");
  cmd.option("version");
}

Result<catalog_cmd::Show> extract_show(const ArgMatches& m) {
  catalog_cmd::Show show;
  QM_TRY_ASSIGN(show.kind, m.required_enum<AgentKind>("kind"));
  QM_TRY_ASSIGN(show.plugin, m.required_text("plugin"));
  show.version = m.get_text("version");
  return show;
}

constexpr CommandRow kRows[] = {
    group_row("catalog", "Plugins and options of the catalog"),
    {"catalog search", E::RemoteRead, "Search plugins", args_of<define_search, extract_search>,
     body<run_catalog_search>},
    {"catalog show", E::RemoteRead, "A plugin: options, schema, sample and docs", args_of<define_show, extract_show>,
     body<run_catalog_show>},
};

}  // namespace

std::span<const CommandRow> catalog_commands() { return kRows; }

}  // namespace qm
