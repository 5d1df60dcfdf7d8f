#include "qm-commands/cmds/workcopy.h"

#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

#include "qm-commands/api.h"
#include "qm-commands/output.h"
#include "qm-workcopy/archive.h"
#include "qm-workcopy/files.h"
#include "qm-workcopy/paths.h"
#include "qm-workcopy/store.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kRevisionsPath = "/api/v1/spec/revisions";

std::string archive_path(int64_t revision) { return fmt::format("{}/{}/archive", kRevisionsPath, revision); }

// `base / path`, an absolute path standing for itself.
fs::path join_to(const fs::path& base, const fs::path& path) { return path.is_absolute() ? path : base / path; }

// The checks that keep a pull from overwriting anything the user would lose;
// all of them run before the first request. Returns the change set to keep.
Result<std::optional<ChangeSetRef>> check_pull_target(const fs::path& target) {
  QM_TRY_ASSIGN(std::optional<WorkingCopy> found, find_working_copy(target));
  if (found) {
    if (found->root != target) {
      return usage_error(fmt::format("{} is inside the working copy {}; pull into its root or outside it",
                                     target.string(), found->root.string()));
    }
    QM_TRY_ASSIGN(WorkingChanges changes, collect_working_changes(*found));
    if (!changes.empty())
      return usage_error("the working copy has changes; run `quillctl rebase` to bring them onto the latest revision");
    return found->base.change_set;
  }
  QM_TRY_ASSIGN(SpecFiles present, read_working_tree(target));
  if (!present.empty()) {
    return usage_error(fmt::format(
        "{} already holds spec files and is not a working copy; pull into an empty directory", target.string()));
  }
  return std::optional<ChangeSetRef>();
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
  QM_TRY_ASSIGN(std::optional<ChangeSetRef> kept, check_pull_target(target));
  int64_t revision;
  if (args.revision) {
    if (*args.revision > uint64_t(INT64_MAX)) return usage_error(fmt::format("no revision {}", *args.revision));
    revision = static_cast<int64_t>(*args.revision);
  } else {
    QM_TRY_ASSIGN(revision, latest_revision(ctx));
  }
  QM_TRY_ASSIGN(SpecFiles files, fetch_revision_files(ctx, revision));
  QM_TRY_ASSIGN(WorkingCopy copy, checkout_revision(target, revision, files));
  if (kept) {
    copy.base.change_set = std::move(kept);
    QM_TRY(write_base_info(copy));
  }
  const std::string shown = args.dir ? args.dir->string() : target.string();
  if (ctx.json) {
    Json answer = Json::object();
    answer["files"] = files.size();
    answer["revision"] = revision;
    answer["root"] = target.string();
    return print_json(ctx, answer);
  }
  return print_line(ctx, fmt::format("pulled r{} into {}: {} file(s)", revision, shown, files.size()));
}

Status run_restore(const RestoreArgs& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(WorkingCopy copy, require_working_copy(ctx.start_dir));
  std::vector<std::pair<std::string, std::string>> wanted;  // spec path, argument
  std::set<std::string> seen;
  for (const std::string& argument : args.paths) {
    QM_TRY_ASSIGN(std::string path, resolve_spec_path(copy, ctx.start_dir, argument));
    if (seen.insert(path).second) wanted.emplace_back(std::move(path), argument);
  }
  if (args.revision > uint64_t(INT64_MAX)) return usage_error(fmt::format("no revision {}", args.revision));
  const auto revision = static_cast<int64_t>(args.revision);
  QM_TRY_ASSIGN(SpecFiles files, fetch_revision_files(ctx, revision));
  QM_TRY_ASSIGN(SpecFiles base, read_base_tree(copy));
  QM_TRY_ASSIGN(SpecFiles work, read_working_tree(copy.root));

  // Every path is decided, and its way checked, before the first write.
  for (const auto& [path, argument] : wanted) {
    if (!files.contains(path) && !base.contains(path) && !work.contains(path))
      return usage_error(fmt::format("{} is in neither revision {} nor the working copy", argument, revision));
    QM_TRY(check_path_writable(copy.root, path));
  }
  Json::array_t restored;
  Json::array_t removed;
  std::string text;
  for (const auto& [path, argument] : wanted) {
    auto content = files.find(path);
    if (content != files.end()) {
      QM_TRY(write_or_remove_file(copy.root, path, content->second, FileSync::Deferred));
      restored.emplace_back(path);
      text += fmt::format("restored {}\n", path);
    } else {
      QM_TRY(write_or_remove_file(copy.root, path, std::nullopt, FileSync::Deferred));
      removed.emplace_back(path);
      text += fmt::format("removed {}\n", path);
    }
  }
  QM_TRY(sync_filesystem(copy.root));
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
    QM_TRY_ASSIGN(std::optional<WorkingCopy> copy, find_working_copy(ctx.start_dir));
    if (copy) {
      QM_TRY_ASSIGN(path, resolve_spec_path(*copy, ctx.start_dir, *path));
    }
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
