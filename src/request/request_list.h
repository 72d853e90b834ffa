#pragma once

#include <map>
#include <string>
#include <string_view>

#include "request/name_comparison.h"

namespace mailprep {

// Read access to a request, all the hand-off needs; virtual so that a test can see the order of
// its reads.
class RequestReader {
 public:
  virtual ~RequestReader() = default;
  // The value stored under `name`, empty text when there is none, without a copy: followed by a
  // NUL byte, and valid until the request next changes (so never to be written back into it).
  virtual std::string_view BorrowValue(std::string_view name) const = 0;
};

// One mail request: name/value entries, addressed only by name. Names are told apart by
// CompareNames (letter case ignored), so a write under any spelling of a name replaces its one
// entry. Writing an empty value removes the entry; an empty value reads as no entry. Values are
// bytes, kept exactly as written.
class RequestList final : public RequestReader {
 public:
  std::string_view BorrowValue(std::string_view name) const override;

  void WriteValue(std::string_view name, std::string_view value);

  // The value under `name`, made empty when there is none, to grow in place: appending many
  // lines to a body then costs one lookup, not one a line. The reference holds while the entry
  // stays in this list; writes under other names never move it.
  std::string& ValueToExtend(std::string_view name);

 private:
  std::map<std::string, std::string, NameOrder> values_;
};

// "to" and 3 give "to3"; "toname" and -1 give "toname-1". Writers and readers share it so
// that their names agree character for character.
std::string IndexedName(std::string_view stem, long long index);

}  // namespace mailprep
