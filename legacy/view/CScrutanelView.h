// The older program's trace view: a window of at most 30 rows built from
// the top position, painted as far as they fit, scrolled row by row with
// its own vertical scroll bar (scaled above 32000 rows, with an 800-slot
// index of packets for two-channel traces), zoomed fonts, hover tips,
// update hints of the document and printing with its own page breaks.
// A position is a row: the packet it stands at and its level, as a packet
// can carry a transfer's head row, a transaction's head row and its own.
// User-interface thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "legacy/CScrutanelDoc.h"
#include "legacy/view/CViewLine.h"
#include "legacy/view/RowHost.h"
#include "legacy/view/ViewDisplayOptions.h"

class QPrinter;
class QScrollBar;
class CInfoTipWnd;

namespace legacy {

class CDecodedItemList;

class CScrutanelView : public QWidget, public RowHost {
  Q_OBJECT

 public:
  // A row of the view: the packet it stands at and its level (2 the head
  // row of a transfer, 1 of a transaction, 0 the packet's own row). The
  // rows at one packet come in that order.
  struct RowPosition {
    std::int64_t packet = -1;
    int level = 0;
    bool operator==(const RowPosition& o) const { return packet == o.packet && level == o.level; }
  };

  // The WM_USER + 2 message: zoom or display options changed.
  static constexpr std::uint32_t kMsgDisplayChanged = 0x402;

  // screenHeight: the screen's height in pixels (0: the platform's metric).
  CScrutanelView(CScrutanelDoc* doc, ViewDisplayOptions* options, QWidget* parent = nullptr, int screenHeight = 0);
  ~CScrutanelView() override;

  // RowHost
  const ViewDisplayOptions* GetDisplayOptions() const override { return options_; }
  CScrutanelDoc* GetDocument() const override { return doc_; }
  int LineHeight() const override { return rowHeight_; }
  int ExportMode() const override { return exportMode_; }
  void AddTip(const platform::Rect& rect, const std::string& text) override;
  platform::FontDesc NormalFont() const override { return font_; }
  platform::FontDesc FixedFont() const override;
  int ClientWidth() const override;
  platform::Rect Area() const override;
  bool IsPrinting() const override { return printing_ != 0; }
  bool BreakPageIfNeeded(platform::Dc& dc, int height, platform::Point& position) override;
  void SetHideAddress(int address) override { hideAddress_ = address; }
  void SetSearchStart(int packet) override { searchStart_ = packet; }
  int FirstSecondaryItem(int kind) const override;

  void OnInitialUpdate();
  // The part of the window the rows are drawn in (the scroll bars and their
  // corner outside it), in window coordinates.
  QRect RowsRect() const;
  // The menu of a right click: its items, and where a chosen one goes.
  struct ContextItem {
    int id = 0;  // 0: a separator
    std::string text;
    bool checked = false;
    bool enabled = true;
  };
  std::vector<ContextItem> ContextMenuItems() const;
  std::function<void(int)> contextCommand;
  // Mouse on the cells: a left click opens the hit cell's own menu, a double
  // click runs its default command (or that of the cell one row higher).
  // The chosen command goes to cellCommand with the hit kept until it
  // returns; the Shift+letter searches of the view's keys go there too.
  std::function<void(int)> cellCommand;
  // Hit tests a client point (the horizontal scroll position is added);
  // true when a cell was hit. The hit stays until ClearHit, and so does its
  // row: a row that leaves the window while it is hit (its menu's nested
  // loop, or a command, rebuilt the window) is kept for the hit.
  bool HitAt(platform::Point client);
  CPacketViewLine* HitLine() const { return hitLine_; }
  CViewCell* HitCell() const { return hitCell_; }
  void ClearHit();
  // While one lasts, rows that leave the window stay alive: a nested loop
  // (a cell's menu, a row's dialog, the first reading of the decoding
  // definitions while a row is drawn) may rebuild the window when the view
  // takes an update hint, and the drawing, the hit row and a dialog that
  // shows a row go on with the rows they started with. A drawing that finds
  // its window rebuilt stops and is done again.
  class RowsHeld {
   public:
    explicit RowsHeld(CScrutanelView& view);
    ~RowsHeld();
    RowsHeld(const RowsHeld&) = delete;
    RowsHeld& operator=(const RowsHeld&) = delete;

