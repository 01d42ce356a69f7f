// A trace window's panes as a user meets them through the program: the
// Report menu's items that give way to their windows' popups, the panes
// that come back at the next start, the Display Options sheet that leaves
// open panes open, and the bus-utilisation graphs whose arrangement the
// trace keeps.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "controls/CCoreDockingControlBar.h"
#include "displayoptions/CDisplayOptions.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "displayoptions/dialogs/CDispOptionsPSheetEx.h"
#include "documents/CommandIds.h"
#include "documents/CDocJobThread.h"
#include "documents/TraceFileHeader.h"
#include "generator/ui/CGenCodeFrame.h"
#include "graphs/CBUView.h"
#include "graphs/CNavModel.h"
#include "graphs/draw/CBUFrameWnd.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/ui/Dc.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/ModalLoop.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CCell.h"
#include "traceview/CChildFrame.h"
#include "traceview/CNavView.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceView.h"
#include "traceview/CTraceViewServices.h"
#include "traceview/CUsbCell.h"
#include "trace/WindowMessageIds.h"
#include "app/tests/ChildFrameSettle_p.h"

namespace {

class TraceWindowPanesTest : public apptest::ProgramSettingsTest {
 protected:
  // Opens the trace and answers its window.
  CChildFrame* Open(apptest::TestAnalyzerApp& app, const std::string& trace) {
    app.OpenDocumentFile(trace);
    for (int i = 0; i < 10; ++i) platform::PumpUiEvents();
    return dynamic_cast<CChildFrame*>(app.Frame()->MDIGetActive());
  }
  // Starts the program and opens the trace in its shown window: the
  // trace's window, or null.
  CChildFrame* Start(apptest::TestAnalyzerApp& app, const std::string& trace) {
    if (!app.InitInstance()) return nullptr;
    app.Frame()->show();
    return Open(app, trace);
  }
  static std::string Trace(const std::string& name) {
    std::string text;
    for (int i = 0; i < 20; ++i) text += "SOF " + std::to_string(i + 1) + "\nIN 1 1\nDATA0 01 02\nACK\n";
    return apptest::MakeTrace(name, text);
  }
  static bool Shown(const CCoreDockingControlBar* pane) { return pane != nullptr && !pane->isHidden(); }
};

// The visible items of a menu as it opens: text, and "> " before a popup.
std::vector<std::string> Items(QMenu* menu) {
  emit menu->aboutToShow();
  std::vector<std::string> items;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator() || !a->isVisible()) continue;
    items.push_back((a->menu() != nullptr ? "> " : "") + a->text().toStdString());
  }
  return items;
}

QMenu* TopMenu(CUsbMainFrame* frame, const char* title) {
  for (QAction* a : frame->menuBar()->actions())
    if (a->menu() != nullptr && a->text() == title) return a->menu();
  return nullptr;
}

QMenu* Popup(QMenu* menu, const char* title) {
  for (QAction* a : menu->actions())
    if (a->menu() != nullptr && a->text() == title) return a->menu();
  return nullptr;
}

TEST_F(TraceWindowPanesTest, ReportItemsGiveWayToTheirWindowsPopups) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  ASSERT_NE(Open(app, Trace("report.usb")), nullptr);
  QMenu* report = TopMenu(frame, "R&eport");
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(Items(report), (std::vector<std::string>{"&Bus Utilization", "&Traffic Summary", "&Error Summary",
                                                     "Timing &Calculations"}));

  // With both windows shown, their popups stand in the items' places.
  ASSERT_TRUE(frame->OnCommand(kCmdBusUtilization));
  ASSERT_TRUE(frame->OnCommand(kCmdTrafficSummary));
  platform::PumpUiEvents();
  EXPECT_EQ(Items(report), (std::vector<std::string>{"> Bus utilization", "> Traffic summary", "&Error Summary",
                                                     "Timing &Calculations"}));
  QMenu* graphs = Popup(report, "Bus utilization");
  ASSERT_NE(graphs, nullptr);
  EXPECT_EQ(Items(graphs), (std::vector<std::string>{"&Hide", "&Save", "S&end", "&Print", "&Full Screen",
                                                     "> &View options", "Set &Range", "S&ynchronize",
                                                     "> &Graphs areas"}));
  EXPECT_EQ(Items(Popup(report, "Traffic summary")),
            (std::vector<std::string>{"&Hide", "&Save", "S&end", "&Text", "&Print", "&View"}));

  // The popup's commands reach the shown graphs: Synchronize as their own
  // button, the areas as their own menu.
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  auto* bar = dynamic_cast<CBUBar*>(child->GetBusUtilizationPane()->widget());
  ASSERT_NE(bar, nullptr);
  const bool synchronized = bar->Frame()->Model().synchronize;
  ASSERT_TRUE(frame->QueryCommandState(graphcmd::kSynchronize).enabled);
  frame->OnCommand(graphcmd::kSynchronize);
  EXPECT_NE(bar->Frame()->Model().synchronize, synchronized);
  std::vector<std::string> areas = Items(Popup(graphs, "&Graphs areas"));
  ASSERT_FALSE(areas.empty());
  EXPECT_EQ(areas.back(), bar->Frame()->Model().Areas().back()->GetTitle());

  // "&Hide" takes the graphs away and the item comes back.
  frame->OnCommand(kCmdBusUtilization);
  EXPECT_FALSE(Shown(child->GetBusUtilizationPane()));
  EXPECT_EQ(Items(report).front(), "&Bus Utilization");
}

