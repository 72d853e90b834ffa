#include "base/bulk_memory.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace mailprep {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

std::size_t WholeHugePages(std::size_t bytes) {
  if (bytes > static_cast<std::size_t>(-1) - kHugePage) throw std::bad_alloc();
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

void* MapHugePages(std::size_t bytes, std::size_t& mapped) {
#ifndef _WIN32
  mapped = WholeHugePages(bytes);
  void* memory =
      ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  (void)::madvise(memory, mapped, MADV_HUGEPAGE);
  return memory;
#else
  mapped = bytes;  // the C runtime's heap: no mapping of our own on Windows
  return ::operator new(mapped);
#endif
}

void UnmapPages(void* memory, std::size_t mapped) noexcept {
#ifndef _WIN32
  (void)::munmap(memory, mapped);
#else
  ::operator delete(memory, mapped);
#endif
}

void* AllocateBulk(std::size_t bytes) {
  if (bytes < kBulkFrom) return ::operator new(bytes);
  std::size_t mapped;
  return MapHugePages(bytes, mapped);
}

void FreeBulk(void* memory, std::size_t bytes) noexcept {
  if (memory == nullptr) return;
  if (bytes < kBulkFrom) {
    ::operator delete(memory, bytes);
    return;
  }
#ifndef _WIN32
  UnmapPages(memory, WholeHugePages(bytes));
#else
  UnmapPages(memory, bytes);
#endif
}

}  // namespace mailprep
