// The raw-bit expansion of a packet row and its two diagrams.
#include <algorithm>
#include <cstdio>

#include "legacy/view/CViewLine.h"

namespace legacy {

int CPacketViewLine::ExpandPacketBits(const std::uint8_t* bytes, int length, bool stuffErrors,
                                      const std::uint8_t* stuffInfo, RawBits& bits) {
  // Every byte gives 8 cells plus at most one stuffed cell per six bits:
  // the array is sized from the packet, whatever its length.
  const int n = std::max(length, 0);
  bits.cells.assign(static_cast<std::size_t>(n) * 8 + static_cast<std::size_t>(n) * 8 / 6 + 8, 0);
  int written = 0, run = 0;
  bits.stuffed = bits.errors = 0;
  for (int i = 0; i < n; ++i) {
    bool stuffedInByte = false;
    for (int bit = 7; bit >= 0; --bit) {
      const bool one = (bytes[i] >> bit) & 1;
      bits.cells[static_cast<std::size_t>(written++)] = one ? 1 : 0;
      run = one ? run + 1 : 0;
      if (run < 6) continue;
      run = 0;
      int value = 2;
      if (stuffErrors && stuffInfo) {
        switch (stuffInfo[i]) {
          case 0: value = 2; break;
          case 1: value = stuffedInByte ? 2 : 7; break;
          case 2: value = stuffedInByte ? 7 : 2; break;
          case 3: value = 7; break;
          default: value = -1; break;
        }
      }
      stuffedInByte = true;
      if (value < 0) continue;
      bits.cells[static_cast<std::size_t>(written++)] = static_cast<std::uint8_t>(value);
      ++bits.stuffed;
      if (value == 7) ++bits.errors;
    }
  }
  bits.count = written;
  return written;
}

void CPacketViewLine::PrepareRawBits(RawBits& bits, const std::uint8_t* stuffInfo) const {
  bits.cursor = 0;
  ExpandPacketBits(PacketBytes(), PacketLength(), (Record()[1] & 0x80) != 0, stuffInfo, bits);
  for (int i = 0; i < std::min(7, bits.count); ++i) bits.cells[static_cast<std::size_t>(i)] = 0;
}

void CPacketViewLine::FindNextStuffBit(RawBits& bits, int mode) {
  auto matches = [&](int i) {
    const std::uint8_t c = bits.cells[static_cast<std::size_t>(i)];
    return mode == 2 ? c == 7 : (c == 2 || c == 7);
  };
  for (int i = bits.cursor + 1; i < bits.count; ++i)
    if (matches(i)) {
      bits.cursor = i;
      return;
    }
  for (int i = 0; i < bits.cursor && i < bits.count; ++i)
    if (matches(i)) {
      bits.cursor = i;
      return;
    }
}

int CPacketViewLine::FieldCellCount(const std::uint8_t* cells, int available, int bits) {
  int stuffed = 0;
  for (int i = 0; i < bits && i < available; ++i)
    if (cells[i] == 2 || cells[i] == 7) ++stuffed;
  int count = bits + stuffed;
  if (stuffed == 1 && count < available && (cells[count] == 2 || cells[count] == 7)) count = bits + 2;
  return count;
}

namespace {
// The line state after a cell: 0 and stuffed bits (2) change it; 1 and a
// stuffed bit in error (drawn as 1) keep it.
bool NextLineState(bool idle, std::uint8_t cell) { return cell == 0 || cell == 2 ? !idle : idle; }

// The stuffed bits are drawn white: a box of this grey behind them (and
// behind the cursor's "<0>" on one) lets them show on the dialog's face.
constexpr COLORREF kStuffedBitBack = 0x606060;

void DrawBitCell(platform::Dc& dc, const platform::Rect& r, std::uint8_t cell, bool cursor) {
  std::string text = cell == 1 || cell == 7 ? "1" : "0";
  COLORREF color = 0;
  if (cell == 2) color = 0xFFFFFF;
  if (cell == 7) color = 0x0000FF;
  if (cursor) text = "<" + text + ">";
  // (Filling the box takes its colour as the text background: the cells
  // after it keep theirs.)
  const COLORREF back = dc.GetBkColor();
  if (cell == 2) {
    // As wide as the text, and no narrower than the cell; a line of the
    // cell's height.
    const int width = std::max(r.Width(), dc.GetTextExtent(text).cx + 4);
    const int left = r.left + (r.Width() - width) / 2;
    dc.FillSolidRect({left, r.top, left + width, r.bottom}, kStuffedBitBack);
  }
  dc.SetTextColor(color);
  platform::Rect box = r;
  dc.DrawText(text, box, platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE | platform::DT_NOCLIP);
  dc.SetBkColor(back);
}
}  // namespace

int CPacketViewLine::DrawRawBits(platform::Dc& dc, const platform::Rect& window, const RawBits& bits,
                                 bool cursorMode, const RawTraces* traces, int startByte, int lastStart) const {
  if (bits.count <= 0) return 0;
  platform::Rect client = window;
  client.Inflate(-5, -5);
  const int h = dc.GetTextMetrics().height;
  const int band = h / 2 + 2 * h;
  // The cells shown: all of them, or a window of them from a byte on.
  int first = 0, shown = bits.count, firstByte = 0;
  int column = client.Width() / std::max(bits.count, 1);
  if (bits.count >= 37 && column < 20) {
    column = 20;
    shown = std::max(client.Width() / column, 1);
    firstByte = cursorMode ? std::max(0, bits.cursor - 4) / 8 : startByte;
    firstByte = std::max(0, std::min(firstByte, std::max(lastStart, 0)));
    first = std::min(firstByte * 8, bits.count - 1);
  }
  // Field bands: laid from the packet's first cell, so that each lies over
  // its own cells wherever the shown cells start.
  const auto& fields = GetRawFields();
  const bool invalid = Kind() == PacketKind::kInvalidPid;
  int cell = 0, x = client.left;
  std::vector<std::pair<std::string, int>> bands;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    std::string name = fields[f].name;
    if (invalid) name = f == 0 ? "Sync?" : "???";
    if (Kind() == PacketKind::kData && f >= 2) break;
    bands.emplace_back(name, fields[f].bits);
  }
  if (Kind() == PacketKind::kData) {
    for (int i = 0; i + 4 < PacketLength() + 2 && i < PacketLength() - 4; ++i) {
      char label[16];
      std::snprintf(label, sizeof label, "[%d]", i);
      bands.emplace_back(label, 8);
    }
    bands.emplace_back("CRC16", 16);
  }
  for (const auto& [name, width] : bands) {
    const int cells = FieldCellCount(bits.cells.data() + cell, bits.count - cell, width);
    const int left = (cell - first) * column + client.left, right = left + cells * column;
    if (right > client.left && left < client.right) {
      // A band cut by an edge of the drawing is labelled over the part of
      // it that shows.
      platform::Rect r{std::max(left, client.left), client.top, std::min(right, client.right), client.top + band};
      dc.SetTextColor(0);
      dc.DrawText(name, r, platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE | platform::DT_NOCLIP);
      if (right <= client.right) {
        dc.MoveTo(right, client.top);
        dc.LineTo(right, client.top + band);
      }
    }
    cell += cells;
    if (cell >= bits.count) break;
  }
  for (int i = first; i < std::min(bits.count, first + shown); ++i) {
    x = client.left + (i - first) * column;
    platform::Rect r{x, client.top + band, x + column, client.top + band + h};
    DrawBitCell(dc, r, bits.cells[static_cast<std::size_t>(i)], cursorMode && i == bits.cursor);
    dc.MoveTo(x, client.top + band);
    dc.LineTo(x, client.top + band + h / 2);
  }
  if (!traces) return firstByte;
  // NRZI on the bus: a 0 bit (a stuffed bit too) changes between J and K,
  // a 1 bit keeps the state. J is D+ high at full speed, D- high at low speed.
  bool idle = traces->startsIdle;
  for (int i = 0; i < first && i < bits.count; ++i) idle = NextLineState(idle, bits.cells[static_cast<std::size_t>(i)]);
  dc.SelectPen({platform::PS_SOLID, 1, 0});
  bool previousPlus = false;
  for (int i = first; i < std::min(bits.count, first + shown); ++i) {
    idle = NextLineState(idle, bits.cells[static_cast<std::size_t>(i)]);
    const bool plusHigh = idle == traces->fullSpeed;
    x = client.left + (i - first) * column;
    for (const bool minus : {false, true}) {
      const bool high = minus ? !plusHigh : plusHigh;
      const int top = minus ? traces->minusTop : traces->plusTop;
      const int bottom = minus ? traces->minusBottom : traces->plusBottom;
      const int y = high ? top : bottom;
      // A change of level at the cell's left edge.
      if (i > first && plusHigh != previousPlus) {
        dc.MoveTo(x, top);
        dc.LineTo(x, bottom);
      }
      dc.MoveTo(x, y);
      dc.LineTo(x + column, y);
    }
    previousPlus = plusHigh;
  }
  return firstByte;
}

