/*
 * Replaces the global operator new and delete in the test program so tests can read the largest
 * single allocation and the bytes allocated since a reset. Both counters are relaxed atomics,
 * counting across threads without ordering; frees are never subtracted, so the total only grows
 * until reset.
 */
#include "allocation_probe.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> largest{0};
std::atomic<std::size_t> total{0};

void* allocate(std::size_t size) {
  total.fetch_add(size, std::memory_order_relaxed);
  std::size_t seen = largest.load(std::memory_order_relaxed);
  // Raises largest only when size is larger; a failed exchange reloads seen and the loop tries
  // again.
  while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
  // malloc(0) may return null, which operator new must not, so a zero size asks for one byte.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    return memory;
  }
  throw std::bad_alloc();
}

// The nothrow forms turn a failed allocation into a null result instead of an exception.
void* try_allocate(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

namespace qel_package::testing {

std::size_t largest_allocation() { return largest.load(); }
void reset_largest_allocation() { largest.store(0); }
std::size_t allocated_bytes() { return total.load(); }
void reset_allocated_bytes() { total.store(0); }

}  // namespace qel_package::testing

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow forms too: the standard library frees what they return with the plain
// operator delete, which must then match.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return try_allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return try_allocate(size);
}
// Every form frees with free, matching the malloc in allocate.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
