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

void allocated_nothrow(size_t size) { allocated += size; }

size_t thread_allocated_bytes() { return allocated; }

}  // namespace qm

// Every form the library pairs with these deletes goes through `counted`
// (the nothrow ones too: std::stable_sort's buffer comes from them); the
// aligned forms, which have deletes of their own, are left to the library.
void* operator new(size_t size) { return qm::counted(size); }
void* operator new[](size_t size) { return qm::counted(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  qm::allocated_nothrow(size);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  qm::allocated_nothrow(size);
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
