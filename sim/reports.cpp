// The reports of the commands that run without operator input.
//
// Each builds its whole script when the command starts: the unit's state
// decides the outcome, the pauses give the progress a real unit shows.
#include <cstdio>
#include <ctime>

#include "sim/commands.h"
#include "sim/report_text.h"

namespace vk::sim {

using namespace text;

namespace {

// A std::string copy of kCrLf, so the scripts can join it with + to literals and strings.
const std::string kLineEnd(kCrLf);
// Fixed identity values, shared by the reset banner and the state listing.
constexpr const char* kFirmware = "3.07";
constexpr const char* kSerialNumber = "00412";
constexpr const char* kBattery = "3.02 V";

// Prints hh:mm:ss dd.mm.yyyy. tm_mon counts from 0 and tm_year from 1900, so tm_mon 11 with
// tm_year 99 prints 12 and 1999.
std::string FormatTime(const std::tm& t) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d %02d.%02d.%04d", t.tm_hour, t.tm_min, t.tm_sec, t.tm_mday,
                t.tm_mon + 1, t.tm_year + 1900);
  return buffer;
}

// timegm normalises the overflowing second in UTC, so no time-zone shift is applied. Then gmtime_r
// splits it again: 23:59:59 31.12.1999 becomes 00:00:00 01.01.2000.
std::tm OneSecondLater(std::tm t) {
  t.tm_sec += 1;
  t.tm_isdst = 0;
  const std::time_t seconds = timegm(&t);
  std::tm later{};
  gmtime_r(&seconds, &later);
  return later;
}

// The script is built before the state changes, so its first line shows the fill the unit had
// before the command. Afterwards fill is 100, and lastResult holds the text the state listing
// shows as the last test.
std::unique_ptr<Command> MarkMemoryFull(UnitState& state) {
  auto script = std::make_unique<Script>();
  script->Say(Header('U', "Oznaceni pameti ZEV na 100% naplneni"))
      .Say("Puvodni naplneni: " + std::to_string(state.fillPercent) + " %" + kLineEnd)
      .Say("Zapisuji znacku plne pameti ...", 400)
      .Say(" " + OkWord() + kLineEnd)
      .Say("Naplneni pameti: 100 %" + kLineEnd + ResultOk());
  state.fillPercent = 100;
  state.lastResult = "U OK";
  return script;
}

// Writes FF into the RAM block by block and reads every block back.
std::unique_ptr<Command> FillRam(UnitState& state) {
  constexpr std::uint8_t kPattern = 0xff;
  constexpr unsigned kBlock = 0x1000;
  auto script = std::make_unique<Script>();
  script->Say(Header('F', "Prepis pameti RAM")).Say("Zapisuji " + Hex2(kPattern) + " do 0000-7FFF" + kLineEnd);
  // Each block of 0x1000 bytes is overwritten in full before its line is scripted. When the faulty
  // cell's block is reached, the command stops there: earlier blocks already hold FF, later ones
  // keep their contents, and fill and records stay unchanged.
  for (unsigned start = 0; start < UnitState::kRamSize; start += kBlock) {
    const unsigned end = start + kBlock - 1;
    for (unsigned address = start; address <= end; ++address) state.ram[address] = kPattern;
    script->Say("  " + Hex4(start) + '-' + Hex4(end) + " ...", 150);
    // Fails only with the memory fault and only in the block that holds kFaultyCell. The value
    // shown as read comes from state.ReadRam, not from the pattern.
    if (state.faults.Has(Fault::kMemory) && UnitState::kFaultyCell >= start && UnitState::kFaultyCell <= end) {
      const unsigned cell = UnitState::kFaultyCell;
      script->Say(" " + ErrorWord() + kLineEnd +
                  ResultError("adresa " + Hex4(cell) + ": zapsano " + Hex2(kPattern) + ", precteno " +
                              Hex2(state.ReadRam(cell))));
      state.lastResult = "F CHYBA";
      return script;
    }
    script->Say(" " + OkWord() + kLineEnd);
  }
  // Reached only when every block passed. The whole range now holds the pattern, so the records
  // are gone and fill drops to 0.
  state.fillPercent = 0;
  state.records = 0;
  state.lastResult = "F OK";
  script->Say("Zaznamy smazany, naplneni pameti 0 %" + kLineEnd + ResultOk());
  return script;
}

