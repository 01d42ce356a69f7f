// "Channel Settings" (dialog 293): the channels of a trace, or of the
// current recording options, each with its name and the speed it is
// recorded at. No trace or recording options of this program carry channel
// settings of their own, so the dialog shows what the recording options
// hold for each channel (automatic speed detection or the speed set in the
// Recording Options) and changes nothing. It can be resized and opens
// where the user left it last, in this run or an earlier one.
// User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/ResizableLayout.h"

class CAnalyzerDoc;
class CChannelSettings;
class CCoreRecOptions;

class CChannelSettingsDlg : public platform::CResizableDialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplateId = 293;
  static constexpr std::uint32_t kSourceId = 1000, kListId = 1001, kNoteId = 1002;

  // document: the trace whose channels are shown (null: the recording
  // options' own channels); settings: the channel settings they hold (none
  // in this program); options: the recording options the channels were
  // (or will be) recorded with, null when the trace stores none; channel:
  // the channel selected at the start, -1 none.
  CChannelSettingsDlg(CAnalyzerDoc* document, const CChannelSettings* settings, const CCoreRecOptions* options,
                      int channel, QWidget* parent = nullptr);
  bool OnInitDialog() override;

  // The channels shown, in order, and the line of each.
  const std::vector<int>& Channels() const { return channels_; }
  std::vector<std::string> Lines() const;
  // The channel whose line is selected, -1 none.
  int SelectedChannel() const;

 protected:
  void AddAnchors() override;

 private:
  std::string LineOf(int channel) const;

  CAnalyzerDoc* document_;
  const CCoreRecOptions* options_;
  int channel_;
  std::vector<int> channels_;
};
