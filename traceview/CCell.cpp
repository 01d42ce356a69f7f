/*
 * Implements how a trace cell sizes, places, paints, exports and hit-tests its caption and value
 * parts, and how it fills its context menus. Draw is the main path: it lets a subclass prepare its
 * texts, measures, lays out, updates the bounds and then paints, and the rectangles it leaves
 * behind are what the later hit tests read. Colours come from the display options by colour group,
 * and a contrasting text colour is derived each time a background is set. The format commands
 * write back to the display options by cell kind, not to the cell, and PrepareText reads them from
 * there. Widths and positions are therefore only current after a Draw or a measuring call.
 */
#include "traceview/CCell.h"

#include <algorithm>
#include <cstdio>

#include <QMenu>

#include "displayoptions/CDisplayOptions.h"
#include "search/CSearchableThing.h"
#include "trace/FormatUtil.h"
#include "trace/UsbCrc.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/COutlineTracker.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceRowHost.h"
#include "documents/CTraceRowDocument.h"
#include "traceview/CellColors_p.h"
#include "packetkinds/CFieldNameTable.h"

namespace {

// Fills a one-pixel run from x0 to x1 (inclusive) on row y.
void HorizontalRun(platform::Dc& dc, int x0, int x1, int y, COLORREF color) {
  // The far edges of a rectangle are exclusive, so 1 is added to the inclusive end: a run from 4
  // to 4 still paints one pixel.
  dc.FillSolidRect({x0, y, x1 + 1, y + 1}, color);
}
void VerticalRun(platform::Dc& dc, int x, int y0, int y1, COLORREF color) {
  dc.FillSolidRect({x, y0, x + 1, y1 + 1}, color);
}

constexpr unsigned kCaptionTextFormat =
    platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE | platform::DT_NOPREFIX;
// Without clipping, a value wider than a fixed-width cell runs over its edges, while a caption is
// cut at them.
constexpr unsigned kValueTextFormat = kCaptionTextFormat | platform::DT_NOCLIP;
}  // namespace

std::uint32_t ReverseBits32(std::uint32_t value) { return ReverseBits(value, 32); }

// ---- CCellBase ----

CCellBase::~CCellBase() {
  // The tracker is handed this cell's bare pointer by DrawOutlines, so the cell must leave it
  // before its memory goes. The view has to outlive the cell for this call to work.
  if (view_ != nullptr) {
    if (COutlineTracker* tracker = view_->GetOutlineTracker()) tracker->RemoveOutlinedCell(this);
  }
}

// Where hit areas overlap, the outline added first wins. The returned pointer belongs to the cell
// and holds until ClearOutlines or the cell's end; adding further outlines does not move it, as
// each one has its own allocation.
const CellOutline* CCellBase::HitTestPrimaryOutline(platform::Point point) const {
  for (const auto& outline : primary_) {
    if (outline->hit.Contains(point)) return outline.get();
  }
  return nullptr;
}

const CellOutline* CCellBase::HitTestSecondaryOutline(platform::Point point) const {
  for (const auto& outline : secondary_) {
    if (outline->hit.Contains(point)) return outline.get();
  }
  return nullptr;
}

void CCellBase::DrawOutlines(platform::Dc& dc, COLORREF color) {
  const platform::Pen previous = dc.SelectPen({platform::PS_DOT, 0, color});
  for (const auto* list : {&primary_, &secondary_}) {
    for (const auto& outline : *list) {
      dc.MoveTo(outline->x1, outline->y1);
      dc.LineTo(outline->x2, outline->y2);
    }
  }
  dc.SelectPen(previous);
  // This runs on each call, even with no outlines, so the tracker is given the same cell again at
  // every redraw.
  if (view_ != nullptr) {
    if (COutlineTracker* tracker = view_->GetOutlineTracker()) tracker->AddOutlinedCell(this);
  }
}

void CCellBase::AddPrimaryOutline(const CellOutline& outline) { primary_.push_back(std::make_unique<CellOutline>(outline)); }

void CCellBase::AddSecondaryOutline(const CellOutline& outline) {
  secondary_.push_back(std::make_unique<CellOutline>(outline));
}

