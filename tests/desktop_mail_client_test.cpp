// The desktop provider end to end: the built program, no display, a throw-away desktop
// configuration whose mailto handler is a recording stand-in named like the real client.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace mailprep {
namespace {

namespace fs = std::filesystem;

constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr int kPollRounds = 1000;  // 20 s: a stand-in that has not written by then never will

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Replaces what the file held. The stream closes on return, so a program started next finds the
// content in place.
void WriteFile(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// Treats the separator as the end of a part: "a,b," gives a and b, with no empty part after the
// last comma, while "a,,b" keeps the empty one in the middle. This fits the recorded arguments,
// each of which is followed by a NUL, so an empty last argument survives as well.
std::vector<std::string> SplitAt(std::string_view text, char separator) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    auto end = text.find(separator);
    parts.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

struct ProgramRun {
  // Stays -1 when the program could not be spawned or was ended by a signal.
  int exitStatus = -1;
  std::string out;
  std::string err;
};

// What a stand-in client recorded: its arguments (argv[0] aside) and what it started with.
struct Recording {
  std::vector<std::string> arguments;
  std::vector<std::string> context;  // bus address, runtime folder, targets of fds 0, 1, 2
  pid_t pid = 0;
};

class DesktopMailClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X in place, so the pattern has to be a writable string, and it
    // holds the real name afterwards.
    std::string pattern = (fs::temp_directory_path() / "mailprep-desktop-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // The expected command lines below spell the folder out unencoded.
    ASSERT_EQ(root_.string().find_first_not_of(
                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-"),
              std::string::npos)
        << "temporary folder with characters that a URL encodes: " << root_;
    for (const char* folder :
         {"config", "data/applications", "bin", "tools", "home", "work", "run"}) {
      fs::create_directories(root_ / folder);
    }
    // The XDG rules want the runtime folder to be accessible to its owner alone.
    fs::permissions(root_ / "run", fs::perms::owner_all);
    // The program's PATH holds the stand-ins and the two tools they use, nothing else: a
    // search that went on to the system folders could start a real mail client.
    for (const char* tool : {"readlink", "sleep"}) {
      std::optional<fs::path> found = FindOnPath(tool);
      ASSERT_TRUE(found) << tool;
      fs::create_symlink(*found, root_ / "tools" / tool);
    }
  }

  // Looks along the test's own PATH, not the one given to the program, and takes the first match.
  // Empty entries are skipped; an unset PATH falls back to the two usual folders.
  static std::optional<fs::path> FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    for (const std::string& folder : SplitAt(path != nullptr ? path : "/usr/bin:/bin", ':')) {
      fs::path candidate = fs::path(folder) / name;
      if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
  }

  void TearDown() override {
    WriteFile(root_ / "release", "");  // lets a held stand-in end
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::string Root() const { return root_.string(); }
  std::string Work() const { return (root_ / "work").string(); }

  // Makes NAME.desktop, whose Exec is `exec`, the default mailto handler.
  void DeclareHandler(const std::string& name, const std::string& exec) {
    // The list names the default by its file name, and the entry of that name supplies the
    // command. Rewriting the list moves the default to the new handler, although entries declared
    // earlier stay in the data folder.
    WriteFile(root_ / "config/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/mailto=" + name + ".desktop\n");
    WriteFile(root_ / "data/applications" / (name + ".desktop"),
              "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec +
                  "\nMimeType=x-scheme-handler/mailto;\n");
  }

  void InstallProgram(const std::string& name, const std::string& script) {
    fs::path path = root_ / "bin" / name;
    WriteFile(path, script);
    // A script must be readable as well as executable, since its interpreter opens it.
    fs::permissions(path, fs::perms::owner_all);
  }

  // A client stand-in that records its arguments NUL-separated, then what it was started
  // with, and last the file the test waits for. With a "hold" file it stays until "release".
  void InstallRecordingClient(const std::string& name) {
    // The stream targets are read first, before the script redirects its own.
    std::string script = R"(#!/bin/sh
streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)
printf '%s\0' "$@" > ROOT/record.args
printf '%s\n' "$DBUS_SESSION_BUS_ADDRESS" "$XDG_RUNTIME_DIR" "$streams" > ROOT/record.context
echo $$ > ROOT/record.pid
: > ROOT/record
n=0
while [ -e ROOT/hold ] && [ ! -e ROOT/release ] && [ $n -lt 1000 ]; do sleep 0.02; n=$((n+1)); done
)";
    // The paths stand unquoted in the script; the check of the folder's characters in SetUp is
    // what allows that.
    for (auto at = script.find("ROOT"); at != std::string::npos; at = script.find("ROOT", at)) {
      script.replace(at, 4, Root());
    }
    InstallProgram(name, script);
  }

  // Starts the built program with the given parameters, waits until it exits and collects its
  // status and output. The client it launches may still be running, or not yet have recorded
  // anything, when this returns.
  ProgramRun RunProgram(const std::vector<std::string>& parameters) {
    std::vector<std::string> argv = {MAILPREP_PROGRAM};
    argv.insert(argv.end(), parameters.begin(), parameters.end());
    // This list replaces the whole environment, so no display variable gets through. The
    // system-wide search folders are redirected along with the personal ones; otherwise handlers
    // installed on the machine could be picked up.
    std::vector<std::string> environment = {
        "PATH=" + Root() + "/bin:" + Root() + "/tools",
        "HOME=" + Root() + "/home",
        "XDG_CONFIG_HOME=" + Root() + "/config",
        "XDG_CONFIG_DIRS=" + Root() + "/config",
        "XDG_DATA_HOME=" + Root() + "/data",
        "XDG_DATA_DIRS=" + Root() + "/data",
        "XDG_RUNTIME_DIR=" + Root() + "/run",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + Root() + "/run/bus",
    };
    // The pointers lead into the strings themselves, so both vectors must stay alive and unchanged
    // until posix_spawn has returned. The null pointer at the end marks the end of the list.
    auto pointers = [](std::vector<std::string>& texts) {
      std::vector<char*> list;
      for (std::string& text : texts) list.push_back(text.data());
      list.push_back(nullptr);
      return list;
    };
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> environmentPointers = pointers(environment);
    // Files instead of pipes: the output can be read as soon as the program has exited, even if a
    // client still held the streams open.
    std::string outPath = Root() + "/mailprep.out";
    std::string errPath = Root() + "/mailprep.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Relative names such as "att:a.pdf" and "ctrf:request.ctl" are therefore looked up in the
    // work folder.
    posix_spawn_file_actions_addchdir_np(&actions, Work().c_str());
    pid_t pid;
    ProgramRun run;
    int spawned = posix_spawn(&pid, argvPointers[0], &actions, nullptr, argvPointers.data(),
                              environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    if (spawned != 0) return run;
    int status = 0;
    // A signal may interrupt the wait; only then is it repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
  }

  std::optional<Recording> WaitForRecording() {
    for (int round = 0; round < kPollRounds && !fs::exists(root_ / "record"); ++round) {
      std::this_thread::sleep_for(kPollInterval);
    }
    if (!fs::exists(root_ / "record")) return std::nullopt;
    Recording recording;
    recording.arguments = SplitAt(ReadFile(root_ / "record.args"), '\0');
    std::string context = ReadFile(root_ / "record.context");
    // Cuts off the line ends at the back. For an empty file find_last_not_of gives npos, and npos
    // + 1 wraps to 0, which leaves an empty text.
    recording.context = SplitAt(context.substr(0, context.find_last_not_of('\n') + 1), '\n');
    recording.pid = std::stoi(ReadFile(root_ / "record.pid"));
    return recording;
  }

  fs::path root_;
};

TEST_F(DesktopMailClient, ThunderbirdGetsTheComposeListStartedDetached) {
  DeclareHandler("thunderbird", "thunderbird %u");
  InstallRecordingClient("thunderbird");
  // The comma and the space in the name make the encoding of the attachment visible.
  WriteFile(root_ / "work/notes, v2.pdf", "notes");

  ProgramRun run =
      RunProgram({"to:ann@example.com", "toname:Ann Smith", "to:-bob@example.org", "sub:Zpráva é",
                  "body:Hello,", "body:", "body:bye", "att:notes, v2.pdf"});

  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  std::optional<Recording> recording = WaitForRecording();
  ASSERT_TRUE(recording);
  // A bare comma separates the fields of the compose argument, so commas inside values appear as
  // %2C. The attachment is encoded twice: the file URL turns ", " into %2C%20, and encoding that
  // as a field value gives %252C%2520. The empty body line shows up as two CR LF pairs in a row.
  EXPECT_EQ(recording->arguments,
            (std::vector<std::string>{
                "-compose",
                "to=%22Ann%20Smith%22%20%3Cann@example.com%3E%2C%20-bob@example.org,"
                "subject=Zpr%C3%A1va%20%C3%A9,body=Hello%2C%0D%0A%0D%0Abye,format=text,"
                "attachment=file://" +
                    Work() + "/notes%252C%2520v2.pdf"}));
  // The session bus and runtime folder reach a running client; our streams do not.
  EXPECT_EQ(recording->context,
            (std::vector<std::string>{"unix:path=" + Root() + "/run/bus", Root() + "/run",
                                      "/dev/null", "/dev/null", "/dev/null"}));
}

TEST_F(DesktopMailClient, EachClientGetsItsOwnCommandLine) {
  WriteFile(root_ / "work/my notes.pdf", "notes");
  WriteFile(root_ / "work/third, file.pdf", "third");
  // One attachment is relative and one absolute; the expected command lines hold full paths for
  // both. The two body lines are joined by CR LF.
  WriteFile(root_ / "work/request.ctl",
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
  // The same message in three forms. claws-mail takes plain paths after --attach. evolution has
  // its attachments inside the mailto URL, so their file URLs are encoded a second time, a space
  // becoming %2520. kmail gets subject and body unencoded and file URLs encoded once, with "--"
  // ahead of the addresses. The extra -qwindowtitle of its Exec line does not appear in what is
  // expected.
  const Row rows[] = {
      {"claws-mail",
       "claws-mail",
       "claws-mail %u",
       {"--compose",
        "mailto:%22Ann%22%20%3Cann@example.com%3E,bob@example.org?cc=carol@example.net&"
        "bcc=dan@example.com&subject=Report&body=Line%201%0D%0ALine%202",
        "--attach", Work() + "/my notes.pdf", Work() + "/third, file.pdf"}},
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
       {"--composer", "--subject=Report", "--cc=carol@example.net", "--bcc=dan@example.com",
        "--body=Line 1\r\nLine 2", "--attach=file://" + Work() + "/my%20notes.pdf",
        "--attach=file://" + Work() + "/third%2C%20file.pdf", "--", "\"Ann\" <ann@example.com>",
        "bob@example.org"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Without this the wait below would find the previous row's marker and could read its
    // recording.
    fs::remove(root_ / "record");
    DeclareHandler(row.program, row.exec);
    InstallRecordingClient(row.program);

    ProgramRun run = RunProgram({"ctrf:request.ctl"});

    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    std::optional<Recording> recording = WaitForRecording();
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->arguments, row.expected);
  }
}

TEST_F(DesktopMailClient, OtherHandlerGetsTheMailtoAndTheUserIsToldWhichFilesStayBehind) {
  DeclareHandler("another", "another %u");
  InstallRecordingClient("another");
  WriteFile(root_ / "work/a.pdf", "a");

  // The ampersand would start a new field in the URL, so it has to arrive as %26.
  ProgramRun run = RunProgram({"to:ann@example.com", "sub:Hi & bye", "att:a.pdf"});

  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err,
            "mailprep: The mail client was opened without these attachments, which it cannot "
            "take from mailprep; please attach them by hand:\n" +
                Work() + "/a.pdf\n");
  std::optional<Recording> recording = WaitForRecording();
  ASSERT_TRUE(recording);
  EXPECT_EQ(recording->arguments,
            std::vector<std::string>{"mailto:ann@example.com?subject=Hi%20%26%20bye"});
  // A caller that reads our output to its end must not wait for the client to quit.
  ASSERT_EQ(recording->context.size(), 5u);
  // Skips the bus address and the runtime folder; the remaining three entries are the targets of
  // descriptors 0, 1 and 2. The size check above keeps begin() + 2 within range.
  EXPECT_EQ(std::vector<std::string>(recording->context.begin() + 2, recording->context.end()),
            (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
}

TEST_F(DesktopMailClient, ProgramReturnsWhileTheClientKeepsRunning) {
  // A client that was not running yet stays until the user quits it.
  DeclareHandler("thunderbird", "thunderbird %u");
  InstallRecordingClient("thunderbird");
  WriteFile(root_ / "hold", "");

  ProgramRun run = RunProgram({"to:ann@example.com"});

  EXPECT_EQ(run.exitStatus, 0);
  std::optional<Recording> recording = WaitForRecording();
  ASSERT_TRUE(recording);
  // Signal 0 delivers nothing and only tests that the process exists. Had the program waited for
  // the client, the client would be gone by now.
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
    // Takes back the default set by an earlier row; removing a file that is not there is no error.
    fs::remove(root_ / "config/mimeapps.list");
    if (row.declared) DeclareHandler("absent", row.exec);

    ProgramRun run = RunProgram({"to:ann@example.com", "sub:Hi"});

    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, "Erreur: Erreur pendant l'envoi du mail\n");
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(DesktopMailClient, ClientThatCannotBeStartedIsReported) {
  // Clients we start ourselves; behind GIO's launcher an exec failure is out of our sight.
  for (const char* program : {"thunderbird", "claws-mail", "evolution", "kmail"}) {
    SCOPED_TRACE(program);
    DeclareHandler(program, std::string(program) + " %u");
    // On PATH and executable, so the desktop offers it, but its interpreter is missing.
    InstallProgram(program, "#!/nonexistent/interpreter\n");

    ProgramRun run = RunProgram({"to:ann@example.com"});

    EXPECT_EQ(run.exitStatus, 2);
    // The kernel answers ENOENT for a missing interpreter too, so the message says "No such file"
    // although the client's script exists. To report this the program has to learn the outcome of
    // the exec before it exits.
    EXPECT_EQ(run.err, std::string("mailprep: The mail client could not be started (") + program +
                           ": No such file or directory); nothing was handed to the mail "
                           "client.\n");
  }
}

TEST_F(DesktopMailClient, RefusedMessageIsReportedAndNothingIsStarted) {
  DeclareHandler("thunderbird", "thunderbird %u");
  InstallRecordingClient("thunderbird");
  WriteFile(root_ / "work/long.ctl", "to:ann@example.com\nbody:" + std::string(140000, 'x') + "\n");
  struct Row {
    const char* label;
    std::vector<std::string> parameters;
    std::string expectedErr;
  };
  const Row rows[] = {
      {"missing attachment",
       {"to:ann@example.com", "att:absent.pdf"},
       "mailprep: The attachment \"" + Work() +
           "/absent.pdf\" cannot be found (No such file or directory); nothing was handed to "
           "the mail client.\n"},
      {"two addresses in one",
       {"to:ann@example.com,evil@example.com"},
       "mailprep: The address \"ann@example.com,evil@example.com\" is not one single mail "
       "address; nothing was handed to the mail client.\n"},
      {"argument too long",
       {"ctrf:long.ctl"},
       "mailprep: The message is too long to be handed to the mail client: it would take "
       "140036 bytes in one command-line argument, and Linux takes at most 131071; nothing was "
       "handed to the mail client.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);

    ProgramRun run = RunProgram(row.parameters);

    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, row.expectedErr);
    EXPECT_FALSE(fs::exists(root_ / "record.args"));
  }
}

}  // namespace
}  // namespace mailprep
