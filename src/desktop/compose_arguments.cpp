/*
 * Turns a ComposeRequest into the pieces several clients' command lines share. Mailboxes selects
 * and writes the recipients of one role, MailtoText strings them with subject and text into one
 * URI, and ComposeAndAttach puts that URI behind --compose. SocketLineBytes measures the same URI
 * as a running client would receive it.
 */
#include "desktop/compose_arguments.h"

#include <algorithm>

namespace mailprep {

std::vector<std::string> Mailboxes(const ComposeRequest& request, RecipientRole role,
                                   const NameReader& reader) {
  std::vector<std::string> mailboxes;
  for (const ComposeRecipient& recipient : request.recipients) {
    if (recipient.role != role) continue;
    // Only the name is given up when the reader would not keep it: the recipient stays in the list
    // with the address alone.
    bool kept = KeepsName(reader, recipient.name, recipient.address);
    mailboxes.push_back(MailboxFor(reader, kept ? recipient.name : "", recipient.address));
  }
  return mailboxes;
}

std::vector<std::string> FileUrls(std::span<const std::string> paths) {
  std::vector<std::string> urls;
  for (const std::string& path : paths) urls.push_back(FileUrl(path));
  return urls;
}

ArgumentText MailtoText(const ComposeRequest& request, const NameReader& reader,
                        std::vector<std::string> attachments, MailtoLeavesOut leavesOut) {
  static constexpr Encoding kMailbox = Percent("@");
  ArgumentText uri("mailto:");
  auto addMailboxes = [&](RecipientRole role) {
    bool first = true;
    for (std::string& mailbox : Mailboxes(request, role, reader)) {
      if (!first) uri.Add(",");
      uri.AddOwned(std::move(mailbox), kMailbox);
      first = false;
    }
  };
  addMailboxes(RecipientRole::kTo);
  // The first field written gets '?', later ones '&', whichever fields are present:
  // "mailto:a@b?cc=c@d&subject=Hi", or "mailto:a@b?subject=Hi" without Cc.
  char separator = '?';
  auto field = [&](std::string_view name) {
    uri.Add(separator + std::string(name) + "=");
    separator = '&';
  };
  // Asked before the field name is written, so that a role without recipients leaves no empty
  // "cc=" or "bcc=".
  auto has = [&](RecipientRole role) {
    return std::any_of(
        request.recipients.begin(), request.recipients.end(),
        [role](const ComposeRecipient& recipient) { return recipient.role == role; });
  };
  if (has(RecipientRole::kCc)) {
    field("cc");
    addMailboxes(RecipientRole::kCc);
  }
  if (has(RecipientRole::kBcc) && leavesOut != MailtoLeavesOut::kBcc) {
    field("bcc");
    addMailboxes(RecipientRole::kBcc);
  }
  if (!request.subject.empty()) {
    field("subject");
    uri.AddBorrowed(request.subject, Percent(""));
  }
  if (!request.body.empty() && leavesOut != MailtoLeavesOut::kBody) {
    field("body");
    // RFC 6068 wants line breaks in a body as %0D%0A; the subject needs no such rule, being one
    // line already.
    uri.AddBorrowed(request.body, Percent("", LineBreaks::kCrLf));
  }
  for (std::string& attachment : attachments) {
    field("attach");
    uri.AddOwned(std::move(attachment), Percent("/:"));
  }
  return uri;
}

std::size_t SocketLineBytes(const ArgumentText& mailto) {
  // The text must start with "mailto:". One of 107 bytes gives 15 + 107 - 7 + 1 = 116.
  return std::string_view("compose_attach ").size() + mailto.Size() -
         std::string_view("mailto:").size() + 1;
}

Arguments ComposeAndAttach(ArgumentText mailto, const std::vector<std::string>& attachments) {
  Arguments arguments;
  arguments.emplace_back("--compose");
  arguments.push_back(std::move(mailto));
  // The paths go last and are absolute, so none starts with '-' and ends the list early.
  if (!attachments.empty()) {
    arguments.emplace_back("--attach");
    for (const std::string& path : attachments) arguments.emplace_back(path);
  }
  return arguments;
}

}  // namespace mailprep