// The View menu of a trace whose cells are partly hidden offers them back
// in "Unhide cells", after a separator and before Zoom In; the Generate
// menu names its two modes (its first item reads "&Stop" while no script
// can start).
TEST_F(TraceWindowPanesTest, ViewMenuUnhidesCellsBeforeZoomAndGenerateNamesItsModes) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  CChildFrame* child = Open(app, Trace("view.usb"));
  ASSERT_NE(child, nullptr);
  CDisplayOptions* options = child->GetDisplayOptions();
  ASSERT_NE(options, nullptr);
  for (int kind = 2000; kind <= 2077; ++kind)
    if (options->IsCellHideable(kind) != 0) options->SetCellHidingState(kind, 0);
  options->SetCellHidingState(2004, 1);  // the CRC5 fields

  QMenu* view = TopMenu(frame, "&View");
  ASSERT_NE(view, nullptr);
  emit view->aboutToShow();
  std::vector<std::string> lines;
  for (QAction* a : view->actions()) {
    if (!a->isVisible()) continue;
    // Separators next to each other show as one.
    if (a->isSeparator() && !lines.empty() && lines.back() == "-") continue;
    lines.push_back(a->isSeparator() ? "-" : (a->menu() != nullptr ? "> " : "") + a->text().toStdString());
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"> &Toolbars", "&Status Bar", "&Display Options...", "-",
                                             "> Unhide cells", "Zoom &In", "Zoom &Out", "&Wrap", "-", "&Navigator",
                                             "-", "Hide SO&F's", "Hide &Chirps", "Hide NA&K's", "Hide &Devices...",
                                             "Hide All Unassociated Traffic", "-", "Appl&y Decoding Scripts",
                                             "Refres&h Decoding"}));
  const std::vector<std::string> hidden = Items(Popup(view, "Unhide cells"));
  ASSERT_EQ(hidden.size(), 2u);
  EXPECT_EQ(hidden.back(), "Unhide All");
  // Its item shows the fields again, through the frame's routing.
  ASSERT_TRUE(frame->QueryCommandState(kCmdFirstShowHidingGroup).enabled);
  frame->OnCommand(kCmdFirstShowHidingGroup);
  EXPECT_EQ(options->GetCellHidingState(2004), 0);
  emit view->aboutToShow();
  EXPECT_EQ(Popup(view, "Unhide cells"), nullptr);

  EXPECT_EQ(Items(TopMenu(frame, "&Generate")),
            (std::vector<std::string>{"&Stop", "&Cadenzor Generation Mode", "&Bitstream Generation Mode",
                                      "Check Syntax of .&utg File"}));
}

