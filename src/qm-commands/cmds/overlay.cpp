#include "qm-commands/cmds/overlay.h"

#include <string>
#include <variant>

#include <fmt/format.h>

#include "qm-commands/output.h"
#include "qm-workcopy/diff_output.h"
#include "qm-workcopy/paths.h"
#include "qm-workcopy/spec_file.h"
#include "qm-workcopy/store.h"

namespace qm {
namespace {

// The number of local-check findings of a changed file; 0 for a file that
// passes and for a deletion.
size_t check_findings(const std::string& path, const std::optional<std::string>& content) {
  if (!content) return 0;
  auto checked = check_spec_file(path, *content);
  if (const auto* findings = std::get_if<SpecDiagnostics>(&checked)) return findings->size();
  return 0;
}

std::string status_head(const BaseInfo& base) {
  std::string head = fmt::format("r{}", base.revision);
  if (base.change_set) head += fmt::format(", CS-{}", base.change_set->number);
  return head;
}

}  // namespace

Status run_status(const cli::Status&, CommandContext& ctx) {
  QM_TRY_ASSIGN(const WorkingCopy copy, require_working_copy(ctx.start_dir));
  QM_TRY_ASSIGN(const WorkingChanges changes, collect_working_changes(copy));
  QM_TRY_ASSIGN(const SpecFiles base, read_base_tree(copy));

  if (ctx.json) {
    Json files = Json::array();
    for (const auto& [path, content] : changes) {
      files.push_back({{"change", classify_change(base, path, content)},
                       {"errors", check_findings(path, content)},
                       {"path", path}});
    }
    return print_json(ctx,
                      {{"change_set", copy.base.change_set ? change_set_ref_to_value(*copy.base.change_set) : Json()},
                       {"files", std::move(files)},
                       {"revision", copy.base.revision}});
  }

  std::string text = status_head(copy.base) + "\n";
  if (changes.empty()) text += "nothing to submit\n";
  for (const auto& [path, content] : changes) {
    text += fmt::format("{:<9}{}", classify_change(base, path, content), path);
    if (const size_t findings = check_findings(path, content); findings > 0) {
      text += fmt::format("  ({} syntax error(s))", findings);
    }
    text += '\n';
  }
  return print_text(ctx, text);
}

Status run_diff(const DiffArgs& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(const WorkingCopy copy, require_working_copy(ctx.start_dir));
  QM_TRY_ASSIGN(const PathFilter filter, resolve_path_filter(copy, ctx.start_dir, args.paths));
  QM_TRY_ASSIGN(const WorkingChanges changes, collect_working_changes(copy));
  QM_TRY_ASSIGN(const SpecFiles base, read_base_tree(copy));
  const WorkingChanges files = collect_diff_files(changes, filter);

  auto old_text = [&](const std::string& path) {
    auto it = base.find(path);
    return it == base.end() ? std::string_view() : std::string_view(it->second);
  };
  auto new_text = [](const std::optional<std::string>& content) {
    return content ? std::string_view(*content) : std::string_view();
  };

  if (args.stat) {
    std::string stat = diff_stat(base, files);
    if (ctx.json) return print_json(ctx, {{"stat", std::move(stat)}});
    return print_text(ctx, stat);
  }
  if (ctx.json) {
    Json entries = Json::array();
    for (const auto& [path, content] : files) {
      entries.push_back({{"change", classify_change(base, path, content)},
                         {"path", path},
                         {"unified", unified_diff(path, old_text(path), new_text(content))}});
    }
    return print_json(ctx, entries);
  }
  std::string text;
  for (const auto& [path, content] : files) text += unified_diff(path, old_text(path), new_text(content));
  return print_text(ctx, text);
}

}  // namespace qm
