// The main frame the program creates: on top of the frame every product
// shares, it creates the program-wide objects that the rest of the program
// uses (the analyzer device object, the current recording options, the
// default display options, the search options and the class-decoding
// manager) and adds the USB bars (the level toolbar and the generator
// toolbar) and the menus of the USB trace view (the Search menu with its
// Go to family, the View menu's quick hiding). User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "app/CMainFrame.h"
#include "graphs/usb/CAnalyzerRTGraphManager.h"

namespace gen {
class CGenerationControl;
}

class CChildFrameHost;
class CClassDecodingManager;
class CRecordingMeter;
class CUsbRecording;
class CUsbDecoderModuleRegistry;
class CTraceViewServices;
struct UsbMenuEntry;

class CAnalyzerRTFrame;

class CUsbMainFrame : public CMainFrame {
  Q_OBJECT

 public:
  // The objects are made for the application's product type.
  CUsbMainFrame();
  ~CUsbMainFrame() override;

  CClassDecodingManager* GetClassDecodingManager() const { return decodingManager_; }
  // Where the hide-devices popup opens: the left-bottom corner of the
  // "Hide devices" button (33000) of the Frequently Used toolbar, in screen
  // coordinates; the mouse pointer while that button is not shown.
  QPoint GetHideDevicesAnchor() const;
  // The name up to its last "." followed by "_merged.usb".
  void MakeMergedFileName(const std::string& name, std::string& out) override;
  int GetActionSetCode() const override;
  // The traffic generation of the unit (CUsbMainFrame_generation.cpp).
  gen::CGenerationControl& Generation();
  int StartStopGeneration(int stop) override;
  int SelectGenerationMode(int mode, platform::Document* document) override;

  // Recording (CUsbMainFrame_recording.cpp). StartRecording and
  // StopRecording answer the result code (the last recording result).
  virtual int StartRecording();
  int StopRecording(int mode) override;
  int GetRecordingState() const override;
  bool AbortUploadForClose() override;
  void StopRecordingForClose() override;
  // Clears panes 3 and 4 and the meter, and soft-resets the unit.
  virtual void EndProgressDisplay();
  // Uploads the last recording's memory again (command 9648).
  void UploadAgain();
  CUsbRecording* GetRecording() const { return recording_.get(); }
  // Record > Recording Options (command 9000): the options sheet on the
  // current recording options, then the options told the product type and
  // the unit's memory size, and the speed pane refreshed.
  void EditRecordingOptions();
  // Command 33134 (card-bus variants): the unit triggers at once; the
  // control word gets bits 0x1800 over the recording status word.
  void TriggerManually();
  // Status pane 2 while no recording runs: the channels' recording speeds
  // ("Rec Speed  Ch0:Auto  Ch1:Full"), refreshed on every 101st call (each
  // update of command 9000 makes one), or at once after a countdown reset.
  void UpdateSpeedPane();
  // The text of the speed pane for a board kind and the current options.
  static std::string RecordingSpeedText(int boardKind, int channels, const CCoreRecOptions& options);
  // The options a trace was recorded with: shown in the sheet (OK makes the
  // edits the current options; the trace keeps its own), or made current.
  void OpenRecordingOptionsOfActiveTrace();
  void UseRecordingOptionsOfTrace();
  CRecordingMeter* RecordingMeter() const { return meter_; }
  // How the adjust-upload question was answered (1 upload selection, 2
  // continue, 6 stop and keep, 7 flush), with the chosen range in bytes.
  struct AdjustChoice {
    int result = 2;
    std::uint64_t from = 0, to = 0;
  };
  // Asks how to go on with a paused upload (mode 0 or 1) or which range to
  // upload again (mode 2). Replaceable for tests.
  std::function<AdjustChoice(int mode, std::uint64_t total, std::uint64_t preTrigger)> askAdjustUpload;

 protected:
  void SetDefaultDisplayOptions(const CUsbDisplayOptions& options) override;
  bool CreateToolBars() override;
  void AddToolBarImages() override;
  void AdjustToolBars() override;
  void AddToolbarMenuItems(QMenu* menu) override;
  // The menus of the frame with the Search menu and the View menu's
  // entries of the USB trace view (CUsbMainFrame_menus.cpp).
  void BuildMenus() override;
  void PollHardware() override;
  bool OnCreate() override;
  void OnTimer(std::uint32_t id) override;
  platform::LRESULT OnUploadFinished(platform::WPARAM, platform::LPARAM) override;
  platform::LRESULT OnUploadProgress(platform::WPARAM wParam, platform::LPARAM lParam) override;
  void OnFrameLoaded() override;
  void OnScriptsMayHaveChanged() override;
  // The next start downloads the saved script; a running generation stops
  // at the next poll.
  void OnGeneratorScriptSaved() override;

