// Fuzzes the simulated unit with what a tester may send it: bytes in pieces of
// any size, typed slowly or pasted, at any moment of a synthetic clock, directly
// or through the modelled serial line at any line settings of the tester. The
// unit's output goes back through the line model at the tester's receive
// settings. Nothing may crash, read out of bounds or spin, and:
//   - the unit's own text is printable ASCII, CR, LF, backspace and complete
//     CSI sequences of the three kinds the tester's terminal understands
//     (SGR "m", cursor position "H", erase display "J");
//   - the range prompt's echo never grows past 16 characters and a backspace
//     never erases the prompt itself;
//   - an idle unit answers nothing but a command letter, and cursor keys or
//     reports sent in one piece after a quiet spell start nothing;
//   - a command never makes unbounded progress without the clock moving;
//   - at matching settings every byte crosses the line intact, both ways;
//   - whatever the settings, the line model reports characters in time order,
//     none after the burst has passed, with consistent error flags.
//
// Input layout: 5 header bytes, then operations.
//   [0] unit: 1 fast, 2 jumper F missing, 4.. one bit per fault (memory,
//       eprom, rtc, led, pins, bus)
//   [1] the wall clock the unit reads (a table of edge dates)
//   [2], [3] the tester's line format: rate selector, then framing
//   [4] the tester's input flags (INPCK, IGNPAR, PARMRK, ISTRIP, IGNBRK, BRKINT)
// Each operation is one byte: kind = byte % 8, argument = byte / 8 (0..31).
//   0 the next argument+1 bytes arrive intact, in one piece
//   1 the next argument+1 bytes are sent in the tester's format and read by
//     the unit at its own 9600 8N2 (characters with errors are dropped)
//   2 the next byte is a gap in 4 ms steps; then the next argument+1 bytes are
//     typed one at a time that far apart
//   3 the clock moves by a step from a table, then due steps run
//   4 the clock moves to the unit's next wake-up, argument+1 times
//   5 the next two bytes are the tester's new send format
//   6 the next two bytes are the tester's new receive format, then one byte of
//     input flags
//   7 due steps run now

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/line.h"
#include "sim/unit.h"

namespace {

using vk::sim::Clock;
using vk::sim::FrameFormat;
using vk::sim::Parity;
using vk::sim::ReceivedChar;
using vk::sim::TtyInputFlags;
using namespace std::chrono_literals;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_sim_unit: %s\n", what);
  std::abort();
}

constexpr std::string_view kCommandLetters = "UFXAETLRJWDBMH";
// The longest range the prompt keeps.
constexpr int kMaxPromptInput = 16;
// The whole question, longer than the operator may type into it.
constexpr std::string_view kRangePrompt = "Zadejte rozsah adres hex (od-do, napr. 0000-00FF), ESC = zrusit: ";
// No command makes this many steps at one instant (the longest, a dump of
// the whole RAM, makes one per 16 bytes).
constexpr int kMaxStepsPerInstant = 5000;
// Unit output goes through the line model in pieces of this size, and only
// the first kLineBudget bytes of an input's output do (a whole RAM dump through
// the model would cost half a second); the rest is checked as text only.
constexpr std::size_t kLinePiece = 512;
constexpr std::size_t kLineBudget = 8192;

// Rates the tester may choose: standard, skewed, slow, and off. Rates far
// above the unit's are left out: while the line stays low the model reports a
// break for every receiver frame (about 40 per low bit at 4000000 baud), so
// one RAM dump would take a minute.
constexpr unsigned kRates[] = {9600, 9600, 19200, 4800, 1200, 110, 38400, 115200,
                               0,    50,   9700,  9500, 9601, 57600, 2400, 14400};

FrameFormat FormatFrom(std::uint8_t rate, std::uint8_t framing) {
  FrameFormat format;
  format.baud = rate < 224 ? kRates[rate % std::size(kRates)] : 9600 - 16 * 7 + (rate - 224u) * 7;  // 9488..9705
  format.dataBits = 5 + (framing & 3);
  format.parity = static_cast<Parity>(((framing >> 2) & 7) % 5);
  format.stopBits = (framing & 0x20) != 0 ? 1 : 2;
  return format;
}

TtyInputFlags FlagsFrom(std::uint8_t bits) {
  return {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, (bits & 16) != 0, (bits & 32) != 0};
}

