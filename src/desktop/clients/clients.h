#pragma once

// The mail clients mailprep reaches by their own command lines, one file each in this folder.
// Each is constant-initialized (constinit), so tables of them may be read before main.

#include <cstddef>

#include "desktop/mail_client.h"

namespace mailprep {

extern const MailClient kThunderbird;  // and its forks
extern const MailClient kClawsMail;
extern const MailClient kEvolution;
extern const MailClient kKMail;
extern const MailClient kSylpheed;
extern const MailClient kMutt;  // NeoMutt and Mutt
extern const MailClient kBalsa;
extern const MailClient kGeary;
// Any other mailto handler: an RFC 6068 URI, through its desktop entry.
extern const MailClient kOtherMailClient;

// A running Claws Mail reads a request line of at most 8190 bytes, "compose_attach " and the
// line break included; Sylpheed one of at most 8191. Longer lines are cut, and the rest is read
// as lines of their own.
inline constexpr std::size_t kClawsMailLineBytes = 8190;
inline constexpr std::size_t kSylpheedLineBytes = 8191;

}  // namespace mailprep
