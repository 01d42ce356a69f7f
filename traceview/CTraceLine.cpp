/*
 * Turns one trace item into a row of cells, draws it with wrapping and tree lines, and writes it
 * as text. EnsureCells builds the cells on first need and afterwards just has their text prepared
 * again. Draw takes the view first, then stores the row's start, indent and line height for the
 * steps after it: the prefix and the cells move the position down, and the tree lines follow once
 * the bottom is known. Packet rows add a packet, a fallback document and a packet kind handler.
 */
#include "traceview/CTraceLine.h"

#include <algorithm>

#include "displayoptions/CDisplayOptions.h"
#include "trace/CTraPool.h"
#include "trace/CTraceEntity.h"
#include "trace/CTraceRecordSource.h"
#include "trace/CUsbPacketEntity.h"
#include "traceview/CColorBoxCell.h"
#include "traceview/CFilteredTrafficCell.h"
#include "traceview/CMarkerCell.h"
#include "traceview/CSpacerCell.h"
#include "documents/CTraceRowDocument.h"
#include "traceview/CTraceRowHost.h"
#include "traceview/CellColors_p.h"
#include "packetkinds/CPacketKind.h"

CTraceLine::CTraceLine(LevelItemId item, std::uint32_t creatorWord, bool hasMarker, int channel)
    : item_(item), creatorWord_(creatorWord), hasMarker_(hasMarker), channel_(channel) {}

// The cells were given a pointer to this row, so they go while its other members still exist.
CTraceLine::~CTraceLine() { cells_.clear(); }

// ---- view and level model ----

void CTraceLine::SetView(CTraceRowHost* view) {
  // Draw calls this each time, so the layout is reset only on the step from no view to a view; a
  // repeated view costs nothing.
  const bool gained = view_ == nullptr && view != nullptr;
  view_ = view;
  // Cells built before the row had a view take the view's row height now.
  if (gained) {
    for (auto& cell : cells_) {
      cell->SetView(view);
      cell->ResetLayout();
    }
  }
}

CTraceRowDocument* CTraceLine::GetDocument() { return view_ != nullptr ? view_->GetRowDocument() : nullptr; }

CDisplayOptions* CTraceLine::GetDisplayOptions() const {
  return view_ != nullptr ? view_->GetDisplayOptions() : nullptr;
}

bool CTraceLine::HasLevelModel() const { return view_ != nullptr && view_->HasLevelModel(); }

bool CTraceLine::GetItemFlags(std::uint8_t& flags) const {
  if (!HasLevelModel()) return false;
  flags = view_->GetItemViewFlags(item_);
  return true;
}

bool CTraceLine::IsRecordFlag3Clear() {
  std::uint8_t flags = 0;
  // Without a level model the flag counts as clear.
  return !GetItemFlags(flags) || (flags & kDataBlockFlag) == 0;
}

bool CTraceLine::IsRecordFlag5Clear() {
  std::uint8_t flags = 0;
  return !GetItemFlags(flags) || (flags & kExpandedFlag) == 0;
}

int CTraceLine::GetChannelColorGroup(int channel) {
  return channel >= 0 && channel <= 31 ? CellColorGroup::kChannel0 + 2 * channel : CellColorGroup::kNone;
}

int CTraceLine::GetChannelDataColorGroup(int channel) {
  return channel >= 0 && channel <= 31 ? CellColorGroup::kChannel0Data + 2 * channel : CellColorGroup::kNone;
}

// ---- cells ----

void CTraceLine::AddCell(CCell* cell) {
  if (cell == nullptr) return;
  // The row owns the cell from here on, so a spacer turned away below is freed and the caller's
  // pointer must not be used again.
  std::unique_ptr<CCell> owned(cell);
  if (!cells_.empty() && cell->GetCaptionKind() == CellKind::kSeparator &&
      cells_.back()->GetCaptionKind() == CellKind::kSeparator) {
    return;  // a row never holds two spacers in a row
  }
  cell->PrepareText();
  cells_.push_back(std::move(owned));
}

