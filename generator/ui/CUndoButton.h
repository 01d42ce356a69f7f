// The Undo and Redo buttons of the script editor's tool bar with their
// drop-down: a list of the actions that can be undone (or redone), most
// recent first; pointing at an entry selects it and those above it, the
// label counts them ("Undo %d Actions") and a click performs that many.
// User-interface thread.
#pragma once

#include <QStringList>
#include <QToolButton>
#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QListWidget;
class QMenu;

class CUndoBar : public QWidget {
  Q_OBJECT

 public:
  explicit CUndoBar(QWidget* parent = nullptr);
  void SetNames(const QStringList& names);
  // The pointer over item n: items 0..n selected, the label counts them.
  void PointAt(int n);
  // A click on an item: the chosen count is the number selected.
  int SelectedCount() const;
  QString Label() const;
  QListWidget* List() const { return list_; }

 signals:
  void Chosen(int count);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QListWidget* list_;
  QLabel* label_;
};

class CUndoButton : public QToolButton {
  Q_OBJECT

 public:
  // command: the undo or the redo command; names: supplies the action
  // names when the drop-down opens; perform: does `count` actions.
  CUndoButton(std::uint32_t command, std::function<QStringList()> names, std::function<void(int)> perform,
              QWidget* parent = nullptr);
  std::uint32_t Command() const { return command_; }
  // Fills the drop-down as opening it does.
  void PrepareDropDown();
  CUndoBar* Bar() const { return bar_; }
  int ChosenCount() const { return chosen_; }

 private:
  std::uint32_t command_;
  std::function<QStringList()> names_;
  std::function<void(int)> perform_;
  QMenu* menu_;
  CUndoBar* bar_;
  int chosen_ = 0;
};