// Pointers returned by the outline hit tests dangle after this. The values noted by NoteOutlineHit
// stay, because they are copies.
void CCellBase::ClearOutlines() {
  primary_.clear();
  secondary_.clear();
}

void CCellBase::NoteOutlineHit(const CellOutline& outline, bool primary) {
  hitValue1_ = outline.value1;
  hitValue2_ = outline.value2;
  hitPrimary_ = primary;
}

// ---- CCell: construction and colours ----

CCell::CCell(CTraceLine* row, int captionKind, int valueKind, const CSearchableThing* findCriterion)
    : CCellBase(row != nullptr ? row->GetView() : nullptr),
      row_(row),
      captionKind_(captionKind),
      valueKind_(valueKind),
      options_(row != nullptr ? row->GetDisplayOptions() : nullptr) {
  // A part of kind kNone skips its block below and keeps empty texts and the default black on
  // white.
  const CFieldNameTable* names = GetFieldNameTable();
  if (captionKind_ != CellKind::kNone) {
    if (options_ != nullptr) SetCaptionColorId(options_->GetCellColorGroup(captionKind_));
    if (names != nullptr) {
      captionText_ = names->GetName(captionKind_);
      captionDescription_ = names->GetDescription(captionKind_);
    }
  }
  // kChannelValue is left out here because its colour depends on the row's channel and not on the
  // kind; it is chosen in the next block.
  if (valueKind_ != CellKind::kChannelValue && valueKind_ != CellKind::kNone) {
    if (options_ != nullptr) SetValueColorId(options_->GetCellColorGroup(valueKind_));
    if (names != nullptr) {
      valueText_ = names->GetName(valueKind_);
      valueDescription_ = names->GetDescription(valueKind_);
    }
  }
  if (valueKind_ == CellKind::kChannelValue && row_ != nullptr) {
    const int channel = row_->GetChannel();
    if (channel >= -1 && channel <= 31) {
      int group = CellColorGroup::kChannel0Data;
      CTraceRowDocument* document = row_->GetDocument();
      // Channels are only told apart by colour when at least two were recorded. A mask of 0x5 has
      // two bits set, so the row's own channel group is used; a mask of 0x4 has one, so even
      // channel 2 is drawn in kChannel0Data.
      if (document != nullptr && CountBits32(document->GetRecordedChannelMask()) >= 2) {
        group = row_->GetChannelDataColorGroup(channel);
      }
      SetValueColorId(group);
    }
  }
  if (findCriterion != nullptr) findSource_.reset(Clone(findCriterion));
  // During construction this virtual call runs CCell's own version, so a subclass that overrides
  // ResetLayout must call its override itself.
  ResetLayout();
}

// Defined here and not in the header, where CSearchableThing is only declared: the unique_ptr
// needs the full type to delete the criterion.
CCell::~CCell() = default;

CTraceRowHost* CCell::View() const {
  if (view_ != nullptr) return view_;
  return row_ != nullptr ? row_->GetView() : nullptr;
}

// The row's options are looked up at each call and not stored, so a cell built before its row had
// options still finds them later.
CDisplayOptions* CCell::GetDisplayOptions() const {
  if (options_ != nullptr) return options_;
  return row_ != nullptr ? row_->GetDisplayOptions() : nullptr;
}

// Without display options the background stays as it was, and the text colour is derived again
// from that old background.
COLORREF CCell::SetCaptionColorId(int group) {
  captionColorGroup_ = group;
  if (CDisplayOptions* options = GetDisplayOptions()) captionColor_ = options->GetGroupColor(group);
  captionTextColor_ = CellContrastColor(captionColor_);
  return captionTextColor_;
}

// An explicitly set group wins; otherwise the kind's group is looked up, and kNone is the answer
// when there are no options.
int CCell::GetCaptionColorId() const {
  if (captionColorGroup_ != CellColorGroup::kDefault) return captionColorGroup_;
  CDisplayOptions* options = GetDisplayOptions();
  return options != nullptr ? options->GetCellColorGroup(captionKind_) : CellColorGroup::kNone;
}

void CCell::SetCaptionColor(COLORREF color) {
  // An unchanged background leaves the text colour alone too, so a text colour that was set apart
  // from the contrast rule survives.
  if (color == captionColor_) return;
  captionColor_ = color;
  captionTextColor_ = CellContrastColor(color);
}

