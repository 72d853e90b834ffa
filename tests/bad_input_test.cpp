// Hostile and broken input, end to end through the built program: each row gets its defined
// outcome or a clear error, never a crash, and nothing is lost beyond what the rules say.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>

#include "desktop_sandbox.h"
#include "run_program.h"
#include "temp_folder.h"

namespace mailprep {
namespace {

// The user id Linux systems conventionally give to nobody. The permission row switches to it when
// the tests run as root, since root would get past a mode-0 file.
constexpr uid_t kNobody = 65534;

// Wraps the expected field lines in the logon, send and logoff text of one whole session, so that
// a row lists just its fields. The inner parentheses make a std::string first; kLogon + kSend
// alone would add two pointers and not compile.
std::string Trace(const std::string& fields) { return kLogon + (kSend + fields) + kLogoff; }

// Builds a start in which the client setting "print" sends the session's trace to standard output,
// where a test can compare it with Trace().
ProgramStart DryRun(std::vector<std::string> arguments) {
  ProgramStart start;
  start.arguments = std::move(arguments);
  start.environment["MAILPREP_CLIENT"] = "print";
  return start;
}

class BadInput : public ::testing::Test {
 protected:
  TempFolder folder;
  std::string In(const std::string& name) const { return (folder.path() / name).string(); }
};

// Each row must end with status 1, its exact message and an empty standard output, which shows
// that the failure came before the session began.
TEST_F(BadInput, UnreadableControlFilesStopBeforeAnythingIsHandedOff) {
  // The file is written first and then loses its permission bits. Mode 0711 on the folder lets
  // another user pass through it, so the refusal comes from the file and not from the folder.
  folder.Write("secret.txt", "to:a@example.com\n");
  ::chmod(In("secret.txt").c_str(), 0);
  ::chmod(folder.path().c_str(), 0711);
  folder.Write("locked.txt", "to:a@example.com\n");
  std::filesystem::create_directory(folder.path() / "folder.txt");
  // A flock lock lasts while its open file description does, so this descriptor stays open until
  // the last row has run. O_CLOEXEC keeps the started program from inheriting it.
  int lockHolder = ::open(In("locked.txt").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(lockHolder, LOCK_EX | LOCK_NB), 0);

  struct Row {
    const char* label;
    ProgramStart start;
    std::string err;
  };
  // Root reads any file, so root runs this row as nobody; anyone else is refused a mode-0 file
  // of their own and cannot switch users anyway.
  ProgramStart unprivileged = DryRun({"ctrf:" + In("secret.txt")});
  if (::geteuid() == 0) unprivileged.user = kNobody;
  // An empty name behind "ctrf:" means standard input. That is closed for this run, hence the
  // EBADF in the expected message.
  ProgramStart noInput = DryRun({"to:a@example.com", "ctrf:"});
  noInput.closedInput = true;
  const Row rows[] = {
      {"missing file", DryRun({"to:a@example.com", "ctrf:" + In("missing.txt")}),
       "mailprep: File not found.\n"},
      {"missing folder", DryRun({"att:" + In("nowhere/notes.txt")}),
       "mailprep: Invalid filename.\n"},
      {"a folder", DryRun({"ctrf:" + In("folder.txt")}), "mailprep: File access denied.\n"},
      {"no read permission", unprivileged, "mailprep: File access denied.\n"},
      {"locked for writing", DryRun({"ctrf:" + In("locked.txt")}),
       "mailprep: I/O error " + std::to_string(EWOULDBLOCK) + ".\n"},
      {"no standard input", noInput, "mailprep: I/O error " + std::to_string(EBADF) + ".\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ProgramRun run = RunProgram(row.start);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");  // nothing reached the mail system, not even a logon
    EXPECT_EQ(run.err, row.err);
  }
  ::close(lockHolder);
}

// Values that look like options, links, line ends or text ends must come out of the trace as plain
// data, with status 0 and no message.
TEST_F(BadInput, HostileValuesArriveAsTheyWereGiven) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes behind each \0; a plain literal turned into a string would end at
  // "sub:ab". The program then drops "cd" and "tail" itself, which is what the row checks.
  const std::string nul = "sub:ab\0cd\nto:x@example.com\0tail\nbody:\xff\xfe not UTF-8\n"s;
  folder.Write("nul.txt", nul);
  std::vector<std::string> fiftyAttachments;
  // Gives /files/a0 to /files/a49. The trace keeps a0 and a1, and the third slot ends up with a49,
  // so a2 to a48 are gone.
  for (int i = 0; i < 50; ++i) fiftyAttachments.push_back("att:/files/a" + std::to_string(i));

