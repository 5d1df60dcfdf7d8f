// The three-way merge of rebase: a side that did not change gives way to
// the other, identical changes are taken once, and a clean merge does not
// depend on which side is whose.
#include <string>

#include "fuzz_support.h"
#include "qm-workcopy/merge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using qm::fuzz::require;
  const auto parts = qm::fuzz::split_parts(qm::fuzz::as_text(data, size), 3);
  const std::string_view base = parts[0];
  const std::string_view ours = parts[1];
  const std::string_view theirs = parts[2];
  auto merge = [](std::string_view b, std::string_view o, std::string_view t) {
    return qm::merge3(b, o, t, "ours", "theirs");
  };

  const qm::MergeResult merged = merge(base, ours, theirs);
  const qm::MergeResult theirs_only = merge(base, base, theirs);
  require(theirs_only.conflicts == 0 && theirs_only.text == theirs, "an unchanged side takes the other's text");
  const qm::MergeResult ours_only = merge(base, ours, base);
  require(ours_only.conflicts == 0 && ours_only.text == ours, "an unchanged side keeps the changed one");
  const qm::MergeResult same = merge(base, ours, ours);
  require(same.conflicts == 0 && same.text == ours, "identical changes are taken once");
  if (merged.conflicts == 0) {
    const qm::MergeResult swapped = merge(base, theirs, ours);
    require(swapped.conflicts == 0 && swapped.text == merged.text, "a clean merge is the same either way round");
  } else {
    require(merged.text.find("<<<<<<< ours\n") != std::string::npos, "a conflict shows its block");
  }
  return 0;
}
