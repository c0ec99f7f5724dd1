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

constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kDelete = 0x7f;
constexpr std::uint8_t kEscape = 0x1b;

bool is_printable(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7f; }

// Enter is CR or LF; the LF of a CR LF pair is not a second Enter.
class EnterKey {
 public:
  // Returns true when `byte` is an Enter to act on.
  bool take(std::uint8_t byte) {
    const bool after_cr = last_was_cr_;
    last_was_cr_ = byte == '\r';
    return byte == '\r' || (byte == '\n' && !after_cr);
  }
  bool is_enter_byte(std::uint8_t byte) const { return byte == '\r' || byte == '\n'; }

 private:
  bool last_was_cr_ = false;
};

struct AddressRange {
  unsigned from;
  unsigned to;
};

std::optional<unsigned> parse_hex(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                          : std::toupper(c) - 'A' + 10);
  }
  return value;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// "od-do" in hex ("0000-00FF", also "0 ff" or "100 - 1ff"); sets `error` when it is no range.
std::optional<AddressRange> parse_range(std::string_view input, std::string& error) {
  input = trim(input);
  std::size_t split = input.find('-');
  if (split == std::string_view::npos) split = input.find(' ');
  const auto from = split == std::string_view::npos ? std::nullopt : parse_hex(trim(input.substr(0, split)));
  const auto to = split == std::string_view::npos ? std::nullopt : parse_hex(trim(input.substr(split + 1)));
  if (!from || !to) {
    error = "neplatny zapis rozsahu, zadejte napr. 0000-00FF";
    return std::nullopt;
  }
  if (*to < *from) {
    error = "konec rozsahu je pred zacatkem";
    return std::nullopt;
  }
  if (*to >= UnitState::kRamSize) {
    error = "RAM konci na adrese " + hex4(UnitState::kRamSize - 1);
    return std::nullopt;
  }
  return AddressRange{*from, *to};
}

// "D": asks for an address range (echo, backspace, Enter, ESC cancels), then
// lists the RAM as hex, 16 bytes a line.
class RamDump : public Command {
 public:
  Next step(UnitState& state, std::string& out) override {
    switch (phase_) {
      case Phase::start:
        out += header('D', "Vypis obsahu pameti RAM");
        ask(out);
        return Next::wait_for_key();
      case Phase::rejected:
        out += "CHYBA: " + error_ + std::string(kCrLf);
        ask(out);
        return Next::wait_for_key();
      case Phase::listing:
        list_line(state, out);
        if (next_ > range_.to) phase_ = Phase::summary;
        return Next::after({});
      case Phase::summary:
        out += "Vypsano " + std::to_string(range_.to - range_.from + 1) + " bajtu (" + hex4(range_.from) + '-' +
               hex4(range_.to) + ')' + std::string(kCrLf);
        out += result_ok();
        return Next::done();
      case Phase::cancelled:
        out += "Vypis zrusen" + std::string(kCrLf);
        return Next::done();
      case Phase::typing:
        break;
    }
    return Next::wait_for_key();
  }

  bool key(std::uint8_t byte, UnitState& /*state*/, std::string& out) override {
    if (phase_ != Phase::typing) return false;
    if (enter_.take(byte)) {
      out += kCrLf;
      if (auto range = parse_range(line_, error_)) {
        range_ = *range;
        next_ = range->from;
        phase_ = Phase::listing;
      } else {
        phase_ = Phase::rejected;
      }
      return true;
    }
    if (enter_.is_enter_byte(byte)) return false;  // the LF after a CR
    if (byte == kEscape) {
      out += kCrLf;
      phase_ = Phase::cancelled;
      return true;
    }
    if (byte == kBackspace || byte == kDelete) {
      if (!line_.empty()) {
        line_.pop_back();
        out += "\b \b";
      }
    } else if (is_printable(byte) && line_.size() < kMaxInput) {
      line_ += static_cast<char>(byte);
      out += static_cast<char>(byte);
    }
    return false;
  }

 private:
  enum class Phase : std::uint8_t { start, typing, rejected, listing, summary, cancelled };
  static constexpr std::size_t kMaxInput = 16;

  void ask(std::string& out) {
    out += "Zadejte rozsah adres hex (od-do, napr. 0000-00FF), ESC = zrusit: ";
    line_.clear();
    phase_ = Phase::typing;
  }

  void list_line(const UnitState& state, std::string& out) {
    out += hex4(next_) + ':';
    for (int i = 0; i < 16 && next_ <= range_.to; ++i, ++next_) out += ' ' + hex2(state.read_ram(next_));
    out += kCrLf;
  }

  Phase phase_ = Phase::start;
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

  Next step(UnitState& state, std::string& out) override {
    if (!finished_) {
      out += header('J', "Test pinovacich pripojek");
      out += "Spojte pripojku P1-P8 se zemi a stisknete jeji cislo." + std::string(kCrLf);
      out += "Enter = konec testu" + std::string(kCrLf);
      return Next::wait_for_key();
    }
    out += "Otestovano pripojek: " + std::to_string(tested_.size()) + ", chybnych: " + std::to_string(failed_.size()) +
           std::string(kCrLf);
    if (!failed_.empty()) {
      std::string pins;
      for (int pin : failed_) pins += (pins.empty() ? "P" : ", P") + std::to_string(pin);
      out += result_error("chybna pripojka " + pins);
      state.last_result = "J CHYBA";
    } else if (tested_.empty()) {
      out += result_error("nebyla otestovana zadna pripojka");
      state.last_result = "J CHYBA";
    } else {
      out += result_ok();
      state.last_result = "J OK";
    }
    return Next::done();
  }

