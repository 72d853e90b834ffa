#include "mapi/trace.h"

#include <cstdint>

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

}  // namespace

std::string QuoteTraceText(const char* text) {
  if (text == nullptr) return "null";
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string quoted = "\"";
  for (const char* p = text; *p != '\0'; ++p) {
    auto byte = static_cast<unsigned char>(*p);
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
        if (byte < 0x20 || byte == 0x7F) {
          quoted += "\\x";
          quoted += kHexDigits[byte >> 4];
          quoted += kHexDigits[byte & 0xF];
        } else {
          quoted += static_cast<char>(byte);
        }
    }
  }
  quoted += '"';
  return quoted;
}

std::string TraceLogon(ULONG_PTR ui, const char* profile, const char* password, FLAGS flags) {
  return "logon ui=" + std::to_string(ui) + " profile=" + QuoteTraceText(profile) +
         " password=" + QuoteTraceText(password) + " flags=" + std::to_string(flags) + "\n";
}

std::string TraceSendMail(LHANDLE session, ULONG_PTR ui, const MapiMessage* message,
                          FLAGS flags) {
  std::string trace = "send session=" + std::to_string(session) + " ui=" + std::to_string(ui) +
                      " flags=" + std::to_string(flags) + "\n";
  if (message == nullptr) return trace;
  if (message->lpszSubject != nullptr) {
    trace += "subject " + QuoteTraceText(message->lpszSubject) + "\n";
  }
  if (message->lpszNoteText != nullptr) {
    trace += "note " + QuoteTraceText(message->lpszNoteText) + "\n";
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
    trace += "file " + QuoteTraceText(file.lpszPathName) + " " +
             QuoteTraceText(file.lpszFileName) +
             " position=" + std::to_string(static_cast<std::int32_t>(file.nPosition)) + "\n";
  }
  return trace;
}

std::string TraceLogoff(LHANDLE session, ULONG_PTR ui, FLAGS flags) {
  return "logoff session=" + std::to_string(session) + " ui=" + std::to_string(ui) +
         " flags=" + std::to_string(flags) + "\n";
}

}  // namespace mailprep
