/*
 * Sets up two graph windows on one frame base: one draws the stored trace of a document, the other
 * draws live counters beside a form of running totals. Each frame installs its graph manager
 * first, then registers its graphs, loads any stored layout and makes the area windows last. In
 * the trace frame a new packet range goes to the manager and the graphs are rebuilt, while a trace
 * time or packet span only moves what the areas show. In the real-time frame a refresh message
 * makes the form add its source's counters and rewrite its fields.
 */
#include "graphs/usb/CTraceBUFrame.h"

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>
#include <algorithm>
#include <map>

#include "documents/CAnalyzerDoc.h"
#include "graphs/CBUGraph.h"
#include "graphs/CGraphLayoutBlock.h"
#include "graphs/CRTView.h"
#include "graphs/GraphIds.h"
#include "graphs/usb/CTraceBUGraphBuilder.h"
#include "graphs/usb/CTraceBUGraphManager.h"
#include "graphs/usb/UsbGraphRegistration.h"
#include "platform/core/Profile.h"

using namespace graphcmd;

// ---- trace frame ---------------------------------------------------------------

CTraceBUFrame::CTraceBUFrame(CAnalyzerDoc& doc, QWidget* parent)
    : CBUFrameWnd(kTraceGraphFrameId, kTraceGraphProfileSection, parent), doc_(doc) {
  for (int id : {kStartStatistics, kStopStatistics, kResetGraphs}) RemoveToolBarButton(id);
  if (QAction* a = Action(kSelectRange)) {
    // All receivers of the action are dropped first; otherwise a handler already connected to it
    // would run alongside SelectRange.
    disconnect(a, &QAction::triggered, nullptr, nullptr);
    connect(a, &QAction::triggered, this, [this] { SelectRange(); });
  }
}

void CTraceBUFrame::SetUp() {
  Model().SetGraphManager(std::make_unique<CTraceBUGraphManager>(doc_));
  RegisterGraphs(doc_, Model());
  if (!doc_.GetGraphLayout().GetData().empty()) Model().LoadLayoutFromBlock(doc_.GetGraphLayout());
  CreateAreaWindows();
}

void CTraceBUFrame::SelectRange() {
  if (!selectRange) return;
  std::int32_t first = 0, last = 0;
  if (!selectRange(first, last)) return;  // cancelled: the range stays
  if (auto* m = dynamic_cast<CTraceBUGraphManager*>(Model().GetGraphManager())) m->SetRange(first, last);
  Model().ClearAllAreas();
  // The X extent depends on the packet range, so a view kept from the old range could lie outside
  // the new graphs. It is marked unset before they are built.
  for (const auto& a : Model().Areas()) a->SetXUninitialized();
  BuildGraphs();
  SynchronizeAreas();
  setFocus();
}

void CTraceBUFrame::ShowTraceTime(std::int64_t time) {
  // Time comes in 0.01 ns units: 250000 is 2500 ns, which a builder with a time scale of 1000
  // places at x = 2.5. The first graph's scale stands for the whole area, and without a trace
  // builder x stays in ns.
  const double ns = static_cast<double>(time) * 0.01;
  for (const auto& a : Model().Areas()) {
    if (a->Graphs().empty()) continue;
    const auto* b = dynamic_cast<const CTraceBUGraphBuilder*>(a->Graphs().front()->GetBuilder());
    const double x = b != nullptr ? ns / b->GetTimeScale() : ns;
    double ylo, yhi;
    a->GetVisibleYRange(ylo, yhi);
    // The selection follows the trace view's; the area re-centres on it
    // when it lies outside.
    a->SetCurrentSelection(x, ylo);
    const bool scrolled = a->ScrollToPoint(x, ylo);
    if (CBUAreaWnd* w = AreaWindow(a.get())) {
      if (scrolled) w->UpdateScrollBars();
      w->Redraw();
    }
  }
}

void CTraceBUFrame::ExtendAreaMenu(QMenu& menu, CBUAreaWnd& area) {
  QAction* zoom = menu.addAction("Zoom to Trace View");
  zoom->setData(kZoomToTraceView);
  bool samples = false;
  for (const auto& g : area.Area().Graphs()) samples = samples || g->GetSampleCount() > 0;
  zoom->setEnabled(samples && !IsFullScreen() && traceViewPackets != nullptr);
}

bool CTraceBUFrame::RunAreaCommand(int id, CBUAreaWnd& area) {
  // False means the command was not taken here. The later early exits return true, so it counts as
  // handled although the visible range stays as it was.
  if (id != kZoomToTraceView || !traceViewPackets) return false;
  CBUView& view = area.Area();
  if (view.Graphs().empty() || view.Graphs().front()->GetSampleCount() == 0) return true;
  SetActiveArea(&area);
  std::int32_t first = 0, last = 0;
  if (!traceViewPackets(first, last)) return true;
  auto* b = dynamic_cast<CTraceBUGraphBuilder*>(view.Graphs().front()->GetBuilder());
  if (b == nullptr) return true;
  double lo = 0, hi = 0;
  b->InitRange(doc_, first, last, lo, hi, nullptr);
  view.SetVisibleXRange(lo, hi);
  view.ClearZoomHistory();
  area.UpdateScrollBars();
  area.Redraw();
  SynchronizeAreas();
  return true;
}