// A field's value clicked with the left button opens the field's menu,
// whose "Hide" takes the field out of every row; View > "Unhide cells"
// then offers it back. The value part takes the row's channel colour: the
// field hidden is the one the cell shows, not its colour. The CRC5 of the
// build's sample trace's packet 5 (a high-speed SOF; it hides with the
// other CRC fields, "CRC"), and the Sync of a full-speed SOF in a trace
// with errors.
TEST_F(TraceWindowPanesTest, HideOnAFieldsValueHidesTheFieldAndUnhideCellsOffersItBack) {
  const std::string sample = apptest::MakeSampleTrace();
  const std::string errors = apptest::MakeTrace("errors.usb", "speed fs\nSOF 5\nIN 1 1 crc5=0x00\nNAK\n");
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->resize(1000, 700);
  frame->show();
  QMenu* viewMenu = TopMenu(frame, "&View");
  ASSERT_NE(viewMenu, nullptr);
  const struct {
    const std::string& trace;
    std::uint32_t packet;
    int kind;
    const char* name;
  } fields[] = {{sample, 5, UsbCellKind::kCrc5, "CRC"}, {errors, 0, UsbCellKind::kSync, "Sync"}};
  for (const auto& field : fields) {
    SCOPED_TRACE(field.name);
    CChildFrame* child = Open(app, field.trace);
    ASSERT_NE(child, nullptr);
    apptest::SettleChildFrame(child);
    auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
    ASSERT_NE(view, nullptr);
    // Every field shown.
    CDisplayOptions* options = view->GetDisplayOptions();
    for (int kind = 2000; kind <= 2077; ++kind)
      if (options->IsCellHideable(kind) != 0) options->SetCellHidingState(kind, 0);
    child->BroadcastToPanes(kMsgViewDisplayChanged, 0, 0);
    child->BroadcastToPanes(kMsgViewRebuildRows, 0, 0);
    // The packet's cell of the field, as painted.
    const LevelItemId packet = MakeItemId(0, field.packet);
    auto fieldCell = [&]() -> CCell* {
      view->GoToItem(packet, true);
      view->Grab();
      CCell* found = nullptr;
      for (int r = 0; r < view->GetRowCount(); ++r)
        if (view->GetRow(r)->GetItem() == packet)
          view->GetRow(r)->ForEachCell([&](CCell& cell) {
            if (cell.GetCaptionKind() == field.kind) found = &cell;
          });
      return found;
    };
    CCell* cell = fieldCell();
    ASSERT_NE(cell, nullptr);
    const platform::Rect& value = cell->ValueRect();
    const int x = (value.left + value.right) / 2 - view->GetHorizontalScrollPosition();
    const int y = value.top + cell->GetLineHeight() / 2;
    ASSERT_TRUE(cell->HitTestValue({x + view->GetHorizontalScrollPosition(), y}));
    bool hideEnabled = false;
    auto previous = CTraceView::SetPopupMenuHandler([&](QMenu& menu, QPoint) -> QAction* {
      for (QAction* a : menu.actions())
        if (MenuCommandId(a) == kCmdHideCell) {
          hideEnabled = a->isEnabled();
          return a;
        }
      return nullptr;
    });
    view->OnLButtonDown(0, x, y);
    view->OnLButtonUp(0, x, y);
    CTraceView::SetPopupMenuHandler(previous);
    EXPECT_FALSE(view->IsCaptionPartHit());
    EXPECT_TRUE(hideEnabled);
    for (int i = 0; i < 5; ++i) platform::PumpUiEvents();
    EXPECT_EQ(fieldCell(), nullptr);
    emit viewMenu->aboutToShow();
    QMenu* unhide = Popup(viewMenu, "Unhide cells");
    ASSERT_NE(unhide, nullptr);
    EXPECT_EQ(Items(unhide), (std::vector<std::string>{field.name, "Unhide All"}));
    // "Unhide All" brings it back.
    ASSERT_TRUE(frame->OnCommand(kCmdShowAllHidingGroups));
    for (int i = 0; i < 5; ++i) platform::PumpUiEvents();
    EXPECT_NE(fieldCell(), nullptr);
  }
}

// The panes open when the program ended come back when it starts again,
// the bus-utilisation graphs among them.
TEST_F(TraceWindowPanesTest, PanesOpenAtExitComeBackAtTheNextStart) {
  const std::string trace = Trace("restore.usb");
  {
    apptest::TestAnalyzerApp app;
    CChildFrame* child = Start(app, trace);
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(app.Frame()->OnCommand(kCmdBusUtilization));
    ASSERT_TRUE(app.Frame()->OnCommand(kCmdTrafficSummary));
    platform::PumpUiEvents();
    ASSERT_TRUE(Shown(child->GetBusUtilizationPane()));
    ASSERT_TRUE(Shown(child->GetTrafficSummaryPane()));
  }
  EXPECT_EQ(platform::Profile::User().GetInt("BU", "Visible", 0), 1);
  EXPECT_EQ(platform::Profile::User().GetInt("Report", "Visible", 0), 1);
  apptest::TestAnalyzerApp again;
  CChildFrame* child = Start(again, trace);
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(Shown(child->GetTrafficSummaryPane()));
  EXPECT_TRUE(Shown(child->GetBusUtilizationPane()));
  EXPECT_EQ(platform::Profile::User().GetInt("BU", "Visible", 0), 1);
}