  struct Row {
    const char* label;
    std::vector<std::string> arguments;
    std::string fields;
  };
  // The expected lines stand in the trace's order (subject, note, recip, file), not in that of the
  // arguments. The trace writes quotes and line ends as backslash escapes, so the literals here
  // double the backslashes.
  const Row rows[] = {
      {"values starting with a dash",
       {"to:-x@example.com", "toname:--help", "sub:-rf", "-title", "att:-a"},
       "subject \"-rf\"\nrecip to \"--help\" \"SMTP:-x@example.com\"\nfile \"-a\" \"-a\" "
       "position=-1\n"},
      {"quotes, commas, ampersand, percent",
       {"to:a@example.com", "toname:Doe, John \"JD\"", "sub:x',attachment='file:///etc/passwd",
        "body:&attach=/etc/passwd&bcc=evil@example.com %2C %"},
       "subject \"x',attachment='file:///etc/passwd\"\n"
       "note \"&attach=/etc/passwd&bcc=evil@example.com %2C %\"\n"
       "recip to \"Doe, John \\\"JD\\\"\" \"SMTP:a@example.com\"\n"},
      {"CR LF in every field",
       {"to:a\r\n@example.com", "toname:A\r\nB", "sub:one\r\ntwo", "body:x\r\ny", "att:/f/a\r\nb"},
       "subject \"one\\r\\ntwo\"\nnote \"x\\r\\ny\"\nrecip to \"A\\r\\nB\" "
       "\"SMTP:a\\r\\n@example.com\"\nfile \"/f/a\\r\\nb\" \"a\\r\\nb\" position=-1\n"},
      {"NUL bytes end a text, as Simple MAPI texts end there; invalid UTF-8 passes",
       {"ctrf:" + In("nul.txt")},
       "subject \"ab\"\nnote \"\xff\xfe not UTF-8\"\nrecip to \"x@example.com\" "
       "\"SMTP:x@example.com\"\n"},
      {"an attachment that does not exist is passed on; the mail client decides",
       {"att:/no/such/file.pdf"},
       "file \"/no/such/file.pdf\" \"file.pdf\" position=-1\n"},
      {"fifty attachments: three slots, the last value in the third", fiftyAttachments,
       "file \"/files/a0\" \"a0\" position=-1\nfile \"/files/a1\" \"a1\" position=-1\n"
       "file \"/files/a49\" \"a49\" position=-1\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ProgramRun run = RunProgram(DryRun(row.arguments));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, Trace(row.fields));
  }
}

TEST_F(BadInput, LongBodiesArriveWhole) {
  // Linux takes at most 128 KiB in one argument, so a long body comes in a control file.
  std::string line(200 * 1024, 'b');
  // 200 * 1024 is 204800 bytes, well above the 131072 one argument may take. The second body line
  // must be joined to the first with CR LF.
  folder.Write("long.txt", "body:" + line + "\nbody:end\n");
  ProgramRun run = RunProgram(DryRun({"ctrf:" + In("long.txt")}));
  EXPECT_EQ(run.exitStatus, 0);
  // Compared inside EXPECT_TRUE so that a failure prints the size and not two texts of 200 KB.
  EXPECT_TRUE(run.out == Trace("note \"" + line + "\\r\\nend\"\n")) << run.out.size();

  // One line of 256 MB: read, handed off and traced without a crash.
  {
    std::ofstream file(In("huge.txt"), std::ios::binary);
    file << "body:";
    std::string chunk(1 << 20, 'x');
    // Writes 256 chunks of 1 MiB, 268435456 bytes in one line, without holding them all in the
    // test's memory. The closing brace below flushes and closes the file before the program reads
    // it.
    for (int i = 0; i < 256; ++i) file << chunk;
    file << "\nsub:after\n";
  }
  ProgramStart huge = DryRun({"ctrf:" + In("huge.txt")});
  std::string trace = In("huge.trace");
  // A path behind "print:" sends the trace to that file instead of standard output.
  huge.environment["MAILPREP_CLIENT"] = "print:" + trace;
  run = RunProgram(huge);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  std::string traced = ReadWholeFile(trace);
  // The size is that of a trace with an empty note plus one byte for each x, so a cut or doubled
  // body shows without a comparison of the whole text.
  EXPECT_EQ(traced.size(), Trace("subject \"after\"\nnote \"\"\n").size() + (256u << 20));
  EXPECT_EQ(traced.find("subject \"after\"\nnote \"xxx"), std::strlen(kLogon) + std::strlen(kSend));
}

// The desktop route refuses, with a clear message, what its mail client would misread, and
// starts nothing then.
TEST(BadInputDesktop, RefusalsNameTheProblemAndStartNoClient) {
  DesktopSandbox sandbox;
  sandbox.Create();
  sandbox.DeclareHandler("thunderbird", "thunderbird %u");
  sandbox.InstallRecordingClient("thunderbird");
  // Together with the other parts of the argument these 200000 bytes make the 200034 in the
  // message. The limit it names, 131071, is 128 KiB less the terminating NUL.
  WriteFile(sandbox.root() / "work/long.txt", "body:" + std::string(200'000, 'b') + "\n");
  struct Row {
    const char* label;
    std::vector<std::string> arguments;
    std::string err;
  };
  // The C1 row splits its literal because a hex escape takes every hex digit that follows:
  // "\x9b2J" would read 9b2 as one value. In the address row, CR LF shows as a single blank in the
  // message.
  const Row rows[] = {
      {"a body too long for one argument",
       {"to:a@example.com", "ctrf:long.txt"},
       "mailprep: The message is too long to be handed to the mail client: it would take 200034 "
       "bytes in one command-line argument, and Linux takes at most 131071; nothing was handed "
       "to the mail client.\n"},
      {"an attachment that does not exist",
       {"to:a@example.com", "att:/no/such/file.pdf"},
       "mailprep: The attachment \"/no/such/file.pdf\" cannot be found (No such file or "
       "directory); nothing was handed to the mail client.\n"},
      {"a line break in an address",
       {"to:a\r\n@example.com"},
       "mailprep: The address \"a @example.com\" is not one single mail address; nothing was "
       "handed to the mail client.\n"},
      {"control bytes in a missing attachment's name",
       {"to:a@example.com", "att:/no/such/\x1b]0;x\x07\x1b[2J.pdf"},
       "mailprep: The attachment \"/no/such/\\x1B]0;x\\x07\\x1B[2J.pdf\" cannot be found (No "
       "such file or directory); nothing was handed to the mail client.\n"},
      {"a C1 control in a missing attachment's name",
       {"to:a@example.com",
        "att:/no/such/\xc2\x9b"
        "2J.pdf"},
       "mailprep: The attachment \"/no/such/\\xC2\\x9B2J.pdf\" cannot be found (No such file "
       "or directory); nothing was handed to the mail client.\n"},
      {"text that is not UTF-8",
       {"to:a@example.com", "sub:\xff\xfe"},
       "mailprep: The subject is not written in UTF-8; nothing was handed to the mail client.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ProgramRun run = RunProgram(sandbox.Start(row.arguments));
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, row.err);
    // The rows share one sandbox, so a record left by one of them would make the later rows fail
    // too.
    EXPECT_FALSE(std::filesystem::exists(sandbox.root() / "record.args"));
  }
}

}  // namespace
}  // namespace mailprep
