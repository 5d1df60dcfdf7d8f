#include "qm-workcopy/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "qm-core/io.h"
#include "qm-core/temp_name.h"
#include "qm-workcopy/fd.h"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace qm {
namespace fs = std::filesystem;
namespace {

// The components of a relative path, each a plain name.
Result<std::vector<std::string>> plain_components(std::string_view relative) {
  std::vector<std::string> parts;
  bool plain = !relative.empty() && relative.front() != '/';
  for (size_t start = 0; plain && start <= relative.size();) {
    size_t slash = relative.find('/', start);
    size_t end = slash == std::string_view::npos ? relative.size() : slash;
    std::string_view part = relative.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") plain = false;
    parts.emplace_back(part);
    start = end + 1;
  }
  if (!plain) return Error::msg(fmt::format("refusing to write {}: not a plain relative path", relative));
  return parts;
}

Result<Fd> open_directory(const fs::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error::io(errno);
  return Fd(fd);
}

bool is_link_at(int dir_fd, const std::string& name) {
  struct stat st;
  return ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// One directory below `parent`, never through a link; created when missing
// and `create` is set. An empty Fd: it does not exist.
Result<Fd> open_child_directory(int parent, const std::string& name, const fs::path& shown, bool create) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return Fd(fd);
    int error = errno;
    if (error == ELOOP || (error == ENOTDIR && is_link_at(parent, name))) return symbolic_link_error(shown);
    if (error != ENOENT) return Error::io(error);
    if (!create) return Fd();
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return Error::io(errno);
  }
  return Error::io(ENOENT);
}

// The directories on the way to a file: the root first, then each parent.
struct DirectoryChain {
  std::vector<Fd> dirs;
  bool complete = false;  // every parent exists
};

Result<DirectoryChain> open_chain(const fs::path& root, const std::vector<std::string>& parts, bool create) {
  DirectoryChain chain;
  if (create) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return Error::io(ec.value());
  }
  auto root_fd = open_directory(root);
  if (!root_fd.ok()) {
    if (!create && root_fd.error().find<IoError>() && root_fd.error().find<IoError>()->os_error() == ENOENT)
      return chain;
    return std::move(root_fd).error();
  }
  chain.dirs.push_back(std::move(*root_fd));
  fs::path shown = root;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    shown /= parts[i];
    QM_TRY_ASSIGN(Fd next, open_child_directory(chain.dirs.back().get(), parts[i], shown, create));
    if (next.get() < 0) return chain;
    chain.dirs.push_back(std::move(next));
  }
  chain.complete = true;
  return chain;
}

fs::path joined(const fs::path& directory, const std::vector<std::string>& parts) {
  fs::path path = directory;
  for (const auto& part : parts) path /= part;
  return path;
}

// Writes a temporary file in the directory and renames it over `name`.
Status replace_file(int dir_fd, const std::string& name, std::string_view content, std::optional<mode_t> mode,
                    FileSync sync) {
  struct stat st;
  std::optional<mode_t> keep;
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) return Error::io(EISDIR);
    if (S_ISREG(st.st_mode)) keep = st.st_mode & 07777;
  }
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    temp = temporary_file_name();
    fd = ::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return Error::io(errno);
  }
  if (fd < 0) return Error::io(EEXIST);
  Fd file(fd);
  Status written = [&]() -> Status {
    if (mode || keep) {
      if (::fchmod(fd, mode ? *mode : *keep) != 0) return Error::io(errno);
    }
    QM_TRY(FdWriter(fd).write_all(content));
    if (sync == FileSync::Now && ::fsync(fd) != 0) return Error::io(errno);
    file.reset();
    if (::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) return Error::io(errno);
    return {};
  }();
  if (!written.ok()) {
    file.reset();
    ::unlinkat(dir_fd, temp.c_str(), 0);
    return written;
  }
  // The rename is only durable once the directory is; a failure here loses
  // nothing that was there before, so it is not an error of the write.
  if (sync == FileSync::Now) ::fsync(dir_fd);
  return {};
}

}  // namespace

Error symbolic_link_error(const fs::path& link) {
  return Error::msg(fmt::format("{} is a symbolic link; quillctl does not write through links", link.string()));
}

Status write_file_under(const fs::path& directory, std::string_view relative, std::string_view content,
                        std::optional<mode_t> mode, FileSync sync) {
  QM_TRY_ASSIGN(std::vector<std::string> parts, plain_components(relative));
  QM_TRY_ASSIGN(DirectoryChain chain, open_chain(directory, parts, true));
  const fs::path path = joined(directory, parts);
  int parent = chain.dirs.back().get();
  if (is_link_at(parent, parts.back())) return symbolic_link_error(path);
  return replace_file(parent, parts.back(), content, mode, sync).context(fmt::format("writing {}", path.string()));
}

Status remove_file_and_empty_parents(const fs::path& root, std::string_view relative) {
  QM_TRY_ASSIGN(std::vector<std::string> parts, plain_components(relative));
  QM_TRY_ASSIGN(DirectoryChain chain, open_chain(root, parts, false));
  if (!chain.complete) return {};
  int parent = chain.dirs.back().get();
  struct stat st;
  if (::fstatat(parent, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return symbolic_link_error(joined(root, parts));
    if (::unlinkat(parent, parts.back().c_str(), 0) != 0) return Error::io(errno);
  }
  // dirs[i] is the directory named parts[i - 1]; the root (dirs[0]) stays.
  for (size_t i = chain.dirs.size() - 1; i > 0; --i) {
    chain.dirs[i].reset();
    if (::unlinkat(chain.dirs[i - 1].get(), parts[i - 1].c_str(), AT_REMOVEDIR) != 0) break;
  }
  return {};
}

Status check_path_writable(const fs::path& directory, std::string_view relative) {
  QM_TRY_ASSIGN(std::vector<std::string> parts, plain_components(relative));
  fs::path path = directory;
  for (size_t i = 0; i < parts.size(); ++i) {
    path /= parts[i];
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return {};
      return Error::io(errno);
    }
    if (S_ISLNK(st.st_mode)) return symbolic_link_error(path);
    const bool last = i + 1 == parts.size();
    if (!last && !S_ISDIR(st.st_mode))
      return Error::io(ENOTDIR).context(fmt::format("writing {}", joined(directory, parts).string()));
    if (last && S_ISDIR(st.st_mode)) return Error::io(EISDIR).context(fmt::format("writing {}", path.string()));
  }
  return {};
}

}  // namespace qm