COLORREF CCell::SetValueColorId(int group) {
  valueColorGroup_ = group;
  if (CDisplayOptions* options = GetDisplayOptions()) valueColor_ = options->GetGroupColor(group);
  valueTextColor_ = CellContrastColor(valueColor_);
  return valueTextColor_;
}

int CCell::GetValueColorId() const {
  if (valueColorGroup_ != CellColorGroup::kDefault) return valueColorGroup_;
  CDisplayOptions* options = GetDisplayOptions();
  return options != nullptr ? options->GetCellColorGroup(valueKind_) : CellColorGroup::kNone;
}

// The colour group is not touched, so GetValueColorId still reports the cell's own group after an
// error or warning colour was laid over it.
void CCell::SetValueColor(COLORREF color) {
  valueColor_ = color;
  valueTextColor_ = CellContrastColor(color);
}

void CCell::SetBothColorIds(int group) {
  SetCaptionColorId(group);
  SetValueColorId(group);
}

// The factor is ignored for kWidthFromTexts. The stored width is not reset, so a new mode shows at
// the next ComputeWidth, which each Draw runs.
void CCell::SetWidthMode(int mode, double factor) {
  widthMode_ = mode;
  if (mode == kWidthFixed || mode == kWidthLarger) widthFactor_ = factor;
}

void CCell::SetValue(int bitWidth, std::uint32_t value, std::uint32_t extra, bool reverse) {
  bitWidth_ = bitWidth;
  extra_ = extra;
  if (reverse) {
    // Reversing all 32 bits leaves the field at the top of the word, and the shift brings it down
    // again: width 8 and value 0x01 give 0x80000000, shifted by 24 to 0x80. The modulo turns the
    // shift of 32 that width 0 would need into 0, since shifting a 32-bit value by 32 is
    // undefined.
    const unsigned shift = static_cast<unsigned>(32 - bitWidth) % 32u;
    value_ = ReverseBits32(value) >> shift;
  } else {
    value_ = value;
  }
}

// Must be paired with EndFadedStyle. There is one set of saved colours, so a second call before
// the end would save the faded colours over the real ones.
void CCell::BeginFadedStyle() {
  saved_ = {captionColorGroup_, valueColorGroup_, captionColor_, valueColor_, captionTextColor_, valueTextColor_};
  SetBothColorIds(CellColorGroup::kTraceBackground);
  CDisplayOptions* options = GetDisplayOptions();
  const COLORREF background = options != nullptr ? options->GetGroupColor(CellColorGroup::kTraceBackground) : 0xFFFFFF;
  // The blended text colour has to be stored after SetBothColorIds, which sets both text colours
  // to full contrast.
  const COLORREF text = CellBlend(CellContrastColor(background), background, 10);
  captionTextColor_ = text;
  valueTextColor_ = text;
  faded_ = true;
}

// Valid only after BeginFadedStyle: before that the saved values are all zero and would be taken
// over as colours and groups.
void CCell::EndFadedStyle() {
  captionColorGroup_ = saved_.captionGroup;
  valueColorGroup_ = saved_.valueGroup;
  captionColor_ = saved_.caption;
  valueColor_ = saved_.value;
  captionTextColor_ = saved_.captionText;
  valueTextColor_ = saved_.valueText;
  faded_ = false;
}

// ---- layout and drawing ----

void CCell::ResetLayout() {
  // Zero means "not measured" to GetWidth, which then measures again.
  width_ = 0;
  CTraceRowHost* view = View();
  lineHeight_ = view != nullptr ? view->GetRowHeight() : 0;
  valueHeight_ = lineHeight_;
  captionRect_ = {};
  valueRect_ = {};
}

// DT_CALCRECT makes DrawText size the rectangle without drawing. DT_NOPREFIX matches the flags
// used for painting, so an "&" is measured as the character it will show.
int CCell::MeasureText(platform::Dc& dc, const std::string& text) {
  if (text.empty()) return 0;
  platform::Rect r;
  dc.DrawText(text, r,
              platform::DT_CALCRECT | platform::DT_SINGLELINE | platform::DT_VCENTER | platform::DT_NOPREFIX);
  return r.Width();
}

