// The graph frame's windows: the area set-up dialogs, the view options and
// the fonts they keep in the profile, the status line, "Go to", the ruler
// in every area and the strip that moves its back buffer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QHelpEvent>
#include <cmath>
#include <cstring>
#include <memory>
#include <tuple>

#include "graphs/CBUFrame.h"
#include "graphs/CBUGraph.h"
#include "graphs/GraphIds.h"
#include "graphs/draw/CBUFrameWnd.h"
#include "graphs/draw/GraphDialogs.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Messages.h"
#include "platform/core/WorkPulse.h"
#include "platform/core/Profile.h"
#include "platform/core/Text.h"
#include "platform/ui/Dc.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/QtSupport.h"

namespace {

// 16-byte samples: x, y; the item of a sample is its x.
class XYBuilder : public CBUGraphBuilder {
  PLATFORM_DECLARE_SERIAL(XYBuilder)

 public:
  int GetGraphId() const override { return 7; }
  int GetXValueTypeId() const override { return 1; }
  int GetYValueTypeId() const override { return 4; }
  std::string GetName() const override { return "Samples"; }
  std::string GetLevelName() const override { return "Packet"; }
  int GetSampleSize() const override { return 16; }
  std::uint32_t GetSupportedStyles() const override {
    return kStyleMaskBarsMultiColor | kStyleMaskBarsSingleColor | kStyleMaskLine;
  }
  void GetSampleExtent(const std::uint8_t* sample, SampleExtent& extent) const override {
    std::memcpy(&extent.x, sample, 8);
    std::memcpy(&extent.y, sample + 8, 8);
    extent.item = static_cast<std::int32_t>(extent.x);
  }
  LevelItemId MakeItemHandle(std::int32_t index) const override { return static_cast<LevelItemId>(1000 + index); }
};
PLATFORM_IMPLEMENT_SERIAL(XYBuilder, &CBUGraphBuilder::kSerialClass, 0)

// A kind of series with a settings page: a spin box editing its limit.
class LimitBuilder : public XYBuilder {
  PLATFORM_DECLARE_SERIAL(LimitBuilder)

