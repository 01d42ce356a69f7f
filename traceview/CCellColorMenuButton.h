// The "Color" item of a cell menu (command 9416): a palette of colours and
// an "Other..." button that opens the colour chooser. Picking a colour
// triggers the command; when the item is destroyed (the menu closed) its
// colour is handed to the owner view, whose colour command reads it.
// User-interface thread.
#pragma once

#include <cstdint>

#include <QWidgetAction>

#include "documents/CommandIds.h"
#include "platform/core/Types.h"

class CTraceRowHost;

class CCellColorMenuButton : public QWidgetAction {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kCommandId = CellCommand::kColor;

  CCellColorMenuButton(CTraceRowHost* owner, COLORREF color, QObject* parent = nullptr);
  // A copy keeps the other's owner and colour.
  CCellColorMenuButton(const CCellColorMenuButton& other, QObject* parent);
  ~CCellColorMenuButton() override;

  CTraceRowHost* GetOwner() const { return owner_; }
  COLORREF GetColor() const { return color_; }
  // Picks a colour: stores it and triggers the command.
  void PickColor(COLORREF color);
  // The "Other..." button: the colour chooser, starting from the current
  // colour; false when the user cancelled.
  bool PickOtherColor();

  // The palette offered.
  static const COLORREF kPalette[16];

 protected:
  QWidget* createWidget(QWidget* parent) override;

 private:
  CTraceRowHost* owner_;
  COLORREF color_;
};
