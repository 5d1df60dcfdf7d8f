#include "qm-commands/cmds/overlay.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "qm-commands/cmds/copy_access.h"
#include "qm-commands/output.h"
#include "qm-workcopy/checked_overlay.h"
#include "qm-workcopy/diff_output.h"
#include "qm-workcopy/paths.h"
#include "qm-workcopy/stat_index.h"
#include "qm-workcopy/store.h"

namespace qm {
namespace {

struct Overlay {
  WorkingCopy copy;
  SpecFiles base;
  CheckedChanges changes;
};

// Only what may differ is read: the stat index vouches for the rest, and
// `status`, which shows no text, reads no more than that.
Result<Overlay> read_overlay(WorkingCopy copy, OverlayTexts texts) {
  Overlay overlay{std::move(copy), {}, {}};
  QM_TRY_ASSIGN(ScannedOverlay scanned, scan_overlay(overlay.copy, texts));
  overlay.base = std::move(scanned.base);
  overlay.changes = std::move(scanned.changes);
  return overlay;
}

// "r12", "r12, CS-7" or, with the state last recorded, "r12, CS-7 (open)".
std::string status_head(const BaseInfo& base) {
  std::string head = fmt::format("r{}", base.revision);
  if (const auto& change_set = base.change_set) {
    head += fmt::format(", CS-{}", change_set->number);
    if (change_set->state && !change_set->state->empty()) head += fmt::format(" ({})", *change_set->state);
  }
  return head;
}

}  // namespace

Status run_status(CommandContext& ctx) {
  QM_TRY_ASSIGN(WorkingCopy copy, open_working_copy(ctx, LockMode::Shared));
  QM_TRY_ASSIGN(const Overlay overlay, read_overlay(std::move(copy), OverlayTexts::kNone));
  const BaseInfo& info = overlay.copy.base;

  if (ctx.json) {
    Json files = Json::array();
    for (const auto& [path, change] : overlay.changes) {
      files.push_back({{"change", classify_change(overlay.base, path, change.content)},
                       {"errors", change.findings},
                       {"path", path}});
    }
    return print_json(ctx, {{"change_set", info.change_set ? change_set_ref_to_value(*info.change_set) : Json()},
                            {"files", std::move(files)},
                            {"revision", info.revision}});
  }

  std::string text = status_head(info) + "\n";
  if (overlay.changes.empty()) text += "nothing to submit\n";
  for (const auto& [path, change] : overlay.changes) {
    text += fmt::format("{:<9}{}", classify_change(overlay.base, path, change.content), path);
    if (change.findings > 0) text += fmt::format("  ({} syntax error(s))", change.findings);
    text += '\n';
  }
  return print_text(ctx, text);
}

Status run_diff(const DiffArgs& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(WorkingCopy copy, open_working_copy(ctx, LockMode::Shared));
  QM_TRY_ASSIGN(const PathFilter filter, resolve_path_filter(copy, ctx.start_dir, args.paths));
  QM_TRY_ASSIGN(const Overlay overlay, read_overlay(std::move(copy), OverlayTexts::kWanted));
  // Each file as the diff shows it: in canonical form where it passes the
  // local check, so formatting the canonical writer removes does not show.
  WorkingChanges files;
  for (const auto& [path, change] : overlay.changes) {
    if (matches_path_filters(path, filter)) files.emplace(path, change.shown());
  }

  if (args.stat) {
    std::string stat = diff_stat(overlay.base, files);
    if (ctx.json) return print_json(ctx, {{"stat", std::move(stat)}});
    return print_content(ctx, stat);
  }
  auto unified = [&](const std::string& path, const std::optional<std::string>& content) {
    auto old = overlay.base.find(path);
    return unified_diff(path, old == overlay.base.end() ? std::string_view() : std::string_view(old->second),
                        content ? std::string_view(*content) : std::string_view());
  };
  if (ctx.json) {
    Json entries = Json::array();
    for (const auto& [path, content] : files) {
      entries.push_back({{"change", classify_change(overlay.base, path, content)},
                         {"path", path},
                         {"unified", unified(path, content)}});
    }
    return print_json(ctx, entries);
  }
  std::string text;
  for (const auto& [path, content] : files) text += unified(path, content);
  // The files' own bytes (a carriage return included) reach a pipe as they
  // are; a terminal gets them made safe.
  return print_content(ctx, text);
}

}  // namespace qm
