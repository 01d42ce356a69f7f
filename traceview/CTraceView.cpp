// The trace view: window and layout, the window of rows, scrolling, zoom,
// painting and hit testing.
#include "traceview/CTraceView.h"

#include <algorithm>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

#include "appservices/AnalyzerAppServices.h"
#include "controls/CFontCache.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Util.h"
#include "displayoptions/CDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "trace/CTraPool.h"
#include "trace/CTraceEntity.h"
#include "trace/CViewSettings.h"
#include "traceview/CCell.h"
#include "traceview/CChildFrame.h"
#include "traceview/CMarkScrollBar.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceViewChildFrameLink.h"
#include "traceview/CTraceViewFrameLink.h"
#include "traceview/CTraceViewServices.h"
#include "traceview/CTraceView_p.h"
#include "traceview/TraceViewZoom.h"

using platform::Dc;
using platform::Point;
using platform::Rect;

namespace {
// The view's default zoom when it has no display options yet.
constexpr int kDefaultZoom = 5;
// The extra pixels a line step of the horizontal bar moves.
constexpr int kHorizontalLineStep = 12;

bool NoBlinkView() {
  AnalyzerAppServices* app = GetAnalyzerApp();
  return app == nullptr || app->GetMiscSettings().noBlinkView != 0;
}

}  // namespace

// ---- creation and layout ----------------------------------------------------

CTraceView::CTraceView(QWidget* parent) : platform::View(parent), CPinnedTipHost(this), outline_(this) {
  screenBaseUnit_ = ScreenBaseUnit(platform::GetSystemMetrics(platform::SM_CYSCREEN));
  printBaseUnit_ = kPrintBaseUnit;
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);

  hBar_ = new CMarkScrollBar(this);
  hBar_->SetEdge(1, 0x000000);
  hBar_->CreateBar(SBS_HORZ, false, {}, this, static_cast<int>(kHorizontalBarId));
  SCROLLINFO info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  info.nMax = kHorizontalRange;
  info.nPage = kHorizontalPage;
  info.nPos = 0;
  hBar_->SetScrollInfo(info, true);
  vBar_ = new CMarkScrollBar(this);
  vBar_->SetEdge(1, 0x000000);
  vBar_->CreateBar(SBS_VERT, false, {}, this, static_cast<int>(kVerticalBarId));
  cornerBox_ = new QLabel(this);
  cornerBox_->setObjectName(QString::number(kCornerBoxId));
  cornerBox_->setAutoFillBackground(true);
  cornerBox_->show();

  UpdateFonts();
  RegisterMessages();
  RegisterCommands();
}

CTraceView::~CTraceView() {
  ClearRows();
  RemoveTipTools();
  selectedRow_.reset();
  // The calculator goes with its view (no close: the user did not close
  // it, and it opens again with the next trace window).
  timing_.reset();
  fadedCopy_.reset();
  backBuffer_.reset();
  ReleaseFonts();
}

void CTraceView::HideTimingWindow() {
  if (timing_ != nullptr) timing_->HideWithOwner();
}

void CTraceView::SetFrameLink(CTraceViewFrameLink* frame) {
  frame_ = frame;
  if (frame_ != nullptr) frame_->SetNavigatorView(this);
  UpdateFonts();
  CViewSettings* model = GetViewSettings();
  shownRows_ = model != nullptr ? model->GetShownCount() : 0;
}

void CTraceView::LinkToParentFrame() {
  if (frame_ != nullptr) return;
  auto* frame = dynamic_cast<CChildFrame*>(GetParentFrame());
  if (frame == nullptr) return;
  ownFrameLink_ = std::make_unique<CTraceViewChildFrameLink>(frame);
  SetFrameLink(ownFrameLink_.get());
}

