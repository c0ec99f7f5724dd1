// The process-wide list of dispatchers. A notification carries its
// dispatcher's index in the high word of its second parameter; the receiving
// window maps it back here, under the registry's lock.

#include <memory>
#include <vector>

#include "dispatcher/dispatcher.h"
#include "dispatcher/dispatcher_registry.h"

namespace vk {

namespace {

struct Registry {
  std::vector<TApdBaseDispatcher*> slots;
};

// The lock outlives the registry so that a late lookup finds "no registry"
// instead of a destroyed lock.
platform::CriticalSection& Lock() {
  static platform::CriticalSection* lock = new platform::CriticalSection;
  return *lock;
}

std::unique_ptr<Registry>& TheRegistry() {
  static std::unique_ptr<Registry> registry;
  return registry;
}

}  // namespace

void CreateDispatcherRegistry() {
  platform::CriticalSectionLock hold(Lock());
  if (!TheRegistry()) TheRegistry() = std::make_unique<Registry>();
}

void FreeDispatcherRegistry() {
  platform::CriticalSectionLock hold(Lock());
  TheRegistry().reset();
}

bool DispatcherRegistryExists() {
  platform::CriticalSectionLock hold(Lock());
  return TheRegistry() != nullptr;
}

platform::CriticalSection& DispatcherRegistryLock() { return Lock(); }

TApdBaseDispatcher* DispatcherAt(std::int32_t index) {
  platform::CriticalSectionLock hold(Lock());
  const auto& registry = TheRegistry();
  if (!registry || index < 0 || index >= static_cast<std::int32_t>(registry->slots.size())) {
    return nullptr;
  }
  return registry->slots[static_cast<std::size_t>(index)];
}

std::int32_t DispatcherRegistrySize() {
  platform::CriticalSectionLock hold(Lock());
  return TheRegistry() ? static_cast<std::int32_t>(TheRegistry()->slots.size()) : 0;
}

SerialLayerSteps DispatcherRegistrySteps() {
  return SerialLayerSteps{CreateDispatcherRegistry, FreeDispatcherRegistry};
}

std::int32_t RegisterDispatcher(TApdBaseDispatcher* dispatcher) {
  platform::CriticalSectionLock hold(Lock());
  if (!TheRegistry()) TheRegistry() = std::make_unique<Registry>();
  auto& slots = TheRegistry()->slots;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i] == nullptr) {
      slots[i] = dispatcher;
      return static_cast<std::int32_t>(i);
    }
  }
  slots.push_back(dispatcher);
  return static_cast<std::int32_t>(slots.size() - 1);
}

void UnregisterDispatcher(TApdBaseDispatcher* dispatcher, std::int32_t index) {
  platform::CriticalSectionLock hold(Lock());
  const auto& registry = TheRegistry();
  if (!registry || index < 0 || index >= static_cast<std::int32_t>(registry->slots.size())) return;
  auto& slots = registry->slots;
  if (slots[static_cast<std::size_t>(index)] != dispatcher) return;
  slots[static_cast<std::size_t>(index)] = nullptr;
  while (!slots.empty() && slots.back() == nullptr) slots.pop_back();
}

}  // namespace vk