int CCell::GetWidth(platform::Dc& dc) {
  if (width_ == 0) ComputeWidth(dc);
  return width_;
}

// The wider text plus half a line height of padding competes with a width given in half line
// heights. With a line height of 16, texts of 40 and 25 pixels give 40 + 8 = 48, and a factor of 4
// gives 16 * 4 * 0.5 = 32. kWidthFixed then yields 32 and the other two modes 48.
void CCell::ComputeWidth(platform::Dc& dc) {
  const int fromTexts = std::max(MeasureText(dc, captionText_), MeasureText(dc, valueText_)) + lineHeight_ / 2;
  const int fixed = static_cast<int>(lineHeight_ * widthFactor_ * 0.5);
  switch (widthMode_) {
    case kWidthFixed: width_ = fixed; break;
    case kWidthLarger: width_ = std::max(fromTexts, fixed); break;
    default: width_ = fromTexts; break;
  }
}

// Uses the stored width, so ComputeWidth must run first. Caption and value overlap by one pixel
// row so that their frames share a border: at y 0 with a line height of 16 the caption spans 0 to
// 16 and the value 15 to 31.
void CCell::Layout(int x, int y) {
  const int w = width_;
  const int h = lineHeight_;
  if (captionOnly_) {
    captionRect_ = {x, y, x + w, y + 2 * h - 1};
    // The value rectangle gets zero height, which makes DrawValue skip its painting.
    valueRect_ = {x, captionRect_.bottom - 1, x + w, captionRect_.bottom - 1};
    valueText_.clear();
  } else {
    captionRect_ = {x, y, x + w, y + h};
    valueRect_ = {x, y + h - 1, x + w, y + 2 * h - 1};
  }
}

void CCell::UpdateBounds() {
  bounds_ = {std::min(captionRect_.left, valueRect_.left), captionRect_.top,
             std::max(captionRect_.right, valueRect_.right), std::max(captionRect_.bottom, valueRect_.bottom)};
  CTraceRowHost* view = View();
  // Records the scroll position these bounds were computed at.
  rowOrigin_ = {view != nullptr ? view->GetHorizontalScrollPosition() : 0, 0};
}

bool CCell::IsVisible(bool paint) {
  if (!paint) return false;
  // A cell with empty bounds has nothing to test against the painted area, so it counts as visible
  // and is not skipped.
  if (bounds_.IsEmpty()) return true;
  CTraceRowHost* view = View();
  return view == nullptr || view->IsRectVisible(bounds_);
}

void CCell::AddPartTip(CInfoTipWnd* tip, const std::string& text, const platform::Rect& rect) {
  CTraceRowHost* view = View();
  if (view == nullptr) return;
  platform::Rect r = rect;
  // Cell rectangles ignore scrolling while the trace area does not, so the scroll position is
  // taken off before clipping. With a scroll of 150 and an area starting at 0, a part from 130 to
  // 180 becomes -20 to 30 and is clipped to 0 to 30; a part scrolled out entirely ends up empty
  // and gets no tip.
  r.Offset(-view->GetHorizontalScrollPosition(), 0);
  const platform::Rect area = view->GetTraceArea();
  r = {std::max(r.left, area.left), std::max(r.top, area.top), std::min(r.right, area.right),
       std::min(r.bottom, area.bottom)};
  if (r.IsEmpty()) return;
  view->AddTipTool(tip, text, r);
}

