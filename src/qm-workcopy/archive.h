// Revision archives as the service sends them (a gzip-compressed tar
// stream), unpacked in memory into the spec files of the revision.
#pragma once

#include <cstdint>
#include <string_view>

#include "qm-core/result.h"
#include "qm-workcopy/tree.h"

namespace qm {

// What an archive may grow to before it is refused: far above any spec tree
// (each file is at most 1 MiB, trees hold hundreds of files), far below what
// would exhaust memory.
inline constexpr uint64_t kMaxArchiveInflatedBytes = 1ull << 30;  // 1 GiB
inline constexpr uint64_t kMaxArchiveEntries = 100000;

struct ArchiveLimits {
  uint64_t max_inflated_bytes = kMaxArchiveInflatedBytes;
  uint64_t max_entries = kMaxArchiveEntries;
};

// The regular files of the archive at their paths (later duplicates win),
// contents byte for byte. Directories, links, devices, FIFOs, contiguous
// and sparse files and unknown types are skipped unseen; a regular file
// whose path is not a valid spec path fails with "archive contains an
// invalid path {}". Damaged, truncated or oversized input fails with the
// decompressor's or the tar reader's message.
Result<SpecFiles> unpack_bundle(std::string_view archive, const ArchiveLimits& limits = {});

}  // namespace qm
