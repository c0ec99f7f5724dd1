// The unit's state, the script runner and the commands that take operator keys.
#include "sim/commands.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <set>
#include <string_view>

#include "sim/report_text.h"

namespace vk::sim {

using namespace text;

namespace {

// Backspace and delete both erase the last typed character of the range prompt; escape cancels the
// dump.
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kDelete = 0x7f;
constexpr std::uint8_t kEscape = 0x1b;

bool IsPrintable(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7f; }

// Enter is CR or LF; the LF of a CR LF pair is not a second Enter.
class EnterKey {
 public:
  // Returns true when `byte` is an Enter to act on.
  bool Take(std::uint8_t byte) {
    // The flag is updated for every byte, so an LF is an Enter only when the byte just before it
    // was not a CR: CR LF gives true then false, LF LF and CR CR give true twice, CR x LF gives
    // true for the LF.
    const bool afterCr = lastWasCr_;
    lastWasCr_ = byte == '\r';
    return byte == '\r' || (byte == '\n' && !afterCr);
  }
  bool IsEnterByte(std::uint8_t byte) const { return byte == '\r' || byte == '\n'; }

 private:
  bool lastWasCr_ = false;
};

struct AddressRange {
  unsigned from;
  unsigned to;
};

// One to four hex digits of either case, so the value stays at most 0xFFFF; an empty string, a
// fifth digit or a sign yields nothing. Example: "1fF" gives 1*256 + 15*16 + 15 = 511.
std::optional<unsigned> ParseHex(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                          : std::toupper(c) - 'A' + 10);
  }
  return value;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// "od-do" in hex ("0000-00FF", also "0 ff" or "100 - 1ff"); sets `error` when it is no range.
std::optional<AddressRange> ParseRange(std::string_view input, std::string& error) {
  input = Trim(input);
  // A dash is looked for first, so "100 - 1ff" splits at the dash and the blanks are trimmed; only
  // without a dash does the first space separate the bounds, as in "0 ff". With neither, or with
  // an empty side such as "0-", the format error follows.
  std::size_t split = input.find('-');
  if (split == std::string_view::npos) split = input.find(' ');
  const auto from = split == std::string_view::npos ? std::nullopt : ParseHex(Trim(input.substr(0, split)));
  const auto to = split == std::string_view::npos ? std::nullopt : ParseHex(Trim(input.substr(split + 1)));
  if (!from || !to) {
    error = "neplatny zapis rozsahu, zadejte napr. 0000-00FF";
    return std::nullopt;
  }
  // Order is checked before size, so "7FFF-0" reports the reversed range; a one-cell range such as
  // "10-10" passes, and "7000-8000" fails the RAM check below.
  if (*to < *from) {
    error = "konec rozsahu je pred zacatkem";
    return std::nullopt;
  }
  if (*to >= UnitState::kRamSize) {
    error = "RAM konci na adrese " + Hex4(UnitState::kRamSize - 1);
    return std::nullopt;
  }
  return AddressRange{*from, *to};
}

// "D": asks for an address range (echo, backspace, Enter, ESC cancels), then
// lists the RAM as hex, 16 bytes a line.
class RamDump : public Command {
 public:
  // Each call handles one phase. While typing, the runner calls again only when Key returns true.
  // Listing sends one 16-byte line per call with a zero pause. Example: 0000-0012 gives a line of
  // 16 bytes (next_ becomes 0x10), then a line of 3 (next_ becomes 0x13, past 0x12), then the
  // summary with 19 bytes.
  Next Step(UnitState& state, std::string& out) override {
    switch (phase_) {
      case Phase::kStart:
        out += Header('D', "Vypis obsahu pameti RAM");
        Ask(out);
        return Next::WaitForKey();
      case Phase::kRejected:
        out += "CHYBA: " + error_ + std::string(kCrLf);
        Ask(out);
        return Next::WaitForKey();
      case Phase::kListing:
        ListLine(state, out);
        if (next_ > range_.to) phase_ = Phase::kSummary;
        return Next::After({});
      case Phase::kSummary:
        out += "Vypsano " + std::to_string(range_.to - range_.from + 1) + " bajtu (" + Hex4(range_.from) + '-' +
               Hex4(range_.to) + ')' + std::string(kCrLf);
        out += ResultOk();
        return Next::Done();
      case Phase::kCancelled: out += "Vypis zrusen" + std::string(kCrLf); return Next::Done();
      case Phase::kTyping: break;
    }
    return Next::WaitForKey();
  }

