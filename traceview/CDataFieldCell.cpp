/*
 * Turns a block of bytes into a one-line size summary when collapsed or an addressed dump when
 * expanded, draws it, and lets a drag on its edges change how many bytes a line holds. PrepareText
 * must run after SetData and before measuring or drawing, as it settles the line layout, the
 * address width and finally valueText_ and lineLength_. The dump is one string without line
 * breaks, and DrawValueWrapped cuts it every lineLength_ characters, so equal line lengths matter
 * throughout. TrackOutline changes the step function in the display options, from which
 * GetUnitsPerLine takes the next layout.
 */
#include "traceview/CDataFieldCell.h"

#include <algorithm>
#include <cmath>

#include <QMenu>

#include "displayoptions/CDisplayOptions.h"
#include "displayoptions/CStepFunction.h"
#include "trace/FormatUtil.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceRowHost.h"
#include "traceview/CTraceViewServices.h"
#include "traceview/CUsbCell.h"
#include "packetkinds/ColorUtils.h"

namespace {
constexpr COLORREF kSelectionColor = 0x40C4FF;

// Data dumps are measured and drawn in the view's data font, a fixed-pitch
// one, so that the lines of a block are equally wide; the row font comes
// back afterwards.
class DataFontSelected {
 public:
  // A null view leaves the context's font alone, and the destructor then restores nothing. The
  // context is held by reference and must outlive this object.
  DataFontSelected(platform::Dc& dc, CTraceRowHost* view) : dc_(dc), active_(view != nullptr) {
    if (active_) previous_ = dc_.SelectFont(view->GetDataFont());
  }
  ~DataFontSelected() {
    if (active_) dc_.SelectFont(previous_);
  }
  // A copy would put the previous font back a second time, possibly in the middle of the other's
  // scope.
  DataFontSelected(const DataFontSelected&) = delete;
  DataFontSelected& operator=(const DataFontSelected&) = delete;

 private:
  platform::Dc& dc_;
  bool active_;
  platform::FontDesc previous_;
};
// DT_NOPREFIX keeps an '&' in a character dump visible instead of underlining the next character;
// DT_VCENTER takes effect only together with DT_SINGLELINE.
constexpr unsigned kValueFormat =
    platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE | platform::DT_NOCLIP | platform::DT_NOPREFIX;

// Rounds up for a non-negative a: 17 bytes at 8 per line give 24 / 8 = 3 lines. A divisor of zero
// or less gives 0, which covers the bytesPerLine_ of -1 that a collapsed cell has.
int CeilDiv(int a, int b) { return b > 0 ? (a + b - 1) / b : 0; }

// Callers skip this for character dumps, where a blank at the end may be a data byte and not a
// separator.
void TrimTrailingBlanks(std::string& text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
}

// The fallback is shared and read-only here; TrackOutline gives the options a function of their
// own before changing anything.
const CStepFunction& StepFunctionOf(CDisplayOptions* options) {
  if (options != nullptr && options->StepFunction) return *options->StepFunction;
  return CStepFunction::Standard();
}

// A drag handle along a bottom edge from left to right (its line two pixels
// above the edge), and one along a right edge from top to bottom (its line
// two pixels left of the edge).
CellOutline BottomHandle(int left, int right, int bottom) {
  // The hit zone is six pixels high, from four above the edge to two below it, so the handle can
  // be caught from just outside the box.
  CellOutline handle;
  handle.hit = {left, bottom - 4, right, bottom + 2};
  handle.x1 = left;
  handle.x2 = right;
  handle.y1 = handle.y2 = bottom - 2;
  return handle;
}

CellOutline RightHandle(int right, int top, int bottom) {
  CellOutline handle;
  handle.hit = {right - 4, top, right + 2, bottom};
  handle.x1 = handle.x2 = right - 2;
  handle.y1 = top;
  handle.y2 = bottom;
  return handle;
}

// The factor is the two characters of a hex byte divided by the format's own characters per byte:
// 2 / 8 = 0.25 for binary, 2 / 1 = 2.0 for characters.
double ScaleOf(int format) {
  if (format == kDataFormatBinary) return 0.25;
  if (format == kDataFormatChars) return 2.0;
  return 1.0;
}
}  // namespace

