/*
 * Keeps fixed-size tab stop lists sorted: Add and Remove change slots and then call Sort,
 * SetDefaults writes its stops already in order, and Next and Prev only read, walking the sorted
 * slots from opposite ends.
 */
#include "terminal/commands_tabs.h"

#include <algorithm>
#include <utility>

namespace vk::tabs {

void Sort(std::span<std::uint8_t> list) {
  if (list.size() < 2) return;
  bool changed = true;
  while (changed) {
    changed = false;
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
      if (list[i] > list[i + 1]) {
        std::swap(list[i], list[i + 1]);
        changed = true;
      } else if (list[i] == list[i + 1] && list[i] != 0) {
        list[i] = 0;  // the duplicate becomes an empty slot and bubbles to the front
        changed = true;
      }
    }
  }
}

void Add(std::span<std::uint8_t> list, int stop) {
  // Only an empty first slot takes a new stop; because empty slots sort to the front, a nonzero
  // list[0] means every slot is full.
  if (list.empty() || stop < 1 || stop > 255 || list[0] != 0) return;
  list[0] = static_cast<std::uint8_t>(stop);
  Sort(list);
}

void Remove(std::span<std::uint8_t> list, int stop) {
  if (stop < 1 || stop > 255) return;
  bool removed = false;
  for (auto& slot : list) {
    if (slot == stop) {
      slot = 0;
      removed = true;
    }
  }
  if (removed) Sort(list);
}

void Clear(std::span<std::uint8_t> list) { std::fill(list.begin(), list.end(), std::uint8_t{0}); }

void SetDefaults(std::span<std::uint8_t> list, int width) {
  // What adding 8, 16, 24, ... one by one leaves: the stops that fit, in
  // order at the end of the list, written directly rather than sorted in.
  Clear(list);
  // For example, width 80 with 16 slots gives 10 stops (8 through 80) in slots 6 to 15; widths
  // over 255 are capped first, so there are at most 31 stops.
  const std::size_t stops = std::min<std::size_t>(list.size(), static_cast<std::size_t>(std::clamp(width, 0, 255) / 8));
  const std::size_t first = list.size() - stops;
  for (std::size_t i = 0; i < stops; ++i) list[first + i] = static_cast<std::uint8_t>(8 * (i + 1));
}

int Next(std::span<const std::uint8_t> list, int start, int count, int limit) {
  int result = start;
  if (count <= 0) return result;
  for (const std::uint8_t stop : list) {
    // Stops at or past limit are skipped; the buffer passes Columns as the limit.
    if (stop < limit && stop > start) {
      result = stop;
      if (--count == 0) break;
    }
  }
  return result;
}

int Prev(std::span<const std::uint8_t> list, int start, int count) {
  int result = start;
  if (count <= 0) return result;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (*it < start) {
      if (*it != 0) result = *it;
      if (--count == 0) break;
    }
  }
  return result;
}

}  // namespace vk::tabs
