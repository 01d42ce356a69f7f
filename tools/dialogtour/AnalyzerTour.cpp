#include "tools/dialogtour/AnalyzerTour.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

#include <QAbstractButton>
#include <QImage>
#include <QListWidget>
#include <QPointer>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include "app/CMainFrame.h"
#include "app/CUsbAnalyzerApp.h"
#include "app/CUsbMainFrame.h"
#include "controls/CCoreDockingControlBar.h"
#include "controls/CEditableListCtrl.h"
#include "device/CCoreRecOptions.h"
#include "device/CUsbRecOptions.h"
#include "device/dialogs/CRecActionsDiagram.h"
#include "device/dialogs/CRecEventGroupDlg.h"
#include "device/dialogs/CRecOptionsActionsPage.h"
#include "device/dialogs/CUsbRecOptionsEvents.h"
#include "documents/CAnalyzerDoc.h"
#include "generator/ui/CGenCodeFrame.h"
#include "graphs/draw/CBUFrameWnd.h"
#include "device/DriverTransport.h"
#include "device/SimulatedUnit.h"
#include "device/SimulatedUnitMemory.h"
#include "documents/CommandIds.h"
#include "platform/ui/Application.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/ModalLoop.h"
#include "search/dialogs/CFindDlg.h"
#include "search/dialogs/CFindEventsDlg.h"
#include "search/dialogs/CSearchCriteriaDlg.h"
#include "tools/dialogtour/MenuWalker.h"
#include "tools/tracetool/TraceTool.h"
#include "trace/LevelItemId.h"
#include "traceview/CAllMarkersDlg.h"
#include "traceview/CFileVersionUpdateDlg.h"
#include "traceview/CNavView.h"
#include "displayoptions/CDisplayOptions.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CCell.h"
#include "traceview/CChildFrame.h"
#include "traceview/CMarkScrollBar.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceView.h"

