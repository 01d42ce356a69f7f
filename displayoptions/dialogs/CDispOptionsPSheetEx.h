// The display-options sheet: edits a working copy of one trace window's
// display options (or of the main frame's default options when no trace
// window is active); the target takes the working copy only on Apply or OK.
// Besides OK, Cancel and Apply it offers "Save...", "Load...", "Save As
// Default" and "Restore Factory Presets". User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/PropertySheet.h"

class CDisplayOptions;
class CUsbDisplayOptions;
class CDispOptionsPage;
class CDispOptionsGeneralDlgEx;
class CDispOptionsCFHDlg;
class CDispOptionsHidingDlgEx;
class QPushButton;

// What Apply asks of the trace window whose options the sheet edits.
class CDispOptionsFrameLink {
 public:
  virtual ~CDispOptionsFrameLink() = default;
  // Stops the level model's running job (and waits for it) so that its
  // thread reads no option while the target copies the working copy (the
  // shown-level broadcast that follows the copy starts the job again).
  virtual void StopModelJob() {}
  virtual void Broadcast(std::uint32_t message) = 0;
  virtual void SendCommand(std::uint32_t id) = 0;
  virtual void ShowNavigator(bool show) = 0;
  virtual bool IsReportPaneShown() const = 0;
  virtual bool IsErrorReportSelected() const = 0;
  virtual bool IsBusUtilizationShown() const = 0;
};

// What the sheet asks of the main frame.
class CDispOptionsMainLink {
 public:
  virtual ~CDispOptionsMainLink() = default;
  virtual CUsbDisplayOptions* GetDefaultOptions() = 0;
  virtual bool IsTimingCalculatorShown() const = 0;
  virtual bool IsRealTimeStatisticsShown() const = 0;
  // Edition B has no real-time statistics: the sheet has no box for them.
  virtual bool HasRealTimeStatistics() const { return true; }
  virtual void SendCommand(std::uint32_t id) = 0;
};

class CDispOptionsPSheetEx : public platform::PropertySheet {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kSave = 250, kLoad = 251, kSaveAsDefault = 252, kRestoreFactory = 253,
                                 kApply = 12321;

  // frame may be null (the target is then the main frame's defaults).
  CDispOptionsPSheetEx(const std::string& caption, CDispOptionsFrameLink* frame, CDisplayOptions* target,
                       CDispOptionsMainLink* main, int startPage = 0, QWidget* parent = nullptr);
  ~CDispOptionsPSheetEx() override;

  bool OnInitDialog() override;
  void OnOK() override;

  virtual int SaveToFile(const std::string& path);
  virtual void ApplyToTarget();
  virtual int LoadFromFile(const std::string& path);
  virtual void CollectPages(CDisplayOptions& options);
  virtual void RefreshPages();
  virtual void OnApplyNow();
  virtual void OnSave();
  virtual void OnLoad();
  virtual void OnSaveAsDefault();
  virtual void OnRestoreFactoryPresets() = 0;

  CDisplayOptions* GetWorkingCopy() const { return working_.get(); }
  bool IsApplyEnabled() const;
  // The page that was active when a sheet last closed (life of the process).
  static int LastActivePage();
  static void SetLastActivePage(int index);
  // The file the main frame's default options come from.
  static std::string DefaultOptionsPath();

 protected:
  void PageModified(CDispOptionsPage& page, bool modified);
  void AddOptionPage(CDispOptionsPage* page);

  CDispOptionsFrameLink* frame_;
  CDisplayOptions* target_;
  CDispOptionsMainLink* main_;
  std::unique_ptr<CDisplayOptions> working_;
  std::string filter_;
  std::unique_ptr<CDispOptionsGeneralDlgEx> general_;
  std::unique_ptr<CDispOptionsCFHDlg> cfh_;
  std::unique_ptr<CDispOptionsHidingDlgEx> hiding_;
  QPushButton* applyButton_ = nullptr;
};

class CUsbDispOptionsPSheetEx : public CDispOptionsPSheetEx {
  Q_OBJECT

 public:
  CUsbDispOptionsPSheetEx(const std::string& caption, CDispOptionsFrameLink* frame, CDisplayOptions* target,
                          CDispOptionsMainLink* main, int startPage = 0, QWidget* parent = nullptr);
  void OnRestoreFactoryPresets() override;
  CUsbDisplayOptions* Working() const;
};
