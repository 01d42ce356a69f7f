// The Bus Utilization pane of a trace window, opened as its toolbar button
// (or Display Options > Analysis Tools) opens it, over traces whose frames
// close the bus-usage windows: a high-speed trace with 125 us microframes
// (the sample trace) and a full-speed one with 1 ms frames. Each graph the
// pane shows holds the samples "tracetool graphs" lists for the trace, and
// every sample lands in the picture the pane paints. Its "Save graph"
// writes the picture the chosen name asks for.
#include <cstdlib>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <QFontMetrics>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "controls/CCoreDockingControlBar.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CommandIds.h"
#include "graphs/CBUGraphManager.h"
#include "graphs/CBUView.h"
#include "graphs/CCoverageMap.h"
#include "graphs/GraphIds.h"
#include "graphs/draw/CBUFrameWnd.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "reports/CTraceReportFrame.h"
#include "tools/tracetool/GraphsCommand.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "traceview/CChildFrame.h"

namespace {

using SampleLines = std::vector<std::string>;

// "tracetool graphs": the sample lines of each graph, by area and graph.
std::map<std::string, SampleLines> ToolSamples(const std::string& trace) {
  std::ostringstream out, err;
  EXPECT_EQ(RunGraphsCommand({trace}, out, err), 0) << err.str();
  std::map<std::string, SampleLines> graphs;
  std::istringstream in(out.str());
  SampleLines* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("graph\t", 0) == 0) {
      std::istringstream fields(line.substr(6));
      std::string area, name;
      std::getline(fields, area, '\t');
      std::getline(fields, name, '\t');
      current = &graphs[area + "/" + name];
    } else if (current != nullptr) {
      current->push_back(line);
    }
  }
  return graphs;
}

std::string Fixed(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", v);
  return text;
}

