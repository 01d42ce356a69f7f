// The graph frames of the USB program: CTraceBUFrame holds the
// bus-utilisation graphs of one trace (no statistics commands; "Select
// range" and "Zoom to Trace View" through its owner's callbacks) and
// CAnalyzerRTFrame the real-time statistics with the accumulation form
// CRTAccumulationView (dialog 14911). User-interface thread.
#pragma once

#include <QWidget>
#include <map>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <utility>

#include "graphs/draw/CBUFrameWnd.h"
#include "graphs/usb/CAnalyzerRTGraphManager.h"

class CAnalyzerDoc;
class QLabel;
class QPushButton;

class CTraceBUFrame : public CBUFrameWnd {
 public:
  explicit CTraceBUFrame(CAnalyzerDoc& doc, QWidget* parent = nullptr);

  // Registers the trace's graphs, loads the document's stored layout and
  // makes the area windows; the graphs are computed by BuildGraphs.
  void SetUp();
  // The trace view's selection moved to a time (0.01 ns units).
  void ShowTraceTime(std::int64_t time);
  void ExtendAreaMenu(QMenu& menu, CBUAreaWnd& area) override;
  bool RunAreaCommand(int id, CBUAreaWnd& area) override;

  // The owner's range dialog ("Select range"): the first and last packet
  // chosen, or nothing when cancelled.
  std::function<bool(std::int32_t& first, std::int32_t& last)> selectRange;
  // The first and last packet the trace view shows ("Zoom to Trace View").
  std::function<bool(std::int32_t& first, std::int32_t& last)> traceViewPackets;

 private:
  void SelectRange();
  CAnalyzerDoc& doc_;
};

// The accumulation form: running totals of both channels since Restart.
class CRTAccumulationView : public QWidget {
 public:
  // clock: seconds of the wall clock (tests give their own).
  CRTAccumulationView(RTCounterSource* source, int channels, std::function<std::int64_t()> clock = {},
                      QWidget* parent = nullptr);
  void Restart();
  void AddCounters();
  void ShowValues();
  // The text of a field (34060-34066).
  std::string FieldText(int id) const;
  const CRTAccumulation& Totals() const { return totals_; }
  void SetSource(RTCounterSource* source) { source_ = source; }
  // Asks the main frame to start the statistics (Restart does).
  std::function<int()> startStatistics;

 private:
  RTCounterSource* source_;
  CRTAccumulation totals_;
  std::function<std::int64_t()> clock_;
  std::map<int, QLabel*> fields_;
};

class CAnalyzerRTFrame : public CBUFrameWnd {
 public:
  // section: "RT", or "MultiRT" with several analyzers.
  CAnalyzerRTFrame(std::string section, QWidget* parent = nullptr);
  void LoadSettings() override;
  // The real-time content: the statistics on the source (not owned), the
  // three strips, the form and the stored layout "Graphs".
  void SetUp(RTCounterSource* source, int channels, std::function<std::uint32_t()> tick, std::uint32_t colour0,
             std::uint32_t colour1);
  CAnalyzerRTGraphManager* Manager() const;
  CRTAccumulationView* Form() const { return form_; }

 private:
  CRTAccumulationView* form_ = nullptr;
};
