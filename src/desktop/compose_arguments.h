#pragma once

// The pieces several clients' command lines are made of: mailboxes in a client's form, an
// RFC 6068 mailto URI, --compose with --attach. Pure: no I/O.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/mail_client.h"

namespace mailprep {

// The mailboxes of one role in the form `reader` keeps; a name it would misread is left out
// (PlanCompose tells the user).
std::vector<std::string> Mailboxes(const ComposeRequest& request, RecipientRole role,
                                   const NameReader& reader);

std::vector<std::string> FileUrls(std::span<const std::string> paths);

// The part of a request a client's mailto leaves out: Sylpheed takes no Bcc, Claws Mail gets
// the body from a file.
enum class MailtoLeavesOut { kNothing, kBcc, kBody };

// An RFC 6068 URI: the To addresses in its path (the only place Claws Mail takes them all),
// the other fields as name=value pairs, with an attach= pair for each value given (file URLs,
// or paths where the client reads those).
ArgumentText MailtoText(const ComposeRequest& request, const NameReader& reader,
                        std::vector<std::string> attachments,
                        MailtoLeavesOut leavesOut = MailtoLeavesOut::kNothing);

// The request line a running Claws Mail or Sylpheed reads over its socket: "compose_attach ",
// the mailto without its "mailto:", the line break.
std::size_t SocketLineBytes(const ArgumentText& mailto);

// Claws Mail and Sylpheed alike: --compose with the mailto, then --attach with the absolute
// paths, which it takes up to the next word that starts with '-'.
Arguments ComposeAndAttach(ArgumentText mailto, const std::vector<std::string>& attachments);

}  // namespace mailprep
