#include "intake/request_intake.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace mailprep {
namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kBody = "body";
constexpr std::string_view kControlFileEnding = ".txt";

// While the body is empty the value is written as it is (an empty one adds nothing);
// after that every value, empty or not, becomes one more line.
void AppendBodyLine(std::string& body, std::string_view value) {
  if (!body.empty()) body.append(kLineBreak);
  body.append(value);
}

// A file's body lines are shorter than the file, so room for the file is room for all of them:
// the body is then written once, not copied each time it outgrows its buffer. Untouched room
// costs no memory. Without it (too big for the address space) the body grows as it goes.
void MakeRoomForBody(std::string& body, std::uint64_t fileBytes) {
  if (fileBytes == 0 || fileBytes > body.max_size() - body.size()) return;
  try {
    body.reserve(body.size() + static_cast<std::size_t>(fileBytes));
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

bool FreeNumbers::Taken(long long number) const {
  return number >= 0 && static_cast<std::size_t>(number) < taken_.size() &&
         taken_[static_cast<std::size_t>(number)];
}

long long FreeNumbers::Lowest() {
  while (!freedBelowPassed_.empty() && Taken(freedBelowPassed_.top())) freedBelowPassed_.pop();
  if (!freedBelowPassed_.empty()) return freedBelowPassed_.top();
  while (Taken(passed_)) ++passed_;
  return passed_;
}

void FreeNumbers::Take(long long number) {
  if (number < 0) return;
  if (static_cast<std::size_t>(number) >= taken_.size()) {
    taken_.resize(std::max(taken_.size() * 2, static_cast<std::size_t>(number) + 1));
  }
  taken_[static_cast<std::size_t>(number)] = true;
}

void FreeNumbers::Free(long long number) {
  if (!Taken(number)) return;
  taken_[static_cast<std::size_t>(number)] = false;
  if (number < passed_) freedBelowPassed_.push(number);
}

KeyValue SplitKeyValue(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return {std::string_view(), text};
  return {text.substr(0, colon), text.substr(colon + 1)};
}

bool NamesControlFile(KeyValue parameter) {
  return parameter.key == "ctrf" || parameter.value.ends_with(kControlFileEnding);
}

RequestIntake::RequestIntake(RequestList& list, ControlFileOpener& opener)
    : list_(list), opener_(opener) {}

void RequestIntake::TakeParameter(std::string_view parameter) {
  KeyValue split = SplitKeyValue(parameter);
  if (NamesControlFile(split)) ReadControlFile(std::string(split.value));
  ApplyCommandLineKey(split);
}

void RequestIntake::ReadControlFile(const std::string& name) {
  std::unique_ptr<ControlFileSource> source = opener_.Open(name);
  AddressCounters counters;
  ControlFileLines lines(*source);
  std::string_view line;
  std::string* body = nullptr;  // held through one run of body lines, with no other write between
  bool roomMade = false;
  while (lines.Next(line)) {
    const KeyValue split = SplitKeyValue(line);
    if (split.key == kBody) {
      if (body == nullptr) body = &list_.ValueToExtend(kBody);
      if (!roomMade) {
        MakeRoomForBody(*body, source->SizeWhenOpened());
        roomMade = true;
      }
      AppendBodyLine(*body, split.value);
    } else {
      body = nullptr;
      ApplyControlFileLine(split, counters);
    }
  }
  source->Close();
}

void RequestIntake::ApplyControlFileLine(KeyValue line, AddressCounters& counters) {
  const std::string_view key = line.key;
  if (key == "to" || key == "komu") {
    WriteTo(counters.to++, line.value);
  } else if (key == "toname") {
    list_.WriteValue(IndexedName("toname", counters.to - 1), line.value);
  } else if (key == "cc" || key == "kopie") {
    list_.WriteValue(IndexedName("cc", counters.cc++), line.value);
  } else if (key == "ccname") {
    list_.WriteValue(IndexedName("ccname", counters.cc - 1), line.value);
  } else if (key == "bcc") {
    list_.WriteValue(IndexedName("bcc", counters.bcc++), line.value);
  } else if (key == "bccname") {
    list_.WriteValue(IndexedName("bccname", counters.bcc - 1), line.value);
  } else if (key == "sub") {
    list_.WriteValue("subject", line.value);
  } else if (key == "att") {
    ApplyAttachment(line.value);
  }
}

void RequestIntake::ApplyCommandLineKey(KeyValue parameter) {
  const std::string_view key = parameter.key;
  if (key == "sub") {
    list_.WriteValue("subject", parameter.value);
  } else if (key == kBody) {
    AppendBodyLine(list_.ValueToExtend(kBody), parameter.value);
  } else if (key == "att") {
    ApplyAttachment(parameter.value);
  } else if (key == "to") {
    if (parameter.value.empty()) return;
    long long index = freeTo_.Lowest();
    WriteTo(index, parameter.value);
    latestCommandLineTo_ = index;
  } else if (key == "toname") {
    list_.WriteValue(IndexedName("toname", latestCommandLineTo_), parameter.value);
  }
}

void RequestIntake::WriteTo(long long index, std::string_view value) {
  list_.WriteValue(IndexedName("to", index), value);
  if (value.empty()) {
    freeTo_.Free(index);
  } else {
    freeTo_.Take(index);
  }
}

// Three slots: the first free one of the first two, else the third, whatever it held.
void RequestIntake::ApplyAttachment(std::string_view value) {
  if (list_.BorrowValue("attachment0").empty()) {
    list_.WriteValue("attachment0", value);
  } else if (list_.BorrowValue("attachment1").empty()) {
    list_.WriteValue("attachment1", value);
  } else {
    list_.WriteValue("attachment2", value);
  }
}

void ReadRequest(std::span<const std::string> parameters, RequestList& list,
                 ControlFileOpener& opener) {
  RequestIntake intake(list, opener);
  for (const std::string& parameter : parameters) intake.TakeParameter(parameter);
}

}  // namespace mailprep
