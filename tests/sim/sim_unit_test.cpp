// The unit's command handling and reports, driven with a synthetic clock.
#include "sim/unit.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vk::sim {
namespace {

using namespace std::chrono_literals;

// These are bold green and bold red escape sequences that open the result words; tests search for
// them right after "Vysledek: ".
const std::string kGreenOk = "\x1b[1;32mOK";
const std::string kRedError = "\x1b[1;31mCHYBA";

// tm_year counts from 1900 and tm_mon from 0, so this is 23:59:59 on 5 March 2024. It is one
// second before midnight, which the W test relies on.
std::tm FixedTime() {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 59;
  return t;
}

// fast defaults to true and the wall clock is fixed, so reports do not depend on when the test
// runs.
UnitConfig Config(bool fast = true) {
  UnitConfig c;
  c.fast = fast;
  c.wallClock = FixedTime;
  return c;
}

UnitConfig WithFault(Fault fault) {
  UnitConfig c = Config();
  c.faults.Add(fault);
  return c;
}

// A unit and its clock. The clock only moves when a test lets it.
class Session {
 public:
  explicit Session(UnitConfig c = Config()) : unit_(std::move(c)) {}

  // Types `keys` one byte at a time, then lets the unit run (see Settle()).
  std::string Type(std::string_view keys, int maxSteps = 100000) {
    // Every key is delivered at the same now_, so a whole string arrives in one instant with no
    // time between bytes.
    for (char key : keys) unit_.Receive(static_cast<std::uint8_t>(key), now_);
    return Settle(maxSteps);
  }

  // Runs the unit, moving the clock to each pause's end, until it waits for a
  // key, has finished, or has made `maxSteps` steps.
  std::string Settle(int maxSteps = 100000) {
    std::string out = unit_.TakeOutput();
    for (int step = 0; step < maxSteps; ++step) {
      // With no wakeup, the unit is either waiting for a key or finished, so the loop stops.
      const auto wakeup = unit_.Wakeup();
      if (!wakeup) break;
      // max keeps the clock from going back when a wakeup is already due. It only jumps forward to
      // a pause's end.
      now_ = std::max(now_, *wakeup);
      // With maxSteps of 0 the loop never runs, so Settle only collects output that is already
      // pending.
      unit_.Run(now_);
      out += unit_.TakeOutput();
    }
    return out;
  }

  // Runs only what is due now, without moving the clock.
  std::string RunNow() {
    std::string out = unit_.TakeOutput();
    // Runs only while work is due at the current time. A pause that ends later is left waiting.
    while (unit_.Due(now_)) {
      unit_.Run(now_);
      out += unit_.TakeOutput();
    }
    return out;
  }

  Unit& unit() { return unit_; }
  // Moves the clock without running the unit, for example to let a lone escape grow old.
  void Wait(Clock::duration span) { now_ += span; }

