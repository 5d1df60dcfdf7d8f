// Whole-file reads, with the OS error kept as an IoError.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "qm-core/result.h"

namespace qm {

// Every byte of the file.
Result<std::string> read_file(const std::filesystem::path& path);
// Every byte of the file, or none when it does not exist.
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

}  // namespace qm