void CPacketViewLine::DrawFieldDiagram(platform::Dc& dc, const platform::Rect& window, bool asBits) const {
  const std::uint8_t* b = PacketBytes();
  const int n = PacketLength();
  const int columns = n == 2 ? 16 : n == 4 ? 32 : 48;
  const int column = std::max(window.Width() / (columns + 2), 1);
  const int h = dc.GetTextMetrics().height;
  int x = window.left + (window.Width() - columns * column) / 2;
  const int y = window.top + window.Height() / 2 - h;
  struct Field {
    const char* name;
    unsigned value;
    int bits;
    bool hasValue;
  };
  std::vector<Field> fields{{"Sync", b[0], 8, true}, {"PID", b[1], 8, true}};
  switch (PidNibble()) {
    case 2:
    case 3:
      if (n > 4) fields.push_back({"Data[0]", b[2], 8, true});
      if (n > 5) fields.push_back({"...", 0, 8, false});
      fields.push_back({"CRC16", n >= 4 ? (static_cast<unsigned>(b[n - 2]) << 8) | b[n - 1] : 0u, 16, true});
      break;
    case 5:
      fields.push_back({"Frame#", (b[3] >> 5) | (static_cast<unsigned>(b[2]) << 3), 11, true});
      fields.push_back({"CRC5", b[3] & 0x1Fu, 5, true});
      break;
    case 4:
    case 6:
    case 7:
      fields.push_back({"Address", static_cast<unsigned>(b[2]) >> 1, 7, true});
      fields.push_back({"EndP", ((b[2] & 1u) << 3) | (b[3] >> 5), 4, true});
      fields.push_back({"CRC", b[3] & 0x1Fu, 5, true});
      break;
    default: break;
  }
  for (const Field& f : fields) {
    const int width = f.bits * column;
    platform::Rect label{x, y, x + width, y + h};
    dc.DrawText(f.name, label, platform::DT_CENTER | platform::DT_SINGLELINE | platform::DT_NOCLIP);
    dc.FrameRect({x, y + h, x + width, y + 2 * h}, 0);
    if (f.hasValue) {
      if (asBits) {
        for (int i = 0; i < f.bits; ++i) {
          platform::Rect r{x + i * column, y + h, x + (i + 1) * column, y + 2 * h};
          dc.DrawText((f.value >> (f.bits - 1 - i)) & 1 ? "1" : "0", r,
                      platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE);
          if (i > 0) {
            dc.MoveTo(r.left, r.bottom - h / 4);
            dc.LineTo(r.left, r.bottom);
          }
        }
      } else {
        char text[16];
        const char* format = f.bits > 16 ? "0x%08X" : f.bits == 16 ? "0x%04X" : f.bits == 12 ? "0x%03X"
                             : f.bits >= 5 ? "0x%02X" : f.bits >= 2 ? "0x%1X" : "%1X";
        std::snprintf(text, sizeof text, format, f.value);
        platform::Rect r{x, y + h, x + width, y + 2 * h};
        dc.DrawText(text, r, platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE);
      }
    }
    x += width;
  }
}

}  // namespace legacy
