#pragma once
// The port probe: which port numbers exist on this machine.

#include <string>

namespace vk {

// The numbers a port list probes: 1 to 50.
inline constexpr int kFirstProbedPort = 1;
inline constexpr int kLastProbedPort = 50;

// The device name of port n: "\\.\COM" followed by n in decimal.
std::string FormatComName(int n);

// Whether port n exists: it opens (and is closed again at once), or it is
// there but cannot be opened by us, because another program holds it or the
// user lacks the permission. Nothing is configured, read or sent; no device
// stays open and no dispatcher stays behind, whatever happens.
bool ProbePort(int n);

}  // namespace vk