// With paint off this still measures, lays out and advances the position, so a caller can learn
// heights and widths without drawing.
int CCell::Draw(platform::Dc& dc, platform::Point& position, CInfoTipWnd* tip, bool firstOnLine, bool* wrapRequest,
                bool paint) {
  // Comes first because a subclass may change texts here that the width depends on.
  PrepareDraw();
  ComputeWidth(dc);
  Layout(position.x, position.y);
  UpdateBounds();
  if (IsVisible(paint)) {
    CDisplayOptions* options = GetDisplayOptions();
    if (options != nullptr && options->EnableTips && tip != nullptr) {
      if (!captionDescription_.empty() && captionKind_ != CellKind::kNone) {
        AddPartTip(tip, captionDescription_, captionRect_);
      }
      // A value part without a text of its own explains itself with the
      // cell's description: the part drawn red or yellow tells why.
      const std::string& valueTip = valueDescription_.empty() ? captionDescription_ : valueDescription_;
      if (!valueTip.empty() && valueKind_ != CellKind::kNone) AddPartTip(tip, valueTip, valueRect_);
    }
    if (captionKind_ != CellKind::kNone) {
      dc.SetBkColor(captionColor_);
      dc.FillSolidRect(captionRect_, captionColor_);
      DrawPartFrame(dc, captionRect_, true);
      dc.SetTextColor(captionTextColor_);
      // DrawText can modify the rectangle it is given, as MeasureText relies on, so it gets a copy
      // and the layout stays intact.
      platform::Rect r = captionRect_;
      dc.DrawText(captionText_, r, kCaptionTextFormat);
      DrawGlyph(dc);
    }
  }
  int bottom;
  // The value step stays outside the visibility check because its bottom is needed even when
  // nothing is painted; DrawValue tests visibility for itself.
  if (valueKind_ == CellKind::kNone) {
    bottom = valueRect_.bottom;
  } else if (HasWrappedValue()) {
    bottom = DrawValueWrapped(dc, paint, wrapRequest);
  } else {
    bottom = DrawValue(dc, paint);
  }
  // A wrapped value can end below the laid-out rectangle, so the bounds and the value height
  // follow the bottom actually reached. HitTestValue depends on that height.
  bounds_.bottom = bottom;
  valueHeight_ = bottom - valueRect_.top;
  // Advancing by one pixel less than the width lets neighbours share a border column: a cell 50
  // wide at x 0 is followed by one at x 49.
  position.x += width_ - 1;
  return bottom - captionRect_.top;
}

// An error takes precedence over a warning. The colour replaces the stored value colour and so
// outlasts this drawing; while the cell is faded nothing changes, which keeps EndFadedStyle's
// restored colours correct.
void CCell::ApplyErrorColor() {
  if (faded_) return;
  CDisplayOptions* options = GetDisplayOptions();
  if (options == nullptr) return;
  if (error_) {
    SetValueColor(options->GetGroupColor(CellColorGroup::kError));
  } else if (warning_) {
    SetValueColor(options->GetGroupColor(CellColorGroup::kWarning));
  }
}

void CCell::FillValue(platform::Dc& dc, const platform::Rect& rect) {
  if (valueKind_ == CellKind::kNone) return;
  // Must precede the fill, since it can change both the background and the text colour used below.
  ApplyErrorColor();
  dc.FillSolidRect(rect, valueColor_);
  dc.SetBkColor(valueColor_);
  dc.SetTextColor(valueTextColor_);
}

int CCell::DrawValue(platform::Dc& dc, bool paint) {
  if (IsVisible(paint) && valueRect_.Height() > 0) {
    FillValue(dc, valueRect_);
    DrawPartFrame(dc, valueRect_, false);
    platform::Rect r = valueRect_;
    if (CTraceRowHost* view = View()) {
      view->DrawCellText(dc, valueText_, r, kValueTextFormat);
    } else {
      dc.DrawText(valueText_, r, kValueTextFormat);
    }
  }
  return valueRect_.bottom;
}

COLORREF CCell::FrameColor() {
  CTraceRowHost* view = View();
  // Below 16 bits per pixel a faded cell keeps a black frame; a cell without a view is treated as
  // able to show the blend.
  if (faded_ && (view == nullptr || view->GetScreenBitsPerPixel() >= 16)) {
    CDisplayOptions* options = GetDisplayOptions();
    const COLORREF background =
        options != nullptr ? options->GetGroupColor(CellColorGroup::kTraceBackground) : 0xFFFFFF;
    return CellBlend(0x000000, background, 10);
  }
  return 0x000000;
}

