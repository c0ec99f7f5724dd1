// Measures the serial path on pseudo-terminals, side by side in one run:
//
//   serial_bench throughput [MB [R [PORTCAT...]]]
//                                  three readers of the same data on the same
//                                  kind of pseudo-terminal: a plain read()
//                                  loop (the physical limit here), portcat
//                                  (the engine and its notification path) and
//                                  picocom (a terminal program of the same
//                                  kind, when installed). R rounds (5) in
//                                  turning order, one timing rule (first to
//                                  last byte received), every byte checked
//                                  (CRC-32); medians of the rates, the ratios
//                                  and the CPU time per MB of each reader.
//                                  Further PORTCAT programs (another build,
//                                  e.g. before a change) join the rounds.
//   serial_bench latency [N]       N single bytes written on the master, each
//                                  timed until the notification handler has it
//   serial_bench idle [S]          CPU used by an open, idle port over S seconds,
//                                  then by the same port after its unit hung up
//   serial_bench handover [N]      what one received ring costs in hand-overs
//                                  alone: N round trips of the event pair
//                                  between the event and the dispatch thread,
//                                  and of a call sent to a window on another
//                                  thread, each with the threads placed freely
//                                  and both on one CPU; the floor they set
//                                  for the CPU per MB of the receive path
//   serial_bench all               the first three with their defaults
//
// Each prints one result line per figure; run it from the optimised build
// (build/bin/serial_bench), not a sanitizer build.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher/dispatcher_threads.h"
#include "dispatcher/win32_dispatcher.h"
#include "errors/serial_layer.h"
#include "platform/window.h"
#include "tests/support/cpu_meter.h"
#include "tests/support/pty_pair.h"
#include "tools/portcat/crc32.h"

extern char** environ;

namespace vk::bench {
namespace {

using Clock = std::chrono::steady_clock;

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

bool HasOpen(pid_t pid, const std::string& path) {
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code lec;
    if (std::filesystem::read_symlink(entry.path(), lec) == path) return true;
  }
  return false;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t Crc(const std::string& s) {
  portcat::Crc32 crc;
  crc.Update(s.data(), s.size());
  return crc.Value();
}

struct Throughput {
  double seconds = 0;
  double cpuSeconds = 0;  // user + system time of the receiving side
  long waits = 0;         // times one of its threads gave up the processor to wait
  std::uint32_t crc = 0;
  std::size_t bytes = 0;
  double Mbps() const { return seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0; }
  // CPU time per MB received: the cost, which a busy machine does not blur
  // as much as the rate.
  double CpuMsPerMb() const { return bytes > 0 ? cpuSeconds * 1e3 / (static_cast<double>(bytes) / 1e6) : 0; }
  // Waits (voluntary task switches) per MB: the hand-overs between threads
  // and the waits for data, a figure the rest of the machine hardly changes
  // (it forces switches of its own, which are not counted).
  double WaitsPerMb() const { return bytes > 0 ? static_cast<double>(waits) / (static_cast<double>(bytes) / 1e6) : 0; }
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// The calling thread's CPU seconds and waits (voluntary task switches).
struct ThreadUsage {
  double cpu = 0;
  long waits = 0;
  static ThreadUsage Now() {
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return {Seconds(u.ru_utime) + Seconds(u.ru_stime), u.ru_nvcsw};
  }
  ThreadUsage Since(const ThreadUsage& start) const { return {cpu - start.cpu, waits - start.waits}; }
};

// The physical limit: a thread reads the slave with plain read() calls while
// the master is written as fast as it takes the data. Like the programs, it
// only reads: the bytes land in place and are checked once the clock and the
// CPU count have stopped.
Throughput PlainReader(const std::string& data) {
  test::PtyPair pty;
  int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  Throughput r;
  std::vector<char> received(data.size() + 1);  // zeroed: no page is first touched by a read
  std::thread reader([&] {
    constexpr std::size_t kReadSize = 65536;
    const ThreadUsage start = ThreadUsage::Now();
    Clock::time_point first{}, last{};
    while (r.bytes < data.size()) {
      ssize_t n = ::read(fd, received.data() + r.bytes, std::min(kReadSize, received.size() - r.bytes));
      if (n <= 0) break;
      last = Clock::now();
      if (r.bytes == 0) first = last;
      r.bytes += static_cast<std::size_t>(n);
    }
    r.seconds = std::chrono::duration<double>(last - first).count();
    const ThreadUsage used = ThreadUsage::Now().Since(start);
    r.cpuSeconds = used.cpu;
    r.waits = used.waits;
  });
  pty.Write(data);
  reader.join();
  ::close(fd);
  portcat::Crc32 crc;
  crc.Update(received.data(), r.bytes);
  r.crc = crc.Value();
  return r;
}

// A reader program started on the pseudo-terminal. Its standard output comes
// back through a pipe and is drained here: the first and last byte out time
// the run, the bytes and their CRC check it. Its standard input is a pipe
// that stays open until the data is through (a terminal program ends when it
// meets the end of its input). The CPU time is the child's, from wait4.
class ReaderProcess {
 public:
  static constexpr int kOutputPipeSize = 1 << 20;