void CTraceView::resizeEvent(QResizeEvent* event) {
  // The pictures of the trace area are made again at the next paint, at the
  // size the window has then: a window that opens is resized several times
  // before it first paints, and each picture is megabytes of fresh memory.
  fadedCopy_.reset();
  backBuffer_.reset();
  screenOnly_ = false;
  fullPaintPending_ = true;
  const int cx = event->size().width();
  const int cy = event->size().height();
  const int a = platform::GetSystemMetrics(platform::SM_CXVSCROLL) + 1;
  const int b = platform::GetSystemMetrics(platform::SM_CYHSCROLL);
  hBar_->setGeometry(0, cy - b, std::max(cx - a, 0), b);
  vBar_->setGeometry(cx - a, 0, a, std::max(cy - b, 0));
  cornerBox_->setGeometry(cx - a, cy - b, a, b);
  // The first pinned tip keeps its place at the right edge and its
  // relative height between the top and the bottom of the trace area.
  for (CPinnableTipDlg* tip : GetTips()) {
    if (tip != nullptr && tip->IsPinned() && !tip->isWindow() && tip->parentWidget() == this) {
      const int border = platform::GetSystemMetrics(platform::SM_CYBORDER);
      tip->move(tip->x(), border + static_cast<int>((cy - tip->height() - b) * tip->GetRelativePosition()));
      PlaceTip(tip);
      break;
    }
  }
  platform::View::resizeEvent(event);
}

void CTraceView::CreateMemoryContexts() {
  const int w = std::max(width(), 1);
  const int h = std::max(height(), 1);
  const COLORREF background = [&] {
    CDisplayOptions* options = GetDisplayOptions();
    return options != nullptr ? options->GetGroupColor(GetBackgroundColorId()) : 0xFFFFFF;
  }();
  // The faded copy is made by the first paint that shows a see-through
  // pinned dialog: a window that never shows one pays no second picture.
  fadedCopy_.reset();
  // The picture of the trace area. Qt lets a window be drawn on only while
  // it paints, so what the program draws on the window outside a paint (the
  // text-selection highlight, the outline band) goes into this picture, and
  // the next paint shows it; it is kept whatever "NoBlinkView" says.
  backBuffer_ = std::make_unique<platform::MemoryDc>(w, h, background);
  // The new picture is empty: whatever was to be shown of the old one, the
  // next paint draws the rows.
  screenOnly_ = false;
  fullPaintPending_ = true;
}

// ---- accessors --------------------------------------------------------------

CAnalyzerDoc* CTraceView::GetTraceDocument() { return dynamic_cast<CAnalyzerDoc*>(GetDocument()); }

CDisplayOptions* CTraceView::GetDisplayOptions() { return frame_ != nullptr ? frame_->GetDisplayOptions() : nullptr; }

CViewSettings* CTraceView::GetViewSettings() const { return frame_ != nullptr ? frame_->GetViewSettings() : nullptr; }

CSearchOptions* CTraceView::GetSearchOptions() const { return GetTraceViewServices().GetSearchOptions(); }

CSearchOptions* CTraceView::GetHideItems() {
  CDisplayOptions* options = GetDisplayOptions();
  return options != nullptr ? options->GetHidingCriteria() : nullptr;
}

Rect CTraceView::GetTraceArea() {
  return {0, 0, width() - (platform::GetSystemMetrics(platform::SM_CXVSCROLL) + 1),
          height() - platform::GetSystemMetrics(platform::SM_CYHSCROLL)};
}

void CTraceView::InvalidateTraceArea() {
  // The rows changed: the next paint draws them, whatever was asked before.
  screenOnly_ = false;
  fullPaintPending_ = true;
  UpdateTraceArea();
}

void CTraceView::UpdateTraceArea() {
  const Rect r = GetTraceArea();
  update(r.left, r.top, std::max(r.Width(), 0), std::max(r.Height(), 0));
}

int CTraceView::GetHorizontalScrollPosition() { return hBar_ != nullptr ? hBar_->GetPos() : 0; }

int CTraceView::GetVerticalScrollPosition() const { return vBar_ != nullptr ? vBar_->GetPos() : 0; }

bool CTraceView::IsGeneratorDocumentView() const { return frame_ != nullptr && frame_->IsGeneratorDocument(); }

bool CTraceView::IsItemFlagged(LevelItemId item, std::uint32_t mask) {
  CViewSettings* model = GetViewSettings();
  return model != nullptr && item != kNoItem && model->IsItemFlagged(item, mask);
}

CTraceTimingWindow* CTraceView::CreateTimingDialog() { return GetTraceViewServices().CreateTimingWindow(*this); }

bool CTraceView::HasTimingDialog() const { return GetTraceViewServices().HasTimingWindow(); }

