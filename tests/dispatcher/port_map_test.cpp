// The port map: COM numbers from VOMBLIK7_PORTS_DIR, from pins and from the
// devices present, over a fake /dev and /sys tree.

#include "dispatcher/port_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/pty_pair.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

// One table row: the text handed to ParseComName and the number it should give, or nullopt where
// the name must be rejected.
struct ComNameRow {
  const char* text;
  std::optional<int> number;
};

class ParseComNameTest : public ::testing::TestWithParam<ComNameRow> {};

TEST_P(ParseComNameTest, GivesTheNumberOrNothing) {
  EXPECT_EQ(ParseComName(GetParam().text), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ParseComNameTest,
    ::testing::Values(ComNameRow{"\\\\.\\COM1", 1}, ComNameRow{"\\\\.\\COM12", 12},
                      ComNameRow{"COM50", 50}, ComNameRow{"COM65535", 65535},
                      ComNameRow{"COM65536", std::nullopt}, ComNameRow{"COM0", std::nullopt},
                      ComNameRow{"COM07", std::nullopt}, ComNameRow{"COM", std::nullopt},
                      ComNameRow{"COM1x", std::nullopt}, ComNameRow{"com1", std::nullopt},
                      ComNameRow{"\\\\.\\LPT1", std::nullopt}, ComNameRow{"COM-1", std::nullopt},
                      ComNameRow{"", std::nullopt}),
    [](const ::testing::TestParamInfo<ComNameRow>& info) {
      // Builds a test name from the row text: each character that is not a letter or digit becomes
      // an underscore, so \\.\COM1 becomes ____COM1. The row index is appended, giving ____COM1_0.
      std::string name;
      for (const char* p = info.param.text; *p; ++p) {
        // The cast to unsigned char keeps isalnum defined for any byte value of char.
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      // The empty row has no characters to keep, so it gets the fixed name "empty", because a
      // parameterised test name must not be empty.
      return name.empty() ? std::string("empty") : name + "_" + std::to_string(info.index);
    });

// A fake machine: /dev, /sys/class/tty and a pin folder in one temp tree.
class FakeMachine {
 public:
  // All three folders exist from the start, so a test can add devices, by-id links and pins in any
  // order before building the map.
  FakeMachine() {
    fs::create_directories(dev());
    fs::create_directories(sys());
    fs::create_directories(pins());
  }
  std::string dev() const { return root_ / "dev"; }
  std::string sys() const { return root_ / "sys/class/tty"; }
  std::string pins() const { return root_ / "pins"; }

  // A device node stand-in; uartType given for ttyS* sets the sysfs "type".
  void Device(const std::string& name, std::optional<int> uartType = std::nullopt) {
    // Creates a one-byte regular file under dev() with the device's name.
    std::ofstream(dev() + "/" + name).put('\0');
    if (uartType) {
      // The sysfs type file exists only when uartType is given. Test 200 relies on it: ttyS1 with
      // type 0 is left out and ttyS0 with type 4 is numbered.
      fs::create_directories(sys() + "/" + name);
      std::ofstream(sys() + "/" + name + "/type") << *uartType << "\n";
    }
  }
  void ById(const std::string& name, const std::string& device) {
    fs::create_directories(dev() + "/serial/by-id");
    // The relative target ../../ttyUSB0, seen from dev/serial/by-id, points back to dev/ttyUSB0.
    fs::create_symlink("../../" + device, dev() + "/serial/by-id/" + name);
  }
  void Pin(int n, const std::string& target) {
    // The target is not checked here: test 220 pins COM3 to a node that does not exist.
    fs::create_symlink(target, pins() + "/COM" + std::to_string(n));
  }
  // portsDir stays unset, so the map is built from pins and present devices; test 247 sets it to
  // switch to the other source.
  PortMapSources Sources() const {
    PortMapSources s;
    s.pinDir = pins();
    s.devDir = dev();
    s.sysClassTtyDir = sys();
    return s;
  }

 private:
  test::TempDir root_;
};

// Reduces each entry to its number and file name, so expectations do not depend on the temporary
// root. A pinned entry shows the pin's own name, such as COM1.
std::vector<std::pair<int, std::string>> NumbersAndNames(const std::vector<PortMapEntry>& map) {
  std::vector<std::pair<int, std::string>> out;
  for (const auto& e : map) out.emplace_back(e.number, fs::path(e.path).filename().string());
  return out;
}

// Expected order: ttyS ports with a UART type, in numeric order (0, 2, 10), then ttySAC0. Next
// come adapters with a by-id name, sorted by that name (Arduino before FTDI), then adapters
// without one (ttyUSB1). ttyUSB0 and ttyACM0 appear only under their by-id names, while ttyS1 and
// tty5 get no number.
TEST(PortMapTest, NumbersUartsThenStableNamesThenOtherAdapters) {
  FakeMachine m;
  m.Device("ttyS0", 4);   // a 16550A
  m.Device("ttyS1", 0);   // a node without hardware
  m.Device("ttyS10", 4);  // numeric, not text, order
  m.Device("ttyS2", 4);
  m.Device("ttyUSB0");
  m.Device("ttyUSB1");
  m.Device("ttyACM0");
  m.Device("tty5");        // a virtual console: not a serial port
  m.Device("ttySAC0");     // a built-in UART of another family, after all ttyS
  m.ById("usb-FTDI_B-if00-port0", "ttyUSB0");
  m.ById("usb-Arduino_A-if00", "ttyACM0");

  using V = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(NumbersAndNames(BuildPortMap(m.Sources())),
            (V{{1, "ttyS0"}, {2, "ttyS2"}, {3, "ttyS10"}, {4, "ttySAC0"},
               {5, "usb-Arduino_A-if00"}, {6, "usb-FTDI_B-if00-port0"}, {7, "ttyUSB1"}}));
}

// COM1 is pinned to ttyUSB1's by-id link, so ttyUSB1 gets no second number. COM3 is pinned to an
// absent node but is still listed, which keeps 3 taken, so automatic numbering fills 2 with ttyS0
// and 4 with ttyUSB0.
TEST(PortMapTest, PinsKeepTheirNumbersAndTheirDeviceIsNotNumberedAgain) {
  FakeMachine m;
  m.Device("ttyS0", 4);
  m.Device("ttyUSB0");
  m.Device("ttyUSB1");
  m.ById("usb-FTDI_X-if00-port0", "ttyUSB1");
  m.Pin(1, m.dev() + "/serial/by-id/usb-FTDI_X-if00-port0");
  m.Pin(3, m.dev() + "/ttyUSB7");  // pinned but absent: 3 stays reserved

  auto map = BuildPortMap(m.Sources());
  using V = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(NumbersAndNames(map), (V{{1, "COM1"}, {2, "ttyS0"}, {3, "COM3"}, {4, "ttyUSB0"}}));
  EXPECT_TRUE(map[0].pinned);
  EXPECT_FALSE(map[1].pinned);
  // ttyUSB0 has no by-id link here, so its number resolves to the plain device path; 5 was never
  // assigned.
  EXPECT_EQ(ResolveComNumber(4, m.Sources()), m.dev() + "/ttyUSB0");
  EXPECT_EQ(ResolveComNumber(5, m.Sources()), std::nullopt);
}

// 55 adapters, numbered in numeric order: ttyUSB0 to ttyUSB49 get 1 to 50 and the last five get no
// entry.
TEST(PortMapTest, AutomaticNumbersStopAtFifty) {
  FakeMachine m;
  for (int i = 0; i < 55; ++i) m.Device("ttyUSB" + std::to_string(i));
  auto map = BuildPortMap(m.Sources());
  ASSERT_EQ(map.size(), 50u);
  EXPECT_EQ(map.back().number, 50);
  EXPECT_EQ(fs::path(map.back().path).filename(), "ttyUSB49");
}

// With portsDir set, the fake machine's own devices are ignored. Only canonical COM entries of
// that folder count, listed by number, and a dangling link still counts.
TEST(PortMapTest, PortsDirIsTheOnlySourceWhenSet) {
  FakeMachine m;
  m.Device("ttyS0", 4);
  m.Device("ttyUSB0");
  test::TempDir ports;
  fs::create_symlink(m.dev() + "/ttyUSB0", ports / "COM12");
  fs::create_symlink(m.dev() + "/gone", ports / "COM3");  // dangling: still the entry
  std::ofstream(ports / "COM07").put('x');                // not a canonical name
  std::ofstream(ports / "README").put('x');

  PortMapSources s = m.Sources();
  s.portsDir = ports.path();
  using V = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(NumbersAndNames(BuildPortMap(s)), (V{{3, "COM3"}, {12, "COM12"}}));
  // The result is the entry inside the ports folder, not the device it links to.
  EXPECT_EQ(ResolveComNumber(12, s), ports / "COM12");
  EXPECT_EQ(ResolveComNumber(1, s), std::nullopt);
  EXPECT_EQ(ResolveComNumber(7, s), std::nullopt);
  EXPECT_EQ(ResolveComNumber(0, s), std::nullopt);
}

// pinDir is XDG_CONFIG_HOME/vomblik7/ports; with XDG_CONFIG_HOME unset it is
// HOME/.config/vomblik7/ports.
TEST(PortMapTest, EnvironmentPicksPortsDirThenXdgThenHome) {
  {
    test::ScopedEnv ports("VOMBLIK7_PORTS_DIR", "/some/where");
    EXPECT_EQ(PortMapSources::FromEnvironment().portsDir, "/some/where");
  }
  test::ScopedEnv noPorts("VOMBLIK7_PORTS_DIR", std::nullopt);
  {
    // Set but empty counts as unset: the pins of the configuration folder,
    // not an empty map.
    test::ScopedEnv emptyPorts("VOMBLIK7_PORTS_DIR", "");
    test::ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    PortMapSources s = PortMapSources::FromEnvironment();
    EXPECT_FALSE(s.portsDir.has_value());
    EXPECT_EQ(s.pinDir, "/cfg/vomblik7/ports");
  }
  {
    test::ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    PortMapSources s = PortMapSources::FromEnvironment();
    EXPECT_FALSE(s.portsDir.has_value());
    EXPECT_EQ(s.pinDir, "/cfg/vomblik7/ports");
  }
  test::ScopedEnv noXdg("XDG_CONFIG_HOME", std::nullopt);
  test::ScopedEnv home("HOME", "/home/op");
  EXPECT_EQ(PortMapSources::FromEnvironment().pinDir, "/home/op/.config/vomblik7/ports");
}

// Both sides are made canonical, because the resolved path is a COM entry that links to the slave
// rather than the slave path itself.
TEST(PortMapTest, PseudoTerminalReachedThroughPortsDir) {
  test::PtyPort port(9);
  auto path = ResolveComNumber(9);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(fs::canonical(*path), fs::canonical(port.pty().slavePath()));
}

}  // namespace
}  // namespace vk
