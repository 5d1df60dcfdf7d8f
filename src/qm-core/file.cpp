#include "qm-core/file.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace qm {
namespace {

// The fd-level read, so ENOENT can be told apart from other failures.
Result<std::string> read_fd(int fd) {
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return Error::io(error);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

int open_for_reading(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
  int fd = open_for_reading(path);
  if (fd < 0) return Error::io(errno);
  return read_fd(fd);
}

Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path) {
  int fd = open_for_reading(path);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Error::io(errno);
  }
  QM_TRY_ASSIGN(std::string content, read_fd(fd));
  return std::optional<std::string>(std::move(content));
}

}  // namespace qm
