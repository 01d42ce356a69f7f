// "Power and Connection" (dialog 226), the modeless window of the older
// program's main frame: the unit's current measure, device and host
// connection and the device-side pull-ups, refreshed from the unit after
// every switch. Closing the window restores the connection defaults.
// User-interface thread.
#pragma once

#include "platform/ui/Dialog.h"

namespace legacy {

class RecordingOptions;

class CPowerConnectionDlg : public platform::Dialog {
  Q_OBJECT

 public:
  explicit CPowerConnectionDlg(RecordingOptions& options, QWidget* parent = nullptr);
  ~CPowerConnectionDlg() override;
  bool OnInitDialog() override;
  // "&Close" and the window's close: the defaults go to the unit.
  void OnCancel() override;
  void OnOK() override { OnCancel(); }
  void OnRefresh();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Switch(int result);
  void PullUp(std::uint32_t id);
  void RestoreDefaults();
  RecordingOptions& options_;
};

}  // namespace legacy
