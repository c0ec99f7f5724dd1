// The zev3sim program end to end: started in a temporary port folder, talked to
// through the COM link's device as the tester does.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher/port_map.h"
#include "tests/sim/sim_harness.h"

namespace vk::sim {
namespace {

namespace fs = std::filesystem;
using harness::LineSettings;
using harness::ParseTranscript;
using harness::ParsedTranscript;
using harness::SimProcess;
using harness::TesterPort;
using namespace std::chrono_literals;

const std::string kGreenOk = "Vysledek: \x1b[1;32mOK";
const std::string kRedError = "Vysledek: \x1b[1;31mCHYBA";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Zev3Sim : public ::testing::Test {
 protected:
  // Starts a simulator registering in `ports` (created by it), fast unless told.
  std::unique_ptr<SimProcess> Start(std::vector<std::string> extra = {}, bool fast = true) {
    // The program path is given first, then --fast, then the caller's extras. The extras therefore
    // come last, and a test can add to the defaults in any order.
    std::vector<std::string> args{"--ports-dir", ports_.string()};
    if (fast) args.push_back("--fast");
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<SimProcess>(args);
  }

  // Starts a simulator on COM1 and waits for its ready line.
  std::unique_ptr<SimProcess> StartReady(std::vector<std::string> extra = {}, bool fast = true) {
    auto sim = Start(std::move(extra), fast);
    // The rfind at position 0 is a starts-with test. The default ready line names COM1 because no
    // --com is passed here. A test that asks for another number calls Start and checks its own
    // ready line.
    const std::string line = sim->ReadyLine();
    EXPECT_EQ(line.rfind("COM1 -> /dev/", 0), 0u) << line;
    return sim;
  }

  // Path of the port link for a number, for example Com(3) is ports_/COM3. This is what the tester
  // opens.
  fs::path Com(int n) const { return ports_ / ("COM" + std::to_string(n)); }

  // temp_ must be declared before ports_, because ports_ is built from it during member
  // initialisation.
  test::TempDir temp_;
  fs::path ports_ = temp_ / "ports";
};

// One row per command letter: the key sent, a fragment to find, and the text that ends the read.
struct LetterCase {
  char letter;
  std::string first;  // a fragment near the start of the answer
  std::string last;   // what the answer ends with (or, for a prompt, its end)
};

// Parameterised form of the fixture, so each row gets a fresh simulator and temporary folder.
class EveryCommandLetter : public Zev3Sim, public ::testing::WithParamInterface<LetterCase> {};

TEST_P(EveryCommandLetter, IsAnsweredWithItsReport) {
  const LetterCase& row = GetParam();
  auto sim = StartReady();
  TesterPort port(Com(1));
  port.Send(std::string(1, row.letter));
  // ReadUntil stops at row.last. Checking for row.last again below catches a read that returned
  // without ever reaching it.
  const std::string answer = port.ReadUntil(row.last);
  EXPECT_TRUE(Contains(answer, row.first)) << answer;
  EXPECT_TRUE(Contains(answer, row.last)) << answer;
}

// Rows for commands that wait for input (D, J, M) end on their prompt or first data line instead
// of kGreenOk. The same goes for the screen clear (X) and help (H). Test names are the letter
// itself, so letters must not repeat.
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
  auto sim = StartReady();
  TesterPort port(Com(1));
  port.Send("D");
  ASSERT_TRUE(Contains(port.ReadUntil("ESC = zrusit: "), "ESC = zrusit: "));
  port.Send("1");
  // Each typed character comes back one byte at a time, so exactly one byte is read.
  EXPECT_EQ(port.ReadBytes(1), "1") << "typed characters are echoed";
  port.Send("\b");
  // A backspace is answered with three bytes: back, space, back.
  EXPECT_EQ(port.ReadBytes(3), "\b \b") << "backspace erases on screen";
  // An unparsable range gives an error and the same prompt again, so the dialogue continues on the
  // next send.
  port.Send("Q\r");
  const std::string rejected = port.ReadUntil("ESC = zrusit: ");
  EXPECT_TRUE(Contains(rejected, "CHYBA: neplatny zapis rozsahu")) << rejected;

