#pragma once
// Where the program's own files live: the configuration folder (the key map
// and other files given by a bare name) and the ports folder. The tester's
// port map, the simulator's registration and the profile functions all ask
// here, so a port the simulator registers is the port the tester opens.
//
// Principles of operation
// - VOMBLIK7_PORTS_DIR set and not empty: that folder is the whole port map.
//   A relative name counts from the working directory. Set but empty counts
//   as unset.
// - The configuration folder is $XDG_CONFIG_HOME/vomblik7 when
//   XDG_CONFIG_HOME is an absolute path; an empty or relative value is
//   ignored, as the XDG base directory rules say. Otherwise it is
//   $HOME/.config/vomblik7.
// - HOME unset, empty or relative: the account's home from the password
//   database stands in for it (the same folder a login shell would give).
//   When that gives no absolute path either, there is no configuration
//   folder: the result is empty, the port map has no pins, bare profile names
//   cannot be placed and the simulator needs --ports-dir.
// - Without VOMBLIK7_PORTS_DIR the ports folder is <configuration>/ports; its
//   entries pin numbers ahead of the devices found.
// - Trailing slashes are dropped, so the same environment always gives the
//   same spelling. Nothing is cached: every call reads the environment anew.

#include <optional>
#include <string>

namespace vk::platform {

// The inputs of the rules above, as values, so that tests can state them.
struct ConfigEnvironment {
  std::optional<std::string> portsDir;       // VOMBLIK7_PORTS_DIR
  std::optional<std::string> xdgConfigHome;  // XDG_CONFIG_HOME
  std::optional<std::string> home;           // HOME
  // The home folder the password database gives the user. FromProcess looks
  // it up only when HOME is no absolute path, the only case that uses it.
  std::optional<std::string> accountHome;

  static ConfigEnvironment FromProcess();
};

// The configuration folder, or empty when no home can be found.
std::string ConfigDirectory(const ConfigEnvironment& env);
std::string ConfigDirectory();  // from the process environment

struct PortsFolder {
  std::string path;  // empty: none (no configuration folder)
  // True for VOMBLIK7_PORTS_DIR: its entries are the only ports. Otherwise
  // its entries pin numbers and the devices present get the free ones.
  bool wholeMap = false;
};

PortsFolder ResolvePortsFolder(const ConfigEnvironment& env);
PortsFolder ResolvePortsFolder();  // from the process environment

}  // namespace vk::platform
