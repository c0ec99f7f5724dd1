/*
 * Registers the simulator's device in a port-map folder by creating a symbolic link COM<n> that
 * points to it, and removes that link when the PortLink is destroyed. RegistrationFolder picks the
 * folder: the --ports-dir option when set, otherwise the ports folder resolved from the
 * environment. For an existing entry with the link's name, the constructor takes one of three
 * paths. A non-link or a live link means the number is taken. A dangling link is removed and
 * replaced. Errors are thrown as PortLinkError, whose kind separates folder trouble (kFolder) from
 * a number in use (kTaken).
 */
#include "sim/port_link.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vk::sim {

namespace fs = std::filesystem;

namespace {

// Returns an empty string when the entry cannot be read as a link. The result is used in error
// messages and in the destructor's ownership check.
std::string LinkTarget(const fs::path& link) {
  std::error_code error;
  const fs::path target = fs::read_symlink(link, error);
  return error ? std::string() : target.string();
}

}  // namespace

fs::path RegistrationFolder(const Options& options, const platform::ConfigEnvironment& env) {
  if (!options.portsDir.empty()) return options.portsDir;
  return platform::ResolvePortsFolder(env).path;
}

PortLink::PortLink(const fs::path& folder, int number, std::string device)
    : link_(folder / ("COM" + std::to_string(number))), device_(std::move(device)) {
  std::error_code error;
  // The error_code overload reports failure here instead of throwing. A folder that already exists
  // is not an error.
  fs::create_directories(folder, error);
  if (error) {
    throw PortLinkError(PortLinkError::Kind::kFolder,
                        "cannot create the port folder " + folder.string() + ": " + error.message());
  }
  const std::string name = link_.filename().string();
  struct stat entry {};
  // lstat looks at the entry itself, not its target, so a dangling link is still found. When lstat
  // fails there is no entry, and the code goes straight to creating the link.
  if (lstat(link_.c_str(), &entry) == 0) {
    struct stat device {};
    if (!S_ISLNK(entry.st_mode)) {
      throw PortLinkError(PortLinkError::Kind::kTaken,
                          name + " is already taken: " + link_.string() + " exists and is not a symbolic link");
    }
    // stat follows the link. Success means the target exists, so the number belongs to a live
    // device.
    if (stat(link_.c_str(), &device) == 0) {
      throw PortLinkError(PortLinkError::Kind::kTaken, name + " is already registered: " + link_.string() + " -> " +
                                                           LinkTarget(link_) + " (remove the link if that is wrong)");
    }
    // The link points to nothing: left behind by a simulator that did not end cleanly.
    if (unlink(link_.c_str()) != 0 && errno != ENOENT) {
      throw PortLinkError(PortLinkError::Kind::kFolder,
                          "cannot replace the stale link " + link_.string() + ": " + std::strerror(errno));
    }
    replacedStale_ = true;
  }
  // symlink never overwrites an entry. If another process created the name after the checks above,
  // it fails with EEXIST, which is reported as kTaken rather than as a folder error.
  if (symlink(device_.c_str(), link_.c_str()) != 0) {
    if (errno == EEXIST) {
      throw PortLinkError(PortLinkError::Kind::kTaken, name + " was registered by another program just now: " +
                                                           link_.string() + " -> " + LinkTarget(link_));
    }
    throw PortLinkError(PortLinkError::Kind::kFolder,
                        "cannot write the link " + link_.string() + ": " + std::strerror(errno));
  }
}

PortLink::~PortLink() {
  // Someone may have re-registered the number meanwhile: leave their link alone.
  if (LinkTarget(link_) == device_) unlink(link_.c_str());
}

}  // namespace vk::sim
