// The view of a trace document: the trace as a vertical list of rows, one
// per shown display unit of the frame's level model. The view never holds
// more than one window's worth of rows: it builds them on demand through the
// document's row factory from the top item on and discards them as it
// scrolls. It owns its scroll bars (the vertical one maps millions of rows
// onto positions below 32000), paints through a back buffer, zooms in eleven
// steps, keeps the cell under the last click, answers the update messages
// and hints of its document, frame and level model, navigates (trigger,
// items, markers, find) and carries out the cell commands of its context
// menus. The USB view derives from it. User-interface thread.
//
// The work is split by role: CTraceView.cpp (window, rows, scrolling,
// painting, zoom, hit testing), CTraceView_updates.cpp (messages, hints and
// navigation), CTraceView_input.cpp (keys, mouse, menus, cell commands).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Dc.h"
#include "platform/ui/View.h"
#include "trace/CBusTimeStamp.h"
#include "trace/LevelItemId.h"
#include "trace/WindowMessageIds.h"
#include "traceview/CDrawnTextList.h"
#include "traceview/CInfoTipWnd.h"
#include "traceview/COutlineTracker.h"
#include "traceview/CPinnableTipDlg.h"
#include "traceview/CTraceRowHost.h"

class CAnalyzerDoc;
class CExportDataSource;
class CCell;
class CHeaderFieldSet;
class CMarkScrollBar;
class CSearchOptions;
class CTraceLine;
class CTraceTimingWindow;
class CTraceViewFrameLink;
class CViewSettings;
class QLabel;
class QMenu;
struct HeaderFieldEntry;
struct TraceTimingRange;

class CTraceView : public platform::View, public CTraceRowHost, public CPinnedTipHost {
  Q_OBJECT

 public:
  // Rows that GoToItem builds unless a derived view says otherwise.
  static constexpr int kDefaultRowsPerWindow = 30;
  // The fonts that a trace view at the options' zoom draws with, loaded
  // (their faces read): while the caller keeps them, the first window that
  // opens finds them ready. Loading a font maps its file, which waits while
  // the threads of a trace being opened change the process's memory map.
  static std::vector<QFont> LoadFonts(const CDisplayOptions* options);
  // Control ids of the scroll bars and the box between them.
  static constexpr std::uint32_t kHorizontalBarId = 1000;
  static constexpr std::uint32_t kVerticalBarId = 1001;
  static constexpr std::uint32_t kCornerBoxId = 65535;
  // Vertical positions stay below this; horizontal range and page.
  static constexpr int kMaxScrollPositions = 32000;
  static constexpr int kHorizontalRange = 3000;
  static constexpr int kHorizontalPage = 100;
  // The trace background's colour group.
  static constexpr int kTraceBackgroundGroup = 114;
  // Timer of the repeat command of an expand box.
  static constexpr std::uint32_t kRepeatTimer = 1;
  static constexpr int kRepeatDelay = 600;

  // The pending repeat command of a cell (byte 255 when set).
  struct PendingCommand {
    int id = -1;
    std::uint32_t cellType = 0;
    LevelItemId item = kNoItem;
    std::uint8_t byte = 255;
  };

 public:  // user-interface thread
  explicit CTraceView(QWidget* parent = nullptr);
  ~CTraceView() override;

  // The frame that holds the view: set by a frame that is no CChildFrame;
  // in a CChildFrame the view links itself to it.
  void SetFrameLink(CTraceViewFrameLink* frame);

  // ---- operations a derived view may replace ----

  virtual CAnalyzerDoc* GetTraceDocument();
  virtual CTraceViewFrameLink* GetChildFrame() const { return frame_; }
  CDisplayOptions* GetDisplayOptions() override;
  virtual bool IsHidingLocked() { return false; }
  // Makes the item the top row; select expands its collapsed ancestors.
  virtual void GoToItem(LevelItemId item, bool select);
  // Cell commands the view handles itself; true when handled.
  virtual bool OnCellCommand(std::uint32_t id) { return false; }
  virtual LevelItemId GetDataExportItem() { return 0; }
  // The source of the "Export data" dialog; null: the view has nothing to
  // export (the trace views of this program).
  virtual CExportDataSource* CreateExportDataSource() { return nullptr; }
  // The find dialog over the options: 1 when the user started a search; 2
  // when there is no dialog.
  virtual int ShowFindDialog(CSearchOptions& options) { return 2; }
  // Whether this view has a find dialog (Find is grey otherwise).
  virtual bool HasFindDialog() const { return false; }
  virtual bool IsItemFlagged(LevelItemId item, std::uint32_t mask);
  virtual std::unique_ptr<TraceTimingRange> CreateTimingRange();
  virtual void UpdateScrollThumb();
  // Draws the rows (paint set) or only lays them out; returns the point below
  // the last row drawn.
  virtual platform::Point PaintRows(platform::Dc& dc, const platform::Rect& clip, bool paint, bool stopAtBottom);
  // Scroll by a scroll-bar code or a virtual-key code.
  virtual void OnScrollCommand(int code, int position, bool redraw);
  virtual void FindNext();
  virtual int GetBackgroundColorId() { return kTraceBackgroundGroup; }
  virtual CTraceTimingWindow* CreateTimingDialog();
  // Whether CreateTimingDialog makes one (the calculator is grey otherwise).
  virtual bool HasTimingDialog() const;
  // The time units of the Go To Time dialog.
  virtual void AddGoToTimeUnits(std::vector<std::string>& units);
  virtual void StartFind();
  virtual bool ShowContextMenu(int x, int y, bool fromLeftClick);

