// The built mailprep.exe end to end: started as a Windows application starts it, handed to a
// fake system Simple MAPI (MAPI32.DLL beside it) that records every field, its boxes found and
// answered by their caption, its window inspected while it stays open.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "language/mo_catalogue.h"
#include "language/translation.h"
#include "win32_temp_folder.h"

namespace mailprep {
namespace {

// Milliseconds, counted per wait and not per test: each WaitForWindow call and each wait on the
// process starts its own interval.
constexpr DWORD kPatience = 60000;  // a run that takes longer than this has hung
// The id that AnswerBoxesUntilEnd passes to GetDlgItemTextA to read the message inside a box.
constexpr int kMessageBoxTextId = 0xFFFF;

// A window can vanish between being enumerated and being asked for its class. The zeroed buffer
// then gives an empty string, which matches none of the class names the tests look for.
std::string ClassOf(HWND window) {
  char name[64] = {};
  (void)GetClassNameA(window, name, sizeof name);
  return name;
}

// For a window of another process GetWindowTextA gives the caption and cannot read the text of a
// control, so the message inside a box is fetched with GetDlgItemTextA instead.
std::string TextOf(HWND window) {
  char text[1024] = {};
  (void)GetWindowTextA(window, text, sizeof text);
  return text;
}

// A file that cannot be opened gives the same empty string as an empty file; the tests that expect
// no records rely on this. Sharing for writing lets the read succeed while another process still
// has the file open for writing.
std::string ReadFileBytes(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buffer[4096];
  DWORD count = 0;
  // At the end of a file ReadFile succeeds with a count of zero, so both conditions are needed to
  // stop the loop.
  while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0) {
    bytes.append(buffer, count);
  }
  (void)CloseHandle(file);
  return bytes;
}

// The folder of the running test executable, without a trailing backslash, so callers add one
// themselves. The program under test and its locale folder are looked up from here, whatever the
// current directory is.
std::string ProgramFolder() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path, length);
  return folder.substr(0, folder.rfind('\\'));
}

