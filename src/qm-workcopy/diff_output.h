// The texts `status` and `diff` print for the overlay of a working copy: the
// word for one change, the unified diff of one file, and the whole of
// `diff --stat`. Pure functions of the texts they are given.
#pragma once

#include <string>
#include <string_view>

#include "qm-workcopy/diff_types.h"

namespace qm {

// "added" when the base lacks the path, else "deleted" for a deletion, else
// "modified".
std::string_view classify_change(const SpecFiles& base, std::string_view path,
                                 const std::optional<std::string>& change);

// The unified diff of one file with three lines of context, headed
// "--- a/{path}" and "+++ b/{path}"; empty when both texts have the same
// lines. Lines end at LF, CRLF or a lone CR; a last line without a
// terminator is followed by "\ No newline at end of file".
std::string unified_diff(std::string_view path, std::string_view old_text, std::string_view new_text);

// The text of `diff --stat`: one line per change with its inserted and
// deleted line counts, the total, and the replacements (trailing white
// space ignored) that recur in two or more files.
std::string diff_stat(const SpecFiles& base, const WorkingChanges& changes);

}  // namespace qm
