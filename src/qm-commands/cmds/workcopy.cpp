#include "qm-commands/cmds/workcopy.h"

#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

#include "qm-commands/api.h"
#include "qm-commands/cmds/copy_access.h"
#include "qm-commands/output.h"
#include "qm-workcopy/archive.h"
#include "qm-workcopy/files.h"
#include "qm-workcopy/paths.h"
#include "qm-workcopy/stat_index.h"
#include "qm-workcopy/store.h"
#include "qm-workcopy/tree_change.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kRevisionsPath = "/api/v1/spec/revisions";

std::string archive_path(int64_t revision) { return fmt::format("{}/{}/archive", kRevisionsPath, revision); }

// `base / path`, an absolute path standing for itself.
fs::path join_to(const fs::path& base, const fs::path& path) { return path.is_absolute() ? path : base / path; }

// What a pull starts from: the working copy's trees and the change set to
// keep, when the target is one.
struct PullStart {
  bool copy = false;     // the target is a working copy
  int64_t revision = 0;  // the copy's revision, when it is one
  std::optional<ChangeSetRef> kept;
  TreeDigests known;  // of a working copy's trees
};

// The checks that keep a pull from overwriting anything the user would lose.
Status check_pull_place(const fs::path& target, const std::optional<WorkingCopy>& found) {
  if (found && found->root != target) {
    return usage_error(fmt::format("{} is inside the working copy {}; pull into its root or outside it",
                                   target.string(), found->root.string()));
  }
  return {};
}

Status refuse_foreign_files(const fs::path& target, const SpecFiles& present) {
  if (present.empty()) return {};
  return usage_error(fmt::format("{} already holds spec files and is not a working copy; pull into an empty directory",
                                 target.string()));
}

// Run under the lock, before the first request.
Result<PullStart> check_pull_target(const fs::path& target) {
  QM_TRY_ASSIGN(std::optional<WorkingCopy> found, find_working_copy(target));
  QM_TRY(check_pull_place(target, found));
  PullStart start;
  if (!found) {
    QM_TRY_ASSIGN(SpecFiles present, read_working_tree(target));
    QM_TRY(refuse_foreign_files(target, present));
    return start;
  }
  start.copy = true;
  start.revision = found->base.revision;
  // Only the files the stat index cannot vouch for are read.
  ScannedOverlay overlay;
  QM_TRY_ASSIGN(start.known, scan_tree_digests(*found, &overlay));
  if (!overlay.changes.empty())
    return usage_error("the working copy has changes; run `quillctl rebase` to bring them onto the latest revision");
  start.kept = found->base.change_set;
  return start;
}

Status print_pulled(CommandContext& ctx, const fs::path& target, const std::string& shown, int64_t revision,
                    size_t files) {
  if (ctx.json) {
    Json answer = Json::object();
    answer["files"] = files;
    answer["revision"] = revision;
    answer["root"] = target.string();
    return print_json(ctx, answer);
  }
  return print_line(ctx, fmt::format("pulled r{} into {}: {} file(s)", revision, shown, files));
}

std::string revision_cell(const Json& item) {
  const Json* revision = json_member(item, "revision");
  return revision && revision->is_number() ? "r" + revision->dump() : "-";
}

std::string change_set_cell(const Json& item) {
  const Json* number = json_member(item, "change_set");
  if (!number || number->is_null()) return "-";
  if (number->is_number()) return "CS-" + number->dump();
  if (number->is_string() && !number->get_ref<const std::string&>().empty()) return "CS-" + number->get<std::string>();
  return "-";
}

}  // namespace

Result<int64_t> latest_revision(CommandContext& ctx) {
  QM_TRY_ASSIGN(Json answer, api_get(ctx, path_with_query(kRevisionsPath, {{"limit", "1"}})));
  const Json* items = json_member(answer, "items");
  if (!items || !items->is_array() || items->empty()) return Error::msg("the service has no spec revision yet");
  const Json* revision = json_member((*items)[0], "revision");
  if (!revision || !revision->is_number_unsigned() || revision->get<uint64_t>() > uint64_t(INT64_MAX))
    return Error::msg("the service's revision list has no revision number");
  return static_cast<int64_t>(revision->get<uint64_t>());
}

Result<SpecFiles> fetch_revision_files(CommandContext& ctx, int64_t revision) {
  QM_TRY_ASSIGN(std::string archive, api_get_bytes(ctx, archive_path(revision)));
  return unpack_bundle(archive);
}

