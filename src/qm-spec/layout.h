// The comments of a spec file's source text, tied to the key, table header
// or value they belong to, so that the canonical writer can put them back.
// Only comments are carried: blank lines, indentation, quoting and key order
// of the source are not.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// A place in a document: the key texts from the root down; an element of an
// array of tables adds its index (from 0, in decimal) after the array's key.
using SourcePath = std::vector<std::string>;

struct SourceLayout {
  // Comment lines after the document's last item.
  std::vector<std::string> closing_comments;
  // Comment lines above a key, a table header or an element's header.
  std::map<SourcePath, std::vector<std::string>> comments_before;
  // The comment at the end of a value's line, from its "#" on.
  std::map<SourcePath, std::string> comment_after;

  bool empty() const { return closing_comments.empty() && comments_before.empty() && comment_after.empty(); }
};

// Collects the comments of a TOML text. A text that cannot be read gives an
// empty layout; its faults are reported by the reader, not here. A comment
// above a dotted key is filed under the full path of its last segment.
SourceLayout collect_source_layout(std::string_view text);

// The comment lines of a piece of text: its lines (LF or CRLF) trimmed of
// white space, those that start with "#".
std::vector<std::string> collect_comment_lines(std::string_view text);

// The depth of the deepest value a TOML text's keys and headers reach (its
// header segments, dotted-key segments and the nesting of arrays and inline
// tables), by a cheap scan that never fails. The scan stops once it passes
// `bound`, so a result above `bound` only says "too deep".
std::size_t toml_key_path_depth(std::string_view text, std::size_t bound);

}  // namespace qm