CDataFieldCell::CDataFieldCell(int kind, CTraceLine* row, const std::uint8_t* data, int length, int unitSize,
                               bool truncated, std::uint32_t viewFlagId, const DataFieldFormat& format, int limit,
                               int recorded, int total)
    : CCell(row, kind, CellKind::kChannelValue) {
  SetData(data, length, unitSize, truncated, viewFlagId, format, limit, recorded, total);
}

// Keeps the pointer without copying the bytes, so they must stay valid as long as texts are built
// from them. A negative length becomes 0, a unit size other than 2 or 4 becomes 1, and a negative
// limit means the whole block. The texts stay as they were until PrepareText runs.
void CDataFieldCell::SetData(const std::uint8_t* data, int length, int unitSize, bool truncated,
                             std::uint32_t viewFlagId, const DataFieldFormat& format, int limit, int recorded,
                             int total) {
  data_ = data;
  length_ = std::max(length, 0);
  unitSize_ = unitSize == 2 || unitSize == 4 ? unitSize : 1;
  truncated_ = truncated;
  viewFlagId_ = viewFlagId;
  format_ = format;
  limit_ = limit < 0 ? length_ : limit;
  recorded_ = recorded;
  total_ = total;
  // A truncated block shows no more than was recorded: a limit of 64 with 20 recorded becomes 20.
  // AppendTruncationNotes later compares the two values to name the reason.
  if (truncated_ && recorded_ >= 0 && recorded_ < limit_) limit_ = recorded_;
}

// Both ends are unit numbers and inclusive; a reversed range or a -1 at either end clears the
// selection. The upper end is not checked against the block here, as DrawSelection clips it to
// each line.
void CDataFieldCell::SetSelection(int first, int last) {
  if (last < first || first == -1 || last == -1) {
    selectionFirst_ = selectionLast_ = -1;
    return;
  }
  selectionFirst_ = std::max(first, 0);
  selectionLast_ = std::max(last, selectionFirst_);
}

// The state belongs to the row, not the cell; a cell without a row counts as collapsed.
bool CDataFieldCell::IsCollapsed() { return row_ == nullptr || row_->IsRecordFlag3Clear(); }

// Reads shownLength_, so the answer holds only once PrepareText has set it for the current data.
bool CDataFieldCell::IsShownTruncated() {
  return !IsCollapsed() && (truncated_ || shownLength_ < length_);
}

int CDataFieldCell::Format() const {
  CDisplayOptions* options = GetDisplayOptions();
  return options != nullptr ? options->GetCellFormat(captionKind_) : 1;
}

// The radix of the addresses and of the summary's counts follows the format chosen for the data
// length cell, not the format of this field.
bool CDataFieldCell::DecimalAddresses() const {
  CDisplayOptions* options = GetDisplayOptions();
  return options != nullptr && options->GetCellFormat(CellKind::kDataLength) == kDataFormatDecimal;
}

// Appends to text without clearing it and returns the bytes the formatter took, which callers pass
// through StepOf. PrepareLayout must have set separator_ before.
int CDataFieldCell::FormatUnit(const std::uint8_t* data, int remaining, std::string& text) {
  CDisplayOptions* options = GetDisplayOptions();
  const int order = options != nullptr ? options->GetCellBitOrder(captionKind_) : 1;
  std::string piece;
  int left = remaining;
  const int used = FormatDataField(data, left, nullptr, piece, separator_, Format(), order, format_.byteOrderFlag,
                                   unitSize_, format_.storedBitOrder, format_.keepOrder != 0, format_.wordSize);
  text += piece;
  return used;
}

// Moves on by one unit when the formatter took nothing; otherwise the loops over the bytes would
// never end.
int CDataFieldCell::StepOf(int used) const { return used > 0 ? used : unitSize_; }

// Addresses count units, not bytes: byte 32 in 2-byte units with two digits gives "0x10:  ".
// Padding to addressDigits_ keeps the prefixes of a block equally long, which the cutting into
// lines relies on.
std::string CDataFieldCell::LinePrefix(int offset) const {
  return DecimalAddresses() ? UsbFormat("%*i: ", addressDigits_, offset / unitSize_)
                            : UsbFormat("0x%0*X:  ", addressDigits_, static_cast<unsigned>(offset / unitSize_));
}