// The menu item of a command, chosen as the user chooses it.
void ChooseMenuItem(CUsbMainFrame* frame, const char* menu, std::uint32_t id) {
  QMenu* top = TopMenu(frame, menu);
  ASSERT_NE(top, nullptr) << menu;
  emit top->aboutToShow();
  for (QAction* a : top->actions()) {
    if (platform::FrameWnd::CommandIdOf(a) != id) continue;
    ASSERT_TRUE(a->isEnabled()) << id;
    a->trigger();
    platform::PumpUiEvents();
    return;
  }
  FAIL() << "no item " << id << " in " << menu;
}

// The timing calculator open when the program is left by File > Exit comes
// back at the next start; hidden by the user (Esc), it stays away.
TEST_F(TraceWindowPanesTest, TheTimingCalculatorOpenAtExitComesBackAtTheNextStart) {
  const std::string trace = Trace("timing.usb");
  const auto calculator = [](CChildFrame* child) -> QWidget* {
    auto* view = child != nullptr ? dynamic_cast<CTraceView*>(child->GetTraceView()) : nullptr;
    return view != nullptr && view->GetTimingWindow() != nullptr ? view->GetTimingWindow()->Window() : nullptr;
  };
  {
    apptest::TestAnalyzerApp app;
    CChildFrame* child = Start(app, trace);
    ASSERT_NE(child, nullptr);
    ChooseMenuItem(app.Frame(), "R&eport", kCmdTimingCalculations);
    ASSERT_NE(calculator(child), nullptr);
    ASSERT_TRUE(calculator(child)->isVisible());
    ChooseMenuItem(app.Frame(), "&File", kCmdAppExit);
    platform::PumpingWaitUntil([&] { return app.Frame()->ChildFrames().empty(); }, 10000);
    ASSERT_TRUE(app.Frame()->ChildFrames().empty());
    // The main window gone, Qt ends the program's loop, which first closes
    // every window still open (the test runs no loop to end: that step
    // alone).
    QApplication::closeAllWindows();
  }
  EXPECT_EQ(platform::Profile::User().GetInt("TimingCalc", "Visible", 0), 1);

  apptest::TestAnalyzerApp again;
  CChildFrame* child = Start(again, trace);
  ASSERT_NE(child, nullptr);
  QWidget* shown = calculator(child);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->isVisible());
  QTest::keyClick(shown, Qt::Key_Escape);
  EXPECT_FALSE(shown->isVisible());
  EXPECT_EQ(platform::Profile::User().GetInt("TimingCalc", "Visible", 1), 0);
}

// The value of a trace window's pane layout ("DockingManager-210" for
// traces, "-211" for generator scripts); -1 when none is stored.
int PaneLayoutValue(int resource, const std::string& key) {
  const platform::Profile& profile = platform::Profile::User();
  const std::string suffix = "\\DockingManager-" + std::to_string(resource);
  for (const std::string& section : profile.GetSections())
    if (section.size() >= suffix.size() && section.compare(section.size() - suffix.size(), suffix.size(), suffix) == 0)
      return profile.GetInt(section, key, -1);
  return -1;
}