   private:
    QPointer<CScrutanelView> view_;
  };
  // The hit cell's menu, as the cell fills it (the rows are held while it
  // does: the first reading of the decoding definitions runs a nested loop).
  std::vector<MenuItem> HitMenu();
  // A double click at a client point: the command that runs (0 none).
  int DoubleClickCommand(platform::Point client);
  // The command of a Shift+letter key (0 none).
  static int ShiftLetterCommand(int key);
  void SetExportMode(int mode) { exportMode_ = mode; }
  // "Timing &Calculations" of the right-click menu is enabled.
  bool timingEnabled = false;
  int SearchStart() const { return searchStart_; }
  int HideAddress() const { return hideAddress_; }
  // Document update hints 28-31 and any other hint.
  void OnUpdate(int hint);
  // Handles the queued hints the document left in the view state.
  void TakeHints();
  // WM_USER + 2: new zoom or options.
  void OnDisplayChanged();

  void RebuildAt(std::int64_t position, bool recomputeIndex, int from = -1, int to = -1);
  // Moves the view to a packet: with transactions shown, to the head row
  // of the decoded item that holds it (its transfer's when transfers are
  // decoded), else to the packet's row.
  void GoToPacket(std::int64_t packet, bool recomputeIndex, int from = -1, int to = -1);
  // That head row; packet -1 when the packet lies in no decoded item shown.
  RowPosition ItemRowOf(std::int64_t packet) const;
  // Rebuilds the line window from a row.
  void RebuildAtRow(RowPosition row, bool recomputeIndex);
  // Expands the collapsed transaction or transfer of a head row, collapses
  // an expanded one, and collapses an expanded transaction from the row of
  // its first packet; false when the row is none of these.
  bool ToggleRow(RowPosition row);
  // ToggleRow of the first row at packet.
  bool ToggleItemAt(std::int64_t packet);
  // The rows of the view in order: the first row at a packet (the next
  // packet's when it has none), the row after (before) a row, none (packet
  // -1) past either end; a row's scroll index and the row at an index.
  RowPosition FirstRowAt(std::int64_t packet) const;
  RowPosition NextRow(RowPosition row) const;
  RowPosition PreviousRow(RowPosition row) const;
  std::uint32_t IndexOfRow(RowPosition row) const;
  RowPosition RowAtIndex(std::uint32_t index) const;
  // The row a line of the view stands for.
  static RowPosition RowOfLine(const CPacketViewLine& line);
  void RecountRows();
  void UpdateFonts();
  void AllocatePacketFlags();

  // Scrolling: a scroll-bar code (0-8) or a virtual key (33-40).
  int ScrollBy(int request, int position = 0);
  bool StepLine(bool up);
  bool PageUp();
  void UpdateScrollBar();
  void BuildSecondaryIndex();
  std::uint32_t SecondaryIndexOf(std::int64_t packet) const;

  // Printing: the range dialog's numbers (or the preview's) are limited as
  // the print job needs; false when nothing is to be printed.
  struct PrintRange {
    std::int64_t from = 0, to = 0;
  };
  PrintRange PreparePrintRange(std::int64_t from, std::int64_t to) const;
  PrintRange PreparePreviewRange() const;
  // The printer metrics for the device width (pixels) and zoom.
  void SetPrinterMetrics(int deviceWidth);
  // Prints the range onto the printer; in preview only the first page.
  // False when the printer could not be opened.
  bool Print(QPrinter& printer, const PrintRange& range, bool preview);
  // The print preview's message text for the range.
  std::string PreviewMessage(const PrintRange& range) const;
  // Prints the range into a PDF file, as File > Print does on a machine
  // without a printer; throws FileException naming path when the file could
  // not be written (the old file stays).
  void PrintToPdf(const std::string& path, const PrintRange& range);
  // File > Print and Print Preview as the menus run them. Print asks for
  // its range through printRangeDialog (the packet range dialog "Print
  // packets", which the frame supplies): it receives the first packet of
  // the top row and the last packet and answers false when cancelled;
  // without it nothing is printed.
  void OnFilePrint();
  void OnFilePrintPreview();
  std::function<bool(std::uint32_t& from, std::uint32_t& to)> printRangeDialog;

