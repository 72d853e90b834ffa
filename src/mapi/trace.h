#pragma once

#include <string>

#include "mapi/simple_mapi.h"

namespace mailprep {

// The dry run's record of the Simple MAPI calls: one line per call and per message field, every
// text quoted and escaped so that null, empty and any byte stay apart. Each function gives
// complete lines, each ending in "\n".
std::string TraceLogon(ULONG_PTR ui, const char* profile, const char* password, FLAGS flags);
std::string TraceSendMail(LHANDLE session, ULONG_PTR ui, const MapiMessage* message, FLAGS flags);
std::string TraceLogoff(LHANDLE session, ULONG_PTR ui, FLAGS flags);

// `"text"` with \\ \" \r \n \t and \xHH for the other bytes below 0x20 and 0x7F; bytes from
// 0x80 unchanged. A null pointer gives `null`.
std::string QuoteTraceText(const char* text);

}  // namespace mailprep
