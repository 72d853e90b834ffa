/*
 * Checks the textual trace of mail calls from the bottom up: quoting of single texts, whole lines,
 * the buffered output behind them, and the print providers that append a session to a file or
 * descriptor. SampleMessage supplies one message and its exact trace to both the output and the
 * provider tests. The provider tests also provoke write errors, with /dev/full, a missing folder
 * and a tiny tmpfs mounted in a child process, and check that the calls fail, that one complaint
 * is written and that no partial record stays behind.
 */
#include "mapi/trace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#endif

#include <fstream>
#include <functional>

#include "mapi/mail_provider.h"
#include "mapi/print_mapi.h"
#ifndef _WIN32
#include "base/system_call_posix.h"
#include "run_program.h"
#include "temp_folder.h"
#endif

namespace mailprep {
namespace {

TEST(Trace, QuotingKeepsEveryByteVisible) {
  struct Row {
    const char* label;
    const char* text;
    std::string quoted;
  };
  // Null becomes the bare word null, which the quotes keep apart from an empty text. Controls
  // without a short escape, and 0x7F, become \x and two upper-case hex digits; bytes from 0x80
  // pass through, even a lone 0xE9 that is not UTF-8.
  const Row rows[] = {
      {"null", nullptr, "null"},
      {"empty", "", "\"\""},
      {"plain", "Report", "\"Report\""},
      {"escapes", "a\\b\"c\r\n\td", "\"a\\\\b\\\"c\\r\\n\\td\""},
      {"other controls", "\x01\x1b\x1f\x7f", "\"\\x01\\x1B\\x1F\\x7F\""},
      {"high bytes unchanged", "Zpr\xc3\xa1va \xe9", "\"Zpr\xc3\xa1va \xe9\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(QuoteTraceText(row.text), row.quoted);
  }
}

// Each byte comes out as it does alone, wherever it stands in a longer text.
TEST(Trace, EachByteIsQuotedAlikeWhereverItStands) {
  // Starts at 1 because a zero byte would end the C string.
  for (int byte = 1; byte < 256; ++byte) {
    const std::string alone = QuoteTraceText(std::string(1, static_cast<char>(byte)).c_str());
    // Drops the two surrounding quotes, so a line feed leaves just the backslash and the n.
    const std::string escaped = alone.substr(1, alone.size() - 2);
    // Both ends of the 48-byte text and both sides of offsets 16 and 32, so that quoting which
    // scans 16 bytes at a time is tried at its block edges.
    for (std::size_t position : {0, 1, 14, 15, 16, 17, 31, 32, 46, 47}) {
      SCOPED_TRACE(std::to_string(byte) + " at " + std::to_string(position));
      std::string text(48, 'x');
      text[position] = static_cast<char>(byte);
      const std::string expected =
          "\"" + std::string(position, 'x') + escaped + std::string(47 - position, 'x') + "\"";
      ASSERT_EQ(QuoteTraceText(text.c_str()), expected);
    }
  }
}

TEST(Trace, OneLinePerCallAndField) {
  char subject[] = "Report";
  char note[] = "Hello\r\nBye";
  char annName[] = "Ann", annAddress[] = "SMTP:ann@example.com";
  char bobName[] = "bob@example.com", bobAddress[] = "SMTP:bob@example.com";
  char path[] = "/out/r.pdf", fileName[] = "r.pdf";
  MapiRecipDesc recipients[] = {{0, MAPI_TO, annName, annAddress, 0, nullptr},
                                {0, MAPI_CC, bobName, bobAddress, 0, nullptr},
                                {0, MAPI_BCC, nullptr, bobAddress, 0, nullptr}};
  // The position 0xFFFFFFFF is expected as -1 in the trace: the field is unsigned but written as a
  // signed number.
  MapiFileDesc files[] = {{0, 0, 0xFFFFFFFF, path, fileName, nullptr}};
  MapiMessage message{};
  message.lpszSubject = subject;
  message.lpszNoteText = note;
  message.nRecipCount = 3;
  message.lpRecips = recipients;
  message.nFileCount = 1;
  message.lpFiles = files;

  std::string trace =
      TraceLogon(12, "", "", 3) + TraceSendMail(1, 12, &message, 8) + TraceLogoff(1, 12, 0);
  EXPECT_EQ(trace,
            "logon ui=12 profile=\"\" password=\"\" flags=3\n"
            "send session=1 ui=12 flags=8\n"
            "subject \"Report\"\n"
            "note \"Hello\\r\\nBye\"\n"
            "recip to \"Ann\" \"SMTP:ann@example.com\"\n"
            "recip cc \"bob@example.com\" \"SMTP:bob@example.com\"\n"
            "recip bcc null \"SMTP:bob@example.com\"\n"
            "file \"/out/r.pdf\" \"r.pdf\" position=-1\n"
            "logoff session=1 ui=12 flags=0\n");
}

TEST(Trace, NullAndEmptyFieldsDiffer) {
  char empty[] = "";
  MapiMessage message{};
  // A null subject or note yields no line at all, while an empty one below yields a line with two
  // quotes.
  EXPECT_EQ(TraceSendMail(1, 0, &message, 8), "send session=1 ui=0 flags=8\n");
  message.lpszSubject = empty;
  message.lpszNoteText = empty;
  EXPECT_EQ(TraceSendMail(1, 0, &message, 8),
            "send session=1 ui=0 flags=8\nsubject \"\"\nnote \"\"\n");
}

TEST(MailProviderSetting, ChosenFromTheVariable) {
  struct Row {
    const char* setting;
    MailProvider provider;
    const char* traceFile;
  };
  // Unset, empty and "desktop" mean the same. Names must match exactly, so a capital letter or a
  // leading blank is refused, and so is "print:" without a path after the colon.
  const Row rows[] = {
      {nullptr, MailProvider::kDesktop, ""},
      {"", MailProvider::kDesktop, ""},
      {"desktop", MailProvider::kDesktop, ""},
      {"none", MailProvider::kAbsent, ""},
      {"print", MailProvider::kPrint, ""},
      {"print:/tmp/t", MailProvider::kPrintToFile, "/tmp/t"},
      {"print:", MailProvider::kRefused, ""},
      {"Print", MailProvider::kRefused, ""},
      {"thunderbird", MailProvider::kRefused, ""},
      {" none", MailProvider::kRefused, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.setting == nullptr ? "(unset)" : row.setting);
    MailProviderChoice choice = ChooseMailProvider(row.setting);
    EXPECT_EQ(choice.provider, row.provider);
    EXPECT_EQ(choice.traceFile, row.traceFile);
  }
}

// A message with every kind of field, and its trace.
struct SampleMessage {
  // The message points into this object's own arrays, so a copy of the object would still refer to
  // the arrays of the original.
  SampleMessage() {
    message.lpszSubject = subject;
    message.lpszNoteText = note;
    message.nRecipCount = 2;
    message.lpRecips = recipients;
    message.nFileCount = 1;
    message.lpFiles = files;
  }
  // The array sizes count the terminating zero: "Report" takes 6 + 1 = 7.
  char subject[7] = "Report";
  char note[11] = "Hello\r\nBye";
  char annName[4] = "Ann", annAddress[21] = "SMTP:ann@example.com";
  char path[11] = "/out/r.pdf", fileName[6] = "r.pdf";
  // Recipient class 7 is none of to, cc and bcc, so the trace shows the number itself.
  MapiRecipDesc recipients[2] = {{0, MAPI_TO, annName, annAddress, 0, nullptr},
                                 {0, 7, nullptr, annAddress, 0, nullptr}};
  MapiFileDesc files[1] = {{0, 0, 0xFFFFFFFF, path, fileName, nullptr}};
  MapiMessage message{};

  // Holds for calls with window 12, session 1, a null password, logon flags 3, send flags 8 and
  // logoff flags 0; tests that compare with it must pass exactly these.
  static constexpr char kTrace[] =
      "logon ui=12 profile=\"\" password=null flags=3\n"
      "send session=1 ui=12 flags=8\n"
      "subject \"Report\"\n"
      "note \"Hello\\r\\nBye\"\n"
      "recip to \"Ann\" \"SMTP:ann@example.com\"\n"
      "recip 7 null \"SMTP:ann@example.com\"\n"
      "file \"/out/r.pdf\" \"r.pdf\" position=-1\n"
      "logoff session=1 ui=12 flags=0\n";
};

TEST(TraceOutput, SameLinesWhateverTheBufferSize) {
  // With the smallest sizes even a two-character escape such as \r has to be split between pieces.
  for (std::size_t bufferSize : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64},
                                 TraceOutput::kDefaultBufferSize}) {
    SCOPED_TRACE(bufferSize);
    SampleMessage sample;
    StringTraceOutput output(bufferSize);
    WriteLogonTrace(output, 12, "", nullptr, 3);
    WriteSendMailTrace(output, 1, 12, &sample.message, 8);
    WriteLogoffTrace(output, 1, 12, 0);
    EXPECT_TRUE(output.Flush());
    EXPECT_EQ(output.text, SampleMessage::kTrace);
  }
}

// Keeps each piece as it was handed on: where it lay and what it held.
class PieceRecorder : public TraceOutput {
 public:
  // failingPiece counts from 1; 0 makes no piece fail, since the count is at least 1 by the time
  // it is compared.
  PieceRecorder(std::size_t bufferSize, int failingPiece)
      : TraceOutput(bufferSize), failingPiece_(failingPiece) {}
  struct Piece {
    // Kept for comparing addresses, not for reading: the memory may be reused once Deliver
    // returns, which is why the text is copied beside it.
    const char* data;
    std::string text;
  };
  std::vector<Piece> pieces;

