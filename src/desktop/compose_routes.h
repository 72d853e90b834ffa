#pragma once

// How a message reaches a desktop mail client's compose window: the client chosen by the
// handler's program, the refusals each client makes, and the command line it takes. Pure: no
// I/O. Every value is encoded by the receiving client's own rules so that it arrives as text
// in its own field, never as an option, a field or an attachment of its own.
//
// A new client is its file in clients/, its declaration in clients/clients.h, its row in the
// route table of compose_routes.cpp, and its file in the source list of the build (the core
// library's list in CMakeLists.txt). The tests read its command line with a decoder of its own
// (tests/support/client_decoders.h).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/mail_client.h"
#include "desktop/sandbox.h"

namespace mailprep {

// The client for a program name (the last component of its path); kOtherMailClient for a
// program no client is known by.
const MailClient& ClientForProgram(std::string_view programName);

// How the handler's command line starts the client.
struct HandlerCommand {
  const MailClient* client;
  std::string program;                   // as the command line names it, searched on PATH
  std::vector<std::string> environment;  // NAME=value settings of an "env" wrapper
  Sandbox sandbox = Sandbox::kNone;
  std::string sandboxName = {};  // kFlatpak: the application ID; kSnap: the snap's instance name
  // kFlatpak: "run", the entry's --branch, --arch and --command, the application ID: what comes
  // before the client's own arguments.
  std::vector<std::string> sandboxArguments = {};
  // The entry's own options for the client (its profile, say), in the entry's order.
  std::vector<std::string> clientOptions = {};
};

// Reads the words of the handler's command line (the desktop entry's Exec, split), its
// X-Flatpak key (empty when it has none) and its Name. The program is the first word, or, behind
// "env", the first word after its NAME=value settings. A Flatpak ("flatpak run ... APPID", or
// X-Flatpak) is the client its --command names, else the one its application ID names; a Snap is
// the client of its program in /snap/bin. The client's own words in the entry (behind the program
// or the application ID) are its URI's field code, the options that introduce the URI, and
// options its route passes on before its own arguments; an entry with any other word, or with an
// option behind the URI, takes the mailto route through the desktop, started by its own command
// line, as does a wrapper we cannot see through ("sh", an "env" option). An entry that names no
// program, or a sandbox by a name that is not valid, is refused: we never start something else
// in its place.
std::variant<HandlerCommand, Refusal> ReadHandlerCommand(std::span<const std::string> commandWords,
                                                         std::string_view flatpakId = {},
                                                         std::string_view entryName = {});

// What to launch for a compose request.
struct ComposeLaunch {
  const MailClient* client;
  std::vector<std::string> argv;                       // kDirect: the program and its arguments
  std::string uri;                                     // kThroughDesktop: the URI for the handler
  std::vector<std::string> notCarried;                 // attachments the client cannot take along
  std::vector<ComposeRecipient> namesNotCarried;       // handed over by their addresses alone
  std::vector<ComposeRecipient> recipientsNotCarried;  // not handed over at all (Sylpheed's Bcc)
  std::vector<ComposeFile> files;                      // to write before the launch
};

// The launch for the request by the handler's client, or why the client cannot take it safely.
// An argument too long is refused from its size, before anything is encoded.
std::variant<ComposeLaunch, Refusal> PlanCompose(const ComposeRequest& request,
                                                 const HandlerCommand& handler,
                                                 const ComposeContext& context = {});

// Linux refuses a single argument of MAX_ARG_STRLEN (32 pages) or more, its NUL included.
inline constexpr std::size_t kMaxArgumentBytes = 32 * 4096 - 1;

// Box texts of the desktop provider.
std::string NotStartedText(std::string_view program, std::string_view reason);
std::string NotCarriedText(std::span<const std::string> paths);
// The box for everything a launch will not carry: recipients, names, attachments. Empty when
// the client takes the whole request.
std::string NotCarriedText(const ComposeLaunch& launch);
std::string FileNotWrittenText(std::string_view reason);
std::string NoTerminalText(std::string_view program);
// A client we waited for that ended with a failure: whether the mail reached it is not known.
std::string ClientFailedText(std::string_view program, std::string_view reason);

}  // namespace mailprep