  // ---- accessors ----

  CViewSettings* GetViewSettings() const;
  CSearchOptions* GetSearchOptions() const;
  CSearchOptions* GetHideItems();
  platform::Rect GetTraceArea() override;
  void InvalidateTraceArea();
  int GetHorizontalScrollPosition() override;
  int GetVerticalScrollPosition() const;
  bool IsGeneratorDocumentView() const;
  CMarkScrollBar* GetHorizontalBar() const { return hBar_; }
  CMarkScrollBar* GetVerticalBar() const { return vBar_; }
  CInfoTipWnd* GetTipWindow() const { return tip_.get(); }
  CDrawnTextList& GetDrawnTexts() { return drawnTexts_; }
  // The faded picture of the rows that a see-through pinned dialog (one
  // whose "seeThrough" property is set) shows behind itself; drawn only
  // while such a dialog is shown, and only with 16 or more bits per pixel.
  const platform::MemoryDc* GetFadedCopy() const { return fadedCopy_.get(); }

  // ---- rows, scrolling, zoom ----

  int MakeItemVisible(LevelItemId item, bool forced);
  void UpdateScrollRange(bool redraw);
  void SetZoom(int level);
  void UpdateFonts();
  bool LineUp();
  bool LineDown();
  bool PageUp();
  bool PageDown();
  void ClearRows();
  void RemoveTipTools();
  // The cell at a point in row coordinates (client x + horizontal position).
  CCell* HitTestCell(platform::Point point);
  CTraceLine* GetSelectedLine();
  void SelectHitRow(CTraceLine*& row, LevelItemId& item);
  CTraceLine* GetNextRow(const CTraceLine* row) override;
  void UpdateNavigatorPosition(LevelItemId item);
  void ClearTextSelection();
  void DrawCellText(platform::Dc& dc, const std::string& text, platform::Rect& rect, unsigned format) override;
  // Paints the view now into a picture of its client area (tests, benchmark).
  QPixmap Grab();
  // The window's drawing context outside a paint (a window context clipped
  // to the trace area): it draws on the screen picture, which
  // ShowScreenPicture puts on the window without painting the rows again.
  platform::Dc& GetScreenDc();
  void ShowScreenPicture();

  // ---- state for tests and derived views ----

  int GetRowCount() const { return static_cast<int>(rows_.size()); }
  CTraceLine* GetRow(int i) const { return rows_[static_cast<std::size_t>(i)].get(); }
  LevelItemId GetTopItem() const { return topItem_; }
  LevelItemId GetLastBuiltItem() const { return lastBuiltItem_; }
  LevelItemId GetLastPaintedItem() const { return lastPaintedItem_; }
  int GetPaintedRows() const { return paintedRows_; }
  std::int64_t GetShownRows() const { return shownRows_; }
  std::int64_t GetScrollIndex() const { return scrollIndex_; }
  int GetRowsPerWindow() const { return rowsPerWindow_; }
  void SetRowsPerWindow(int rows) { rowsPerWindow_ = rows > 0 ? rows : 1; }
  int GetRowUnit() const { return rowUnit_; }
  int GetScreenBaseUnit() const { return screenBaseUnit_; }
  int GetPrintBaseUnit() const { return printBaseUnit_; }
  // The layout unit at zoom 0 (chosen from the screen height at creation).
  void SetScreenBaseUnit(int unit) { screenBaseUnit_ = unit; }
  const platform::FontDesc& GetTipFont() const { return tipFont_; }
  const QFont* GetRowFontObject() const { return rowFontObject_; }
  bool IsFrozen() const { return frozen_; }
  bool IsSearchForwardFlag() const { return searchForward_; }
  CCell* GetHitCell() const { return hitCell_; }
  bool IsCaptionPartHit() const { return captionPart_; }
  const PendingCommand& GetPendingCommand() const { return pending_; }
  int GetWheelRemainder() const { return wheelRemainder_; }
  const CBusTimeStamp& GetTimeReferenceStamp() const { return timeReference_; }
  CTraceTimingWindow* GetTimingWindow() const { return timing_.get(); }
  // The view's window is being destroyed: its calculator hides at once
  // (the program's end would otherwise find it still open and close it as
  // if the user had), and goes with the view.
  void HideTimingWindow();

