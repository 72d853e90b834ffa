// The built program end to end, without a display, through the dry-run mail provider.

#include <gtest/gtest.h>

#include "run_program.h"
#include "temp_folder.h"

namespace mailprep {
namespace {

// Builds the start of a run whose mail goes to the print provider, so the hand-off arrives as text
// on standard output and can be compared with an expected trace. Tests that need another provider
// overwrite MAILPREP_CLIENT in the returned value before passing it to RunProgram.
ProgramStart DryRun(std::vector<std::string> arguments) {
  ProgramStart start;
  start.arguments = std::move(arguments);
  start.environment["MAILPREP_CLIENT"] = "print";
  return start;
}

TEST(Program, TypicalRequestFromControlFileAndParameters) {
  TempFolder folder;
  // The lines end in CR LF, and the expected trace shows no stray carriage return, so the line end
  // must be stripped whole from each value.
  std::string request = folder.Write(
      "req.txt", "to:ann@example.com\r\ntoname:Ann\r\ncc:bob@example.com\r\nbody:Hello\r\n");
  ProgramRun run = RunProgram(DryRun({"ctrf:" + request, "sub:Report", "att:/out/r.pdf"}));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  // The trace has a fixed order that does not follow the parameters: subject, note, recipients,
  // then files, between the send and logoff lines. A recipient without a name is shown under its
  // address, as bob is, and an attachment is shown under the last part of its path, so /out/r.pdf
  // becomes r.pdf.
  EXPECT_EQ(run.out, std::string(kLogon) + kSend +
                         "subject \"Report\"\n"
                         "note \"Hello\"\n"
                         "recip to \"Ann\" \"SMTP:ann@example.com\"\n"
                         "recip cc \"bob@example.com\" \"SMTP:bob@example.com\"\n"
                         "file \"/out/r.pdf\" \"r.pdf\" position=-1\n" +
                         kLogoff);
}

TEST(Program, OutcomesAndExitStatus) {
  TempFolder folder;
  // One run and everything visible from outside: exit status, standard output and standard error.
  // All three are compared, so an unexpected message fails a row even when the status is right.
  struct Row {
    const char* label;
    ProgramStart start;
    int exitStatus;
    std::string out;
    std::string err;
  };
  // These starts need more than parameters, so they are built ahead of the table and copied into
  // their rows.
  ProgramStart absent = DryRun({"to:a@example.com"});
  absent.environment["MAILPREP_CLIENT"] = "none";
  ProgramStart refused = DryRun({"to:a@example.com"});
  refused.environment["MAILPREP_CLIENT"] = "outlook";
  ProgramStart closedInput = DryRun({"ctrf:"});
  closedInput.closedInput = true;
  // The piped text holds a subject too. The command line's sub:S comes after ctrf: and replaces
  // it, so the trace must show S and not "from stdin".
  ProgramStart piped = DryRun({"ctrf:", "sub:S"});
  piped.input = "to:piped@example.com\nsub:from stdin\n";
  // Status 1 means that reading the request failed, and standard output stays empty because no
  // hand-off had begun. Status 2 means that the mail could not be handed over, and the French line
  // then ends standard error. The missing folder row uses sub: with a value ending in .txt, which
  // is enough to make the program open that path as a control file.
  const Row rows[] = {
      {"no parameters: nothing handed off", DryRun({}), 0, "", ""},
      {"a parameter that stores nothing still hands off", DryRun({"hello"}), 0,
       std::string(kLogon) + kSend + kLogoff, ""},
      {"missing control file",
       DryRun({"ctrf:" + (folder.path() / "missing.txt").string(), "sub:x"}), 1, "",
       "mailprep: File not found.\n"},
      {"missing folder", DryRun({"sub:" + (folder.path() / "no" / "r.txt").string()}), 1, "",
       "mailprep: Invalid filename.\n"},
      {"a folder", DryRun({"ctrf:" + folder.path().string()}), 1, "",
       "mailprep: File access denied.\n"},
      {"closed standard input", closedInput, 1, "", "mailprep: I/O error 9.\n"},
      {"no mail system", absent, 2, "", "Erreur: Erreur pendant l'envoi du mail\n"},
      {"unknown mail client setting", refused, 2, "",
       "mailprep: MAILPREP_CLIENT=outlook is not a mail client setting; accepted: desktop, none, "
       "print, print:FILE\nErreur: Erreur pendant l'envoi du mail\n"},
      {"control file on standard input", piped, 0,
       std::string(kLogon) + kSend +
           "subject \"S\"\nrecip to \"piped@example.com\" "
           "\"SMTP:piped@example.com\"\n" +
           kLogoff,
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ProgramRun run = RunProgram(row.start);
    EXPECT_EQ(run.exitStatus, row.exitStatus);
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, row.err);
  }
}

// The help text is compared byte for byte, so a change to the program's wording, spacing or final
// line end has to be made here as well.
constexpr char kUsage[] =
    "Usage: mailprep KEY:VALUE ...\n"
    "Prepares an e-mail and opens it, pre-filled, in your own mail client's compose window,\n"
    "where you send it; mailprep itself never sends anything.\n"
    "\n"
    "Parameters, one KEY:VALUE each (a value ending in .txt is first read as a control file):\n"
    "  ctrf:FILE    read the control file FILE, one KEY:VALUE a line; ctrf: reads standard\n"
    "               input; a control file also takes cc:, ccname:, bcc:, bccname:\n"
    "  to:ADDRESS   one more To recipient\n"
    "  toname:NAME  the display name of the last to:\n"
    "  sub:TEXT     the subject\n"
    "  body:TEXT    one more line of the body\n"
    "  att:PATH     an attachment (up to three)\n"
    "\n"
    "MAILPREP_CLIENT chooses who receives the mail:\n"
    "  unset, empty or desktop  the desktop's default mailto handler\n"
    "  none                     nobody, as if no mail system were installed\n"
    "  print, print:FILE        a dry run: the hand-off written to standard output, or to FILE\n"
    "\n"
    "Exit status: 0 handed over, 1 the job failed (a control file could not be read),\n"
    "2 no mail client could take the mail.\n"
    "The whole manual: man mailprep (docs/mailprep.1 in the source).\n";

TEST(Program, HelpOrVersionAsTheOnlyParameterIsPrintedAndNothingHandedOff) {
  struct Row {
    const char* label;
    const char* parameter;
    std::string out;
  };
  // The version row joins MAILPREP_VERSION to its neighbours as adjacent literals, so the build
  // must define it as a quoted string; a bare number would not compile.
  const Row rows[] = {
      {"usage", "--help", kUsage},
      {"version from the build", "--version", "mailprep " MAILPREP_VERSION "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A mail job would trace its hand-off, or fail its logon.
    for (const char* client : {"print", "none"}) {
      // With the client none, a run taken for a mail job would end with status 2, as the "no mail
      // system" row above shows. Status 0 under both clients therefore proves that no hand-off was
      // tried.
      ProgramStart start = DryRun({row.parameter});
      start.environment["MAILPREP_CLIENT"] = client;
      ProgramRun run = RunProgram(start);
      EXPECT_EQ(run.exitStatus, 0);
      EXPECT_EQ(run.out, row.out);
      EXPECT_EQ(run.err, "");
    }
  }
}

// Help and version count only when spelled exactly and standing alone. Otherwise they store
// nothing, yet the run still has a parameter, so a mail is handed off, if need be an empty one.
TEST(Program, HelpOrVersionBesideOtherParametersOrSpelledOtherwiseIsIgnored) {
  struct Row {
    const char* label;
    std::vector<std::string> parameters;
    std::string subject;  // trace line, or empty
  };
  const Row rows[] = {
      {"help before a subject", {"--help", "sub:Hi"}, "subject \"Hi\"\n"},
      {"version after a subject", {"sub:Hi", "--version"}, "subject \"Hi\"\n"},
      {"both", {"--help", "--version"}, ""},
      {"twice", {"--version", "--version"}, ""},
      {"short option", {"-h"}, ""},
      {"upper case", {"--HELP"}, ""},
      {"with a blank", {"--version "}, ""},
      {"as a key", {"--help:"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ProgramRun run = RunProgram(DryRun(row.parameters));
    EXPECT_EQ(run.exitStatus, 0);
    // With an empty subject field the expected trace shrinks to logon, send and logoff, which is
    // the hand-off of a mail with no content.
    EXPECT_EQ(run.out, std::string(kLogon) + kSend + row.subject + kLogoff);
    EXPECT_EQ(run.err, "");
  }
}

TEST(Program, VersionThatCannotBeWrittenEndsWithStatusOne) {
  ProgramStart start = DryRun({"--version"});
  // On Linux, /dev/full accepts being opened and fails writes with "No space left on device". The
  // failure may therefore surface only when buffered output is flushed, and the program has to
  // check that too.
  start.outputPath = "/dev/full";
  ProgramRun run = RunProgram(start);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "mailprep: standard output could not be written: No space left on device\n");
}

// As `mailprep ... | head -c0` would see it: the trace fails like any write, in words.
TEST(Program, TraceIntoAPipeNobodyReadsSaysSo) {
  ProgramStart start = DryRun({"sub:Hi"});
  start.outputReaderGone = true;
  ProgramRun run = RunProgram(start);
  // A trace that cannot be written counts as a failed hand-off and gives status 2, whereas the
  // unwritable version text above gives 1.
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.err,
            "mailprep: the trace could not be written to standard output: Broken pipe\n"
            "Erreur: Erreur pendant l'envoi du mail\n");
}

TEST(Program, TraceAppendsToAFile) {
  TempFolder folder;
  // The file already has a line, so opening it with truncation instead of appending would lose
  // "earlier" and fail the comparison.
  std::string trace = folder.Write("trace.log", "earlier\n");
  ProgramStart start = DryRun({"sub:Hi"});
  start.environment["MAILPREP_CLIENT"] = "print:" + trace;
  ProgramRun run = RunProgram(start);
  EXPECT_EQ(run.exitStatus, 0);
  // The trace goes to the named file alone; nothing is repeated on standard output.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadWholeFile(trace),
            std::string("earlier\n") + kLogon + kSend + "subject \"Hi\"\n" + kLogoff);

  // The folder "no" is never created, so the trace file cannot be opened. The message names the
  // path where the earlier test names standard output.
  std::string unreachable = (folder.path() / "no" / "trace.log").string();
  start.environment["MAILPREP_CLIENT"] = "print:" + unreachable;
  run = RunProgram(start);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.err, "mailprep: the trace could not be written to " + unreachable +
                         ": No such file or directory\n"
                         "Erreur: Erreur pendant l'envoi du mail\n");
}

TEST(Program, ControlFileFromProcessSubstitution) {
  // What a shell's <(...) hands over: a /dev/fd name of a pipe.
  int channel[2];
  // Plain pipe() leaves close-on-exec unset, so the read end stays open under the same number in a
  // program started from here.
  ASSERT_EQ(::pipe(channel), 0);
  // The text is 19 bytes long, small enough for the pipe to hold before anyone reads. The write
  // end is closed before the run; were it left open, the reader would wait for more input and
  // never see the end of the file.
  ASSERT_EQ(::write(channel[1], "to:sub@example.com\n", 19), 19);
  ::close(channel[1]);
  // The parameter carries the descriptor number, so a read end numbered 5 gives ctrf:/dev/fd/5.
  // That end must stay open until RunProgram returns.
  ProgramStart start = DryRun({"ctrf:/dev/fd/" + std::to_string(channel[0])});
  ProgramRun run = RunProgram(start);
  ::close(channel[0]);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, std::string(kLogon) + kSend +
                         "recip to \"sub@example.com\" \"SMTP:sub@example.com\"\n" + kLogoff);
}

}  // namespace
}  // namespace mailprep
