#include "dispatcher/port_map.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

namespace vk {
namespace {

namespace fs = std::filesystem;

}  // namespace

std::optional<int> ParsePortNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 5 || digits.front() == '0') return std::nullopt;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n > kMaxComNumber) return std::nullopt;
  return n;
}

namespace {

// The COM<n> entries of a folder, as pins.
std::vector<PortMapEntry> ReadPinFolder(const std::string& dir) {
  std::vector<PortMapEntry> pins;
  if (dir.empty()) return pins;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind("COM", 0) != 0) continue;
    if (auto n = ParsePortNumber(std::string_view(name).substr(3))) {
      pins.push_back({*n, it->path().string(), true});
    }
  }
  std::sort(pins.begin(), pins.end(),
            [](const PortMapEntry& a, const PortMapEntry& b) { return a.number < b.number; });
  return pins;
}

// The file a path finally names, or the path itself when it cannot be resolved.
std::string RealPath(const std::string& path) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  return ec ? path : real.string();
}

// Device name prefixes, in the numbering order of their group.
constexpr std::array<std::string_view, 6> kBuiltInPrefixes = {"ttyS",    "ttyAMA", "ttymxc",
                                                             "ttySAC",  "ttyO",   "ttyTHS"};
constexpr std::array<std::string_view, 4> kAddOnPrefixes = {"ttyUSB", "ttyACM", "ttyXRUSB",
                                                           "rfcomm"};

struct Candidate {
  int group = 0;        // 1 built-in UART, 2 stable by-id name, 3 other add-on
  std::size_t kind = 0;  // index of the prefix within its group
  int index = 0;        // the number after the prefix
  std::string sortName;  // the by-id name for group 2
  std::string path;
  std::string real;
};

// Splits "ttyUSB12" into the position of its prefix in the list and 12.
template <std::size_t N>
std::optional<std::pair<std::size_t, int>> MatchDeviceName(
    const std::string& name, const std::array<std::string_view, N>& prefixes) {
  // Longest prefix first: "ttySAC0" must not count as "ttyS".
  std::optional<std::pair<std::size_t, int>> best;
  std::size_t bestLen = 0;
  for (std::size_t i = 0; i < N; ++i) {
    std::string_view p = prefixes[i];
    if (name.size() <= p.size() || name.compare(0, p.size(), p) != 0 || p.size() <= bestLen) continue;
    std::string_view digits = std::string_view(name).substr(p.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    if (digits.size() > 6) continue;
    best = std::pair{i, std::stoi(std::string(digits))};
    bestLen = p.size();
  }
  return best;
}

std::optional<std::string> ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

// Among ttyS*, the kernel creates a node for every possible port; only those
// whose driver found a UART are real. The sysfs "type" attribute says so
// without opening the device; without sysfs the driver is asked directly.
bool IsRealUart(const PortMapSources& src, const std::string& name, const std::string& path) {
  if (auto type = ReadFirstLine(src.sysClassTtyDir + "/" + name + "/type")) {
    return !type->empty() && *type != "0";
  }
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct info{};
  bool uart = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  ::close(fd);
  return uart;
}

std::vector<Candidate> DiscoverDevices(const PortMapSources& src) {
  std::vector<Candidate> found;
  std::error_code ec;
  for (fs::directory_iterator it(src.devDir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::string path = it->path().string();
    if (auto m = MatchDeviceName(name, kBuiltInPrefixes)) {
      if (m->first == 0 && !IsRealUart(src, name, path)) continue;
      found.push_back({1, m->first, m->second, {}, path, RealPath(path)});
    } else if (auto m2 = MatchDeviceName(name, kAddOnPrefixes)) {
      found.push_back({3, m2->first, m2->second, {}, path, RealPath(path)});
    }
  }
  // A stable name moves an add-on device into group 2 under that name.
  std::string byId = src.devDir + "/serial/by-id";
  for (fs::directory_iterator it(byId, ec), end; !ec && it != end; it.increment(ec)) {
    std::string real = RealPath(it->path().string());
    for (Candidate& c : found) {
      if (c.group >= 2 && c.real == real &&
          (c.sortName.empty() || it->path().filename().string() < c.sortName)) {
        c.group = 2;
        c.sortName = it->path().filename().string();
        c.path = it->path().string();
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    if (a.group != b.group) return a.group < b.group;
    if (a.group == 2) return a.sortName < b.sortName;
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.index < b.index;
  });
  return found;
}

}  // namespace

PortMapSources PortMapSources::FromEnvironment(const platform::ConfigEnvironment& env) {
  PortMapSources src;
  platform::PortsFolder folder = platform::ResolvePortsFolder(env);
  if (folder.wholeMap) {
    src.portsDir = std::move(folder.path);
  } else {
    src.pinDir = std::move(folder.path);
  }
  return src;
}

PortMapSources PortMapSources::FromEnvironment() {
  return FromEnvironment(platform::ConfigEnvironment::FromProcess());
}

std::optional<int> ParseComName(std::string_view name) {
  constexpr std::string_view kDevicePrefix = "\\\\.\\";
  if (name.substr(0, kDevicePrefix.size()) == kDevicePrefix) name.remove_prefix(kDevicePrefix.size());
  if (name.substr(0, 3) != "COM") return std::nullopt;
  return ParsePortNumber(name.substr(3));
}

std::vector<PortMapEntry> BuildPortMap(const PortMapSources& src) {
  if (src.portsDir) return ReadPinFolder(*src.portsDir);

  std::vector<PortMapEntry> map = ReadPinFolder(src.pinDir);
  std::set<int> taken;
  std::set<std::string> reached;
  for (const PortMapEntry& pin : map) {
    taken.insert(pin.number);
    reached.insert(RealPath(pin.path));
  }
  int next = 1;
  for (const Candidate& c : DiscoverDevices(src)) {
    if (!reached.insert(c.real).second) continue;
    while (next <= kMaxAutoComNumber && taken.count(next) != 0) ++next;
    if (next > kMaxAutoComNumber) break;
    map.push_back({next, c.path, false});
    taken.insert(next);
  }
  std::sort(map.begin(), map.end(),
            [](const PortMapEntry& a, const PortMapEntry& b) { return a.number < b.number; });
  return map;
}

std::optional<std::string> ResolveComNumber(int n, const PortMapSources& src) {
  if (n < 1 || n > kMaxComNumber) return std::nullopt;
  if (src.portsDir) {
    // The one entry that can match; no folder scan needed.
    std::string path = *src.portsDir + "/COM" + std::to_string(n);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return std::nullopt;
    return path;
  }
  for (const PortMapEntry& e : BuildPortMap(src)) {
    if (e.number == n) return e.path;
  }
  return std::nullopt;
}

std::optional<std::string> ResolveComNumber(int n) {
  return ResolveComNumber(n, PortMapSources::FromEnvironment());
}

}  // namespace vk
