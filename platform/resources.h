#pragma once
// Named raw-data resources compiled into the program (the string tables).
// The generated tables register themselves before main(); a test may register
// a table of its own (for example a damaged one) under another name.
//
// A reader goes through the same steps as with the platform's resources:
// find the resource by name, load it (held for as long as the table is open),
// lock it to get at its bytes, unlock when done, free it when closing. Loading
// and locking cannot fail for bytes compiled into the program; a resource can
// be registered with faults so tests reach the readers' failure paths.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vk::platform {

// Failures a registered resource reproduces on purpose.
struct ResourceFaults {
  bool loadFails = false;  // LoadResource refuses
  bool lockFails = false;  // LockResource refuses
};

// Registers a resource, or replaces the bytes and faults of the one of that
// name (handles found earlier stay valid and see the new bytes). The bytes
// must outlive every lookup.
void RegisterResource(std::string name, std::span<const std::uint8_t> bytes,
                      ResourceFaults faults = {});

// Removes the resource of that name: it is no longer found, and a handle
// found earlier can no longer be loaded or locked.
void UnregisterResource(std::string_view name);

// Changes the faults of a registered resource; false when there is none.
bool SetResourceFaults(std::string_view name, ResourceFaults faults);

// The bytes of the resource of that name, or nothing when there is none.
std::optional<std::span<const std::uint8_t>> FindResource(std::string_view name);

// Handle of a registered resource; valid for the whole run.
struct ResourceEntry;
using HResource = ResourceEntry*;

// The handle of the resource of that name, or nullptr.
HResource FindResourceHandle(std::string_view name);
// Loads the resource; false when it cannot be loaded.
bool LoadResource(HResource resource);
// Frees a loaded resource.
void FreeResource(HResource resource);
// Maps the resource's bytes; nothing when it cannot be locked. Every
// successful lock is paired with one UnlockResource.
std::optional<std::span<const std::uint8_t>> LockResource(HResource resource);
void UnlockResource(HResource resource);

// How many loads and locks of the resource are outstanding (for checking that
// readers release what they take).
struct ResourceUsage {
  int loads = 0;
  int locks = 0;
};
ResourceUsage GetResourceUsage(std::string_view name);

}  // namespace vk::platform
