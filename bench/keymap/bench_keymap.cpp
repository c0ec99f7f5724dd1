// Opening a large key map: enabling the keyboard emulator on a file of about
// 50 MB (the database is prepared, the emulation names are listed and the
// first emulation's keys are loaded), side by side with only reading the same
// file into memory, which any way of opening it has to do at least once.
// After the run the ratio open/read is printed for each shape of file.
//
//   build/bin/bench_keymap [--benchmark_repetitions=5 ...]

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "errors/serial_layer.h"
#include "terminal/keyboard_emulator.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::size_t kMapBytes = 50'000'000;

std::string Definition(int n) {
  return "Key" + std::to_string(n) + "=" + std::to_string(111 + n % 12) + ",14,\x1b[" + std::to_string(n) + "~\n";
}

std::string Keys() {
  std::string keys;
  for (int n = 1; n <= 100; ++n) keys += Definition(n);
  return keys;
}

// Thousands of emulations of 100 definitions each, all listed in the index.
std::string ManyEmulations() {
  const std::string keys = Keys();
  const std::size_t count = kMapBytes / (keys.size() + 20);
  std::string index = "[Index]\n";
  std::string sections;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = "Emu" + std::to_string(100000 + i);
    index += name + "=#\n";
    sections += "[" + name + "]\n" + keys;
  }
  return index + "[Defaults]\n_Entries=" + std::to_string(count) + "\n" + sections;
}

// Two emulations; the one that is loaded carries 50 MB of notes before its keys.
std::string PaddedEmulation() {
  std::string map = "[Index]\nVT100=#\nANSI=#\n[Defaults]\n_Entries=2\n[VT100]\n";
  for (int i = 0; map.size() < kMapBytes; ++i) {
    map += "Note" + std::to_string(i) + "=kept by the bench technician, not a key definition\n";
  }
  return map + Keys() + "[ANSI]\n" + Keys();
}

// The maps live in a temporary folder for the run.
class TMapFiles {
 public:
  TMapFiles() {
    vk::test::WriteFile(Path("many.ini"), ManyEmulations());
    vk::test::WriteFile(Path("padded.ini"), PaddedEmulation());
  }
  std::string Path(const char* name) const { return folder_ / name; }

 private:
  vk::test::TempDir folder_;
};

const TMapFiles& Maps() {
  static const TMapFiles maps;
  return maps;
}

// The reference: the file read whole, as a plain program loads a file.
void ReadWhole(benchmark::State& state, const char* name) {
  const std::string path = Maps().Path(name);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t at = 0;
    while (at < text.size()) {
      const ssize_t n = ::read(fd, text.data() + at, text.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void OpenKeyMap(benchmark::State& state, const char* name) {
  const std::string path = Maps().Path(name);
  vk::TApdKeyboardEmulator keyboard;
  keyboard.SetMapFileName(path);
  for (auto _ : state) {
    keyboard.SetEnabled(true);
    if (!keyboard.Enabled() || keyboard.MapNames().empty()) {
      state.SkipWithError("the map did not open with its names");
      break;
    }
    keyboard.SetEnabled(false);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void BM_Read_Many(benchmark::State& state) { ReadWhole(state, "many.ini"); }
void BM_Open_Many(benchmark::State& state) { OpenKeyMap(state, "many.ini"); }
void BM_Read_Padded(benchmark::State& state) { ReadWhole(state, "padded.ini"); }
void BM_Open_Padded(benchmark::State& state) { OpenKeyMap(state, "padded.ini"); }

BENCHMARK(BM_Read_Many)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open_Many)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_Padded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open_Padded)->Unit(benchmark::kMillisecond);

// Collects the wall and CPU milliseconds per iteration by benchmark name (the
// mean when repeated). On a shared machine the CPU times are the steadier pair.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean") continue;
      times_[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatio(const char* shape, const std::string& open, const std::string& read) const {
    const auto a = times_.find(open);
    const auto b = times_.find(read);
    if (a == times_.end() || b == times_.end() || b->second.wall <= 0 || b->second.cpu <= 0) return;
    std::printf("ratio %s (open/read whole): wall %.1f (%.1f ms vs %.1f ms), cpu %.1f (%.1f ms vs %.1f ms)\n",
                shape, a->second.wall / b->second.wall, a->second.wall, b->second.wall, a->second.cpu / b->second.cpu,
                a->second.cpu, b->second.cpu);
  }

 private:
  struct Times {
    double wall = 0;  // milliseconds, the benchmarks' unit
    double cpu = 0;
  };
  std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vk::SerialLayerScope serialLayer;  // the texts of any error raised
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("many emulations", "BM_Open_Many", "BM_Read_Many");
  reporter.PrintRatio("padded emulation", "BM_Open_Padded", "BM_Read_Padded");
  benchmark::Shutdown();
  return 0;
}
