/*
 * Adds painted caption lines to menus and tags menu actions with a command id. A CCaptionMenu and
 * its caption lines share one string, so a new caption replaces the text of the earlier lines too,
 * whereas a caption in another QMenu gets a string of its own and the Kit style. The line widgets
 * read the string when they are measured or painted, not when they are made.
 */
#include "traceview/CCaptionMenu.h"

#include <algorithm>

#include <QApplication>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include "platform/ui/Dc.h"
#include "platform/ui/QtSupport.h"

namespace {
// The property FrameWnd's command actions carry their id in.
const char kCommandProperty[] = "platformCommandId";

// The menu font of the platform style.
QFont MenuFont() { return QApplication::font("QMenu"); }

// The painted caption line.
class CaptionLineWidget : public QWidget {
 public:
  CaptionLineWidget(std::shared_ptr<std::string> text, CMenuCaption::Style style, QWidget* parent)
      : QWidget(parent), text_(std::move(text)), style_(style) {
    setFont(MenuFont());
    // Mouse events pass through to the menu underneath, so the caption does not act as a control.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  QSize sizeHint() const override {
    // Height: one and a half times the larger of the text and the menu bar.
    const QFontMetrics fm(font());
    const int textHeight = fm.height();
    // Multiplying before dividing keeps the half: a larger height of 19 gives 57 / 2 = 28, where
    // 19 * (3 / 2) would give 19.
    const int height = std::max(textHeight, platform::GetSystemMetrics(platform::SM_CYMENU)) * 3 / 2;
    return {fm.horizontalAdvance(platform::ToQString(*text_)) + TextLeft() * 2, height};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFontMetrics fm(font());
    const QString text = platform::ToQString(*text_);
    const QRect r = rect();
    const QColor caption = platform::ToQColor(platform::GetSysColor(platform::COLOR_HIGHLIGHT));
    if (style_ == CMenuCaption::Style::Plain) {
      // The band starts a quarter of the menu height above the item so the
      // caption looks like the menu's title bar.
      QRect band = r;
      band.setTop(r.top() - platform::GetSystemMetrics(platform::SM_CYMENU) / 4);
      painter.fillRect(band, caption);
      painter.setPen(Qt::white);
      // Centres the text slightly high, leaving room for the line below it. With a height of 28,
      // bottom is 27, and a text of 16 starts at (27 - 16 - 2) / 2 = 4.
      const int y = (r.bottom() - fm.height() - 2) / 2;
      painter.drawText(QRect(TextLeft(), y, r.width() - TextLeft(), fm.height()), Qt::AlignLeft | Qt::AlignTop, text);
      painter.drawLine(r.left() + 1, r.bottom() - 2, r.right() - 1, r.bottom() - 2);
    } else {
      painter.fillRect(r.adjusted(1, 0, -1, 0), caption);
      painter.setPen(platform::ToQColor(platform::GetSysColor(platform::COLOR_HIGHLIGHTTEXT)));
      painter.drawLine(r.left() + 1, r.bottom() - 2, r.right() - 1, r.bottom() - 2);
      painter.setPen(platform::ToQColor(platform::GetSysColor(platform::COLOR_WINDOWTEXT)));
      painter.drawText(r.adjusted(TextLeft(), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
  }

 private:
  // Where the text starts: past the check-mark column.
  int TextLeft() const { return style_ == CMenuCaption::Style::Plain ? 16 : (3 * 2 + 16 + 4) / 2 + 3; }

  std::shared_ptr<std::string> text_;
  CMenuCaption::Style style_;
};
}  // namespace

QAction* AppendMenuCommand(QMenu& menu, std::uint32_t id, const std::string& text) {
  QAction* action = menu.addAction(platform::ToQString(text));
  action->setProperty(kCommandProperty, static_cast<uint>(id));
  action->setData(static_cast<uint>(id));
  return action;
}

// Returns 0 for an action without the property, the same value a caption carries, so 0 cannot
// serve as the id of a real command. The action must not be null.
std::uint32_t MenuCommandId(const QAction* action) {
  const QVariant v = action->property(kCommandProperty);
  return v.isValid() ? v.toUInt() : 0;
}

CMenuCaption::CMenuCaption(std::shared_ptr<std::string> text, Style style, QObject* parent)
    : QWidgetAction(parent), text_(std::move(text)), style_(style) {
  setText(platform::ToQString(*text_));
  // Disabled, so that choosing the caption triggers nothing.
  setEnabled(false);
  setProperty(kCommandProperty, 0u);
}

// Null until the action has been placed in a menu and a widget was created for it.
QWidget* CMenuCaption::LineWidget() const {
  const QList<QWidget*> widgets = createdWidgets();
  return widgets.isEmpty() ? nullptr : widgets.front();
}

QWidget* CMenuCaption::createWidget(QWidget* parent) { return new CaptionLineWidget(text_, style_, parent); }

// The string exists from the start, because AppendCaption assigns through the pointer.
CCaptionMenu::CCaptionMenu(QWidget* parent) : QMenu(parent), caption_(std::make_shared<std::string>()) {}

QAction* CCaptionMenu::AppendCaption(const std::string& text) {
  *caption_ = text;
  // Every caption line of this menu shows the one caption.
  for (QAction* action : actions()) {
    // The shared string reaches the painted widgets, but the action keeps a copy of its text that
    // has to be set separately. After "A" and then "B", both lines read "B".
    if (auto* line = qobject_cast<CMenuCaption*>(action)) line->setText(platform::ToQString(text));
  }
  auto* line = new CMenuCaption(caption_, CMenuCaption::Style::Plain, this);
  addAction(line);
  return line;
}

void AppendMenuCaption(QMenu& menu, const std::string& text) {
  if (auto* captionMenu = qobject_cast<CCaptionMenu*>(&menu)) {
    captionMenu->AppendCaption(text);
    return;
  }
  // A fresh string per call lets several captions in one plain menu keep different texts.
  menu.addAction(new CMenuCaption(std::make_shared<std::string>(text), CMenuCaption::Style::Kit, &menu));
}
