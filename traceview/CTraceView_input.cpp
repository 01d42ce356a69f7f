// The trace view: keys, mouse, wheel zoom, cursors, context menus and the
// cell commands.
#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>

#include "displayoptions/CDisplayOptions.h"
#include "displayoptions/GroupTables_p.h"
#include "documents/CAnalyzerDoc.h"
#include "search/CSearchOptions.h"
#include "search/CSearchableThing.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraPool.h"
#include "trace/CViewSettings.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CCell.h"
#include "traceview/CMarkScrollBar.h"
#include "traceview/CScriptCells.h"
#include "traceview/CTimeStampCell.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceView.h"
#include "traceview/CTraceViewFrameLink.h"
#include "traceview/CTraceViewServices.h"
#include "traceview/CellContextMenu.h"
#include "traceview/TraceViewZoom.h"
#include "platform/core/System.h"
#include "platform/ui/MdiChildWnd.h"

namespace {
constexpr int kWheelStep = 120;
// Initial tip delays: the long one holds tips back while a drag runs, the short one is put back
// when the drag ends.
constexpr int kNoTipsDelay = 300000;
constexpr int kTipsDelay = 100;
constexpr int kMarkerTextLimit = 490;
// The generic kind of the colour-box cell, whose colour is always offered.
constexpr int kColorBoxKind = 145;

// Window-system key codes the view reacts to.
constexpr int VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35, VK_HOME = 36, VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39,
              VK_DOWN = 40;

// A key the view does not scroll with gives 0, which keyPressEvent takes as nothing to translate;
// the base class still receives the key.
int VirtualKeyOf(int qtKey) {
  switch (qtKey) {
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    default: return 0;
  }
}

// Packs Qt's button and modifier state into the MK_ bits that the mouse handlers take. The state
// comes from buttons(), which on a release no longer contains the button just let go.
unsigned MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  unsigned flags = 0;
  if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
  if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) flags |= MK_MBUTTON;
  if (modifiers & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier) flags |= MK_CONTROL;
  return flags;
}

bool PopupMenuOpen() { return QApplication::activePopupWidget() != nullptr; }

// One handler shared by all trace views. It starts out empty, and RunPopupMenu then runs the menu
// itself.
CTraceView::PopupMenuHandler& PopupHandler() {
  static CTraceView::PopupMenuHandler handler;
  return handler;
}

// "%s # %d": the level's name and the item's index.
std::string ItemCaption(LevelItemId item) {
  // The level is checked before the descriptor is asked for its name. An item of an unknown level
  // keeps an empty name, so index 7 reads " # 7".
  const int level = ItemLevel(item);
  const std::string name = level >= 0 && level < kLevelCount ? GetActiveLevelDescriptor().GetLevelName(level) : "";
  return name + " # " + std::to_string(ItemIndex(item));
}
}  // namespace

// Hands back the handler it replaces, so that a caller can install its own for a while and restore
// the earlier one afterwards.
CTraceView::PopupMenuHandler CTraceView::SetPopupMenuHandler(PopupMenuHandler handler) {
  PopupMenuHandler previous = std::move(PopupHandler());
  PopupHandler() = std::move(handler);
  return previous;
}

// ---- Qt events --------------------------------------------------------------

void CTraceView::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  const unsigned flags = MouseFlags(event->buttons(), event->modifiers());
  if (event->button() == Qt::LeftButton) {
    OnLButtonDown(flags, p.x(), p.y());
  } else if (event->button() == Qt::RightButton) {
    OnRButtonDown(flags, p.x(), p.y());
  } else if (tip_ != nullptr) {
    tip_->Activate(true);
    tip_->RelayEvent(this, WM_MBUTTONDOWN, {p.x(), p.y()});
  }
}

void CTraceView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  const unsigned flags = MouseFlags(event->buttons(), event->modifiers());
  if (event->button() == Qt::LeftButton) {
    OnLButtonUp(flags, p.x(), p.y());
  } else if (tip_ != nullptr) {
    tip_->Activate(true);
    // The right button acts on the press, so its release matters to the tip window alone. A button
    // that is neither left nor right is reported as the middle one.
    tip_->RelayEvent(this, event->button() == Qt::RightButton ? WM_RBUTTONUP : WM_MBUTTONUP, {p.x(), p.y()});
  }
}

void CTraceView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  // Qt delivers the second press of a double click here instead of as a press, and the base
  // handler that would forward it is not called. OnLButtonDown therefore sees just the first
  // press.
  if (event->button() == Qt::LeftButton) OnLButtonDblClk(MouseFlags(event->buttons(), event->modifiers()), p.x(), p.y());
}

void CTraceView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  OnMouseMove(MouseFlags(event->buttons(), event->modifiers()), p.x(), p.y());
  setCursor(CursorAt(p.x(), p.y()));
}

void CTraceView::wheelEvent(QWheelEvent* event) {
  const QPoint p = event->position().toPoint();
  OnMouseWheel(MouseFlags(event->buttons(), event->modifiers()), event->angleDelta().y(), p.x(), p.y());
  event->accept();
}

void CTraceView::keyPressEvent(QKeyEvent* event) {
  const int key = VirtualKeyOf(event->key());
  // The answer is not used: the base class gets the key below whether or not the view scrolled.
  if (key != 0) PreTranslateKeyDown(key, (event->modifiers() & Qt::ControlModifier) != 0);
  platform::View::keyPressEvent(event);
}

