// The heap allocations of this process, counted, for tests that check how a
// cost grows with the input: counts repeat exactly where times do not.
#pragma once

#include <cstdint>
#include <utility>

namespace qm::test {

// Allocations made since the process started.
std::uint64_t allocation_count();
// The bytes they asked for: where one allocation can grow with the input
// (a text per name whose length grows with the input), the count alone
// would not show it.
std::uint64_t allocated_bytes();

// The allocations that one call of `work` makes.
template <class Work>
std::uint64_t allocations_of(Work&& work) {
  const std::uint64_t before = allocation_count();
  std::forward<Work>(work)();
  return allocation_count() - before;
}

// The bytes that one call of `work` asks for.
template <class Work>
std::uint64_t allocated_bytes_of(Work&& work) {
  const std::uint64_t before = allocated_bytes();
  std::forward<Work>(work)();
  return allocated_bytes() - before;
}

}  // namespace qm::test
