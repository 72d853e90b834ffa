/*
 * Checks the store that keeps a request as names with values, where names match whatever the case
 * of their ASCII letters and an absent name reads as empty. WriteValue replaces a value, or
 * removes the entry when given an empty one; ValueToExtend returns the stored string itself for
 * appending; BorrowValue gives a view of the text without copying it. Several tests work with
 * thousands of entries, because lookups and held references must survive growth and removal. The
 * last tests cover the name comparison and the numbered names that callers use.
 */
#include "request/request_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ascii_case.h"

namespace mailprep {
namespace {

TEST(RequestList, NewListReadsEmptyForEveryName) {
  RequestList list;
  EXPECT_EQ(list.BorrowValue("to0"), "");
  EXPECT_EQ(list.BorrowValue("subject"), "");
  EXPECT_EQ(list.BorrowValue(""), "");
}

// However often, and under whatever letters, a name is written, one empty write leaves nothing of
// it behind, and the other names keep their values.
TEST(RequestList, SecondWriteReplacesNeverDuplicates) {
  // One step in a row's history. The same type also describes the expected values of the other
  // names, where extend plays no part.
  struct Write {
    std::string name;
    std::string value;
    bool extend = false;  // appended to the value in place rather than written
  };
  struct Row {
    const char* label;
    std::vector<Write> writes;
    std::string held;           // what the name reads after the writes
    std::string removedAs;      // the spelling written empty once
    std::vector<Write> others;  // what the other names read after the removal
  };
  const Row rows[] = {
      {"same letters, another name between",
       {{"subject", "first"}, {"body", "text"}, {"subject", "second"}},
       "second",
       "subject",
       {{"body", "text"}}},
      {"other letters", {{"subject", "first"}, {"SUBJECT", "second"}}, "second", "Subject", {}},
      {"the same value again", {{"body", "text"}, {"Body", "text"}}, "text", "BODY", {}},
      {"many spellings, others between",
       {{"to0", "a"}, {"cc0", "x"}, {"TO0", "b"}, {"bcc0", "y"}, {"to1", "z"}, {"tO0", "c"}},
       "c",
       "To0",
       {{"cc0", "x"}, {"bcc0", "y"}, {"to1", "z"}}},
      {"written again after a removal", {{"to1", "a"}, {"TO1", ""}, {"To1", "b"}}, "b", "to1", {}},
      {"extended under other letters",
       {{"body", "Hello"}, {"BODY", "\r\nBye", true}},
       "Hello\r\nBye",
       "Body",
       {}},
      {"extended first, then written", {{"Body", "x", true}, {"body", "y"}}, "y", "BODY", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    RequestList list;
    for (const Write& write : row.writes) {
      if (write.extend) {
        // An entry made by extending must be the same one that a write would find. In the
        // "extended first, then written" row, y has to replace x and not stand beside it.
        list.ValueToExtend(write.name).append(write.value);
      } else {
        list.WriteValue(write.name, write.value);
      }
    }
    EXPECT_EQ(list.BorrowValue(row.removedAs), row.held);
    // A single empty write has to be enough. If an earlier write had left a second entry under
    // other letters, its value would come to light in the loop below.
    list.WriteValue(row.removedAs, "");
    // Reads back each spelling that was written. One not listed in others must now read empty, so
    // after To0 is removed, to0, TO0 and tO0 are all checked.
    for (const Write& write : row.writes) {
      std::string expected;
      for (const Write& other : row.others) {
        if (other.name == write.name) expected = other.value;
      }
      EXPECT_EQ(list.BorrowValue(write.name), expected) << write.name;
    }
  }
}

TEST(RequestList, EmptyValueRemovesEntry) {
  RequestList list;
  list.WriteValue("to0", "a");
  list.WriteValue("to1", "b");
  list.WriteValue("to0", "");
  EXPECT_EQ(list.BorrowValue("to0"), "");
  EXPECT_EQ(list.BorrowValue("to1"), "b");
  // Removing a name that was never written is allowed and leaves no trace.
  list.WriteValue("cc0", "");  // nothing to remove
  EXPECT_EQ(list.BorrowValue("cc0"), "");
  list.WriteValue("to0", "c");
  EXPECT_EQ(list.BorrowValue("to0"), "c");
}

TEST(RequestList, ValuesReadBackByteForByte) {
  struct Row {
    const char* label;
    std::string value;
  };
  // The length 7 is given for the last value because a string built from the bare literal would
  // end at the nul after "a". Equals signs and line ends are included since the store must not
  // treat them as separators.
  const Row rows[] = {
      {"equals inside", "a=b=c"},
      {"equals first", "=leading"},
      {"lines", "Hello\r\n\r\nBye\r\n"},
      {"blanks kept", "  padded  "},
      {"nul and high bytes", std::string("a\0b\xff\xef\xbb\xbf", 7)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    RequestList list;
    list.WriteValue("body", row.value);
    EXPECT_EQ(list.BorrowValue("body"), row.value);
  }
}

TEST(RequestList, NamesMatchIgnoringAsciiCase) {
  RequestList list;
  list.WriteValue("to0", "a");
  EXPECT_EQ(list.BorrowValue("TO0"), "a");
  list.WriteValue("To0", "b");
  EXPECT_EQ(list.BorrowValue("to0"), "b");
  list.WriteValue("TO0", "");
  EXPECT_EQ(list.BorrowValue("to0"), "");
  // Blanks belong to the name.
  list.WriteValue("to1", "x");
  EXPECT_EQ(list.BorrowValue(" to1"), "");
  EXPECT_EQ(list.BorrowValue("to1 "), "");
}

// The intake holds on to the body while it writes other names.
TEST(RequestList, ExtendedValueHoldsThroughWritesUnderOtherNames) {
  RequestList list;
  // The reference is held through the whole test, so the stored string must not move when entries
  // are added or removed. If it did, the later appends would write to freed memory.
  std::string& body = list.ValueToExtend("body");
  std::string_view empty = list.BorrowValue("body");
  EXPECT_EQ(empty, "");
  // An empty value still points at a nul and not at null, so its data can be passed on as a C
  // string.
  EXPECT_EQ(empty.data()[0], '\0');
  body.append("Hello");
  for (int i = 0; i < 10'000; ++i) list.WriteValue(IndexedName("to", i), "address");
  // Removing every second address under other letters makes the store shrink as well as grow while
  // the reference is held.
  for (int i = 0; i < 10'000; i += 2) list.WriteValue(IndexedName("TO", i), "");
  // Asking again under other letters must reach the same string. The pieces "Hello", the line end
  // and "Bye" come through two references and have to end up in one value, in that order.
  list.ValueToExtend("BODY").append("\r\n");
  body.append("Bye");
  EXPECT_EQ(list.BorrowValue("Body"), "Hello\r\nBye");
  EXPECT_EQ(list.BorrowValue("to0"), "");
  EXPECT_EQ(list.BorrowValue("to9999"), "address");
}

TEST(RequestList, ManyMegabyteBodyGrowsIntact) {
  RequestList list;
  std::string& body = list.ValueToExtend("body");
  std::string expected;
  for (int i = 0; i < 150'000; ++i) {
    std::string line = (i == 0 ? "" : "\r\n") + ("Line " + std::to_string(i) + " of a long body");
    body.append(line);
    expected += line;
  }
  list.WriteValue("subject", "after");
  // Guards the test itself: the text must exceed 3 MiB, or the growth to that size would go
  // untested. 150,000 lines of up to 28 bytes give about 4 MB.
  ASSERT_GT(expected.size(), 3u << 20);
  EXPECT_EQ(list.BorrowValue("body"), expected);
  // A short value written over a very long one must leave nothing of the old text behind.
  list.WriteValue("body", "short again");
  EXPECT_EQ(list.BorrowValue("body"), "short again");
  EXPECT_EQ(list.BorrowValue("subject"), "after");
}

TEST(RequestList, BorrowedValueIsTheStoredTextFollowedByNul) {
  RequestList list;
  std::string_view absent = list.BorrowValue("body");
  EXPECT_EQ(absent, "");
  EXPECT_EQ(absent.data()[0], '\0');
  list.WriteValue("body", "Hello");
  list.ValueToExtend("body").append("\r\n" + std::string(3u << 20, 'x'));
  std::string_view body = list.BorrowValue("BODY");
  EXPECT_EQ(body, "Hello\r\n" + std::string(3u << 20, 'x'));
  // A view carries no promise of a closing nul, so this rule belongs to BorrowValue: the byte just
  // past the end is readable and zero, for a long text as for a short or absent one.
  EXPECT_EQ(body.data()[body.size()], '\0');
  list.WriteValue("body", "short");
  // Borrowed again after the write, because the earlier view still has the old length and may
  // point at text that is gone.
  body = list.BorrowValue("body");
  EXPECT_EQ(body, "short");
  EXPECT_EQ(body.data()[body.size()], '\0');
}

TEST(RequestList, EachOfManyNamesFindsItsOwnEntry) {
  RequestList list;
  constexpr int kCount = 20'000;
  for (int i = 0; i < kCount; ++i) {
    list.WriteValue(IndexedName("to", i), "address " + std::to_string(i));
    // Written as TONAME and read back below as toname, so every one of these lookups has to ignore
    // case among 40,000 entries.
    list.WriteValue(IndexedName("TONAME", i), "name " + std::to_string(i));
  }
  // The numbers are split by their remainder after dividing by 3: at 0 the address is removed, at
  // 1 the name is rewritten, and at 2 both stay as written. Number 4, for example, keeps "address
  // 4" and has the name "renamed".
  for (int i = 0; i < kCount; i += 3) list.WriteValue(IndexedName("To", i), "");
  for (int i = 1; i < kCount; i += 3) list.WriteValue(IndexedName("toName", i), "renamed");
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(list.BorrowValue(IndexedName("to", i)),
              i % 3 == 0 ? "" : "address " + std::to_string(i));
    ASSERT_EQ(list.BorrowValue(IndexedName("toname", i)),
              i % 3 == 1 ? "renamed" : "name " + std::to_string(i));
  }
  // An entry whose letters changed is still found, and removed, by any of its spellings.
  list.WriteValue("TONAME1", "");
  EXPECT_EQ(list.BorrowValue("toname1"), "");
  EXPECT_EQ(list.BorrowValue("toname4"), "renamed");
}

TEST(RequestList, EntriesOutliveTheRemovalOfMostOthers) {
  RequestList list;
  constexpr int kCount = 5'000;
  for (int i = 0; i < kCount; ++i) list.WriteValue(IndexedName("cc", i), std::to_string(i));
  // Leaves one entry in ten, those whose number ends in 9, so 500 of the 5,000 survive.
  for (int i = 0; i < kCount; ++i) {
    if (i % 10 != 9) list.WriteValue(IndexedName("CC", i), "");
  }
  for (int i = 0; i < kCount; i += 2) list.WriteValue(IndexedName("cc", i), "again");
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    // Even numbers were all removed and then written again. Of the odd ones only those ending in 9
    // remain: 4 reads "again", 19 reads "19" and 21 reads empty.
    const std::string expected = i % 2 == 0 ? "again" : i % 10 == 9 ? std::to_string(i) : "";
    ASSERT_EQ(list.BorrowValue(IndexedName("cc", i)), expected);
  }
}

// Windows compares by its own locale rules (CompareStringA), tested with the Windows build.
#ifndef _WIN32
int Sign(int number) { return (number > 0) - (number < 0); }

// A comparison result of 0 means the same name. Any other result must also give a usable order,
// since sorting and searching by it would otherwise lose entries.
TEST(NameComparison, MatchesWithAsciiCaseIgnoredAndOrdersTheRest) {
  struct Row {
    const char* a;
    const char* b;
    bool match;
  };
  const Row rows[] = {
      {"to0", "TO0", true},
      {"Subject", "sUBJECT", true},
      {"caf\xE9", "CAF\xE9", true},
      {"", "", true},
      {"to1", "to10", false},
      {"to1", "to1 ", false},
      {"_", "a", false},
      {"@", "`", false},  // the bytes next to the letters do not fold
      {"\xC9", "\xE9", false},
      {"", "a", false},
  };
  std::vector<std::string> names;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " | " + row.b);
    EXPECT_EQ(CompareNames(row.a, row.b) == 0, row.match);
    // Swapping the two names must turn the sign round. Only signs are compared, because the size
    // of the result carries no meaning.
    EXPECT_EQ(Sign(CompareNames(row.b, row.a)), -Sign(CompareNames(row.a, row.b)));
    names.insert(names.end(), {row.a, row.b});
  }
  // An index sorted by it needs an order: whatever comes before a name comes before all after it.
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      for (const std::string& c : names) {
        // The second comparison allows equality, so names that differ only in case must also stand
        // in the same place relative to all the others: if a comes before to0, it comes before TO0
        // too.
        if (CompareNames(a, b) < 0 && CompareNames(b, c) <= 0) {
          EXPECT_LT(CompareNames(a, c), 0) << a << " | " << b << " | " << c;
        }
      }
    }
  }
}