std::unique_ptr<TraceTimingRange> CTraceView::CreateTimingRange() { return std::make_unique<TraceTimingRange>(); }

void CTraceView::AddGoToTimeUnits(std::vector<std::string>& units) { units.push_back("Seconds"); }

// ---- CTraceRowHost ----------------------------------------------------------

CTraceRowDocument* CTraceView::GetRowDocument() { return GetTraceDocument(); }

bool CTraceView::HasLevelModel() { return GetViewSettings() != nullptr; }

std::uint8_t CTraceView::GetItemViewFlags(LevelItemId item) {
  CViewSettings* model = GetViewSettings();
  return model != nullptr && item != kNoItem ? static_cast<std::uint8_t>(model->GetFlags(item) & 0xFF) : 0;
}

std::uint32_t CTraceView::GetItemFlagWord(LevelItemId item) {
  CViewSettings* model = GetViewSettings();
  return model != nullptr && item != kNoItem ? model->GetFlags(item) : 0;
}

int CTraceView::GetItemDepth(LevelItemId item) {
  CViewSettings* model = GetViewSettings();
  return model != nullptr && item != kNoItem ? model->GetDepth(item) : 0;
}

std::string CTraceView::GetTreePrefix(LevelItemId item) {
  CViewSettings* model = GetViewSettings();
  return model != nullptr && item != kNoItem ? model->BuildTreeLines(item) : std::string();
}

bool CTraceView::IsRectVisible(const Rect& rect) {
  Rect area = paintClip_;
  if (IsPrinting()) {
    // A printed row is drawn wherever it lies on the page, whatever the
    // window's size.
    const platform::Size page = GetPrintExtent();
    area = {0, 0, page.cx, page.cy};
  } else if (area.IsEmpty()) {
    area = GetTraceArea();
    area.Offset(GetHorizontalScrollPosition(), 0);
  }
  return rect.left < area.right && rect.right > area.left && rect.top < area.bottom && rect.bottom > area.top;
}

void CTraceView::AddTipTool(CInfoTipWnd* tip, const std::string& text, const Rect& rect) {
  if (tip == nullptr) return;
  if (tip->AddTool(this, text, rect, tipTools_ + 1)) ++tipTools_;
}

bool CTraceView::GetVisiblePinnedTipRect(Rect& rect) {
  for (CPinnableTipDlg* tip : GetTips()) {
    if (tip == nullptr || !tip->IsPinned() || !tip->isVisible()) continue;
    const QRect g = tip->geometry();
    QPoint topLeft = g.topLeft();
    if (tip->parentWidget() != this) topLeft = mapFromGlobal(tip->mapToGlobal(QPoint(0, 0)));
    rect = {topLeft.x(), topLeft.y(), topLeft.x() + g.width(), topLeft.y() + g.height()};
    return true;
  }
  return false;
}

bool CTraceView::HasVisiblePinnedTip(bool seeThrough) const {
  for (CPinnableTipDlg* tip : GetTips()) {
    if (tip == nullptr || !tip->IsPinned() || !tip->isVisible()) continue;
    if (!seeThrough || tip->property("seeThrough").toBool()) return true;
  }
  return false;
}

int CTraceView::GetScreenBitsPerPixel() { return depth() > 0 ? depth() : 32; }

bool CTraceView::IsSearchForward() {
  CSearchOptions* options = GetSearchOptions();
  return options != nullptr ? options->Direction != 0 : searchForward_;
}

bool CTraceView::IsDebugMode() {
  AnalyzerAppServices* app = GetAnalyzerApp();
  return app != nullptr && app->GetMiscSettings().debug != 0;
}

COLORREF CTraceView::GetTraceColorAt(int x, int y) {
  if (backBuffer_ != nullptr) {
    const QImage image = backBuffer_->Pixmap().toImage();
    if (x >= 0 && y >= 0 && x < image.width() && y < image.height()) {
      const QRgb c = image.pixel(x, y);
      return static_cast<COLORREF>(qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16));
    }
  }
  CDisplayOptions* options = GetDisplayOptions();
  return options != nullptr ? options->GetGroupColor(GetBackgroundColorId()) : 0xFFFFFF;
}

// ---- the window of rows -----------------------------------------------------

