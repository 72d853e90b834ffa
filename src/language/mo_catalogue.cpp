/*
 * Looks up translations directly in the bytes of a compiled gettext catalogue, without copying
 * them. Read checks the header, both tables and the bounds and closing NUL of each text before it
 * hands out a catalogue. Word, Text and Find rely on that and index the bytes with no checks of
 * their own. The byte order found from the magic number is kept in swapped_ and applied to each
 * word read.
 */
#include "language/mo_catalogue.h"

namespace mailprep {
namespace {

constexpr std::uint32_t kMagic = 0x950412de;
constexpr std::uint32_t kSwappedMagic = 0xde120495;
constexpr std::size_t kHeaderBytes = 28;
// Where the header holds each of its words.
constexpr std::size_t kRevisionField = 4;
constexpr std::size_t kCountField = 8;
constexpr std::size_t kOriginalsField = 12;
constexpr std::size_t kTranslationsField = 16;

// Goes from the highest byte down, so the host's byte order does not matter: bytes 01 02 00 00
// give 0x201.
std::uint32_t LittleEndianWord(std::string_view bytes, std::size_t offset) {
  std::uint32_t word = 0;
  for (std::size_t i = 4; i-- > 0;)
    word = (word << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return word;
}

std::uint32_t Swapped(std::uint32_t word) {
  return (word >> 24) | ((word >> 8) & 0xff00) | ((word << 8) & 0xff0000) | (word << 24);
}

}  // namespace

std::uint32_t MoCatalogue::Word(std::size_t offset) const {
  const std::uint32_t word = LittleEndianWord(bytes_, offset);
  return swapped_ ? Swapped(word) : word;
}

std::string_view MoCatalogue::Text(std::size_t tableField, std::uint32_t index) const {
  // An entry is 8 bytes, the text's length and then its offset from the start of the catalogue.
  const std::size_t entry = Word(tableField) + std::size_t{8} * index;
  return bytes_.substr(Word(entry + 4), Word(entry));
}

std::optional<MoCatalogue> MoCatalogue::Read(std::string_view bytes) {
  if (bytes.size() < kHeaderBytes) return std::nullopt;
  const std::uint32_t magic = LittleEndianWord(bytes, 0);
  if (magic != kMagic && magic != kSwappedMagic) return std::nullopt;
  const MoCatalogue catalogue(bytes, magic == kSwappedMagic);
  // Major revision 0 is the only layout there is; minor revisions add what this never reads.
  if ((catalogue.Word(kRevisionField) >> 16) != 0) return std::nullopt;
  const std::uint32_t count = catalogue.Word(kCountField);
  for (std::size_t tableField : {kOriginalsField, kTranslationsField}) {
    const std::uint32_t table = catalogue.Word(tableField);
    // Dividing the room left cannot overflow as count * 8 could: with 100 bytes and a table at 28,
    // 72 / 8 = 9 entries fit, so a count of 10 is refused.
    if (table > bytes.size() || (bytes.size() - table) / 8 < count) return std::nullopt;
    for (std::uint32_t index = 0; index < count; ++index) {
      const std::size_t entry = table + std::size_t{8} * index;
      const std::uint64_t length = catalogue.Word(entry);
      const std::uint64_t offset = catalogue.Word(entry + 4);
      // In 64 bits, so that no sum wraps around on a 32-bit build.
      const std::uint64_t end = offset + length;
      // end is the index of the NUL itself, so it must lie inside the bytes; Find returns a bare
      // pointer that depends on it.
      if (end >= bytes.size() || bytes[static_cast<std::size_t>(end)] != '\0') return std::nullopt;
    }
  }
  return catalogue;
}

const char* MoCatalogue::Find(std::string_view original) const {
  // msgfmt sorts the originals by their bytes: a binary search finds one.
  std::uint32_t low = 0;
  std::uint32_t high = Word(kCountField);
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    const int order = Text(kOriginalsField, middle).compare(original);
    if (order == 0) return Text(kTranslationsField, middle).data();
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return nullptr;
}

}  // namespace mailprep