TEST(NameComparison, FoldsEachLetterAndNothingElseWhereverItStands) {
  // Tries all 256 byte values at each place of a 17-byte name. The length goes one past 16, so a
  // comparison working on blocks of bytes would be checked in its remainder as well.
  for (std::size_t position = 0; position < 17; ++position) {
    for (int value = 0; value < 256; ++value) {
      SCOPED_TRACE(std::to_string(value) + " at " + std::to_string(position));
      const char byte = static_cast<char>(value);
      std::string name(17, 'n');
      name[position] = byte;
      std::string folded = name;
      folded[position] = FoldAsciiCase(byte);
      ASSERT_EQ(CompareNames(name, folded), 0);
      const char neighbour = static_cast<char>(value ^ 0x20);  // its other case, were it a letter
      // Skips the letters, whose other case is supposed to match. Whichever way the fold goes, one
      // of A and a is changed by it and the other is what its neighbour folds to, so both are
      // caught. For @ the neighbour is the backtick; neither folds, and the two names must differ.
      if (folded[position] != byte || FoldAsciiCase(neighbour) == byte) continue;
      std::string other = name;
      other[position] = neighbour;
      ASSERT_NE(CompareNames(name, other), 0);
    }
  }
}
#endif

TEST(IndexedName, DecimalWithoutLeadingZeros) {
  EXPECT_EQ(IndexedName("to", 0), "to0");
  EXPECT_EQ(IndexedName("to", 9), "to9");
  EXPECT_EQ(IndexedName("to", 10), "to10");
  // A negative number keeps its sign. The intake tests rely on this: a name line that comes before
  // any address is stored under toname-1.
  EXPECT_EQ(IndexedName("toname", -1), "toname-1");
}

}  // namespace
}  // namespace mailprep