  // Where popup menus go: by default they open and run modally; tests
  // install a handler that sees the menu (at its global position) and
  // answers the chosen action (null: none).
  using PopupMenuHandler = std::function<QAction*(QMenu& menu, QPoint globalPosition)>;
  static PopupMenuHandler SetPopupMenuHandler(PopupMenuHandler handler);

 public:  // CTraceRowHost
  CTraceRowDocument* GetRowDocument() override;
  bool HasLevelModel() override;
  std::uint8_t GetItemViewFlags(LevelItemId item) override;
  std::uint32_t GetItemFlagWord(LevelItemId item) override;
  int GetItemDepth(LevelItemId item) override;
  std::string GetTreePrefix(LevelItemId item) override;
  int GetRowHeight() override { return rowHeight_; }
  bool IsRectVisible(const platform::Rect& rect) override;
  void AddTipTool(CInfoTipWnd* tip, const std::string& text, const platform::Rect& rect) override;
  bool GetVisiblePinnedTipRect(platform::Rect& rect) override;
  int GetScreenBitsPerPixel() override;
  CBusTimeStamp GetTimeReference() override { return timeReference_; }
  bool IsSearchForward() override;
  bool IsDebugMode() override;
  COutlineTracker* GetOutlineTracker() override { return &outline_; }
  platform::Wnd* GetViewWindow() override { return this; }
  platform::FontDesc GetRowFont() override { return rowFont_; }
  platform::FontDesc GetDataFont() override { return dataFont_; }
  const QFont* GetFontObject(const platform::FontDesc& font) override;
  const platform::MemoryDc* GetTracePicture() override { return backBuffer_.get(); }
  COLORREF GetTraceColorAt(int x, int y) override;
  void SetChosenColor(COLORREF color) override { chosenColor_ = color; }