// ---- texts ----

void CDataFieldCell::PrepareText() {
  // The order matters: GetUnitsPerLine reads shownLength_, the address digits need bytesPerLine_,
  // the dump needs both, and the truncation notes need the dropped_ count that building the dump
  // leaves behind.
  unitCount_ = CeilDiv(length_, unitSize_);
  shownLength_ = std::min(length_, limit_);
  const bool collapsed = IsCollapsed();
  glyph_ = collapsed ? kGlyphRight : kGlyphLeft;
  valueText_.clear();
  PrepareLayout();
  ComputeAddressDigits();
  LoadCaption();
  lineLength_ = collapsed ? BuildSummaryText(valueText_) : BuildDumpText(valueText_);
  captionDescription_.clear();
  AppendTruncationNotes(captionDescription_);
  const int captionLength = static_cast<int>(captionText_.size());
  // A value line shorter than the caption plus one character would make the cell too narrow for
  // its caption, so the width is then fixed from the caption: 5 for "Data".
  if (lineLength_ < captionLength + 1) {
    SetWidthMode(kWidthFixed, captionLength + 1.0);
  } else {
    SetWidthMode(kWidthFromTexts, 0.0);
  }
}

// Returns bytes, not units: the step function's value rounded down to whole units, but at least
// one. With 4-byte units 18.7 becomes 16, and 3 becomes 4.
int CDataFieldCell::GetUnitsPerLine() {
  const double value = StepFunctionOf(GetDisplayOptions()).ValueAt(shownLength_, ScaleOf(Format()));
  int bytes = static_cast<int>(value);
  bytes -= bytes % unitSize_;
  return std::max(bytes, unitSize_);
}

void CDataFieldCell::PrepareLayout() {
  if (IsCollapsed()) {
    bytesPerLine_ = -1;
  } else {
    // A line is never wider than the block itself, while an empty block still gets room for one
    // unit, so the divisions by bytesPerLine_ stay valid.
    bytesPerLine_ = std::min(GetUnitsPerLine(), std::max(length_, unitSize_));
    // FitPrintedPage sets this cap when a page is too narrow, then calls PrepareText again to
    // apply it.
    if (printedBytesPerLine_ > 0) bytesPerLine_ = std::min(bytesPerLine_, printedBytesPerLine_);
  }
  const int format = Format();
  separator_ = format == kDataFormatChars ? 0 : 1;
  // A 2-byte unit in hex takes 2 * 2 digits and a blank, 5 characters; a byte in binary takes 9, a
  // single character just 1.
  const int perByte = format == kDataFormatBinary ? 8 : format == kDataFormatChars ? 1 : 2;
  charsPerUnit_ = perByte * unitSize_ + separator_;
}

// Counts the digits of the address that starts the last line, the largest one printed. An empty
// block makes n negative, which skips the loop and leaves one digit.
void CDataFieldCell::ComputeAddressDigits() {
  addressDigits_ = 1;
  if (bytesPerLine_ <= 0) return;
  const int base = DecimalAddresses() ? 10 : 16;
  int c = shownLength_ % bytesPerLine_;
  // A full last line starts one line before the end: 256 bytes at 16 per line end with address
  // 240, 0xF0, two digits. Without this step 0x100 would claim a third digit.
  if (c == 0) c = bytesPerLine_;
  int n = (shownLength_ - c) / unitSize_;
  int digits = 0;
  while (n > 0) {
    ++digits;
    n /= base;
  }
  addressDigits_ = std::max(digits, 1);
}

void CDataFieldCell::LoadCaption() { captionText_ = "Data"; }

void CDataFieldCell::GetUnitName(bool plural, std::string& out) {
  out = unitSize_ == 2 ? "word" : unitSize_ == 4 ? "quadlet" : "byte";
  if (plural) out += "s";
}

