#include "qm-workcopy/digest.h"

#include <algorithm>

#include "qm-core/sha256.h"

namespace qm {

ContentDigest content_digest(std::string_view content) { return sha256_digest(content); }

const ContentDigest* find_digest(const PathDigests& digests, std::string_view path) {
  auto found = std::lower_bound(digests.begin(), digests.end(), path,
                                [](const auto& entry, std::string_view p) { return entry.first < p; });
  return found != digests.end() && found->first == path ? &found->second : nullptr;
}

}  // namespace qm
