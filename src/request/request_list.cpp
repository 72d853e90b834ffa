#include "request/request_list.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <stdexcept>
#include <utility>

namespace mailprep {
namespace {

constexpr std::size_t kFirstSlotCount = 16;

// Fibonacci hashing spreads names that differ only in their last digits over the whole table.
std::size_t HomeSlot(std::size_t hash, std::size_t slotCount) {
  const int bits = std::countr_zero(slotCount);
  if (bits == 0) return 0;
  return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * 0x9E3779B97F4A7C15ull) >>
                                  (64 - bits));
}

// Most probes that pass an entry by are settled by this part of its hash, without reading it.
std::uint32_t Tag(std::size_t hash) { return static_cast<std::uint32_t>(hash); }

}  // namespace

std::size_t RequestList::FindSlot(std::string_view name, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = HomeSlot(hash, slots_.size());; slot = (slot + 1) & mask) {
    const Slot held = slots_[slot];
    if (held.position == kFreeSlot) return slot;
    if (held.tag != Tag(hash)) continue;
    const Entry& entry = entries_[held.position - 1];
    if (entry.hash == hash && NamesMatch(entry.name, name)) return slot;
  }
}

std::string RequestList::ReadValue(std::string_view name) const {
  return std::string(BorrowValue(name));
}

std::string_view RequestList::BorrowValue(std::string_view name) const {
  if (slots_.empty()) return std::string_view("");
  const std::uint32_t held = slots_[FindSlot(name, NameHash(name))].position;
  if (held == kFreeSlot) return std::string_view("");
  return entries_[held - 1].value.View();
}

void RequestList::WriteValue(std::string_view name, std::string_view value) {
  const std::size_t hash = NameHash(name);
  const std::size_t slot = slots_.empty() ? 0 : FindSlot(name, hash);
  const bool found = !slots_.empty() && slots_[slot].position != kFreeSlot;
  if (value.empty()) {
    if (found) Remove(slot);
    return;
  }
  if (!found) {
    Add(name, hash, value, slots_.empty() ? kNoSlot : slot);
    return;
  }
  Entry& entry = entries_[slots_[slot].position - 1];
  entry.value.Assign(value);
  if (entry.name != name) entry.name.assign(name);
}

void RequestList::AppendValue(std::string_view name, std::string_view separator,
                              std::string_view value) {
  const std::size_t hash = NameHash(name);
  const std::size_t slot = slots_.empty() ? 0 : FindSlot(name, hash);
  if (slots_.empty() || slots_[slot].position == kFreeSlot) {
    if (!value.empty()) Add(name, hash, value, slots_.empty() ? kNoSlot : slot);
    return;
  }
  Entry& entry = entries_[slots_[slot].position - 1];
  entry.value.Append(separator, value);
  if (entry.name != name) entry.name.assign(name);
}

RequestList::Appender RequestList::AppendTo(std::string_view name) { return Appender(*this, name); }

RequestList::Appender::Appender(RequestList& list, std::string_view name)
    : list_(list), name_(name), hash_(NameHash(name)), text_(nullptr) {
  if (list_.slots_.empty()) return;
  const std::uint32_t held = list_.slots_[list_.FindSlot(name, hash_)].position;
  if (held == kFreeSlot) return;
  Entry& entry = list_.entries_[held - 1];
  if (entry.name != name) entry.name.assign(name);
  text_ = &entry.value;
}

// Until the entry holds text, a value is written as it is, and an empty one adds nothing.
void RequestList::Appender::Start(std::string_view value) {
  if (!value.empty()) text_ = &list_.Add(name_, hash_, value, kNoSlot).value;
}

RequestList::Entry& RequestList::Add(std::string_view name, std::size_t hash,
                                     std::string_view value, std::size_t freeSlot) {
  if (entries_.size() >= UINT32_MAX - 1) throw std::length_error("too many request entries");
  // At most half the slots held keeps every probe short.
  if ((kept_ + 1) * 2 > slots_.size()) {
    Rehash(std::max(kFirstSlotCount, slots_.size() * 2));
    freeSlot = kNoSlot;
  }
  if (entries_.size() == entries_.capacity()) {
    entries_.reserve(BulkCapacity<Entry>(std::max(kFirstSlotCount, entries_.capacity() * 2)));
  }
  entries_.push_back(Entry{std::string(name), GrowableText(value), hash});
  if (freeSlot == kNoSlot) freeSlot = FindSlot(name, hash);
  slots_[freeSlot] = Slot{static_cast<std::uint32_t>(entries_.size()), Tag(hash)};
  ++kept_;
  return entries_.back();
}

// Linear probing without tombstones: the entries after the freed slot that could sit in it move
// back, so that every lookup still stops at the first free slot.
void RequestList::Remove(std::size_t slot) {
  Entry& removed = entries_[slots_[slot].position - 1];
  removed.name = std::string();
  removed.value = GrowableText();
  --kept_;
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = slot;
  for (std::size_t next = (hole + 1) & mask; slots_[next].position != kFreeSlot;
       next = (next + 1) & mask) {
    const std::size_t home = HomeSlot(entries_[slots_[next].position - 1].hash, slots_.size());
    // The entry may fill the hole when its home lies cyclically outside (hole, next].
    const bool homeAfterHole = ((home - hole - 1) & mask) < ((next - hole) & mask);
    if (homeAfterHole) continue;
    slots_[hole] = slots_[next];
    hole = next;
  }
  slots_[hole] = Slot{};
  if (entries_.size() > 2 * kept_ + kFirstSlotCount) DropRemovedEntries();
}

void RequestList::Rehash(std::size_t slotCount) {
  slots_.assign(slotCount, Slot{});
  for (std::size_t position = 0; position < entries_.size(); ++position) {
    const Entry& entry = entries_[position];
    if (entry.value.View().empty()) continue;
    const std::size_t mask = slotCount - 1;
    std::size_t slot = HomeSlot(entry.hash, slotCount);
    while (slots_[slot].position != kFreeSlot) slot = (slot + 1) & mask;
    slots_[slot] = Slot{static_cast<std::uint32_t>(position + 1), Tag(entry.hash)};
  }
}

// The kept entries close up in their order; only the index, never a value, moves.
void RequestList::DropRemovedEntries() {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [](const Entry& entry) { return entry.value.View().empty(); }),
                 entries_.end());
  Rehash(slots_.size());
}

std::string IndexedName(std::string_view stem, long long index) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, index).ptr;
  std::string name;
  name.reserve(stem.size() + static_cast<std::size_t>(end - digits));
  name.append(stem).append(digits, static_cast<std::size_t>(end - digits));
  return name;
}

}  // namespace mailprep
