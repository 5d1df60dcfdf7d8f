// Whole-file reads, with the OS error kept as an IoError.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "qm-core/read_limits.h"
#include "qm-core/result.h"

namespace qm {

// Every byte of the file.
Result<std::string> read_file(const std::filesystem::path& path);
// Every byte of the file, or none when it does not exist.
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

// How much a bounded read takes, and from what.
struct ReadLimit {
  std::size_t max_bytes;
  // Anything but a regular file (a FIFO, a device) is refused without
  // waiting on it; otherwise a pipe such as <(cat ca.pem) is read too.
  bool regular_only = false;
  // What is read, for the "too large" message ("a MIB module").
  const char* what = nullptr;
};

// The file's bytes, or "larger than the limit of {size}" (followed by " for
// {what}" when the limit names it) when it holds more than the limit and
// "not a regular file" for what the limit refuses.
Result<std::string> read_file(const std::filesystem::path& path, const ReadLimit& limit);
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path, const ReadLimit& limit);

// A file of one of the kinds in read_limits.h: a regular file only (a FIFO
// or a device is refused without waiting on it), up to its kind's limit.
Result<std::string> read_file(const std::filesystem::path& path, FileKind kind);

// The message of a read that outgrew its limit.
std::string too_large_message(std::size_t max_bytes, const char* what = nullptr);

}  // namespace qm
