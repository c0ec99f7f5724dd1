// Terminal throughput: bytes per second through the ANSI emulator and the
// screen buffer (ProcessChar for every byte, UpdateDisplay after every
// 4096-byte batch, as the terminal window does with received data), side by
// side with libvterm's screen layer fed the same bytes in the same batches
// (80 x 25, 8-bit input, a 175-line scrollback kept like our 200-row buffer,
// damage flushed after every batch). After the run the ratios ours/libvterm
// are printed; the README's Performance section quotes them.
//
//   build/bin/bench_terminal [--benchmark_repetitions=5 ...]

#include <benchmark/benchmark.h>
#include <vterm.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/terminal/terminal_corpus.h"
#include "terminal/buffer.h"
#include "terminal/buffer_setup.h"
#include "terminal/emulator.h"
#include "terminal/screen_text.h"

namespace {

constexpr std::size_t kCorpusBytes = 1 << 20;
constexpr std::size_t kBatch = 4096;
constexpr int kColumns = 80;
constexpr int kPageRows = 25;
constexpr int kBufferRows = 200;

const std::string& Mixed() {
  static const std::string corpus = vk::bench::MixedAnsiCorpus(kCorpusBytes);
  return corpus;
}

const std::string& Plain() {
  static const std::string corpus = vk::bench::PlainTextCorpus(kCorpusBytes);
  return corpus;
}

// ---- Ours

class TOurTerminal {
 public:
  TOurTerminal() : buffer_(&window_, kColumns, kBufferRows, kPageRows) {
    emulator_.BeginLoading();
    emulator_.EndLoading();  // makes the default ANSI machine
    vk::SetUpTerminal(buffer_, *vk::TTerminalSetup::OfCells(kColumns, kPageRows, &emulator_));
  }

  void Feed(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += kBatch) {
      const std::size_t end = std::min(bytes.size(), at + kBatch);
      for (std::size_t i = at; i < end; ++i) buffer_.ProcessChar(bytes[i]);
      buffer_.UpdateDisplay();
    }
  }

  std::vector<std::string> Page() const { return vk::ScreenRows(buffer_); }

 private:
  // The window does nothing: this measures the terminal model, not painting
  // (libvterm's callbacks are no-ops too).
  vk::TNullBufferWindow window_;
  vk::TApdEmulator emulator_;
  vk::TBuffer buffer_;
};

// ---- libvterm

class TVtermTerminal {
 public:
  TVtermTerminal() : vt_(vterm_new(kPageRows, kColumns)), scrollback_(kBufferRows - kPageRows) {
    vterm_set_utf8(vt_, 0);
    vterm_output_set_callback(vt_, [](const char*, size_t, void*) {}, nullptr);
    screen_ = vterm_obtain_screen(vt_);
    static const VTermScreenCallbacks callbacks = {
        /*damage=*/[](VTermRect, void*) { return 1; },
        /*moverect=*/[](VTermRect, VTermRect, void*) { return 1; },
        /*movecursor=*/[](VTermPos, VTermPos, int, void*) { return 1; },
        /*settermprop=*/nullptr,
        /*bell=*/nullptr,
        /*resize=*/nullptr,
        /*sb_pushline=*/
        [](int cols, const VTermScreenCell* cells, void* user) {
          static_cast<TVtermTerminal*>(user)->PushLine(cols, cells);
          return 1;
        },
        /*sb_popline=*/nullptr,
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCROLL);
    vterm_screen_reset(screen_, 1);
  }
  ~TVtermTerminal() { vterm_free(vt_); }
  TVtermTerminal(const TVtermTerminal&) = delete;
  TVtermTerminal& operator=(const TVtermTerminal&) = delete;

  void Feed(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += kBatch) {
      const std::size_t length = std::min(kBatch, bytes.size() - at);
      vterm_input_write(vt_, bytes.data() + at, length);
      vterm_screen_flush_damage(screen_);
    }
  }

  std::vector<std::string> Page() const {
    std::vector<std::string> rows;
    for (int row = 0; row < kPageRows; ++row) {
      std::string line;
      for (int col = 0; col < kColumns; ++col) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
        const std::uint32_t ch = cell.chars[0];
        line += ch >= 32 && ch <= 126 ? static_cast<char>(ch) : ' ';
      }
      line.erase(line.find_last_not_of(' ') + 1);
      rows.push_back(std::move(line));
    }
    return rows;
  }

 private:
  // Keeps the line that scrolled off, as a terminal with history must.
  void PushLine(int cols, const VTermScreenCell* cells) {
    auto& line = scrollback_[next_++ % scrollback_.size()];
    line.assign(cells, cells + std::min(cols, kColumns));
  }

  VTerm* vt_;
  VTermScreen* screen_ = nullptr;
  std::vector<std::vector<VTermScreenCell>> scrollback_;
  std::size_t next_ = 0;
};

// ---- Benchmarks

template <class Terminal>
void Throughput(benchmark::State& state, const std::string& corpus) {
  Terminal terminal;
  for (auto _ : state) {
    terminal.Feed(corpus);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
}

void BM_Mixed_Vomblik7(benchmark::State& state) { Throughput<TOurTerminal>(state, Mixed()); }
void BM_Mixed_Libvterm(benchmark::State& state) { Throughput<TVtermTerminal>(state, Mixed()); }
void BM_Plain_Vomblik7(benchmark::State& state) { Throughput<TOurTerminal>(state, Plain()); }
void BM_Plain_Libvterm(benchmark::State& state) { Throughput<TVtermTerminal>(state, Plain()); }

BENCHMARK(BM_Mixed_Vomblik7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mixed_Libvterm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain_Vomblik7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain_Libvterm)->Unit(benchmark::kMillisecond);

// Collects bytes per second by benchmark name (the mean when repeated).
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto rate = run.counters.find("bytes_per_second");
      if (rate == run.counters.end() || run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean") continue;
      rates_[run.run_name.function_name] = rate->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatio(const char* corpus, const std::string& ours, const std::string& theirs) const {
    const auto a = rates_.find(ours);
    const auto b = rates_.find(theirs);
    if (a == rates_.end() || b == rates_.end() || b->second <= 0) return;
    std::printf("ratio %s (ours/libvterm): %.2f  (%.1f MB/s vs %.1f MB/s)\n", corpus, a->second / b->second,
                a->second / 1e6, b->second / 1e6);
  }

 private:
  std::map<std::string, double> rates_;
};

// Both terminals must have understood the plain text alike, or the figures
// compare different work.
bool SameScreenForPlainText() {
  TOurTerminal ours;
  TVtermTerminal theirs;
  ours.Feed(Plain());
  theirs.Feed(Plain());
  if (ours.Page() == theirs.Page()) return true;
  std::fprintf(stderr, "bench_terminal: the two terminals show different pages for the plain text\n");
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!SameScreenForPlainText()) return 1;
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("mixed ANSI", "BM_Mixed_Vomblik7", "BM_Mixed_Libvterm");
  reporter.PrintRatio("plain text", "BM_Plain_Vomblik7", "BM_Plain_Libvterm");
  benchmark::Shutdown();
  return 0;
}
