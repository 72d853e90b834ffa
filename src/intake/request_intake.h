#pragma once

#include <functional>
#include <queue>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "intake/control_file.h"
#include "request/request_list.h"

namespace mailprep {

struct KeyValue {
  std::string_view key;
  std::string_view value;
};

// Cuts at the first colon; text without a colon has an empty key and is all value.
// Nothing is trimmed.
KeyValue SplitKeyValue(std::string_view text);

// True when the parameter names a control file: key "ctrf", or a value ending in ".txt"
// (lower case only).
bool NamesControlFile(KeyValue parameter);

// The numbers n whose "to" n reads empty as far as the writes it was told of go, so that the
// lowest free one is found without reading the list: each number is passed over at most once,
// and once more for each time it is freed again.
class FreeNumbers {
 public:
  long long Lowest();
  void Take(long long number);
  void Free(long long number);

 private:
  bool Taken(long long number) const;

  std::vector<bool> taken_;
  long long passed_ = 0;  // every number below is taken, or waits in freedBelowPassed_
  std::priority_queue<long long, std::vector<long long>, std::greater<>> freedBelowPassed_;
};

// Fills a request list from the program's parameters and the control files they name.
//
// Command-line recipients: a "to" value becomes the next To recipient, under the lowest n
// whose "to" n is empty at that moment; a "toname" value names the latest command-line "to"
// (before any, it lands under "toname-1" and has no effect, as in control files).
class RequestIntake {
 public:
  // `list` starts empty: every "to" the intake numbers around is one it wrote itself.
  RequestIntake(RequestList& list, ControlFileOpener& opener);

  // Applies one parameter. Throws InOutError when a control file cannot be read; the list
  // then holds what was read so far and must not be handed off.
  void TakeParameter(std::string_view parameter);

 private:
  struct AddressCounters {
    long long to = 0;
    long long cc = 0;
    long long bcc = 0;
  };

  void ReadControlFile(const std::string& name);
  void ApplyControlFileLine(KeyValue line, AddressCounters& counters);
  void ApplyCommandLineKey(KeyValue parameter);
  void ApplyAttachment(std::string_view value);
  void WriteTo(long long index, std::string_view value);

  RequestList& list_;
  ControlFileOpener& opener_;
  FreeNumbers freeTo_;
  long long latestCommandLineTo_ = -1;
};

// Takes every parameter in order into the empty `list`. Throws InOutError, as TakeParameter
// does.
void ReadRequest(std::span<const std::string> parameters, RequestList& list,
                 ControlFileOpener& opener);

}  // namespace mailprep
