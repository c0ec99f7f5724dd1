/*
 * Keeps a table of named byte spans that stands in for Windows resources, with use counters and
 * faults that can be switched on. A handle is a pointer to an entry. LoadResource must succeed
 * before LockResource, because a lock needs at least one outstanding load; FreeResource and
 * UnlockResource count back down, never below zero. Every call takes the one registry mutex.
 * Unregistering only marks an entry absent, so old handles keep pointing at live memory.
 */
#include "platform/resources.h"

#include <map>
#include <memory>
#include <mutex>

namespace vk::platform {

// present is false after UnregisterResource; loads and locks count outstanding calls and are
// reported by GetResourceUsage.
struct ResourceEntry {
  bool present = true;
  std::span<const std::uint8_t> bytes;
  ResourceFaults faults;
  int loads = 0;
  int locks = 0;
};

namespace {

// Entries are never removed, so a handle stays valid for the whole run. The
// registry is built on first use because the generated tables register
// themselves during static initialisation.
struct Registry {
  std::mutex lock;
  // std::less<> makes the map transparent, so find takes a string_view without building a
  // std::string.
  std::map<std::string, std::unique_ptr<ResourceEntry>, std::less<>> entries;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterResource(std::string name, std::span<const std::uint8_t> bytes,
                      ResourceFaults faults) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  // operator[] makes an empty slot for a new name. A name registered again keeps its entry and its
  // counts, so existing handles see the new bytes.
  auto& entry = registry.entries[std::move(name)];
  if (!entry) entry = std::make_unique<ResourceEntry>();
  entry->present = true;
  entry->bytes = bytes;
  entry->faults = faults;
}

void UnregisterResource(std::string_view name) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  auto it = registry.entries.find(name);
  if (it == registry.entries.end()) return;
  it->second->present = false;
  it->second->bytes = {};
}

bool SetResourceFaults(std::string_view name, ResourceFaults faults) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  auto it = registry.entries.find(name);
  if (it == registry.entries.end()) return false;
  it->second->faults = faults;
  return true;
}

std::optional<std::span<const std::uint8_t>> FindResource(std::string_view name) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  auto it = registry.entries.find(name);
  if (it == registry.entries.end() || !it->second->present) return std::nullopt;
  return it->second->bytes;
}

HResource FindResourceHandle(std::string_view name) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  auto it = registry.entries.find(name);
  // The raw pointer outlives the lock. It stays valid because entries are never erased and
  // unique_ptr keeps each one at a fixed address as the map grows.
  return it == registry.entries.end() || !it->second->present ? nullptr : it->second.get();
}

bool LoadResource(HResource resource) {
  if (resource == nullptr) return false;
  std::lock_guard guard(TheRegistry().lock);
  // A handle taken before UnregisterResource fails here, and loadFails makes the load fail without
  // being counted.
  if (!resource->present || resource->faults.loadFails) return false;
  ++resource->loads;
  return true;
}

void FreeResource(HResource resource) {
  if (resource == nullptr) return;
  std::lock_guard guard(TheRegistry().lock);
  // Clamped at zero, so an extra FreeResource cannot drive the count negative.
  if (resource->loads > 0) --resource->loads;
}

std::optional<std::span<const std::uint8_t>> LockResource(HResource resource) {
  if (resource == nullptr) return std::nullopt;
  std::lock_guard guard(TheRegistry().lock);
  // Locking fails unless a LoadResource is outstanding (loads above zero).
  if (!resource->present || resource->faults.lockFails || resource->loads == 0) return std::nullopt;
  ++resource->locks;
  return resource->bytes;
}

void UnlockResource(HResource resource) {
  if (resource == nullptr) return;
  std::lock_guard guard(TheRegistry().lock);
  if (resource->locks > 0) --resource->locks;
}

ResourceUsage GetResourceUsage(std::string_view name) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  auto it = registry.entries.find(name);
  // An unknown name gives a default ResourceUsage.
  if (it == registry.entries.end()) return {};
  return {it->second->loads, it->second->locks};
}

}  // namespace vk::platform
