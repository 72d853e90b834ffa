/*
 * Turns each logon, send and logoff call into lines of text. The Write functions put small
 * fragments into a TraceOutput, which gathers them in one buffer and passes them to its subclass's
 * Deliver when the next fragment does not fit or when Flush is called. They neither flush nor
 * report a result, so the caller has to call Flush at the end, both to hand on the last piece and
 * to learn whether all of it went through. The Trace functions run the same writers over a string,
 * so both forms give the same text.
 */
#include "mapi/trace.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/hex_escape.h"

namespace mailprep {
namespace {

const char* RecipientClassName(ULONG recipClass) {
  switch (recipClass) {
    case MAPI_ORIG:
      return "orig";
    case MAPI_TO:
      return "to";
    case MAPI_CC:
      return "cc";
    case MAPI_BCC:
      return "bcc";
    default:
      // A class outside these four gives null, and the caller then writes its number, so the value
      // still shows in the trace.
      return nullptr;
  }
}

// Bytes that stand for themselves between the quotes.
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  // NUL stays false along with the other control bytes, which is what makes the scan in PutQuoted
  // stop at the end of the text.
  for (int byte = 0x20; byte < 0x100; ++byte) plain[byte] = true;
  plain[0x7F] = plain['\\'] = plain['"'] = false;
  return plain;
}();

void PutNumber(TraceOutput& output, std::uint64_t number) { output.Put(std::to_string(number)); }

// How each byte that is not plain is written: a named escape, or its hex digits.
struct Escape {
  std::array<char, 4> text{};
  std::size_t size = 0;
};
constexpr std::array<Escape, 256> kEscapes = [] {
  std::array<Escape, 256> escapes{};
  for (int byte = 0; byte < 256; ++byte) {
    const std::array<char, 2> digits = UpperHexDigits(static_cast<unsigned char>(byte));
    escapes[byte] = {{'\\', 'x', digits[0], digits[1]}, 4};
  }
  // These replace entries the loop has filled, so they must follow it: a tab gives \t rather than
  // \x09.
  escapes['\\'] = {{'\\', '\\'}, 2};
  escapes['"'] = {{'\\', '"'}, 2};
  escapes['\r'] = {{'\\', 'r'}, 2};
  escapes['\n'] = {{'\\', 'n'}, 2};
  escapes['\t'] = {{'\\', 't'}, 2};
  return escapes;
}();

void PutQuoted(TraceOutput& output, const char* text) {
  if (text == nullptr) {
    // Without quotes, so a null pointer differs from the text "null", which is put with them.
    output.Put("null");
    return;
  }
  output.Put("\"");
  // Each run of plain bytes goes on where it lies, then the escape of the byte that ended it.
  for (const char* run = text;; ++text) {
    const auto byte = static_cast<unsigned char>(*text);
    if (kPlainBytes[byte]) continue;
    output.Put(std::string_view(run, static_cast<std::size_t>(text - run)));
    // Tested after the run is put, so the last run is not lost, and before the table is read,
    // which has an entry for NUL too.
    if (byte == 0) break;
    output.Put(std::string_view(kEscapes[byte].text.data(), kEscapes[byte].size));
    run = text + 1;
  }
  output.Put("\"");
}

// "<call> session=S ui=U flags=F", the line of each call made within a session.
void PutSessionCall(TraceOutput& output, std::string_view call, LHANDLE session, ULONG_PTR ui,
                    FLAGS flags) {
  output.Put(call);
  output.Put(" session=");
  PutNumber(output, session);
  output.Put(" ui=");
  PutNumber(output, ui);
  output.Put(" flags=");
  PutNumber(output, flags);
  output.Put("\n");
}

// The lines one writer puts, as one text.
template <class Writer>
std::string Collect(Writer write) {
  StringTraceOutput output;
  write(output);
  // The output holds text back until its buffer is full, so without this a short trace would come
  // back empty.
  output.Flush();
  return std::move(output.text);
}

}  // namespace

// A size of 0 is raised to 1, so that a text sent straight to Deliver, being at least as long as
// the buffer, is never empty.
TraceOutput::TraceOutput(std::size_t bufferSize)
    : buffer_(new char[bufferSize == 0 ? 1 : bufferSize]),
      capacity_(bufferSize == 0 ? 1 : bufferSize) {}

