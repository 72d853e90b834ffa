#!/usr/bin/env python3
"""Reads a draft a mail client saved and compares it with the request it was given.

Used by realclients.py; also by hand:  draft_check.py DRAFT EXPECTED.json
(EXPECTED.json is what realclients.py writes beside each draft).
"""

import email
import email.header
import email.policy
import json
import mailbox
import re
import sys

ROLES = ("to", "cc", "bcc")


def read_messages(path):
    """Every message in a draft file: one RFC 822 file (MH, maildir) or an mbox."""
    with open(path, "rb") as handle:
        data = handle.read()
    if data.startswith(b"From "):
        return [email.message_from_bytes(m.as_bytes(), policy=email.policy.default)
                for m in mailbox.mbox(path, create=False)]
    return [email.message_from_bytes(data, policy=email.policy.default)]


def unflow(text, delsp):
    """RFC 3676: joins the soft-broken lines of a format=flowed text."""
    out, pending = [], None
    for line in text.split("\n"):
        if line.startswith(" "):
            line = line[1:]  # space-stuffing
        if line != "-- " and line.endswith(" "):
            part = line[:-1] if delsp else line
            pending = (pending or "") + part
            continue
        out.append((pending or "") + line)
        pending = None
    if pending is not None:
        out.append(pending)
    return "\n".join(out)


def body_of(message):
    """The text the compose window showed: the first text/plain part that is not an attachment."""
    for part in message.walk():
        if part.is_multipart() or part.get_content_type() != "text/plain":
            continue
        if part.get_filename() or part.get_content_disposition() == "attachment":
            continue
        text = part.get_content()
        text = text.replace("\r\n", "\n").replace("\r", "\n")
        params = dict((k.lower(), v.lower()) for k, v in part.get_params() or [])
        if params.get("format") == "flowed":
            text = unflow(text, params.get("delsp") == "yes")
        return text
    return ""


def attachments_of(message):
    found = []
    for part in message.walk():
        if part.is_multipart():
            continue
        name = part.get_filename()
        if name is None and part.get_content_disposition() != "attachment":
            continue
        found.append({"name": name, "bytes": part.get_payload(decode=True) or b""})
    return found


ENCODED_WORD = re.compile(r"=\?[^?\s]+\?[QqBb]\?[^?\s]*\?=")


def tokens(value):
    """An address list as tokens: ('q', text) quoted string, ('atom', text), ('angle', text),
    (',',), (':',), (';',); comments and blanks dropped, ('ws',) marks blanks between words."""
    out, i, n = [], 0, len(value)
    while i < n:
        c = value[i]
        if c in " \t":
            if out and out[-1][0] != "ws":
                out.append(("ws",))
            i += 1
        elif c == "(":
            depth = 0
            while i < n:
                if value[i] == "\\":
                    i += 1
                elif value[i] == "(":
                    depth += 1
                elif value[i] == ")":
                    depth -= 1
                    if depth == 0:
                        break
                i += 1
            i += 1
        elif c == '"':
            text, i = [], i + 1
            while i < n and value[i] != '"':
                if value[i] == "\\" and i + 1 < n:
                    i += 1
                text.append(value[i])
                i += 1
            out.append(("q", "".join(text)))
            i += 1
        elif c == "<":
            end = value.find(">", i)
            end = n if end < 0 else end
            out.append(("angle", value[i + 1:end].strip()))
            i = end + 1
        elif c in ",:;":
            out.append((c,))
            i += 1
        else:
            start = i
            while i < n and value[i] not in ' \t()"<,:;':
                i += 1
            out.append(("atom", value[start:i]))
    return out


def decode_word(word):
    return "".join(part.decode(charset or "ascii", "replace") if isinstance(part, bytes) else part
                   for part, charset in email.header.decode_header(word))


def decode_quoted(text):
    """Encoded words inside a quoted name: RFC 2047 says to leave them, but the clients (Claws
    Mail writes its own non-ASCII names so) and the readers of the mail decode them, and the
    name they show is the one that counts."""
    text = re.sub(r"(%s)[ \t]+(?=%s)" % (ENCODED_WORD.pattern, ENCODED_WORD.pattern), r"\1", text)
    return ENCODED_WORD.sub(lambda m: decode_word(m.group(0)), text)


def phrase(words):
    """A display name: encoded words decoded, blanks between two of them dropped. An address
    (addr-spec) is never decoded: mail goes to it as it is written."""
    text, previous = "", None
    for kind, word in words:
        encoded = kind == "atom" and ENCODED_WORD.fullmatch(word) is not None
        if encoded:
            decoded = decode_word(word)
        elif kind == "q":
            decoded = decode_quoted(word)
        else:
            decoded = word
        if text and not (encoded and previous == "encoded"):
            text += " "
        text += decoded
        previous = "encoded" if encoded else "plain"
    return text


