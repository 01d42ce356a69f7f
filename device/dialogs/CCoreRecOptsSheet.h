// The recording-options sheet: pages that edit one working copy of the
// recording options, and the buttons "Save...", "Load..." and
// "Save As Default". The host (ShowRecordingOptionsSheet) makes the working
// copy, reopens the sheet after a load and copies the result back on OK.
// User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/PropertySheet.h"

class CCoreRecOptions;
class CUsbRecOptions;

// The working copy the pages of one editing pass read and write. A load
// replaces the object, so pages look it up on every activation.
struct RecOptionsWorkingCopy {
  std::unique_ptr<CUsbRecOptions> options;
  CUsbRecOptions* get() const { return options.get(); }
};

class CCoreRecOptsSheet : public platform::PropertySheet {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kSave = 250, kLoad = 251, kSaveAsDefault = 252;
  static constexpr int kLastUsedKey = 2;
  // How often the shown sheet kicks its idle update pass.
  static constexpr int kIdleKickMs = 250;
  static const char kLoadFailedText[];

  CCoreRecOptsSheet(const std::string& caption, RecOptionsWorkingCopy& working, QWidget* parent, int startPage);

  bool OnInitDialog() override;
  bool OnCommand(std::uint32_t id) override;

  // The buttons' work (also what a click runs).
  void OnSave();
  void OnLoad();
  void OnSaveAsDefault();

  // After a Cancel: the host reopens the sheet on this page.
  bool IsReloadRequested() const { return reloadRequested_; }
  void ClearReloadRequest() { reloadRequested_ = false; }
  int GetReloadPage() const { return reloadPage_; }

  // The folder of the default files and the rule a numbered default file
  // follows ("default<n>.rec", n above 0).
  static std::string DefaultFolder();
  static bool IsNumberedDefaultName(const std::string& name);

 private:
  // Lets every page commit its controls to the working copy; false when a
  // page refuses to be left.
  bool CommitPages();
  // Commits the pages and writes the working copy to path; false when a
  // page refused or the file could not be written (the user was told).
  bool SaveTo(const std::string& path, const CCoreRecOptions& options);
  std::string FileFilter(bool forLoad) const;

  RecOptionsWorkingCopy& working_;
  bool reloadRequested_ = false;
  int reloadPage_ = 0;
};

// The host's editing pass: opens the sheet on a copy of `shown` (caption
// "Recording Options", plus " of " and the title for a trace's options),
// reopens it after a load, and on OK copies the edited options into
// `target`. The page set follows the product (board kind 1 has no "Misc"
// page). Answers the final modal result.
int ShowRecordingOptionsSheet(const CCoreRecOptions& shown, CCoreRecOptions& target, const std::string& traceTitle,
                              QWidget* parent, int panelFlags);
