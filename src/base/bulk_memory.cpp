#include "base/bulk_memory.h"

#include <array>
#include <mutex>
#include <utility>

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
  (void)mapped;
  ::operator delete(memory);
#endif
}

#ifndef _WIN32
namespace {

// Mappings given back, kept for the next block of their size: an array that doubles frees the
// mapping it leaves right before it needs another, and a mapping used before costs no faults.
class SpareMappings {
 public:
  void* Take(std::size_t mapped) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Spare& spare : spares_) {
      if (spare.memory != nullptr && spare.mapped == mapped) {
        return std::exchange(spare.memory, nullptr);
      }
    }
    return nullptr;
  }

  // False when there is no place left for it, or it is too big to hold on to.
  bool Keep(void* memory, std::size_t mapped) {
    if (mapped > kLargestKept) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    for (Spare& spare : spares_) {
      if (spare.memory == nullptr) {
        spare = {memory, mapped};
        return true;
      }
    }
    return false;
  }

 private:
  static constexpr std::size_t kLargestKept = std::size_t{8} << 20;

  struct Spare {
    void* memory = nullptr;
    std::size_t mapped = 0;
  };
  std::mutex mutex_;
  std::array<Spare, 4> spares_;
};

SpareMappings& Spares() {
  static SpareMappings spares;
  return spares;
}

}  // namespace
#endif

void* AllocateBulk(std::size_t bytes) {
  if (bytes < kBulkFrom) return ::operator new(bytes);
#ifndef _WIN32
  if (void* spare = Spares().Take(WholeHugePages(bytes))) return spare;
#endif
  std::size_t mapped;
  return MapHugePages(bytes, mapped);
}

void FreeBulk(void* memory, std::size_t bytes) noexcept {
  if (memory == nullptr) return;
  if (bytes < kBulkFrom) {
    ::operator delete(memory);
    return;
  }
#ifndef _WIN32
  const std::size_t mapped = WholeHugePages(bytes);
  if (!Spares().Keep(memory, mapped)) UnmapPages(memory, mapped);
#else
  UnmapPages(memory, bytes);
#endif
}

}  // namespace mailprep