// A popup menu of the view, or the menu bar after Alt, takes the focus for
// a moment; that is no change of the active view (the menus' keys never
// leave it where the program comes from), so the text selection stays.
namespace {
bool ChangesActiveView(const QFocusEvent& event) {
  return event.reason() != Qt::PopupFocusReason && event.reason() != Qt::MenuBarFocusReason;
}
}  // namespace

void CTraceView::focusInEvent(QFocusEvent* event) {
  if (ChangesActiveView(*event)) OnActivateView(true);
  platform::View::focusInEvent(event);
}

void CTraceView::focusOutEvent(QFocusEvent* event) {
  if (ChangesActiveView(*event)) OnActivateView(false);
  platform::View::focusOutEvent(event);
}

bool CTraceView::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
      // Looked up on both events, because a new parent may not itself sit inside a frame yet when
      // the view is given to it.
      LinkToParentFrame();
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
      // Runs before the base class passes the event to the handlers above, so the tip window is
      // there when they relay to it. While a popup is open no tip window is made, which is why
      // several handlers still test tip_ for null.
      if (!PopupMenuOpen()) EnsureTipWindow();
      break;
    default: break;
  }
  return platform::View::event(event);
}

// Runs the second command of a glyph that is held down. The press noted that command in pending_
// and started the timer; when it fires, the command runs once and the timer stops. A button
// released earlier stops the timer and clears the note in OnLButtonUp, so a short click runs the
// first command alone.
void CTraceView::OnTimer(std::uint32_t id) {
  if (id != kRepeatTimer) return;
  if (pending_.id != -1) OnCellCommandRange(static_cast<std::uint32_t>(pending_.id));
  KillTimer(kRepeatTimer);
  // Cleared after the command and not before, because RunCellCommand reads the cell type from
  // pending_ when the hit cell has already been dropped.
  ClearPendingCommand();
}

// ---- keys -------------------------------------------------------------------

bool CTraceView::PreTranslateKeyDown(int key, bool control) {
  // While a menu is open the keys belong to it, and the trace must not scroll behind it.
  if (PopupMenuOpen()) return false;
  EnsureTipWindow();
  switch (key) {
    case VK_PRIOR:
    case VK_NEXT:
    case VK_UP:
    case VK_DOWN: OnScrollCommand(key, 0, true); break;
    case VK_END:
    case VK_HOME:
      // Home and End need Ctrl here; pressed alone they leave the trace where it is.
      if (control) OnScrollCommand(key, 0, true);
      break;
    case VK_LEFT:
    case VK_RIGHT: {
      const int step = key == VK_LEFT ? -kHorizontalPage : kHorizontalPage;
      // The position stays within 0 to kHorizontalRange, so paging left from less than one page
      // ends at 0 and not below it.
      hBar_->SetPos(std::clamp(hBar_->GetPos() + step, 0, kHorizontalRange), true);
      InvalidateTraceArea();
      break;
    }
    default: break;
  }
  return false;
}

// ---- mouse ------------------------------------------------------------------

// A drag (outline handle or text selection) keeps the mouse from the press
// to the release: the window system gives the pressed window every move.
void CTraceView::OnLButtonDown(unsigned flags, int x, int y) {
  EnsureTipWindow();
  tip_->Activate(true);
  tip_->RelayEvent(this, WM_LBUTTONDOWN, {x, y});
  // Hit tests on cells and outline handles count x from the start of the scrolled content, so the
  // scroll offset is added: with 50 scrolled away, a press at x 30 is tested at 80. The tip, the
  // menus and the text selection take the plain window position.
  const platform::Point p{x + GetHorizontalScrollPosition(), y};
  CDisplayOptions* options = GetDisplayOptions();
  const bool rightClickMenus = options != nullptr && options->CellContextMenu != 0;
  const bool plainText = options != nullptr && options->DirectTextDrawing != 0;
  // The press goes to the first taker in a fixed order: the glyph of a cell, the cell's menu when
  // menus open on the left button, an outline handle, and last a new text selection. Once handled
  // is set, no drag begins.
  bool handled = false;
  hitCell_ = HitTestCell(p);
  if (hitCell_ != nullptr) {
    captionPart_ = hitCell_->HitTestCaption(p);
    if (hitCell_->HitTestGlyph(p)) {
      const int command = captionPart_ ? hitCell_->GetCaptionCommand() : hitCell_->GetValueCommand();
      // The command runs before the timer starts, because OnCellCommandRange is what notes the
      // repeat command in pending_ for OnTimer to pick up.
      if (command > 0) OnCellCommandRange(static_cast<std::uint32_t>(command));
      SetTimer(kRepeatTimer, kRepeatDelay);
      handled = true;
    } else if (!rightClickMenus) {
      handled = ShowContextMenu(x, y, true);
    }
  }
  // A drag already under way must not be begun a second time by another press.
  if (handled || outlineDragging_) return;
  if (CCellBase* outlined = outline_.FindCellAt(p)) {
    tip_->SetDelayTime(CInfoTipWnd::TTDT_INITIAL, kNoTipsDelay);
    outlineDragging_ = true;
    outline_.BeginTrack(outlined, GetScreenDc(), p.x, p.y);
    ShowScreenPicture();
  } else if (!plainText) {
    tip_->SetDelayTime(CInfoTipWnd::TTDT_INITIAL, kNoTipsDelay);
    selectingText_ = true;
    // The earlier selection goes before the new anchor is set, so a click without a drag just
    // clears it.
    drawnTexts_.ClearSelection(GetScreenDc());
    drawnTexts_.SetAnchor(x, y);
    ShowScreenPicture();
  }
}