// Returns the length at which the text is to be cut: that of the first line when there are
// several, otherwise that of the whole text.
int CDataFieldCell::BuildDumpText(std::string& out) {
  out.clear();
  const int format = Format();
  const bool wrapped = IsWrapped();
  int firstLine = -1;
  prefixLength_ = 0;
  deleted_ = 0;
  dropped_ = 0;
  // The formatter may take more than one unit at a time (whole words): the
  // walk steps by what it took, and a line starts where the step crosses it.
  int nextLine = 0;
  for (int offset = 0; offset < shownLength_;) {
    if (wrapped && offset >= nextLine) {
      if (offset > 0 && format != kDataFormatChars) TrimTrailingBlanks(out);
      // Taken after the trim and before the second prefix. Sixteen hex bytes behind "0x00:  " give
      // 7 + 16 * 3 - 1 = 54 characters.
      if (offset > 0 && firstLine < 0) firstLine = static_cast<int>(out.size());
      const std::string prefix = LinePrefix(offset);
      prefixLength_ = static_cast<int>(prefix.size());
      out += prefix;
      // The next multiple of the line size after this offset, so later lines stay aligned even
      // when a step overran a boundary: at 8 per line, offset 9 leads to 16.
      nextLine = (offset / bytesPerLine_ + 1) * bytesPerLine_;
    }
    offset += StepOf(FormatUnit(data_ != nullptr ? data_ + offset : nullptr, shownLength_ - offset, out));
  }
  if (format != kDataFormatChars) TrimTrailingBlanks(out);
  if (IsShownTruncated()) {
    if (firstLine > 0) {
      const int total = static_cast<int>(out.size());
      const int needed = separator_ + 3;
      // Looks for room for the ellipsis in the last line, so that it does not spill into a new
      // one. Three full lines of 54 characters leave free = 0, so overflow is 4; with 3 characters
      // per byte, 2 bytes or 6 characters are erased, and 162 becomes 160 with " ..." added.
      const int free = firstLine * CeilDiv(total, firstLine) - total;
      const int overflow = std::clamp(needed - free, 0, needed);
      dropped_ = CeilDiv(overflow, charsPerUnit_) / unitSize_;
      deleted_ = dropped_ > 0 ? charsPerUnit_ * dropped_ : overflow;
      out.erase(out.size() - static_cast<std::size_t>(std::min(deleted_, total)));
    }
    out.append(static_cast<std::size_t>(separator_), ' ');
    out += "...";
  }
  if (firstLine > 0) {
    const int rest = static_cast<int>(out.size()) % firstLine;
    // A last line less than one unit short is filled with blanks, as DrawValueWrapped would
    // otherwise draw it as a slightly narrower box. The 160 characters above leave a rest of 52,
    // and two blanks make the line full.
    if (rest != 0 && firstLine - rest < charsPerUnit_) out.append(static_cast<std::size_t>(firstLine - rest), ' ');
    return firstLine;
  }
  return static_cast<int>(out.size());
}

// Returns the text's length. A truncated block gives its total size if that is known and the
// recorded count differs from length_; otherwise a ">" marks the length as a lower bound, as in
// ">0x10 bytes".
int CDataFieldCell::BuildSummaryText(std::string& out) {
  const bool decimal = DecimalAddresses();
  auto units = [&](int bytes) {
    const int n = CeilDiv(bytes, unitSize_);
    return decimal ? UsbFormat("%d ", n) : UsbFormat("0x%X ", static_cast<unsigned>(n));
  };
  int shownUnits = unitCount_;
  if (truncated_ && recorded_ >= 0 && total_ >= 0 && recorded_ != length_) {
    out = units(total_);
    shownUnits = CeilDiv(total_, unitSize_);
  } else if (truncated_) {
    out = ">" + units(length_);
  } else {
    out = units(length_);
  }
  std::string name;
  GetUnitName(shownUnits != 1, name);
  out += name;
  return static_cast<int>(out.size());
}

void CDataFieldCell::AppendTruncationNotes(std::string& out) {
  std::string summary;
  BuildSummaryText(summary);
  out += summary;
  if (!IsCollapsed() && limit_ < length_) {
    // Units that gave way to the ellipsis do not count as shown: a limit of 32 bytes with 2
    // dropped reads "first 30 shown". These counts are decimal whatever radix the summary uses.
    out += UsbFormat(" (first %d shown", (shownLength_ - dropped_) / unitSize_);
    if (truncated_ && limit_ == recorded_) out += ", because the rest were truncated";
    out += ")";
  }
  if (truncated_ && total_ >= 0 && recorded_ >= 0 && length_ < total_) {
    out += UsbFormat("(%d recorded, %d were truncated)", CeilDiv(recorded_, unitSize_),
                     CeilDiv(total_ - recorded_, unitSize_));
  }
}

