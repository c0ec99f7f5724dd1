#pragma once
// Inside the dispatcher only: entering and leaving the global registry (the
// public lookups are declared in dispatcher.h).

#include <cstdint>

namespace vk {

class TApdBaseDispatcher;

// The first empty slot, or a new one at the end; its index.
std::int32_t RegisterDispatcher(TApdBaseDispatcher* dispatcher);
// Empties the slot (if it still holds this dispatcher) and drops trailing
// empty slots.
void UnregisterDispatcher(TApdBaseDispatcher* dispatcher, std::int32_t index);

}  // namespace vk
