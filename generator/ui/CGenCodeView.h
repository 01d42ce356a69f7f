// One tab of the script editor: a script file shown in a CGenCodeEditCtrl,
// with the editor's commands (bookmarks, breakpoints, outlining, searching,
// tips, the caret position for the status bar), the error marks of the
// document's error list, the jumps from a script line to the packets it
// made, and the loading and saving of its file. User-interface thread.
#pragma once

#include <QWidget>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "generator/CGenFile.h"

class CGenCodeEditCtrl;
class CGenCodeFrame;
class QMenu;

class CGenCodeView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxJumpItems = 11;
  static const char kJumpItemFormat[];  // "Position Trace View on %s %d"

  explicit CGenCodeView(CGenCodeFrame* frame, QWidget* parent = nullptr);
  ~CGenCodeView() override;

  CGenCodeEditCtrl* Edit() const { return edit_; }
  const std::string& Path() const { return path_; }

  // Reads the file into the control. A file that cannot be read is
  // reported and leaves the tab empty and read-only, so that it cannot be
  // saved over the file.
  bool LoadFile(const std::string& path);
  // Writes the text to `path` through a temporary file that is renamed over
  // it; on a failure (reported) the file and the view's path stay as they
  // were.
  bool SaveFile(const std::string& path);
  bool IsModified() const;
  // The file was written to `path` by the document: the view goes by it,
  // unmodified.
  void TookPath(const std::string& path);
  bool LoadFailed() const { return loadFailed_; }
  // Prints the text as the editor colours it into a PDF file; false when
  // the file cannot be written.
  bool PrintTo(const std::string& pdfPath);

  // Error marks from the document's error list (exact path comparison).
  void RefreshErrorMarks(const std::vector<gen::GenError>& errors);
  void RemoveErrorMarks();
  int ErrorMarkCount() const { return static_cast<int>(marks_.size()); }
  // Moves the caret to the mark of the entry (its line when unmarked).
  void ShowErrorEntry(const gen::GenError& entry);
  void GoToLine(int line);  // counted from 1

  // Commands of the code view.
  bool OnCommand(std::uint32_t id);
  struct CommandState {
    bool enabled = true;
    int checked = -1;  // -1: no check state
  };
  CommandState QueryCommand(std::uint32_t id) const;

  // "Ln %d, Col %d" of the caret.
  QString PositionText() const;
  // The packet numbers made by the caret's line (at most 11 are offered).
  std::vector<int> PacketsOfCaretLine() const;
  // The context menu at a point of the edit control; null in the margins
  // (the caret then moves to the start of the line under the point).
  QMenu* CreateContextMenu(const QPoint& pos);
  // The undo (or redo) action names, most recent first.
  QStringList ActionNames(bool redo) const;
  // Searching with the frame's find text: down or up.
  bool Search(const QString& text, bool down);
  // Replace: the selection, when it is the searched text, is replaced and
  // the next occurrence is found; all occurrences at once (one undo step),
  // giving their number. A read-only text refuses both.
  bool ReplaceNext(const QString& find, const QString& with);
  int ReplaceAll(const QString& find, const QString& with);

 private:
  void JumpToPacket(int k);

  CGenCodeFrame* frame_;
  CGenCodeEditCtrl* edit_;
  std::string path_;
  bool loadFailed_ = false;
  std::map<int, gen::GenError> marks_;  // marker handle -> entry
};
