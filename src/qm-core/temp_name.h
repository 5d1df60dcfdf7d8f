// Names of the temporary files the program writes before renaming them into
// place. Every one starts with the same prefix, so a leftover of a killed
// run is recognisable as ours, and each is short, so it fits in a directory
// whatever the length of the name it will replace.
#pragma once

#include <string>
#include <string_view>

namespace qm {

inline constexpr std::string_view kTemporaryPrefix = ".quillctl-tmp.";

// A name no other call of this process returns and another process is very
// unlikely to pick: the prefix, a random number drawn once per process and a
// counter. At most 47 bytes.
std::string temporary_file_name();

// Whether a directory entry's name is one temporary_file_name gave.
bool is_temporary_file_name(std::string_view name);

}  // namespace qm