  ReaderProcess(const std::vector<std::string>& args, const std::string& errPath) {
    int out[2] = {-1, -1}, in[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (::pipe2(in, O_CLOEXEC) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      return;
    }
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawnp(&pid_, copy[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    // Room for what comes between two drains (see RunReaderProgram); read
    // without blocking.
    ::fcntl(stdout_, F_SETPIPE_SZ, kOutputPipeSize);
    ::fcntl(stdout_, F_SETFL, O_NONBLOCK);
  }
  ~ReaderProcess() {
    CloseStdin();
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
  }
  ReaderProcess(const ReaderProcess&) = delete;
  ReaderProcess& operator=(const ReaderProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  int stdoutFd() const { return stdout_; }
  void CloseStdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }
  // Still running (not reaped: its CPU time is taken by Reap).
  bool Alive() const {
    siginfo_t info{};
    return pid_ > 0 && !reaped_ && ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }
  // Waits up to `limit` for the end (then kills it); its resource usage.
  rusage Reap(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Alive() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (Alive()) ::kill(pid_, SIGKILL);
    int status = 0;
    rusage usage{};
    if (::wait4(pid_, &status, 0, &usage) != pid_) return rusage{};
    reaped_ = true;
    return usage;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int stdin_ = -1;
  int stdout_ = -1;
};

// Writes the data to the master while the reader lives; false when it ended
// (or stopped taking data) first.
bool WriteToReader(test::PtyPair& pty, const std::string& data, const ReaderProcess& reader,
                   Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < data.size()) {
    if (!reader.Alive() || Clock::now() > deadline) return false;
    pollfd p{pty.master(), POLLOUT, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::write(pty.master(), data.data() + done, std::min<std::size_t>(data.size() - done, 65536));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Runs a reader program on the pseudo-terminal of `port` (its slave already
// in `args` or reached through the ports folder): the data is written once
// the program holds the device, and its output is taken until all of it came
// (or the program ended, or the time ran out).
Throughput RunReaderProgram(const std::vector<std::string>& args, test::PtyPort& port,
                            const std::string& data) {
  test::TempDir dir;
  const std::string errPath = dir / "err";
  Throughput r;
  ReaderProcess reader(args, errPath);
  if (!reader.started()) {
    std::fprintf(stderr, "cannot start %s\n", args[0].c_str());
    return r;
  }
  // A generous limit: a stuck reader ends the round instead of the benchmark.
  const auto deadline = Clock::now() + std::chrono::seconds(30) +
                        std::chrono::milliseconds(static_cast<std::int64_t>(data.size() >> 20) * 1000);
  portcat::Crc32 crc;
  std::thread sink([&] {
    // The pipe is drained every kSinkPeriod, never by a reader waiting on it:
    // a waiting reader would be woken by every write, and that wake-up would
    // be charged to the program (a reader writing small pieces pays it many
    // times per MB). The pipe holds what comes meanwhile.
    constexpr auto kSinkPeriod = std::chrono::milliseconds(1);
    std::vector<char> buffer(1 << 20);
    Clock::time_point first{}, last{};
    while (r.bytes < data.size() && Clock::now() < deadline) {
      ssize_t n = ::read(reader.stdoutFd(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        std::this_thread::sleep_for(kSinkPeriod);
        continue;
      }
      if (n <= 0) break;  // the program ended
      last = Clock::now();
      if (r.bytes == 0) first = last;
      crc.Update(buffer.data(), static_cast<std::size_t>(n));
      r.bytes += static_cast<std::size_t>(n);
    }
    r.seconds = std::chrono::duration<double>(last - first).count();
  });
  // Once the program has the device open (seen in /proc, without touching
  // the device), the unit starts; bytes that come before the program reads
  // wait in the device.
  const auto openLimit = Clock::now() + std::chrono::seconds(10);
  while (reader.Alive() && !HasOpen(reader.pid(), port.pty().slavePath()) && Clock::now() < openLimit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const bool written = WriteToReader(port.pty(), data, reader, deadline);
  sink.join();
  reader.CloseStdin();
  const rusage usage = reader.Reap(std::chrono::seconds(5));
  r.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  r.waits = usage.ru_nvcsw;
  r.crc = crc.Value();
  if (!written || r.bytes != data.size()) {
    std::fprintf(stderr, "%s took %zu of %zu bytes; it said: %s\n", args[0].c_str(), r.bytes, data.size(),
                 ReadText(errPath).c_str());
  }
  return r;
}

// portcat on COM1 of a ports folder; it stops after the expected bytes.
Throughput Portcat(const std::string& program, const std::string& data) {
  test::PtyPort port(1);
  return RunReaderProgram({program, "--port", "1", "--expect-bytes", std::to_string(data.size())}, port, data);
}

// picocom, a terminal program of the same kind, on the same pseudo-terminal
// setup: quiet, no lock file, the port left as it is at the end.
Throughput Picocom(const std::string& data) {
  test::PtyPort port(1);
  return RunReaderProgram({"picocom", "-q", "--nolock", "--noreset", "-b", "115200", port.pty().slavePath()},
                          port, data);
}

// picocom is a Debian package that scripts/setup.sh installs; without it the
// benchmark runs the other readers.
bool PicocomInstalled() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t from = 0;
  while (from <= dirs.size()) {
    std::size_t to = dirs.find(':', from);
    if (to == std::string::npos) to = dirs.size();
    const std::string candidate = dirs.substr(from, to - from) + "/picocom";
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    from = to + 1;
  }
  return false;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Rounds of the readers back to back, the order turning each round, so that
// a change in the machine's load meets all of them alike; the medians are the
// result. `programs` are the portcat builds to compare (this build's first).
int RunThroughput(std::size_t megabytes, int rounds, const std::vector<std::string>& programs) {
  const std::string data = Pattern(megabytes << 20);
  const std::uint32_t sent = Crc(data);
  bool intact = true;
  struct Receiver {
    std::string name;
    std::function<Throughput(const std::string&)> run;
    std::vector<double> rates, cpu, waits, ratios;
  };
  std::vector<Receiver> receivers = {{"plain-reader", PlainReader, {}, {}, {}, {}}};
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const std::string name = i == 0 ? "portcat" : "portcat[" + std::to_string(i + 1) + "]";
    receivers.push_back({name, [program = programs[i]](const std::string& d) { return Portcat(program, d); }, {}, {}, {}, {}});
    std::printf("%-13s = %s\n", name.c_str(), programs[i].c_str());
    if (i == 0 && PicocomInstalled()) receivers.push_back({"picocom", Picocom, {}, {}, {}, {}});
  }
  if (!PicocomInstalled()) std::printf("picocom is not installed (scripts/setup.sh installs it): left out\n");
  for (int round = 0; round < rounds; ++round) {
    std::vector<Throughput> results(receivers.size());
    for (std::size_t k = 0; k < receivers.size(); ++k) {
      const std::size_t i = (k + static_cast<std::size_t>(round)) % receivers.size();
      results[i] = receivers[i].run(data);
    }
    std::printf("round %d of %d, %zu MB:\n", round + 1, rounds, megabytes);
    for (std::size_t i = 0; i < receivers.size(); ++i) {
      const Throughput& t = results[i];
      const bool ok = t.bytes == data.size() && t.crc == sent;
      intact = intact && ok;
      std::printf("  %-13s %7.1f MB/s  %6.2f ms CPU/MB  %7.0f waits/MB  (%zu bytes, crc32 %08x %s)\n",
                  receivers[i].name.c_str(), t.Mbps(), t.CpuMsPerMb(), t.WaitsPerMb(), t.bytes, t.crc,
                  ok ? "ok" : "MISMATCH");
      receivers[i].rates.push_back(t.Mbps());
      receivers[i].cpu.push_back(t.CpuMsPerMb());
      receivers[i].waits.push_back(t.WaitsPerMb());
      receivers[i].ratios.push_back(results[0].Mbps() > 0 ? 100.0 * t.Mbps() / results[0].Mbps() : 0.0);
    }
  }
  // The median shows the typical round; the best round shows each reader
  // undisturbed by the rest of the machine. Ratios are to the plain reader of
  // the same round.
  std::printf("over %d rounds (median, best):\n", rounds);
  const auto best = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
  for (const Receiver& r : receivers) {
    std::printf("throughput %-13s %7.1f MB/s  %6.2f ms CPU/MB  %7.0f waits/MB   best %7.1f MB/s  %6.2f ms CPU/MB",
                r.name.c_str(), Median(r.rates), Median(r.cpu), Median(r.waits), best(r.rates),
                *std::min_element(r.cpu.begin(), r.cpu.end()));
    if (&r != &receivers[0]) {
      std::printf("  ratio %3.0f %%, of the bests %3.0f %%", Median(r.ratios),
                  100.0 * best(r.rates) / std::max(1e-9, best(receivers[0].rates)));
    }
    std::printf("\n");
  }
  // portcat against picocom, round by round.
  const auto named = [&](const char* name) {
    return std::find_if(receivers.begin(), receivers.end(), [&](const Receiver& r) { return r.name == name; });
  };
  if (auto ours = named("portcat"), peer = named("picocom"); ours != receivers.end() && peer != receivers.end()) {
    std::vector<double> rate, cpu;
    for (int i = 0; i < rounds; ++i) {
      rate.push_back(peer->rates[i] > 0 ? ours->rates[i] / peer->rates[i] : 0.0);
      cpu.push_back(peer->cpu[i] > 0 ? ours->cpu[i] / peer->cpu[i] : 0.0);
    }
    std::printf("portcat against picocom: rate x%.2f, CPU per MB x%.2f (medians of the rounds)\n", Median(rate),
                Median(cpu));
  }
  std::printf("throughput data: %s\n", intact ? "every byte arrived, in order (crc32)" : "LOST OR DAMAGED");
  return intact ? 0 : 1;
}

// An engine on a pseudo-terminal with a notification window on this thread.
class Engine {
 public:
  Engine() : dispatcher_(nullptr) {
    window_ = platform::CreateWindow([this](platform::HWND, platform::UINT msg, platform::WPARAM w,
                                            platform::LPARAM) {
      if (msg == msgTriggerAvail) {
        for (platform::WPARAM i = 0; i < w; ++i) {
          std::uint8_t c;
          if (dispatcher_.GetChar(c) != 0) break;
          ++received_;
          arrivedAt_ = Clock::now();
        }
      }
      return platform::LRESULT{0};
    });
  }
  ~Engine() {
    dispatcher_.ClosePort();
    platform::DestroyWindow(window_);
  }
  bool Open() {
    if (dispatcher_.OpenPort(port_.deviceName().c_str(), 9600, true, true, 4096, 4096, 2, 8, 0) != 0) {
      return false;
    }
    dispatcher_.RegisterWindowHandler(window_);
    dispatcher_.UpdateHandlerFlags(fuEnablePort);
    dispatcher_.SetAvailThreshold(1);
    return true;
  }
  test::PtyPair& pty() { return port_.pty(); }
  std::size_t received() const { return received_; }
  Clock::time_point arrivedAt() const { return arrivedAt_; }

 private:
  test::PtyPort port_{1};
  TApdWin32Dispatcher dispatcher_;
  platform::HWND window_ = 0;
  std::size_t received_ = 0;
  Clock::time_point arrivedAt_{};
};

int RunLatency(int count) {
  Engine engine;
  if (!engine.Open()) return 1;
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::size_t before = engine.received();
    const char byte = static_cast<char>('A' + i % 26);
    auto t0 = Clock::now();
    engine.pty().Write(&byte, 1);
    auto deadline = t0 + std::chrono::seconds(5);
    while (engine.received() == before && Clock::now() < deadline) {
      platform::ProcessPendingMessages();
      if (engine.received() == before) platform::WaitForMessage(100);
    }
    if (engine.received() == before) {
      std::fprintf(stderr, "byte %d never arrived\n", i);
      return 1;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(engine.arrivedAt() - t0).count());
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[static_cast<std::size_t>(q * (micros.size() - 1))]; };
  std::printf("latency master->handler over %d bytes: p50 %.0f us, p99 %.0f us, max %.0f us\n", count,
              at(0.50), at(0.99), micros.back());
  return 0;
}

// CPU share of the process while this thread only pumps for `seconds`.
double PumpingCpuShare(int seconds) {
  double cpu0 = vk::test::ProcessCpuSeconds();
  auto t0 = Clock::now();
  auto end = t0 + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    platform::ProcessPendingMessages();
    platform::WaitForMessage(1000);
  }
  double cpu = vk::test::ProcessCpuSeconds() - cpu0;
  double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  return cpu / wall;
}

// An open port with nothing arriving, then the same port after the unit hung
// up (where a thread that took the hang-up for data would spin).
int RunIdle(int seconds) {
  Engine engine;
  if (!engine.Open()) return 1;
  std::printf("idle open port over %d s: %.3f %% of one core\n", seconds, 100.0 * PumpingCpuShare(seconds));
  engine.pty().CloseMaster();
  std::printf("open port whose unit hung up, over %d s: %.3f %% of one core\n", seconds,
              100.0 * PumpingCpuShare(seconds));
  return 0;
}

// ---- The hand-overs of one received ring

// A received ring passes four hand-overs between threads: the event thread
// hands the device event to the dispatch thread and waits for it to be done,
// and the dispatch thread sends the notification to the window thread and
// waits for its answer. Measured here alone, with nothing else to do.
struct RoundTripCost {
  double wallUs = 0;  // per round trip
  double cpuUs = 0;   // per round trip, both threads together
  double waits = 0;   // per round trip, both threads together
};

RoundTripCost PerRound(double wallSeconds, const ThreadUsage& a, const ThreadUsage& b, int rounds) {
  return {wallSeconds * 1e6 / rounds, (a.cpu + b.cpu) * 1e6 / rounds,
          static_cast<double>(a.waits + b.waits) / rounds};
}

// Keeps the calling thread on `cpu` (-1: leaves it free) until the end of the
// scope.
class CpuPlacement {
 public:
  explicit CpuPlacement(int cpu) {
    if (cpu < 0) return;
    ::pthread_getaffinity_np(::pthread_self(), sizeof(before_), &before_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pinned_ = ::pthread_setaffinity_np(::pthread_self(), sizeof(one), &one) == 0;
  }
  ~CpuPlacement() {
    if (pinned_) ::pthread_setaffinity_np(::pthread_self(), sizeof(before_), &before_);
  }
  CpuPlacement(const CpuPlacement&) = delete;
  CpuPlacement& operator=(const CpuPlacement&) = delete;

 private:
  cpu_set_t before_{};
  bool pinned_ = false;
};

// The event pair: this thread sets "ready" and waits for "done", as the event
// thread does; the other waits for "ready" and sets "done", as the dispatch
// thread does.
RoundTripCost EventRoundTrips(int rounds, int cpu) {
  CpuPlacement placement(cpu);
  THandOverEvent ready, done;
  ThreadUsage partnerUsage;
  std::thread partner([&] {
    CpuPlacement partnerPlacement(cpu);
    const ThreadUsage start = ThreadUsage::Now();
    for (int i = 0; i < rounds; ++i) {
      ready.Wait(platform::INFINITE);
      done.Set();
    }
    partnerUsage = ThreadUsage::Now().Since(start);
  });
  const ThreadUsage start = ThreadUsage::Now();
  const auto t0 = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    ready.Set();
    done.Wait(platform::INFINITE);
  }
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const ThreadUsage own = ThreadUsage::Now().Since(start);
  partner.join();
  return PerRound(wall, own, partnerUsage, rounds);
}

// A call sent from another thread to a window of this thread, which waits for
// messages as a window thread does, in the way the dispatch thread carries a
// notification to its handlers.
RoundTripCost SendRoundTrips(int rounds, int cpu) {
  CpuPlacement placement(cpu);
  int calls = 0;
  const platform::HWND window =
      platform::CreateWindow([](platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM) {
        return platform::LRESULT{0};
      });
  const platform::DWORD windowThread = platform::GetCurrentThreadId();
  ThreadUsage senderUsage;
  const auto t0 = Clock::now();
  std::thread sender([&] {
    CpuPlacement senderPlacement(cpu);
    const ThreadUsage start = ThreadUsage::Now();
    const std::function<void()> call = [&calls] { ++calls; };
    const std::function<platform::DWORD()> timeLeft = [] { return platform::DWORD{3000}; };
    for (int i = 0; i < rounds; ++i) platform::SendCallTimeout(window, call, timeLeft);
    senderUsage = ThreadUsage::Now().Since(start);
    platform::PostThreadMessage(windowThread, platform::WM_QUIT, 0, 0);
  });
  const ThreadUsage start = ThreadUsage::Now();
  platform::MSG msg;
  while (platform::GetMessage(&msg)) platform::DispatchMessage(msg);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const ThreadUsage own = ThreadUsage::Now().Since(start);
  sender.join();
  platform::DestroyWindow(window);
  if (calls != rounds) std::fprintf(stderr, "only %d of %d sent calls ran\n", calls, rounds);
  return PerRound(wall, own, senderUsage, rounds);
}

int RunHandOver(int rounds) {
  const int here = ::sched_getcpu();
  const RoundTripCost events[] = {EventRoundTrips(rounds, -1), EventRoundTrips(rounds, here)};
  const RoundTripCost sends[] = {SendRoundTrips(rounds, -1), SendRoundTrips(rounds, here)};
  const char* placements[] = {"placed freely", "on one CPU"};
  for (int i = 0; i < 2; ++i) {
    std::printf("handover %-13s event pair %6.2f us wall %6.2f us CPU %4.2f waits   sent call %6.2f us wall"
                " %6.2f us CPU %4.2f waits   (per round trip, %d rounds)\n",
                placements[i], events[i].wallUs, events[i].cpuUs, events[i].waits, sends[i].wallUs,
                sends[i].cpuUs, sends[i].waits, rounds);
  }
  // One event round trip and one sent call per full ring, at the least.
  const double ringsPerMb = 1e6 / kInputBufferSize;
  for (int i = 0; i < 2; ++i) {
    std::printf("handover %-13s floor of the receive path: %.2f ms CPU/MB, %.2f ms wall/MB"
                " (%.0f full rings per MB, hand-overs alone)\n",
                placements[i], ringsPerMb * (events[i].cpuUs + sends[i].cpuUs) / 1e3,
                ringsPerMb * (events[i].wallUs + sends[i].wallUs) / 1e3, ringsPerMb);
  }
  return 0;
}

}  // namespace
}  // namespace vk::bench

int main(int argc, char** argv) {
  using namespace vk::bench;
  std::string what = argc > 1 ? argv[1] : "all";
  auto number = [&](int fallback) { return argc > 2 ? std::atoi(argv[2]) : fallback; };
  vk::SerialLayerScope layer(vk::DispatcherRegistrySteps());
  const std::string portcat = std::string(VK_BIN_DIR) + "/portcat";
  if (what == "throughput") {
    std::vector<std::string> programs = {portcat};
    for (int i = 4; i < argc; ++i) programs.emplace_back(argv[i]);
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    return RunThroughput(static_cast<std::size_t>(number(64)), rounds, programs);
  }
  if (what == "latency") return RunLatency(number(10000));
  if (what == "idle") return RunIdle(number(10));
  if (what == "handover") return RunHandOver(std::max(1, number(100000)));
  if (what == "all") return RunThroughput(64, 5, {portcat}) | RunLatency(10000) | RunIdle(10);
  std::fprintf(stderr,
               "usage: serial_bench [throughput [MB [ROUNDS [PORTCAT...]]] | latency [N] | idle [S] | handover [N] |"
               " all]\n");
  return 64;
}
