// The timing calculators. The "Timing Calculator" tool window of a trace
// view picks a From and a To item, shows the time between the beginnings
// of the two in a chosen unit and, below, the bus utilisation of the
// packets between them. Dialog 254 of the main window ("Timing and Bus
// Usage calculator") takes two packet numbers and shows the time between
// them. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>
#include <QWidget>

#include "app/CFramedDialog.h"
#include "documents/UsbBusUtilization.h"
#include "traceview/CTraceViewServices.h"

class CAnalyzerDoc;
class CTraceItemPicker;
class CTraceView;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The packet range of a calculation.
struct CTraceItemRange {
  std::int32_t fromPacket = 0;
  std::int32_t toPacket = 0;
  LevelItemId fromItem = 0;
  std::int32_t fromExtra = -1;
  LevelItemId toItem = 0;
  std::int32_t toExtra = -1;
};

// The results pane (dialog 11281): the bus utilisation rows.
class CBusUtilizationPane : public QWidget {
 public:
  static constexpr std::uint32_t kGlobal = 18000, kLowSpeed = 18003, kFullSpeed = 18006, kHighSpeed = 18009,
                                 kTransactions = 18012, kWithIdle = 18015, kDevices = 18042, kDeviceList = 18043,
                                 kAcknowledged = 18044, kShowFormulas = 1461;
  explicit CBusUtilizationPane(QWidget* parent = nullptr);
  std::int64_t ComputeTime(const CTraceItemRange& range, CAnalyzerDoc* document);
  void ShowResults(const CTraceItemRange& range, std::int64_t time, CAnalyzerDoc* document);
  void ClearResults();
  // The document of the calculations; the list header and the slow-clock
  // state follow it.
  void SetDocument(CAnalyzerDoc* document);
  // The device list's header by the document's host column; on a trace
  // recorded with the slow clock every control is disabled and the row
  // check boxes cleared; the next trace that is not enables them again and
  // checks the row boxes as the pane opened.
  void UpdateControls();
  // The time-usage (column 0) or bandwidth (column 1) text of a row.
  std::string FieldText(int row, int column) const;
  busutil::Options CurrentOptions() const;
  QCheckBox* CheckBox(std::uint32_t id) const;

 private:
  void FillDevices(CAnalyzerDoc* document);
  // Shows the labels of the high-speed device rows (a mixed-speed trace) or
  // hides them.
  void ShowMixedSpeedLabels(bool mixed);

  QLabel* fields_[busutil::kRowCount][2] = {};
  std::vector<QLabel*> mixedLabels_;
  QGroupBox* group_ = nullptr;
  QLabel* deviceHeader_ = nullptr;
  QListWidget* devices_ = nullptr;
  CAnalyzerDoc* document_ = nullptr;
  bool slowClockShown_ = false;  // the controls are disabled for a slow-clock trace
};

// "Bandwidth Formulas" (dialog 11039): fixed texts explaining the rows.
class CBandwidthFormulasDlg : public QDialog {
 public:
  explicit CBandwidthFormulasDlg(QWidget* parent = nullptr);
};

class CTimingCalcDlg : public CFramedDialog, public CTraceTimingWindow {
 public:
  static constexpr std::uint32_t kUnitCombo = 2831, kCalculate = 2832, kTotalTime = 2842;

  explicit CTimingCalcDlg(CTraceView& view);
  ~CTimingCalcDlg() override;

  QWidget* Window() override { return this; }
  void Refresh() override;
  void SetItemRange(const TraceTimingRange& range, bool redraw) override;
  void Recalculate() override { Calculate(); }
  void HideWithOwner() override;

  void Calculate();
  // The ordered range of the two pickers.
  CTraceItemRange GetRange();
  double GetValue() const;
  std::string TotalText() const;
  void SelectUnit(int index);
  CBusUtilizationPane* Results() const { return results_; }
  CTraceItemPicker* FromPicker() const { return from_.get(); }
  CTraceItemPicker* ToPicker() const { return to_.get(); }

 protected:
  // Its own showing or hiding stores "Visible" in section "TimingCalc".
  bool event(QEvent* e) override;
  // Esc closes the window as its toolbar button does.
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void StoreVisible(bool visible);
  void BuildPickers();
  CTraceView& view_;
  bool ownerGone_ = false;  // closed with its view's window (its place stored): stores nothing more
  CTraceItemRange range_;
  std::int64_t total_ = 0;
  QWidget* pickerArea_ = nullptr;
  QWidget* fromPlace_ = nullptr;
  QWidget* toPlace_ = nullptr;
  std::unique_ptr<CTraceItemPicker> from_;
  std::unique_ptr<CTraceItemPicker> to_;
  QComboBox* units_ = nullptr;
  QLabel* totalField_ = nullptr;
  CBusUtilizationPane* results_ = nullptr;
};

// Reads a packet number as "%i" does (0x hexadecimal, a leading 0 octal);
// false, leaving value, when the text holds no number.
bool ScanPacketNumber(const std::string& text, std::int32_t& value);

// Dialog 254's ordering of two packet texts over a trace of count packets:
// out-of-range numbers are limited, a reversed pair swapped, 0 to 0 runs
// to the last packet.
void OrderPacketRange(const std::string& fromText, const std::string& toText, std::int64_t count,
                      std::int32_t& from, std::int32_t& to);

class CTimingBusUsageCalcDlg : public QDialog {
 public:
  static constexpr std::uint32_t kFromEdit = 1462, kToEdit = 1463, kTotal = 1464, kCalculate = 1460,
                                 kFormulas = 1461;
  explicit CTimingBusUsageCalcDlg(QWidget* parent, std::function<CAnalyzerDoc*()> activeDocument);
  // Opens (or raises) the window; with a range, calculates at once.
  void Open(const CTraceItemRange* range);
  void Recalculate();
  QLineEdit* FromEdit() const { return fromEdit_; }
  QLineEdit* ToEdit() const { return toEdit_; }
  std::string TotalText() const;

 private:
  std::function<CAnalyzerDoc*()> activeDocument_;
  QLineEdit* toEdit_ = nullptr;
  QLineEdit* fromEdit_ = nullptr;
  QLabel* fromLabel_ = nullptr;
  QLabel* toLabel_ = nullptr;
  QLabel* total_ = nullptr;
  CTraceItemRange range_;
  std::int64_t time_ = 0;
};
