// The overlay of a working copy with the local check of each added or
// modified file run once: `status` shows its findings and `diff` its
// canonical text, and neither checks a file twice.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "qm-workcopy/diff_types.h"

namespace qm {

struct CheckedChange {
  std::optional<std::string> content;    // the working text; none for a deletion
  std::optional<std::string> canonical;  // its canonical text, when it passes the local check
  size_t findings = 0;                   // the check's diagnostics, when it fails

  // What a diff shows as the new content: the canonical text where there is
  // one, else the text as written; none for a deletion.
  std::optional<std::string> shown() const;
};
using CheckedChanges = std::map<std::string, CheckedChange>;

// The changes collect_working_changes finds, from trees already read: a
// working file whose bytes or canonical text equal the base's is unchanged;
// a base file the working tree lacks is deleted.
CheckedChanges check_working_changes(const SpecFiles& base, SpecFiles work);

}  // namespace qm
