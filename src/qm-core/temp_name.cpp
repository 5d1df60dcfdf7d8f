#include "qm-core/temp_name.h"

#include <sys/random.h>

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <ctime>

namespace qm {
namespace {

uint64_t process_seed() {
  uint64_t seed = 0;
  if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed))
    seed = static_cast<uint64_t>(std::time(nullptr)) ^ reinterpret_cast<uintptr_t>(&seed);
  return seed;
}

}  // namespace

std::string temporary_file_name() {
  static const uint64_t seed = process_seed();
  static std::atomic<uint64_t> counter{0};
  return fmt::format("{}{:016x}.{:x}", kTemporaryPrefix, seed, counter.fetch_add(1, std::memory_order_relaxed));
}

bool is_temporary_file_name(std::string_view name) { return name.starts_with(kTemporaryPrefix); }

}  // namespace qm
