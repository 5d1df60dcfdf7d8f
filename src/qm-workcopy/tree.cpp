#include "qm-workcopy/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "qm-core/file.h"
#include "qm-core/text.h"
#include "qm-workcopy/fd.h"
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

SpecFileStat spec_file_stat(const struct stat& st) {
  auto ns = [](const struct timespec& t) {
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
  };
  return SpecFileStat{static_cast<uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim),
                      static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_dev)};
}

struct SpecTreeWalk::State {
  struct Entry {
    std::string key;   // the name as text, with "/" after a directory's: the order of spec paths
    std::string name;  // as on disk, when that is not the key
    bool directory = false;
    const std::string& disk_name() const { return name.empty() ? key : name; }
  };
  struct Level {
    Fd dir;
    fs::path where;
    std::string prefix;  // the spec path of the directory, with its final "/"
    std::vector<Entry> entries;
    size_t at = 0;
  };
  std::vector<Level> levels;
  std::string path;
  SpecFileStat stat;
  const std::string* name = nullptr;  // of the current file, in the last level
  std::optional<Error> failure;       // of the first listing, given by the first step

  // Lists a directory, sorted; the names the scan never looks at are left out.
  Status push(Fd dir, fs::path where, std::string prefix) {
    Level level{std::move(dir), std::move(where), std::move(prefix), {}, 0};
    const int copy = ::dup(level.dir.get());
    DIR* listing = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!listing) {
      const int error = errno;
      if (copy >= 0) ::close(copy);
      return reading(level.where, Error::io(error));
    }
    errno = 0;
    while (dirent* d = ::readdir(listing)) {
      std::string_view name = d->d_name;
      if (name.empty() || name.front() == '.') continue;
      unsigned char type = d->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(level.dir.get(), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      if (type == DT_LNK) continue;
      const bool directory = type == DT_DIR;
      if (!directory && !is_spec_file_name(std::string(name))) continue;
      const bool ascii =
          std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      Entry entry{ascii ? std::string(name) : lossy_utf8(name), std::string(), directory};
      if (directory || entry.key != name) entry.name = std::string(name);
      if (directory) entry.key += '/';
      level.entries.push_back(std::move(entry));
      errno = 0;
    }
    const int error = errno;
    ::closedir(listing);
    if (error != 0) return Error::io(error);
    std::sort(level.entries.begin(), level.entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    levels.push_back(std::move(level));
    return {};
  }
};

SpecTreeWalk::SpecTreeWalk(const fs::path& directory) : state_(std::make_unique<State>()) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // No directory there: no file. One that cannot be opened fails the first
    // step, as the scan does.
    if (errno != ENOENT && errno != ENOTDIR) state_->failure = reading(directory, Error::io(errno));
    return;
  }
  auto pushed = state_->push(Fd(fd), directory, "");
  if (!pushed.ok()) state_->failure = std::move(pushed).error();
}

SpecTreeWalk::SpecTreeWalk(SpecTreeWalk&&) noexcept = default;
SpecTreeWalk& SpecTreeWalk::operator=(SpecTreeWalk&&) noexcept = default;
SpecTreeWalk::~SpecTreeWalk() = default;

Result<bool> SpecTreeWalk::next() {
  State& s = *state_;
  if (s.failure) {
    Error failure = std::move(*s.failure);
    s.failure.reset();
    return failure;
  }
  while (!s.levels.empty()) {
    State::Level& level = s.levels.back();
    if (level.at == level.entries.size()) {
      s.levels.pop_back();
      continue;
    }
    const State::Entry& entry = level.entries[level.at++];
    if (entry.directory) {
      fs::path where = level.where / entry.disk_name();
      int fd = ::openat(level.dir.get(), entry.disk_name().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) {
        if (errno == ENOENT) continue;  // gone since the listing
        return reading(where, Error::io(errno));
      }
      std::string prefix = level.prefix + entry.key;
      QM_TRY(s.push(Fd(fd), std::move(where), std::move(prefix)));
      continue;
    }
    // The current path's buffer is reused: no allocation per file.
    std::string& spec_path = s.path;
    spec_path.assign(level.prefix);
    spec_path += entry.key;
    if (!is_valid_spec_path(spec_path)) continue;
    struct stat st;
    // Gone since the listing: not a file of the tree. Anything but a regular
    // file ends the scan as reading it would.
    if (::fstatat(level.dir.get(), entry.disk_name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) continue;
    if (!S_ISREG(st.st_mode)) return reading(level.where / entry.disk_name(), Error::msg("not a regular file"));
    s.stat = spec_file_stat(st);
    s.name = &entry.disk_name();
    return true;
  }
  return false;
}

const std::string& SpecTreeWalk::path() const { return state_->path; }
const SpecFileStat& SpecTreeWalk::stat() const { return state_->stat; }
fs::path SpecTreeWalk::file() const { return state_->levels.back().where / *state_->name; }

Result<std::string> read_spec_file(const fs::path& path) { return read_utf8_file(path); }

}  // namespace qm
