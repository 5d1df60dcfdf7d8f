#include "qm-core/io.h"

#include <cerrno>

#include <unistd.h>

namespace qm {

Status FdWriter::write_all(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::io(errno);
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

bool FdWriter::is_terminal() const { return ::isatty(fd_) == 1; }

Result<bool> FdReader::fill() {
  if (eof_) return false;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::io(errno);
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    buffer_.append(buf, static_cast<size_t>(n));
    return true;
  }
}

Result<std::string> FdReader::read_to_end() {
  for (;;) {
    QM_TRY_ASSIGN(bool more, fill());
    if (!more) break;
  }
  return std::move(buffer_);
}

Result<std::string> FdReader::read_at_most(size_t max_bytes) {
  while (buffer_.size() <= max_bytes) {
    QM_TRY_ASSIGN(bool more, fill());
    if (!more) break;
  }
  if (buffer_.size() > max_bytes) buffer_.resize(max_bytes + 1);
  return std::move(buffer_);
}

Result<std::string> FdReader::read_line() {
  size_t scanned = 0;
  for (;;) {
    size_t nl = buffer_.find('\n', scanned);
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl + 1);
      buffer_.erase(0, nl + 1);
      return line;
    }
    scanned = buffer_.size();
    QM_TRY_ASSIGN(bool more, fill());
    if (!more) {
      std::string line = std::move(buffer_);
      buffer_.clear();
      return line;
    }
  }
}

Result<std::string> StringReader::read_to_end() {
  std::string rest = text_.substr(pos_);
  pos_ = text_.size();
  return rest;
}

Result<std::string> StringReader::read_line() {
  size_t nl = text_.find('\n', pos_);
  size_t end = nl == std::string::npos ? text_.size() : nl + 1;
  std::string line = text_.substr(pos_, end - pos_);
  pos_ = end;
  return line;
}

}  // namespace qm
