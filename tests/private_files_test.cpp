#include "desktop/linux/private_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace mailprep {
namespace {

namespace fs = std::filesystem;

constexpr int kAbandonedAfterSeconds = 7200;

// XDG_RUNTIME_DIR pointed at a folder of the test, and put back afterwards.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    if (const char* value = std::getenv("XDG_RUNTIME_DIR")) saved_ = value;
    ::setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
    fs::create_directory(base());
    fs::permissions(base(), fs::perms::owner_all, fs::perm_options::replace);
  }
  ~RuntimeFolder() {
    if (saved_) {
      ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;

  fs::path base() const { return folder_.path() / "mailprep"; }
  fs::path outside() const { return folder_.path() / "outside"; }

 private:
  TempFolder folder_;
  std::optional<std::string> saved_;
};

void Age(const fs::path& path, int seconds) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

// What a run that was killed while handing over leaves behind, and what must survive a later run:
// a live run's folder, whatever is not a hand-off folder, and what a link points to.
TEST(PrivateFiles, NewFolderSweepsOnlyHandOffFoldersOlderThanAnyLiveRunKeepsThem) {
  RuntimeFolder runtime;
  struct Row {
    const char* label;
    const char* name;
    int ageSeconds;
    bool link;  // a link to a folder outside, not a folder
    bool remains;
  };
  const Row rows[] = {
      {"a killed run's folder, with its body file", "send-abc123", 3 * 3600, false, false},
      {"just past the limit", "send-def456", kAbandonedAfterSeconds + 60, false, false},
      {"a live run's, still watched for an hour", "send-ghi789", 3600, false, true},
      {"just written", "send-jkl012", 0, false, true},
      {"not a hand-off folder", "files-old", 3 * 3600, false, true},
      {"a link named like one is not followed", "send-link01", 3 * 3600, true, true},
  };
  for (const Row& row : rows) {
    const fs::path path = runtime.base() / row.name;
    if (row.link) {
      fs::create_directory(runtime.outside());
      std::ofstream(runtime.outside() / "keep.txt") << "keep";
      fs::create_directory_symlink(runtime.outside(), path);
      Age(runtime.outside(), row.ageSeconds);
      continue;
    }
    fs::create_directory(path);
    std::ofstream(path / "body.txt") << "Hello";
    Age(path, row.ageSeconds);
  }

  std::string folder, error;
  ASSERT_TRUE(CreatePrivateFolder(kAbandonedAfterSeconds, &folder, &error)) << error;
  EXPECT_TRUE(fs::is_directory(folder));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(fs::exists(fs::symlink_status(runtime.base() / row.name)), row.remains);
  }
  EXPECT_TRUE(fs::exists(runtime.outside() / "keep.txt"));
}

// A runtime folder another user owns or may write to could hold their folder in place of ours:
// it counts as none, and nothing is written under it.
TEST(PrivateFiles, RuntimeFolderThatIsNotTheUsersOwnAndPrivateIsNotUsed) {
  TempFolder folder;
  const fs::path own = folder.path() / "own";
  struct Row {
    const char* label;
    const char* name;
    fs::perms mode;
    bool otherOwner;
    bool link;  // a link to the private folder "own"
    bool used;
  };
  const Row rows[] = {
      {"the user's own, 0700", "own", fs::perms::owner_all, false, false, true},
      {"open to all, 0777", "all", fs::perms::all, false, false, false},
      {"readable by others, 0755", "readable",
       fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
           fs::perms::others_read | fs::perms::others_exec,
       false, false, false},
      {"another user's, 0700", "other", fs::perms::owner_all, true, false, false},
      {"another user's, 0777", "other-all", fs::perms::all, true, false, false},
      {"a link to the user's own", "link", fs::perms::owner_all, false, true, false},
  };
  const bool root = ::getuid() == 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    if (row.otherOwner && !root) continue;  // only root can give a folder away
    const fs::path runtime = folder.path() / row.name;
    if (row.link) {
      fs::create_directory_symlink(own, runtime);
    } else {
      fs::create_directory(runtime);
      fs::permissions(runtime, row.mode, fs::perm_options::replace);
      if (row.otherOwner) {
        ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
      }
    }
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> kept =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::string made, error;
    const bool created = CreatePrivateFolder(kAbandonedAfterSeconds, &made, &error);
    if (kept) {
      ::setenv("XDG_RUNTIME_DIR", kept->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    EXPECT_EQ(created, row.used) << error;
    if (!row.link) {
      EXPECT_EQ(fs::exists(runtime / "mailprep"), row.used);
    }
  }
}

// A client run in the foreground tells by its reads whether it had the mail: each file read and
// closed counts, a file only written by us or opened and left open does not.
TEST(PrivateFiles, ReadsOfEveryFileAreSeenAndOnlyThen) {
  RuntimeFolder runtime;
  std::string folder, error;
  ASSERT_TRUE(CreatePrivateFolder(kAbandonedAfterSeconds, &folder, &error)) << error;
  const int watch = WatchReads(folder);
  ASSERT_GE(watch, 0);
  const ComposeFile files[] = {{folder + "/draft.eml", "To: ann"}, {folder + "/body.txt", "Hi"}};
  ASSERT_TRUE(WritePrivateFiles(files, &error)) << error;
  const std::vector<std::string> paths = {files[0].path, files[1].path};
  auto readWhole = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  EXPECT_FALSE(WereRead(watch, paths)) << "written, not read";
  EXPECT_EQ(readWhole(paths[0]), "To: ann");
  EXPECT_TRUE(WereRead(watch, std::span(paths).first(1)));
  EXPECT_FALSE(WereRead(watch, paths)) << "one of two read";
  {
    std::ifstream held(paths[1]);
    EXPECT_FALSE(WereRead(watch, std::span(paths).last(1))) << "opened, not yet closed";
  }
  EXPECT_TRUE(WereRead(watch, std::span(paths).last(1)));
  EXPECT_FALSE(WereRead(-1, paths)) << "nothing watches";

  ::close(watch);
  RemovePrivateFolder(folder, files);
}

}  // namespace
}  // namespace mailprep
