// Reader and writer interfaces over the standard streams, so commands never
// touch process handles and tests capture everything in memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "qm-core/result.h"

namespace qm {

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes the whole text or fails.
  virtual Status write_all(std::string_view text) = 0;
  virtual Status flush() { return {}; }
  // Whether the text lands on a terminal, which escape sequences could drive.
  virtual bool is_terminal() const { return false; }
};

class Reader {
 public:
  virtual ~Reader() = default;
  // Everything up to the end of the input.
  virtual Result<std::string> read_to_end() = 0;
  // One line including its "\n"; the empty text at the end of the input.
  virtual Result<std::string> read_line() = 0;
  // Everything up to the end of the input, but no more than max_bytes + 1
  // bytes, so a caller sees that an endless input was too large.
  virtual Result<std::string> read_at_most(size_t max_bytes) {
    QM_TRY_ASSIGN(std::string all, read_to_end());
    if (all.size() > max_bytes) all.resize(max_bytes + 1);
    return all;
  }
};

// A writer over a file descriptor (standard output or error).
class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  Status write_all(std::string_view text) override;
  bool is_terminal() const override;

 private:
  int fd_;
};

// A reader over a file descriptor (standard input).
class FdReader : public Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  Result<std::string> read_to_end() override;
  Result<std::string> read_line() override;
  Result<std::string> read_at_most(size_t max_bytes) override;

 private:
  Result<bool> fill();  // false at the end of the input
  int fd_;
  std::string buffer_;
  bool eof_ = false;
};

// Collects what is written; used by tests and to build text in memory.
class StringWriter : public Writer {
 public:
  Status write_all(std::string_view text) override {
    text_.append(text);
    return {};
  }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

// Reads from a fixed text.
class StringReader : public Reader {
 public:
  explicit StringReader(std::string text) : text_(std::move(text)) {}
  Result<std::string> read_to_end() override;
  Result<std::string> read_line() override;

 private:
  std::string text_;
  size_t pos_ = 0;
};

}  // namespace qm
