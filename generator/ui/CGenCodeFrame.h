// The generator script editor: tool bar, and under it a splitter whose
// upper row holds one tab per file of the generator document (the script
// and every file it includes, each a CGenCodeView) and whose lower row, the
// errors view, is hidden until errors are shown. The tabbed view follows the
// document's update hints (file list, saves, showing a file, closing a
// tab). User-interface thread.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QRadioButton>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "generator/CGenFile.h"
#include "generator/CUsbGenDocument.h"
#include "generator/ui/CGenCodeEditCtrl.h"
#include "platform/ui/View.h"

class CGenCodeFrame;
class CGenCodeView;
class CGenErrorsView;
class CUndoButton;
class QMenu;
class QSplitter;
class QTabWidget;
class QToolBar;

// The object of the "show a file at a line" hint.
struct GenShowFileHint {
  std::string path;
  int line = -1;
};

// The upper row: the tabs, and the document's hints.
class CGenCodeTabbedView : public platform::View, public GenEditorLink {
  Q_OBJECT

 public:
  explicit CGenCodeTabbedView(CGenCodeFrame* frame);
  QTabWidget* Tabs() const { return tabs_; }
  int TabCount() const;
  CGenCodeView* TabView(int index) const;
  // The tab of a path (exact comparison), searched from the last; -1 none.
  int FindTab(const std::string& path) const;
  void OnUpdate(platform::DocumentView* sender, platform::LPARAM hint, void* hintObject) override;
  std::optional<std::string> EditedText(const std::string& path) override;
  void FileSavedAs(const std::string& from, const std::string& to) override;
  // Makes the tabs match the document's file list.
  void MatchFileList();
  void CloseTab(int index);
  bool SaveModified();
  bool SaveMainAs(const std::string& path);
  bool SaveAllAs(const std::string& path);

 private:
  CGenCodeFrame* frame_;
  QTabWidget* tabs_;
};

// The Find and Replace dialogs of the editor (modeless): the searched text
// with the find history, the direction, and for Replace the new text.
class CGenFindDialog : public QDialog {
 public:
  CGenFindDialog(CGenCodeFrame* frame, bool replace);
  QComboBox* FindBox() const { return find_; }
  QLineEdit* ReplaceEdit() const { return with_; }
  QRadioButton* UpButton() const { return up_; }
  // The buttons' actions.
  bool FindNext();
  bool ReplaceNext();
  int ReplaceAll();

 private:
  CGenCodeFrame* frame_;
  QComboBox* find_;
  QLineEdit* with_ = nullptr;
  QRadioButton* up_;
};

class CGenCodeFrame : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr char kSection[] = "GenCode";
  static constexpr int kErrorsRowHeight = 60;

  explicit CGenCodeFrame(CUsbGenDocument* document, QWidget* parent = nullptr);
  ~CGenCodeFrame() override;

  // The document the editor's views belong to (a reload of the script
  // hands them to a new document).
  CUsbGenDocument* Document() const;
  CGenErrorsView* GetErrorsView() const { return errors_; }
  CGenCodeTabbedView* TabbedView() const { return tabbed_; }
  QSplitter* Splitter() const { return splitter_; }
  QToolBar* ToolBar() const { return toolBar_; }
  QMenu* OptionsMenu() const { return optionsMenu_; }
  CUndoButton* UndoButton() const { return undo_; }
  CUndoButton* RedoButton() const { return redo_; }

  // The active tab's view (tab 0's when the active one is none); null
  // without tabs.
  CGenCodeView* CurrentView() const;
  bool ShowFile(const std::string& path, int line);
  bool ShowError(const gen::GenError& entry);
  void ShowErrors(bool show);
  bool ErrorsShown() const;
  void LoadState();
  // Notes the upper row's height while both rows are shown as the user
  // sees them (the owner calls it while its window has the user's layout).
  void NoteShownSplit();
  // Stores the upper row's height: the current one while both rows are
  // shown (unless `current` is false: the owner's window is not shown as
  // the user sees it), else the last one noted.
  void SaveState(bool current = true);
  // Whether the tab of a file is modified (false without such a tab).
  bool IsFileModified(const std::string& path) const;

  // The document's Save As takes the edited texts and moves the tabs.
  std::optional<std::string> EditedText(const std::string& path);
  void FileSavedAs(const std::string& from, const std::string& to);

  // Runs a command of the editor (tool bar, keys, menus).
  bool OnCommand(std::uint32_t id);
  // The find text of the tool bar's find box.
  QString FindText() const;
  void SetFindText(const QString& text);
  // The tool bar's find box (command 9869); entry 0 is the latest search.
  QComboBox* FindBox() const { return findBox_; }
  // Searches the current view for `text` (empty: the search text) in the
  // given direction; the text goes to the front of the find box.
  bool SearchText(const QString& text, bool down);
  // The open Find or Replace dialog (null when none was opened).
  CGenFindDialog* FindDialog() const { return findDialog_; }

  // Display-option colours of the word backgrounds, for every tab.
  void SetColourResolver(CGenCodeEditCtrl::ColourResolver resolver);
  const CGenCodeEditCtrl::ColourResolver& ColourResolver() const { return colours_; }

  // The trace view's jump to a packet (set by the child frame).
  void SetJumpHandler(std::function<void(int packet)> handler) { jump_ = std::move(handler); }
  void JumpToPacket(int packet);
  // The code bar's caption: the bar's name, then " - [" + the script's file
  // name + "]" while the script has a file; the handler gets the script path
  // whenever it may have changed.
  static QString CaptionText(const QString& barName, const std::string& scriptPath);
  void SetCaptionHandler(std::function<void(const std::string& scriptPath)> handler);
  void UpdateCaption();
  // The document's modified state follows its tabs' (any of them edited),
  // and the windows that show the document show its modified mark.
  void RefreshTitle();

 private:
  void CreateToolBar();
  void CreateAccelerators();
  void UpdateCommandStates();
  // Gives the errors row its height once the splitter has one.
  void PlaceErrorsRow();
  // Gives the upper row the stored "SplitterPos" once both rows are laid out.
  void ApplyStoredSplit();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:

  QToolBar* toolBar_ = nullptr;
  QMenu* optionsMenu_ = nullptr;
  QAction* optionsButton_ = nullptr;  // the tool bar's View Options
  // The editor frame's key that the find box left to the frame (its own
  // edit keys it keeps), between the key's shortcut check and its press.
  QPointer<QAction> findBoxFrameKey_;
  QSplitter* splitter_ = nullptr;
  CGenCodeTabbedView* tabbed_ = nullptr;
  CGenErrorsView* errors_ = nullptr;
  CUndoButton* undo_ = nullptr;
  CUndoButton* redo_ = nullptr;
  QString findText_;
  bool searchDown_ = true;
  QComboBox* findBox_ = nullptr;
  CGenFindDialog* findDialog_ = nullptr;
  CGenCodeEditCtrl::ColourResolver colours_;
  bool placeErrorsRow_ = false;
  int storedSplit_ = 0;  // "SplitterPos" read before the rows had heights
  // The upper row's height last noted with both rows shown (0: not so).
  int shownSplit_ = 0;
  std::function<void(int)> jump_;
  std::function<void(const std::string&)> caption_;
};
