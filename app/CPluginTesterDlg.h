// The "OTG Plug In tester" dialog (11318) of command 33139: sends a 16-bit
// value to the On-The-Go plug-in and reads its status register, for bench
// tests of the plug-in. Only a loaded plug-in engine (kind 3) can take
// the values. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/ui/Dialog.h"

class CAnalyzerDevice;
class CUsbAnalyzerBoard;

class CPluginTesterDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr int kIdd = 11318;
  static constexpr std::uint32_t kValueEdit = 15407;
  static constexpr std::uint32_t kSend = 15408;
  static constexpr std::uint32_t kRead = 15409;
  static constexpr std::uint32_t kStatusText = 15410;
  static constexpr std::uint32_t kSentText = 15411;
  static constexpr std::uint32_t kCurrentText = 15412;

  // lastSent: the value sent before, -1 when none was.
  CPluginTesterDlg(CAnalyzerDevice* device, int lastSent, QWidget* parent = nullptr);

  bool OnInitDialog() override;
  // The value sent last when the dialog closes (-1: none).
  int GetLastSent() const { return lastSent_; }

 private:
  void ShowSentAndCurrent();
  void OnSend();
  void OnRead();

  CAnalyzerDevice* device_;
  CUsbAnalyzerBoard* board_;
  int lastSent_;
  int reads_ = 0;
};
