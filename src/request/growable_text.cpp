/*
 * Manages the storage behind a text that starts inside the object and moves, as it grows, to the
 * heap and, except on Windows, to a mapping of its own. Append calls MakeRoom when the new bytes
 * and the NUL do not fit, and Grow then picks the storage. The storage kind decides how Release
 * frees the data, so pointer, capacity and kind must change together.
 */
#include "request/growable_text.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/bulk_memory.h"

namespace mailprep {
namespace {

#ifndef _WIN32
constexpr std::size_t kMappedFrom = kBulkFrom;
#endif

}  // namespace

GrowableText::~GrowableText() { Release(); }

GrowableText::GrowableText(GrowableText&& other) noexcept { TakeFrom(other); }

GrowableText& GrowableText::operator=(GrowableText&& other) noexcept {
  if (this != &other) {
    Release();
    TakeFrom(other);
  }
  return *this;
}

// Expects this text released; leaves `other` empty.
void GrowableText::TakeFrom(GrowableText& other) noexcept {
  // An inline text must be copied, since its pointer would lead into the other object; other
  // storage just changes owner.
  if (other.storage_ == Storage::kInline) {
    std::memcpy(inline_, other.inline_, other.size_ + 1);
    data_ = inline_;
  } else {
    data_ = other.data_;
  }
  size_ = other.size_;
  capacity_ = other.capacity_;
  storage_ = other.storage_;
  // Back to the inline state, so that the other object's destructor does not free what was taken.
  other.data_ = other.inline_;
  other.inline_[0] = '\0';
  other.size_ = 0;
  other.capacity_ = kInlineCapacity;
  other.storage_ = Storage::kInline;
}

void GrowableText::Release() noexcept {
  switch (storage_) {
    case Storage::kInline:
      break;
    case Storage::kHeap:
      std::free(data_);
      break;
    case Storage::kMapped:
      UnmapPages(data_, capacity_);
      break;
  }
  data_ = inline_;
  inline_[0] = '\0';
  size_ = 0;
  capacity_ = kInlineCapacity;
  storage_ = Storage::kInline;
}

void GrowableText::Assign(std::string_view text) {
  Clear();
  Append(text);
}

// Keeps the storage and its capacity, so a refilled text need not allocate again.
void GrowableText::Clear() {
  size_ = 0;
  data_[0] = '\0';
}

void GrowableText::MakeRoom(std::size_t first, std::size_t second) {
  // Compared by subtraction so that no sum wraps; the >= leaves a byte for the NUL.
  if (first > SIZE_MAX - second || first + second >= SIZE_MAX - size_) throw std::bad_alloc();
  Grow(size_ + first + second + 1);
}

void GrowableText::Grow(std::size_t needed) {
  // At least doubles: a full inline text of 39 bytes that needs 40 gets 78, one that needs 500
  // gets 500.
  std::size_t capacity = std::max(needed, capacity_ * 2);
#ifndef _WIN32
  if (capacity >= kMappedFrom) {
    if (storage_ == Storage::kMapped) {
      const std::size_t mapped = WholeHugePages(capacity);
      void* grown = ::mremap(data_, capacity_, mapped, MREMAP_MAYMOVE);
      // The old mapping and the fields are untouched here, so the text survives the exception.
      if (grown == MAP_FAILED) throw std::bad_alloc();
      data_ = static_cast<char*>(grown);
      capacity_ = mapped;
      return;
    }
    std::size_t mapped;
    char* grown = static_cast<char*>(MapHugePages(capacity, mapped));
    std::memcpy(grown, data_, size_ + 1);
    // Release resets the size and frees the old bytes, so the size is saved and the text copied
    // before it.
    const std::size_t size = size_;
    Release();
    data_ = grown;
    size_ = size;
    capacity_ = mapped;
    storage_ = Storage::kMapped;
    return;
  }
#endif
  if (storage_ == Storage::kHeap) {
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
  } else {
    char* grown = static_cast<char*>(std::malloc(capacity));
    if (grown == nullptr) throw std::bad_alloc();
    std::memcpy(grown, data_, size_ + 1);
    data_ = grown;
    storage_ = Storage::kHeap;
  }
  capacity_ = capacity;
}

}  // namespace mailprep