CTraceLine* CTraceView::CreateRow(LevelItemId item) {
  CAnalyzerDoc* document = GetTraceDocument();
  if (document == nullptr || item == kNoItem) return nullptr;
  // A message the row's decoders raise (a decoding script's error) comes up
  // once the event in hand is over, never while the rows are half built.
  platform::HeldMessageBoxes hold;
  CTraceLine* row = document->CreateItemLine(item);
  if (row != nullptr) row->SetView(this);
  return row;
}

int CTraceView::MakeItemVisible(LevelItemId item, bool forced) {
  CViewSettings* model = GetViewSettings();
  return model != nullptr && item != kNoItem ? model->MakeItemVisible(item, forced) : 0;
}

void CTraceView::GoToItem(LevelItemId item, bool select) {
  frozen_ = false;
  if (item == kNoItem) {
    InvalidateTraceArea();
    return;
  }
  if (item != topItem_) UpdateNavigatorPosition(item);
  if (selectedRow_ != nullptr && selectedRow_->GetItem() != item && GetTraceViewServices().IsInModalState()) {
    selectedRow_.reset(CreateRow(item));
  }
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  ClearRows();

  CViewSettings* model = GetViewSettings();
  if (model != nullptr) model->AdjustToViewLevels(item);
  bool recompute = false;
  if (select) recompute = MakeItemVisible(item, false) == 0;

  topItem_ = lastBuiltItem_ = item;
  CTraceRowWalker walker(model);
  for (LevelItemId unit = walker.StartAt(item);
       unit != kNoItem && static_cast<int>(rows_.size()) < rowsPerWindow_; unit = walker.Next()) {
    CTraceLine* row = CreateRow(unit);
    if (row == nullptr) break;
    row->SetTreeDepth(walker.Depth());
    rows_.emplace_back(row);
    lastBuiltItem_ = unit;
  }
  if (rows_.empty()) {
    LineUp();
    recompute = true;
  }
  if (!rows_.empty()) topItem_ = rows_.front()->GetItem();
  if (recompute && topItem_ != kNoItem && model != nullptr) scrollIndex_ = model->FindShown(topItem_);
  InvalidateTraceArea();
}

void CTraceView::ClearRows() {
  hitCell_ = nullptr;
  rows_.clear();
  outline_.Clear();
}

namespace {
// Forgets the hit cell when it belongs to a row that goes.
void ForgetCellOf(CCell*& hitCell, const CTraceLine* row) {
  if (hitCell != nullptr && hitCell->GetRow() == row) hitCell = nullptr;
}
}  // namespace

bool CTraceView::LineUp() {
  CTraceRowWalker walker(GetViewSettings());
  walker.SetCurrent(topItem_);
  const LevelItemId previous = walker.Previous();
  if (previous == kNoItem) return false;
  CTraceLine* row = CreateRow(previous);
  if (row == nullptr) return false;
  row->SetTreeDepth(walker.Depth());
  rows_.emplace_front(row);
  topItem_ = previous;
  --scrollIndex_;
  // The tail goes, never the row just added (a window of one row).
  if (rows_.size() > 1 && static_cast<int>(rows_.size()) >= rowsPerWindow_) {
    ForgetCellOf(hitCell_, rows_.back().get());
    rows_.pop_back();
    lastBuiltItem_ = rows_.back()->GetItem();
  }
  UpdateNavigatorPosition(topItem_);
  return true;
}

bool CTraceView::LineDown() {
  CTraceRowWalker walker(GetViewSettings());
  walker.SetCurrent(lastBuiltItem_);
  const LevelItemId next = walker.Next();
  if (next != kNoItem) {
    if (CTraceLine* row = CreateRow(next)) {
      row->SetTreeDepth(walker.Depth());
      rows_.emplace_back(row);
      lastBuiltItem_ = next;
    }
  }
  if (rows_.size() < 2) return false;
  ForgetCellOf(hitCell_, rows_.front().get());
  rows_.pop_front();
  topItem_ = rows_.empty() ? lastBuiltItem_ : rows_.front()->GetItem();
  ++scrollIndex_;
  UpdateNavigatorPosition(topItem_);
  return true;
}