// What one message box showed. An empty ownerClass means that the box had no owner window.
struct Box {
  std::string caption;
  std::string text;
  std::string ownerClass;
  bool operator==(const Box&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Box. Without it a failed comparison would print the raw bytes of the strings.
void PrintTo(const Box& box, std::ostream* out) {
  *out << "{" << box.caption << " | " << box.text << " | owner " << box.ownerClass << "}";
}

// How the program is started: the command line after its path, exactly as a calling
// application writes it; environment changes (nullopt removes); the start-up show command.
struct ProgramStart {
  std::string program = ProgramFolder() + "\\" + MAILPREP_PROGRAM;
  std::string parameters;
  // Laid over the environment of the test process by EnvironmentBlock. An empty string sets a
  // variable to nothing, which is not the same as nullopt.
  std::map<std::string, std::optional<std::string>> environment;
  std::optional<WORD> showCommand;
  std::string standardErrorFile;  // empty: the program has no standard error
};

// Builds the block that CreateProcessA takes: each variable as name=value with a closing zero,
// then one more zero to end the block. A=1 and B=2 become "A=1\0B=2\0\0".
std::string EnvironmentBlock(const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> variables;
  char* block = GetEnvironmentStringsA();
  for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) {
    std::string_view text(entry);
    // The search starts at 1 because Windows keeps the current directory of each drive in
    // variables whose name begins with an equals sign. "=C:=C:\work" splits into the name "=C:"
    // and the value "C:\work"; a search from 0 would give an empty name.
    auto equals = text.find('=', 1);
    if (equals == std::string_view::npos) continue;
    variables[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
  }
  (void)FreeEnvironmentStringsA(block);
  for (const auto& [name, value] : changes) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::string result;
  // The zero is appended as a character. As the string literal "\0" it would count as empty and
  // the entries would run together.
  for (const auto& [name, value] : variables) result += name + "=" + value + '\0';
  result += '\0';
  return result;
}

// Carries the process id into the window enumeration and the matches out of it.
struct WindowSearch {
  DWORD processId;
  std::vector<HWND> found;
};

// A named callback: a 32-bit window enumeration wants the system's calling convention.
BOOL CALLBACK CollectProcessWindow(HWND window, LPARAM lParam) {
  // Points at a local variable of Windows(), which stays alive because EnumWindows returns only
  // after its last callback.
  auto* search = reinterpret_cast<WindowSearch*>(lParam);
  DWORD owner = 0;
  (void)GetWindowThreadProcessId(window, &owner);
  // Hidden windows are left out, so a wait for a TForm1 window ends only once the form is really
  // shown, not when it has merely been created.
  if (owner == search->processId && IsWindowVisible(window)) search->found.push_back(window);
  // TRUE asks for the next window; FALSE would end the enumeration at this one.
  return TRUE;
}

// One started program; ended by force if a test leaves it running.
class RunningProgram {
 public:
  // A failed start is not reported here: started() tells the test, which has to check it before
  // using the process handle.
  explicit RunningProgram(const ProgramStart& start) {
    // The quotes keep a program path with blanks in one piece. The parameters follow untouched,
    // because their quoting is itself under test.
    std::string commandLine = "\"" + start.program + "\" " + start.parameters;
    std::string environment = EnvironmentBlock(start.environment);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // Without STARTF_USESHOWWINDOW the program would not be given wShowWindow at all, so the flag
    // is set only when a test chooses a show command.
    if (start.showCommand) {
      startup.dwFlags = STARTF_USESHOWWINDOW;
      startup.wShowWindow = *start.showCommand;
    }
    HANDLE standardError = INVALID_HANDLE_VALUE;
    if (!start.standardErrorFile.empty()) {
      // The third member makes the handle inheritable, without which the program could not write
      // to it. CREATE_ALWAYS empties the file, so a test that reuses one name for several runs
      // reads only the output of the latest.
      SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
      standardError = CreateFileA(start.standardErrorFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                  &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      startup.dwFlags |= STARTF_USESTDHANDLES;
      startup.hStdError = standardError;
    }
    // Handles are inherited only if the standard error file was opened. The environment block is
    // in ANSI characters, which is what CreateProcessA expects as long as the creation flags do
    // not say Unicode.
    started_ = CreateProcessA(start.program.c_str(), commandLine.data(), nullptr, nullptr,
                              standardError != INVALID_HANDLE_VALUE, 0, environment.data(), nullptr,
                              &startup, &process_) != FALSE;
    // The program holds its own inherited handle by now, so the test's copy can go whether or not
    // the start succeeded.
    if (standardError != INVALID_HANDLE_VALUE) (void)CloseHandle(standardError);
  }
  // Reached on a failed assertion too, so no run is left behind. TerminateProcess returns before
  // the process is gone; the wait after it lets go of the files of the run before the fixture's
  // folder is destroyed.
  ~RunningProgram() {
    if (!started_) return;
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      (void)TerminateProcess(process_.hProcess, 99);
      (void)WaitForSingleObject(process_.hProcess, kPatience);
    }
    (void)CloseHandle(process_.hThread);
    (void)CloseHandle(process_.hProcess);
  }
  // A copy would close the same two handles a second time.
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const { return started_; }
  HANDLE process() const { return process_.hProcess; }

  // The visible top-level windows of the program, in no particular order.
  std::vector<HWND> Windows() const {
    WindowSearch search{process_.dwProcessId, {}};
    (void)EnumWindows(CollectProcessWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  // Waits until a visible window of the program passes `wanted`, or the program ends
  // (nullptr then).
  HWND WaitForWindow(const std::function<bool(HWND)>& wanted) const {
    // The difference of two tick counts is unsigned and stays right when the counter wraps: from
    // 0xFFFFFFF0 to 0x10 is 32 milliseconds.
    DWORD begin = GetTickCount();
    for (;;) {
      for (HWND window : Windows()) {
        if (wanted(window)) return window;
      }
      // This wait is also the polling interval: the windows are listed again about every 20 ms,
      // and the end of the process is noticed at once.
      if (WaitForSingleObject(process_.hProcess, 20) != WAIT_TIMEOUT) return nullptr;
      // Running out of patience gives nullptr as well, so a caller cannot tell it from the end of
      // the program by the result alone.
      if (GetTickCount() - begin > kPatience) return nullptr;
    }
  }

  // Waits for each box the program shows and presses its OK button, until the program ends;
  // `afterBox` runs once a box has been answered and has gone. Gives the exit code.
  DWORD AnswerBoxesUntilEnd(std::vector<Box>& boxes,
                            const std::function<void()>& afterBox = nullptr) const {
    // Boxes are appended in the order they appear and the vector is never cleared, so a test that
    // compares the whole list has to pass an empty one.
    for (;;) {
      // "#32770" is the window class Windows gives to dialogs, message boxes included.
      HWND box = WaitForWindow([](HWND window) { return ClassOf(window) == "#32770"; });
      if (box == nullptr) break;
      char text[1024] = {};
      (void)GetDlgItemTextA(box, kMessageBoxTextId, text, sizeof text);
      HWND owner = GetWindow(box, GW_OWNER);
      boxes.push_back({TextOf(box), text, owner == nullptr ? "" : ClassOf(owner)});
      EXPECT_TRUE(IsWindowVisible(GetDlgItem(box, IDOK))) << "one OK button";
      // Where a box has no Cancel button, GetDlgItem gives a null handle and IsWindowVisible
      // answers false for it.
      EXPECT_FALSE(IsWindowVisible(GetDlgItem(box, IDCANCEL)));
      (void)PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
      (void)WaitForWindow([box](HWND) { return !IsWindow(box); });
      // The wait above ignores which window it is handed and only asks whether the box handle has
      // died. Without it the next turn of the loop could find the same box again and record it
      // twice.
      if (afterBox) afterBox();
    }
    return ExitCode();
  }

  // Can be called more than once, since the process handle stays open until the destructor. If the
  // program is still running after the wait, Windows reports STILL_ACTIVE (259), which no test
  // expects.
  DWORD ExitCode() const {
    (void)WaitForSingleObject(process_.hProcess, kPatience);
    // Left standing if the code cannot be read; the tests expect only 0, 1 and 2.
    DWORD code = 99;
    (void)GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

 private:
  // Filled in by CreateProcessA; its handles are closed only when started_ is true.
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

// The records with the window handle, which differs from run to run, written as "ui=UI"; every
// call must have been given the same, non-zero handle.
std::string WithoutHandles(const std::string& records) {
  static const std::regex handle("ui=([0-9]+)");
  // The first handle found becomes the reference for the rest. "logon ui=131 ... send ui=131"
  // passes and both are rewritten to ui=UI, whereas "ui=131 ... ui=132" fails the test. Text
  // without a handle, such as an empty record, comes back unchanged.
  std::string first;
  for (auto match = std::sregex_iterator(records.begin(), records.end(), handle);
       match != std::sregex_iterator(); ++match) {
    std::string value = (*match)[1];
    EXPECT_NE(value, "0");
    if (first.empty()) first = value;
    EXPECT_EQ(value, first) << "one UI handle for every call";
  }
  return std::regex_replace(records, handle, "ui=UI");
}

// The lines expected around the fields of a mail, in call order. The same session number on send
// and logoff shows that the session given by the logon is carried through to the end.
constexpr char kLogon[] = "logon ui=UI profile=\"\" password=\"\" flags=3\n";
constexpr char kSend[] = "send session=7 ui=UI flags=8\n";
// Recorded after the fields of the mail and before the logoff: while the send is under way the
// application window is visible, Form1 is hidden and no window is enabled.
constexpr char kDuringSend[] =
    "during-send application-visible=1 form-visible=0 enabled-windows=0\n";
constexpr char kLogoff[] = "logoff session=7 ui=UI flags=0\n";
constexpr char kSendError[] = "Erreur pendant l'envoi du mail";

class Win32ProgramTest : public ::testing::Test {
 protected:
  // The common ground of every start: calls are recorded in this fixture's own file, and a
  // MAILPREP_CLIENT set in the surrounding environment cannot change the outcome. Tests add their
  // own settings to the result.
  ProgramStart Start(std::string parameters) {
    ProgramStart start;
    start.parameters = std::move(parameters);
    start.environment["FAKE_MAPI_RECORD"] = records_;
    start.environment["MAILPREP_CLIENT"] = std::nullopt;
    return start;
  }
  // Read only once the program has ended or is known to be waiting, otherwise the record could be
  // incomplete. No file reads as "", which is how the tests show that the mail library was not
  // called.
  std::string Records() const { return WithoutHandles(ReadFileBytes(records_)); }
  // Called before each row of a table, so that a row which makes no call does not read the record
  // of the row before. A missing file is no error.
  void ForgetRecords() const { (void)DeleteFileA(records_.c_str()); }

  // Has to be declared before records_, whose initialiser calls it: members are initialised in the
  // order of declaration.
  Win32TempFolder folder_;
  std::string records_ = folder_.Path("records.txt");
};

TEST_F(Win32ProgramTest, TypicalRequestReachesTheSystemSimpleMapi) {
  // The recipients and the body come from the control file, the subject and the attachment from
  // the command line; one mail has to carry both.
  std::string request = folder_.Write(
      "req.txt", "to:ann@example.com\r\ntoname:Ann\r\ncc:bob@example.com\r\nbody:Hello\r\n");
  RunningProgram program(Start("ctrf:" + request + " sub:Report att:C:\\out\\r.pdf"));
  ASSERT_TRUE(program.started());
  std::vector<Box> boxes;
  EXPECT_EQ(program.AnswerBoxesUntilEnd(boxes), 0u);
  EXPECT_EQ(boxes, std::vector<Box>{});
  // A recipient without a name is given its address as name, as the cc line shows, while toname:
  // supplies "Ann" for the other. The attachment is never created by the test; its name is the
  // last part of the path. The record doubles backslashes, hence four of them in the literal.
  EXPECT_EQ(Records(), std::string(kLogon) + kSend +
                           "subject \"Report\"\n"
                           "note \"Hello\"\n"
                           "recip to \"Ann\" \"SMTP:ann@example.com\"\n"
                           "recip cc \"bob@example.com\" \"SMTP:bob@example.com\"\n"
                           "file \"C:\\\\out\\\\r.pdf\" \"r.pdf\" position=-1\n" +
                           kDuringSend + kLogoff);
}

TEST_F(Win32ProgramTest, ParametersAreSplitFromTheCommandLine) {
  std::string request = folder_.Write("my req.txt", "to:a@example.com\r\n");
  // Quotes may open and close anywhere in a parameter and are dropped: ""att:"C:\My Files\a.pdf"
  // is one parameter with the path C:\My Files\a.pdf. A tab separates like a blank. In "body:open
  // "" end" the doubled quote vanishes instead of standing for a quote, leaving "open  end" with
  // both blanks.
  RunningProgram program(
      Start("\"sub:Monthly report\" body:\"two  blanks\"\t\"\"att:\"C:\\My "
            "Files\\a.pdf\" \"ctrf:" +
            request + "\" body:\xE9t\xE9 \"body:open \"\" end"));
  ASSERT_TRUE(program.started());
  std::vector<Box> boxes;
  EXPECT_EQ(program.AnswerBoxesUntilEnd(boxes), 0u);
  EXPECT_EQ(boxes, std::vector<Box>{});
  // The three body: parameters are joined in order, each on a line of its own. The byte E9 has to
  // arrive unchanged, and the two blanks inside the quotes must not shrink to one.
  EXPECT_EQ(Records(), std::string(kLogon) + kSend +
                           "subject \"Monthly report\"\n"
                           "note \"two  blanks\\r\\n\xE9t\xE9\\r\\nopen  end\"\n"
                           "recip to \"a@example.com\" \"SMTP:a@example.com\"\n"
                           "file \"C:\\\\My Files\\\\a.pdf\" \"a.pdf\" position=-1\n" +
                           kDuringSend + kLogoff);
}

TEST_F(Win32ProgramTest, OutcomesAndExitStatus) {
  struct Row {
    const char* label;
    ProgramStart start;
    DWORD exitCode;
    std::vector<Box> boxes;
    std::string records;
  };
  // No subject, note or recipient line: a field that was never set leaves nothing in the record.
  const std::string handedOff = std::string(kLogon) + kSend + kDuringSend + kLogoff;
  ProgramStart logonRefused = Start("sub:x");
  logonRefused.environment["FAKE_MAPI_LOGON"] = "3";
  // A send answered with 1 stands for the user discarding the mail and still ends with 0, whereas
  // 2 ends with exit code 2. Neither shows a box, and both are followed by the logoff.
  ProgramStart discarded = Start("sub:x");
  discarded.environment["FAKE_MAPI_SEND"] = "1";
  ProgramStart clientFailed = Start("sub:x");
  clientFailed.environment["FAKE_MAPI_SEND"] = "2";
  ProgramStart noMailSystem = Start("sub:x");
  noMailSystem.environment["MAILPREP_CLIENT"] = "none";
  // The error box belongs to a mail system that cannot be reached or refuses the logon. After a
  // refused logon the record stops at the logon line, since there is no session to send with or to
  // close.
  const Row rows[] = {
      {"no parameters: nothing handed off", Start(""), 0, {}, ""},
      {"a parameter that stores nothing still hands off", Start("hello"), 0, {}, handedOff},
      {"the user discards the mail",
       discarded,
       0,
       {},
       std::string(kLogon) + kSend + "subject \"x\"\n" + kDuringSend + kLogoff},
      {"the client fails the send",
       clientFailed,
       2,
       {},
       std::string(kLogon) + kSend + "subject \"x\"\n" + kDuringSend + kLogoff},
      {"logon refused: the error box, no send, no logoff",
       logonRefused,
       2,
       {{"Erreur", kSendError, "TApplication"}},
       kLogon},
      {"no mail system declared by MAILPREP_CLIENT",
       noMailSystem,
       2,
       {{"Erreur", kSendError, "TApplication"}},
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ForgetRecords();
    RunningProgram program(row.start);
    // Returns from the whole test, so the rows after a failed start are not run.
    ASSERT_TRUE(program.started());
    std::vector<Box> boxes;
    EXPECT_EQ(program.AnswerBoxesUntilEnd(boxes), row.exitCode);
    EXPECT_EQ(boxes, row.boxes);
    EXPECT_EQ(Records(), row.records);
  }
}

TEST_F(Win32ProgramTest, DryRunTraceGoesToAFile) {
  std::string trace = folder_.Path("trace.log");
  ProgramStart start = Start("sub:Hi");
  // The part after "print:" is the file to which the calls are written instead of being made.
  start.environment["MAILPREP_CLIENT"] = "print:" + trace;
  RunningProgram program(start);
  ASSERT_TRUE(program.started());
  std::vector<Box> boxes;
  EXPECT_EQ(program.AnswerBoxesUntilEnd(boxes), 0u);
  EXPECT_EQ(boxes, std::vector<Box>{});
  // The trace has the format of the fake library's record, so the same handle check applies. It
  // has its own session number and no during-send line.
  EXPECT_EQ(WithoutHandles(ReadFileBytes(trace)),
            "logon ui=UI profile=\"\" password=\"\" flags=3\n"
            "send session=1 ui=UI flags=8\n"
            "subject \"Hi\"\n"
            "logoff session=1 ui=UI flags=0\n");
  EXPECT_EQ(Records(), "") << "the system's Simple MAPI is not asked";
}

TEST_F(Win32ProgramTest, ControlFileFailureShowsTheExceptionBoxAndForm1StaysOpen) {
  std::string request = folder_.Write("req.txt", "to:a@example.com\r\n");
  // Kept open through all rows for the last one. This handle shares both reading and writing, but
  // a second open that does not itself share writing is refused with Windows error 32, a sharing
  // violation, the number shown in the expected text.
  HANDLE writer = CreateFileA(request.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  // The text is what the box has to say; the caption and the owner are the same for every row.
  struct Row {
    const char* label;
    std::string parameters;
    std::string text;
  };
  const Row rows[] = {
      {"missing file", "ctrf:" + folder_.Path("missing.txt") + " sub:x", "File not found."},
      {"missing folder", "sub:" + folder_.Path("no\\r.txt"), "Invalid filename."},
      {"a folder", "ctrf:" + folder_.path(), "File access denied."},
      {"open for writing elsewhere", "ctrf:" + request, "I/O error 32."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ForgetRecords();
    RunningProgram program(Start(row.parameters));
    ASSERT_TRUE(program.started());
    std::vector<Box> boxes;
    bool formStayed = false;
    DWORD exitCode = program.AnswerBoxesUntilEnd(boxes, [&] {
      HWND form = program.WaitForWindow([](HWND w) { return ClassOf(w) == "TForm1"; });
      // Inside the lambda this leaves only the callback. The form is then not closed, and
      // formStayed, still false, fails the row as well.
      ASSERT_NE(form, nullptr) << "Form1 becomes visible after the box";
      EXPECT_EQ(TextOf(form), "Form1");
      // Still open once the program has nothing left to do but wait for the user.
      (void)WaitForInputIdle(program.process(), kPatience);
      // A wait of 0 ms only asks: WAIT_TIMEOUT means that the process is still running.
      formStayed =
          IsWindowVisible(form) && WaitForSingleObject(program.process(), 0) == WAIT_TIMEOUT;
      (void)PostMessageA(form, WM_CLOSE, 0, 0);
    });
    EXPECT_TRUE(formStayed);
    // The program ends with 1 only after the form has been closed by the WM_CLOSE above, which
    // sets this failure apart from the 2 of a failed hand-off.
    EXPECT_EQ(exitCode, 1u);
    EXPECT_EQ(boxes, (std::vector<Box>{{"mailprep", row.text, "TApplication"}}));
    EXPECT_EQ(Records(), "") << "nothing is handed off";
  }
  (void)CloseHandle(writer);
}

// The program under another name, alone in a folder: no MAPI32.DLL beside it.
TEST_F(Win32ProgramTest, RenamedProgramWithoutMailLibrary) {
  // The capitals matter: the caption expected below is "Mailer", with the first letter kept, the
  // others in lower case and the extension dropped.
  std::string renamed = folder_.Path("MAILER.EXE");
  ASSERT_TRUE(
      CopyFileA((ProgramFolder() + "\\" + MAILPREP_PROGRAM).c_str(), renamed.c_str(), FALSE));
  struct Row {
    const char* label;
    std::string parameters;
    DWORD exitCode;
    Box box;
  };
  const Row rows[] = {
      {"the title captions the exception box",
       "ctrf:" + folder_.Path("missing.txt"),
       1,
       {"Mailer", "File not found.", "TApplication"}},
      {"MAPI32.DLL cannot be loaded: the error box",
       "sub:x",
       2,
       {"Erreur", kSendError, "TApplication"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ProgramStart start = Start(row.parameters);
    start.program = renamed;
    // "n" admits only a native mapi32, and there is none beside the renamed copy, so loading it
    // fails. The empty setting for mscoree and mshtml turns these two off. The value replaces any
    // inherited one as a whole.
    start.environment["WINEDLLOVERRIDES"] = "mscoree,mshtml=;mapi32=n";  // never Wine's own
    RunningProgram program(start);
    ASSERT_TRUE(program.started());
    std::vector<Box> boxes;
    EXPECT_EQ(program.AnswerBoxesUntilEnd(boxes,
                                          [&] {
                                            HWND form = program.WaitForWindow(
                                                [](HWND w) { return ClassOf(w) == "TForm1"; });
                                            // The form is there to be closed only after the
                                            // exception box. In the second row the program ends by
                                            // itself after the error box, and the wait gives
                                            // nullptr.
                                            if (form != nullptr) {
                                              (void)PostMessageA(form, WM_CLOSE, 0, 0);
                                            }
                                          }),
              row.exitCode);
    EXPECT_EQ(boxes, std::vector<Box>{row.box});
    EXPECT_EQ(Records(), "");
  }
}

TEST_F(Win32ProgramTest, MinimizedStartWaitsForTheUserToRestore) {
  ProgramStart start = Start("sub:Later");
  // Of the show commands tried in these tests, this is the one that holds the job back.
  start.showCommand = SW_SHOWMINNOACTIVE;
  RunningProgram program(start);
  ASSERT_TRUE(program.started());
  // A minimized window still has the visible style, so it is among those that Windows() lists;
  // IsIconic tells the two states apart.
  HWND application = program.WaitForWindow(
      [](HWND window) { return ClassOf(window) == "TApplication" && IsIconic(window); });
  ASSERT_NE(application, nullptr) << "a minimized taskbar entry";
  EXPECT_EQ(TextOf(application), "mailprep");
  (void)WaitForInputIdle(program.process(), kPatience);
  // Having no input left to handle, the program must still be running, with the request neither
  // carried out nor given up.
  EXPECT_EQ(WaitForSingleObject(program.process(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(Records(), "") << "the job waits for the user";

  (void)PostMessageA(application, WM_SYSCOMMAND, SC_RESTORE, 0);
  std::vector<Box> boxes;
  // Restoring the application window releases the job, which then runs to its end like a normal
  // start.
  EXPECT_EQ(program.AnswerBoxesUntilEnd(boxes), 0u);
  EXPECT_EQ(Records(), std::string(kLogon) + kSend + "subject \"Later\"\n" + kDuringSend + kLogoff);
}

// The window stays open after an exception box, so the state it was shown in can be seen.
TEST_F(Win32ProgramTest, StartUpShowCommandDecidesHowForm1IsShown) {
  struct Row {
    const char* label;
    WORD showCommand;
    bool maximized;
  };
  // Both minimizing commands here have to give an ordinary window, neither maximized nor iconic.
  const Row rows[] = {
      {"normal", SW_SHOWNORMAL, false},
      {"maximized", SW_SHOWMAXIMIZED, true},
      {"minimized and active: not treated specially", SW_SHOWMINIMIZED, false},
      {"minimize: not treated specially", SW_MINIMIZE, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The missing control file is there only to raise the exception box, after which the form
    // stays open to be looked at.
    ProgramStart start = Start("ctrf:" + folder_.Path("missing.txt"));
    start.showCommand = row.showCommand;
    RunningProgram program(start);
    ASSERT_TRUE(program.started());
    std::vector<Box> boxes;
    DWORD exitCode = program.AnswerBoxesUntilEnd(boxes, [&] {
      HWND form = program.WaitForWindow([](HWND w) { return ClassOf(w) == "TForm1"; });
      ASSERT_NE(form, nullptr);
      // IsZoomed promises no more than a non-zero value, so it is turned into a bool before it is
      // compared.
      EXPECT_EQ(IsZoomed(form) != FALSE, row.maximized);
      EXPECT_FALSE(IsIconic(form));
      (void)PostMessageA(form, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(exitCode, 1u);
    EXPECT_EQ(boxes.size(), 1u);
  }
}

TEST_F(Win32ProgramTest, Form1AndTheApplicationWindow) {
  RunningProgram program(Start("ctrf:" + folder_.Path("missing.txt")));
  ASSERT_TRUE(program.started());
  std::vector<Box> boxes;
  (void)program.AnswerBoxesUntilEnd(boxes, [&] {
    HWND form = program.WaitForWindow([](HWND w) { return ClassOf(w) == "TForm1"; });
    ASSERT_NE(form, nullptr);
    HWND application = GetWindow(form, GW_OWNER);
    EXPECT_EQ(ClassOf(application), "TApplication") << "the application window owns Form1";
    EXPECT_EQ(TextOf(application), "mailprep");
    EXPECT_EQ(GetWindow(application, GW_OWNER), nullptr) << "the taskbar entry is its own";
    EXPECT_TRUE(IsWindowVisible(application));

    LONG style = GetWindowLongA(form, GWL_STYLE);
    // WS_CAPTION is made of two bits. Comparing with the part itself demands both, where a test
    // for non-zero would accept either one.
    for (LONG part : {WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX}) {
      EXPECT_EQ(style & part, part) << "style bit " << std::hex << part;
    }
    // The client area is painted in the button-face colour.
    (void)RedrawWindow(form, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    RECT inside{};
    ASSERT_TRUE(GetClientRect(form, &inside));
    // The left and top of a client rectangle are 0, so half of right and bottom is the centre.
    POINT middle{inside.right / 2, inside.bottom / 2};
    ASSERT_TRUE(ClientToScreen(form, &middle));
    HDC desktop = GetDC(nullptr);
    // Read from the screen and not from the window, so it sees what was really painted; another
    // window over the centre of the form would make it fail.
    EXPECT_EQ(GetPixel(desktop, middle.x, middle.y), GetSysColor(COLOR_BTNFACE));
    (void)ReleaseDC(nullptr, desktop);

    // 286 x 169 at 96 dpi, scaled by the text height of Tahoma -11 against 13.
    HDC screen = GetDC(nullptr);
    int pixelsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
    // A negative height asks for the height of the characters without the internal leading. At 120
    // dpi it becomes -14, from -13.75 rounded.
    HFONT font = CreateFontA(MulDiv(-11, pixelsPerInch, 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                             FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH, "Tahoma");
    // The earlier font has to be selected again before the new one is deleted, since a font must
    // not be deleted while a device context uses it.
    HGDIOBJ previous = SelectObject(screen, font);
    TEXTMETRICA metrics{};
    (void)GetTextMetricsA(screen, &metrics);
    (void)SelectObject(screen, previous);
    (void)DeleteObject(font);
    (void)ReleaseDC(nullptr, screen);
    RECT client{};
    ASSERT_TRUE(GetClientRect(form, &client));
    // A text height of 13 gives 286 x 169. A height of 16 gives 352 x 208.
    EXPECT_EQ(client.right, MulDiv(286, metrics.tmHeight, 13));
    EXPECT_EQ(client.bottom, MulDiv(169, metrics.tmHeight, 13));
    (void)PostMessageA(form, WM_CLOSE, 0, 0);
  });
  // The process has ended by now; this reads its code once more from the handle that is still
  // open.
  EXPECT_EQ(program.ExitCode(), 1u);
}

// A default mail client in one view of the registry, of this program's bitness or of the
// other, as its installer leaves it. The defaults found (Wine names its own mail client in the
// 64-bit view) are set aside first and put back with the fixture, which removes what it wrote.
class MailClientRegistration {
 public:
  // Relative to the build of the test, so the same rows hold for a 32-bit and a 64-bit run.
  enum class View { kThisBitness, kOtherBitness };

  MailClientRegistration() {
    for (auto& place : places_) {
      HKEY key;
      // Where the key does not exist or cannot be opened there is nothing to set aside, and the
      // place is passed over.
      if (RegOpenKeyExA(place.root, kMailClients, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | place.view,
                        &key) != ERROR_SUCCESS) {
        continue;
      }
      char text[1024] = {};
      DWORD type = 0;
      // One byte is held back because a registry string may be stored without its closing zero;
      // the zeroed buffer then supplies it.
      DWORD size = sizeof text - 1;
      if (RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) ==
              ERROR_SUCCESS &&
          type == REG_SZ) {
        place.saved = text;
      }
      (void)RegDeleteValueA(key, nullptr);
      (void)RegCloseKey(key);
    }
  }

  ~MailClientRegistration() {
    // Whatever the test wrote as default is removed first, then the earlier value goes back if
    // there was one. The size passed includes the closing zero.
    for (const auto& place : places_) {
      HKEY key;
      if (RegOpenKeyExA(place.root, kMailClients, 0, KEY_SET_VALUE | place.view, &key) !=
          ERROR_SUCCESS) {
        continue;
      }
      (void)RegDeleteValueA(key, nullptr);
      if (place.saved) {
        (void)RegSetValueExA(key, nullptr, 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(place.saved->c_str()),
                             static_cast<DWORD>(place.saved->size() + 1));
      }
      (void)RegCloseKey(key);
    }
    // Each client key is deleted in the view it was created in. RegDeleteKeyExA removes only a key
    // without subkeys, which is enough because Library() writes just a value.
    for (REGSAM view : clients_) {
      (void)RegDeleteKeyExA(HKEY_LOCAL_MACHINE,
                            (std::string(kMailClients) + "\\" + kClient).c_str(), view, 0);
    }
  }

  void MachineDefault(View view) { SetDefault(HKEY_LOCAL_MACHINE, Sam(view)); }
  // No view flag, as in the first entry of places_, so that the destructor clears the same key.
  void UserDefault() { SetDefault(HKEY_CURRENT_USER, 0); }
  // Registers the library of the test client for one bitness. This writes below
  // HKEY_LOCAL_MACHINE, so the test needs the rights for it. The library named is not created by
  // the test.
  void Library(View view) {
    REGSAM sam = Sam(view);
    std::string path = std::string(kMailClients) + "\\" + kClient;
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | sam,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char library[] = "C:\\Program Files\\Test Mail\\testmapi.dll";
    (void)RegSetValueExA(key, "DLLPathEx", 0, REG_SZ, reinterpret_cast<const BYTE*>(library),
                         sizeof library);
    (void)RegCloseKey(key);
    // Noted only once the key exists, so the destructor deletes nothing that was not made here.
    clients_.push_back(sam);
  }

  static constexpr char kClient[] = "mailprep Test Mail";

 private:
  static constexpr char kMailClients[] = "Software\\Clients\\Mail";

  struct Place {
    HKEY root;
    REGSAM view;
    std::optional<std::string> saved;
  };

  // In a 64-bit test kThisBitness gives true == true and so the 64-bit view, and kOtherBitness the
  // 32-bit one. In a 32-bit test false == true picks the 32-bit view and false == false the 64-bit
  // one.
  static REGSAM Sam(View view) {
    bool sixtyFour = (sizeof(void*) == 8) == (view == View::kThisBitness);
    return sixtyFour ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
  }
  void SetDefault(HKEY root, REGSAM view) {
    HKEY key;
    // Opens the key if it is there and creates it if not. On failure the assertion leaves only
    // this function, and the test goes on, marked as failed.
    ASSERT_EQ(RegCreateKeyExA(root, kMailClients, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    (void)RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kClient),
                         sizeof kClient);
    (void)RegCloseKey(key);
  }

  // Covers each place where MachineDefault and UserDefault can write. A default set anywhere else
  // would neither be set aside nor put back.
  Place places_[3] = {{HKEY_CURRENT_USER, 0, std::nullopt},
                      {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, std::nullopt},
                      {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, std::nullopt}};
  std::vector<REGSAM> clients_;
};

// Across bitness the stub of MAPI32.DLL reaches no mail client and the logon fails: the box
// stays as it is, and standard error names the build that would reach the client.
TEST_F(Win32ProgramTest, LogonFailureNamesTheOtherBuildWhenTheClientHasTheOtherBitness) {
  using View = MailClientRegistration::View;
  const bool sixtyFour = sizeof(void*) == 8;
  // In a 64-bit build the note says that the client is registered for 32-bit programs only and
  // asks for the 32-bit mailprep; in a 32-bit build the numbers change places.
  const std::string otherBuildNote =
      std::string("mailprep: the default mail client \"") + MailClientRegistration::kClient +
      "\" is registered for " + (sixtyFour ? "32" : "64") +
      "-bit programs only and this mailprep is " + (sixtyFour ? "64" : "32") +
      "-bit: install the " + (sixtyFour ? "32" : "64") + "-bit mailprep\n";
  struct Row {
    const char* label;
    std::function<void(MailClientRegistration&)> install;
    const char* logonCode;
    std::string note;
  };
  // The note is expected only where the default client has its library in the other view and not
  // in this one. Registration for both, a default without a library and no default at all each
  // have to leave standard error empty.
  const Row rows[] = {
      {"the machine's default, registered for the other bitness only",
       [](MailClientRegistration& r) {
         r.MachineDefault(View::kOtherBitness);
         r.Library(View::kOtherBitness);
       },
       "2", otherBuildNote},
      {"the user's default, registered for the other bitness only",
       [](MailClientRegistration& r) {
         r.UserDefault();
         r.Library(View::kOtherBitness);
       },
       "2", otherBuildNote},
      {"registered for this bitness: the failure has another cause",
       [](MailClientRegistration& r) {
         r.MachineDefault(View::kThisBitness);
         r.Library(View::kThisBitness);
       },
       "2", ""},
      {"registered for both",
       [](MailClientRegistration& r) {
         r.MachineDefault(View::kThisBitness);
         r.MachineDefault(View::kOtherBitness);
         r.Library(View::kThisBitness);
         r.Library(View::kOtherBitness);
       },
       "2", ""},
      {"a default without a MAPI library",
       [](MailClientRegistration& r) { r.MachineDefault(View::kOtherBitness); }, "2", ""},
      {"no default mail client", [](MailClientRegistration&) {}, "2", ""},
      {"the logon refused by the user, registered for this bitness",
       [](MailClientRegistration& r) {
         r.UserDefault();
         r.Library(View::kThisBitness);
       },
       "1", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Made anew for each row and declared before the program, so the registry is put back only
    // after the program has ended.
    MailClientRegistration registration;
    row.install(registration);
    ProgramStart start = Start("sub:x");
    start.environment["FAKE_MAPI_LOGON"] = row.logonCode;
    start.standardErrorFile = folder_.Path("stderr.txt");
    RunningProgram program(start);
    ASSERT_TRUE(program.started());
    std::vector<Box> boxes;
    // Box and exit code are the same in every row; only standard error tells the causes apart.
    EXPECT_EQ(program.AnswerBoxesUntilEnd(boxes), 2u);
    EXPECT_EQ(boxes, (std::vector<Box>{{"Erreur", kSendError, "TApplication"}}));
    EXPECT_EQ(ReadFileBytes(start.standardErrorFile), row.note);
  }

  // A logon that succeeds needs no explanation, whatever the registry holds.
  MailClientRegistration registration;
  // The registry state that produced the note in the first row, now with a logon that is not made
  // to fail.
  registration.MachineDefault(View::kOtherBitness);
  registration.Library(View::kOtherBitness);
  ProgramStart start = Start("sub:x");
  start.standardErrorFile = folder_.Path("stderr.txt");
  RunningProgram program(start);
  ASSERT_TRUE(program.started());
  std::vector<Box> boxes;
  EXPECT_EQ(program.AnswerBoxesUntilEnd(boxes), 0u);
  EXPECT_EQ(ReadFileBytes(start.standardErrorFile), "");
}

// The language the test itself runs in, as Windows reports it ("fr"). ctest runs the language
// test once more for each catalogue, with the Unix locale (LC_ALL) from which Wine takes it and
// MAILPREP_TEST_LANGUAGE naming the language that locale must give.
std::string OwnDisplayLanguage() {
  // Nine characters, closing zero included, is the most Windows returns for this item.
  char language[9] = {};
  (void)GetLocaleInfoA(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), LOCALE_SISO639LANGNAME,
                       language, sizeof language);
  return language;
}

// The program's own texts follow the user's display language, from the catalogues inside the
// program; the error box and its caption are the system's and never change.
TEST_F(Win32ProgramTest, OwnTextsFollowTheUsersDisplayLanguage) {
  const std::string language = OwnDisplayLanguage();
  char wanted[16] = {};
  // Gives 0 when the variable is not set, so a plain run accepts whatever language it finds.
  if (GetEnvironmentVariableA("MAILPREP_TEST_LANGUAGE", wanted, sizeof wanted) > 0) {
    ASSERT_EQ(language, wanted) << "Wine did not take the display language from LC_ALL";
  }
  // The catalogue file below the test's folder serves only to work out the expected text. For a
  // language without one the bytes are empty and the English source text is expected.
  const std::string bytes =
      ReadFileBytes(ProgramFolder() + "\\locale\\" + language + "\\LC_MESSAGES\\mailprep.mo");
  const std::optional<MoCatalogue> catalogue = MoCatalogue::Read(bytes);
  // A catalogue that lacks the message fails the test here instead of quietly falling back to
  // English. Without any catalogue the source text is the right answer.
  auto text = [&](const char* source) -> std::string {
    const char* found = catalogue ? catalogue->Find(source) : nullptr;
    EXPECT_TRUE(found != nullptr || !catalogue) << source;
    return found != nullptr ? found : source;
  };
  // A setting that names no mail client: a line of ours, then the system's error box. No mail
  // client is registered: the registry is the machine's, shared with the tests beside this one.
  ProgramStart start = Start("sub:x");
  start.environment["MAILPREP_CLIENT"] = "bogus";
  start.standardErrorFile = folder_.Path("stderr.txt");
  RunningProgram program(start);
  ASSERT_TRUE(program.started());
  std::vector<Box> boxes;
  EXPECT_EQ(program.AnswerBoxesUntilEnd(boxes), 2u);
  EXPECT_EQ(boxes, (std::vector<Box>{{"Erreur", kSendError, "TApplication"}}));

  const std::string written = ReadFileBytes(start.standardErrorFile);
  EXPECT_EQ(written, "mailprep: " +
                         Filled(text("%1 is not a mail client setting; accepted: %2"),
                                {"MAILPREP_CLIENT=bogus", "desktop, none, print, print:FILE"}) +
                         "\n");
  // Guards against a comparison that passes because both sides fell back to English: the English
  // phrase has to be absent exactly when there is a catalogue.
  EXPECT_EQ(written.find("is not a mail client setting") == std::string::npos,
            catalogue.has_value())
      << "in English only where there is no catalogue of " << language;
}

}  // namespace
}  // namespace mailprep
