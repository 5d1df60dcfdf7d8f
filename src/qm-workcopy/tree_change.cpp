#include "qm-workcopy/tree_change.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

#include "qm-core/file.h"
#include "qm-core/io.h"
#include "qm-core/temp_name.h"
#include "qm-core/text.h"
#include "qm-workcopy/fd.h"
#include "qm-workcopy/files.h"
#include "qm-workcopy/pristine_base.h"
#include "qm-workcopy/spec_file.h"
#include "qm-workcopy/stat_index.h"
#include "qm-workcopy/store.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kRecordFile = "pending.json";
constexpr std::string_view kPackFile = "pending.pack";
constexpr std::string_view kStagingDir = "staging";
// 2 added, for each file of the user's tree, what was at its place when
// the change was decided; 3 stages the whole pristine base as a pack at the
// start of the pack file instead of listing the files of a base directory.
// Records of versions 1 and 2 are still finished.
constexpr int kRecordVersion = 3;
constexpr int kFirstRecordVersion = 1;
constexpr int kFirstPackBaseVersion = 3;
// What the directories of an older layout held while the base was replaced.
constexpr std::string_view kOldLayoutDirs[] = {"base.new", "base.old"};

Error os_error(int error, const fs::path& path) {
  return Error::io(error).context(fmt::format("writing {}", path.string()));
}

Result<Fd> open_dir_at(int parent, const char* name) {
  int fd;
  do {
    fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error::io(errno);
  return Fd(fd);
}

// The names in the directory `dir_fd` other than "." and "..", read through a
// descriptor of its own so that the caller's offset in it never matters;
// none when it cannot be read.
std::vector<std::string> names_in(int dir_fd) {
  std::vector<std::string> names;
  int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return names;
  }
  while (dirent* entry = ::readdir(dir)) {
    std::string_view n = entry->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(dir);
  return names;
}

// Removes a directory tree below `parent`, never following a link.
void remove_tree_at(int parent, const char* name) {
  if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) return;
  Fd dir(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return;
  for (const auto& n : names_in(dir.get())) remove_tree_at(dir.get(), n.c_str());
  dir.reset();
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

// The directories of one tree (the user's or the base), opened once each and
// created on demand, never through a link.
class DirectoryCache {
 public:
  DirectoryCache(int root_fd, fs::path shown) : root_fd_(root_fd), shown_(std::move(shown)) {}

  // The directory holding `path`'s last component; -1 when a directory on
  // the way does not exist and `create` is not set.
  Result<int> parent_of(std::string_view path, bool create) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return root_fd_;
    return directory(path.substr(0, slash), create);
  }

  Result<int> directory(std::string_view dir, bool create) {
    auto found = dirs_.find(dir);
    if (found != dirs_.end()) return found->second.get();
    if (!create && missing_.contains(dir)) return -1;
    const size_t slash = dir.rfind('/');
    int parent = root_fd_;
    if (slash != std::string_view::npos) {
      QM_TRY_ASSIGN(parent, directory(dir.substr(0, slash), create));
      if (parent < 0) return -1;
    }
    const std::string name(slash == std::string_view::npos ? dir : dir.substr(slash + 1));
    for (int attempt = 0; attempt < 2; ++attempt) {
      int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) {
        dirs_.emplace(std::string(dir), Fd(fd));
        return fd;
      }
      const int error = errno;
      struct stat st;
      const fs::path shown = shown_ / std::string(dir);
      if (error == ELOOP ||
          (error == ENOTDIR && ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)))
        return symbolic_link_error(shown);
      if (error != ENOENT) return os_error(error, shown);
      if (!create) {
        missing_.emplace(dir);
        return -1;
      }
      missing_.erase(std::string(dir));
      if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return os_error(errno, shown);
    }
    return os_error(ENOENT, shown_ / std::string(dir));
  }

  // Forgets a directory (and those below it) once it was removed.
  void forget(std::string_view dir) {
    const std::string prefix = std::string(dir) + "/";
    for (auto it = dirs_.lower_bound(std::string(dir)); it != dirs_.end();) {
      if (it->first == dir || it->first.starts_with(prefix)) {
        it = dirs_.erase(it);
      } else {
        break;
      }
    }
  }

  int root() const { return root_fd_; }
  const fs::path& shown() const { return shown_; }

 private:
  int root_fd_;
  fs::path shown_;
  std::map<std::string, Fd, std::less<>> dirs_;
  std::set<std::string, std::less<>> missing_;  // looked for and not there
};

std::string_view last_component(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Removes the file (a missing one is no error), then each directory it
// leaves empty, up to but never including the tree's root.
Status remove_in(DirectoryCache& dirs, std::string_view path) {
  QM_TRY_ASSIGN(int parent, dirs.parent_of(path, false));
  if (parent < 0) return {};
  const std::string name(last_component(path));
  if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) return Error::io(errno);
  std::string_view dir = path;
  for (size_t slash = dir.rfind('/'); slash != std::string_view::npos; slash = dir.rfind('/')) {
    dir = dir.substr(0, slash);
    QM_TRY_ASSIGN(int above, dirs.parent_of(dir, false));
    if (above < 0) break;
    const std::string dir_name(last_component(dir));
    if (::unlinkat(above, dir_name.c_str(), AT_REMOVEDIR) != 0) break;
    dirs.forget(dir);
  }
  return {};
}

// What tells one regular file from the same file changed since: any write,
// a rename over it or a change of its mode moves one of these.
struct FileStamp {
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;

