// What the automation objects need of the running program (the application
// and its main frame). The program installs its implementation when it
// starts; tests install their own. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CAnalyzerDevice;
class CAutomationListener;
class CChildFrame;
class CCoreRecOptions;
class QObject;

namespace platform {
class Document;
}

class AutomationHost {
 public:
  virtual ~AutomationHost() = default;

  // The call frame and the program's lifetime.
  virtual bool GetUserControl() const = 0;
  virtual void SetUserControl(bool on) = 0;
  virtual void SetCallActive(bool active) = 0;
  virtual void ActivateMainWindow() = 0;
  virtual void LockModule() = 0;
  virtual void UnlockModule() = 0;

  // The program, its unit and its documents.
  virtual std::uint16_t ProgramVersion() const = 0;
  virtual CAnalyzerDevice* Device() = 0;
  virtual platform::Document* OpenDocumentFile(const std::string& path) = 0;
  // Opens the document's window and answers the document (null when it
  // could not be opened).
  using ShowDocument = std::function<platform::Document*()>;
  // Opens the file as OpenDocumentFile does. done gets the step that shows
  // it, for the caller to run in its call frame (the window's first update
  // asks no user then): at once, or later on this thread when the file is
  // read on another thread meanwhile; then only while `context` lives (a
  // document read for a context that has gone is closed), and empty when
  // the file could not be read or the program has ended meanwhile. Message
  // boxes of the reading answer 0.
  virtual void OpenDocumentFileAsync(const std::string& path, QObject* context,
                                     std::function<void(const ShowDocument& show)> done) {
    done([this, path] { return OpenDocumentFile(path); });
  }
  // OpenDocumentFileAsync is reading the file: no document of it is open
  // yet, and one will be (or the open fails).
  virtual bool IsOpening(const std::string& path) { return false; }
  // The open document of the file, as OpenDocumentFile would find it; null
  // when none is open.
  virtual platform::Document* FindOpenDocument(const std::string& path) = 0;
  virtual bool IsOpenDocument(const platform::Document* document) = 0;
  // Activates the child frame that shows the document and answers it;
  // null when no frame shows it.
  virtual CChildFrame* ActivateFrameOf(const platform::Document* document) = 0;
  // The frames (windows) that show the document.
  virtual std::vector<QObject*> FramesOf(const platform::Document* document) = 0;
  // A close for the main window's last active pop-up window when that is
  // not the main window: the progress window of work that runs under the
  // caller stops that work as its Cancel does.
  virtual void CloseLastActivePopup() {}
  // Closes the frame as if the user closed it.
  virtual void CloseFrame(CChildFrame* frame) = 0;
  // Closes the document without asking (its frame and every other): at
  // once, or once the handler is done when one waits in a pump below (a
  // level change of a large trace answering calls as it goes) and works on
  // the document.
  virtual void CloseDocument(platform::Document* document) = 0;
  // The document is closing, or its close waits for a handler below (see
  // CloseDocument; the same for CloseFrame): an open of its file now would
  // find the document that is about to go.
  virtual bool IsClosing(const platform::Document* document) = 0;
  virtual bool LoadDefaultDisplayOptions(const std::string& path) = 0;
  // Loads the file into the frame's display options and lets its panes
  // show them; false when it cannot be loaded.
  virtual bool ApplyDisplayOptions(CChildFrame* frame, const std::string& path) = 0;

  // Recording (result codes of the main frame; 0 success).
  virtual bool LoadRecordingOptionsFile(const std::string& path) = 0;
  virtual int StartRecording() = 0;  // marked as started by automation
  virtual int StopRecording(int mode) = 0;
  virtual void ClearStartedByAutomation() = 0;
  // The number of the last recording started.
  virtual int RecordingSerial() = 0;
  virtual int LastRecordingResult() = 0;
  virtual std::string RecordingErrorText(int code) = 0;
  virtual bool AcquireAutomationOwner(CAutomationListener* listener) = 0;
  virtual void ReleaseAutomationOwner() = 0;
  virtual CAutomationListener* GetAutomationOwner() = 0;

  // Generation.
  virtual int GenerationState() = 0;  // 0 idle, 1 generating, 2 paused
  virtual int SetRepeatCount(int count) = 0;
  virtual int SelectGenerationMode(int mode, platform::Document* document) = 0;
  virtual int StartStopGeneration() = 0;
  virtual std::string GenerationErrorText(int code) = 0;

  // The current recording options and the defaults of new ones.
  virtual CCoreRecOptions* CurrentRecordingOptions() = 0;
  virtual std::unique_ptr<CCoreRecOptions> DefaultRecordingOptions() = 0;
};