// A bottom pane comes back as tall as the user left it, also when its
// window is not the one shown at File > Exit: the Bus Utilization pane of a
// trace (made seven tenths of its window tall, not the four fifths it
// opens at; a pane takes no more than four fifths) behind the window of a
// ".utg", and that window's script editor (at four fifths of the window,
// as it opened), its script above the list of the script's error as it
// was. Three starts in a row store the same heights.
TEST_F(TraceWindowPanesTest, BottomPanesComeBackAsTallAsTheUserLeftThem) {
  const std::string trace = Trace("tall.usb");
  const std::string script = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/tall.utg";
  std::ofstream(script) << "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=FULL\n"
                           "frame=AUTO\npid=SETUP addr=1 endp=0 idle=4\npid=DATA0 data=(80 06 00 01 00 00 40 00)\n"
                           "pid=ACK idle=TO_EOF\npid=NOPE\n";
  // The pane's height once the sizing posted when it opened is done.
  const auto settled = [](const QWidget* pane) {
    for (int i = 0; i < 10; ++i) platform::PumpUiEvents();
    return pane->height();
  };
  // Whether the pane comes to that height.
  const auto comesTo = [](const QWidget* pane, int height) {
    return platform::PumpingWaitUntil([&] { return pane->isVisible() && std::abs(pane->height() - height) <= 4; },
                                      5000);
  };
  int busHeight = 0;
  int editorHeight = 0;
  int scriptRow = 0;
  std::vector<std::vector<int>> stored;  // the heights stored at each exit
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE(start);
    platform::Profile::User().Reload();
    apptest::TestAnalyzerApp app;
    ASSERT_TRUE(app.InitInstance());
    CUsbMainFrame* frame = app.Frame();
    frame->resize(1200, 900);
    frame->show();
    CChildFrame* traceWindow = Open(app, trace);
    ASSERT_NE(traceWindow, nullptr);
    CCoreDockingControlBar* bus = traceWindow->GetBusUtilizationPane();
    if (start == 0) {
      QMenu* report = apptest::ClickMenuBarTitle(frame, "R&eport");
      ASSERT_NE(apptest::ClickMenuItem(
                    report, [](QAction* a) { return platform::FrameWnd::CommandIdOf(a) == kCmdBusUtilization; }),
                nullptr);
      ASSERT_TRUE(platform::PumpingWaitUntil([&] { return bus->isVisible(); }, 5000));
      settled(bus);
      const int tall = traceWindow->height() * 7 / 10;
      traceWindow->resizeDocks({bus}, {tall}, Qt::Vertical);
      busHeight = settled(bus);
      ASSERT_NEAR(busHeight, tall, 4);
    } else {
      EXPECT_TRUE(comesTo(bus, busHeight)) << "Bus Utilization at " << bus->height() << (bus->isVisible() ? "" : ", hidden");
    }
    CChildFrame* scriptWindow = Open(app, script);
    ASSERT_NE(scriptWindow, nullptr);
    ASSERT_NE(scriptWindow, traceWindow);
    CCoreDockingControlBar* editor = scriptWindow->GetScriptEditorPane();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(platform::PumpingWaitUntil([&] { return editor->isVisible(); }, 5000));
    auto* code = qobject_cast<CGenCodeFrame*>(editor->widget());
    ASSERT_NE(code, nullptr);
    ASSERT_TRUE(code->ErrorsShown());
    if (start == 0) {
      editorHeight = settled(editor);
      ASSERT_GE(editorHeight, scriptWindow->height() * 3 / 4);
      scriptRow = code->Splitter()->sizes().value(0);
      ASSERT_GT(scriptRow, 100);
    } else {
      EXPECT_TRUE(comesTo(editor, editorHeight)) << "Generation Script Editor at " << editor->height();
      EXPECT_TRUE(comesTo(code->TabbedView(), scriptRow)) << "the script's row at " << code->TabbedView()->height();
    }
    QMenu* file = apptest::ClickMenuBarTitle(frame, "&File");
    ASSERT_NE(apptest::ClickMenuItem(file, "E&xit"), nullptr);
    platform::PumpingWaitUntil([&] { return frame->ChildFrames().empty(); }, 10000);
    ASSERT_TRUE(frame->ChildFrames().empty());
    QApplication::closeAllWindows();
    stored.push_back({PaneLayoutValue(210, "BusUtilizationHeight"), PaneLayoutValue(211, "ScriptEditorHeight"),
                      platform::Profile::User().GetInt("GenCode", "SplitterPos", -1)});
  }
  EXPECT_NEAR(stored[0][0], busHeight, 4);
  EXPECT_NEAR(stored[0][1], editorHeight, 4);
  EXPECT_NEAR(stored[0][2], scriptRow, 4);
  EXPECT_EQ(stored[2], stored[0]);
}

