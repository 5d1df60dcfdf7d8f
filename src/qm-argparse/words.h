// Small text helpers of the engine itself: argument names, suggestions for
// mistyped words, and the fixed texts the engine prints.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm-core/text.h"

namespace qm::argparse_detail {

inline constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();
inline constexpr const char* kRedactedUnexpected = "unexpected argument found (not shown: it may be a secret)";
inline constexpr const char* kRedactedSubcommand = "unrecognized subcommand (not shown: it may be a secret)";
inline constexpr std::string_view kHelpCommandAbout = "Print this message or the help of the given subcommand(s)";

// The empty value list of an argument that has none.
const std::vector<std::string>& no_values();

// "dry_run" -> "dry-run", the long name of an id.
std::string kebab(std::string_view id);
// A candidate close enough to what was typed to suggest it.
std::optional<std::string> closest(std::string_view given, const std::vector<std::string>& candidates);

// A definition that contradicts itself, or a read of an id it does not
// declare: a defect of the program, which stops.
[[noreturn]] void programming_error(std::string_view what, std::string_view id);

}  // namespace qm::argparse_detail
