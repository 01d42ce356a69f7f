// The Save dialog of a trace document's Save As: the file chooser with a
// panel to save All or a Save Range (From and To pickers), "Do not save
// hidden packets" and "Rename original file (faster)". It checks the range
// before it lets the chooser close and hands the settings, the range and
// the last packet the range covers to the save. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QFileDialog>

#include "trace/LevelItemId.h"

class CAnalyzerDoc;
class CTraPool;
class CTraceItemPicker;
class CTraceView;
class CViewSettings;

namespace platform {
class Dialog;
}

class CSaveRangeFileDlg : public QFileDialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplateId = 213;
  static constexpr std::uint32_t kAllId = 2618;
  static constexpr std::uint32_t kSaveRangeId = 2619;
  static constexpr std::uint32_t kExcludeHiddenId = 2613;
  static constexpr std::uint32_t kRenameId = 2614;
  static constexpr std::uint32_t kFromAreaId = 2450;
  static constexpr std::uint32_t kToAreaId = 2460;
  static constexpr std::uint32_t kPanelAreaId = 1119;
  // The file dialog flags of Save As: overwrite prompt, hide read-only,
  // keep the current folder, path must exist.
  static constexpr unsigned kSaveAsFlags = 0x80E;

  CSaveRangeFileDlg(CAnalyzerDoc* document, CTraceView* view, LevelItemId from, LevelItemId to,
                    const std::string& defaultExtension, const std::string& fileName, unsigned flags,
                    const std::string& filter, QWidget* parent, bool showRename, const std::string& title);
  ~CSaveRangeFileDlg() override;

  // IDOK or IDCANCEL.
  int DoModal();
  // The settings at the time of OK.
  void GetResult(int& excludeHidden, int& rename, int& all, LevelItemId& from, LevelItemId& to,
                 LevelItemId& lastPacket) const;
  // The chosen path after OK.
  const std::string& GetPathName() const { return path_; }

  // The panel and its pickers (for tests and the handler below).
  platform::Dialog* Panel() const { return panel_; }
  CTraceItemPicker* FromPicker() const { return fromPicker_.get(); }
  CTraceItemPicker* ToPicker() const { return toPicker_.get(); }
  // Clicks a control of the panel as the user would.
  void ClickPanelButton(std::uint32_t id);
  // The check of a chosen name before the dialog closes: false keeps it
  // open (the user was told why).
  bool OnFileNameOK(const std::string& path);
  // Accepts a path as the user's choice (the check included); true when the
  // dialog ended with OK.
  bool AcceptPath(const std::string& path);

  // The last packet a range covers (kNoItem when From or To is none).
  static LevelItemId LastPacketOfRange(const CTraPool* store, LevelItemId from, LevelItemId to);

  // Test hook: while installed, DoModal calls the handler instead of
  // showing the dialog; its answer is the result.
  using ModalHandler = std::function<int(CSaveRangeFileDlg&)>;
  static ModalHandler SetModalHandler(ModalHandler handler);

 public slots:
  void accept() override;

 private:
  // The folder the dialog starts in.
  static std::string FirstFolder(const CAnalyzerDoc* document);
  void BuildPanel();
  void OnAll();
  void OnSaveRange();
  void OnExcludeHidden();
  void OnRename();

  // state
  CAnalyzerDoc* document_;
  CTraceView* view_;
  platform::Dialog* panel_ = nullptr;
  std::unique_ptr<CTraceItemPicker> fromPicker_;
  std::unique_ptr<CTraceItemPicker> toPicker_;
  LevelItemId initialFrom_;
  LevelItemId initialTo_;
  int excludeHidden_ = 0;
  int rename_ = 1;
  int all_ = 1;
  LevelItemId from_ = kNoItem;
  LevelItemId to_ = kNoItem;
  LevelItemId lastPacket_ = kNoItem;
  bool showRename_;
  std::string path_;
  int result_ = 2;
};

// Save As of a trace document: the save dialog with the proposed whole
// trace, then a copy (or move) of the working file for an unfiltered whole
// trace, or a new file of the chosen range. False when cancelled or failed.
bool RunTraceSaveAs(CAnalyzerDoc& document, CTraceView* view, CViewSettings* model);