namespace dialogtour {

namespace {

// The template of the Find dialog (Search > Find...).
constexpr std::uint32_t kFindTemplate = 259;

// An enumeration with SOFs, a split transaction behind a hub, NAKed polls
// and damaged packets: every kind of row has cells to click.
std::string TourTrace() {
#ifdef ANALYZER_SOURCE_DIR
  std::ifstream sample(std::string(ANALYZER_SOURCE_DIR) + "/data/samples/sample.txt");
  if (sample) {
    std::ostringstream text;
    text << sample.rdbuf();
    return text.str();
  }
#endif
  std::string text = "speed hs\nevent reset 10ms\n";
  for (int i = 0; i < 20; ++i)
    text += "SOF " + std::to_string(100 + i) + "\nSETUP 0 0\nDATA0 80 06 00 01 00 00 40 00\nACK\nIN 1 1\nDATA0 01 02\nACK\n";
  return text;
}

template <class Condition>
bool PumpUntil(Condition done, int seconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform::PumpUiEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::size_t OpenDocuments() {
  std::size_t count = 0;
  for (platform::DocTemplate* t : platform::Application::Current()->DocTemplates()) count += t->Documents().size();
  return count;
}

CTraceView* ActiveTraceView(CUsbMainFrame* frame) {
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  return child != nullptr ? dynamic_cast<CTraceView*>(child->GetTraceView()) : nullptr;
}

// A click that opens the cell's menu: the right button when the display
// options ask for right-click menus, else the left one.
void ClickForCellMenu(CTraceView& view, const QPoint& p) {
  CDisplayOptions* options = view.GetDisplayOptions();
  if (options != nullptr && options->CellContextMenu != 0) {
    view.OnRButtonDown(0, p.x(), p.y());
  } else {
    view.OnLButtonDown(0, p.x(), p.y());
    view.OnLButtonUp(0, p.x(), p.y());
  }
}

// Cell commands that change the rows on show (expand, collapse, hide,
// formats, time zero) and open no window: left out, so that the cells the
// walk found stay where they are.
bool ReshapesRows(std::uint32_t id) {
  using namespace CellCommand;
  return (id >= kExpandItem && id <= kCollapseAll) || (id >= kExpandField && id <= kCollapseAllFields) ||
         (id >= DataFieldCommand::kExpand && id <= DataFieldCommand::kCollapseAll) ||
         (id >= kZeroTimeHere && id <= kZeroTimeAtTrigger) || (id >= kHideHeaderField && id <= kMoveHeaderFieldOn) ||
         (id >= kFormatDecimal && id <= kLastFormat) || id == kCmdHideCell ||
         id == UsbCellCommand::kCollapseIsochLengths || id == UsbCellCommand::kExpandIsochLengths ||
         id == UsbCellCommand::kInterruptToBulk || id == UsbCellCommand::kBulkToInterrupt;
}

// Where a click opens a cell's menu: the middle of each caption and value
// of the rows on show, with the caption's name.
struct CellPoint {
  QPoint point;
  std::string where;
  int row = 0;
};
std::vector<CellPoint> CellPoints(CTraceView& view) {
  std::vector<CellPoint> cells;
  const int scroll = view.GetHorizontalScrollPosition();
  for (int r = 0; r < view.GetRowCount(); ++r) {
    view.GetRow(r)->ForEachCell([&](CCell& cell) {
      for (const platform::Rect& rect : {cell.CaptionRect(), cell.ValueRect()}) {
        if (rect.IsEmpty()) continue;
        const QPoint p((rect.left + rect.right) / 2 - scroll, (rect.top + rect.bottom) / 2);
        if (p.x() < 0 || p.y() < 0 || p.x() >= view.width() || p.y() >= view.height()) continue;
        cells.push_back({p, "cell menu of '" + cell.CaptionText() + "'", r});
      }
    });
  }
  return cells;
}

// The command items of a menu and its submenus that a user can choose,
// with their paths.
void MenuCommands(QMenu& menu, const std::string& where, std::map<std::uint32_t, std::pair<QAction*, std::string>>& out) {
  MenuWalker().Menu(menu, where, [&out](const MenuEntry& entry) {
    if (entry.enabled && entry.id != 0) out.emplace(entry.id, std::make_pair(entry.action, entry.where));
  });
}

// The commands of the cell menus of the rows on show that `seen` does not
// hold yet, each run once from a cell that offers it (the cell is clicked
// and the command chosen from its menu). A command that only brings a
// message there (a bus condition has no raw bits) is tried at the next
// cell that offers it.
void WalkCellMenusOfPage(CUsbMainFrame* frame, Tour& tour, std::set<std::uint32_t>& seen,
                         const std::set<std::uint32_t>& only) {
  CTraceView* view = ActiveTraceView(frame);
  if (view == nullptr) return;
  std::set<std::uint32_t> offered;
  for (const CellPoint& cell : CellPoints(*view)) {
    auto previous = CTraceView::SetPopupMenuHandler([&, where = cell.where](QMenu& menu, QPoint) -> QAction* {
      std::map<std::uint32_t, std::pair<QAction*, std::string>> items;
      MenuCommands(menu, where, items);
      for (const auto& item : items)
        if (seen.count(item.first) == 0 && !ReshapesRows(item.first) && (only.empty() || only.count(item.first) != 0))
          offered.insert(item.first);
      return nullptr;
    });
    ClickForCellMenu(*view, cell.point);
    CTraceView::SetPopupMenuHandler(previous);
  }
  for (std::uint32_t id : offered) {
    seen.insert(id);
    int tries = 0;
    view = ActiveTraceView(frame);
    if (view == nullptr) return;
    // The rows may have changed with the last command: the cells are
    // looked at afresh.
    int refusedRow = -1;
    for (const CellPoint& cell : CellPoints(*view)) {
      if (cell.row == refusedRow) continue;
      bool chosen = false;
      const Tour::Outcome outcome = tour.Step(cell.where, [&, point = cell.point, where = cell.where] {
        auto previous = CTraceView::SetPopupMenuHandler([&](QMenu& menu, QPoint) -> QAction* {
          std::map<std::uint32_t, std::pair<QAction*, std::string>> items;
          MenuCommands(menu, where, items);
          auto it = items.find(id);
          if (it == items.end()) return nullptr;
          chosen = true;
          tour.SetRoute(it->second.second);
          return it->second.first;
        });
        if (CTraceView* shown = ActiveTraceView(frame)) ClickForCellMenu(*shown, point);
        CTraceView::SetPopupMenuHandler(previous);
      });
      if (!chosen) continue;
      if (outcome.windows > 0 || outcome.messages == 0 || ++tries == 12) break;
      refusedRow = cell.row;
    }
  }
}

// The cell menus of the first pages of rows (only those commands, when
// `only` names any).
void WalkCellMenus(CUsbMainFrame* frame, Tour& tour, std::set<std::uint32_t>& seen,
                   const std::set<std::uint32_t>& only = {}) {
  CTraceView* view = ActiveTraceView(frame);
  if (view == nullptr) return;
  view->GoToItem(view->GetFirstDisplayUnit(), true);
  Settle();
  for (int page = 0; page < 6; ++page) {
    // The rows' cells across the whole width, a window's width at a time.
    for (int across = 0; across < 4; ++across) {
      view = ActiveTraceView(frame);
      if (view == nullptr) return;
      CMarkScrollBar* bar = view->GetHorizontalBar();
      const int step = std::max(1, view->width() - 40);
      if (bar != nullptr) {
        bar->SetPos(across * step, true);
        view->InvalidateTraceArea();
        Settle();
        if (across > 0 && bar->GetPos() < across * step) break;  // past the right end
      } else if (across > 0) {
        break;
      }
      WalkCellMenusOfPage(frame, tour, seen, only);
    }
    view = ActiveTraceView(frame);
    if (view == nullptr) break;
    if (CMarkScrollBar* bar = view->GetHorizontalBar()) bar->SetPos(0, true);
    if (!view->PageDown()) break;
    Settle();
  }
}

// Each entry of a criteria dialog's list in turn (the Find dialog's
// levels, their packet kinds and the pages those show), the page of each
// seen as it shows in the dialog.
void WalkCriteria(Tour& tour, CSearchCriteriaDlg& criteria, const std::string& path, int depth) {
  QListWidget* list = criteria.GetList();
  if (list == nullptr || depth > 3) return;
  QPointer<CSearchCriteriaDlg> guard(&criteria);
  const int start = list->currentRow();
  for (int i = 0; i < criteria.GetItemCount() && !guard.isNull(); ++i) {
    SearchEventItem& item = criteria.GetItem(i);
    const bool wasCurrent = list->currentRow() == i && criteria.GetCurrentEntry() == i;
    const QImage before = Tour::Look(*criteria.window());
    list->setCurrentRow(i);
    criteria.OnListSelChange();
    Settle();
    // An entry a user cannot choose (a level the view does not show) shows
    // no page: it is looked at where the program offers it.
    if (criteria.GetCurrentEntry() != i) continue;
    const std::string here = path + " > " + item.name;
    if (wasCurrent) {
      tour.VisitAgain(*criteria.window(), here);
    } else {
      tour.VisitChanged(*criteria.window(), here, before);
    }
    if (item.page != nullptr && item.page->GetItemCount() > 0) WalkCriteria(tour, *item.page, here, depth + 1);
  }
  if (!guard.isNull() && start >= 0) {
    list->setCurrentRow(start);
    criteria.OnListSelChange();
  }
}

// Each entry of a list control of the dialog chosen in turn, the dialog
// seen with each (the event groups of the recording options).
void WalkListEntries(Tour& tour, platform::Dialog& dialog, std::uint32_t listId) {
  auto* list = dialog.Item<QListWidget>(listId);
  if (list == nullptr) return;
  for (int i = 0; i < list->count(); ++i) {
    const bool wasCurrent = list->currentRow() == i;
    const QImage before = Tour::Look(dialog);
    list->setCurrentRow(i);
    Settle();
    const std::string here = " > " + list->item(i)->text().toStdString();
    if (wasCurrent) {
      tour.VisitAgain(dialog, here);
    } else {
      tour.VisitChanged(dialog, here, before);
    }
  }
  if (list->count() > 0) list->setCurrentRow(0);
}

QAbstractButton* ButtonWithText(QWidget& window, const QString& text) {
  QAbstractButton* found = nullptr;
  for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
    if (b->text() == text && (found == nullptr || b->isVisible())) found = b;
  return found;
}

// The first graph area of a graph pane that shows.
CBUAreaWnd* ShownArea(QWidget& pane) {
  for (QWidget* w : pane.findChildren<QWidget*>()) {
    auto* area = dynamic_cast<CBUAreaWnd*>(w);
    if (area != nullptr && area->isVisible()) return area;
  }
  return nullptr;
}

// An item of a graph area's menu, chosen from the menu its menu button
// opens.
void ChooseFromAreaMenu(Tour& tour, QWidget& pane, const std::string& item) {
  CBUAreaWnd* area = ShownArea(pane);
  auto* button = area != nullptr ? area->findChild<QToolButton*>(QString::number(graphcmd::kAreaMenu)) : nullptr;
  tour.ChooseFromPopup([&] { tour.Click(button, "the graph area's menu button"); }, item,
                       "the graph area's menu > " + item);
}

// A button of a graph pane's toolbar, clicked: one the toolbar does not
// show cannot be.
QAction* GraphToolButton(QWidget& pane, int id) {
  CBUFrameWnd* frame = nullptr;
  for (QWidget* w : pane.findChildren<QWidget*>())
    if (frame == nullptr) frame = dynamic_cast<CBUFrameWnd*>(w);
  QAction* action = frame != nullptr ? frame->Action(id) : nullptr;
  if (action == nullptr || !frame->ToolBar()->isVisible() || !frame->ToolBar()->actions().contains(action))
    return nullptr;
  return action;
}

// A recording of the simulated two-channel unit, as SimulatedTwoChannelMemory
// holds it, with a sample of the external interface inputs in each data
// word (bits 8-15: eight inputs, or two in bits 14-15).
std::string MemoryWithExternalInputs(int count) {
  std::string out = SimulatedTwoChannelMemory(count);
  // Each record: a time-stamp word pair, then a data word pair; the first
  // word of the data pair is big-endian at bytes 8-11 of the record.
  for (std::size_t at = 0; at + 16 <= out.size(); at += 16)
    out[at + 10] = static_cast<char>(0x5A + 0x41 * static_cast<int>(at / 16 % 4));
  return out;
}

// A small generator script: a control read at full speed.
constexpr char kGeneratorScript[] =
    "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=FULL\n"
    "frame=AUTO\npid=SETUP addr=1 endp=0 idle=4\npid=DATA0 data=(80 06 00 01 00 00 40 00)\n"
    "pid=ACK idle=bytes_in_10\npid=IN addr=1 endp=0\npid=DATA1 data=(12 01 00 02 00 00 00 40)\n"
    "pid=ACK idle=TO_EOF\nframe=AUTO\n";

// A value change dump of two bus lines for File > Import.
constexpr char kVcd[] =
    "$timescale 1ns $end\n$scope module usb $end\n$var wire 1 ! dp $end\n$var wire 1 \" dm $end\n"
    "$upscope $end\n$enddefinitions $end\n#0\n1!\n0\"\n#1000\n0!\n0\"\n";

}  // namespace

std::vector<DialogId> AnalyzerDialogIds(bool editionB) {
  std::vector<DialogId> ids = {
      {201, "Analyzer Setup"},
      {202, "Recording Options > General"},
      {204, "Edit Trace File Comment"},
      {205, "Go to Packet/Transaction/Transfer"},
      {212, "All Markers"},
      {219, "From/To range (Print, Export)"},
      {220, "Data Block"},
      {221, "Recording Options > Actions"},
      {222, "Input Counter Value (Recording Options > Actions > a counter's menu)"},
      {259, "Find"},
      {263, "About"},
      {270, "Upload Again"},
      {293, "Channel Settings"},
      {272, "Find (Go to > More...)"},
      {406, "File Information"},
      {1017, "Display Options > Color / Format / Hiding"},
      {1030, "Display Options > Level Hiding"},
      {1031, "Display Options > General"},
      {1036, "Edit Marker"},
      {1037, "Duplicate Marker"},
      {1040, "File version update"},
      {1044, "Go To Time"},
      {2010, "Graph area properties (a graph area's menu > Properties)"},
      {2012, "View options (graphs' View settings > Fonts & Colors...)"},
      {219, "Select range (the bus-utilisation graphs' range)", "Select range"},
      {255, "Bit-by-bit (Recording Options > Events > Data Pattern > Edit)"},
      {0, "Error Summary (Report > Error Summary)", "Traffic Summary > Error Summary"},
      {0, "the merge question (File > Merge Trace Files...)", "> Confirm Merge"},
      {213, "File Save As"},
      {11039, "Bandwidth Formulas"},
      {1962, "Navigator Legend"},
      {2120, "Timing Calculator"},
      {9042, "Customize"},
      {11004, "Raw Bits"},
      {11005, "Recording Options > Events"},
      {11030, "Request decoding"},
      {11032, "Request Recipients"},
      {11033, "Endpoints decoding"},
      {11280, "Recording Options > Misc"},
      {14914, "Import Parameters"},
      {14915, "Compare Endpoint Data"},
  };
  if (!editionB) {
    ids.push_back({1024, "Generation repeat mode"});
    ids.push_back({2014, "Graph area properties (a real-time area's menu > Properties)"});
    ids.push_back({211, "External Data (a packet's cell menu)"});
    ids.push_back({1058, "Save As of a generator script (with \"Save all included files\")"});
    ids.push_back({0, "the Generation Script Editor pane (a generator script opened)", "Generation Script Editor"});
    ids.push_back({0, "Replace (the script editor's Replace)", "Replace"});
  } else {
    ids.push_back({254, "Timing and Bus Usage calculator"});
  }
  return ids;
}

AnalyzerTourSession::AnalyzerTourSession(std::string folder) : folder_(std::move(folder)) {}

AnalyzerTourSession::~AnalyzerTourSession() {
  if (unit_ != nullptr) SetDriverTransport(previous_);
}

bool AnalyzerTourSession::Run(CUsbAnalyzerApp& app, Tour& tour, std::string* error) {
  const std::filesystem::path folder(folder_);
  auto* frame = dynamic_cast<CUsbMainFrame*>(app.GetMainFrame());
  if (!tour.ShowFrame(frame, error)) return false;

  // The about box before any unit is there.
  tour.SetVariant(" (no unit)");
  tour.Command(*frame, kCmdAppAbout, "About, no analyzer unit");
  tour.SetVariant("");

  // A unit that has recorded once: Upload Again has something to read.
  // The recording keeps the external interface signals ("Save External
  // Interface Signals" on the options' General page): its traces have
  // external data to look at, and their two channel files are what a merge
  // takes.
  std::ofstream(folder / "mem.dat", std::ios::binary) << MemoryWithExternalInputs(50);
  if (!SimulatedUnit::Create(folder / "unit", SimulatedUnit::Settings{}, folder / "mem.dat", error)) return false;
  unit_ = std::make_unique<SimulatedUnit>(folder / "unit");
  previous_ = SetDriverTransport(unit_.get());
  GetCurrentRecordingOptions()->SetPathField(folder / "bus.usb");
  GetCurrentRecordingOptions()->Set(CCoreRecOptions::kSaveExternal, 1);
  tour.Command(*frame, kCmdRecordStart, "a recording");
  if (!PumpUntil([&] { return frame->GetRecording() == nullptr && OpenDocuments() >= 1; })) {
    *error = "the simulated unit's recording did not end";
    return false;
  }
  app.CloseAllDocuments(true);
  Settle();

  // The trace, decoded, with markers a user set.
  const std::string trace = (folder / "tour.usb").string();
  if (!WriteSynthTrace(TourTrace(), trace, 0, error)) return false;
  auto openTrace = [&] {
    app.OpenDocumentFile(trace);
    auto* document = dynamic_cast<CAnalyzerDoc*>(frame->GetActiveAnalyzerDoc());
    if (document == nullptr) return false;
    const LevelMask wanted = document->GetCompleteLevels();
    (void)wanted;
    PumpUntil([&] { return (document->GetCompleteLevels().Bits() & 0xA) == 0xA; }, 10);
    Settle();
    return ActiveTraceView(frame) != nullptr;
  };
  if (!openTrace()) {
    *error = "the trace did not open";
    return false;
  }
  if (auto* document = dynamic_cast<CAnalyzerDoc*>(frame->GetActiveAnalyzerDoc())) {
    for (int i = 0; i < 3; ++i)
      document->GetMarkerList().SetMarker(MakeItemId(0, 10 * i + 5), "marker " + std::to_string(i + 1), -1);
  }
  for (platform::MdiChildWnd* child : frame->ChildFrames()) tour.Ignore(child);

  // What the windows lead on to.
  tour.Within(kFindTemplate, "each entry of the search lists", [&](platform::Dialog& d) {
    if (auto* criteria = dynamic_cast<CSearchCriteriaDlg*>(&d)) WalkCriteria(tour, *criteria, "", 0);
  });
  tour.Within(CFindEventsDlg::kTemplate, "each entry of the search lists", [&](platform::Dialog& d) {
    if (auto* criteria = dynamic_cast<CSearchCriteriaDlg*>(&d)) WalkCriteria(tour, *criteria, "", 0);
  });
  tour.Within(CUsbRecOptionsEvents::kTemplate, "each event group",
              [&](platform::Dialog& d) { WalkListEntries(tour, d, CUsbRecOptionsEvents::kList); });
  tour.Within(CAllMarkersDlg::kTemplateId, "D&uplicate", [&](platform::Dialog& d) {
    auto* markers = dynamic_cast<CAllMarkersDlg*>(&d);
    if (markers == nullptr || markers->List() == nullptr) return;
    // The first marker chosen with a click on its row.
    CEditableListCtrl& list = *markers->List();
    const QPoint row = list.ItemRect(0).topLeft() + QPoint(4, list.ItemRect(0).height() / 2);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent click(type, row, list.mapToGlobal(row), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(&list, &click);
    }
    tour.Click(d.Item<QAbstractButton>(CAllMarkersDlg::kDuplicateId), "D&uplicate");
  });
  // A counter of the event-sequence diagram: its value, from its menu.
  tour.Within(CRecOptionsActionsPage::kTemplate, "a counter's menu > Change Counter Value", [&](platform::Dialog& d) {
    auto* page = dynamic_cast<CRecOptionsActionsPage*>(&d);
    CRecActionsDiagram* diagram = page != nullptr ? page->Diagram() : nullptr;
    if (diagram == nullptr) return;
    CDiagramNode* counter = nullptr;
    for (CDiagramNode* box : diagram->Boxes())
      if (counter == nullptr && box->IsCounter() && box->placed && !box->menuButton.isEmpty()) counter = box;
    if (counter == nullptr) return;
    const QPoint at = counter->menuButton.center();
    tour.ChooseFromPopup(
        [&] {
          QMouseEvent press(QEvent::MouseButtonPress, at, diagram->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
          QApplication::sendEvent(diagram, &press);
        },
        "Change Counter Value", "a counter's menu > Change Counter Value");
  });
  // The script editor's Replace, from its toolbar.
  tour.WithinTitled("Generation Script Editor", "Replace", [&](QWidget& pane) {
    auto* editor = pane.findChild<CGenCodeFrame*>();
    QAction* replace = nullptr;
    if (editor != nullptr && editor->ToolBar() != nullptr)
      for (QAction* a : editor->ToolBar()->actions())
        if (a->text() == "Replace") replace = a;
    tour.Trigger(replace, "the script editor's Replace");
  });
  // A field's row of the colour page: its colour in the picker.
  tour.Within(1017, "a field chosen", [&](platform::Dialog& d) {
    auto* tree = d.findChild<QTreeWidget*>();
    if (tree == nullptr) return;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      QTreeWidgetItem* category = tree->topLevelItem(i);
      if (category->childCount() == 0) continue;
      category->setExpanded(true);
      tree->setCurrentItem(category->child(0));
      break;
    }
    tour.VisitAgain(d, " > a field chosen");
    if (auto* tabs = d.findChild<QTabWidget*>()) {
      for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        tour.VisitAgain(d, " > a field chosen > " + tabs->tabText(i).toStdString());
      }
    }
  });
  // The report pane's text page.
  tour.WithinTitled("Traffic Summary", "R&eport > &Text", [&](QWidget& pane) {
    if (tour.Offer(*frame, kCmdReportText, "the report's text").empty()) return;
    frame->OnCommand(kCmdReportText);
    Settle();
    tour.VisitAgain(pane, " > Text");
    frame->OnCommand(kCmdReportText);
  });
  tour.WithinTitled("Timing Calculator", "Show Formulas", [&](QWidget& w) {
    tour.Click(ButtonWithText(w, "Show &Formulas"), "Show Formulas");
  });
  tour.WithinTitled("Navigator", "Legend...", [&](QWidget&) {
    auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
    CNavFrame* nav = child != nullptr ? child->GetNavFrame() : nullptr;
    if (nav == nullptr) return;
    QMenu menu;
    nav->View()->BuildPanesMenu(menu);
    QAction* legend = nullptr;
    for (QAction* a : menu.actions())
      if (a->text() == "Legend...") legend = a;
    tour.Trigger(legend, "the navigator's Legend...");
  });
  // The bus-utilisation pane: a graph area's menu > Properties, the view
  // settings' fonts and colours, and the range of the graphs.
  tour.WithinTitled("Bus Utilization", "a graph area's menu > Properties",
                    [&](QWidget& pane) { ChooseFromAreaMenu(tour, pane, "Properties"); });
  tour.WithinTitled("Bus Utilization", "View settings > Fonts & Colors...", [&](QWidget& pane) {
    QAction* settings = GraphToolButton(pane, graphcmd::kViewSettings);
    tour.ChooseFromPopup([&] { tour.Trigger(settings, "the graphs' View settings button"); }, "Fonts & Colors...",
                         "View settings > Fonts & Colors...");
  });
  tour.WithinTitled("Bus Utilization", "Select range", [&](QWidget& pane) {
    tour.Trigger(GraphToolButton(pane, graphcmd::kSelectRange), "the graphs' Select range button");
  });
  // A real-time graph area's menu > Properties.
  tour.WithinTitled("Real-Time Statistics", "a graph area's menu > Properties",
                    [&](QWidget& pane) { ChooseFromAreaMenu(tour, pane, "Properties"); });
  // The report pane with the error summary chosen.
  tour.WithinTitled("Traffic Summary", "R&eport > &Error Summary", [&](QWidget& pane) {
    if (tour.Offer(*frame, kCmdErrorSummary, "the error summary").empty()) return;
    frame->OnCommand(kCmdErrorSummary);
    Settle();
    tour.VisitAgain(pane, " > Error Summary");
  });
  // The events page's data pattern in its bit-by-bit editor.
  tour.Within(CUsbRecOptionsEvents::kTemplate, "Data Pattern > Edit", [&](platform::Dialog& d) {
    auto* page = dynamic_cast<CUsbRecOptionsEvents*>(&d);
    if (page == nullptr || page->List() == nullptr) return;
    for (int i = 0; i < page->GetGroupCount(); ++i) {
      auto* group = dynamic_cast<CDataPatternEventGroup*>(page->Group(i));
      if (group == nullptr) continue;
      page->List()->setCurrentRow(i);
      Settle();
      tour.Click(group->Item<QAbstractButton>(CDataPatternEventGroup::kEditButton), "the data pattern's Edit");
      page->List()->setCurrentRow(0);
      return;
    }
  });
  // File > Merge Trace Files asks before it merges the recording's two
  // channel files.
  tour.LookAtMessages("Confirm Merge?", "Confirm Merge");
  // File > Import reads this dump; a generator script to open.
  std::ofstream(folder / "bus.vcd") << kVcd;
  std::ofstream(folder / "script.utg") << kGeneratorScript;
  tour.AnswerFiles([&](const std::string& title, const std::string& filter) -> std::vector<std::string> {
    if (filter.find("vcd") != std::string::npos || filter.find("VCD") != std::string::npos)
      return {(folder / "bus.vcd").string()};
    if (title == "Select first file for merging...") return {(folder / "bus_0.usb").string()};
    if (title == "Select second file for merging...") return {(folder / "bus_1.usb").string()};
    return {};
  });

