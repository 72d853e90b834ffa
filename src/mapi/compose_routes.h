#pragma once

// How a message reaches a desktop mail client's compose window: the route chosen by the
// client's program, the refusals each route makes, and the command line it takes. Pure: no
// I/O. Every value is encoded by the receiving client's own rules so that it arrives as text
// in its own field, never as an option, a field or an attachment of its own.
//
// A new client is one row of the route table in compose_routes.cpp (its program names, what it
// refuses, its arguments) and one value here.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mapi/compose_request.h"
#include "mapi/compose_text.h"
#include "mapi/recipient_names.h"

namespace mailprep {

enum class ComposeRoute {
  kThunderbird,  // Thunderbird and its forks: -compose with a key=value list
  kClawsMail,    // --compose <mailto> --attach <paths>
  kEvolution,    // a mailto URI carrying the attachments
  kKMail,        // KMail's own options
  kSylpheed,     // --compose <mailto> --attach <paths>; its mailto takes no Bcc
  kMutt,         // NeoMutt and Mutt, in a terminal: -H <draft file> -a <paths> --
  kMailtoUri,    // any other handler: an RFC 6068 mailto URI, launched through the desktop
};

// The route for a client's program name (the last component of its path).
ComposeRoute RouteForProgram(std::string_view programName);

// The client's name in the boxes.
std::string_view ClientName(ComposeRoute route);

// How the handler's command line starts the client.
struct HandlerCommand {
  ComposeRoute route;
  std::string program;                   // as the command line names it, searched on PATH
  std::vector<std::string> environment;  // NAME=value settings of an "env" wrapper
};

// Reads the words of the handler's command line (the desktop entry's Exec, split). The program
// is the first word, or, behind "env", the first word after its NAME=value settings; its own
// arguments (field codes and options meant for a mailto URI) are left out. A wrapper we cannot
// see through ("flatpak", "sh", an "env" option) takes the mailto route through the desktop.
HandlerCommand ReadHandlerCommand(std::span<const std::string> commandWords);

// A file the client reads after we have handed the request over: written private to the user
// before the launch, removed once the client has read it.
struct ComposeFile {
  std::string path;
  std::string content;
};

// What to launch for a compose request.
struct ComposeLaunch {
  ComposeRoute route;
  std::vector<std::string> argv;                  // direct routes: the program and its arguments
  std::string uri;                                // kMailtoUri: the URI for the handler
  std::vector<std::string> notCarried;            // attachments the route cannot take along
  std::vector<ComposeRecipient> namesNotCarried;  // handed over by their addresses alone
  std::vector<ComposeRecipient> recipientsNotCarried;  // not handed over at all (Sylpheed's Bcc)
  std::vector<ComposeFile> files;                      // to write before the launch
};

// Whether a client instance already runs and would take the request over its socket, where a
// line is cut at a fixed length.
enum class RunningInstance { kUnknown, kNone, kRunning };

// What the desktop tells the planner.
struct ComposeContext {
  // A folder private to the user for ComposeFile paths; empty when there is none.
  std::string fileFolder;
  // Sylpheed: whether one answers on its socket. Unknown counts as running.
  RunningInstance sylpheed = RunningInstance::kUnknown;
};

// The launch for the request by the handler's route, or why the route cannot take it safely.
// An argument too long is refused from its size, before anything is encoded.
std::variant<ComposeLaunch, Refusal> PlanCompose(const ComposeRequest& request,
                                                 const HandlerCommand& handler,
                                                 const ComposeContext& context = {});

// How each route's client reads a display name.
NameReader NameReaderFor(ComposeRoute route);

// A running Claws Mail reads a request line of at most 8190 bytes, "compose_attach " and the
// line break included; Sylpheed one of at most 8191. Longer lines are cut, and the rest is read
// as lines of their own.
inline constexpr std::size_t kClawsMailLineBytes = 8190;
inline constexpr std::size_t kSylpheedLineBytes = 8191;

// NeoMutt's and Mutt's draft file (-H): headers with encoded words, a blank line, the body.
std::string MuttDraft(const ComposeRequest& request);

// Linux refuses a single argument of MAX_ARG_STRLEN (32 pages) or more, its NUL included.
inline constexpr std::size_t kMaxArgumentBytes = 32 * 4096 - 1;

// Refuses a launch that has an argument Linux would not take, rather than cut it short.
std::optional<Refusal> CheckArgumentLengths(std::span<const std::string> argv);

// The RFC 6068 mailto URI of the request, without its attachments.
std::string MailtoUri(const ComposeRequest& request);

// Box texts of the desktop provider.
std::string NotStartedText(std::string_view program, std::string_view reason);
std::string NotCarriedText(std::span<const std::string> paths);
// The box for everything a launch will not carry: recipients, names, attachments. Empty when
// the route carries the whole request.
std::string NotCarriedText(const ComposeLaunch& launch);
std::string FileNotWrittenText(std::string_view reason);
std::string NoTerminalText(std::string_view program);

}  // namespace mailprep