std::tm EdgeDate(std::uint8_t choice) {
  struct Date {
    int year, month, day, hour, minute, second;
  };
  static constexpr Date kDates[] = {
      {1999, 12, 31, 23, 59, 58}, {2000, 2, 28, 23, 59, 59}, {2024, 3, 5, 23, 59, 59}, {2038, 1, 19, 3, 14, 7},
      {1970, 1, 1, 0, 0, 0},      {2099, 12, 31, 23, 59, 59}, {2016, 12, 31, 23, 59, 60}, {2025, 6, 15, 12, 0, 0},
  };
  const Date& d = kDates[choice % std::size(kDates)];
  std::tm t{};
  t.tm_year = d.year - 1900;
  t.tm_mon = d.month - 1;
  t.tm_mday = d.day;
  t.tm_hour = d.hour;
  t.tm_min = d.minute;
  t.tm_sec = d.second;
  return t;
}

std::tm g_gWallTime{};
std::tm WallClock() { return g_gWallTime; }

// Bytes of one terminal sequence arrive closer together than this; after a
// longer quiet spell an ESC starts afresh.
constexpr auto kSequenceGap = 100ms;

// Whether `piece` is nothing but cursor keys and reports as a terminal sends
// them: ESC [ <digits and ;> <final 0x40-0x7E>, or ESC O <letter>.
bool OnlyTerminalSequences(std::span<const std::uint8_t> piece) {
  std::size_t i = 0;
  while (i < piece.size()) {
    if (piece.size() - i < 3 || piece[i] != 0x1b) return false;
    if (piece[i + 1] == 'O') {
      if (piece[i + 2] < 0x40 || piece[i + 2] > 0x7e) return false;
      i += 3;
      continue;
    }
    if (piece[i + 1] != '[') return false;
    i += 2;
    while (i < piece.size() && ((piece[i] >= '0' && piece[i] <= '9') || piece[i] == ';')) ++i;
    if (i == piece.size() || piece[i] < 0x40 || piece[i] > 0x7e) return false;
    ++i;
  }
  return !piece.empty();
}

// ---- The line model's general properties

void CheckTransfer(std::span<const std::uint8_t> bytes, const FrameFormat& sender, const FrameFormat& receiver,
                   const std::vector<ReceivedChar>& received) {
  if (sender.baud == 0 || receiver.baud == 0) {
    if (!received.empty()) Fail("a switched-off line carried characters");
    return;
  }
  // A character ends at most one receiver frame after the last sender edge.
  const double limit =
      vk::sim::BurstSeconds(bytes.size(), sender) + static_cast<double>(receiver.FrameBits()) / receiver.baud;
  double previous = -1;
  for (const ReceivedChar& c : received) {
    if (c.value >= (1u << receiver.dataBits)) Fail("more data bits than the receiver's format");
    if (c.isBreak && (c.value != 0 || !c.framingError)) Fail("a break with data or a valid stop bit");
    if (c.parityError && receiver.parity == Parity::kNone) Fail("a parity error without parity");
    if (!(c.endSeconds > previous)) Fail("received characters out of time order");
    if (c.endSeconds > limit * (1 + 1e-9)) Fail("a character after the burst was over");
    previous = c.endSeconds;
  }
}

bool SameFraming(const FrameFormat& sender, const FrameFormat& receiver) {
  return sender.baud == receiver.baud && sender.dataBits == receiver.dataBits && sender.parity == receiver.parity;
}

// At the same rate, data bits and parity, and no more stop bits checked than
// sent, every byte arrives intact.
void CheckIntact(std::span<const std::uint8_t> bytes, const FrameFormat& receiver,
                 const std::vector<ReceivedChar>& received) {
  if (received.size() != bytes.size()) Fail("matching settings lost or added characters");
  const unsigned mask = (1u << receiver.dataBits) - 1;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (received[i].HasError()) Fail("matching settings flagged an error");
    if (received[i].value != (bytes[i] & mask)) Fail("matching settings changed a byte");
  }
}

// ---- The unit's output stream

class OutputChecker {
 public:
  void Take(std::string_view text) {
    for (const char ch : text) Byte(static_cast<std::uint8_t>(ch));
  }

 private:
  enum class State { kText, kEscape, kParameters };

