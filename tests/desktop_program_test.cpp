// End to end: the built program in a throw-away desktop configuration whose mailto handler is a
// recording stand-in named like the real client. The provider's decisions, box by box, are
// shown on the fake desktop in desktop_mapi_test.cpp; here, what only the real system shows.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop_sandbox.h"

namespace mailprep {
namespace {

namespace fs = std::filesystem;

class DesktopMailClient : public ::testing::Test, public DesktopSandbox {
 protected:
  void SetUp() override { Create(); }

  ProgramRun RunProgram(const std::vector<std::string>& parameters,
                        SandboxDisplay display = SandboxDisplay::kNone) {
    return mailprep::RunProgram(Start(parameters, display));
  }
};

TEST_F(DesktopMailClient, ThunderbirdGetsTheComposeListStartedDetached) {
  DeclareHandler("thunderbird", "thunderbird %u");
  InstallRecordingClient("thunderbird");
  WriteFile(root() / "work/notes, v2.pdf", "notes");

  ProgramRun run =
      RunProgram({"to:ann@example.com", "toname:Ann Smith", "to:-bob@example.org", "sub:Zpráva é",
                  "body:Hello,", "body:", "body:bye", "att:notes, v2.pdf"},
                 SandboxDisplay::kOffscreen);

  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  std::optional<Recording> recording = WaitForRecording();
  ASSERT_TRUE(recording);
  EXPECT_EQ(recording->arguments,
            (std::vector<std::string>{
                "-compose",
                "to=%3D%3FUTF-8%3FB%3FQW5uIFNtaXRo%3F%3D%20%3Cann@example.com%3E%2C%20"
                "-bob@example.org,"
                "subject=Zpr%C3%A1va%20%C3%A9,body=Hello%2C%0D%0A%0D%0Abye,format=text,"
                "attachment=file://" +
                    Work() + "/notes%252C%2520v2.pdf"}));
  // The session bus and runtime folder reach a running client; our streams do not.
  EXPECT_EQ(recording->context,
            (std::vector<std::string>{"unix:path=" + Root() + "/run/bus", Root() + "/run",
                                      "/dev/null", "/dev/null", "/dev/null"}));
}

TEST_F(DesktopMailClient, EachClientGetsItsOwnCommandLine) {
  WriteFile(root() / "work/my notes.pdf", "notes");
  WriteFile(root() / "work/third, file.pdf", "third");
  WriteFile(root() / "work/request.ctl",
            "to:ann@example.com\ntoname:Ann\nto:bob@example.org\ncc:carol@example.net\n"
            "bcc:dan@example.com\nsub:Report\nbody:Line 1\nbody:Line 2\n"
            "att:my notes.pdf\natt:" +
                Work() + "/third, file.pdf\n");
  struct Row {
    const char* label;
    const char* program;
    const char* exec;
    std::vector<std::string> expected;
  };
  // A file of ours handed to the client: its path differs from run to run.
  const std::string kPrivateFile = "<private file>";
  const Row rows[] = {
      {"claws-mail",
       "claws-mail",
       "claws-mail %u",
       {"--compose",
        "mailto:%22Ann%22%20%3Cann@example.com%3E,bob@example.org?cc=carol@example.net&"
        "bcc=dan@example.com&subject=Report",
        "--attach", Work() + "/my notes.pdf", Work() + "/third, file.pdf", "--insert",
        kPrivateFile}},
      {"evolution",
       "evolution",
       "evolution %U",
       {"mailto:%22Ann%22%20%3Cann@example.com%3E,bob@example.org?cc=carol@example.net&"
        "bcc=dan@example.com&subject=Report&body=Line%201%0D%0ALine%202&"
        "attach=file://" +
        Work() +
        "/my%2520notes.pdf&"
        "attach=file://" +
        Work() + "/third%252C%2520file.pdf"}},
      {"kmail",
       "kmail",
       "kmail -qwindowtitle %c %u",
       // The entry's own option, with its name for %c, as the desktop starts it.
       {"-qwindowtitle", "kmail", "--composer", "--subject=Report", "--cc=carol@example.net",
        "--bcc=dan@example.com", "--body=Line 1\r\nLine 2",
        "--attach=file://" + Work() + "/my%20notes.pdf",
        "--attach=file://" + Work() + "/third%2C%20file.pdf", "--", "\"Ann\" <ann@example.com>",
        "bob@example.org"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    fs::remove(root() / "record");
    DeclareHandler(row.program, row.exec);
    InstallRecordingClient(row.program);

    ProgramRun run = RunProgram({"ctrf:request.ctl"}, SandboxDisplay::kOffscreen);

    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    std::optional<Recording> recording = WaitForRecording();
    ASSERT_TRUE(recording);
    std::vector<std::string> arguments = recording->arguments;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
      if (arguments[index].starts_with(Root() + "/run/mailprep/")) {
        // Claws Mail inserts the body from a file private to the user.
        EXPECT_EQ(RecordedFile(index), "Line 1\nLine 2");
        arguments[index] = kPrivateFile;
      }
    }
    EXPECT_EQ(arguments, row.expected);
    // Removed once the client has read it.
    EXPECT_TRUE(WaitUntilPrivateFilesAreGone());
  }
}

TEST_F(DesktopMailClient, OtherHandlerGetsTheMailtoThroughItsDesktopEntry) {
  // The box naming the attachments it cannot take is shown before it starts (unit tests above).
  DeclareHandler("another", "another %u");
  InstallRecordingClient("another");

  ProgramRun run = RunProgram({"to:ann@example.com", "sub:Hi & bye"}, SandboxDisplay::kOffscreen);

  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  std::optional<Recording> recording = WaitForRecording();
  ASSERT_TRUE(recording);
  EXPECT_EQ(recording->arguments,
            std::vector<std::string>{"mailto:ann@example.com?subject=Hi%20%26%20bye"});
  // A caller that reads our output to its end must not wait for the client to quit.
  ASSERT_EQ(recording->context.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(recording->context.begin() + 2, recording->context.end()),
            (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
}

// A display that is named but does not answer is no display for the client either: it would
// die at once, after we had said the request was handed over.
TEST_F(DesktopMailClient, WithoutADisplayThatAnswersTheClientIsNotStarted) {
  ASSERT_FALSE(fs::exists("/tmp/.X11-unix/X97")) << "an X server runs at :97";
  DeclareHandler("thunderbird", "thunderbird %u");
  InstallRecordingClient("thunderbird");
  struct Row {
    const char* label;
    std::optional<std::string> display;
    std::optional<std::string> waylandDisplay;
  };
  const Row rows[] = {
      {"no display named", std::nullopt, std::nullopt},
      {"X display with nothing there", ":97", std::nullopt},
      {"Wayland name without a compositor", std::nullopt, "wayland-nowhere"},
      {"both named, neither answering", ":97", "wayland-nowhere"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ProgramStart start = Start({"to:ann@example.com", "sub:Hi"});
    start.environment["DISPLAY"] = row.display;
    start.environment["WAYLAND_DISPLAY"] = row.waylandDisplay;

    ProgramRun run = mailprep::RunProgram(start);

    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err,
              "mailprep: A window cannot be opened without a display, so the mail client cannot "
              "show its compose window; nothing was handed to the mail client.\n");
    EXPECT_FALSE(fs::exists(root() / "record.args"));
  }
}

// Known as a terminal client or only by its entry's Terminal=true: the desktop's terminal needs a
// display, and there is no terminal of ours to run it on.
TEST_F(DesktopMailClient, TerminalClientWithNeitherDisplayNorTerminalIsRefused) {
  struct Row {
    const char* program;
    bool terminalEntry;
  };
  const Row rows[] = {{"neomutt", false}, {"neomutt", true}, {"aerc", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.program) + (row.terminalEntry ? ", Terminal=true" : ""));
    DeclareHandler(row.program, std::string(row.program) + " %u", row.terminalEntry);
    InstallRecordingClient(row.program);

    ProgramRun run = RunProgram({"to:ann@example.com", "sub:Hi"});

    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, std::string("mailprep: ") + row.program +
                           " runs in a terminal, and there is neither a display nor a terminal "
                           "on standard input to run it in; nothing was handed to the mail "
                           "client.\n");
    EXPECT_FALSE(fs::exists(root() / "record.args"));
    EXPECT_TRUE(WaitUntilPrivateFilesAreGone());
  }
}

TEST_F(DesktopMailClient, ProgramReturnsWhileTheClientKeepsRunning) {
  // A client that was not running yet stays until the user quits it.
  DeclareHandler("thunderbird", "thunderbird %u");
  InstallRecordingClient("thunderbird");
  WriteFile(root() / "hold", "");

  ProgramRun run = RunProgram({"to:ann@example.com"}, SandboxDisplay::kOffscreen);

  EXPECT_EQ(run.exitStatus, 0);
  std::optional<Recording> recording = WaitForRecording();
  ASSERT_TRUE(recording);
  EXPECT_EQ(::kill(recording->pid, 0), 0) << "the client should still be running";
}

TEST_F(DesktopMailClient, WithoutAUsableHandlerThereIsNoMailSystem) {
  struct Row {
    const char* label;
    bool declared;
    const char* exec;
  };
  const Row rows[] = {
      {"nothing declared", false, ""},
      // The desktop skips an entry whose program is not on PATH.
      {"program not installed", true, "mailprep-test-absent-client %u"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    fs::remove(root() / "config/mimeapps.list");
    if (row.declared) DeclareHandler("absent", row.exec);

    ProgramRun run = RunProgram({"to:ann@example.com", "sub:Hi"});

    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err,
              "mailprep: no mail client is set as the desktop's default for mailto links, or its "
              "program is not installed; set one in the desktop's settings for default "
              "applications, or with: xdg-mime default thunderbird.desktop "
              "x-scheme-handler/mailto\n"
              "Erreur: Erreur pendant l'envoi du mail\n");
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(DesktopMailClient, ClientThatCannotBeStartedIsReported) {
  // The direct routes and the one through the desktop entry alike.
  for (const char* program : {"thunderbird", "claws-mail", "evolution", "kmail", "another"}) {
    SCOPED_TRACE(program);
    DeclareHandler(program, std::string(program) + " %u");
    // On PATH and executable, so the desktop offers it, but its interpreter is missing.
    InstallProgram(program, "#!/nonexistent/interpreter\n");

    ProgramRun run = RunProgram({"to:ann@example.com"});

    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, std::string("mailprep: The mail client could not be started (") + program +
                           ": No such file or directory); nothing was handed to the mail "
                           "client.\n");
  }
}

TEST_F(DesktopMailClient, RefusedMessageIsReportedAndNothingIsStarted) {
  DeclareHandler("thunderbird", "thunderbird %u");
  InstallRecordingClient("thunderbird");
  WriteFile(root() / "work/long.ctl",
            "to:ann@example.com\nbody:" + std::string(140000, 'x') + "\n");
  struct Row {
    const char* label;
    std::vector<std::string> parameters;
    std::string expectedErr;
    const char* handler = "thunderbird";
  };
  const Row rows[] = {
      {"missing attachment",
       {"to:ann@example.com", "att:absent.pdf"},
       "mailprep: The attachment \"" + Work() +
           "/absent.pdf\" cannot be found (No such file or directory); nothing was handed to "
           "the mail client.\n"},
      {"missing attachment, handler reached through the desktop",
       {"to:ann@example.com", "att:absent.pdf"},
       "mailprep: The attachment \"" + Work() +
           "/absent.pdf\" cannot be found (No such file or directory); nothing was handed to "
           "the mail client.\n",
       "another"},
      {"argument too long",
       {"ctrf:long.ctl"},
       "mailprep: The message is too long to be handed to the mail client: it would take "
       "140036 bytes in one command-line argument, and Linux takes at most 131071; nothing was "
       "handed to the mail client.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    DeclareHandler(row.handler, std::string(row.handler) + " %u");
    InstallRecordingClient(row.handler);

    ProgramRun run = RunProgram(row.parameters);

    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, row.expectedErr);
    EXPECT_FALSE(fs::exists(root() / "record.args"));
  }
}

}  // namespace
}  // namespace mailprep
