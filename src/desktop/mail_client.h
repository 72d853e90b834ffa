#pragma once

// What sets one mail client apart: the programs that are it, how it reads a display name, what
// it refuses, and the command line that opens its compose window with a request. Each client
// is one file in clients/; the route table (compose_routes.cpp) lists them. Pure: no I/O.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/compose_request.h"
#include "desktop/compose_text.h"
#include "desktop/recipient_names.h"

namespace mailprep {

// A file the client reads after we have handed the request over: written private to the user
// before the launch, removed once the client has read it.
struct ComposeFile {
  std::string path;
  std::string content;
};

// Whether a client instance already runs and would take the request over its socket, where a
// line is cut at a fixed length.
enum class RunningInstance { kUnknown, kNone, kRunning };

// What the desktop tells a client's planner.
struct ComposeContext {
  // A folder private to the user for ComposeFile paths; empty when there is none.
  std::string fileFolder;
  // Whether an instance answers on the client's socket. Unknown counts as running.
  RunningInstance instance = RunningInstance::kUnknown;
  // Where a sandboxed client reads the ComposeFiles, by the path they are written to.
  std::map<std::string, std::string> clientPaths = {};
  // The attachments that hold no bytes.
  std::vector<std::string> emptyFiles = {};
  // Why there is no fileFolder, when one was asked for.
  std::string fileFolderError = {};

  // The path the client reads `path` by.
  const std::string& ClientPath(const std::string& path) const {
    auto found = clientPaths.find(path);
    return found == clientPaths.end() ? path : found->second;
  }
};

using Arguments = std::vector<ArgumentText>;
// A client's arguments, or why it cannot take the request.
using Planned = std::variant<Arguments, Refusal>;

enum class Launcher { kDirect, kThroughDesktop };       // our own argv, or the desktop entry
enum class ClientWindow { kOwnWindow, kTerminal };      // kTerminal: it runs in a terminal
enum class AttachmentFiles { kCarried, kNamedInABox };  // kNamedInABox: the user attaches them
enum class AttachmentNames { kAnyBytes, kUtf8 };        // kUtf8: the client reads them as text
enum class NameLineBreaks { kCarried, kRefused };       // kRefused: the client splits at them
enum class Bcc { kCarried, kNamedInABox };              // kNamedInABox: the user adds them
enum class EmptyFiles { kCarried, kRefused };           // kRefused: it attaches none of no bytes
enum class LaterFiles { kNone, kWritten };              // kWritten: it may read ComposeFiles
// kShownDecoded: the mail it writes shows an encoded word in the subject decoded
enum class SubjectEncodedWords { kKept, kShownDecoded };

// An option a handler's desktop entry may give the client, and how many words of value follow.
struct EntryOption {
  std::string_view name;
  int values;
};

struct MailClient {
  const char* name;                              // in the boxes, translated there
  std::span<const std::string_view> programs;    // the program names that are this client
  std::span<const std::string_view> flatpakIds;  // its Flatpak application IDs
  Launcher launcher;
  ClientWindow window;
  AttachmentFiles attachments;
  AttachmentNames attachmentNames;
  NameLineBreaks attachmentLineBreaks;
  EmptyFiles emptyFiles;
  NameReader names;
  Bcc bcc;
  SubjectEncodedWords subjectEncodedWords;
  LaterFiles laterFiles;
  // The stem of the socket a running instance answers on ("<tmp>/<stem>-<uid>"); empty when
  // it is never asked.
  std::string_view instanceSocket;
  // The entry's options it is started with on its own route, before its arguments (a profile,
  // a configuration folder); an entry with any other is started by its own command line.
  std::span<const EntryOption> entryOptions;
  // The entry's options that stand before its URI and that the route gives itself.
  std::span<const std::string_view> uriOptions;
  std::optional<Refusal> (*refusesAlso)(const ComposeRequest&);  // may be null
  // kThroughDesktop: the URI alone. Files it adds are written before the launch.
  Planned (*arguments)(const ComposeRequest&, const ComposeContext&, std::vector<ComposeFile>&);
};

}  // namespace mailprep