void CCell::DrawPartFrame(platform::Dc& dc, const platform::Rect& rect, bool captionPart) {
  if ((captionPart ? captionKind_ : valueKind_) == CellKind::kNone) return;
  const int style = row_ != nullptr ? row_->GetFrameStyle() : 0;
  // Only the bit of value 2 selects the dotted frame: style 3 is dotted, style 1 is solid.
  if (style & 2) {
    const COLORREF color = CellContrastColor(captionPart ? captionColor_ : valueColor_);
    const platform::Pen previous = dc.SelectPen({platform::PS_DOT, 0, color});
    // Lines are drawn on the last pixels inside the rectangle, whose right and bottom edges are
    // exclusive.
    const int right = rect.right - 1;
    const int bottom = rect.bottom - 1;
    dc.MoveTo(rect.left, rect.top);
    dc.LineTo(right, rect.top);
    dc.LineTo(right, bottom);
    dc.LineTo(rect.left, bottom);
    dc.LineTo(rect.left, rect.top);
    dc.SelectPen(previous);
  } else {
    dc.FrameRect(rect, FrameColor());
  }
}

// Each glyph is a small triangle built from three runs, at offsets 2 to 6 from the caption's
// corner. The up glyph, for example, has its one-pixel tip at (4, 2) and its five-pixel base on
// row 4.
void CCell::DrawGlyph(platform::Dc& dc) {
  const int l = captionRect_.left;
  const int t = captionRect_.top;
  const COLORREF c = captionTextColor_;
  switch (glyph_) {
    case kGlyphUp:
      HorizontalRun(dc, l + 4, l + 4, t + 2, c);
      HorizontalRun(dc, l + 3, l + 5, t + 3, c);
      HorizontalRun(dc, l + 2, l + 6, t + 4, c);
      break;
    case kGlyphDown:
      HorizontalRun(dc, l + 2, l + 6, t + 2, c);
      HorizontalRun(dc, l + 3, l + 5, t + 3, c);
      HorizontalRun(dc, l + 4, l + 4, t + 4, c);
      break;
    case kGlyphLeft:
      VerticalRun(dc, l + 4, t + 2, t + 6, c);
      VerticalRun(dc, l + 3, t + 3, t + 5, c);
      VerticalRun(dc, l + 2, t + 4, t + 4, c);
      break;
    case kGlyphRight:
      VerticalRun(dc, l + 2, t + 2, t + 6, c);
      VerticalRun(dc, l + 3, t + 3, t + 5, c);
      VerticalRun(dc, l + 4, t + 4, t + 4, c);
      break;
    default: break;
  }
}

// ---- texts ----

void CCell::PrepareText() {
  // A negative width means no number was stored, so a text given through SetValueText is left as
  // it is. The caption kind selects the format, hence nothing is done without a caption.
  if (bitWidth_ < 0 || captionKind_ == CellKind::kNone) return;
  CDisplayOptions* options = GetDisplayOptions();
  const int format = options != nullptr ? options->GetCellFormat(captionKind_) : 0;
  const int order = options != nullptr ? options->GetCellBitOrder(captionKind_) : 0;
  FormatBitFieldValue(valueText_, format, order, bitWidth_, value_, extra_ != 0, true);
}

void CCell::GetCaption(std::string& out) { out = captionText_; }
void CCell::GetValueText(std::string& out) { out = valueText_; }
void CCell::GetDescription(std::string& out) { out = captionDescription_; }

int CCell::WriteText(std::string& output, int lineWidth, int column) {
  // A cell without a caption text writes nothing, not even its value.
  if (captionText_.empty()) return column;
  // Packet number and item number cells, kinds 112 to 142 for the latter, begin a new output line.
  if (captionKind_ == CellKind::kPacketNumberPre || captionKind_ == CellKind::kPacketNumberPost ||
      (captionKind_ >= CellKind::kItemNumber && captionKind_ <= CellKind::kItemNumber + 30)) {
    output += "\n";
  }
  PrepareDraw();
  // Counts both texts, 2 for the parentheses and 4 for "-BAD"; the closing space is added in the
  // return value. "Addr" with "0x05" gives 10, so at column 70 with a line width of 75 the line
  // breaks, the nine-character prefix is written, and 9 + 10 + 1 = 20 is returned.
  const int n = static_cast<int>(captionText_.size() + valueText_.size()) + (error_ ? 4 : 0) + 2;
  if (column + n > lineWidth) {
    output += "\n_______| ";
    column = 9;
  }
  std::string text = valueText_.empty() ? captionText_ : captionText_ + "(" + valueText_ + ")";
  text += error_ ? "-BAD " : " ";
  output += text;
  return column + n + 1;
}

// ---- hit tests ----