// A high-speed trace of microframes (the sample) and a full-speed one
// whose frames are 1 ms apart, each with an IN of 64 bytes from device 3
// and an OUT of 8 bytes to device 4 (so the pane has a per-device area).
std::string SampleText() {
  std::ifstream in(std::string(ANALYZER_SOURCE_DIR) + "/data/samples/sample.txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string FullSpeedFrames() {
  std::string in, out;
  for (int i = 0; i < 64; ++i) in += " 5A";
  for (int i = 0; i < 8; ++i) out += " 11";
  std::string text = "speed fs\n";
  for (int frame = 1; frame <= 12; ++frame) {
    const std::string data = frame % 2 == 1 ? "DATA0" : "DATA1";
    text += "SOF " + std::to_string(frame) + "\nIN 3 1\n" + data + in + "\nACK\nOUT 4 2\n" + data + out +
            "\nACK\ngap 933us\n";
  }
  return text;
}

struct Frames {
  const char* name;
  std::string (*text)();
};
void PrintTo(const Frames& frames, std::ostream* out) { *out << frames.name; }

// The trace opened in the program, its Bus Utilization pane opened by its
// command: the pane's graph frame, null when it did not show.
CBUFrameWnd* OpenBusUtilizationPane(apptest::TestAnalyzerApp& app, const std::string& trace) {
  if (!app.InitInstance()) return nullptr;
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  if (app.OpenDocumentFile(trace) == nullptr) return nullptr;
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  if (child == nullptr) return nullptr;
  apptest::SettleChildFrame(child);
  EXPECT_TRUE(frame->OnCommand(kCmdBusUtilization));
  apptest::SettleChildFrame(child);
  if (!child->GetBusUtilizationPane()->isVisible()) return nullptr;
  QWidget* content = child->GetBusUtilizationPane()->widget();
  auto* bar = dynamic_cast<CBUBar*>(content);
  if (bar == nullptr && content != nullptr) bar = content->findChild<CBUBar*>();
  return bar != nullptr && bar->isVisible() ? bar->Frame() : nullptr;
}

class BusUtilizationPaneTest : public apptest::ProgramSettingsTest, public ::testing::WithParamInterface<Frames> {};
class GraphSaveTest : public apptest::ProgramSettingsTest {};

TEST_P(BusUtilizationPaneTest, ThePaneDrawsEverySampleTheToolLists) {
  const std::string trace = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/frames.usb";
  std::string error;
  ASSERT_TRUE(WriteUsbSynthTrace(GetParam().text(), trace, 0, &error)) << error;
  const std::map<std::string, SampleLines> tool = ToolSamples(trace);

  apptest::TestAnalyzerApp app;
  CBUFrameWnd* pane = OpenBusUtilizationPane(app, trace);
  ASSERT_NE(pane, nullptr);

  int busUsageSamples = 0, deviceGraphs = 0;
  for (const auto& area : pane->Model().Areas()) {
    CBUAreaWnd* window = pane->AreaWindow(area.get());
    if (window == nullptr || !window->isVisible()) continue;
    const QRect plot = window->PlotRect();
    const PlotMapping mapping = area->MakePlotMapping(plot.left(), plot.top(), plot.right() + 1, plot.bottom() + 1);
    ASSERT_TRUE(mapping.xHorizontal && mapping.xScale == 0);  // a linear time axis, left to right
    double xMin = 0, xMax = 0;
    area->GetVisibleXRange(xMin, xMax);
    ASSERT_LT(xMin, xMax);
    for (const auto& graph : area->Graphs()) {
      const std::string key = area->GetTitle() + "/" + graph->name;
      SampleLines shown;
      const CCoverageMap* raster = area->GetRaster(*graph, mapping);
      for (std::int64_t n = 0; n < graph->GetSampleCount(); ++n) {
        SampleExtent e;
        graph->GetExtent(n, e);
        shown.push_back(std::to_string(e.item) + "\t" + Fixed(e.x) + "\t" + Fixed(e.width) + "\t" + Fixed(e.y) + "\t" +
                        std::to_string(static_cast<int>(e.key)));
        // The sample lies in the visible range and its column of the
        // picture is painted (in its legend colour for multicoloured bars).
        EXPECT_GE(e.x, xMin) << key << " sample " << n;
        EXPECT_LE(e.x + e.width, xMax) << key << " sample " << n;
        const CKeyCoverage* columns =
            raster != nullptr ? raster->Find(graph->style == kStyleBarsMultiColor ? e.key : 0) : nullptr;
        const int column = static_cast<int>((e.x - xMin) * mapping.Columns() / (xMax - xMin));
        bool drawn = false;
        for (int c = std::max(column - 1, 0); columns != nullptr && c <= column + 1 && c < columns->ColumnCount(); ++c)
          drawn = drawn || columns->Column(c).HasItemRange();
        EXPECT_TRUE(drawn) << key << " sample " << n;
      }
      ASSERT_EQ(tool.count(key), 1u) << key;
      EXPECT_EQ(shown, tool.at(key)) << key;
      if (area->GetTitle() == "Bus usage") busUsageSamples += static_cast<int>(shown.size());
      if (area->GetTitle().rfind("Bus usage by device", 0) == 0) ++deviceGraphs;
    }
  }
  // The frames closed bus-usage windows: the graph is not blank; each
  // device has its own line.
  EXPECT_GT(busUsageSamples, 5);
  EXPECT_GE(deviceGraphs, 2);
}

// The pane as it first opens in a trace window: it takes four fifths of
// the window's height, its three areas share that room equally, and each
// plot is tall enough for a Y scale (several label lines). Floated, its
// window names the trace; docked again, the caption alone.
class BusUtilizationPaneLookTest : public apptest::ProgramSettingsTest {
 protected:
  CChildFrame* OpenSample(bool withGraphs = true) {
    const std::string trace = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/look.usb";
    std::string error;
    EXPECT_TRUE(WriteUsbSynthTrace(SampleText(), trace, 0, &error)) << error;
    app_ = std::make_unique<apptest::TestAnalyzerApp>();
    EXPECT_TRUE(app_->InitInstance());
    CUsbMainFrame* frame = app_->Frame();
    if (frame == nullptr) return nullptr;
    frame->resize(1280, 1024);
    frame->show();
    if (app_->OpenDocumentFile(trace) == nullptr) return nullptr;
    auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
    if (child == nullptr) return nullptr;
    apptest::SettleChildFrame(child);
    if (!withGraphs) return child;
    EXPECT_TRUE(frame->OnCommand(kCmdBusUtilization));
    apptest::SettleChildFrame(child);
    return child;
  }
  void TearDown() override {
    app_.reset();
    apptest::ProgramSettingsTest::TearDown();
  }
  std::unique_ptr<apptest::TestAnalyzerApp> app_;
};

TEST_F(BusUtilizationPaneLookTest, ThePaneTakesFourFifthsOfTheWindowAndItsAreasShareIt) {
  CChildFrame* child = OpenSample();
  ASSERT_NE(child, nullptr);
  CCoreDockingControlBar* pane = child->GetBusUtilizationPane();
  ASSERT_TRUE(pane->isVisible());
  EXPECT_GE(pane->height(), child->height() * 3 / 4) << "window " << child->height();
  auto* bar = dynamic_cast<CBUBar*>(pane->widget());
  ASSERT_NE(bar, nullptr);
  std::vector<CBUAreaWnd*> shown;
  for (const auto& area : bar->Frame()->Model().Areas()) {
    CBUAreaWnd* window = bar->Frame()->AreaWindow(area.get());
    if (window != nullptr && window->isVisible()) shown.push_back(window);
  }
  ASSERT_EQ(shown.size(), 3u);
  for (CBUAreaWnd* window : shown) {
    EXPECT_LE(std::abs(window->height() - shown.front()->height()), 2) << window->Area().GetTitle();
    EXPECT_GE(window->PlotRect().height(), 4 * QFontMetrics(window->font()).height()) << window->Area().GetTitle();
  }
}

// The graphs open at their own four fifths of the window, whatever height
// the other pane of the bottom row had when the user closed it.
TEST_F(BusUtilizationPaneLookTest, ThePaneTakesItsOwnRoomWhateverTheRowsOtherPaneHad) {
  CChildFrame* child = OpenSample(false);
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(app_->Frame()->OnCommand(kCmdTrafficSummary));
  apptest::SettleChildFrame(child);
  child->resizeDocks({child->GetTrafficSummaryPane()}, {250}, Qt::Vertical);
  apptest::SettleChildFrame(child);
  EXPECT_TRUE(app_->Frame()->OnCommand(kCmdTrafficSummary));
  apptest::SettleChildFrame(child);
  ASSERT_FALSE(child->GetTrafficSummaryPane()->isVisible());
  EXPECT_TRUE(app_->Frame()->OnCommand(kCmdBusUtilization));
  apptest::SettleChildFrame(child);
  CCoreDockingControlBar* pane = child->GetBusUtilizationPane();
  ASSERT_TRUE(pane->isVisible());
  EXPECT_GE(pane->height(), child->height() * 3 / 4) << "window " << child->height();
  auto* bar = dynamic_cast<CBUBar*>(pane->widget());
  ASSERT_NE(bar, nullptr);
  for (const auto& area : bar->Frame()->Model().Areas()) {
    CBUAreaWnd* window = bar->Frame()->AreaWindow(area.get());
    if (window == nullptr || !window->isVisible()) continue;
    EXPECT_GE(window->PlotRect().height(), 4 * QFontMetrics(window->font()).height()) << area->GetTitle();
  }
}

// A pane the user made lower opens again at the height it was closed at:
// in the same window, and in the next window of the trace.
TEST_F(BusUtilizationPaneLookTest, ThePaneOpensAgainAtTheHeightItWasClosedAt) {
  CChildFrame* child = OpenSample();
  ASSERT_NE(child, nullptr);
  child->resizeDocks({child->GetBusUtilizationPane()}, {300}, Qt::Vertical);
  apptest::SettleChildFrame(child);
  const int closedAt = child->GetBusUtilizationPane()->height();
  ASSERT_LT(closedAt, child->height() / 2);
  for (int reopened = 0; reopened < 2; ++reopened) {
    EXPECT_TRUE(app_->Frame()->OnCommand(kCmdBusUtilization));  // closes
    apptest::SettleChildFrame(child);
    ASSERT_FALSE(child->GetBusUtilizationPane()->isVisible());
    if (reopened == 1) {
      // The window goes; the trace opens in a new one.
      app_->CloseAllDocuments(true);
      platform::PumpUiEvents();
      ASSERT_NE(app_->OpenDocumentFile(std::string(std::getenv("XDG_RUNTIME_DIR")) + "/look.usb"), nullptr);
      child = dynamic_cast<CChildFrame*>(app_->Frame()->MDIGetActive());
      ASSERT_NE(child, nullptr);
      apptest::SettleChildFrame(child);
    }
    EXPECT_TRUE(app_->Frame()->OnCommand(kCmdBusUtilization));
    apptest::SettleChildFrame(child);
    ASSERT_TRUE(child->GetBusUtilizationPane()->isVisible());
    EXPECT_LE(std::abs(child->GetBusUtilizationPane()->height() - closedAt), 4)
        << (reopened == 0 ? "same window: " : "next window: ") << child->GetBusUtilizationPane()->height()
        << " closed at " << closedAt;
  }
}

// With the graphs open, the Traffic Summary docks beside them with half
// the row, and its table (and then the Error Summary's, which shows alone)
// shows every text whole on one line: a column keeps at least its widest
// text, and the list scrolls sideways where the pane is narrower.
TEST_F(BusUtilizationPaneLookTest, BesideTheGraphsTheSummaryTablesShowTheirTextsWhole) {
  CChildFrame* child = OpenSample();
  ASSERT_NE(child, nullptr);
  std::vector<std::string> tables, cut;
  for (std::uint32_t id : {kCmdTrafficSummary, kCmdErrorSummary}) {
    EXPECT_TRUE(app_->Frame()->OnCommand(id));
    apptest::SettleChildFrame(child);
    CCoreDockingControlBar* graphs = child->GetBusUtilizationPane();
    CCoreDockingControlBar* summary = child->GetTrafficSummaryPane();
    ASSERT_TRUE(graphs->isVisible());
    ASSERT_TRUE(summary->isVisible());
    EXPECT_LE(std::abs(graphs->width() - summary->width()), 10) << graphs->width() << " and " << summary->width();
    auto* report = dynamic_cast<CTraceReportFrame*>(summary->widget());
    ASSERT_NE(report, nullptr);
    for (int v = 0; v < report->Tables()->GetVisibleCount(); ++v) {
      CReportTableView* view = report->Tables()->View(v);
      QTableWidget* list = view->List();
      if (!list->isVisible()) continue;
      tables.push_back(view->GetTitle());
      for (int r = 0; r < list->rowCount(); ++r) {
        for (int c = 0; c < list->columnCount(); ++c) {
          const QTableWidgetItem* item = list->item(r, c);
          if (item == nullptr) continue;
          const int need = QFontMetrics(item->font()).horizontalAdvance(item->text()) + 6;
          if (need > list->columnWidth(c) || list->wordWrap())
            cut.push_back(view->GetTitle() + ": " + item->text().toStdString() + " in " +
                          std::to_string(list->columnWidth(c)));
        }
      }
    }
  }
  EXPECT_EQ(tables.size(), 2u) << ::testing::PrintToString(tables);
  EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
}

TEST_F(BusUtilizationPaneLookTest, TheFloatingPaneNamesItsTrace) {
  CChildFrame* child = OpenSample();
  ASSERT_NE(child, nullptr);
  CCoreDockingControlBar* pane = child->GetBusUtilizationPane();
  EXPECT_EQ(pane->windowTitle().toStdString(), "Bus Utilization");
  pane->setFloating(true);
  EXPECT_EQ(pane->windowTitle().toStdString(), "Bus Utilization - [look.usb]");
  pane->setFloating(false);
  EXPECT_EQ(pane->windowTitle().toStdString(), "Bus Utilization");
}

// "View settings" and "Graph areas" drop their menus under their own
// buttons, which stay pressed while the menu is open.
TEST_F(BusUtilizationPaneLookTest, TheDropDownMenusOpenUnderTheirPressedButtons) {
  CChildFrame* child = OpenSample();
  ASSERT_NE(child, nullptr);
  auto* bar = dynamic_cast<CBUBar*>(child->GetBusUtilizationPane()->widget());
  ASSERT_NE(bar, nullptr);
  CBUFrameWnd* graphs = bar->Frame();
  for (int id : {graphcmd::kViewSettings, graphcmd::kGraphAreas}) {
    SCOPED_TRACE(id);
    QAction* action = graphs->Action(id);
    QWidget* button = action != nullptr ? graphs->ToolBar()->widgetForAction(action) : nullptr;
    ASSERT_TRUE(button != nullptr && button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu, id == graphcmd::kViewSettings ? graphs->ViewSettingsMenu() : graphs->GraphAreasMenu());
    const QPoint corner = button->mapToGlobal(QPoint(0, button->height()));
    EXPECT_EQ(menu->geometry().topLeft(), corner) << "button at " << corner.x() << "," << corner.y();
    EXPECT_TRUE(action->isChecked());
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(action->isChecked());
  }
}

// A pane the user sized keeps that size when it is closed and opened again
// and when the trace opens again (the stored layout): four fifths is only
// where it first docks.
TEST_F(BusUtilizationPaneLookTest, APaneTheUserSizedKeepsItsSize) {
  CChildFrame* child = OpenSample();
  ASSERT_NE(child, nullptr);
  child->resizeDocks({child->GetBusUtilizationPane()}, {250}, Qt::Vertical);
  apptest::SettleChildFrame(child);
  ASSERT_EQ(child->GetBusUtilizationPane()->height(), 250);
  for (int i = 0; i < 2; ++i) {
    app_->Frame()->OnCommand(kCmdBusUtilization);
    apptest::SettleChildFrame(child);
  }
  EXPECT_EQ(child->GetBusUtilizationPane()->height(), 250) << "closed and opened";
  const std::string path = child->GetAnalyzerDoc()->GetPathName();
  child->GetAnalyzerDoc()->OnCloseDocument();
  platform::PumpUiEvents();
  ASSERT_NE(app_->OpenDocumentFile(path), nullptr);
  auto* again = dynamic_cast<CChildFrame*>(app_->Frame()->MDIGetActive());
  ASSERT_NE(again, nullptr);
  apptest::SettleChildFrame(again);
  ASSERT_TRUE(again->GetBusUtilizationPane()->isVisible());
  EXPECT_EQ(again->GetBusUtilizationPane()->height(), 250) << "the trace opened again";
}

// A marker set, changed or removed in the trace shows at once in every
// area of its window's graphs.
TEST_F(BusUtilizationPaneLookTest, TheGraphsFollowTheTracesMarkers) {
  CChildFrame* child = OpenSample();
  ASSERT_NE(child, nullptr);
  auto* bar = dynamic_cast<CBUBar*>(child->GetBusUtilizationPane()->widget());
  ASSERT_NE(bar, nullptr);
  CAnalyzerDoc* document = child->GetAnalyzerDoc();
  const LevelItemId packet = MakeItemId(0, 20);
  auto namesShown = [&] {
    std::vector<std::string> names;
    for (const auto& area : bar->Frame()->Model().Areas()) {
      if (!area->visible) continue;
      std::string found = "-";
      for (const GraphMarker& m : area->Markers().Markers())
        if (m.item == static_cast<std::int32_t>(packet)) found = m.name;
      names.push_back(found);
    }
    return names;
  };
  ASSERT_EQ(namesShown(), std::vector<std::string>(3, "-"));
  document->AddMarker(packet, "look here", -1);
  EXPECT_EQ(namesShown(), std::vector<std::string>(3, "look here"));
  document->AddMarker(packet, "and here", -1);
  EXPECT_EQ(namesShown(), std::vector<std::string>(3, "and here"));
  document->RemoveMarker(packet);
  EXPECT_EQ(namesShown(), std::vector<std::string>(3, "-"));
}

INSTANTIATE_TEST_SUITE_P(Traces, BusUtilizationPaneTest,
                         ::testing::Values(Frames{"Microframes", &SampleText}, Frames{"FullSpeedFrames", &FullSpeedFrames}),
                         [](const ::testing::TestParamInfo<Frames>& info) { return std::string(info.param.name); });

// The pane's "Save graph": the dialog names what each choice writes, and a
// vector picture is written only for a name ending in ".svg" as written;
// any other name, ".SVG" too, gets the bitmap. Saved where no file can be
// made, the box names the failed call under the title "Error", then the
// file and why.
TEST_F(GraphSaveTest, TheSaveFilterNamesWhatIsWrittenAndTheExtensionChoosesTheWriter) {
  const std::string folder = std::getenv("XDG_RUNTIME_DIR");
  const std::string trace = folder + "/saved-graph.usb";
  std::string error;
  ASSERT_TRUE(WriteUsbSynthTrace(FullSpeedFrames(), trace, 0, &error)) << error;
  apptest::TestAnalyzerApp app;
  CBUFrameWnd* pane = OpenBusUtilizationPane(app, trace);
  ASSERT_NE(pane, nullptr);
  QAction* save = pane->findChild<QAction*>(QString::number(graphcmd::kSaveGraph));
  ASSERT_NE(save, nullptr);

  std::string filter;
  auto saveAs = [&](const std::string& name) {
    auto previous = platform::SetFileDialogHandler([&](platform::FileDialogRequest& r) {
      filter = r.filter;
      return std::vector<std::string>{folder + "/" + name};
    });
    save->trigger();
    platform::SetFileDialogHandler(std::move(previous));
    return apptest::ReadFile(folder + "/" + name).substr(0, 5);
  };
  EXPECT_EQ(saveAs("graph.svg"), "<?xml");
  EXPECT_EQ(filter, "Bitmap Format (*.bmp)|*.bmp|Scalable Vector Graphics Format (*.svg)|*.svg||");
  EXPECT_EQ(saveAs("graph.SVG").substr(0, 2), "BM");
  EXPECT_EQ(saveAs("graph.bmp").substr(0, 2), "BM");

  for (const std::string name : {"graph.bmp", "graph.svg"}) {
    platform::RecordingMessageBoxes boxes;
    EXPECT_EQ(saveAs("no-such-folder/" + name), "") << name;
    ASSERT_EQ(boxes.Shown().size(), 1u) << name;
    EXPECT_EQ(boxes.Shown()[0].caption, "Error");
    EXPECT_EQ(boxes.Shown()[0].text, std::string(name == "graph.bmp" ? "CreateFile" : "CreateEnhMetaFile") + "\n\n" +
                                         folder + "/no-such-folder/" + name +
                                         " was not found. (No such file or directory)");
  }
}

}  // namespace