void CTraceView::OnLButtonUp(unsigned flags, int x, int y) {
  if (tip_ != nullptr) {
    tip_->Activate(true);
    tip_->RelayEvent(this, WM_LBUTTONUP, {x, y});
  }
  KillTimer(kRepeatTimer);
  ClearPendingCommand();
  CDisplayOptions* options = GetDisplayOptions();
  const bool plainText = options != nullptr && options->DirectTextDrawing != 0;
  if (outlineDragging_) {
    outline_.EndTrack(GetScreenDc());
    outlineDragging_ = false;
    if (tip_ != nullptr) tip_->SetDelayTime(CInfoTipWnd::TTDT_INITIAL, kTipsDelay);
    // Ends the method here, since a press starts either an outline drag or a text selection, not
    // both. Going to the present top item refreshes the rows without moving the view to another
    // place in the trace.
    GoToItem(topItem_, true);
    return;
  }
  if (selectingText_ && !plainText) {
    if (tip_ != nullptr) tip_->SetDelayTime(CInfoTipWnd::TTDT_INITIAL, kTipsDelay);
    selectingText_ = false;
  }
}

void CTraceView::OnMouseMove(unsigned flags, int x, int y) {
  if (tip_ != nullptr) {
    tip_->Activate(true);
    tip_->RelayEvent(this, WM_MOUSEMOVE, {x, y});
  }
  CDisplayOptions* options = GetDisplayOptions();
  const bool plainText = options != nullptr && options->DirectTextDrawing != 0;
  if (outlineDragging_) {
    outline_.Track(GetScreenDc(), x, y);
    ShowScreenPicture();
  }
  if (selectingText_ && !plainText) {
    drawnTexts_.ExtendSelection(GetScreenDc(), x, y);
    ShowScreenPicture();
  }
}

void CTraceView::OnRButtonDown(unsigned flags, int x, int y) {
  EnsureTipWindow();
  tip_->Activate(true);
  tip_->RelayEvent(this, WM_RBUTTONDOWN, {x, y});
  // A right press in the middle of an outline drag ends the drag just as a release would, and
  // opens no menu.
  if (outlineDragging_) {
    outline_.EndTrack(GetScreenDc());
    outlineDragging_ = false;
    tip_->SetDelayTime(CInfoTipWnd::TTDT_INITIAL, kTipsDelay);
    GoToItem(topItem_, true);
    return;
  }
  // Tested before ClearTextSelection below, which would otherwise take away the very text that
  // Copy is meant for.
  if (drawnTexts_.IsOnSelection(x, y)) {
    auto menu = std::make_unique<QMenu>(parentWidget());
    AppendMenuCommand(*menu, kCmdEditCopy, "Copy");
    const std::uint32_t id = RunPopupMenu(std::move(menu), x, y, 2);
    if (id != 0) OnCommand(id);
    return;
  }
  ClearTextSelection();
  CDisplayOptions* options = GetDisplayOptions();
  const bool rightClickMenus = options != nullptr && options->CellContextMenu != 0;
  const platform::Point p{x + GetHorizontalScrollPosition(), y};
  // When menus belong to the left button, the hit cell is set to null, so ShowContextMenu offers
  // the view's menu even above a cell. captionPart_ may then be left from an earlier press, which
  // does no harm because it is read together with a hit cell.
  hitCell_ = rightClickMenus ? HitTestCell(p) : nullptr;
  if (hitCell_ != nullptr) captionPart_ = hitCell_->HitTestCaption(p);
  ShowContextMenu(x, y, false);
}

void CTraceView::OnLButtonDblClk(unsigned flags, int x, int y) {
  const platform::Point p{x + GetHorizontalScrollPosition(), y};
  hitCell_ = HitTestCell(p);
  // The first press of the double click already ran the glyph's command, so the glyph is left out
  // here and the command does not run again.
  if (hitCell_ != nullptr && hitCell_->HitTestGlyph(p)) hitCell_ = nullptr;
  if (hitCell_ == nullptr) return;
  const int command = captionPart_ ? hitCell_->GetCaptionCommand() : hitCell_->GetValueCommand();
  if (command > 0) OnCellCommandRange(static_cast<std::uint32_t>(command));
}

void CTraceView::OnMouseWheel(unsigned flags, int delta, int x, int y) {
  if (PopupMenuOpen()) return;
  // Fine wheels send less than a notch at a time, so deltas are added up until they reach 120.
  // Three deltas of 50 make 150: one step is taken and 30 stays for the next event. Division and
  // remainder both round towards zero, so -150 likewise gives one step down and leaves -30.
  wheelRemainder_ = static_cast<std::int16_t>(wheelRemainder_ + delta);
  if (std::abs(wheelRemainder_) < kWheelStep) return;
  const int steps = wheelRemainder_ / kWheelStep;
  wheelRemainder_ %= kWheelStep;
  if ((flags & MK_CONTROL) != 0) {
    CDisplayOptions* options = GetDisplayOptions();
    if (options == nullptr) return;
    const int zoom = options->ZoomLevel;
    // At either end of the zoom range nothing is laid out again. Several steps may arrive at once,
    // so the sum is clamped too: zoom 1 with -3 steps gives 0.
    if ((steps < 0 && zoom > 0) || (steps > 0 && zoom < kMaxZoomLevel)) {
      options->ZoomLevel = std::clamp(zoom + steps, 0, kMaxZoomLevel);
      // The fonts change before the rows are refreshed, so that the refresh from the same top item
      // uses the new sizes.
      OnFontsChanged(0, 0);
      GoToItem(topItem_, true);
    }
    return;
  }
  // One row per notch (120 of wheel delta), up for a positive delta.
  for (int i = 0; i < std::abs(steps); ++i) OnScrollCommand(steps > 0 ? VK_UP : VK_DOWN, 0, true);
}

