// The level toolbar ("View Level"): one button per trace level. Docked it
// is a plain row of buttons; floating it becomes a picture of the level
// hierarchy, every level's button above the levels it is built from with
// connecting lines (a transaction above packets, a transfer above
// transactions and split transactions), decoding-script levels included.
// CTraLevelToolbar lays out that tree; CTraLevelTreePanel shows the
// buttons at their places and draws the lines. User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <QWidget>

#include "trace/LevelItemId.h"

class CLevelDescriptor;
class QAction;
class QToolButton;

class CTraLevelToolbar {
 public:
  // A level's place in the tree (left, top, right, bottom in pixels, right
  // and bottom outside) and the points where its connecting lines end.
  struct LevelPlace {
    int left = 0, top = 0, right = 0, bottom = 0;
    std::vector<std::pair<int, int>> points;
    bool IsEmpty() const { return right <= left || bottom <= top; }
  };

  // Not owned.
  void SetLevelDescriptor(const CLevelDescriptor* descriptor) { descriptor_ = descriptor; }
  // The levels of the bar's buttons, in button order.
  void SetButtonLevels(std::vector<int> levels) { buttons_ = std::move(levels); }
  int FindLevelButton(int level) const;
  // The levels a level is built from (derived levels: built from it), a
  // level without a button replaced by its own.
  LevelMask GetButtonSourceLevels(int level) const;
  LevelMask GetButtonDerivedLevels(int level) const;
  // Lays out the tree for buttons of the size; the size of the bar (the
  // frame sizes are the window frame's on each side).
  std::pair<int, int> CalcTreeSize(int buttonWidth, int buttonHeight, int frameWidth = 0, int frameHeight = 0);
  const LevelPlace& GetPlace(int level) const { return places_[static_cast<std::size_t>(level)]; }

 private:
  LevelMask ButtonLevels(LevelMask mask, bool sources, int depth) const;
  void Place(int level, int x, int y, int depth);
  void MoveDerived(int level, int dx, int dy, int depth);

  const CLevelDescriptor* descriptor_ = nullptr;
  std::vector<int> buttons_;
  std::array<LevelPlace, kLevelCount> places_{};
  int w_ = 0;
  int h_ = 0;
};

// The floating bar's content: the level buttons (for the bar's actions) at
// their tree places, a grey frame around each and the connecting lines.
class CTraLevelTreePanel : public QWidget {
  Q_OBJECT

 public:
  // One button for each (level, action): the actions must be enabled ones
  // (a hidden QAction is disabled), which the buttons follow and trigger.
  CTraLevelTreePanel(const CLevelDescriptor& descriptor, const std::vector<std::pair<int, QAction*>>& levels,
                     QSize buttonSize, QWidget* parent = nullptr);
  const CTraLevelToolbar& Layout() const { return layout_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CTraLevelToolbar layout_;
  std::vector<std::pair<int, QToolButton*>> buttons_;
};
