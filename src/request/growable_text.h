#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace mailprep {

// A text that grows in place. A short text (an address, a name) lives inside the object, so
// that thousands of them cost no allocation each; large texts (a body of many megabytes) live
// in their own mapping, grown by remapping rather than copying, in huge pages where the system
// offers them. The text is always followed by a NUL byte, so that it can be lent as a C string.
class GrowableText {
 public:
  GrowableText() noexcept { inline_[0] = '\0'; }
  explicit GrowableText(std::string_view text) : GrowableText() { Append(text); }
  ~GrowableText();
  GrowableText(GrowableText&& other) noexcept;
  GrowableText& operator=(GrowableText&& other) noexcept;
  GrowableText(const GrowableText&) = delete;
  GrowableText& operator=(const GrowableText&) = delete;

  std::string_view View() const { return {data_, size_}; }
  void Assign(std::string_view text);
  void Clear();
  void Append(std::string_view text) { Append(std::string_view(), text); }
  // Both texts, one after the other (a line break and a line).
  void Append(std::string_view first, std::string_view second) {
    const std::size_t room = capacity_ - size_;  // the NUL's byte included
    if (first.size() >= room || second.size() >= room - first.size()) {
      MakeRoom(first.size(), second.size());
    }
    if (!first.empty()) std::memcpy(data_ + size_, first.data(), first.size());
    size_ += first.size();
    if (!second.empty()) std::memcpy(data_ + size_, second.data(), second.size());
    size_ += second.size();
    data_[size_] = '\0';
  }

 private:
  enum class Storage : unsigned char { kInline, kHeap, kMapped };
  static constexpr std::size_t kInlineCapacity = 39;  // bytes, the NUL included

  // Room for `first` + `second` more bytes and the NUL after them.
  void MakeRoom(std::size_t first, std::size_t second);
  void Grow(std::size_t needed);
  void Release() noexcept;
  void TakeFrom(GrowableText& other) noexcept;

  char* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t capacity_ = kInlineCapacity;
  Storage storage_ = Storage::kInline;
  char inline_[kInlineCapacity];
};

}  // namespace mailprep