  // 0000-0FFF spans 0x1000 = 4096 bytes, which the summary line must report.
  port.Send("0000-0FFF\r");
  const std::string listing = port.ReadUntil(kGreenOk);
  EXPECT_TRUE(Contains(listing, "Vypsano 4096 bajtu (0000-0FFF)")) << listing.substr(0, 200);
  int lines = 0;
  // A dump line is CR LF, four hex digits, then ':' at at+6. Only those lines are counted. The
  // bounds check keeps at+6 inside the text.
  for (auto at = listing.find("\r\n"); at != std::string::npos; at = listing.find("\r\n", at + 2)) {
    if (at + 6 < listing.size() && listing[at + 6] == ':') ++lines;
  }
  // 4096 bytes at 16 per line gives 256 lines.
  EXPECT_EQ(lines, 256) << "enough lines to scroll the terminal into its history";
}

TEST_F(Zev3Sim, PinTestEchoesKeysUntilEnter) {
  auto sim = StartReady();
  TesterPort port(Com(1));
  port.Send("J");
  port.ReadUntil("Enter = konec testu\r\n");
  port.Send("4");
  // A single key is reported alone on its line, so reading to the next CR LF is enough.
  EXPECT_TRUE(Contains(port.ReadUntil("\r\n"), "Klavesa 4: pripojka P4 spojena"));
  port.Send("\r");
  const std::string end = port.ReadUntil(kGreenOk);
  // One key was pressed before Enter, so one connector is counted with no failures.
  EXPECT_TRUE(Contains(end, "Otestovano pripojek: 1, chybnych: 0")) << end;
}

TEST_F(Zev3Sim, InputDisplayStopsOnAKey) {
  auto sim = StartReady();
  TesterPort port(Com(1));
  port.Send("M");
  // Waiting for message 0003 shows the stream is running before the stopping key is sent.
  ASSERT_TRUE(Contains(port.ReadUntil("\r\n0003 "), "\r\n0003 "));
  port.Send("x");
  const std::string end = port.ReadUntil(kGreenOk);
  EXPECT_TRUE(Contains(end, "Zobrazeni ukonceno, prijato zprav: ")) << end;
  port.Send("H");
  const std::string after = port.ReadUntil("=== H: Napoveda ===");
  ASSERT_TRUE(Contains(after, "=== H: Napoveda ===")) << "commands are taken again";
  // The search starts one byte past the OK marker. If the marker were missing, npos + 1 wraps to 0
  // and the whole text is checked.
  EXPECT_FALSE(Contains(after.substr(after.find(kGreenOk) + 1), "K1=")) << "the stream ended with the key";
}

TEST_F(Zev3Sim, LineAtTwiceTheRateShowsGarbage) {
  auto sim = StartReady();
  TesterPort port(Com(1));
  port.Send("M");
  ASSERT_TRUE(Contains(port.ReadUntil("\r\n0002 "), "\r\n0002 "));

  // Only the speed changes; the designated initialiser leaves the other settings at their
  // defaults.
  port.SetLine({.speed = B19200});
  // Messages written before the switch may still be waiting; what follows is garbage.
  const std::string mixed = port.ReadBytes(4000);
  ASSERT_GE(mixed.size(), 4000u);
  // The first bytes may be clean text queued before the switch, so only the last 1000 of 4000 are
  // judged.
  const std::string garbled = mixed.substr(mixed.size() - 1000);
  EXPECT_FALSE(Contains(garbled, "K1=")) << "no message survives the wrong rate";

  // Empty settings restore the defaults, which this test expects to match the unit again.
  port.SetLine({});
  EXPECT_TRUE(Contains(port.ReadUntil("K1="), "K1=")) << "the right rate gives clean text again";
  port.Send(" ");
  // Any key, here a space, ends the display with its result line.
  EXPECT_TRUE(Contains(port.ReadUntil(kGreenOk), kGreenOk));
}

TEST_F(Zev3Sim, OutputQueuedBeforeARateChangeIsNotDeliveredCleanAfterIt) {
  // A long listing fills the pseudo-terminal while the tester does not read,
  // so the simulator holds bytes formed for 9600 baud when the tester
  // switches to 19200 and discards its input, as a program opening the port
  // at the wrong rate does.
  auto sim = StartReady();
  TesterPort port(Com(1));
  port.Send("D");
  ASSERT_TRUE(Contains(port.ReadUntil("ESC = zrusit: "), "ESC = zrusit: "));
  // 0000-7FFF is 32768 bytes, far more than the tester reads before the switch.
  port.Send("0000-7FFF\r");
  // Not reading for a while lets the listing back up in the pseudo-terminal.
  std::this_thread::sleep_for(300ms);
  port.SetLine({.speed = B19200});
  // TCIFLUSH discards what has already arrived at the tester. What is read afterwards was sent
  // across the rate change.
  ASSERT_EQ(tcflush(port.fd(), TCIFLUSH), 0);
  // At twice the rate every character read starts in the second half of the
  // unit's start bit, so its lowest bit is 0: a CR can only be clean text.
  const std::string after = port.ReadBytes(3000);
  // A short read would make the no-CR check pass trivially, so the full 3000 bytes are required.
  ASSERT_GE(after.size(), 3000u);
  EXPECT_FALSE(Contains(after, "\r")) << "a line formed before the switch arrived intact";
}

TEST_F(Zev3Sim, OneStopBitGarblesTypedAheadTextButNotSingleKeys) {
  auto sim = StartReady();
  // The tester sends with one stop bit while the unit reads 8N2, as the transcript event in
  // another test shows.
  TesterPort port(Com(1), {.twoStopBits = false});
  port.Send("D");  // a lone frame is followed by idle line: understood
  ASSERT_TRUE(Contains(port.ReadUntil("ESC = zrusit: "), "=== D: Vypis obsahu pameti RAM ==="));
  // Back to back, each next start bit falls on the unit's second stop bit: of
  // the eleven characters only a "T" and a non-printable one get through.
  port.Send("0000-000F\r");
  std::string answer = port.ReadBytes(1);
  // Only the first byte is read before ESC is sent, so nothing of the garbled range can be
  // mistaken for a later answer.
  EXPECT_EQ(answer, "T");
  port.Send("\x1b");  // alone again: understood
  answer += port.ReadUntil("Vypis zrusen");
  EXPECT_TRUE(Contains(answer, "Vypis zrusen")) << answer;
  // Neither the echoed range nor a finished listing may appear.
  EXPECT_FALSE(Contains(answer, "0000-000F")) << "the typed range did not arrive intact";
  EXPECT_FALSE(Contains(answer, "Vypsano")) << answer;
}

TEST_F(Zev3Sim, FaultOptionMakesItsTestFail) {
  auto sim = StartReady({"--fault", "memory"});
  TesterPort port(Com(1));
  port.Send("T");
  const std::string answer = port.ReadUntil("precteno 51\r\n");
  // The red result is followed by the bold yellow on blue colour switch and then the failing
  // address detail. The detail is fixed by the --fault memory option.
  EXPECT_TRUE(Contains(answer, kRedError + "\x1b[0;1;33;44m - adresa 5A3C: zapsano 55, precteno 51")) << answer;
  port.Send("E");
  // The memory fault affects T only; E still ends green.
  EXPECT_TRUE(Contains(port.ReadUntil(kGreenOk), kGreenOk)) << "other tests still pass";
}

TEST_F(Zev3Sim, WithoutJumperCommandsAreRefused) {
  auto sim = StartReady({"--no-jumper"});
  TesterPort port(Com(1));
  port.Send("T");
  const std::string answer = port.ReadUntil("nelze provest\r\n");
  EXPECT_TRUE(Contains(answer, "Propojka F neni zapojena")) << answer;
  // Every test header starts with "===", so its absence shows the refusal came before any test.
  EXPECT_FALSE(Contains(answer, "===")) << "no test ran";
}

TEST_F(Zev3Sim, PacedLineDeliversTheSameReport) {
  // Without --fast the output is paced, yet the bytes must be identical.
  auto sim = StartReady({}, /*fast=*/false);
  TesterPort port(Com(1));
  port.Send("H");
  const std::string help = port.ReadUntil(" H  Tato napoveda\r\n");
  // Help starts with its header, the colour switch and the U line, checked as one run of bytes.
  EXPECT_TRUE(Contains(help, "=== H: Napoveda ===\x1b[0;1;33;44m\r\n U  Oznaceni pameti")) << help;
  EXPECT_TRUE(Contains(help, " H  Tato napoveda\r\n")) << help;
}

TEST_F(Zev3Sim, SurvivesTheTesterClosingAndReopening) {
  auto sim = StartReady();
  // Each round opens and closes the port anew; the same simulator must answer every time.
  for (int round = 0; round < 3; ++round) {
    TesterPort port(Com(1));
    port.Send("H");
    EXPECT_TRUE(Contains(port.ReadUntil(" H  Tato napoveda\r\n"), "=== H: Napoveda ===")) << "round " << round;
  }
  // Stop returning 0 shows the reopenings did not end the program with an error.
  EXPECT_EQ(sim->Stop(), 0);
}

TEST_F(Zev3Sim, ReplugPullsTheDeviceAndRegistersANewOne) {
  // Long enough out that the test sees the gap even on a loaded machine.
  auto sim = StartReady({"--replug-after", "200", "--unplugged-for", "1500"});
  {
    TesterPort port(Com(1));
    port.Send("U");
    ASSERT_TRUE(Contains(port.ReadUntil(kGreenOk), kGreenOk));
    // The device goes away under the open port: a hang-up, as a pulled adapter.
    pollfd watch{port.fd(), POLLIN, 0};
    // The deadline keeps a missing hang-up from blocking the test; the assert after the loop then
    // reports it.
    const auto deadline = harness::SteadyClock::now() + harness::kHangGuard;
    while ((watch.revents & POLLHUP) == 0 && harness::SteadyClock::now() < deadline) {
      watch.revents = 0;
      poll(&watch, 1, 100);
      char drain[256];
      // Pending output is drained each round so reads do not pile up. The loop stops when read
      // returns 0 or less.
      while (read(port.fd(), drain, sizeof drain) > 0) {
      }
    }
    ASSERT_NE(watch.revents & POLLHUP, 0) << "the tester's end hung up";
    std::error_code error;
    // symlink_status with an error_code does not throw when the link is gone. It also sees a
    // dangling link, which exists() on the target would miss.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Com(1), error))) << "COM1 is unregistered while out";
  }
  const std::string again = sim->ReadyLine(2);
  ASSERT_EQ(again.rfind("COM1 -> /dev/", 0), 0u) << "registered again: '" << again << "'";
  // The link target must equal the device named in the new ready line; the +4 skips " -> ".
  EXPECT_EQ(fs::read_symlink(Com(1)).string(), again.substr(again.find(" -> ") + 4));
  TesterPort port(Com(1));
  port.Send("B");
  const std::string state = port.ReadUntil(kGreenOk);
  // U earlier marked memory at 100%. B after the replug must still show it.
  EXPECT_TRUE(Contains(state, "100 %")) << "the unit kept its memory mark across the replug: " << state;
  EXPECT_EQ(sim->Stop(), 0);
  // Only a link pointing to this simulator's device is removed; another test covers a replaced
  // link.
  EXPECT_FALSE(fs::exists(Com(1))) << "its link is removed at the end";
}

TEST_F(Zev3Sim, TranscriptRecordsBothDirections) {
  const fs::path file = temp_ / "transcript.txt";
  auto sim = StartReady({"--transcript", file.string()});
  std::string received;
  {
    TesterPort port(Com(1));
    port.Send("H");
    received = port.ReadUntil(" H  Tato napoveda\r\n");
    port.Send("zB");
    // The read must end exactly where the output ends, colour switch and CR LF included. Otherwise
    // tx would hold bytes that received lacks.
    received += port.ReadUntil(kGreenOk + "\x1b[0;1;33;44m\r\n");
  }
  // The transcript is parsed only after the simulator has stopped.
  ASSERT_EQ(sim->Stop(), 0);

  const ParsedTranscript transcript = ParseTranscript(file);
  EXPECT_TRUE(transcript.wellFormed);
  EXPECT_TRUE(transcript.timesAscending);
  EXPECT_EQ(transcript.rx, "HzB");
  EXPECT_EQ(transcript.tx, received);
  std::string events;
  // Events are joined with '|' so their order can be checked as one substring: the port opened
  // before the line settings were logged.
  for (const std::string& event : transcript.events) events += event + "|";
  EXPECT_TRUE(Contains(events, "port opened|line 9600 8N2 (matches the unit)|")) << events;
}

class StopSignal : public Zev3Sim, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignal, RemovesTheLinkAndExitsCleanly) {
  // Start without reading the ready line; Device() supplies the path for the link check.
  auto sim = Start();
  const std::string device = sim->Device();
  ASSERT_FALSE(device.empty());
  EXPECT_EQ(fs::read_symlink(Com(1)), device);
  // Each parameter signal must give exit status 0. Stderr is printed if it does not.
  EXPECT_EQ(sim->Stop(GetParam()), 0) << sim->ErrorOutput();
  // symlink_status also finds a dangling link, so any link left behind fails the check.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Com(1))));
}