  // Returns true only for Enter and escape, the keys that change the phase; edits are echoed into
  // `out` without a step. Keys in any other phase are ignored.
  bool Key(std::uint8_t byte, UnitState& /*state*/, std::string& out) override {
    if (phase_ != Phase::kTyping) return false;
    if (enter_.Take(byte)) {
      out += kCrLf;
      if (auto range = ParseRange(line_, error_)) {
        range_ = *range;
        next_ = range->from;
        phase_ = Phase::kListing;
      } else {
        phase_ = Phase::kRejected;
      }
      return true;
    }
    if (enter_.IsEnterByte(byte)) return false;  // the LF after a CR
    if (byte == kEscape) {
      out += kCrLf;
      phase_ = Phase::kCancelled;
      return true;
    }
    if (byte == kBackspace || byte == kDelete) {
      if (!line_.empty()) {
        line_.pop_back();
        out += "\b \b";
      }
    } else if (IsPrintable(byte) && line_.size() < kMaxInput) {
      line_ += static_cast<char>(byte);
      out += static_cast<char>(byte);
    }
    return false;
  }

 private:
  enum class Phase : std::uint8_t { kStart, kTyping, kRejected, kListing, kSummary, kCancelled };
  static constexpr std::size_t kMaxInput = 16;

  void Ask(std::string& out) {
    out += "Zadejte rozsah adres hex (od-do, napr. 0000-00FF), ESC = zrusit: ";
    line_.clear();
    phase_ = Phase::kTyping;
  }

  void ListLine(const UnitState& state, std::string& out) {
    out += Hex4(next_) + ':';
    // Stops after 16 bytes or just past the range end. Reads go through ReadRam, so the memory
    // fault shows in the dump.
    for (int i = 0; i < 16 && next_ <= range_.to; ++i, ++next_) out += ' ' + Hex2(state.ReadRam(next_));
    out += kCrLf;
  }

  Phase phase_ = Phase::kStart;
  EnterKey enter_;
  std::string line_;
  std::string error_;
  AddressRange range_{};
  unsigned next_ = 0;
};

// "J": the operator connects a pin of the header to ground and presses its
// number; the unit echoes the key and reports the pin. Enter ends the test.
class PinTest : public Command {
 public:
  static constexpr int kFaultyPin = 3;

  // Called once at the start, to print the instructions, and once after Enter, to print the tally.
  // Pins count as distinct, so pressing 3 twice counts one. Any failed pin, or Enter with no pin
  // tested, gives an error; only otherwise OK. The verdict is also kept in lastResult.
  Next Step(UnitState& state, std::string& out) override {
    if (!finished_) {
      out += Header('J', "Test pinovacich pripojek");
      out += "Spojte pripojku P1-P8 se zemi a stisknete jeji cislo." + std::string(kCrLf);
      out += "Enter = konec testu" + std::string(kCrLf);
      return Next::WaitForKey();
    }
    out += "Otestovano pripojek: " + std::to_string(tested_.size()) + ", chybnych: " + std::to_string(failed_.size()) +
           std::string(kCrLf);
    if (!failed_.empty()) {
      std::string pins;
      for (int pin : failed_) pins += (pins.empty() ? "P" : ", P") + std::to_string(pin);
      out += ResultError("chybna pripojka " + pins);
      state.lastResult = "J CHYBA";
    } else if (tested_.empty()) {
      out += ResultError("nebyla otestovana zadna pripojka");
      state.lastResult = "J CHYBA";
    } else {
      out += ResultOk();
      state.lastResult = "J OK";
    }
    return Next::Done();
  }

  bool Key(std::uint8_t byte, UnitState& state, std::string& out) override {
    if (finished_) return false;
    if (enter_.Take(byte)) {
      finished_ = true;
      return true;
    }
    // Control bytes, including the LF of a CR LF pair, are ignored; every printable key is echoed
    // and answered, even when it names no pin.
    if (!IsPrintable(byte)) return false;
    out += "Klavesa ";
    out += static_cast<char>(byte);
    out += ": ";
    if (byte >= '1' && byte <= '8') {
      const int pin = byte - '0';
      tested_.insert(pin);
      out += "pripojka P" + std::to_string(pin) + ' ';
      if (state.faults.Has(Fault::kPins) && pin == kFaultyPin) {
        failed_.insert(pin);
        out += ErrorWord() + " - nespojeno (ocekavana uroven 0, prectena 1)";
      } else {
        out += "spojena " + OkWord();
      }
    } else {
      out += "neni pripojka (1-8)";
    }
    out += kCrLf;
    return false;
  }

 private:
  EnterKey enter_;
  bool finished_ = false;
  std::set<int> tested_;
  std::set<int> failed_;
};

// "M": shows the messages coming in from the TMU until the operator presses a key.
class InputDisplay : public Command {
 public:
  // The start phase returns a zero pause so streaming begins at once; each streaming step sends
  // one message, then pauses 20 ms in fast mode or 500 ms otherwise.
  Next Step(UnitState& state, std::string& out) override {
    switch (phase_) {
      case Phase::kStart:
        out += Header('M', "Zobrazeni vstupnich dat z TMU");
        out += "Libovolna klavesa = konec zobrazeni" + std::string(kCrLf);
        phase_ = Phase::kStreaming;
        return Next::After({});
      case Phase::kStreaming:
        out += Message(state);
        return Next::After(state.fast ? std::chrono::milliseconds(20) : std::chrono::milliseconds(500));
      case Phase::kStopping: break;
    }
    out += kCrLf;
    out += "Zobrazeni ukonceno, prijato zprav: " + std::to_string(count_) + std::string(kCrLf);
    out += ResultOk();
    return Next::Done();
  }