bool CTraceLine::IsCellKindHidden(int kind) {
  CDisplayOptions* options = GetDisplayOptions();
  return options != nullptr && options->GetCellHidingState(kind) != 0;
}

void CTraceLine::AddCellIfShown(CCell* cell) {
  if (cell == nullptr) return;
  if (IsCellKindHidden(cell->GetCaptionKind())) {
    delete cell;
    return;
  }
  AddCell(cell);
}

void CTraceLine::RefreshCells() {
  for (auto& cell : cells_) cell->PrepareText();
}

void CTraceLine::EnsureCells() {
  // A finished build leaves at least a spacer or a marker cell, so a list with cells in it means
  // the row was built before.
  if (!cells_.empty()) {
    RefreshCells();
    return;
  }
  CTraceRowDocument* document = GetDocument();
  CTraPool* pool = document != nullptr ? document->GetTraPool() : nullptr;
  const bool leaf = pool != nullptr ? pool->IsLeafLevel(GetLevel()) : GetLevel() == 0;
  if (leaf && IsFilteredRecord()) AddCellIfShown(new CFilteredTrafficCell(this));
  BeforeBuild();
  if (treeDepth_ < 0 && HasLevelModel()) treeDepth_ = view_->GetItemDepth(item_);
  const int depth = GetExtraIndent() + std::max(treeDepth_, 0);
  // A marked row gets a spacer only when it is indented, an unmarked one in any case: depth 2
  // gives 8.0 before the marker cell or 9.0 without a marker, depth 0 gives none or 1.0.
  if (hasMarker_) {
    if (depth != 0) AddCell(new CSpacerCell(this, 4.0 * depth, 1));
    AddCell(new CMarkerCell(this, document != nullptr ? document->GetMarkerText(item_) : std::string()));
  } else {
    AddCell(new CSpacerCell(this, 4.0 * depth + 1.0, 0));
  }
  BuildCells();
}

void CTraceLine::AddTruncationNote() {
  if (!moreInformation_) return;
  AddCell(new CSpacerCell(this, 0.7, 0));
  AddCell(new CTruncatedCell(this));
  AddCell(new CSpacerCell(this, 0.7, 0));
}

void CTraceLine::ForEachCell(const std::function<void(CCell&)>& visitor) {
  EnsureCells();
  for (auto& cell : cells_) visitor(*cell);
}

CCell* CTraceLine::HitTestCell(platform::Point point) {
  // The cells are searched as they are and not built here, so a row without cells gives null. The
  // row still owns the cell it returns.
  for (auto& cell : cells_) {
    if (cell->HitTest(point)) return cell.get();
  }
  return nullptr;
}

int CTraceLine::WriteText(std::string& output) {
  EnsureCells();
  int column = 0;
  for (auto& cell : cells_) column = cell->WriteText(output, kTextLineWidth, column);
  return column;
}

// ---- drawing ----

void CTraceLine::Draw(CTraceRowHost* view, platform::Dc& dc, platform::Point& position, CInfoTipWnd* tip, bool paint,
                      bool stopAtBottom, bool faded) {
  SetView(view);
  // Cells built without a level model left the depth open, and EnsureCells does not ask again for
  // a row that has cells.
  if (treeDepth_ == -1 && HasLevelModel()) treeDepth_ = view_->GetItemDepth(item_);
  EnsureCells();
  start_ = position;
  current_ = position;
  const int rowHeight = view_ != nullptr ? view_->GetRowHeight() : 0;
  halfRowHeight_ = rowHeight / 2;
  lineHeight_ = cells_.empty() ? 0 : 2 * cells_.front()->GetLineHeight();
  indentX_ = position.x + (GetExtraIndent() + std::max(treeDepth_, 0)) * 4 * halfRowHeight_;
  DrawPrefix(dc, position);
  current_ = position;
  DrawCells(dc, position, tip, paint, stopAtBottom, faded);
  heightDrawn_ = position.y - start_.y;
  if (paint) DrawTreeLines(dc, position);
}

