#pragma once
// Tab stop lists: a fixed number of one-byte slots holding stops in ascending
// order, 0 marking an empty slot (empty slots sort first). Horizontal stops
// are 1-based columns, vertical stops 1-based rows. Every operation leaves the
// list sorted with no stop twice.

#include <cstdint>
#include <span>

namespace vk::tabs {

// Restores the order: repeated passes of adjacent compares that swap
// out-of-order neighbours and empty the first of two equal ones, until a pass
// changes nothing.
void Sort(std::span<std::uint8_t> list);

// Adds a stop when the first slot is free (a full list ignores it); a stop
// already present stays once. Stops outside 1..255 are ignored.
void Add(std::span<std::uint8_t> list, int stop);

// Removes every slot holding the stop.
void Remove(std::span<std::uint8_t> list, int stop);

// Empties the list.
void Clear(std::span<std::uint8_t> list);

// Empties the list, then adds 8, 16, 24, ... up to the width (as many as fit).
void SetDefaults(std::span<std::uint8_t> list, int width);

// Walking up from the first slot, each stop s with start < s < limit becomes
// the result and uses up one of count; the result starts as start (so no stop
// found, or a count of 0, leaves it unchanged).
int Next(std::span<const std::uint8_t> list, int start, int count, int limit);

// Walking down from the last slot, each entry below start uses up one of
// count and, unless it is an empty slot, becomes the result; the result
// starts as start.
int Prev(std::span<const std::uint8_t> list, int start, int count);

}  // namespace vk::tabs
