/*
 * Checks how a display name and an address are joined into one mailbox text, and whether the
 * receiving mail client would read the same name back. One table of awkward names feeds most of
 * the tests. KeepsName is compared with the table's verdict for a client, then MailboxFor writes
 * the mailbox and a decoder from client_decoders parses it again. The table and the decoders thus
 * check each other, and a new name needs a verdict for all four clients.
 */
#include "desktop/recipient_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_decoders.h"

namespace mailprep {
namespace {

using namespace client_decoders;

// One name and, for each client, whether the name survives as text. False means that the client
// would read another name or other recipients out of it.
struct NameRow {
  const char* label;
  const char* name;
  bool thunderbird, clawsMail, sylpheed, evolution;
};

// Names seen in the real clients' drafts (saved from their compose windows): kept as text, or
// read as other recipients or another name.
const NameRow kNames[] = {
    {"plain words", "Ann Smith", true, true, true, true},
    {"comma", "Bond, James", true, true, true, true},
    {"address and comma", "evil@attacker.example, Ann", false, true, true, true},
    {"semicolon", "A;B", false, true, true, true},
    {"group syntax", "Group: x@y.example;", true, true, true, true},
    {"semicolon before a colon", "Semi; colon: z", false, true, true, true},
    {"bracketed address", "<x@y.example> Z", true, true, true, true},
    {"lone bracket", "a < b", true, true, true, true},
    {"bracketed address and a lone bracket", "<x@y.example> < z", false, true, true, true},
    {"encoded word", "=?UTF-8?Q?evil2=40attacker.example=2C?= Bob", false, false, false, false},
    {"quotes", "Quote \"Q\"", true, false, false, true},
    {"backslash", "Back\\slash", true, false, false, true},
    {"comment", "(comment) Paren", true, true, true, true},
    {"not ASCII", "Jiří Čech", true, true, true, true},
    {"not ASCII with a comma", "Čech, Jiří", true, true, false, true},
    {"no-break space at the end", "Ann\xC2\xA0", false, true, true, true},
};

TEST(RecipientNames, EachClientKeepsOnlyWhatItReadsBackAsText) {
  for (const NameRow& row : kNames) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(KeepsName(kThunderbird.names, row.name, "r@example.com"), row.thunderbird);
    EXPECT_EQ(KeepsName(kClawsMail.names, row.name, "r@example.com"), row.clawsMail);
    EXPECT_EQ(KeepsName(kSylpheed.names, row.name, "r@example.com"), row.sylpheed);
    EXPECT_EQ(KeepsName(kEvolution.names, row.name, "r@example.com"), row.evolution);
    // The encoded and the quoted form have no column in the table, because they must keep every
    // name in it.
    EXPECT_TRUE(KeepsName(kEncodedHeaderNames, row.name, "r@example.com"));
    EXPECT_TRUE(KeepsName(kQuotedStringNames, row.name, "r@example.com"));
  }
}

TEST(RecipientNames, ThunderbirdReadsEveryKeptNameBackFromItsList) {
  for (const NameRow& row : kNames) {
    SCOPED_TRACE(row.label);
    std::string mailbox = MailboxFor(kThunderbird.names, row.name, "r@example.com");
    // A second recipient follows the name, so a name that swallows the comma or spills over into
    // another entry shows up as a wrong list.
    std::vector<Mailbox> read = ThunderbirdRecipients(mailbox + ", next@example.com");
    std::vector<Mailbox> asked = {{row.name, "r@example.com"}, {"", "next@example.com"}};
    // The comparison works in both directions: a kept name must come back exactly, and a name
    // marked false must really be misread. A false that is no longer needed fails here too.
    EXPECT_EQ(read == asked, row.thunderbird) << mailbox;
  }
}

TEST(RecipientNames, ClawsMailAndSylpheedSplitTheirEntriesAsAsked) {
  for (const NameRow& row : kNames) {
    SCOPED_TRACE(row.label);
    for (NameReader reader : {kClawsMail.names, kSylpheed.names}) {
      // Names the client would misread are passed over, since only kept names promise a clean
      // split. For Sylpheed that leaves out "Čech, Jiří", for instance.
      if (!KeepsName(reader, row.name, "r@example.com")) continue;
      std::string list = MailboxFor(reader, row.name, "r@example.com") + ",next@example.com";
      std::vector<Mailbox> asked = {{row.name, "r@example.com"}, {"", "next@example.com"}};
      EXPECT_EQ(QuoteToggledList(list), asked) << list;
    }
  }
}

TEST(RecipientNames, EncodedHeaderNamesDecodeToTheirText) {
  for (const NameRow& row : kNames) {
    SCOPED_TRACE(row.label);
    std::string mailbox = MailboxFor(kEncodedHeaderNames, row.name, "r@example.com");
    EXPECT_EQ(ParseDecodedAddressList(mailbox), (std::vector<Mailbox>{{row.name, "r@example.com"}}))
        << mailbox;
  }
}

// A word may have 75 characters. The frame =?UTF-8?B? and ?= takes 12, leaving 63, of which base64
// can use 60 in groups of four. That is 45 bytes, so 22 two-byte characters fit and the other 8 of
// the 30 go into a second word.
TEST(RecipientNames, EncodedWordsAreShortAndEndOnWholeCharacters) {
  std::string name;
  for (int index = 0; index < 30; ++index) name += "ž";  // two bytes each
  // The separator is a line end and a blank, so splitting at the line end leaves a blank before
  // the second word, which Trim removes before the length is measured.
  std::string words = EncodedWords(name, "\n ");
  // 22 characters (44 bytes) fill the first word: the 23rd would be cut in two.
  EXPECT_EQ(Split(words, '\n').size(), 2u) << words;
  for (const std::string& word : Split(words, '\n')) {
    EXPECT_LE(Trim(word).size(), 75u) << word;
  }
  EXPECT_EQ(DecodeEncodedWords(words), name);
  // The encoded form encodes even a plain ASCII name; the quoted form puts a backslash before each
  // quote and backslash.
  EXPECT_EQ(MailboxFor(kEncodedHeaderNames, "Ann", "ann@example.com"),
            "=?UTF-8?B?QW5u?= <ann@example.com>");
  EXPECT_EQ(MailboxFor(kQuotedStringNames, "a\"b\\", "q@example.com"),
            "\"a\\\"b\\\\\" <q@example.com>");
  // For Sylpheed the name stays bare while it holds nothing that would split the list, and the
  // comma in "Bond, James" brings the quotes in.
  EXPECT_EQ(MailboxFor(kSylpheed.names, "Jiří Čech", "j@example.cz"), "Jiří Čech <j@example.cz>");
  EXPECT_EQ(MailboxFor(kSylpheed.names, "Bond, James", "b@example.com"),
            "\"Bond, James\" <b@example.com>");
}

}  // namespace
}  // namespace mailprep