INSTANTIATE_TEST_SUITE_P(Sim, StopSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT"); });

// The link is replaced with one to /dev/null. On stop the simulator leaves it, since it no longer
// points to its own device.
TEST_F(Zev3Sim, LeavesALinkThatNoLongerPointsToIt) {
  auto sim = StartReady();
  fs::remove(Com(1));
  fs::create_symlink("/dev/null", Com(1));
  EXPECT_EQ(sim->Stop(), 0);
  EXPECT_EQ(fs::read_symlink(Com(1)), "/dev/null");
}

TEST_F(Zev3Sim, SecondSimulatorOnTheSameNumberIsRefused) {
  auto first = Start();
  const std::string device = first->Device();
  auto second = Start();
  // Exit code 4 marks a number already registered; the second process exits and the first keeps
  // running.
  EXPECT_EQ(second->WaitExit(), 4);
  EXPECT_TRUE(Contains(second->ErrorOutput(), "COM1 is already registered"));
  EXPECT_EQ(fs::read_symlink(Com(1)), device) << "the first registration stands";
  TesterPort port(Com(1));
  port.Send("H");
  EXPECT_TRUE(Contains(port.ReadUntil("=== H: Napoveda ==="), "=== H: Napoveda ==="));
}

TEST_F(Zev3Sim, TwoSimulatorsRunSideBySide) {
  auto first = StartReady({"--com", "1"});
  // COM2 runs without a jumper, so its help answer is the refusal while COM1 answers normally.
  auto second = Start({"--com", "2", "--no-jumper"});
  EXPECT_EQ(second->ReadyLine().rfind("COM2 -> /dev/", 0), 0u);
  TesterPort one(Com(1));
  TesterPort two(Com(2));
  one.Send("H");
  two.Send("H");
  EXPECT_TRUE(Contains(one.ReadUntil("=== H: Napoveda ==="), "=== H: Napoveda ==="));
  EXPECT_TRUE(Contains(two.ReadUntil("nelze provest"), "Propojka F neni zapojena"));
}

TEST_F(Zev3Sim, ReplacesAStaleLink) {
  // The folder must exist before the stale link can be placed in it.
  fs::create_directories(ports_);
  // The stale link points to a device that does not exist; the simulator must overwrite it.
  fs::create_symlink("/dev/pts/no-such-device", Com(1));
  auto sim = Start();
  const std::string device = sim->Device();
  ASSERT_FALSE(device.empty()) << sim->ErrorOutput();
  EXPECT_EQ(fs::read_symlink(Com(1)), device);
}

TEST_F(Zev3Sim, UsesTheTestersPortFolderVariableByDefault) {
  const fs::path folder = temp_ / "from-env";
  // No --ports-dir is given, so the folder comes from the environment passed as the second
  // argument.
  SimProcess sim({"--fast"}, {"VOMBLIK7_PORTS_DIR=" + folder.string()});
  const std::string device = sim.Device();
  ASSERT_FALSE(device.empty()) << sim.ErrorOutput();
  EXPECT_EQ(fs::read_symlink(folder / "COM1"), device);
}

// An empty VOMBLIK7_PORTS_DIR counts as unset for the program as for the
// tester: the simulator registers in the configuration folder, where the
// tester's port map finds it by its number.
TEST_F(Zev3Sim, AnEmptyPortFolderVariableRegistersWhereTheTesterLooks) {
  test::ScopedEnv ports("VOMBLIK7_PORTS_DIR", "");
  // Unsetting XDG_CONFIG_HOME makes the configuration folder fall back to HOME/.config. HOME
  // points into the temporary folder.
  test::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  test::ScopedEnv home("HOME", temp_ / "home");
  SimProcess sim({"--fast", "--com", "3"});
  const std::string device = sim.Device();
  ASSERT_FALSE(device.empty()) << sim.ErrorOutput();
  EXPECT_EQ(fs::read_symlink(temp_ / "home/.config/vomblik7/ports/COM3"), device);
  // The tester's port map must resolve COM3 to the same device. canonical() removes link and path
  // differences.
  const std::optional<std::string> opened = ResolveComNumber(3);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(fs::canonical(*opened), fs::canonical(device));
}

TEST_F(Zev3Sim, ReportsAPortFolderItCannotWrite) {
  std::ofstream(temp_ / "plain-file") << "x";
  // A plain file in the path makes folder creation fail; exit code 3 marks this.
  SimProcess sim({"--ports-dir", temp_ / "plain-file/ports"});
  EXPECT_EQ(sim.WaitExit(), 3);
  EXPECT_TRUE(Contains(sim.ErrorOutput(), "cannot create the port folder"));
}

class BadCommandLine : public Zev3Sim, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(BadCommandLine, PrintsUsageAndExitsWithTwo) {
  // --ports-dir comes first so a wrongly accepted argument would register there. The last check
  // would then see the folder.
  std::vector<std::string> args{"--ports-dir", ports_.string()};
  args.insert(args.end(), GetParam().begin(), GetParam().end());
  SimProcess sim(args);
  EXPECT_EQ(sim.WaitExit(), 2);
  EXPECT_TRUE(Contains(sim.ErrorOutput(), "usage: zev3sim"));
  EXPECT_FALSE(fs::exists(ports_)) << "nothing registered";
}

// --com 0 is rejected, --fault takes "memory" but not "ram", and --verbose is refused. Each must
// exit with 2.
INSTANTIATE_TEST_SUITE_P(Sim, BadCommandLine,
                         ::testing::Values(std::vector<std::string>{"--com", "0"},
                                           std::vector<std::string>{"--fault", "ram"},
                                           std::vector<std::string>{"--verbose"}),
                         [](const auto& info) {
                           std::string name;
                           for (const std::string& arg : info.param) {
                             // Non-alphanumeric characters become '_' in the test name, for
                             // example {"--com", "0"} gives __com0.
                             for (char c : arg) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace vk::sim
