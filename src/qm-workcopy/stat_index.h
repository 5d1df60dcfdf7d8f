// A cache of which files of a working copy are known to equal their base:
// `.quillmarsh/stat-index` holds, for each such file, the status (size,
// mtime, ctime, inode, device) of the working file and of the base file when they
// were last compared. A file whose two statuses still match is not opened.
// The cache never decides a result on its own: absent, damaged, of another
// format or another machine, it is rebuilt; a file written within the
// clock's granularity of a comparison is not recorded, so a later edit in
// the same tick is never missed.
#pragma once

#include "qm-core/result.h"
#include "qm-workcopy/store.h"

namespace qm {

// The trees of the working copy with every file the index proves unchanged
// left out of both: what remains is exactly what collect_working_changes
// would look at to find the changes. Brings the index up to date when the
// store may be written (a failure to write it is not an error).
struct ChangedTrees {
  SpecFiles base;
  SpecFiles work;
};
Result<ChangedTrees> read_changed_trees(const WorkingCopy& copy);

}  // namespace qm
