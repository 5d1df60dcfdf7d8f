#include "qm-workcopy/store.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <system_error>
#include <variant>

#include "qm-core/file.h"
#include "qm-workcopy/files.h"
#include "qm-workcopy/spec_file.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kBaseDir = "base";
constexpr std::string_view kBaseInfoFile = "base.json";
// The new base while it is written, and the old one while it is replaced.
constexpr std::string_view kNewBaseDir = "base.new";
constexpr std::string_view kOldBaseDir = "base.old";

std::string store_path(std::string_view name) { return fmt::format("{}/{}", kWorkingCopyDir, name); }

Status remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return Error::io(ec.value());
  return {};
}

Status rename_path(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return Error::io(ec.value());
  return {};
}

// Whether the file below the root already holds exactly this content; an
// equal file is left alone, which spares rewriting a tree that did not change.
bool holds_content(const fs::path& root, const std::string& path, const std::string& content) {
  struct stat st;
  const fs::path file = root / path;
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != content.size())
    return false;
  auto current = read_file(file);
  return current.ok() && *current == content;
}

bool exists_no_follow(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

fs::path base_directory(const fs::path& root) { return root / kWorkingCopyDir / kBaseDir; }
fs::path base_info_path(const fs::path& root) { return root / kWorkingCopyDir / kBaseInfoFile; }

Result<std::optional<WorkingCopy>> find_working_copy(const fs::path& start) {
  fs::path candidate = start;
  for (;;) {
    const fs::path info = base_info_path(candidate);
    std::error_code ec;
    if (fs::is_regular_file(info, ec)) {
      QM_TRY_ASSIGN(std::string text, read_file(info));
      auto base = parse_base_info(text);
      if (!base.ok()) return std::move(base).error().context("reading " + info.string());
      return std::optional<WorkingCopy>(WorkingCopy{candidate, std::move(*base)});
    }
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

Result<SpecFiles> read_base_tree(const WorkingCopy& copy) { return read_spec_tree(base_directory(copy.root)); }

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

Result<WorkingCopy> checkout_revision(const fs::path& root, int64_t revision, const SpecFiles& files) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return Error::io(ec.value());
  QM_TRY_ASSIGN(SpecFiles old_base, read_spec_tree(base_directory(root)));

  // Every path this checkout touches is looked at before the first change,
  // so a link or a file in the way stops it with the tree as it was.
  QM_TRY(check_path_writable(root, store_path(kBaseInfoFile)));
  for (const auto& [path, content] : old_base) {
    if (!files.contains(path)) QM_TRY(check_path_writable(root, path));
  }
  for (const auto& [path, content] : files) QM_TRY(check_path_writable(root, path));

  for (const auto& [path, content] : old_base) {
    if (!files.contains(path)) QM_TRY(remove_file_and_empty_parents(root, path));
  }
  bool wrote = false;
  for (const auto& [path, content] : files) {
    if (holds_content(root, path, content)) continue;
    QM_TRY(write_file_under(root, path, content, std::nullopt, FileSync::Deferred));
    wrote = true;
  }
  WorkingCopy copy{root, BaseInfo{revision, std::nullopt}};
  // A base that already holds the revision is kept; the files written above
  // still reach the disk before the record that names the revision.
  const bool same_base = old_base == files && fs::is_directory(base_directory(root));
  if (!same_base) {
    QM_TRY(write_base_tree(copy, files));
  } else if (wrote) {
    QM_TRY(sync_filesystem(root));
  }
  QM_TRY(write_base_info(copy));
  return copy;
}

Status write_base_tree(const WorkingCopy& copy, const SpecFiles& files) {
  const fs::path store = copy.root / kWorkingCopyDir;
  QM_TRY(check_path_writable(copy.root, store_path(kBaseInfoFile)));
  const fs::path staged = store / kNewBaseDir;
  const fs::path old = store / kOldBaseDir;
  const fs::path base = store / kBaseDir;
  QM_TRY(remove_tree(staged));
  std::error_code ec;
  fs::create_directories(staged, ec);
  if (ec) return Error::io(ec.value());
  for (const auto& [path, content] : files) {
    QM_TRY(write_file_under(copy.root, fmt::format("{}/{}/{}", kWorkingCopyDir, kNewBaseDir, path), content,
                            std::nullopt, FileSync::Deferred));
  }
  // The files of the tree (checkout writes them deferred too) reach the disk
  // before the new base takes the old one's place.
  QM_TRY(sync_filesystem(copy.root));
  QM_TRY(remove_tree(old));
  if (exists_no_follow(base)) QM_TRY(rename_path(base, old));
  QM_TRY(rename_path(staged, base));
  return remove_tree(old);
}

Status write_base_info(const WorkingCopy& copy) {
  return write_file_under(copy.root, store_path(kBaseInfoFile), base_info_json_text(copy.base));
}

Status write_or_remove_file(const fs::path& root, std::string_view spec_path, const std::optional<std::string>& content,
                            FileSync sync) {
  if (content) return write_file_under(root, spec_path, *content, std::nullopt, sync);
  return remove_file_and_empty_parents(root, spec_path);
}

}  // namespace qm
