// Which mail client each desktop's own settings show, and that mailprep starts that one: the
// built program on throw-away XDG trees as each desktop's packages and its settings dialog leave
// them, then the reading of Xfce's and KDE's own files alone.

#include "desktop/mail_reader_choice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desktop_sandbox.h"

namespace mailprep {
namespace {

namespace fs = std::filesystem;

// A file of the tree: where (under the sandbox's root) and what it holds.
using TreeFile = std::pair<std::string, std::string>;
using Tree = std::vector<TreeFile>;

// The first test writes each row's tree, laid over that of InstalledClients, into a fresh sandbox,
// runs the built program there and compares what a recording client was given with the row's
// program and arguments. The later tests call the choice functions directly: FakeFiles answers
// file reads and PATH lookups from memory for XfceMailReader, while the mimeapps and key file
// functions take their text as arguments. Rows share no state, since each builds its own sandbox
// or FakeFiles, so a new case is a new row.
constexpr char kSystemConfig[] = "etc/xdg";
// Both folders are relative to the sandbox's root. The trees below spell them out again in their
// paths, so a change here must be made there too, or the run finds no system files.
constexpr char kSystemData[] = "usr/share";

// The text in more lands in the same group, straight after MimeType, so it must be whole lines
// that end in a newline, as "NoDisplay=true\n" is.
std::string Entry(const std::string& exec, const std::string& more = "") {
  return "[Desktop Entry]\nType=Application\nName=Mail\nExec=" + exec +
         "\nMimeType=x-scheme-handler/mailto;\n" + more;
}

// Thunderbird, Claws Mail, Balsa and KMail as Debian installs them (their programs are
// stand-ins on PATH), and the cache update-desktop-database writes for them.
Tree InstalledClients() {
  // Two details decide the untouched rows. The cache names Balsa first, which is what desktops
  // without a choice of their own are expected to start. KMail comes third there, but its
  // InitialPreference=10 puts it first under KDE.
  return {
      {"usr/share/applications/thunderbird.desktop", Entry("thunderbird %u")},
      {"usr/share/applications/claws-mail.desktop", Entry("claws-mail %u")},
      {"usr/share/applications/balsa-mailto-handler.desktop",
       Entry("balsa -m %U", "NoDisplay=true\n")},
      {"usr/share/applications/org.kde.kmail2.desktop",
       Entry("kmail -qwindowtitle %c %u", "InitialPreference=10\n")},
      {"usr/share/applications/mimeinfo.cache",
       "[MIME Cache]\nx-scheme-handler/mailto=balsa-mailto-handler.desktop;claws-mail.desktop;"
       "org.kde.kmail2.desktop;thunderbird.desktop;\n"},
  };
}

// The helper's id is not in this text: it is the name of the file the text is stored in, and that
// is what MailReader= refers to. The binaries are a list separated by semicolons, tried from the
// left.
std::string XfceHelper(const std::string& name, const std::string& binaries) {
  return "[Desktop Entry]\nVersion=1.0\nType=X-XFCE-Helper\nName=" + name +
         "\nX-XFCE-Binaries=" + binaries +
         "\nX-XFCE-Category=MailReader\nX-XFCE-Commands=%B;\n"
         "X-XFCE-CommandsWithParameter=%B \"%s\";\n";
}

// xfce4-settings 4.18: the system's helpers.rc, the helpers, the wrapper entry.
Tree XfcePackages() {
  // The id sylpheed-claws differs from its program claws-mail, so a row that expects claws-mail
  // passes only when the helper file is really looked up. The wrapper entry names its type under
  // X-XFCE-MimeType and is absent from the cache.
  return {
      {"etc/xdg/xfce4/helpers.rc",
       "WebBrowser=firefox\nMailReader=thunderbird\nTerminalEmulator=xfce4-terminal\n"},
      {"usr/share/xfce4/helpers/thunderbird.desktop",
       XfceHelper("Mozilla Thunderbird", "thunderbird;mozilla-thunderbird;icedove;")},
      {"usr/share/xfce4/helpers/sylpheed-claws.desktop",
       XfceHelper("Claws Mail", "claws-mail;sylpheed-claws-gtk2;sylpheed-claws;")},
      {"usr/share/xfce4/helpers/balsa.desktop", XfceHelper("Balsa", "balsa;")},
      {"usr/share/applications/xfce4-mail-reader.desktop",
       "[Desktop Entry]\nType=Application\nName=Mail Reader\nExec=exo-open --launch MailReader "
       "%u\nNoDisplay=true\nX-XFCE-MimeType=x-scheme-handler/mailto;\n"},
  };
}

// What GLib's g_app_info_set_as_default_for_type writes, which the dialogs of GNOME, Cinnamon,
// MATE, LXDE and Budgie call, and what KDE's, LXQt's and xdg-mime write alike.
TreeFile GlibDefault(const std::string& entryId) {
  // Both groups are needed: KDE's ranking reads the added associations, while a declared default
  // is read from the first group alone.
  return {"config/mimeapps.list",
          "[Default Applications]\nx-scheme-handler/mailto=" + entryId +
              "\n\n[Added Associations]\nx-scheme-handler/mailto=" + entryId + ";\n"};
}

// Parts keep their order and repeated paths are not merged, so the order here is the order in
// which the files are written. No row repeats a path of another part.
Tree Joined(std::initializer_list<Tree> parts) {
  Tree joined;
  for (const Tree& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

class DesktopChoiceTable : public ::testing::Test {
 protected:
  // Stands in for the sandbox's work folder, whose path is not known when the table is written.
  // The expected arguments below spell it out literally, so both must change together.
  const std::string kWork = "<work>";
};

TEST_F(DesktopChoiceTable, EachDesktopStartsTheClientItsSettingsShow) {
  // Claws Mail picked in the desktop's own dialog, or the desktop as its packages leave it.
  const Tree kClawsByXfce = {
      {"config/xfce4/helpers.rc", "MailReader=sylpheed-claws\n"},
      {"config/mimeapps.list",
       "[Default Applications]\nx-scheme-handler/mailto=xfce4-mail-reader.desktop\n\n"
       "[Added Associations]\nx-scheme-handler/mailto=xfce4-mail-reader.desktop;\n"},
  };
  // Claws Mail takes the attachment as a plain path, in an argument of its own after the mailto
  // address.
  const std::vector<std::string> claws = {"--compose", "mailto:ann@example.com?subject=Report",
                                          "--attach", "<work>/report.pdf"};
  // Thunderbird takes the whole mail as one argument, its fields separated by commas and the
  // attachment given as a file URL.
  const std::vector<std::string> thunderbird = {
      "-compose",
      "to=ann@example.com,subject=Report,format=text,attachment=file://<work>/report.pdf"};
  // KMail's entry names its window after the entry (%c): its own option, passed on.
  const std::vector<std::string> kmail = {"-qwindowtitle",
                                          "Mail",
                                          "--composer",
                                          "--subject=Report",
                                          "--attach=file://<work>/report.pdf",
                                          "--",
                                          "ann@example.com"};
  // Differs from the Claws Mail list only in the attachment, which is a file URL here. Giving one
  // client the other's list would fail on that argument alone.
  const std::vector<std::string> balsa = {"--compose", "mailto:ann@example.com?subject=Report",
                                          "--attach", "file://<work>/report.pdf"};
  struct Row {
    const char* label;
    std::optional<std::string> desktop;  // XDG_CURRENT_DESKTOP
    // Only what the row adds; the installed clients are put in front of it when the row runs.
    Tree tree;
    std::string program;
    std::vector<std::string> arguments;
  };
  // Desktops come in pairs, one with Claws Mail picked and one untouched. The picked rows all
  // expect the same arguments however the choice was stored. The untouched ones show where the
  // answer comes from: Balsa from the cache order, KMail from InitialPreference, Thunderbird from
  // Xfce's system helpers.rc.
  const Row rows[] = {
      {"GNOME, Claws Mail picked",
       "GNOME",
       {GlibDefault("claws-mail.desktop")},
       "claws-mail",
       claws},
      {"GNOME, untouched", "GNOME", {}, "balsa", balsa},
      {"KDE Plasma, Claws Mail picked",
       "KDE",
       {GlibDefault("claws-mail.desktop")},
       "claws-mail",
       claws},
      {"KDE Plasma, untouched", "KDE", {}, "kmail", kmail},
      {"Xfce, Claws Mail picked", "XFCE", Joined({XfcePackages(), kClawsByXfce}), "claws-mail",
       claws},
      {"Xfce, untouched", "XFCE", XfcePackages(), "thunderbird", thunderbird},
      {"Cinnamon, Claws Mail picked",
       "X-Cinnamon",
       {GlibDefault("claws-mail.desktop")},
       "claws-mail",
       claws},
      {"Cinnamon, untouched", "X-Cinnamon", {}, "balsa", balsa},
      {"MATE, Claws Mail picked", "MATE", {GlibDefault("claws-mail.desktop")}, "claws-mail", claws},
      {"MATE, untouched", "MATE", {}, "balsa", balsa},
      {"LXQt, Claws Mail picked", "LXQt", {GlibDefault("claws-mail.desktop")}, "claws-mail", claws},
      {"LXQt, untouched", "LXQt", {}, "balsa", balsa},
      {"LXDE, Claws Mail picked", "LXDE", {GlibDefault("claws-mail.desktop")}, "claws-mail", claws},
      {"LXDE, untouched", "LXDE", {}, "balsa", balsa},
      {"Budgie, Claws Mail picked",
       "Budgie:GNOME",
       {GlibDefault("claws-mail.desktop")},
       "claws-mail",
       claws},
      {"Budgie, untouched", "Budgie:GNOME", {}, "balsa", balsa},
      {"no desktop, Claws Mail set by xdg-mime",
       std::nullopt,
       {GlibDefault("claws-mail.desktop")},
       "claws-mail",
       claws},
      {"no desktop, untouched", std::nullopt, {}, "balsa", balsa},
      // Xfce's wrapper as the default outside an Xfce session still starts Xfce's choice.
      {"Xfce's wrapper chosen, no desktop named", std::nullopt,
       Joined({XfcePackages(), kClawsByXfce}), "claws-mail", claws},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Made anew for each row, so that neither a choice nor a recording of one row can reach the
    // next.
    DesktopSandbox desktop;
    desktop.Create();
    // Recording exo-open as well shows when the wrapper itself was run: the recording would then
    // name exo-open instead of the client, and the row fails.
    for (const char* program : {"thunderbird", "claws-mail", "balsa", "kmail", "exo-open"}) {
      desktop.InstallRecordingClient(program);
    }
    // Joined returns a new list that lives as long as the loop, so the references to path and
    // content stay valid although both parts were temporaries.
    for (const auto& [path, content] : Joined({InstalledClients(), row.tree})) {
      fs::create_directories((desktop.root() / path).parent_path());
      WriteFile(desktop.root() / path, content);
    }
    // The request names report.pdf without a folder, and the expected arguments hold its full path
    // under the work folder.
    WriteFile(desktop.root() / "work/report.pdf", "report");
    ProgramStart start = desktop.Start({"to:ann@example.com", "sub:Report", "att:report.pdf"},
                                       SandboxDisplay::kOffscreen);
    // One folder in each list replaces the usual system folders, so mail clients installed on the
    // machine that runs the test cannot change the result.
    start.environment["XDG_CONFIG_DIRS"] = desktop.Root() + "/" + kSystemConfig;
    start.environment["XDG_DATA_DIRS"] = desktop.Root() + "/" + kSystemData;
    start.environment["XDG_CURRENT_DESKTOP"] = row.desktop;
    // A route that shows a box would wait for a click that never comes: it ends here instead.
    start.arguments.insert(start.arguments.begin(), {"20", start.program});
    // Must follow the insertion above, which still needs the old program. The command becomes
    // "timeout 20", then the built program and its own arguments; the other way round, timeout
    // would be told to start itself.
    start.program = "/usr/bin/timeout";

    ProgramRun run = RunProgram(start);

    // The timeout command passes on the exit status of the program it ran, but returns 124 when
    // the 20 seconds are over, so a run that hangs fails here.
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    std::optional<Recording> recording = desktop.WaitForRecording();
    // A fatal assertion would end the whole test at this row; adding a failure and going on lets
    // the other desktops still be checked.
    if (!recording) {
      ADD_FAILURE() << "no client was started";
      continue;
    }
    std::vector<std::string> arguments = recording->arguments;
    for (std::string& argument : arguments) {
      for (auto at = argument.find(desktop.Work()); at != std::string::npos;
           at = argument.find(desktop.Work())) {
        argument.replace(at, desktop.Work().size(), kWork);
      }
    }
    EXPECT_EQ(recording->program, row.program);
    EXPECT_EQ(arguments, row.arguments);
  }
}

// The files of a tree in memory, and the programs on PATH.
class FakeFiles {
 public:
  explicit FakeFiles(std::map<std::string, std::string> files, std::set<std::string> programs = {})
      : files_(std::move(files)), programs_(std::move(programs)) {}
  // The returned function holds a pointer to this object, not a copy of the map, so the object
  // must outlive it. The same goes for Finder.
  ReadFileFunction Reader() const {
    return [this](const std::string& path) -> std::optional<std::string> {
      // Paths are compared as plain text: "/usr/share//a" would not find "/usr/share/a". A path
      // not in the map reads as nullopt, which differs from an empty file.
      auto file = files_.find(path);
      if (file == files_.end()) return std::nullopt;
      return file->second;
    };
  }
  FindProgramFunction Finder() const {
    return [this](const std::string& name) { return programs_.contains(name); };
  }

 private:
  std::map<std::string, std::string> files_;
  std::set<std::string> programs_;
};

// Every folder has a path of its own and the lists run from strongest to weakest, so a row can
// place rival files at any two levels and see which wins.
const XdgFolders kFolders{
    "/home/config", {"/etc/site", "/etc/xdg"}, "/home/data", {"/usr/local/share", "/usr/share"}};

TEST(XfceMailReader, FollowsXfcesOwnPrecedence) {
  // One list ends in a semicolon and the other does not; both forms have to be read.
  const std::string claws = XfceHelper("Claws Mail", "claws-mail;sylpheed-claws");
  const std::string thunderbird = XfceHelper("Thunderbird", "thunderbird;icedove;");
  struct Row {
    const char* label;
    std::map<std::string, std::string> files;
    std::set<std::string> programs;
    // The program found on PATH, not the helper's id, or nullopt when Xfce's files lead to no
    // usable one.
    std::optional<std::string> expected;
  };
  // In "the first binary on PATH" the helper lists claws-mail, then sylpheed-claws; only the
  // second is installed, so it is the answer. In "no binary on PATH" Thunderbird is installed but
  // not chosen, so the result is nullopt and not some other client.
  const Row rows[] = {
      {"the user's helpers.rc over the system's",
       {{"/home/config/xfce4/helpers.rc", "MailReader=sylpheed-claws\n"},
        {"/etc/xdg/xfce4/helpers.rc", "MailReader=thunderbird\n"},
        {"/usr/share/xfce4/helpers/sylpheed-claws.desktop", claws},
        {"/usr/share/xfce4/helpers/thunderbird.desktop", thunderbird}},
       {"claws-mail", "thunderbird"},
       "claws-mail"},
      {"a user's helpers.rc without MailReader leaves the system's",
       {{"/home/config/xfce4/helpers.rc", "WebBrowser=firefox\n"},
        {"/etc/xdg/xfce4/helpers.rc", "MailReader=thunderbird\n"},
        {"/usr/share/xfce4/helpers/thunderbird.desktop", thunderbird}},
       {"claws-mail", "thunderbird"},
       "thunderbird"},
      {"config dirs in their order",
       {{"/etc/site/xfce4/helpers.rc", "MailReader=sylpheed-claws\n"},
        {"/etc/xdg/xfce4/helpers.rc", "MailReader=thunderbird\n"},
        {"/usr/share/xfce4/helpers/sylpheed-claws.desktop", claws}},
       {"claws-mail", "thunderbird"},
       "claws-mail"},
      {"the user's helper entry over the system's",
       {{"/etc/xdg/xfce4/helpers.rc", "MailReader=thunderbird\n"},
        {"/home/data/xfce4/helpers/thunderbird.desktop", XfceHelper("Mine", "icedove")},
        {"/usr/share/xfce4/helpers/thunderbird.desktop", thunderbird}},
       {"icedove", "thunderbird"},
       "icedove"},
      {"the first binary on PATH",
       {{"/etc/xdg/xfce4/helpers.rc", "MailReader=sylpheed-claws\n"},
        {"/usr/local/share/xfce4/helpers/sylpheed-claws.desktop", claws}},
       {"sylpheed-claws"},
       "sylpheed-claws"},
      {"no binary on PATH",
       {{"/etc/xdg/xfce4/helpers.rc", "MailReader=sylpheed-claws\n"},
        {"/usr/share/xfce4/helpers/sylpheed-claws.desktop", claws}},
       {"thunderbird"},
       std::nullopt},
      {"a helper of another category",
       {{"/etc/xdg/xfce4/helpers.rc", "MailReader=firefox\n"},
        {"/usr/share/xfce4/helpers/firefox.desktop",
         "[Desktop Entry]\nType=X-XFCE-Helper\nX-XFCE-Category=WebBrowser\n"
         "X-XFCE-Binaries=firefox\n"}},
       {"firefox"},
       std::nullopt},
      {"a helper id that is a path",
       {{"/etc/xdg/xfce4/helpers.rc", "MailReader=../../applications/x\n"}},
       {},
       std::nullopt},
      {"no helpers.rc", {}, {"thunderbird"}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    FakeFiles files(row.files, row.programs);
    EXPECT_EQ(XfceMailReader(kFolders, files.Reader(), files.Finder()), row.expected);
  }
}

// Either sign is enough. The two known entry ids count even with an ordinary command, and an
// unknown id counts when its command launches MailReader. The browser case shows that exo-open
// alone is not enough: the category must match too.
TEST(XfceMailReader, KnowsTheWrapperByItsEntryOrItsCommand) {
  const std::vector<std::string> exoOpen = {"exo-open", "--launch", "MailReader", "%u"};
  const std::vector<std::string> claws = {"claws-mail", "%u"};
  EXPECT_TRUE(IsXfceMailReaderWrapper("xfce4-mail-reader.desktop", claws));
  EXPECT_TRUE(IsXfceMailReaderWrapper("exo-mail-reader.desktop", claws));
  EXPECT_TRUE(IsXfceMailReaderWrapper("my-mail.desktop", exoOpen));
  EXPECT_FALSE(IsXfceMailReaderWrapper("claws-mail.desktop", claws));
  EXPECT_FALSE(IsXfceMailReaderWrapper(
      "browser.desktop", std::vector<std::string>{"exo-open", "--launch", "WebBrowser", "%u"}));
}

// Four folders times three names give twelve paths. "KDE:Plasma" is split at the colon and
// lowercased, and the plain name comes last in each folder. Only data folders get "applications"
// added. The slash that ends "/usr/share/" is kept, hence the double one, and the comparison is
// exact.
TEST(MimeappsFiles, ListsGlibsOrderWithEachDesktopsOwnFileFirst) {
  EXPECT_EQ(MimeappsFiles(XdgFolders{"/h/c", {"/etc/xdg"}, "/h/d", {"/usr/share/"}}, "KDE:Plasma"),
            (std::vector<std::string>{
                "/h/c/kde-mimeapps.list",
                "/h/c/plasma-mimeapps.list",
                "/h/c/mimeapps.list",
                "/etc/xdg/kde-mimeapps.list",
                "/etc/xdg/plasma-mimeapps.list",
                "/etc/xdg/mimeapps.list",
                "/h/d/applications/kde-mimeapps.list",
                "/h/d/applications/plasma-mimeapps.list",
                "/h/d/applications/mimeapps.list",
                "/usr/share//applications/kde-mimeapps.list",
                "/usr/share//applications/plasma-mimeapps.list",
                "/usr/share//applications/mimeapps.list",
            }));
}

TEST(KdePreferredHandler, RanksAddedAssociationsThenInitialPreference) {
  // The number is the entry's InitialPreference. Balsa stands first among the three that have 1,
  // so it wins that tie once KMail is taken away.
  const std::vector<HandlerOffer> offers = {{"balsa-mailto-handler.desktop", 1},
                                            {"claws-mail.desktop", 1},
                                            {"org.kde.kmail2.desktop", 10},
                                            {"thunderbird.desktop", 1}};
  auto added = [](const std::string& ids) {
    return "[Added Associations]\nx-scheme-handler/mailto=" + ids + "\n";
  };
  struct Row {
    const char* label;
    // Strongest first, the order MimeappsFiles gives.
    std::vector<MimeappsFile> files;
    std::optional<std::string> expected;
  };
  // KMail's 10 wins only while no installed handler is an added association. With
  // "gone.desktop;thunderbird.desktop;" the first id matches no offer and is passed over, so
  // Thunderbird wins although its preference is 1.
  const Row rows[] = {
      {"InitialPreference alone", {}, "org.kde.kmail2.desktop"},
      {"an added association over InitialPreference",
       {{"/h/c/mimeapps.list", added("thunderbird.desktop;")}},
       "thunderbird.desktop"},
      {"the first of a file's added associations",
       {{"/h/c/mimeapps.list", added("claws-mail.desktop;thunderbird.desktop;")}},
       "claws-mail.desktop"},
      {"an entry KDE does not have takes no rank",
       {{"/h/c/mimeapps.list", added("gone.desktop;thunderbird.desktop;")}},
       "thunderbird.desktop"},
      {"the user's file over the system's",
       {{"/h/c/mimeapps.list", added("claws-mail.desktop;")},
        {"/usr/share/applications/mimeapps.list", added("thunderbird.desktop;")}},
       "claws-mail.desktop"},
      {"a removed association takes the handler away",
       {{"/h/c/mimeapps.list",
         "[Removed Associations]\nx-scheme-handler/mailto=org.kde.kmail2.desktop;\n"}},
       "balsa-mailto-handler.desktop"},
      {"a desktop's own file adds no association",
       {{"/h/c/kde-mimeapps.list", added("thunderbird.desktop;")}},
       "org.kde.kmail2.desktop"},
      {"a default naming what is not installed: added associations still rank",
       {{"/h/c/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=gone.desktop\n" +
                                   added("claws-mail.desktop;")}},
       "claws-mail.desktop"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(KdePreferredHandler(row.files, offers), row.expected);
  }
  // Without offers there is nothing to rank, which must give nullopt and not an empty id.
  EXPECT_EQ(KdePreferredHandler({}, {}), std::nullopt);
}

// Each id in a default's list counts, not just the first, so kmail.desktop is declared too. Claws
// Mail is only an added association and Balsa a default for another type, so neither is.
TEST(IsDeclaredDefault, OnlyADefaultApplicationsEntryForMailto) {
  const std::vector<MimeappsFile> files = {
      {"/h/c/kde-mimeapps.list",
       "[Default Applications]\nx-scheme-handler/mailto=thunderbird.desktop;kmail.desktop\n"},
      {"/h/c/mimeapps.list",
       "[Added Associations]\nx-scheme-handler/mailto=claws-mail.desktop;\n"
       "[Default Applications]\ntext/html=balsa.desktop\n"},
  };
  EXPECT_TRUE(IsDeclaredDefault(files, "thunderbird.desktop"));
  EXPECT_TRUE(IsDeclaredDefault(files, "kmail.desktop"));
  EXPECT_FALSE(IsDeclaredDefault(files, "claws-mail.desktop"));
  EXPECT_FALSE(IsDeclaredDefault(files, "balsa.desktop"));
}

// An empty group name means the lines before the first header. Blanks around the equals sign are
// dropped, Name[de] is not taken for Name, and a key of one group is not found through another.
TEST(KeyFileValue, ReadsTheKeyOfItsGroup) {
  const std::string content =
      "# comment\nMailReader = thunderbird\n[Desktop Entry]\nName=Claws\nName[de]=X\n"
      "[Other]\nName=Other\n";
  EXPECT_EQ(KeyFileValue(content, "", "MailReader"), "thunderbird");
  EXPECT_EQ(KeyFileValue(content, "Desktop Entry", "Name"), "Claws");
  EXPECT_EQ(KeyFileValue(content, "Other", "Name"), "Other");
  EXPECT_EQ(KeyFileValue(content, "Desktop Entry", "MailReader"), std::nullopt);
  // Blanks around an id are trimmed and the empty items left by ";;" and the final semicolon are
  // dropped, leaving two ids.
  EXPECT_EQ(KeyFileList(" a.desktop;;b.desktop ;"),
            (std::vector<std::string>{"a.desktop", "b.desktop"}));
  // Names are matched whole and without regard to case against each part between colons; an empty
  // session matches no desktop.
  EXPECT_TRUE(SessionIs("ubuntu:GNOME", "gnome"));
  EXPECT_TRUE(SessionIs("XFCE", "XFCE"));
  EXPECT_FALSE(SessionIs("X-Cinnamon", "XFCE"));
  EXPECT_FALSE(SessionIs("", "KDE"));
}

}  // namespace
}  // namespace mailprep
