// What the automation server asks of the running program, answered by the
// application and its USB main frame. User-interface thread.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>

#include "automation/AutomationHost.h"
#include "platform/ui/Application.h"
#include "traceview/CChildFrame.h"

class CUsbAnalyzerApp;
namespace platform {
class DocTemplate;
}
class CUsbMainFrame;

class CProgramAutomationHost : public AutomationHost, public platform::PendingOpens {
 public:
  // How long a program started for automation waits, once its last client
  // has gone, before it ends.
  static constexpr int kIdleExitMs = 2000;

  // The application's opens of files end the host's reads of them first.
  explicit CProgramAutomationHost(CUsbAnalyzerApp& app);
  // Waits for the files still being read; their documents are closed.
  ~CProgramAutomationHost() override;

  bool GetUserControl() const override;
  void SetUserControl(bool on) override;
  void SetCallActive(bool active) override;
  void ActivateMainWindow() override;
  void LockModule() override;
  void UnlockModule() override;

  std::uint16_t ProgramVersion() const override;
  CAnalyzerDevice* Device() override;
  platform::Document* OpenDocumentFile(const std::string& path) override;
  // A trace file is read on a thread of its own; its window opens on this
  // thread once it is read. Other files open at once.
  void OpenDocumentFileAsync(const std::string& path, QObject* context,
                             std::function<void(const ShowDocument& show)> done) override;
  bool IsOpening(const std::string& path) override;
  // The program's own open of a file read for a client meanwhile: waits
  // for the read and shows its document at once.
  void FinishPendingOpen(const std::string& path) override;
  // The program ends: the files still being read show no window, and their
  // callers hear that they were not opened.
  void AbandonPendingOpens() override;
  // Tests run `hook` on the reading thread of OpenDocumentFileAsync before
  // it reads the file (to see the program answer meanwhile); empty removes
  // it.
  static void SetReadingHookForTests(std::function<void()> hook);
  platform::Document* FindOpenDocument(const std::string& path) override;
  bool IsOpenDocument(const platform::Document* document) override;
  CChildFrame* ActivateFrameOf(const platform::Document* document) override;
  std::vector<QObject*> FramesOf(const platform::Document* document) override;
  void CloseLastActivePopup() override;
  void CloseFrame(CChildFrame* frame) override;
  void CloseDocument(platform::Document* document) override;
  bool IsClosing(const platform::Document* document) override;
  bool LoadDefaultDisplayOptions(const std::string& path) override;
  bool ApplyDisplayOptions(CChildFrame* frame, const std::string& path) override;

  bool LoadRecordingOptionsFile(const std::string& path) override;
  int StartRecording() override;
  int StopRecording(int mode) override;
  void ClearStartedByAutomation() override;
  int RecordingSerial() override;
  int LastRecordingResult() override;
  std::string RecordingErrorText(int code) override;
  bool AcquireAutomationOwner(CAutomationListener* listener) override;
  void ReleaseAutomationOwner() override;
  CAutomationListener* GetAutomationOwner() override;

  int GenerationState() override;
  int SetRepeatCount(int count) override;
  int SelectGenerationMode(int mode, platform::Document* document) override;
  int StartStopGeneration() override;
  std::string GenerationErrorText(int code) override;

  CCoreRecOptions* CurrentRecordingOptions() override;
  std::unique_ptr<CCoreRecOptions> DefaultRecordingOptions() override;

 private:
  CUsbMainFrame* Frame() const;
  // Holds back the frame's close while a handler waits in a pump below:
  // close runs on the frame once none does. False when nothing waits (the
  // caller closes now).
  bool HoldBackClose(CChildFrame* frame, std::function<void(CChildFrame*)> close);
  void ForgetHeldBackClose(const CChildFrame* frame);
  // Holds back the close of a frame whose document has changes its file
  // could not take until the call is answered, so that the user can be
  // asked about them: close runs on the frame then. False when the
  // document has none (the caller closes now).
  bool AskBeforeClose(CChildFrame* frame, std::function<void(CChildFrame*)> close);

  // A trace file being read for OpenDocumentFileAsync.
  struct PendingOpen {
    std::string path;  // as the template opens it
    platform::DocTemplate* docTemplate = nullptr;
    std::unique_ptr<platform::Document> document;
    bool opened = false;
    bool abandoned = false;  // the program ended meanwhile
    QPointer<QObject> context;
    std::function<void(const ShowDocument& show)> done;
    std::future<void> reading;
  };
  // Shows the document read for the open, or closes it, and tells its
  // caller; once for each open (nothing when it has ended).
  void FinishOpen(const std::shared_ptr<PendingOpen>& open);
  // Closes a document that was read but is shown nowhere (its jobs stop).
  static void CloseUnshown(std::unique_ptr<platform::Document> document);

  CUsbAnalyzerApp& app_;
  // Receives the reading threads' ends; goes first at destruction, so that
  // none is handled then.
  std::unique_ptr<QObject> openEnds_;
  std::vector<std::shared_ptr<PendingOpen>> opening_;
  // The frames whose close waits for a handler below to finish, one entry
  // per waiting close.
  std::vector<QPointer<CChildFrame>> closesHeldBack_;
};
