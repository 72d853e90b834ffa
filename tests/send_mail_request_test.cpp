/*
 * Runs SendMailRequest against a recording mail interface and a recording user interface, then
 * checks what was called, in which order and with which values. Both recorders write to one
 * journal, so a test can compare the order of mail calls with that of window calls. Requests are
 * name and value pairs such as to0 or attachment0, and the tests pin how these become recipient,
 * file and text fields. The last two tests wrap the request itself, to show when and in which
 * order its names are read.
 */
#include "mail/send_mail_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "recording_mapi.h"
#include "recording_ui.h"

namespace mailprep {
namespace {

// The handle and the session differ from each other and from zero, so a swapped or dropped
// argument shows up in the checks.
constexpr UiHandle kUi = 4242;
constexpr LHANDLE kSession = 77;

class SendMailRequestTest : public ::testing::Test {
 protected:
  SendMailRequestTest() { mapi.sessionGiven = kSession; }

  // The one ui recorder fills two places in the platform, so boxes and the disabling of windows
  // land in the same journal.
  ULONG Send() { return SendMailRequest(kUi, list, MailPlatform{mapi, ui, ui}); }

  // Stays declared before the recorders: members are built in declaration order, and both
  // recorders take the journal when they are built.
  std::vector<std::string> journal;
  RecordingMapi mapi{journal};
  RecordingUi ui{journal};
  RequestList list;
};

TEST_F(SendMailRequestTest, LogonSendLogoffWithTheSpecifiedArguments) {
  list.WriteValue("to0", "ann@example.com");
  EXPECT_EQ(Send(), SUCCESS_SUCCESS);
  EXPECT_EQ(journal, (std::vector<std::string>{"logon", "disable", "send", "enable", "logoff"}));
  EXPECT_EQ(mapi.logonUi, kUi);
  EXPECT_TRUE(mapi.profileWasEmptyText);
  EXPECT_TRUE(mapi.passwordWasEmptyText);
  // The two flags are 1 and 2, so the next line pins the combined number, 3, as well as the names.
  EXPECT_EQ(mapi.logonFlags, MAPI_LOGON_UI | MAPI_NEW_SESSION);
  EXPECT_EQ(mapi.logonFlags, 3u);
  EXPECT_EQ(mapi.logonReserved, 0u);
  EXPECT_EQ(mapi.sendSession, kSession);
  EXPECT_EQ(mapi.sendUi, kUi);
  EXPECT_EQ(mapi.sendFlags, MAPI_DIALOG);
  EXPECT_EQ(mapi.logoffSession, kSession);
  EXPECT_EQ(mapi.logoffUi, kUi);
  EXPECT_EQ(mapi.logoffFlags, 0u);
  EXPECT_TRUE(mapi.otherFieldsClear);
}

// Whatever code the logon fails with, the caller gets MAPI_E_LOGIN_FAILURE: here a user abort goes
// in and the login failure comes out. No window is disabled and no logoff follows, as there is no
// session to end.
TEST_F(SendMailRequestTest, FailedLogonShowsTheErrorBoxAndNothingElse) {
  mapi.logonResult = MAPI_E_USER_ABORT;
  list.WriteValue("to0", "ann@example.com");
  EXPECT_EQ(Send(), MAPI_E_LOGIN_FAILURE);
  EXPECT_EQ(journal, (std::vector<std::string>{"logon", "box"}));
  EXPECT_EQ(ui.texts, std::vector<std::string>{"Erreur pendant l'envoi du mail"});
  EXPECT_EQ(ui.captions, std::vector<std::string>{"Erreur"});
  EXPECT_EQ(ui.icons, std::vector<BoxIcon>{BoxIcon::kError});
  EXPECT_EQ(ui.owners, std::vector<ULONG_PTR>{kUi});
}

TEST_F(SendMailRequestTest, SendCodeIsReturnedAfterLogoff) {
  for (ULONG code : {MAPI_E_USER_ABORT, MAPI_E_FAILURE, MAPI_E_ATTACHMENT_NOT_FOUND}) {
    SCOPED_TRACE(code);
    // One fixture serves all three codes, so the journal must be emptied or the second round would
    // also hold the first round's calls.
    journal.clear();
    mapi.sendResult = code;
    EXPECT_EQ(Send(), code);
    EXPECT_EQ(journal, (std::vector<std::string>{"logon", "disable", "send", "enable", "logoff"}));
  }
}

// The exception passes through to the caller, and the windows come back on the way out. The
// journal ends there: logoff is not called on this path.
TEST_F(SendMailRequestTest, WindowsEnabledAgainWhenTheSendThrows) {
  mapi.sendThrows = true;
  EXPECT_THROW(Send(), std::runtime_error);
  EXPECT_EQ(journal, (std::vector<std::string>{"logon", "disable", "send", "enable"}));
}

// Nothing given means null pointers with zero counts, not pointers to empty arrays, and absent
// texts stay distinct from empty ones.
TEST_F(SendMailRequestTest, EmptyRequestHasNullArraysAndTexts) {
  EXPECT_EQ(Send(), SUCCESS_SUCCESS);
  EXPECT_EQ(mapi.recipCount, 0u);
  EXPECT_TRUE(mapi.recipsNull);
  EXPECT_EQ(mapi.fileCount, 0u);
  EXPECT_TRUE(mapi.filesNull);
  EXPECT_EQ(mapi.subject, std::nullopt);
  EXPECT_EQ(mapi.noteText, std::nullopt);
}

// The values are written in reverse to show that the order comes from kind, then index. An empty
// display name (toname1) falls back to the bare address, without the SMTP: prefix. Quotes and
// commas in a name pass through unchanged.
TEST_F(SendMailRequestTest, RecipientsInKindOrderWithClassesAndNames) {
  list.WriteValue("bcc0", "eve@example.com");
  list.WriteValue("cc0", "cid@example.com");
  list.WriteValue("to1", "bob@example.com");
  list.WriteValue("to0", "ann@example.com");
  list.WriteValue("toname0", "Ann");
  list.WriteValue("toname1", "");
  list.WriteValue("ccname0", "Cid \"C\", Jr.");
  list.WriteValue("bccname-1", "never read");
  Send();
  const std::vector<RecordedRecipient> expected = {
      {MAPI_TO, "Ann", "SMTP:ann@example.com", 0, 0, true},
      {MAPI_TO, "bob@example.com", "SMTP:bob@example.com", 0, 0, true},
      {MAPI_CC, "Cid \"C\", Jr.", "SMTP:cid@example.com", 0, 0, true},
      {MAPI_BCC, "eve@example.com", "SMTP:eve@example.com", 0, 0, true},
  };
  EXPECT_EQ(mapi.recipCount, 4u);
  EXPECT_EQ(mapi.recipients, expected);
}

// Counting starts at index 0 and ends at the first missing one. With to0, to1 and to3 the count is
// 2 and to3 is dropped; cc1 without cc0 gives no copies at all.
TEST_F(SendMailRequestTest, CountsStopAtTheFirstGap) {
  list.WriteValue("to0", "a");
  list.WriteValue("to1", "b");
  list.WriteValue("to3", "d");
  list.WriteValue("cc1", "no cc0");
  list.WriteValue("attachment0", "/x/one");
  list.WriteValue("attachment2", "/x/three");
  Send();
  ASSERT_EQ(mapi.recipients.size(), 2u);
  EXPECT_EQ(mapi.recipients[1].address, "SMTP:b");
  ASSERT_EQ(mapi.files.size(), 1u);
  EXPECT_EQ(mapi.files[0].path, "/x/one");
}

// The prefix is added without looking at the value, so one that already has it gets it twice, and
// blanks are not trimmed.
TEST_F(SendMailRequestTest, AddressGoesOutExactlyWithThePrefix) {
  list.WriteValue("to0", "SMTP: odd@example.com ");
  Send();
  ASSERT_EQ(mapi.recipients.size(), 1u);
  EXPECT_EQ(mapi.recipients[0].address, "SMTP:SMTP: odd@example.com ");
  EXPECT_EQ(mapi.recipients[0].name, "SMTP: odd@example.com ");
}

// The full path goes out unchanged, and the file name is what follows its last separator, which
// may be nothing. What counts as a separator depends on the platform, hence the two tables.
TEST_F(SendMailRequestTest, AttachmentRecords) {
  struct Row {
    const char* path;
    const char* fileName;
  };
  // clang-format off
  const Row rows[] = {
#ifdef _WIN32
      // Behind the last backslash or colon, whichever comes later.
      {"C:\\out\\r.pdf", "r.pdf"},
      {"r.pdf", "r.pdf"},
      {"C:\\out\\", ""},
      {"C:r.pdf", "r.pdf"},
      {"D:", ""},
      {"\\\\server\\share:stream\\x.doc", "x.doc"},
      {"C:\\out\\odd:name.pdf", "name.pdf"},
      {"/unix/style.pdf", "/unix/style.pdf"},  // a slash is an ordinary character here
#else
      {"/home/ann/out/r.pdf", "r.pdf"},
      {"r.pdf", "r.pdf"},
      {"/home/ann/out/", ""},
      {"C:\\out\\r.pdf", "C:\\out\\r.pdf"},  // backslash and colon are ordinary characters here
      {"./my notes, v2.txt", "my notes, v2.txt"},
#endif
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    // Cleared so that the size check below counts this row's send alone; writing attachment0 again
    // replaces the previous row's path.
    mapi.files.clear();
    list.WriteValue("attachment0", row.path);
    Send();
    ASSERT_EQ(mapi.files.size(), 1u);
    EXPECT_EQ(mapi.files[0], (RecordedFile{row.path, row.fileName, 0xFFFFFFFF, 0, true}));
  }
}

TEST_F(SendMailRequestTest, SubjectAndBodyGoOutAsHeld) {
  list.WriteValue("subject", "Report");
  list.WriteValue("body", "Hello\r\n\r\nBye\r\n");
  Send();
  EXPECT_EQ(mapi.subject, "Report");
  EXPECT_EQ(mapi.noteText, "Hello\r\n\r\nBye\r\n");
}

// A request that journals every name the hand-off reads.
class JournalingRequest : public RequestReader {
 public:
  // Const in the base class, which is why the list of reads is mutable. The returned view is
  // borrowed from the inner list, not from the journal.
  std::string_view BorrowValue(std::string_view name) const override {
    reads.emplace_back(name);
    return list.BorrowValue(name);
  }
  RequestList list;
  mutable std::vector<std::string> reads;
};

// Each count probes one index past the last value: to0 and to1 are found and to2 ends the count,
// so to3 is never read. Only then is every address read again, each followed by its name. ccname5
// is not read either, as there is no cc5.
TEST(SendMailRequestReadOrder, CountsThenRecipientsThenAttachmentsThenTexts) {
  std::vector<std::string> journal;
  RecordingMapi mapi(journal);
  RecordingUi ui(journal);
  JournalingRequest request;
  for (const char* name : {"to0", "to1", "toname1", "cc0", "bcc0", "attachment0", "subject", "body",
                           "to3", "ccname5"}) {
    request.list.WriteValue(name, std::string("v:") + name);
  }
  SendMailRequest(kUi, request, MailPlatform{mapi, ui, ui});
  const std::vector<std::string> expected = {
      "to0",      "to1",         "to2",         "cc0",         "cc1",     "bcc0",    "bcc1",
      "to0",      "toname0",     "to1",         "toname1",     "cc0",     "ccname0", "bcc0",
      "bccname0", "attachment0", "attachment1", "attachment0", "subject", "body"};
  EXPECT_EQ(request.reads, expected);
}

// Reading starts only after a successful logon, so even the counting must not move ahead of it.
TEST(SendMailRequestReadOrder, FailedLogonReadsNothing) {
  std::vector<std::string> journal;
  RecordingMapi mapi(journal);
  mapi.logonResult = MAPI_E_LOGIN_FAILURE;
  RecordingUi ui(journal);
  JournalingRequest request;
  request.list.WriteValue("to0", "a");
  SendMailRequest(kUi, request, MailPlatform{mapi, ui, ui});
  EXPECT_TRUE(request.reads.empty());
}

}  // namespace
}  // namespace mailprep
