// The line diff under `diff`, `diff --stat` and the three-way merge of
// `rebase`: a shortest edit script between two lists of lines (Myers, with
// no time limit), reported as alternating equal runs and change blocks.
// Each caller splits its texts into lines its own way.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace qm {

// Lines are views into the text they were split from, each with its
// terminator; two lines are equal when their bytes are.
using Lines = std::vector<std::string_view>;

// Splits after every line feed and nowhere else (a carriage return stays
// part of its line). An empty text has no lines; a final line feed leaves
// no empty last line.
Lines split_lines_lf(std::string_view text);
// Splits after every line feed, carriage return + line feed (one
// terminator) and lone carriage return.
Lines split_lines(std::string_view text);

enum class DiffTag { Equal, Delete, Insert, Replace };

// One operation of the script: old lines [old_start, old_end) become new
// lines [new_start, new_end). Equal runs have the same length on both
// sides; a delete has an empty new range, an insert an empty old range, and
// a replace both ranges non-empty.
struct DiffOp {
  DiffTag tag;
  size_t old_start;
  size_t old_end;
  size_t new_start;
  size_t new_end;

  bool operator==(const DiffOp&) const = default;
};

// The operations turning `old_lines` into `new_lines`, in order. All
// deletions and insertions between two equal runs form one operation, so an
// equal run never follows an equal run nor a change a change. Identical
// inputs give one equal run (none for two empty lists).
std::vector<DiffOp> diff_lines(const Lines& old_lines, const Lines& new_lines);

}  // namespace qm
