#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "request/growable_text.h"

namespace mailprep {

// Read access to a request, all the hand-off needs.
class RequestReader {
 public:
  virtual ~RequestReader() = default;
  // The value stored under `name`; empty text when there is none.
  virtual std::string ReadValue(std::string_view name) const = 0;
};

// One mail request: an ordered store of name/value entries, addressed only by name.
// Names match with ASCII letter case ignored; every lookup walks the entries from the first
// and acts on the first match. A stored value is never empty: writing an empty value removes
// the entry. Values are bytes, kept exactly as written.
class RequestList : public RequestReader {
 public:
  std::string ReadValue(std::string_view name) const override;

  // Replaces the value of the matching entry in its place, appends a new entry when none
  // matches, and removes the matching entry when `value` is empty.
  void WriteValue(std::string_view name, std::string_view value);

  // Same effect as WriteValue(name, ReadValue(name) + separator + value) when the entry holds
  // text, and as WriteValue(name, value) when it does not; but grows the value in place, so
  // appending many lines to a body stays linear in the body's size.
  void AppendValue(std::string_view name, std::string_view separator, std::string_view value);

 private:
  struct Entry {
    std::string name;
    GrowableText value;
  };

  std::vector<Entry>::iterator FindEntry(std::string_view name);
  std::vector<Entry>::const_iterator FindEntry(std::string_view name) const;

  std::vector<Entry> entries_;
};

// "to" and 3 give "to3"; "toname" and -1 give "toname-1". Writers and readers share it so
// that their names agree character for character.
std::string IndexedName(std::string_view stem, long long index);

}  // namespace mailprep