std::unique_ptr<Command> Reset(UnitState& state) {
  // The RAM check here only changes one word of the banner. The ready line follows either way, and
  // lastResult is reset to --- in both cases.
  const bool ramOk = !state.faults.Has(Fault::kMemory);
  auto script = std::make_unique<Script>();
  script->Say(ClearScreen() + std::string(kTitle) + "ZEV3 - datova jednotka" + std::string(kNormal) + kLineEnd, 300)
      .Say("Firmware " + std::string(kFirmware) + ", vyrobni cislo " + kSerialNumber + kLineEnd)
      .Say("Propojka F: zapojena" + kLineEnd)
      .Say("Kontrola RAM ...", 300)
      .Say(" " + (ramOk ? OkWord() : ErrorWord()) + kLineEnd)
      .Say("Pripraveno. H = napoveda" + kLineEnd);
  state.lastResult = "---";
  return script;
}

// Walking one over the address lines A00-A14 of the RAM.
std::unique_ptr<Command> BusAddressTest(UnitState& state) {
  constexpr int kShortedLine = 11;  // shorted to A12 when the bus is faulty
  auto script = std::make_unique<Script>();
  script->Say(Header('A', "Test adres sbernice")).Say("Pochodujici jednicka na A00-A14:" + kLineEnd);
  // Fifteen lines, A00 to A14. Each name is printed with its own pause, and a single OK follows
  // the last name when none failed.
  for (int line = 0; line <= 14; ++line) {
    char name[16];  // room for any int: the compiler cannot always see the loop's range
    std::snprintf(name, sizeof name, "A%02d ", line);
    script->Say(name, 80);
    if (state.faults.Has(Fault::kBus) && line == kShortedLine) {
      const unsigned address = 1u << line;
      const unsigned echo = address | (1u << (line + 1));
      script->Say(ErrorWord() + kLineEnd +
                  ResultError("zapis 55 na " + Hex4(address) + " se objevil i na " + Hex4(echo) + " (zkrat A11/A12)"));
      state.lastResult = "A CHYBA";
      return script;
    }
  }
  script->Say(OkWord() + kLineEnd + ResultOk("15 adresnich vodicu"));
  state.lastResult = "A OK";
  return script;
}

std::unique_ptr<Command> EpromChecksumTest(UnitState& state) {
  constexpr unsigned kStoredSum = 0x7C3A;
  // The EPROM fault flips bits of the computed sum: 0x7C3A ^ 0x0125 = 0x7D1F, so the two printed
  // sums differ and the error branch is taken.
  const unsigned computed = state.faults.Has(Fault::kEprom) ? kStoredSum ^ 0x0125 : kStoredSum;
  auto script = std::make_unique<Script>();
  script->Say(Header('E', "Test kontrolniho souctu EPROM"))
      .Say("Rozsah EPROM 0000-7FFF" + kLineEnd)
      .Say("Pocitam soucet ");
  // The dots only pace the output. The outcome was decided above, before any of them.
  for (int block = 0; block < 8; ++block) script->Say(".", 120);
  script->Say(kLineEnd + "Vypocteny soucet: " + Hex4(computed) + kLineEnd + "Ulozeny soucet:   " + Hex4(kStoredSum) +
              kLineEnd);
  if (computed != kStoredSum) {
    script->Say(ResultError("soucet " + Hex4(computed) + ", ocekavano " + Hex4(kStoredSum)));
    state.lastResult = "E CHYBA";
  } else {
    script->Say(ResultOk());
    state.lastResult = "E OK";
  }
  return script;
}

