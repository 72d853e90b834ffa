/*
 * Turns the words of a desktop entry into a HandlerCommand, and that command with a compose
 * request into a ComposeLaunch: an argument list or a URI. ReadHandlerCommand comes first; it
 * picks a row of the client table, notes the sandbox and sorts out which of the entry's own
 * options go along. PlanCompose then asks that client's row for refusals and for its arguments,
 * measures them and puts the launch together. Either step may return a Refusal in place of its
 * result. No state is kept between calls, so a sandboxed send can plan a second time with other
 * paths.
 */
#include "desktop/compose_routes.h"

#include <algorithm>

#include "base/hex_escape.h"
#include "base/line_breaks.h"
#include "base/path_name.h"
#include "desktop/clients/clients.h"
#include "desktop/compose_text.h"
#include "language/translation.h"

namespace mailprep {
namespace {

// The last row takes every other program.
constexpr const MailClient* kClients[] = {
    &kThunderbird, &kClawsMail, &kEvolution, &kKMail,           &kSylpheed,
    &kMutt,        &kBalsa,     &kGeary,     &kOtherMailClient,
};

// The checks run in order and the first that applies is the answer, so a request with several
// faults is refused for one of them.
std::optional<Refusal> ClientRefusal(const MailClient& client, const ComposeRequest& request,
                                     const ComposeContext& context) {
  // `emptyFiles` was filled when the attachments were opened. Several may be empty; the box names
  // the first.
  if (client.emptyFiles == EmptyFiles::kRefused && !context.emptyFiles.empty()) {
    return Refuse(MAPI_E_ATTACHMENT_NOT_FOUND,
                  Filled(Translated("%1 cannot take the attachment \"%2\": the file is empty"),
                         {Translated(client.name), Printable(context.emptyFiles.front())}));
  }
  // The names matter here because the paths go to the client. Attachments of a kNamedInABox client
  // are listed by PlanCompose in `notCarried` instead.
  if (client.attachments == AttachmentFiles::kCarried) {
    for (const std::string& path : request.attachments) {
      // Tested before the UTF-8 check, so a path with both faults is reported for its line break.
      if (client.attachmentLineBreaks == NameLineBreaks::kRefused &&
          path.find_first_of("\r\n") != std::string::npos) {
        return Refuse(MAPI_E_ATTACHMENT_NOT_FOUND,
                      // TRANSLATORS: %1 is a mail client's name, or "The mail client"; %2 a path.
                      Filled(Translated("%1 cannot take the attachment \"%2\": its name holds a "
                                        "line break"),
                             {Translated(client.name), WithLineBreaks(path, " ")}));
      }
      if (client.attachmentNames == AttachmentNames::kUtf8 && !IsUtf8(path)) {
        return Refuse(MAPI_E_ATTACHMENT_NOT_FOUND,
                      Filled(Translated("%1 cannot take the attachment \"%2\": its name is not "
                                        "UTF-8 text"),
                             {Translated(client.name), Printable(path)}));
      }
    }
  }
  if (client.subjectEncodedWords == SubjectEncodedWords::kShownDecoded &&
      HasEncodedWordMark(request.subject)) {
    return Refuse(MAPI_E_FAILURE,
                  Filled(Translated("%1 cannot take a subject that holds \"=?\": in the mail it "
                                    "writes, that starts an encoded word, shown decoded as other "
                                    "text"),
                         {Translated(client.name)}));
  }
  // The client's own check is optional and comes last; whatever it returns, a refusal or nothing,
  // is the result.
  if (client.refusesAlso != nullptr) return client.refusesAlso(request);
  return std::nullopt;
}

// The client whose list `names` holds `name`; kOtherMailClient when none does.
const MailClient& ClientNamed(std::span<const std::string_view> MailClient::*names,
                              std::string_view name) {
  // `names` points to a member, so one search serves both program names and Flatpak IDs. Rows are
  // tried in table order and names are compared whole, case included: the first row that lists the
  // name wins.
  for (const MailClient* client : kClients) {
    const std::span<const std::string_view> known = client->*names;
    if (std::find(known.begin(), known.end(), name) != known.end()) return *client;
  }
  return kOtherMailClient;
}

Refusal TooLong(std::size_t bytes) {
  return Refuse(MAPI_E_FAILURE,
                Filled(Translated("The message is too long to be handed to the mail client: it "
                                  "would take %1 bytes in one command-line argument, and Linux "
                                  "takes at most %2"),
                       {std::to_string(bytes), std::to_string(kMaxArgumentBytes)}));
}

}  // namespace

const MailClient& ClientForProgram(std::string_view programName) {
  return ClientNamed(&MailClient::programs, programName);
}

namespace {

// The closing slash belongs to the prefix: cut from "/snap/bin/thunderbird", it leaves
// "thunderbird" for ReadSnapCommand.
constexpr std::string_view kSnapPrograms = "/snap/bin/";
// The options of "flatpak run" that choose what runs; each is passed on in its --name=value
// form, as flatpak itself needs them before the application ID.
constexpr std::string_view kFlatpakRunOptions[] = {"--branch=", "--arch=", "--command="};
constexpr std::string_view kFileForwarding = "--file-forwarding";

Refusal BadEntry(std::string text) { return Refuse(MAPI_E_FAILURE, std::move(text)); }

const MailClient& ClientForFlatpakId(std::string_view appId) {
  return ClientNamed(&MailClient::flatpakIds, appId);
}

// "flatpak run [OPTIONS] APPID [ARGUMENTS]" after the program word; `declared`: X-Flatpak;
// `arguments`: the application's own words.
std::optional<Refusal> ReadFlatpakRun(std::span<const std::string> words, std::string_view declared,
                                      HandlerCommand& command,
                                      std::span<const std::string>& arguments) {
  // "run" has to be the very next word, so an entry with a global option before it, as in "flatpak
  // --user run", is refused as well.
  if (words.empty() || words[0] != "run") {
    return BadEntry(
        Translated("The desktop entry of the mail client runs flatpak without "
                   "\"run\" and an application"));
  }
  std::vector<std::string> options;
  std::string run;  // --command's value
  std::size_t word = 1;
  // The options end at the first word without a dash, which is the application ID. For "run
  // --branch=stable --file-forwarding org.example.Mail @@u %u @@" the loop keeps
  // "--branch=stable", drops the forwarding flag and stops at word 3, the ID; "@@u %u @@" is left
  // as the application's words.
  for (; word < words.size() && words[word].starts_with('-'); ++word) {
    const std::string& option = words[word];
    if (option == kFileForwarding) continue;  // our files are exported before the launch
    // The names end in "=", so a value given as a word of its own ("--branch stable") does not
    // match and is refused.
    auto known = std::find_if(std::begin(kFlatpakRunOptions), std::end(kFlatpakRunOptions),
                              [&](std::string_view name) { return option.starts_with(name); });
    if (known == std::end(kFlatpakRunOptions)) {
      return BadEntry(Filled(Translated("The desktop entry of the mail client runs flatpak with "
                                        "the option \"%1\", which mailprep does not pass on"),
                             {Printable(option)}));
    }
    std::string_view value = std::string_view(option).substr(known->size());
    if (!IsFlatpakOptionValue(value)) {
      return BadEntry(Filled(Translated("The desktop entry of the mail client runs flatpak with "
                                        "\"%1\", which is not valid"),
                             {Printable(option)}));
    }
    // The option itself is passed on like the others; its value is noted because it decides which
    // client this is.
    if (*known == "--command=") run = value;
    options.push_back(option);
  }
  if (word == words.size()) {
    return BadEntry(
        Translated("The desktop entry of the mail client runs flatpak without an application"));
  }
  const std::string& appId = words[word];
  if (!IsFlatpakAppId(appId)) {
    return BadEntry(Filled(Translated("The desktop entry of the mail client runs the Flatpak "
                                      "application \"%1\", which is not a valid application ID"),
                           {Printable(appId)}));
  }
  // Without a declared ID the one on the command line stands. With one the two must be equal, so
  // that `sandboxName`, by which files are later exported, is the application that really runs.
  if (!declared.empty() && declared != appId) {
    return BadEntry(Filled(Translated("The desktop entry of the mail client declares the Flatpak "
                                      "application \"%1\" and runs \"%2\""),
                           {Printable(declared), Printable(appId)}));
  }
  // `command` is changed from here on, after the last refusal. "--command=/app/bin/thunderbird" is
  // looked up as the program "thunderbird"; without that option the application ID is looked up
  // instead.
  command.client =
      run.empty() ? &ClientForFlatpakId(appId) : &ClientForProgram(LastPathComponent(run));
  command.sandbox = Sandbox::kFlatpak;
  command.sandboxName = appId;
  // The order is fixed: flatpak takes options in front of the ID as its own and hands words behind
  // it to the application. The example above gives "run --branch=stable org.example.Mail".
  command.sandboxArguments.push_back("run");
  command.sandboxArguments.insert(command.sandboxArguments.end(), options.begin(), options.end());
  command.sandboxArguments.push_back(appId);
  // A view into the caller's words, not a copy: it holds as long as they do.
  arguments = words.subspan(word + 1);
  return std::nullopt;
}

// Compared as whole words: a code inside a longer word, as in "--url=%u", is not found here.
constexpr std::string_view kUriFieldCodes[] = {"%u", "%U", "%f", "%F"};
// What flatpak's --file-forwarding puts around the URI's field code.
constexpr std::string_view kForwardingMarks[] = {"@@u", "@@f", "@@"};
constexpr std::string_view kNameFieldCode = "%c";

template <typename Texts>
bool Holds(const Texts& texts, std::string_view text) {
  return std::find(std::begin(texts), std::end(texts), text) != std::end(texts);
}

// The client's words of the entry: its options go to `options`, as the entry gives them, the
// URI's field code and the options that introduce it are left to the route. False for a word
// the route cannot place: the entry is then started as it stands.
bool ReadEntryOptions(const MailClient& client, std::span<const std::string> words,
                      std::string_view entryName, std::vector<std::string>& options) {
  // Looks past forwarding marks, so an option that introduces the URI is recognised both in
  // "OPTION %u" and in "OPTION @@u %u @@".
  auto uriFollows = [&](std::size_t word) {
    while (word < words.size() && Holds(kForwardingMarks, words[word])) ++word;
    return word < words.size() && Holds(kUriFieldCodes, words[word]);
  };
  bool afterUri = false;
  for (std::size_t word = 0; word < words.size(); ++word) {
    const std::string& text = words[word];
    // Has to come before the `afterUri` test: the closing "@@" stands behind the field code and
    // would otherwise make the whole entry unreadable.
    if (Holds(kForwardingMarks, text)) continue;
    if (Holds(kUriFieldCodes, text)) {
      afterUri = true;
      continue;
    }
    // Behind the URI an option may be meant for it, or go where ours cannot follow.
    if (afterUri) return false;
    // Such an option without a URI behind it is not dropped; it still has to be found among the
    // entry options below.
    if (Holds(client.uriOptions, text) && uriFollows(word + 1)) continue;
    auto option = std::find_if(client.entryOptions.begin(), client.entryOptions.end(),
                               [&](const EntryOption& known) { return known.name == text; });
    // `options` may already hold earlier words when this returns false; ReadHandlerCommand clears
    // them.
    if (option == client.entryOptions.end()) return false;
    options.push_back(text);
    // Steps the outer loop's index too, so a value is taken as it stands, even with a leading
    // dash, and is not read again as an option. An option with one value, say "-P work", adds two
    // words.
    for (int value = 0; value < option->values; ++value) {
      if (++word == words.size()) return false;
      // We start the client ourselves, so no desktop expands "%c" for us: the entry's name takes
      // its place. Without a name it falls to the next branch, where any "%" in a value gives the
      // entry up.
      if (words[word] == kNameFieldCode && !entryName.empty()) {
        options.emplace_back(entryName);
      } else if (words[word].find('%') != std::string::npos) {
        return false;  // a field code the desktop expands its own way
      } else {
        options.push_back(words[word]);
      }
    }
  }
  return true;
}

}  // namespace

std::variant<HandlerCommand, Refusal> ReadHandlerCommand(std::span<const std::string> commandWords,
                                                         std::string_view flatpakId,
                                                         std::string_view entryName) {
  // Comes before the command words are looked at, so an ID that is not valid refuses the entry
  // even if its command is empty or hidden behind a wrapper.
  if (!flatpakId.empty() && !IsFlatpakAppId(flatpakId)) {
    return BadEntry(Filled(Translated("The desktop entry of the mail client declares the Flatpak "
                                      "application \"%1\", which is not a valid application ID"),
                           {Printable(flatpakId)}));
  }
  // `program` stays empty here; the send then checks and names the handler's executable instead.
  if (commandWords.empty()) return HandlerCommand{&kOtherMailClient, {}, {}};
  std::size_t program = 0;
  std::vector<std::string> environment;
  // "/usr/bin/env LANG=C mutt %u" gives the environment {"LANG=C"} and `program` 2, the word
  // "mutt".
  if (LastPathComponent(commandWords[0]) == "env") {
    program = 1;
    // A word with a leading dash is an option of env even if it holds "=", as "--unset=LANG" does,
    // so it ends the settings.
    while (program < commandWords.size() && commandWords[program].find('=') != std::string::npos &&
           !commandWords[program].starts_with('-')) {
      environment.push_back(commandWords[program++]);
    }
    // Must precede the test for an option, which reads the word at `program`.
    if (program == commandWords.size()) {
      return BadEntry(
          Translated("The desktop entry of the mail client runs env without a program"));
    }
    if (commandWords[program].starts_with('-')) {
      return HandlerCommand{&kOtherMailClient, commandWords[0], {}};
    }
  }
  const std::string& word = commandWords[program];
  // A first reading by the program's name. The Flatpak and Snap branches below replace the client,
  // and ReadFlatpakRun moves `clientWords` behind the application ID.
  HandlerCommand command{&ClientForProgram(LastPathComponent(word)), word, std::move(environment)};
  std::span<const std::string> clientWords = commandWords.subspan(program + 1);
  if (LastPathComponent(word) == "flatpak") {
    if (auto refusal =
            ReadFlatpakRun(commandWords.subspan(program + 1), flatpakId, command, clientWords)) {
      return std::move(*refusal);
    }
  } else if (!flatpakId.empty()) {
    // An exported wrapper (exports/bin/APPID) or another way to it: started as flatpak would.
    command = HandlerCommand{&ClientForFlatpakId(flatpakId), "flatpak", command.environment};
    command.sandbox = Sandbox::kFlatpak;
    command.sandboxName = flatpakId;
    command.sandboxArguments = {"run", std::string(flatpakId)};
  } else if (word.starts_with(kSnapPrograms)) {
    std::string instance, application;
    // The application's name chooses the client, while the instance name identifies the sandbox.
    // `program` keeps the /snap/bin path, so no `sandboxArguments` are needed.
    if (!ReadSnapCommand(std::string_view(word).substr(kSnapPrograms.size()), &instance,
                         &application)) {
      return BadEntry(Filled(Translated("The desktop entry of the mail client runs \"%1\", which "
                                        "is not a valid Snap application"),
                             {Printable(word)}));
    }
    command.client = &ClientForProgram(application);
    command.sandbox = Sandbox::kSnap;
    command.sandboxName = std::move(instance);
  }
  // A client started through the desktop needs no reading of its options, as the entry brings them
  // itself. If a direct client's words cannot be placed, the options gathered so far are cleared.
  // The sandbox fields stay set, but the send looks at them for a kDirect client alone.
  if (command.client->launcher == Launcher::kDirect &&
      !ReadEntryOptions(*command.client, clientWords, entryName, command.clientOptions)) {
    command.client = &kOtherMailClient;
    command.clientOptions.clear();
  }
  return command;
}

std::variant<ComposeLaunch, Refusal> PlanCompose(const ComposeRequest& request,
                                                 const HandlerCommand& handler,
                                                 const ComposeContext& context) {
  const MailClient& client = *handler.client;
  if (auto refusal = ClientRefusal(client, request, context)) return std::move(*refusal);
  ComposeLaunch launch{&client, {}, {}, {}, {}, {}, {}};
  for (const ComposeRecipient& recipient : request.recipients) {
    // A recipient lands in one list at most: a Bcc that is not handed over is not listed for its
    // name as well.
    if (recipient.role == RecipientRole::kBcc && client.bcc == Bcc::kNamedInABox) {
      launch.recipientsNotCarried.push_back(recipient);
    } else if (!KeepsName(client.names, recipient.name, recipient.address)) {
      // The route writes it by its address alone.
      launch.namesNotCarried.push_back(recipient);
    }
  }
  // The client also adds to `launch.files` what must be written before the start. Its arguments
  // may borrow texts, so they are written out below into strings that the launch owns.
  Planned planned = client.arguments(request, context, launch.files);
  if (auto* refusal = std::get_if<Refusal>(&planned)) return std::move(*refusal);
  const Arguments& arguments = std::get<Arguments>(planned);
  // Sized before they are written: a value too long costs no encoded copy of it.
  for (const ArgumentText& argument : arguments) {
    // The limit is 32 * 4096 - 1 = 131071 bytes for each argument, not for their sum. A
    // percent-encoded byte counts as three: 43690 spaces make 131070 and pass, 43691 make 131073
    // and are refused.
    if (std::size_t size = argument.Size(); size > kMaxArgumentBytes) return TooLong(size);
  }
  // This route takes the first argument as its URI and leaves `argv` empty, so such a client has
  // to return at least one argument.
  if (client.launcher == Launcher::kThroughDesktop) {
    launch.uri = arguments.front().Write();
  } else {
    // Program, sandbox words, the entry's options, then the client's arguments: "flatpak run
    // org.example.Mail -P work ...". In front of the ID, the client's options would be read by
    // flatpak.
    launch.argv.push_back(handler.program);
    launch.argv.insert(launch.argv.end(), handler.sandboxArguments.begin(),
                       handler.sandboxArguments.end());
    launch.argv.insert(launch.argv.end(), handler.clientOptions.begin(),
                       handler.clientOptions.end());
    for (const ArgumentText& argument : arguments) launch.argv.push_back(argument.Write());
  }
  // A sandboxed send that plans again keeps just the new `argv`, so the box names the paths of the
  // first plan and not those inside the sandbox.
  if (client.attachments == AttachmentFiles::kNamedInABox) launch.notCarried = request.attachments;
  return launch;
}

std::string NotStartedText(std::string_view program, std::string_view reason) {
  return RefusalText(
      Filled(Translated("The mail client could not be started (%1: %2)"), {program, reason}));
}

std::string NotCarriedText(std::span<const std::string> paths) {
  std::string text = Translated(
      "The mail client will open without these attachments, which it cannot take from "
      "mailprep; please attach them by hand:");
  for (const std::string& path : paths) {
    // A line break in a name becomes a space, so that each path keeps to one line of the list.
    text.append("\n").append(WithControlBytesEscaped(WithLineBreaks(path, " ")));
  }
  return text;
}

std::string NotCarriedText(const ComposeLaunch& launch) {
  std::string text;
  // The blank line goes in front of a paragraph and not behind it, so the text neither starts nor
  // ends with one and stays empty when nothing is added. Callers show a box when it is not empty.
  auto paragraph = [&text](std::string_view lead) {
    if (!text.empty()) text += "\n\n";
    text += lead;
  };
  auto mailbox = [](const ComposeRecipient& recipient) {
    // TRANSLATORS: the fields of a mail's recipients, as the compose window labels them.
    std::string line = recipient.role == RecipientRole::kTo   ? Translated("To:")
                       : recipient.role == RecipientRole::kCc ? Translated("Cc:")
                                                              : Translated("Bcc:");
    line += ' ';
    // Names and addresses as in Filled texts: their control bytes escaped.
    if (!recipient.name.empty()) {
      line.append("\"").append(WithControlBytesEscaped(recipient.name)).append("\" ");
    }
    return line.append("<").append(WithControlBytesEscaped(recipient.address)).append(">");
  };
  if (!launch.recipientsNotCarried.empty()) {
    paragraph(
        Translated("The mail client will open without these recipients, which it cannot take "
                   "from mailprep; please add them by hand:"));
    for (const ComposeRecipient& recipient : launch.recipientsNotCarried) {
      text.append("\n").append(mailbox(recipient));
    }
  }
  if (!launch.namesNotCarried.empty()) {
    paragraph(
        Translated("The mail client cannot show these names as they are written, so these "
                   "recipients are handed over by their addresses alone:"));
    for (const ComposeRecipient& recipient : launch.namesNotCarried) {
      text.append("\n").append(mailbox(recipient));
    }
  }
  // The vector selects the overload for paths, whose text brings its own lead sentence.
  if (!launch.notCarried.empty()) paragraph(NotCarriedText(launch.notCarried));
  return text;
}

std::string FileNotWrittenText(std::string_view reason) {
  return RefusalText(
      Filled(Translated("The file the mail client reads could not be written (%1)"), {reason}));
}

// Not wrapped in RefusalText like its neighbours: here the client did start.
std::string ClientFailedText(std::string_view program, std::string_view reason) {
  return Filled(Translated("The mail client ended with a failure (%1: %2)"), {program, reason});
}

std::string NoTerminalText(std::string_view program) {
  return RefusalText(Filled(Translated("%1 runs in a terminal, and there is neither a display nor "
                                       "a terminal on standard input to run it in"),
                            {program}));
}

}  // namespace mailprep
