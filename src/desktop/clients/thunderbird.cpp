// Thunderbird and its forks: -compose with a key=value list.

#include <algorithm>

#include "base/utf8.h"
#include "desktop/clients/clients.h"
#include "desktop/compose_arguments.h"

namespace mailprep {
namespace {

constexpr std::string_view kPrograms[] = {
    "thunderbird", "thunderbird-bin", "thunderbird-esr", "icedove", "betterbird", "betterbird-bin",
};
constexpr std::string_view kFlatpakIds[] = {"org.mozilla.Thunderbird", "eu.betterbird.Betterbird"};
// Mozilla's command line takes "-name" and "--name" alike.
constexpr EntryOption kEntryOptions[] = {
    {"-P", 1},
    {"--P", 1},
    {"-profile", 1},
    {"--profile", 1},
    {"-offline", 0},
    {"--offline", 0},
    {"-no-remote", 0},
    {"--no-remote", 0},
    {"-new-instance", 0},
    {"--new-instance", 0},
};
constexpr std::string_view kUriOptions[] = {"-compose", "--compose", "-mail", "--mail"};

char32_t LastCodePoint(std::string_view text) {
  std::size_t index = text.size() - 1;
  while (index > 0 && IsUtf8ContinuationByte(text[index])) --index;
  return Utf8CharacterAt(text, index).codePoint;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// JavaScript's '.' matches no line terminator: a regular expression over the display text
// would stop at one.
bool HasJavaScriptLineTerminator(std::string_view text) {
  return Contains(text, "\xE2\x80\xA8") || Contains(text, "\xE2\x80\xA9");
}

// makeFromDisplayAddress in Thunderbird's MimeJSComponents, for one `name <address>` display
// text: true when it yields exactly one mailbox, with that name and that address.
bool DisplayKeeps(std::string_view name, std::string_view address) {
  std::string display = std::string(name) + " <" + std::string(address) + ">";
  constexpr auto npos = std::string::npos;
  // Semicolons become commas unless a ':' comes before one of them (group syntax).
  auto semicolon = display.find(';');
  if (semicolon != npos) {
    auto colon = display.find(':');
    if (colon == npos || display.find(';', colon) == npos) return false;
  }
  // The list is cut at the first comma behind the first '@', or the first '>' that follows a
  // '<', whichever comes first.
  auto lt = display.find('<');
  auto gt = display.find('>');
  auto at = display.find('@');
  std::size_t start = 0;
  if (lt != npos && gt != npos && gt > lt) start = gt;
  if (at != npos) start = std::min(start, at);
  auto comma = display.find(',', start);
  if (comma != npos && comma > 0) return false;
  // _makeSingleAddress: quoted strings holding angle brackets are cut out first.
  if (Contains(name, "\"") && name.find_first_of("<>") != std::string_view::npos) return false;
  // /(<([^><]*)>[^<]*)+/: the address is the last bracketed part of the first run of them.
  auto closingAfter = [&](std::size_t open) -> std::size_t {
    auto next = display.find_first_of("<>", open + 1);
    return next != npos && display[next] == '>' ? next : npos;
  };
  std::size_t open = display.find('<');
  while (open != npos && closingAfter(open) == npos) open = display.find('<', open + 1);
  if (open == npos) return false;
  std::string found;
  while (open != npos) {
    std::size_t close = closingAfter(open);
    if (close == npos) break;
    found = display.substr(open + 1, close - open - 1);
    open = display.find('<', close + 1);
  }
  if (found != address) return false;
  std::size_t position = display.rfind("<" + found + ">");
  std::string_view before = std::string_view(display).substr(0, position);
  // The name is what stands before it, trimmed the JavaScript way.
  while (!before.empty() && before.back() == ' ') before.remove_suffix(1);
  return before == name;
}

// The -compose list is parsed with RFC 2047 decoding (also inside quotes); each mailbox is then
// turned into the display text `name <address>` and parsed again by makeFromDisplayAddress,
// which splits at a comma after an '@', reads the first <...> as the address and turns ';' into
// ','; what that gives is read once more as a header, with encoded words decoded again.
bool KeepsName(std::string_view name, std::string_view address) {
  if (IsUnicodeBlank(Utf8CharacterAt(name, 0).codePoint) || IsUnicodeBlank(LastCodePoint(name)))
    return false;
  if (HasJavaScriptLineTerminator(name) || HasJavaScriptLineTerminator(address)) return false;
  if (HasEncodedWordMark(name)) return false;
  return DisplayKeeps(name, address);
}

std::string Phrase(std::string_view name) { return EncodedWords(name, " "); }

constexpr NameReader kNames{KeepsName, Phrase};

Planned ComposeArguments(const ComposeRequest& request, const ComposeContext&,
                         std::vector<ComposeFile>&) {
  // Quoted values are injectable (a quote before a comma ends them); percent-encoded ones are
  // decoded once, after the list has been split at its commas.
  static constexpr Encoding kValue = Percent("@/:");
  ArgumentText list;
  bool first = true;
  auto key = [&](std::string_view name) {
    list.Add((first ? "" : ",") + std::string(name) + "=");
    first = false;
  };
  auto addOwned = [&](std::string_view name, std::string value) {
    if (value.empty()) return;
    key(name);
    list.AddOwned(std::move(value), kValue);
  };
  auto addBorrowed = [&](std::string_view name, std::string_view value) {
    if (value.empty()) return;
    key(name);
    list.AddBorrowed(value, kValue);
  };
  addOwned("to", Join(Mailboxes(request, RecipientRole::kTo, kNames), ", "));
  addOwned("cc", Join(Mailboxes(request, RecipientRole::kCc, kNames), ", "));
  addOwned("bcc", Join(Mailboxes(request, RecipientRole::kBcc, kNames), ", "));
  addBorrowed("subject", request.subject);
  addBorrowed("body", request.body);
  key("format");
  list.Add("text");
  // The list is split at commas once decoded: the URLs keep theirs encoded.
  addOwned("attachment", Join(FileUrls(request.attachments), ","));
  Arguments arguments;
  arguments.emplace_back("-compose");
  arguments.push_back(std::move(list));
  return arguments;
}

}  // namespace

// It decodes encoded words in the subject of -compose, and again in the subject of the mail
// it writes (seen in its saved drafts): a subject that holds "=?" would leave changed, even
// handed over as encoded words of its own text.
// Thunderbird cannot attach a file whose name is not UTF-8, nor save the draft then.
constinit const MailClient kThunderbird{
    .name = "Thunderbird",
    .programs = kPrograms,
    .flatpakIds = kFlatpakIds,
    .launcher = Launcher::kDirect,
    .window = ClientWindow::kOwnWindow,
    .attachments = AttachmentFiles::kCarried,
    .attachmentNames = AttachmentNames::kUtf8,
    .attachmentLineBreaks = NameLineBreaks::kCarried,
    .emptyFiles = EmptyFiles::kCarried,
    .names = kNames,
    .bcc = Bcc::kCarried,
    .subjectEncodedWords = SubjectEncodedWords::kShownDecoded,
    .laterFiles = LaterFiles::kNone,
    .instanceSocket = {},
    .entryOptions = kEntryOptions,
    .uriOptions = kUriOptions,
    .refusesAlso = nullptr,
    .arguments = ComposeArguments,
};

}  // namespace mailprep
