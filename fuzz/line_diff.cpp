// The line diff: the script it gives turns the old lines into the new ones,
// with ranges that tile both sides and runs that alternate.
#include <string>

#include "fuzz_support.h"
#include "qm-workcopy/line_diff.h"

namespace {

using qm::fuzz::require;

std::string joined(const qm::Lines& lines) {
  std::string out;
  for (auto line : lines) out += line;
  return out;
}

void check_script(const qm::Lines& old_lines, const qm::Lines& new_lines) {
  const auto ops = qm::diff_lines(old_lines, new_lines);
  size_t old_at = 0;
  size_t new_at = 0;
  for (size_t i = 0; i < ops.size(); ++i) {
    const qm::DiffOp& op = ops[i];
    require(op.old_start == old_at && op.new_start == new_at, "each operation starts where the last ended");
    require(op.old_start <= op.old_end && op.new_start <= op.new_end, "ranges are not reversed");
    const size_t old_count = op.old_end - op.old_start;
    const size_t new_count = op.new_end - op.new_start;
    switch (op.tag) {
      case qm::DiffTag::Equal:
        require(old_count == new_count && old_count > 0, "an equal run has one non-zero length on both sides");
        for (size_t k = 0; k < old_count; ++k)
          require(old_lines[op.old_start + k] == new_lines[op.new_start + k], "an equal run holds equal lines");
        break;
      case qm::DiffTag::Delete:
        require(old_count > 0 && new_count == 0, "a delete removes old lines only");
        break;
      case qm::DiffTag::Insert:
        require(old_count == 0 && new_count > 0, "an insert adds new lines only");
        break;
      case qm::DiffTag::Replace:
        require(old_count > 0 && new_count > 0, "a replace has both sides");
        break;
    }
    if (i > 0) {
      const bool equal = op.tag == qm::DiffTag::Equal;
      const bool previous_equal = ops[i - 1].tag == qm::DiffTag::Equal;
      require(equal != previous_equal, "equal runs and changes alternate");
    }
    old_at = op.old_end;
    new_at = op.new_end;
  }
  require(old_at == old_lines.size() && new_at == new_lines.size(), "the script covers both sides");
  if (old_lines == new_lines) require(ops.size() == (old_lines.empty() ? 0u : 1u), "identical lines are one run");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = qm::fuzz::split_parts(qm::fuzz::as_text(data, size), 2);
  for (auto split : {qm::split_lines_lf, qm::split_lines}) {
    const qm::Lines old_lines = split(parts[0]);
    const qm::Lines new_lines = split(parts[1]);
    require(joined(old_lines) == parts[0] && joined(new_lines) == parts[1], "the lines make up the text");
    for (auto line : old_lines) require(!line.empty(), "no line is empty");
    check_script(old_lines, new_lines);
    check_script(old_lines, old_lines);
  }
  return 0;
}
