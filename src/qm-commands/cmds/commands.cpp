#include "qm-commands/cmds/commands.h"

#include <string>
#include <vector>

#include "qm-commands/output.h"
#include "qm-commands/registry.h"

namespace qm {

Status run_commands(const CommandsArgs& args, CommandContext& ctx) {
  if (args.json) {
    if (ctx.prebuilt_registry) return ctx.out->write_all(ctx.prebuilt_registry(args.assistant));
    QM_TRY_ASSIGN(std::string document, registry_document_text(args.assistant));
    return ctx.out->write_all(document);
  }
  QM_TRY_ASSIGN(std::vector<RegistryCommand> entries,
                args.assistant ? registry_entries_for_assistant() : registry_entries());
  std::vector<TableRow> rows;
  rows.reserve(entries.size());
  for (auto& entry : entries) {
    rows.push_back({std::move(entry.name), std::string(effect_name(entry.effect)), std::move(entry.about)});
  }
  return print_text(ctx, render_table({"COMMAND", "EFFECT", "PURPOSE"}, rows));
}

}  // namespace qm