// Patterns 55 and AA, then address-as-data, over the whole RAM; the contents
// are saved and restored block by block, so the test keeps the records.
std::unique_ptr<Command> MemoryTest(UnitState& state) {
  auto script = std::make_unique<Script>();
  script->Say(Header('T', "Test pameti")).Say("Rozsah RAM 0000-7FFF (32 kB)" + kLineEnd);
  const unsigned cell = UnitState::kFaultyCell;
  for (std::uint8_t pattern : {std::uint8_t{0x55}, std::uint8_t{0xaa}}) {
    script->Say("Vzorek " + Hex2(pattern) + ": ");
    for (unsigned start = 0; start < UnitState::kRamSize; start += 0x1000) {
      script->Say(".", 100);
      // With the memory fault, the value read loses kStuckLowBit. A pattern that lacks that bit
      // reads back unchanged and passes, so 55 and AA can end differently.
      const std::uint8_t read =
          state.faults.Has(Fault::kMemory) ? static_cast<std::uint8_t>(pattern & ~UnitState::kStuckLowBit) : pattern;
      // A mismatch counts only in the block that holds kFaultyCell, so the dots for the blocks
      // before it are printed first. The address-as-data pass below has no failing branch.
      if (cell >= start && cell < start + 0x1000 && read != pattern) {
        script->Say(" " + ErrorWord() + kLineEnd +
                    ResultError("adresa " + Hex4(cell) + ": zapsano " + Hex2(pattern) + ", precteno " + Hex2(read)));
        state.lastResult = "T CHYBA";
        return script;
      }
    }
    script->Say(" " + OkWord() + kLineEnd);
  }
  script->Say("Adresa = data: ");
  for (int block = 0; block < 8; ++block) script->Say(".", 100);
  script->Say(" " + OkWord() + kLineEnd + ResultOk("32768 bajtu bez chyby"));
  state.lastResult = "T OK";
  return script;
}

std::unique_ptr<Command> LedTest(UnitState& state) {
  constexpr int kDeadLed = 5;
  auto script = std::make_unique<Script>();
  script->Say(Header('L', "Test LED diod"));
  bool failed = false;
  // All eight LEDs are listed even after a failure, unlike the RAM tests, which stop at the first
  // error. A working LED shows 10 + led % 3 mA, so LED 5 shows 12 mA.
  for (int led = 1; led <= 8; ++led) {
    const std::string name = "LED " + std::to_string(led) + ": ";
    if (state.faults.Has(Fault::kLed) && led == kDeadLed) {
      script->Say(name + ErrorWord() + " - proud 0 mA (ocekavano 8-15 mA)" + kLineEnd, 300);
      failed = true;
    } else {
      script->Say(name + "sviti, proud " + std::to_string(10 + led % 3) + " mA " + OkWord() + kLineEnd, 300);
    }
  }
  script->Say("Vsechny LED zhasnuty" + kLineEnd);
  script->Say(failed ? ResultError("LED " + std::to_string(kDeadLed) + " nesviti") : ResultOk());
  state.lastResult = failed ? "L CHYBA" : "L OK";
  return script;
}

// Sets the clock just before a year change and a leap day and watches it tick.
std::unique_ptr<Command> RtcTransitionTest(UnitState& state) {
  const bool broken = state.faults.Has(Fault::kRtc);
  auto script = std::make_unique<Script>();
  script->Say(Header('R', "Test prechodu obvodu realneho casu"))
      .Say("Nastaveno 23:59:58 31.12.1999" + kLineEnd, 1000)
      .Say("  23:59:59 31.12.1999" + kLineEnd, 1000);
  // With the RTC fault, the script ends after the year change with the invalid date. Otherwise it
  // goes on to the leap day and ends with the current WallTime.
  if (broken) {
    script->Say("  00:00:00 32.12.1999" + kLineEnd)
        .Say("Prechod roku: " + ErrorWord() + kLineEnd +
             ResultError("po 23:59:59 31.12.1999 precteno 00:00:00 32.12.1999, ocekavano 00:00:00 01.01.2000"));
    state.lastResult = "R CHYBA";
    return script;
  }
  script->Say("  00:00:00 01.01.2000" + kLineEnd)
      .Say("Prechod roku: " + OkWord() + kLineEnd)
      .Say("Nastaveno 23:59:59 28.02.2000" + kLineEnd, 1000)
      .Say("  00:00:00 29.02.2000" + kLineEnd)
      .Say("Prestupny rok: " + OkWord() + kLineEnd)
      .Say("Cas obnoven: " + FormatTime(state.WallTime()) + kLineEnd + ResultOk());
  state.lastResult = "R OK";
  return script;
}