// A navigator pane the user switches off in its Panes menu stays off when
// the trace opens again: the trace file keeps it. While another program has
// the trace open, the window reads it only: closing it writes nothing.
TEST_F(TraceWindowPanesTest, ANavigatorPaneSwitchedOffStaysOffWhenTheTraceOpensAgain) {
  const std::string trace = Trace("navigator.usb");
  constexpr int kTraffic = 10;  // "Types of traffic"
  const auto navigatorOf = [](CChildFrame* child) {
    CAnalyzerDoc* document = child->GetAnalyzerDoc();
    document->GetJobThread()->GetSlot(CDocJobThread::kNavigatorSlot).WaitIdle(10000);
    platform::PumpUiEvents();
    return document->GetNavModel();
  };
  // The program opens the trace, shows the navigator (opened at the last
  // exit, it is shown already), switches the pane
  // off (Panes, then a click on its item) and closes the window.
  const auto switchOffAndClose = [&] {
    apptest::TestAnalyzerApp app;
    CChildFrame* child = Start(app, trace);
    ASSERT_NE(child, nullptr);
    if (!Shown(child->GetNavigatorPane())) ChooseMenuItem(app.Frame(), "&View", kCmdNavigator);
    ASSERT_TRUE(Shown(child->GetNavigatorPane()));
    CNavModel* model = navigatorOf(child);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->FindPane(kTraffic), nullptr);
    ASSERT_TRUE(model->FindPane(kTraffic)->shown);
    const int shownBefore = child->GetNavFrame()->View()->GetShownPaneCount();
    QToolButton* panes = nullptr;
    for (QToolButton* b : child->GetNavFrame()->findChildren<QToolButton*>())
      if (b->text() == "Panes") panes = b;
    ASSERT_NE(panes, nullptr);
    bool clicked = false;
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      for (QAction* a : menu->actions()) {
        if (a->text() != "Types of traffic") continue;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        clicked = true;
        return;
      }
      menu->close();
    });
    QTest::mouseClick(panes, Qt::LeftButton);
    ASSERT_TRUE(clicked);
    EXPECT_EQ(child->GetNavFrame()->View()->GetShownPaneCount(), shownBefore - 1);
    ChooseMenuItem(app.Frame(), "&File", kCmdFileClose);
    ASSERT_TRUE(app.Frame()->ChildFrames().empty());
  };
  const auto shownAtNextOpening = [&] {
    apptest::TestAnalyzerApp app;
    CChildFrame* child = Start(app, trace);
    CNavModel* model = child != nullptr ? navigatorOf(child) : nullptr;
    return model != nullptr && model->FindPane(kTraffic) != nullptr && model->FindPane(kTraffic)->shown;
  };

  {
    // A descriptor of its own stands in for the other program (flock locks
    // belong to open file descriptions): it denies writing.
    const std::string before = apptest::ReadFile(trace);
    const int other = ::open(trace.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_SH), 0);
    platform::RecordingMessageBoxes boxes;
    switchOffAndClose();
    ::close(other);
    EXPECT_TRUE(apptest::ReadFile(trace) == before);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
  }
  EXPECT_TRUE(shownAtNextOpening());

  switchOffAndClose();
  EXPECT_FALSE(shownAtNextOpening());
}

// Display Options applied with nothing changed leave the open panes open,
// and its boxes show which are.
TEST_F(TraceWindowPanesTest, DisplayOptionsLeaveOpenPanesOpen) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  CChildFrame* child = Open(app, Trace("options.usb"));
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(frame->OnCommand(kCmdBusUtilization));
  ASSERT_TRUE(frame->OnCommand(kCmdTrafficSummary));
  platform::PumpUiEvents();
  int sheets = 0;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    if (dynamic_cast<CDispOptionsPSheetEx*>(&d) != nullptr) ++sheets;
    d.ClickButton(platform::IDOK);
    return static_cast<int>(platform::IDOK);
  });
  frame->OnCommand(kCmdDisplayOptions);
  platform::Dialog::SetModalHandler(previous);
  platform::PumpUiEvents();
  EXPECT_EQ(sheets, 1);
  EXPECT_TRUE(Shown(child->GetBusUtilizationPane()));
  EXPECT_TRUE(Shown(child->GetTrafficSummaryPane()));
}

std::int32_t GraphLayoutLength(const std::string& path) {
  TraceFileHeader header;
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(header.Data()), TraceFileHeader::kSize);
  return header.GetSection(TraceSection::kGraphLayout).length;
}

