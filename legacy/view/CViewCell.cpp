/*
 * Turns the raw bytes of a trace record into the cells of a row, and measures, paints and exports
 * them. Constructors decode a field into caption, value, tip and colour by the display options;
 * Validate may later mark the cell in error. Draw runs Validate, settles the width, paints, and
 * moves the caller's position to the right, so a row's cells must be drawn in order. WriteText
 * gives the same content as text. The row is the shared source of options, record and flags, and
 * its host supplies line height, fonts, export mode and page breaks; base cells fall back to
 * defaults without them.
 */
#include "legacy/view/CViewCell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QPaintDevice>
#include <QPainter>

#include "legacy/CScrutanelDoc.h"
#include "legacy/OlderRecord.h"
#include "legacy/view/CViewLine.h"
#include "legacy/view/DecodeMenus.h"
#include "legacy/view/RowHost.h"
#include "legacy/view/ViewDisplayOptions.h"
#include "legacy/view/ViewStrings.h"
#include "packetkinds/ColorUtils.h"

namespace legacy {

namespace {

// A static object, so the reference that Options hands out stays valid when a cell has no row or
// the row has no options.
const ViewDisplayOptions& DefaultOptions() {
  static const ViewDisplayOptions kDefaults;
  return kDefaults;
}

// Text beyond 511 characters is cut. The format often comes from LoadViewString, so a string of
// the table must match the types and order of the arguments given here.
template <typename... A>
std::string Format(const char* format, A... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

constexpr unsigned kCentered = platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE |
                               platform::DT_NOPREFIX;

}  // namespace

// Mirrors the low bits of a value, for 1 to 16 bits; higher bits are dropped. The four nibbles are
// mirrored by table and swapped into a 16-bit result, which is then shifted down. For 0x2D and 8
// bits that result is 0xB400 and the answer 0xB4.
unsigned ReverseBits(unsigned value, int bits) {
  static const unsigned kNibble[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  const unsigned v = value & 0xFFFF;
  const unsigned r16 = (kNibble[v & 0xF] << 12) | (kNibble[(v >> 4) & 0xF] << 8) | (kNibble[(v >> 8) & 0xF] << 4) |
                       kNibble[(v >> 12) & 0xF];
  return (r16 >> (16 - bits)) & ((1u << bits) - 1);
}

// ---------------------------------------------------------------- base

CViewCell::CViewCell(CViewLine* row, unsigned captionId) : row_(row), captionId_(captionId) {
  const ViewDisplayOptions& options = Options();
  COLORREF color = kWhite;
  // The caption id also selects the colour: 2532 takes field colour 18, 2542 the last one, 28, and
  // 905 device colour 5. A caption id outside both ranges stays white.
  if (captionId >= 2514 && captionId <= 2543) color = options.fieldColors[captionId - 2514 < 29 ? captionId - 2514 : 28];
  else if (captionId >= 900 && captionId <= 949) color = options.deviceColors[captionId - 900];
  if (captionId == 2543) color = kWhite;  // beyond the 29 field colours
  SetColor(color);
  caption_ = LoadViewString(captionId);
  // While the base is being constructed this reaches only the base version, so CBoxViewCell calls
  // UpdateGeometry again in its own constructor.
  UpdateGeometry();
}

// Asks the row each time instead of keeping a copy, so a cell sees changed options at its next
// use.
const ViewDisplayOptions& CViewCell::Options() const {
  const ViewDisplayOptions* options = row_ ? row_->GetDisplayOptions() : nullptr;
  return options ? *options : DefaultOptions();
}

RowHost* CViewCell::Host() const { return row_ ? row_->Host() : nullptr; }

int CViewCell::LineHeight() const {
  RowHost* host = Host();
  return host ? host->LineHeight() : 10;
}

// The text colour is always derived from the fill here, which keeps the caption readable on
// user-chosen colours.
void CViewCell::SetColor(COLORREF color) {
  color_ = color;
  textColor_ = ContrastTextColor(color);
}

// Mode 0 lets AutoSize measure the width, mode 1 fixes it at half a line height per unit, and
// another mode keeps the present choice. Units of -1 mean one more than the longer of caption and
// value, so value_ must be set before such a call.
void CViewCell::SetWidth(int mode, double units) {
  if (units == -1) units = static_cast<double>(std::max(caption_.size(), value_.size()) + 1);
  if (mode == 0) autoWidth_ = true;
  else if (mode == 1) autoWidth_ = false;
  widthFactor_ = units;
  UpdateGeometry();
}

// A cell is two lines high, caption over value. With a line height of 20 the height is 40, and a
// fixed width of 8 units is 80. An automatic width is left as it is until the next measuring.
void CViewCell::UpdateGeometry() {
  const int h = LineHeight();
  height_ = 2 * h;
  if (!autoWidth_) width_ = static_cast<int>(std::lround(h * widthFactor_ * 0.5));
  captionRect_ = {};
}

// Measuring text is repeated at every draw, so the last result is kept with what it depends on;
// the resolution is part of that, as a printer and the screen measure the same font differently.
// On a miss the new key is stored at once while the width is still the old one: the caller must
// measure and then call RememberAutoWidth.
bool CViewCell::ReuseAutoWidth(const platform::Dc& dc, const platform::FontDesc& font, const std::string& first,
                               const std::string& second) {
  const QPaintDevice* device = dc.Painter() != nullptr ? dc.Painter()->device() : nullptr;
  const int dpiX = device != nullptr ? device->logicalDpiX() : 0;
  const int dpiY = device != nullptr ? device->logicalDpiY() : 0;
  AutoWidthMemo& m = autoMemo_;
  if (m.valid && m.dpiX == dpiX && m.dpiY == dpiY && m.height == height_ && m.font == font && m.first == first &&
      m.second == second) {
    width_ = m.width;
    return true;
  }
  m.valid = true;
  m.dpiX = dpiX;
  m.dpiY = dpiY;
  m.height = height_;
  m.font = font;
  m.first = first;
  m.second = second;
  return false;
}

void CViewCell::AutoSize(platform::Dc& dc) {
  if (ReuseAutoWidth(dc, dc.GetFont(), caption_, value_)) return;
  const int c = caption_.empty() ? 0 : dc.GetTextExtent(caption_).cx;
  const int v = value_.empty() ? 0 : dc.GetTextExtent(value_).cx;
  // The wider text plus a margin of a quarter of the height: texts of 30 and 50 pixels in a cell
  // 40 high give 60.
  width_ = std::max(c, v) + height_ / 4;
  RememberAutoWidth();
}

// Settles an automatic width without drawing, by the same two steps as Draw. A fixed width needs
// no device and is left alone.
void CViewCell::Measure(platform::Dc& dc) {
  if (!autoWidth_) return;
  Validate();
  AutoSize(dc);
}

void CViewCell::RegisterTip(const platform::Rect& rect) {
  RowHost* host = Host();
  if (host && !tip_.empty() && Options().tips) host->AddTip(rect, tip_);
}

// The weakest of the checks: it leaves an error found earlier and its tip in place. A packet whose
// last part was truncated is exempt, since its length says nothing about the traffic.
void CViewCell::CheckLength() {
  if (error_ || !row_ || !row_->IsLengthIllegal()) return;
  const auto* packet = dynamic_cast<const CPacketViewLine*>(row_);
  if (packet && packet->IsLastTruncated()) return;
  tip_ = Format(LoadViewString(2614).c_str(), packet ? packet->PacketLength() : 0);
  error_ = true;
}

// With paint false the cell is only laid out: position still moves and the height is still
// returned. For a one-line value at line height 20 the caption spans 0 to 20, the value 19 to 39,
// and 39 is returned.
int CViewCell::Draw(platform::Dc& dc, platform::Point& position, bool, bool paint) {
  const int half = height_ / 2;
  // Must come before the painting, because the tip registered below and the red value background
  // depend on what it finds.
  Validate();
  if (autoWidth_) AutoSize(dc);
  captionRect_ = {position.x, position.y, position.x + width_, position.y + half};
  // Starts one pixel above the caption's bottom, so that the two frames share a line instead of
  // drawing a double one.
  platform::Rect value{captionRect_.left, captionRect_.bottom - 1, captionRect_.right, captionRect_.bottom - 1 + half};
  if (paint) {
    RegisterTip(captionRect_);
    dc.FillSolidRect(captionRect_, color_);
    dc.FrameRect(captionRect_, kBlack);
    dc.SetBkColor(color_);
    dc.SetTextColor(textColor_);
    platform::Rect r = captionRect_;
    dc.DrawText(caption_, r, kCentered);
  }
  const int h = IsMultiLine() ? DrawValueLines(dc, value, paint) : DrawValue(dc, value, paint);
  position.x += width_;
  return h - captionRect_.top;
}

void CViewCell::DrawValueBackground(platform::Dc& dc, const platform::Rect& rect) {
  COLORREF fill = kWhite, text = kBlack;
  // An error outranks the tint of the secondary channel, so a bad field is red on both channels.
  if (error_) {
    fill = kRed;
    text = kWhite;
  } else if (row_ && row_->IsSecondary()) {
    fill = kSecondaryTint;
  }
  dc.FillSolidRect(rect, fill);
  dc.SetBkColor(fill);
  dc.SetTextColor(text);
}

int CViewCell::DrawValue(platform::Dc& dc, const platform::Rect& rect, bool paint) {
  if (paint) {
    DrawValueBackground(dc, rect);
    dc.FrameRect(rect, kBlack);
    platform::Rect r = rect;
    dc.DrawText(value_, r, kCentered | platform::DT_NOCLIP);
  }
  return rect.bottom;
}

// Appends the cell to an export line and returns the new column. n counts the text without its
// closing space: caption ADDR and value 5 give 7 for the brackets form, and column 9 becomes 17. A
// cell that would pass maxColumn starts a continuation line first, whose indent is 4 columns for
// the generator format and 9 otherwise.
int CViewCell::WriteText(std::string& output, int maxColumn, int column) {
  RowHost* host = Host();
  const bool generator = host && host->ExportMode() == 1;
  int n = static_cast<int>(caption_.size() + value_.size()) + (generator ? 1 : 2);
  // Runs first because an error lengthens the text by the 4 characters of -BAD, which the line
  // break has to count.
  Validate();
  if (error_) n += 4;
  if (column + n > maxColumn) {
    output += generator ? "\n    " : "\n_______| ";
    column = generator ? 4 : 9;
  }
  if (generator) output += (captionId_ == 218 ? std::string("data") : caption_) + "=" + value_ + " ";
  else output += caption_ + "(" + value_ + ")" + (error_ ? "-BAD " : " ");
  return column + n + 1;
}

// ---------------------------------------------------------------- variants

CSpacerViewCell::CSpacerViewCell(CViewLine* row) : CViewCell(row, 200) { SetWidth(1, 0.5); }

// Takes no room when wrapped is set, so no gap is left there. The returned height of 0 keeps the
// spacer from affecting the row's height.
int CSpacerViewCell::Draw(platform::Dc&, platform::Point& position, bool wrapped, bool) {
  if (!wrapped) position.x += width_;
  return 0;
}

// Bad data makes the decoded value doubtful, so the tip says so in place of the field's own.
void CCrcCheckedViewCell::Validate() {
  if (row_ && row_->IsDataCrcBad()) {
    tip_ = "Bad data CRC, data not reliable";
    error_ = true;
  }
}

// The value box keeps the caption's fill, and the text colour that Draw set for the caption still
// applies. An error therefore does not turn such a cell red, unlike the base.
void CFilledViewCell::DrawValueBackground(platform::Dc& dc, const platform::Rect& rect) {
  dc.FillSolidRect(rect, color_);
}

CBoxViewCell::CBoxViewCell(CViewLine* row, unsigned captionId, bool narrow) : CViewCell(row, captionId), narrow_(narrow) {
  // The box has a single area and Draw writes value_ into it, so the caption text becomes the
  // value unless a derived class replaces it.
  value_ = caption_;
  UpdateGeometry();
}

// Replaces the base width with one tied to the height, so SetWidth has no effect on a box. At a
// height of 40 a narrow box is 24 wide with its text 6 in, a wide one 320 with its text 40 in.
void CBoxViewCell::UpdateGeometry() {
  CViewCell::UpdateGeometry();
  if (narrow_) {
    width_ = static_cast<int>(0.6 * height_);
    inset_ = static_cast<int>(0.17 * height_);
  } else {
    width_ = 8 * height_;
    inset_ = height_;
  }
}

int CBoxViewCell::Draw(platform::Dc& dc, platform::Point& position, bool, bool paint) {
  Validate();
  UpdateGeometry();
  // One pixel less than the full height, which ends the box level with the shared-frame pair that
  // CViewCell::Draw paints: 39 for a height of 40.
  captionRect_ = {position.x, position.y, position.x + width_, position.y + height_ - 1};
  if (paint) {
    RegisterTip(captionRect_);
    dc.SelectPen({platform::PS_SOLID, 0, kBlack});
    dc.SelectBrush({color_, false});
    dc.Rectangle(captionRect_);
    dc.SetBkColor(color_);
    dc.SetTextColor(textColor_);
    platform::Rect r = captionRect_;
    r.left += inset_;
    dc.DrawText(value_, r, platform::DT_LEFT | platform::DT_VCENTER | platform::DT_SINGLELINE | platform::DT_NOPREFIX);
  }
  position.x += width_;
  return captionRect_.bottom - captionRect_.top;
}

std::string CBoxViewCell::FormatPacketTip() const {
  if (!row_) return {};
  return row_->ChannelNumberText(row_->GetNumber(), "Packet # %i%s");
}

// A temporary number cell on the same row fills the menu, so a box offers the packet commands that
// the row's number cell does.
void CBoxViewCell::AppendContextMenu(std::vector<MenuItem>& menu) {
  CPacketNumberCell number(row_);
  number.AppendContextMenu(menu);
}

CDurationViewCell::CDurationViewCell(CViewLine* row, const std::string& value) : CViewCell(row, 283) {
  value_ = value;
  SetColor(row && row->IsSecondary() ? kSecondaryTint : kWhite);
}

int CDurationViewCell::Draw(platform::Dc& dc, platform::Point& position, bool, bool paint) {
  // Measured at each draw without the memo of AutoSize; a line height is left free on either side
  // of the text.
  width_ = dc.GetTextExtent(value_).cx + 2 * LineHeight();
  captionRect_ = {position.x, position.y, position.x + width_, position.y + height_ - 1};
  if (paint) {
    dc.SelectPen({platform::PS_SOLID, 0, kBlack});
    dc.SelectBrush({color_, false});
    dc.Rectangle(captionRect_);
    dc.SetBkColor(color_);
    dc.SetTextColor(textColor_);
    platform::Rect r = captionRect_;
    dc.DrawText(value_, r, kCentered);
  }
  // Moves two pixels less than the width, so the next cell overlaps this one's right edge.
  position.x += width_ - 2;
  return captionRect_.bottom - captionRect_.top;
}

// ---------------------------------------------------------------- packet cells

CRecordingChannelCell::CRecordingChannelCell(CViewLine* row) : CBoxViewCell(row, 2551, true) {
  const bool s = row && row->IsSecondary();
  value_ = s ? "S" : "P";
  SetColor(s ? Rgb(253, 171, 53) : Rgb(115, 208, 247));
  tip_ = s ? "Recorded on Secondary Channel" : "Recorded on Primary Channel";
}

// A packet at or after the trigger gets caption 2533 instead of 2532, and with it field colour 19
// instead of 18. The colour is set again after the choice because the base constructor has used
// the first id.
CPacketNumberCell::CPacketNumberCell(CViewLine* row) : CFilledViewCell(row, 2532) {
  CScrutanelDoc* doc = row ? row->Document() : nullptr;
  const std::int64_t n = row ? row->GetNumber() : 0;
  std::int64_t trigger = doc ? doc->trigger : -1;
  if (doc && doc->TwoChannels() && row->IsSecondary()) trigger = -1;  // no trigger recorded there
  if (trigger >= 0 && n >= trigger) {
    captionId_ = 2533;
    caption_ = LoadViewString(2533);
  }
  SetColor(Options().fieldColors[captionId_ - 2514]);
  // The trigger was compared with the row's own number; the text shown is the number as the
  // channel counts it. With two channels the cell is two units wider, as the text may carry a
  // suffix.
  value_ = row ? row->ChannelNumberText(n, "%i%s") : "0";
  SetWidth(1, doc && doc->TwoChannels() ? 10 : 8);
}

// Opens the export line: 123 becomes 123____| and a space, 9 columns in all. That is the indent
// CViewCell::WriteText gives continuation lines, so the columns stay aligned. The generator format
// has no packet numbers.
int CPacketNumberCell::WriteText(std::string& output, int, int column) {
  if (Host() && Host()->ExportMode() == 1) return column;
  std::string text = value_;
  while (text.size() < 7) text += "_";
  output += text + "| ";
  return 9;
}

// Command 1999 goes with the grey entries, such as the title. The same command 2002 sets a marker
// or clears it, depending on whether the packet has one, so the text is what tells the user which
// will happen.
void CPacketNumberCell::AppendContextMenu(std::vector<MenuItem>& menu) {
  if (!row_) return;
  CScrutanelDoc* doc = row_->Document();
  const std::int64_t n = row_->GetNumber();
  menu.push_back({row_->ChannelNumberText(n, "Packet # %i%s"), 1999, true});
  menu.push_back({"", 0, false, false, true});
  const bool marked = doc && doc->fileInfo && doc->fileInfo->HasMarker(static_cast<std::int32_t>(n));
  if (marked) {
    menu.push_back({"&Edit Marker Comment", 2003});
    menu.push_back({"&Clear Marker", 2002});
  } else {
    menu.push_back({"&Set Marker", 2002});
  }
  const auto* packet = dynamic_cast<const CPacketViewLine*>(row_);
  if (!packet || !(packet->IsEvent())) menu.push_back({"View &Raw Bits", 2025});
  // Time differences are offered only for a packet of more than one byte in a recording mode above
  // 1, and only against a reference that exists; the separator is added just when an item follows
  // it.
  if (packet && doc && doc->recordingMode > 1 && packet->PacketLength() > 1) {
    const bool markers = doc->fileInfo && !doc->fileInfo->markers.empty();
    const bool trigger = doc->trigger >= 0;
    if (markers || trigger) {
      menu.push_back({"", 0, false, false, true});
      if (trigger) menu.push_back({"Time From &Trigger", 2015});
      if (markers) menu.push_back({"Time From &Marker", 2014});
    }
  }
}

// The speed is clamped for the caption id, so an unknown one such as 7 still gets a valid caption
// (2548), while its value becomes a question mark and its tip names the number.
CSpeedCell::CSpeedCell(CViewLine* row, int speed)
    : CFilledViewCell(row, 2545 + static_cast<unsigned>(std::clamp(speed, 0, 3))) {
  const ViewDisplayOptions& o = Options();
  value_ = speed >= 0 && speed <= 3 ? "S" : "?";
  switch (speed) {
    case 0: SetColor(o.fieldColors[24]); tip_ = "Low Speed"; break;
    case 1: SetColor(o.fieldColors[25]); tip_ = "Full Speed"; break;
    case 2: SetColor(o.fieldColors[26]); tip_ = "100mb Speed"; break;
    case 3: SetColor(kRed); tip_ = "200mb Speed"; break;
    default: SetColor(kRed); tip_ = Format("Unknown speed (%1X)", speed); break;
  }
  SetWidth(1, -1);
}

int CSpeedCell::WriteText(std::string& output, int, int column) {
  if (Host() && Host()->ExportMode() == 1) {
    output += "speed=S" + value_ + "00 ";
    return column + 11;
  }
  output += captionId_ == 2546 ? "FS " : "LS ";
  return column + 3;
}

// In binary the eight sync bits are spelled out, with an underscore for each set bit among bits 1
// to 7, and a fixed 1 for bit 0. For 0x81 this gives _0000001, or 1000000_ with the option for the
// reversed order. A perfect field is 0x01, for which no tip is set.
CSyncCell::CSyncCell(CViewLine* row, std::uint8_t sync) : CViewCell(row, 2528) {
  const ViewDisplayOptions& o = Options();
  const bool msbFirst = o.Msb(msb::kSync);
  if (o.Format(fmt::kSync) == fmt::kBinary) {
    std::string text = "1";
    if (msbFirst) {
      const unsigned r = ReverseBits(sync, 8);
      for (int bit = 6; bit >= 0; --bit) text += (r >> bit) & 1 ? "_" : "0";
    } else {
      for (int bit = 1; bit <= 7; ++bit) text.insert(text.begin(), (sync >> bit) & 1 ? '_' : '0');
    }
    value_ = text;
  } else if (o.Format(fmt::kSync) == fmt::kHex) {
    value_ = Format("0x%02X", msbFirst ? ReverseBits(sync, 8) : sync);
  }
  if (sync != 0x01) tip_ = "Underscores indicate Sync bits not detected by Dravo";
  SetWidth(1, 9);
}

void CSyncCell::Validate() {
  // The tip is built only once; later draws find validated_ set and keep the first result.
  if (validated_ || error_ || !row_) return;
  validated_ = true;
  const auto* packet = dynamic_cast<const CPacketViewLine*>(row_);
  if (!packet) return;
  std::string tip;
  if (packet->Record()[1] & 0x80) {
    tip += "Stuff bit errors. Packet unreliable.    ";
    error_ = true;
  }
  const std::uint8_t e = packet->ErrorFlags();
  // The five low flags are reported here. Flag 0x20 is left to CPidCell and 0x40 to the time
  // cells, so that each error is marked on the field it belongs to.
  if (e & 0x1F) {
    error_ = true;
    tip += "Error(s): ";
    if (e & 0x01) tip += "EOF1 Babble Start Violation    ";
    if (e & 0x02) tip += "EOF2 Babble End Violation (LOA)    ";
    if (e & 0x04) tip += "Framing    ";
    if (e & 0x08) tip += "Protocol(Examine Preceeding Packets!)    ";
    if (e & 0x10) tip += "Handshake Timeout)";
  }
  // The collected text replaces the constructor's hint about underscores. The length is checked
  // only when the packet has none of these errors.
  if (error_) tip_ = tip;
  else CheckLength();
}

namespace {
// The key is the low nibble of the PID byte as stored. The id serves as caption and, through the
// base constructor, as colour: 2514 to 2523 take colours 0 to 9, and the fallback 2542 takes
// colour 28.
unsigned PidCaption(int nibble) {
  switch (nibble) {
    case 2: return 2514;
    case 3: return 2515;
    case 4: return 2516;
    case 5: return 2517;
    case 6: return 2518;
    case 7: return 2519;
    case 10: return 2520;
    case 11: return 2521;
    case 12: return 2522;
    case 8: return 2523;
    default: return 2542;
  }
}
unsigned PidTip(int nibble) {
  switch (nibble) {
    case 2: return 2606;
    case 3: return 2602;
    case 4: return 2608;
    case 5: return 2603;
    case 6: return 2604;
    case 7: return 2600;
    case 10: return 2605;
    case 11: return 2601;
    case 12: return 2607;
    case 8: return 2609;
    default: return 0;
  }
}
// Keyed like PidCaption. 0 means that no search exists for the nibble, and AppendContextMenu then
// leaves the search item out.
int PidSearchCommand(int nibble) {
  switch (nibble) {
    case 2: return 32871;
    case 3: return 32870;
    case 4: return 32869;
    case 5: return 32868;
    case 6: return 32867;
    case 7: return 32866;
    case 8: return 32874;
    case 10: return 32873;
    case 11: return 32872;
    case 12: return 32875;
    default: return 0;
  }
}
}  // namespace

// The option for bit order changes only the text: a stored 0xB4 shows as 0x2D when it is set,
// while pid_ and the nibble used for caption, tip and menu stay as stored.
CPidCell::CPidCell(CViewLine* row, std::uint8_t pid) : CViewCell(row, PidCaption(pid & 0x0F)), pid_(pid) {
  const ViewDisplayOptions& o = Options();
  const unsigned v = o.Msb(msb::kPid) ? ReverseBits(pid, 8) : pid;
  if (o.Format(fmt::kPid) == fmt::kHex) value_ = Format("0x%02X", v);
  else if (o.Format(fmt::kPid) == fmt::kDecimal) value_ = Format("%2d", v);
  tip_ = LoadViewString(PidTip(pid & 0x0F));
  SetWidth(1, 7);
}

void CPidCell::Validate() {
  const auto* packet = dynamic_cast<const CPacketViewLine*>(row_);
  // The toggle flag is shown only on the two data PIDs, compared as whole bytes. An error set here
  // also makes CheckLength return at once, so its tip survives.
  if (!error_ && packet && (pid_ == 0xC3 || pid_ == 0xD2) && (packet->ErrorFlags() & 0x20)) {
    tip_ = "Data Toggle Error";
    error_ = true;
  }
  CheckLength();
}

void CPidCell::AppendContextMenu(std::vector<MenuItem>& menu) {
  const int nibble = pid_ & 0x0F;
  CScrutanelDoc* decodeDoc = row_ && dynamic_cast<const CPacketViewLine*>(row_) ? row_->Document() : nullptr;
  // The decode commands act on the packet whose menu this is.
  if (decodeDoc && Host() && (nibble == 4 || nibble == 6 || nibble == 7))
    Host()->SetSearchStart(static_cast<int>(row_->GetNumber()));
  if (nibble == 4) {
    menu.push_back({"USB Device Request", 1999, true});
    menu.push_back({"", 0, false, false, true});
    if (decodeDoc) AppendDecodeMenu(menu, *decodeDoc, row_->GetNumber(), pid_);
  } else {
    // An IN or OUT token of a nonzero endpoint leads with its endpoint's
    // decoding items; the grey title stands only where there are none.
    const std::size_t before = menu.size();
    if ((nibble == 6 || nibble == 7) && decodeDoc) AppendDecodeMenu(menu, *decodeDoc, row_->GetNumber(), pid_);
    // An unchanged size means that AppendDecodeMenu had nothing to offer for this packet.
    if (menu.size() == before) menu.push_back({"Packet Indentifier (PID)", 1999, true});
  }
  if (const int command = PidSearchCommand(nibble)) {
    menu.push_back({"", 0, false, false, true});
    menu.push_back({"&Search for the next " + caption_ + " Packet Identifier", command});
    // The search command carries no packet number, so the host is told here where the search
    // begins.
    if (Host() && row_) Host()->SetSearchStart(static_cast<int>(row_->GetNumber()));
  }
  if (nibble == 4 || nibble == 6 || nibble == 7) {
    CScrutanelDoc* doc = row_ ? row_->Document() : nullptr;
    // A recording that cuts data short cannot export it whole; the item then stays visible but
    // grey, with 1999 in place of its command.
    const bool truncated = doc && doc->fileInfo && doc->fileInfo->options && doc->fileInfo->options->TruncatesData();
    menu.push_back({"Ex&port Data", truncated ? 1999 : 2011, truncated});
  }
}

CTokenFieldCell::CTokenFieldCell(CViewLine* row, unsigned captionId, const std::string& value) : CViewCell(row, captionId) {
  value_ = value;
  SetWidth(0, -1);
}

// A bad CRC makes the field itself doubtful, so it is reported first and the length is not looked
// at.
void CTokenFieldCell::Validate() {
  if (row_ && row_->IsCrcBad()) {
    tip_ = LoadViewString(2613);
    error_ = true;
    return;
  }
  CheckLength();
}

// Needs an address of 0 or more, which MakeAddressCell stores. The address is handed to the host
// while the menu is filled, because the command itself does not carry it.
void CTokenFieldCell::AppendContextMenu(std::vector<MenuItem>& menu) {
  if (address_ < 0) return;
  menu.push_back({Format("&Hide all Address %d transactions", address_), 32959});
  if (Host()) Host()->SetHideAddress(address_);
}

// Returns a new cell for the caller to own. Only the text follows the bit order option: address 5
// shows as 5 with it and as 80, its 7 bits mirrored, without it. address_ keeps the plain number
// for the menu.
CViewCell* MakeAddressCell(CViewLine* row, unsigned address) {
  const ViewDisplayOptions* o = row ? row->GetDisplayOptions() : nullptr;
  const ViewDisplayOptions& options = o ? *o : DefaultOptions();
  const unsigned v = options.Msb(msb::kAddr) ? address : ReverseBits(address, 7);
  std::string value;
  if (options.Format(fmt::kAddr) == fmt::kHex) value = Format("0x%02X", v);
  else if (options.Format(fmt::kAddr) == fmt::kDecimal) value = Format("%d", v);
  auto* cell = new CTokenFieldCell(row, 2526, value);
  cell->address_ = static_cast<int>(address);
  return cell;
}

CViewCell* MakeEndpointCell(CViewLine* row, unsigned endpoint) {
  const ViewDisplayOptions* o = row ? row->GetDisplayOptions() : nullptr;
  const ViewDisplayOptions& options = o ? *o : DefaultOptions();
  // Mirrored over 4 bits when the option is off: endpoint 1 shows as 8.
  const unsigned v = options.Msb(msb::kEndp) ? endpoint : ReverseBits(endpoint, 4);
  std::string value;
  if (options.Format(fmt::kEndp) == fmt::kHex) value = Format("0x%01X", v);
  else if (options.Format(fmt::kEndp) == fmt::kDecimal) value = Format("%1d", v);
  return new CTokenFieldCell(row, 2527, value);
}

CViewCell* MakeFrameCell(CViewLine* row, unsigned wireFrame) {
  const ViewDisplayOptions* o = row ? row->GetDisplayOptions() : nullptr;
  const ViewDisplayOptions& options = o ? *o : DefaultOptions();
  // The other way round from address and endpoint: the frame number arrives in wire order, so it
  // is mirrored when the option is on. 0x400 on the wire is then shown as frame 1.
  const unsigned v = options.Msb(msb::kFrame) ? ReverseBits(wireFrame, 11) : wireFrame;
  std::string value;
  if (options.Format(fmt::kFrame) == fmt::kHex) value = Format("0x%03X", v);
  else if (options.Format(fmt::kFrame) == fmt::kDecimal) value = Format("%d", v);
  return new CTokenFieldCell(row, 2530, value);
}

CCrcCell::CCrcCell(CViewLine* row, bool crc16, unsigned wireValue) : CViewCell(row, crc16 ? 2525 : 2524), crc16_(crc16) {
  const ViewDisplayOptions& o = Options();
  const int bits = crc16 ? 16 : 5;
  // Shown as passed when the option is on, else mirrored over 5 or 16 bits: a 5-bit 0x05 becomes
  // 0x14.
  const unsigned v = o.Msb(msb::kCrc) ? wireValue : ReverseBits(wireValue, bits);
  if (o.Format(fmt::kCrc) == fmt::kHex) value_ = Format(crc16 ? "0x%04X" : "0x%02X", v);
  else if (o.Format(fmt::kCrc) == fmt::kDecimal) value_ = Format(crc16 ? "%5d" : "%2d", v);
  SetWidth(0, -1);
}

// The expected CRC is calculated only once a bad one is found, and is put in the same bit order as
// the value shown, so that the reader can compare the two directly. A packet with a good CRC still
// gets the length check.
void CCrcCell::Validate() {
  const auto* packet = dynamic_cast<const CPacketViewLine*>(row_);
  if (!error_ && packet && packet->IsCrcBad()) {
    const bool msbFirst = Options().Msb(msb::kCrc);
    if (crc16_) {
      const unsigned c = DataCrc16(packet->PacketBytes(), packet->PacketLength());
      tip_ = Format("Bad CRC. Calculated=0x%04X", msbFirst ? c : ReverseBits(c, 16));
    } else {
      const unsigned c = TokenCrc5(packet->PacketBytes());
      tip_ = Format("Bad CRC. Calculated=0x%02X", msbFirst ? c : ReverseBits(c, 5));
    }
    error_ = true;
    return;
  }
  CheckLength();
}

CEopCell::CEopCell(CViewLine* row, std::uint8_t b) : CViewCell(row, 2529) {
  // Bits 0 to 3 and 5 to 6 form a 6-bit count of samples; bit 4 is a separate flag. Four samples
  // make one bit, and x adds the J bit. For 0x18 s is 8 and x is 12: 3.00 bit times, or 250 ns,
  // eight times that at low speed.
  const int s = ((b >> 1) & 0x30) | (b & 0x0F);
  const int x = s + 4;
  const auto* packet = dynamic_cast<const CPacketViewLine*>(row);
  const int m = packet && packet->IsLowSpeed() ? 8 : 1;
  if (Options().eopBitTime) {
    value_ = Format("%1.2f", x * 0.25);
    tip_ = "Bit times: includes SE0 bits and 1 bit of J state";
  } else {
    // Without bit 4 in the byte no time is calculated and 0 is shown.
    const double t = (b & 0x10) ? x * (1000.0 / 48.0) * m : 0.0;
    value_ = FormatDuration(t);
    tip_ = Format("Time includes: %1.2f bits SE0 (Sampled @ %dMHz) + 1 bit of J", s * 0.25, 48 / m);
  }
  // Less than one bit of SE0. This comes last so that its tip replaces the one just written.
  if (s < 4) {
    tip_ = "EOP is too short";
    SetColor(kRed);
    tooShort_ = true;
  }
  SetWidth(0, -1);
}

// ---------------------------------------------------------------- data

CDataCell::CDataCell(CViewLine* row, const std::uint8_t* bytes, int count, bool truncated)
    : CCrcCheckedViewCell(row, 2531), bytes_(bytes, bytes + std::max(count, 0)), count_(std::max(count, 0)),
      truncated_(truncated) {
  // The bytes have been copied by now, so the text can be rebuilt later, for an export or a
  // printed page, without the record.
  BuildValue();
}

void CDataCell::Validate() {
  // Cut data is not judged by its CRC, as part of the bytes it covers is not there.
  if (!truncated_) CCrcCheckedViewCell::Validate();
}

// Balances line length against the number of lines. With wrapping, zoom 5 and a width of 620, 200
// bytes start at 64 + 8 and are limited to 16, as 200 / 16 is below 16 lines; 1000 bytes would
// need 62 such lines and get 64 per line instead.
int CDataCell::ChooseBytesPerLine() const {
  RowHost* host = Host();
  const int mode = host ? host->ExportMode() : -1;
  // Exported text does not depend on the window, so its lines have 16 bytes in every export mode.
  if (mode >= 0) return 16;
  int fixed = 0;
  if (host && host->FixedBytesPerRow(fixed)) return std::min(fixed, count_);
  if (count_ <= 8) return count_;
  const ViewDisplayOptions& o = Options();
  int bpl = count_ <= 65 ? 8 : 64;
  int b;
  const int before = bpl;
  if (o.wrap) {
    bpl += 8;
    b = 16;
  } else {
    // Without wrapping, hidden columns leave room that the data may use: 2 bytes each for sync and
    // time, 1 each for EOP and CRC16.
    const int h = (o.hideSync ? 2 : 0) + (o.hideEop ? 1 : 0) + (o.hideCrc16 ? 1 : 0) + (o.hideTime ? 2 : 0);
    bpl += h;
    b = 8 + h;
  }
  // The line never grows past b while the field is short enough to stay
  // readable in lines of b (fewer than 16 of them).
  auto limit = [&](int previous) {
    if (bpl > b) bpl = count_ / b < 16 ? b : previous;
  };
  limit(before);
  const int z = o.zoom;
  if (z < 5) {
    const int previous = bpl;
    // Smaller zooms fit more on a line: 16 bytes become 35 at zoom 0. The bound b grows by the
    // same factor, so limit still compares like with like.
    bpl = bpl * (11 - z) / 5;
    b = b * (11 - z) / 5;
    limit(previous);
  }
  const int w = host ? host->ClientWidth() : 620;
  if (w > 620) {
    const int previous = bpl;
    // Grows in proportion to the window: at 930 pixels, 16 bytes become 24.
    bpl += (w - 620) * bpl / 620;
    b += (w - 620) * b / 620;
    limit(previous);
  }
  // Lines hold an even number of bytes, at least 2. If at most two bytes would be left over they
  // join the line, so 18 bytes at 16 per line become a single line of 18.
  bpl &= ~1;
  if (bpl < 2) bpl = 2;
  if (bpl + 2 >= count_) bpl = count_;
  return bpl;
}

// Makes value_ and the sizes that go with it from the copied bytes; drawing and measuring rely on
// them matching. It can be called again after the export mode or printedBytesPerLine_ has changed.
void CDataCell::BuildValue() {
  const ViewDisplayOptions& o = Options();
  RowHost* host = Host();
  const int mode = host ? host->ExportMode() : -1;
  const bool ascii = o.Format(fmt::kData) == fmt::kAscii;
  const bool reverse = o.Msb(msb::kData);
  const bool hexLength = o.Format(fmt::kDataLength) == fmt::kHex;
  auto byteText = [&](std::uint8_t raw) {
    const unsigned v = reverse ? ReverseBits(raw, 8) : raw;
    // A character that cannot be shown becomes a newline, so that each byte still takes exactly
    // one character and the slicing by charsPerLine_ holds.
    if (ascii) return std::string(1, v < 32 || v > 126 ? '\n' : static_cast<char>(v));
    return Format("%02X ", v);
  };
  value_.clear();
  collapsed_ = false;
  if (truncated_) {
    for (int i = 0; i < count_; ++i) value_ += byteText(bytes_[static_cast<std::size_t>(i)]);
    value_ += "...";
    tip_ = "Data was truncated during recording";
    bytesPerLine_ = count_;
    charsPerLine_ = static_cast<int>(value_.size());
  } else {
    const auto* packet = dynamic_cast<const CPacketViewLine*>(row_);
    if (mode != 1) {
      // The row's own toggle reverses the general option: a toggled row is open while the fields
      // are collapsed, and closed while they are expanded. A row that is no packet collapses above
      // 8 bytes. The generator format needs the bytes and skips the whole choice.
      if (packet) collapsed_ = packet->IsDataExpandToggled() != o.dataFieldsCollapsed;
      else collapsed_ = count_ > 8;
    }
    if (collapsed_) {
      value_ = Format(hexLength ? "0x%03X bytes" : "%d bytes", count_);
      bytesPerLine_ = count_;
      charsPerLine_ = static_cast<int>(value_.size());
    } else {
      // A field without bytes (a status stage's DATA) is one empty line:
      // its cell takes the fixed width of short values.
      bytesPerLine_ = count_ == 0 ? 0 : std::max(ChooseBytesPerLine(), 1);
      if (printedBytesPerLine_ > 0 && bytesPerLine_ > 0) bytesPerLine_ = std::min(bytesPerLine_, printedBytesPerLine_);
      const bool multi = count_ != bytesPerLine_;
      // Hex takes 3 characters a byte, and a line of several has an 8-character offset label: 16
      // bytes give 56. DrawValueLines cuts value_ at multiples of this, so the labels must be
      // exactly 8 wide.
      charsPerLine_ = (ascii ? 1 : 3) * bytesPerLine_ + (multi ? 8 : 0);
      const std::string& label = LoadViewString(hexLength ? 4110 : 4111);
      for (int i = 0; i < count_; ++i) {
        if (multi && i % bytesPerLine_ == 0) {
          if (mode == 0) value_ += "\n__" + Format(label.c_str(), i);
          else if (mode == 1) value_ += "\n    ";
          else value_ += Format(label.c_str(), i);
        }
        value_ += byteText(bytes_[static_cast<std::size_t>(i)]);
      }
    }
    tip_ = Format(hexLength ? "0x%03X byte%s" : "%d byte%s", count_, count_ == 1 ? "" : "s");
  }
  if (mode == 1) value_ = "( " + value_ + ") ";
  // Below 6 characters the measured width would be too narrow for the caption, so a fixed one is
  // used: one hex byte has 3.
  if (charsPerLine_ < 6) SetWidth(1, 6);
  else SetWidth(0, charsPerLine_);
}

void CDataCell::UpdateGeometry() {
  CViewCell::UpdateGeometry();
}

int CDataCell::WriteText(std::string& output, int maxColumn, int column) {
  // Export lines differ from those on screen, so the text is made anew for the mode the host has
  // now.
  BuildValue();
  return CViewCell::WriteText(output, maxColumn, column);
}

int CDataCell::Draw(platform::Dc& dc, platform::Point& position, bool wrapped, bool paint) {
  // Stored before the base draws, because AutoSize runs inside that call and FitPrintedPage needs
  // the left edge to find the room on the page.
  left_ = position.x;
  return CCrcCheckedViewCell::Draw(dc, position, wrapped, paint);
}

void CDataCell::AutoSize(platform::Dc& dc) {
  // A count or a cut piece of data is one short text, measured like that of other cells.
  if (collapsed_ || truncated_) {
    CViewCell::AutoSize(dc);
    return;
  }
  MeasureWidth(dc);
  FitPrintedPage(dc);
}

void CDataCell::MeasureWidth(platform::Dc& dc) {
  RowHost* host = Host();
  // The first line is enough, since no later line holds more bytes.
  const std::string first = value_.substr(0, static_cast<std::size_t>(std::max(charsPerLine_, 0)));
  const platform::FontDesc fixed = host ? host->FixedFont() : dc.GetFont();
  // The data cell's width is measured in the fixed font (the second text
  // tells this measure from one of the caption's).
  if (ReuseAutoWidth(dc, fixed, first, "\x01fixed")) {
    // The normal font is selected on a hit as well, so the caller finds the same font whether the
    // width was measured or reused.
    dc.SelectFont(host ? host->NormalFont() : dc.GetFont());
    return;
  }
  const platform::FontDesc previous = dc.SelectFont(fixed);
  width_ = height_ / 4 + dc.GetTextExtent(first).cx;
  dc.SelectFont(host ? host->NormalFont() : previous);
  RememberAutoWidth();
}

void CDataCell::FitPrintedPage(platform::Dc& dc) {
  // The bytes per line follow the width of the window, which on paper is
  // the page's in printer dots: a line as long as the whole block, cut at
  // the page's edge. While printing, the lines get as many bytes as the
  // page holds right of the cell (in whole groups of eight), so that every
  // byte is on paper. A row without wrapping keeps its line.
  RowHost* host = Host();
  if (host == nullptr || !host->IsPrinting() || !Options().wrap) return;
  const int room = host->Area().right - left_;
  const int perByte = Options().Format(fmt::kData) == fmt::kAscii ? 1 : 3;
  // Each turn lowers bytesPerLine_ by at least 2, so the loop ends, at the latest with 2 bytes or
  // fewer. The width is measured again each time because it depends on the rebuilt text.
  while (!collapsed_ && width_ > room && bytesPerLine_ > 2) {
    const std::string first = value_.substr(0, static_cast<std::size_t>(std::max(charsPerLine_, 1)));
    const platform::FontDesc previous = dc.SelectFont(host->FixedFont());
    const int charWidth = std::max(dc.GetTextExtent(first).cx / std::max(charsPerLine_, 1), 1);
    dc.SelectFont(previous);
    // Each line of several starts with its 8-character offset label.
    int bytes = ((room - height_ / 4) / charWidth - 8) / perByte;
    // Example in hex: a room of 1000, a height of 80 and characters 10 wide leave 98 characters,
    // 90 without the label, thus 30 bytes, rounded down to 24. Fewer than 8 bytes are rounded down
    // to an even number.
    bytes -= bytes >= 8 ? bytes % 8 : bytes % 2;
    printedBytesPerLine_ = std::min(std::max(bytes, 2), bytesPerLine_ - 2);
    BuildValue();
    MeasureWidth(dc);
  }
}

int CDataCell::DrawValue(platform::Dc& dc, const platform::Rect& rect, bool paint) {
  if (!paint) return rect.bottom;
  RowHost* host = Host();
  // Collapsed text was measured in the normal font by AutoSize, so it is also drawn in it.
  if (!collapsed_ && host) dc.SelectFont(host->FixedFont());
  DrawValueBackground(dc, rect);
  // The value stands centred in the cell.
  if (selFirst_ >= 0 && !collapsed_ && !value_.empty())
    FillSelection(dc, value_, 0, 0, rect.left + (rect.Width() - dc.GetTextExtent(value_).cx) / 2, rect);
  dc.FrameRect(rect, kBlack);
  platform::Rect r = rect;
  dc.DrawText(value_, r, kCentered | platform::DT_NOCLIP);
  if (!collapsed_ && host) dc.SelectFont(host->NormalFont());
  return rect.bottom;
}

int CDataCell::DrawValueLines(platform::Dc& dc, const platform::Rect& rect, bool paint) {
  RowHost* host = Host();
  // Rounded up, so 20 bytes at 16 per line make 2 lines. bytesPerLine_ must be at least 1, so a
  // field without bytes must not come here.
  const int lines = (count_ + bytesPerLine_ - 1) / bytesPerLine_;
  const int lineHeight = rect.Height();
  if (host) dc.SelectFont(host->FixedFont());
  platform::Rect line = rect;
  platform::Point position{rect.left, rect.top};
  for (int i = 0; i < lines; ++i) {
    if (i > 0) {
      line.top += LineHeight();
      line.bottom = line.top + lineHeight;
      position = {rect.left, line.top};
      // On a new page the line goes on at the height the host returns but keeps its left edge, so
      // the block stays in its column. The check runs for layout without painting too.
      if (host && host->BreakPageIfNeeded(dc, lineHeight, position)) {
        line.top = position.y;
        line.bottom = line.top + lineHeight;
      }
    }
    const std::size_t from = static_cast<std::size_t>(i) * static_cast<std::size_t>(charsPerLine_);
    std::string slice = from < value_.size() ? value_.substr(from, static_cast<std::size_t>(charsPerLine_)) : "";
    if (paint) {
      const int textWidth = dc.GetTextExtent(slice).cx;
      // Each line has a box as wide as its own text, so a short last line gets a narrower box. The
      // margin of an eighth of the height on both sides adds up to the quarter that MeasureWidth
      // allows.
      platform::Rect box{line.left, line.top, line.left + textWidth + 2 * (height_ / 8), line.bottom};
      DrawValueBackground(dc, box);
      const int firstByte = i * bytesPerLine_;
      // The line's text starts after its margin with the 8-character
      // offset label.
      if (selFirst_ >= 0 && !slice.empty()) FillSelection(dc, slice, 8, firstByte, box.left + height_ / 8, box);
      dc.FrameRect(box, kBlack);
      platform::Rect text = box;
      text.left += height_ / 8;
      const unsigned flags = platform::DT_LEFT | platform::DT_VCENTER | platform::DT_SINGLELINE |
                             platform::DT_NOPREFIX | platform::DT_NOCLIP;
      // Long lines are drawn in two pieces, the second placed by the measured width of the first.
      if (slice.size() >= 256) {
        dc.DrawText(slice.substr(0, 255), text, flags);
        text.left += dc.GetTextExtent(slice.substr(0, 255)).cx;
        dc.DrawText(slice.substr(255), text, flags);
      } else {
        dc.DrawText(slice, text, flags);
      }
    }
  }
  if (host) dc.SelectFont(host->NormalFont());
  return line.bottom;
}

// Lights the selected bytes that fall on one line; it must run after the background and before the
// text. A hex line of 56 characters from byte 16 ends at byte 31, so for a selection of 20 to 22,
// a is 4 and b is 6, and characters 20 up to 28 are lit, without the space after the last byte.
void CDataCell::FillSelection(platform::Dc& dc, const std::string& line, int prefix, int firstByte, int left,
                              const platform::Rect& band) const {
  const bool ascii = Options().Format(fmt::kData) == fmt::kAscii;
  const int perByte = ascii ? 1 : 3, digits = ascii ? 1 : 2;
  const int lastByte = firstByte + (static_cast<int>(line.size()) - prefix + perByte - 1) / perByte - 1;
  const int a = std::max(selFirst_, firstByte) - firstByte, b = std::min(selLast_, lastByte) - firstByte;
  // The selection does not touch this line.
  if (a > b) return;
  // Each edge where the font puts it: the text before it measured, so the
  // bytes lit are the bytes matched whatever the width of the characters.
  const auto x = [&](int chars) {
    const std::size_t n = static_cast<std::size_t>(std::clamp(chars, 0, static_cast<int>(line.size())));
    return left + (n == 0 ? 0 : dc.GetTextExtent(line.substr(0, n)).cx);
  };
  dc.FillSolidRect({x(prefix + perByte * a), band.top, x(prefix + perByte * b + digits), band.bottom},
                   Rgb(255, 196, 64));
}

// An end of -1 or a reversed range clears the selection. Ends past the data are drawn back to the
// last byte: in a field of 10 bytes, 8 to 15 becomes 8 to 9.
void CDataCell::SetSelection(int first, int last) {
  if (last < first || first == -1 || last == -1) {
    selFirst_ = selLast_ = -1;
    return;
  }
  selFirst_ = std::max(0, std::min(first, count_ - 1));
  selLast_ = std::min(last, count_ - 1);
}

// Only rows of kind 1 have this menu. For truncated data, expanding and collapsing stay visible
// but grey, as BuildValue ignores the toggle there.
void CDataCell::AppendContextMenu(std::vector<MenuItem>& menu) {
  if (!row_ || row_->Kind() != 1) return;
  const ViewDisplayOptions& o = Options();
  menu.push_back({"Data Field", 1999, true});
  menu.push_back({"", 0, false, false, true});
  menu.push_back({collapsed_ ? "&Expand Data" : "&Collapse Data", truncated_ ? 1999 : 2004, truncated_});
  menu.push_back({o.dataFieldsCollapsed ? "E&xpand All Data Fields" : "C&ollapse All Data Fields",
                  truncated_ ? 1999 : 2001, truncated_});
  menu.push_back({"", 0, false, false, true});
  menu.push_back({"V&iew Data Block", 2010});
}

// The same command as the menu's expand or collapse entry for this field.
int CDataCell::GetDoubleClickCommand() const { return row_ && row_->Kind() == 1 ? 2004 : 0; }

CBadPacketCell::CBadPacketCell(CViewLine* row, const std::uint8_t* bytes, int length) : CViewCell(row, 267) {
  value_ = length == 1 ? "1 byte" : Format("%d bytes", length);
  SetColor(kRed);
  // A single byte is shown itself; a longer packet shows its second byte, so length must be 1 or
  // at least 2 here, never 0. Setting error_ at once also keeps CheckLength from replacing the
  // tip.
  if (length == 1) tip_ = Format("Packet is too short.  Value: 0x%02X", bytes[0]);
  else tip_ = Format("Packet has illegal PID/Check value ( 0x%02X ). Packet size is %d bytes.", bytes[1], length);
  error_ = true;
  SetWidth(1, -1);
}

CNoEopCell::CNoEopCell(CViewLine* row, const std::uint8_t* bytes, int length) : CViewCell(row, 2550) {
  if (length <= 0) {
    value_ = "<no data>";
  } else if (length == 1) {
    value_ = Format("%02X", ReverseBits(bytes[0], 8));
  } else {
    // Shows at most ten bytes, mirrored to put the highest bit first. A length of 0 or less has
    // been dealt with above, before a byte is read.
    for (int i = 0; i < std::min(length, 10); ++i) value_ += Format("%02X ", ReverseBits(bytes[i], 8));
    if (length > 10) value_ += " ...<truncated>";
  }
  SetColor(Rgb(255, 220, 220));
  tip_ = "Recording ended with no EOP. Values shown MSB->LSB in Hex";
  SetWidth(1, -1);
}

// ---------------------------------------------------------------- time

namespace {
struct Stamp {
  unsigned offset, ms, seconds;
};
// Unpacks three little-endian words of the record head. The 18 bits of seconds are split: 14 high
// ones in the third word, 4 low ones above the milliseconds in the second. A second word of 0x0405
// and a third of 2 give 5 ms and 33 seconds.
Stamp ReadStamp(const std::uint8_t* head) {
  const unsigned w2 = head[2] | (head[3] << 8), w4 = head[4] | (head[5] << 8), w6 = head[6] | (head[7] << 8);
  return {w2 & 0x3FFF, w4 & 0x3FF, ((w6 & 0x3FFF) << 4) | ((w4 >> 10) & 0xF)};
}
// In nanoseconds: the largest time a stamp can hold, 262143 seconds being the full 18 bits.
constexpr double kMaxTime = 262143999999999.0;
// Nanoseconds for a full-speed bit, a low-speed bit (8 times as long) and a sample at 48 MHz (a
// quarter of a full-speed bit).
constexpr double kFullBit = 83.333333333;
constexpr double kLowBit = 666.666666664;
constexpr double kSample = 20.833333333;

bool SecondaryDot(const CViewLine* row, const std::uint8_t* record, const ViewDisplayOptions& o) {
  return row && row->IsSecondary() && (record[0] & 1) && (o.diagnosticFlags & 0x10);
}
}  // namespace

CTimeStampCell::CTimeStampCell(CViewLine* row, const std::uint8_t* record) : CViewCell(row, 256) {
  const ViewDisplayOptions& o = Options();
  const Stamp t = ReadStamp(record);
  if (o.Format(fmt::kTime) == fmt::kDecimal) {
    // Leading units that are zero are left out by choosing the format after the largest one
    // present. 93784 seconds split into 1 day, 2 hours, 3 minutes and 4 seconds and take the first
    // form.
    const unsigned days = t.seconds / 86400, r = t.seconds % 86400, hours = r / 3600, minutes = (r % 3600) / 60,
                   secs = r % 60;
    if (days > 0) {
      value_ = Format(LoadViewString(4230).c_str(), days, hours, minutes, secs, t.ms, t.offset);
      tip_ = "Days Hours:Minutes:Seconds.Milliseconds FrameOffset";
    } else if (hours > 0) {
      value_ = Format(LoadViewString(4231).c_str(), hours, minutes, secs, t.ms, t.offset);
      tip_ = "Hours:Minutes:Seconds.Milliseconds FrameOffset";
    } else if (minutes > 0) {
      value_ = Format(LoadViewString(4232).c_str(), minutes, secs, t.ms, t.offset);
      tip_ = "Minutes:Seconds.Milliseconds FrameOffset";
    } else {
      value_ = Format(LoadViewString(4233).c_str(), secs, t.ms, t.offset);
      tip_ = "Seconds.Milliseconds FrameOffset";
    }
  } else {
    value_ = Format(LoadViewString(4229).c_str(), t.seconds, t.ms, t.offset);
    tip_ = "Seconds:Milliseconds FrameOffset";
  }
  SetColor(Rgb(0, 0, 255));
  if (SecondaryDot(row, record, o)) value_ += ".";
  const auto* packet = dynamic_cast<const CPacketViewLine*>(row);
  // The stamp itself is in doubt, so this error replaces the tip that explains the format.
  if (packet && (packet->ErrorFlags() & 0x40)) {
    tip_ = "Error: Dravo Internal Timestamp Error";
    error_ = true;
  }
  SetWidth(0, -1);
}

int CTimeStampCell::WriteText(std::string& output, int maxColumn, int column) {
  if (Host() && Host()->ExportMode() == 1) return column;
  return CViewCell::WriteText(output, maxColumn, column);
}

CIdleCell::CIdleCell(CViewLine* row, const std::uint8_t* record, int length, const std::uint8_t* next,
                     double lowOffset, double fullOffset)
    : CViewCell(row, 255) {
  const ViewDisplayOptions& o = Options();
  SetColor(o.fieldColors[26]);
  SetWidth(0, -1);
  // Starts from the distance between the two stamps; for a packet row, its own duration is then
  // taken off to leave the gap. A negative length marks a transaction or transfer row, which keeps
  // the whole distance and is captioned Time.
  double d = RecordTimeNs(next) - RecordTimeNs(record);
  // The lower bound is two low-speed bits, which rounding of the stamps can cause. Beyond it
  // nothing is corrected, and idle_ keeps the raw difference.
  if (d > kMaxTime || d < -1334) {
    value_ = "?????";
    tip_ = "Cannot calculate idle: Illegal timestamp value recorded";
    idle_ = d;
    return;
  }
  const bool low = (record[0] & 0x04) != 0;
  const double m = low ? 8 : 1;
  const bool nextLow = (next[0] & 0x04) != 0;
  const bool nextIsEvent = (next[0] & 0xF2) != 0;  // the next head's own flags
  const auto* packet = dynamic_cast<const CPacketViewLine*>(row);
  const bool packetRow = packet != nullptr && length >= 0;
  if (length < 0) {
    caption_ = "Time";
  } else if (packet && packet->IsEvent()) {
    const bool suspend = (record[0] & 0x80) == 0 && ((record[0] >> 4) & 7) == 2;
    // An event's own samples are taken off, except for a suspend.
    if (!suspend) d -= packet->EventSamples() * kSample;
    // A packet's stamp is treated as lying some bit times after its start, lowOffset or fullOffset
    // by speed; taking that off leads back to where the next packet began.
    if (!nextIsEvent) d -= nextLow ? lowOffset * kLowBit : fullOffset * kFullBit;
  } else {
    // The packet's bytes follow the 8-byte head, and stuffed bits count towards its duration. The
    // sum is made in full-speed bits and scaled by m afterwards, together with the EOP samples.
    double s = CountBitTimesWithStuffing(record + 8, length) * kFullBit;
    // The EOP length is packed as in CEopCell, with 4 samples for the J bit. It counts only when
    // bit 4 is set, and not for PID nibble 12.
    if ((record[9] & 0x0F) != 12 && (record[1] & 0x10))
      s += ((((record[1] >> 5) & 3) << 4 | (record[1] & 0xF)) + 4) * kSample;
    s *= m;
    if (nextIsEvent) {
      d += low ? lowOffset * kLowBit : fullOffset * kFullBit;
      d -= s;
    } else if (nextLow != low) {
      // The two stamps lag their packets by different times when the speeds differ; at equal
      // speeds the lags cancel out, so the last branch needs no correction.
      const double x = (lowOffset * 8 - fullOffset) * kFullBit;
      d -= low ? s - x : s + x;
    } else {
      d -= s;
    }
  }
  // A gap slightly below zero is rounding and becomes 0: up to two full-speed bits, or two
  // low-speed bits when either packet is low speed. So -100 becomes 0 in both cases, but -1000
  // stays negative between full-speed packets and is shown as invalid.
  if (!low && !nextLow) {
    if (d > -167 && d < 0) d = 0;
  } else if (d > -1334 && d < 0) {
    d = 0;
  }
  idle_ = d;
  const bool valid = d >= 0 && d < kMaxTime;
  const double bits = d / (m * kFullBit);
  // The presentation option swaps value and tip: 1000 ns at full speed shows 12 in the cell and
  // the duration in the tip. Rows of transactions and transfers always show the duration.
  if (o.timePresentation == 2 && packetRow) {
    tip_ = FormatDuration(d);
    value_ = valid ? Format("%.0f", bits) : "?????";
  } else {
    value_ = FormatDuration(d);
    tip_ = valid ? Format("Bit times = %.0f", bits) : "Illegal Timestamp Value";
  }
  if (SecondaryDot(row, record, o)) value_ += ".";
  if (packetRow && (packet->ErrorFlags() & 0x40)) {
    tip_ = "Error: Dravo Internal Timestamp Error";
    error_ = true;
  } else if (!packetRow) {
    tip_ = "The time presented here is relative time between transactions/transfers.\n"
           "It is measured from the first packet of this transaction/transfer to the first packet of the next one.";
  }
}

int CIdleCell::WriteText(std::string& output, int maxColumn, int column) {
  if (Host() && Host()->ExportMode() == 1) return column;
  return CViewCell::WriteText(output, maxColumn, column);
}

CSe0Cell::CSe0Cell(CViewLine* row, double samples, bool lowSpeed) : CBoxViewCell(row, 2534, false) {
  // The limits below are in nanoseconds: 670 is just over one low-speed bit, 82 just under one
  // full-speed bit and 175 just over two. 120 samples are exactly 2500 and count as a reset at
  // both speeds.
  const double d = samples * 1000.0 / 48.0;
  std::string suffix;
  if (lowSpeed) {
    if (d < 670) {
      value_ = "SE0.";
      suffix = ": Smaller than minimum EOP length";
    } else if (d >= 2500) {
      value_ = "Reset.";
      suffix = ": Reset";
    } else {
      value_ = "SE0.";
    }
  } else if (d < 82) {
    value_ = "SE0";
    suffix = ": Smaller than minimum EOP length";
  } else if (d < 175) {
    value_ = "SE0";
    suffix = ": EOP???";
  } else if (d < 2500) {
    value_ = "SE0";
    suffix = ": Shorter than minimum Reset time, but longer than max EOP length";
  } else {
    value_ = LoadViewString(2534);
    suffix = ": Reset";
  }
  tip_ = FormatPacketTip() + suffix;
}

CEventCell::CEventCell(CViewLine* row, unsigned captionId, bool packetTip) : CBoxViewCell(row, captionId, false) {
  if (packetTip) {
    tip_ = FormatPacketTip();
  } else {
    // The generator's wrap point.
    SetColor(Rgb(0, 0, 230));
    tip_ = "In Repeat mode all the traffic before this point will be sent once. The rest will be repeated in a loop.";
  }
}

CResumeEopCell::CResumeEopCell(CViewLine* row, bool keepAlive, double ns) : CViewCell(row, 2529) {
  if (Options().eopBitTime) {
    // 0.0015 is one over a low-speed bit of 666.67 ns, and the 1 is the J bit: 1333 ns shows as
    // 3.00 bit times, or as 2000 ns in the other form.
    value_ = Format("%1.2f", ns * 0.0015 + 1);
    tip_ = keepAlive ? "Keep Alive: Bit times (including J bit)"
                     : "Bit times (Including J bit): EOP for previous Resume condition";
  } else {
    value_ = FormatDuration(ns + 666.666666664);
    tip_ = keepAlive ? "Keep Alive: time includes J bit" : "EOP for previous Resume condition (time includes J bit";
  }
  SetWidth(0, -1);
}

CUserDataCell::CUserDataCell(CViewLine* row, const std::uint8_t* samples, int packetLength) : CViewCell(row, 2541) {
  // Two samples share a byte, the earlier in the high nibble, and there is one for every 4 of
  // packetLength. Below 4 no sample is read and the value is that of zero bits.
  auto sample = [&](int i) { return (i % 2 == 0 ? samples[i / 2] >> 4 : samples[i / 2]) & 0xF; };
  const int n = packetLength / 4;
  const unsigned first = packetLength >= 4 && n > 0 ? sample(0) : 0;
  unsigned changed = 0;
  if (packetLength >= 5)
    for (int i = 1; i < n; ++i) changed |= sample(i) ^ sample(i - 1);
  changed_ = changed != 0;
  if (Options().Format(fmt::kUserData) == fmt::kBinary) {
    tip_ = "IN: 3...0";
    // changed collects each bit that differed between neighbouring samples. For 5, 5, 7 only bit 1
    // did, so the text is 01X1; the hex form below has one digit for the four and shows just X.
    for (int bit = 3; bit >= 0; --bit) value_ += (changed >> bit) & 1 ? "X" : ((first >> bit) & 1 ? "1" : "0");
  } else {
    tip_ = "Hex Digit includes all 4 Input bits. (IN 0 is LSB)";
    value_ = changed ? "X" : Format("0x%1X", first);
  }
  if (changed_) tip_ = "User data bits have changed within this packet. Click on the field header to view the data";
  SetWidth(0, -1);
}

int CUserDataCell::WriteText(std::string& output, int maxColumn, int column) {
  if (Host() && Host()->ExportMode() == 1) return column;
  return CViewCell::WriteText(output, maxColumn, column);
}

void CUserDataCell::AppendContextMenu(std::vector<MenuItem>& menu) {
  // Steady inputs are fully shown by the value, so the viewing command appears only when they
  // changed.
  if (!changed_) return;
  menu.push_back({"External Interface Data", 1999, true});
  menu.push_back({"", 0, false, false, true});
  menu.push_back({"&View User Data within this packet", 2012});
}

}  // namespace legacy
