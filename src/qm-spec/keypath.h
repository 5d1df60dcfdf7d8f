// Dotted key paths such as the keys of an instance's merge table:
// tags.env, outputs."main.cfg".url.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qm-core/result.h"

namespace qm {

// The segments (at least one) of a dotted path. A segment between double
// quotes may hold dots and be empty; inside it a backslash takes the next
// character as it is. Fails with "empty segment in \"a..b\"", "unterminated
// quote in ...", "dangling escape" or "unexpected 'b' after quoted segment
// in ...".
Result<std::vector<std::string>> parse_key_path(std::string_view text);

// The dotted text of a list of segments: a segment of ASCII letters, digits,
// "-" and "_" stands bare, any other between double quotes. Inside quotes
// only '"' and '\' get a backslash, so parse_key_path reads every segment
// back unchanged (control characters included).
std::string join_key_path(const std::vector<std::string>& segments);

}  // namespace qm