// Formats the bytes afresh instead of returning valueText_, so the result has no addresses and
// keeps the units dropped there for the ellipsis.
void CDataFieldCell::GetValueText(std::string& out) {
  if (IsCollapsed()) {
    BuildSummaryText(out);
    return;
  }
  out.clear();
  for (int offset = 0; offset < shownLength_;) {
    offset += StepOf(FormatUnit(data_ != nullptr ? data_ + offset : nullptr, shownLength_ - offset, out));
  }
  if (IsShownTruncated()) out += "...";
}

// A dump of one line is left to the base class. A wrapped one is written as a block of its own,
// each line starting with a line break and its address, with the same line starts as in
// BuildDumpText.
int CDataFieldCell::WriteText(std::string& output, int lineWidth, int column) {
  if (!IsWrapped()) return CCell::WriteText(output, lineWidth, column);
  const bool decimal = DecimalAddresses();
  std::string text = "\n_______| " + captionText_ + "(";
  int nextLine = 0;
  for (int offset = 0; offset < shownLength_;) {
    if (offset >= nextLine) {
      if (Format() != kDataFormatChars) TrimTrailingBlanks(text);
      text += decimal ? UsbFormat("\n__ %0*i: ", addressDigits_, offset / unitSize_)
                      : UsbFormat("\n_ 0x%0*X:  ", addressDigits_, static_cast<unsigned>(offset / unitSize_));
      nextLine = (offset / bytesPerLine_ + 1) * bytesPerLine_;
    }
    offset += StepOf(FormatUnit(data_ != nullptr ? data_ + offset : nullptr, shownLength_ - offset, text));
  }
  if (Format() != kDataFormatChars) TrimTrailingBlanks(text);
  text += ")\n_______| ";
  output += text;
  return 0;
}

// ---- menus ----

bool CDataFieldCell::IsExpandForbidden() {
  // Just the low eight bits of the flag id are tested against the item's view flags. Without a
  // flag, a view with a level model, or a row, nothing forbids the change; otherwise a cleared bit
  // does.
  const std::uint8_t bit = static_cast<std::uint8_t>(viewFlagId_ & 0xFF);
  CTraceRowHost* view = View();
  if (bit == 0 || view == nullptr || !view->HasLevelModel() || row_ == nullptr) return false;
  return (view->GetItemViewFlags(row_->GetItem()) & bit) == 0;
}

void CDataFieldCell::AppendDataBlockItem(QMenu& menu) {
  QAction* item = AppendMenuCommand(menu, DataFieldCommand::kViewDataBlock, "&View Data Block");
  if (item != nullptr) item->setEnabled(GetTraceViewServices().HasDataBlockDialog());
}

void CDataFieldCell::BuildContextMenu(QMenu& menu) {
  AppendMenuCaption(menu, "Data Field");
  AppendDataBlockItem(menu);
  menu.addSeparator();
  const bool collapsed = IsCollapsed();
  QAction* action = collapsed ? AppendMenuCommand(menu, DataFieldCommand::kExpand, "&Expand Data")
                              : AppendMenuCommand(menu, DataFieldCommand::kCollapse, "&Collapse Data");
  // The item's flag governs only this field's own command; the two commands for all fields stay
  // enabled.
  action->setEnabled(!IsExpandForbidden());
  AppendMenuCommand(menu, DataFieldCommand::kExpandAll, "E&xpand All Data Fields");
  AppendMenuCommand(menu, DataFieldCommand::kCollapseAll, "C&ollapse All Data Fields");
}

// Returns 0 for no command when the state may not change; GetCaptionAltCommand follows the same
// rule for all fields.
int CDataFieldCell::GetCaptionCommand() {
  if (IsExpandForbidden()) return 0;
  return static_cast<int>(IsCollapsed() ? DataFieldCommand::kExpand : DataFieldCommand::kCollapse);
}

int CDataFieldCell::GetCaptionAltCommand() {
  if (IsExpandForbidden()) return 0;
  return static_cast<int>(IsCollapsed() ? DataFieldCommand::kExpandAll : DataFieldCommand::kCollapseAll);
}

