// The counter value dialog of the event-sequence diagram: a value 1..65535;
// values out of range are put back into range and the dialog stays open.
// User-interface thread.
#pragma once

#include <cstdint>

#include "platform/ui/Dialog.h"

class CCounterValueDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 222, kLabel = 2671, kEdit = 1852;
  explicit CCounterValueDlg(int value, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnOK() override;
  int Value() const { return value_; }

 private:
  int value_;
};