// Reads the clock twice a second apart: the oscillator must run.
std::unique_ptr<Command> RtcCircuitTest(UnitState& state) {
  const bool broken = state.faults.Has(Fault::kRtc);
  const std::tm first = state.WallTime();
  // Without the fault, the second reading is computed as one second after the first, not read from
  // the clock again. With the fault both readings are equal, which the report calls a stopped
  // oscillator.
  const std::tm second = broken ? first : OneSecondLater(first);
  auto script = std::make_unique<Script>();
  script->Say(Header('W', "Test obvodu realneho casu"))
      .Say("Cas obvodu:  " + FormatTime(first) + kLineEnd, 1000)
      .Say("Po 1 s:      " + FormatTime(second) + kLineEnd);
  if (broken) {
    script->Say("Oscilator: " + ErrorWord() + " - stoji" + kLineEnd +
                ResultError("sekundy se nemeni, oscilator obvodu realneho casu nebezi"));
    state.lastResult = "W CHYBA";
    return script;
  }
  script->Say("Oscilator: bezi" + kLineEnd + "Zalohovaci baterie: " + kBattery + kLineEnd + ResultOk());
  state.lastResult = "W OK";
  return script;
}

// The state listing: a form laid out with cursor positioning.
std::unique_ptr<Command> StateListing(UnitState& state) {
  // Labels start at column 3 and values at column 26, one row each from row 3 down. The nine rows
  // fill rows 3 to 11.
  constexpr int kLabelColumn = 3;
  constexpr int kValueColumn = 26;
  const std::pair<const char*, std::string> rows[] = {
      {"Typ jednotky", "ZEV3"},
      {"Firmware", kFirmware},
      {"Vyrobni cislo", kSerialNumber},
      {"Propojka F", "zapojena"},
      {"Cas obvodu RTC", FormatTime(state.WallTime())},
      {"Naplneni pameti", std::to_string(state.fillPercent) + " %"},
      {"Pocet zaznamu", std::to_string(state.records)},
      {"Napeti baterie", kBattery},
      {"Posledni test", state.lastResult},
  };
  std::string form =
      ClearScreen() + CursorTo(1, 22) + std::string(kTitle) + "STAV JEDNOTKY ZEV3" + std::string(kNormal);
  int row = 3;
  for (const auto& [label, value] : rows) {
    form += CursorTo(row, kLabelColumn) + label + CursorTo(row, kValueColumn) + std::string(kTitle) + value +
            std::string(kNormal);
    ++row;
  }
  // After the loop, row is one past the last row, 12 here, so the result lands on row 13 below an
  // empty row. The listing leaves lastResult unchanged.
  form += CursorTo(row + 1, 1) + ResultOk();
  auto script = std::make_unique<Script>();
  script->Say(std::move(form));
  return script;
}

// Needs no state: the list is the same whatever the unit holds.
std::unique_ptr<Command> Help() {
  static constexpr const char* kLines[] = {
      "U  Oznaceni pameti ZEV na 100% naplneni",
      "F  Prepis pameti RAM",
      "X  Reset ZEV",
      "A  Test adres sbernice",
      "E  Test kontrolniho souctu EPROM",
      "T  Test pameti",
      "L  Test LED diod",
      "R  Test prechodu obvodu realneho casu",
      "J  Test pinovacich pripojek",
      "W  Test obvodu realneho casu",
      "D  Vypis obsahu pameti RAM",
      "B  Vypis stavu ZEV",
      "M  Zobrazeni vstupnich dat z TMU",
      "H  Tato napoveda",
  };
  std::string text = Header('H', "Napoveda");
  // Each entry is indented by one space and ends with CR LF, below the header line.
  for (const char* line : kLines) text += std::string(" ") + line + kLineEnd;
  auto script = std::make_unique<Script>();
  script->Say(std::move(text));
  return script;
}

}  // namespace

// Maps an uppercase command letter to its report. Any other letter returns nullptr, so callers
// must check the result. State changes happen during this call, while the script is built.
std::unique_ptr<Command> MakeReport(char letter, UnitState& state) {
  switch (letter) {
    case 'U': return MarkMemoryFull(state);
    case 'F': return FillRam(state);
    case 'X': return Reset(state);
    case 'A': return BusAddressTest(state);
    case 'E': return EpromChecksumTest(state);
    case 'T': return MemoryTest(state);
    case 'L': return LedTest(state);
    case 'R': return RtcTransitionTest(state);
    case 'W': return RtcCircuitTest(state);
    case 'B': return StateListing(state);
    case 'H': return Help();
    default: return nullptr;
  }
}

}  // namespace vk::sim
