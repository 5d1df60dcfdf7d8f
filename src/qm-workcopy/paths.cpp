#include "qm-workcopy/paths.h"

#include <fmt/format.h>

#include <variant>

#include "qm-core/text.h"
#include "qm-workcopy/spec_file.h"
#include "qm-workcopy/tree.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

bool is_name(const fs::path& part) { return !part.empty() && part != "/" && !part.has_root_name(); }

Json file_entry(std::string path, Json content) {
  Json entry = Json::object();
  entry["path"] = std::move(path);
  entry["content"] = std::move(content);
  return entry;
}

}  // namespace

fs::path normalize_lexically(const fs::path& path) {
  std::vector<fs::path> kept;
  for (const fs::path& part : path) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!kept.empty() && is_name(kept.back())) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  fs::path out;
  for (const fs::path& part : kept) out /= part;
  return out;
}

Result<std::string> resolve_spec_path(const WorkingCopy& copy, const fs::path& current_dir, std::string_view argument) {
  const fs::path arg(argument);
  const fs::path path = normalize_lexically(arg.is_absolute() ? arg : current_dir / arg);
  const fs::path root = normalize_lexically(copy.root);
  auto p = path.begin();
  for (const fs::path& part : root) {
    if (p == path.end() || *p != part)
      return Error::msg(fmt::format("{} is outside the working copy {}", argument, copy.root.string()));
    ++p;
  }
  std::string spec_path;
  for (; p != path.end(); ++p) {
    if (!spec_path.empty()) spec_path += '/';
    spec_path += lossy_utf8(p->native());
  }
  return spec_path;
}

Result<PathFilter> resolve_path_filter(const WorkingCopy& copy, const fs::path& current_dir,
                                       const std::vector<std::string>& arguments) {
  PathFilter filter;
  for (const std::string& argument : arguments) {
    QM_TRY_ASSIGN(std::string path, resolve_spec_path(copy, current_dir, argument));
    filter.insert(std::move(path));
  }
  return filter;
}

bool matches_path_filters(std::string_view path, const PathFilter& filter) {
  if (filter.empty()) return true;
  for (const std::string& entry : filter) {
    if (entry.empty() || entry == path) return true;
    std::string_view dir = entry;
    while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
    if (path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/') return true;
  }
  return false;
}

WorkingChanges collect_diff_files(const WorkingChanges& changes, const PathFilter& filter) {
  WorkingChanges shown;
  for (const auto& [path, content] : changes) {
    if (!matches_path_filters(path, filter)) continue;
    if (!content) {
      shown.emplace(path, std::nullopt);
      continue;
    }
    auto canonical = canonical_spec_text(path, *content);
    if (auto* text = std::get_if<std::string>(&canonical)) {
      shown.emplace(path, std::move(*text));
    } else {
      shown.emplace(path, *content);
    }
  }
  return shown;
}

Result<std::string> resolve_change_set(const fs::path& start_dir, const std::optional<std::string>& argument) {
  if (argument) return *argument;
  QM_TRY_ASSIGN(std::optional<WorkingCopy> copy, find_working_copy(start_dir));
  if (copy && copy->base.change_set) return std::to_string(copy->base.change_set->number);
  return usage_error("no change set given and the working copy has none");
}

Json::array_t file_contents_json(const WorkingChanges& changes) {
  Json::array_t files;
  files.reserve(changes.size());
  for (const auto& [path, content] : changes)
    files.push_back(file_entry(path, content ? Json(*content) : Json(nullptr)));
  return files;
}

Json::array_t overlay_files_to_value(WorkingChanges&& changes) {
  Json::array_t files;
  files.reserve(changes.size());
  for (auto& [path, content] : changes)
    files.push_back(file_entry(path, content ? Json(std::move(*content)) : Json(nullptr)));
  changes.clear();
  return files;
}

Json overlay_request_value(const WorkingCopy& copy, WorkingChanges&& changes) {
  Json body = Json::object();
  body["base_revision"] = copy.base.revision;
  body["changes"] = overlay_files_to_value(std::move(changes));
  return body;
}

}  // namespace qm
