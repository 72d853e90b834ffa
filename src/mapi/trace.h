#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "mapi/simple_mapi.h"

namespace mailprep {

// Where a trace goes as it is written. Texts are gathered in a buffer and handed on in pieces;
// a text longer than the buffer is handed on where it lies, without a copy. Once a piece could
// not be handed on, every later text is dropped.
class TraceOutput {
 public:
  static constexpr std::size_t kDefaultBufferSize = std::size_t{64} << 10;

  explicit TraceOutput(std::size_t bufferSize = kDefaultBufferSize);
  virtual ~TraceOutput() = default;
  TraceOutput(const TraceOutput&) = delete;
  TraceOutput& operator=(const TraceOutput&) = delete;

  void Put(std::string_view text) {
    if (text.size() <= capacity_ - used_ && !failed_) {
      std::memcpy(buffer_.get() + used_, text.data(), text.size());
      used_ += text.size();
      return;
    }
    PutThroughFlush(text);
  }
  // Hands on what is gathered; false when any piece so far could not be handed on.
  bool Flush();

 protected:
  // Takes one piece, never empty; false when it could not.
  virtual bool Deliver(std::string_view piece) = 0;

 private:
  void PutThroughFlush(std::string_view text);

  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  bool failed_ = false;
};

// The dry run's record of the Simple MAPI calls: one line per call and per message field, every
// text quoted and escaped so that null, empty and any byte stay apart. Each function puts
// complete lines, each ending in "\n".
void WriteLogonTrace(TraceOutput& output, ULONG_PTR ui, const char* profile, const char* password,
                     FLAGS flags);
void WriteSendMailTrace(TraceOutput& output, LHANDLE session, ULONG_PTR ui,
                        const MapiMessage* message, FLAGS flags);
void WriteLogoffTrace(TraceOutput& output, LHANDLE session, ULONG_PTR ui, FLAGS flags);

// The same lines as one text, for tests and fuzzers.
std::string TraceLogon(ULONG_PTR ui, const char* profile, const char* password, FLAGS flags);
std::string TraceSendMail(LHANDLE session, ULONG_PTR ui, const MapiMessage* message, FLAGS flags);
std::string TraceLogoff(LHANDLE session, ULONG_PTR ui, FLAGS flags);

// `"text"` with \\ \" \r \n \t and \xHH for the other bytes below 0x20 and 0x7F; bytes from
// 0x80 unchanged. A null pointer gives `null`.
std::string QuoteTraceText(const char* text);

// Gathers a trace in a string.
class StringTraceOutput : public TraceOutput {
 public:
  using TraceOutput::TraceOutput;
  std::string text;

 protected:
  bool Deliver(std::string_view piece) override {
    text.append(piece);
    return true;
  }
};

}  // namespace mailprep
