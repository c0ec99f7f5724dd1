/*
 * Works out the configuration and ports folders from environment values. FromProcess reads three
 * variables and asks the password database only when HOME is not absolute. ConfigDirectory and
 * ResolvePortsFolder then apply fixed rules to that snapshot, so tests can pass their own
 * ConfigEnvironment. The overloads without arguments read the process anew on each call.
 */
#include "platform/config_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vk::platform {

namespace {

std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

bool IsAbsolute(const std::optional<std::string>& path) { return path && path->starts_with('/'); }

// "/a/b//" -> "/a/b"; "/" stays "/".
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

// `base` + "/" + `name`, where a base of "/" gives "/name".
std::string Join(const std::string& base, const char* name) {
  // Example: a base of "/" and "vomblik7" give "/vomblik7", not "//vomblik7".
  return (base == "/" ? std::string() : base) + "/" + name;
}

std::optional<std::string> AccountHomeOfUser() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  // Holds the entry's strings; getpwuid_r fails with ERANGE when a record needs more, which yields
  // nullopt here.
  std::vector<char> scratch(16384);
  if (::getpwuid_r(::getuid(), &entry, scratch.data(), scratch.size(), &found) != 0 || found == nullptr ||
      entry.pw_dir == nullptr) {
    return std::nullopt;
  }
  return std::string(entry.pw_dir);
}

}  // namespace

ConfigEnvironment ConfigEnvironment::FromProcess() {
  ConfigEnvironment env{Variable("VOMBLIK7_PORTS_DIR"), Variable("XDG_CONFIG_HOME"), Variable("HOME"), {}};
  if (!IsAbsolute(env.home)) env.accountHome = AccountHomeOfUser();
  return env;
}

std::string ConfigDirectory(const ConfigEnvironment& env) {
  // Example: XDG_CONFIG_HOME "/x//" gives "/x/vomblik7".
  if (IsAbsolute(env.xdgConfigHome)) return Join(WithoutTrailingSlashes(*env.xdgConfigHome), "vomblik7");
  const std::optional<std::string>& home = IsAbsolute(env.home) ? env.home : env.accountHome;
  if (!IsAbsolute(home)) return {};
  return Join(WithoutTrailingSlashes(*home), ".config/vomblik7");
}

std::string ConfigDirectory() { return ConfigDirectory(ConfigEnvironment::FromProcess()); }

PortsFolder ResolvePortsFolder(const ConfigEnvironment& env) {
  // A relative value is used as it stands, and an empty one falls through to the configuration
  // folder.
  if (env.portsDir && !env.portsDir->empty()) return {WithoutTrailingSlashes(*env.portsDir), true};
  const std::string config = ConfigDirectory(env);
  // No configuration folder: an empty path with wholeMap false.
  if (config.empty()) return {};
  return {config + "/ports", false};
}

PortsFolder ResolvePortsFolder() { return ResolvePortsFolder(ConfigEnvironment::FromProcess()); }

}  // namespace vk::platform