 public:  // update messages, hints and navigation (CTraceView_updates.cpp)
  void OnInitialUpdate() override;
  void OnUpdate(platform::DocumentView* sender, platform::LPARAM hint, void* hintObject) override;
  void OnActivateView(bool activate);
  void UpdateTimeReference();
  platform::LRESULT OnFontsChanged(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnReapplyHiding(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnLevelModelUpdated(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnFreeze(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnShownLevelsChanged(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnRebuildRows(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnHideRequest(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnDocumentHint(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnSummaryUpdate(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnRangeChanged(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnNavigatorRefresh(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnResetView(platform::WPARAM wParam, platform::LPARAM lParam);
  // The first display unit of the document (the outermost ancestor of the
  // first item of the active levels).
  LevelItemId GetFirstDisplayUnit();
  // The table of 3000 navigator samples.
  std::vector<LevelItemId> BuildNavigatorSamples();
  void GoToMarker(int index);

 public:  // input, menus and cell commands (CTraceView_input.cpp)
  void OnCellCommandRange(std::uint32_t id);
  // The mouse and keys as the window system gives them (client coordinates;
  // flags MK_...); the Qt events end up here, and tests call them directly.
  void OnLButtonDown(unsigned flags, int x, int y);
  void OnLButtonUp(unsigned flags, int x, int y);
  void OnLButtonDblClk(unsigned flags, int x, int y);
  void OnRButtonDown(unsigned flags, int x, int y);
  void OnMouseMove(unsigned flags, int x, int y);
  void OnMouseWheel(unsigned flags, int delta, int x, int y);
  // A key press before the view handles it (pre-translation); false: the
  // key goes on.
  bool PreTranslateKeyDown(int key, bool control);
  // The cursor for a client position.
  Qt::CursorShape CursorAt(int x, int y);
  // The tip window, made on first use.
  void EnsureTipWindow();

 protected:
  void OnDraw(platform::Dc& dc) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The view is activated with the keyboard focus and deactivated without.
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  platform::LRESULT WindowProc(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) override;
  void OnTimer(std::uint32_t id) override;
  bool event(QEvent* event) override;

  // The document's new row for an item (null when it makes none).
  CTraceLine* CreateRow(LevelItemId item);
  // Lays a row out without painting it and answers its height.
  int MeasureRow(CTraceLine& row);
  // The memory pictures for the client size.
  void CreateMemoryContexts();
  // Whether a pinned tip dialog is visible (and, with seeThrough, marked
  // see-through by its "seeThrough" property).
  bool HasVisiblePinnedTip(bool seeThrough) const;
  // Runs a popup menu at a client position (x + 2, y + 2 on the screen); the
  // chosen command id or 0.
  std::uint32_t RunPopupMenu(std::unique_ptr<QMenu> menu, int x, int y, int offset);
  // Greys the menu's command entries that their update handlers disable.
  void UpdateMenuCommandStates(QMenu& menu);
  // The view menu (the "&View" menu of the main window with the display
  // options first).
  std::unique_ptr<QMenu> BuildViewMenu();
  void ClearPendingCommand();
  // The cell command on the item of the selected row.
  void RunCellCommand(std::uint32_t id, CCell* cell, CTraceLine* row, LevelItemId item);
  void BroadcastDisplayChange();
  // The display options' header-field set of the cell's header kind and the
  // cell's entry in it; null when the cell has no header kind.
  CHeaderFieldSet* FindHeaderField(CCell& cell, HeaderFieldEntry*& field);
  // The header kind of a cell's fields (the USB view knows its cells'); -1
  // when it has none.
  virtual int GetCellHeaderKind(CCell& cell) { return -1; }
  // Links the view to the CChildFrame among its parents when no frame was
  // set.
  void LinkToParentFrame();
  void RegisterCommands();
  void RegisterInputCommands();
  void RegisterMessages();

 protected:
  // Asks for a paint of the trace area without changing its rows.
  void UpdateTraceArea();

 protected:  // state
  CTraceViewFrameLink* frame_ = nullptr;
  std::unique_ptr<CTraceViewFrameLink> ownFrameLink_;  // the link to a CChildFrame
  std::deque<std::unique_ptr<CTraceLine>> rows_;
  int rowUnit_ = 0;
  int screenBaseUnit_ = 10;
  int printBaseUnit_ = 50;
  int rowHeight_ = 0;
  platform::FontDesc rowFont_;
  platform::FontDesc dataFont_;
  platform::FontDesc tipFont_;
  // The objects of the three fonts, from the program's font cache (each
  // holds one reference until the next zoom or the view's end).
  const QFont* rowFontObject_ = nullptr;
  const QFont* dataFontObject_ = nullptr;
  const QFont* tipFontObject_ = nullptr;
  void ReleaseFonts();
  int rowsPerWindow_ = kDefaultRowsPerWindow;
  LevelItemId topItem_ = kNoItem;
  LevelItemId lastBuiltItem_ = kNoItem;
  LevelItemId lastPaintedItem_ = kNoItem;
  int paintedRows_ = 0;
  std::int64_t shownRows_ = 0;
  std::int64_t scrollIndex_ = 0;
  platform::Point paintOrigin_;
  std::unique_ptr<CInfoTipWnd> tip_;
  int tipTools_ = 0;
  CCell* hitCell_ = nullptr;
  std::unique_ptr<CTraceLine> selectedRow_;
  PendingCommand pending_;
  bool captionPart_ = false;
  bool printing_ = false;
  bool searchForward_ = true;
  // Kept from hint 32 to hint 33.
  LevelMask savedCompleteLevels_;
  LevelMask savedViewLevels_;
  LevelItemId savedTopItem_ = kNoItem;
  LevelItemId savedTopLeaf_ = kNoItem;
  int wheelRemainder_ = 0;  // 16-bit in the window system's message
  std::unique_ptr<CTraceTimingWindow> timing_;
  std::unique_ptr<platform::MemoryDc> fadedCopy_;
  std::unique_ptr<platform::MemoryDc> backBuffer_;
  CMarkScrollBar* hBar_ = nullptr;
  CMarkScrollBar* vBar_ = nullptr;
  QLabel* cornerBox_ = nullptr;
  bool frozen_ = false;
  CDrawnTextList drawnTexts_;
  bool selectingText_ = false;  // the drawn-text list's selecting flag
  COutlineTracker outline_;
  bool outlineDragging_ = false;
  CBusTimeStamp timeReference_;
  COLORREF chosenColor_ = 0;
  platform::Rect paintClip_;      // the area being painted, row coordinates
  platform::Point backOrigin_;    // the viewport origin of the last paint
  bool screenOnly_ = false;        // the next paint only shows the screen picture
  bool fullPaintPending_ = false;  // rows changed since the last paint
  bool findAllPass_ = false;       // a find-all pass hides this view's items now
};
