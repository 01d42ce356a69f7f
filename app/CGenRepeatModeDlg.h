// The "Generation repeat mode" dialog (1024) of command 9013: run once, run
// a number of times (1 to 16,382) or run without end. User-interface
// thread.
#pragma once

#include <cstdint>

#include "platform/ui/Dialog.h"

class CGenRepeatModeDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr int kIdd = 1024;
  static constexpr std::uint32_t kCountEdit = 2926;
  static constexpr std::uint32_t kRunInfinite = 2927;
  static constexpr std::uint32_t kRun = 2928;
  static constexpr std::uint32_t kRunOnce = 2929;

  CGenRepeatModeDlg(int repeat, int infinite, int count, QWidget* parent = nullptr);

  bool OnInitDialog() override;
  void DoDataExchange(platform::DataExchange& dx) override;
  void GetValues(int* repeat, int* infinite, int* count) const;

 private:
  // The count edit is enabled only while "Run" is selected.
  void UpdateCountEdit();

  int repeat_;
  int infinite_;
  int count_;
};