// ---- accumulation form ---------------------------------------------------------------

CRTAccumulationView::CRTAccumulationView(RTCounterSource* source, int channels, std::function<std::int64_t()> clock,
                                         QWidget* parent)
    : QWidget(parent), source_(source), totals_(channels), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  setObjectName("14911");
  auto* grid = new QGridLayout(this);
  // Each value label is kept under its id in fields_, which is how ShowValues finds it and asks
  // FieldText for its text.
  const auto field = [this, grid](int id, int row, int column) {
    auto* label = new QLabel(this);
    label->setObjectName(QString::number(id));
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    // Room for the largest count ("00,000,000,000") and the time, right
    // aligned as numbers are.
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance("00,000,000,000") + 2 * label->frameWidth() + 6);
    grid->addWidget(label, row, column);
    fields_[id] = label;
  };
  const char* const captions[] = {"Data\nPackets", "Data\nBytes", "Total\nBytes"};
  const int ids[3][2] = {{kIdcRtDataPackets0, kIdcRtDataPackets1},
                         {kIdcRtDataBytes0, kIdcRtDataBytes1},
                         {kIdcRtTotalBytes0, kIdcRtTotalBytes1}};
  // Each caption spans the two channel rows beside it: r = 1 and c = 1 puts a byte count in row 3,
  // next to the caption covering rows 2 and 3.
  for (int r = 0; r < 3; ++r) {
    grid->addWidget(new QLabel(captions[r], this), r * 2, 0, 2, 1);
    for (int c = 0; c < 2; ++c) {
      grid->addWidget(new QLabel(c == 0 ? "Ch 0" : "Ch 1", this), r * 2 + c, 1);
      field(ids[r][c], r * 2 + c, 2);
    }
  }
  grid->addWidget(new QLabel("Time From Start", this), 6, 0, 1, 2);
  field(kIdcRtTimeFromStart, 6, 2);
  auto* restart = new QPushButton("&Restart", this);
  restart->setObjectName(QString::number(kIdcRtRestart));
  grid->addWidget(restart, 7, 0, 1, 3);
  // A taller form keeps its fields together at the top.
  grid->setRowStretch(8, 1);
  connect(restart, &QPushButton::clicked, this, [this] { Restart(); });
  // Only the totals are started here, not through Restart(): startStatistics is still empty,
  // because the owner can set it only once the form exists.
  totals_.Restart(clock_());
  ShowValues();
}

void CRTAccumulationView::Restart() {
  if (startStatistics) startStatistics();
  // The clock is read after the statistics are started, so the time that start takes is not
  // counted.
  totals_.Restart(clock_());
  ShowValues();
}

void CRTAccumulationView::AddCounters() {
  // Without a source the totals stay as they are, but the fields are still rewritten with the
  // current clock.
  if (source_ != nullptr) totals_.AddCounters(*source_);
  ShowValues();
}

std::string CRTAccumulationView::FieldText(int id) const { return totals_.FieldText(id, clock_()); }

void CRTAccumulationView::ShowValues() {
  for (auto& [id, label] : fields_) label->setText(QString::fromStdString(FieldText(id)));
}

// ---- real-time frame ---------------------------------------------------------------

CAnalyzerRTFrame::CAnalyzerRTFrame(std::string section, QWidget* parent)
    : CBUFrameWnd(kRealTimeGraphFrameId, std::move(section), parent) {
  RemoveToolBarButton(kSelectRange);
  if (QAction* a = Action(kShowMarkers)) ViewSettingsMenu()->removeAction(a);
}

void CAnalyzerRTFrame::LoadSettings() {
  CBUFrameWnd::LoadSettings();
  // Set after the base has loaded its settings, so a stored value cannot turn markers back on; the
  // constructor takes their command off the menu.
  Look().showMarkers = false;
  statusType = platform::Profile::User().GetInt(Model().profileSection, "StatusType", 0);
  UpdateCommandStates();
}

// Gives null while the model holds no manager of this type, as before SetUp.
CAnalyzerRTGraphManager* CAnalyzerRTFrame::Manager() const {
  return dynamic_cast<CAnalyzerRTGraphManager*>(const_cast<CAnalyzerRTFrame*>(this)->Model().GetGraphManager());
}

void CAnalyzerRTFrame::SetUp(RTCounterSource* source, int channels, std::function<std::uint32_t()> tick,
                             std::uint32_t colour0, std::uint32_t colour1) {
  Model().SetGraphManager(std::make_unique<CAnalyzerRTGraphManager>(source, std::move(tick)));
  SetUpRealTimeGraphs(Model(), channels, colour0, colour1);
  Model().LoadLayoutFromRegistry();
  form_ = new CRTAccumulationView(source, channels);
  AddFormView(form_, "Statistics accumulation", 180, 180, true);
  notifyFormView = [this](int message) {
    // After each refresh the form adds the counters of that reading.
    if (message == 1026 && form_ != nullptr) form_->AddCounters();
  };
  CreateAreaWindows();
}
