/*
 * Builds the port list by probing every number from kFirstProbedPort to kLastProbedPort, and turns
 * an entry's text back into its number.
 */
#include "app/port_list.h"

#include "comport/port_probe.h"
#include "dispatcher/port_map.h"

namespace vk::app {

namespace {

constexpr std::string_view kItemPrefix = "Com ";

}  // namespace

std::string PortItemText(int n) { return std::string(kItemPrefix) + std::to_string(n); }

std::vector<std::string> ExistingPortItems() {
  std::vector<std::string> items;
  for (int n = kFirstProbedPort; n <= kLastProbedPort; ++n) {
    if (ProbePort(n)) items.push_back(PortItemText(n));
  }
  return items;
}

std::optional<int> PortNumberOfText(std::string_view text) {
  // For "Com 3", ParsePortNumber gets "3"; a number outside the probed range gives nothing.
  if (!text.starts_with(kItemPrefix)) return std::nullopt;
  const std::optional<int> n = ParsePortNumber(text.substr(kItemPrefix.size()));
  if (!n || *n < kFirstProbedPort || *n > kLastProbedPort) return std::nullopt;
  return n;
}

}  // namespace vk::app
