#pragma once
// The standard messages of windows that paint, take the keyboard and the
// mouse and scroll, with their Win32 numbers and parameter packing, for the
// private windows that do (the terminal window). The toolkit adapter turns
// its own events into these.

#include "platform/types.h"

namespace vk::platform {

inline constexpr UINT WM_SIZE = 0x0005;           // wParam: SIZE_...; lParam: width + 65536 * height
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;         // wParam: enabled
inline constexpr UINT WM_PAINT = 0x000F;          // lParam: the paint request (toolkit adapter)
inline constexpr UINT WM_ERASEBKGND = 0x0014;     // lParam: the paint request
inline constexpr UINT WM_MOUSEACTIVATE = 0x0021;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;  // lParam: MINMAXINFO*
inline constexpr UINT WM_SETFONT = 0x0030;        // wParam: font handle; lParam: redraw
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_KEYDOWN = 0x0100;        // wParam: virtual key code
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;           // wParam: the character
inline constexpr UINT WM_HSCROLL = 0x0114;        // wParam: SB_... + 65536 * position
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;      // wParam: MK_...; lParam: x + 65536 * y (16-bit signed each)
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_COPY = 0x0301;

// WM_SIZE kinds.
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;

// Mouse key states of the mouse messages.
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;

// Scroll-bar requests (low word of WM_HSCROLL/WM_VSCROLL) and bars.
inline constexpr int SB_LINEUP = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGEDOWN = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_TOP = 6;
inline constexpr int SB_BOTTOM = 7;
inline constexpr int SB_ENDSCROLL = 8;
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;

// Answers of WM_GETDLGCODE.
inline constexpr LRESULT DLGC_WANTARROWS = 0x0001;
inline constexpr LRESULT DLGC_WANTTAB = 0x0002;
inline constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
inline constexpr LRESULT DLGC_WANTCHARS = 0x0080;

// WM_MOUSEACTIVATE's usual answer.
inline constexpr LRESULT MA_ACTIVATE = 1;

struct POINT {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// WM_GETMINMAXINFO's record.
struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

inline constexpr std::int16_t LoWordSigned(LPARAM value) { return static_cast<std::int16_t>(value & 0xFFFF); }
inline constexpr std::int16_t HiWordSigned(LPARAM value) { return static_cast<std::int16_t>((value >> 16) & 0xFFFF); }
inline constexpr LPARAM MakeLParam(std::int32_t low, std::int32_t high) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(low) & 0xFFFF) |
                             ((static_cast<std::uint32_t>(high) & 0xFFFF) << 16));
}

}  // namespace vk::platform
