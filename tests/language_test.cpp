// mailprep's own texts in the user's language: placeholders, the catalogue reader the Windows
// program uses, and the catalogues themselves, against the texts the sources hold.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogues.h"
#include "language/mo_catalogue.h"
#include "language/translation.h"

namespace mailprep {
namespace {

TEST(Filled, PlaceholdersTakeTheirValuesInOnePass) {
  struct Row {
    const char* label;
    const char* pattern;
    std::vector<std::string_view> values;
    const char* filled;
  };
  // The expected texts settle the edges: in "100% of %1%" only %1 is replaced, and %3 stays when
  // two values are given. Control bytes become \x and two uppercase hex digits, but only inside
  // values, so the pattern can still break lines.
  const Row rows[] = {
      {"in order", "%1 cannot take \"%2\"", {"KMail", "a.pdf"}, "KMail cannot take \"a.pdf\""},
      {"reordered by a translation", "\"%2\" : %1", {"KMail", "a.pdf"}, "\"a.pdf\" : KMail"},
      {"used twice",
       "%2-bit, not %1-bit: the %2-bit one",
       {"64", "32"},
       "32-bit, not 64-bit: the 32-bit one"},
      {"a value holding a placeholder is not read again", "(%1: %2)", {"%2", "x"}, "(%2: x)"},
      {"percent before anything else", "100% of %1%", {"it"}, "100% of it%"},
      {"a placeholder without its value stays", "%1 and %3", {"a", "b"}, "a and %3"},
      {"%0 is no placeholder", "%0%1", {"a"}, "%0a"},
      {"empty value", "[%1]", {""}, "[]"},
      {"a value's control bytes escaped, the pattern's kept",
       "%1\n(%2)",
       {"\x1b[2J", "a\tb"},
       "\\x1B[2J\n(a\\x09b)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string filled;
    switch (row.values.size()) {
      case 1:
        filled = Filled(row.pattern, {row.values[0]});
        break;
      default:
        // The braced list has its length fixed in the source, so each number of values needs its
        // own call. This branch takes two; a row with none would read past its vector, and a third
        // value would be dropped.
        filled = Filled(row.pattern, {row.values[0], row.values[1]});
        break;
    }
    EXPECT_EQ(filled, row.filled);
  }
}

TEST(LanguageOfHeader, ReadsTheLanguageField) {
  struct Row {
    const char* header;
    const char* language;
  };
  // The field name has to start a line and be followed by its colon, so neither "X-Language" nor
  // "Language-Team" counts. Spaces around the value are dropped, the last line needs no newline,
  // and a missing field gives an empty string.
  const Row rows[] = {
      {"Project-Id-Version: mailprep 1.0.0\nLanguage: fr\nMIME-Version: 1.0\n", "fr"},
      {"Language:  pt_BR \n", "pt_BR"},
      {"Language: de", "de"},
      {"Language-Team: Czech\nLanguage: cs\n", "cs"},
      {"Language: \n", ""},
      {"", ""},
      {"X-Language: fr\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.header);
    EXPECT_EQ(LanguageOfHeader(row.header), row.language);
  }
}

// The catalogue with its header and tables written in the other byte order, as msgfmt does on
// a big-endian machine; the texts stay as they are.
std::string InOtherByteOrder(std::string bytes) {
  // memcpy reads the word at any alignment and in this machine's byte order.
  auto word = [&](std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
  };
  auto swap = [&](std::size_t at) {
    std::swap(bytes[at], bytes[at + 3]);
    std::swap(bytes[at + 1], bytes[at + 2]);
  };
  // The count and both table offsets are read before anything is swapped, since afterwards they
  // would no longer be usable numbers here.
  const std::uint32_t count = word(8);
  // The seven words of the header; the tables of source texts and translations are added below.
  std::vector<std::size_t> words = {0, 4, 8, 12, 16, 20, 24};
  for (std::uint32_t table : {word(12), word(16)}) {
    // An entry is two words, a length and an offset. With 2 texts and a table at 28, the words at
    // 28, 32, 36 and 40 are added.
    for (std::uint32_t i = 0; i < 2 * count; ++i) words.push_back(table + 4 * i);
  }
  for (std::size_t at : words) swap(at);
  return bytes;
}

TEST(MoCatalogue, ReadsWhatMsgfmtWroteInEitherByteOrder) {
  const LoadedCatalogue french = LoadCatalogue("fr");
  ASSERT_TRUE(french.catalogue);
  const std::string swapped = InOtherByteOrder(french.bytes);
  const std::optional<MoCatalogue> other = MoCatalogue::Read(swapped);
  ASSERT_TRUE(other);
  for (const std::string& text : TemplateTexts(MAILPREP_TEMPLATE)) {
    SCOPED_TRACE(text);
    const char* translation = french.catalogue->Find(text);
    ASSERT_NE(translation, nullptr);
    // EXPECT_STREQ takes two null pointers as equal, so both lookups are checked for null first.
    // The texts are compared by content, as the two catalogues come from separate buffers.
    ASSERT_NE(other->Find(text), nullptr);
    EXPECT_STREQ(other->Find(text), translation);
  }
  EXPECT_EQ(french.catalogue->Find("not a text of mailprep"), nullptr);
  // The header is stored as the translation of the empty text.
  EXPECT_EQ(LanguageOfHeader(french.catalogue->Find("")), "fr");
}

TEST(MoCatalogue, RefusesWhatIsNotAWholeCatalogue) {
  const std::string bytes = LoadCatalogue("de").bytes;
  // The undamaged bytes must be accepted, or the refusals below would prove nothing about the
  // damage.
  ASSERT_TRUE(MoCatalogue::Read(bytes));
  // Changes one word in a copy, so each row built with it differs from a good catalogue in one
  // place only.
  auto withWord = [&](std::size_t at, std::uint32_t value) {
    std::string changed = bytes;
    std::memcpy(changed.data() + at, &value, 4);
    return changed;
  };
  // The word at 12 says where the table of source texts starts; its first entry holds the first
  // text's length and then its offset.
  std::uint32_t originals = 0;
  std::memcpy(&originals, bytes.data() + 12, 4);
  std::uint32_t firstOffset = 0;
  std::memcpy(&firstOffset, bytes.data() + originals + 4, 4);
  std::string unterminated = bytes;
  std::uint32_t firstLength = 0;
  std::memcpy(&firstLength, bytes.data() + originals, 4);
  // The NUL stands right after the text's last byte. For a text of length 0 that is the byte at
  // firstOffset itself.
  unterminated[firstOffset + firstLength] = 'x';
  struct Row {
    const char* label;
    std::string bytes;
  };
  // The major revision is the upper half of its word, so 0x00010000 means major 1. A count of
  // 0x10000000 would need 8 bytes for each entry, 2 GiB for one table, far beyond the file.
  const Row rows[] = {
      {"empty", ""},
      {"shorter than its header", bytes.substr(0, 20)},
      {"cut short", bytes.substr(0, bytes.size() / 2)},
      {"another magic number", withWord(0, 0x12345678)},
      {"an unknown major revision", withWord(4, 0x00010000)},
      {"more texts than its tables hold", withWord(8, 0x10000000)},
      {"a table past the end", withWord(12, static_cast<std::uint32_t>(bytes.size()))},
      {"a text past the end", withWord(originals + 4, static_cast<std::uint32_t>(bytes.size()))},
      {"a text without its NUL", unterminated},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_FALSE(MoCatalogue::Read(row.bytes));
  }
}

// Every text the sources mark has a translation in every language (msgfmt leaves out the
// untranslated and the fuzzy ones), with the same placeholders.
TEST(Catalogues, EveryTextIsTranslatedWithItsPlaceholders) {
  const std::vector<std::string> texts = TemplateTexts(MAILPREP_TEMPLATE);
  // Keeps the test from passing on an empty or badly read template, where the loops would check
  // little or nothing.
  ASSERT_GT(texts.size(), 40u);
  for (const std::string& language : kLanguages) {
    SCOPED_TRACE(language);
    const LoadedCatalogue loaded = LoadCatalogue(language);
    ASSERT_TRUE(loaded.catalogue);
    EXPECT_EQ(LanguageOfHeader(loaded.catalogue->Find("")), language);
    for (const std::string& text : texts) {
      SCOPED_TRACE(text);
      const char* translation = loaded.catalogue->Find(text);
      ASSERT_NE(translation, nullptr) << "untranslated or fuzzy";
      EXPECT_STRNE(translation, "");
      EXPECT_EQ(PlaceholdersOf(translation), PlaceholdersOf(text));
      // A translation must end its line exactly where the source text does, or the output would
      // gain or lose a line break.
      EXPECT_EQ(std::string_view(translation).ends_with('\n'), text.ends_with('\n'));
    }
  }
}

// The reader of the Windows program finds what glibc finds for a user of that language.
TEST(Catalogues, TheReaderFindsWhatGettextFinds) {
  const std::vector<std::string> texts = TemplateTexts(MAILPREP_TEMPLATE);
  for (const std::string& language : kLanguages) {
    SCOPED_TRACE(language);
    const LoadedCatalogue loaded = LoadCatalogue(language);
    ASSERT_TRUE(loaded.catalogue);
    // A named object lives until the end of this round; an unnamed temporary would be gone before
    // the lookups.
    InLanguage inLanguage(language);
    EXPECT_EQ(ChosenLanguage(), language);
    for (const std::string& text : texts) {
      SCOPED_TRACE(text);
      const char* found = loaded.catalogue->Find(text);
      ASSERT_NE(found, nullptr);
      EXPECT_STREQ(Translated(text.c_str()), found);
    }
  }
  InLanguage english("");
  EXPECT_EQ(ChosenLanguage(), "");
  // With no language chosen, a text comes back as it stands in the source.
  for (const std::string& text : texts) EXPECT_STREQ(Translated(text.c_str()), text.c_str());
}

}  // namespace
}  // namespace mailprep
