#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/ascii_case.h"
#include "request/name_comparison.h"

namespace mailprep {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;

// Up to eight bytes of `text` from `at`, little end first, zeros after the end.
std::uint64_t Word(std::string_view text, std::size_t at) {
  std::uint64_t word = 0;
  const std::size_t count = text.size() - at < 8 ? text.size() - at : 8;
  for (std::size_t i = 0; i < count; ++i) {
    word |= std::uint64_t{static_cast<unsigned char>(text[at + i])} << (8 * i);
  }
  return word;
}

// Each byte 'A'..'Z' of the word made small, eight at a time; every other byte kept.
std::uint64_t FoldWord(std::uint64_t word) {
  const std::uint64_t ascii = ~word & (kOnes * 0x80);
  const std::uint64_t low = word & (kOnes * 0x7F);
  const std::uint64_t fromA = low + kOnes * (0x80 - 'A');
  const std::uint64_t pastZ = low + kOnes * (0x80 - 'Z' - 1);
  const std::uint64_t capitals = fromA & ~pastZ & ascii;
  return word | (capitals >> 2);
}

}  // namespace

// Only ASCII letters fold: the names of a request are ASCII, and other bytes carry no letter
// case that this platform could agree on. Names are mostly written as they are read.
bool NamesMatch(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (std::memcmp(a.data(), b.data(), a.size()) == 0) return true;
  return EqualsIgnoringAsciiCase(a, b);
}

// The folded bytes, eight at a time, each word mixed in by a multiplication.
std::size_t NameHash(std::string_view name) {
  std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ name.size();
  for (std::size_t at = 0; at < name.size(); at += 8) {
    hash = (hash ^ FoldWord(Word(name, at))) * 0xBF58476D1CE4E5B9ull;
    hash ^= hash >> 31;
  }
  return static_cast<std::size_t>(hash);
}

}  // namespace mailprep