def parse_address_list(value):
    """(name, address) pairs of an address-list header as RFC 5322 reads it. A group shows
    as ('group:NAME', '') so that it differs from any recipient asked for."""
    value = re.sub(r"\r?\n(?=[ \t])", "", value)
    pairs, words, angle = [], [], None

    def close():
        nonlocal words, angle
        if angle is not None:
            pairs.append((phrase([w for w in words if w[0] != "ws"]), angle))
        elif words:
            address = "".join('"%s"' % w[1] if w[0] == "q" else w[1] for w in words
                              if w[0] != "ws")
            if address:
                pairs.append(("", address))
        words, angle = [], None

    for token in tokens(value):
        if token[0] in (",", ";"):
            close()
        elif token[0] == ":":
            pairs.append(("group:" + phrase([w for w in words if w[0] != "ws"]), ""))
            words, angle = [], None
        elif token[0] == "angle":
            angle = token[1]
        elif angle is None:
            words.append(token)
    close()
    return pairs


def recipients_of(message, role):
    """(name, address) pairs as the client wrote them."""
    pairs = []
    for raw in raw_headers(message, role):
        pairs += parse_address_list(raw)
    return pairs


def raw_headers(message, role):
    return [value for key, value in message.raw_items() if key.lower() == role]


def draft_fields(message):
    return {
        "to": recipients_of(message, "to"),
        "cc": recipients_of(message, "cc"),
        "bcc": recipients_of(message, "bcc"),
        "subject": str(message.get("subject", "") or ""),
        "body": body_of(message),
        "attachments": attachments_of(message),
        "raw_headers": {role: raw_headers(message, role) for role in ROLES},
    }


def normal_body(text):
    # Line ends as LF; a trailing line break that a client adds is not a change of the text.
    return text.replace("\r\n", "\n").replace("\r", "\n").rstrip("\n")


def short(value, limit=300):
    text = repr(value)
    return text if len(text) <= limit else text[:limit] + "...(%d chars)" % len(text)


def compare(expected, fields):
    """The fields that differ, each as 'field: what'; empty when the draft is the request."""
    differences = []
    for role in ROLES:
        want = sorted((r["name"], r["address"]) for r in expected[role])
        got = fields[role]
        if got is None:
            raw = " ".join(fields["raw_headers"][role])
            differences.append("%s: header unreadable, %d chars ending %s" % (
                role, len(raw), short(raw[-120:])))
            continue
        got = sorted(got)
        if want != got:
            lost = [w for w in want if w not in got]
            added = [g for g in got if g not in want]
            differences.append("%s: %d expected, %d in the draft; missing %s; unexpected %s" % (
                role, len(want), len(got), short(lost[:3]), short(added[:3])))
    if expected["subject"] != fields["subject"]:
        differences.append("subject: expected %s, draft %s" % (short(expected["subject"]),
                                                               short(fields["subject"])))
    want_body, got_body = normal_body(expected["body"]), normal_body(fields["body"])
    if want_body != got_body:
        at = next((i for i, (a, b) in enumerate(zip(want_body, got_body)) if a != b),
                  min(len(want_body), len(got_body)))
        differences.append("body: %d chars expected, %d in the draft, first difference at %d: "
                           "expected %s, draft %s" % (len(want_body), len(got_body), at,
                                                      short(want_body[at:at + 40]),
                                                      short(got_body[at:at + 40])))
    want_files = sorted((a["name"], bytes.fromhex(a["hex"])) for a in expected["attachments"])
    got_files = sorted((a["name"] or "", a["bytes"]) for a in fields["attachments"])
    if want_files != got_files:
        differences.append("attachments: expected %s, draft %s" % (
            short([(n, len(b)) for n, b in want_files]),
            short([(n, len(b)) for n, b in got_files])))
    return differences


def check_file(draft_path, expected):
    """Compares the last message of the draft file (the one just saved) with the request."""
    messages = read_messages(draft_path)
    if not messages:
        return ["draft: the file holds no message"]
    return compare(expected, draft_fields(messages[-1]))


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[2], encoding="utf-8") as handle:
        expected = json.load(handle)
    differences = check_file(argv[1], expected)
    for line in differences:
        print(line)
    print("arrived exactly" if not differences else "differs")
    return 0 if not differences else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
