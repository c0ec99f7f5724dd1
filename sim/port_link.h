#pragma once
// Registering the simulator's device as port COM<n> in a port-map folder.
//
// A port-map folder holds symbolic links named COM<n>; the tester maps port n
// to the device its link points to. The simulator creates its link on start
// and removes it on exit, but only while it still points to its own device.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/config_folder.h"
#include "sim/options.h"

namespace vk::sim {

// The folder to register in: --ports-dir when given, else the ports folder
// the tester reads in `env` (platform/config_folder.h): $VOMBLIK7_PORTS_DIR,
// or the pin folder of the configuration folder. Empty when there is none.
std::filesystem::path RegistrationFolder(const Options& options, const platform::ConfigEnvironment& env);

class PortLinkError : public std::runtime_error {
 public:
  enum class Kind { kFolder, kTaken };
  PortLinkError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

class PortLink {
 public:
  // Creates `folder` (with its parents) when missing and the link
  // folder/COM<number> -> device. A link that points to nothing (left by a
  // simulator that was killed) is replaced; a link to an existing file, or any
  // other entry of that name, means the number is taken.
  // Throws PortLinkError.
  PortLink(const std::filesystem::path& folder, int number, std::string device);
  ~PortLink();
  PortLink(const PortLink&) = delete;
  PortLink& operator=(const PortLink&) = delete;

  const std::filesystem::path& path() const { return link_; }
  // Whether a stale link was replaced on the way in.
  bool replacedStale() const { return replacedStale_; }

 private:
  std::filesystem::path link_;
  std::string device_;
  bool replacedStale_ = false;
};

}  // namespace vk::sim
