#pragma once
// The plain integer types of the system interfaces the serial layer is written
// against, with the widths those interfaces give them.

#include <cstdint>

namespace vk::platform {

using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using UINT_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;  // unsigned, pointer-sized
using LPARAM = std::intptr_t;   // signed, pointer-sized
using LRESULT = std::intptr_t;  // signed, pointer-sized

// A window handle. 0 is "no window"; handles are never reused, so the handle
// of a destroyed window simply stops being valid.
using HWND = std::uint32_t;

// "Wait without limit" for every time-out given in milliseconds.
inline constexpr DWORD INFINITE = 0xFFFFFFFF;

}  // namespace vk::platform
