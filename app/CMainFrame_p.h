// Helpers of the main frame: its status bar with numbered panes, the
// command toolbars built from the program's toolbar resources, and the
// tables of those resources. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QImage>
#include <QStatusBar>
#include <QToolBar>

class QLabel;
class QProgressBar;

class CAutomationListener;

namespace platform {
class FrameWnd;
}

// The application's automation owner (the analyzer object whose
// asynchronous recording request runs), or null.
CAutomationListener* GetAutomationOwnerOfApp();

// One button of a toolbar resource (command 0: a separator).
struct ToolbarButton {
  std::uint32_t command;
  const char* icon;  // the picture's name in ":/icons/", null: drawn by the frame
  const char* tip;   // tool tip
};

struct ToolbarResource {
  std::uint32_t id;
  std::vector<ToolbarButton> buttons;
};

// The program's toolbar resources by id, or null.
const ToolbarResource* FindToolbarResource(std::uint32_t id);
// The picture of a toolbar button, 16 x 16 (the numbered level pictures are
// drawn over the generic level picture).
QImage RenderToolbarPicture(const ToolbarButton& button);
// The button of a command as the toolbar resources give it; a command that
// no resource carries gets a button without picture and the text as tip.
ToolbarButton ToolbarButtonFor(std::uint32_t command, const std::string& text);

// The status bar of the main frame: panes by index, each with a command
// id, a style (borders or none) and a width in pixels; pane 0 stretches.
class MainStatusBar : public QStatusBar {
  Q_OBJECT

 public:
  enum Style { normal = 0, noBorders = 1 };

  explicit MainStatusBar(QWidget* parent);
  // Makes `count` panes (all separators with default style).
  void SetPaneCount(int count);
  int PaneCount() const { return static_cast<int>(panes_.size()); }
  void SetPaneInfo(int index, std::uint32_t id, int style, int width);
  std::uint32_t GetPaneId(int index) const;
  int GetPaneStyle(int index) const;
  int GetPaneWidth(int index) const;
  int CommandToIndex(std::uint32_t id) const;  // -1 when none
  // A text wider than the pane widens it (until its width is set again),
  // so that no text is cut.
  void SetPaneText(int index, const std::string& text);
  std::string GetPaneText(int index) const;
  // The widget of a pane (controls are placed inside it).
  QLabel* Pane(int index) const;
  // The width of a text in the status bar's font.
  int TextWidth(const std::string& text) const;

  // A double click inside a pane (its index).
  std::function<void(int)> onPaneDoubleClick;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  struct PaneInfo {
    std::uint32_t id = 0;
    int style = normal;
    int width = 0;
    int textWidth = 0;  // the widest text shown since the width was set
    QLabel* label = nullptr;
  };
  void ApplyStyle(PaneInfo& pane);
  std::vector<PaneInfo> panes_;
};

// A toolbar of command buttons (the docking kit's toolbar): loaded from a
// toolbar resource, with buttons found, inserted, removed and replaced by
// command id. Each button's picture comes from the shared picture strip.
class CommandToolBar : public QToolBar {
  Q_OBJECT

 public:
  CommandToolBar(platform::FrameWnd* frame, std::uint32_t controlId, const std::string& caption);

  std::uint32_t ControlId() const { return controlId_; }
  // Puts the resource's buttons on the bar (replacing what it holds).
  bool LoadToolBar(std::uint32_t resourceId);
  std::uint32_t ResourceId() const { return resourceId_; }
  // Command ids of the buttons in order, 0 for separators (controls put
  // on the bar, such as a combo box, are left out).
  std::vector<std::uint32_t> Commands() const;
  int CommandToIndex(std::uint32_t command) const;  // -1 when absent
  bool HasButton(std::uint32_t command) const { return CommandToIndex(command) >= 0; }
  int GetCount() const;
  // Inserts a button (taken from a resource) or a separator (command 0)
  // at a position (past the end: appended).
  void InsertButton(int index, const ToolbarButton& button);
  bool RemoveButton(std::uint32_t command);
  // Puts another button in the place of a command's button.
  bool ReplaceButton(std::uint32_t command, const ToolbarButton& replacement);
  // The action of a command's button, or null.
  QAction* ButtonAction(std::uint32_t command) const;
  // Takes the pictures of its buttons from the strip again.
  void RefreshImages();

 private:
  QAction* MakeAction(const ToolbarButton& button);

  platform::FrameWnd* frame_;
  std::uint32_t controlId_;
  std::uint32_t resourceId_ = 0;
};

// Adds the pictures of a toolbar resource to the shared strip (each command
// once) and records each command's picture.
void AddToolbarResourceImages(std::uint32_t resourceId);
