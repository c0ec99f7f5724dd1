#pragma once
// The port map: which Linux device a port number "COM n" stands for.
//
// Principles of operation
// - The device name the port component builds stays "\\.\COM<n>"; ParseComName
//   takes the number back out of it.
// - The folders come from platform/config_folder.h, the rules the simulator
//   registers by too.
// - VOMBLIK7_PORTS_DIR set (and not empty): that folder is the whole map. An
//   entry named COM<n> (normally a symbolic link to a device) is port n;
//   nothing else counts. Tests and the simulated unit use it to stay off the
//   real devices.
// - Otherwise the entries COM<n> of the ports folder, $XDG_CONFIG_HOME/
//   vomblik7/ports/ (default ~/.config/vomblik7/ports/), pin numbers, and the
//   serial devices present get the lowest free numbers from 1 to 50 in this
//   order:
//     1. built-in UARTs: ttyS* (only those whose driver reports a UART type),
//        then ttyAMA*, ttymxc*, ttySAC*, ttyO*, ttyTHS*, each by its number;
//     2. devices with a stable name in /dev/serial/by-id, by that name
//        (the map then holds the by-id path, so a re-plugged adapter keeps
//        its number);
//     3. the rest: ttyUSB*, ttyACM*, ttyXRUSB*, rfcomm*, each by its number.
//   A device already reached through a pin is not numbered again. A pin
//   whose device is absent keeps its number reserved (the port is missing).
// - Entry names are exact: "COM" and a decimal number without leading zeros,
//   1 to 65535. Automatic numbers stop at 50; pins may use any number.
// - Nothing is cached: every lookup reads the folders afresh, so plugged and
//   pulled adapters are seen at the next probe.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/config_folder.h"

namespace vk {

inline constexpr int kMaxAutoComNumber = 50;
inline constexpr int kMaxComNumber = 65535;

// Where the map is read from. FromEnvironment() is what the program uses;
// tests point the folders at a temporary tree.
struct PortMapSources {
  std::optional<std::string> portsDir;  // VOMBLIK7_PORTS_DIR: when set, the only source
  std::string pinDir;                   // pinned numbers (empty: none)
  std::string devDir = "/dev";
  std::string sysClassTtyDir = "/sys/class/tty";

  static PortMapSources FromEnvironment(const platform::ConfigEnvironment& env);
  static PortMapSources FromEnvironment();  // the process environment
};

struct PortMapEntry {
  int number = 0;
  std::string path;     // what to open: the entry itself for a pin, else the device
  bool pinned = false;  // from VOMBLIK7_PORTS_DIR or the pin folder
  bool operator==(const PortMapEntry&) const = default;
};

// A port number written in decimal, without sign or leading zeros:
// 1..kMaxComNumber, nothing for any other text.
std::optional<int> ParsePortNumber(std::string_view digits);

// "\\.\COM12" or "COM12" -> 12; nothing for any other text, for 0, for
// leading zeros and for numbers above kMaxComNumber.
std::optional<int> ParseComName(std::string_view name);

// The whole map, ascending by number.
std::vector<PortMapEntry> BuildPortMap(const PortMapSources& sources);

// The path to open for port n, or nothing when no entry has that number.
std::optional<std::string> ResolveComNumber(int n, const PortMapSources& sources);
std::optional<std::string> ResolveComNumber(int n);  // from the environment

}  // namespace vk
