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
  MoCatalogue(std::string_view bytes, bool swapped, std::uint32_t count, std::uint32_t originals,
              std::uint32_t translations)
      : bytes_(bytes),
        swapped_(swapped),
        count_(count),
        originals_(originals),
        translations_(translations) {}

  std::uint32_t Word(std::size_t offset) const;
  std::string_view Text(std::uint32_t table, std::uint32_t index) const;

  std::string_view bytes_;
  bool swapped_;
  std::uint32_t count_;
  std::uint32_t originals_;
  std::uint32_t translations_;
};

}  // namespace mailprep
