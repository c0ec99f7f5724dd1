/*
 * Owns a pseudo-terminal and the PortLink built from its slave path; construction plugs, Unplug
 * releases the link before the port, and Describe names both while plugged.
 */
#include "sim/adapter.h"

namespace vk::sim {

Adapter::Adapter(std::filesystem::path folder, int number) : folder_(std::move(folder)), number_(number) { Plug(); }

void Adapter::Plug() {
  if (plugged()) return;
  auto port = std::make_unique<PseudoTerminal>(kUnitFormat);
  // The port is stored only after its link was built, so a failing link leaves port_ unset.
  link_ = std::make_unique<PortLink>(folder_, number_, port->slavePath());
  port_ = std::move(port);
}

void Adapter::Unplug() {
  link_.reset();
  port_.reset();
}

std::string Adapter::Describe() const {
  return plugged() ? "COM" + std::to_string(number_) + " -> " + port_->slavePath() : std::string();
}

}  // namespace vk::sim