bool CCell::HitTest(platform::Point point) { return HitTestCaption(point) || HitTestValue(point); }

bool CCell::HitTestCaption(platform::Point point) {
  return captionKind_ != CellKind::kNone && captionRect_.Contains(point);
}

bool CCell::HitTestValue(platform::Point point) {
  if (valueKind_ == CellKind::kNone) return false;
  // Takes the height from the last Draw instead of the rectangle's bottom, so the lower lines of a
  // wrapped value can be hit too.
  const platform::Rect r{valueRect_.left, valueRect_.top, valueRect_.right, valueRect_.top + valueHeight_};
  return r.Contains(point);
}

bool CCell::HitTestGlyph(platform::Point point) {
  if (captionKind_ == CellKind::kNone || glyph_ == kGlyphNone) return false;
  // The sensitive box is half a line height on each side, so it scales with the rows while the
  // glyph keeps its size: a line height of 16 gives 8 by 8 pixels.
  const int side = lineHeight_ / 2;
  const platform::Rect r{captionRect_.left, captionRect_.top, captionRect_.left + side, captionRect_.top + side};
  return r.Contains(point);
}

// ---- menus ----

void CCell::BuildContextMenu(QMenu& menu) { AppendFindMenuItem(menu); }

void CCell::AppendFormatMenu(QMenu& menu, int kind) {
  CDisplayOptions* options = GetDisplayOptions();
  if (options == nullptr) return;
  // A kind with neither selectable formats nor a bit order gets no format items at all.
  if (options->GetCellAllowedFormats(kind) == 0 && options->GetCellBitOrder(kind) == 0) return;
  struct Item {
    std::uint32_t id;
    const char* text;
  };
  // The entry with the null text stands for the separator.
  static constexpr Item kItems[] = {{CellCommand::kFormatHex, "Hex"},
                                    {CellCommand::kFormatDecimal, "Decimal"},
                                    {CellCommand::kFormatBinary, "Binary"},
                                    {CellCommand::kFormatAscii, "ASCII"},
                                    {0, nullptr},
                                    {CellCommand::kFormatMsbFirst, "MSB->LSB"}};
  for (const Item& item : kItems) {
    if (item.text == nullptr) {
      menu.addSeparator();
      continue;
    }
    QAction* action = AppendMenuCommand(menu, item.id, item.text);
    // The check and enabled state come from UpdateFormatUI, so the menu follows the same rules as
    // other callers of that method.
    platform::CmdUI ui(item.id);
    UpdateFormatUI(kind, ui);
    action->setCheckable(true);
    action->setChecked(ui.check != 0);
    action->setEnabled(ui.enabled);
  }
}

void CCell::ApplyFormat(int kind, std::uint32_t id) {
  CDisplayOptions* options = GetDisplayOptions();
  if (options == nullptr) return;
  switch (id) {
    case CellCommand::kFormatHex: options->SetCellFormat(kind, 1); break;
    case CellCommand::kFormatDecimal: options->SetCellFormat(kind, 2); break;
    case CellCommand::kFormatBinary: options->SetCellFormat(kind, 3); break;
    case CellCommand::kFormatAscii: options->SetCellFormat(kind, 4); break;
    // Toggles between orders 1 and 2 and leaves 0 alone. The order is read once, so the second
    // test does not undo the first.
    case CellCommand::kFormatMsbFirst: {
      const int order = options->GetCellBitOrder(kind);
      if (order == 1) options->SetCellBitOrder(kind, 2);
      if (order == 2) options->SetCellBitOrder(kind, 1);
      break;
    }
    default: break;
  }
}