Status run_spec_pull(const PullArgs& args, CommandContext& ctx) {
  const fs::path target = args.dir ? join_to(ctx.start_dir, *args.dir) : ctx.start_dir;
  // A working copy is locked while it is judged, so no other command's
  // change is seen half made, but not while the archive is fetched: the
  // lock is taken again for the change and everything judged anew, since
  // another command may have moved the copy meanwhile. A first pull
  // creates nothing before its archive is in hand.
  QM_TRY_ASSIGN(std::optional<WorkingCopy> found, find_working_copy(target));
  QM_TRY(check_pull_place(target, found));
  if (!found) {
    QM_TRY_ASSIGN(SpecFiles present, read_working_tree(target));
    // Files another first pull is writing come with its record.
    if (!present.empty()) {
      QM_TRY_ASSIGN(found, find_working_copy(target));
    }
    QM_TRY(check_pull_place(target, found));
    if (!found) QM_TRY(refuse_foreign_files(target, present));
  }
  if (found) QM_TRY(lock_for_change(ctx, target));
  QM_TRY_ASSIGN(const PullStart judged, check_pull_target(target));
  const std::string shown = args.dir ? args.dir->string() : target.string();
  // A copy already at the revision asked for, every file as its base has
  // it, is what checking that revision out would make of it: the archive
  // is not fetched. A base still in the older layout is checked out all the
  // same, which converts it.
  std::error_code layout_ec;
  const bool older_layout = judged.copy && fs::is_directory(base_directory(target), layout_ec);
  const auto already_there = [&](int64_t revision) {
    return judged.copy && !older_layout && judged.revision == revision && judged.known.work == judged.known.base;
  };
  if (args.revision && *args.revision <= uint64_t(INT64_MAX) && already_there(static_cast<int64_t>(*args.revision)))
    return print_pulled(ctx, target, shown, judged.revision, judged.known.base.size());
  release_working_copy_locks();
  int64_t revision;
  if (args.revision) {
    if (*args.revision > uint64_t(INT64_MAX)) return usage_error(fmt::format("no revision {}", *args.revision));
    revision = static_cast<int64_t>(*args.revision);
  } else {
    QM_TRY_ASSIGN(revision, latest_revision(ctx));
    if (already_there(revision)) return print_pulled(ctx, target, shown, revision, judged.known.base.size());
  }
  QM_TRY_ASSIGN(SpecFiles files, fetch_revision_files(ctx, revision));
  std::error_code ec;
  const bool had_store = fs::exists(target / kWorkingCopyDir, ec);
  QM_TRY(lock_for_change(ctx, target));
  QM_TRY_ASSIGN(PullStart start, check_pull_target(target));
  // Asked for the latest, a pull that finds the copy already moved to the
  // revision it fetched, or past it, by another command meanwhile leaves it
  // there: checking out what it fetched would take the copy backwards.
  if (!args.revision && start.copy && start.revision >= revision)
    return print_pulled(ctx, target, shown, start.revision, start.known.base.size());
  auto checkout = checkout_revision(target, revision, files, std::move(start.kept), start.known);
  if (!checkout.ok()) {
    // A first pull refused before its record leaves no `.quillmarsh` behind,
    // unless another first pull made the target a working copy meanwhile.
    if (!had_store && !start.copy && !has_pending_change(target)) fs::remove_all(target / kWorkingCopyDir, ec);
    return std::move(checkout).error();
  }
  return print_pulled(ctx, target, shown, revision, files.size());
}

Status run_restore(const RestoreArgs& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(WorkingCopy copy, open_working_copy(ctx, LockMode::Shared));
  std::vector<std::pair<std::string, std::string>> wanted;  // spec path, argument
  std::set<std::string> seen;
  for (const std::string& argument : args.paths) {
    QM_TRY_ASSIGN(std::string path, resolve_spec_path(copy, ctx.start_dir, argument));
    if (seen.insert(path).second) wanted.emplace_back(std::move(path), argument);
  }
  if (args.revision > uint64_t(INT64_MAX)) return usage_error(fmt::format("no revision {}", args.revision));
  const auto revision = static_cast<int64_t>(args.revision);
  // Not locked while the revision is fetched; the trees are read under the
  // lock the change is made under.
  release_working_copy_locks();
  QM_TRY_ASSIGN(SpecFiles files, fetch_revision_files(ctx, revision));
  QM_TRY_ASSIGN(copy, open_working_copy(ctx, LockMode::Exclusive));
  QM_TRY_ASSIGN(SpecFiles base, read_base_tree(copy));
  QM_TRY_ASSIGN(SpecFiles work, read_working_tree(copy.root));

  // Every path is decided, and its way checked, before the first write.
  for (const auto& [path, argument] : wanted) {
    if (!files.contains(path) && !base.contains(path) && !work.contains(path))
      return usage_error(fmt::format("{} is in neither revision {} nor the working copy", argument, revision));
  }
  TreeChange change;
  change.operation = "restore";
  change.from = copy.base.revision;
  change.to = revision;
  Json::array_t restored;
  Json::array_t removed;
  std::string text;
  for (const auto& [path, argument] : wanted) {
    auto content = files.find(path);
    if (content != files.end()) {
      change.tree.push_back({path, content->second});
      restored.emplace_back(path);
      text += fmt::format("restored {}\n", path);
    } else {
      change.tree.push_back({path, std::nullopt});
      removed.emplace_back(path);
      text += fmt::format("removed {}\n", path);
    }
  }
  QM_TRY(apply_tree_change(copy.root, change));
  if (ctx.json) {
    Json answer = Json::object();
    answer["removed"] = std::move(removed);
    answer["restored"] = std::move(restored);
    answer["revision"] = revision;
    return print_json(ctx, answer);
  }
  return print_text(ctx, text);
}

Status run_log(const LogArgs& args, CommandContext& ctx) {
  std::optional<std::string> path = args.path;
  if (path) {
    QM_TRY_ASSIGN(std::optional<WorkingCopy> copy, open_working_copy(ctx, ctx.start_dir, LockMode::Shared));
    if (copy) {
      QM_TRY_ASSIGN(path, resolve_spec_path(*copy, ctx.start_dir, *path));
    }
    release_working_copy_locks();
  }
  QM_TRY_ASSIGN(Json answer,
                api_get(ctx, path_with_query(kRevisionsPath, {{"path", path}, {"limit", std::to_string(args.limit)}})));
  if (ctx.json) return print_json(ctx, answer);
  std::vector<TableRow> rows;
  if (const Json* items = json_member(answer, "items"); items && items->is_array()) {
    for (const Json& item : *items) {
      rows.push_back({revision_cell(item), time_cell(item, "created_at"), cell_text(item, "author"),
                      change_set_cell(item), cell_text(item, "title")});
    }
  }
  return print_text(ctx, render_table({"REVISION", "CREATED", "AUTHOR", "CHANGE SET", "TITLE"}, rows));
}

}  // namespace qm