 public:
  void CopyFrom(const CBUGraphBuilder& other) override {
    XYBuilder::CopyFrom(other);
    if (const auto* o = dynamic_cast<const LimitBuilder*>(&other)) limit = o->limit;
  }
  std::unique_ptr<CGraphBuilderPage> CreatePropertiesPage() const override;
  int limit = 0;
};
PLATFORM_IMPLEMENT_SERIAL(LimitBuilder, &XYBuilder::kSerialClass, 0)

class LimitPage : public CGraphBuilderPage {
 public:
  ~LimitPage() override { delete box; }
  void Create(QWidget* parent) override {
    box = new QSpinBox(parent);
    box->setRange(0, 100);
    QObject::connect(box, &QSpinBox::valueChanged, [this] {
      if (onChange) onChange();
    });
  }
  QWidget* GetPage() override { return box; }
  void LoadFrom(const CBUGraphBuilder& b) override { box->setValue(dynamic_cast<const LimitBuilder&>(b).limit); }
  void SaveTo(CBUGraphBuilder& b) override { dynamic_cast<LimitBuilder&>(b).limit = box->value(); }
  QSpinBox* box = nullptr;
};

std::unique_ptr<CGraphBuilderPage> LimitBuilder::CreatePropertiesPage() const { return std::make_unique<LimitPage>(); }

// Fills every graph it computes with y = 10 x for x = 0..99.
class Manager : public CBUGraphManager {
 public:
  int Start() override { return 1; }
  int Stop() override { return 1; }
  void ResetTime() override {}
  int LoadState(LayoutReader&) override { return 1; }
  void SaveState(LayoutWriter&) override {}
  int Compute(const GraphList& graphs, int) override {
    for (CBUGraph* g : graphs) {
      for (int i = 0; i < 100; ++i) {
        double v[2] = {static_cast<double>(i), 10.0 * i};
        std::uint8_t s[16];
        std::memcpy(s, v, 16);
        g->AddSamples(s, 1);
      }
      g->modified = 1;
    }
    return 1;
  }
  int BuildMarkers(CBUGraph& g, CGraphMarkerList& markers) override {
    if (markerItem != 0) markers.AddMarker({markerItem, g.GetBuilder()->GetGraphId(), 50.0, "Marked", 0xFF0000, 1});
    return 1;
  }
  std::int32_t markerItem = 0;  // a marker at x 50 on this item when not 0
  std::int64_t GetSampleCapacity(const CBUGraphBuilder&) override { return 1000; }
};

// Two areas on the same X axis, each with a producer graph, and their
// windows.
void AddTwoAreas(CBUFrameWnd& wnd) {
  CBUFrame& m = wnd.Model();
  for (auto [id, name, unit] : {std::tuple{1, "Time", "ns"}, std::tuple{4, "Percent", "%"}}) {
    auto type = std::make_unique<CGraphValueType>(id, name);
    type->AddUnit(1, unit);
    m.AddValueType(type);
  }
  std::unique_ptr<CBUGraphBuilder> b = std::make_unique<XYBuilder>();
  m.AddGraphBuilder(b);
  m.SetGraphManager(std::make_unique<Manager>());
  for (const char* name : {"First", "Second"}) {
    CBUView* area = m.AddGraphArea(std::make_unique<CBUView>(), true, 0);
    area->AddGraphById(7, name, 0x0000FF, kStyleLine, 1);
  }
  wnd.CreateAreaWindows();
}

// A frame of two areas and the template of new areas; shown offscreen.
struct Frame {
  // The application before the first window.
  bool app = (platform::EnsureQtApplication(), true);
  CBUFrameWnd wnd{59444, "GraphWindowTest"};
  Frame() {
    AddTwoAreas(wnd);
    wnd.resize(600, 500);
    wnd.show();
    wnd.BuildGraphs();
    QApplication::processEvents();
  }
  CBUAreaWnd* Area(int i) { return wnd.Splitter()->GetArea(i); }
};

// Runs the next dialog with the handler instead of a modal loop.
struct NextDialog {
  explicit NextDialog(std::function<int(platform::Dialog&)> h) { previous = platform::Dialog::SetModalHandler(std::move(h)); }
  ~NextDialog() { platform::Dialog::SetModalHandler(previous); }
  platform::Dialog::ModalHandler previous;
};

TEST(GraphSetupDialog, NewStylesAndWhatDeleteAndRestoreAllow) {
  Frame f;
  platform::RecordingMessageBoxes boxes;
  NextDialog next([](platform::Dialog& d) {
    auto& dlg = dynamic_cast<CBUGraphAreaSetupMulBuildersDlg&>(d);
    EXPECT_EQ(static_cast<platform::Dialog&>(dlg).TemplateId(), 2010u);
    // The producer graph: no Delete (the last row and not user-added), but
    // Restore defaults.
    EXPECT_EQ(dlg.List()->count(), 1);
    EXPECT_FALSE(dlg.GetDlgItem(CBUGraphAreaSetupNoBuildersDlg::kDelete)->isEnabled());
    EXPECT_TRUE(dlg.GetDlgItem(CBUGraphAreaSetupNoBuildersDlg::kRestore)->isEnabled());
    // New graphs: single-colour bars once the list has a graph.
    dlg.PressNew();
    EXPECT_EQ(dlg.Entries().back()->style, kStyleBarsSingleColor);
    EXPECT_EQ(dlg.Entries().back()->name, "New graph");
    EXPECT_TRUE(dlg.GetDlgItem(CBUGraphAreaSetupNoBuildersDlg::kDelete)->isEnabled());
    EXPECT_FALSE(dlg.GetDlgItem(CBUGraphAreaSetupNoBuildersDlg::kRestore)->isEnabled());
    EXPECT_EQ(dlg.TypeNames(), std::vector<std::string>{"Samples"});
    dlg.PressDelete();
    EXPECT_EQ(dlg.List()->count(), 1);
    EXPECT_EQ(dlg.List()->currentRow(), 0);
    return platform::IDCANCEL;
  });
  f.Area(0)->RunCommand(graphcmd::kProperties);
  EXPECT_EQ(f.wnd.Model().Areas()[0]->Graphs().size(), 1u);
  EXPECT_TRUE(boxes.Texts().empty());
}

// The series' settings page: loaded from the selected graph's builder (the
// same page stays for the same kind), a change marks the entry changed and
// Apply gives its graph a builder with the page's settings.
TEST(GraphSetupDialog, TheBuilderPageFollowsTheSelectedGraph) {
  platform::EnsureQtApplication();
  Manager manager;
  GraphOwnerList graphs;
  for (int limit : {3, 5}) {
    LimitBuilder b;
    b.limit = limit;
    graphs.push_back(std::make_unique<CBUGraph>(b, "L" + std::to_string(limit), 0x00FF00, kStyleLine, 1000, 1, 1));
  }
  int applied = 0;
  CBUGraphAreaSetupOneBuilderDlg dlg(graphs, &manager, graphs.front()->GetBuilder(), 0,
                                     [&applied](CBUGraphAreaSetupNoBuildersDlg&) { ++applied; });
  dlg.OnInitDialog();
  auto* page = dynamic_cast<LimitPage*>(dlg.BuilderPage());
  ASSERT_TRUE(page);
  EXPECT_FALSE(dlg.GetDlgItem(CBUGraphAreaSetupNoBuildersDlg::kPageGroup)->isHidden());
  EXPECT_EQ(page->box->value(), 3);
  EXPECT_FALSE(dlg.IsModified());
  dlg.SelectRow(1);
  EXPECT_EQ(dlg.BuilderPage(), page);
  EXPECT_EQ(page->box->value(), 5);
  EXPECT_FALSE(dlg.IsModified());
  page->box->setValue(9);
  EXPECT_TRUE(dlg.IsModified());
  EXPECT_EQ(dlg.Entries()[1]->state, GraphEntry::kChanged);
  EXPECT_EQ(dlg.Entries()[0]->state, GraphEntry::kUnchanged);
  dlg.PressApply();
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(dynamic_cast<LimitBuilder*>(graphs[1]->GetBuilder())->limit, 9);
  EXPECT_EQ(dynamic_cast<LimitBuilder*>(graphs[0]->GetBuilder())->limit, 3);

  // A kind without a page hides the group.
  GraphOwnerList plain;
  plain.push_back(std::make_unique<CBUGraph>(XYBuilder(), "P", 0x00FF00, kStyleLine, 1000, 1, 1));
  CBUGraphAreaSetupOneBuilderDlg none(plain, &manager, plain.front()->GetBuilder(), 0, nullptr);
  none.OnInitDialog();
  EXPECT_EQ(none.BuilderPage(), nullptr);
  EXPECT_TRUE(none.GetDlgItem(CBUGraphAreaSetupNoBuildersDlg::kPageGroup)->isHidden());
}

TEST(GraphSetupDialog, UncheckingEveryGraphIsRefusedAndRenamingKeepsTheRow) {
  Frame f;
  CBUView& area = *f.wnd.Model().Areas()[0];
  area.AddGraphById(7, "Extra", 0x00FF00, kStyleLine, 1);
  platform::RecordingMessageBoxes boxes;
  NextDialog next([&](platform::Dialog& d) {
    auto& dlg = dynamic_cast<CBUGraphAreaSetupNoBuildersDlg&>(d);
    dlg.CheckRow(0, false);
    dlg.CheckRow(1, false);
    dlg.OnOK();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Please select at least on graph to display"});
    EXPECT_EQ(area.Graphs()[0]->shown, 1);  // nothing applied
    // Renaming the second row keeps its check box and its selection.
    dlg.CheckRow(1, true);
    dlg.SelectRow(1);
    dlg.SetTitleText("Renamed");
    EXPECT_EQ(dlg.List()->item(1)->text().toStdString(), "Renamed");
    EXPECT_EQ(dlg.List()->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(dlg.List()->currentRow(), 1);
    // Apply, then Cancel: what was applied stays.
    dlg.PressApply();
    return platform::IDCANCEL;
  });
  f.Area(0)->RunCommand(graphcmd::kProperties);
  ASSERT_EQ(area.Graphs().size(), 2u);
  EXPECT_EQ(area.Graphs()[1]->name, "Renamed");
  EXPECT_EQ(area.Graphs()[0]->shown, 0);
  EXPECT_EQ(area.GetTitle(), "Renamed");
}

TEST(GraphSetupDialog, ANewAreaTakesLaterApplies) {
  Frame f;
  const std::size_t before = f.wnd.Model().Areas().size();
  ASSERT_NE(f.wnd.Action(graphcmd::kStopStatistics + 1), nullptr);  // "New..."
  EXPECT_EQ(f.wnd.Action(graphcmd::kStopStatistics + 1)->text().toStdString(), "New...");
  NextDialog next([&](platform::Dialog& d) {
    auto& dlg = dynamic_cast<CBUGraphAreaSetupMulBuildersDlg&>(d);
    // The first graph of an empty area: multi-colour bars.
    dlg.PressNew();
    EXPECT_EQ(dlg.Entries().back()->style, kStyleBarsMultiColor);
    dlg.SetTitleText("Made");
    dlg.PressApply();
    EXPECT_EQ(f.wnd.Model().Areas().size(), before + 1);
    dlg.SetTitleText("Made again");
    dlg.PressApply();
    return platform::IDCANCEL;
  });
  f.wnd.RunCommand(graphcmd::kStopStatistics + 1);
  ASSERT_EQ(f.wnd.Model().Areas().size(), before + 1);
  CBUView& made = *f.wnd.Model().Areas().back();
  EXPECT_EQ(made.areaId, -1);
  ASSERT_EQ(made.Graphs().size(), 1u);
  EXPECT_EQ(made.Graphs()[0]->name, "Made again");
  EXPECT_EQ(made.Graphs()[0]->GetSampleCount(), 100);
  // Only such an area can be removed, after the question.
  platform::RecordingMessageBoxes boxes;
  boxes.QueueAnswer(platform::IDYES);
  f.Area(0)->RunCommand(graphcmd::kRemoveArea);
  EXPECT_TRUE(boxes.Texts().empty());
  f.wnd.AreaWindow(&made)->RunCommand(graphcmd::kRemoveArea);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Are you sure that you want to permanently remove graph area?"});
  EXPECT_EQ(f.wnd.Model().Areas().size(), before);
  QApplication::processEvents();
}

TEST(GraphSetupDialog, DeletingTheNearestSamplesGraphLeavesNothingToGoTo) {
  Frame f;
  std::vector<std::int32_t> shown;
  f.wnd.goToItem = [&shown](std::int32_t item) { shown.push_back(item); };
  CBUAreaWnd* a = f.Area(0);
  CBUView& area = a->Area();
  {
    NextDialog next([](platform::Dialog& d) {
      auto& dlg = dynamic_cast<CBUGraphAreaSetupMulBuildersDlg&>(d);
      dlg.PressNew();
      dlg.OnOK();
      return platform::IDOK;
    });
    a->RunCommand(graphcmd::kProperties);
  }
  ASSERT_EQ(area.Graphs().size(), 2u);
  // Only the user-added graph has samples: it holds the nearest sample.
  area.Graphs()[0]->Reset(nullptr, 0);
  a->repaint();
  a->ShowStatusAt(a->PlotRect().center());
  ASSERT_TRUE(a->Nearest().found);
  ASSERT_EQ(a->Nearest().graph, area.Graphs()[1].get());
  {
    NextDialog next([](platform::Dialog& d) {
      auto& dlg = dynamic_cast<CBUGraphAreaSetupMulBuildersDlg&>(d);
      dlg.SelectRow(1);
      dlg.PressDelete();
      dlg.OnOK();
      return platform::IDOK;
    });
    a->RunCommand(graphcmd::kProperties);
  }
  ASSERT_EQ(area.Graphs().size(), 1u);
  // The deleted graph is no longer the target of "Go to".
  EXPECT_FALSE(a->Nearest().found);
  EXPECT_FALSE(a->GoToNearest());
  EXPECT_TRUE(shown.empty());
}

TEST(GraphViewOptions, FontsAndColoursAreKeptInTheProfile) {
  {
    Frame f;
    NextDialog next([](platform::Dialog& d) {
      auto& dlg = dynamic_cast<CBUViewOptionsDlg&>(d);
      platform::FontDesc font = dlg.TitleFont()->GetFont();
      font.height = -20;
      font.weight = 700;
      font.italic = true;
      dlg.TitleFont()->SetFont(font);
      dlg.ColorButton(CBUViewOptionsDlg::kBackgroundColor)->SetColor(0x123456);
      dlg.OnOK();
      return platform::IDOK;
    });
    f.wnd.RunCommand(graphcmd::kFontsColors);
    EXPECT_EQ(f.wnd.Look().background, 0x123456u);
    EXPECT_EQ(f.wnd.Look().titleFont.weight, 700);
    f.wnd.SaveSettings();
  }
  const platform::Profile& p = platform::Profile::User();
  EXPECT_EQ(p.GetInt("GraphWindowTest", "TitleFontSize", 0), -20);
  EXPECT_EQ(p.GetInt("GraphWindowTest", "TitleFontWeight", 0), 700);
  EXPECT_EQ(p.GetInt("GraphWindowTest", "TitleFontItalic", 0), 1);
  EXPECT_FALSE(p.GetString("GraphWindowTest", "AxisFontFace").empty());
  Frame again;
  again.wnd.LoadSettings();
  EXPECT_EQ(again.wnd.Look().titleFont.height, -20);
  EXPECT_TRUE(again.wnd.Look().titleFont.italic);
  EXPECT_EQ(again.wnd.Look().background, 0x123456u);
}

TEST(GraphAreaWindow, StatusLineAndGoToTakeTheLastSampleBeforeThePointerInBothOrientations) {
  Frame f;
  std::vector<std::int32_t> shown;
  f.wnd.goToItem = [&shown](std::int32_t item) { shown.push_back(item); };
  CBUAreaWnd* a = f.Area(0);
  a->Area().SetVisibleXRange(0, 100);
  for (const bool xHorizontal : {true, false}) {
    if (!xHorizontal) {
      f.wnd.RunCommand(graphcmd::kToggleOrientation);
      EXPECT_EQ(f.wnd.Action(graphcmd::kToggleOrientation)->text().toStdString(), "Orient vertically");
    }
    ASSERT_EQ(a->Area().xHorizontal, xHorizontal);
    a->repaint();
    const QRect plot = a->PlotRect();
    // Between x 50 and 51 along the X axis, wherever it runs.
    int px = xHorizontal ? plot.left() : plot.top();
    while (a->ValueAt(xHorizontal, px) <= 50.3) ++px;
    const QPoint point = xHorizontal ? QPoint(px, plot.center().y()) : QPoint(plot.center().x(), px);
    a->ShowStatusAt(point);
    ASSERT_TRUE(a->Nearest().found);
    EXPECT_EQ(a->Nearest().extent.item, 50);
    const double x = a->ValueAt(xHorizontal, px);
    const double y = a->ValueAt(!xHorizontal, xHorizontal ? point.y() : point.x());
    EXPECT_EQ(a->StatusText(),
              platform::StrFormat("Time:%.0fns, Percent:%.0f%%, Packet:50 ", std::floor(x), std::floor(y)));
    shown.clear();
    a->RunCommand(graphcmd::kGoTo);
    EXPECT_EQ(shown, std::vector<std::int32_t>{1050});
  }
  // Without a trace view "Go to" does nothing.
  f.wnd.goToItem = nullptr;
  EXPECT_FALSE(a->GoToNearest());
}

// The status bar is as high as its text needs when wrapped at words: one
// line in a wide area, more in a narrow one, and none without a bar.
TEST(GraphAreaWindow, TheStatusBarGrowsWhenItsTextWraps) {
  Frame f;
  f.wnd.statusType = 1;
  CBUAreaWnd* a = f.Area(0);
  a->resize(900, 300);
  const int line = a->StatusHeight() - 6;
  EXPECT_GT(line, 0);
  a->resize(120, 300);
  EXPECT_GE(a->StatusHeight(), 2 * line + 6);
  EXPECT_EQ(a->PictureSize().height(), 300 - 16 - a->StatusHeight());  // 16: the scroll bar
  f.wnd.statusType = 0;
  EXPECT_EQ(a->StatusHeight(), 0);
}

// The title line's "menu" and "hide" buttons, and a marker's tip: a
// double click and the menu's "Go to" show the marked item.
TEST(GraphAreaWindow, TheAreaButtonsAndTheMarkerTips) {
  Frame f;
  std::vector<std::int32_t> shown;
  f.wnd.goToItem = [&shown](std::int32_t item) { shown.push_back(item); };
  CBUAreaWnd* a = f.Area(0);
  const int right = a->PictureSize().width();
  EXPECT_EQ(a->MenuButton()->geometry(), QRect(right - 33, 3, 14, 14));
  EXPECT_EQ(a->HideButton()->geometry(), QRect(right - 19, 3, 14, 14));
  EXPECT_EQ(a->MenuButton()->toolTip().toStdString(), "Graph area menu");
  EXPECT_EQ(a->HideButton()->toolTip().toStdString(), "Hide graph area");
  // The button's menu has no "Go to".
  QMenu buttonMenu;
  a->BuildAreaMenu(buttonMenu, false);
  ASSERT_FALSE(buttonMenu.actions().empty());
  EXPECT_EQ(buttonMenu.actions().front()->text().toStdString(), "Undo Zoom");

  static_cast<Manager*>(f.wnd.Model().GetGraphManager())->markerItem = 1234;
  a->Area().SetVisibleXRange(0, 100);
  a->Area().RebuildMarkers();
  a->repaint();
  const QRect frame = a->FrameRect();
  QPoint tip(-1, -1);
  for (int x = frame.left(); x <= frame.right() && tip.x() < 0; ++x)
    if (a->MarkerTipAt(QPoint(x, frame.top() - 5)) == 1234) tip = QPoint(x, frame.top() - 5);
  ASSERT_GE(tip.x(), 0);
  EXPECT_NEAR(a->ValueAt(true, tip.x()), 50.0, 5.0);
  EXPECT_FALSE(a->MarkerTipAt(QPoint(frame.left() + 1, frame.top() - 5)));
  EXPECT_FALSE(a->MarkerTipAt(QPoint(tip.x(), frame.top() + 20)));  // inside the frame
  QMouseEvent twice(QEvent::MouseButtonDblClick, tip, a->mapToGlobal(tip), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(a, &twice);
  EXPECT_EQ(shown, std::vector<std::int32_t>{1234});
  // A right click on the tip: "Go to" takes the marked item.
  a->TargetMarker(1234);
  QMenu menu;
  a->BuildAreaMenu(menu, true);
  EXPECT_EQ(menu.actions().front()->text().toStdString(), "Go to Packet 1234");
  a->RunCommand(graphcmd::kGoTo);
  EXPECT_EQ(shown, (std::vector<std::int32_t>{1234, 1234}));

  a->HideButton()->click();
  EXPECT_FALSE(f.wnd.Model().Areas()[0]->visible);
}

// Names that do not fit the title line are offered whole in a tip over
// it, joined as the title line joins them.
TEST(GraphAreaWindow, TheTitleTipNamesTheGraphsThatDoNotFit) {
  Frame f;
  CBUAreaWnd* a = f.Area(0);
  CBUView& area = a->Area();
  area.Graphs().front()->name = std::string(200, 'x');
  area.AddGraphById(7, "Other", 0xFF0000, kStyleLine, 1);
  a->repaint();
  const QPoint over(a->FrameRect().center().x(), 3);
  QHelpEvent help(QEvent::ToolTip, over, a->mapToGlobal(over));
  QApplication::sendEvent(a, &help);
  EXPECT_EQ(QToolTip::text().toStdString(), std::string(200, 'x') + " & Other");
}

// "Fit to Graph Area" is offered only while the area shows less than its
// data on an axis; "Undo Zoom" only after a zoom.
TEST(GraphAreaWindow, FitAndUndoAreOfferedOnlyWhenTheyChangeSomething) {
  Frame f;
  CBUAreaWnd* a = f.Area(0);
  auto enabled = [a](int id) {
    QMenu menu;
    a->BuildAreaMenu(menu, false);
    for (QAction* action : menu.actions())
      if (action->data().toInt() == id) return action->isEnabled();
    ADD_FAILURE() << "no item " << id;
    return false;
  };
  EXPECT_FALSE(enabled(graphcmd::kFitToArea));
  EXPECT_FALSE(enabled(graphcmd::kUndoZoom));
  a->RunCommand(graphcmd::kZoomInV);
  EXPECT_TRUE(enabled(graphcmd::kFitToArea));
  EXPECT_TRUE(enabled(graphcmd::kUndoZoom));
  a->RunCommand(graphcmd::kFitToArea);
  EXPECT_FALSE(enabled(graphcmd::kFitToArea));
  a->RunCommand(graphcmd::kZoomInH);
  EXPECT_TRUE(enabled(graphcmd::kFitToArea));
}

TEST(GraphAreaWindow, TheRulerFollowsInEveryAreaAndLeavesWithThePointer) {
  Frame f;
  f.wnd.RunCommand(graphcmd::kShowRulers);
  CBUAreaWnd* a = f.Area(0);
  CBUAreaWnd* b = f.Area(1);
  const QRect plot = a->PlotRect();
  a->DrawPlumbLine(QPoint(plot.center().x(), plot.center().y()), true);
  EXPECT_EQ(a->RulerPosition(), plot.center().x());
  EXPECT_GE(b->RulerPosition(), b->PlotRect().left());
  a->HidePlumbLine(true);
  EXPECT_EQ(a->RulerPosition(), -1);
  EXPECT_EQ(b->RulerPosition(), -1);
}

// The frame leaves 3 pixels more above the plot while a current selection
// is set, as for markers: room for its pointer.
TEST(GraphAreaWindow, ACurrentSelectionMakesRoomAboveThePlot) {
  Frame f;
  CBUAreaWnd* a = f.Area(0);
  const int top = a->PlotRect().top();
  double lo, hi;
  a->Area().GetVisibleXRange(lo, hi);
  a->Area().SetCurrentSelection((lo + hi) / 2, 0);
  EXPECT_EQ(a->PlotRect().top(), top + 3);
  a->Area().ClearCurrentSelection();
  EXPECT_EQ(a->PlotRect().top(), top);
}

TEST(GraphAreaWindow, AStripMovesItsBufferAndPaintsOnlyTheExposedBand) {
  Frame f;
  CBUAreaWnd* a = f.Area(0);
  a->repaint();
  const QImage before = a->Buffer().copy();
  ASSERT_FALSE(before.isNull());
  a->ScrollBuffer(-10);
  const QImage& after = a->Buffer();
  const QRect plot = a->PlotRect();
  // The model did not change: a repaint would give the old picture; moving
  // gives the old pixels 10 to the left and the same band at the right.
  int moved = 0, differing = 0;
  for (int y = plot.top(); y <= plot.bottom(); ++y) {
    for (int x = plot.left(); x + 10 <= plot.right(); ++x) {
      if (after.pixel(x, y) != before.pixel(x + 10, y)) ++moved;
      if (after.pixel(x, y) != before.pixel(x, y)) ++differing;
    }
  }
  EXPECT_EQ(moved, 0);
  EXPECT_GT(differing, 0);
  for (int y = plot.top(); y <= plot.bottom(); ++y)
    for (int x = plot.right() - 9; x <= plot.right(); ++x) ASSERT_EQ(after.pixel(x, y), before.pixel(x, y)) << x << "," << y;
}

// Fills every graph it computes with count samples, y = x mod 1000.
class ManySamplesManager : public Manager {
 public:
  explicit ManySamplesManager(int count) : count_(count) {}
  int Compute(const GraphList& graphs, int) override {
    std::vector<std::uint8_t> block(16 * 4096);
    for (CBUGraph* g : graphs) {
      for (int n = 0; n < count_; n += 4096) {
        const int run = std::min(4096, count_ - n);
        for (int i = 0; i < run; ++i) {
          const double v[2] = {static_cast<double>(n + i), static_cast<double>((n + i) % 1000)};
          std::memcpy(&block[static_cast<std::size_t>(i) * 16], v, 16);
        }
        g->AddSamples(block.data(), run);
      }
      g->modified = 1;
    }
    return 1;
  }
  std::int64_t GetSampleCapacity(const CBUGraphBuilder&) override { return count_; }

 private:
  int count_;
};

// A picture of more samples than a paint rasterises is not made inside the
// paint: the window answers while the rasters are made (a slice of nothing
// between two dispatches), then shows what a paint that made them shows.
TEST(GraphAreaWindow, APictureOfManySamplesIsMadeWhileTheWindowAnswers) {
  platform::EnsureQtApplication();
  struct Slice {
    Slice() { platform::WorkPulse::SetSliceForTests(0); }
    ~Slice() { platform::WorkPulse::SetSliceForTests(-1); }
  } slice;
  CBUFrameWnd wnd{59444, "GraphWindowTest"};
  CBUFrame& m = wnd.Model();
  for (auto [id, name, unit] : {std::tuple{1, "Time", "ns"}, std::tuple{4, "Percent", "%"}}) {
    auto type = std::make_unique<CGraphValueType>(id, name);
    type->AddUnit(1, unit);
    m.AddValueType(type);
  }
  std::unique_ptr<CBUGraphBuilder> b = std::make_unique<XYBuilder>();
  m.AddGraphBuilder(b);
  m.SetGraphManager(std::make_unique<ManySamplesManager>(600000));
  CBUView* area = m.AddGraphArea(std::make_unique<CBUView>(), true, 0);
  const CBUGraph* graph = area->AddGraphById(7, "Many", 0x0000FF, kStyleLine, 1);
  ASSERT_NE(graph, nullptr);
  wnd.CreateAreaWindows();
  wnd.resize(600, 400);
  wnd.show();
  QApplication::processEvents();  // shown and laid out, its graphs still empty
  wnd.BuildGraphs();
  CBUAreaWnd* a = wnd.Splitter()->GetArea(0);
  ASSERT_NE(a, nullptr);
  const QRect plot = a->PlotRect();
  const PlotMapping mapping = area->MakePlotMapping(plot.left(), plot.top(), plot.right() + 1, plot.bottom() + 1);

  a->repaint();
  EXPECT_FALSE(area->HasRaster(*graph, mapping));
  bool madeWhenAnswered = true;
  // A call to the window that comes after the paint asked for the picture.
  QTimer::singleShot(0, a, [&] { madeWhenAnswered = area->HasRaster(*graph, mapping); });
  EXPECT_TRUE(platform::PumpingWaitUntil([&] { return area->HasRaster(*graph, mapping); }, 10000));
  EXPECT_FALSE(madeWhenAnswered);

  a->repaint();
  QImage expected(a->PictureSize(), QImage::Format_RGB32);
  {
    QPainter painter(&expected);
    platform::Dc dc(&painter, expected.size());
    PaintArea(dc, *area, platform::Rect{0, 0, expected.width(), expected.height()}, wnd.Look());
  }
  EXPECT_EQ(a->Buffer(), expected);
}

}  // namespace

// A docked bar wider than high shows the areas' X axes across and the areas
// one above the other; made taller than wide it turns both, once.
TEST(GraphBar, WideAndTallBarsOrientAndTileTheAreas) {
  platform::EnsureQtApplication();
  auto* wnd = new CBUFrameWnd(59444, "GraphWindowTest");
  AddTwoAreas(*wnd);
  CBUBar bar(wnd);
  bar.resize(300, 900);
  bar.show();
  QApplication::processEvents();
  EXPECT_EQ(wnd->Orientation(), 0);
  EXPECT_FALSE(wnd->Splitter()->tile);
  EXPECT_FALSE(wnd->Splitter()->GetArea(0)->Area().xHorizontal);
  bar.resize(900, 300);
  QApplication::processEvents();
  EXPECT_EQ(wnd->Orientation(), 1);
  EXPECT_TRUE(wnd->Splitter()->tile);
  EXPECT_TRUE(wnd->Splitter()->GetArea(0)->Area().xHorizontal);
  // A second wide size changes nothing more.
  bar.resize(1000, 300);
  QApplication::processEvents();
  EXPECT_EQ(wnd->Orientation(), 1);
  EXPECT_TRUE(wnd->Splitter()->tile);
}
