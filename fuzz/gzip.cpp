// The gzip stream under the archive reader, read in pieces of varying size.
#include <string>

#include "fuzz_support.h"
#include "qm-workcopy/gzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the piece size, the rest is the stream.
  const size_t piece = 1 + data[0] * 37;
  std::string_view input = qm::fuzz::as_text(data + 1, size - 1);
  constexpr uint64_t kBound = 4 << 20;
  qm::GzipStream stream(input, kBound);
  std::string out;
  while (true) {
    const size_t before = out.size();
    auto got = stream.read(out, piece);
    if (!got.ok()) break;
    qm::fuzz::require(*got == out.size() - before, "read reports the bytes it appended");
    qm::fuzz::require(*got <= piece, "read appends at most the count asked for");
    qm::fuzz::require(out.size() <= kBound, "the output stays within its bound");
    if (*got < piece) break;
  }
  return 0;
}
