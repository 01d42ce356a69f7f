// The main frame's real-time statistics: command 9640 and the bar's set-up,
// the speed check and the unit's start and stop around the statistics.
#include <QGuiApplication>
#include <chrono>

#include "app/CMainFrame_p.h"
#include "app/CUsbMainFrame.h"
#include "controls/CCoreDockingControlBar.h"
#include "device/CAnalyzerDevice.h"
#include "device/CUsbAnalyzerBoard.h"
#include "device/CUsbRecOptions.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CommandIds.h"
#include "graphs/usb/CTraceBUFrame.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"

namespace {

// Shows and hides the statistics bar and readies the unit for counting. The first toggle checks
// the recording speeds, then builds counter source, statistics frame and bar, in that order; later
// toggles only change visibility. The frame's manager and form call back into this class to start
// or stop the unit, and a running recording keeps those calls from resetting or reprogramming it.
// ShutDownStatistics must cut the callbacks while the counter source still exists.
std::uint32_t TickCountMs() {
  // The 32-bit count wraps after about 49.7 days, so only unsigned differences between two ticks
  // are meaningful.
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace

void CUsbMainFrame::RegisterRealTimeCommands() {
  OnCommandId(kCmdRealTimeStatistics, [this] { ToggleRealTimeStatistics(); });
  OnUpdateId(kCmdRealTimeStatistics, [this](platform::CmdUI& ui) {
    ui.SetCheck(statisticsBar_ != nullptr && statisticsBar_->isVisible() ? 1 : 0);
  });
}

// Returns -1 when no single speed can be given: no USB options, or a channel in use on
// auto-detect. Speeds run 0 Hi, 1 Full, 2 Low, so the minimum is the faster one: Hi with Low gives
// 0. Without a board two channels are assumed.
int CUsbMainFrame::GetRealTimeSpeedMode() {
  auto* options = dynamic_cast<CUsbRecOptions*>(GetCurrentRecordingOptions());
  if (options == nullptr || options->GetAutoSpeed(0)) return -1;
  CUsbAnalyzerBoard* board = GetAnalyzerBoard();
  const int channels = board != nullptr ? board->GetRecordingChannelCount() : 2;
  const int s0 = options->GetSpeed(0);
  if (channels < 2) return s0;
  if (options->GetAutoSpeed(1)) return -1;
  const int s1 = options->GetSpeed(1);
  if (s0 < 0 || s0 > 2 || s1 < 0 || s1 > 2) return -1;
  return std::min(s0, s1);
}

int CUsbMainFrame::CanStartRealTimeStatistics() {
  if (GetRealTimeSpeedMode() >= 0) return 1;
  platform::MessageBox(
      "For Real-Time Stats to work,\nneither channel can be in Auto-Detect Speed mode.\n\nGo change this selection "
      "in the Recording Options/Misc tab.",
      platform::MB_OK | platform::MB_ICONWARNING);
  return 0;
}

void CUsbMainFrame::SoftResetForStatistics() {
  CUsbAnalyzerBoard* board = GetAnalyzerBoard();
  if (board == nullptr) return;
  // The flag is read before it is set: the first reset passes 1, later ones 7. StartRecording sets
  // the flag too, so a reset after a recording also passes 7.
  board->SoftReset(unitStarted_ ? 7 : 1);
  unitStarted_ = true;
}

int CUsbMainFrame::StartRealTimeStatistics() {
  auto* options = dynamic_cast<CUsbRecOptions*>(GetCurrentRecordingOptions());
  int speeds[2] = {-1, -1};
  for (int c = 0; c < 2; ++c)
    if (options != nullptr && !options->GetAutoSpeed(c)) speeds[c] = options->GetSpeed(c);
  CUsbAnalyzerBoard* board = GetAnalyzerBoard();
  // Capped at 2, the size of speeds. Without a board one channel's speed is still checked, but
  // nothing is programmed.
  const int channels = board != nullptr ? std::min(board->GetChannelCount(), 2) : 1;
  for (int c = 0; c < channels; ++c) {
    // One reset serves both channels and comes before any speed is set. It runs even if the speed
    // check below then refuses the start.
    if (c == 0 && recording_ == nullptr) SoftResetForStatistics();
    if (speeds[c] < 0) {
      platform::MessageBox("Speeds must be explicitly set\nfor Real-Time Stats to work.",
                           platform::MB_OK | platform::MB_ICONWARNING);
      return 0;
    }
    if (recording_ == nullptr && board != nullptr) {
      board->SelectChannel(c);
      // Puts the speed in bits 10 and up with bit 9 set: 0 gives 512, 1 gives 1536, 2 gives 2560.
      board->SetChannelSpeed((speeds[c] * 2 + 1) * 512);
    }
  }
  // The loop leaves the last channel selected, so channel 0 is selected again.
  if (board != nullptr && recording_ == nullptr) board->SelectChannel(0);
  return 1;
}

void CUsbMainFrame::StopRealTimeStatistics() {
  if (recording_ == nullptr) SoftResetForStatistics();
}

bool CUsbMainFrame::SetUpRealTimeStatistics(CAnalyzerRTFrame& frame) {
  CUsbAnalyzerBoard* board = GetAnalyzerBoard();
  const int channels = board != nullptr ? board->GetChannelCount() : 1;
  const CUsbDisplayOptions* options = GetDefaultDisplayOptions();
  const COLORREF c0 = options != nullptr ? options->GetGroupColor(115) : 0x00C000;
  const COLORREF c1 = options != nullptr ? options->GetGroupColor(117) : 0xC00000;
  // The frame gets a bare pointer; rtSource_ keeps ownership and must be created before this call.
  frame.SetUp(rtSource_.get(), channels, TickCountMs, c0, c1);
  if (CAnalyzerRTGraphManager* manager = frame.Manager()) {
    manager->startStatistics = [this] { return StartRealTimeStatistics(); };
    manager->stopStatistics = [this] { StopRealTimeStatistics(); };
  }
  if (frame.Form() != nullptr) frame.Form()->startStatistics = [this] { return StartRealTimeStatistics(); };
  return true;
}

bool CUsbMainFrame::IsRealTimeStatisticsShown() const {
  return statisticsBar_ != nullptr && statisticsBar_->isVisible();
}

void CUsbMainFrame::ToggleRealTimeStatistics() {
  if (statisticsBar_ == nullptr || IsMultiAnalyzer() || CanStartRealTimeStatistics() == 0) return;
  if (rtFrame_ == nullptr) {
    CUsbAnalyzerBoard* board = GetAnalyzerBoard();
    if (board != nullptr && board->Connect()) board->ReadCounters();
    // The source gets a lookup instead of a board pointer, since the current board can change
    // while the program runs.
    rtSource_ = std::make_unique<BoardCounterSource>([] { return GetAnalyzerBoard(); });
    auto* frame = new CAnalyzerRTFrame(RealTimeStatisticsSection());
    frame->LoadSettings();
    if (!SetUpRealTimeStatistics(*frame)) {
      delete frame;
      return;
    }
    auto* bar = new CBUBar(frame);
    bar->setObjectName("bu_frame");
    delete statisticsBar_->widget();
    statisticsBar_->setWidget(bar);
    // Set last, so a failed set-up leaves it null and the next toggle builds afresh.
    rtFrame_ = frame;
  }
  const bool show = !statisticsBar_->isVisible();
  statisticsBar_->setVisible(show);
  statisticsBar_->repaint();
  platform::Profile::User().WriteInt(RealTimeStatisticsSection(), "Visible", show ? 1 : 0);
  // Without a unit that answers nothing is counted: the statistics stop.
  if (show && !rtSource_->HasBoard()) rtFrame_->RunCommand(graphcmd::kStopStatistics);
}

void CUsbMainFrame::ShutDownStatistics() {
  if (rtFrame_ == nullptr) return;
  // The bar's windows outlive this part of the frame and, shutting down,
  // do not start or stop the unit: nothing of theirs may call back here or
  // read the counters this frame owns.
  if (CAnalyzerRTGraphManager* manager = rtFrame_->Manager()) {
    manager->startStatistics = nullptr;
    manager->stopStatistics = nullptr;
    manager->SetSource(nullptr);
  }
  if (rtFrame_->Form() != nullptr) rtFrame_->Form()->startStatistics = nullptr;
}
