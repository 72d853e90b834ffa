#pragma once

#include <cstddef>
#include <new>

namespace mailprep {

// Memory for large arrays. On virtual machines each fresh 4 KiB page costs a fault dearer than
// the work it serves (10,000 recipients spent most of their run there), and about a tenth of
// what clearing a whole huge page costs; so blocks from kBulkFrom on get a mapping of their own
// in huge pages, where the system offers them.
// Smaller blocks come from operator new.
inline constexpr std::size_t kBulkFrom = std::size_t{32} << 10;

void* AllocateBulk(std::size_t bytes);
void FreeBulk(void* memory, std::size_t bytes) noexcept;

// `bytes` rounded up to a whole number of huge pages.
std::size_t WholeHugePages(std::size_t bytes);

// A mapping of at least `bytes` in huge pages where the system offers them (a whole number of
// them); its size goes to `mapped`. Throws std::bad_alloc.
void* MapHugePages(std::size_t bytes, std::size_t& mapped);
void UnmapPages(void* memory, std::size_t mapped) noexcept;

// A number of T, at least `count`, that fills the whole of the block it gets: growing arrays
// take the room that a mapping gives anyway.
template <class T>
std::size_t BulkCapacity(std::size_t count) {
  if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
  if (count * sizeof(T) < kBulkFrom) return count;
  return WholeHugePages(count * sizeof(T)) / sizeof(T);
}

template <class T>
class BulkAllocator {
 public:
  using value_type = T;

  BulkAllocator() = default;
  template <class U>
  BulkAllocator(const BulkAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocateBulk(count * sizeof(T)));
  }
  void deallocate(T* memory, std::size_t count) noexcept { FreeBulk(memory, count * sizeof(T)); }

  template <class U>
  bool operator==(const BulkAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace mailprep
