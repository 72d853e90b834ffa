// What a sandboxed client is called and what it can read, without any sandbox.

#include "desktop/sandbox.h"

#include <gtest/gtest.h>

namespace mailprep {
namespace {

// An id needs at least three parts split by dots, none of them empty, and no part may start with a
// digit. A hyphen passes in the last part (Claws-Mail) but not in an earlier one (mo-zilla).
TEST(Sandbox, FlatpakApplicationIdsAreFlatpaksOwn) {
  struct Row {
    const char* id;
    bool valid;
  };
  const Row rows[] = {
      {"org.mozilla.Thunderbird", true},
      {"org.claws_mail.Claws-Mail", true},
      {"org.kde.kmail2", true},
      {"org.mozilla", false},
      {"org.mozilla.", false},
      {".org.mozilla.Thunderbird", false},
      {"org.2mozilla.Thunderbird", false},
      {"org.mo-zilla.Thunderbird", false},
      {"org.mozilla.Thunder bird", false},
      {"org.mozilla.Thunderbird/..", false},
      {"--help.a.b", false},
      {"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(IsFlatpakAppId(row.id), row.valid);
  }
  // The length limit counts the whole id: four characters plus 251 make 255, which passes, and one
  // more fails.
  EXPECT_TRUE(IsFlatpakAppId("a.b." + std::string(251, 'c')));
  EXPECT_FALSE(IsFlatpakAppId("a.b." + std::string(252, 'c')));
}

// Prefixes must end at a folder boundary: /home/annex is not inside /home/ann, and snapshots is
// not the snap folder. Under snap, the folder's full name must equal the snap's own, so
// thunderbird_work stays closed to thunderbird.
TEST(Sandbox, SnapReadsTheHomeFolderButItsHiddenFoldersAndOtherSnaps) {
  struct Row {
    const char* path;
    bool reads;
  };
  const Row rows[] = {
      {"/home/ann/out/report.pdf", true},
      {"/home/ann/out/.hidden/report.pdf", true},  // only the top's hidden folders are closed
      {"/home/ann/.cache/report.pdf", false},
      {"/home/ann/.report.pdf", false},
      {"/home/ann/snap/thunderbird/common/r.pdf", true},
      {"/home/ann/snap/thunderbird_work/common/r.pdf", false},
      {"/home/ann/snap/other/common/r.pdf", false},
      {"/home/ann/snapshots/r.pdf", true},
      {"/home/annex/r.pdf", false},
      {"/tmp/r.pdf", false},
      {"/media/usb/r.pdf", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(SnapReads(row.path, "/home/ann", "thunderbird"), row.reads);
  }
}

}  // namespace
}  // namespace mailprep