bool CTraceView::PageDown() {
  const int steps = std::max(paintedRows_ - 1, 1);
  CTraceRowWalker walker(GetViewSettings());
  walker.SetCurrent(lastBuiltItem_);
  bool stepping = true;
  bool moved = false;
  for (int i = 0; i < steps; ++i) {
    if (stepping) {
      const LevelItemId next = walker.Next();
      CTraceLine* row = next != kNoItem ? CreateRow(next) : nullptr;
      if (row != nullptr) {
        row->SetTreeDepth(walker.Depth());
        rows_.emplace_back(row);
        lastBuiltItem_ = next;
      } else {
        stepping = false;
      }
    }
    if (rows_.size() > 1) {
      ForgetCellOf(hitCell_, rows_.front().get());
      rows_.pop_front();
      topItem_ = rows_.empty() ? lastBuiltItem_ : rows_.front()->GetItem();
      ++scrollIndex_;
      moved = true;
    }
  }
  if (moved) UpdateNavigatorPosition(topItem_);
  return moved;
}

int CTraceView::MeasureRow(CTraceLine& row) {
  platform::HeldMessageBoxes hold;
  platform::MemoryDc dc(1, 1);
  SelectHostFont(dc, rowFont_);
  Point position = paintOrigin_;
  row.Draw(this, dc, position, nullptr, false, true, false);
  return row.GetHeightDrawn();
}

bool CTraceView::PageUp() {
  int total = rows_.empty() ? 0 : rows_.front()->GetHeightDrawn();
  const int clientHeight = height();
  CTraceRowWalker walker(GetViewSettings());
  walker.SetCurrent(topItem_);
  bool moved = false;
  for (LevelItemId previous = walker.Previous(); previous != kNoItem; previous = walker.Previous()) {
    CTraceLine* row = CreateRow(previous);
    if (row == nullptr) break;
    row->SetTreeDepth(walker.Depth());
    rows_.emplace_front(row);
    --scrollIndex_;
    moved = true;
    if (rows_.size() > 1 && static_cast<int>(rows_.size()) >= rowsPerWindow_) {
      ForgetCellOf(hitCell_, rows_.back().get());
      rows_.pop_back();
    }
    total += MeasureRow(*row);
    if (total >= clientHeight) break;
  }
  if (!rows_.empty()) {
    topItem_ = rows_.front()->GetItem();
    lastBuiltItem_ = rows_.back()->GetItem();
  }
  if (moved) UpdateNavigatorPosition(topItem_);
  return moved;
}

void CTraceView::OnScrollCommand(int code, int position, bool redraw) {
  code &= 0xFF;
  CViewSettings* model = GetViewSettings();
  bool moved = false;
  switch (code) {
    case SB_LINEUP:
    case 38: moved = LineUp(); break;
    case SB_LINEDOWN:
    case 40: moved = LineDown(); break;
    case SB_PAGEUP:
    case 33: moved = PageUp(); break;
    case SB_PAGEDOWN:
    case 34: moved = PageDown(); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
      if (model == nullptr || shownRows_ <= 0) return;
      const traceview_scroll::ThumbTarget target = traceview_scroll::RowForThumb(shownRows_, position);
      const LevelItemId item = target.last ? model->GetLastShown() : model->GetShownAt(target.row);
      // The thumb's row is the new scroll index (GoToItem without selecting
      // keeps the index it is given).
      scrollIndex_ = target.last ? shownRows_ - 1 : target.row;
      GoToItem(item, false);
      return;
    }
    case 6:
    case 36:
      if (model != nullptr) GoToItem(model->GetFirstShown(), true);
      return;
    case 7:
    case 35:
      if (model != nullptr) GoToItem(model->GetLastShown(), true);
      return;
    default: return;
  }
  if (moved && redraw) InvalidateTraceArea();
}

// ---- the vertical bar's mapping ---------------------------------------------

void CTraceView::UpdateScrollRange(bool redraw) {
  CViewSettings* model = GetViewSettings();
  shownRows_ = model != nullptr ? model->GetShownCount() : 0;
  vBar_->SetRange(0, traceview_scroll::RangeMaximum(shownRows_), redraw);
}

