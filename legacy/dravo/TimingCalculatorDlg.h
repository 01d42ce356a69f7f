// "Timing and Bus Usage calculator": a modeless dialog of the main frame.
// The user gives a packet range and the categories to measure; the trace
// document's timing calculation fills the parameters block, and the dialog
// shows the total time, each category's share of it in percent and its
// bandwidth in Mb/s. "Show Form&ulas" explains them ("Bandwidth Formulas").
// User-interface thread.
#pragma once

#include <functional>
#include <string>

#include "legacy/CScrutanelDoc.h"
#include "platform/ui/Dialog.h"

namespace legacy {

class CTimingCalculatorDlg : public platform::Dialog {
  Q_OBJECT

 public:
  // activeDocument: the trace document of the active child frame, or none.
  CTimingCalculatorDlg(std::function<CScrutanelDoc*()> activeDocument, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  // Opens (or activates) the window; with a block, takes it over and
  // calculates.
  void Open(const TimingRequest* request);
  void OnCalculate();
  // The texts of the result controls 300-316 as shown.
  std::string Result(std::uint32_t id) const { return GetDlgItemText(id); }
  bool AdvancedShown() const { return advanced_; }
  const TimingRequest& Block() const { return block_; }
  // Keeps the window when "Don&e" closes it (the frame owns the object).
  void OnOK() override;
  void OnCancel() override { OnOK(); }

 private:
  void InitialState();
  void DeviceRule();
  void ToggleAdvanced();
  void ResetAdvanced();
  void TakeOver(const TimingRequest& request);
  void ClearResults();
  void ShowResults(CScrutanelDoc& doc);
  // Reads From or To; false when the text was empty.
  bool ReadPacket(CScrutanelDoc& doc, std::uint32_t edit, std::uint32_t box, bool isTo, std::uint32_t& packet);
  bool BoxesShown(const CScrutanelDoc* doc) const;

  std::function<CScrutanelDoc*()> activeDocument_;
  TimingRequest block_;
  bool totalOnly_ = false;
  bool advanced_ = false;
  bool initialised_ = false;
};

// "Bandwidth Formulas" (dialog 232): fixed texts.
class CBandwidthFormulasDlg : public platform::Dialog {
  Q_OBJECT

 public:
  explicit CBandwidthFormulasDlg(QWidget* parent = nullptr);
};

}  // namespace legacy
