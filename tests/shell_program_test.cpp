// The built program end to end: box captions follow the name it was started by, and a
// display, when there is one, is used without Qt taking any of the parameters.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "run_program.h"
#include "temp_folder.h"
#include "virtual_screen.h"

namespace mailprep {
namespace {

// The program under another name, as a user who renamed or linked it would start it.
std::string ProgramNamed(const TempFolder& folder, const std::string& name) {
  std::filesystem::path link = folder.path() / name;
  std::filesystem::create_symlink(std::filesystem::absolute(MAILPREP_PROGRAM), link);
  return link.string();
}

TEST(ShellProgram, WithoutDisplayEachBoxIsALineAndTheTitleFollowsTheProgramName) {
  TempFolder folder;
  const std::string missing = "ctrf:" + (folder.path() / "missing.txt").string();
  struct Row {
    const char* label;
    std::string program;
    const char* mailClient;
    std::vector<std::string> arguments;
    int exitStatus;
    std::string out;
    std::string err;
  };
  const Row rows[] = {
      {"missing control file",
       MAILPREP_PROGRAM,
       "print",
       {missing},
       1,
       "",
       "mailprep: File not found.\n"},
      {"missing control file, renamed upper case",
       ProgramNamed(folder, "MAILER.EXE"),
       "print",
       {missing},
       1,
       "",
       "Mailer: File not found.\n"},
      {"missing control file, name with two dots",
       ProgramNamed(folder, "mail.tool.exe"),
       "print",
       {missing},
       1,
       "",
       "mail: File not found.\n"},
      {"failed logon keeps its own caption",
       ProgramNamed(folder, "MAILER2.EXE"),
       "none",
       {"sub:Report"},
       2,
       "",
       "Erreur: Erreur pendant l'envoi du mail\n"},
      {"dry run",
       ProgramNamed(folder, "MAILER3.EXE"),
       "print",
       {"sub:Report"},
       0,
       "logon ui=0 profile=\"\" password=\"\" flags=3\n"
       "send session=1 ui=0 flags=8\n"
       "subject \"Report\"\n"
       "logoff session=1 ui=0 flags=0\n",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ProgramStart start;
    start.program = row.program;
    start.arguments = row.arguments;
    start.environment["MAILPREP_CLIENT"] = row.mailClient;
    ProgramRun run = RunProgram(start);
    EXPECT_EQ(run.exitStatus, row.exitStatus);
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, row.err);
  }
}

// With a display the job runs in the window and hands over the application window's handle;
// without one the handle is 0. Qt's offscreen platform stands in for a screen.
TEST(ShellProgram, DisplayChoiceAndQtOptionsStayOurParameters) {
  TempFolder runtimeFolder;  // a private runtime folder keeps Qt quiet on stderr
  struct Row {
    const char* label;
    std::optional<std::string> display;
    std::optional<std::string> waylandDisplay;
    bool windowed;
  };
  const Row rows[] = {
      {"neither set", std::nullopt, std::nullopt, false},
      {"both empty", "", "", false},
      {"X display", ":0", std::nullopt, true},
      {"Wayland display only", std::nullopt, "wayland-0", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ProgramStart start;
    // Each option Qt knows would take the parameter behind it away if Qt saw the command line.
    start.arguments = {"-style", "sub:Report", "-qwindowtitle", "to:ann@example.com", "body:Hello"};
    start.environment = {{"DISPLAY", row.display},
                         {"WAYLAND_DISPLAY", row.waylandDisplay},
                         {"QT_QPA_PLATFORM", "offscreen"},
                         {"XDG_RUNTIME_DIR", runtimeFolder.path().string()},
                         {"MAILPREP_CLIENT", "print"}};
    ProgramRun run = RunProgram(start);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    const std::string logonOfNoWindow = "logon ui=0 ";
    EXPECT_EQ(run.out.starts_with(logonOfNoWindow), !row.windowed) << run.out;
    EXPECT_TRUE(run.out.starts_with("logon ui=")) << run.out;
    EXPECT_NE(run.out.find("subject \"Report\"\nnote \"Hello\"\n"
                           "recip to \"ann@example.com\" \"SMTP:ann@example.com\"\n"),
              std::string::npos)
        << run.out;
  }
}

// A display named but not answering: Qt would abort on it, so the run goes on without windows.
TEST(ShellProgram, DisplayThatDoesNotAnswerGivesTheRunWithoutWindows) {
  ASSERT_FALSE(std::filesystem::exists("/tmp/.X11-unix/X97")) << "an X server runs at :97";
  TempFolder folder;
  const std::string missing = "ctrf:" + (folder.path() / "missing.txt").string();
  struct Row {
    const char* label;
    std::optional<std::string> display;
    std::optional<std::string> waylandDisplay;
    std::optional<std::string> qtPlatform;
  };
  const Row rows[] = {
      {"X display with nothing there", ":97", std::nullopt, std::nullopt},
      {"X display over TCP with nothing there", "localhost:97", std::nullopt, std::nullopt},
      {"Wayland name without a compositor", std::nullopt, "nowhere", std::nullopt},
      {"both named, neither answering", ":97", "nowhere", std::nullopt},
      {"Qt told xcb, nothing there", ":97", std::nullopt, "xcb"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ProgramStart start;
    start.arguments = {"sub:Report", missing};
    start.environment = {{"DISPLAY", row.display},
                         {"WAYLAND_DISPLAY", row.waylandDisplay},
                         {"QT_QPA_PLATFORM", row.qtPlatform},
                         {"XDG_RUNTIME_DIR", folder.path().string()},
                         {"MAILPREP_CLIENT", "print"}};
    ProgramRun run = RunProgram(start);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "mailprep: File not found.\n");
  }
}

// An X display that answers gets the windows, also where Qt would first try Wayland.
TEST(ShellProgram, AnsweringXDisplayGetsTheWindowsEvenWhereQtWouldTryWaylandFirst) {
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh adds it)";
  VirtualScreen screen;
  ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
  TempFolder runtimeFolder;
  struct Row {
    const char* label;
    std::optional<std::string> waylandDisplay;
    std::optional<std::string> sessionType;
  };
  const Row rows[] = {
      {"X only", std::nullopt, std::nullopt},
      {"a Wayland session whose compositor does not answer", "nowhere", "wayland"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ProgramStart start;
    start.arguments = {"sub:Report"};
    start.environment = {{"DISPLAY", screen.display()},
                         {"WAYLAND_DISPLAY", row.waylandDisplay},
                         {"XDG_SESSION_TYPE", row.sessionType},
                         {"QT_QPA_PLATFORM", std::nullopt},
                         {"XDG_RUNTIME_DIR", runtimeFolder.path().string()},
                         {"MAILPREP_CLIENT", "print"}};
    ProgramRun run = RunProgram(start);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");  // Qt did not have to look for a platform that is not there
    EXPECT_TRUE(run.out.starts_with("logon ui=")) << run.out;
    EXPECT_FALSE(run.out.starts_with("logon ui=0 ")) << run.out;  // a window's handle
    EXPECT_NE(run.out.find("subject \"Report\"\n"), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace mailprep
