// The file sets the diff and the merge work on.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace qm {

// Spec path -> file content, in byte order of the path.
using SpecFiles = std::map<std::string, std::string>;
// Spec path -> new content, or none for a deleted file.
using WorkingChanges = std::map<std::string, std::optional<std::string>>;

}  // namespace qm