// During a drag the present shape is kept, so that it does not change when the mouse slips off the
// handle. Otherwise the kind of handle under the mouse decides, with the horizontal scroll offset
// added as in the press handler.
Qt::CursorShape CTraceView::CursorAt(int x, int y) {
  if (outlineDragging_ || selectingText_) return cursor().shape();
  switch (outline_.HitKindAt({x + GetHorizontalScrollPosition(), y})) {
    case 1: return Qt::SizeVerCursor;
    case 2: return Qt::SizeHorCursor;
    default: return Qt::ArrowCursor;
  }
}

void CTraceView::ClearTextSelection() {
  drawnTexts_.ClearSelection(GetScreenDc());
  ShowScreenPicture();
}

// Text sent through drawnTexts_ is what selection and Copy work on. Text drawn directly is not
// recorded there, which is why a press starts no selection in that mode.
void CTraceView::DrawCellText(platform::Dc& dc, const std::string& text, platform::Rect& rect, unsigned format) {
  CDisplayOptions* options = GetDisplayOptions();
  if (options != nullptr && options->DirectTextDrawing != 0) {
    dc.DrawText(text, rect, format);
  } else {
    drawnTexts_.DrawText(dc, text, rect, format);
  }
}

// ---- context menus ----------------------------------------------------------

std::uint32_t CTraceView::RunPopupMenu(std::unique_ptr<QMenu> menu, int x, int y, int offset) {
  const QPoint global = mapToGlobal(QPoint(x + offset, y + offset));
  // An entry made of widgets (the colour swatches) triggers its action
  // itself; the menu's run does not answer it, its triggered signal does.
  QPointer<QAction> triggered;
  // The menu is also the context of the connection, so the link ends when the menu is destroyed
  // below and the reference to the local cannot outlive it.
  QObject::connect(menu.get(), &QMenu::triggered, menu.get(), [&triggered](QAction* a) { triggered = a; });
  // An installed handler takes the place of the menu's own loop and answers with the chosen action
  // or null.
  QAction* chosen = PopupHandler() ? PopupHandler()(*menu, global) : menu->exec(global);
  if (chosen == nullptr) chosen = triggered;
  // Read while the menu still exists, since the chosen action may be destroyed together with it.
  std::uint32_t id = chosen != nullptr ? MenuCommandId(chosen) : 0;
  // An entry borrowed from the main window's menus routes its command
  // itself when it is triggered: answering it too would run it twice.
  if (chosen != nullptr && chosen == triggered) {
    bool own = false;
    // An action is the menu's own if the menu is found among its parents, which also covers
    // entries of submenus. An action chosen by the handler without being triggered skips this test
    // and keeps its id, so the caller runs its command.
    for (QObject* o = chosen->parent(); o != nullptr && !own; o = o->parent()) own = o == menu.get();
    if (!own) id = 0;
  }
  menu.reset();  // a colour picker hands its colour over as it goes
  return id;
}

std::unique_ptr<QMenu> CTraceView::BuildViewMenu() {
  QMainWindow* mainWindow = nullptr;
  for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
    // The walk goes on after a match, so with one main window inside another the outermost wins.
    if (auto* m = qobject_cast<QMainWindow*>(w)) mainWindow = m;
  }
  if (mainWindow == nullptr || mainWindow->menuBar() == nullptr) return nullptr;
  QMenu* shared = nullptr;
  for (QAction* a : mainWindow->menuBar()->actions()) {
    if (a->menu() != nullptr && a->text() == "&View") shared = a->menu();
  }
  if (shared == nullptr) return nullptr;
  // The shared "&View" menu without its toolbar and status-bar entries,
  // with the display options (and text editing of generator scripts) first.
  auto menu = std::make_unique<QMenu>(this);
  // The shared menu brings its entries up to date as it does when it opens
  // (the "Unhide cells" popup, the items' states).
  emit shared->aboutToShow();
  QList<QAction*> entries = shared->actions();
  // Drops the first three entries, but just when the list starts with the toolbars entry; a menu
  // arranged differently is taken over whole.
  if (!entries.isEmpty() && entries.front()->text() == "&Toolbars") entries = entries.mid(3);
  AppendMenuCommand(*menu, kCmdDisplayOptions, "&Display Options");
  if (IsGeneratorDocumentView()) AppendMenuCommand(*menu, kCmdEditAsText, "&Edit as Text");
  menu->addSeparator();
  // The actions are borrowed and not copied: they keep their parent and are not owned by this
  // menu. RunPopupMenu recognises them by that and leaves their command to them.
  for (QAction* a : entries) menu->addAction(a);
  return menu;
}

