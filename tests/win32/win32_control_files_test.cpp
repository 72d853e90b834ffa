/*
 * Opens control files through the Win32 opener against real files, folders, competing handles and
 * a pipe, and checks the lines or the error that comes back. ReadControlFile turns a whole read
 * into a plain Outcome, so the tests compare values instead of catching exceptions. HeldOpen and
 * StandardInputSwap set up the surroundings and undo them in their destructors, so the inner
 * scopes in the tests decide when a handle is held.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <vector>

#include "intake/control_files_win32.h"
#include "win32_temp_folder.h"

namespace mailprep {
namespace {

// Lines read before a failure stay in here next to the error, so a test for success has to look at
// the message as well.
struct Outcome {
  std::vector<std::string> lines;
  std::string message;  // of the InOutError, empty when none
  int errorCode = 0;
};

// Opens, reads to the end and closes in one go. Only InOutError is turned into a value; another
// exception would leave the function and fail the test.
Outcome ReadControlFile(const std::string& name) {
  Outcome outcome;
  try {
    Win32ControlFileOpener opener;
    std::unique_ptr<ControlFileSource> source = opener.Open(name);
    ControlFileLines lines(*source);
    // The view is copied into a string for each line, so the outcome does not depend on the
    // source, which is gone on return.
    std::string_view line;
    while (lines.Next(line)) outcome.lines.emplace_back(line);
    // Closed inside the try, so that an InOutError thrown by closing would be recorded like one
    // from opening or reading.
    source->Close();
  } catch (const InOutError& error) {
    outcome.message = error.what();
    outcome.errorCode = error.errorCode();
  }
  return outcome;
}

// A competing handle on an existing file. Windows checks sharing both ways: the access of each
// open must be allowed by the share mode of the other.
class HeldOpen {
 public:
  HeldOpen(const std::string& path, DWORD access, DWORD share)
      : handle_(CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldOpen() {
    if (handle_ != INVALID_HANDLE_VALUE) (void)CloseHandle(handle_);
  }
  bool open() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

TEST(Win32ControlFiles, ReadsTheLinesOfAFile) {
  Win32TempFolder folder;
  // The last line has no line break and must still be delivered, and the E9 bytes must come
  // through unconverted.
  std::string file = folder.Write("req.txt", "to:ann@example.com\r\ntoname:Ann\r\nbody:\xE9t\xE9");
  Outcome outcome = ReadControlFile(file);
  EXPECT_EQ(outcome.message, "");
  EXPECT_EQ(outcome.lines,
            (std::vector<std::string>{"to:ann@example.com", "toname:Ann", "body:\xE9t\xE9"}));
}

TEST(Win32ControlFiles, TellsTheSizeOfAFile) {
  Win32TempFolder folder;
  std::string file = folder.Write("req.txt", "body:twelve\n");
  // Eleven characters and the line feed: the size counts bytes of the file, line ends included.
  EXPECT_EQ(Win32ControlFileOpener().Open(file)->SizeWhenOpened(), 12u);
}

TEST(Win32ControlFiles, EachFailureHasTheMessageOfItsSystemErrorCode) {
  Win32TempFolder folder;
  std::string file = folder.Write("req.txt", "to:a\r\n");
  struct Row {
    const char* label;
    std::string name;
    std::string message;
    int errorCode;
  };
  // Codes 2, 3 and 5 have wordings of their own, while 123 falls back to "I/O error" and the
  // number. The long name is 304 characters even before the folder is put in front.
  const Row rows[] = {
      {"missing file", folder.Path("missing.txt"), "File not found", 2},
      {"missing folder", folder.Path("no\\req.txt"), "Invalid filename", 3},
      {"a folder", folder.path(), "File access denied", 5},
      {"malformed name", folder.Path("a?b.txt"), "I/O error 123", 123},
      {"name over 259 characters", folder.Path(std::string(300, 'x') + ".txt"), "I/O error 123",
       123},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Outcome outcome = ReadControlFile(row.name);
    EXPECT_EQ(outcome.message, row.message);
    EXPECT_EQ(outcome.errorCode, row.errorCode);
  }
}

TEST(Win32ControlFiles, AFileOpenForWritingElsewhereIsRefusedAReaderIsNot) {
  Win32TempFolder folder;
  std::string file = folder.Write("req.txt", "to:a\r\n");
  {
    // This handle shares both reading and writing, so the refusal can only come from the opener's
    // own share mode, which does not admit a writer.
    HeldOpen writer(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(writer.open());
    Outcome outcome = ReadControlFile(file);
    EXPECT_EQ(outcome.message, "I/O error 32");
    EXPECT_EQ(outcome.errorCode, 32);
  }
  {
    // Sharing only reading is enough here, which shows that the opener asks for no write access.
    HeldOpen reader(file, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(reader.open());
    EXPECT_EQ(ReadControlFile(file).lines, std::vector<std::string>{"to:a"});
  }
  // While we read, nobody may start writing.
  Win32ControlFileOpener opener;
  // The source has to stay alive past the next open, since its handle is what keeps the writer
  // out.
  std::unique_ptr<ControlFileSource> source = opener.Open(file);
  HeldOpen writer(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_FALSE(writer.open());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

// Standard input swapped for the test's own handle, put back afterwards.
class StandardInputSwap {
 public:
  explicit StandardInputSwap(HANDLE input) : saved_(GetStdHandle(STD_INPUT_HANDLE)) {
    (void)SetStdHandle(STD_INPUT_HANDLE, input);
  }
  ~StandardInputSwap() { (void)SetStdHandle(STD_INPUT_HANDLE, saved_); }

 private:
  HANDLE saved_;
};

TEST(Win32ControlFiles, TheEmptyNameReadsStandardInputToItsBrokenPipe) {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
  const std::string text = "to:piped@example.com\nsub:from stdin";
  DWORD written = 0;
  // Nobody reads yet, so the text must fit the pipe's buffer, or this write would block for good.
  ASSERT_TRUE(WriteFile(writer, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  ASSERT_TRUE(CloseHandle(writer));  // the reader then ends with ERROR_BROKEN_PIPE
  {
    StandardInputSwap swap(reader);
    Outcome outcome = ReadControlFile("");
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(outcome.lines, (std::vector<std::string>{"to:piped@example.com", "sub:from stdin"}));
  }
  // The source has been closed and destroyed by now, and the query succeeds only on a handle that
  // is still open. The variable written merely serves as room for the flags.
  EXPECT_NE(GetHandleInformation(reader, &written), 0) << "standard input must not be closed";
  (void)CloseHandle(reader);
}

// With a null handle as standard input the failure is code 6, ERROR_INVALID_HANDLE, reported as an
// InOutError like that of a named file.
TEST(Win32ControlFiles, NoStandardInputIsAnIoError) {
  StandardInputSwap swap(nullptr);
  Outcome outcome = ReadControlFile("");
  EXPECT_EQ(outcome.message, "I/O error 6");
  EXPECT_EQ(outcome.errorCode, 6);
}

}  // namespace
}  // namespace mailprep
