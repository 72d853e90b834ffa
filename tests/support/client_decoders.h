#pragma once

// What a mail client makes of the command line a compose route builds, decoded by the client's
// own documented parsing rules, and what it must come out as. Shared by the unit tests and the
// fuzzer, so that both hold the routes to the same reading.

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/clients/clients.h"
#include "desktop/compose_routes.h"

namespace mailprep::client_decoders {

struct Mailbox {
  std::string name;
  std::string address;
  bool operator==(const Mailbox&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Mailbox& mailbox);

struct DecodedMail {
  bool composeWindow = false;
  std::vector<Mailbox> to, cc, bcc;
  std::string subject;
  std::string body;
  std::vector<std::string> attachments;
  std::vector<std::string> strays;  // anything else the client would act on
  bool operator==(const DecodedMail&) const = default;
};

bool IsHexDigit(char c);

int HexValue(char c);

// %XX into its byte; a '%' without two hex digits stays as it is.
std::string PercentDecode(std::string_view text);

// Well-formed UTF-8 as JavaScript's decoder and Qt's take it: no overlong forms, surrogates or
// values past U+10FFFF.
bool IsValidUtf8(std::string_view text);

// JavaScript's decodeURIComponent: throws (here: nullopt) on a malformed escape or on bytes that
// are not UTF-8.
std::optional<std::string> DecodeUriComponent(std::string_view text);

std::string Trim(std::string_view text);

// Every CR LF and lone CR as LF.
std::string WithLf(std::string_view text);

std::vector<std::string> Split(std::string_view text, char separator);

// RFC 2047 encoded words ("B" or "Q") in `text` decoded, those of ISO-8859-1 into UTF-8, any
// other charset's taken as UTF-8; whitespace between two encoded words is dropped, as the RFC
// wants. Anything else stays as it is.
std::string DecodeEncodedWords(std::string_view text);

// Claws Mail's and Sylpheed's split of an address list: at commas outside double quotes, a
// quote toggling whatever precedes it, no escapes.
std::vector<Mailbox> QuoteToggledList(const std::string& list);

// What JavaScript's trim() removes, of the characters a name can hold: ASCII blanks and the
// no-break space.
std::string JavaScriptTrim(std::string_view text);

// Thunderbird's MimeAddressParser._makeSingleAddress, line by line.
Mailbox ThunderbirdSingleAddress(std::string input);

// Thunderbird's MimeAddressParser.makeFromDisplayAddress, line by line.
std::vector<Mailbox> ThunderbirdFromDisplay(std::string display);

// One reading of Thunderbird's of an address value: jsmime's
// header parser with RFC 2047 decoding (in atoms, in quoted strings and in the brackets), a
// group's members taken out of it, each mailbox written as the display text `name <address>`
// (or the address alone) and parsed again from that text.
std::vector<Mailbox> ThunderbirdPass(std::string_view value);

// Thunderbird reads the recipients twice: once from the -compose value into its address
// pills, and again, as a header with encoded words decoded, from what the pills hold (seen in
// its saved drafts: an encoded word inside a name became recipients of its own).
std::vector<Mailbox> ThunderbirdRecipients(std::string_view value);

// One RFC 5322 mailbox: `"Name" <address>`, `Name <address>` or a bare address.
Mailbox ParseMailbox(std::string_view text);

// An RFC 5322 address list: commas split it outside quoted strings (which know backslash
// escapes) and outside angle brackets. The header parsers of Thunderbird, Evolution (Camel)
// and KMail (KEmailAddress) read lists this way.
std::vector<Mailbox> ParseAddressList(std::string_view text);

std::vector<Mailbox> ParseDecodedAddressList(std::string_view text);

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);

std::string Lower(std::string text);

// A file URL as Gecko, GIO and Qt turn it back into a local path.
std::optional<std::string> PathOfFileUrl(std::string_view url);

// Thunderbird: `-compose` followed by one key=value list, split by its compose window's
// GetArgs: commas outside quoted values separate pairs; a value that starts and ends with a
// quote is taken as it is, any other is decodeURIComponent'ed (raw when that throws); the first
// pair of a key wins. The attachment value is a comma-separated list of URLs. Encoded words in
// the subject are decoded into its compose window, and what that shows is decoded once more in
// the mail it writes (seen in its saved drafts).
DecodedMail DecodeThunderbird(const std::vector<std::string>& argv);

// The fields of an RFC 6068 mailto URI: To addresses in the path, name=value pairs after '?'
// joined by '&', every part percent-decoded once, repeated address fields added up.
DecodedMail DecodeMailtoUri(std::string_view uri);

// Evolution: the URI as its composer's handle_mailto reads it: up to three '/' skipped after
// "mailto:", the path decoded into To addresses; pairs split at the first '=' and the next '&',
// each value decoded once; attach= and attachment= take a file: URI or a path; any other
// name becomes a header of the message. Camel decodes encoded words in names, quoted or not,
// and the composer does so once more (seen in its saved drafts). The subject is written into
// the mail as it stands, so its readers decode the encoded words in it (seen likewise).
DecodedMail DecodeEvolution(const std::vector<std::string>& argv);

// Claws Mail: its own option loop (--compose takes the next word unless it starts with '-';
// --attach takes words up to one that starts with '-'; anything else is another command), the
// mailto as scan_mailto_url reads it (To only from the path, %XX decoded, '+' kept, first
// subject and body win, repeated cc and bcc joined by ", "), and the address lists split as
// its compose window does: at commas outside double quotes, a quote toggling whatever precedes
// it. A running Claws Mail gets the mailto and each path as one line on its socket. An ASCII
// subject is written into the mail as it stands: its readers decode the encoded words in it
// (seen in its saved drafts).
DecodedMail DecodeClawsMail(const std::vector<std::string>& argv,
                            const std::vector<ComposeFile>& files = {});

// Sylpheed: its option loop (as Claws Mail's, without --insert), scan_mailto_url (To only from
// the path, the first cc, subject and body, no bcc at all; decode_uri turns '+' into a blank and
// drops a '%' without two hex digits), the lists split as Claws Mail splits them. A running
// Sylpheed reads the request from one line of at most 8191 bytes. Its subject is read as
// Claws Mail's is.
DecodedMail DecodeSylpheed(const std::vector<std::string>& argv);

// NeoMutt and Mutt: -H names a draft file (its headers read as RFC 5322 with encoded words
// decoded, the body after the first blank line); -a takes words up to "--" or the next option;
// any other word is an address or an option of its own.
DecodedMail DecodeMutt(const std::vector<std::string>& argv, const std::vector<ComposeFile>& files);

// KMail: its command-line preprocessing (words after a bare "--attach" become attachments),
// then Qt's QCommandLineParser (--name=value or --name value; every word after "--" is
// positional; an unknown option ends the program), then its own reading: the last subject and
// body, all cc and bcc joined by ", ", --attach values through QUrl::fromUserInput, positional
// words that start with "mailto:" or carry a URL scheme as mailto or attachment, others as To.
// Encoded words in a name are decoded, quoted or not, twice.
// The subject "ession" is taken for "-session" and drops the positional words. Of a repeated
// cc or bcc, KMail before 2023 keeps the last value only, as QCommandLineParser::value does.
// Qt reads every word, and the path of a file URL, as UTF-8: other bytes would not survive.
DecodedMail DecodeKMail(const std::vector<std::string>& argv);

// Balsa: GOption (--compose/-m and --attach/-a take the next word, or the value after '='; any
// other word is a stray), the mailto as its process_url reads it: the To list up to the first
// '?', then pairs split at the next '=' and the next '&', every part decoded with '+' as a blank
// and "%XX" as a byte (two hex digits are required, a NUL byte ends the text); to, cc and bcc are
// added up, a second subject is appended after ", ", a second body after the first. GMime parses
// the lists (quoted strings with escapes, encoded words in names decoded); each mailbox is parsed
// again as text when the draft is made, where a name loses its double quotes and a name with a
// backslash loses its recipient (seen in its saved drafts). --attach takes a file URL only.
DecodedMail DecodeBalsa(const std::vector<std::string>& argv);

// Geary: every word is a "mailto:" URI (any other stops it). The To list up to the first '?',
// then pairs split at '&' and at the first '='; each part is decoded once, and a part with a bad
// escape or a NUL byte is lost. Of a repeated field one value survives (a set), and attach= and
// attachment= are paths, each file attached once. GMime parses the lists, and parses them again
// from the text its entries show when the draft is made, where a name loses its double quotes
// (seen in its saved drafts).
DecodedMail DecodeGeary(const std::vector<std::string>& argv);

// ---------------------------------------------------------------------------------------------
// What a mail must come out as.

// The body as the route delivers it: mailto routes carry every line break as CR LF, files the
// client inserts as LF.
enum class BodyLines { kAsGiven, kCrLf, kLf };
// A route that cannot take attachments names them to the user instead.
enum class Attachments { kCarried, kNotCarried };

// A recipient whose name the client would not keep as text arrives by its address alone.
std::vector<Mailbox> Expected(const ComposeRequest& request, RecipientRole role, NameReader names);

std::string WithCrLf(std::string_view text);

// The mail a client must decode from the route's command line: the request's fields, a compose
// window, and nothing else.
DecodedMail ExpectedMail(const ComposeRequest& request, BodyLines lines, NameReader names,
                         Attachments attachments);

}  // namespace mailprep::client_decoders