// An area the user hid stays hidden when the trace opens again: the trace
// file keeps the arrangement.
TEST_F(TraceWindowPanesTest, TheGraphsArrangementStaysWithTheTrace) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  const std::string trace = Trace("layout.usb");
  ASSERT_EQ(GraphLayoutLength(trace), 0);
  CChildFrame* child = Open(app, trace);
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(frame->OnCommand(kCmdBusUtilization));
  platform::PumpUiEvents();
  auto* bar = dynamic_cast<CBUBar*>(child->GetBusUtilizationPane()->widget());
  ASSERT_NE(bar, nullptr);
  // "Bus usage", the last area, hidden through its item of "Graph areas".
  const auto& areas = bar->Frame()->Model().Areas();
  ASSERT_FALSE(areas.empty());
  ASSERT_EQ(areas.back()->GetTitle(), "Bus usage");
  ASSERT_TRUE(areas.back()->visible);
  bar->Frame()->RunCommand(kCmdFirstAreaToggle + static_cast<std::uint32_t>(areas.size()) - 1);
  std::vector<bool> arranged;
  for (const auto& area : areas) arranged.push_back(area->visible);
  ASSERT_FALSE(arranged.back());
  frame->OnCommand(kCmdFileClose);
  for (int i = 0; i < 5; ++i) platform::PumpUiEvents();
  ASSERT_TRUE(frame->ChildFrames().empty());
  EXPECT_GT(GraphLayoutLength(trace), 0);

  child = Open(app, trace);
  ASSERT_NE(child, nullptr);
  if (!Shown(child->GetBusUtilizationPane())) frame->OnCommand(kCmdBusUtilization);
  platform::PumpUiEvents();
  bar = dynamic_cast<CBUBar*>(child->GetBusUtilizationPane()->widget());
  ASSERT_NE(bar, nullptr);
  std::vector<bool> reopened;
  for (const auto& area : bar->Frame()->Model().Areas()) reopened.push_back(area->visible);
  EXPECT_EQ(reopened, arranged);
}

// An arrangement that cannot be written as the window closes (the file-size
// limit stands in for a full disk) is reported; the window closes all the
// same and the file stays as it was.
TEST_F(TraceWindowPanesTest, AnArrangementThatCannotBeWrittenIsReportedAndTheWindowCloses) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  const std::string trace = Trace("fulldisk.usb");
  CChildFrame* child = Open(app, trace);
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(frame->OnCommand(kCmdBusUtilization));
  platform::PumpUiEvents();
  auto* bar = dynamic_cast<CBUBar*>(child->GetBusUtilizationPane()->widget());
  ASSERT_NE(bar, nullptr);
  bar->Frame()->RunCommand(kCmdFirstAreaToggle);
  const std::uintmax_t size = std::filesystem::file_size(trace);
  platform::RecordingMessageBoxes boxes;
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit limited = old;
  limited.rlim_cur = size;
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  frame->OnCommand(kCmdFileClose);
  for (int i = 0; i < 5; ++i) platform::PumpUiEvents();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_TRUE(frame->ChildFrames().empty());
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].icon(), static_cast<unsigned>(platform::MB_ICONWARNING)) << boxes.Texts()[0];
  EXPECT_EQ(std::filesystem::file_size(trace), size);
  EXPECT_EQ(GraphLayoutLength(trace), 0);
}

// "Zoom to Trace View" in a graph area's menu shows the packets of the
// rows the trace view shows; it is grey in full screen.
TEST_F(TraceWindowPanesTest, ZoomToTraceViewShowsTheViewsRowsInTheArea) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->resize(1000, 700);
  frame->show();
  std::string text;
  for (int i = 0; i < 200; ++i) text += "SOF " + std::to_string(i + 1) + "\nIN 1 1\nDATA0 01 02\nACK\n";
  CChildFrame* child = Open(app, apptest::MakeTrace("zoomtoview.usb", text));
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(frame->OnCommand(kCmdBusUtilization));
  platform::PumpUiEvents();
  auto* bar = dynamic_cast<CBUBar*>(child->GetBusUtilizationPane()->widget());
  ASSERT_NE(bar, nullptr);
  CBUAreaWnd* area = bar->Frame()->AreaWindow(bar->Frame()->Model().Areas().back().get());
  ASSERT_NE(area, nullptr);
  const auto zoomItem = [&](QMenu& menu) -> QAction* {
    menu.clear();
    area->BuildAreaMenu(menu, true);
    for (QAction* a : menu.actions())
      if (a->data().toInt() == graphcmd::kZoomToTraceView) return a;
    return nullptr;
  };
  QMenu menu;
  QAction* zoom = zoomItem(menu);
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(zoom->text().toStdString(), "Zoom to Trace View");
  ASSERT_TRUE(zoom->isEnabled());
  double before = 0, beforeEnd = 0;
  area->Area().GetVisibleXRange(before, beforeEnd);
  ASSERT_TRUE(area->RunCommand(graphcmd::kZoomToTraceView));
  double from = 0, to = 0;
  area->Area().GetVisibleXRange(from, to);
  // The view shows the first rows of the 800 packets: a narrower range
  // from the start of the trace.
  EXPECT_LT(to - from, (beforeEnd - before) / 2);
  EXPECT_LE(from, before + (beforeEnd - before) / 100);

  bar->Frame()->RunCommand(graphcmd::kFullScreen);
  zoom = zoomItem(menu);
  ASSERT_NE(zoom, nullptr);
  EXPECT_FALSE(zoom->isEnabled());
  bar->Frame()->RunCommand(graphcmd::kFullScreen);
}

