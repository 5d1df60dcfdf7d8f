// Command-line paths of the working-copy commands turned into spec paths,
// the path filters built from them, the files a diff shows, the change set
// a command acts on, and the JSON form of the overlay.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qm-core/json.h"
#include "qm-core/result.h"
#include "qm-workcopy/store.h"

namespace qm {

// Spec paths (the root itself is the empty text); empty: no filter.
using PathFilter = std::set<std::string>;

// "." components dropped, ".." removing the name before it (and dropped at
// the root or at the start), by text alone: links are not resolved.
std::filesystem::path normalize_lexically(const std::filesystem::path& path);

// The spec path a command-line argument names: the argument joined to the
// current directory, both it and the root normalised, and the root's
// components taken off the front. Fails with "{argument} is outside the
// working copy {root}". Neither existence nor the spec path rule is checked.
Result<std::string> resolve_spec_path(const WorkingCopy& copy, const std::filesystem::path& current_dir,
                                      std::string_view argument);
// Every argument resolved, in order; the first failure ends it.
Result<PathFilter> resolve_path_filter(const WorkingCopy& copy, const std::filesystem::path& current_dir,
                                       const std::vector<std::string>& arguments);
// An empty filter matches everything; an entry matches itself and, as a
// directory, every path below it (whole segments only).
bool matches_path_filters(std::string_view path, const PathFilter& filter);

// The changes that pass the filter, each new content in its canonical text
// when it passes the local check (as written otherwise).
WorkingChanges collect_diff_files(const WorkingChanges& changes, const PathFilter& filter);

// The change set a command acts on: the argument as given, else the number
// of the change set recorded in the working copy of `start_dir`; neither is
// the usage error "no change set given and the working copy has none".
Result<std::string> resolve_change_set(const std::filesystem::path& start_dir,
                                       const std::optional<std::string>& argument);

// The overlay as a JSON array of {"path", "content"} in path order, content
// null for a deleted file: what a change set is created or updated with, and
// the `changes` of a preview. The second form takes the texts over.
Json::array_t file_contents_json(const WorkingChanges& changes);
Json::array_t overlay_files_to_value(WorkingChanges&& changes);

// The overlay a preview or validation request carries:
// {"base_revision": N, "changes": [...]}.
Json overlay_request_value(const WorkingCopy& copy, WorkingChanges&& changes);

}  // namespace qm