// A cell's menu greys the entries that the commands' update handlers
// disable (a kind that cannot be hidden has a grey "Hide"), through the
// route its chosen command takes; an entry the cell itself greyed stays
// grey.
void CTraceView::UpdateMenuCommandStates(QMenu& menu) {
  platform::MdiChildWnd* frame = GetParentFrame();
  // Without a parent frame there is nobody to ask, and the entries stay as the cell built them.
  if (frame == nullptr) return;
  for (QAction* action : menu.actions()) {
    if (action->menu() != nullptr) UpdateMenuCommandStates(*action->menu());
    const std::uint32_t id = MenuCommandId(action);
    if (id != 0 && action->isEnabled() && !frame->QueryCommandState(id).enabled) action->setEnabled(false);
  }
}

// Shows the menu of the hit cell, or the view's menu when no cell was hit, and runs the chosen
// command. The result tells OnLButtonDown whether the press is used up. A cell that has no menu
// still uses it up, whereas a value part without a kind does not and can go on to start a drag or
// a selection.
bool CTraceView::ShowContextMenu(int x, int y, bool fromLeftClick) {
  if (hitCell_ != nullptr) {
    if (!captionPart_ && hitCell_->GetValueKind() == CellKind::kNone) return false;
    std::unique_ptr<CCaptionMenu> menu = BuildCellContextMenu(*hitCell_, captionPart_, this);
    if (menu == nullptr) return true;
    UpdateMenuCommandStates(*menu);
    const std::uint32_t id = RunPopupMenu(std::move(menu), x, y, 2);
    // hitCell_ and captionPart_ are still set at this point; the command handlers learn from them
    // which part of which cell the menu was opened for.
    if (id != 0) OnCommand(id);
    return true;
  }
  std::unique_ptr<QMenu> menu = BuildViewMenu();
  if (menu == nullptr) return false;
  const std::uint32_t id = RunPopupMenu(std::move(menu), x, y, 0);
  if (id != 0) OnCommand(id);
  return true;
}

// ---- cell commands ----------------------------------------------------------

void CTraceView::ClearPendingCommand() { pending_ = PendingCommand(); }

void CTraceView::BroadcastDisplayChange() {
  // Before the view is linked to a frame nothing is sent, and this view is not told either.
  if (frame_ == nullptr) return;
  frame_->BroadcastToPanes(kMsgViewDisplayChanged, 0, 0);
  frame_->BroadcastToPanes(kMsgViewRebuildRows, 0, 0);
}

// Runs a cell command, whether it comes from a glyph, a menu or the repeat timer. OnCellCommand
// has the first say, and true from it ends the matter. Otherwise SelectHitRow finds the row and
// item and RunCellCommand does the work.
void CTraceView::OnCellCommandRange(std::uint32_t id) {
  // Notes what a repeat will need while the cell is still known. When the timer calls back after
  // the hit cell was dropped, this block is skipped and pending_ keeps the item and cell type of
  // the press.
  if (hitCell_ != nullptr && hitCell_->GetRow() != nullptr) {
    const int repeat = captionPart_ ? hitCell_->GetCaptionAltCommand() : hitCell_->GetValueAltCommand();
    pending_ = {repeat, hitCell_->GetViewFlag(), hitCell_->GetRow()->GetItem(), 255};
  }
  if (OnCellCommand(id)) {
    selectedRow_.reset();
    return;
  }
  CTraceLine* row = nullptr;
  LevelItemId item = kNoItem;
  SelectHitRow(row, item);
  RunCellCommand(id, hitCell_, row, item);
  // The command may have rebuilt the rows, and the cells with them, so the pointer must not be
  // used again.
  hitCell_ = nullptr;
  selectedRow_.reset();
}

