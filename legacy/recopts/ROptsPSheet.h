// The older program's "Recording Options" sheet: General, Events and
// Actions pages on a working copy of the current recording options, with
// the added "Save...", "Load..." and "Save As Default" buttons. OK copies
// what the shown pages edit into the current options; Cancel drops the
// copy. User-interface thread.
#pragma once

#include <memory>
#include <string>

#include "documents/RecordingOptions.h"
#include "platform/ui/PropertySheet.h"

namespace legacy {

class ROptsPSheet;
class ROptUSBTriggerPage;
class ROptSequencingPage;

// Commands of the sheet's added buttons.
constexpr int kCmdRecSheetSave = 250;
constexpr int kCmdRecSheetLoad = 251;
constexpr int kCmdRecSheetSaveAsDefault = 252;

// A page that edits the sheet's working copy.
class RecOptsPage : public platform::PropertyPage {
  Q_OBJECT

 public:
  RecOptsPage(const platform::DialogTemplate& t, ROptsPSheet* sheet) : platform::PropertyPage(t), sheet_(sheet) {}

 protected:
  RecordingOptions& Work() const;
  RecordingOptions& Current() const;
  ROptsPSheet* sheet_;
};

// "General" (dialog 142).
class ROptGeneralPage : public RecOptsPage {
  Q_OBJECT

 public:
  explicit ROptGeneralPage(ROptsPSheet* sheet);
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnKillActive() override;
  void OnOK() override;
  // Track-bar moves (also called by tests).
  void OnBufferMoved();
  void OnTriggerMoved();
  void OnReserveClicked();

 private:
  void TriggerLabel();
  void BufferLabel();
};

class ROptsPSheet : public platform::PropertySheet {
  Q_OBJECT

 public:
  ROptsPSheet(const std::string& caption, RecordingOptions& current, QWidget* parent = nullptr, int firstPage = 0);
  ~ROptsPSheet() override;

  RecordingOptions& WorkingCopy() { return *work_; }
  RecordingOptions& CurrentOptions() { return current_; }
  // The main frame generates traffic (the reserve box is greyed).
  bool generating = false;

  // The added buttons (also called by tests and the developer tool).
  void OnSave();
  void OnLoad();
  void OnSaveAsDefault();
  // Stores the working copy after the Events and General pages stored their
  // controls; false with the reason when the file cannot be written.
  bool SaveTo(const std::string& path, std::string* error);
  // Reads a file into a new object and, when that succeeded, makes it the
  // working copy; a failed read keeps the working copy and its edits.
  bool LoadFrom(const std::string& path, std::string* error);

  ROptGeneralPage* General() const { return general_; }
  ROptUSBTriggerPage* Events() const { return events_; }
  ROptSequencingPage* Actions() const { return actions_; }

 private:
  RecordingOptions& current_;
  std::unique_ptr<RecordingOptions> work_;
  ROptGeneralPage* general_;
  ROptUSBTriggerPage* events_;
  ROptSequencingPage* actions_;
};

// The file "default.rec" in the user data folder, which the main frame
// reads at start.
extern const char* const kDefaultRecFile;

}  // namespace legacy
