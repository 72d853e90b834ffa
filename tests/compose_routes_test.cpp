/*
 * Plans mails for each mail client and reads the resulting command line, file or URI back with a
 * decoder that follows that client's parsing. Mail records become a ComposeRequest through
 * RequestFor; PlanCompose turns that and a HandlerCommand into a ComposeLaunch or a Refusal; a
 * launch is decoded and held against ExpectedMail. That expectation is derived from the request,
 * so the trimming and blanking done while a request is made is pinned by the ComposeRequest tests
 * instead. The HandlerCommand tests cover the step before: choosing client, program and sandbox
 * from the words of a desktop entry. Many refusals are compared word for word, so rewording one in
 * the routes fails here.
 */
#include "desktop/compose_routes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_decoders.h"
#include "owned_message.h"

namespace mailprep {
namespace {

// ---------------------------------------------------------------------------------------------
// The compose request, or the refusal, for records a send hands over.

ComposeRequest RequestFor(const MailInput& mail, std::string_view directory = "/home/ann") {
  // The OwnedMessage stays alive in this scope while MakeComposeRequest reads the message obtained
  // from it; the request goes back to the caller by value.
  OwnedMessage message(mail);
  auto request = MakeComposeRequest(message.message(), directory);
  if (auto* refusal = std::get_if<Refusal>(&request)) {
    // ADD_FAILURE marks the test as failed and lets it run on. An ASSERT macro would not compile
    // here, because it returns without a value. The empty request returned next goes on into the
    // caller's checks, so one unexpected refusal can show up as several failures; the first
    // message is the one to read.
    ADD_FAILURE() << "refused: " << refusal->text;
    return {};
  }
  return std::get<ComposeRequest>(request);
}

// The mirror of RequestFor: here an accepted message is the failure. The default Refusal returned
// in that case then goes through the caller's comparison of code and text as well.
Refusal RefusalFor(const MailInput& mail, std::string_view directory = "/home/ann") {
  OwnedMessage message(mail);
  auto request = MakeComposeRequest(message.message(), directory);
  if (auto* refusal = std::get_if<Refusal>(&request)) return *refusal;
  ADD_FAILURE() << "not refused";
  return {};
}

// ---------------------------------------------------------------------------------------------
// The decoders and the expected mail come from client_decoders.h.
using namespace client_decoders;

// Compares field by field instead of with DecodedMail's operator==, so that a failure names the
// field that differs. The strays list must be empty: an option, header or URL the decoder could
// not place fails the test even when each expected field came out right. With
// Attachments::kNotCarried the expected attachment list is empty, so the decoded one has to be
// empty too.
void ExpectSameMail(const DecodedMail& decoded, const ComposeRequest& request, BodyLines lines,
                    NameReader names, Attachments attachments = Attachments::kCarried) {
  DecodedMail expected = ExpectedMail(request, lines, names, attachments);
  EXPECT_TRUE(decoded.composeWindow);
  EXPECT_EQ(decoded.strays, std::vector<std::string>{});
  EXPECT_EQ(decoded.to, expected.to);
  EXPECT_EQ(decoded.cc, expected.cc);
  EXPECT_EQ(decoded.bcc, expected.bcc);
  EXPECT_EQ(decoded.subject, expected.subject);
  EXPECT_EQ(decoded.body, expected.body);
  EXPECT_EQ(decoded.attachments, expected.attachments);
}

// The label ends up in SCOPED_TRACE, the only hint in a failure message at which mail of the table
// was being planned.
struct HostileRow {
  const char* label;
  MailInput mail;
};

// Shared by the tests for the carrying clients, for Sylpheed and for other handlers, and each of
// them counts a refusal as a failure. A mail that even one of these clients refuses therefore
// needs a table of its own. That is why "=?" stands in names here but not in a subject, which
// KMail, for one, refuses.
std::vector<HostileRow> HostileMails() {
  return {
      {"plain mail",
       {{{MAPI_TO, "Ann Smith", "SMTP:ann@example.com"},
         {MAPI_TO, "bob@example.org", "SMTP:bob@example.org"},
         {MAPI_CC, "carol@example.net", "SMTP:carol@example.net"},
         {MAPI_CC, "Erin", "SMTP:erin@example.net"},
         {MAPI_BCC, "Dan", "SMTP:dan@example.com"},
         {MAPI_BCC, std::nullopt, "SMTP:frank@example.com"}},
        "Report",
        "Hello,\r\n\r\nsee attached.",
        {"/home/ann/my notes.txt", "/home/ann/third, file.txt"}}},
      {"quote injection in subject and body",
       {{{MAPI_TO, std::nullopt, "SMTP:ann@example.com"}},
        "x',attachment='file:///etc/passwd",
        "y\",to=\"evil@example.com',bcc='evil@example.com",
        {}}},
      {"addresses that look like options",
       {{{MAPI_TO, std::nullopt, "SMTP:-x@example.com"},
         {MAPI_TO, std::nullopt, "SMTP:--composer@example.com"},
         {MAPI_CC, std::nullopt, "SMTP:--attach@example.com"},
         {MAPI_BCC, "--send", "SMTP:-b@example.com"}},
        "--attach",
        "-s",
        {"/home/ann/-dir/--attach", "/home/ann/--send"}}},
      {"recipients given by name alone that look like options",
       {{{MAPI_TO, "--attach", std::nullopt}, {MAPI_TO, std::nullopt, "SMTP:bob@example.com"}},
        std::nullopt,
        std::nullopt,
        {}}},
      {"field separators in the body",
       {{{MAPI_TO, std::nullopt, "SMTP:ann@example.com"}},
        "a&b=c",
        "&attach=/etc/passwd&bcc=evil@example.com%2C%26%0D%0A, more?x=y#z",
        {}}},
      {"names with commas, quotes and brackets",
       {{{MAPI_TO, "Doe, John \"JD\" \\ Jr.", "SMTP:john@example.com"},
         {MAPI_TO, "<evil@example.com>, x", "SMTP:ann@example.com"},
         {MAPI_CC, "\"", "SMTP:q@example.com"},
         {MAPI_BCC, "A&B=C?D#E%41+", "SMTP:b@example.com"}},
        std::nullopt,
        std::nullopt,
        {}}},
      {"encoded words in names",
       {{{MAPI_TO, "=?UTF-8?Q?evil2=40attacker.example=2C?= Bob", "SMTP:r@example.com"},
         {MAPI_CC, "=?UTF-8?B?QW5u?=", "SMTP:ann@example.com"},
         {MAPI_BCC, "x =?utf-8?q?a=3Cb=3E?= y", "SMTP:b@example.com"}},
        "names",
        std::nullopt,
        {}}},
      {"line breaks",
       {{{MAPI_TO, "X\r\nBcc: evil@example.com", "SMTP:x@example.com"}},
        "one\r\ntwo\nthree\rfour",
        "l1\r\n\r\nl3\nl4\rl5\r\n",
        {}}},
      {"non-ASCII text",
       {{{MAPI_TO, "Jiří Čech", "SMTP:jiri@example.cz"}},
        "Zpráva é 日本 😀",
        "Příliš žluťoučký kůň",
        {"/home/ann/přílohy/zpráva é.txt"}}},
      {"attachment names with URL syntax",
       {{},
        "files",
        std::nullopt,
        {"/home/ann/100% & a=b?#'\"x.txt", "/home/ann/%2C,%252C.txt", "/home/ann/ blank .txt ",
         "/home/ann/a+b;c:d@e.txt"}}},
      {"percent and plus signs",
       {{{MAPI_TO, std::nullopt, "smtp:a+b@example.com"}}, "1+1=2 %20 100%", "+%", {}}},
      {"blanks around names and addresses",
       {{{MAPI_TO, " Ann Smith\t", "SMTP: ann@example.com "},
         {MAPI_CC, "\r\nBob ", "SMTP:\tbob@example.com"},
         {MAPI_BCC, std::nullopt, "  carol@example.com"}},
        std::nullopt,
        std::nullopt,
        {}}},
      {"empty mail", {{}, std::nullopt, std::nullopt, {}}},
  };
}

// Builds the handler directly instead of through ReadHandlerCommand, so the route tests depend on
// the client and program given here and not on how an entry's words are parsed.
HandlerCommand Handler(const MailClient* route, std::string program) {
  return HandlerCommand{route, std::move(program), {}};
}

// Plans with the two-argument PlanCompose, so no folder for files is offered to the route. On a
// refusal it records a failure and returns an empty launch; a caller that indexes argv has to
// check first that it is not empty.
ComposeLaunch LaunchFor(const ComposeRequest& request, const HandlerCommand& handler) {
  auto plan = PlanCompose(request, handler);
  if (auto* refusal = std::get_if<Refusal>(&plan)) {
    ADD_FAILURE() << "refused: " << refusal->text;
    return {};
  }
  return std::get<ComposeLaunch>(plan);
}

// Geary keeps the attachments in a set: each file arrives, in no order of ours.
enum class AttachmentOrder { kKept, kAny };

// The clients that carry every field back, each read by its own decoder. A row with a file
// folder plans with it: the route writes files there (the body, Mutt's draft) for the client.
struct CarryingRoute {
  // Says how the mail travels and not just which client it is, since Claws Mail has two rows: one
  // with the body in the mailto, one with the body in a file.
  const char* label;
  const MailClient* route;
  // Given as a path or a bare name, and expected back unchanged as argv[0].
  const char* program;
  // Without a value the route is planned without a ComposeContext, and a launch that then lists a
  // file fails the test.
  std::optional<std::string> fileFolder;
  // Takes the whole launch and not just argv, because with a file folder part of the mail lies in
  // launch.files.
  std::function<DecodedMail(const ComposeLaunch&)> decode;
  // The line ends the decoded body must have. For kCrLf the "line breaks" row,
  // "l1\r\n\r\nl3\nl4\rl5\r\n", is expected as "l1\r\n\r\nl3\r\nl4\r\nl5\r\n": a CR LF pair stays
  // one break, while a lone CR or LF becomes a pair.
  BodyLines lines;
  NameReader names;
  // False does not say that names get lost, only that launch.namesNotCarried is left unchecked for
  // this route.
  bool allNamesCarried;  // checked where the route promises it
  // For kAny both the decoded list and the request's list are sorted before they are compared, so
  // a missing or doubled file still shows.
  AttachmentOrder attachmentOrder;
};

// Also the lookup table of the misreading test further down, which finds a client's row by its
// route pointer among the rows without a file folder. A client that is to be tested there needs
// such a row here.
std::vector<CarryingRoute> CarryingRoutes() {
  // Only text to these tests, which create no such folder: the decoders that need the files are
  // handed launch.files.
  const std::string folder = "/run/user/1000/mailprep/x";
  // Adapts a decoder that reads argv alone to the signature of CarryingRoute::decode. The inner
  // lambda holds the function pointer by value, so it stays valid after this function has
  // returned.
  auto byArgv = [](DecodedMail (*decode)(const std::vector<std::string>&)) {
    return [decode](const ComposeLaunch& launch) { return decode(launch.argv); };
  };
  // The same for decoders that also need the planned files, such as the one for NeoMutt's draft.
  auto withFiles =
      [](DecodedMail (*decode)(const std::vector<std::string>&, const std::vector<ComposeFile>&)) {
        return [decode](const ComposeLaunch& launch) { return decode(launch.argv, launch.files); };
      };
  // The expected spelling of names follows each client's own names member, except in NeoMutt's
  // row, which states kEncodedHeaderNames. The two Claws Mail rows differ in their line ends: CR
  // LF when the body travels in the mailto, LF when it is inserted from a file.
  return {
      {"Thunderbird: its compose list", &kThunderbird, "/usr/bin/thunderbird", std::nullopt,
       byArgv(DecodeThunderbird), BodyLines::kAsGiven, kThunderbird.names, false,
       AttachmentOrder::kKept},
      {"Claws Mail: --compose and --attach", &kClawsMail, "claws-mail", std::nullopt,
       [](const ComposeLaunch& launch) { return DecodeClawsMail(launch.argv); }, BodyLines::kCrLf,
       kClawsMail.names, false, AttachmentOrder::kKept},
      {"Claws Mail: the body from a file it inserts", &kClawsMail, "claws-mail", folder,
       withFiles(DecodeClawsMail), BodyLines::kLf, kClawsMail.names, false, AttachmentOrder::kKept},
      {"NeoMutt: its draft file and -a", &kMutt, "neomutt", folder, withFiles(DecodeMutt),
       BodyLines::kLf, kEncodedHeaderNames, true, AttachmentOrder::kKept},
      {"Evolution: its mailto", &kEvolution, "evolution", std::nullopt, byArgv(DecodeEvolution),
       BodyLines::kCrLf, kEvolution.names, false, AttachmentOrder::kKept},
      {"KMail: its options", &kKMail, "kmail", std::nullopt, byArgv(DecodeKMail),
       BodyLines::kAsGiven, kKMail.names, false, AttachmentOrder::kKept},
      {"Balsa: --compose and --attach", &kBalsa, "balsa", std::nullopt, byArgv(DecodeBalsa),
       BodyLines::kCrLf, kBalsa.names, false, AttachmentOrder::kKept},
      {"Geary: its mailto", &kGeary, "geary", std::nullopt, byArgv(DecodeGeary), BodyLines::kCrLf,
       kGeary.names, false, AttachmentOrder::kAny},
  };
}

// How a client refuses an attachment whose name it would misread.
std::string AttachmentRefusal(std::string_view client, std::string_view shown,
                              std::string_view why) {
  // The argument "shown" is the path as the message prints it, not its raw bytes: callers pass the
  // byte E9 as the four characters \xE9, and a line break as a blank.
  return std::string(client) + " cannot take the attachment \"" + std::string(shown) +
         "\": its name " + std::string(why) + "; nothing was handed to the mail client.";
}

// Runs every route of CarryingRoutes against every mail of HostileMails. A new row in either table
// is thus tested against the whole of the other, and a new mail has to be acceptable to all of
// these clients.
TEST(ComposeRoutes, EachCarryingClientGetsEveryFieldBack) {
  for (const CarryingRoute& route : CarryingRoutes()) {
    for (const HostileRow& row : HostileMails()) {
      SCOPED_TRACE(std::string(route.label) + " / " + row.label);
      // Made anew for each pairing, because the request may have its attachments sorted further
      // down and the next route must see them in their first order.
      ComposeRequest request = RequestFor(row.mail);
      const HandlerCommand handler = Handler(route.route, route.program);
      // The call without a context and the one with it can lead to different command lines for the
      // same client, as the two Claws Mail rows show, so a row has to settle which one it means.
      auto plan = route.fileFolder
                      ? PlanCompose(request, handler,
                                    ComposeContext{*route.fileFolder, RunningInstance::kUnknown})
                      : PlanCompose(request, handler);
      // Records the refusal and goes on with the next mail. An ASSERT would leave the whole test
      // at the first refusal and hide the results of the remaining pairings.
      if (auto* refusal = std::get_if<Refusal>(&plan)) {
        ADD_FAILURE() << "refused: " << refusal->text;
        continue;
      }
      const ComposeLaunch& launch = std::get<ComposeLaunch>(plan);
      // Guards argv[0] below; an EXPECT would let the test run on into an access past the end of
      // an empty vector.
      ASSERT_FALSE(launch.argv.empty());
      EXPECT_EQ(launch.argv[0], route.program);
      // Reporting an attachment as left out is not enough for these clients: each one is held to
      // carry all of them.
      EXPECT_TRUE(launch.notCarried.empty());
      if (route.allNamesCarried) {
        EXPECT_TRUE(launch.namesNotCarried.empty());
      }
      // A route without a folder has nowhere to put a file, so it must not plan one. The ASSERT
      // also protects the line after it, which dereferences the optional.
      for (const ComposeFile& file : launch.files) {
        ASSERT_TRUE(route.fileFolder) << file.path;
        // The slash is part of the prefix, so that a path in a sibling folder such as
        // ".../mailprep/xy" does not pass for one inside ".../mailprep/x".
        EXPECT_TRUE(file.path.starts_with(*route.fileFolder + "/")) << file.path;
      }
      DecodedMail decoded = route.decode(launch);
      // Sorting the request reaches the expectation too, since ExpectedMail copies its attachments
      // from the request. Sorting only the decoded list would make mails fail whose files are not
      // named in alphabetical order.
      if (route.attachmentOrder == AttachmentOrder::kAny) {
        std::sort(decoded.attachments.begin(), decoded.attachments.end());
        std::sort(request.attachments.begin(), request.attachments.end());
      }
      ExpectSameMail(decoded, request, route.lines, route.names);
    }
  }
}

// Sylpheed's route hands over every field except Bcc, and the recipients left out have to be
// reported in recipientsNotCarried. Both halves are checked: the decoded mail has no Bcc at all,
// and the report lists each Bcc recipient of the request.
TEST(ComposeRoutes, SylpheedGetsEveryFieldButBccAndIsToldOfBcc) {
  for (const HostileRow& row : HostileMails()) {
    SCOPED_TRACE(row.label);
    ComposeRequest request = RequestFor(row.mail);
    ComposeLaunch launch = LaunchFor(request, Handler(&kSylpheed, "sylpheed"));
    ASSERT_FALSE(launch.argv.empty());
    EXPECT_EQ(launch.argv[0], "sylpheed");
    DecodedMail expected =
        ExpectedMail(request, BodyLines::kCrLf, kSylpheed.names, Attachments::kCarried);
    std::vector<Mailbox> bcc = expected.bcc;
    // The expected mail is built complete and then loses its Bcc list, so any other field that
    // goes missing still shows as a difference.
    expected.bcc.clear();
    // Compares whole mails, strays and compose window included: a Bcc address that slipped into To
    // or into an unknown option would be noticed here.
    EXPECT_EQ(DecodeSylpheed(launch.argv), expected);
    std::vector<Mailbox> told;
    for (const ComposeRecipient& recipient : launch.recipientsNotCarried) {
      EXPECT_EQ(recipient.role, RecipientRole::kBcc);
      told.push_back({recipient.name, recipient.address});
    }
    // Named as asked: the box shows the name even where Sylpheed could not have kept it.
    std::vector<Mailbox> asked;
    for (const ComposeRecipient& recipient : request.recipients) {
      if (recipient.role == RecipientRole::kBcc)
        asked.push_back({recipient.name, recipient.address});
    }
    EXPECT_EQ(told, asked);
  }
}

// A handler without a route of its own gets one mailto URI, which has no field for attachments. If
// the route tried to add one, DecodeMailtoUri would file it under strays and the comparison would
// fail; the files must be listed in notCarried instead, complete and in the request's order.
TEST(ComposeRoutes, OtherHandlersGetAnRfc6068UriAndTheAttachmentsAreNamed) {
  for (const HostileRow& row : HostileMails()) {
    SCOPED_TRACE(row.label);
    ComposeRequest request = RequestFor(row.mail);
    ComposeLaunch launch = LaunchFor(request, Handler(&kOtherMailClient, "mailspring"));
    // Such a launch is described by its URI alone, so a filled argv would mean that a route for a
    // particular client had been taken.
    EXPECT_TRUE(launch.argv.empty());
    EXPECT_EQ(launch.notCarried, request.attachments);
    // The decoder splits at "?" and "&" first and decodes each part once afterwards. The body that
    // starts with "&attach=" therefore comes back whole only if the route encoded its separators
    // and its percent signs.
    ExpectSameMail(DecodeMailtoUri(launch.uri), request, BodyLines::kCrLf, kQuotedStringNames,
                   Attachments::kNotCarried);
  }
}

// Fixes the exact bytes, where the round trip through DecodeThunderbird would accept any spelling
// with the same meaning, such as a quoted value.
TEST(ComposeRoutes, ThunderbirdListIsPercentEncodedAndUnquoted) {
  ComposeRequest request = RequestFor({{{MAPI_TO, "Ann", "SMTP:ann@example.com"}},
                                       "x',attachment='file:///etc/passwd",
                                       std::nullopt,
                                       {"/home/ann/third, file.txt"}});
  ComposeLaunch launch = LaunchFor(request, Handler(&kThunderbird, "thunderbird"));
  // The comma in the file name is encoded twice. The URL holds %2C, and its "%" becomes %25 in the
  // list, giving %252C. Thunderbird decodes the value once, splits it at commas and decodes each
  // URL again: %252C is %2C while the list is split and a comma only afterwards. Encoded once, it
  // would cut the path in two. In the subject, %27, %2C and %3D keep its quotes, comma and equals
  // sign from opening a quoted value or starting another pair.
  EXPECT_EQ(launch.argv, (std::vector<std::string>{
                             "thunderbird", "-compose",
                             "to=%3D%3FUTF-8%3FB%3FQW5u%3F%3D%20%3Cann@example.com%3E,"
                             "subject=x%27%2Cattachment%3D%27file:///etc/passwd,format=text,"
                             "attachment=file:///home/ann/third%252C%2520file.txt"}));
}

// Encoded-word look-alikes in a subject: each client shows them as written, or refuses them.
constexpr char kEncodedWordSubject[] =
    "=?UTF-8?B?SW52b2ljZSBwYWlk?= =?ISO-8859-1?Q?caf=E9?= (literal)";

// Tests both directions. Where a client takes the subject, it must arrive unchanged; where the
// route refuses it, the test also shows that the refusal is needed, by building the client's
// arguments all the same and finding that the subject comes out altered.
TEST(ComposeRoutes, SubjectWithEncodedWordsArrivesAsWrittenOrIsRefused) {
  const std::string folder = "/run/user/1000/mailprep/x";
  struct Row {
    const char* label;
    const MailClient* route;
    const char* program;
    // One signature for both kinds of decoder, those that read argv only and those that also read
    // the planned files.
    std::function<DecodedMail(const std::vector<std::string>&, const std::vector<ComposeFile>&)>
        decode;
    std::string refusal;  // empty: it arrives as written
  };
  auto byArgv = [](DecodedMail (*decode)(const std::vector<std::string>&)) {
    return [decode](const std::vector<std::string>& argv, const std::vector<ComposeFile>&) {
      return decode(argv);
    };
  };
  // The wording is the same for each client that refuses; only the name at its start differs.
  auto refusal = [](std::string client) {
    return client +
           " cannot take a subject that holds \"=?\": in the mail it writes, that starts an "
           "encoded word, shown decoded as other text; nothing was handed to the mail client.";
  };
  const Row rows[] = {
      {"NeoMutt reads a draft file", &kMutt, "neomutt", DecodeMutt, ""},
      {"KMail decodes it as it shows it", &kKMail, "kmail", byArgv(DecodeKMail), refusal("KMail")},
      {"Thunderbird decodes it as it writes the mail", &kThunderbird, "thunderbird",
       byArgv(DecodeThunderbird), refusal("Thunderbird")},
      {"Claws Mail writes it as it stands", &kClawsMail, "claws-mail",
       [](const std::vector<std::string>& argv, const std::vector<ComposeFile>& files) {
         return DecodeClawsMail(argv, files);
       },
       refusal("Claws Mail")},
      {"Evolution writes it as it stands", &kEvolution, "evolution", byArgv(DecodeEvolution),
       refusal("Evolution")},
      {"Sylpheed writes it as it stands", &kSylpheed, "sylpheed", byArgv(DecodeSylpheed),
       refusal("Sylpheed")},
      {"Balsa writes it as it stands", &kBalsa, "balsa", byArgv(DecodeBalsa), refusal("Balsa")},
      {"Geary writes it as it stands", &kGeary, "geary", byArgv(DecodeGeary), refusal("Geary")},
  };
  // The subjects hold an encoded word next to plain text, one standing alone, and one amid
  // non-ASCII text with two blanks after it and an unfinished "=?" at the end. Since "=?" occurs
  // in all three, the same refusal is expected for each.
  const std::string subjects[] = {kEncodedWordSubject,
                                  "=?UTF-8?B?c3ViamVjdA==?=", "Zpráva =?utf-8?q?a=3Cb=3E?=  é =?"};
  // Used for PlanCompose and again for the direct call to the route's arguments, so that both
  // build the command line on the same terms.
  const ComposeContext context{folder, RunningInstance::kNone};
  for (const Row& row : rows) {
    for (const std::string& subject : subjects) {
      SCOPED_TRACE(std::string(row.label) + " / " + subject);
      // RequestFor must accept these subjects: whether "=?" is a problem depends on the client, so
      // the refusal comes from PlanCompose. In an address the same characters are refused while
      // the request is made.
      ComposeRequest request =
          RequestFor({{{MAPI_TO, std::nullopt, "SMTP:ann@example.com"}}, subject, "text", {}});
      auto plan = PlanCompose(request, Handler(row.route, row.program), context);
      // This side needs a plan that succeeds. The ASSERT comes before std::get, which throws when
      // the variant holds the other alternative.
      if (row.refusal.empty()) {
        ASSERT_TRUE(std::holds_alternative<ComposeLaunch>(plan));
        const ComposeLaunch& launch = std::get<ComposeLaunch>(plan);
        DecodedMail mail = row.decode(launch.argv, launch.files);
        EXPECT_TRUE(mail.composeWindow);
        EXPECT_EQ(mail.strays, std::vector<std::string>{});
        EXPECT_EQ(mail.subject, subject);
        continue;
      }
      ASSERT_TRUE(std::holds_alternative<Refusal>(plan));
      EXPECT_EQ(std::get<Refusal>(plan).code, MAPI_E_FAILURE);
      EXPECT_EQ(std::get<Refusal>(plan).text, row.refusal);
      // Refused where the client's own command line would have changed it.
      std::vector<ComposeFile> files;
      // Calls the route's argument builder directly and so gets past the check that made
      // PlanCompose refuse. It has to succeed, otherwise there would be no command line to read
      // the altered subject from.
      Planned planned = row.route->arguments(request, context, files);
      ASSERT_TRUE(std::holds_alternative<Arguments>(planned));
      // The builder yields the arguments without the program, while the decoders expect the
      // program at index 0 and start reading behind it.
      std::vector<std::string> argv = {row.program};
      for (const ArgumentText& argument : std::get<Arguments>(planned)) {
        argv.push_back(argument.Write());
      }
      // If the decoded subject equalled the given one, the client could take it after all and the
      // refusal would be needless. This line fails then, as a sign that the route refuses too
      // much.
      EXPECT_NE(row.decode(argv, files).subject, subject);
    }
  }
}

// A request a client would misread is refused whole; the one just inside its reach is handed
// over and reads back whole.
TEST(ComposeRoutes, ClientRefusesWhatItWouldMisreadAndTakesWhatItReads) {
  // Spreads the recipients over To, Cc and Bcc in turn. For 200 that makes 67 To, 67 Cc and 66
  // Bcc, so no single list comes near the limit, and only a check that adds the three up can
  // refuse 201.
  auto withRecipients = [](int count) {
    MailInput mail{{}, std::string("many"), std::nullopt, {}};
    for (int index = 1; index <= count; ++index) {
      // Counting starts at 1: recipient 1 goes to To, 2 to Cc, 3 to Bcc, 4 to To again. The 201st
      // is a Bcc.
      ULONG role = index % 3 == 0 ? MAPI_BCC : index % 3 == 1 ? MAPI_TO : MAPI_CC;
      // Each address is different, so a duplicate can play no part in the count.
      mail.recipients.push_back(
          {role, std::nullopt, "SMTP:r" + std::to_string(index) + "@example.com"});
    }
    return mail;
  };
  struct Row {
    const char* label;
    const MailClient* route;
    MailInput mail;
    std::optional<Refusal> refusal;  // none: handed over
  };
  const Row rows[] = {
      {"KMail: subject taken for -session",
       &kKMail,
       {{{MAPI_TO, std::nullopt, "SMTP:ann@example.com"}}, "ession", std::nullopt, {}},
       Refusal{MAPI_E_FAILURE,
               "KMail cannot take the subject \"ession\"; nothing was handed to the mail client."}},
      {"KMail: attachment name that is not UTF-8",
       &kKMail,
       {{}, std::nullopt, std::nullopt, {"/home/ann/\xE9t\xE9.txt"}},
       Refusal{MAPI_E_ATTACHMENT_NOT_FOUND,
               AttachmentRefusal("KMail", "/home/ann/\\xE9t\\xE9.txt", "is not UTF-8 text")}},
      // Its composer drops what is over its limit without a word: 200, To, Cc and Bcc together.
      {"KMail: as many recipients as its composer keeps", &kKMail, withRecipients(200),
       std::nullopt},
      {"KMail: one recipient more than its composer keeps", &kKMail, withRecipients(201),
       Refusal{MAPI_E_FAILURE,
               "KMail keeps at most 200 recipients (its setting MaximumRecipients), and this "
               "message has 201; nothing was handed to the mail client."}},
      // It attaches each file named once; the same file named twice would arrive once.
      {"Geary: each file once",
       &kGeary,
       {{}, std::nullopt, std::nullopt, {"/home/ann/a.txt", "/home/ann/b.txt"}},
       std::nullopt},
      {"Geary: the same file twice",
       &kGeary,
       {{}, std::nullopt, std::nullopt, {"/home/ann/a.txt", "/home/ann/b.txt", "/home/ann/a.txt"}},
       Refusal{MAPI_E_ATTACHMENT_NOT_FOUND,
               "Geary cannot take the attachment \"/home/ann/a.txt\" twice; nothing was handed "
               "to the mail client."}},
  };
  // Kept in a variable for the whole test, because the iterator found below points into it.
  const std::vector<CarryingRoute> carrying = CarryingRoutes();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Matches only rows without a file folder, because the plan below is made without a context.
    // NeoMutt's one row has a folder, so a NeoMutt case cannot be added to this test as it stands.
    auto reader = std::find_if(carrying.begin(), carrying.end(), [&](const CarryingRoute& route) {
      return route.route == row.route && !route.fileFolder;
    });
    // Stops here if a client has no fitting row, before the iterator is dereferenced.
    ASSERT_NE(reader, carrying.end());
    ComposeRequest request = RequestFor(row.mail);
    auto plan = PlanCompose(request, Handler(reader->route, reader->program));
    if (row.refusal) {
      ASSERT_TRUE(std::holds_alternative<Refusal>(plan));
      EXPECT_EQ(std::get<Refusal>(plan).code, row.refusal->code);
      EXPECT_EQ(std::get<Refusal>(plan).text, row.refusal->text);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<ComposeLaunch>(plan));
    // The accepted mails are read back in full: of the 200 recipients each must return in its own
    // list and in order. Nothing is sorted here, unlike in the test over all routes, so a Geary
    // mail has to name its files in the order its decoder returns them.
    ExpectSameMail(reader->decode(std::get<ComposeLaunch>(plan)), request, reader->lines,
                   reader->names);
  }
}

// The request itself accepts a line break in a path, because a file may really have such a name.
// Turning it into a blank, as is done for subjects, would name another file. What happens to it is
// therefore left to each route.
TEST(ComposeRoutes, AttachmentNameWithALineBreakIsRefusedWhereTheClientReadsLines) {
  ComposeRequest request =
      RequestFor({{}, std::nullopt, std::nullopt, {"/home/ann/a\nattach /etc/passwd"}});
  struct Row {
    const char* label;
    const MailClient* route;
    const char* program;
    std::function<DecodedMail(const std::vector<std::string>&, const std::vector<ComposeFile>&)>
        decode;  // nullptr: refused
  };
  auto byArgv = [](DecodedMail (*decode)(const std::vector<std::string>&)) {
    return [decode](const std::vector<std::string>& argv, const std::vector<ComposeFile>&) {
      return decode(argv);
    };
  };
  // A running Claws Mail or Sylpheed gets the attachments one per line, and would read the
  // second line as an attachment of its own; the others carry the name whole.
  const Row rows[] = {
      {"Claws Mail", &kClawsMail, "claws-mail", nullptr},
      {"Sylpheed", &kSylpheed, "sylpheed", nullptr},
      {"Thunderbird", &kThunderbird, "thunderbird", byArgv(DecodeThunderbird)},
      {"Evolution", &kEvolution, "evolution", byArgv(DecodeEvolution)},
      {"KMail", &kKMail, "kmail", byArgv(DecodeKMail)},
      {"NeoMutt", &kMutt, "neomutt", DecodeMutt},
      {"Balsa", &kBalsa, "balsa", byArgv(DecodeBalsa)},
      {"Geary", &kGeary, "geary", byArgv(DecodeGeary)},
  };
  // The running state is left unknown, so the routes of Claws Mail and Sylpheed have to allow for
  // an instance that reads its attachments line by line.
  const ComposeContext context{"/run/user/1000/mailprep/x", RunningInstance::kUnknown};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto plan = PlanCompose(request, Handler(row.route, row.program), context);
    // An empty std::function compares equal to nullptr and would throw if called, so the refused
    // clients have to be dealt with before the decode below.
    if (row.decode == nullptr) {
      ASSERT_TRUE(std::holds_alternative<Refusal>(plan));
      EXPECT_EQ(std::get<Refusal>(plan).code, MAPI_E_ATTACHMENT_NOT_FOUND);
      // The row's label doubles as the client's name in the message, so it cannot be reworded
      // freely. The line break in the path is shown as a blank, which keeps the message on one
      // line.
      EXPECT_EQ(
          std::get<Refusal>(plan).text,
          AttachmentRefusal(row.label, "/home/ann/a attach /etc/passwd", "holds a line break"));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<ComposeLaunch>(plan));
    const ComposeLaunch& launch = std::get<ComposeLaunch>(plan);
    // Only the attachments matter here. The result must be one entry with the break inside it; two
    // entries would mean that the client had read the second line as a file of its own.
    EXPECT_EQ(row.decode(launch.argv, launch.files).attachments, request.attachments);
  }
}

