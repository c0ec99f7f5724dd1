// The unit's serial adapter as the tester's machine sees it: a pseudo-terminal
// registered as port COM<n> in a port-map folder.
//
// Pulling the adapter out closes the pseudo-terminal's master, so a tester
// that holds the port open sees its device vanish (a hang-up, as when a USB
// adapter is pulled), and removes the COM<n> link, so the port is gone from
// the port list. Plugging it in again makes a new pseudo-terminal, as a
// re-plugged adapter gets a new device node, and registers it under the same
// number.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "sim/port_link.h"
#include "sim/pty.h"

namespace vk::sim {

class Adapter {
 public:
  // Plugs the adapter in. Throws std::system_error (no pseudo-terminal) or
  // PortLinkError (the folder or the number).
  Adapter(std::filesystem::path folder, int number);

  // The pseudo-terminal; null while unplugged.
  PseudoTerminal* port() const { return port_.get(); }
  const PortLink* link() const { return link_.get(); }
  bool plugged() const { return port_ != nullptr; }

  // Removes the link, then closes the pseudo-terminal. Nothing when unplugged.
  void Unplug();
  // Plugs in again on the same number; throws as the constructor does, and
  // then stays unplugged. Nothing when plugged.
  void Plug();

  // "COM1 -> /dev/pts/3"; empty while unplugged.
  std::string Describe() const;

 private:
  std::filesystem::path folder_;
  int number_;
  std::unique_ptr<PseudoTerminal> port_;
  std::unique_ptr<PortLink> link_;  // after port_: removed before it closes
};

}  // namespace vk::sim