  bool operator==(const FileStamp&) const = default;
};

int64_t nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

FileStamp stamp_of(const struct stat& st) {
  return FileStamp{uint64_t(st.st_ino), uint64_t(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

// What is at a file's place before it is written: nothing, or a regular
// file whose permission bits the new one keeps.
struct Target {
  std::optional<mode_t> keep;
  std::optional<FileStamp> stamp;  // the regular file there
};

// Fails for a link or a directory at the place.
Result<Target> look_at_target(int parent, const std::string& name, const fs::path& shown) {
  struct stat st;
  Target target;
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return symbolic_link_error(shown);
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR, shown);
    if (S_ISREG(st.st_mode)) {
      target.keep = st.st_mode & 07777;
      target.stamp = stamp_of(st);
    }
  }
  return target;
}

int (*rename_file_at)(int, const char*, int, const char*) = ::renameat;

// Keeps a written file's status for the stat index when `after`, taken once
// it is in place, shows no write by anyone else since `before`.
void keep_written_stat(const struct stat& before, const struct stat& after, std::optional<SpecFileStat>* out) {
  if (after.st_size == before.st_size && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
      after.st_mtim.tv_nsec == before.st_mtim.tv_nsec)
    *out = spec_file_stat(after);
}

// A file where there was none is written unnamed in its directory and linked
// in whole: no temporary name, and nothing a kill could leave behind. False
// when the file system, the missing /proc or a file made there meanwhile
// does not allow it; the caller then writes through a temporary name.
Result<bool> link_new_file(int parent, const std::string& name, std::string_view content,
                           std::optional<SpecFileStat>* written_stat) {
  int fd = ::openat(parent, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  Fd file(fd);
  QM_TRY(FdWriter(fd).write_all(content));
  struct stat before;
  const bool stated = written_stat && ::fstat(fd, &before) == 0;
  char proc[40];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, proc, parent, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
  struct stat after;
  if (stated && ::fstat(fd, &after) == 0) keep_written_stat(before, after, written_stat);
  return true;
}

// Writes the file whole under a temporary name in the staging directory and
// renames it into place, keeping the permission bits of the file it
// replaces. A directory on another file system gets its temporary file
// beside the target instead.
// `written`, when given, gets the file's status as written, unless another
// process wrote to it before the status was taken.
Status replace_in(DirectoryCache& dirs, int staging, std::string_view path, std::string_view content,
                  const std::optional<Target>& known, std::optional<SpecFileStat>* written_stat = nullptr) {
  // Only a failure names the file: most writes need no path built.
  auto shown = [&] { return dirs.shown() / std::string(path); };
  QM_TRY_ASSIGN(int parent, dirs.parent_of(path, true));
  const std::string name(last_component(path));
  std::optional<mode_t> keep;
  if (known) {
    keep = known->keep;
  } else {
    QM_TRY_ASSIGN(Target target, look_at_target(parent, name, shown()));
    keep = target.keep;
  }
  // A test that stops the apply at a rename sees every file moved by one.
  if (!keep && rename_file_at == ::renameat) {
    auto linked = link_new_file(parent, name, content, written_stat);
    if (!linked.ok()) return std::move(linked).error().context(fmt::format("writing {}", shown().string()));
    if (*linked) return {};
  }
  for (int temp_dir : {staging, parent}) {
    const std::string temp = temporary_file_name();
    int fd = ::openat(temp_dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return os_error(errno, shown());
    Fd file(fd);
    Status written = FdWriter(fd).write_all(content);
    // The umask may have cut the bits at creation: set them whatever they are.
    if (written.ok() && keep && ::fchmod(fd, *keep) != 0) written = Error::io(errno);
    struct stat before;
    const bool stated = written_stat && written.ok() && ::fstat(fd, &before) == 0;
    if (!written_stat) file.reset();
    if (written.ok() && rename_file_at(temp_dir, temp.c_str(), parent, name.c_str()) != 0) {
      const int error = errno;
      ::unlinkat(temp_dir, temp.c_str(), 0);
      if (error == EXDEV && temp_dir == staging) continue;
      return os_error(error, shown());
    }
    if (!written.ok()) {
      ::unlinkat(temp_dir, temp.c_str(), 0);
      return std::move(written).error().context(fmt::format("writing {}", shown().string()));
    }
    // The rename changed the status; a write by anyone else since ours
    // would show in the modification time or the size.
    struct stat after;
    if (stated && ::fstat(fd, &after) == 0) keep_written_stat(before, after, written_stat);
    return {};
  }
  return os_error(EXDEV, shown());
}

// Base files are ours and only read under the lock, and the record is
// there until they are all written, so they are written in place.
Status write_base_file(DirectoryCache& dirs, std::string_view path, std::string_view content,
                       std::optional<SpecFileStat>& written_stat) {
  QM_TRY_ASSIGN(int parent, dirs.parent_of(path, true));
  const std::string name(last_component(path));
  const fs::path shown = dirs.shown() / std::string(path);
  int fd = ::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return os_error(errno, shown);
  Fd file(fd);
  Status written = FdWriter(fd).write_all(content);
  if (!written.ok()) return std::move(written).error().context(fmt::format("writing {}", shown.string()));
  struct stat st;
  if (::fstat(fd, &st) == 0) written_stat = spec_file_stat(st);
  return {};
}

// Fails as a write would: a link on the way, a file where a directory is
// needed, a directory where the file goes.
Result<Target> check_target(DirectoryCache& dirs, std::string_view path) {
  auto shown = [&] { return dirs.shown() / std::string(path); };
  auto parent = dirs.parent_of(path, false);
  if (!parent.ok()) {
    const IoError* io = parent.error().find<IoError>();
    if (io && io->os_error() == ENOTDIR) return os_error(ENOTDIR, shown());
    return std::move(parent).error();
  }
  if (*parent < 0) return Target{};
  return look_at_target(*parent, std::string(last_component(path)), shown());
}

// The longest name a directory of the file system holding `fd` takes.
long name_max(int fd) {
  const long max = ::fpathconf(fd, _PC_NAME_MAX);
  return max > 0 ? max : NAME_MAX;
}

Status check_name_lengths(const fs::path& root, long max, std::string_view path) {
  for (size_t start = 0; start <= path.size();) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (static_cast<long>(end - start) > max) return os_error(ENAMETOOLONG, root / std::string(path));
    start = end + 1;
  }
  return {};
}

// --- the record -------------------------------------------------------

struct PackedFile {
  std::string path;
  std::optional<std::pair<uint64_t, uint64_t>> range;  // offset, size; none: remove
  // For a file of the user's tree: whether the record says what was at its
  // place when the change was decided (a record of version 1 does not),
  // and that regular file, none when the place was free.
  bool knows_old = false;
  std::optional<FileStamp> old;
};

struct ChangeRecord {
  std::string operation;
  std::optional<int64_t> from;
  int64_t to = 0;
  std::optional<BaseInfo> base_info;
  uint64_t pack_size = 0;
  std::vector<PackedFile> tree;
  // Version 3: the length of the new base pack at the start of the pack,
  // none when the change keeps the base.
  std::optional<uint64_t> base_size;
  // Versions 1 and 2: the files of the base directory.
  std::vector<PackedFile> base;
};

// A JSON string of a spec path (valid UTF-8, no control character).
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// A file entry: [path, offset, size] or [path] to remove it; a file of the
// user's tree adds what was at its place: null, or [inode, size,
// modification ns, change ns].
void append_files(std::string& out, const std::vector<PackedFile>& files) {
  out += '[';
  for (size_t i = 0; i < files.size(); ++i) {
    const PackedFile& file = files[i];
    if (i > 0) out += ',';
    out += '[';
    append_json_string(out, file.path);
    if (file.range) fmt::format_to(std::back_inserter(out), ",{},{}", file.range->first, file.range->second);
    if (file.knows_old) {
      if (file.old) {
        fmt::format_to(std::back_inserter(out), ",[{},{},{},{}]", file.old->inode, file.old->size,
                       file.old->modified_ns, file.old->changed_ns);
      } else {
        out += ",null";
      }
    }
    out += ']';
  }
  out += ']';
}

// Written by hand: a pull of many files lists them all, and a document
// built value by value cost more than the rest of the record's work.
std::string record_text(const ChangeRecord& record) {
  std::string out;
  out.reserve(128 + record.tree.size() * 64);
  fmt::format_to(std::back_inserter(out), "{{\"version\":{},\"operation\":", kRecordVersion);
  append_json_string(out, record.operation);
  out += ",\"from\":";
  out += record.from ? std::to_string(*record.from) : std::string("null");
  fmt::format_to(std::back_inserter(out), ",\"to\":{}", record.to);
  if (record.base_info)
    out += ",\"base_info\":" + nlohmann::ordered_json::parse(base_info_json_text(*record.base_info)).dump();
  fmt::format_to(std::back_inserter(out), ",\"pack_size\":{},\"base_size\":", record.pack_size);
  out += record.base_size ? std::to_string(*record.base_size) : std::string("null");
  out += ",\"tree\":";
  append_files(out, record.tree);
  out += "}\n";
  return out;
}

Error record_error(const fs::path& record, std::string_view why) {
  return Error::msg(fmt::format("{} is not a record this quillctl can finish ({}); remove it and {} to go on",
                                record.string(), why, (record.parent_path() / kPackFile).string()));
}

Result<std::optional<FileStamp>> stamp_from_value(const nlohmann::json& value, const fs::path& record) {
  if (value.is_null()) return std::optional<FileStamp>();
  if (!value.is_array() || value.size() != 4 || !value[0].is_number_unsigned() || !value[1].is_number_unsigned() ||
      !value[2].is_number_integer() || !value[3].is_number_integer())
    return record_error(record, "a file entry is damaged");
  return std::optional<FileStamp>(
      FileStamp{value[0].get<uint64_t>(), value[1].get<uint64_t>(), value[2].get<int64_t>(), value[3].get<int64_t>()});
}

Result<std::vector<PackedFile>> files_from_value(const nlohmann::json& list, uint64_t pack_size, bool with_old,
                                                 const fs::path& record) {
  if (!list.is_array()) return record_error(record, "a file list is not an array");
  std::vector<PackedFile> files;
  files.reserve(list.size());
  const size_t extra = with_old ? 1 : 0;
  for (const auto& item : list) {
    if (!item.is_array() || (item.size() != 1 + extra && item.size() != 3 + extra) || !item[0].is_string() ||
        !is_valid_spec_path(item[0].get_ref<const std::string&>()))
      return record_error(record, "a file entry is damaged");
    PackedFile file{item[0].get<std::string>(), std::nullopt, false, std::nullopt};
    if (with_old) {
      QM_TRY_ASSIGN(file.old, stamp_from_value(item.back(), record));
      file.knows_old = true;
    }
    if (item.size() == 3 + extra) {
      if (!item[1].is_number_unsigned() || !item[2].is_number_unsigned())
        return record_error(record, "a file entry is damaged");
      const uint64_t at = item[1].get<uint64_t>();
      const uint64_t size = item[2].get<uint64_t>();
      if (at > pack_size || size > pack_size - at) return record_error(record, "a file lies outside the pack");
      file.range = std::make_pair(at, size);
    }
    files.push_back(std::move(file));
  }
  return files;
}

Result<ChangeRecord> parse_record(std::string_view text, const fs::path& record) {
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return record_error(record, "it is not a JSON object");
  const auto version = value.find("version");
  if (version == value.end() || !version->is_number_integer()) return record_error(record, "it has no format version");
  if (*version < kFirstRecordVersion || *version > kRecordVersion)
    return record_error(
        record, fmt::format("it has format version {}, this quillctl writes {}", version->dump(), kRecordVersion));
  const bool with_old = *version >= 2;
  // The member holding the base: the list of its files, or the pack's part.
  const bool pack_base = *version >= kFirstPackBaseVersion;
  const std::string_view base_member = pack_base ? "base_size" : "base";
  static constexpr std::string_view kMembers[] = {"version",   "operation", "from", "to",
                                                  "base_info", "pack_size", "tree"};
  for (const auto& [key, member] : value.items()) {
    if (key != base_member && std::find(std::begin(kMembers), std::end(kMembers), key) == std::end(kMembers))
      return record_error(record, fmt::format("it has the unknown member {}", key));
  }
  ChangeRecord parsed;
  const auto operation = value.find("operation");
  const auto from = value.find("from");
  const auto to = value.find("to");
  const auto pack = value.find("pack_size");
  if (operation == value.end() || !operation->is_string() || to == value.end() || !to->is_number_integer() ||
      from == value.end() || !(from->is_null() || from->is_number_integer()) || pack == value.end() ||
      !pack->is_number_unsigned() || !value.contains("tree") || !value.contains(base_member))
    return record_error(record, "a member is missing or of the wrong type");
  parsed.operation = operation->get<std::string>();
  if (!from->is_null()) parsed.from = from->get<int64_t>();
  parsed.to = to->get<int64_t>();
  parsed.pack_size = pack->get<uint64_t>();
  if (const auto info = value.find("base_info"); info != value.end()) {
    auto base = parse_base_info(info->dump());
    if (!base.ok()) return record_error(record, "its base record is damaged");
    parsed.base_info = std::move(*base);
  }
  QM_TRY_ASSIGN(parsed.tree, files_from_value(value["tree"], parsed.pack_size, with_old, record));
  if (!pack_base) {
    QM_TRY_ASSIGN(parsed.base, files_from_value(value["base"], parsed.pack_size, false, record));
  } else if (const auto& size = value["base_size"]; !size.is_null()) {
    if (!size.is_number_unsigned() || size.get<uint64_t>() > parsed.pack_size)
      return record_error(record, "its base lies outside the pack");
    parsed.base_size = size.get<uint64_t>();
  }
  return parsed;
}

// --- applying ---------------------------------------------------------

struct Store {
  Fd root;
  Fd store;    // .quillmarsh
  Fd staging;  // .quillmarsh/staging
};

Result<Store> open_store(const fs::path& root) {
  Store s;
  QM_TRY_ASSIGN(s.root, open_dir_at(AT_FDCWD, root.c_str()));
  const std::string store(kWorkingCopyDir);
  if (::mkdirat(s.root.get(), store.c_str(), 0777) != 0 && errno != EEXIST) return Error::io(errno);
  QM_TRY_ASSIGN(s.store, open_dir_at(s.root.get(), store.c_str()));
  const std::string staging(kStagingDir);
  if (::mkdirat(s.store.get(), staging.c_str(), 0777) != 0 && errno != EEXIST) return Error::io(errno);
  QM_TRY_ASSIGN(s.staging, open_dir_at(s.store.get(), staging.c_str()));
  return s;
}

// Writes a file of `.quillmarsh` atomically, flushed when `durable`.
Status write_store_file(const Store& s, std::string_view name, std::string_view content, bool durable) {
  const std::string temp = temporary_file_name();
  int fd = ::openat(s.staging.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return Error::io(errno);
  Fd file(fd);
  QM_TRY(FdWriter(fd).write_all(content));
  const std::string target(name);
  if (::renameat(s.staging.get(), temp.c_str(), s.store.get(), target.c_str()) != 0) return Error::io(errno);
  // Flushed after the rename: the file's flush then carries its new name
  // too (one journal commit instead of two), and nothing reads the file
  // until this returns. A failed flush takes the file away again.
  if (durable && (::fsync(fd) != 0 || ::fsync(s.store.get()) != 0)) {
    const int error = errno;
    ::unlinkat(s.store.get(), target.c_str(), 0);
    return Error::io(error);
  }
  return {};
}

struct Resolved {
  std::string_view path;
  std::optional<std::string_view> content;
  const PackedFile* recorded = nullptr;  // when finished from a record
};

// The kernel stamps files from a clock that ticks coarsely (a few
// milliseconds, a second or two on some file systems), so a write in the
// same tick as the one a stamp shows can leave the stamp as it was. A change
// made after the record was written is stamped no earlier than the record,
// so a stamp older than the record's own modification time tells the file
// apart from any later change; a newer one does not.
Result<int64_t> record_time(const Store& s) {
  struct stat st;
  if (::fstatat(s.store.get(), std::string(kRecordFile).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Error::io(errno);
  return nanoseconds(st.st_mtim);
}

// Moves the record's modification time past the newest stamp it holds when
// both fell in one tick, so that the finisher can trust every stamp. Waits
// at most a few ticks of the coarsest clock; a stamp further ahead (a clock
// set back) is left untrusted and its file is kept if the change is
// interrupted.
Status settle_record_time(const Store& s, const std::vector<Target>& targets) {
  int64_t newest = INT64_MIN;
  for (const Target& target : targets) {
    if (target.stamp) newest = std::max(newest, target.stamp->changed_ns);
  }
  constexpr int64_t kLongestTick = 3'000'000'000;
  const std::string name(kRecordFile);
  for (;;) {
    QM_TRY_ASSIGN(const int64_t written, record_time(s));
    if (written > newest || newest - written > kLongestTick) return {};
    ::usleep(1000);
    if (::utimensat(s.store.get(), name.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) != 0) return Error::io(errno);
  }
}

// Whether the file at `name` holds exactly `content`.
bool holds_exactly(int parent, const std::string& name, std::string_view content) {
  Fd file(::openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file) return false;
  std::string held(content.size() + 1, '\0');
  size_t got = 0;
  while (got < held.size()) {
    const ssize_t n = ::read(file.get(), held.data() + got, held.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got == content.size() && std::string_view(held.data(), got) == content;
}

enum class Place { AsDecided, AlreadyDone, ChangedSince };

// What a command finishing a record finds at a file's place: what was there
// when the change was decided (or, for a removal, nothing any more), the
// new content already moved in, or something the user made since, which
// the change must not overwrite. A stamp from the tick the record was
// written in (`recorded_at`) cannot tell a later change apart, so it does
// not vouch for the file.
Place judge_place(DirectoryCache& dirs, const Resolved& file, int64_t recorded_at) {
  auto parent = dirs.parent_of(file.path, false);
  if (!parent.ok()) return Place::ChangedSince;  // a link or a file on the way
  const std::string name(last_component(file.path));
  struct stat st;
  bool present = false;
  if (*parent >= 0) {
    if (::fstatat(*parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      present = true;
    } else if (errno != ENOENT) {
      return Place::AsDecided;  // the apply reports what stands in the way
    }
  }
  const std::optional<FileStamp>& old = file.recorded->old;
  if (!present) return file.content && old ? Place::ChangedSince : Place::AsDecided;
  if (!S_ISREG(st.st_mode)) return Place::ChangedSince;
  if (old && *old == stamp_of(st) && old->changed_ns < recorded_at) return Place::AsDecided;
  if (file.content && holds_exactly(*parent, name, *file.content)) return Place::AlreadyDone;
  return Place::ChangedSince;
}

// The files a change wrote, for the stat index; a content written to both
// trees is digested once. Their statuses vouch for nothing before a later
// look: another program writing as many bytes into a file in the tick it was
// moved in leaves the status as the move made it, however long the change
// goes on after, so the index is dated from before the first write.
struct WrittenFiles {
  uint64_t since_ns = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  std::vector<WrittenFile> tree;
  std::vector<WrittenFile> base;
  std::unordered_map<const char*, std::pair<size_t, ContentDigest>> digests;

  ContentDigest digest(std::string_view content) {
    auto [it, added] = digests.try_emplace(content.data(), content.size(), ContentDigest{});
    if (added || it->second.first != content.size()) it->second = {content.size(), content_digest(content)};
    return it->second.second;
  }
};

// What a change does to the pristine base: a record of version 1 or 2
// lists the files of the base directory; one of version 3 makes the pack
// the base.
struct BaseStep {
  std::vector<Resolved> files;
  std::optional<uint64_t> pack_base;  // the length of the base at the pack's start
};

// Makes the staged pack the pristine base: a second name for it, renamed
// over the old base, so that the record can still be finished from the
// pack. Then drops the base directory of the older layout, now replaced.
Status link_base_pack(const Store& s) {
  const std::string temp = temporary_file_name();
  const std::string pack(kPackFile);
  const std::string base(kBasePackFile);
  if (::linkat(s.store.get(), pack.c_str(), s.store.get(), temp.c_str(), 0) != 0) return Error::io(errno);
  // Done again after a kill, both names are one file: the rename leaves the
  // second name, which goes.
  const int renamed = ::renameat(s.store.get(), temp.c_str(), s.store.get(), base.c_str());
  const int error = errno;
  ::unlinkat(s.store.get(), temp.c_str(), 0);
  if (renamed != 0) return Error::io(error);
  remove_tree_at(s.store.get(), std::string(kBaseDir).c_str());
  return {};
}

// The base a record of an older version changes file by file becomes a pack
// like any other: the listed files are written into the base directory as
// that version would (a file it cut short is replaced whole), the result is
// packed, and the directory goes. Done again after a kill, the list is
// applied to that pack.
Status apply_base_list(const fs::path& root, const Store& s, const std::vector<Resolved>& base) {
  const std::string pack_name(kBasePackFile);
  struct stat st;
  SpecFiles files;
  if (::fstatat(s.store.get(), pack_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    QM_TRY_ASSIGN(files, read_base_tree(root));
    for (const auto& file : base) {
      if (file.content) {
        files[std::string(file.path)] = std::string(*file.content);
      } else {
        files.erase(std::string(file.path));
      }
    }
  } else {
    const std::string base_name(kBaseDir);
    if (::mkdirat(s.store.get(), base_name.c_str(), 0777) != 0 && errno != EEXIST) return Error::io(errno);
    QM_TRY_ASSIGN(Fd base_fd, open_dir_at(s.store.get(), base_name.c_str()));
    DirectoryCache base_dirs(base_fd.get(), root / kWorkingCopyDir / kBaseDir);
    for (const auto& file : base) {
      if (file.content) {
        std::optional<SpecFileStat> ignored;
        QM_TRY(write_base_file(base_dirs, file.path, *file.content, ignored));
      } else {
        QM_TRY(remove_in(base_dirs, file.path));
      }
    }
    QM_TRY_ASSIGN(files, read_base_tree(root));
  }
  std::vector<std::pair<std::string_view, std::string_view>> entries(files.begin(), files.end());
  std::string text = base_pack_index(entries);
  for (const auto& [path, content] : files) text += content;
  QM_TRY(write_store_file(s, kBasePackFile, text, false));
  remove_tree_at(s.store.get(), std::string(kBaseDir).c_str());
  return {};
}

// Applies the lists in order. `targets`, when given, says what the checks
// found at each place of the tree's list. Files of a record that the user
// changed since it was written are left alone and named in `kept`.
Status apply_resolved(const fs::path& root, const Store& s, DirectoryCache& tree_dirs,
                      const std::vector<Resolved>& tree, const std::vector<Target>* targets, const BaseStep& base_step,
                      const std::optional<BaseInfo>& base_info, WrittenFiles& written,
                      std::vector<std::string>* kept = nullptr, int64_t recorded_at = 0) {
  const std::vector<Resolved>& base = base_step.files;
  for (size_t i = 0; i < tree.size(); ++i) {
    const Resolved& file = tree[i];
    if (file.recorded && file.recorded->knows_old) {
      const Place place = judge_place(tree_dirs, file, recorded_at);
      if (place == Place::AlreadyDone) continue;
      if (place == Place::ChangedSince) {
        if (kept) kept->emplace_back(file.path);
        continue;
      }
    }
    if (file.content) {
      std::optional<Target> known;
      if (targets) known = (*targets)[i];
      std::optional<SpecFileStat> stat;
      QM_TRY(replace_in(tree_dirs, s.staging.get(), file.path, *file.content, known, &stat));
      if (stat) written.tree.push_back({std::string(file.path), stat, written.digest(*file.content)});
    } else {
      QM_TRY(remove_in(tree_dirs, file.path));
      written.tree.push_back({std::string(file.path), std::nullopt, {}});
    }
  }
  if (!base.empty()) QM_TRY(apply_base_list(root, s, base));
  if (base_step.pack_base) QM_TRY(link_base_pack(s));
  if (base_info) QM_TRY(write_store_file(s, kBaseInfoFile, base_info_json_text(*base_info), false));
  return {};
}

// Records in the stat index what the change wrote, once the record is gone
// and the base pack has its final status: every file of a new base carries
// that status. What was written is known without reading it again.
void record_written(const fs::path& root, const Store& s, WrittenFiles& written, const SpecFiles* new_base) {
  struct stat st;
  if (new_base && ::fstatat(s.store.get(), std::string(kBasePackFile).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    SpecFileStat shared = spec_file_stat(st);
    for (const auto& [path, content] : *new_base) {
      shared.size = content.size();
      written.base.push_back({path, shared, written.digest(content)});
    }
  }
  record_written_files(root, std::move(written.tree), std::move(written.base), written.since_ns);
}

// Drops the record, then what staged the change; then what the pack held
// beyond the base it became, which no record needs any more.
void remove_record(const Store& s, const BaseStep& base_step, uint64_t pack_size) {
  ::unlinkat(s.store.get(), std::string(kRecordFile).c_str(), 0);
  ::unlinkat(s.store.get(), std::string(kPackFile).c_str(), 0);
  if (base_step.pack_base && *base_step.pack_base < pack_size) {
    Fd base(::openat(s.store.get(), std::string(kBasePackFile).c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (base) (void)!::ftruncate(base.get(), static_cast<off_t>(*base_step.pack_base));
  }
}

// What an interrupted command leaves under `.quillmarsh` besides a record:
// its staging, temporary files, the directories of an older layout.
void remove_leftovers(const Store& s) {
  ::unlinkat(s.store.get(), std::string(kPackFile).c_str(), 0);
  for (int dir : {s.staging.get(), s.store.get()}) {
    for (const auto& name : names_in(dir)) {
      if (dir == s.staging.get() || is_temporary_file_name(name)) remove_tree_at(dir, name.c_str());
    }
  }
  for (std::string_view old : kOldLayoutDirs) remove_tree_at(s.store.get(), std::string(old).c_str());
}

// A file written where the staging directory's file system does not reach
// (a mount point in the tree) goes through a temporary file beside it; a
// kill can leave that behind only while the record is there, so finishing
// the record removes it.
void remove_temporaries_beside(DirectoryCache& dirs, const std::vector<PackedFile>& tree) {
  std::set<std::string_view> seen;
  for (const auto& file : tree) {
    if (!file.range) continue;
    const size_t slash = file.path.rfind('/');
    const std::string_view dir =
        slash == std::string::npos ? std::string_view() : std::string_view(file.path).substr(0, slash);
    if (!seen.insert(dir).second) continue;
    auto fd = dir.empty() ? Result<int>(dirs.root()) : dirs.directory(dir, false);
    if (!fd.ok() || *fd < 0) continue;
    for (const auto& name : names_in(*fd)) {
      if (is_temporary_file_name(name)) ::unlinkat(*fd, name.c_str(), 0);
    }
  }
}

// Whether the directory `name` below `parent` goes away once the files of
// `removed` are removed: each file below it is one of them and no directory
// below it is empty (removing a file removes only the directories it
// leaves empty).
bool cleared_by(int parent, const std::string& name, const std::string& path,
                const std::set<std::string_view>& removed) {
  Fd dir(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return false;
  const std::vector<std::string> names = names_in(dir.get());
  if (names.empty()) return false;
  for (const auto& n : names) {
    const std::string below = path + "/" + n;
    struct stat st;
    if (::fstatat(dir.get(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    const bool cleared =
        S_ISDIR(st.st_mode) ? cleared_by(dir.get(), n, below, removed) : S_ISREG(st.st_mode) && removed.contains(below);
    if (!cleared) return false;
  }
  return true;
}

// What is at a written file's place once the change's removals, which are
// applied first, are done: a directory whose files all go, or a file on the
// way that goes, leaves the place free.
Result<Target> check_write_target(DirectoryCache& dirs, std::string_view path,
                                  const std::set<std::string_view>& removed) {
  auto target = check_target(dirs, path);
  if (target.ok() || removed.empty()) return target;
  const IoError* io = target.error().find<IoError>();
  if (!io) return target;
  if (io->os_error() == EISDIR) {
    QM_TRY_ASSIGN(int parent, dirs.parent_of(path, false));
    if (parent >= 0 && cleared_by(parent, std::string(last_component(path)), std::string(path), removed))
      return Target{};
  } else if (io->os_error() == ENOTDIR) {
    // The first component on the way that is no directory must be a file
    // the change removes.
    for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
      const std::string_view dir = path.substr(0, slash);
      struct stat st;
      if (::fstatat(dirs.root(), std::string(dir).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) break;
      if (S_ISDIR(st.st_mode)) continue;
      if (S_ISREG(st.st_mode) && removed.contains(dir)) return Target{};
      break;
    }
  }
  return target;
}

// Checks the whole change before anything is written; gives what is at
// each place of the tree's list.
Result<std::vector<Target>> check_plan(DirectoryCache& dirs, const TreeChange& change) {
  const long max = name_max(dirs.root());
  std::vector<Target> targets;
  targets.reserve(change.tree.size());
  std::vector<std::string_view> written;
  std::set<std::string_view> removed;
  for (const auto& file : change.tree) {
    if (!is_valid_spec_path(file.path) || !is_valid_utf8(file.path))
      return Error::msg(fmt::format("refusing to write {}: not a spec path", file.path));
    QM_TRY(check_name_lengths(dirs.shown(), max, file.path));
    if (!file.content) removed.insert(file.path);
  }
  for (const auto& file : change.tree) {
    QM_TRY_ASSIGN(Target target,
                  file.content ? check_write_target(dirs, file.path, removed) : check_target(dirs, file.path));
    targets.push_back(target);
    if (file.content) written.push_back(file.path);
  }
  QM_TRY(check_file_directory_collisions(std::move(written)));
  if (change.new_base) {
    std::vector<std::string_view> base;
    base.reserve(change.new_base->size());
    for (const auto& [path, content] : *change.new_base) {
      if (!is_valid_spec_path(path) || !is_valid_utf8(path))
        return Error::msg(fmt::format("refusing to write {}: not a spec path", path));
      base.push_back(path);
    }
    QM_TRY(check_file_directory_collisions(std::move(base)));
  }
  return targets;
}

// Writes the pack: the new base pack first when the change replaces the
// base, then every other distinct content once; gives each file of the tree
// its range in it. Flushed before it returns.
Status write_pack(const Store& s, const TreeChange& change, ChangeRecord& record) {
  const std::string name(kPackFile);
  int fd = ::openat(s.store.get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return Error::io(errno);
  Fd pack(fd);
  std::unordered_map<const char*, std::pair<uint64_t, uint64_t>> placed;
  std::vector<iovec> pending;
  uint64_t size = 0;
  auto add = [&](std::string_view content) -> std::pair<uint64_t, uint64_t> {
    auto [it, added] = placed.try_emplace(content.data(), size, content.size());
    if (!added && it->second.second != content.size()) {
      it->second = {size, content.size()};
      added = true;
    }
    if (added) {
      pending.push_back(iovec{const_cast<char*>(content.data()), content.size()});
      size += content.size();
    }
    return it->second;
  };
  std::string index;
  if (change.new_base) {
    std::vector<std::pair<std::string_view, std::string_view>> files;
    files.reserve(change.new_base->size());
    for (const auto& [path, content] : *change.new_base) files.emplace_back(path, content);
    index = base_pack_index(files);
    pending.reserve(files.size() + change.tree.size() + 1);
    pending.push_back(iovec{index.data(), index.size()});
    size = index.size();
    for (const auto& [path, content] : files) {
      // Each base file has its own place, in the index's order, even when
      // two hold the same bytes.
      pending.push_back(iovec{const_cast<char*>(content.data()), content.size()});
      placed.insert_or_assign(content.data(), std::pair<uint64_t, uint64_t>{size, content.size()});
      size += content.size();
    }
    record.base_size = size;
  }
  record.tree.reserve(change.tree.size());
  for (const auto& file : change.tree) {
    PackedFile packed{file.path, std::nullopt, false, std::nullopt};
    if (file.content) packed.range = add(*file.content);
    record.tree.push_back(std::move(packed));
  }
  size_t i = 0;
  while (i < pending.size()) {
    const int count = static_cast<int>(std::min<size_t>(pending.size() - i, IOV_MAX));
    ssize_t n = ::writev(fd, pending.data() + i, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::io(errno);
    auto left = static_cast<size_t>(n);
    while (i < pending.size() && left >= pending[i].iov_len) left -= pending[i++].iov_len;
    if (left > 0) {
      pending[i].iov_base = static_cast<char*>(pending[i].iov_base) + left;
      pending[i].iov_len -= left;
    }
  }
  if (::fsync(fd) != 0) return Error::io(errno);
  record.pack_size = size;
  return {};
}

std::vector<Resolved> resolve(const std::vector<PackedFile>& files, std::string_view pack) {
  std::vector<Resolved> out;
  out.reserve(files.size());
  for (const auto& file : files) {
    Resolved r{file.path, std::nullopt, &file};
    if (file.range) r.content = pack.substr(file.range->first, file.range->second);
    out.push_back(r);
  }
  return out;
}

std::vector<Resolved> resolve(const std::vector<FileChange>& files) {
  std::vector<Resolved> out;
  out.reserve(files.size());
  for (const auto& file : files) out.push_back(Resolved{file.path, file.content});
  return out;
}

}  // namespace

void set_rename_for_tests(int (*rename_at)(int, const char*, int, const char*)) { rename_file_at = rename_at; }

Status check_file_directory_collisions(std::vector<std::string_view> paths) {
  std::sort(paths.begin(), paths.end());
  for (std::string_view path : paths) {
    const std::string dir = std::string(path) + "/";
    auto below = std::lower_bound(paths.begin(), paths.end(), std::string_view(dir));
    if (below != paths.end() && below->starts_with(dir))
      return Error::msg(fmt::format("{} is both a file and the directory of {}", path, *below));
  }
  return {};
}

bool has_pending_change(const fs::path& root) {
  struct stat st;
  return ::lstat((root / kWorkingCopyDir / kRecordFile).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status apply_tree_change(const fs::path& root, const TreeChange& given) {
  // Removals go first, in the record too, so that a directory they empty
  // can become a file of the change and a file they remove a directory.
  TreeChange change = given;
  auto removal_first = [](const FileChange& file) { return !file.content; };
  std::stable_partition(change.tree.begin(), change.tree.end(), removal_first);
  QM_TRY_ASSIGN(Store s, open_store(root));
  DirectoryCache tree_dirs(s.root.get(), root);
  QM_TRY_ASSIGN(const std::vector<Target> targets, check_plan(tree_dirs, change));
  if (change.tree.empty() && !change.new_base) {
    if (change.base_info) QM_TRY(write_store_file(s, kBaseInfoFile, base_info_json_text(*change.base_info), false));
    return {};
  }
  ChangeRecord record;
  record.operation = change.operation;
  record.from = change.from;
  record.to = change.to;
  record.base_info = change.base_info;
  QM_TRY(write_pack(s, change, record));
  for (size_t i = 0; i < record.tree.size(); ++i) {
    record.tree[i].knows_old = true;
    record.tree[i].old = targets[i].stamp;
  }
  // From here on the change is made, now or by the next command.
  QM_TRY(write_store_file(s, kRecordFile, record_text(record), true));
  QM_TRY(settle_record_time(s, targets));
  const BaseStep base_step{{}, record.base_size};
  WrittenFiles written;
  QM_TRY(apply_resolved(root, s, tree_dirs, resolve(change.tree), &targets, base_step, change.base_info, written));
  remove_record(s, base_step, record.pack_size);
  record_written(root, s, written, change.new_base);
  return {};
}

Result<std::optional<FinishedChange>> finish_pending_change(const fs::path& root) {
  QM_TRY_ASSIGN(Store s, open_store(root));
  const fs::path record_path = root / kWorkingCopyDir / kRecordFile;
  std::optional<FinishedChange> finished;
  if (has_pending_change(root)) {
    QM_TRY_ASSIGN(std::string text, read_file(record_path));
    QM_TRY_ASSIGN(ChangeRecord record, parse_record(text, record_path));
    const fs::path pack_path = root / kWorkingCopyDir / kPackFile;
    auto pack = read_file_if_exists(pack_path);
    if (!pack.ok() || !*pack || (*pack)->size() != record.pack_size)
      return record_error(record_path, "its pack is missing or of the wrong size");
    if (record.base_size && !check_base_pack(std::string_view(**pack).substr(0, *record.base_size)).ok())
      return record_error(record_path, "the base in its pack is damaged");
    QM_TRY_ASSIGN(const int64_t recorded_at, record_time(s));
    DirectoryCache tree_dirs(s.root.get(), root);
    FinishedChange done{record.operation, record.to, {}};
    const BaseStep base_step{resolve(record.base, **pack), record.base_size};
    WrittenFiles written;
    QM_TRY(apply_resolved(root, s, tree_dirs, resolve(record.tree, **pack), nullptr, base_step, record.base_info,
                          written, &done.kept, recorded_at));
    remove_temporaries_beside(tree_dirs, record.tree);
    remove_record(s, base_step, record.pack_size);
    // The base it made, read back from its pack.
    std::optional<SpecFiles> new_base;
    if (base_step.pack_base || !base_step.files.empty()) {
      auto read = read_base_tree(root);
      if (read.ok()) new_base = std::move(*read);
    }
    record_written(root, s, written, new_base ? &*new_base : nullptr);
    finished = std::move(done);
  }
  remove_leftovers(s);
  return finished;
}

}  // namespace qm
