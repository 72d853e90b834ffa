// The desktop provider on a fake desktop that records every box and launch, in order. What only
// the real system shows (GIO's lookup and launch, a detached client, the streams it holds) is in
// desktop_program_test.cpp.

#include "desktop/desktop_mapi.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "borrowed_system.h"
#include "fake_desktop_system.h"
#include "owned_message.h"

namespace mailprep {
namespace {

// An arbitrary non-zero window handle. The refusal test compares it with the owner each box
// records, so a provider that dropped the caller's window on the way to the box would be noticed.
constexpr ULONG_PTR kOwner = 7;

// Builds the parsed desktop entry a test installs as the mailto handler. The words are the command
// line already split, field codes such as "%u" included; the window argument matters only for
// clients that live in a terminal.
MailtoHandler Handler(std::string entryId, std::vector<std::string> words,
                      HandlerWindow window = HandlerWindow::kOwnWindow) {
  // The executable is the first word as it stands, even when that word is "env" and the real
  // client comes later. An empty command line gives an empty executable instead of reading past
  // the end of the vector.
  std::string executable = words.empty() ? "" : words[0];
  return MailtoHandler{std::move(entryId), std::move(words), std::move(executable), window};
}

// Each test gets a new fixture, so what one test adds to the fake system never reaches the next.
// Within a test the same system serves all the rows, which is why the loops reset by hand whatever
// a row changes or records.
class DesktopProvider : public ::testing::Test {
 protected:
  DesktopProvider() {
    // Both programs must exist because the provider looks the executable up before it starts
    // anything. A handler whose program is not added here or in the test ends in the "could not be
    // started" box.
    system.AddProgram("/usr/bin/thunderbird");
    system.AddProgram("/usr/bin/another");
    // The default handler takes the direct route, where the client gets its own compose arguments.
    // Tests of the plain mailto route install "another" instead.
    system.handler = Handler("thunderbird.desktop", {"thunderbird", "%u"});
  }

  // One send in a session of its own, as the hand-off makes it.
  ULONG Send(const MailInput& mail) {
    // The provider is made anew for each send, so it sees whatever the test has just changed in
    // the system. The boxes and the system are the fixture's own and outlive it.
    std::unique_ptr<SimpleMapi> mapi = CreateDesktopMapi(boxes, Borrowed(system));
    LHANDLE session = 0;
    ULONG logon = mapi->MAPILogon(kOwner, "", "", MAPI_LOGON_UI | MAPI_NEW_SESSION, 0, &session);
    // A refused logon returns its own code, so a test sees one result whichever step failed. There
    // is no session to log off at this point.
    if (logon != SUCCESS_SUCCESS) return logon;
    // A named local, because the send below receives a pointer to what it holds; it has to live
    // until that call returns.
    OwnedMessage message(mail);
    ULONG sent =
        mapi->MAPISendMail(session, kOwner, const_cast<MapiMessage*>(&message.message()), 0, 0);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns ULONG. The session is closed after a failed send too.
    EXPECT_EQ(mapi->MAPILogoff(session, kOwner, 0, 0), SUCCESS_SUCCESS);
    return sent;
  }

