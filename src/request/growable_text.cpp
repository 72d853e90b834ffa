#include "request/growable_text.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace mailprep {
namespace {

#ifndef _WIN32
constexpr std::size_t kMappedFrom = std::size_t{1} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t RoundUpToHugePages(std::size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}
#endif

}  // namespace

GrowableText::~GrowableText() { Release(); }

GrowableText::GrowableText(GrowableText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

GrowableText& GrowableText::operator=(GrowableText&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

void GrowableText::Release() {
#ifndef _WIN32
  if (mapped_) {
    (void)::munmap(data_, capacity_);
  } else {
    std::free(data_);
  }
#else
  std::free(data_);  // no mapping on Windows: the C runtime's realloc grows every size
#endif
  data_ = nullptr;
  size_ = capacity_ = 0;
  mapped_ = false;
}

void GrowableText::Assign(std::string_view text) {
  Clear();
  Append(text);
}

void GrowableText::Clear() {
  size_ = 0;
  if (data_ != nullptr) data_[0] = '\0';
}

void GrowableText::Append(std::string_view text) {
  if (text.empty()) return;
  // One byte more than the text, for its NUL.
  if (text.size() >= capacity_ - size_) {
    if (text.size() >= SIZE_MAX - size_) throw std::bad_alloc();
    Grow(size_ + text.size() + 1);
  }
  std::memcpy(data_ + size_, text.data(), text.size());
  size_ += text.size();
  data_[size_] = '\0';
}

void GrowableText::Grow(std::size_t needed) {
  std::size_t capacity = std::max(needed, capacity_ * 2);
#ifndef _WIN32
  if (capacity >= kMappedFrom) {
    capacity = RoundUpToHugePages(capacity);
    void* grown;
    if (mapped_) {
      grown = ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
      if (grown == MAP_FAILED) throw std::bad_alloc();
    } else {
      grown = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (grown == MAP_FAILED) throw std::bad_alloc();
      (void)::madvise(grown, capacity, MADV_HUGEPAGE);
      if (size_ > 0) std::memcpy(grown, data_, size_);
      std::free(data_);
      mapped_ = true;
    }
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
    return;
  }
#endif
  void* grown = std::realloc(data_, capacity);
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
}

}  // namespace mailprep