// ---- layout and drawing ----

void CDataFieldCell::ComputeWidth(platform::Dc& dc) {
  // Selected before the branch, so that the base class also measures in the data font.
  const DataFontSelected font(dc, View());
  if (widthMode_ != kWidthFromTexts) {
    CCell::ComputeWidth(dc);
    return;
  }
  // One line stands for all, as the lines are equally long in a fixed-pitch font. The half line
  // height added below is a quarter on each side, the same margin from which DrawSelection starts.
  const std::string firstLine = valueText_.substr(0, static_cast<std::size_t>(std::max(lineLength_, 0)));
  textWidth_ = std::max(MeasureText(dc, firstLine), MeasureText(dc, captionText_));
  width_ = textWidth_ + lineHeight_ / 2;
  FitPrintedPage(dc);
}

void CDataFieldCell::FitPrintedPage(platform::Dc& dc) {
  // A screen row scrolls sideways; a page would lose the units of each line
  // that run past its edge. A row without wrapping keeps its lines.
  CTraceRowHost* view = View();
  CDisplayOptions* options = GetDisplayOptions();
  if (view == nullptr || !view->IsPrinting() || row_ == nullptr || IsCollapsed() || truncated_) return;
  if (options != nullptr && options->Wrap == 0) return;
  const int room = view->GetPrintExtent().cx - (row_->GetIndentX() + 4 * 2 * (view->GetRowHeight() / 2));
  // Repeats because each pass only estimates the fit. It ends because each pass takes at least one
  // unit off the line, down to a single unit.
  while (widthMode_ == kWidthFromTexts && width_ > room && bytesPerLine_ > unitSize_) {
    const std::string firstLine = valueText_.substr(0, static_cast<std::size_t>(std::max(lineLength_, 1)));
    const int charWidth = std::max(MeasureText(dc, firstLine) / std::max(lineLength_, 1), 1);
    // The units of a line that fit beside its address (one digit more than
    // now, as shorter lines may need it), in whole groups of eight.
    const int prefix = static_cast<int>(LinePrefix(0).size()) + 1;
    // The separator is added back because a line's last unit has no blank after it. With a room of
    // 400, a line height of 20, 7-pixel characters and a prefix of 8: (390 / 7 - 8 + 1) / 3 = 16
    // units.
    int units = ((room - lineHeight_ / 2) / charWidth - prefix + separator_) / std::max(charsPerUnit_, 1);
    if (units >= 8) units -= units % 8;
    printedBytesPerLine_ = std::min(std::max(units, 1) * unitSize_, bytesPerLine_ - unitSize_);
    // Rebuilds text, address digits and lineLength_ under the new cap. The shorter lines may now
    // fall below the caption's length, which switches to the fixed width measured by the base
    // class.
    PrepareText();
    if (widthMode_ != kWidthFromTexts) {
      CCell::ComputeWidth(dc);
      return;
    }
    const std::string line = valueText_.substr(0, static_cast<std::size_t>(std::max(lineLength_, 0)));
    textWidth_ = std::max(MeasureText(dc, line), MeasureText(dc, captionText_));
    width_ = textWidth_ + lineHeight_ / 2;
  }
}

int CDataFieldCell::DrawValue(platform::Dc& dc, bool paint) {
  if (IsVisible(paint) && valueRect_.Height() > 0) {
    const DataFontSelected font(dc, View());
    // Painted back to front: background, selection, frame, then text; the selection would cover
    // the text if it came later.
    FillValue(dc, valueRect_);
    if (selectionFirst_ >= 0 && lineLength_ > 0) {
      DrawSelection(dc, 0, valueRect_, std::max(textWidth_ / std::max(lineLength_, 1), 1));
    }
    dc.FrameRect(valueRect_, FrameColor());
    platform::Rect r = valueRect_;
    if (CTraceRowHost* view = View()) {
      view->DrawCellText(dc, valueText_, r, kValueFormat);
    } else {
      dc.DrawText(valueText_, r, kValueFormat);
    }
    // Handles are collected anew at each painting, so those of an earlier position do not remain.
    ClearOutlines();
    if (!IsCollapsed() && length_ > 4) {
      const platform::Rect& v = valueRect_;
      CellOutline bottom = BottomHandle(v.left + 1, v.right - 1, v.bottom);
      if (v.Width() <= 2) {
        bottom.hit = {v.left - 1, v.bottom - 2, v.left + 5, v.bottom - 2};
        bottom.x1 = v.left - 1;
        bottom.x2 = v.left + 5;
      }
      AddPrimaryOutline(bottom);
      AddSecondaryOutline(RightHandle(v.right, v.top + 1, v.bottom - 1));
      DrawOutlines(dc, ContrastGray(valueColor_));
    }
  }
  bottom_ = valueRect_.bottom;
  return valueRect_.bottom;
}

