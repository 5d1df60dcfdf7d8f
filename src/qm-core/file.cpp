#include "qm-core/file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "qm-core/read_limits.h"

namespace qm {
namespace {

int open_for_reading(const std::filesystem::path& path, int extra_flags = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extra_flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Reads at most limit + 1 bytes, so an endless source ends the read.
Result<std::string> read_fd_bounded(int fd, const ReadLimit& limit) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    int error = errno;
    ::close(fd);
    return Error::io(error);
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return Error::io(EISDIR);
  }
  if (!S_ISREG(info.st_mode)) {
    if (limit.regular_only) {
      ::close(fd);
      return Error::msg("not a regular file");
    }
    // Opened without blocking; reads of a pipe may wait for its writer.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  } else if (static_cast<std::uintmax_t>(info.st_size) > limit.max_bytes) {
    ::close(fd);
    return Error::msg(too_large_message(limit.max_bytes, limit.what));
  }
  std::string content;
  // A regular file's size is known (and within the limit): one allocation
  // instead of a copy per doubling.
  if (S_ISREG(info.st_mode)) content.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const size_t room = limit.max_bytes + 1 - content.size();
    ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, room));
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return Error::io(error);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
    if (content.size() > limit.max_bytes) {
      ::close(fd);
      return Error::msg(too_large_message(limit.max_bytes, limit.what));
    }
    // A regular file read to the size it had when opened is read: one read
    // less per file than waiting for the end. (Files of /proc say 0 and are
    // read to their end.)
    if (S_ISREG(info.st_mode) && info.st_size > 0 && content.size() == static_cast<size_t>(info.st_size)) break;
  }
  ::close(fd);
  return content;
}

}  // namespace

std::string byte_size_text(std::size_t bytes) {
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  if (bytes >= kKiB && bytes % kKiB == 0) return fmt::format("{} KiB", bytes / kKiB);
  return fmt::format("{} bytes", bytes);
}

std::string too_large_message(std::size_t max_bytes, const char* what) {
  if (what == nullptr) return fmt::format("larger than the limit of {}", byte_size_text(max_bytes));
  return fmt::format("larger than the limit of {} for {}", byte_size_text(max_bytes), what);
}

Result<std::string> read_file(const std::filesystem::path& path, const ReadLimit& limit) {
  int fd = open_for_reading(path, O_NONBLOCK);
  if (fd < 0) return Error::io(errno);
  return read_fd_bounded(fd, limit);
}

Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path, const ReadLimit& limit) {
  int fd = open_for_reading(path, O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Error::io(errno);
  }
  QM_TRY_ASSIGN(std::string content, read_fd_bounded(fd, limit));
  return std::optional<std::string>(std::move(content));
}

Result<std::string> read_file(const std::filesystem::path& path, FileKind kind) {
  return read_file(path, ReadLimit{file_limit(kind), /*regular_only=*/true, file_kind_name(kind)});
}

// No limit worth the name: what the address space holds.
constexpr ReadLimit kUnbounded{std::numeric_limits<std::size_t>::max() / 2};

Result<std::string> read_file(const std::filesystem::path& path) { return read_file(path, kUnbounded); }

Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path) {
  return read_file_if_exists(path, kUnbounded);
}

}  // namespace qm