// Carries out one command on the given cell, row and item. Each of these can be missing, so the
// cases test for what they use, and an id not listed does nothing. Many cases end by going to the
// present top item, which refreshes the rows and keeps the place in the trace.
void CTraceView::RunCellCommand(std::uint32_t id, CCell* cell, CTraceLine* row, LevelItemId item) {
  CAnalyzerDoc* document = GetTraceDocument();
  CViewSettings* model = GetViewSettings();
  CDisplayOptions* options = GetDisplayOptions();
  CTraceViewServices& services = GetTraceViewServices();
  // Without an item the level is -1, which makes the commands for a whole level skip their change.
  const int level = item != kNoItem ? ItemLevel(item) : -1;
  // What the commands read of the cell, taken before rows are rebuilt.
  const std::uint32_t cellType = cell != nullptr ? cell->GetViewFlag() : pending_.cellType;
  switch (id) {
    case CellCommand::kEditMarker:
    case CellCommand::kSetMarker: {
      if (document == nullptr || item == kNoItem) return;
      // Editing starts from the marker's present text, setting from the next automatic name with
      // the document's prefix. The text is stored just when the user confirms, while the views are
      // updated in either case.
      std::string text = id == CellCommand::kEditMarker ? document->GetMarkerText(item)
                                     : document->GetMarkerList().NextAutoName(document->GetMarkerNamePrefix());
      if (services.AskText(this, "Edit Marker for " + ItemCaption(item), text, kMarkerTextLimit)) {
        document->AddMarker(item, text, -1);
      }
      document->UpdateAllViews(nullptr, kHintMarkersOrLevels);
      return;
    }
    case CellCommand::kClearMarker:
      if (document == nullptr || item == kNoItem) return;
      document->RemoveMarker(item);
      document->UpdateAllViews(nullptr, kHintMarkersOrLevels);
      return;
    case DataFieldCommand::kExpand:
    case DataFieldCommand::kCollapse:
      if (model != nullptr && item != kNoItem) model->SetMatchFlag(item, id == DataFieldCommand::kExpand);
      GoToItem(topItem_, true);
      return;
    case DataFieldCommand::kExpandAll:
    case DataFieldCommand::kCollapseAll:
      if (model != nullptr && level >= 0) model->SetLevelDisplayFlags(level, id == DataFieldCommand::kExpandAll);
      GoToItem(topItem_, true);
      return;
    case CellCommand::kExpandItem:
    case CellCommand::kCollapseItem: {
      if (model != nullptr && item != kNoItem) {
        // Stays until the end of this block, so it covers the request to the model but not the
        // refresh that follows.
        platform::WaitCursor wait;
        if (id == CellCommand::kExpandItem) {
          model->RequestExpand(item);
        } else {
          model->RequestCollapse(item);
        }
      }
      GoToItem(topItem_, false);
      return;
    }
    case CellCommand::kExpandAll:
    case CellCommand::kCollapseAll:
      if (model != nullptr && level >= 0) {
        // A running job is stopped before the levels change, so that it does not carry on with the
        // old state.
        model->CancelJob(false);
        if (id == CellCommand::kCollapseAll && model->GetStore() != nullptr && topItem_ != kNoItem) {
          // Collapsing can take the top item itself out of view, so its ancestor at the collapsed
          // level takes its place. If a packet is on top and level 1 is collapsed, the level 1
          // item holding that packet becomes the top one. This comes before the level changes
          // below.
          topItem_ = model->GetStore()->GetAncestorAtLevel(topItem_, level, false);
        }
        // Expanding a whole level means hiding that level, so that what lies below it shows
        // instead; the flag is therefore true for expand and false for collapse.
        model->SetLevelHidden(level, id == CellCommand::kExpandAll, true);
        model->RequestRebuild();
      }
      GoToItem(topItem_, true);
      return;
    case DataFieldCommand::kViewDataBlock:
      if (cell != nullptr) services.RunDataBlockDialog(*this, *cell);
      return;
    case CellCommand::kViewRawData:
      if (row != nullptr) services.RunRawDataDialog(*this, *row);
      return;
    case CellCommand::kViewFields:
      // The fields a decoding script gave the cell, in the text window.
      if (auto* fields = dynamic_cast<CScriptFieldsCell*>(cell))
        services.RunTextReportDialog(*this, fields->GetFieldsTitle() + " Fields", fields->GetFieldsText());
      return;
    case CellCommand::kTimeFromMarker:
    case CellCommand::kTimeFromTrigger: {
      if (item == kNoItem) return;
      // The timing window is made at the first use and then kept. With no such window, or an item
      // whose level it does not accept, the command ends before anything is shown.
      if (timing_ == nullptr) timing_.reset(CreateTimingDialog());
      if (timing_ == nullptr || !timing_->AcceptsLevel(level)) return;
      if (timing_->Window() != nullptr) timing_->Window()->show();
      std::unique_ptr<TraceTimingRange> range = CreateTimingRange();
      range->first = item;
      if (id == CellCommand::kTimeFromMarker) {
        const int marker = services.RunAllMarkersDialog(*this, 1);
        // The window is already on screen here; cancelling the choice of marker leaves it with the
        // range it had.
        if (marker < 0 || document == nullptr) return;
        range->last = document->GetMarkerList().GetMarkerInfo(static_cast<std::size_t>(marker));
      } else {
        const std::int32_t trigger = document != nullptr ? document->GetTriggerPacket() : -1;
        // The trigger is a packet number, so it becomes an item of level 0: trigger 250 gives item
        // 250 there. With -1 there is no trigger, and the end of the range stays kNoItem.
        range->last = trigger != -1 ? MakeItemId(0, static_cast<std::uint32_t>(trigger)) : kNoItem;
      }
      timing_->SetItemRange(*range, true);
      timing_->Recalculate();
      return;
    }
    case CellCommand::kViewExternalData:
      if (row != nullptr) services.RunExternalDataDialog(*this, *row);
      return;
    case CellCommand::kExpandField:
    case CellCommand::kCollapseField:
      // The flag of the cell's type on the item: the data-block flag is the
      // one the level model sets for a single item.
      if (model != nullptr && item != kNoItem && cellType == ViewFlag::kDataBlockUndef) {
        model->SetMatchFlag(item, id == CellCommand::kExpandField);
      } else if (model != nullptr && item != kNoItem && cellType != 0) {
        // A script cell block: its own flag on the item; the row is built
        // again (the script runs anew) with the new state.
        model->SetItemFlagBits(item, cellType, id == CellCommand::kExpandField);
      }
      GoToItem(topItem_, true);
      return;
    case CellCommand::kExpandAllFields:
    case CellCommand::kCollapseAllFields:
      // Options and level model both get the new state of the level. With no level or a cell type
      // of 0 neither changes.
      if (level >= 0 && cellType != 0) {
        if (options != nullptr) options->SetLevelViewFlags(level, cellType, id == CellCommand::kExpandAllFields ? 1 : 0);
        if (model != nullptr) {
          if (id == CellCommand::kExpandAllFields) {
            model->SetLevelFlagsAt(level, cellType);
          } else {
            model->ClearLevelFlagsAt(level, cellType);
          }
        }
      }
      GoToItem(topItem_, true);
      return;
    case CellCommand::kZeroTimeHere:
      if (auto* stampCell = dynamic_cast<CTimeStampCell*>(cell)) {
        // Taken over before GoToItem refreshes the rows, as the cell may not survive that. Mode 3
        // goes with a reference picked by hand, so UpdateTimeReference is not called in this case.
        timeReference_.Assign(stampCell->GetTimeStamp());
        if (options != nullptr) options->TimeOriginMode = 3;
      }
      GoToItem(topItem_, true);
      return;
    case CellCommand::kTimeAsRecorded:
    case CellCommand::kZeroTimeAtFirst:
    case CellCommand::kZeroTimeAtTrigger:
      // The distance of the id from kTimeAsRecorded is stored as the mode, so that id gives 0 and
      // the order of the command ids must not change. The reference is worked out again after the
      // mode is set.
      if (options != nullptr) options->TimeOriginMode = static_cast<int>(id - CellCommand::kTimeAsRecorded);
      UpdateTimeReference();
      GoToItem(topItem_, true);
      return;
    case CellCommand::kHideHeaderField:
    case CellCommand::kShowHeaderField:
    case CellCommand::kMoveHeaderFieldBack:
    case CellCommand::kMoveHeaderFieldOn: {
      HeaderFieldEntry* field = nullptr;
      CHeaderFieldSet* set = cell != nullptr ? FindHeaderField(*cell, field) : nullptr;
      if (set != nullptr && field != nullptr) {
        if (id == CellCommand::kHideHeaderField || id == CellCommand::kShowHeaderField) {
          field->state = id == CellCommand::kHideHeaderField ? CHeaderFieldSet::kHidden : 1;
        } else {
          // The last argument is true when the item does not carry the cell's flag. The update
          // handler for these two commands makes the same distinction when it decides whether a
          // move is offered, so the two must be changed together.
          set->MoveField(id == CellCommand::kMoveHeaderFieldBack, field->order, !IsItemFlagged(item, cellType));
        }
      }
      GoToItem(topItem_, true);
      return;
    }
    case CellCommand::kGoToTimeAfter:
    case CellCommand::kGoToTimeBefore: {
      std::vector<std::string> units;
      AddGoToTimeUnits(units);
      services.RunGoToTimeDialog(*this, false, item, id == CellCommand::kGoToTimeAfter, units);
      return;
    }
    case CellCommand::kChannelSettings:
      if (document != nullptr) {
        const int channel = cell != nullptr && cell->GetRow() != nullptr ? cell->GetRow()->GetChannel() : -1;
        services.RunChannelSettingsDialog(*document, channel);
      }
      return;
    case UsbCellCommand::kGoToScript: {
      std::string path;
      int line = 0;
      if (document != nullptr && frame_ != nullptr && document->IsGeneratorDocument() &&
          services.GetScriptLocation(*document, item, path, line)) {
        frame_->OpenScriptAt(path, line);
      }
      return;
    }
    case CellCommand::kFind: {
      CSearchOptions* main = GetSearchOptions();
      if (cell == nullptr || main == nullptr || cell->GetFindSource() == nullptr) return;
      // The search is put together on the side and then copied into the main frame's options,
      // which must happen before FindNext starts.
      CSearchOptions prepared;
      prepared.ResetState(0);
      // A clone is added because the source belongs to the cell, which can go with its row while
      // the search options live on.
      prepared.AddSearchableThing(Clone(cell->GetFindSource()));
      prepared.Direction = cell->IsFindForward() ? 1 : 0;
      prepared.Origin = 2;
      prepared.LastMatch = {item, -1};
      main->CopySettings(prepared);
      FindNext();
      return;
    }
    default: return;
  }
}

