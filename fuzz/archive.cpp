// Revision archives as the service sends them: gzip-compressed tar streams.
#include "qm-workcopy/archive.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small bounds, so that a bomb is refused quickly instead of filling memory.
  qm::ArchiveLimits limits;
  limits.max_inflated_bytes = 8 << 20;
  limits.max_entries = 2000;
  auto files = qm::unpack_bundle(qm::fuzz::as_text(data, size), limits);
  (void)files;
  return 0;
}