void CTraceView::UpdateScrollThumb() {
  const traceview_scroll::Thumb thumb = traceview_scroll::ThumbFor(shownRows_, scrollIndex_, paintedRows_);
  SCROLLINFO info;
  info.fMask = SIF_POS | SIF_PAGE;
  info.nPos = thumb.position;
  info.nPage = static_cast<unsigned>(std::max(thumb.page, 0));
  vBar_->SetScrollInfo(info, true);
}

// ---- navigator --------------------------------------------------------------

void CTraceView::UpdateNavigatorPosition(LevelItemId item) {
  CAnalyzerDoc* document = GetTraceDocument();
  if (document == nullptr || document->GetHeader() == nullptr || frame_ == nullptr) return;
  const std::uint32_t packets = document->GetHeader()->GetItemCount();
  if (packets == 0 || item == kNoItem) return;
  CTraPool* pool = document->GetTraPool();
  if (pool != nullptr && ItemLevel(item) != 0) item = pool->GetNeighbourAtLevel(item, 0, true);
  if (item == kNoItem) return;
  const int position = packets > 1 ? platform::MulDiv(ItemIndex(item), 3000, packets - 1) : 0;
  frame_->SetNavigatorPosition(position, item);
  if (!frame_->ShowsTraceTime()) return;
  if (std::unique_ptr<CTraceEntity> reader = document->GetItemReader(item)) {
    CBusTimeStamp stamp;
    reader->GetPacketTime(stamp);
    frame_->ShowTraceTime(stamp);
  }
}

// ---- zoom -------------------------------------------------------------------

void CTraceView::SetZoom(int level) {
  const ZoomMetrics m =
      ComputeZoomMetrics(level, printing_ ? printBaseUnit_ : screenBaseUnit_, printing_, GetDisplayOptions());
  rowUnit_ = m.rowUnit;
  rowFont_ = m.rowFont;
  rowHeight_ = m.rowHeight;
  dataFont_ = m.dataFont;
  tipFont_ = m.tipFont;
  // This zoom's fonts come from the program's cache; the last zoom's go
  // back to it (taken first, a font that stays is not made again).
  CFontCache& cache = CFontCache::Program();
  const QFont* row = cache.GetFont(LogFont::FromFontDesc(rowFont_));
  const QFont* data = cache.GetFont(LogFont::FromFontDesc(dataFont_));
  const QFont* tip = cache.GetFont(LogFont::FromFontDesc(tipFont_));
  ReleaseFonts();
  rowFontObject_ = row;
  dataFontObject_ = data;
  tipFontObject_ = tip;
  if (tip_ != nullptr) tip_->SetFont(tipFont_, true, tipFontObject_);
}

void CTraceView::ReleaseFonts() {
  CFontCache& cache = CFontCache::Program();
  for (const QFont** font : {&rowFontObject_, &dataFontObject_, &tipFontObject_}) {
    if (*font != nullptr) cache.Release(*font);
    *font = nullptr;
  }
}

const QFont* CTraceView::GetFontObject(const platform::FontDesc& font) {
  if (rowFontObject_ != nullptr && font == rowFont_) return rowFontObject_;
  if (dataFontObject_ != nullptr && font == dataFont_) return dataFontObject_;
  if (tipFontObject_ != nullptr && font == tipFont_) return tipFontObject_;
  return nullptr;
}

std::vector<QFont> CTraceView::LoadFonts(const CDisplayOptions* options) {
  const ZoomMetrics m = ComputeZoomMetrics(options != nullptr ? options->GetZoomLevel() : kDefaultZoom,
                                           ScreenBaseUnit(platform::GetSystemMetrics(platform::SM_CYSCREEN)), false,
                                           options);
  std::vector<QFont> fonts;
  for (const platform::FontDesc* font : {&m.rowFont, &m.dataFont, &m.tipFont}) {
    // The font the program's cache makes of the description; measuring it
    // reads its face.
    fonts.push_back(LogFont::FromFontDesc(*font).ToQFont());
    (void)QFontMetrics(fonts.back()).height();
  }
  return fonts;
}

void CTraceView::UpdateFonts() {
  CDisplayOptions* options = GetDisplayOptions();
  SetZoom(options != nullptr ? options->GetZoomLevel() : kDefaultZoom);
}

// ---- painting ---------------------------------------------------------------