 private:
  Unit unit_;
  Clock::time_point now_{};
};

int Count(std::string_view text, std::string_view part) {
  int n = 0;
  // Searching resumes one character past each hit, so overlapping matches count too: "aa" appears
  // twice in "aaa".
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Lines of a RAM listing: "0A30: ..." (four hex digits and a colon).
int CountDumpLines(std::string_view text) {
  int n = 0;
  // Only lines that follow a CRLF are counted, so a listing line at the very start of the text
  // would be missed. Dump lines in these reports always follow one.
  for (auto at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2)) {
    const std::string_view line = text.substr(at + 2, 5);
    // substr clamps at the end of the text, so the size check rejects a short tail after the last
    // CRLF.
    if (line.size() == 5 && line[4] == ':' &&
        line.substr(0, 4).find_first_not_of("0123456789ABCDEF") == std::string_view::npos) {
      ++n;
    }
  }
  return n;
}

// Every report: ASCII only, and every line feed preceded by a carriage return.
void ExpectCleanText(std::string_view report) {
  // Every byte must be 7-bit, and a line feed at index 0 fails because it has no carriage return
  // before it.
  for (std::size_t i = 0; i < report.size(); ++i) {
    const auto byte = static_cast<unsigned char>(report[i]);
    EXPECT_LT(byte, 0x80) << "byte " << i;
    if (byte == '\n') {
      EXPECT_TRUE(i > 0 && report[i - 1] == '\r') << "bare LF at " << i;
    }
  }
}

struct LetterCase {
  char letter;
  std::string keys;      // typed after the letter, for the commands that ask
  std::string expected;  // a fragment of the report
};

class EveryLetter : public ::testing::TestWithParam<LetterCase> {};

// Each letter is typed with its extra keys. The report must contain the heading, be clean text,
// and leave the unit idle.
TEST_P(EveryLetter, AnswersWithAnAsciiReportAndFinishes) {
  const LetterCase& row = GetParam();
  Session session;
  const std::string report = session.Type(std::string(1, row.letter) + row.keys);
  EXPECT_NE(report.find(row.expected), std::string::npos) << report;
  ExpectCleanText(report);
  EXPECT_FALSE(session.unit().IsBusy());
}

// J needs a pin key and Enter, D needs a range and Enter, and M needs a key to stop its stream.
// The other letters finish on their own.
INSTANTIATE_TEST_SUITE_P(
    Unit, EveryLetter,
    ::testing::Values(LetterCase{'U', "", "=== U: Oznaceni pameti ZEV na 100% naplneni ==="},
                      LetterCase{'F', "", "=== F: Prepis pameti RAM ==="},
                      LetterCase{'X', "", "\x1b[2J\x1b[H"},
                      LetterCase{'A', "", "=== A: Test adres sbernice ==="},
                      LetterCase{'E', "", "=== E: Test kontrolniho souctu EPROM ==="},
                      LetterCase{'T', "", "=== T: Test pameti ==="},
                      LetterCase{'L', "", "=== L: Test LED diod ==="},
                      LetterCase{'R', "", "=== R: Test prechodu obvodu realneho casu ==="},
                      LetterCase{'J', "1\r", "=== J: Test pinovacich pripojek ==="},
                      LetterCase{'W', "", "=== W: Test obvodu realneho casu ==="},
                      LetterCase{'D', "0-F\r", "=== D: Vypis obsahu pameti RAM ==="},
                      LetterCase{'B', "", "\x1b[3;3HTyp jednotky"},
                      LetterCase{'M', " ", "=== M: Zobrazeni vstupnich dat z TMU ==="},
                      LetterCase{'H', "", " M  Zobrazeni vstupnich dat z TMU\r\n"}),
    [](const auto& info) { return std::string(1, info.param.letter); });

struct IgnoredCase {
  const char* name;
  std::string bytes;
};

class IgnoredInput : public ::testing::TestWithParam<IgnoredCase> {};

// After the ignored bytes, a plain H must still start help. That shows the ignored input left no
// half-read sequence behind.
TEST_P(IgnoredInput, StartsNothing) {
  Session session;
  EXPECT_EQ(session.Type(GetParam().bytes), "");
  EXPECT_FALSE(session.unit().IsBusy());
  EXPECT_NE(session.Type("H").find("=== H:"), std::string::npos) << "the next letter is a command again";
}

// In escape_then_letter the T arrives in the same instant as the escape, so it is read as part of
// the sequence and not as a command.
INSTANTIATE_TEST_SUITE_P(Unit, IgnoredInput,
                         ::testing::Values(IgnoredCase{"lower_case_and_other_letters", "tdhZ"},
                                           IgnoredCase{"line_ends_space_nul", std::string("\r\n \0", 4)},
                                           IgnoredCase{"cursor_keys_ESC_bracket_A_B_D", "\x1b[A\x1b[B\x1b[D"},
                                           IgnoredCase{"cursor_keys_ESC_O_A", "\x1bOA\x1bOD"},
                                           IgnoredCase{"cursor_report_ESC_bracket_6_1_R", "\x1b[6;1R"},
                                           IgnoredCase{"escape_then_letter", "\x1b" "T"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The cursor sequence cancels the D prompt, and its trailing A is swallowed rather than starting
// the bus test.
TEST(Unit, CursorKeyAtThePromptCancelsAndStartsNothing) {
  Session session;
  session.Type("D");
  const std::string answer = session.Type("\x1b[A");
  EXPECT_NE(answer.find("Vypis zrusen"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("==="), std::string::npos) << "the A of the sequence is no command";
  EXPECT_FALSE(session.unit().IsBusy());
}

// An escape followed by H in the same instant is a sequence. After a one-second wait the lone
// escape is over, and H is a command again.
TEST(Unit, KeyLongAfterALoneEscapeIsACommand) {
  Session session;
  EXPECT_EQ(session.Type("\x1bH"), "") << "in one piece: an escape sequence";
  session.Type("\x1b");
  session.Wait(1s);
  EXPECT_NE(session.Type("H").find("=== H: Napoveda ==="), std::string::npos);
}

TEST(Unit, LettersDuringATestAreNotCommands) {
  Session session(Config(/*fast=*/false));
  // maxSteps of 0 only takes pending output. RunNow then runs what is due at time zero, and
  // because pacing is on, the test stops at its first pause.
  const std::string started = session.Type("T", /*max_steps=*/0) + session.RunNow();
  ASSERT_TRUE(session.unit().Wakeup().has_value());
  EXPECT_NE(started.find("=== T: Test pameti ==="), std::string::npos);
  EXPECT_EQ(started.find("Vysledek"), std::string::npos) << "the test pauses between its steps";
  ASSERT_TRUE(session.unit().IsBusy());
  // H and B typed mid-test are consumed by the test. Settle then runs it to its result with no
  // other heading.
  const std::string rest = session.Type("HB");
  EXPECT_NE(rest.find("Vysledek: " + kGreenOk), std::string::npos);
  EXPECT_EQ(rest.find("==="), std::string::npos) << "no other command ran";
  EXPECT_NE(session.Type("H").find("=== H: Napoveda ==="), std::string::npos) << "a letter after the test is a command";
}

// Without the jumper, each of the fourteen letters gets exactly one reminder line, and the unit
// stays idle.
TEST(Unit, WithoutJumperEveryCommandGetsOneReminderLine) {
  UnitConfig c = Config();
  c.jumper = false;
  Session session(std::move(c));
  for (char letter : std::string_view("UFXAETLRJWDBMH")) {
    const std::string answer = session.Type(std::string(1, letter));
    EXPECT_EQ(answer, "\r\n\x1b[1;31mPropojka F neni zapojena\x1b[0;1;33;44m - prikaz " + std::string(1, letter) +
                          " nelze provest\r\n");
    EXPECT_FALSE(session.unit().IsBusy());
  }
}

struct FaultCase {
  const char* name;
  Fault fault;
  std::string typed;     // the letter and any keys the test asks for
  std::string detail;    // what the failing report says
};

class FaultyUnit : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultyUnit, ReportsTheFaultAndOnlyWithIt) {
  const FaultCase& row = GetParam();
  Session faulty(WithFault(row.fault));
  // With the fault fitted, the same keys produce the red result and the row's detail.
  const std::string failed = faulty.Type(row.typed);
  EXPECT_NE(failed.find("Vysledek: " + kRedError), std::string::npos) << failed;
  EXPECT_NE(failed.find(row.detail), std::string::npos) << failed;

  Session sound;
  // A unit with no faults, given the same keys, must pass with no red text. This checks that the
  // failure comes only from the fault.
  const std::string passed = sound.Type(row.typed);
  EXPECT_NE(passed.find("Vysledek: " + kGreenOk), std::string::npos) << passed;
  EXPECT_EQ(passed.find(kRedError), std::string::npos) << passed;
}

// The memory fault shows as bit 2 stuck at 0 at 5A3C, whether 55 or FF is written.
INSTANTIATE_TEST_SUITE_P(
    Unit, FaultyUnit,
    ::testing::Values(FaultCase{"memory_T", Fault::kMemory, "T", "adresa 5A3C: zapsano 55, precteno 51"},
                      FaultCase{"memory_F", Fault::kMemory, "F", "adresa 5A3C: zapsano FF, precteno FB"},
                      FaultCase{"eprom_E", Fault::kEprom, "E", "soucet 7D1F, ocekavano 7C3A"},
                      FaultCase{"rtc_R", Fault::kRtc, "R", "ocekavano 00:00:00 01.01.2000"},
                      FaultCase{"rtc_W", Fault::kRtc, "W", "oscilator obvodu realneho casu nebezi"},
                      FaultCase{"led_L", Fault::kLed, "L", "LED 5 nesviti"},
                      FaultCase{"pins_J", Fault::kPins, "J3\r", "chybna pripojka P3"},
                      FaultCase{"bus_A", Fault::kBus, "A", "zkrat A11/A12"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Unit, ClockTestTicksOverMidnightOfTheWallClock) {
  Session session;
  const std::string report = session.Type("W");
  // FixedTime gives 23:59:59 05.03.2024, with tm_mon 2 printed as month 03. One second later the
  // clock reads midnight of the 6th.
  EXPECT_NE(report.find("Cas obvodu:  23:59:59 05.03.2024"), std::string::npos) << report;
  EXPECT_NE(report.find("Po 1 s:      00:00:00 06.03.2024"), std::string::npos) << report;
}

struct RangeCase {
  const char* name;
  std::string typed;     // after "D", before Enter
  std::string expected;  // a fragment of the answer
  bool accepted;
};

class RamDumpRange : public ::testing::TestWithParam<RangeCase> {};

// An accepted range prints the prompt once and ends the command. A rejected range prints an error
// and asks again, so the prompt appears twice and the unit stays busy.
TEST_P(RamDumpRange, ListsAValidRangeAndAsksAgainAfterABadOne) {
  const RangeCase& row = GetParam();
  Session session;
  const std::string answer = session.Type("D" + row.typed + "\r");
  EXPECT_NE(answer.find(row.expected), std::string::npos) << answer;
  EXPECT_EQ(Count(answer, "Zadejte rozsah adres"), row.accepted ? 1 : 2) << answer;
  EXPECT_EQ(session.unit().IsBusy(), !row.accepted);
}

// Addresses are hex of up to four digits in either case, joined by a dash or a space. Both ends
// are required, the end may not be before the start, and RAM ends at 7FFF.
INSTANTIATE_TEST_SUITE_P(
    Unit, RamDumpRange,
    ::testing::Values(RangeCase{"0000_dash_000F", "0000-000F", "Vypsano 16 bajtu (0000-000F)", true},
                      RangeCase{"space_separated", "10 1f", "Vypsano 16 bajtu (0010-001F)", true},
                      RangeCase{"lower_case_end_of_ram", "7ff0-7fff", "7FF0:", true},
                      RangeCase{"one_byte", "1-1", "0001: 7F\r\n", true},
                      RangeCase{"empty", "", "CHYBA: neplatny zapis rozsahu", false},
                      RangeCase{"five_digits", "12345-2", "CHYBA: neplatny zapis rozsahu", false},
                      RangeCase{"not_hex", "00G0-0010", "CHYBA: neplatny zapis rozsahu", false},
                      RangeCase{"one_address", "0010", "CHYBA: neplatny zapis rozsahu", false},
                      RangeCase{"reversed", "0100-0010", "CHYBA: konec rozsahu je pred zacatkem", false},
                      RangeCase{"past_ram", "7FF0-8000", "CHYBA: RAM konci na adrese 7FFF", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Unit, RamDumpEchoesAndEditsTheTypedRange) {
  Session session;
  std::string answer = session.Type("D");
  // Typed characters are echoed. The backspace erases the x and leaves "0". The first DEL erases
  // that 0, and the second finds nothing and prints nothing.
  answer = session.Type("0x");
  EXPECT_EQ(answer, "0x");
  EXPECT_EQ(session.Type("\b"), "\b \b");
  EXPECT_EQ(session.Type("\x7f\x7f"), "\b \b") << "nothing left to erase after the first";
  answer = session.Type("20-3F\r");
  EXPECT_NE(answer.find("0020: "), std::string::npos) << answer;
  EXPECT_NE(answer.find("0030: "), std::string::npos) << answer;
  EXPECT_NE(answer.find("Vypsano 32 bajtu (0020-003F)"), std::string::npos) << answer;
}

TEST(Unit, RamDumpTakesCrLfAsOneEnter) {
  Session session;
  // The CR ends the bad "zz" and the LF right after it is not a second Enter. So there is one
  // error and two prompts, the first prompt plus the one asked again.
  const std::string answer = session.Type("Dzz\r\n");
  EXPECT_EQ(Count(answer, "CHYBA"), 1) << answer;
  EXPECT_EQ(Count(answer, "Zadejte rozsah adres"), 2) << answer;
  EXPECT_NE(session.Type("0-1\n").find("Vypsano 2 bajtu"), std::string::npos) << "a lone LF is an Enter";
}

TEST(Unit, RamDumpCancelsOnEscape) {
  Session session;
  // Escape while typing a range cancels the dump and leaves the unit idle.
  const std::string answer = session.Type("D12\x1b");
  EXPECT_NE(answer.find("Vypis zrusen"), std::string::npos) << answer;
  EXPECT_FALSE(session.unit().IsBusy());
}

TEST(Unit, RamDumpListsSixteenBytesALine) {
  Session session;
  const std::string answer = session.Type("D0000-0FFF\r");
  // 0000-0FFF is 4096 bytes, which at 16 per line makes 256 lines, the last one at 0FF0.
  EXPECT_EQ(CountDumpLines(answer), 256) << "4096 bytes";
  EXPECT_NE(answer.find("\r\n0FF0: "), std::string::npos);
  const auto first = answer.find("0000:");
  ASSERT_NE(first, std::string::npos);
  // A line is the five characters "0000:" plus sixteen " XX" groups, so 5 + 48 = 53 characters
  // come before its CRLF.
  EXPECT_EQ(answer.find("\r\n", first) - first, 5u + 16 * 3);
}

TEST(Unit, RamFillShowsInTheDumpIncludingTheStuckBit) {
  Session sound;
  sound.Type("F");
  // F fills RAM with FF. With the memory fault, 5A3C is the fifth byte of the 5A38 line and reads
  // back FB.
  EXPECT_NE(sound.Type("D5A38-5A3F\r").find("5A38: FF FF FF FF FF FF FF FF\r\n"), std::string::npos);

  Session faulty(WithFault(Fault::kMemory));
  faulty.Type("F");
  EXPECT_NE(faulty.Type("D5A38-5A3F\r").find("5A38: FF FF FF FF FB FF FF FF\r\n"), std::string::npos);
}

TEST(Unit, StateListingShowsFillLevelAndLastTest) {
  Session session;
  // A fresh unit reports 37 % fill. After U, and then a passing T, it reports 100 % and "T OK".
  EXPECT_NE(session.Type("B").find("Naplneni pameti\x1b[8;26H\x1b[1;37m37 %"), std::string::npos);
  session.Type("U");
  session.Type("T");
  const std::string listing = session.Type("B");
  EXPECT_NE(listing.find("Naplneni pameti\x1b[8;26H\x1b[1;37m100 %"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Posledni test\x1b[11;26H\x1b[1;37mT OK"), std::string::npos) << listing;
}

TEST(Unit, PinTestEchoesEachKeyUntilEnter) {
  Session session;
  const std::string prompt = session.Type("J");
  EXPECT_NE(prompt.find("Enter = konec testu"), std::string::npos);
  // Digit keys name pins: 2 connects P2. A 9 is out of the range 1 to 8 and is reported but not
  // counted.
  EXPECT_EQ(session.Type("2"), "Klavesa 2: pripojka P2 spojena " + kGreenOk + "\x1b[0;1;33;44m\r\n");
  EXPECT_EQ(session.Type("9"), "Klavesa 9: neni pripojka (1-8)\r\n");
  EXPECT_EQ(session.Type("\x01"), "") << "control keys are not echoed";
  ASSERT_TRUE(session.unit().IsBusy());
  const std::string end = session.Type("T\r");
  // During the pin test a letter is only a key. Enter ends the test, and only P2 counts as tested.
  EXPECT_NE(end.find("Klavesa T: neni pripojka"), std::string::npos) << "a letter is a key here, not a test";
  EXPECT_NE(end.find("Otestovano pripojek: 1, chybnych: 0"), std::string::npos) << end;
  EXPECT_FALSE(session.unit().IsBusy());
}

TEST(Unit, PinTestWithoutAnyPinFails) {
  Session session;
  // Enter with no pin tested ends the pin test with a failure message.
  EXPECT_NE(session.Type("J\r").find("nebyla otestovana zadna pripojka"), std::string::npos);
}

TEST(Unit, InputDisplayStreamsUntilAKey) {
  Session session;
  // Five steps are enough for at least four numbered input lines, and the stream is still running
  // afterwards.
  const std::string stream = session.Type("M", /*max_steps=*/5);
  EXPECT_NE(stream.find("0001 23:59:59  K1="), std::string::npos) << stream;
  EXPECT_NE(stream.find("0004 "), std::string::npos) << stream;
  ASSERT_TRUE(session.unit().IsBusy());
  // Any key ends the stream, even a lower-case letter that is ignored at the command prompt.
  const std::string end = session.Type("q");
  EXPECT_NE(end.find("Zobrazeni ukonceno, prijato zprav: "), std::string::npos) << end;
  EXPECT_NE(end.find("Vysledek: " + kGreenOk), std::string::npos) << end;
  EXPECT_FALSE(session.unit().IsBusy());
}

TEST(Unit, ResetClearsTheScreenAndPrintsTheBanner) {
  Session session;
  const std::string banner = session.Type("X");
  // rfind with position 0 checks only for a match at the start, so the output must begin with the
  // colour and clear-screen sequence.
  EXPECT_EQ(banner.rfind("\x1b[0;1;33;44m\x1b[2J\x1b[H", 0), 0u) << "clears first";
  EXPECT_NE(banner.find("ZEV3 - datova jednotka"), std::string::npos);
  EXPECT_NE(banner.find("Pripraveno. H = napoveda"), std::string::npos);
}

TEST(Unit, FaultNamesRoundTrip) {
  // ParseFault reverses FaultName for every fault, and an unknown name gives an empty optional.
  for (Fault fault : kAllFaults) EXPECT_EQ(ParseFault(FaultName(fault)), fault);
  EXPECT_FALSE(ParseFault("ram").has_value());
}

}  // namespace
}  // namespace vk::sim