  bool key(std::uint8_t byte, UnitState& state, std::string& out) override {
    if (finished_) return false;
    if (enter_.take(byte)) {
      finished_ = true;
      return true;
    }
    if (!is_printable(byte)) return false;
    out += "Klavesa ";
    out += static_cast<char>(byte);
    out += ": ";
    if (byte >= '1' && byte <= '8') {
      const int pin = byte - '0';
      tested_.insert(pin);
      out += "pripojka P" + std::to_string(pin) + ' ';
      if (state.faults.has(Fault::pins) && pin == kFaultyPin) {
        failed_.insert(pin);
        out += error_word() + " - nespojeno (ocekavana uroven 0, prectena 1)";
      } else {
        out += "spojena " + ok_word();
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
  Next step(UnitState& state, std::string& out) override {
    switch (phase_) {
      case Phase::start:
        out += header('M', "Zobrazeni vstupnich dat z TMU");
        out += "Libovolna klavesa = konec zobrazeni" + std::string(kCrLf);
        phase_ = Phase::streaming;
        return Next::after({});
      case Phase::streaming:
        out += message(state);
        return Next::after(state.fast ? std::chrono::milliseconds(20) : std::chrono::milliseconds(500));
      case Phase::stopping:
        break;
    }
    out += kCrLf;
    out += "Zobrazeni ukonceno, prijato zprav: " + std::to_string(count_) + std::string(kCrLf);
    out += result_ok();
    return Next::done();
  }

  bool key(std::uint8_t /*byte*/, UnitState& /*state*/, std::string& /*out*/) override {
    if (phase_ != Phase::streaming) return false;
    phase_ = Phase::stopping;
    return true;
  }

 private:
  enum class Phase : std::uint8_t { start, streaming, stopping };

  // One message: a running number, the time, four contact inputs and two
  // measured values that drift a little from message to message.
  std::string message(const UnitState& state) {
    ++count_;
    const std::tm now = state.wall_time();
    const unsigned n = count_;
    char line[96];
    std::snprintf(line, sizeof line, "%04u %02d:%02d:%02d  K1=%u K2=%u K3=%u K4=%u  I=%2u.%u A  U=%3u.%u V\r\n",
                  n % 10000, now.tm_hour, now.tm_min, now.tm_sec, n & 1, (n >> 1) & 1, (n / 5) & 1, 1u,
                  12 + (n * 7) % 5, (n * 3) % 10, 229 + (n % 3), (n * 7) % 10);
    return line;
  }

  Phase phase_ = Phase::start;
  unsigned count_ = 0;
};

}  // namespace

UnitState::UnitState(const UnitConfig& config) : fast(config.fast), faults(config.faults), wall_clock(config.wall_clock) {
  // Recorded data left from earlier work: varied, but the same on every start.
  for (unsigned address = 0; address < kRamSize; ++address) {
    ram[address] = static_cast<std::uint8_t>((address * 37u + (address >> 8) * 11u) ^ 0x5au);
  }
}

std::uint8_t UnitState::read_ram(unsigned address) const {
  const std::uint8_t value = ram[address % kRamSize];
  if (faults.has(Fault::memory) && address == kFaultyCell) return static_cast<std::uint8_t>(value & ~kStuckLowBit);
  return value;
}

Clock::duration UnitState::pause(int milliseconds) const {
  return fast ? Clock::duration{} : std::chrono::milliseconds(milliseconds);
}

std::tm UnitState::wall_time() const {
  if (wall_clock) return wall_clock();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

Script& Script::say(std::string text, int pause_ms) {
  steps_.push_back({std::move(text), pause_ms});
  return *this;
}

Next Script::step(UnitState& state, std::string& out) {
  if (next_ >= steps_.size()) return Next::done();
  const Step& current = steps_[next_++];
  out += current.text;
  if (next_ >= steps_.size()) return Next::done();
  return Next::after(state.pause(current.pause_ms));
}

std::unique_ptr<Command> make_command(char letter, UnitState& state) {
  switch (letter) {
    case 'D': return make_ram_dump();
    case 'J': return make_pin_test();
    case 'M': return make_input_display();
    default: return make_report(letter, state);
  }
}

std::unique_ptr<Command> make_ram_dump() { return std::make_unique<RamDump>(); }
std::unique_ptr<Command> make_pin_test() { return std::make_unique<PinTest>(); }
std::unique_ptr<Command> make_input_display() { return std::make_unique<InputDisplay>(); }

std::string jumper_reminder(char letter) {
  return std::string(kCrLf) + std::string(kError) + "Propojka F neni zapojena" + std::string(kNormal) +
         " - prikaz " + letter + " nelze provest" + std::string(kCrLf);
}

}  // namespace vk::sim