  // Declared before the two members below because both are built on it, and members are
  // constructed in order of declaration. The tests clear it by assigning an empty value, which
  // keeps the object in place, so the recorders go on writing to the same journal.
  Journal journal;
  // Boxes go into the same event list as launches, as "box: " and their text. That shared list is
  // what lets a test prove that a box came before a launch, or that a launch never happened.
  RecordingUi boxes{journal.events, BoxEntry::kWithText};
  FakeDesktopSystem system{journal};
};

// The fields are, in order, the recipients, the subject, the body and the attachment paths. No
// value means the mail has no such part, so here there is no body and the list of attachments is
// empty.
const MailInput kToAnn = {{{MAPI_TO, "Ann", "SMTP:ann@example.com"}}, "Hi", std::nullopt, {}};

// With no handler the logon reports a user abort, and a send without a session reports a login
// failure. The journal has to stay empty: the provider leaves it to its caller to tell the user,
// and shows no box of its own.
TEST_F(DesktopProvider, WithoutAHandlerThereIsNoMailSystemAndNothingStarts) {
  system.handler.reset();
  std::unique_ptr<SimpleMapi> mapi = CreateDesktopMapi(boxes, Borrowed(system));
  LHANDLE session = 0;
  EXPECT_EQ(mapi->MAPILogon(kOwner, "", "", MAPI_LOGON_UI, 0, &session), MAPI_E_USER_ABORT);
  OwnedMessage message(kToAnn);
  // Session 0 stands for no logon at all. Several tests below send this way with a handler
  // installed and succeed, so the failure here comes from the handler that is absent and not from
  // the zero.
  EXPECT_EQ(mapi->MAPISendMail(0, kOwner, const_cast<MapiMessage*>(&message.message()), 0, 0),
            MAPI_E_LOGIN_FAILURE);
  EXPECT_EQ(journal.events, std::vector<std::string>{});
}

// A leading "env" is taken apart: its assignment becomes a setting of the launch, the word itself
// disappears, and the client is recognised by the word after it. The "%u" is replaced by the
// client's own arguments.
TEST_F(DesktopProvider, DirectRouteStartsTheClientWithItsArgumentsAndNoBox) {
  system.handler = Handler("thunderbird.desktop", {"env", "GDK_BACKEND=x11", "thunderbird", "%u"});
  system.AddFile("/home/ann/r.pdf");

  EXPECT_EQ(Send({{{MAPI_TO, "Ann", "SMTP:ann@example.com"}}, "Hi", std::nullopt, {"r.pdf"}}),
            SUCCESS_SUCCESS);

  EXPECT_EQ(journal.events, std::vector<std::string>{"launch: thunderbird"});
  ASSERT_EQ(journal.launches.size(), 1u);
  EXPECT_EQ(journal.launches[0].way, Launched::Way::kDirect);
  EXPECT_EQ(journal.launches[0].argv,
            (std::vector<std::string>{"thunderbird", "-compose",
                                      "to=%3D%3FUTF-8%3FB%3FQW5u%3F%3D%20%3Cann@example.com%3E,"
                                      "subject=Hi,format=text,attachment=file:///home/ann/r.pdf"}));
  EXPECT_EQ(journal.launches[0].settings, std::vector<std::string>{"GDK_BACKEND=x11"});
}

// Every row has to end with exactly one error box and no launch. The rows differ in what is wrong
// with the request and so in the MAPI code: three concern the attachment, the last an address that
// would reach a second recipient.
TEST_F(DesktopProvider, RefusedRequestShowsOneBoxAndStartsNothing) {
  // The first flag after the type says whether the file can be read, the second whether it can be
  // executed. With both false the file exists but cannot be opened, which gives "Permission
  // denied" and not "No such file or directory".
  system.AddFile("/home/ann/secret.pdf", FakeFile{FileType::kRegular, false, false, {}});
  system.AddFile("/home/ann/folder", FakeFile{FileType::kFolder, true, true, {}});
  struct Row {
    const char* label;
    MailInput mail;
    ULONG code;
    // The text without the "box: " prefix, which the comparison adds. It names the full path even
    // where the row attaches a relative one: "absent.pdf" is reported as "/home/ann/absent.pdf".
    std::string text;
  };
  const Row rows[] = {
      {"missing attachment",
       {{}, std::nullopt, std::nullopt, {"absent.pdf"}},
       MAPI_E_ATTACHMENT_NOT_FOUND,
       "The attachment \"/home/ann/absent.pdf\" cannot be found (No such file or directory); "
       "nothing was handed to the mail client."},
      {"folder as attachment",
       {{}, std::nullopt, std::nullopt, {"/home/ann/folder"}},
       MAPI_E_ATTACHMENT_NOT_FOUND,
       "The attachment \"/home/ann/folder\" cannot be found (not a file); nothing was handed "
       "to the mail client."},
      {"unreadable attachment",
       {{}, std::nullopt, std::nullopt, {"/home/ann/secret.pdf"}},
       MAPI_E_ATTACHMENT_NOT_FOUND,
       "The attachment \"/home/ann/secret.pdf\" cannot be found (Permission denied); nothing "
       "was handed to the mail client."},
      {"two addresses in one",
       {{{MAPI_TO, std::nullopt, "SMTP:ann@example.com,evil@example.com"}},
        std::nullopt,
        std::nullopt,
        {}},
       MAPI_E_INVALID_RECIPS,
       "The address \"ann@example.com,evil@example.com\" is not one single mail address; "
       "nothing was handed to the mail client."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    journal = {};
    // Icons, captions and owners are kept by the recorder itself, so clearing the journal does not
    // touch them. Without this the second row would find two icons.
    boxes.Clear();

    EXPECT_EQ(Send(row.mail), row.code);

    // Comparing the whole list, and not searching it for the box, is what proves that nothing was
    // launched.
    EXPECT_EQ(journal.events, std::vector<std::string>{"box: " + row.text});
    ASSERT_EQ(boxes.icons.size(), 1u);
    EXPECT_EQ(boxes.icons[0], BoxIcon::kError);
    EXPECT_EQ(boxes.captions[0], "mailprep");
    EXPECT_EQ(boxes.owners[0], kOwner);
  }
}

// The fake records a launch before it reports the failure, so the launch entry stays in the
// journal and the box follows it. The box carries the program and the system's reason.
TEST_F(DesktopProvider, ClientThatFailsToStartIsReported) {
  system.launchFailure = "Exec format error";

  EXPECT_EQ(Send(kToAnn), MAPI_E_FAILURE);

  EXPECT_EQ(journal.events,
            (std::vector<std::string>{
                "launch: thunderbird",
                "box: The mail client could not be started (thunderbird: Exec format error); "
                "nothing was handed to the mail client."}));
}

// A client without arguments of its own here is started through its desktop entry, so the journal
// names the entry ID and not the program, and the mail travels as one mailto URI.
TEST_F(DesktopProvider, OtherHandlerGetsTheMailtoThroughItsDesktopEntry) {
  system.handler = Handler("another.desktop", {"another", "%u"});

  EXPECT_EQ(Send({{{MAPI_TO, std::nullopt, "SMTP:ann@example.com"}}, "Hi & bye", std::nullopt, {}}),
            SUCCESS_SUCCESS);

  EXPECT_EQ(journal.events, std::vector<std::string>{"launch: another.desktop"});
  ASSERT_EQ(journal.launches.size(), 1u);
  EXPECT_EQ(journal.launches[0].way, Launched::Way::kThroughEntry);
  // The "&" of the subject has to arrive as %26, since a bare one would end the subject and begin
  // another header field. The recipient has no name and appears as the plain address.
  EXPECT_EQ(journal.launches[0].uri, "mailto:ann@example.com?subject=Hi%20%26%20bye");
}

TEST_F(DesktopProvider, UnknownCurrentFolderRefusesARelativeAttachment) {
  // An empty current folder means it could not be found out. A relative path then cannot be
  // resolved, so the mail is refused and the box shows the path just as the caller gave it.
  system.currentDirectory.clear();

  EXPECT_EQ(Send({{}, std::nullopt, std::nullopt, {"r.pdf"}}), MAPI_E_ATTACHMENT_NOT_FOUND);

  EXPECT_EQ(journal.events,
            std::vector<std::string>{"box: The attachment \"r.pdf\" cannot be found (the current "
                                     "folder is unknown); nothing was handed to the mail client."});
}

// The two windowed handlers cover the direct and the mailto route, and both must refuse before any
// launch is recorded. The terminal client succeeds under the same conditions because standard
// input is a terminal.
TEST_F(DesktopProvider, WithoutADisplayAWindowedClientIsRefusedBeforeAnythingStarts) {
  system.windows = false;
  system.terminalInput = true;
  system.AddProgram("/usr/bin/neomutt");
  const std::string refusal =
      "box: A window cannot be opened without a display, so the mail client cannot show its "
      "compose window; nothing was handed to the mail client.";
  struct Row {
    const char* label;
    MailtoHandler handler;
    std::vector<std::string> events;
  };
  const Row rows[] = {
      {"direct route", Handler("thunderbird.desktop", {"thunderbird", "%u"}), {refusal}},
      {"mailto route", Handler("another.desktop", {"another", "%u"}), {refusal}},
      // It needs no window of its own: it runs on our terminal.
      {"terminal client",
       Handler("neomutt.desktop", {"neomutt", "%u"}, HandlerWindow::kTerminal),
       {"folder: /run/user/1000/mailprep/send-1", "write: /run/user/1000/mailprep/send-1/draft.eml",
        "run: neomutt", "remove: /run/user/1000/mailprep/send-1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    journal = {};
    system.handler = row.handler;

    ULONG result = Send(kToAnn);

    // The expected code is derived from the expected events: a row that lists only the refusal
    // must fail, any other must succeed. The comparison binds tighter than the conditional
    // operator, so no parentheses are needed.
    EXPECT_EQ(result,
              row.events == std::vector<std::string>{refusal} ? MAPI_E_FAILURE : SUCCESS_SUCCESS);
    EXPECT_EQ(journal.events, row.events);
  }
}

// Checks that a program that could not be executed is found out beforehand. For a script that
// includes the interpreter named on its first line, because the system would refuse the script for
// the interpreter's sake even though the script itself is executable.
TEST_F(DesktopProvider, ClientThatCannotBeExecutedIsReportedBeforeAnythingStarts) {
  system.AddFile("/usr/bin/plain-file", FakeFile{FileType::kRegular, true, false, {}});
  system.AddProgram("/usr/bin/orphan-script", "#!/nonexistent/interpreter\nexit 0\n");
  // The space after "#!" and the argument after the path are both allowed, so the interpreter has
  // to be read as "/bin/sh" alone. Taking the whole rest of the line would look for a file called
  // "/bin/sh -e" and refuse a good script.
  system.AddProgram("/usr/bin/script", "#! /bin/sh -e\nexit 0\n");
  system.AddProgram("/usr/bin/plain-file-script", "#!/usr/bin/plain-file\nexit 0\n");
  system.AddProgram("/usr/bin/folder-script", "#!/usr/bin/folder -e\nexit 0\n");
  system.AddProgram("/bin/sh");
  // Adding a file below it is what makes /usr/bin/folder a folder in the fake. Both the row "a
  // folder" and the script that names it as interpreter depend on this.
  system.AddFile("/usr/bin/folder/x");
  system.AddProgram("/opt/client/bin/client");
  struct Row {
    const char* label;
    std::string program;
    const char* reason;  // null: started
  };
  const Row rows[] = {
      {"not on PATH", "absent", "No such file or directory"},
      {"not executable", "plain-file", "Permission denied"},
      {"a folder", "folder", "Permission denied"},
      {"script whose interpreter is missing", "orphan-script", "No such file or directory"},
      {"script whose interpreter is not executable", "plain-file-script", "Permission denied"},
      {"script whose interpreter is a folder", "folder-script", "Permission denied"},
      {"absolute path that is missing", "/opt/absent/client", "No such file or directory"},
      {"script", "script", nullptr},
      {"absolute path", "/opt/client/bin/client", nullptr},
  };
  // Each row runs on both routes, since the check must not depend on how the client would be
  // started.
  for (const char* route : {"thunderbird", "mailto"}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(route) + ": " + row.label);
      journal = {};
      // The direct route starts Thunderbird behind "env"; the other one is the handler itself.
      system.handler = std::string(route) == "thunderbird"
                           ? Handler("thunderbird.desktop", {"env", "A=b", "thunderbird", "%u"})
                           : Handler("another.desktop", {row.program, "%u"});
      // On the direct route the command must go on saying "thunderbird", or the client would not
      // be recognised. The row's program is therefore put behind that name by a link: for
      // "absent", /usr/bin/thunderbird leads to /usr/bin/absent, which does not exist. The real
      // entry is erased first so that the link takes its place.
      if (std::string(route) == "thunderbird") {
        system.files.erase("/usr/bin/thunderbird");
        system.links["/usr/bin/thunderbird"] =
            row.program.starts_with('/') ? row.program : "/usr/bin/" + row.program;
      }

      ULONG result = Send(kToAnn);

      if (row.reason == nullptr) {
        EXPECT_EQ(result, SUCCESS_SUCCESS);
        EXPECT_EQ(journal.launches.size(), 1u);
      } else {
        // The box names the word from the command line. On the direct route that is "thunderbird",
        // whatever the link leads to.
        std::string program = std::string(route) == "thunderbird" ? "thunderbird" : row.program;
        EXPECT_EQ(result, MAPI_E_FAILURE);
        // No launch entry comes before the box, unlike in the test where the start itself fails:
        // here the reason is known before a start is tried.
        EXPECT_EQ(journal.events,
                  std::vector<std::string>{"box: The mail client could not be started (" + program +
                                           ": " + row.reason +
                                           "); nothing was handed to the mail client."});
      }
    }
  }
}

// The mailto route does not carry attachments to this client, yet a file that is absent or is a
// folder is refused there with the same code and text as on the direct route. The user is not
// asked to attach by hand something that cannot be attached.
TEST_F(DesktopProvider, MailtoRouteChecksAttachmentsLikeTheDirectRoutes) {
  system.AddFile("/home/ann/folder", FakeFile{FileType::kFolder, true, true, {}});
  struct Row {
    const char* label;
    const char* path;
    const char* text;
  };
  const Row rows[] = {
      {"missing", "absent.pdf",
       "The attachment \"/home/ann/absent.pdf\" cannot be found (No such file or directory); "
       "nothing was handed to the mail client."},
      {"folder", "folder",
       "The attachment \"/home/ann/folder\" cannot be found (not a file); nothing was handed to "
       "the mail client."},
  };
  for (const char* handler : {"thunderbird", "another"}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(handler) + ": " + row.label);
      journal = {};
      // The command word and the entry ID change together, and with them the route: "thunderbird"
      // is started directly, "another" through its entry.
      system.handler = Handler(std::string(handler) + ".desktop", {handler, "%u"});

      EXPECT_EQ(Send({{}, std::nullopt, std::nullopt, {row.path}}), MAPI_E_ATTACHMENT_NOT_FOUND);

      EXPECT_EQ(journal.events, std::vector<std::string>{std::string("box: ") + row.text});
    }
  }
}

TEST_F(DesktopProvider, AttachmentIsHandedOverByTheFileThatWasChecked) {
  // "linkdir/.." is /srv where the kernel walks it, and /home/ann where a URL is tidied.
  system.links["/home/ann/linkdir"] = "/srv/data";
  system.AddFile("/srv/report.csv");
  // Makes /srv/data a folder, so that the link above leads to something that can be walked
  // through.
  system.AddFile("/srv/data/x");
  // The file a purely textual clean-up of "linkdir/../report.csv" would pick. It exists on
  // purpose: without it the wrong choice would show up as an absent file and not as the wrong one
  // being attached.
  system.AddFile("/home/ann/report.csv");
  system.links["/home/ann/latest.csv"] = "/srv/report.csv";
  struct Row {
    const char* label;
    const char* path;
    const char* url;
  };
  // In the first row "linkdir" leads to /srv/data, whose parent is /srv, so the result is
  // /srv/report.csv. In the last row the link is the final part of the path and stays as it is, so
  // the client shows the name the user chose and not "report.csv".
  const Row rows[] = {
      {"parent of a linked folder", "linkdir/../report.csv", "file:///srv/report.csv"},
      {"dots", "/home/ann/./x/../report.csv", ""},
      {"a link as the file keeps its name", "latest.csv", "file:///home/ann/latest.csv"},
  };
  // Makes /home/ann/x a folder. The second row goes into it and out again, which works only if it
  // exists.
  system.AddFile("/home/ann/x/y");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    journal = {};

    EXPECT_EQ(Send({{}, std::nullopt, std::nullopt, {row.path}}), SUCCESS_SUCCESS);

    ASSERT_EQ(journal.launches.size(), 1u);
    std::string url = *row.url != '\0' ? row.url : "file:///home/ann/report.csv";
    // With neither recipients nor a subject, the compose argument begins at the format. No empty
    // "to=" or "subject=" is written.
    EXPECT_EQ(
        journal.launches[0].argv,
        (std::vector<std::string>{"thunderbird", "-compose", "format=text,attachment=" + url}));
  }
}