void CTraceLine::DrawPrefix(platform::Dc& dc, platform::Point& position) {
  position.y += halfRowHeight_;
  if (view_ != nullptr && view_->IsPrinting()) view_->BreakPrintPage(dc, lineHeight_, position);
}

bool CTraceLine::NeedsWrap(int from, platform::Dc& dc, int x, int y, int height, int rightEdge) {
  platform::Rect tip;
  // A pinned tip that overlaps this line in height moves the edge to 15 pixels left of the tip, so
  // that cells wrap before it.
  if (view_ != nullptr && view_->GetVisiblePinnedTipRect(tip) && tip.top < y + height && tip.bottom > y) {
    rightEdge = tip.left - 15;
  }
  const int count = GetCellCount();
  for (int j = from; j < count; ++j) {
    CCell* cell = GetCell(j);
    const int w = cell->GetWidth(dc);
    switch (cell->GetWrapGroup()) {
      case 0: return x + w > rightEdge;
      case 1: {
        // Group 1 opens a run that stays together: the 2s after it and one closing 3 are measured
        // with it. At x 700 with an edge of 800, widths of 60, 30, 30 and 10 reach 830, so the
        // line breaks before the whole run.
        int total = w;
        int k = j + 1;
        while (k < count && GetCell(k)->GetWrapGroup() == 2) total += GetCell(k++)->GetWidth(dc);
        if (k < count && GetCell(k)->GetWrapGroup() == 3) total += GetCell(k)->GetWidth(dc);
        return x + total > rightEdge;
      }
      case 2:
      case 3: return false;
      default: break;  // the next cell decides
    }
  }
  return false;
}

int CTraceLine::DrawCells(platform::Dc& dc, platform::Point& position, CInfoTipWnd* tip, bool paint,
                          bool stopAtBottom, bool faded) {
  platform::Rect clip;
  if (view_ != nullptr) {
    if (view_->IsPrinting()) {
      const platform::Size extent = view_->GetPrintExtent();
      clip = {0, 0, extent.cx, extent.cy};
    } else {
      clip = view_->GetTraceArea();
    }
  }
  CDisplayOptions* options = GetDisplayOptions();
  const bool wrap = options == nullptr || options->Wrap != 0;
  const int scroll = view_ != nullptr ? view_->GetHorizontalScrollPosition() : 0;
  const int rowHeight = 2 * halfRowHeight_;
  int lineMax = 0;
  bool firstOnLine = false;
  bool breakRequested = false;
  bool painting = paint;
  for (int i = 0; i < GetCellCount(); ++i) {
    CCell* cell = GetCell(i);
    if (!wrap && !breakRequested) {
      // Cells right of the window are laid out but not painted.
      if (position.x > scroll + clip.right) painting = false;
    } else if (breakRequested || NeedsWrap(i, dc, position.x, position.y, lineHeight_, clip.right)) {
      // With a half row of 8 and a line height so far of 16, y grows by 24 and the new line starts
      // at indentX_ + 64, so wrapped lines stand in from the row's own indent.
      position.y += halfRowHeight_ + lineMax;
      position.x = indentX_ + 4 * rowHeight;
      if (view_ != nullptr && view_->IsPrinting()) view_->BreakPrintPage(dc, lineHeight_, position);
      firstOnLine = true;
      lineMax = 0;
    }
    breakRequested = false;
    if (stopAtBottom && clip.bottom < position.y) break;
    if (faded) cell->BeginFadedStyle();
    const int h = cell->Draw(dc, position, tip, firstOnLine, &breakRequested, painting);
    if (faded) cell->EndFadedStyle();
    firstOnLine = false;
    // A cell that asks for a break sets the line height by itself, even when a taller cell stands
    // before it.
    if (h > lineMax || breakRequested) lineMax = h;
  }
  // The position ends at the row's left edge below its last line. The return value is the height
  // of that last line alone; Draw works out the whole height from start_.
  position.x = start_.x;
  position.y += lineMax;
  return lineMax;
}

