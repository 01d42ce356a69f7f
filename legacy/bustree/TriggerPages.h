// The 1394 trigger search pages (asynchronous transaction codes with
// destination and source ID lists; isochronous channels) and the handlers
// of the two 1394 report dialogs, carried by small dialogs of their own: the
// error summary (stepping through each error kind, going to its packets,
// saving the report) and the timing and bus-usage calculator.
// User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/PropertySheet.h"

class QListWidget;

namespace legacy {

class CIdListComboBox;
class CScrutanelDoc;

class AsyncTrgSearchPage : public platform::PropertyPage {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 107;
  static constexpr int kIdcTcodes = 1009, kIdcAll = 1006, kIdcCount = 1012, kIdcDest = 1010, kIdcDestText = 1014,
                       kIdcSource = 1013, kIdcSourceText = 1015;
  AsyncTrgSearchPage();
  bool OnInitDialog() override;
  void OnAll();
  void OnSelectionChange();
  void OnComboChange(bool destination);
  QListWidget* Tcodes() const;
  CIdListComboBox* Combo(bool destination) const;
  int comboCount = 0;
};

class IsoTrgSearchPage : public platform::PropertyPage {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 138;
  IsoTrgSearchPage();
};

// The 1394 error summary's handlers in a dialog that carries them.
class C1394ErrorSummaryDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr int kKinds = 7;
  static constexpr int kIdcSaveAs = 1111;
  static const char* const kKindNames[kKinds];
  static constexpr int kText[kKinds] = {1125, 1128, 1126, 1129, 1127, 1130, 1131};
  static constexpr int kButton[kKinds] = {1095, 1096, 1097, 1098, 1099, 1100, 1101};
  static constexpr int kSpin[kKinds] = {1027, 1030, 1029, 1031, 1028, 1033, 1032};

  explicit C1394ErrorSummaryDlg(QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void ShowKind(int kind, bool repaint);
  void OnSpin(int kind, int delta);
  void OnPacketButton(int kind);
  void OnSaveAs();

  std::array<std::vector<std::uint32_t>, kKinds> lists;
  std::array<int, kKinds> index{};
  std::string traceFileName;
  std::function<void(std::uint32_t)> goToPacket;  // the trace view's go-to
};

// The report text the error summary saves.
std::string Error1394ReportText(const std::array<std::vector<std::uint32_t>, 7>& lists, const std::string& fileName);

// The 1394 calculator's option block and results.
struct Timing1394Options {
  bool totalTime = false;
  std::array<bool, 7> rows{};  // speed 100, 200, 400, all isochronous, all asynchronous, channel, node
  int channel = 0;
  bool channelDataOnly = false;
  std::uint16_t sourceId = 0, destinationId = 0;
  bool nodeDataOnly = false, bothWays = false;
  int direction = 2;  // 0 write, 1 read, 2 all
  std::uint32_t from = 0, to = 0;
  double total = 0;
  std::array<double, 7> time{};
  std::array<double, 7> count{};
};

class C1394TimingDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 190;
  explicit C1394TimingDlg(QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnChannelBox();
  void OnNodeBox();
  // Calculate on the active trace (none: the dialog closes).
  void OnCalculate();
  // Reads the controls into the option block for a trace of that many
  // packets; false when input is missing (the user was told) or no row is on.
  bool ReadOptions(std::uint32_t packetCount);
  void ShowResults();
  Timing1394Options options;
  std::function<CScrutanelDoc*()> activeDocument;
};

}  // namespace legacy
