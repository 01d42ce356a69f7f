// The controls around running a generator script: the repeat-count combo
// box of the generator tool bar, and the narrow tools pane beside the rows
// that animates while generation runs. User-interface thread.
#pragma once

#include <QComboBox>
#include <QPen>
#include <QWidget>

#include <functional>

// Editable combo of "Run once", "2 times", ..., "Infinite"; any text may be
// typed and is normalised when the box loses the focus.
class CRepeatComboButton : public QComboBox {
  Q_OBJECT

 public:
  explicit CRepeatComboButton(QWidget* parent = nullptr);
  // -1 for "Infinite", else the number at the start of the text, at least 1.
  int GetRepeatCount() const;
  void SetRepeatCount(int times);
  // The typed text made one of the combo's forms; the main frame's repeat
  // setter gets the count.
  void Normalize();
  void SetRepeatSetter(std::function<void(int)> setter) { setter_ = std::move(setter); }

 protected:
  void focusOutEvent(QFocusEvent* e) override;

 private:
  std::function<void(int)> setter_;
};

// The tools pane: a dashed white line moving down by 4 pixels a step on
// dark blue while generation runs; dark blue alone when it does not.
class CGenToolsView : public QWidget {
  Q_OBJECT

 public:
  explicit CGenToolsView(QWidget* parent = nullptr);
  // Draws one animation step (state != 0) or clears the pane (0).
  void SetGenerating(int state);
  int Phase() const { return phase_; }
  int State() const { return state_; }
  // The offset the next step starts from (table 0, 4, 8, 12, 16).
  int Offset() const;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  int phase_ = -1;
  int state_ = 0;
  int drawnOffset_ = 0;
};