void CDataFieldCell::DrawSelection(platform::Dc& dc, int line, const platform::Rect& rect, int charWidth) {
  if (selectionFirst_ < 0 || bytesPerLine_ == 0) return;
  const int perLine = bytesPerLine_ > 0 ? bytesPerLine_ / unitSize_ : unitCount_;
  const int shownUnits = CeilDiv(shownLength_, unitSize_);
  const int first = std::max(selectionFirst_, line * perLine);
  int last = std::min(selectionLast_, (line + 1) * perLine - 1);
  if (last >= shownUnits && !IsShownTruncated()) last = shownUnits - 1;
  if (last < first) return;
  const int left = rect.left + lineHeight_ / 4 + (IsWrapped() ? prefixLength_ * charWidth : 0);
  const int from = left + (first - line * perLine) * charsPerUnit_ * charWidth;
  int to = left + (last - line * perLine + 1) * charsPerUnit_ * charWidth;
  // A selection reaching into the hidden units is stretched over the ellipsis; the fill below
  // still stops inside the frame.
  if (selectionLast_ >= shownUnits && IsShownTruncated()) to += 4 * charWidth;
  dc.FillSolidRect({from, rect.top + 1, std::min(to, rect.right - 1), rect.bottom - 1}, kSelectionColor);
}

int CDataFieldCell::DrawValueWrapped(platform::Dc& dc, bool paint, bool* wrapRequest) {
  const int lines = CeilDiv(shownLength_, bytesPerLine_);
  // Boxes overlap by one pixel so that neighbours share a border: three lines of height 20 take 2
  // * 19 + 20 = 58 pixels.
  const int pitch = std::max(lineHeight_ - 1, 1);
  const int charWidth = std::max(textWidth_ / std::max(lineLength_, 1), 1);
  CTraceRowHost* view = View();
  const DataFontSelected font(dc, view);
  int top = valueRect_.top;
  const bool visible = IsVisible(paint);
  platform::Rect lastRect;
  for (int i = 0; i < lines; ++i) {
    const std::size_t from = static_cast<std::size_t>(i) * static_cast<std::size_t>(lineLength_);
    // The check is needed because substr throws for a start beyond the end; such a line is drawn
    // empty.
    const std::string text = from < valueText_.size() ? valueText_.substr(from, static_cast<std::size_t>(lineLength_))
                                                       : std::string();
    platform::Rect r{valueRect_.left, top, valueRect_.right, top + lineHeight_};
    if (static_cast<int>(text.size()) < lineLength_) {
      r.right = r.left + MeasureText(dc, text) + 2 * lineHeight_ / 4;
    }
    // Done even when nothing is painted, so that a measuring pass finds the same bottom. The first
    // line never breaks here.
    if (i > 0 && view != nullptr && view->IsPrinting()) {
      const int before = r.top;
      platform::Point position{r.left, r.top};
      view->BreakPrintPage(dc, lineHeight_, position);
      if (position.y != before) {
        r.Offset(0, position.y - before);
        // Later lines continue from the new position, and the caller learns of the break through
        // wrapRequest.
        top = position.y;
        if (wrapRequest != nullptr) *wrapRequest = true;
      }
    }
    if (visible) {
      FillValue(dc, r);
      DrawSelection(dc, i, r, charWidth);
      dc.FrameRect(r, FrameColor());
      platform::Rect textRect = r;
      if (view != nullptr) {
        view->DrawCellText(dc, text, textRect, kValueFormat);
      } else {
        dc.DrawText(text, textRect, kValueFormat);
      }
    }
    lastRect = r;
    top += pitch;
  }
  const int bottom = lastRect.bottom;
  if (visible) {
    ClearOutlines();
    AddPrimaryOutline(BottomHandle(lastRect.left + 1, lastRect.right - 1, bottom));
    // A right edge handle reports how far left of the full lines' edge it
    // lies: the drag moves the full lines' edge with the pointer, so a
    // drag to the left narrows the lines, wherever the handle was taken.
    CellOutline lastEdge = RightHandle(lastRect.right, lastRect.top + 1, bottom - 1);
    lastEdge.value1 = valueRect_.right - lastRect.right;
    AddSecondaryOutline(lastEdge);
    if (lastRect.right < valueRect_.right) {
      // A ragged last line: the full lines have handles of their own.
      const int fullBottom = lastRect.top + 1;
      // With the one-pixel overlap, lastRect.top + 1 is the bottom edge of the line before, where
      // the full lines end.
      AddPrimaryOutline(BottomHandle(lastRect.right, valueRect_.right - 1, fullBottom));
      AddSecondaryOutline(RightHandle(valueRect_.right, valueRect_.top + 1, fullBottom - 1));
    }
    DrawOutlines(dc, ContrastGray(valueColor_));
  }
  bottom_ = bottom;
  return bottom;
}

