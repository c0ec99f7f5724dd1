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

const std::string crlf(kCrLf);
constexpr const char* kFirmware = "3.07";
constexpr const char* kSerialNumber = "00412";
constexpr const char* kBattery = "3.02 V";

std::string format_time(const std::tm& t) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d %02d.%02d.%04d", t.tm_hour, t.tm_min, t.tm_sec, t.tm_mday,
                t.tm_mon + 1, t.tm_year + 1900);
  return buffer;
}

std::tm one_second_later(std::tm t) {
  t.tm_sec += 1;
  t.tm_isdst = 0;
  const std::time_t seconds = timegm(&t);
  std::tm later{};
  gmtime_r(&seconds, &later);
  return later;
}

std::unique_ptr<Command> mark_memory_full(UnitState& state) {
  auto script = std::make_unique<Script>();
  script->say(header('U', "Oznaceni pameti ZEV na 100% naplneni"))
      .say("Puvodni naplneni: " + std::to_string(state.fill_percent) + " %" + crlf)
      .say("Zapisuji znacku plne pameti ...", 400)
      .say(" " + ok_word() + crlf)
      .say("Naplneni pameti: 100 %" + crlf + result_ok());
  state.fill_percent = 100;
  state.last_result = "U OK";
  return script;
}

// Writes FF into the RAM block by block and reads every block back.
std::unique_ptr<Command> fill_ram(UnitState& state) {
  constexpr std::uint8_t kPattern = 0xff;
  constexpr unsigned kBlock = 0x1000;
  auto script = std::make_unique<Script>();
  script->say(header('F', "Prepis pameti RAM")).say("Zapisuji " + hex2(kPattern) + " do 0000-7FFF" + crlf);
  for (unsigned start = 0; start < UnitState::kRamSize; start += kBlock) {
    const unsigned end = start + kBlock - 1;
    for (unsigned address = start; address <= end; ++address) state.ram[address] = kPattern;
    script->say("  " + hex4(start) + '-' + hex4(end) + " ...", 150);
    if (state.faults.has(Fault::memory) && UnitState::kFaultyCell >= start && UnitState::kFaultyCell <= end) {
      const unsigned cell = UnitState::kFaultyCell;
      script->say(" " + error_word() + crlf +
                  result_error("adresa " + hex4(cell) + ": zapsano " + hex2(kPattern) + ", precteno " +
                               hex2(state.read_ram(cell))));
      state.last_result = "F CHYBA";
      return script;
    }
    script->say(" " + ok_word() + crlf);
  }
  state.fill_percent = 0;
  state.records = 0;
  state.last_result = "F OK";
  script->say("Zaznamy smazany, naplneni pameti 0 %" + crlf + result_ok());
  return script;
}

std::unique_ptr<Command> reset(UnitState& state) {
  const bool ram_ok = !state.faults.has(Fault::memory);
  auto script = std::make_unique<Script>();
  script->say(clear_screen() + std::string(kTitle) + "ZEV3 - datova jednotka" + std::string(kNormal) + crlf, 300)
      .say("Firmware " + std::string(kFirmware) + ", vyrobni cislo " + kSerialNumber + crlf)
      .say("Propojka F: zapojena" + crlf)
      .say("Kontrola RAM ...", 300)
      .say(" " + (ram_ok ? ok_word() : error_word()) + crlf)
      .say("Pripraveno. H = napoveda" + crlf);
  state.last_result = "---";
  return script;
}

// Walking one over the address lines A00-A14 of the RAM.
std::unique_ptr<Command> bus_address_test(UnitState& state) {
  constexpr int kShortedLine = 11;  // shorted to A12 when the bus is faulty
  auto script = std::make_unique<Script>();
  script->say(header('A', "Test adres sbernice")).say("Pochodujici jednicka na A00-A14:" + crlf);
  for (int line = 0; line <= 14; ++line) {
    char name[16];  // room for any int: the compiler cannot always see the loop's range
    std::snprintf(name, sizeof name, "A%02d ", line);
    script->say(name, 80);
    if (state.faults.has(Fault::bus) && line == kShortedLine) {
      const unsigned address = 1u << line;
      const unsigned echo = address | (1u << (line + 1));
      script->say(error_word() + crlf +
                  result_error("zapis 55 na " + hex4(address) + " se objevil i na " + hex4(echo) + " (zkrat A11/A12)"));
      state.last_result = "A CHYBA";
      return script;
    }
  }
  script->say(ok_word() + crlf + result_ok("15 adresnich vodicu"));
  state.last_result = "A OK";
  return script;
}