 public:  // decoding scripts (CUsbMainFrame_scripts.cpp)
  CUsbDecoderModuleRegistry* GetDecoderRegistry() const { return decoderRegistry_.get(); }
  // The level bar from its resource again, adjusted to the levels there are.
  void RebuildLevelToolbar();
  // Script levels' buttons and View menu items take the script's icon and
  // its "DecoderDesc" (or "View " + "OutputType").
  void RenameLevelButtons();

 private:
  // Floating, the level bar shows its buttons as the tree of levels;
  // docked, as the plain row again.
  void ShowLevelTree(bool floating);
  void CreateDecoderRegistry();
  std::unique_ptr<CUsbDecoderModuleRegistry> decoderRegistry_;
  bool refreshingScripts_ = false;

 private:  // the trace view's menus
  void AddTraceViewEntries(QMenu* menu, std::span<const UsbMenuEntry> entries);
  // Refills a go-to menu (its first item's command id) from the active
  // trace.
  void FillGoToMenu(QMenu* menu, std::uint32_t firstId);
  void RegisterGoToUpdates();
  // The go-to family is enabled by what the active trace holds.
  void UpdateGoTo(platform::CmdUI& ui);
  // Whether some target on the routing has a handler for the command.
  bool HasCommandHandler(std::uint32_t id);

 private:  // imports (CUsbMainFrame_import.cpp)
  void RegisterImportCommands();
  // File > Import: a VCD dump of the USB data lines into a new trace.
  void OnImportVcd();
  // File > Merge Trace Files: the two channel traces of one recording.
  void OnMergeTraceFiles();

 private:  // generation
  void RegisterGenerationCommands();
  // The active generator document's script and the repeat settings.
  void FeedActiveGenerator();
  // The generation button's traffic light for the state.
  void ShowTrafficLight(int state);

 private:  // state
  // What the trace views and child frames ask of this frame, installed for
  // the frame's life.
  std::unique_ptr<CTraceViewServices> viewServices_;
  std::unique_ptr<CChildFrameHost> childFrameHost_;
  CChildFrameHost* previousHost_ = nullptr;
  std::unique_ptr<gen::CGenerationControl> generation_;

 public:  // real-time statistics (CUsbMainFrame_realtime.cpp)
  // Command 9640: shows or hides the "Real-Time Statistics" bar, setting it
  // up on first use.
  void ToggleRealTimeStatistics();
  // The bar's content: the graphs and form of each channel on the board.
  bool SetUpRealTimeStatistics(CAnalyzerRTFrame& frame);
  int CanStartRealTimeStatistics() override;
  bool IsRealTimeStatisticsShown() const override;
  int StartRealTimeStatistics() override;
  void StopRealTimeStatistics() override;
  // -1 when a channel detects its speed, else the faster channel speed.
  int GetRealTimeSpeedMode();
  CAnalyzerRTFrame* RealTimeFrame() const { return rtFrame_; }

 private:  // real-time statistics
  void RegisterRealTimeCommands();
  void SoftResetForStatistics();
  // Detaches the statistics bar's frame from this frame before it goes.
  void ShutDownStatistics();
  std::unique_ptr<BoardCounterSource> rtSource_;
  CAnalyzerRTFrame* rtFrame_ = nullptr;
  bool unitStarted_ = false;

 private:  // recording
  void RegisterRecordingCommands();
  void ShutDownRecording();
  AdjustChoice AskAdjustUpload(int mode, std::uint64_t total, std::uint64_t preTrigger);
  // Makes the recording object with the current options.
  std::unique_ptr<CUsbRecording> CreateRecording();
  // Closes one open trace of the path (the automation owner hears of the
  // path first); true when one was closed.
  static bool CloseTraceOnPath(const std::string& path);
  // The message of a recording's failure code (interactive only).
  void ShowRecordingFailure(int code);
  void PollRecording();
  void BlinkStateText();
  void StartUploadThread();
  void JoinUploadThread();
  // Ends the display and deletes the recording.
  void EndRecordingDisplay();
  void PutStopButton(bool stop);
  void FinishUpload();
  void OpenRecordedTraces(const std::vector<std::string>& paths);
  // With merging on after a two-channel upload: merges the two channel
  // traces into the trace name's "_merged.usb" and opens it; false (the
  // channel traces open as they are) when that cannot be done.
  bool MergeRecordedChannels(const std::vector<std::string>& paths);

  std::unique_ptr<CUsbRecording> recording_;
  // Keeps the memory positions of the last upload for Upload Again.
  std::unique_ptr<CUsbRecording> template_;
  CRecordingMeter* meter_ = nullptr;
  int speedPaneCountdown_ = 0;
  // The value the plug-in tester sent last; -1 until one is sent.
  int lastPluginValueSent_ = -1;
  std::thread uploadThread_;
  int blinkTicks_ = 0;
  bool pollActive_ = false;
  int statusPhase_ = 0;
  int adjustResult_ = 0;
  AdjustChoice selection_;
};
