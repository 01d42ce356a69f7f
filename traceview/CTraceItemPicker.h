// Names one item of a trace inside a dialog: a label, a drop-down list of
// the levels the trace has, an edit for the item number, the word "or" and a
// drop-down list of the trace's markers. It is not a window of its own: the
// dialog places it over one of its group boxes, where it creates its five
// controls as children of the dialog (in a laid-out dialog, in a row that
// takes the group box's place in the layout). The controls are reached
// through the picker, never by id (the ids of neighbouring pickers may
// coincide). User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRect>

#include "trace/LevelItemId.h"

class CAnalyzerDoc;
class QFont;
class QWidget;

class CTraceItemPicker {
 public:  // user-interface thread
  // Creates the controls over area (in the parent's coordinates; with an
  // empty area, in the parent's row layout) and sets the item. baseId is the id of the group box the picker covers; its
  // controls take baseId + 1 (label) to baseId + 5 (marker box). font null:
  // the parent's font.
  CTraceItemPicker(std::uint32_t baseId, LevelItemId item, const std::string& label, QWidget* parent,
                   CAnalyzerDoc* document, const QRect& area, const QFont* font = nullptr);
  // The same, reading the item once from a variable.
  static CTraceItemPicker* ConstructForItemRef(std::uint32_t baseId, const LevelItemId& item,
                                               const std::string& label, QWidget* parent, CAnalyzerDoc* document,
                                               const QRect& area, const QFont* font = nullptr);
  // Places a picker over a control of the dialog (a hidden group box).
  static CTraceItemPicker* CreateOver(QWidget* placeholder, std::uint32_t baseId, LevelItemId item,
                                      const std::string& label, CAnalyzerDoc* document);
  ~CTraceItemPicker();
  CTraceItemPicker(const CTraceItemPicker&) = delete;
  CTraceItemPicker& operator=(const CTraceItemPicker&) = delete;

  // -1 keeps the current item (it is still clamped and the marker box
  // synchronised).
  void SetItem(LevelItemId item);
  // The picked item (its number clamped to the level's count); kNoItem when
  // the level has no items.
  LevelItemId GetItem();
  // Focus on the number edit; SelectNumber selects characters of it
  // (0, -1: all of it).
  void SetFocus();
  void SelectNumber(int start, int end);
  // Aligns the columns of two pickers placed one under the other.
  void CopyFrom(CTraceItemPicker& other);
  // The level box is enabled only when it lists more than one level.
  void EnableAll();
  void DisableAll();

  // The controls (for the dialogs that show them and for tests).
  QLabel* Label() const { return label_; }
  QComboBox* LevelBox() const { return levelBox_; }
  QLineEdit* NumberEdit() const { return number_; }
  QLabel* OrLabel() const { return or_; }
  QComboBox* MarkerBox() const { return markerBox_; }
  std::uint32_t BaseId() const { return baseId_; }
  double WidthFraction() const { return widthFraction_; }

  // What the controls report (the edit's and the boxes' handlers).
  void OnNumberEdited();
  void OnLevelChosen();
  void OnMarkerChosen();

 private:
  enum Part { kLabel, kLevel, kNumber, kOr, kMarker, kPartCount };
  void CreateControls(const std::string& label, const QRect& area);
  void FillLevelBox();
  void FillMarkerBox();
  void MakeLevelValid();
  void ClampNumber();
  void SyncMarkerBox();
  void ShowNumber();
  void ReadNumber();
  void SelectLevelEntry();
  void MoveControls();
  std::uint32_t ItemCount(int level) const;

  // state
  std::uint32_t baseId_;
  double widthFraction_ = 1.0;
  bool hasLevels_ = false;
  // The controls belong to the parent window as well: a parent that goes
  // first takes them with it.
  QPointer<QLabel> label_;
  QPointer<QLabel> or_;
  QPointer<QLineEdit> number_;
  QPointer<QComboBox> levelBox_;
  QPointer<QComboBox> markerBox_;
  std::array<QRect, kPartCount> rects_;  // label, level box, number edit, "or", marker box
  QWidget* parent_;
  // Laid out: the row that holds the controls in the dialog's layout (the
  // picker's own when CreateOver made it).
  QPointer<QWidget> row_;
  bool ownsRow_ = false;
  std::int32_t itemNumber_ = -1;
  int level_ = 0;
  CAnalyzerDoc* document_;
  std::array<int, kLevelCount> levelEntry_;  // entry of each level in the level box, -1 none
  std::vector<int> listedLevels_;
  bool updating_ = false;  // the picker itself is changing a control
};