std::unique_ptr<Command> eprom_checksum_test(UnitState& state) {
  constexpr unsigned kStoredSum = 0x7C3A;
  const unsigned computed = state.faults.has(Fault::eprom) ? kStoredSum ^ 0x0125 : kStoredSum;
  auto script = std::make_unique<Script>();
  script->say(header('E', "Test kontrolniho souctu EPROM")).say("Rozsah EPROM 0000-7FFF" + crlf).say("Pocitam soucet ");
  for (int block = 0; block < 8; ++block) script->say(".", 120);
  script->say(crlf + "Vypocteny soucet: " + hex4(computed) + crlf + "Ulozeny soucet:   " + hex4(kStoredSum) + crlf);
  if (computed != kStoredSum) {
    script->say(result_error("soucet " + hex4(computed) + ", ocekavano " + hex4(kStoredSum)));
    state.last_result = "E CHYBA";
  } else {
    script->say(result_ok());
    state.last_result = "E OK";
  }
  return script;
}

// Patterns 55 and AA, then address-as-data, over the whole RAM; the contents
// are saved and restored block by block, so the test keeps the records.
std::unique_ptr<Command> memory_test(UnitState& state) {
  auto script = std::make_unique<Script>();
  script->say(header('T', "Test pameti")).say("Rozsah RAM 0000-7FFF (32 kB)" + crlf);
  const unsigned cell = UnitState::kFaultyCell;
  for (std::uint8_t pattern : {std::uint8_t{0x55}, std::uint8_t{0xaa}}) {
    script->say("Vzorek " + hex2(pattern) + ": ");
    for (unsigned start = 0; start < UnitState::kRamSize; start += 0x1000) {
      script->say(".", 100);
      const std::uint8_t read = state.faults.has(Fault::memory)
                                    ? static_cast<std::uint8_t>(pattern & ~UnitState::kStuckLowBit)
                                    : pattern;
      if (cell >= start && cell < start + 0x1000 && read != pattern) {
        script->say(" " + error_word() + crlf +
                    result_error("adresa " + hex4(cell) + ": zapsano " + hex2(pattern) + ", precteno " + hex2(read)));
        state.last_result = "T CHYBA";
        return script;
      }
    }
    script->say(" " + ok_word() + crlf);
  }
  script->say("Adresa = data: ");
  for (int block = 0; block < 8; ++block) script->say(".", 100);
  script->say(" " + ok_word() + crlf + result_ok("32768 bajtu bez chyby"));
  state.last_result = "T OK";
  return script;
}

std::unique_ptr<Command> led_test(UnitState& state) {
  constexpr int kDeadLed = 5;
  auto script = std::make_unique<Script>();
  script->say(header('L', "Test LED diod"));
  bool failed = false;
  for (int led = 1; led <= 8; ++led) {
    const std::string name = "LED " + std::to_string(led) + ": ";
    if (state.faults.has(Fault::led) && led == kDeadLed) {
      script->say(name + error_word() + " - proud 0 mA (ocekavano 8-15 mA)" + crlf, 300);
      failed = true;
    } else {
      script->say(name + "sviti, proud " + std::to_string(10 + led % 3) + " mA " + ok_word() + crlf, 300);
    }
  }
  script->say("Vsechny LED zhasnuty" + crlf);
  script->say(failed ? result_error("LED " + std::to_string(kDeadLed) + " nesviti") : result_ok());
  state.last_result = failed ? "L CHYBA" : "L OK";
  return script;
}