// Formats are numbered 1 to 4, while the allowed mask has one bit for each, 1, 2, 4 and 8. A mask
// of 5 thus enables hex and binary; format 3 checks binary.
void CCell::UpdateFormatUI(int kind, platform::CmdUI& ui) {
  CDisplayOptions* options = GetDisplayOptions();
  const int format = options != nullptr ? options->GetCellFormat(kind) : 0;
  const int mask = options != nullptr ? options->GetCellAllowedFormats(kind) : 0;
  const int order = options != nullptr ? options->GetCellBitOrder(kind) : 0;
  switch (ui.id) {
    case CellCommand::kFormatHex:
      ui.SetCheck(format == 1);
      ui.Enable((mask & 1) != 0);
      break;
    case CellCommand::kFormatDecimal:
      ui.SetCheck(format == 2);
      ui.Enable((mask & 2) != 0);
      break;
    case CellCommand::kFormatBinary:
      ui.SetCheck(format == 3);
      ui.Enable((mask & 4) != 0);
      break;
    case CellCommand::kFormatAscii:
      ui.SetCheck(format == 4);
      ui.Enable((mask & 8) != 0);
      break;
    case CellCommand::kFormatMsbFirst:
      ui.SetCheck(order == 1);
      // Order 0 means the kind has no bit order to switch, so the item is greyed.
      ui.Enable(order != 0);
      break;
    default: break;
  }
}

void CCell::AppendCaptionFormatMenu(QMenu& menu) { AppendFormatMenu(menu, captionKind_); }
void CCell::ApplyCaptionFormat(std::uint32_t id) { ApplyFormat(captionKind_, id); }
void CCell::UpdateCaptionFormatUI(platform::CmdUI& ui) { UpdateFormatUI(captionKind_, ui); }
// These three act on the value kind's settings, whereas PrepareText reads those of the caption
// kind.
void CCell::AppendValueFormatMenu(QMenu& menu) { AppendFormatMenu(menu, valueKind_); }
void CCell::ApplyValueFormat(std::uint32_t id) { ApplyFormat(valueKind_, id); }
void CCell::UpdateValueFormatUI(platform::CmdUI& ui) { UpdateFormatUI(valueKind_, ui); }

void CCell::GetFlagName(std::string& out) {
  // Cleared first, so a caller gets an empty name when the row, the options or the descriptor is
  // absent.
  out.clear();
  CDisplayOptions* options = GetDisplayOptions();
  if (options == nullptr || row_ == nullptr) return;
  if (const ViewFlagDescriptor* flag = options->ViewFlags.GetDescriptor(row_->GetLevel(), GetViewFlag())) {
    out = flag->name;
  }
}

// By default a flag is its own group; an override can name a wider one for the "All" items.
void CCell::GetFlagGroupName(std::string& out) { GetFlagName(out); }

// Call it for a part that has a command: the default -1 would be cast to the id 0xFFFFFFFF. Any
// command other than kCollapseField is labelled as expanding.
void CCell::AppendExpandMenu(QMenu& menu, bool captionPart) {
  const int command = captionPart ? GetCaptionCommand() : GetValueCommand();
  std::string name;
  GetFlagName(name);
  std::string group;
  GetFlagGroupName(group);
  const char* verb = command == static_cast<int>(CellCommand::kCollapseField) ? "&Collapse " : "&Expand ";
  AppendMenuCommand(menu, static_cast<std::uint32_t>(command), verb + name);
  AppendMenuCommand(menu, CellCommand::kExpandAllFields, "E&xpand All " + group + " Fields");
  AppendMenuCommand(menu, CellCommand::kCollapseAllFields, "C&ollapse All " + group + " Fields");
  CTraceRowHost* view = View();
  if (view != nullptr && view->IsDebugMode()) {
    char format[64];
    // The first pass only builds the format, turning "%%0%dX" into "%04X"; the second prints the
    // flag with it, so 0x1A appears as 0x001A.
    std::snprintf(format, sizeof format, "Debug Only: CellFlag = 0x%%0%dX", 4);
    char text[96];
    std::snprintf(text, sizeof text, format, GetViewFlag());
    AppendMenuCommand(menu, CellCommand::kDebugFlag, text);
  }
}

// Reads findForward_, so the direction has to be set before the call, as AppendFindMenuItem does.
// With the default word the text is "Find next occurrence".
void CCell::GetFindMenuText(std::string& out) {
  out = (findForward_ ? "Find next " : "Find previous ") + findWord_;
}

void CCell::AppendFindMenuItem(QMenu& menu) {
  if (!findSource_) return;
  CTraceRowHost* view = View();
  // The direction is kept in the cell so that handling the command later can use the one the
  // item's text promised. Without a view it is forward.
  findForward_ = view == nullptr || view->IsSearchForward();
  std::string text;
  GetFindMenuText(text);
  AppendMenuCommand(menu, CellCommand::kFind, text);
}
