/*
 * Checks how command-line parameters and control files are turned into the named values of a
 * RequestList. A parameter is split at its first colon; if it names a control file, that file is
 * read line by line on the spot, and a key other than ctrf is then applied as well. Parameters
 * take effect from left to right, so later ones replace or extend what earlier ones stored.
 * Recipients and attachments are stored under numbered names such as to0 and attachment2. The
 * tests read the results back from the list, with control files held in memory.
 */
#include "intake/request_intake.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "memory_control_files.h"

namespace mailprep {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Holds the control files and the list that one intake works on. A test that runs several intakes
// resets the list itself, while the files stay in place until they are added again under the same
// name.
class RequestIntakeTest : public ::testing::Test {
 protected:
  // Adds to whatever the list already holds; nothing is cleared first, so two calls in a row act
  // on the same list.
  void Take(std::vector<std::string> parameters) { ReadRequest(parameters, list, files); }

  // Every listed name reads as given; an empty value means the name reads empty.
  void ExpectEntries(const Entries& entries) {
    for (const auto& [name, value] : entries) EXPECT_EQ(list.BorrowValue(name), value) << name;
  }

  MemoryControlFiles files;
  RequestList list;
};

// Text without a colon is all value and has an empty key. Later colons stay in the value and
// blanks are kept on both sides, so " to " is not the key "to".
TEST(SplitKeyValue, CutsAtTheFirstColon) {
  struct Row {
    const char* text;
    const char* key;
    const char* value;
  };
  const Row rows[] = {
      {"att:/docs/a.pdf", "att", "/docs/a.pdf"},
      {"to:a:b", "to", "a:b"},
      {"hello", "", "hello"},
      {":value", "", "value"},
      {"sub:", "sub", ""},
      {" to : a ", " to ", " a "},
      {"", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    KeyValue split = SplitKeyValue(row.text);
    EXPECT_EQ(split.key, row.key);
    EXPECT_EQ(split.value, row.value);
  }
}

// Either the key is ctrf or the value ends in .txt, whatever its key. Both tests respect case, so
// req.TXT and CTRF:req do not count. In C:/mail/req.txt the drive letter is split off as a key,
// but the ending still marks it as a control file.
TEST(NamesControlFile, CtrfOrLowerCaseTxtEnding) {
  struct Row {
    const char* parameter;
    bool namesControlFile;
  };
  const Row rows[] = {
      {"ctrf:req", true},        {"ctrf:", true},           {"sub:report.txt", true},
      {"C:/mail/req.txt", true}, {"att:notes.txt", true},   {"req.txt", true},
      {"req.TXT", false},        {"sub:report.Txt", false}, {".tx", false},
      {"att:a.txt.pdf", false},  {"CTRF:req", false},       {"x:.txt", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.parameter);
    EXPECT_EQ(NamesControlFile(SplitKeyValue(row.parameter)), row.namesControlFile);
  }
}

TEST_F(RequestIntakeTest, ControlFileKeysFillTheNameScheme) {
  // komu and kopie act as to and cc inside a control file and share their counters: bob comes
  // second and becomes to1, dee becomes cc1. The one ccname follows dee, so it is stored as
  // ccname1.
  files.Add("req.txt",
            "to:ann@example.com\r\ntoname:Ann\r\nkomu:bob@example.com\r\n"
            "cc:cid@example.com\r\nkopie:dee@example.com\r\nccname:Dee\r\n"
            "bcc:eve@example.com\r\nbccname:Eve\r\nsub:Report\r\nbody:Hello\r\n");
  Take({"ctrf:req.txt"});
  ExpectEntries({{"to0", "ann@example.com"},
                 {"toname0", "Ann"},
                 {"to1", "bob@example.com"},
                 {"toname1", ""},
                 {"cc0", "cid@example.com"},
                 {"cc1", "dee@example.com"},
                 {"ccname1", "Dee"},
                 {"bcc0", "eve@example.com"},
                 {"bccname0", "Eve"},
                 {"subject", "Report"},
                 {"body", "Hello"}});
}

TEST_F(RequestIntakeTest, ControlFileLinesThatStoreNothing) {
  // Keys must match exactly, so "To" and " to" store nothing, and neither do ctrf, subject or a
  // line without a colon. A .txt value is plain text in here: nested.txt becomes the subject and
  // is not opened. The two valid to lines take numbers 0 and 1 because the ignored ones do not
  // count.
  files.Add("req.txt",
            "To:upper@example.com\n to:blank@example.com\nctrf:other.txt\nsubject:x\n"
            "nocolon\n\nsub:nested.txt\nto: a\nto:a:b\n");
  Take({"ctrf:req.txt"});
  EXPECT_EQ(files.opened, std::vector<std::string>{"req.txt"});  // no nested control file
  ExpectEntries({{"to0", " a"}, {"to1", "a:b"}, {"to2", ""}, {"subject", "nested.txt"}});
}

TEST_F(RequestIntakeTest, NameLinesNameTheLatestAddressOfTheirKind) {
  // A name line uses the number of the latest address of its kind. Before the first address that
  // number is -1, so the name lands under toname-1, where it belongs to no recipient. Bob replaces
  // Ann because both follow the same address.
  files.Add("req.txt",
            "toname:Nobody\nccname:Nobody\nbccname:Nobody\n"
            "to:a\ntoname:Ann\ntoname:Bob\nto:\nto:c\ntoname:Cy\n");
  Take({"ctrf:req.txt"});
  ExpectEntries({{"toname-1", "Nobody"},
                 {"ccname-1", "Nobody"},
                 {"bccname-1", "Nobody"},
                 {"to0", "a"},
                 {"toname0", "Bob"},
                 {"to1", ""},  // the empty line took number 1
                 {"to2", "c"},
                 {"toname2", "Cy"}});
}

TEST_F(RequestIntakeTest, CountersStartAgainForEveryControlFile) {
  files.Add("first.txt", "to:a\ntoname:A\nto:b\ntoname:B\nto:c\ntoname:C\ncc:x\n");
  files.Add("second.txt", "to:z\nbcc:y\n");
  // The second file writes to0 again but leaves the other names alone. Its z therefore inherits
  // toname0 "A", and b and c stay as the first file set them.
  Take({"ctrf:first.txt", "ctrf:second.txt"});
  ExpectEntries({{"to0", "z"},
                 {"toname0", "A"},
                 {"to1", "b"},
                 {"toname1", "B"},
                 {"to2", "c"},
                 {"toname2", "C"},
                 {"cc0", "x"},
                 {"bcc0", "y"}});
}

TEST_F(RequestIntakeTest, SameControlFileTwiceAppendsBodyAndReusesAttachmentRule) {
  // The repeated file writes to0 over itself, while its body line is appended. Its attachments
  // find two slots taken: "one" goes into the third, then "two" replaces it there, so attachment2
  // ends as "two".
  files.Add("req.txt", "to:a\nbody:line\natt:one\natt:two\n");
  Take({"ctrf:req.txt", "ctrf:req.txt"});
  ExpectEntries({{"to0", "a"},
                 {"to1", ""},
                 {"body", "line\r\nline"},
                 {"attachment0", "one"},
                 {"attachment1", "two"},
                 {"attachment2", "two"}});
}

// There are three slots. A value takes the first free one, and with none free it replaces the
// third. An empty value clears the third slot when the first two are taken, and has no effect when
// the second is still free.
TEST_F(RequestIntakeTest, AttachmentSlots) {
  struct Row {
    const char* label;
    std::vector<std::string> values;
    Entries expected;
  };
  const Row rows[] = {
      {"first three fill in order",
       {"a", "b", "c"},
       {{"attachment0", "a"}, {"attachment1", "b"}, {"attachment2", "c"}}},
      {"fourth replaces the third",
       {"a", "b", "c", "d"},
       {{"attachment0", "a"}, {"attachment1", "b"}, {"attachment2", "d"}, {"attachment3", ""}}},
      {"empty with two taken removes the third",
       {"a", "b", "c", ""},
       {{"attachment0", "a"}, {"attachment1", "b"}, {"attachment2", ""}}},
      {"empty with one free changes nothing",
       {"a", ""},
       {{"attachment0", "a"}, {"attachment1", ""}, {"attachment2", ""}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The same values go in by both routes, because the slot rule must not depend on where an
    // attachment comes from.
    for (bool fromControlFile : {false, true}) {
      SCOPED_TRACE(fromControlFile ? "control file" : "command line");
      list = RequestList();
      std::vector<std::string> parameters;
      std::string file;
      for (const std::string& value : row.values) {
        parameters.push_back("att:" + value);
        file += "att:" + value + "\n";
      }
      if (fromControlFile) {
        files.Add("atts.txt", file);
        // The parameters built so far are dropped, so the attachments arrive through the file
        // alone and not twice.
        parameters = {"ctrf:atts.txt"};
      }
      Take(parameters);
      ExpectEntries(row.expected);
    }
  }
}

TEST_F(RequestIntakeTest, BodyLinesJoinWithCrLf) {
  struct Row {
    const char* label;
    std::vector<std::string> values;
    std::string body;
    // False for a value holding a line end of its own: written to a file it would become two
    // lines, and the second would no longer be a body line. Such a row is tested on the command
    // line only.
    bool fitsInFile = true;  // a control file line holds no line end
  };
  // Empty values before the first text are dropped, because there is nothing to separate yet.
  // After that a value adds CR LF and its text, so "Hello" and "" give "Hello" followed by one
  // line end.
  const Row rows[] = {
      {"leading empty dropped, later kept", {"", "Hello", "", "Bye"}, "Hello\r\n\r\nBye"},
      {"trailing empty adds a line end", {"Hello", ""}, "Hello\r\n"},
      {"only empty values", {"", ""}, ""},
      {"value with its own line end", {"a\r\nb", "c"}, "a\r\nb\r\nc", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    list = RequestList();
    std::vector<std::string> parameters;
    std::string run;          // the lines one after the other
    std::string interrupted;  // another key between every two
    for (const std::string& value : row.values) {
      parameters.push_back("body:" + value);
      run += "body:" + value + "\n";
      // BODY in capitals is no key and stores nothing, and sub writes under another name. Neither
      // may break off the body or add a line to it.
      interrupted += "BODY:not a body line\nbody:" + value + "\nsub:between\n";
    }
    Take(parameters);
    EXPECT_EQ(list.BorrowValue("body"), row.body);
    if (!row.fitsInFile) continue;
    for (const std::string& file : {run, interrupted}) {
      list = RequestList();
      files.Add("body.txt", file);
      Take({"ctrf:body.txt"});
      EXPECT_EQ(list.BorrowValue("body"), row.body) << file;
    }
    // Each line in turn from a control file of its own and from the command line.
    list = RequestList();
    parameters.clear();
    // Even positions come from a control file and odd ones from the command line, so the body has
    // to carry on across the change of source after each line.
    for (std::size_t i = 0; i < row.values.size(); ++i) {
      const std::string file = "body" + std::to_string(i) + ".txt";
      files.Add(file, "body:" + row.values[i] + "\n");
      parameters.push_back(i % 2 == 0 ? "ctrf:" + file : "body:" + row.values[i]);
    }
    Take(parameters);
    EXPECT_EQ(list.BorrowValue("body"), row.body);
  }
}

// The size a file had when opened only makes room: a file that grew or shrank since, or a size
// nobody could hold, reads the same.
TEST_F(RequestIntakeTest, TheSizeAtOpeningChangesNoBody) {
  const std::string file = "body:first\nsub:between\nbody:second\nbody:\nbody:third\n";
  // The sizes run from nothing, through the true size, to the largest 64-bit number. Reserving
  // memory for that last one would fail, so the reported size must be capped or ignored before
  // room is made.
  const std::uint64_t sizes[] = {0, 1, file.size(), 100 * file.size(),
                                 std::numeric_limits<std::uint64_t>::max()};
  for (std::uint64_t size : sizes) {
    SCOPED_TRACE(size);
    list = RequestList();
    files.sizeWhenOpened = size;
    files.Add("body.txt", file);
    // Body text stands before and after the file, so making room for the file must neither lose
    // what is there nor disturb what follows.
    Take({"body:before", "ctrf:body.txt", "body:after"});
    EXPECT_EQ(list.BorrowValue("body"), "before\r\nfirst\r\nsecond\r\n\r\nthird\r\nafter");
  }
}

TEST_F(RequestIntakeTest, CommandLineAfterControlFileWins) {
  files.Add("req.txt", "sub:From file\nbody:From file\n");
  // A subject is replaced by the later one, while a body is extended, so the file's body line
  // stays and PS follows it.
  Take({"ctrf:req.txt", "sub:Override", "body:PS"});
  ExpectEntries({{"subject", "Override"}, {"body", "From file\r\nPS"}});

  list = RequestList();
  // With the order turned round the file wins, so it is position that decides and not the command
  // line as such.
  Take({"sub:First", "ctrf:req.txt"});
  EXPECT_EQ(list.BorrowValue("subject"), "From file");

  list = RequestList();
  // An empty sub: removes an earlier subject.
  Take({"sub:Gone", "sub:"});
  EXPECT_EQ(list.BorrowValue("subject"), "");
}

TEST_F(RequestIntakeTest, TxtValueIsReadAsControlFileThenAppliedAsItsKey) {
  files.Add("report.txt", "to:a\nsub:From file\n");
  // The file is read first and the parameter applied afterwards, so the file's own subject is
  // replaced by the text "report.txt", while its to line remains.
  Take({"sub:report.txt"});
  ExpectEntries({{"to0", "a"}, {"subject", "report.txt"}});

  list = RequestList();
  files.Add("notes.txt", "att:first.pdf\n");
  // The file's attachment takes the first slot before notes.txt itself is attached, which puts
  // notes.txt second.
  Take({"att:notes.txt"});
  ExpectEntries({{"attachment0", "first.pdf"}, {"attachment1", "notes.txt"}});

  list = RequestList();
  // Resetting the list does not clear the record of opened files, which still holds those of the
  // two intakes above.
  files.opened.clear();
  Take({"sub:report.TXT", "hello"});
  EXPECT_TRUE(files.opened.empty());
  ExpectEntries({{"subject", "report.TXT"}, {"to0", ""}});
}

TEST_F(RequestIntakeTest, CommandLineKeysWithoutEffect) {
  // The command line knows fewer keys than a control file: copies, their names and the komu and
  // kopie forms work only inside a file. Sub fails on its capital letter, and subject is a name in
  // the list, not a key.
  Take({"komu:a", "kopie:b", "cc:c", "bcc:d", "ccname:e", "bccname:f", "Sub:g", "hello",
        "subject:h"});
  ExpectEntries({{"to0", ""}, {"cc0", ""}, {"bcc0", ""}, {"ccname-1", ""}, {"subject", ""}});
}

TEST_F(RequestIntakeTest, CommandLineRecipientsTakeTheNextFreeNumber) {
  files.Add("req.txt", "to:file0\ntoname:File Zero\nto:file1\n");
  // The early toname has no address yet and goes to toname-1. Ann takes to0 but is overwritten by
  // the file, which fills to0 and to1, so bob gets to2. The empty to: is skipped without moving
  // the count, and Bob therefore still names to2.
  Take({"toname:Too early", "to:ann@example.com", "toname:Ann", "ctrf:req.txt",
        "to:bob@example.com", "to:", "toname:Bob"});
  ExpectEntries({{"toname-1", "Too early"},
                 // the control file writes from to0 again, as every control file does
                 {"to0", "file0"},
                 {"toname0", "File Zero"},
                 {"to1", "file1"},
                 {"to2", "bob@example.com"},
                 {"toname2", "Bob"},  // an empty "to:" is no recipient and names nothing
                 {"to3", ""},
                 {"to", ""},
                 {"toname", ""}});
}

TEST_F(RequestIntakeTest, CommandLineRecipientsFillTheLowestFreeNumber) {
  struct Row {
    const char* label;
    std::string file;
    std::vector<std::string> parameters;
    Entries expected;
  };
  // A command-line address looks for the lowest number whose value is empty at that moment. In the
  // second row x, y and z take 0 to 2, the file's empty line then clears to0, w moves into the gap
  // and v goes on at 3. A search that only ever moved forward would miss the freed number.
  const Row rows[] = {
      {"gaps left by empty control-file lines, lowest first",
       "to:a\nto:\nto:c\nto:\nto:e\n",
       {"ctrf:req.txt", "to:x", "to:y", "to:z"},
       {{"to0", "a"},
        {"to1", "x"},
        {"to2", "c"},
        {"to3", "y"},
        {"to4", "e"},
        {"to5", "z"},
        {"to6", ""}}},
      {"a number freed again below taken ones",
       "to:\n",
       {"to:x", "to:y", "to:z", "ctrf:req.txt", "to:w", "to:v"},
       {{"to0", "w"}, {"to1", "y"}, {"to2", "z"}, {"to3", "v"}, {"to4", ""}}},
      {"numbers the list already holds passed over",
       "to:earlier\nto:\nto:earlier\n",
       {"ctrf:req.txt", "to:x", "to:y", "to:z"},
       {{"to0", "earlier"},
        {"to1", "x"},
        {"to2", "earlier"},
        {"to3", "y"},
        {"to4", "z"},
        {"to5", ""}}},
      {"a control file taking the next number first",
       "to:a\nto:b\nto:c\n",
       {"to:x", "ctrf:req.txt", "to:y"},
       {{"to0", "a"}, {"to1", "b"}, {"to2", "c"}, {"to3", "y"}, {"to4", ""}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    list = RequestList();
    files.Add("req.txt", row.file);
    Take(row.parameters);
    ExpectEntries(row.expected);
  }
}

TEST_F(RequestIntakeTest, TenThousandCommandLineRecipientsNumberedInOrder) {
  std::vector<std::string> parameters;
  // Ten thousand addresses also show up a search for a free number that starts from 0 each time,
  // as its cost grows with the square of the count.
  for (int i = 0; i < 10'000; ++i) parameters.push_back("to:user" + std::to_string(i));
  Take(parameters);
  for (int i = 0; i < 10'000; ++i) {
    // ASSERT ends the test at the first wrong number; otherwise one slip in the numbering could
    // report thousands of lines.
    ASSERT_EQ(list.BorrowValue(IndexedName("to", i)), "user" + std::to_string(i)) << i;
  }
  EXPECT_EQ(list.BorrowValue("to10000"), "");
}

TEST_F(RequestIntakeTest, FailureStopsTheIntakeAtOnce) {
  files.Add("first.txt", "to:a\n");
  // The failure is set for the second file, so the first is read normally and two parameters are
  // left waiting when the exception is thrown.
  files.FailOn("second.txt", IoFailure::kAccessDenied, 13);
  try {
    Take({"ctrf:first.txt", "ctrf:second.txt", "sub:never", "ctrf:third.txt"});
    FAIL() << "no exception";
  } catch (const InOutError& error) {
    EXPECT_STREQ(error.what(), "File access denied");
  }
  // The list of opened files ends with the one that failed: third.txt was not tried, and the
  // subject before it was not stored.
  EXPECT_EQ(files.opened, (std::vector<std::string>{"first.txt", "second.txt"}));
  EXPECT_EQ(list.BorrowValue("subject"), "");
}

TEST_F(RequestIntakeTest, EmptyControlFileNameReadsStandardInput) {
  // The file is added under the empty name, which is what ctrf: with no value asks for.
  files.Add("", "to:piped@example.com\n");
  Take({"ctrf:"});
  EXPECT_EQ(list.BorrowValue("to0"), "piped@example.com");
}

}  // namespace
}  // namespace mailprep