// Sets the clock just before a year change and a leap day and watches it tick.
std::unique_ptr<Command> rtc_transition_test(UnitState& state) {
  const bool broken = state.faults.has(Fault::rtc);
  auto script = std::make_unique<Script>();
  script->say(header('R', "Test prechodu obvodu realneho casu"))
      .say("Nastaveno 23:59:58 31.12.1999" + crlf, 1000)
      .say("  23:59:59 31.12.1999" + crlf, 1000);
  if (broken) {
    script->say("  00:00:00 32.12.1999" + crlf)
        .say("Prechod roku: " + error_word() + crlf +
             result_error("po 23:59:59 31.12.1999 precteno 00:00:00 32.12.1999, ocekavano 00:00:00 01.01.2000"));
    state.last_result = "R CHYBA";
    return script;
  }
  script->say("  00:00:00 01.01.2000" + crlf)
      .say("Prechod roku: " + ok_word() + crlf)
      .say("Nastaveno 23:59:59 28.02.2000" + crlf, 1000)
      .say("  00:00:00 29.02.2000" + crlf)
      .say("Prestupny rok: " + ok_word() + crlf)
      .say("Cas obnoven: " + format_time(state.wall_time()) + crlf + result_ok());
  state.last_result = "R OK";
  return script;
}

// Reads the clock twice a second apart: the oscillator must run.
std::unique_ptr<Command> rtc_circuit_test(UnitState& state) {
  const bool broken = state.faults.has(Fault::rtc);
  const std::tm first = state.wall_time();
  const std::tm second = broken ? first : one_second_later(first);
  auto script = std::make_unique<Script>();
  script->say(header('W', "Test obvodu realneho casu"))
      .say("Cas obvodu:  " + format_time(first) + crlf, 1000)
      .say("Po 1 s:      " + format_time(second) + crlf);
  if (broken) {
    script->say("Oscilator: " + error_word() + " - stoji" + crlf +
                result_error("sekundy se nemeni, oscilator obvodu realneho casu nebezi"));
    state.last_result = "W CHYBA";
    return script;
  }
  script->say("Oscilator: bezi" + crlf + "Zalohovaci baterie: " + kBattery + crlf + result_ok());
  state.last_result = "W OK";
  return script;
}

// The state listing: a form laid out with cursor positioning.
std::unique_ptr<Command> state_listing(UnitState& state) {
  constexpr int kLabelColumn = 3;
  constexpr int kValueColumn = 26;
  const std::pair<const char*, std::string> rows[] = {
      {"Typ jednotky", "ZEV3"},
      {"Firmware", kFirmware},
      {"Vyrobni cislo", kSerialNumber},
      {"Propojka F", "zapojena"},
      {"Cas obvodu RTC", format_time(state.wall_time())},
      {"Naplneni pameti", std::to_string(state.fill_percent) + " %"},
      {"Pocet zaznamu", std::to_string(state.records)},
      {"Napeti baterie", kBattery},
      {"Posledni test", state.last_result},
  };
  std::string form = clear_screen() + cursor_to(1, 22) + std::string(kTitle) + "STAV JEDNOTKY ZEV3" + std::string(kNormal);
  int row = 3;
  for (const auto& [label, value] : rows) {
    form += cursor_to(row, kLabelColumn) + label + cursor_to(row, kValueColumn) + std::string(kTitle) + value +
            std::string(kNormal);
    ++row;
  }
  form += cursor_to(row + 1, 1) + result_ok();
  auto script = std::make_unique<Script>();
  script->say(std::move(form));
  return script;
}

std::unique_ptr<Command> help() {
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
  std::string text = header('H', "Napoveda");
  for (const char* line : kLines) text += std::string(" ") + line + crlf;
  auto script = std::make_unique<Script>();
  script->say(std::move(text));
  return script;
}

}  // namespace

std::unique_ptr<Command> make_report(char letter, UnitState& state) {
  switch (letter) {
    case 'U': return mark_memory_full(state);
    case 'F': return fill_ram(state);
    case 'X': return reset(state);
    case 'A': return bus_address_test(state);
    case 'E': return eprom_checksum_test(state);
    case 'T': return memory_test(state);
    case 'L': return led_test(state);
    case 'R': return rtc_transition_test(state);
    case 'W': return rtc_circuit_test(state);
    case 'B': return state_listing(state);
    case 'H': return help();
    default: return nullptr;
  }
}

}  // namespace vk::sim