// Gives two results, the header's field set and the cell's entry in it. The set can be found
// although the entry is not, so callers test both. A negative header kind means the cell belongs
// to no header, and both are then null.
CHeaderFieldSet* CTraceView::FindHeaderField(CCell& cell, HeaderFieldEntry*& field) {
  field = nullptr;
  CDisplayOptions* options = GetDisplayOptions();
  const int key = GetCellHeaderKind(cell);
  if (options == nullptr || key < 0) return nullptr;
  CHeaderFieldSet* set = options->HeaderFields.FindSet(key);
  if (set != nullptr) field = set->FindField(cell.GetCaptionKind());
  return set;
}

// Ties command ids to their actions and to the handlers that grey menu entries. The lambdas look
// at hitCell_ and captionPart_ when they run and not when they are registered, so they act on the
// part last hit.
void CTraceView::RegisterInputCommands() {
  OnCommandId(kCmdEditCopy, [this] { drawnTexts_.CopyToClipboard(); });

  // Hide takes the cell away whichever part was clicked: a row leaves out
  // the cells whose caption kind is hidden (a value part's kind is often
  // only its colour, such as the channel colour of a field's value).
  auto cellKind = [this] { return hitCell_ == nullptr ? CellKind::kNone : hitCell_->GetCaptionKind(); };
  auto partKind = [this] {
    return hitCell_ == nullptr ? CellKind::kNone
                               : (captionPart_ ? hitCell_->GetCaptionKind() : hitCell_->GetValueKind());
  };
  auto partGroup = [this] {
    return hitCell_ == nullptr ? CellColorGroup::kNone
                               : (captionPart_ ? hitCell_->GetCaptionColorId() : hitCell_->GetValueColorId());
  };
  // The small helper lambdas are captured by copy, since the locals are gone by the time a command
  // arrives.
  OnCommandId(kCmdHideCell, [this, cellKind] {
    CDisplayOptions* options = GetDisplayOptions();
    const int kind = cellKind();
    if (options == nullptr || options->IsCellHideable(kind) == 0) return;
    // Works as a switch: a hidden kind is shown again and a shown one is hidden. The test above
    // repeats the one of the update handler, for a command that arrives without a menu having
    // greyed it.
    options->SetCellHidingState(kind, options->GetCellHidingState(kind) != 0 ? 0 : 1);
    BroadcastDisplayChange();
  });
  OnUpdateId(kCmdHideCell, [this, cellKind](platform::CmdUI& ui) {
    CDisplayOptions* options = GetDisplayOptions();
    ui.Enable(options != nullptr && options->IsCellHideable(cellKind()) != 0);
  });
  OnCommandId(CellCommand::kColor, [this, partGroup] {
    CDisplayOptions* options = GetDisplayOptions();
    if (options == nullptr || hitCell_ == nullptr) return;
    const int group = partGroup();
    // A colour picker hands over its colour while RunPopupMenu destroys the menu, which is before
    // the command runs, so chosenColor_ is up to date here.
    if (options->GetGroupColor(group) != chosenColor_) options->SetGroupColor(group, chosenColor_);
    BroadcastDisplayChange();
  });
  OnUpdateId(CellCommand::kColor, [this, partKind, partGroup](platform::CmdUI& ui) {
    CDisplayOptions* options = GetDisplayOptions();
    ui.Enable(partKind() == kColorBoxKind || (options != nullptr && options->IsGroupColored(partGroup()) != 0));
  });

  // Hidden hiding groups shown again.
  OnCommandRange(kCmdFirstShowHidingGroup, kCmdLastShowHidingGroup, [this](std::uint32_t id) {
    CDisplayOptions* options = GetDisplayOptions();
    if (options == nullptr) return;
    int position = 0;
    const HidingGroupDesc* group = nullptr;
    // The id counts through the groups that are hidden at the moment: the first id takes one step,
    // and the first id plus 2 takes three steps and ends at the third hidden group. If fewer are
    // hidden, the walk ends with null and no group is changed.
    for (std::uint32_t n = 0; n < id - kCmdFirstShowHidingGroup + 1; ++n) {
      group = options->GetNextHiddenGroup(&position);
      if (group == nullptr) break;
    }
    if (group != nullptr) options->SetHidingGroupState(group->id, 0);
    BroadcastDisplayChange();
  });
  OnCommandId(kCmdShowAllHidingGroups, [this] {
    CDisplayOptions* options = GetDisplayOptions();
    if (options == nullptr) return;
    // The ids are gathered before any group is shown, because showing one during the walk would
    // change the very list that GetNextHiddenGroup steps through.
    std::vector<int> hidden;
    int position = 0;
    while (const HidingGroupDesc* group = options->GetNextHiddenGroup(&position)) hidden.push_back(group->id);
    for (int id : hidden) options->SetHidingGroupState(id, 0);
    BroadcastDisplayChange();
  });

  // Formats of the hit cell's part.
  OnCommandRange(CellCommand::kFormatDecimal, CellCommand::kLastFormat, [this](std::uint32_t id) {
    // Caption and value of a cell have formats of their own, so the part that was hit decides
    // which one changes.
    if (hitCell_ == nullptr) return;
    if (captionPart_) {
      hitCell_->ApplyCaptionFormat(id);
    } else {
      hitCell_->ApplyValueFormat(id);
    }
    BroadcastDisplayChange();
  });
  OnUpdateRange(CellCommand::kFormatDecimal, CellCommand::kLastFormat, [this](platform::CmdUI& ui) {
    if (hitCell_ == nullptr) {
      ui.Enable(false);
    } else if (captionPart_) {
      hitCell_->UpdateCaptionFormatUI(ui);
    } else {
      hitCell_->UpdateValueFormatUI(ui);
    }
  });

  // Header field order.
  OnUpdateRange(CellCommand::kMoveHeaderFieldBack, CellCommand::kMoveHeaderFieldOn, [this](platform::CmdUI& ui) {
    HeaderFieldEntry* field = nullptr;
    CHeaderFieldSet* set = hitCell_ != nullptr ? FindHeaderField(*hitCell_, field) : nullptr;
    if (set == nullptr || field == nullptr) {
      ui.Enable(false);
      return;
    }
    const LevelItemId item = hitCell_->GetRow() != nullptr ? hitCell_->GetRow()->GetItem() : kNoItem;
    const int count = static_cast<int>(set->Entries.size());
    if (IsItemFlagged(item, hitCell_->GetViewFlag())) {
      // For a flagged item each field counts, so the position alone decides: of 5 fields, the one
      // at 0 cannot move back and the one at 4 cannot move on.
      ui.Enable(ui.id == CellCommand::kMoveHeaderFieldBack ? field->order > 0 : field->order < count - 1);
    } else {
      // Otherwise the shown fields alone count. Getting the field's own order back means that no
      // shown field lies on that side, so there is nowhere to move.
      ui.Enable(set->FindNextShownField(ui.id == CellCommand::kMoveHeaderFieldBack, field->order) != field->order);
    }
  });

  // These ids are accepted here and have no effect.
  OnCommandRange(kCmdFirstViewIgnored, kCmdLastViewIgnored, [](std::uint32_t) {});
  // A cell command chosen from a menu goes through the same method as a press on a glyph.
  OnCommandRange(CellCommand::kFirst, CellCommand::kLast, [this](std::uint32_t id) { OnCellCommandRange(id); });
}