// Turns the pointer's position into a line count, fits the shared step function to it at once, and
// returns the resulting outline and label. Cells take up the new line size when PrepareText next
// runs.
bool CDataFieldCell::TrackOutline(int x, int y, platform::Rect& rect, std::string& label) {
  if (lineLength_ <= 0 || shownLength_ <= 0) return false;
  // At least 2, as h - 1 is a divisor below.
  const int h = std::max(captionRect_.Height(), 2);
  const double w = std::max(static_cast<double>(textWidth_) / lineLength_, 1.0);
  int lines;
  if (WasPrimaryHit()) {
    lines = (y - captionRect_.top + GetHitValue2() + h / 2) / (h - 1);
  } else {
    // Reverses the width calculation: pixels to characters, less the prefix, to whole bytes. At
    // 385 pixels with 7-pixel characters, a prefix of 7 and 3 characters per byte: (1 + 55.5 - 7)
    // / 3 = 16 bytes.
    int bytes = static_cast<int>((separator_ + (x + GetHitValue1() + w / 2 - captionRect_.left) / w - prefixLength_) *
                                 unitSize_ / charsPerUnit_);
    bytes = std::max(bytes, 1);
    lines = CeilDiv(shownLength_, bytes);
  }
  CDisplayOptions* options = GetDisplayOptions();
  if (options == nullptr) return false;
  // The options get their own copy at the first drag, so the standard function stays unchanged.
  if (!options->StepFunction) options->StepFunction = std::make_unique<CStepFunction>(CStepFunction::Standard());
  CStepFunction& steps = *options->StepFunction;
  const double scale = ScaleOf(Format());
  // One line needs a size of at least the whole block; the other branch would divide by zero for
  // it.
  if (lines < 2) {
    steps.FitToRange(shownLength_, shownLength_, 1000000, scale);
  } else {
    // The two limits are the smallest and largest line sizes that give this many lines: 100 bytes
    // in 4 lines allow 25 to (100 - 4) / 3 + 1 = 33, as 34 would need only 3.
    steps.FitToRange(shownLength_, CeilDiv(shownLength_, lines), (shownLength_ - lines) / (lines - 1) + 1, scale);
  }
  int n = static_cast<int>(steps.ValueAt(shownLength_, scale));
  // Rounded as in GetUnitsPerLine, so that the label agrees with the layout to come.
  n = std::max(n - n % unitSize_, unitSize_);
  const int lineCount = CeilDiv(shownLength_, n);
  rect = {captionRect_.left, captionRect_.top,
          captionRect_.left + h / 2 +
              static_cast<int>((n * charsPerUnit_ / unitSize_ + prefixLength_ - separator_) * w),
          captionRect_.bottom + lineCount * (h - 1)};
  std::string unit;
  GetUnitName(n / unitSize_ > 1, unit);
  label = UsbFormat("%d line%s %d %s each  ", lineCount, lineCount > 1 ? "s" : "", n / unitSize_, unit.c_str());
  return true;
}