void CTraceView::OnDraw(Dc& dc) {
  const Rect area = GetTraceArea();
  CDisplayOptions* options = GetDisplayOptions();
  const COLORREF background = options != nullptr ? options->GetGroupColor(GetBackgroundColorId()) : 0xFFFFFF;
  if (findAllPass_) {
    // A find-all pass starts with every item hidden and shows its matches
    // when it ends: the rows built before it are not what the view holds.
    dc.FillSolidRect({0, 0, width(), height()}, background);
    RemoveTipTools();
    paintedRows_ = 0;
    return;
  }
  if (printing_) {
    // A print lays the rows out in the printer's units meanwhile: the
    // window shows its background, and the rows are painted in full once
    // the print has ended.
    dc.FillSolidRect({0, 0, width(), height()}, background);
    return;
  }
  if (!NoBlinkView()) dc.FillSolidRect({0, 0, width(), height()}, background);
  if (backBuffer_ == nullptr) CreateMemoryContexts();
  fullPaintPending_ = false;
  if (frozen_ || screenOnly_) {
    screenOnly_ = false;
    dc.BitBlt(0, 0, area.Width(), area.Height(), *backBuffer_, 0, 0);
    return;
  }
  dc.SelectClipRect(&area);
  // The rows give their tip regions again; a tip over a cell that is
  // painted where it was stays up.
  CInfoTipWnd* tip = tip_.get();
  if (tip != nullptr) tip->BeginToolRefresh();
  RemoveTipTools();
  PaintRows(dc, area, true, true);
  if (tip != nullptr) tip->EndToolRefresh();
  UpdateScrollThumb();
}

Point CTraceView::PaintRows(Dc& dc, const Rect& clip, bool paint, bool stopAtBottom) {
  // Also when the rows are drawn for a printout or a measure: the texts of
  // the cells are made here.
  platform::HeldMessageBoxes hold;
  outline_.Clear();
  // The rows record their texts anew; a selection of texts that come out
  // the same stays (a repaint that changes nothing keeps what the user
  // selected for Copy).
  drawnTexts_.BeginRepaint();
  if (backBuffer_ == nullptr) CreateMemoryContexts();
  const int scroll = GetHorizontalScrollPosition();
  backOrigin_ = {-scroll, 0};
  CDisplayOptions* options = GetDisplayOptions();
  const COLORREF background = options != nullptr ? options->GetGroupColor(GetBackgroundColorId()) : 0xFFFFFF;
  const bool deep = GetScreenBitsPerPixel() >= 16;

  auto prepare = [&](platform::MemoryDc& target) {
    QPainter* painter = target.Painter();
    painter->resetTransform();
    painter->setClipping(false);
    target.FillSolidRect(clip, background);
    target.SelectClipRect(&clip);
    painter->translate(backOrigin_.x, backOrigin_.y);
    target.SetBkMode(platform::TRANSPARENT);
    SelectHostFont(target, rowFont_);
  };
  prepare(*backBuffer_);
  const bool seeThrough = deep && HasVisiblePinnedTip(true);
  if (seeThrough && fadedCopy_ == nullptr) {
    const QSize size = backBuffer_->PictureSize();
    fadedCopy_ = std::make_unique<platform::MemoryDc>(size.width(), size.height(), background);
  }
  if (seeThrough) prepare(*fadedCopy_);

  paintClip_ = clip;
  paintClip_.Offset(scroll, 0);
  paintedRows_ = 0;
  Point position = paintOrigin_;
  for (const auto& row : rows_) {
    if (seeThrough) {
      Point copy = position;
      row->Draw(this, *fadedCopy_, copy, nullptr, paint, stopAtBottom, true);
    }
    row->Draw(this, *backBuffer_, position, tip_.get(), paint, stopAtBottom, false);
    lastPaintedItem_ = row->GetItem();
    if (stopAtBottom && position.y > clip.bottom) break;
    ++paintedRows_;
  }
  paintClip_ = {};
  backBuffer_->Painter()->resetTransform();
  drawnTexts_.EndRepaint(GetScreenDc());
  if (seeThrough) {
    fadedCopy_->Painter()->resetTransform();
    for (CPinnableTipDlg* tip : GetTips()) {
      if (tip != nullptr && tip->IsPinned() && tip->isVisible() && tip->property("seeThrough").toBool()) tip->update();
    }
  }
  if (paint) dc.BitBlt(clip.left, clip.top, clip.Width(), clip.Height(), *backBuffer_, clip.left, clip.top);
  return position;
}