// Flushing first keeps the texts in order. With a capacity of 8 and 5 bytes held, a text of 4
// flushes the 5 and is then held itself, while a text of 8 goes straight to Deliver.
void TraceOutput::PutThroughFlush(std::string_view text) {
  if (failed_ || !Flush()) return;
  if (text.size() >= capacity_) {
    failed_ = !Deliver(text);
    return;
  }
  std::memcpy(buffer_.get(), text.data(), text.size());
  used_ = text.size();
}

bool TraceOutput::Flush() {
  if (!failed_ && used_ > 0) failed_ = !Deliver(std::string_view(buffer_.get(), used_));
  // Emptied after a failure too: the held bytes are dropped, and no later piece is delivered after
  // the gap.
  used_ = 0;
  return !failed_;
}

void WriteLogonTrace(TraceOutput& output, ULONG_PTR ui, const char* profile, const char* password,
                     FLAGS flags) {
  output.Put("logon ui=");
  PutNumber(output, ui);
  output.Put(" profile=");
  PutQuoted(output, profile);
  output.Put(" password=");
  PutQuoted(output, password);
  output.Put(" flags=");
  PutNumber(output, flags);
  output.Put("\n");
}

void WriteSendMailTrace(TraceOutput& output, LHANDLE session, ULONG_PTR ui,
                        const MapiMessage* message, FLAGS flags) {
  PutSessionCall(output, "send", session, ui, flags);
  if (message == nullptr) return;
  // A null subject gives no line at all, while an empty one gives a line with empty quotes; the
  // note works likewise.
  if (message->lpszSubject != nullptr) {
    output.Put("subject ");
    PutQuoted(output, message->lpszSubject);
    output.Put("\n");
  }
  if (message->lpszNoteText != nullptr) {
    output.Put("note ");
    PutQuoted(output, message->lpszNoteText);
    output.Put("\n");
  }
  // A null array counts as empty whatever its count says; the files below follow the same rule.
  for (ULONG i = 0; message->lpRecips != nullptr && i < message->nRecipCount; ++i) {
    const MapiRecipDesc& recipient = message->lpRecips[i];
    output.Put("recip ");
    if (const char* className = RecipientClassName(recipient.ulRecipClass)) {
      output.Put(className);
    } else {
      PutNumber(output, recipient.ulRecipClass);
    }
    output.Put(" ");
    PutQuoted(output, recipient.lpszName);
    output.Put(" ");
    PutQuoted(output, recipient.lpszAddress);
    output.Put("\n");
  }
  for (ULONG i = 0; message->lpFiles != nullptr && i < message->nFileCount; ++i) {
    const MapiFileDesc& file = message->lpFiles[i];
    output.Put("file ");
    PutQuoted(output, file.lpszPathName);
    output.Put(" ");
    PutQuoted(output, file.lpszFileName);
    output.Put(" position=");
    // Put as a signed number, so a position of 0xFFFFFFFF reads -1.
    output.Put(std::to_string(static_cast<std::int32_t>(file.nPosition)));
    output.Put("\n");
  }
}

void WriteLogoffTrace(TraceOutput& output, LHANDLE session, ULONG_PTR ui, FLAGS flags) {
  PutSessionCall(output, "logoff", session, ui, flags);
}

std::string TraceLogon(ULONG_PTR ui, const char* profile, const char* password, FLAGS flags) {
  return Collect(
      [&](TraceOutput& output) { WriteLogonTrace(output, ui, profile, password, flags); });
}

std::string TraceSendMail(LHANDLE session, ULONG_PTR ui, const MapiMessage* message, FLAGS flags) {
  return Collect(
      [&](TraceOutput& output) { WriteSendMailTrace(output, session, ui, message, flags); });
}

std::string TraceLogoff(LHANDLE session, ULONG_PTR ui, FLAGS flags) {
  return Collect([&](TraceOutput& output) { WriteLogoffTrace(output, session, ui, flags); });
}

std::string QuoteTraceText(const char* text) {
  return Collect([&](TraceOutput& output) { PutQuoted(output, text); });
}

}  // namespace mailprep
