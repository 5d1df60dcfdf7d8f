#include "qm-workcopy/checked_overlay.h"

#include <utility>
#include <variant>

#include "qm-workcopy/spec_file.h"

namespace qm {

std::optional<std::string> CheckedChange::shown() const { return canonical ? canonical : content; }

CheckedChanges check_working_changes(const SpecFiles& base, SpecFiles work) {
  CheckedChanges changes;
  for (auto& [path, content] : work) {
    auto old = base.find(path);
    if (old != base.end() && old->second == content) continue;
    CheckedChange change;
    auto checked = check_spec_file(path, content);
    if (auto* accepted = std::get_if<CheckedSpecFile>(&checked)) {
      // The rule of same_spec_content: only the new side is canonicalised.
      if (old != base.end() && accepted->canonical == old->second) continue;
      change.canonical = std::move(accepted->canonical);
    } else {
      change.findings = std::get<SpecDiagnostics>(checked).size();
    }
    change.content = std::move(content);
    changes.emplace(path, std::move(change));
  }
  for (const auto& [path, content] : base) {
    if (!work.contains(path)) changes.emplace(path, CheckedChange{});
  }
  return changes;
}

}  // namespace qm