void CTraceLine::DrawTreeLines(platform::Dc& dc, const platform::Point& position) {
  if (view_ == nullptr || view_->IsPrinting()) return;
  CDisplayOptions* options = GetDisplayOptions();
  if (options == nullptr || options->HierarchyLines == 0) return;
  CTraceRowDocument* document = GetDocument();
  CTraPool* pool = document != nullptr ? document->GetTraPool() : nullptr;
  if (pool == nullptr) return;
  const std::string prefix = view_->GetTreePrefix(item_).substr(0, 32);
  const COLORREF color = TreeLineColor(options->GetGroupColor(CellColorGroup::kTraceBackground));
  const platform::Pen previous = dc.SelectPen({platform::PS_SOLID, 0, color});
  const int rowHeight = view_->GetRowHeight();
  const int step = 2 * rowHeight;
  const int top = start_.y;
  const int bottom = position.y;
  // With a start of 100, a half row of 8 and a line height of 16 this is 116, the middle of the
  // first line even if the row wraps.
  const int middle = start_.y + halfRowHeight_ + lineHeight_ / 2;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const int x = start_.x + rowHeight + static_cast<int>(i) * step;
    const auto c = static_cast<unsigned char>(prefix[i]);
    // 0xB3 and 0xC3 draw the line through the full height of the row, while 0xC0 stops it at the
    // middle. 0xC0 and 0xC3 also get the branch to the right; other characters leave their column
    // empty.
    if (c == 0xB3 || c == 0xC3) {
      dc.MoveTo(x, top);
      dc.LineTo(x, bottom);
    } else if (c == 0xC0) {
      dc.MoveTo(x, top);
      dc.LineTo(x, middle);
    }
    if (c == 0xC0 || c == 0xC3) {
      dc.MoveTo(x, middle);
      dc.LineTo(x + rowHeight, middle);
    }
  }
  // Join this row to its first child when that is the next row on screen.
  if (CTraceLine* next = view_->GetNextRow(this)) {
    const LevelItemId child = pool->GetFirstChild(item_);
    // An item reported as its own first child gets no joining line.
    if (child != kNoItem && child != item_ && next->GetItem() == child) {
      const int x = start_.x + rowHeight + static_cast<int>(prefix.size()) * step;
      dc.MoveTo(x, start_.y + halfRowHeight_ + lineHeight_ - 1);
      dc.LineTo(x, bottom);
    }
  }
  dc.SelectPen(previous);
}

// ---- packet rows ----

CPacketLineBase::CPacketLineBase(LevelItemId item, CTraceEntity* packet, bool ownsPacket, std::uint32_t creatorWord,
                                 bool hasMarker, int channel)
    : CTraceLine(item, creatorWord, hasMarker, channel), packet_(packet), ownsPacket_(ownsPacket) {}

CPacketLineBase::~CPacketLineBase() {
  // The cells go before the packet, since they may still refer to it; the base destructor would
  // clear them too late.
  cells_.clear();
  if (ownsPacket_) delete packet_;
}

CTraceRowDocument* CPacketLineBase::GetDocument() {
  // The view's document comes first; the packet's own serves a row without a view and gives null
  // if it is of another type.
  if (CTraceRowDocument* document = CTraceLine::GetDocument()) return document;
  return packet_ != nullptr ? dynamic_cast<CTraceRowDocument*>(packet_->GetDocument()) : nullptr;
}

CPacketKind* CPacketLineBase::GetPacketKindHandler() {
  // A null packet or one of another type gives no handler. The lookup runs anew on each call, and
  // handler_ keeps the latest result.
  auto* packet = dynamic_cast<CUsbPacketEntity*>(packet_);
  handler_ = packet != nullptr ? GetPacketKind(packet, packet->GetDocument()) : nullptr;
  return handler_;
}

void CPacketLineBase::RefreshCells() {
  // The handler runs first so that whatever it changes is in place when the cells prepare their
  // text.
  if (CPacketKind* handler = GetPacketKindHandler()) RefreshFromHandler(handler);
  CTraceLine::RefreshCells();
}