  // Any byte stops the display, but only once streaming; returning true makes the runner step at
  // once rather than wait out the pause.
  bool Key(std::uint8_t /*byte*/, UnitState& /*state*/, std::string& /*out*/) override {
    if (phase_ != Phase::kStreaming) return false;
    phase_ = Phase::kStopping;
    return true;
  }

 private:
  enum class Phase : std::uint8_t { kStart, kStreaming, kStopping };

  // One message: a running number, the time, four contact inputs and two
  // measured values that drift a little from message to message.
  std::string Message(const UnitState& state) {
    // Raised first, so the first message is 0001; past 9999 the shown number wraps while count_
    // keeps the total for the closing line.
    ++count_;
    const std::tm now = state.WallTime();
    const unsigned n = count_;
    char line[96];
    // Every field follows from the count: K1 and K2 are its two low bits, K3 flips every five
    // messages, K4 is always 1. Message 1 gives K1=1 K2=0 K3=0 K4=1, I=12+7%5=14 with tenth 3, so
    // 14.3 A, and U=229+1=230 with tenth 7, so 230.7 V.
    std::snprintf(line, sizeof line, "%04u %02d:%02d:%02d  K1=%u K2=%u K3=%u K4=%u  I=%2u.%u A  U=%3u.%u V\r\n",
                  n % 10000, now.tm_hour, now.tm_min, now.tm_sec, n & 1, (n >> 1) & 1, (n / 5) & 1, 1u,
                  12 + (n * 7) % 5, (n * 3) % 10, 229 + (n % 3), (n * 7) % 10);
    return line;
  }

  Phase phase_ = Phase::kStart;
  unsigned count_ = 0;
};

}  // namespace

UnitState::UnitState(const UnitConfig& config) : fast(config.fast), faults(config.faults), wallClock(config.wallClock) {
  // Recorded data left from earlier work: varied, but the same on every
  // start, so it is worked out once and copied.
  static const std::array<std::uint8_t, kRamSize> kLeftOver = [] {
    std::array<std::uint8_t, kRamSize> bytes{};
    for (unsigned address = 0; address < kRamSize; ++address) {
      bytes[address] = static_cast<std::uint8_t>((address * 37u + (address >> 8) * 11u) ^ 0x5au);
    }
    return bytes;
  }();
  ram = kLeftOver;
}

// The address is taken modulo the RAM size, so any value is in bounds. The memory fault clears the
// stuck bit only at exactly the faulty cell: a stored 0x2F reads 0x2B, while a byte with that bit
// already clear reads unchanged.
std::uint8_t UnitState::ReadRam(unsigned address) const {
  const std::uint8_t value = ram[address % kRamSize];
  if (faults.Has(Fault::kMemory) && address == kFaultyCell) return static_cast<std::uint8_t>(value & ~kStuckLowBit);
  return value;
}

Clock::duration UnitState::Pause(int milliseconds) const {
  return fast ? Clock::duration{} : std::chrono::milliseconds(milliseconds);
}

// A configured clock takes precedence; otherwise the host's local time is read with localtime_r.
std::tm UnitState::WallTime() const {
  if (wallClock) return wallClock();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

Script& Script::Say(std::string text, int pauseMs) {
  steps_.push_back({std::move(text), pauseMs});
  return *this;
}

// One step's text per call. When that step was the last the command is done at once, so the last
// pause is never waited; an empty script ends with no output.
Next Script::Step(UnitState& state, std::string& out) {
  if (next_ >= steps_.size()) return Next::Done();
  const ScriptStep& current = steps_[next_++];
  out += current.text;
  if (next_ >= steps_.size()) return Next::Done();
  return Next::After(state.Pause(current.pauseMs));
}

// Only the three interactive letters are built here; every other letter goes to MakeReport, which
// decides whether it is a command.
std::unique_ptr<Command> MakeCommand(char letter, UnitState& state) {
  switch (letter) {
    case 'D': return MakeRamDump();
    case 'J': return MakePinTest();
    case 'M': return MakeInputDisplay();
    default: return MakeReport(letter, state);
  }
}

std::unique_ptr<Command> MakeRamDump() { return std::make_unique<RamDump>(); }
std::unique_ptr<Command> MakePinTest() { return std::make_unique<PinTest>(); }
std::unique_ptr<Command> MakeInputDisplay() { return std::make_unique<InputDisplay>(); }

std::string JumperReminder(char letter) {
  return std::string(kCrLf) + std::string(kError) + "Propojka F neni zapojena" + std::string(kNormal) + " - prikaz " +
         letter + " nelze provest" + std::string(kCrLf);
}

}  // namespace vk::sim
