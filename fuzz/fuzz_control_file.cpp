// Control-file bytes through the line reader and the whole intake, then the hand-off.
// Oracle: the lines are the file with CRs dropped, cut at LF, up to the first Ctrl-Z of each
// line; and the intake never fails on what a file holds.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "intake/request_intake.h"
#include "mail/send_mail_request.h"
#include "memory_control_files.h"
#include "recording_mapi.h"
#include "recording_ui.h"

namespace mailprep {
namespace {

std::vector<std::string> ExpectedLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    if (bytes[start] == '\x1a') break;
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line;
    for (std::size_t i = start; i < end && bytes[i] != '\x1a'; ++i) {
      if (bytes[i] != '\r') line += bytes[i];
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace
}  // namespace mailprep

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mailprep;
  if (size == 0) return 0;
  std::size_t chunkSize = 1 + data[0] % 7;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  MemoryControlFileSource source(bytes, chunkSize);
  ControlFileLines lines(source);
  std::vector<std::string> read;
  std::string_view line;
  while (lines.Next(line)) read.emplace_back(line);
  if (read != ExpectedLines(bytes)) std::abort();

  // The same bytes as a control file, and each of its lines as a parameter too.
  MemoryControlFiles files;
  files.Add("fuzz.txt", bytes);
  std::vector<std::string> parameters = {"ctrf:fuzz.txt"};
  for (std::size_t i = 0; i < read.size() && i < 16; ++i) {
    if (!NamesControlFile(SplitKeyValue(read[i]))) parameters.push_back(read[i]);
  }
  RequestList list;
  ReadRequest(parameters, list, files);

  RecordingMapi mapi;
  RecordingUi ui;
  SendMailRequest(0, list, MailPlatform{mapi, ui, ui});
  if (!ui.texts.empty()) std::abort();  // the logon never fails here
  if (mapi.fileCount > 3) std::abort();
  for (const RecordedRecipient& recipient : mapi.recipients) {
    if (!recipient.name || !recipient.address) std::abort();
    if (recipient.address->rfind("SMTP:", 0) != 0) std::abort();
  }
  return 0;
}
