#pragma once

#include <list>
#include <map>
#include <string>
#include <string_view>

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
// Names are told apart by CompareNames (letter case ignored); no two entries match, so a
// lookup's first match is its only one. Entries keep the order in which their names were first
// written. A stored value is never empty: writing an empty value removes the entry. Values are
// bytes, kept exactly as written.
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

 private:
  struct Entry {
    std::string name;
    std::string value;
  };
  void Add(std::string_view name, std::string_view value);

  std::list<Entry> entries_;  // in the order of first writes
  // Each entry under its name as first written: any matching spelling finds it.
  std::map<std::string, std::list<Entry>::iterator, NameOrder> index_;
};

// "to" and 3 give "to3"; "toname" and -1 give "toname-1". Writers and readers share it so
// that their names agree character for character.
std::string IndexedName(std::string_view stem, long long index);

}  // namespace mailprep