 protected:
  bool Deliver(std::string_view piece) override {
    pieces.push_back({piece.data(), std::string(piece)});
    // The piece is recorded before the verdict, so the one that fails is in the list as well.
    return static_cast<int>(pieces.size()) != failingPiece_;
  }

 private:
  int failingPiece_;
};

TEST(TraceOutput, TextLongerThanTheBufferGoesOnWhereItLies) {
  // 100 bytes against a buffer of 16, so the text cannot be gathered in the buffer whole.
  const std::string note(100, 'a');
  PieceRecorder output(16, 0);
  output.Put("note ");
  output.Put(note);
  output.Put("\n");
  ASSERT_TRUE(output.Flush());
  std::string whole;
  int inPlace = 0;
  for (const PieceRecorder::Piece& piece : output.pieces) {
    whole += piece.text;
    // Adds 1 for a piece that starts at the note's own address and holds all of it, which shows
    // that it was passed on in one go without being copied.
    inPlace += piece.data == note.data() && piece.text == note;
  }
  EXPECT_EQ(whole, "note " + note + "\n");
  EXPECT_EQ(inPlace, 1);
}

// A long text, with runs longer than any buffer, reads the same whatever the buffer size.
TEST(TraceOutput, LongTextsAreQuotedAlikeWhateverTheBufferSize) {
  std::string note;
  for (int i = 0; note.size() < 50'000; ++i) {
    note +=
        "Line " + std::to_string(i) + " of a \"long\" note \\ with\ttabs, \x01 and \xC3\xA9\r\n";
    // True for i = 0 already, so 5,000 letters follow the first line, which is why the expected
    // beginning below ends in "ppp"; the next run, at i = 97, has 5,097.
    if (i % 97 == 0) note += std::string(5'000 + i, 'p');  // runs longer than a piece
  }
  MapiMessage message{};
  message.lpszNoteText = note.data();
  std::string expected;
  for (std::size_t bufferSize : {std::size_t{1}, std::size_t{7}, std::size_t{4'096},
                                 std::size_t{20'000}, TraceOutput::kDefaultBufferSize}) {
    SCOPED_TRACE(bufferSize);
    StringTraceOutput output(bufferSize);
    WriteSendMailTrace(output, 1, 0, &message, 8);
    EXPECT_TRUE(output.Flush());
    // The pass with a buffer of one byte sets the reference, and its beginning is checked against
    // a literal; the larger buffers are then compared with it.
    if (expected.empty()) {
      expected = output.text;
      EXPECT_TRUE(expected.starts_with(
          "send session=1 ui=0 flags=8\n"
          "note \"Line 0 of a \\\"long\\\" note \\\\ with\\ttabs, \\x01 and \xC3\xA9\\r\\nppp"))
          << expected.substr(0, 120);
    } else {
      EXPECT_EQ(output.text, expected);
    }
  }
}

TEST(TraceOutput, NothingGoesOnAfterAPieceThatCouldNot) {
  // Buffer of 4 bytes, second piece fails: "abcd" and "efgh" are handed on, while "ijkl" and
  // "mnop" must be dropped.
  PieceRecorder output(4, 2);
  output.Put("abcd");
  output.Put("efgh");
  output.Put("ijkl");
  output.Put("mnop");
  EXPECT_FALSE(output.Flush());
  ASSERT_EQ(output.pieces.size(), 2u);
  EXPECT_EQ(output.pieces[0].text, "abcd");
  EXPECT_EQ(output.pieces[1].text, "efgh");
  // The failure sticks: flushing again reports it once more and delivers nothing.
  EXPECT_FALSE(output.Flush());
  EXPECT_EQ(output.pieces.size(), 2u);
}

// The lines the print provider wrote on its diagnostics descriptor.
// The print provider on POSIX files and file systems; the Windows build tests its own end to end.
#ifndef _WIN32
class Diagnostics {
 public:
  // Opened for appending, so successive complaints would follow one another instead of
  // overwriting.
  Diagnostics() : fd_(::open(folder_.Write("diagnostics", "").c_str(), O_WRONLY | O_APPEND)) {}
  ~Diagnostics() { ::close(fd_); }
  int fd() const { return fd_; }
  std::string Text() const { return ReadWholeFile(folder_.path() / "diagnostics"); }

 private:
  // Must stay declared before fd_: members are initialised in this order, and fd_ opens a file
  // inside the folder.
  TempFolder folder_;
  int fd_;
};

TEST(PrintProvider, SessionIsAppendedToTheFileAsOneRecord) {
  TempFolder folder;
  // The earlier line must survive, since a session is added to the file and does not replace it.
  std::string trace = folder.Write("trace.log", "earlier\n");
  Diagnostics diagnostics;
  std::unique_ptr<SimpleMapi> mapi = CreatePrintToFileMapi(trace, diagnostics.fd());
  SampleMessage sample;
  LHANDLE session = 0;
  ASSERT_EQ(mapi->MAPILogon(12, "", nullptr, 3, 0, &session), SUCCESS_SUCCESS);
  // The session number has to be 1 for the trace to equal kTrace, which spells it out.
  EXPECT_EQ(session, 1u);
  EXPECT_EQ(mapi->MAPISendMail(session, 12, &sample.message, 8, 0), SUCCESS_SUCCESS);
  EXPECT_EQ(mapi->MAPILogoff(session, 12, 0, 0), SUCCESS_SUCCESS);
  EXPECT_EQ(ReadWholeFile(trace), std::string("earlier\n") + SampleMessage::kTrace);
  EXPECT_EQ(std::filesystem::file_size(trace), ReadWholeFile(trace).size());
  EXPECT_EQ(diagnostics.Text(), "");
}

TEST(PrintProvider, TraceThatCannotBeWrittenFailsTheCallAndSaysSo) {
  TempFolder folder;
  // The folder "no" is never created, so opening the file fails.
  const std::string missingFolder = (folder.path() / "no" / "trace.log").string();
  struct Row {
    const char* label;
    // A factory instead of a finished provider, because each row gets its own diagnostics
    // descriptor inside the loop.
    std::function<std::unique_ptr<SimpleMapi>(int diagnostics)> create;
    std::string complaint;
  };
  // Linux lets /dev/full be opened, but writes to it fail with "No space left on device".
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const Row rows[] = {
      {"standard output on a full device",
       [full](int diagnostics) { return CreatePrintMapi(full, diagnostics); },
       "mailprep: the trace could not be written to standard output: No space left on device\n"},
      {"file on a full device",
       [](int diagnostics) { return CreatePrintToFileMapi("/dev/full", diagnostics); },
       "mailprep: the trace could not be written to /dev/full: No space left on device\n"},
      {"file in a missing folder",
       [&](int diagnostics) { return CreatePrintToFileMapi(missingFolder, diagnostics); },
       "mailprep: the trace could not be written to " + missingFolder +
           ": No such file or directory\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Diagnostics diagnostics;
    std::unique_ptr<SimpleMapi> mapi = row.create(diagnostics.fd());
    LHANDLE session = 0;
    // The logon itself already fails, so the caller learns of an unusable trace before it sends
    // anything.
    EXPECT_EQ(mapi->MAPILogon(0, "", "", 3, 0, &session), MAPI_E_LOGIN_FAILURE);
    // The record is given up: its later calls write nothing and fail.
    SampleMessage sample;
    EXPECT_EQ(mapi->MAPISendMail(1, 0, &sample.message, 8, 0), MAPI_E_FAILURE);
    EXPECT_EQ(mapi->MAPILogoff(1, 0, 0, 0), MAPI_E_FAILURE);
    // Three calls failed, yet the complaint appears once.
    EXPECT_EQ(diagnostics.Text(), row.complaint);
  }
  ::close(full);
}

// Runs `scenario` in a child process that sees a tmpfs of `pages` pages mounted at `point`.
// False when this process may not mount one (neither root nor allowed a user namespace).
bool OnSmallFileSystem(const std::filesystem::path& point, long pages,
                       const std::function<void()>& scenario) {
  // Made before the fork, in the parent, so that the folder is there for the child to mount on.
  std::filesystem::create_directory(point);
  pid_t child = ::fork();
  if (child == 0) {
    // Read before unshare: inside a new user namespace without a mapping, both calls would return
    // the overflow id instead of the real one.
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    // Root needs just a mount namespace of its own; other users also need a user namespace, which
    // grants them the right to mount within it. Exit status 77 tells the parent that this was not
    // possible.
    if (uid == 0 ? ::unshare(CLONE_NEWNS) != 0 : ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      ::_exit(77);
    }
    if (uid != 0) {
      // Has to precede gid_map: the kernel refuses an unprivileged group mapping until setgroups
      // is denied.
      std::ofstream("/proc/self/setgroups") << "deny";
      // Maps one id, root inside to the caller outside: user 1000 writes "0 1000 1".
      std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    // Given in bytes: 16 pages of 4,096 bytes make size=65536.
    std::string size = "size=" + std::to_string(pages * ::sysconf(_SC_PAGESIZE));
    // The copied mounts may still be shared with the parent's namespace; making them private,
    // recursively from the root, keeps the tmpfs from appearing outside the child.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", point.c_str(), "tmpfs", 0, size.c_str()) != 0) {
      ::_exit(77);
    }
    // Runs on the child's copy of memory, so variables it changes stay unchanged in the parent;
    // results have to leave through files or inherited descriptors. The _exit after it skips the
    // destructors, which would otherwise delete the parent's temporary folders.
    scenario();
    ::_exit(0);
  }
  const ChildEnd end = WaitForChild(child);
  // A scenario that crashes still counts as mounted, so it shows up as wrong results and not as a
  // skipped test.
  return !(end.exited && end.exitStatus == 77);
}

TEST(PrintProvider, FullFileSystemLeavesNoPartOfTheRecord) {
  const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  struct Row {
    const char* label;
    std::string before;         // the trace file's content before the run
    std::size_t filler;         // bytes of another file on the same file system
    std::size_t subjectLength;  // 0: the send lines fill the last page exactly
    std::size_t noteLength;
    ULONG sendResult;
  };
  // The file system has 16 pages. A filler of 15 leaves one, which the logon and send lines fill,
  // so the logoff line has no room. A filler of 14 leaves two, enough for the earlier line, a page
  // of record and the logoff line. A note of 40 pages cannot fit whatever else is there.
  const Row rows[] = {
      {"the note runs out of room", "earlier\n", 0, 1, 40 * pageSize, MAPI_E_FAILURE},
      // Nobody reads the logoff's result: the send must fail when the logoff line cannot fit.
      {"the logoff line would not fit", "", 15 * pageSize, 0, 0, MAPI_E_FAILURE},
      {"everything fits", "earlier\n", 14 * pageSize, 0, 0, SUCCESS_SUCCESS},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempFolder folder;
    const std::filesystem::path point = folder.path() / "small";
    const std::string trace = (point / "trace.log").string();
    Diagnostics diagnostics;
    std::string subject(row.subjectLength, 's');
    std::string note(row.noteLength, 'n');
    MapiMessage message{};
    message.lpszSubject = subject.data();
    message.lpszNoteText = row.noteLength > 0 ? note.data() : nullptr;
    if (row.subjectLength == 0) {
      // Measured with the subject still empty, so its line and quotes are counted already; each
      // 's' then adds exactly one byte. With pages of 4,096 bytes the lines take 42 + 28 + 11 =
      // 81, which leaves 4,015 letters.
      std::size_t used = TraceLogon(0, "", "", 3).size() + TraceSendMail(1, 0, &message, 8).size();
      subject.assign(static_cast<std::size_t>(pageSize) - used, 's');
      // Growing the string may have moved its storage, so the pointer is taken again.
      message.lpszSubject = subject.data();
    }
    const std::string expectedTrace =
        TraceLogon(0, "", "", 3) + TraceSendMail(1, 0, &message, 8) + TraceLogoff(1, 0, 0);
    // Lies outside the mount point, because the tmpfs and the trace on it vanish with the child's
    // namespace.
    const std::string resultFile = folder.Write("result", "");
    bool mounted = OnSmallFileSystem(point, 16, [&] {
      // The unnamed streams close at the end of their statements, so both files hold their bytes
      // before the provider starts.
      std::ofstream(trace, std::ios::binary) << row.before;
      std::ofstream(point / "filler", std::ios::binary) << std::string(row.filler, 'f');
      std::unique_ptr<SimpleMapi> mapi = CreatePrintToFileMapi(trace, diagnostics.fd());
      LHANDLE session = 0;
      ULONG logon = mapi->MAPILogon(0, "", "", 3, 0, &session);
      ULONG send = mapi->MAPISendMail(session, 0, &message, 8, 0);
      ULONG logoff = mapi->MAPILogoff(session, 0, 0, 0);
      // The trace is read back here, while the tmpfs is still visible, and stored behind the three
      // return codes.
      std::ofstream(resultFile, std::ios::binary) << logon << " " << send << " " << logoff << "\n"
                                                  << ReadWholeFile(trace);
    });
    if (!mounted)
      GTEST_SKIP() << "cannot mount a small file system here (needs root or user "
                      "namespaces)";
    if (row.sendResult == SUCCESS_SUCCESS) {
      EXPECT_EQ(ReadWholeFile(resultFile), "0 0 0\n" + row.before + expectedTrace);
      // The descriptor was inherited across the fork, so what the child wrote to it can be read
      // here.
      EXPECT_EQ(diagnostics.Text(), "");
    } else {
      // The logon succeeds and the send and logoff return 2, MAPI_E_FAILURE. The file is back to
      // its former content: the logon line, which did fit, is gone too.
      EXPECT_EQ(ReadWholeFile(resultFile), "0 2 2\n" + row.before);
      EXPECT_EQ(diagnostics.Text(), "mailprep: the trace could not be written to " + trace +
                                        ": No space left on device\n");
    }
  }
}

TEST(PrintProvider, WholeProgramOnAFullDeviceEndsWithStatusTwo) {
  ProgramStart start;
  start.arguments = {"sub:Hi"};
  start.environment["MAILPREP_CLIENT"] = "print:/dev/full";
  ProgramRun run = RunProgram(start);
  // The failure must reach the exit status, and standard error carries the provider's complaint
  // ahead of the program's own message.
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "mailprep: the trace could not be written to /dev/full: No space left on device\n"
            "Erreur: Erreur pendant l'envoi du mail\n");
}

#endif  // _WIN32

}  // namespace
}  // namespace mailprep
