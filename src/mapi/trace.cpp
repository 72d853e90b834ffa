#include "mapi/trace.h"

#include <cstdint>
#include <string_view>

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
      return nullptr;
  }
}

void AppendQuoted(std::string& quoted, const char* text) {
  if (text == nullptr) {
    quoted += "null";
    return;
  }
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  auto plain = [](unsigned char byte) {
    return byte >= 0x20 && byte != 0x7F && byte != '\\' && byte != '"';
  };
  std::string_view rest(text);
  quoted.reserve(quoted.size() + rest.size() + 2);
  quoted += '"';
  while (!rest.empty()) {
    std::size_t run = 0;
    while (run < rest.size() && plain(static_cast<unsigned char>(rest[run]))) ++run;
    quoted.append(rest.substr(0, run));
    rest.remove_prefix(run);
    if (rest.empty()) break;
    auto byte = static_cast<unsigned char>(rest.front());
    rest.remove_prefix(1);
    switch (byte) {
      case '\\':
        quoted += "\\\\";
        break;
      case '"':
        quoted += "\\\"";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        quoted += "\\x";
        quoted += kHexDigits[byte >> 4];
        quoted += kHexDigits[byte & 0xF];
    }
  }
  quoted += '"';
}

}  // namespace

std::string QuoteTraceText(const char* text) {
  std::string quoted;
  AppendQuoted(quoted, text);
  return quoted;
}

std::string TraceLogon(ULONG_PTR ui, const char* profile, const char* password, FLAGS flags) {
  return "logon ui=" + std::to_string(ui) + " profile=" + QuoteTraceText(profile) +
         " password=" + QuoteTraceText(password) + " flags=" + std::to_string(flags) + "\n";
}

std::string TraceSendMail(LHANDLE session, ULONG_PTR ui, const MapiMessage* message, FLAGS flags) {
  std::string trace = "send session=" + std::to_string(session) + " ui=" + std::to_string(ui) +
                      " flags=" + std::to_string(flags) + "\n";
  if (message == nullptr) return trace;
  if (message->lpszSubject != nullptr) {
    trace += "subject ";
    AppendQuoted(trace, message->lpszSubject);
    trace += "\n";
  }
  if (message->lpszNoteText != nullptr) {
    trace += "note ";
    AppendQuoted(trace, message->lpszNoteText);
    trace += "\n";
  }
  for (ULONG i = 0; message->lpRecips != nullptr && i < message->nRecipCount; ++i) {
    const MapiRecipDesc& recipient = message->lpRecips[i];
    const char* className = RecipientClassName(recipient.ulRecipClass);
    trace += "recip ";
    trace += className != nullptr ? className : std::to_string(recipient.ulRecipClass);
    trace += " " + QuoteTraceText(recipient.lpszName) + " " +
             QuoteTraceText(recipient.lpszAddress) + "\n";
  }
  for (ULONG i = 0; message->lpFiles != nullptr && i < message->nFileCount; ++i) {
    const MapiFileDesc& file = message->lpFiles[i];
    trace += "file " + QuoteTraceText(file.lpszPathName) + " " + QuoteTraceText(file.lpszFileName) +
             " position=" + std::to_string(static_cast<std::int32_t>(file.nPosition)) + "\n";
  }
  return trace;
}

std::string TraceLogoff(LHANDLE session, ULONG_PTR ui, FLAGS flags) {
  return "logoff session=" + std::to_string(session) + " ui=" + std::to_string(ui) +
         " flags=" + std::to_string(flags) + "\n";
}

}  // namespace mailprep