  // Exit ends the program, Start records again; the recent files would
  // open the recording's traces over the tour's.
  std::set<std::uint32_t> leaveOut = {kCmdAppExit, kCmdRecordStart, kCmdFileClose, kCmdFileNew};
  for (std::uint32_t id = kCmdFirstRecentFile; id <= kCmdLastRecentFile; ++id) leaveOut.insert(id);
  tour.WalkMenus(*frame, leaveOut);
  tour.AnswerFiles({});

  // The trace afresh, as it opens.
  app.CloseAllDocuments(true);
  Settle();
  if (!openTrace()) {
    *error = "the trace did not open again";
    return false;
  }
  // The panes that have a command but no menu item of their own.
  for (std::uint32_t id : {kCmdNavigator, kCmdErrorSummary}) {
    tour.Command(*frame, id, "a pane of the trace");
  }

  // The bus-utilisation pane, open again as the walk of the menus left it,
  // takes four fifths of the window: it is closed, so that the cell walks
  // below see pages of rows.
  if (auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
      child != nullptr && child->GetBusUtilizationPane() != nullptr && child->GetBusUtilizationPane()->isVisible())
    frame->OnCommand(kCmdBusUtilization);

  // The cell menus of packets, then of transactions and transfers.
  std::set<std::uint32_t> cellCommands;
  WalkCellMenus(frame, tour, cellCommands);
  for (int level : {1, 2, 3}) {
    tour.Command(*frame, kCmdFirstLevel + level, "a level shown");
    // The search's entries of the level the view shows now.
    tour.WithinAgain(kFindTemplate);
    tour.Command(*frame, kCmdFind, "a search at the level shown");
    WalkCellMenus(frame, tour, cellCommands);
  }
  // The exports that want the transfer level.
  for (std::uint32_t id : {kCmdExportData, kCmdExportHostUtg, kCmdExportDeviceUtg})
    tour.Command(*frame, id, "an export at the transfer level");

