#include "qm-workcopy/tree.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "qm-core/file.h"
#include "qm-core/text.h"
#include "qm-workcopy/spec_file.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

Error reading(const fs::path& path, Error error) { return std::move(error).context("reading " + path.string()); }

Result<std::string> read_utf8_file(const fs::path& path) {
  auto content = read_file(path, FileKind::SpecFile);
  if (!content.ok()) return reading(path, std::move(content).error());
  if (!is_valid_utf8(*content)) return reading(path, Error::of(IoError(EILSEQ, "stream did not contain valid UTF-8")));
  return std::move(*content);
}

bool is_spec_file_name(const std::string& name) { return name.size() >= 5 && name.ends_with(".toml"); }

}  // namespace

std::vector<std::string> path_component_strings(const fs::path& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : path) {
    if (part.empty()) continue;  // the empty last component of "a/"
    parts.push_back(lossy_utf8(part.native()));
  }
  return parts;
}

std::string spec_path_under(const fs::path& base, const fs::path& path) {
  auto p = path.begin();
  bool prefix = true;
  for (auto b = base.begin(); b != base.end(); ++b) {
    if (b->empty()) continue;
    if (p == path.end() || *p != *b) {
      prefix = false;
      break;
    }
    ++p;
  }
  fs::path rest;
  if (prefix) {
    for (; p != path.end(); ++p) rest /= *p;
  } else {
    rest = path;
  }
  std::string text;
  for (const std::string& part : path_component_strings(rest)) {
    if (!text.empty() && text != "/") text += '/';
    text += part;
  }
  return text;
}

namespace {

// Calls `visit(spec path, entry)` for every spec file of the tree, under the
// rules of read_spec_tree.
template <class Visit>
Status walk_spec_tree(const fs::path& directory, Visit&& visit) {
  std::error_code ec;
  if (!fs::is_directory(directory, ec)) return {};
  std::vector<fs::path> stack{directory};
  while (!stack.empty()) {
    fs::path dir = std::move(stack.back());
    stack.pop_back();
    fs::directory_iterator it(dir, ec);
    if (ec) return reading(dir, Error::io(ec.value()));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      const fs::directory_entry& entry = *it;
      const std::string name = lossy_utf8(entry.path().filename().native());
      if (!name.empty() && name.front() == '.') continue;
      // The type the directory listing gave (a stat only where it gives none).
      const bool link = entry.is_symlink(ec);
      if (ec) return Error::io(ec.value());
      if (link) continue;
      const bool subdirectory = entry.is_directory(ec);
      if (ec) return Error::io(ec.value());
      if (subdirectory) {
        stack.push_back(entry.path());
        continue;
      }
      if (!is_spec_file_name(name)) continue;
      std::string spec_path = spec_path_under(directory, entry.path());
      if (!is_valid_spec_path(spec_path)) continue;
      QM_TRY(visit(std::move(spec_path), entry));
    }
    if (ec) return Error::io(ec.value());
  }
  return {};
}

}  // namespace

Result<SpecFiles> read_spec_tree(const fs::path& directory) {
  SpecFiles files;
  QM_TRY(walk_spec_tree(directory, [&](std::string spec_path, const fs::directory_entry& entry) -> Status {
    QM_TRY_ASSIGN(std::string text, read_utf8_file(entry.path()));
    files[std::move(spec_path)] = std::move(text);
    return {};
  }));
  return files;
}

Result<std::map<std::string, SpecFileStat>> stat_spec_tree(const fs::path& directory) {
  std::map<std::string, SpecFileStat> files;
  QM_TRY(walk_spec_tree(directory, [&](std::string spec_path, const fs::directory_entry& entry) -> Status {
    struct stat st;
    // Gone since the listing: not a file of the tree. Anything but a regular
    // file ends the scan as reading it would.
    if (::lstat(entry.path().c_str(), &st) != 0) return {};
    if (!S_ISREG(st.st_mode)) return reading(entry.path(), Error::msg("not a regular file"));
    files[std::move(spec_path)] =
        SpecFileStat{static_cast<uint64_t>(st.st_size),
                     static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec),
                     static_cast<uint64_t>(st.st_ctim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_ctim.tv_nsec),
                     static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_dev)};
    return {};
  }));
  return files;
}

Result<std::string> read_spec_file(const fs::path& path) { return read_utf8_file(path); }

}  // namespace qm
