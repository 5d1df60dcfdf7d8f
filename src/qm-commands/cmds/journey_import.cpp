#include "qm-commands/cmds/journey_import.h"

#include <fmt/format.h>

#include "qm-commands/cmds/copy_access.h"
#include "qm-commands/command_inputs.h"
#include "qm-commands/output.h"
#include "qm-core/json_reader.h"
#include "qm-core/selector.h"
#include "qm-journey/recorder_import.h"
#include "qm-workcopy/files.h"
#include "qm-workcopy/store.h"
#include "qm-workcopy/tree_change.h"

namespace qm {
namespace {

// The import's warnings with the command's own around them: the missing
// owner first, the literal typed values last.
std::vector<std::string> command_warnings(const journey_cmd::ImportChrome& args, const JourneyImport& imported) {
  std::vector<std::string> warnings;
  if (!args.owner) warnings.push_back("metadata.owner is unowned: set the owning team");
  warnings.insert(warnings.end(), imported.warnings.begin(), imported.warnings.end());
  for (const TypedValue& typed : imported.typed_values) {
    warnings.push_back(fmt::format("line {}: typed value ({} characters) for {} is a literal in the spec", typed.line,
                                   typed.length, typed.selector));
  }
  return warnings;
}

Json typed_values_to_value(const std::vector<TypedValue>& typed_values) {
  Json items = Json::array();
  for (const TypedValue& typed : typed_values) {
    items.push_back({{"line", typed.line}, {"selector", typed.selector}, {"length", typed.length}});
  }
  return items;
}

}  // namespace

Status run_journey_import_chrome(const journey_cmd::ImportChrome& args, CommandContext& ctx) {
  // The engine starts now, on its own thread, and is ready when the script is.
  EngineCompileTask compile;
  QM_TRY_ASSIGN(std::string text, read_text_file(ctx.start_dir / args.file, FileKind::RecorderExport));
  auto recording = parse_json(text);
  if (!recording.ok()) return json_error_with_path(args.file, recording.error());

  JourneyImportOptions options;
  options.name = args.name;
  options.owner = args.owner.value_or("unowned");
  options.interval = args.interval;
  if (args.selector) {
    QM_TRY_ASSIGN(Selector selector, parse_selector_arg(*args.selector));
    options.selector = selector_to_value(selector);
  }
  QM_TRY_ASSIGN(JourneyImport imported, import_chrome_recording(options, *recording, compile));
  const std::vector<std::string> warnings = command_warnings(args, imported);

  QM_TRY_ASSIGN(std::optional<WorkingCopy> copy, open_working_copy(ctx, ctx.start_dir, LockMode::Exclusive));
  const std::filesystem::path root = copy ? copy->root : ctx.start_dir;
  // Never through a link, never outside the root: the name is checked as an
  // object name, and the writers refuse links on the way.
  if (copy) {
    TreeChange change;
    change.operation = "import";
    change.from = change.to = copy->base.revision;
    change.tree.push_back({imported.path, imported.content});
    QM_TRY(apply_tree_change(root, change));
  } else {
    QM_TRY(write_file_under(root, imported.path, imported.content));
  }
  const std::string file = (root / imported.path).string();

  if (ctx.json) {
    return print_json(ctx, Json{{"path", imported.path},
                                {"file", file},
                                {"warnings", warnings},
                                {"dropped_passwords", imported.dropped_passwords},
                                {"typed_values", typed_values_to_value(imported.typed_values)}});
  }
  QM_TRY(print_line(ctx, "wrote " + file));
  if (imported.dropped_passwords != 0) {
    QM_TRY(print_line(ctx,
                      fmt::format("dropped {} password value(s): use secret references", imported.dropped_passwords)));
  }
  for (const std::string& warning : warnings) QM_TRY(print_line(ctx, "warning: " + warning));
  return ok_status();
}

}  // namespace qm
