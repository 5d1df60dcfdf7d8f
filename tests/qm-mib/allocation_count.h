// Bytes requested from operator new by this thread since the start of a
// scope: the cost measure of the tests that check growth with input size,
// independent of the machine's speed.
#pragma once

#include <cstddef>

namespace qm {

size_t thread_allocated_bytes();
// Counts a nothrow allocation (for the replaced operators).
void allocated_nothrow(size_t size);

class AllocationScope {
 public:
  AllocationScope() : start_(thread_allocated_bytes()) {}
  size_t bytes() const { return thread_allocated_bytes() - start_; }

 private:
  size_t start_;
};

}  // namespace qm
