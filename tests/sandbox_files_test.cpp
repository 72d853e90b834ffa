// Files made readable to sandboxed clients, on the real system: the document portal of Debian's
// xdg-desktop-portal on a session bus of the test's own, and copies into a snap's folder.

#include "desktop/linux/sandbox_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "desktop/linux/real_desktop_system.h"
#include "temp_folder.h"

extern char** environ;

namespace mailprep {
namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A file opened as an attachment is, closed at the end of the test.
class Opened {
 public:
  explicit Opened(const std::string& path) {
    std::string error;
    EXPECT_TRUE(system_.OpenFile(path, FileUse::kRead, &file_, &error)) << path << ": " << error;
  }
  ~Opened() { system_.CloseFile(file_); }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  const OpenedFile& file() const { return file_; }
  int descriptor() const { return file_.descriptor; }

 private:
  RealDesktopSystem system_{SystemGio(), STDERR_FILENO};
  OpenedFile file_;
};

// `path` made a symbolic link to `target` in one step, as an attacker swaps it.
void SwapForLink(const std::string& path, const std::string& target) {
  const std::string swap = path + ".swap";
  std::filesystem::create_symlink(target, swap);
  std::filesystem::rename(swap, path);
}

// A session bus of our own, its runtime folder in `runtime`; the document portal is started by
// the bus when first asked, and mounts itself at `runtime`/doc.
class PrivateSessionBus {
 public:
  explicit PrivateSessionBus(const std::filesystem::path& runtime) : runtime_(runtime) {
    int pipe[2];
    if (::pipe(pipe) != 0) return;
    std::string fd = "--print-address=" + std::to_string(pipe[1]);
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", fd.c_str(), nullptr};
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (::posix_spawnp(&daemon_, "dbus-daemon", nullptr, nullptr, const_cast<char**>(argv),
                       environ) != 0) {
      daemon_ = -1;
    }
    ::close(pipe[1]);
    char buffer[512];
    ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
    ::close(pipe[0]);
    if (got > 1) address_.assign(buffer, static_cast<std::size_t>(got) - 1);  // its line break
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateSessionBus() {
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
    }
    // The portal leaves with its bus; its mount may stay a moment longer.
    std::string mount = (runtime_ / "doc").string();
    const char* argv[] = {"fusermount3", "-u", "-z", mount.c_str(), nullptr};
    pid_t unmount;
    if (::posix_spawnp(&unmount, "fusermount3", nullptr, nullptr, const_cast<char**>(argv),
                       environ) == 0) {
      ::waitpid(unmount, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  std::filesystem::path runtime_;
  pid_t daemon_ = -1;
  std::string address_;
};

// The real document portal, started by a session bus of our own with its runtime folder in the
// test's; skipped where the portal cannot mount.
class DocumentPortal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC); fuse < 0) {
      GTEST_SKIP() << "/dev/fuse cannot be opened here: the document portal cannot mount";
    } else {
      ::close(fuse);
    }
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    bus.emplace(runtime);
    ASSERT_FALSE(bus->address().empty());
    gio = SystemGio().Functions();
    ASSERT_NE(gio, nullptr);
  }

  TempFolder folder;
  std::filesystem::path runtime = folder.path() / "run";
  std::optional<PrivateSessionBus> bus;  // gone before the folder
  const GioFunctions* gio = nullptr;
};

TEST_F(DocumentPortal, ExportsTheFileReadOnlyToThatApplicationAlone) {
  std::filesystem::create_directory(folder.path() / ".hidden");
  const std::string path = folder.Write(".hidden/report 03.pdf", std::string("%PDF\0\xFF", 6));

  Opened opened(path);
  std::string appPath, error;
  PortalGrant added;
  ASSERT_TRUE(ExportToFlatpak(*gio, "org.mozilla.Thunderbird", opened.descriptor(), &appPath,
                              &added, &error))
      << error;

  // The application sees it at /run/user/UID/doc/ID/NAME; the host sees that folder through
  // the portal's view of this application.
  const std::string prefix = "/run/user/" + std::to_string(::getuid()) + "/doc/";
  ASSERT_TRUE(appPath.starts_with(prefix)) << appPath;
  std::string inside = appPath.substr(prefix.size());
  std::string id = inside.substr(0, inside.find('/'));
  EXPECT_EQ(inside, id + "/report 03.pdf");
  std::string seen = (runtime / "doc/by-app/org.mozilla.Thunderbird" / inside).string();
  EXPECT_EQ(ReadWhole(seen), std::string("%PDF\0\xFF", 6));
  int writable = ::open(seen.c_str(), O_WRONLY | O_CLOEXEC);
  EXPECT_LT(writable, 0) << "the application may write to it";
  if (writable >= 0) ::close(writable);
  EXPECT_FALSE(std::filesystem::exists(runtime / "doc/by-app/org.gnome.Evolution" / id));

  std::string again;
  ASSERT_TRUE(
      ExportToFlatpak(*gio, "org.mozilla.Thunderbird", opened.descriptor(), &again, &added, &error))
      << error;
  EXPECT_EQ(again, appPath);
}