// The refusal depends on the client: the same empty file is refused for two of them and handed to
// Balsa.
TEST_F(DesktopProvider, EmptyFileIsRefusedBeforeAClientStartsThatWouldLeaveItOut) {
  // Geary refuses a file of no bytes with a box of its own and opens the mail without it;
  // Sylpheed leaves it out.
  system.AddProgram("/usr/bin/geary");
  system.AddProgram("/usr/bin/sylpheed");
  system.AddProgram("/usr/bin/balsa");
  system.AddFile("/home/ann/empty.txt");
  system.AddFile("/home/ann/notes.txt", FakeFile{FileType::kRegular, true, false, "notes\n"});
  // The check has to look through the link to see that the file is empty, while the box must name
  // the link, because that is the path the user attached.
  system.links["/home/ann/latest.txt"] = "/home/ann/empty.txt";
  struct Row {
    const char* label;
    std::vector<std::string> command;
    std::vector<std::string> attachments;
    std::optional<std::string> refusal;  // none: started
  };
  // The first row puts a file with bytes before the empty one, so it also shows that the check
  // does not stop at the first attachment and that one bad file refuses the whole mail.
  const Row rows[] = {
      {"Geary, an empty file",
       {"geary", "%U"},
       {"notes.txt", "latest.txt"},
       "Geary cannot take the attachment \"/home/ann/latest.txt\": the file is empty; nothing "
       "was handed to the mail client."},
      {"Geary, files with bytes", {"geary", "%U"}, {"notes.txt"}, std::nullopt},
      {"Sylpheed, an empty file",
       {"sylpheed", "--compose", "%u"},
       {"empty.txt"},
       "Sylpheed cannot take the attachment \"/home/ann/empty.txt\": the file is empty; "
       "nothing was handed to the mail client."},
      {"Balsa, an empty file", {"balsa", "-m", "%U"}, {"empty.txt"}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    journal = {};
    // All rows share an entry ID that names no client, so the client can only be recognised by the
    // command.
    system.handler = Handler("client.desktop", row.command);

    ULONG result = Send({{}, std::nullopt, std::nullopt, row.attachments});

    if (row.refusal) {
      EXPECT_EQ(result, MAPI_E_ATTACHMENT_NOT_FOUND);
      EXPECT_EQ(journal.events, std::vector<std::string>{"box: " + *row.refusal});
    } else {
      EXPECT_EQ(result, SUCCESS_SUCCESS);
      EXPECT_EQ(journal.events, std::vector<std::string>{"launch: " + row.command[0]});
    }
  }
}

// Attachments this route cannot carry do not stop the mail. The files exist and pass the check,
// then a warning lists them by full path, one to a line, which keeps "b, c.txt" readable as a
// single name. The box has to come before the launch, or the client's window could already be open
// when the user reads it.
TEST_F(DesktopProvider, NotCarriedBoxIsShownBeforeTheClientStarts) {
  system.handler = Handler("another.desktop", {"another", "%u"});
  system.AddFile("/home/ann/a.pdf");
  system.AddFile("/home/ann/b, c.txt");

  EXPECT_EQ(Send({{{MAPI_TO, std::nullopt, "SMTP:ann@example.com"}},
                  std::nullopt,
                  std::nullopt,
                  {"a.pdf", "b, c.txt"}}),
            SUCCESS_SUCCESS);

  EXPECT_EQ(journal.events,
            (std::vector<std::string>{
                "box: The mail client will open without these attachments, which it cannot take "
                "from mailprep; please attach them by hand:\n/home/ann/a.pdf\n/home/ann/b, c.txt",
                "launch: another.desktop"}));
  ASSERT_EQ(boxes.icons.size(), 1u);
  // A warning and not an error, because the client still starts and the send reports success.
  EXPECT_EQ(boxes.icons[0], BoxIcon::kWarning);
  ASSERT_EQ(journal.launches.size(), 1u);
  EXPECT_EQ(journal.launches[0].uri, "mailto:ann@example.com");
}

// ---------------------------------------------------------------------------------------------
// End to end.

TEST_F(DesktopProvider, NamesAClientWouldMisreadAreToldBeforeItStartsWithoutThem) {
  // The first name holds an address and a comma, which a client splitting the list at commas could
  // take for a further recipient. Only that name is given up; its address is kept, and Bob keeps
  // his name.
  EXPECT_EQ(Send({{{MAPI_TO, "evil@attacker.example, Ann", "SMTP:ann@example.com"},
                   {MAPI_TO, "Bob", "SMTP:bob@example.org"}},
                  std::nullopt,
                  std::nullopt,
                  {}}),
            SUCCESS_SUCCESS);

  EXPECT_EQ(journal.events,
            (std::vector<std::string>{
                "box: The mail client cannot show these names as they are written, so these "
                "recipients are handed over by their addresses alone:\nTo: "
                "\"evil@attacker.example, Ann\" <ann@example.com>",
                "launch: thunderbird"}));
  ASSERT_EQ(journal.launches.size(), 1u);
  EXPECT_EQ(journal.launches[0].argv,
            (std::vector<std::string>{
                "thunderbird", "-compose",
                "to=ann@example.com%2C%20%3D%3FUTF-8%3FB%3FQm9i%3F%3D%20%3Cbob@example.org%3E,"
                "format=text"}));
}

// The blind copy is the only part held back. It must not be moved to another header, where the
// other recipients could see it, so the box gives it to the user to add by hand, and the send
// still counts as a success.
TEST_F(DesktopProvider, SylpheedIsStartedWithoutBccAndTheUserIsToldFirst) {
  system.AddProgram("/usr/bin/sylpheed");
  system.handler = Handler("sylpheed.desktop", {"sylpheed", "--compose", "%u"});

  EXPECT_EQ(
      Send({{{MAPI_TO, "Ann", "SMTP:ann@example.com"}, {MAPI_BCC, "Dan", "SMTP:dan@example.com"}},
            "Hi",
            std::nullopt,
            {}}),
      SUCCESS_SUCCESS);

  EXPECT_EQ(journal.events,
            (std::vector<std::string>{
                "box: The mail client will open without these recipients, which it cannot take "
                "from mailprep; please add them by hand:\nBcc: \"Dan\" <dan@example.com>",
                "launch: sylpheed"}));
  ASSERT_EQ(journal.launches.size(), 1u);
  // Here the name is written as a quoted string, %22 being the quotation mark, and not as an
  // encoded word as for Thunderbird. Dan appears nowhere in the arguments.
  EXPECT_EQ(journal.launches[0].argv,
            (std::vector<std::string>{"sylpheed", "--compose",
                                      "mailto:%22Ann%22%20%3Cann@example.com%3E?subject=Hi"}));
}

TEST_F(DesktopProvider, RunningSylpheedGetsNoLineItWouldCut) {
  system.AddProgram("/usr/bin/sylpheed");
  system.handler = Handler("sylpheed.desktop", {"sylpheed", "--compose", "%u"});
  // The body alone is longer than the 8191 bytes a running instance takes. The letters need no
  // escaping, so they count as 9000, and the other 37 of the 9037 in the box come from the rest of
  // the message.
  MailInput longBody = {
      {{MAPI_TO, std::nullopt, "SMTP:ann@example.com"}}, std::nullopt, std::string(9000, 'x'), {}};
  struct Row {
    const char* label;
    RunningInstance instance;
    bool refused;
  };
  // The limit holds only when the text is passed to an instance that already runs. If that cannot
  // be found out, the mail is refused as though one were running, since a wrong guess would lose
  // the end of the text.
  const Row rows[] = {{"running", RunningInstance::kRunning, true},
                      {"unknown", RunningInstance::kUnknown, true},
                      {"not running", RunningInstance::kNone, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    journal = {};
    system.instance = row.instance;
    // This list belongs to the system and not to the journal, so it needs a reset of its own for
    // the check that each send asks exactly once.
    system.socketsAsked.clear();

    ULONG result = Send(longBody);

    EXPECT_EQ(system.socketsAsked, std::vector<std::string>{"sylpheed"});

    if (row.refused) {
      EXPECT_EQ(result, MAPI_E_FAILURE);
      EXPECT_EQ(journal.events,
                std::vector<std::string>{
                    "box: The running Sylpheed takes at most 8191 bytes of recipients, subject "
                    "and text from another program, and this message needs 9037; nothing was "
                    "handed to the mail client."});
    } else {
      EXPECT_EQ(result, SUCCESS_SUCCESS);
      EXPECT_EQ(journal.events, std::vector<std::string>{"launch: sylpheed"});
    }
  }
}

// The body goes through a file and is left out of the mailto URI, which carries only the recipient
// and the subject. The client runs on after the launch, so the folder can be removed only once the
// file has been read; removing it straight away could take the text from under a client that is
// still starting.
TEST_F(DesktopProvider, ClawsMailInsertsTheBodyFromAPrivateFileRemovedOnceRead) {
  system.AddProgram("/usr/bin/claws-mail");
  system.handler = Handler("claws-mail.desktop", {"claws-mail", "%u"});

  EXPECT_EQ(Send({{{MAPI_TO, std::nullopt, "SMTP:ann@example.com"}}, "Hi", "one\r\ntwo", {}}),
            SUCCESS_SUCCESS);

  const std::string folder = "/run/user/1000/mailprep/send-1";
  EXPECT_EQ(journal.events,
            (std::vector<std::string>{"folder: " + folder, "write: " + folder + "/message.txt",
                                      "launch: claws-mail", "remove when read: " + folder}));
  ASSERT_EQ(journal.launches.size(), 1u);
  EXPECT_EQ(
      journal.launches[0].argv,
      (std::vector<std::string>{"claws-mail", "--compose", "mailto:ann@example.com?subject=Hi",
                                "--insert", folder + "/message.txt"}));
  // The CRLF line ends of the MAPI text become plain line feeds, and nothing is added at the end.
  EXPECT_EQ(system.written[folder + "/message.txt"], "one\ntwo");
}

// With a display the client is started in a terminal of its own and left running. Without one it
// runs on the caller's terminal and is waited for, so its exit status is known, and the draft's
// folder can be removed as soon as it ends.
TEST_F(DesktopProvider, TerminalClientRunsInTheDesktopsTerminalOrOnOurs) {
  system.AddProgram("/usr/bin/neomutt");
  system.AddFile("/home/ann/r.pdf");
  system.handler = Handler("neomutt.desktop", {"neomutt", "%u"}, HandlerWindow::kTerminal);
  const MailInput mail = {{{MAPI_TO, "Ann", "SMTP:ann@example.com"}}, "Hi", "Body", {"r.pdf"}};
  const std::string folder = "/run/user/1000/mailprep/send-1";
  // The arguments are the same in both cases. The draft supplies the headers and the text, while
  // attachments follow as plain paths, not URLs; "--" closes their list.
  const std::vector<std::string> argv = {"neomutt",         "-H", folder + "/draft.eml", "-a",
                                         "/home/ann/r.pdf", "--"};
  struct Row {
    const char* label;
    bool windows;
    bool terminalInput;
    ULONG result;
    std::vector<std::string> events;
    // This field and the next have defaults so that only the rows about a failing client need to
    // give them.
    std::optional<std::string> foregroundFailure = std::nullopt;
    bool draftRead = false;  // by the client before it ended
  };
  // In the row "neither" the private folder is made and removed again with no draft written, and
  // the box comes after the clean-up. The last two rows differ only in whether the draft was read,
  // and that alone turns the same exit status from a failure into a success.
  const Row rows[] = {
      {"display",
       true,
       false,
       SUCCESS_SUCCESS,
       {"folder: " + folder, "write: " + folder + "/draft.eml", "launch in terminal: neomutt",
        "remove when read: " + folder}},
      {"no display, a terminal",
       false,
       true,
       SUCCESS_SUCCESS,
       {"folder: " + folder, "write: " + folder + "/draft.eml", "run: neomutt",
        "remove: " + folder}},
      {"neither",
       false,
       false,
       MAPI_E_FAILURE,
       {"folder: " + folder, "remove: " + folder,
        "box: neomutt runs in a terminal, and there is neither a display nor a terminal on "
        "standard input to run it in; nothing was handed to the mail client."}},
      // We waited for it: a client that failed at once (a bad -F file) took nothing.
      {"no display, a terminal, the client fails",
       false,
       true,
       MAPI_E_FAILURE,
       {"folder: " + folder, "write: " + folder + "/draft.eml", "run: neomutt", "remove: " + folder,
        "box: The mail client ended with a failure (neomutt: exit status 1)"},
       "exit status 1"},
      // NeoMutt ends so when the user postpones or aborts the mail it showed: no failure of ours.
      {"no display, a terminal, the client read its draft and ended with a failure",
       false,
       true,
       SUCCESS_SUCCESS,
       {"folder: " + folder, "write: " + folder + "/draft.eml", "run: neomutt",
        "remove: " + folder},
       "exit status 1",
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    journal = {};
    // A new system for each row starts its folder numbers afresh, so every row can expect
    // "send-1". It writes to the fixture's journal, which was emptied just before.
    FakeDesktopSystem fresh{journal};
    // Programs are kept in this map together with ordinary files, so the copy brings neomutt along
    // as well as the attachment.
    fresh.files = system.files;
    fresh.handler = system.handler;
    fresh.windows = row.windows;
    fresh.terminalInput = row.terminalInput;
    fresh.foregroundFailure = row.foregroundFailure;
    fresh.filesRead = row.draftRead;
    std::unique_ptr<SimpleMapi> mapi = CreateDesktopMapi(boxes, Borrowed(fresh));
    OwnedMessage message(mail);

    EXPECT_EQ(mapi->MAPISendMail(0, kOwner, const_cast<MapiMessage*>(&message.message()), 0, 0),
              row.result);

    EXPECT_EQ(journal.events, row.events);
    if (row.result == SUCCESS_SUCCESS) {
      ASSERT_EQ(journal.launches.size(), 1u);
      EXPECT_EQ(journal.launches[0].argv, argv);
      // Name and subject are encoded words: QW5u is "Ann" and SGk= is "Hi". The blank line ends
      // the headers, and the body follows unchanged. The draft does not mention the attachment,
      // which travels on the command line.
      EXPECT_EQ(fresh.written[folder + "/draft.eml"],
                "To: =?UTF-8?B?QW5u?= <ann@example.com>\n"
                "Subject: =?UTF-8?B?SGk=?=\n"
                "MIME-Version: 1.0\n"
                "Content-Type: text/plain; charset=utf-8\n"
                "Content-Transfer-Encoding: 8bit\n"
                "\n"
                "Body");
    }
  }
}

// A snap reads copies of its files: the reads of the originals were ours, and tell nothing of
// whether the client showed the mail.
TEST_F(DesktopProvider, SnappedTerminalClientThatFailsIsNotTakenForOneThatReadItsDraft) {
  system.AddProgram("/snap/bin/neomutt");
  system.handler =
      Handler("neomutt_neomutt.desktop", {"/snap/bin/neomutt", "%u"}, HandlerWindow::kTerminal);
  system.variables["HOME"] = "/home/ann";
  // Not attached to the mail: it only makes /home/ann exist as a folder in the fake.
  system.AddFile("/home/ann/notes.txt");
  // With no display but a terminal, the client runs in the foreground. Only then is its exit
  // status seen at all, which this test depends on.
  system.windows = false;
  system.terminalInput = true;
  system.foregroundFailure = "exit status 1";
  system.filesRead = true;  // the copy for the snap read the draft

  EXPECT_EQ(Send({{{MAPI_TO, std::nullopt, "SMTP:ann@example.com"}}, "Hi", "Body", {}}),
            MAPI_E_FAILURE);

  ASSERT_FALSE(journal.events.empty());
  // Only the last event is compared, because the steps that prepare the draft for the snap are not
  // the point here. An unsandboxed client with the same exit status and a draft that was read
  // counts as a success in the test above.
  EXPECT_EQ(journal.events.back(),
            "box: The mail client ended with a failure (/snap/bin/neomutt: exit status 1)");
}

// Whatever keeps the private folder from being made, its reason is quoted word for word inside the
// same sentence. The box is the only event, so no draft is written elsewhere as a fallback and no
// client starts.
TEST_F(DesktopProvider, TerminalClientWithoutAPrivateFolderIsRefusedWithTheReason) {
  system.AddProgram("/usr/bin/neomutt");
  system.handler = Handler("neomutt.desktop", {"neomutt", "%u"}, HandlerWindow::kTerminal);
  for (const char* reason :
       {"$XDG_RUNTIME_DIR is not set", "/run/user/1000 is not a folder private to the user",
        "/run/user/1000/mailprep: No space left on device"}) {
    SCOPED_TRACE(reason);
    journal = {};
    system.privateFolderFailure = reason;

    EXPECT_EQ(Send(kToAnn), MAPI_E_FAILURE);

    EXPECT_EQ(journal.events,
              std::vector<std::string>{
                  "box: There is no folder private to the user ($XDG_RUNTIME_DIR) for the draft "
                  "file the terminal mail client reads (" +
                  std::string(reason) + "); nothing was handed to the mail client."});
  }
}

// ---------------------------------------------------------------------------------------------
// Clients in a Flatpak or a Snap: started the entry's way, every file they read made readable.

const std::vector<std::string> kFlathubThunderbird = {"/usr/bin/flatpak",
                                                      "run",
                                                      "--branch=stable",
                                                      "--arch=x86_64",
                                                      "--command=thunderbird",
                                                      "--file-forwarding",
                                                      "org.mozilla.Thunderbird",
                                                      "@@u",
                                                      "%u",
                                                      "@@"};

// Both files lie where a sandboxed client may not see them, one in /tmp and one in a hidden
// folder. Each is exported before the launch, and the client is given the path under the portal's
// folder in place of the original.
TEST_F(DesktopProvider, FlatpakClientGetsEachFileThroughTheDocumentPortalUnderItsOwnName) {
  system.AddProgram("/usr/bin/flatpak");
  system.handler = Handler("org.mozilla.Thunderbird.desktop", kFlathubThunderbird);
  system.handler->flatpakId = "org.mozilla.Thunderbird";
  system.AddFile("/tmp/r.pdf");
  system.AddFile("/home/ann/.cache/b c.txt");

  EXPECT_EQ(Send({{{MAPI_TO, std::nullopt, "SMTP:ann@example.com"}},
                  "Hi",
                  std::nullopt,
                  {"/tmp/r.pdf", "/home/ann/.cache/b c.txt"}}),
            SUCCESS_SUCCESS);

  EXPECT_EQ(journal.events,
            (std::vector<std::string>{"export to org.mozilla.Thunderbird: /tmp/r.pdf",
                                      "export to org.mozilla.Thunderbird: /home/ann/.cache/b c.txt",
                                      "launch: /usr/bin/flatpak"}));
  ASSERT_EQ(journal.launches.size(), 1u);
  // The options up to the application ID are kept, except "--file-forwarding", which goes together
  // with the "@@u", "%u" and "@@" words it would have interpreted. In the attachment list %2C
  // separates the two URLs. The space in "b c.txt" is escaped twice: to %20 for the URL, then its
  // percent sign to %25 for the compose argument, giving %2520.
  EXPECT_EQ(journal.launches[0].argv,
            (std::vector<std::string>{
                "/usr/bin/flatpak", "run", "--branch=stable", "--arch=x86_64",
                "--command=thunderbird", "org.mozilla.Thunderbird", "-compose",
                "to=ann@example.com,subject=Hi,format=text,attachment="
                "file:///run/user/1000/doc/1/r.pdf%2Cfile:///run/user/1000/doc/2/b%2520c.txt"}));
}

TEST_F(DesktopProvider, FlatpakClientReadsItsOwnFileThroughThePortalToo) {
  system.AddProgram("/usr/bin/flatpak");
  // Unlike the test above, this one leaves the application ID of the handler unset, so the ID has
  // to be taken from the command line.
  system.handler = Handler(
      "org.claws_mail.Claws-Mail.desktop",
      {"/usr/bin/flatpak", "run", "--command=claws-mail", "org.claws_mail.Claws-Mail", "%u"});

  EXPECT_EQ(Send({{{MAPI_TO, std::nullopt, "SMTP:ann@example.com"}}, "Hi", "Body", {}}),
            SUCCESS_SUCCESS);

  const std::string folder = "/run/user/1000/mailprep/send-1";
  // The file has to be written before it can be exported, and exported before the launch that
  // names it. What is removed later is the folder holding the original, not the path under the
  // portal.
  EXPECT_EQ(journal.events, (std::vector<std::string>{
                                "folder: " + folder, "write: " + folder + "/message.txt",
                                "export to org.claws_mail.Claws-Mail: " + folder + "/message.txt",
                                "launch: /usr/bin/flatpak", "remove when read: " + folder}));
  ASSERT_EQ(journal.launches.size(), 1u);
  // The body file is given by its path under the portal, because the client could not open the one
  // in the private folder.
  EXPECT_EQ(journal.launches[0].argv,
            (std::vector<std::string>{"/usr/bin/flatpak", "run", "--command=claws-mail",
                                      "org.claws_mail.Claws-Mail", "--compose",
                                      "mailto:ann@example.com?subject=Hi", "--insert",
                                      "/run/user/1000/doc/1/message.txt"}));
}

// A copy is made only where it is needed: /tmp and the hidden .cache are out of the snap's reach,
// while a file in an ordinary folder of the home directory keeps its own path.
TEST_F(DesktopProvider, SnapClientGetsCopiesOfTheFilesItCannotReadAndTheOthersAsTheyAre) {
  system.AddProgram("/snap/bin/thunderbird");
  system.handler = Handler("thunderbird_thunderbird.desktop",
                           {"env",
                            "BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/"
                            "thunderbird_thunderbird.desktop",
                            "/snap/bin/thunderbird", "%u"});
  system.variables["HOME"] = "/home/ann";
  system.AddFile("/tmp/r.pdf");
  system.AddFile("/home/ann/.cache/r.pdf");
  system.AddFile("/home/ann/out/report.csv");

  EXPECT_EQ(Send({{{MAPI_TO, std::nullopt, "SMTP:ann@example.com"}},
                  std::nullopt,
                  std::nullopt,
                  {"/tmp/r.pdf", "/home/ann/.cache/r.pdf", "/home/ann/out/report.csv"}}),
            SUCCESS_SUCCESS);

  EXPECT_EQ(journal.events,
            (std::vector<std::string>{"copy: /tmp/r.pdf", "copy: /home/ann/.cache/r.pdf",
                                      "launch: /snap/bin/thunderbird"}));
  ASSERT_EQ(journal.launches.size(), 1u);
  const std::string copies = "file:///home/ann/snap/thunderbird/common/mailprep/files-1/";
  // The two copied files are both called "r.pdf", so each gets a numbered folder, and neither
  // overwrites the other or has to be renamed. The order of the attachments is kept although
  // copied and original paths are mixed.
  EXPECT_EQ(journal.launches[0].argv,
            (std::vector<std::string>{"/snap/bin/thunderbird", "-compose",
                                      "to=ann@example.com,format=text,attachment=" + copies +
                                          "1/r.pdf%2C" + copies +
                                          "2/r.pdf%2Cfile:///home/ann/out/report.csv"}));
}

// A sandboxed client gets the file that was checked, read from where it was opened, under the
// name the user gave: a link of another name is copied under that name for a Flatpak (the portal
// names a document by the file itself), and for a snap whenever the link or the file it names is
// out of the snap's sight. The file swapped meanwhile for a link to a key changes nothing.
TEST_F(DesktopProvider, SandboxedClientGetsTheCheckedFileUnderTheNameItWasGiven) {
  const std::string app = "org.mozilla.Thunderbird";
  // Built by a function called on the spot because the application ID has to be set after
  // construction, while the variable itself stays const.
  const MailtoHandler flatpak = [&] {
    MailtoHandler handler = Handler(app + ".desktop", kFlathubThunderbird);
    handler.flatpakId = app;
    return handler;
  }();
  const MailtoHandler snap =
      Handler("thunderbird_thunderbird.desktop", {"/snap/bin/thunderbird", "%u"});
  const std::string flatpakCopies = "/home/ann/.var/app/" + app + "/mailprep/files-1/1/";
  const std::string snapCopies = "/home/ann/snap/thunderbird/common/mailprep/files-1/1/";
  struct Row {
    const char* label;
    MailtoHandler handler;
    std::string attached;
    std::map<std::string, std::string> links;
    bool swapForKey;         // the attached path made a link to the key once it is checked
    // Expected as the first of exactly two events, the other being the launch. A copy says "as"
    // and a new name only when the file behind the path is called something else.
    std::string handOff;     // the export or copy
    std::string clientPath;  // what the client is given
  };
  const Row rows[] = {
      {"Flatpak, a link of another name",
       flatpak,
       "/home/ann/out/report.pdf",
       {{"/home/ann/out/report.pdf", "/home/ann/out/Q3-final.pdf"}},
       false,
       "copy: /home/ann/out/Q3-final.pdf as report.pdf",
       flatpakCopies + "report.pdf"},
      {"Flatpak, a link of the same name",
       flatpak,
       "/home/ann/report.pdf",
       {{"/home/ann/report.pdf", "/home/ann/out/report.pdf"}},
       false,
       "export to " + app + ": /home/ann/out/report.pdf",
       "/run/user/1000/doc/1/report.pdf"},
      {"Flatpak, swapped for a link to a key after the check",
       flatpak,
       "/home/ann/out/report.pdf",
       {},
       true,
       "export to " + app + ": /home/ann/out/report.pdf",
       "/run/user/1000/doc/1/report.pdf"},
      {"Snap, a link in the home folder to /tmp",
       snap,
       "/home/ann/out/report.pdf",
       {{"/home/ann/out/report.pdf", "/tmp/Q3-final.pdf"}},
       false,
       "copy: /tmp/Q3-final.pdf as report.pdf",
       snapCopies + "report.pdf"},
      {"Snap, a link in /tmp to the home folder",
       snap,
       "/tmp/report.pdf",
       {{"/tmp/report.pdf", "/home/ann/out/Q3-final.pdf"}},
       false,
       "copy: /home/ann/out/Q3-final.pdf as report.pdf",
       snapCopies + "report.pdf"},
      {"Snap, a link to a hidden folder",
       snap,
       "/home/ann/out/report.pdf",
       {{"/home/ann/out/report.pdf", "/home/ann/.cache/Q3-final.pdf"}},
       false,
       "copy: /home/ann/.cache/Q3-final.pdf as report.pdf",
       snapCopies + "report.pdf"},
      {"Snap, swapped for a link to a key after the check",
       snap,
       "/tmp/report.pdf",
       {},
       true,
       "copy: /tmp/report.pdf",
       snapCopies + "report.pdf"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    journal = {};
    FakeDesktopSystem fresh{journal};
    fresh.AddProgram("/usr/bin/flatpak");
    fresh.AddProgram("/snap/bin/thunderbird");
    fresh.variables["HOME"] = "/home/ann";
    fresh.handler = row.handler;
    fresh.AddFile("/home/ann/.ssh/id_rsa", FakeFile{FileType::kRegular, true, false, "KEY"});
    fresh.links = row.links;
    // The folder part of the attached path: "/home/ann/out/report.pdf" gives "/home/ann/out". It
    // must exist on its own account, because the target of a link may lie in a different folder.
    fresh.AddFile(row.attached.substr(0, row.attached.rfind('/')),
                  FakeFile{FileType::kFolder, true, true, {}});
    // A row has one link at most, so the first entry of the map is the link in question. Without a
    // link, the attached path is itself the file.
    const std::string target = row.links.empty() ? row.attached : row.links.begin()->second;
    fresh.AddFile(target, FakeFile{FileType::kRegular, true, false, "the report"});
    if (row.swapForKey) {
      // Runs between the check and the export or copy. From then on the attached path leads to the
      // key, so a provider that opened the path a second time would hand over "KEY" and not "the
      // report". Capturing by reference is enough, since the system and the row both last until
      // the send is over.
      fresh.beforeHandOff = [&] {
        fresh.files.erase(row.attached);
        fresh.links[row.attached] = "/home/ann/.ssh/id_rsa";
      };
    }
    std::unique_ptr<SimpleMapi> mapi = CreateDesktopMapi(boxes, Borrowed(fresh));
    OwnedMessage message({{}, std::nullopt, std::nullopt, {row.attached}});

    EXPECT_EQ(mapi->MAPISendMail(0, kOwner, const_cast<MapiMessage*>(&message.message()), 0, 0),
              SUCCESS_SUCCESS);

    // Two events mean the hand-over and the launch, with no box between them. This is an ASSERT
    // because the next line reads the first element.
    ASSERT_EQ(journal.events.size(), 2u) << ::testing::PrintToString(journal.events);
    EXPECT_EQ(journal.events[0], row.handOff);
    ASSERT_EQ(journal.launches.size(), 1u);
    // Only the end of the argument is compared, as the attachment is its last field and the two
    // clients differ in the words that lead up to it.
    EXPECT_TRUE(journal.launches[0].argv.back().ends_with("attachment=file://" + row.clientPath))
        << journal.launches[0].argv.back();
    // The bytes show which content the client receives, and the next check shows which file it was
    // taken from; with a link, that is the target and not the link.
    EXPECT_EQ(fresh.handedBytes[row.clientPath], "the report");
    EXPECT_EQ(fresh.handedFiles[row.clientPath], target);
    EXPECT_EQ(fresh.openFiles, 0) << "every file opened is closed";
  }
}

// The attachment itself is in order in every row, so the code is the general failure and not
// "attachment not found". The box names the sandbox and the reason the system gave.
TEST_F(DesktopProvider, FileTheSandboxCannotBeGivenIsRefusedBeforeAnythingStarts) {
  system.AddProgram("/usr/bin/flatpak");
  system.AddProgram("/snap/bin/thunderbird");
  system.AddFile("/tmp/r.pdf");
  system.AddFile("/home/ann", FakeFile{FileType::kFolder, true, true, {}});
  const MailtoHandler flatpak =
      Handler("org.gnome.Evolution.desktop", {"flatpak", "run", "org.gnome.Evolution", "%U"});
  const MailtoHandler snap =
      Handler("thunderbird_thunderbird.desktop", {"/snap/bin/thunderbird", "%u"});
  struct Row {
    const char* label;
    MailtoHandler handler;
    std::optional<std::string> portalFailure;
    std::optional<std::string> copyFailure;
    std::optional<std::string> home;
    std::vector<std::string> events;
  };
  const std::string nothing = "; nothing was handed to the mail client.";
  // In the first two rows the attempt is recorded before the box, because only the attempt reveals
  // the failure. Without a home folder there is nowhere to copy to, so the third row has the box
  // alone.
  const Row rows[] = {
      {"no document portal",
       flatpak,
       "The name org.freedesktop.portal.Documents was not provided by any .service files",
       std::nullopt,
       "/home/ann",
       {"export to org.gnome.Evolution: /tmp/r.pdf",
        "box: The file \"/tmp/r.pdf\" cannot be made readable to the mail client, the Flatpak "
        "application org.gnome.Evolution, through the document portal (The name "
        "org.freedesktop.portal.Documents was not provided by any .service files)" +
            nothing}},
      {"no room in the snap's folder",
       snap,
       std::nullopt,
       "/home/ann/snap/thunderbird/common/mailprep/files-1/1/r.pdf: No space left on device",
       "/home/ann",
       {"copy: /tmp/r.pdf",
        "box: The files the mail client, the snap thunderbird, cannot read could not be copied "
        "into its own folder (/home/ann/snap/thunderbird/common/mailprep/files-1/1/r.pdf: No "
        "space left on device)" +
            nothing}},
      {"no home folder",
       snap,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"box: The files the mail client, the snap thunderbird, cannot read could not be copied "
        "into its own folder (there is no home folder: $HOME is not set)" +
        nothing}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    journal = {};
    system.handler = row.handler;
    system.portalFailure = row.portalFailure;
    system.copyFailure = row.copyFailure;
    // The system is shared by the rows, so the variable is set or erased each time. An erased
    // variable is the case "not set" that the box reports.
    if (row.home) {
      system.variables["HOME"] = *row.home;
    } else {
      system.variables.erase("HOME");
    }

    EXPECT_EQ(Send({{{MAPI_TO, std::nullopt, "SMTP:ann@example.com"}},
                    std::nullopt,
                    std::nullopt,
                    {"/tmp/r.pdf"}}),
              MAPI_E_FAILURE);

    EXPECT_EQ(journal.events, row.events);
    EXPECT_EQ(journal.launches.size(), 0u);
  }
}

// A refused hand-off leaves the sandboxed client nothing it did not have before: the documents
// the portal made for it are deleted, a right it was given is revoked, and what was there stays.
TEST_F(DesktopProvider, RefusedHandOffTakesBackWhatItsExportsAdded) {
  const std::string app = "org.mozilla.Thunderbird";
  struct Row {
    const char* label;
    // Maps a path to the reason its export fails, which lets a row fail at a chosen file after the
    // ones before it have succeeded.
    std::map<std::string, std::string> failingExports;
    std::optional<std::string> launchFailure;
    ULONG result;
    std::vector<std::string> portalEvents;
  };
  // "new.pdf" becomes document 1, which is deleted on withdrawal. "listed.pdf" was already a
  // document and only gained the right to be read, so number 2 loses that right and stays.
  // "readable.pdf" needed nothing added and so is never withdrawn. When the first export fails the
  // others are not tried, and there is nothing to take back.
  const Row rows[] = {
      {"handed over: everything stays",
       {},
       std::nullopt,
       SUCCESS_SUCCESS,
       {"export to " + app + ": /tmp/new.pdf", "export to " + app + ": /tmp/listed.pdf",
        "export to " + app + ": /tmp/readable.pdf"}},
      {"the client does not start",
       {},
       "No such file or directory",
       MAPI_E_FAILURE,
       {"export to " + app + ": /tmp/new.pdf", "export to " + app + ": /tmp/listed.pdf",
        "export to " + app + ": /tmp/readable.pdf", "withdraw from " + app + ": document 1",
        "withdraw from " + app + ": the right to read 2"}},
      {"the third file cannot be exported",
       {{"/tmp/readable.pdf", "Permission denied"}},
       std::nullopt,
       MAPI_E_FAILURE,
       {"export to " + app + ": /tmp/new.pdf", "export to " + app + ": /tmp/listed.pdf",
        "export to " + app + ": /tmp/readable.pdf", "withdraw from " + app + ": document 1",
        "withdraw from " + app + ": the right to read 2"}},
      {"the first file cannot be exported: nothing was added",
       {{"/tmp/new.pdf", "Permission denied"}},
       std::nullopt,
       MAPI_E_FAILURE,
       {"export to " + app + ": /tmp/new.pdf"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    journal = {};
    FakeDesktopSystem fresh{journal};  // its documents numbered from 1 again
    fresh.AddProgram("/usr/bin/flatpak");
    fresh.handler = Handler("org.mozilla.Thunderbird.desktop", kFlathubThunderbird);
    fresh.handler->flatpakId = app;
    for (const char* path : {"/tmp/new.pdf", "/tmp/listed.pdf", "/tmp/readable.pdf"}) {
      fresh.AddFile(path);
    }
    // The file is already known to the portal, but the application may not read it yet; the next
    // line sets up one that it may already read.
    fresh.exportedBefore["/tmp/listed.pdf"] = FakeDesktopSystem::Exported::kDocument;
    fresh.exportedBefore["/tmp/readable.pdf"] = FakeDesktopSystem::Exported::kReadable;
    fresh.failingExports = row.failingExports;
    fresh.launchFailure = row.launchFailure;
    std::unique_ptr<SimpleMapi> mapi = CreateDesktopMapi(boxes, Borrowed(fresh));
    OwnedMessage message({{{MAPI_TO, std::nullopt, "SMTP:ann@example.com"}},
                          "Hi",
                          std::nullopt,
                          {"/tmp/new.pdf", "/tmp/listed.pdf", "/tmp/readable.pdf"}});

    EXPECT_EQ(mapi->MAPISendMail(0, kOwner, const_cast<MapiMessage*>(&message.message()), 0, 0),
              row.result);

    std::vector<std::string> portalEvents;
    // Launches and boxes are left out, so the rows list only what happens at the portal, in order.
    for (const std::string& event : journal.events) {
      if (event.starts_with("export") || event.starts_with("withdraw")) {
        portalEvents.push_back(event);
      }
    }
    EXPECT_EQ(portalEvents, row.portalEvents);
    // The box has to be the last event of all. The user should not be reading about a refusal
    // while the application still holds the files.
    if (row.result != SUCCESS_SUCCESS) {
      ASSERT_FALSE(journal.events.empty());
      EXPECT_TRUE(journal.events.back().starts_with("box: ")) << "withdrawn before the box";
    }
  }
}

TEST_F(DesktopProvider, BadDesktopEntryIsRefusedWithABoxAndNothingStarts) {
  system.AddProgram("/usr/bin/flatpak");
  // The entry gives no application, so the first word after the options, "%u", lands where the ID
  // belongs. It must be refused as an invalid ID and not passed on to flatpak as a name.
  system.handler = Handler("broken.desktop", {"flatpak", "run", "--file-forwarding", "%u"});

  EXPECT_EQ(Send(kToAnn), MAPI_E_FAILURE);

  EXPECT_EQ(journal.events,
            std::vector<std::string>{
                "box: The desktop entry of the mail client runs the Flatpak application \"%u\", "
                "which is not a valid application ID; nothing was handed to the mail client."});
}

}  // namespace
}  // namespace mailprep
