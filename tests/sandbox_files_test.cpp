// Files made readable to sandboxed clients, on the real system: the document portal of Debian's
// xdg-desktop-portal on a session bus of the test's own, and copies into a snap's folder.

#include "desktop/linux/sandbox_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

  std::string appPath, error;
  PortalGrant added;
  ASSERT_TRUE(ExportToFlatpak(*gio, "org.mozilla.Thunderbird", path, &appPath, &added, &error))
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
  ASSERT_TRUE(ExportToFlatpak(*gio, "org.mozilla.Thunderbird", path, &again, &added, &error))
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

  std::string appPath, error;
  PortalGrant first;
  ASSERT_TRUE(ExportToFlatpak(*gio, thunderbird, path, &appPath, &first, &error)) << error;
  EXPECT_TRUE(first.addedDocument);
  const std::string id = first.documentId;
  ASSERT_FALSE(id.empty());

  PortalGrant again;
  ASSERT_TRUE(ExportToFlatpak(*gio, thunderbird, path, &appPath, &again, &error)) << error;
  EXPECT_EQ(again.documentId, "") << "nothing new the second time";

  PortalGrant other;
  ASSERT_TRUE(ExportToFlatpak(*gio, evolution, path, &appPath, &other, &error)) << error;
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
    ASSERT_TRUE(system.ExportToFlatpak(app, files[0].path, &bodyPath, &added, &error)) << error;
    ASSERT_TRUE(system.ExportToFlatpak(app, attachment, &attachmentPath, &added, &error)) << error;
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

TEST(SandboxFiles, WithoutADocumentPortalTheExportFailsAndSaysWhy) {
  TempFolder folder;
  const std::string path = folder.Write("r.pdf", "x");
  // A bus address where nothing answers.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder.path() / "none").string()).c_str(),
           1);
  const GioFunctions* gio = SystemGio().Functions();
  ASSERT_NE(gio, nullptr);

  std::string appPath, error;
  PortalGrant added;
  EXPECT_FALSE(ExportToFlatpak(*gio, "org.mozilla.Thunderbird", path, &appPath, &added, &error));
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

  const std::string paths[] = {first, second};
  std::vector<std::string> copies;
  std::string error;
  ASSERT_TRUE(CopyForSnap(snap, paths, 30, &copies, &error)) << error;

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
  const std::string absent = (folder.path() / "absent.pdf").string();
  const std::string snap = (folder.path() / "home/snap/thunderbird/common").string();

  const std::string paths[] = {present, absent};
  std::vector<std::string> copies;
  std::string error;
  EXPECT_FALSE(CopyForSnap(snap, paths, 30, &copies, &error));

  EXPECT_EQ(error, absent + ": No such file or directory");
  EXPECT_TRUE(copies.empty());
  EXPECT_TRUE(std::filesystem::is_empty(snap + "/mailprep"));
}

}  // namespace
}  // namespace mailprep
