// Window message numbers, mouse-key flags and notification records that
// the trace view's own controls exchange with their parents (scroll codes,
// notifications, mouse and key messages relayed to tips). The numbers are
// the window system's, so that handlers keep the values the program uses.
// Any thread.
#pragma once

#include <cstdint>

#include "platform/core/Messages.h"

namespace platform {
class Wnd;
}

constexpr std::uint32_t WM_NOTIFY = 0x004E;
constexpr std::uint32_t WM_KEYDOWN = 0x0100;
constexpr std::uint32_t WM_SYSDEADCHAR = 0x0107;
constexpr std::uint32_t WM_HSCROLL = 0x0114;
constexpr std::uint32_t WM_VSCROLL = 0x0115;
constexpr std::uint32_t WM_NCLBUTTONDOWN = 0x00A1;
constexpr std::uint32_t WM_NCLBUTTONDBLCLK = 0x00A3;
constexpr std::uint32_t WM_NCRBUTTONDOWN = 0x00A4;
constexpr std::uint32_t WM_NCRBUTTONDBLCLK = 0x00A6;
constexpr std::uint32_t WM_NCMBUTTONDOWN = 0x00A7;
constexpr std::uint32_t WM_NCMBUTTONDBLCLK = 0x00A9;
constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
constexpr std::uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr std::uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr std::uint32_t WM_MBUTTONUP = 0x0208;
constexpr std::uint32_t WM_MBUTTONDBLCLK = 0x0209;

// Mouse-key flags of mouse messages.
constexpr unsigned MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08, MK_MBUTTON = 0x10;

// A point in a mouse message's lParam: x in the low 16 bits, y in the next
// 16, each signed.
constexpr platform::LPARAM MakePointLParam(int x, int y) {
  return static_cast<platform::LPARAM>((static_cast<std::uint32_t>(x) & 0xFFFF) |
                                       ((static_cast<std::uint32_t>(y) & 0xFFFF) << 16));
}
constexpr int PointXOf(platform::LPARAM l) { return static_cast<std::int16_t>(l & 0xFFFF); }
constexpr int PointYOf(platform::LPARAM l) { return static_cast<std::int16_t>((l >> 16) & 0xFFFF); }

// Scroll codes of WM_HSCROLL and WM_VSCROLL (low 16 bits of wParam); codes
// 4 and 5 carry the position from bit 16 up.
constexpr int SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4,
              SB_THUMBTRACK = 5;
constexpr platform::WPARAM MakeScrollWParam(int code, int position) {
  return (static_cast<platform::WPARAM>(static_cast<std::uint32_t>(position)) << 16) |
         (static_cast<platform::WPARAM>(code) & 0xFFFF);
}
constexpr int ScrollCodeOf(platform::WPARAM w) { return static_cast<int>(w & 0xFFFF); }
constexpr int ScrollPosOf(platform::WPARAM w) { return static_cast<int>(static_cast<std::uint32_t>(w >> 16)); }

// Scroll bar styles and scroll-information masks.
constexpr unsigned SBS_HORZ = 0x0, SBS_VERT = 0x1;
constexpr unsigned SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_TRACKPOS = 0x10, SIF_ALL = 0x17;

struct SCROLLINFO {
  unsigned cbSize = 28;
  unsigned fMask = SIF_ALL;
  int nMin = 0;
  int nMax = 0;
  unsigned nPage = 0;
  int nPos = 0;
  int nTrackPos = 0;
};

// The head of every WM_NOTIFY record (lParam points at it; wParam is the
// sender's control id).
struct NotifyHeader {
  platform::Wnd* from = nullptr;
  std::uintptr_t idFrom = 0;
  int code = 0;
};
