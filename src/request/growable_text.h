#pragma once

#include <cstddef>
#include <string_view>

namespace mailprep {

// A text that grows in place. Large texts (a body of many megabytes) live in their own
// mapping, grown by remapping rather than copying, in huge pages where the system offers them:
// on virtual machines each fresh 4 KiB page costs a fault dearer than the copy it serves, and a
// 60 MB body would otherwise spend most of its intake there. The text is always followed by a
// NUL byte, so that it can be lent as a C string.
class GrowableText {
 public:
  GrowableText() = default;
  explicit GrowableText(std::string_view text) { Append(text); }
  ~GrowableText();
  GrowableText(GrowableText&& other) noexcept;
  GrowableText& operator=(GrowableText&& other) noexcept;
  GrowableText(const GrowableText&) = delete;
  GrowableText& operator=(const GrowableText&) = delete;

  std::string_view View() const { return {data_ == nullptr ? "" : data_, size_}; }
  void Assign(std::string_view text);
  void Clear();
  void Append(std::string_view text);

 private:
  void Grow(std::size_t needed);
  void Release();

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool mapped_ = false;
};

}  // namespace mailprep
