#include "qm-workcopy/store.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <system_error>
#include <variant>

#include "qm-core/file.h"
#include "qm-workcopy/files.h"
#include "qm-workcopy/pristine_base.h"
#include "qm-workcopy/spec_file.h"
#include "qm-workcopy/tree_change.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

std::string store_path(std::string_view name) { return fmt::format("{}/{}", kWorkingCopyDir, name); }

}  // namespace

fs::path base_directory(const fs::path& root) { return root / kWorkingCopyDir / kBaseDir; }
fs::path base_info_path(const fs::path& root) { return root / kWorkingCopyDir / kBaseInfoFile; }

Result<std::optional<WorkingCopy>> find_working_copy(const fs::path& start) {
  fs::path candidate = start;
  for (;;) {
    const fs::path info = base_info_path(candidate);
    std::error_code ec;
    if (fs::is_regular_file(info, ec)) {
      QM_TRY_ASSIGN(std::string text, read_file(info, FileKind::BaseRecord));
      auto base = parse_base_info(text);
      if (!base.ok()) return std::move(base).error().context("reading " + info.string());
      return std::optional<WorkingCopy>(WorkingCopy{candidate, std::move(*base)});
    }
    // A first pull that was stopped has its record and not yet base.json;
    // finishing the record makes it a working copy.
    if (has_pending_change(candidate)) return std::optional<WorkingCopy>(WorkingCopy{candidate, BaseInfo{}});
    fs::path parent = candidate.parent_path();
    if (parent.empty() || parent == candidate) return std::optional<WorkingCopy>();
    candidate = std::move(parent);
  }
}

Result<WorkingCopy> require_working_copy(const fs::path& start) {
  QM_TRY_ASSIGN(std::optional<WorkingCopy> copy, find_working_copy(start));
  if (!copy) return Error::msg("not in a working copy (run `quillctl spec pull` first)");
  return std::move(*copy);
}

Result<SpecFiles> read_base_tree(const WorkingCopy& copy) { return read_base_tree(copy.root); }

Result<SpecFiles> read_base_tree(const fs::path& root) {
  SpecFiles files;
  BaseWalk base(root);
  for (;;) {
    QM_TRY_ASSIGN(bool more, base.next());
    if (!more) return files;
    QM_TRY_ASSIGN(std::string text, base.text());
    files.emplace_hint(files.end(), base.path(), std::move(text));
  }
}

Result<SpecFiles> read_working_tree(const fs::path& directory) { return read_spec_tree(directory); }

bool same_spec_content(std::string_view path, std::string_view new_content, std::string_view base_content) {
  if (new_content == base_content) return true;
  auto canonical = canonical_spec_text(path, new_content);
  const std::string* text = std::get_if<std::string>(&canonical);
  return text && *text == base_content;
}

Result<WorkingChanges> collect_working_changes(const WorkingCopy& copy) {
  QM_TRY_ASSIGN(SpecFiles base, read_base_tree(copy));
  QM_TRY_ASSIGN(SpecFiles work, read_working_tree(copy.root));
  WorkingChanges changes;
  for (auto& [path, content] : work) {
    auto old = base.find(path);
    if (old != base.end() && same_spec_content(path, content, old->second)) continue;
    changes.emplace(path, std::move(content));
  }
  for (const auto& [path, content] : base) {
    if (!work.contains(path)) changes.emplace(path, std::nullopt);
  }
  return changes;
}

namespace {

// The base record's revision, when base.json is there to say it.
std::optional<int64_t> recorded_revision(const fs::path& root) {
  auto text = read_file_if_exists(base_info_path(root));
  if (!text.ok() || !*text) return std::nullopt;
  auto base = parse_base_info(**text);
  if (!base.ok()) return std::nullopt;
  return base->revision;
}

}  // namespace

Result<WorkingCopy> checkout_revision(const fs::path& root, int64_t revision, const SpecFiles& files,
                                      std::optional<ChangeSetRef> keep) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return Error::io(ec.value());
  TreeDigests known;
  auto digests_of = [](const SpecFiles& tree, PathDigests& out) {
    out.reserve(tree.size());
    for (const auto& [path, content] : tree) out.emplace_back(path, content_digest(content));
  };
  QM_TRY_ASSIGN(SpecFiles old_base, read_base_tree(root));
  digests_of(old_base, known.base);
  old_base.clear();
  QM_TRY_ASSIGN(SpecFiles working, read_spec_tree(root));
  digests_of(working, known.work);
  return checkout_revision(root, revision, files, std::move(keep), known);
}

Result<WorkingCopy> checkout_revision(const fs::path& root, int64_t revision, const SpecFiles& files,
                                      std::optional<ChangeSetRef> keep, const TreeDigests& known) {
  std::vector<std::string_view> paths;
  paths.reserve(files.size());
  for (const auto& [path, content] : files) paths.push_back(path);
  QM_TRY(check_file_directory_collisions(std::move(paths)));

  TreeChange change;
  change.operation = "pull";
  change.from = recorded_revision(root);
  change.to = revision;
  // Files the revision lacks go first, so a directory they leave empty can
  // become a file of the new revision.
  for (const auto& [path, digest] : known.base) {
    if (!files.contains(path)) {
      change.tree.push_back({path, std::nullopt});
    }
  }
  bool same_base = known.base.size() == files.size();
  for (const auto& [path, content] : files) {
    const ContentDigest* current = find_digest(known.work, path);
    const ContentDigest* old = find_digest(known.base, path);
    // Digested only when there is something to compare with: the apply
    // digests what it writes, and a first pull compares nothing.
    std::optional<ContentDigest> digest;
    if (current || old) digest = content_digest(content);
    if (!current || *current != *digest) change.tree.push_back({path, content});
    if (!old || *old != *digest) same_base = false;
  }
  // A copy of the older layout gets its pack now, even when the revision
  // is the one it holds.
  struct stat st;
  const bool packed = ::lstat((root / kWorkingCopyDir / kBasePackFile).c_str(), &st) == 0;
  if (!packed || !same_base) change.new_base = &files;
  WorkingCopy copy{root, BaseInfo{revision, std::move(keep)}};
  change.base_info = copy.base;
  QM_TRY(apply_tree_change(root, change));
  return copy;
}

Status write_base_info(const WorkingCopy& copy) {
  return write_file_under(copy.root, store_path(kBaseInfoFile), base_info_json_text(copy.base));
}

}  // namespace qm
