#pragma once
// Named raw-data resources compiled into the program (the string tables).
// The generated tables register themselves before main(); a test may register
// a table of its own (for example a damaged one) under another name.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vk::platform {

// The bytes of the resource of that name, or nothing when there is none.
std::optional<std::span<const std::uint8_t>> FindResource(std::string_view name);

// Registers (or replaces) a resource. The bytes must outlive every lookup.
void RegisterResource(std::string name, std::span<const std::uint8_t> bytes);

}  // namespace vk::platform
