/*
 * Turns an event id into a box colour: a fixed one, a default display colour, or one picked by PID
 * bits in the event's match bytes. A missing event gives white, and a byte beyond a vector's end
 * counts as 0.
 */
#include "device/dialogs/RecEventColours.h"

#include "device/CCoreRecOptions.h"
#include "displayoptions/CUsbDisplayOptions.h"

namespace {

COLORREF DisplayColour(int id) {
  static const CUsbDisplayOptions defaults;
  return defaults.GetCellColor(id);
}

std::uint8_t Reverse(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1u << i)) r |= static_cast<std::uint8_t>(0x80u >> i);
  return r;
}

// The packet-kind colour a PID match byte picks.
COLORREF PidColour(std::uint8_t match) {
  static const int kIds[] = {2037, 2036, 2022, 2023, 2024, 2025, 2026, 2027,
                             2031, 2032, 2028, 2029, 2030, 2033, 2034, 2035};
  // The mirrored high nibble of the match byte is the index: 0x69 reversed is 0x96, so index 6 and
  // colour id 2026.
  return DisplayColour(kIds[Reverse(match) & 0xF]);
}

}  // namespace

COLORREF RecEventColour(const CCoreRecOptions& options, int id) {
  const CRecEvent* e = options.FindEvent(id);
  auto byte = [](const std::vector<std::uint8_t>& b, std::size_t i) -> std::uint8_t { return i < b.size() ? b[i] : 0; };
  switch (id) {
    case 1: return 0xFF0000;
    case 2: return 0x0000FF;
    case 3: return 0x00FF00;
    case 4:
    case 5:
    case 6: return e != nullptr ? PidColour(byte(e->Second(), 1)) : 0xFFFFFF;
    case 8:
    case 9:
    case 10:
      // A zero byte 3 in First() leaves the PID open, so the box stays white.
      return e != nullptr && byte(e->First(), 3) != 0 ? PidColour(byte(e->Second(), 3)) : 0xFFFFFF;
    case 11: return DisplayColour(2025);
    case 14: return DisplayColour(2034);
    case 16:
    case 28: return DisplayColour(108);
    case 25:
    case 26:
    case 27: return DisplayColour(112);
    case 29: return DisplayColour(111);
    default: return 0xFFFFFF;
  }
}
