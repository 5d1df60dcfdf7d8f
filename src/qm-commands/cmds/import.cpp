#include "qm-commands/cmds/import.h"

#include <fmt/format.h>

#include "qm-commands/cmds/copy_access.h"
#include "qm-commands/command_inputs.h"
#include "qm-commands/output.h"
#include "qm-core/selector.h"
#include "qm-import/telegraf.h"
#include "qm-vector/vector_import.h"
#include "qm-workcopy/files.h"
#include "qm-workcopy/store.h"
#include "qm-workcopy/tree_change.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

using Importer = Result<std::vector<ImportedFile>> (*)(const fs::path&, const ImportOptions&);

// The calling order of both imports: the working copy (outside one nothing
// else is looked at), the prefix, the options, the importer on the input
// joined to the start directory, then writing and the summary.
Status run_import(const ImportArgs& args, Importer importer, CommandContext& ctx) {
  QM_TRY_ASSIGN(WorkingCopy copy, open_working_copy(ctx, LockMode::Exclusive));
  QM_TRY(check_import_prefix(args.prefix));
  ImportOptions options;
  options.owner = args.owner;
  options.prefix = args.prefix;
  options.precedence = args.precedence;
  if (args.selector) {
    QM_TRY_ASSIGN(Selector selector, parse_selector_arg(*args.selector));
    options.selector = selector_to_value(selector);
  }
  QM_TRY_ASSIGN(std::vector<ImportedFile> files, importer(ctx.start_dir / args.source, options));
  return write_import_results(ctx, copy.root, files);
}

}  // namespace

Status write_imported_files(const fs::path& root, const std::vector<ImportedFile>& files) {
  TreeChange change;
  change.operation = "import";
  QM_TRY_ASSIGN(std::optional<WorkingCopy> copy, find_working_copy(root));
  if (copy) change.from = change.to = copy->base.revision;
  for (const ImportedFile& file : files) change.tree.push_back({file.path, file.content});
  return apply_tree_change(root, change);
}

Status write_import_results(CommandContext& ctx, const fs::path& root, const std::vector<ImportedFile>& files) {
  QM_TRY(write_imported_files(root, files));

  if (ctx.json) return print_json(ctx, Json{{"items", import_results_to_value(files)}});
  std::string text;
  for (const ImportedFile& file : files) {
    text += fmt::format("{} \xE2\x86\x92 {} ({} instance(s))\n", file.source, file.path, file.instances.size());
    for (const std::string& warning : file.warnings) text += fmt::format("  warning: {}\n", warning);
  }
  if (text.empty()) return ok_status();
  return print_text(ctx, text);
}

Status run_import_telegraf(const ImportArgs& args, CommandContext& ctx) {
  return run_import(args, import_telegraf_configs, ctx);
}

Status run_import_vector(const ImportArgs& args, CommandContext& ctx) {
  return run_import(args, import_vector_configs, ctx);
}

}  // namespace qm
