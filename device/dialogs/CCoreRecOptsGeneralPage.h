// The General page of the recording-options sheet (recording type, buffer
// size, trigger position, options name, trace-file location) and its
// options panel with the product's check boxes, the truncation length and
// the trigger/filter channel. Both read and write the sheet's working copy.
// User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/DialogPlacer.h"
#include "platform/ui/PropertySheet.h"

struct RecOptionsWorkingCopy;
class CCoreRecOptions;

// "Specify Trace File Name": a save dialog at the options' trace path; the
// chosen path becomes the options' path. True when the user chose one.
bool ChooseTracePath(CCoreRecOptions& options);

class CRecOptionsGeneralPanel : public platform::CDialogPlacer {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 265;
  static constexpr std::uint32_t kTruncate = 1120, kBytesLabel = 2677, kLength = 2676, kBeep = 1123,
                                 kAutoMerge = 2679, kSaveExternal = 1122, kChannelLabel = 2675, kChannel = 2674;
  // Capability bits: truncation, beep on trigger, auto-merge, external signals.
  enum { kCanTruncate = 1, kCanBeep = 2, kCanAutoMerge = 4, kCanSaveExternal = 8 };

  CRecOptionsGeneralPanel(RecOptionsWorkingCopy& working, int flags);
  bool OnInitDialog() override;
  void LoadFromOptions();
  // Stores every flag (unsupported ones as off) and the truncation length;
  // a length outside 1..245 is reported but stored as typed.
  void StoreIntoOptions();
  void RefreshChannelList();
  void UpdateLengthEnabling();
  void SetFlags(int flags) { flags_ = flags; }
  bool CanTruncate() const { return (flags_ & kCanTruncate) != 0; }
  bool CanBeep() const { return (flags_ & kCanBeep) != 0; }
  bool CanAutoMerge() const { return (flags_ & kCanAutoMerge) != 0; }
  bool CanSaveExternal() const { return (flags_ & kCanSaveExternal) != 0; }
  void SetSheetCaption(const std::string& caption) { sheetCaption_ = caption; }
  // What the sheet caption reads after the channel list was refreshed.
  std::string CaptionShown() const { return captionShown_; }
  void OnOK() override { StoreIntoOptions(); }

 private:
  RecOptionsWorkingCopy& working_;
  int flags_;
  std::string sheetCaption_;
  std::string captionShown_;
};

class CCoreRecOptsGeneralPage : public platform::PropertyPage {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 202;
  static constexpr std::uint32_t kSnapshot = 1110, kManualTrigger = 1111, kEventTrigger = 1112, kBufferSlider = 1116,
                                 kBufferText = 1118, kTriggerSlider = 1117, kTriggerText = 1119, kName = 1115,
                                 kLocation = 1109, kPanelPlace = 2737, kResTraff = 1124;
  static const char kNameTooLongText[];

  CCoreRecOptsGeneralPage(RecOptionsWorkingCopy& working, int panelFlags);
  void SetSheetCaption(const std::string& caption) { sheetCaption_ = caption; }
  CRecOptionsGeneralPanel* Panel() const { return panel_; }

  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnKillActive() override;
  void OnOK() override;

 private:
  void OnRecordingTypeChange();
  void RefreshPostTrigger();
  void RefreshBuffer();
  void ChooseTracePath();

  RecOptionsWorkingCopy& working_;
  int panelFlags_;
  std::string sheetCaption_;
  CRecOptionsGeneralPanel* panel_ = nullptr;
};
