// The text of one spec document read into its value tree under fixed limits.
#pragma once

#include <cstddef>
#include <string_view>

#include "qm-core/json.h"
#include "qm-core/result.h"
#include "qm-spec/toml.h"

namespace qm {

// The one error of reading a spec text: its message, and the line (from 1)
// of a TOML syntax fault when the reader placed it. Get it from a failed
// parse with `error().find<SpecTextError>()`.
using SpecTextError = TomlError;

inline constexpr std::size_t kSpecFileLimit = 1048576;

// Reads one spec document: at most 1 MiB, values nested at most 32 deep,
// strings of at most 256 KiB, at most 10000 keys in all, no date-times, no
// nan or inf. The result is always an object. Pure.
Result<Json> parse_spec_text(std::string_view text);

// Whether `text`, the TOML text the program wrote from `document`, is
// certain to read back through parse_spec_text as `document` itself, judged
// from the tree alone: within every limit, every key and string valid UTF-8
// without control characters other than tab and line feed, integers in the
// signed 64-bit range, no float and no null. False says only "read the
// text to know".
bool reads_back_as_written(const Json& document, std::string_view text);

}  // namespace qm