  void Byte(std::uint8_t b) {
    switch (state_) {
      case State::kEscape:
        if (b != '[') Fail("ESC not followed by [");
        state_ = State::kParameters;
        return;
      case State::kParameters:
        if ((b >= '0' && b <= '9') || b == ';') return;
        if (b != 'm' && b != 'H' && b != 'J') Fail("a control sequence the terminal is not sent");
        state_ = State::kText;
        return;
      case State::kText: break;
    }
    if (b == 0x1b) {
      state_ = State::kEscape;
      return;
    }
    if (b != '\r' && b != '\n' && b != '\b' && (b < 0x20 || b > 0x7e)) Fail("a byte outside printable ASCII");
    Prompt(b);
  }

  // The range prompt: what follows it on its line is the operator's echo.
  void Prompt(std::uint8_t b) {
    // The last characters, trimmed now and then rather than at every byte.
    recent_.push_back(static_cast<char>(b));
    if (recent_.size() >= 4 * kRangePrompt.size()) recent_.erase(0, recent_.size() - kRangePrompt.size());
    if (b == static_cast<std::uint8_t>(kRangePrompt.back()) && std::string_view(recent_).ends_with(kRangePrompt)) {
      inPrompt_ = true;
      column_ = 0;
      return;
    }
    if (!inPrompt_) return;
    if (b == '\r' || b == '\n') {
      inPrompt_ = false;
    } else if (b == '\b') {
      if (--column_ < 0) Fail("a backspace erased the prompt");
    } else if (++column_ > kMaxPromptInput) {
      Fail("the range prompt took more than 16 characters");
    }
  }

  State state_ = State::kText;
  std::string recent_;
  bool inPrompt_ = false;
  int column_ = 0;
};

// ---- A session: the unit, its clock and the tester's line

class Session {
 public:
  Session(vk::sim::UnitConfig config, bool jumper)
      : unit_(std::move(config)), jumper_(jumper), now_(Clock::time_point{} + 1h) {}

  FrameFormat sends = vk::sim::kUnitFormat;
  FrameFormat receives = vk::sim::kUnitFormat;
  TtyInputFlags flags;

  // One piece as a terminal sends it: all bytes at the same instant.
  void ReceivePiece(std::span<const std::uint8_t> piece) {
    const bool sequences =
        !unit_.IsBusy() && !unit_.HasOutput() && now_ - lastReceived_ > kSequenceGap && OnlyTerminalSequences(piece);
    for (const std::uint8_t b : piece) Receive(b);
    if (sequences && (unit_.IsBusy() || unit_.HasOutput())) Fail("cursor keys or reports started a test");
  }

  void Receive(std::uint8_t byte) {
    const bool idle = !unit_.IsBusy() && !unit_.HasOutput();
    lastReceived_ = now_;
    unit_.Receive(byte, now_);
    if (!jumper_ && unit_.IsBusy()) Fail("a command ran without jumper F");
    if (idle && kCommandLetters.find(static_cast<char>(byte)) == std::string_view::npos &&
        (unit_.IsBusy() || unit_.HasOutput())) {
      Fail("an idle unit answered a byte that is no command");
    }
  }

  void SendThroughLine(std::span<const std::uint8_t> bytes) {
    const auto received = vk::sim::Transfer(bytes, sends, vk::sim::kUnitFormat, {.checkAllStopBits = true});
    CheckTransfer(bytes, sends, vk::sim::kUnitFormat, received);
    if (sends == vk::sim::kUnitFormat) CheckIntact(bytes, vk::sim::kUnitFormat, received);
    for (const ReceivedChar& got : received) {
      if (!got.HasError()) Receive(got.value);
    }
  }

  void Advance(Clock::duration span) { now_ += span; }

  // Runs what is due at this instant, as the simulator does when its line is idle.
  void RunDue() {
    TakeOutput();
    for (int steps = 0; unit_.Due(now_); ++steps) {
      if (steps > kMaxStepsPerInstant) Fail("a command keeps running without the clock moving");
      unit_.Run(now_);
      TakeOutput();
    }
    CheckSchedule();
  }

  // Moves the clock to the next wake-up; false when the unit waits for input or is idle.
  bool RunToWakeup() {
    const auto wakeup = unit_.Wakeup();
    if (!wakeup) return false;
    now_ = std::max(now_, *wakeup);
    RunDue();
    return true;
  }

 private:
  void CheckSchedule() const {
    if (!unit_.IsBusy() && (unit_.Wakeup() || unit_.Due(now_))) Fail("an idle unit has work scheduled");
  }

