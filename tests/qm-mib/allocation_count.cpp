#include "allocation_count.h"

#include <cstdlib>
#include <new>

namespace qm {
namespace {

thread_local size_t allocated = 0;

void* counted(size_t size) {
  allocated += size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

size_t thread_allocated_bytes() { return allocated; }

}  // namespace qm

// Every form that allocates goes through `counted`; the aligned forms are
// left to the library, which nothing measured here uses.
void* operator new(size_t size) { return qm::counted(size); }
void* operator new[](size_t size) { return qm::counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
