#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mailprep {

// A compiled gettext catalogue (.mo, as msgfmt writes it), read in place: the bytes must outlive
// it. Where glibc is not there to read it (Windows), this is what does.
class MoCatalogue {
 public:
  // Empty when `bytes` is not a whole catalogue: a wrong magic number, or a table or a text
  // reaching past the end or not ending in NUL.
  static std::optional<MoCatalogue> Read(std::string_view bytes);

  // The translation of `original`, NUL-terminated, or nullptr. "" gives the header.
  const char* Find(std::string_view original) const;

 private:
  MoCatalogue(std::string_view bytes, bool swapped) : bytes_(bytes), swapped_(swapped) {}

  std::uint32_t Word(std::size_t offset) const;
  // Entry `index` of the table whose offset the header holds at `tableField`.
  std::string_view Text(std::size_t tableField, std::uint32_t index) const;

  std::string_view bytes_;
  bool swapped_;
};

}  // namespace mailprep
