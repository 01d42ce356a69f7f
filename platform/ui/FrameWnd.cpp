#include "platform/ui/FrameWnd.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QTimer>

#include "platform/ui/KeyboardReturn.h"
#include "platform/ui/QtSupport.h"

namespace platform {

namespace {
const char kCommandProperty[] = "platformCommandId";
const char kMenuHooked[] = "platformMenuUpdate";

// "&Open...\tCtrl+O" -> ("&Open...", "Ctrl+O").
std::pair<QString, QString> SplitMenuText(const std::string& text) {
  const QString t = ToQString(text);
  const int tab = t.indexOf('\t');
  if (tab < 0) return {t, QString()};
  return {t.left(tab), t.mid(tab + 1)};
}

// The keys a menu text names after its tab; none when that text is a state
// shown in the shortcut column (the search direction's "Forward" reads as
// the browser key of that name, which no menu binds).
QKeySequence MenuKeys(const QString& shortcut) {
  const QKeySequence keys = QKeySequence::fromString(shortcut.trimmed());
  if (keys.isEmpty()) return {};
  const int key = keys[0].key();
  if (key == Qt::Key_unknown || key >= Qt::Key_Back) return {};
  return keys;
}
}  // namespace

FrameWnd::FrameWnd(QWidget* parent) : QMainWindow(parent), Wnd(this) {
  InstallKeyboardReturn();
  idleUpdate_ = new QTimer(this);
  idleUpdate_->setInterval(250);
  connect(idleUpdate_, &QTimer::timeout, this, [this] {
    if (isVisible()) UpdateCommandUi();
  });
}

FrameWnd::~FrameWnd() = default;

void FrameWnd::SetTitle(const std::string& title) {
  title_ = title;
  OnUpdateFrameTitle();
}

void FrameWnd::OnUpdateFrameTitle() { setWindowTitle(ToQString(title_)); }

QAction* FrameWnd::CreateCommandAction(std::uint32_t id, const std::string& text, QObject* parent) {
  const auto [label, shortcut] = SplitMenuText(text);
  const QKeySequence keys = MenuKeys(shortcut);
  auto* action =
      new QAction(keys.isEmpty() && !shortcut.isEmpty() ? label + '\t' + shortcut : label, parent != nullptr ? parent : this);
  if (!keys.isEmpty()) action->setShortcut(keys);
  action->setProperty(kCommandProperty, static_cast<uint>(id));
  // The state shown may be older than the last change (the update pass
  // runs when a menu opens and on a timer): a command that has become
  // disabled meanwhile does not run (a shortcut, a second quick click).
  connect(action, &QAction::triggered, this, [this, id] {
    if (QueryCommandState(id).enabled) OnCommand(id);
  });
  return action;
}

QAction* FrameWnd::AddMenuCommand(QMenu* menu, std::uint32_t id, const std::string& text) {
  QAction* action = CreateCommandAction(id, text, menu);
  menu->addAction(action);
  if (!menu->property(kMenuHooked).toBool()) {
    menu->setProperty(kMenuHooked, true);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateMenu(menu); });
  }
  return action;
}

std::uint32_t FrameWnd::CommandIdOf(const QAction* action) {
  const QVariant v = action->property(kCommandProperty);
  return v.isValid() ? v.toUInt() : 0;
}

bool FrameWnd::OnCommand(std::uint32_t id) { return RouteCommand(id, nullptr); }

CmdUI FrameWnd::QueryCommandState(std::uint32_t id) {
  CmdUI ui(id);
  if (RouteCommand(id, &ui)) return ui;
  CmdUI probe(id);
  probe.queryHandler = true;
  if (!RouteCommand(id, &probe)) ui.enabled = false;
  return ui;
}

void FrameWnd::ApplyCommandState(QAction* action) {
  const std::uint32_t id = CommandIdOf(action);
  if (id == 0) return;
  const CmdUI ui = QueryCommandState(id);
  action->setEnabled(ui.enabled);
  if (ui.check != 0 || action->isCheckable()) {
    action->setCheckable(true);
    action->setChecked(ui.check == 1);
  }
  if (ui.textSet) {
    // After the tab: a key combination is the item's shortcut; any other
    // text (a state, such as the search direction) shows in the shortcut
    // column as it stands.
    const auto [label, shortcut] = SplitMenuText(ui.text);
    const QKeySequence keys = MenuKeys(shortcut);
    if (shortcut.isEmpty()) {
      action->setText(label);
    } else if (keys.isEmpty()) {
      action->setText(label + '\t' + shortcut);
      if (!action->shortcut().isEmpty()) action->setShortcut(QKeySequence());
    } else {
      action->setText(label);
      if (action->shortcut() != keys) action->setShortcut(keys);
    }
  }
}

void FrameWnd::UpdateCommandUi() {
  for (QAction* action : findChildren<QAction*>()) ApplyCommandState(action);
}

void FrameWnd::UpdateMenu(QMenu* menu) {
  for (QAction* action : menu->actions()) ApplyCommandState(action);
}

void FrameWnd::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // Toolbars show the handlers' state from their first paint on.
  UpdateCommandUi();
  if (!idleUpdate_->isActive()) idleUpdate_->start();
}

}  // namespace platform