void CTraceView::ShowScreenPicture() {
  // Only when no paint of changed rows is pending (a scroll or an update
  // before the selection must still be painted).
  if (!fullPaintPending_) screenOnly_ = true;
  UpdateTraceArea();
}

platform::Dc& CTraceView::GetScreenDc() {
  if (backBuffer_ == nullptr) CreateMemoryContexts();
  QPainter* painter = backBuffer_->Painter();
  painter->resetTransform();
  const Rect area = GetTraceArea();
  backBuffer_->SelectClipRect(&area);
  return *backBuffer_;
}

QPixmap CTraceView::Grab() { return grab(); }

// ---- hit testing and selection ----------------------------------------------

CCell* CTraceView::HitTestCell(Point point) {
  for (const auto& row : rows_) {
    if (CCell* cell = row->HitTestCell(point)) return cell;
    if (row->GetItem() == lastPaintedItem_) break;
  }
  return nullptr;
}

CTraceLine* CTraceView::GetSelectedLine() {
  if (rows_.empty()) return nullptr;
  return selectedRow_ != nullptr ? selectedRow_.get() : rows_.front().get();
}

void CTraceView::SelectHitRow(CTraceLine*& row, LevelItemId& item) {
  if (hitCell_ != nullptr && hitCell_->GetRow() != nullptr) {
    item = hitCell_->GetRow()->GetItem();
    selectedRow_.reset(CreateRow(item));
    row = selectedRow_.get();
    return;
  }
  row = nullptr;
  if (pending_.item != kNoItem) item = pending_.item;
}

CTraceLine* CTraceView::GetNextRow(const CTraceLine* row) {
  for (std::size_t i = 0; i + 1 < rows_.size(); ++i) {
    if (rows_[i].get() == row) return rows_[i + 1].get();
  }
  return nullptr;
}

void CTraceView::RemoveTipTools() {
  if (tip_ != nullptr) {
    for (int id = 1; id <= tipTools_; ++id) tip_->DelTool(this, id);
  }
  tipTools_ = 0;
}

void CTraceView::EnsureTipWindow() {
  if (tip_ != nullptr) return;
  tip_ = std::make_unique<CInfoTipWnd>();
  tip_->Create(this);
  tip_->SetMaxTipWidth(1000);
  tip_->SetFont(tipFont_, true, tipFontObject_);
  tip_->SetDelayTime(CInfoTipWnd::TTDT_INITIAL, 500);
  tip_->SetDelayTime(CInfoTipWnd::TTDT_AUTOPOP, 30000);
  tip_->Activate(true);
}

// ---- window messages --------------------------------------------------------

platform::LRESULT CTraceView::WindowProc(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
  switch (message) {
    case WM_VSCROLL:
      OnScrollCommand(ScrollCodeOf(wParam), ScrollPosOf(wParam), true);
      return 0;
    case WM_HSCROLL: {
      const int code = ScrollCodeOf(wParam);
      if (code == SB_LINEUP || code == SB_LINEDOWN) {
        const int step = code == SB_LINEUP ? -kHorizontalLineStep : kHorizontalLineStep;
        hBar_->SetPos(std::clamp(hBar_->GetPos() + step, 0, kHorizontalRange), true);
      }
      InvalidateTraceArea();
      return 0;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NotifyHeader*>(lParam);
      if (header == nullptr || header->from != static_cast<platform::Wnd*>(vBar_)) return 0;
      auto* record = reinterpret_cast<CMarkScrollBar::NotifyRecord*>(lParam);
      if (header->code == CMarkScrollBar::kNotifyMarkText) {
        // The document names no error types of a mark's item yet: the text
        // stays empty.
        if (record->bufferSize > 0) record->buffer[0] = '\0';
        return 1;
      }
      if (header->code == CMarkScrollBar::kNotifyMarkClicked) {
        GoToItem(static_cast<LevelItemId>(record->item), true);
        return 1;
      }
      return 0;
    }
    default: return platform::View::WindowProc(message, wParam, lParam);
  }
}
