// The zev3sim program end to end: started in a temporary port folder, talked to
// through the COM link's device as the tester does.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dispatcher/port_map.h"
#include "tests/sim/sim_harness.h"

namespace vk::sim {
namespace {

namespace fs = std::filesystem;
using harness::LineSettings;
using harness::SimProcess;
using harness::TesterPort;
using namespace std::chrono_literals;

const std::string kGreenOk = "Vysledek: \x1b[1;32mOK";
const std::string kRedError = "Vysledek: \x1b[1;31mCHYBA";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Zev3Sim : public ::testing::Test {
 protected:
  // Starts a simulator registering in `ports` (created by it), fast unless told.
  std::unique_ptr<SimProcess> start(std::vector<std::string> extra = {}, bool fast = true) {
    std::vector<std::string> args{"--ports-dir", ports.string()};
    if (fast) args.push_back("--fast");
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<SimProcess>(args);
  }

  // Starts a simulator on COM1 and waits for its ready line.
  std::unique_ptr<SimProcess> start_ready(std::vector<std::string> extra = {}, bool fast = true) {
    auto sim = start(std::move(extra), fast);
    const std::string line = sim->ready_line();
    EXPECT_EQ(line.rfind("COM1 -> /dev/", 0), 0u) << line;
    return sim;
  }

  fs::path com(int n) const { return ports / ("COM" + std::to_string(n)); }

  test::TempDir temp;
  fs::path ports = temp / "ports";
};

struct LetterCase {
  char letter;
  std::string first;  // a fragment near the start of the answer
  std::string last;   // what the answer ends with (or, for a prompt, its end)
};

class EveryCommandLetter : public Zev3Sim, public ::testing::WithParamInterface<LetterCase> {};

TEST_P(EveryCommandLetter, IsAnsweredWithItsReport) {
  const LetterCase& row = GetParam();
  auto sim = start_ready();
  TesterPort port(com(1));
  port.send(std::string(1, row.letter));
  const std::string answer = port.read_until(row.last);
  EXPECT_TRUE(contains(answer, row.first)) << answer;
  EXPECT_TRUE(contains(answer, row.last)) << answer;
}

INSTANTIATE_TEST_SUITE_P(
    Sim, EveryCommandLetter,
    ::testing::Values(LetterCase{'U', "=== U: Oznaceni pameti ZEV na 100% naplneni ===", kGreenOk},
                      LetterCase{'F', "=== F: Prepis pameti RAM ===", kGreenOk},
                      LetterCase{'X', "\x1b[2J\x1b[H", "Pripraveno. H = napoveda\r\n"},
                      LetterCase{'A', "=== A: Test adres sbernice ===", kGreenOk},
                      LetterCase{'E', "=== E: Test kontrolniho souctu EPROM ===", kGreenOk},
                      LetterCase{'T', "=== T: Test pameti ===", kGreenOk},
                      LetterCase{'L', "=== L: Test LED diod ===", kGreenOk},
                      LetterCase{'R', "=== R: Test prechodu obvodu realneho casu ===", kGreenOk},
                      LetterCase{'J', "=== J: Test pinovacich pripojek ===", "Enter = konec testu\r\n"},
                      LetterCase{'W', "=== W: Test obvodu realneho casu ===", kGreenOk},
                      LetterCase{'D', "=== D: Vypis obsahu pameti RAM ===", "ESC = zrusit: "},
                      LetterCase{'B', "\x1b[1;22H\x1b[1;37mSTAV JEDNOTKY ZEV3", kGreenOk},
                      LetterCase{'M', "=== M: Zobrazeni vstupnich dat z TMU ===", "\r\n0001 "},
                      LetterCase{'H', "=== H: Napoveda ===", " H  Tato napoveda\r\n"}),
    [](const auto& info) { return std::string(1, info.param.letter); });

TEST_F(Zev3Sim, RamDumpTakesATypedRangeAndListsIt) {
  auto sim = start_ready();
  TesterPort port(com(1));
  port.send("D");
  ASSERT_TRUE(contains(port.read_until("ESC = zrusit: "), "ESC = zrusit: "));
  port.send("1");
  EXPECT_EQ(port.read_bytes(1), "1") << "typed characters are echoed";
  port.send("\b");
  EXPECT_EQ(port.read_bytes(3), "\b \b") << "backspace erases on screen";
  port.send("Q\r");
  const std::string rejected = port.read_until("ESC = zrusit: ");
  EXPECT_TRUE(contains(rejected, "CHYBA: neplatny zapis rozsahu")) << rejected;

  port.send("0000-0FFF\r");
  const std::string listing = port.read_until(kGreenOk);
  EXPECT_TRUE(contains(listing, "Vypsano 4096 bajtu (0000-0FFF)")) << listing.substr(0, 200);
  int lines = 0;
  for (auto at = listing.find("\r\n"); at != std::string::npos; at = listing.find("\r\n", at + 2)) {
    if (at + 6 < listing.size() && listing[at + 6] == ':') ++lines;
  }
  EXPECT_EQ(lines, 256) << "enough lines to scroll the terminal into its history";
}

TEST_F(Zev3Sim, PinTestEchoesKeysUntilEnter) {
  auto sim = start_ready();
  TesterPort port(com(1));
  port.send("J");
  port.read_until("Enter = konec testu\r\n");
  port.send("4");
  EXPECT_TRUE(contains(port.read_until("\r\n"), "Klavesa 4: pripojka P4 spojena"));
  port.send("\r");
  const std::string end = port.read_until(kGreenOk);
  EXPECT_TRUE(contains(end, "Otestovano pripojek: 1, chybnych: 0")) << end;
}

TEST_F(Zev3Sim, InputDisplayStopsOnAKey) {
  auto sim = start_ready();
  TesterPort port(com(1));
  port.send("M");
  ASSERT_TRUE(contains(port.read_until("\r\n0003 "), "\r\n0003 "));
  port.send("x");
  const std::string end = port.read_until(kGreenOk);
  EXPECT_TRUE(contains(end, "Zobrazeni ukonceno, prijato zprav: ")) << end;
  port.send("H");
  const std::string after = port.read_until("=== H: Napoveda ===");
  ASSERT_TRUE(contains(after, "=== H: Napoveda ===")) << "commands are taken again";
  EXPECT_FALSE(contains(after.substr(after.find(kGreenOk) + 1), "K1=")) << "the stream ended with the key";
}

TEST_F(Zev3Sim, LineAtTwiceTheRateShowsGarbage) {
  auto sim = start_ready();
  TesterPort port(com(1));
  port.send("M");
  ASSERT_TRUE(contains(port.read_until("\r\n0002 "), "\r\n0002 "));

  port.set_line({.speed = B19200});
  // Messages written before the switch may still be waiting; what follows is garbage.
  const std::string mixed = port.read_bytes(4000);
  ASSERT_GE(mixed.size(), 4000u);
  const std::string garbled = mixed.substr(mixed.size() - 1000);
  EXPECT_FALSE(contains(garbled, "K1=")) << "no message survives the wrong rate";

  port.set_line({});
  EXPECT_TRUE(contains(port.read_until("K1="), "K1=")) << "the right rate gives clean text again";
  port.send(" ");
  EXPECT_TRUE(contains(port.read_until(kGreenOk), kGreenOk));
}

TEST_F(Zev3Sim, OneStopBitGarblesTypedAheadTextButNotSingleKeys) {
  auto sim = start_ready();
  TesterPort port(com(1), {.two_stop_bits = false});
  port.send("D");  // a lone frame is followed by idle line: understood
  ASSERT_TRUE(contains(port.read_until("ESC = zrusit: "), "=== D: Vypis obsahu pameti RAM ==="));
  // Back to back, each next start bit falls on the unit's second stop bit: of
  // the eleven characters only a "T" and a non-printable one get through.
  port.send("0000-000F\r");
  std::string answer = port.read_bytes(1);
  EXPECT_EQ(answer, "T");
  port.send("\x1b");  // alone again: understood
  answer += port.read_until("Vypis zrusen");
  EXPECT_TRUE(contains(answer, "Vypis zrusen")) << answer;
  EXPECT_FALSE(contains(answer, "0000-000F")) << "the typed range did not arrive intact";
  EXPECT_FALSE(contains(answer, "Vypsano")) << answer;
}

TEST_F(Zev3Sim, FaultOptionMakesItsTestFail) {
  auto sim = start_ready({"--fault", "memory"});
  TesterPort port(com(1));
  port.send("T");
  const std::string answer = port.read_until("precteno 51\r\n");
  EXPECT_TRUE(contains(answer, kRedError + "\x1b[0;1;33;44m - adresa 5A3C: zapsano 55, precteno 51")) << answer;
  port.send("E");
  EXPECT_TRUE(contains(port.read_until(kGreenOk), kGreenOk)) << "other tests still pass";
}

TEST_F(Zev3Sim, WithoutJumperCommandsAreRefused) {
  auto sim = start_ready({"--no-jumper"});
  TesterPort port(com(1));
  port.send("T");
  const std::string answer = port.read_until("nelze provest\r\n");
  EXPECT_TRUE(contains(answer, "Propojka F neni zapojena")) << answer;
  EXPECT_FALSE(contains(answer, "===")) << "no test ran";
}

TEST_F(Zev3Sim, PacedLineDeliversTheSameReport) {
  auto sim = start_ready({}, /*fast=*/false);
  TesterPort port(com(1));
  port.send("H");
  const std::string help = port.read_until(" H  Tato napoveda\r\n");
  EXPECT_TRUE(contains(help, "=== H: Napoveda ===\x1b[0;1;33;44m\r\n U  Oznaceni pameti")) << help;
  EXPECT_TRUE(contains(help, " H  Tato napoveda\r\n")) << help;
}

TEST_F(Zev3Sim, SurvivesTheTesterClosingAndReopening) {
  auto sim = start_ready();
  for (int round = 0; round < 3; ++round) {
    TesterPort port(com(1));
    port.send("H");
    EXPECT_TRUE(contains(port.read_until(" H  Tato napoveda\r\n"), "=== H: Napoveda ===")) << "round " << round;
  }
  EXPECT_EQ(sim->stop(), 0);
}

// Splits "<time> <rx|tx> <hex>..." lines into the bytes of each direction.
struct ParsedTranscript {
  std::string rx, tx;
  std::vector<std::string> events;
  bool times_ascending = true;
  bool well_formed = true;
};

ParsedTranscript parse_transcript(const fs::path& file) {
  ParsedTranscript parsed;
  std::ifstream in(file);
  std::string line;
  double last = 0;
  while (std::getline(in, line)) {
    if (line.starts_with("# ")) continue;
    std::istringstream fields(line);
    std::string stamp, kind;
    fields >> stamp >> kind;
    const auto dot = stamp.find('.');
    if (dot == std::string::npos || stamp.size() - dot - 1 != 6) parsed.well_formed = false;
    const double time = std::stod(stamp);
    parsed.times_ascending = parsed.times_ascending && time >= last;
    last = time;
    if (kind == "#") {
      std::string rest;
      std::getline(fields >> std::ws, rest);
      parsed.events.push_back(rest);
      continue;
    }
    std::string& bytes = kind == "rx" ? parsed.rx : parsed.tx;
    if (kind != "rx" && kind != "tx") parsed.well_formed = false;
    for (std::string hex; fields >> hex;) {
      if (hex.size() != 2) parsed.well_formed = false;
      bytes += static_cast<char>(std::stoi(hex, nullptr, 16));
    }
  }
  return parsed;
}

TEST_F(Zev3Sim, TranscriptRecordsBothDirections) {
  const fs::path file = temp / "transcript.txt";
  auto sim = start_ready({"--transcript", file.string()});
  std::string received;
  {
    TesterPort port(com(1));
    port.send("H");
    received = port.read_until(" H  Tato napoveda\r\n");
    port.send("zB");
    received += port.read_until(kGreenOk + "\x1b[0;1;33;44m\r\n");
  }
  ASSERT_EQ(sim->stop(), 0);

  const ParsedTranscript transcript = parse_transcript(file);
  EXPECT_TRUE(transcript.well_formed);
  EXPECT_TRUE(transcript.times_ascending);
  EXPECT_EQ(transcript.rx, "HzB");
  EXPECT_EQ(transcript.tx, received);
  std::string events;
  for (const std::string& event : transcript.events) events += event + "|";
  EXPECT_TRUE(contains(events, "port opened|line 9600 8N2 (matches the unit)|")) << events;
}

class StopSignal : public Zev3Sim, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignal, RemovesTheLinkAndExitsCleanly) {
  auto sim = start();
  const std::string device = sim->device();
  ASSERT_FALSE(device.empty());
  EXPECT_EQ(fs::read_symlink(com(1)), device);
  EXPECT_EQ(sim->stop(GetParam()), 0) << sim->error_output();
  EXPECT_FALSE(fs::exists(fs::symlink_status(com(1))));
}

INSTANTIATE_TEST_SUITE_P(Sim, StopSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT"); });

TEST_F(Zev3Sim, LeavesALinkThatNoLongerPointsToIt) {
  auto sim = start_ready();
  fs::remove(com(1));
  fs::create_symlink("/dev/null", com(1));
  EXPECT_EQ(sim->stop(), 0);
  EXPECT_EQ(fs::read_symlink(com(1)), "/dev/null");
}

TEST_F(Zev3Sim, SecondSimulatorOnTheSameNumberIsRefused) {
  auto first = start();
  const std::string device = first->device();
  auto second = start();
  EXPECT_EQ(second->wait_exit(), 4);
  EXPECT_TRUE(contains(second->error_output(), "COM1 is already registered"));
  EXPECT_EQ(fs::read_symlink(com(1)), device) << "the first registration stands";
  TesterPort port(com(1));
  port.send("H");
  EXPECT_TRUE(contains(port.read_until("=== H: Napoveda ==="), "=== H: Napoveda ==="));
}

TEST_F(Zev3Sim, TwoSimulatorsRunSideBySide) {
  auto first = start_ready({"--com", "1"});
  auto second = start({"--com", "2", "--no-jumper"});
  EXPECT_EQ(second->ready_line().rfind("COM2 -> /dev/", 0), 0u);
  TesterPort one(com(1));
  TesterPort two(com(2));
  one.send("H");
  two.send("H");
  EXPECT_TRUE(contains(one.read_until("=== H: Napoveda ==="), "=== H: Napoveda ==="));
  EXPECT_TRUE(contains(two.read_until("nelze provest"), "Propojka F neni zapojena"));
}

TEST_F(Zev3Sim, ReplacesAStaleLink) {
  fs::create_directories(ports);
  fs::create_symlink("/dev/pts/no-such-device", com(1));
  auto sim = start();
  const std::string device = sim->device();
  ASSERT_FALSE(device.empty()) << sim->error_output();
  EXPECT_EQ(fs::read_symlink(com(1)), device);
}

TEST_F(Zev3Sim, UsesTheTestersPortFolderVariableByDefault) {
  const fs::path folder = temp / "from-env";
  SimProcess sim({"--fast"}, {"VOMBLIK7_PORTS_DIR=" + folder.string()});
  const std::string device = sim.device();
  ASSERT_FALSE(device.empty()) << sim.error_output();
  EXPECT_EQ(fs::read_symlink(folder / "COM1"), device);
}

// An empty VOMBLIK7_PORTS_DIR counts as unset for the program as for the
// tester: the simulator registers in the configuration folder, where the
// tester's port map finds it by its number.
TEST_F(Zev3Sim, AnEmptyPortFolderVariableRegistersWhereTheTesterLooks) {
  test::ScopedEnv ports("VOMBLIK7_PORTS_DIR", "");
  test::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  test::ScopedEnv home("HOME", temp / "home");
  SimProcess sim({"--fast", "--com", "3"});
  const std::string device = sim.device();
  ASSERT_FALSE(device.empty()) << sim.error_output();
  EXPECT_EQ(fs::read_symlink(temp / "home/.config/vomblik7/ports/COM3"), device);
  const std::optional<std::string> opened = ResolveComNumber(3);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(fs::canonical(*opened), fs::canonical(device));
}

TEST_F(Zev3Sim, ReportsAPortFolderItCannotWrite) {
  std::ofstream(temp / "plain-file") << "x";
  SimProcess sim({"--ports-dir", temp / "plain-file/ports"});
  EXPECT_EQ(sim.wait_exit(), 3);
  EXPECT_TRUE(contains(sim.error_output(), "cannot create the port folder"));
}

class BadCommandLine : public Zev3Sim, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(BadCommandLine, PrintsUsageAndExitsWithTwo) {
  std::vector<std::string> args{"--ports-dir", ports.string()};
  args.insert(args.end(), GetParam().begin(), GetParam().end());
  SimProcess sim(args);
  EXPECT_EQ(sim.wait_exit(), 2);
  EXPECT_TRUE(contains(sim.error_output(), "usage: zev3sim"));
  EXPECT_FALSE(fs::exists(ports)) << "nothing registered";
}

INSTANTIATE_TEST_SUITE_P(Sim, BadCommandLine,
                         ::testing::Values(std::vector<std::string>{"--com", "0"},
                                           std::vector<std::string>{"--fault", "ram"},
                                           std::vector<std::string>{"--verbose"}),
                         [](const auto& info) {
                           std::string name;
                           for (const std::string& arg : info.param) {
                             for (char c : arg) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace vk::sim