// A refused hand-off takes back what its exports added and no more: a new document goes, a
// right given on one that was there is revoked, and another application keeps its own.
TEST_F(DocumentPortal, WithdrawnExportLeavesWhatWasThereBefore) {
  const std::string path = folder.Write("plan.txt", "plan");
  const std::string thunderbird = "org.mozilla.Thunderbird";
  const std::string evolution = "org.gnome.Evolution";
  auto seenBy = [&](const std::string& app, const std::string& id) {
    return std::filesystem::exists(runtime / "doc/by-app" / app / id / "plan.txt");
  };

  Opened opened(path);
  const int fd = opened.descriptor();
  std::string appPath, error;
  PortalGrant first;
  ASSERT_TRUE(ExportToFlatpak(*gio, thunderbird, fd, &appPath, &first, &error)) << error;
  EXPECT_TRUE(first.addedDocument);
  const std::string id = first.documentId;
  ASSERT_FALSE(id.empty());

  PortalGrant again;
  ASSERT_TRUE(ExportToFlatpak(*gio, thunderbird, fd, &appPath, &again, &error)) << error;
  EXPECT_EQ(again.documentId, "") << "nothing new the second time";

  PortalGrant other;
  ASSERT_TRUE(ExportToFlatpak(*gio, evolution, fd, &appPath, &other, &error)) << error;
  EXPECT_EQ(other.documentId, id);
  EXPECT_FALSE(other.addedDocument) << "the right alone";
  EXPECT_TRUE(seenBy(evolution, id));

  WithdrawFromFlatpak(*gio, evolution, other);
  EXPECT_FALSE(seenBy(evolution, id));
  EXPECT_TRUE(seenBy(thunderbird, id)) << "the right that was there stays";

  WithdrawFromFlatpak(*gio, thunderbird, first);
  EXPECT_FALSE(seenBy(thunderbird, id));
  EXPECT_FALSE(std::filesystem::exists(runtime / "doc" / id)) << "the document is gone";
  EXPECT_EQ(ReadWhole(path), "plan") << "the file itself is never touched";
}

// Whether the portal's database holds the document: one whose file is gone may be held still,
// out of sight in its folder.
bool PortalHolds(const GioFunctions& gio, const std::string& id) {
  GDBusConnection* bus = gio.bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* info = gio.dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.portal.Documents", "/org/freedesktop/portal/documents",
      "org.freedesktop.portal.Documents", "Info", gio.variant_new("(s)", id.c_str()), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr, nullptr);
  gio.object_unref(bus);
  if (info == nullptr) return false;
  gio.variant_unref(info);
  return true;
}