  void TakeOutput() {
    const std::string out = unit_.TakeOutput();
    if (out.empty()) return;
    checker_.Take(out);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(out.data());
    const std::size_t modelled = std::min(out.size(), lineBudget_);
    lineBudget_ -= modelled;
    for (std::size_t at = 0; at < modelled; at += kLinePiece) {
      const std::span<const std::uint8_t> piece(bytes + at, std::min(kLinePiece, modelled - at));
      const auto received = vk::sim::Transfer(piece, vk::sim::kUnitFormat, receives);
      CheckTransfer(piece, vk::sim::kUnitFormat, receives, received);
      const bool matching = SameFraming(vk::sim::kUnitFormat, receives);
      if (matching) CheckIntact(piece, receives, received);
      std::string delivered;
      for (const ReceivedChar& got : received) {
        const std::string bytesRead = vk::sim::DeliverToTty(got, receives.dataBits, flags);
        if (bytesRead.size() > 3) Fail("one character delivered as more than three bytes");
        if (!got.HasError() && bytesRead.empty()) Fail("an intact character never reached the reader");
        delivered += bytesRead;
      }
      if (matching && flags == TtyInputFlags{} && delivered != std::string_view(out).substr(at, piece.size())) {
        Fail("the tester read something else than the unit sent");
      }
    }
  }

  vk::sim::Unit unit_;
  bool jumper_;
  Clock::time_point now_;
  Clock::time_point lastReceived_{};
  OutputChecker checker_;
  std::size_t lineBudget_ = kLineBudget;
};

constexpr Clock::duration kClockSteps[] = {0ms,   1ms,   10ms,  20ms,  50ms,  99ms,  100ms,  101ms,
                                           150ms, 299ms, 300ms, 400ms, 500ms, 999ms, 1000ms, 1001ms,
                                           2s,    5s,    60s,   1h,    1ns,   1us,   80ms,   120ms,
                                           200ms, 250ms, 600ms, 700ms, 800ms, 900ms, 3s,     10s};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 5;
  if (size < kHeader) return 0;
  vk::sim::UnitConfig config;
  config.fast = (data[0] & 1) != 0;
  config.jumper = (data[0] & 2) == 0;
  for (std::size_t i = 0; i < std::size(vk::sim::kAllFaults); ++i) {
    if ((data[0] >> (2 + i)) & 1) config.faults.Add(vk::sim::kAllFaults[i]);
  }
  g_gWallTime = EdgeDate(data[1]);
  config.wallClock = WallClock;
  const bool jumper = config.jumper;
  Session session(std::move(config), jumper);
  session.sends = session.receives = FormatFrom(data[2], data[3]);
  session.flags = FlagsFrom(data[4]);

  std::size_t at = kHeader;
  const auto next = [&](std::size_t count) {
    const std::span<const std::uint8_t> piece(data + at, std::min(count, size - at));
    at += piece.size();
    return piece;
  };
  while (at < size) {
    const std::uint8_t op = data[at++];
    const unsigned arg = op / 8;
    switch (op % 8) {
      case 0:
        session.ReceivePiece(next(arg + 1));
        break;
      case 1:
        session.SendThroughLine(next(arg + 1));
        break;
      case 2: {
        const auto gap = next(1);
        const auto step = std::chrono::milliseconds(gap.empty() ? 0 : 4 * gap[0]);
        for (const std::uint8_t b : next(arg + 1)) {
          session.Advance(step);
          session.Receive(b);
          session.RunDue();
        }
        break;
      }
      case 3:
        session.Advance(kClockSteps[arg]);
        session.RunDue();
        break;
      case 4:
        for (unsigned i = 0; i <= arg && session.RunToWakeup(); ++i) {
        }
        break;
      case 5: {
        const auto format = next(2);
        if (format.size() == 2) session.sends = FormatFrom(format[0], format[1]);
        break;
      }
      case 6: {
        const auto format = next(3);
        if (format.size() == 3) {
          session.receives = FormatFrom(format[0], format[1]);
          session.flags = FlagsFrom(format[2]);
        }
        break;
      }
      case 7:
        session.RunDue();
        break;
    }
  }
  // Let a running test finish (a bounded number of wake-ups: the input
  // display streams until a key).
  for (int i = 0; i < 256 && session.RunToWakeup(); ++i) {
  }
  session.RunDue();
  return 0;
}
