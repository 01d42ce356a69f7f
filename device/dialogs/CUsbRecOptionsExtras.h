// The "Misc" page of the recording-options sheet ("OTG" on product type 3):
// channel trace speeds, the slow clock and its divisor, the On-The-Go
// settings and the generator parameters that matter for recording. Loads
// its controls on every activation and stores them, corrected into range,
// when it is left. User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/PropertySheet.h"

struct RecOptionsWorkingCopy;
class CHexEdit;

class CUsbRecOptionsExtras : public platform::PropertyPage {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 11280;
  // Speed radios of channel 0 (Auto-Detect, Low, Full, High) and channel 1.
  static constexpr std::uint32_t kSpeed0 = 15273, kSpeed1 = 15277;
  static constexpr std::uint32_t kSlowClock = 15306, kSlowGroup = 15308, kDivisorLabel = 15309, kDivisor = 15310,
                                 kDivisorNote = 15387, kRate = 15388, kAutoNote = 15383, kSrp = 15344,
                                 kDrdGroup = 15357, kTwoDrds = 15356, kNameA = 15345, kNameB = 15346,
                                 kNameALabel = 15347, kNameBLabel = 15348, kBFirstHost = 15359, kCadenzor = 15358,
                                 kFullMemory = 15355, kEmulation = 15400, kResumes = 15360, kDelayLabel = 15420,
                                 kDelay = 15417, kResumeLabel = 15419, kResume = 15393, kAddressGroup = 15418,
                                 kScriptAddress = 15405, kOwnAddress = 15406, kAddress = 15401, kMaskLabel = 15404,
                                 kMask = 15402, kChirpLabel = 15398, kChirp = 15397, kBadPid = 15300,
                                 kGeneratorGroup = 15385, kOtgGroup = 15386;

  explicit CUsbRecOptionsExtras(RecOptionsWorkingCopy& working);

  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnKillActive() override;

  // The rate text for a fastest speed (1 low, 2 full, 3 high) and divisor.
  static std::string RateText(int fastest, int divisor);

 private:
  void LoadControls();
  void StoreControls();
  void OnSpeedRadio(std::uint32_t id);
  void OnSlowClock();
  void ApplyHighSpeedDivisorRule();
  void OnDivisorChange();
  void OnOtgBoxes();
  void OnGeneratorBox(std::uint32_t id);
  void ApplyGeneratorEnabling();
  void HideForCardBus();
  int SpeedIndex(int channel) const;
  bool Checked(std::uint32_t id) const { return IsDlgButtonChecked(id) != 0; }
  int ReadNumber(std::uint32_t id, bool hex) const;

  RecOptionsWorkingCopy& working_;
  int productType_;
  int fastest_ = -1;
};