  // Real-time statistics (an edition has them or not) need a speed chosen
  // on both channels.
  if (auto* options = dynamic_cast<CUsbRecOptions*>(GetCurrentRecordingOptions())) {
    for (int channel = 0; channel < 2; ++channel) {
      options->SetAutoSpeed(channel, false);
      options->SetSpeed(channel, 1);
    }
  }
  if (frame->HasRealTimeStatistics()) tour.Command(*frame, kCmdRealTimeStatistics, "real-time statistics");

  // The question a change to a trace of an older version brings.
  if (auto* document = dynamic_cast<CAnalyzerDoc*>(frame->GetActiveAnalyzerDoc())) {
    tour.Step("a change to a trace written by an older version", [&] {
      CFileVersionUpdateDlg dialog(*document, frame);
      dialog.DoModal();
    });
  }

  // A channel of the recording, with the external interface signals: a
  // packet's external data.
  app.CloseAllDocuments(true);
  Settle();
  app.OpenDocumentFile((folder / "bus_0.usb").string());
  Settle();
  std::set<std::uint32_t> externalData;
  WalkCellMenus(frame, tour, externalData, {CellCommand::kViewExternalData});

  // A generator script: its frame's commands.
  app.CloseAllDocuments(true);
  Settle();
  // Opened, it shows its script editor pane.
  tour.Step("File > Open... (a generator script)", [&] { app.OpenDocumentFile((folder / "script.utg").string()); });
  tour.WalkMenus(*frame, leaveOut);
  app.CloseAllDocuments(true);
  Settle();
  return true;
}

}  // namespace dialogtour
