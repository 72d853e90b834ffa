#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mapi/simple_mapi.h"

namespace mailprep {

// A copy of what the mail system was handed: null stays apart from empty.
struct RecordedRecipient {
  ULONG recipClass;
  std::optional<std::string> name;
  std::optional<std::string> address;
  ULONG reserved;
  ULONG entryIdSize;
  bool entryIdNull;
  bool operator==(const RecordedRecipient&) const = default;
};

struct RecordedFile {
  std::optional<std::string> path;
  std::optional<std::string> fileName;
  ULONG position;
  ULONG flags;
  bool fileTypeNull;
  bool operator==(const RecordedFile&) const = default;
};

// A mail system that answers as told and keeps what it was asked: each call in order in the
// journal ("logon", "send", "logoff") when there is one, and the arguments of the last calls.
class RecordingMapi : public SimpleMapi {
 public:
  RecordingMapi() = default;
  explicit RecordingMapi(std::vector<std::string>& journal) : journal_(&journal) {}

  ULONG MAPILogon(ULONG_PTR ui, const char* profile, const char* password, FLAGS flags,
                  ULONG reserved, LHANDLE* session) override;
  ULONG MAPISendMail(LHANDLE session, ULONG_PTR ui, MapiMessage* message, FLAGS flags,
                     ULONG reserved) override;
  ULONG MAPILogoff(LHANDLE session, ULONG_PTR ui, FLAGS flags, ULONG reserved) override;

  // How to answer.
  ULONG logonResult = SUCCESS_SUCCESS;
  ULONG sendResult = SUCCESS_SUCCESS;
  bool sendThrows = false;
  LHANDLE sessionGiven = 1;       // handed out by a logon that succeeds
  std::function<void()> onLogon;  // runs inside the logon, as a modal mail system would
  bool copyMessage = true;        // off where only the calls count (benchmarks)

  // What was asked.
  int logons = 0, sends = 0, logoffs = 0;
  ULONG_PTR logonUi = 0, sendUi = 0, logoffUi = 0;
  bool profileWasEmptyText = false, passwordWasEmptyText = false;
  FLAGS logonFlags = 0, sendFlags = 0, logoffFlags = 99;
  ULONG logonReserved = 99;
  LHANDLE sendSession = 0, logoffSession = 0;
  std::optional<std::string> subject, noteText;
  ULONG recipCount = 99, fileCount = 99;
  bool recipsNull = false, filesNull = false, otherFieldsClear = false;
  std::vector<RecordedRecipient> recipients;
  std::vector<RecordedFile> files;

 private:
  void Note(const char* call) {
    if (journal_ != nullptr) journal_->push_back(call);
  }

  std::vector<std::string>* journal_ = nullptr;
};

}  // namespace mailprep
