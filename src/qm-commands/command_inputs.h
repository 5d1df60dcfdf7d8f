// Checks of command-line arguments (selectors, KEY=VALUE labels) and reads of
// files named on the command line, with the errors they fail with: usage
// errors (exit code 2) for arguments, ordinary errors naming the path for files.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "qm-core/json.h"
#include "qm-core/read_limits.h"
#include "qm-core/result.h"
#include "qm-core/selector.h"

namespace qm {

// "invalid selector: {}" with the selector parser's message; a usage error.
Error invalid_selector_error(std::string parser_message);
// "expected KEY=VALUE, got {}" with the argument as given; a usage error.
Error key_value_error(std::string argument);
// "{}: {}" with the path as given and the text of the I/O failure.
Error io_error_with_path(const std::filesystem::path& path, const Error& io_error);
// "{}: {}" with the path as given and the JSON reader's message and position.
Error json_error_with_path(const std::filesystem::path& path, const Error& json_error);

// The short form of a label selector, as given to --selector.
Result<Selector> parse_selector_arg(std::string_view text);
// KEY=VALUE arguments split at their first "="; the value may be empty, the
// key may not. A later pair replaces an earlier one with the same key.
Result<std::map<std::string, std::string>> parse_key_value_pairs(const std::vector<std::string>& arguments);

// The whole file as UTF-8 text, within the limit of its kind; errors are
// "{path}: {cause}".
Result<std::string> read_text_file(const std::filesystem::path& path, FileKind kind);
// The file's one JSON value; only white space may follow it.
Result<Json> read_json_file(const std::filesystem::path& path, FileKind kind = FileKind::JsonBody);

}  // namespace qm
