#include "qm-wasm/sha256.h"

#include "qm-core/sha256.h"

namespace qm::wasm {

// Our own SHA-256: the commands that check module digests start without
// loading a crypto library.
std::array<uint8_t, 32> sha256(std::span<const uint8_t> bytes) {
  return sha256_digest(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::array<uint8_t, 32> sha256(std::string_view bytes) { return sha256_digest(bytes); }

}  // namespace qm::wasm
