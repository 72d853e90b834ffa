// Mail records of arbitrary bytes through the compose request and every route's command line.
// Oracle: each step either refuses for one of its documented reasons, and the records really
// have that fault, or the client's own reading of the command line gives back exactly the
// request (every recipient with its name, the subject, the body, the attachments), a compose
// window and nothing else: no extra field, option or attachment, no send without the window.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/line_breaks.h"
#include "client_decoders.h"
#include "desktop/compose_routes.h"
#include "owned_message.h"

namespace mailprep {
namespace {

using namespace client_decoders;

// Turns the fuzzer's bytes into mail records and checks what becomes of them in two stages.
// ReadRecords builds the records, and Expect works out from them alone the request and the
// refusals they call for, against which the result of MakeComposeRequest is held. A request that
// was taken then goes through CheckRoute for each row of kRoutes, which plans the launch, decodes
// it as that client would and compares the result with ExpectedMail. A mismatch ends in Violation,
// which aborts. Refusals are compared by their full text, so a change of wording in the tested
// code has to be repeated here.
constexpr std::string_view kNothingHandedOver = "; nothing was handed to the mail client.";
// Expect uses only its length, to cut off five bytes once the prefix has been found in whatever
// case it is written.
constexpr std::string_view kAddressType = "SMTP:";
// Stands when the input has no directory field: the attachment "a.txt" then becomes
// "/home/ann/a.txt".
constexpr std::string_view kDefaultDirectory = "/home/ann";

// Each input field starts with a tag byte; its low three bits say what the rest of it is.
enum FieldKind : std::uint8_t {
  // A tag of 0x00 would end the field instead, so a subject needs another byte whose low three
  // bits are zero, such as 0x40 ('@').
  kSubjectField = 0,
  kBodyField = 1,
  kDirectoryField = 2,
  kToField = 3,
  kCcField = 4,
  kBccField = 5,
  kAnyClassField = 6,  // a recipient whose class is (tag >> 3) & 0x0F
  kAttachmentField = 7,
};
constexpr std::uint8_t kKindMask = 0x07;
// On a recipient: it has no name at all. On a directory: the current folder is unknown.
constexpr std::uint8_t kVariantBit = 0x80;
// A bound on how much a route may grow a request: percent-encoding a file URL inside a
// percent-encoded list turns one byte into five, quoting and percent-encoding a name into six.
constexpr std::size_t kMostBytesPerByte = 9;
// Room for what does not depend on the request's size; it is added once, after the multiplication
// by kMostBytesPerByte.
constexpr std::size_t kMostFixedBytes = 1024;

// Reports and aborts, which the fuzzer records as a crash with its input. The views need not end
// in NUL, hence the explicit lengths. Since it never returns, Decode can end with a call to it.
[[noreturn]] void Violation(std::string_view route, std::string_view what) {
  std::fprintf(stderr, "oracle violation (%.*s): %.*s\n", static_cast<int>(route.size()),
               route.data(), static_cast<int>(what.size()), what.data());
  std::abort();
}

// The message's fields plus the folder that relative attachment paths start from; an empty
// directory stands for an unknown one.
struct MailRecords : MailInput {
  std::string directory{kDefaultDirectory};
};

// Fields are separated by NUL bytes, which no record text can hold. A recipient's address is
// the whole field that follows its own.
MailRecords ReadRecords(const std::uint8_t* data, std::size_t size) {
  // One field is open from the start, for the bytes before the first NUL. The bytes "@Hi", NUL,
  // "AYo" give two fields: the subject "Hi" and the body "Yo".
  std::vector<std::string> fields(1);
  for (std::size_t index = 0; index < size; ++index) {
    if (data[index] == 0) {
      fields.emplace_back();
    } else {
      fields.back() += static_cast<char>(data[index]);
    }
  }
  MailRecords records;
  for (std::size_t index = 0; index < fields.size(); ++index) {
    // Two NULs in a row, or one at either end, leave a field without a tag byte to read.
    if (fields[index].empty()) continue;
    auto tag = static_cast<std::uint8_t>(fields[index][0]);
    std::string text = fields[index].substr(1);
    switch (tag & kKindMask) {
      case kSubjectField:
        // A later subject replaces an earlier one, as with the body and the directory. A field of
        // the tag alone sets an empty subject, which is not the same as none.
        records.subject = text;
        break;
      case kBodyField:
        records.body = text;
        break;
      case kDirectoryField:
        // The slash makes every known folder absolute; without text after the tag it is the root
        // folder.
        records.directory = (tag & kVariantBit) != 0 ? "" : "/" + text;
        break;
      case kAttachmentField:
        // A field of the tag alone adds an empty path, which Expect answers with a refusal of its
        // own.
        records.attachments.push_back(text);
        break;
      default: {
        RecipientInput recipient;
        auto kind = static_cast<FieldKind>(tag & kKindMask);
        // The three fixed kinds can't give a bad class; kAnyClassField can. Tag 0x26 has the low
        // bits 6 and the class 0x26 >> 3 = 4, which is refused. The mask 0x0F keeps kVariantBit,
        // shifted down to bit 4, out of the class.
        recipient.recipClass = kind == kToField    ? MAPI_TO
                               : kind == kCcField  ? MAPI_CC
                               : kind == kBccField ? MAPI_BCC
                                                   : static_cast<ULONG>((tag >> 3) & 0x0F);
        if ((tag & kVariantBit) == 0) recipient.name = text;
        // Moving index on consumes the next field, so that its first byte is not taken for a tag.
        // "CAnn", NUL, "x@y" is a To recipient named Ann with the address x@y. On the last field
        // the address stays unset, while an empty next field sets an empty one.
        if (index + 1 < fields.size()) recipient.address = fields[++index];
        records.recipients.push_back(std::move(recipient));
      }
    }
  }
  return records;
}

// One line, each byte outside a well-formed UTF-8 sequence written as \xHH.
std::string EscapedName(std::string_view text) {
  std::string line = WithLineBreaks(text, " ");
  std::string printable;
  for (std::size_t index = 0; index < line.size();) {
    std::size_t length = 0;
    // The shortest valid piece of one to four bytes is one character. When none is valid, only one
    // byte is escaped and the search starts again at the next: 0xC3 followed by "A" becomes \xC3A,
    // with the "A" kept.
    for (std::size_t candidate = 1; candidate <= 4 && index + candidate <= line.size();
         ++candidate) {
      if (IsValidUtf8(line.substr(index, candidate))) {
        length = candidate;
        break;
      }
    }
    if (length == 0) {
      static constexpr char kHexDigits[] = "0123456789ABCDEF";
      auto byte = static_cast<unsigned char>(line[index]);
      printable += {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
      ++index;
    } else {
      printable.append(line, index, length);
      index += length;
    }
  }
  return printable;
}

// A value as our boxes and lines show it: control bytes (C0, DEL, and C1 written in UTF-8)
// become \xHH, so that nothing in a name can act on the user's terminal.
std::string ShownInABox(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  auto hex = [](unsigned char byte) {
    return std::string{'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
  };
  std::string shown;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const auto byte = static_cast<unsigned char>(text[index]);
    // Zero at the end of the text lies outside 0x80 to 0x9F, so a final 0xC2 is copied unchanged.
    const unsigned char next =
        index + 1 < text.size() ? static_cast<unsigned char>(text[index + 1]) : 0u;
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // Both bytes of a C1 control are written out, so 0xC2 0x85 becomes \xC2\x85, and the second
      // is skipped. Any other byte from 0x80 up is copied, which keeps ordinary UTF-8 text
      // readable.
      shown += hex(byte) + hex(next);
      ++index;
    } else if (byte < 0x20 || byte == 0x7F) {
      shown += hex(byte);
    } else {
      shown += text[index];
    }
  }
  return shown;
}

// Either character alone counts, not just the pair.
bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// Callers give the reason without its ending; the ending is added here because IsOneOf compares
// whole texts.
Refusal Documented(ULONG code, std::string text) {
  text += kNothingHandedOver;
  return Refusal{code, std::move(text)};
}

// The request the records make by the documented rules, and every refusal the records call for.
struct Expectation {
  // Filled in even for records that call for a refusal, but then possibly with parts missing; it
  // is compared only when refusals is empty.
  ComposeRequest request;
  std::vector<Refusal> refusals;
};

// Goes on after a fault instead of stopping, so refusals holds one entry for each fault found. The
// tested code reports one refusal, and whichever of these it meets first is accepted.
Expectation Expect(const MailRecords& records) {
  Expectation expectation;
  auto refuse = [&](ULONG code, std::string text) {
    expectation.refusals.push_back(Documented(code, std::move(text)));
  };
  for (std::size_t index = 0; index < records.recipients.size(); ++index) {
    const RecipientInput& record = records.recipients[index];
    // Refusals count recipients from 1, so the first record is "Recipient 1".
    std::string position = std::to_string(index + 1);
    ComposeRecipient recipient{};
    if (record.recipClass == MAPI_TO) {
      recipient.role = RecipientRole::kTo;
    } else if (record.recipClass == MAPI_CC) {
      recipient.role = RecipientRole::kCc;
    } else if (record.recipClass == MAPI_BCC) {
      recipient.role = RecipientRole::kBcc;
    } else {
      refuse(MAPI_E_BAD_RECIPTYPE, "Recipient " + position + " has the class " +
                                       std::to_string(record.recipClass) +
                                       ", which is neither To, Cc nor Bcc");
    }
    std::string name = record.name.value_or("");
    std::string address = record.address.value_or("");
    // The prefix goes before the blanks do, and the order shows: "SMTP: a@b" becomes "a@b", but "
    // smtp:a@b" keeps its prefix after trimming and is refused for the colon.
    if (StartsWithIgnoringCase(address, "smtp:")) address.erase(0, kAddressType.size());
    address = Trim(address);
    // A name can serve as the address: the name "bob" without an address gives the address "bob",
    // and the name is then dropped below as a mere repetition.
    if (address.empty()) address = Trim(name);
    if (!IsValidUtf8(name) || !IsValidUtf8(address)) {
      refuse(MAPI_E_INVALID_RECIPS, "Recipient " + position + " is not written in UTF-8");
    }
    if (address.empty()) {
      refuse(MAPI_E_INVALID_RECIPS, "Recipient " + position + " has neither an address nor a name");
    }
    // The spaces beyond ASCII that clients trim or split at, as UTF-8.
    static constexpr std::string_view kUnicodeSpaces[] = {
        "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
        "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
        "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
        "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF"};
    // Found anywhere in the address, one of these spaces makes the whole of it unfit, so the loop
    // below already refuses at the first character.
    bool unicodeSpace = false;
    for (std::string_view space : kUnicodeSpaces) {
      unicodeSpace = unicodeSpace || address.find(space) != std::string::npos;
    }
    // The first unfit character adds the refusal and ends the loop, so an address is refused here
    // once at most. An empty address never enters the loop; it has its own refusal above.
    for (char c : address) {
      auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F || c == ' ' || unicodeSpace ||
          std::string_view(",;:<>\"()\\").find(c) != std::string_view::npos ||
          address.find("=?") != std::string::npos) {
        refuse(MAPI_E_INVALID_RECIPS, "The address \"" + ShownInABox(WithLineBreaks(address, " ")) +
                                          "\" is not one single mail address");
        break;
      }
    }
    recipient.address = address;
    std::string shownName;
    for (char c : Trim(WithLineBreaks(name, " "))) {
      // A run of spaces and tabs shrinks to one space: "Ann", space, tab, space, "Lee" becomes
      // "Ann Lee".
      bool blank = c == ' ' || c == '\t';
      if (!(blank && shownName.ends_with(' '))) shownName += blank ? ' ' : c;
    }
    recipient.name = shownName == address ? "" : shownName;
    expectation.request.recipients.push_back(recipient);
  }
  // Without a subject record the request's subject stays empty, so a missing subject and an empty
  // one make the same request.
  if (records.subject) {
    if (!IsValidUtf8(*records.subject))
      refuse(MAPI_E_FAILURE, "The subject is not written in UTF-8");
    expectation.request.subject = WithLineBreaks(*records.subject, " ");
  }
  if (records.body) {
    if (!IsValidUtf8(*records.body)) {
      refuse(MAPI_E_FAILURE, "The message text is not written in UTF-8");
    }
    // Unlike the subject, the body keeps its line breaks as they are; what a client makes of them
    // is left to each route's BodyLines value.
    expectation.request.body = *records.body;
  }
  for (const std::string& path : records.attachments) {
    // Only faults that hold for every route are judged here. Line breaks and bytes that are not
    // UTF-8 in a path are left to RouteRefusals, since not every client minds them.
    if (path.empty()) {
      refuse(MAPI_E_ATTACHMENT_NOT_FOUND, "The attachment \"\" cannot be found (it has no path)");
    } else if (path.starts_with('/')) {
      expectation.request.attachments.push_back(path);
    } else if (records.directory.empty()) {
      refuse(MAPI_E_ATTACHMENT_NOT_FOUND, "The attachment \"" +
                                              ShownInABox(WithLineBreaks(path, " ")) +
                                              "\" cannot be found (the current folder is unknown)");
    } else {
      // "./" says "here": it is dropped, with the slashes after it.
      std::string_view relative = path;
      // Repeats for as long as a "./" leads: ".//./a" becomes "/./a", then "./a", then "a". A
      // leading "../" is left alone.
      while (relative.starts_with("./")) {
        relative.remove_prefix(2);
        while (relative.starts_with('/')) relative.remove_prefix(1);
      }
      std::string joined = records.directory;
      // Keeps the root folder from giving a double slash: "/" and "a" make "/a".
      if (!joined.ends_with('/')) joined += '/';
      expectation.request.attachments.push_back(joined.append(relative));
    }
  }
  return expectation;
}

// Order counts for recipients and attachments alike: the same entries in another order are a
// different request.
bool SameRequest(const ComposeRequest& left, const ComposeRequest& right) {
  if (left.recipients.size() != right.recipients.size()) return false;
  for (std::size_t index = 0; index < left.recipients.size(); ++index) {
    const ComposeRecipient& a = left.recipients[index];
    const ComposeRecipient& b = right.recipients[index];
    if (a.role != b.role || a.name != b.name || a.address != b.address) return false;
  }
  return left.subject == right.subject && left.body == right.body &&
         left.attachments == right.attachments;
}

// Code and text must both match the same entry; the right text with another entry's code is not
// accepted.
bool IsOneOf(const Refusal& refusal, const std::vector<Refusal>& allowed) {
  for (const Refusal& reason : allowed) {
    if (refusal.code == reason.code && refusal.text == reason.text) return true;
  }
  return false;
}

// Counts the request's own text, without options or separators. The two checks below scale it up
// to the most a route could make of it.
std::size_t RequestBytes(const ComposeRequest& request) {
  std::size_t bytes = request.subject.size() + request.body.size();
  for (const ComposeRecipient& recipient : request.recipients) {
    bytes += recipient.name.size() + recipient.address.size();
  }
  for (const std::string& path : request.attachments) bytes += path.size();
  return bytes;
}

// The length refusal names the argument's size; a request that small could not have made one.
bool IsJustifiedLengthRefusal(const Refusal& refusal, const ComposeRequest& request) {
  // The refusal must be this head, a number and this tail, and nothing else. The number is then
  // checked against what the request could have grown to.
  constexpr std::string_view kHead =
      "The message is too long to be handed to the mail client: it would take ";
  const std::string tail = " bytes in one command-line argument, and Linux takes at most " +
                           std::to_string(kMaxArgumentBytes) + std::string(kNothingHandedOver);
  if (refusal.code != MAPI_E_FAILURE || !refusal.text.starts_with(kHead) ||
      !refusal.text.ends_with(tail)) {
    return false;
  }
  std::string_view number = refusal.text;
  number.remove_prefix(kHead.size());
  number.remove_suffix(tail.size());
  // At most nine digits, so that std::stoul can't overflow.
  if (number.empty() || number.size() > 9 ||
      number.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  std::size_t stated = std::stoul(std::string(number));
  // A request of 100 bytes could reach 100 * 9 + 1024 = 1924 bytes at most, so a larger stated
  // size is not believed.
  std::size_t most = RequestBytes(request) * kMostBytesPerByte + kMostFixedBytes;
  return stated > kMaxArgumentBytes && stated <= most;
}

// A running Claws Mail or Sylpheed reads the request from one line of a fixed length: the
// refusal is justified when the request's own texts could fill it.
bool IsJustifiedSocketLineRefusal(const Refusal& refusal, const MailClient* route,
                                  const ComposeRequest& request) {
  // Zero marks a route without such a line, for which this refusal is never justified.
  std::size_t line = route == &kClawsMail  ? kClawsMailLineBytes
                     : route == &kSylpheed ? kSylpheedLineBytes
                                           : 0;
  if (line == 0 || refusal.code != MAPI_E_FAILURE) return false;
  // An upper bound, not a measurement: 1,000 bytes of text count as 10,024. A request near the
  // limit may therefore be refused or launched, and both are accepted.
  return RequestBytes(request) * kMostBytesPerByte + kMostFixedBytes > line;
}

// The refusals a route may give for this request besides the length one.
std::vector<Refusal> RouteRefusals(const ComposeRequest& request, const MailClient* route) {
  // These refusals are allowed, not demanded. When a route launches in spite of one, CheckRoute
  // judges it by what the client reads.
  std::vector<Refusal> refusals;
  if (route == &kClawsMail || route == &kSylpheed) {
    std::string client = route == &kClawsMail ? "Claws Mail" : "Sylpheed";
    // Each such path adds an entry, so the route may name whichever it meets first.
    for (const std::string& path : request.attachments) {
      if (HasLineBreak(path)) {
        refusals.push_back(
            Documented(MAPI_E_ATTACHMENT_NOT_FOUND, client + " cannot take the attachment \"" +
                                                        ShownInABox(WithLineBreaks(path, " ")) +
                                                        "\": its name holds a line break"));
      }
    }
  }
  if (route != &kOtherMailClient) {
    // The last name stands for whatever is not listed before it, so a new route needs its own line
    // here or its refusals are expected to speak of Thunderbird.
    const std::string client = route == &kKMail       ? "KMail"
                               : route == &kClawsMail ? "Claws Mail"
                               : route == &kEvolution ? "Evolution"
                               : route == &kSylpheed  ? "Sylpheed"
                               : route == &kMutt      ? "NeoMutt"
                               : route == &kBalsa     ? "Balsa"
                               : route == &kGeary     ? "Geary"
                                                      : "Thunderbird";
    for (const std::string& path : request.attachments) {
      if (!IsValidUtf8(path)) {
        refusals.push_back(
            Documented(MAPI_E_ATTACHMENT_NOT_FOUND, client + " cannot take the attachment \"" +
                                                        ShownInABox(EscapedName(path)) +
                                                        "\": its name is not UTF-8 text"));
        // Only the first path that is not UTF-8 is listed, so a refusal that names a later one is
        // a violation.
        break;
      }
    }
    // Their mail shows an encoded word in the subject decoded.
    if (route != &kMutt && request.subject.find("=?") != std::string::npos) {
      refusals.push_back(Documented(
          MAPI_E_FAILURE, client + " cannot take a subject that holds \"=?\": in the mail "
                                   "it writes, that starts an encoded word, shown decoded as "
                                   "other text"));
    }
  }
  if (route == &kGeary) {
    for (auto path = request.attachments.begin(); path != request.attachments.end(); ++path) {
      // Searches only the entries before this one, and finds nothing when there is no earlier
      // equal. For the paths a, b, a, b the third is the first repetition, so the refusal has to
      // name a.
      if (std::find(request.attachments.begin(), path, *path) != path) {
        refusals.push_back(Documented(
            MAPI_E_ATTACHMENT_NOT_FOUND,
            "Geary cannot take the attachment \"" + ShownInABox(EscapedName(*path)) + "\" twice"));
        break;
      }
    }
  }
  // Only the whole subject counts; "ession 2" is not refused for this reason.
  if (route == &kKMail && request.subject == "ession") {
    refusals.push_back(Documented(MAPI_E_FAILURE, "KMail cannot take the subject \"ession\""));
  }
  // Exactly 200 recipients still pass; 201 may be refused.
  if (route == &kKMail && request.recipients.size() > 200) {
    refusals.push_back(
        Documented(MAPI_E_FAILURE,
                   "KMail keeps at most 200 recipients (its setting MaximumRecipients), "
                   "and this message has " +
                       std::to_string(request.recipients.size())));
  }
  return refusals;
}

std::string Describe(const std::vector<Mailbox>& mailboxes) {
  std::string text;
  for (const Mailbox& mailbox : mailboxes)
    text += "{\"" + mailbox.name + "\" " + mailbox.address + "}";
  return text;
}

// Text for the violation report only. The brackets make empty values and blanks at the ends
// visible.
std::string Describe(const DecodedMail& mail) {
  std::string text = mail.composeWindow ? "window" : "no window";
  text += "\n to " + Describe(mail.to) + "\n cc " + Describe(mail.cc) + "\n bcc " +
          Describe(mail.bcc) + "\n subject [" + mail.subject + "]\n body [" + mail.body + "]";
  for (const std::string& path : mail.attachments) text += "\n attachment [" + path + "]";
  for (const std::string& stray : mail.strays) text += "\n stray [" + stray + "]";
  return text;
}

// One client to check: the program its command line must start with, and how it treats line
// breaks, names and attachments, from which ExpectedMail works out what must arrive. Routes are
// told apart by the address of their MailClient object.
struct RouteCase {
  const char* label;
  const MailClient* route;
  const char* program;
  BodyLines lines;
  NameReader names;
  Attachments attachments;
};

// A new row also needs a branch in Decode and, for its refusals, a name in RouteRefusals. The
// mailto row is the only one whose attachments are not carried; CheckRoute wants them listed in
// notCarried instead.
const RouteCase kRoutes[] = {
    {"thunderbird", &kThunderbird, "thunderbird", BodyLines::kAsGiven, kThunderbird.names,
     Attachments::kCarried},
    {"claws-mail", &kClawsMail, "claws-mail", BodyLines::kLf, kClawsMail.names,
     Attachments::kCarried},
    {"evolution", &kEvolution, "evolution", BodyLines::kCrLf, kEvolution.names,
     Attachments::kCarried},
    {"kmail", &kKMail, "kmail", BodyLines::kAsGiven, kKMail.names, Attachments::kCarried},
    {"sylpheed", &kSylpheed, "sylpheed", BodyLines::kCrLf, kSylpheed.names, Attachments::kCarried},
    {"neomutt", &kMutt, "neomutt", BodyLines::kLf, kEncodedHeaderNames, Attachments::kCarried},
    {"balsa", &kBalsa, "balsa", BodyLines::kCrLf, kBalsa.names, Attachments::kCarried},
    {"geary", &kGeary, "geary", BodyLines::kCrLf, kGeary.names, Attachments::kCarried},
    {"mailto", &kOtherMailClient, "mailspring", BodyLines::kCrLf, kQuotedStringNames,
     Attachments::kNotCarried},
};

// Where the routes may put the files their clients read.
const ComposeContext kContext{"/run/user/1000/mailprep/fuzz", RunningInstance::kUnknown};

// Claws Mail and Mutt are also given the launch's files, and the mailto route has a URI in place
// of a command line. A route without a branch here aborts at its first launch.
DecodedMail Decode(const RouteCase& route, const ComposeLaunch& launch) {
  const MailClient* client = route.route;
  if (client == &kThunderbird) return DecodeThunderbird(launch.argv);
  if (client == &kClawsMail) return DecodeClawsMail(launch.argv, launch.files);
  if (client == &kSylpheed) return DecodeSylpheed(launch.argv);
  if (client == &kMutt) return DecodeMutt(launch.argv, launch.files);
  if (client == &kEvolution) return DecodeEvolution(launch.argv);
  if (client == &kKMail) return DecodeKMail(launch.argv);
  if (client == &kBalsa) return DecodeBalsa(launch.argv);
  if (client == &kGeary) return DecodeGeary(launch.argv);
  if (client == &kOtherMailClient) return DecodeMailtoUri(launch.uri);
  Violation(route.label, "unknown route");
}

void CheckRoute(const RouteCase& route, const ComposeRequest& request) {
  auto plan = PlanCompose(request, HandlerCommand{route.route, route.program, {}}, kContext);
  // A refusal needs just one of the three justifications, and it ends the check, since there is no
  // launch to decode.
  if (const auto* refusal = std::get_if<Refusal>(&plan)) {
    if (!IsOneOf(*refusal, RouteRefusals(request, route.route)) &&
        !IsJustifiedLengthRefusal(*refusal, request) &&
        !IsJustifiedSocketLineRefusal(*refusal, route.route, request)) {
      Violation(route.label, "refused for no documented reason: " + refusal->text);
    }
    return;
  }
  const ComposeLaunch& launch = std::get<ComposeLaunch>(plan);
  if (launch.client != route.route) Violation(route.label, "launched by another route");
  if (route.route == &kOtherMailClient) {
    if (!launch.argv.empty()) Violation(route.label, "a command line besides the URI");
    if (launch.uri.size() > kMaxArgumentBytes) Violation(route.label, "URI too long for Linux");
    // Every attachment must be reported as left behind, in the request's order.
    if (launch.notCarried != request.attachments) {
      Violation(route.label, "attachments left behind without a word");
    }
  } else {
    // The test for an empty command line comes first, so that argv[0] exists when it is read.
    if (launch.argv.empty() || launch.argv[0] != route.program) {
      Violation(route.label, "the command line does not start with the client");
    }
    // The limit holds for each argument by itself, not for their sum.
    for (const std::string& argument : launch.argv) {
      if (argument.size() > kMaxArgumentBytes) Violation(route.label, "argument too long");
    }
    if (!launch.notCarried.empty()) Violation(route.label, "attachments not carried");
  }
  // A route may leave a name out only when the client would not keep it; this stops it from
  // dropping names without need.
  for (const ComposeRecipient& recipient : launch.namesNotCarried) {
    if (KeepsName(route.names, recipient.name, recipient.address)) {
      Violation(route.label, "a name left out that the client keeps: " + recipient.name);
    }
  }
  DecodedMail decoded = Decode(route, launch);
  DecodedMail expected = ExpectedMail(request, route.lines, route.names, route.attachments);
  if (route.route == &kSylpheed) {
    // Its Bcc recipients are named in the box instead.
    if (launch.recipientsNotCarried.size() != expected.bcc.size()) {
      Violation(route.label, "Bcc recipients left behind without a word");
    }
    expected.bcc.clear();
  }
  if (route.route == &kGeary) {
    // It keeps the files in a set: each arrives once, in no order of ours.
    std::sort(decoded.attachments.begin(), decoded.attachments.end());
    // Sorting takes away only the order: a file that is lost or added still makes the lists
    // differ.
    std::sort(expected.attachments.begin(), expected.attachments.end());
  }
  if (decoded != expected) {
    Violation(route.label, "the client reads\n" + Describe(decoded) + "\nwhere it must read\n" +
                               Describe(expected));
  }
}

}  // namespace
}  // namespace mailprep

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mailprep;
  MailRecords records = ReadRecords(data, size);
  // Worked out from the records alone, before the tested code runs, so its result can't influence
  // what is expected.
  Expectation expectation = Expect(records);
  // A named object that lasts to the end of the function, past the last use of the request made
  // from its message.
  OwnedMessage message(records);
  auto made = MakeComposeRequest(message.message(), records.directory);
  if (const auto* refusal = std::get_if<Refusal>(&made)) {
    // A refusal is right only when the records really have the fault it names.
    if (!IsOneOf(*refusal, expectation.refusals)) {
      Violation("request", "refused for no documented reason: " + refusal->text);
    }
    return 0;
  }
  // The opposite check: a request must not be made from records that have a fault.
  if (!expectation.refusals.empty()) {
    Violation("request", "taken despite: " + expectation.refusals.front().text);
  }
  const ComposeRequest& request = std::get<ComposeRequest>(made);
  if (!SameRequest(request, expectation.request)) {
    Violation("request", "not made from the records by the documented rules");
  }
  // The same request goes through all nine routes, so one input tests each of them.
  for (const RouteCase& route : kRoutes) CheckRoute(route, request);
  return 0;
}
