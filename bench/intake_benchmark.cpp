// Reading and applying control files from disk: a long body and many named recipients.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "intake/control_files_posix.h"
#include "intake/request_intake.h"
#include "mail/send_mail_request.h"
#include "recording_mapi.h"
#include "recording_ui.h"

namespace mailprep {
namespace {

// Times the intake of a control file from disk and, in the last benchmark, the hand-off of a
// request read beforehand. BodyLines or NamedRecipients builds the text in memory,
// ControlFileOnDisk writes it to a temporary file, and a "ctrf:" parameter carries that file's
// path to ReadRequest. This setup stays outside the timed loops. In ReadControlFile the file has
// to outlive the loop, since each iteration reads it again.
class ControlFileOnDisk {
 public:
  explicit ControlFileOnDisk(const std::string& content) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "mailprep-bench.XXXXXX.txt").string();
    // The 4 is the length of ".txt", which stays at the end; the six X before it are replaced in
    // place, so pattern then holds the real path.
    int fd = ::mkstemps(pattern.data(), 4);
    ::close(fd);
    path_ = pattern;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes it,
    // so the text is written before a benchmark opens the file.
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~ControlFileOnDisk() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string BodyLines(long long count) {
  std::string content;
  for (long long i = 0; i < count; ++i) {
    content += "body:Line " + std::to_string(i) + " of a long report, with some words in it.\r\n";
  }
  return content;
}

std::string NamedRecipients(long long count) {
  std::string content;
  for (long long i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    // Two lines for each recipient: a count of 1,000 gives 2,000 lines.
    content += "to:user" + n + "@example.com\r\ntoname:User Number " + n + "\r\n";
  }
  return content;
}

void ReadControlFile(benchmark::State& state, const std::string& content) {
  ControlFileOnDisk file(content);
  PosixControlFileOpener opener(StandardInput::kOpen);
  std::vector<std::string> parameters = {"ctrf:" + file.path()};
  for (auto _ : state) {
    // A fresh list each time, so that one iteration's request does not pile up on the last one's.
    RequestList list;
    ReadRequest(parameters, list, opener);
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(content.size()));
  state.counters["lines"] = static_cast<double>(std::count(content.begin(), content.end(), '\n'));
}

void BM_BodyLines(benchmark::State& state) { ReadControlFile(state, BodyLines(state.range(0))); }
BENCHMARK(BM_BodyLines)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_NamedRecipients(benchmark::State& state) {
  ReadControlFile(state, NamedRecipients(state.range(0)));
}
BENCHMARK(BM_NamedRecipients)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The hand-off's reads of the same request: counts, then each address and name.
void BM_HandOffNamedRecipients(benchmark::State& state) {
  ControlFileOnDisk file(NamedRecipients(state.range(0)));
  PosixControlFileOpener opener(StandardInput::kOpen);
  std::vector<std::string> parameters = {"ctrf:" + file.path()};
  // Filled once, outside the timing; each iteration hands off this same list.
  RequestList list;
  ReadRequest(parameters, list, opener);
  RecordingMapi mapi;
  mapi.copyMessage = false;  // the hand-off's reads are measured, not the copy
  RecordingUi ui;
  for (auto _ : state) benchmark::DoNotOptimize(SendMailRequest(0, list, {mapi, ui, ui}));
}
BENCHMARK(BM_HandOffNamedRecipients)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mailprep

BENCHMARK_MAIN();