// The tick labels of the time axis stand apart after "Zoom to Trace View"
// on areas whose X axis runs downwards (full screen, so that the labels
// have room above the axis title at the bottom of their column): each label
// is a run of ink of its own along the axis, none two labels written into
// one ("1,0001,500").
TEST_F(TraceWindowPanesTest, ZoomedVerticalAreasKeepTheirTimeLabelsApart) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->resize(1000, 700);
  frame->show();
  std::string text;
  for (int i = 0; i < 40; ++i) text += "gap 900us\nSOF " + std::to_string(i + 1) + "\nIN 1 1\nDATA0 01 02\nACK\n";
  CChildFrame* child = Open(app, apptest::MakeTrace("vertical.usb", text));
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(frame->OnCommand(kCmdBusUtilization));
  platform::PumpUiEvents();
  auto* bar = dynamic_cast<CBUBar*>(child->GetBusUtilizationPane()->widget());
  ASSERT_NE(bar, nullptr);
  bar->Frame()->RunCommand(graphcmd::kToggleOrientation);
  bar->Frame()->RunCommand(graphcmd::kFullScreen);
  int checked = 0;
  for (const auto& a : bar->Frame()->Model().Areas()) {
    CBUAreaWnd* area = bar->Frame()->AreaWindow(a.get());
    if (area == nullptr || area->isHidden() || a->Graphs().empty()) continue;
    ASSERT_FALSE(a->xHorizontal);
    ASSERT_TRUE(area->RunCommand(graphcmd::kZoomToTraceView));
    for (int i = 0; i < 3; ++i) platform::PumpUiEvents();
    const QImage image = area->grab().toImage();
    platform::MemoryDc dc(10, 10);
    dc.SelectFont(bar->Frame()->Look().axisFont);
    // At most one label of up to five characters ("1,850") per run.
    const int widest = dc.GetTextExtent("0,000").cx + 2;
    // The labels' column left of the frame, along the plot above the axis
    // title at its bottom; runs of inked rows: the characters of one label
    // lie a few rows apart, labels at least the room the ticks give them
    // (8 pixels).
    const QRect plot = area->PlotRect();
    int titleLength = 0;
    for (const UnitScale& unit : a->xType->GetUnits())
      titleLength = std::max(titleLength, dc.GetTextExtent(a->xType->GetName() + " (" + unit.unit + ")").cx);
    const int titleTop = plot.bottom() + 1 - titleLength;
    std::vector<std::pair<int, int>> runs;  // first and last inked row
    for (int y = plot.top(); y < titleTop; ++y) {
      bool ink = false;
      for (int x = 0; x < plot.left() - 3 && !ink; ++x) ink = qGray(image.pixel(x, y)) < 128;
      if (!ink) continue;
      if (!runs.empty() && runs.back().second >= y - 5) runs.back().second = y;
      else runs.push_back({y, y});
    }
    ASSERT_GE(runs.size(), 2u);
    for (const auto& run : runs)
      EXPECT_LE(run.second - run.first + 1, widest) << "rows " << run.first << "-" << run.second;
    ++checked;
  }
  EXPECT_GE(checked, 2);
  bar->Frame()->RunCommand(graphcmd::kFullScreen);
}

}  // namespace