// The documents the portal made for a hand-off's files (a Flatpak Claws Mail's body file) go
// when the files do, whoever removes them; an attachment's stays, for a mail sent days later.
TEST_F(DocumentPortal, HandOffFilesTakeTheirDocumentsWithThem) {
  const std::string app = "org.claws_mail.Claws-Mail";
  enum class Removal { kNow, kOnceRead };
  struct Row {
    const char* label;
    Removal removal;
  };
  const Row rows[] = {
      {"removed at once (a refused hand-off, a client run in the foreground)", Removal::kNow},
      {"removed by the watcher once the client has read it", Removal::kOnceRead},
  };
  auto documentOf = [](const std::string& appPath) {
    const std::string prefix = "/run/user/" + std::to_string(::getuid()) + "/doc/";
    return appPath.substr(prefix.size(), appPath.find('/', prefix.size()) - prefix.size());
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    RealDesktopSystem system(SystemGio(), STDERR_FILENO);
    std::string handOff, error;
    ASSERT_TRUE(system.CreatePrivateFolder(&handOff, &error)) << error;
    const ComposeFile files[] = {{handOff + "/message.txt", "Hello"}};
    ASSERT_TRUE(system.WritePrivateFiles(files, &error)) << error;
    const std::string attachment = folder.Write("report.pdf", "%PDF");

    std::string bodyPath, attachmentPath;
    PortalGrant added;
    OpenedFile body, attached;
    ASSERT_TRUE(system.OpenFile(files[0].path, FileUse::kHandOn, &body, &error)) << error;
    ASSERT_TRUE(system.OpenFile(attachment, FileUse::kRead, &attached, &error)) << error;
    ASSERT_TRUE(system.ExportToFlatpak(app, body, &bodyPath, &added, &error)) << error;
    ASSERT_TRUE(system.ExportToFlatpak(app, attached, &attachmentPath, &added, &error)) << error;
    system.CloseFile(body);
    system.CloseFile(attached);
    const std::string bodyDocument = documentOf(bodyPath);
    const std::string attachmentDocument = documentOf(attachmentPath);
    ASSERT_TRUE(PortalHolds(*gio, bodyDocument));

    if (row.removal == Removal::kNow) {
      system.RemovePrivateFolder(handOff, files);
    } else {
      system.RemoveWhenRead(handOff, files);
      // The client reads it through its document.
      EXPECT_EQ(ReadWhole((runtime / "doc/by-app" / app / bodyDocument / "message.txt").string()),
                "Hello");
      for (int round = 0; round < 500 && PortalHolds(*gio, bodyDocument); ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    EXPECT_FALSE(std::filesystem::exists(files[0].path));
    EXPECT_FALSE(PortalHolds(*gio, bodyDocument)) << "the body file's document is left";
    EXPECT_TRUE(PortalHolds(*gio, attachmentDocument));
  }
}

// The document is the file that was opened and checked: the application reads it under the
// path it is given, whatever the name it was attached by; a path swapped afterwards for a link
// to a private key gives it nothing of the key, and a checked file that is gone is not exported.
TEST_F(DocumentPortal, ExportedDocumentIsTheFileThatWasOpened) {
  std::filesystem::create_directory(folder.path() / ".ssh");
  const std::string secret = folder.Write(".ssh/id_rsa", "PRIVATE KEY");
  const std::string app = "org.mozilla.Thunderbird";
  struct Row {
    const char* label;
    std::string attached;      // what is opened, in the folder
    std::string swappedTo;     // what the attached path is made a link to after the check
    std::string documentName;  // the name the application reads it by; empty: not exported
  };
  const Row rows[] = {
      {"a link of another name", "report.pdf", "", "Q3-final.pdf"},
      {"a link turned to a key", "report.pdf", secret, "Q3-final.pdf"},
      {"the file swapped for a link to a key", "Q3-final.pdf", secret, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::filesystem::create_directory(folder.path() / "out");
    const std::string final = folder.Write("out/Q3-final.pdf", "the final report");
    const std::string attached = (folder.path() / "out" / row.attached).string();
    if (attached != final) std::filesystem::create_symlink("Q3-final.pdf", attached);
    Opened opened(attached);
    if (!row.swappedTo.empty()) SwapForLink(attached, row.swappedTo);

    std::string appPath, error;
    PortalGrant added;
    const bool exported = ExportToFlatpak(*gio, app, opened.descriptor(), &appPath, &added, &error);

    if (row.documentName.empty()) {
      EXPECT_FALSE(exported) << appPath;
      EXPECT_NE(error, "");
    } else {
      ASSERT_TRUE(exported) << error;
      const std::string prefix = "/run/user/" + std::to_string(::getuid()) + "/doc/";
      ASSERT_TRUE(appPath.starts_with(prefix)) << appPath;
      const std::string inside = appPath.substr(prefix.size());
      EXPECT_EQ(std::filesystem::path(inside).filename(), row.documentName);
      EXPECT_EQ(ReadWhole((runtime / "doc/by-app" / app / inside).string()), "the final report");
    }
    if (std::filesystem::exists(runtime / "doc/by-app" / app)) {
      for (const auto& entry :
           std::filesystem::recursive_directory_iterator(runtime / "doc/by-app" / app)) {
        if (entry.is_regular_file()) {
          EXPECT_NE(ReadWhole(entry.path().string()), "PRIVATE KEY") << entry.path();
        }
      }
    }
    WithdrawFromFlatpak(*gio, app, added);
    std::filesystem::remove_all(folder.path() / "out");
  }
}

TEST(SandboxFiles, WithoutADocumentPortalTheExportFailsAndSaysWhy) {
  TempFolder folder;
  const std::string path = folder.Write("r.pdf", "x");
  // A bus address where nothing answers.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder.path() / "none").string()).c_str(),
           1);
  const GioFunctions* gio = SystemGio().Functions();
  ASSERT_NE(gio, nullptr);

  Opened opened(path);
  std::string appPath, error;
  PortalGrant added;
  EXPECT_FALSE(ExportToFlatpak(*gio, "org.mozilla.Thunderbird", opened.descriptor(), &appPath,
                               &added, &error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  EXPECT_EQ(appPath, "");
}

TEST(SandboxFiles, SnapCopiesKeepNameAndBytesAndOldCopiesAreSwept) {
  TempFolder folder;
  std::filesystem::create_directories(folder.path() / "a");
  std::filesystem::create_directories(folder.path() / "b");
  const std::string first = folder.Write("a/r.pdf", std::string("one\0\r\n", 6));
  const std::string second = folder.Write("b/r.pdf", "two");
  const std::string snap = (folder.path() / "home/snap/thunderbird/common").string();
  std::filesystem::create_directories(snap + "/mailprep/files-old/1");
  std::filesystem::create_directories(snap + "/mailprep/files-recent/1");
  std::filesystem::create_directories(snap + "/mailprep/not-ours");
  auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 31);
  std::filesystem::last_write_time(snap + "/mailprep/files-old", old);
  std::filesystem::last_write_time(snap + "/mailprep/not-ours", old);

  Opened one(first), two(second);
  const FileToCopy files[] = {{&one.file(), "r.pdf"}, {&two.file(), "r.pdf"}};
  std::vector<std::string> copies;
  std::string error;
  ASSERT_TRUE(CopyForSandbox(snap, files, 30, &copies, &error)) << error;

  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(std::filesystem::path(copies[0]).filename(), "r.pdf");
  EXPECT_EQ(std::filesystem::path(copies[1]).filename(), "r.pdf");
  EXPECT_EQ(ReadWhole(copies[0]), std::string("one\0\r\n", 6));
  EXPECT_EQ(ReadWhole(copies[1]), "two");
  EXPECT_TRUE(copies[0].starts_with(snap + "/mailprep/files-")) << copies[0];
  EXPECT_FALSE(std::filesystem::exists(snap + "/mailprep/files-old"));
  EXPECT_TRUE(std::filesystem::exists(snap + "/mailprep/files-recent"));
  EXPECT_TRUE(std::filesystem::exists(snap + "/mailprep/not-ours"));
  struct stat status;
  ASSERT_EQ(::stat(std::filesystem::path(copies[0]).parent_path().parent_path().c_str(), &status),
            0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(SandboxFiles, SnapCopyThatFailsLeavesNothingOfItself) {
  TempFolder folder;
  const std::string present = folder.Write("r.pdf", "x");
  const std::string snap = (folder.path() / "home/snap/thunderbird/common").string();
  Opened opened(present);
  const OpenedFile unreadable{-1, {FileType::kRegular, 1}, "/gone.pdf"};
  const FileToCopy files[] = {{&opened.file(), "r.pdf"}, {&unreadable, "gone.pdf"}};

  std::vector<std::string> copies;
  std::string error;
  EXPECT_FALSE(CopyForSandbox(snap, files, 30, &copies, &error));

  EXPECT_EQ(error, "/gone.pdf: Bad file descriptor");
  EXPECT_TRUE(copies.empty());
  EXPECT_TRUE(std::filesystem::is_empty(snap + "/mailprep"));
}

// An attachment is judged on what it is when opened, and nothing but a regular file is opened:
// a device or a FIFO is told by its type, without being read or waited for.
TEST(SandboxFiles, OnlyARegularFileIsOpenedAndItIsJudgedOnItsDescriptor) {
  TempFolder folder;
  const std::string report = folder.Write("Q3-final.pdf", "final");
  const std::string fifo = (folder.path() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(report, folder.path() / "report.pdf");
  std::filesystem::create_symlink("/dev/zero", folder.path() / "zero.pdf");
  std::filesystem::create_symlink(fifo, folder.path() / "fifo.pdf");
  struct Row {
    const char* label;
    std::string path;
    FileType type;
    std::string error;  // empty: the call succeeds
  };
  const Row rows[] = {
      {"a file", report, FileType::kRegular, ""},
      {"a link of another name", (folder.path() / "report.pdf").string(), FileType::kRegular, ""},
      {"a device", "/dev/zero", FileType::kOther, ""},
      {"a link to a device", (folder.path() / "zero.pdf").string(), FileType::kOther, ""},
      {"a FIFO without a writer", fifo, FileType::kOther, ""},
      {"a link to a FIFO", (folder.path() / "fifo.pdf").string(), FileType::kOther, ""},
      {"a folder", folder.path().string(), FileType::kFolder, ""},
      {"nothing", (folder.path() / "absent").string(), FileType::kOther,
       "No such file or directory"},
  };
  RealDesktopSystem system(SystemGio(), STDERR_FILENO);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    OpenedFile file;
    std::string error;

    EXPECT_EQ(system.OpenFile(row.path, FileUse::kRead, &file, &error), row.error.empty());

    EXPECT_EQ(error, row.error);
    EXPECT_EQ(file.status.type, row.type);
    if (row.type == FileType::kRegular) {
      EXPECT_GE(file.descriptor, 0);
      EXPECT_EQ(file.status.bytes, 5u);
      EXPECT_EQ(file.realPath, report) << "the file the link names";
      system.CloseFile(file);
    } else {
      EXPECT_EQ(file.descriptor, -1) << "nothing opened";
    }
  }
}

// Our own files wait for the client's read (a watcher removes them once read): opening one to
// hand it on to the portal must not look like that read.
TEST(SandboxFiles, FileOpenedToBeHandedOnIsNotReadForAWatcher) {
  struct Row {
    const char* label;
    FileUse use;
    bool seenAsRead;
  };
  const Row rows[] = {
      {"handed on", FileUse::kHandOn, false},
      {"read", FileUse::kRead, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempFolder folder;
    const std::string path = folder.Write("message.txt", "body");
    int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.path().c_str(), IN_CLOSE_NOWRITE), 0);
    RealDesktopSystem system(SystemGio(), STDERR_FILENO);
    OpenedFile file;
    std::string error;

    ASSERT_TRUE(system.OpenFile(path, row.use, &file, &error)) << error;
    system.CloseFile(file);

    alignas(inotify_event) char events[4096];
    EXPECT_EQ(::read(watch, events, sizeof events) > 0, row.seenAsRead);
    ::close(watch);
  }
}

// A copy for a sandbox is of the file that was checked, exactly as it was: the path swapped
// meanwhile for a link to a device or a FIFO changes nothing, a file that grew or shrank is
// refused; none grows without end or hangs.
TEST(SandboxFiles, CopyIsOfTheBytesThatWereChecked) {
  struct Row {
    const char* label;
    std::function<void(const std::string& path, const std::filesystem::path& folder)> change;
    std::string copied;  // empty: refused
  };
  const Row rows[] = {
      {"unchanged", [](const std::string&, const std::filesystem::path&) {}, "checked"},
      {"swapped for /dev/zero",
       [](const std::string& path, const std::filesystem::path&) {
         SwapForLink(path, "/dev/zero");
       },
       "checked"},
      {"swapped for a FIFO",
       [](const std::string& path, const std::filesystem::path& folder) {
         const std::string fifo = (folder / "fifo").string();
         ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         std::filesystem::rename(fifo, path);
       },
       "checked"},
      {"grown",
       [](const std::string& path, const std::filesystem::path&) {
         std::ofstream(path, std::ios::app) << std::string(1 << 17, 'x');
       },
       ""},
      {"shrunk",
       [](const std::string& path, const std::filesystem::path&) {
         std::filesystem::resize_file(path, 3);
       },
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempFolder folder;
    const std::string path = folder.Write("report.pdf", "checked");
    const std::string snap = (folder.path() / "home/snap/thunderbird/common").string();
    Opened opened(path);
    row.change(path, folder.path());
    const FileToCopy files[] = {{&opened.file(), "report.pdf"}};

    std::vector<std::string> copies;
    std::string error;
    const bool copied = CopyForSandbox(snap, files, 30, &copies, &error);

    if (row.copied.empty()) {
      EXPECT_FALSE(copied);
      EXPECT_EQ(error, path + ": the file changed while it was copied");
      EXPECT_TRUE(std::filesystem::is_empty(snap + "/mailprep"));
    } else {
      ASSERT_TRUE(copied) << error;
      ASSERT_EQ(copies.size(), 1u);
      EXPECT_EQ(ReadWhole(copies[0]), row.copied);
      EXPECT_EQ(std::filesystem::path(copies[0]).filename(), "report.pdf");
    }
  }
}

}  // namespace
}  // namespace mailprep
