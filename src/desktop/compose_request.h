#pragma once

// The message of a send as every compose route starts from it, or why it cannot be handed
// over. Pure: no I/O.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mapi/simple_mapi.h"

namespace mailprep {

enum class RecipientRole { kTo, kCc, kBcc };

struct ComposeRecipient {
  RecipientRole role;
  std::string name;     // empty when the record had none or it was the address itself
  std::string address;  // without its "SMTP:" type
};

// The message as every route starts from it. Texts are UTF-8.
struct ComposeRequest {
  std::vector<ComposeRecipient> recipients;
  std::string subject;                   // one line; empty: none
  std::string body;                      // empty: none
  std::vector<std::string> attachments;  // absolute paths
};

// Why a message is not handed over: the Simple MAPI code to return and the text for the box.
// How the planning of a hand-off fails: a Refusal in place of what it gives (std::variant), or
// none beside it (std::optional). Nothing in the planning throws.
struct Refusal {
  ULONG code;
  std::string text;
};

// A refusal's text: what and why, and that nothing was handed over.
std::string RefusalText(std::string text);

// A refusal whose text says what and why, by RefusalText.
Refusal Refuse(ULONG code, std::string text);

// Builds the compose request from the records of a send. Relative attachment paths are taken
// from `currentDirectory` (empty when it is unknown: they are then refused as not found).
// Line breaks in names and the subject become blanks: no client keeps them there, and some
// would read them as the end of a header.
std::variant<ComposeRequest, Refusal> MakeComposeRequest(const MapiMessage& message,
                                                         std::string_view currentDirectory);

std::string AttachmentNotFoundText(std::string_view path, std::string_view reason);

}  // namespace mailprep