  // State the commands and tests read.
  std::int64_t Top() const { return top_.packet; }
  std::int64_t Bottom() const { return bottom_.packet; }
  RowPosition TopRow() const { return top_; }
  std::uint32_t TopIndex() const { return topIndex_; }
  std::uint32_t RowCount() const { return rowCount_; }
  int VisibleLines() const { return visibleLines_; }
  void SetVisibleLines(int lines) { visibleLines_ = lines; }
  int RowHeight() const { return rowHeight_; }
  int ScreenBaseHeight() const { return screenBaseHeight_; }
  int PrintBaseHeight() const { return printBaseHeight_; }
  const platform::FontDesc& Font() const { return font_; }
  const platform::FontDesc& TipFont() const { return tipFont_; }
  const std::deque<std::unique_ptr<CPacketViewLine>>& Lines() const { return lines_; }
  const std::vector<std::uint32_t>& SecondaryIndex() const { return secondaryIndex_; }
  TraceViewState& State() { return state_; }
  int HorizontalPosition() const { return hscroll_; }
  QScrollBar* VerticalBar() const { return vbar_; }
  int Page() const { return page_; }
  int TipToolCount() const { return tipToolCount_; }
  CInfoTipWnd* TipWindow() const { return tipWnd_; }
  // The page-header text of the current page.
  std::string PageHeaderText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void Draw(platform::Dc& dc, const platform::Rect& rect, bool printer);
  // Lines leave the window through these: while rows are held (below), a
  // line that leaves is kept until the last hold ends.
  void DeleteLines();
  void RetireLine(std::unique_ptr<CPacketViewLine> line);
  void RemoveTipTools();
  std::unique_ptr<CPacketViewLine> MakeLine(RowPosition row);
  // The head row of the transaction or transfer at a packet (null when the
  // list has no item starting there).
  std::unique_ptr<CPacketViewLine> MakeItemLine(RowPosition row);
  const CDecodedItemList* ItemList(int level) const;
  // The first packet of the decoded transaction that holds a packet of
  // this view's decoded levels, -1 when none does.
  std::int64_t TransactionStartOf(std::int64_t packet) const;
  // The transaction that starts at a packet lies in a decoded transfer.
  bool InTransfer(std::int64_t transactionStart) const;
  // The first packet of that transfer, -1 when there is none.
  std::int64_t TransferStartOf(std::int64_t transactionStart) const;
  // The innermost head row shown of the decoded items that hold a row
  // which does not show (a packet or a transaction inside a collapsed
  // item); packet -1 when no item holds it.
  RowPosition ShownHolderOf(RowPosition row) const;
  // The levels a row is indented by: packets 1 inside a transaction and 2
  // inside a transfer, transactions 1 inside a transfer.
  int LevelIndentOf(RowPosition row) const;
  // The levels of the rows at a packet: bit 2 a transfer's head row, bit 1
  // a transaction's, bit 0 the packet's own (counted as the document
  // counts the view's rows).
  int RowLevelsAt(std::int64_t packet) const;
  // Rebuilds the lines when the document's decoded levels changed since
  // they were built (their update hint comes later).
  void RebuildStaleLines();
  void DrawPageHeader(platform::Dc& dc, bool first);
  void OnVerticalAction(int action);

 private:  // state
  CScrutanelDoc* doc_;
  ViewDisplayOptions* options_;
  TraceViewState state_;
  int rowHeight_ = 10;
  int screenBaseHeight_ = 10;
  int printBaseHeight_ = 50;
  std::uint32_t linesLevelChanges_ = 0;  // the document's count the lines were built at
  // The first secondary item of each decoded list, found at the document's
  // count of level changes (-1: not found yet).
  mutable std::int64_t firstSecondaryItem_[2] = {-1, -1};
  mutable std::uint32_t firstSecondaryChanges_[2] = {};
  RowPosition bottom_{0, 0};
  RowPosition top_{0, 0};
  std::uint32_t topIndex_ = 0;
  std::uint32_t rowCount_ = 0;
  int searchStart_ = -1;
  std::uint32_t linesToBuild_ = 30;
  int visibleLines_ = 0;
  std::deque<std::unique_ptr<CPacketViewLine>> lines_;
  int linesHeld_ = 0;
  std::uint64_t linesChanges_ = 0;  // counts every change of the line window
  std::vector<std::unique_ptr<CPacketViewLine>> retired_;
  platform::FontDesc font_;
  platform::FontDesc tipFont_;
  CInfoTipWnd* tipWnd_ = nullptr;
  int tipToolCount_ = 0;
  int printing_ = 0;
  PrintRange printRange_;
  int page_ = 0;
  int pageBottom_ = 0;
  int headerHeight_ = 0;
  bool preview_ = false;
  QPrinter* printer_ = nullptr;
  int exportMode_ = -1;
  int hideAddress_ = 0;
  int hscroll_ = 0;
  int printWidth_ = 0;
  std::vector<std::uint32_t> secondaryIndex_;
  QScrollBar* vbar_ = nullptr;
  QScrollBar* hbar_ = nullptr;
  bool updatingBar_ = false;
  CPacketViewLine* hitLine_ = nullptr;
  CViewCell* hitCell_ = nullptr;
  std::unique_ptr<CPacketViewLine> hitRow_;  // the hit row once it left the window
};

}  // namespace legacy
