// What the working copy knows of a file's content without holding it: its
// SHA-256.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm {

using ContentDigest = std::array<uint8_t, 32>;
ContentDigest content_digest(std::string_view content);

// Spec path -> digest, in path order.
using PathDigests = std::vector<std::pair<std::string, ContentDigest>>;

// The digest of each file of the working tree and of the pristine base.
struct TreeDigests {
  PathDigests work;
  PathDigests base;
};

// The digest recorded for `path`, if any.
const ContentDigest* find_digest(const PathDigests& digests, std::string_view path);

}  // namespace qm
