#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bulk_memory.h"
#include "request/growable_text.h"
#include "request/name_comparison.h"

namespace mailprep {

// Read access to a request, all the hand-off needs.
class RequestReader {
 public:
  virtual ~RequestReader() = default;
  // The value stored under `name`; empty text when there is none.
  virtual std::string ReadValue(std::string_view name) const = 0;
  // The same value without a copy: followed by a NUL byte, and valid until the request next
  // changes (so never to be written back into it).
  virtual std::string_view BorrowValue(std::string_view name) const = 0;
};

// One mail request: an ordered store of name/value entries, addressed only by name.
// Names are told apart by NamesMatch (letter case ignored); no two entries match, so a lookup's
// first match is its only one, found through a hash index. Entries keep the order in which their
// names were first written. A stored value is never empty: writing an empty value removes the
// entry. Values are bytes, kept exactly as written.
class RequestList : public RequestReader {
 public:
  RequestList() = default;
  RequestList(RequestList&&) = default;
  RequestList& operator=(RequestList&&) = default;
  RequestList(const RequestList&) = delete;
  RequestList& operator=(const RequestList&) = delete;

  std::string ReadValue(std::string_view name) const override;
  std::string_view BorrowValue(std::string_view name) const override;

  // Replaces the value of the matching entry in its place (the entry's name taking the letters
  // given), appends a new entry when none matches, and removes the matching entry when `value`
  // is empty.
  void WriteValue(std::string_view name, std::string_view value);

  // Same effect as WriteValue(name, ReadValue(name) + separator + value) when the entry holds
  // text, and as WriteValue(name, value) when it does not; but grows the value in place, so
  // appending many lines to a body stays linear in the body's size.
  void AppendValue(std::string_view name, std::string_view separator, std::string_view value);

  // Appends to one name as AppendValue does, finding its entry once for many values (the lines
  // of a long body). Valid only while nothing else writes to the list.
  class Appender {
   public:
    void Append(std::string_view separator, std::string_view value) {
      if (text_ != nullptr) {
        text_->Append(separator, value);
      } else {
        Start(value);
      }
    }

   private:
    friend class RequestList;
    Appender(RequestList& list, std::string_view name);
    void Start(std::string_view value);

    RequestList& list_;
    std::string_view name_;
    std::size_t hash_;
    GrowableText* text_;  // null while the entry holds no text
  };
  // `name` must outlive the appender.
  Appender AppendTo(std::string_view name);

 private:
  // A removed entry keeps its place, emptied, until the removed outnumber the kept.
  struct Entry {
    std::string name;
    GrowableText value;  // empty only in a removed entry
    std::size_t hash = 0;
  };
  static constexpr std::uint32_t kFreeSlot = 0;
  struct Slot {
    std::uint32_t position = kFreeSlot;  // the entry's position + 1
    std::uint32_t tag = 0;
  };

  // The slot of the entry matching `name`, or the free slot where it would go.
  std::size_t FindSlot(std::string_view name, std::size_t hash) const;
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
  // `freeSlot`: where FindSlot left the name, when nothing changed since; else kNoSlot.
  Entry& Add(std::string_view name, std::size_t hash, std::string_view value, std::size_t freeSlot);
  void Remove(std::size_t slot);
  void Rehash(std::size_t slotCount);
  void DropRemovedEntries();

  std::vector<Entry, BulkAllocator<Entry>> entries_;  // in the order of first writes
  std::vector<Slot, BulkAllocator<Slot>> slots_;      // open addressing
  std::size_t kept_ = 0;                              // entries not removed
};

// "to" and 3 give "to3"; "toname" and -1 give "toname-1". Writers and readers share it so
// that their names agree character for character.
std::string IndexedName(std::string_view stem, long long index);

}  // namespace mailprep
