// Version order of the texts the service sends (catalog bundle versions).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// True exactly when a sorts strictly before b: Semantic Versioning 2.0.0
// order when both are strict versions, with build metadata taking part
// (1.0.0 before 1.0.0+b); plain byte order when either is not a version.
//
// Not a strict weak order over lists that mix versions and other texts
// (2.0.0 < 10.0.0 < 15 < 2.0.0), so never hand it to std::sort: use
// sort_versions or max_version.
bool compare_versions(std::string_view a, std::string_view b);

// Sorts ascending. The versions are sorted in version order, the other texts
// in byte order, and the two runs are merged by compare_versions. When
// compare_versions orders the list consistently this is exactly its order;
// otherwise the result is still one fixed order of the list, whatever order
// the texts came in.
void sort_versions(std::vector<std::string>& versions);

// The last text of sort_versions; none for an empty list.
std::optional<std::string> max_version(const std::vector<std::string>& versions);

}  // namespace qm