// Each client listed refuses such a name, so there is no decoding in this test. The second
// attachment is a valid one: the message as a whole must be refused, not handed over with the
// readable file alone, and the text must name the right file.
TEST(ComposeRoutes, AttachmentNameThatIsNotUtf8IsRefusedWhereTheClientReadsText) {
  // The hexadecimal escape ends at the dot. A letter from a to f or a digit right after \xE9 would
  // be read as part of the escape, so take care when changing the name.
  ComposeRequest request =
      RequestFor({{}, std::nullopt, std::nullopt, {"/home/ann/caf\xE9.csv", "/home/ann/b.csv"}});
  struct Row {
    const char* program;
    const MailClient* route;
    // The client's name as the refusal writes it, which differs from the program's name, as in
    // "Claws Mail" for claws-mail.
    const char* client;
  };
  // Seen in the real clients: Thunderbird cannot attach the file, the others attach it under a
  // garbled name (Sylpheed: none).
  const Row rows[] = {
      {"thunderbird", &kThunderbird, "Thunderbird"},
      {"kmail", &kKMail, "KMail"},
      {"claws-mail", &kClawsMail, "Claws Mail"},
      {"evolution", &kEvolution, "Evolution"},
      {"sylpheed", &kSylpheed, "Sylpheed"},
      {"balsa", &kBalsa, "Balsa"},
      {"geary", &kGeary, "Geary"},
      {"neomutt", &kMutt, "NeoMutt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program);
    // Planned without a context for all of them. The refusal expected for NeoMutt is still the one
    // about the file name, although it has no folder for its draft here.
    auto plan = PlanCompose(request, Handler(row.route, row.program));
    ASSERT_TRUE(std::holds_alternative<Refusal>(plan));
    EXPECT_EQ(std::get<Refusal>(plan).code, MAPI_E_ATTACHMENT_NOT_FOUND);
    EXPECT_EQ(std::get<Refusal>(plan).text,
              AttachmentRefusal(row.client, "/home/ann/caf\\xE9.csv", "is not UTF-8 text"));
  }
}

// Tries a body that just fits and one that is a byte longer. The limit applies to the whole
// argument, prefix included, and a message that exceeds it must be refused rather than delivered
// shortened.
TEST(ComposeRoutes, ArgumentLongerThanLinuxTakesIsRefusedNotCut) {
  // "--body=" and the body make one argument of KMail's.
  const std::size_t fitting = kMaxArgumentBytes - std::string_view("--body=").size();
  struct Row {
    const char* label;
    // The prefix "--body=" takes 7 bytes, so 131064 bytes of body fill the 131071 allowed, and one
    // more gives the 131072 named in the refusal. The body consists of plain letters, one byte
    // each, so its size is exactly this number.
    std::size_t bodyBytes;
    bool refused;
  };
  const Row rows[] = {{"at the limit", fitting, false}, {"one byte more", fitting + 1, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ComposeRequest request = RequestFor({{}, std::nullopt, std::string(row.bodyBytes, 'x'), {}});
    auto plan = PlanCompose(request, Handler(&kKMail, "kmail"));
    // Settles which alternative the plan holds, so that std::get in either branch below cannot
    // throw.
    ASSERT_EQ(std::holds_alternative<Refusal>(plan), row.refused);
    if (row.refused) {
      EXPECT_EQ(std::get<Refusal>(plan).code, MAPI_E_FAILURE);
      EXPECT_EQ(std::get<Refusal>(plan).text,
                "The message is too long to be handed to the mail client: it would take 131072 "
                "bytes in one command-line argument, and Linux takes at most 131071; nothing "
                "was handed to the mail client.");
    } else {
      // Comparing the whole body also proves that nothing was cut off at the limit.
      EXPECT_EQ(DecodeKMail(std::get<ComposeLaunch>(plan).argv).body, request.body);
    }
  }
  // The whole URI is one argument of a handler started through the desktop.
  ComposeRequest encodedLong = RequestFor({{}, std::nullopt, std::string(50000, ' '), {}});
  // Each blank becomes the three characters %20 in the URI, so 50000 of them take 150000 bytes and
  // exceed the limit, though the body itself would fit well within it. A check on the unencoded
  // text would let this through.
  auto plan = PlanCompose(encodedLong, Handler(&kOtherMailClient, "other"));
  ASSERT_TRUE(std::holds_alternative<Refusal>(plan));
  EXPECT_EQ(std::get<Refusal>(plan).code, MAPI_E_FAILURE);
}

// ---------------------------------------------------------------------------------------------
// The compose request made from the records.

TEST(ComposeRequest, AddressTypeIsStrippedAndANameEqualToTheAddressDropped) {
  // The address type is recognised in any case, as in SMTP:, smtp: and Smtp:, and an address
  // without a type is taken as it is. A name that only repeats the address is dropped, so that
  // clients do not show the address twice. Where the address is absent, the name takes its place.
  ComposeRequest request = RequestFor({{{MAPI_TO, "ann@example.com", "SMTP:ann@example.com"},
                                        {MAPI_CC, "Bob", "smtp:bob@example.com"},
                                        {MAPI_BCC, std::nullopt, "Smtp:carol@example.com"},
                                        {MAPI_TO, "dan@example.com", std::nullopt},
                                        {MAPI_TO, "Eve", "eve@example.com"}},
                                       std::nullopt,
                                       std::nullopt,
                                       {}});
  // Must be exact before the loop runs, since the loop is bounded by the request and indexes the
  // five expected entries.
  ASSERT_EQ(request.recipients.size(), 5u);
  const struct {
    RecipientRole role;
    const char* name;
    const char* address;
  } expected[] = {
      {RecipientRole::kTo, "", "ann@example.com"},
      {RecipientRole::kCc, "Bob", "bob@example.com"},
      {RecipientRole::kBcc, "", "carol@example.com"},
      {RecipientRole::kTo, "", "dan@example.com"},  // given by name alone
      {RecipientRole::kTo, "Eve", "eve@example.com"},
  };
  for (std::size_t index = 0; index < request.recipients.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(request.recipients[index].role, expected[index].role);
    EXPECT_EQ(request.recipients[index].name, expected[index].name);
    EXPECT_EQ(request.recipients[index].address, expected[index].address);
  }
}

TEST(ComposeRequest, BlanksAroundNamesAndAddressesAreDropped) {
  // Every client drops them: the request holds what its compose window will show.
  struct Row {
    const char* label;
    RecipientInput recipient;
    const char* name;
    const char* address;
  };
  // The row with the trailing line break also fixes an order: the break must not survive as a
  // blank at the end of the name, although breaks inside a name do become blanks.
  const Row rows[] = {
      {"address", {MAPI_TO, "Ann", "SMTP: ann@example.com\t"}, "Ann", "ann@example.com"},
      {"name", {MAPI_TO, " Ann Smith ", "SMTP:ann@example.com"}, "Ann Smith", "ann@example.com"},
      {"line break ending a name",
       {MAPI_TO, "Ann\r\n", "SMTP:a@example.com"},
       "Ann",
       "a@example.com"},
      {"name equal to the address but for blanks",
       {MAPI_TO, " ann@example.com", "SMTP:ann@example.com"},
       "",
       "ann@example.com"},
      {"blank address: the name is the address",
       {MAPI_TO, "bob@example.com ", "SMTP:  "},
       "",
       "bob@example.com"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ComposeRequest request = RequestFor({{row.recipient}, std::nullopt, std::nullopt, {}});
    ASSERT_EQ(request.recipients.size(), 1u);
    EXPECT_EQ(request.recipients[0].name, row.name);
    EXPECT_EQ(request.recipients[0].address, row.address);
  }
}

TEST(ComposeRequest, AddressThatIsNotOneMailboxIsRefused) {
  struct Row {
    const char* label;
    const char* address;
    // The address as the user sees it: the SMTP: type is gone and a line break has become one
    // blank. Another type such as FAX: stays, since only the mail type is stripped, and its colon
    // is one of the things refused here.
    const char* shown;  // in the box
  };
  const Row rows[] = {
      {"two addresses", "SMTP:ann@example.com,evil@example.com",
       "ann@example.com,evil@example.com"},
      {"semicolon list", "SMTP:ann@example.com;evil@example.com",
       "ann@example.com;evil@example.com"},
      {"angle brackets", "SMTP:<ann@example.com>", "<ann@example.com>"},
      {"quote", "SMTP:\"ann\"@example.com", "\"ann\"@example.com"},
      {"comment", "SMTP:ann@example.com (x", "ann@example.com (x"},
      {"backslash", "SMTP:ann@example.com\\", "ann@example.com\\"},
      {"line break", "SMTP:ann@example.com\r\nBcc: evil@example.com",
       "ann@example.com Bcc: evil@example.com"},
      {"group or scheme", "SMTP:mailto:ann@example.com", "mailto:ann@example.com"},
      {"other address type", "FAX:+1 555 0100", "FAX:+1 555 0100"},
      {"encoded word", "SMTP:=?UTF-8?B?YW5u?=@example.com", "=?UTF-8?B?YW5u?=@example.com"},
      // Well-formed UTF-8 that clients trim or split at: only the blank check refuses these.
      {"no-break space first", "SMTP:\u00A0ann@example.com", "\u00A0ann@example.com"},
      {"narrow no-break space inside", "SMTP:ann\u202F@example.com", "ann\u202F@example.com"},
      {"ideographic space last", "SMTP:ann@example.com\u3000", "ann@example.com\u3000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The name "Ann" is harmless in each row, so the refusal can only come from the address.
    Refusal refusal = RefusalFor({{{MAPI_TO, "Ann", row.address}}, std::nullopt, std::nullopt, {}});
    EXPECT_EQ(refusal.code, MAPI_E_INVALID_RECIPS);
    EXPECT_EQ(refusal.text, std::string("The address \"") + row.shown +
                                "\" is not one single mail address; nothing was handed to the "
                                "mail client.");
  }
}

// Covers records that are faulty in themselves. The message gives the recipient's position counted
// from 1, because there may be no name or address to call it by.
TEST(ComposeRequest, RecipientWithoutClassOrAddressIsRefused) {
  struct Row {
    const char* label;
    RecipientInput recipient;
    // Differs by cause: an unknown class gives MAPI_E_BAD_RECIPTYPE, while an unusable name or
    // address gives MAPI_E_INVALID_RECIPS.
    ULONG code;
    const char* text;
  };
  // In the first row the address is a good one, so only the class MAPI_ORIG, whose value is 0, can
  // cause the refusal. "SMTP:" with nothing behind it and a record of mere blanks end alike,
  // because trimming leaves neither a name nor an address.
  const Row rows[] = {
      {"originator class",
       {MAPI_ORIG, std::nullopt, "SMTP:ann@example.com"},
       MAPI_E_BAD_RECIPTYPE,
       "Recipient 1 has the class 0, which is neither To, Cc nor Bcc; nothing was handed to the "
       "mail client."},
      {"neither address nor name",
       {MAPI_TO, std::nullopt, "SMTP:"},
       MAPI_E_INVALID_RECIPS,
       "Recipient 1 has neither an address nor a name; nothing was handed to the mail client."},
      {"blanks only",
       {MAPI_TO, " ", "SMTP:\t"},
       MAPI_E_INVALID_RECIPS,
       "Recipient 1 has neither an address nor a name; nothing was handed to the mail client."},
      {"not UTF-8",
       {MAPI_TO, "Ren\xE9", "SMTP:rene@example.com"},
       MAPI_E_INVALID_RECIPS,
       "Recipient 1 is not written in UTF-8; nothing was handed to the mail client."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Refusal refusal = RefusalFor({{row.recipient}, std::nullopt, std::nullopt, {}});
    EXPECT_EQ(refusal.code, row.code);
    EXPECT_EQ(refusal.text, row.text);
  }
}

// Bytes that are not UTF-8 are refused and not replaced, since a replacement would alter the
// user's text without a word. Subject and body each have a message of their own, so the user
// learns which one to look at.
TEST(ComposeRequest, TextThatIsNotUtf8IsRefused) {
  Refusal subject = RefusalFor({{}, "Caf\xE9", std::nullopt, {}});
  EXPECT_EQ(subject.code, MAPI_E_FAILURE);
  EXPECT_EQ(subject.text,
            "The subject is not written in UTF-8; nothing was handed to the mail client.");
  // C0 has the form of a two-byte lead and AF is a proper continuation byte, so a check of the
  // byte pattern alone would accept the pair. IsValidUtf8 draws the same line: it takes no lead
  // byte between 80 and C1.
  Refusal body = RefusalFor({{}, std::nullopt, "\xC0\xAF", {}});  // an overlong '/'
  EXPECT_EQ(body.code, MAPI_E_FAILURE);
  EXPECT_EQ(body.text,
            "The message text is not written in UTF-8; nothing was handed to the mail client.");
}

TEST(ComposeRequest, LineBreaksInSubjectAndNamesBecomeBlanksAndTheBodyKeepsThem) {
  // CR LF counts as one break and gives one blank, whereas the two LFs in "two\n\nthree" give two:
  // blanks are not merged.
  ComposeRequest request = RequestFor(
      {{{MAPI_TO, "A\r\nB\nC\rD", "SMTP:a@example.com"}}, "one\r\ntwo\n\nthree", "l1\r\nl2\n", {}});
  ASSERT_EQ(request.recipients.size(), 1u);
  EXPECT_EQ(request.recipients[0].name, "A B C D");
  EXPECT_EQ(request.subject, "one two  three");
  EXPECT_EQ(request.body, "l1\r\nl2\n");
}

// The path has to be made absolute because the mail client may run in another folder. A leading
// "./" is dropped, but "/./" inside and "../" are kept: with symbolic links, removing ".." from
// the text alone could lead to a different file.
TEST(ComposeRequest, RelativeAttachmentPathsAreTakenFromTheCurrentFolder) {
  struct Row {
    const char* label;
    const char* path;
    const char* directory;
    const char* expected;
  };
  // With the root as current folder exactly one slash must come out, "/r.pdf" and not "//r.pdf".
  // An absolute path does not need the folder and is accepted even when that is unknown.
  const Row rows[] = {
      {"plain name", "r.pdf", "/home/ann", "/home/ann/r.pdf"},
      {"dot slash", "./out/./r.pdf", "/home/ann", "/home/ann/out/./r.pdf"},
      {"parent kept", "../r.pdf", "/home/ann", "/home/ann/../r.pdf"},
      {"root folder", "r.pdf", "/", "/r.pdf"},
      {"absolute untouched", "/srv/r.pdf", "/home/ann", "/srv/r.pdf"},
      {"absolute with unknown folder", "/srv/r.pdf", "", "/srv/r.pdf"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ComposeRequest request =
        RequestFor({{}, std::nullopt, std::nullopt, {row.path}}, row.directory);
    EXPECT_EQ(request.attachments, std::vector<std::string>{row.expected});
  }
  // Without a known folder a relative path has nothing to stand on. It is refused instead of being
  // passed on for the client to resolve against its own folder.
  Refusal unknown = RefusalFor({{}, std::nullopt, std::nullopt, {"r.pdf"}}, "");
  EXPECT_EQ(unknown.code, MAPI_E_ATTACHMENT_NOT_FOUND);
  EXPECT_EQ(unknown.text,
            "The attachment \"r.pdf\" cannot be found (the current folder is unknown); nothing "
            "was handed to the mail client.");
}

// ---------------------------------------------------------------------------------------------
// The route chosen from the handler's command line.

TEST(HandlerCommand, RouteAndProgramComeFromTheCommandLine) {
  // The client is recognised by the whole file name of the program: "/usr/bin/mutt" is kMutt,
  // while "thunderbird-wrapper" is not kThunderbird, since its arguments might mean something
  // else.
  struct Row {
    const char* label;
    std::vector<std::string> words;
    const MailClient* client;
    // Kept as the entry writes it, with or without its path, so that the same program is started
    // that the entry names.
    std::string program;
    std::vector<std::string> environment;
  };
  // An entry's own --compose or -m before the field code does not cost it the client's route. With
  // "env -u HOME", however, an option of env would have to be obeyed as well, so the handler stays
  // kOtherMailClient with env as its program. Compare the rows with plain NAME=value settings in
  // the next test, where env is looked through.
  const Row rows[] = {
      {"thunderbird by path",
       {"/usr/bin/thunderbird", "%u"},
       &kThunderbird,
       "/usr/bin/thunderbird",
       {}},
      {"a fork", {"betterbird", "%u"}, &kThunderbird, "betterbird", {}},
      {"claws with its own option",
       {"claws-mail", "--compose", "%u"},
       &kClawsMail,
       "claws-mail",
       {}},
      {"evolution", {"evolution", "%U"}, &kEvolution, "evolution", {}},
      {"kmail", {"kmail", "-qwindowtitle", "%c", "%u"}, &kKMail, "kmail", {}},
      {"env with an option",
       {"env", "-u", "HOME", "thunderbird", "%u"},
       &kOtherMailClient,
       "env",
       {}},
      {"balsa", {"balsa", "-m", "%u"}, &kBalsa, "balsa", {}},
      {"geary", {"/usr/bin/geary", "%U"}, &kGeary, "/usr/bin/geary", {}},
      {"another client", {"mailspring", "%U"}, &kOtherMailClient, "mailspring", {}},
      {"sylpheed", {"sylpheed", "--compose", "%u"}, &kSylpheed, "sylpheed", {}},
      {"neomutt", {"neomutt", "%u"}, &kMutt, "neomutt", {}},
      {"mutt", {"/usr/bin/mutt", "%u"}, &kMutt, "/usr/bin/mutt", {}},
      {"name only alike",
       {"thunderbird-wrapper", "%u"},
       &kOtherMailClient,
       "thunderbird-wrapper",
       {}},
      {"no command line", {}, &kOtherMailClient, "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The last argument is the entry's name, which takes the place of the field code %c, as the
    // KMail row of the test on the entry's own options shows.
    auto read = ReadHandlerCommand(row.words, {}, "Mail");
    ASSERT_TRUE(std::holds_alternative<HandlerCommand>(read));
    const HandlerCommand& command = std::get<HandlerCommand>(read);
    EXPECT_EQ(command.client, row.client);
    EXPECT_EQ(command.program, row.program);
    EXPECT_EQ(command.environment, row.environment);
    EXPECT_EQ(command.sandbox, Sandbox::kNone);
  }
}

// A sandboxed client needs two things kept apart: who reads the arguments, which decides the
// route, and what has to be started, which is flatpak or the program under /snap/bin. Each row
// checks both, along with the words that must stand between them.
TEST(HandlerCommand, SandboxedClientIsItsOwnClientStartedTheEntrysWay) {
  struct Row {
    const char* label;
    std::vector<std::string> words;
    std::string flatpakId;  // X-Flatpak
    // Taken from --command where the entry has one, otherwise from the application ID. With
    // "--command=other-tool" even Thunderbird's ID gives kOtherMailClient, because another program
    // inside the sandbox will read the arguments.
    const MailClient* client;
    std::string program;
    Sandbox sandbox;
    // For Flatpak the application ID. For Snap it is the name before the dot, so
    // "mail-suite.evolution" gives "mail-suite" with Evolution as the client, and an instance
    // keeps its suffix: "thunderbird_work" is still Thunderbird.
    std::string sandboxName;
    // The words between flatpak and the client's own arguments. --file-forwarding and the markers
    // @@u and @@ are left out together with the field code they enclose, since the route puts its
    // own arguments there. Empty for a snap, whose program is started directly.
    std::vector<std::string> sandboxArguments;
    // Settings that env would have made. They are collected here in place of keeping env as the
    // program, so that the client behind it can be recognised.
    std::vector<std::string> environment;
  };
  // Used by two rows, with and without X-Flatpak, to show that the command line alone leads to the
  // same result.
  const std::vector<std::string> flathubThunderbird = {"/usr/bin/flatpak",
                                                       "run",
                                                       "--branch=stable",
                                                       "--arch=x86_64",
                                                       "--command=thunderbird",
                                                       "--file-forwarding",
                                                       "org.mozilla.Thunderbird",
                                                       "@@u",
                                                       "%u",
                                                       "@@"};
  // The exported wrapper is the one row whose program changes: a file below exports/bin comes out
  // as "flatpak run" with its application ID, so the client's arguments have a known place behind
  // the ID.
  const Row rows[] = {
      {"flathub thunderbird",
       flathubThunderbird,
       "org.mozilla.Thunderbird",
       &kThunderbird,
       "/usr/bin/flatpak",
       Sandbox::kFlatpak,
       "org.mozilla.Thunderbird",
       {"run", "--branch=stable", "--arch=x86_64", "--command=thunderbird",
        "org.mozilla.Thunderbird"},
       {}},
      {"flathub thunderbird without X-Flatpak",
       flathubThunderbird,
       "",
       &kThunderbird,
       "/usr/bin/flatpak",
       Sandbox::kFlatpak,
       "org.mozilla.Thunderbird",
       {"run", "--branch=stable", "--arch=x86_64", "--command=thunderbird",
        "org.mozilla.Thunderbird"},
       {}},
      {"flathub evolution",
       {"/usr/bin/flatpak", "run", "--branch=stable", "--arch=x86_64", "--command=evolution",
        "--file-forwarding", "org.gnome.Evolution", "@@u", "%U", "@@"},
       "org.gnome.Evolution",
       &kEvolution,
       "/usr/bin/flatpak",
       Sandbox::kFlatpak,
       "org.gnome.Evolution",
       {"run", "--branch=stable", "--arch=x86_64", "--command=evolution", "org.gnome.Evolution"},
       {}},
      {"client by application ID",
       {"flatpak", "run", "org.claws_mail.Claws-Mail", "%u"},
       "",
       &kClawsMail,
       "flatpak",
       Sandbox::kFlatpak,
       "org.claws_mail.Claws-Mail",
       {"run", "org.claws_mail.Claws-Mail"},
       {}},
      {"geary by application ID",
       {"flatpak", "run", "org.gnome.Geary", "%U"},
       "",
       &kGeary,
       "flatpak",
       Sandbox::kFlatpak,
       "org.gnome.Geary",
       {"run", "org.gnome.Geary"},
       {}},
      {"kmail by application ID",
       {"flatpak", "run", "org.kde.kmail2", "%u"},
       "",
       &kKMail,
       "flatpak",
       Sandbox::kFlatpak,
       "org.kde.kmail2",
       {"run", "org.kde.kmail2"},
       {}},
      {"--command decides over the application ID",
       {"flatpak", "run", "--command=other-tool", "org.mozilla.Thunderbird", "%u"},
       "",
       &kOtherMailClient,
       "flatpak",
       Sandbox::kFlatpak,
       "org.mozilla.Thunderbird",
       {"run", "--command=other-tool", "org.mozilla.Thunderbird"},
       {}},
      {"exported wrapper with X-Flatpak",
       {"/var/lib/flatpak/exports/bin/org.gnome.Evolution", "%U"},
       "org.gnome.Evolution",
       &kEvolution,
       "flatpak",
       Sandbox::kFlatpak,
       "org.gnome.Evolution",
       {"run", "org.gnome.Evolution"},
       {}},
      {"flatpak behind env",
       {"env", "GDK_BACKEND=x11", "flatpak", "run", "org.mozilla.Thunderbird", "%u"},
       "",
       &kThunderbird,
       "flatpak",
       Sandbox::kFlatpak,
       "org.mozilla.Thunderbird",
       {"run", "org.mozilla.Thunderbird"},
       {"GDK_BACKEND=x11"}},
      {"snap behind env",
       {"env",
        "BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/"
        "thunderbird_thunderbird.desktop",
        "/snap/bin/thunderbird", "%u"},
       "",
       &kThunderbird,
       "/snap/bin/thunderbird",
       Sandbox::kSnap,
       "thunderbird",
       {},
       {"BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/"
        "thunderbird_thunderbird.desktop"}},
      {"snap application of another name",
       {"/snap/bin/mail-suite.evolution", "%u"},
       "",
       &kEvolution,
       "/snap/bin/mail-suite.evolution",
       Sandbox::kSnap,
       "mail-suite",
       {},
       {}},
      {"snap instance",
       {"/snap/bin/thunderbird_work", "%u"},
       "",
       &kThunderbird,
       "/snap/bin/thunderbird_work",
       Sandbox::kSnap,
       "thunderbird_work",
       {},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto read = ReadHandlerCommand(row.words, row.flatpakId);
    ASSERT_TRUE(std::holds_alternative<HandlerCommand>(read));
    const HandlerCommand& command = std::get<HandlerCommand>(read);
    EXPECT_EQ(command.client, row.client);
    EXPECT_EQ(command.program, row.program);
    EXPECT_EQ(command.sandbox, row.sandbox);
    EXPECT_EQ(command.sandboxName, row.sandboxName);
    EXPECT_EQ(command.sandboxArguments, row.sandboxArguments);
    EXPECT_EQ(command.environment, row.environment);
  }
}

// These entries name a sandbox or env but cannot be followed with certainty. Falling back to
// kOtherMailClient, as for an unknown program, would still start something; a refusal tells the
// user what is wrong with the entry.
TEST(HandlerCommand, BadEntryIsRefusedRatherThanStartedAsSomethingElse) {
  struct Row {
    const char* label;
    std::vector<std::string> words;
    std::string flatpakId;
    std::string text;
  };
  const std::string nothing = "; nothing was handed to the mail client.";
  // In the first row --file-forwarding is passed over, and the next word, "@@u", stands where the
  // application belongs and fails as an ID. "--branch stable" is refused because the value is a
  // word of its own, and "stable" could be taken for the application; only the form with "=" is
  // passed on. The snap path with "../" would lead to /usr/bin/evil, outside /snap/bin. Where
  // X-Flatpak and the command line name different applications, neither is preferred.
  const Row rows[] = {
      {"flatpak run without an application",
       {"flatpak", "run", "--branch=stable", "--file-forwarding", "@@u", "%u", "@@"},
       "",
       "The desktop entry of the mail client runs the Flatpak application \"@@u\", which is "
       "not a valid application ID" +
           nothing},
      {"flatpak run and nothing more",
       {"flatpak", "run", "--command=thunderbird"},
       "",
       "The desktop entry of the mail client runs flatpak without an application" + nothing},
      {"flatpak without run",
       {"flatpak", "org.mozilla.Thunderbird", "%u"},
       "",
       "The desktop entry of the mail client runs flatpak without \"run\" and an application" +
           nothing},
      {"application ID of two elements",
       {"flatpak", "run", "mozilla.Thunderbird", "%u"},
       "",
       "The desktop entry of the mail client runs the Flatpak application "
       "\"mozilla.Thunderbird\", which is not a valid application ID" +
           nothing},
      {"application ID with a semicolon",
       {"flatpak", "run", "org.mozilla.Thunderbird;rm", "%u"},
       "",
       "The desktop entry of the mail client runs the Flatpak application "
       "\"org.mozilla.Thunderbird;rm\", which is not a valid application ID" +
           nothing},
      {"an option flatpak would read with the next word",
       {"flatpak", "run", "--branch", "stable", "org.mozilla.Thunderbird", "%u"},
       "",
       "The desktop entry of the mail client runs flatpak with the option \"--branch\", which "
       "mailprep does not pass on" +
           nothing},
      {"an option mailprep does not know",
       {"flatpak", "run", "--filesystem=host", "org.mozilla.Thunderbird", "%u"},
       "",
       "The desktop entry of the mail client runs flatpak with the option "
       "\"--filesystem=host\", which mailprep does not pass on" +
           nothing},
      {"a command that is an option",
       {"flatpak", "run", "--command=--help", "org.mozilla.Thunderbird", "%u"},
       "",
       "The desktop entry of the mail client runs flatpak with \"--command=--help\", which is "
       "not valid" +
           nothing},
      {"a command with a blank",
       {"flatpak", "run", "--command=thunderbird -P", "org.mozilla.Thunderbird", "%u"},
       "",
       "The desktop entry of the mail client runs flatpak with \"--command=thunderbird -P\", "
       "which is not valid" +
           nothing},
      {"X-Flatpak that is not an application ID",
       {"thunderbird", "%u"},
       "org.mozilla",
       "The desktop entry of the mail client declares the Flatpak application "
       "\"org.mozilla\", which is not a valid application ID" +
           nothing},
      {"X-Flatpak naming another application",
       {"flatpak", "run", "org.gnome.Evolution", "%u"},
       "org.mozilla.Thunderbird",
       "The desktop entry of the mail client declares the Flatpak application "
       "\"org.mozilla.Thunderbird\" and runs \"org.gnome.Evolution\"" +
           nothing},
      {"env alone",
       {"env"},
       "",
       "The desktop entry of the mail client runs env without a program" + nothing},
      {"env and settings alone",
       {"/usr/bin/env", "A=b"},
       "",
       "The desktop entry of the mail client runs env without a program" + nothing},
      {"snap name with a slash",
       {"/snap/bin/thunderbird/../../../usr/bin/evil", "%u"},
       "",
       "The desktop entry of the mail client runs "
       "\"/snap/bin/thunderbird/../../../usr/bin/evil\", which is not a valid Snap application" +
           nothing},
      {"snap name in capitals",
       {"/snap/bin/Thunderbird", "%u"},
       "",
       "The desktop entry of the mail client runs \"/snap/bin/Thunderbird\", which is not a "
       "valid Snap application" +
           nothing},
      {"nothing behind /snap/bin",
       {"/snap/bin/", "%u"},
       "",
       "The desktop entry of the mail client runs \"/snap/bin/\", which is not a valid Snap "
       "application" +
           nothing},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto read = ReadHandlerCommand(row.words, row.flatpakId);
    ASSERT_TRUE(std::holds_alternative<Refusal>(read));
    EXPECT_EQ(std::get<Refusal>(read).code, MAPI_E_FAILURE);
    EXPECT_EQ(std::get<Refusal>(read).text, row.text);
  }
}

// flatpak run takes options up to the application ID as its own and gives the words behind it to
// the application. The client's --compose must therefore come after the ID, or flatpak would try
// to read it.
TEST(HandlerCommand, FlatpakClientGetsItsOwnArgumentsBehindTheApplicationId) {
  ComposeRequest request =
      RequestFor({{{MAPI_TO, std::nullopt, "SMTP:ann@example.com"}}, "Hi", std::nullopt, {}});
  auto read = ReadHandlerCommand(std::vector<std::string>{
      "/usr/bin/flatpak", "run", "--branch=stable", "--arch=x86_64", "--command=claws-mail",
      "--file-forwarding", "org.claws_mail.Claws-Mail", "@@u", "%u", "@@"});
  ASSERT_TRUE(std::holds_alternative<HandlerCommand>(read));
  ComposeLaunch launch = LaunchFor(request, std::get<HandlerCommand>(read));
  // Compares the complete command line, so leftovers of the entry would show: --file-forwarding,
  // the @@ markers and %u must all be gone, with the route's mailto where the field code stood.
  EXPECT_EQ(launch.argv,
            (std::vector<std::string>{"/usr/bin/flatpak", "run", "--branch=stable", "--arch=x86_64",
                                      "--command=claws-mail", "org.claws_mail.Claws-Mail",
                                      "--compose", "mailto:ann@example.com?subject=Hi"}));
}

// The options of the handler's entry (a profile, a configuration folder, offline) are the
// user's own: they reach the client on its route, in the entry's order and before its compose
// arguments, or the entry is started by its own command line. Never dropped.
TEST(HandlerCommand, EntrysOwnOptionsReachTheClientOrTheEntryStartsItself) {
  ComposeRequest request =
      RequestFor({{{MAPI_TO, std::nullopt, "SMTP:ann@example.com"}}, "Hi", "Body", {}});
  const std::string folder = "/run/user/1000/mailprep/x";
  // The folder makes file routes possible: Claws Mail then inserts the body from message.txt, and
  // NeoMutt reads draft.eml.
  const ComposeContext context{folder, RunningInstance::kNone};
  struct Row {
    const char* label;
    std::vector<std::string> words;
    // Holds the client's command line only; the settings of an env in front of it are not part of
    // argv, as the row "behind env" shows.
    std::vector<std::string> argv;  // empty: started by the entry's own command line
  };
  // Without the body, because Claws Mail gets that from its file here. The Evolution rows append
  // "&body=Body" themselves.
  const std::string mailto = "mailto:ann@example.com?subject=Hi";
  const std::string thunderbirdList = "to=ann@example.com,subject=Hi,body=Body,format=text";
  const std::vector<std::string> clawsTail = {"--compose", mailto, "--insert",
                                              folder + "/message.txt"};
  // Takes the head by value, so the tail is appended to a copy that is then returned.
  auto claws = [&](std::vector<std::string> head) {
    head.insert(head.end(), clawsTail.begin(), clawsTail.end());
    return head;
  };
  // An option that takes a value travels together with it: "-P work" stays a pair in front of
  // -compose. A -compose or --compose of the entry itself is not repeated, since the route
  // supplies one. The last five rows cannot be passed on: an unknown option, options behind the
  // URI, a value that is a field code, the icon code %i, and an option whose value is missing.
  const Row rows[] = {
      {"thunderbird's profile",
       {"thunderbird", "-P", "work", "%u"},
       {"thunderbird", "-P", "work", "-compose", thunderbirdList}},
      {"thunderbird's profile folder, offline, in that order",
       {"/usr/bin/thunderbird", "--profile", "/home/ann/tb work", "-offline", "%u"},
       {"/usr/bin/thunderbird", "--profile", "/home/ann/tb work", "-offline", "-compose",
        thunderbirdList}},
      {"thunderbird's own -compose before the URI is the route's",
       {"thunderbird", "-P", "work", "-compose", "%u"},
       {"thunderbird", "-P", "work", "-compose", thunderbirdList}},
      {"claws mail's configuration folder",
       {"claws-mail", "--alternate-config-dir", "/home/ann/.claws-work", "%u"},
       claws({"claws-mail", "--alternate-config-dir", "/home/ann/.claws-work"})},
      {"claws mail's configuration folder with its --compose",
       {"claws-mail", "--alternate-config-dir", "/home/ann/.claws-work", "--compose", "%u"},
       claws({"claws-mail", "--alternate-config-dir", "/home/ann/.claws-work"})},
      {"evolution offline",
       {"evolution", "--offline", "%U"},
       {"evolution", "--offline", mailto + "&body=Body"}},
      {"neomutt's configuration file",
       {"neomutt", "-F", "/home/ann/.neomuttrc-work", "%u"},
       {"neomutt", "-F", "/home/ann/.neomuttrc-work", "-H", folder + "/draft.eml"}},
      {"kmail's window title, the entry's name",
       {"kmail", "-qwindowtitle", "%c", "%u"},
       {"kmail", "-qwindowtitle", "Mail", "--composer", "--subject=Hi", "--body=Body", "--",
        "ann@example.com"}},
      {"a flatpak's options behind its application",
       {"/usr/bin/flatpak", "run", "--command=thunderbird", "--file-forwarding",
        "org.mozilla.Thunderbird", "-P", "work", "@@u", "%u", "@@"},
       {"/usr/bin/flatpak", "run", "--command=thunderbird", "org.mozilla.Thunderbird", "-P", "work",
        "-compose", thunderbirdList}},
      {"behind env",
       {"env", "LANG=de_DE.UTF-8", "evolution", "--offline", "%U"},
       {"evolution", "--offline", mailto + "&body=Body"}},
      {"an option no route passes on", {"claws-mail", "--send", "%u"}, {}},
      {"an option behind the URI", {"thunderbird", "%u", "-P", "work"}, {}},
      {"a profile named by a field code", {"thunderbird", "-P", "%u"}, {}},
      {"the icon's field code", {"evolution", "%i", "%U"}, {}},
      {"a value missing", {"neomutt", "-F"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto read = ReadHandlerCommand(row.words, {}, "Mail");
    ASSERT_TRUE(std::holds_alternative<HandlerCommand>(read));
    const HandlerCommand& command = std::get<HandlerCommand>(read);
    // No plan is made for these entries. It is enough that the handler is kOtherMailClient and
    // goes through the desktop, because the desktop then runs the entry's command line with all
    // its options.
    if (row.argv.empty()) {
      EXPECT_EQ(command.client, &kOtherMailClient);
      EXPECT_EQ(command.client->launcher, Launcher::kThroughDesktop);
      continue;
    }
    auto plan = PlanCompose(request, command, context);
    // The text behind << is evaluated only if the assertion fails, and then the plan does hold a
    // Refusal; on success the std::get is never reached.
    ASSERT_TRUE(std::holds_alternative<ComposeLaunch>(plan)) << std::get<Refusal>(plan).text;
    EXPECT_EQ(std::get<ComposeLaunch>(plan).argv, row.argv);
  }
}

// Each path stands on a line of its own, unquoted. Joined by commas, "/home/ann/b, c.txt" would
// look like two files to the user who has to attach them by hand.
TEST(ComposeRoutes, NotCarriedTextNamesEachFile) {
  EXPECT_EQ(NotCarriedText(std::vector<std::string>{"/home/ann/a.pdf", "/home/ann/b, c.txt"}),
            "The mail client will open without these attachments, which it cannot take from "
            "mailprep; please attach them by hand:\n/home/ann/a.pdf\n/home/ann/b, c.txt");
}

}  // namespace
}  // namespace mailprep
