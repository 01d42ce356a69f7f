/*
 * Builds a menu panel whose swatches and chooser button both end in PickColor, which stores the
 * colour before it triggers the action. The owner gets no colour at that moment: the destructor
 * hands it over, so the owner pointer must still be valid when the item dies. Colours are COLORREF
 * values with red in the low byte, so 0x0000FF is red.
 */
#include "traceview/CCellColorMenuButton.h"

#include <QGridLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/ui/CommonDialogs.h"
#include "platform/ui/QtSupport.h"
#include "traceview/CTraceRowHost.h"

const COLORREF CCellColorMenuButton::kPalette[16] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

CCellColorMenuButton::CCellColorMenuButton(CTraceRowHost* owner, COLORREF color, QObject* parent)
    : QWidgetAction(parent), owner_(owner), color_(color) {
  setText("Color");
  setProperty("platformCommandId", static_cast<uint>(kCommandId));
  setData(static_cast<uint>(kCommandId));
}

CCellColorMenuButton::CCellColorMenuButton(const CCellColorMenuButton& other, QObject* parent)
    : CCellColorMenuButton(other.owner_, other.color_, parent) {}

CCellColorMenuButton::~CCellColorMenuButton() {
  // Runs even when nothing was picked; the owner then gets back the colour the item was built
  // with.
  if (owner_ != nullptr) owner_->SetChosenColor(color_);
}

void CCellColorMenuButton::PickColor(COLORREF color) {
  color_ = color;
  trigger();
}

bool CCellColorMenuButton::PickOtherColor() {
  const std::optional<COLORREF> chosen = platform::ChooseColor(color_);
  // Cancelling returns before PickColor, so the colour stays and no command is triggered.
  if (!chosen) return false;
  PickColor(*chosen);
  return true;
}

namespace {
// The picker's swatches stand in five columns.
constexpr int kSwatchColumns = 5;
}  // namespace

QWidget* CCellColorMenuButton::createWidget(QWidget* parent) {
  auto* panel = new QWidget(parent);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* grid = new QGridLayout;
  grid->setSpacing(2);
  auto closeMenu = [panel] {
    // Climbs from the panel to the nearest enclosing menu; without one, nothing closes.
    for (QWidget* w = panel->parentWidget(); w != nullptr; w = w->parentWidget()) {
      if (auto* menu = qobject_cast<QMenu*>(w)) {
        menu->close();
        break;
      }
    }
  };
  for (int i = 0; i < 16; ++i) {
    auto* swatch = new QToolButton(panel);
    swatch->setFixedSize(16, 16);
    swatch->setAutoRaise(true);
    swatch->setStyleSheet(QString("background-color: %1; border: 1px solid gray;")
                              .arg(platform::ToQColor(kPalette[i]).name()));
    const COLORREF color = kPalette[i];
    connect(swatch, &QToolButton::clicked, this, [this, color, closeMenu] {
      PickColor(color);
      closeMenu();
    });
    // Swatch 7 lands in row 1, column 2; swatch 15 stands alone in row 3.
    grid->addWidget(swatch, i / kSwatchColumns, i % kSwatchColumns);
  }
  layout->addLayout(grid);
  auto* other = new QPushButton("Other...", panel);
  connect(other, &QPushButton::clicked, this, [this, closeMenu] {
    // The menu goes first, so that it does not stay open while the chooser waits for an answer.
    closeMenu();
    PickOtherColor();
  });
  layout->addWidget(other);
  return panel;
}
