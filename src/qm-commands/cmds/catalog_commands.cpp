// The catalog commands: a row per command, its arguments bound to its
// options' fields.
#include <cstddef>
#include <string>

#include "qm-commands/arg_binder.h"
#include "qm-commands/cli_values.h"
#include "qm-commands/cmds/catalog.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

void bind_search(ArgBinder<catalog_cmd::Search>& b) {
  static const std::string telegraf = agent_kind_value_names()[static_cast<size_t>(AgentKind::Telegraf)];
  b.group("Search");
  b.positional("query", &catalog_cmd::Search::query).required();
  b.option("kind", &catalog_cmd::Search::kind).value_enum(agent_kind_value_names()).default_value(telegraf);
  b.option("version", &catalog_cmd::Search::version);
}

void bind_show(ArgBinder<catalog_cmd::Show>& b) {
  b.group("Show");
  b.positional("kind", &catalog_cmd::Show::kind).value_enum(agent_kind_value_names()).required();
  b.positional("plugin", &catalog_cmd::Show::plugin).required().help("SECTION.PLUGIN, e.g. inputs.cpu");
  b.option("version", &catalog_cmd::Show::version);
}

constexpr CommandRow kRows[] = {
    group_row("catalog", "Plugins and options of the catalog"),
    {"catalog search", E::RemoteRead, "Search plugins", bound<bind_search>, body<run_catalog_search>},
    {"catalog show", E::RemoteRead, "A plugin: options, schema, sample and docs", bound<bind_show>,
     body<run_catalog_show>},
};

}  // namespace

std::span<const CommandRow> catalog_commands() { return kRows; }

}  // namespace qm
