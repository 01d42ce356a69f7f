// "Analyzer Setup" (dialog 145: reset, engine and firmware updates) and
// "Secondary Recording Channel" (dialog 239: the normal or the two-channel
// recording engine). Downloads run in the button's handler; while the unit
// re-initialises the dialog repaints but takes no input. User-interface
// thread.
#pragma once

#include <functional>
#include <string>

#include <QDialog>

class QLabel;
class QProgressBar;

namespace legacy {

class RecordingOptions;

// Control ids of the two dialogs.
inline constexpr int kIdcResetAnalyzer = 1029;
inline constexpr int kIdcForceBusReset = 1030;
inline constexpr int kIdcUpdateEngine = 1006;
inline constexpr int kIdcUpdateFirmware = 1007;
inline constexpr int kIdcStatusText = 1031;
inline constexpr int kIdcProgress = 1028;
inline constexpr int kIdcPrimary = 1398;
inline constexpr int kIdcSecondary = 1397;

class CUnitSetupDlg : public QDialog {
  Q_OBJECT

 public:
  // secondary: dialog 239 instead of 145.
  CUnitSetupDlg(RecordingOptions& options, bool secondary, QWidget* parent = nullptr);

  // The file dialog; tests answer it. Empty: cancelled.
  std::function<std::string(const std::string& title, const std::string& filter, const std::string& initial)>
      chooseFile;
  void OnResetAnalyzer();
  // 0 engine (Update Kestralon), 1 firmware, 2 primary, 3 secondary.
  void OnDownload(int kind);
  QString StatusText() const;
  int ProgressPosition() const;

 private:
  RecordingOptions& options_;
  QLabel* status_ = nullptr;
  QProgressBar* progress_ = nullptr;
};

// The default image file: the program folder and the given name.
std::string DefaultImagePath(const std::string& programPath, const std::string& name);

}  // namespace legacy
