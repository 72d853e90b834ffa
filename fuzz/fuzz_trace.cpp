// The dry-run trace: every text, whatever its bytes, must read back exactly from its line.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "mapi/trace.h"

namespace mailprep {
namespace {

// Reads one quoted text from `line` at `position`; "null" gives nothing.
bool Unquote(const std::string& line, std::size_t& position, std::string& text, bool& isNull) {
  text.clear();
  isNull = false;
  if (line.compare(position, 4, "null") == 0) {
    isNull = true;
    position += 4;
    return true;
  }
  if (position >= line.size() || line[position] != '"') return false;
  for (++position; position < line.size(); ++position) {
    char c = line[position];
    if (c == '"') {
      ++position;
      return true;
    }
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;  // must be escaped
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++position >= line.size()) return false;
    switch (line[position]) {
      case '\\':
        text += '\\';
        break;
      case '"':
        text += '"';
        break;
      case 'r':
        text += '\r';
        break;
      case 'n':
        text += '\n';
        break;
      case 't':
        text += '\t';
        break;
      case 'x': {
        if (position + 2 >= line.size()) return false;
        text += static_cast<char>(std::stoi(line.substr(position + 1, 2), nullptr, 16));
        position += 2;
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

}  // namespace
}  // namespace mailprep

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mailprep;
  // Up to four texts separated by NUL bytes: subject, note, recipient name, file path.
  std::vector<std::string> texts(4);
  std::size_t field = 0;
  for (std::size_t i = 0; i < size && field < texts.size(); ++i) {
    if (data[i] == 0) {
      ++field;
    } else {
      texts[field] += static_cast<char>(data[i]);
    }
  }
  for (const std::string& text : texts) {
    std::string quoted = QuoteTraceText(text.c_str());
    std::size_t position = 0;
    std::string back;
    bool isNull = true;
    if (!Unquote(quoted, position, back, isNull) || isNull || back != text ||
        position != quoted.size()) {
      std::abort();
    }
  }
  MapiRecipDesc recipient{0, MAPI_TO, texts[2].data(), texts[0].data(), 0, nullptr};
  MapiFileDesc file{0, 0, 0xFFFFFFFF, texts[3].data(), nullptr, nullptr};
  MapiMessage message{};
  message.lpszSubject = texts[0].data();
  message.lpszNoteText = texts[1].data();
  message.nRecipCount = 1;
  message.lpRecips = &recipient;
  message.nFileCount = 1;
  message.lpFiles = &file;
  std::string trace = TraceSendMail(7, 9, &message, MAPI_DIALOG);
  // Written in small pieces, the trace is the same text.
  StringTraceOutput pieces(1 + size % 7);
  WriteSendMailTrace(pieces, 7, 9, &message, MAPI_DIALOG);
  if (!pieces.Flush() || pieces.text != trace) std::abort();
  // One line per field: a text never breaks its line.
  std::size_t lineCount = 0;
  for (char c : trace) lineCount += c == '\n';
  if (lineCount != 5) std::abort();
  return 0;
}
