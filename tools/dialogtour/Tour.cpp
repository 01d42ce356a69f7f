/*
 * Drives a program's windows from inside its process and shows a visitor what comes up. Step runs
 * an action and looks for windows shown since; modal dialogs and message boxes would block that
 * action, so Hooks catches them and visits them from within it. Both ways end in VisitShown, which
 * names the window, drops repeats and calls the visitor; RunWithin and RunWithinTitled then run
 * the actions registered for that window, which may open more. route_ tells how the current window
 * was reached, and visiting_ keeps nested calls off a window already being visited. Things the
 * tour needed but could not use go to faults_.
 */
#include "tools/dialogtour/Tour.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QDockWidget>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPixmap>
#include <QMenu>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/QtSupport.h"
#include "tools/dialogtour/LayoutCheck.h"
#include "tools/dialogtour/MenuWalker.h"

namespace dialogtour {

// The frame is ignored before it shows, so that neither the event filter nor VisitNewWindows takes
// it for a window some step opened.
bool Tour::ShowFrame(QWidget* frame, std::string* error) {
  if (frame == nullptr) {
    *error = "the program has no main frame";
    return false;
  }
  Ignore(frame);
  frame->resize(1200, 800);
  frame->show();
  Settle();
  return true;
}

// Handling one event may post others, hence several rounds; the fixed number keeps a repeating
// timer from holding the tour here for good.
void Settle() {
  for (int i = 0; i < 4; ++i) {
    platform::PumpUiEvents();
    QApplication::processEvents();
  }
}

namespace {

// Windows closed by the last step go now, as they would on the way back
// to the program's event loop (the tour runs outside it).
void DeleteClosedWindows() {
  // Objects given to deleteLater outside an event loop are not freed by processEvents, so their
  // deletion events are sent by hand.
  platform::DeletePendingObjects();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

// A gap is written as one dash, and not before the next letter or digit comes, so none stands at
// either end: "&Zoom > In..." becomes "Zoom-In". "&" and "'" vanish without a gap, so "Don't"
// becomes "Dont". The cut at 60 can still leave a dash last.
std::string Slug(const std::string& text) {
  std::string out;
  bool gap = false;
  for (unsigned char c : text) {
    if (std::isalnum(c) != 0) {
      if (gap && !out.empty()) out += '-';
      out += static_cast<char>(c);
      gap = false;
    } else if (c != '&' && c != '\'') {
      gap = true;
    }
  }
  return out.substr(0, 60);
}

// The answers of a user who looks and closes: Cancel, No, nothing chosen.
struct Tour::Hooks : QObject {
  // Each setter hands back the handler it replaces; the members keep these for the destructor to
  // put back.
  explicit Hooks(Tour& tour) : tour_(tour) {
    dialog = platform::Dialog::SetModalHandler([this](platform::Dialog& d) {
      tour_.VisitDialog(d);
      return platform::IDCANCEL;
    });
    qtDialog = platform::SetQtDialogHandler([this](QDialog& d) {
      tour_.VisitDialog(d);
      return static_cast<int>(QDialog::Rejected);
    });
    message = platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& r) {
      std::string label;
      {
        // Held for the bookkeeping alone and released before the box opens: VisitDialog locks the
        // same mutex to read messageLabel_, and a std::mutex locked twice by one thread deadlocks.
        const std::lock_guard<std::mutex> lock(mutex);
        tour_.messages_.push_back(r.text);
        for (const auto& [text, name] : tour_.lookAtMessages_)
          if (label.empty() && r.text.find(text) != std::string::npos) label = name;
        if (!label.empty()) tour_.messageLabel_ = label;
      }
      // The box as the program shows it: the event filter visits it and
      // closes it unanswered.
      if (!label.empty()) {
        // Blocks until the event filter has visited the box and closed it. An earlier handler goes
        // first; without one the Qt box is shown. The label is cleared afterwards so that the next
        // box does not inherit it.
        const int answer = message ? message(r) : platform::ShowQtMessageBox(r, std::string());
        const std::lock_guard<std::mutex> lock(mutex);
        tour_.messageLabel_.clear();
        return answer;
      }
      // The refusing answer depends on the buttons the box has: a Yes/No box has no Cancel, and a
      // box with OK alone can return nothing else.
      switch (r.buttons()) {
        case platform::MB_OK: return platform::IDOK;
        case platform::MB_YESNO: return platform::IDNO;
        case platform::MB_ABORTRETRYIGNORE: return platform::IDABORT;
        default: return platform::IDCANCEL;
      }
    });
    file = platform::SetFileDialogHandler([this](platform::FileDialogRequest& r) {
      // A chooser that holds controls of the program's own shows as the
      // program shows it: the dialog handler visits it and closes it with
      // nothing chosen.
      if (r.templateId != 0 && !files) return platform::ShowQtFileDialog(r);
      // An answer set by AnswerFiles also wins over a chooser with a template; without one the
      // empty list means nothing chosen.
      return files ? files(r.title, r.filter) : std::vector<std::string>{};
    });
    // The colour chooser as the program shows it; the event filter visits
    // it and closes it with nothing chosen.
    color = platform::SetColorDialogHandler([](COLORREF initial) -> std::optional<COLORREF> {
      QColorDialog::getColor(platform::ToQColor(initial), platform::DialogOwner());
      return std::nullopt;
    });
    font = platform::SetFontDialogHandler(
        [](const platform::FontDesc&) -> std::optional<platform::FontDesc> { return std::nullopt; });
    // On the application object the filter sees the events of the widgets in the program, so
    // dialogs need no registration.
    qApp->installEventFilter(this);
  }
  // Puts back the handlers found at construction, so a tour leaves the process as it was before,
  // and a tour within another gives way to the outer one.
  ~Hooks() override {
    qApp->removeEventFilter(this);
    platform::Dialog::SetModalHandler(dialog);
    platform::SetQtDialogHandler(qtDialog);
    platform::SetMessageBoxHandler(message);
    platform::SetFileDialogHandler(file);
    platform::SetColorDialogHandler(color);
    platform::SetFontDialogHandler(font);
  }
  // A dialog that runs its own modal loop (QDialog::exec) is visited from
  // inside that loop and then hidden, which ends it as cancelled.
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Picks modal Qt dialogs as they show. Framework dialogs are left out because they come
    // through the modal handler, and a dialog in visiting_ because VisitDialog itself calls
    // show().
    if (event->type() == QEvent::Show) {
      auto* d = qobject_cast<QDialog*>(watched);
      if (d != nullptr && d->isWindow() && d->isModal() && tour_.visiting_.count(d) == 0 &&
          tour_.ignored_.count(d) == 0 && dynamic_cast<platform::Dialog*>(d) == nullptr) {
        QPointer<QDialog> guard(d);
        // Show arrives before exec() has entered its loop, so the visit is put off to the loop's
        // first turn. With d as context the call is dropped if the dialog dies first; the guard
        // covers its end during the visit.
        QTimer::singleShot(0, d, [this, guard] {
          if (guard.isNull() || !guard->isVisible()) return;
          tour_.VisitDialog(*guard);
          if (!guard.isNull()) guard->reject();
        });
      }
    }
    // The event is watched, not consumed; true would keep the dialog from getting its own Show.
    return false;
  }

  Tour& tour_;
  // Guards messages_, lookAtMessages_ and messageLabel_, which the message handler shares with
  // Step, LookAtMessages and VisitDialog.
  std::mutex mutex;
  // Empty until AnswerFiles sets it; gets the chooser's title and filter and returns the chosen
  // paths.
  std::function<std::vector<std::string>(const std::string&, const std::string&)> files;
  platform::Dialog::ModalHandler dialog;
  platform::QtDialogHandler qtDialog;
  platform::MessageBoxHandler message;
  platform::FileDialogHandler file;
  platform::ColorDialogHandler color;
  platform::FontDialogHandler font;
};

Tour::Tour(Visitor visitor) : visitor_(std::move(visitor)), hooks_(std::make_unique<Hooks>(*this)) {}

// Defined here because unique_ptr needs the complete Hooks to destroy it; its destructor then
// restores the handlers.
Tour::~Tour() = default;

// Counts what the action brought up by the growth of two lists: visited_ going from 12 to 15 and
// messages_ from 4 to 5 gives an Outcome of 3 windows and 1 message. A window whose key was
// visited earlier adds nothing.
Tour::Outcome Tour::Step(const std::string& route, const std::function<void()>& action) {
  route_ = route;
  // At a greater depth the step runs inside a dialog's visit, where callers further up may still
  // use objects waiting for deletion.
  if (depth_ == 0) DeleteClosedWindows();
  const std::size_t windows = visited_.size();
  std::size_t messages = 0;
  {
    const std::lock_guard<std::mutex> lock(hooks_->mutex);
    messages = messages_.size();
  }
  // Taken right before the action; VisitNewWindows treats whatever shows beyond this set as the
  // action's work.
  const std::set<QWidget*> before = ShownWindows();
  action();
  Settle();
  VisitNewWindows(before);
  if (depth_ == 0) DeleteClosedWindows();
  route_.clear();
  const std::lock_guard<std::mutex> lock(hooks_->mutex);
  const Outcome outcome{static_cast<int>(visited_.size() - windows), static_cast<int>(messages_.size() - messages)};
  if (std::getenv("DIALOG_TOUR_TRACE") != nullptr)
    std::fprintf(stderr, "tour: %s: %d windows, %d messages%s%s\n", route.c_str(), outcome.windows, outcome.messages,
                 outcome.messages > 0 ? ", last: " : "", outcome.messages > 0 ? messages_.back().c_str() : "");
  return outcome;
}

// RunWithin runs these on the first visit of the template and marks it done even when none are
// registered, so an action added after that visit does not run.
void Tour::Within(std::uint32_t parentId, const std::string& label, std::function<void(platform::Dialog&)> action) {
  within_.emplace(parentId, std::make_pair(label, std::move(action)));
}

// For the next visit of the template, whether or not it was visited before; used up by that visit.
void Tour::WithinNext(std::uint32_t parentId, const std::string& label,
                      std::function<void(platform::Dialog&)> action) {
  withinNext_.emplace(parentId, std::make_pair(label, std::move(action)));
}

// The caption must match exactly, after RunWithinTitled has cut off a document name. These too run
// for one visit per caption.
void Tour::WithinTitled(const std::string& caption, const std::string& label, std::function<void(QWidget&)> action) {
  withinTitled_.emplace(caption, std::make_pair(label, std::move(action)));
}

void Tour::LookAtMessages(const std::string& text, const std::string& label) {
  const std::lock_guard<std::mutex> lock(hooks_->mutex);
  lookAtMessages_.emplace_back(text, label);
}

namespace {

// A menu item's text as it shows: "&" marks left out, "&&" a plain "&".
QString ShownText(QString text) {
  // Pairs are parked as a control character while the single marks go: "R&&D &View" ends as "R&D
  // View".
  text.replace("&&", QString(QChar(0x1)));
  text.remove('&');
  text.replace(QChar(0x1), '&');
  return text;
}

}  // namespace

// Opens a popup menu and picks the item whose shown text equals `item`. True means that the item
// was found usable and Return was sent to it; otherwise a fault is noted, also when no menu came
// up.
bool Tour::ChooseFromPopup(const std::function<void()>& open, const std::string& item, const std::string& what) {
  const std::string where = route_.empty() ? "" : route_ + ": ";
  bool opened = false, chosen = false;
  // Looked for on each turn of the event loop, the menu's own loop too.
  QTimer poll;
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    poll.stop();
    opened = true;
    QAction* found = nullptr;
    for (QAction* a : menu->actions())
      if (!a->isSeparator() && ShownText(a->text()) == QString::fromStdString(item)) found = a;
    if (found == nullptr || !found->isEnabled() || !found->isVisible()) {
      faults_.push_back(where + "the tour needs the item '" + item + "' (" + what + "), which the menu " +
                        (found == nullptr ? "does not offer" : "offers grey"));
      menu->close();
      return;
    }
    menu->setActiveAction(found);
    // Return on the active item takes the menu's own way of choosing, which also closes it and so
    // ends a loop the menu runs.
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent key(type, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(menu, &key);
    }
    chosen = true;
  });
  // Started before open(), which may not come back until the menu closes; the timer then fires
  // inside the menu's loop. It is a local, so its callback cannot outlive the variables it refers
  // to.
  poll.start();
  open();
  Settle();
  poll.stop();
  if (!opened) faults_.push_back(where + "the tour needs " + what + ", whose menu did not open");
  return chosen;
}

void Tour::AnswerFiles(
    std::function<std::vector<std::string>(const std::string& title, const std::string& filter)> answer) {
  hooks_->files = std::move(answer);
}

// Shows a window again after its content changed. The suffix goes into the title and so into the
// key; without a new one VisitShown would drop the window as a repeat.
void Tour::VisitAgain(QWidget& window, const std::string& suffix) {
  Settle();
  if (auto* dock = qobject_cast<QDockWidget*>(&window)) {
    VisitShown(dock, 0, dock->windowTitle().toStdString() + suffix, true);
    return;
  }
  auto* framework = dynamic_cast<platform::Dialog*>(&window);
  QWidget* shown = window.window();
  VisitShown(shown, framework != nullptr ? framework->TemplateId() : platform::WindowTemplateId(*shown),
             shown->windowTitle().toStdString() + suffix, false);
}

// Settles first, so that pending repaints and layout changes are in the picture.
QImage Tour::Look(QWidget& window) {
  Settle();
  return window.window()->grab().toImage();
}

void Tour::VisitChanged(QWidget& window, const std::string& suffix, const QImage& before) {
  // `before` must come from Look on the same window, as the whole top-level window is compared
  // pixel by pixel. An unchanged one is a fault and is not visited.
  if (Look(window) == before) {
    const std::string where = route_.empty() ? "" : route_ + ": ";
    faults_.push_back(where + "'" + window.window()->windowTitle().toStdString() + suffix +
                      "' looks as the window did before the step: the step changed nothing a user sees");
    return;
  }
  VisitAgain(window, suffix);
}

// The button is looked up when the dialog is visited, not now. If the id is missing or no button,
// the cast gives null and Click notes the fault.
void Tour::WithinClick(std::uint32_t parentId, std::uint32_t buttonId, const std::string& label) {
  Within(parentId, label, [this, buttonId](platform::Dialog& d) {
    Click(qobject_cast<QAbstractButton*>(d.GetDlgItem(buttonId)), "button " + std::to_string(buttonId));
  });
}

namespace {

// "grey", "hidden" or empty: whether a user can click it.
std::string Unusable(const QWidget* widget) {
  if (!widget->isVisible()) return "hidden";
  return widget->isEnabled() ? "" : "grey";
}

}  // namespace

// Clicks as a user could: a missing, hidden or grey button is noted as a fault and left alone. The
// click runs its handlers before returning, so a modal dialog it opens has been visited by then.
bool Tour::Click(QAbstractButton* button, const std::string& what) {
  const std::string where = route_.empty() ? "" : route_ + ": ";
  if (button == nullptr) {
    faults_.push_back(where + "the tour needs " + what + ", which the window does not have");
    return false;
  }
  if (const std::string unusable = Unusable(button); !unusable.empty()) {
    faults_.push_back(where + "the tour needs the button '" + button->text().toStdString() + "' (" + what +
                      "), which is " + unusable);
    return false;
  }
  button->click();
  return true;
}

// The same rule for actions: trigger() on a disabled one would do nothing without a word, so the
// state is checked and noted first.
bool Tour::Trigger(QAction* action, const std::string& what) {
  const std::string where = route_.empty() ? "" : route_ + ": ";
  if (action == nullptr) {
    faults_.push_back(where + "the tour needs " + what + ", which no menu offers");
    return false;
  }
  if (!action->isEnabled() || !action->isVisible()) {
    faults_.push_back(where + "the tour needs the item '" + action->text().toStdString() + "' (" + what +
                      "), which is " + (action->isVisible() ? "grey" : "hidden"));
    return false;
  }
  action->trigger();
  return true;
}

// Finds the way a user reaches the command, taking the first that is enabled: menu bar, then
// toolbars, then a shortcut. The result serves as the route; an empty one means a fault was added.
std::string Tour::Offer(platform::FrameWnd& frame, std::uint32_t id, const std::string& what) {
  std::string found;
  if (auto* window = dynamic_cast<QMainWindow*>(&frame)) {
    MenuWalker walker(&frame);
    const MenuVisitor offer = [&found, id](const MenuEntry& entry) {
      if (found.empty() && entry.id == id && entry.enabled) found = entry.where;
    };
    walker.MenuBar(*window, offer);
    walker.ToolBars(*window, offer);
    // Actions with a shortcut may stand in no menu or bar, so the window's children are searched
    // for them too.
    for (QAction* a : window->findChildren<QAction*>()) {
      if (found.empty() && !a->shortcut().isEmpty() && CommandOf(a) == id && a->isEnabled())
        found = "key " + a->shortcut().toString().toStdString();
    }
  }
  if (found.empty())
    faults_.push_back(what + ": the tour needs command " + std::to_string(id) +
                      ", which no menu, toolbar or key offers enabled");
  return found;
}

// A command that is not offered enabled is not sent, and the empty Outcome counts no windows.
Tour::Outcome Tour::Command(platform::FrameWnd& frame, std::uint32_t id, const std::string& label) {
  const std::string where = Offer(frame, id, label);
  if (where.empty()) return {};
  return Step(where + " (" + label + ")", [&frame, id] { frame.OnCommand(id); });
}

void Tour::WalkMenus(platform::FrameWnd& frame, const std::set<std::uint32_t>& leaveOut) {
  auto* window = dynamic_cast<QMainWindow*>(&frame);
  if (window == nullptr) return;
  // Collected in full before the first step, because running commands may change the menus being
  // walked. Later steps use the id and path, not the action pointer.
  std::vector<MenuEntry> commands;
  MenuWalker walker(&frame);
  const MenuVisitor keep = [&commands](const MenuEntry& entry) {
    if (entry.id != 0 && entry.enabled) commands.push_back(entry);
    else if (entry.id != 0 && std::getenv("DIALOG_TOUR_TRACE") != nullptr)
      std::fprintf(stderr, "tour: grey: %s (%u)\n", entry.where.c_str(), entry.id);
  };
  walker.MenuBar(*window, keep);
  walker.ToolBars(*window, keep);
  // Starting with the ids to leave out lets one insert test cover both exclusions and commands
  // already sent from another place.
  std::set<std::uint32_t> done(leaveOut);
  for (const MenuEntry& entry : commands) {
    if (!done.insert(entry.id).second) continue;
    frame.UpdateCommandUi();
    // Asked again here, since an earlier step may have turned the command off after the list was
    // made.
    const platform::CmdUI before = frame.QueryCommandState(entry.id);
    if (!before.enabled) continue;
    Step(entry.where, [&frame, id = entry.id] { frame.OnCommand(id); });
    // A switch (a toolbar shown, a mode) goes back as a user puts it back:
    // the bars the walk hid would hide their buttons from later steps.
    frame.UpdateCommandUi();
    const platform::CmdUI after = frame.QueryCommandState(entry.id);
    // A toolbar switch that went from checked to unchecked is sent once more. A radio item is left
    // as chosen, because choosing it again does not undo it.
    if (after.enabled && !after.radio && after.check != before.check)
      Step(entry.where + " (back)", [&frame, id = entry.id] { frame.OnCommand(id); });
  }
}

void Tour::WalkActions(QMainWindow& window, const std::function<void()>& update,
                       const std::set<std::uint32_t>& leaveOut) {
  if (update) update();
  std::vector<MenuEntry> actions;
  // Made without a frame, this walker sets no command states; `update` has to bring the actions up
  // to date before they are read.
  MenuWalker walker;
  const MenuVisitor keep = [&actions](const MenuEntry& entry) {
    if (entry.enabled) actions.push_back(entry);
    else if (std::getenv("DIALOG_TOUR_TRACE") != nullptr)
      std::fprintf(stderr, "tour: grey: %s (%u)\n", entry.where.c_str(), entry.id);
  };
  walker.MenuBar(window, keep);
  walker.ToolBars(window, keep);
  // An action runs once (the toolbar's share the menus'); one that a menu
  // filling itself has dropped since is passed over.
  std::set<QAction*> done;
  for (const MenuEntry& entry : actions) {
    // Repeats are told by the action, not the id, because actions that carry no command id share
    // 0.
    if (!done.insert(entry.action).second || leaveOut.count(entry.id) != 0) continue;
    QPointer<QAction> guard(entry.action);
    if (update) update();
    if (guard.isNull() || !guard->isEnabled()) continue;
    const bool checked = guard->isChecked();
    // The step's own settling and menu updates can delete the action, so it is reached through the
    // guard each time.
    Step(entry.where, [&guard] {
      if (!guard.isNull()) guard->trigger();
    });
    // A switch goes back as a user puts it back.
    if (update) update();
    if (!guard.isNull() && guard->isCheckable() && guard->isEnabled() && guard->isChecked() != checked)
      Step(entry.where + " (back)", [&guard] {
        if (!guard.isNull()) guard->trigger();
      });
  }
}

// An entry without a caption counts as seen by its id. One with a caption needs a window of that
// id whose title contains it, which tells apart uses of the same id.
std::vector<std::string> Tour::Missing(const std::vector<DialogId>& ids) const {
  std::vector<std::string> missing;
  for (const DialogId& d : ids) {
    bool seen = d.caption == nullptr && seenIds_.count(d.id) != 0;
    for (const auto& [id, caption] : seenWindows_)
      seen = seen || (d.caption != nullptr && id == d.id && caption.find(d.caption) != std::string::npos);
    if (!seen) missing.push_back(std::to_string(d.id) + " (" + d.what + ")");
  }
  return missing;
}

// Shows, visits and hides one dialog, with its pages or tabs and the actions registered for it.
// Those actions may destroy the dialog, hence the guard checks between the steps.
void Tour::VisitDialog(QDialog& dialog) {
  if (visiting_.count(&dialog) != 0) return;
  QPointer<QDialog> guard(&dialog);
  // Entered before show(), whose Show event would otherwise make the event filter start a second
  // visit.
  visiting_.insert(&dialog);
  ++depth_;
  dialog.show();
  Settle();
  auto* sheet = dynamic_cast<platform::PropertySheet*>(&dialog);
  auto* framework = dynamic_cast<platform::Dialog*>(&dialog);
  const std::string caption = dialog.windowTitle().toStdString();
  if (sheet != nullptr) {
    const int start = sheet->GetActiveIndex();
    for (int i = 0; i < sheet->GetPageCount() && !guard.isNull() && dialog.isVisible(); ++i) {
      // A page that cannot be activated is passed over. The others are visited with the whole
      // sheet showing but under the page's own template id, so Missing and Within treat each page
      // as a dialog.
      if (!sheet->SetActivePage(i)) continue;
      Settle();
      platform::PropertyPage* page = sheet->GetPage(i);
      const std::string title = caption + " > " + page->windowTitle().toStdString();
      VisitShown(&dialog, page->TemplateId(), title, false);
      VisitTabs(*page, page->TemplateId(), title);
      RunWithin(page->TemplateId(), page);
    }
    if (!guard.isNull() && start >= 0) sheet->SetActivePage(start);
  } else {
    const std::uint32_t id = platform::WindowTemplateId(dialog);
    std::string shown = caption;
    if (qobject_cast<QMessageBox*>(&dialog) != nullptr) {
      const std::lock_guard<std::mutex> lock(hooks_->mutex);
      // Message boxes can share a caption, so the label set by the message handler goes into the
      // title and gives the box a key of its own.
      if (!messageLabel_.empty()) shown += " > " + messageLabel_;
    }
    VisitShown(&dialog, id, shown, false);
    VisitTabs(dialog, id, caption);
    // For a plain Qt dialog `framework` is null and RunWithin returns at once; such a dialog is
    // reached by RunWithinTitled.
    if (!guard.isNull()) RunWithin(id, framework);
  }
  if (!guard.isNull()) RunWithinTitled(&dialog);
  --depth_;
  if (!guard.isNull()) {
    visiting_.erase(&dialog);
    // Hiding also ends the loop of a dialog that runs in exec().
    dialog.hide();
  }
}

// The other tabs of the tab controls inside a window (a colour picker's
// pages, a dialog built on tabs), each in turn.
void Tour::VisitTabs(QWidget& window, std::uint32_t dialogId, const std::string& caption) {
  QPointer<QWidget> guard(&window);
  for (QTabWidget* tabs : window.findChildren<QTabWidget*>()) {
    if (guard.isNull()) return;
    if (!tabs->isVisible()) continue;
    const int start = tabs->currentIndex();
    for (int i = 0; i < tabs->count(); ++i) {
      // The caller has shown the window with this tab in front already.
      if (i == start || guard.isNull()) continue;
      tabs->setCurrentIndex(i);
      Settle();
      VisitShown(window.window(), dialogId, caption + " > " + tabs->tabText(i).remove('&').toStdString(), false);
    }
    // Put back so that the registered actions, which run after this, find the tab the dialog
    // opened with.
    if (!guard.isNull()) tabs->setCurrentIndex(start);
  }
}

void Tour::VisitShown(QWidget* widget, std::uint32_t dialogId, const std::string& title, bool pane) {
  char number[16];
  // Five digits keep keys in id order when sorted as text: id 131 titled "Zoom > Level" gives
  // "00131-Zoom-Level", a pane titled "Trace" gives "pane-Trace".
  std::snprintf(number, sizeof number, "%05u", dialogId);
  const std::string shownTitle = title + variant_;
  std::string key = pane ? "pane-" + Slug(shownTitle) : std::string(number) + "-" + Slug(shownTitle);
  // Untitled windows without a template would share one key, so the class name tells them apart.
  if (dialogId == 0 && !pane && title.empty()) key += widget->metaObject()->className();
  // Noted before the repeat check, so that Missing also knows windows whose key is already taken.
  if (dialogId != 0) seenIds_.insert(dialogId);
  seenWindows_.emplace(dialogId, shownTitle);
  // The first route to a key is kept; a later sight of the same key does not reach the visitor.
  if (!visited_.emplace(key, route_).second) return;
  // Seen as it stands: what its own timers still reveal (lines that appear
  // one after the other) shows first.
  WaitUntilStands(widget);
  Window window{key, dialogId, shownTitle, route_, widget, pane};
  visitor_(window);
}

void Tour::RunWithin(std::uint32_t dialogId, platform::Dialog* dialog) {
  if (dialog == nullptr || dialogId == 0) return;
  auto [first, last] = within_.equal_range(dialogId);
  // Copied out before running, since an action can register more or lead to a nested visit that
  // changes these containers.
  std::vector<std::pair<std::string, std::function<void(platform::Dialog&)>>> actions;
  for (auto it = first; it != last; ++it) actions.push_back(it->second);
  if (!withinDone_.insert(dialogId).second) actions.clear();
  auto [next, nextLast] = withinNext_.equal_range(dialogId);
  for (auto it = next; it != nextLast; ++it) actions.push_back(it->second);
  // Erased before the actions run: a nested visit does not repeat them, and one that an action
  // registers now waits for the next visit.
  withinNext_.erase(dialogId);
  QPointer<QWidget> guard(dialog);
  for (auto& [label, action] : actions) {
    if (guard.isNull()) return;
    const std::string outer = route_;
    // Windows the action opens get a route such as "File > Options > button 12"; the outer route
    // is put back afterwards, as a Step inside the action clears route_.
    route_ = outer + " > " + label;
    const std::set<QWidget*> before = ShownWindows();
    action(*dialog);
    Settle();
    VisitNewWindows(before);
    route_ = outer;
  }
}

void Tour::RunWithinTitled(QWidget* window) {
  // A window that names its document after its caption ("Timing
  // Calculator - [tour.usb]") is known by the caption.
  std::string caption = window->windowTitle().toStdString();
  if (const std::size_t named = caption.find(" - ["); named != std::string::npos && caption.back() == ']')
    caption.erase(named);
  auto [first, last] = withinTitled_.equal_range(caption);
  std::vector<std::pair<std::string, std::function<void(QWidget&)>>> actions;
  for (auto it = first; it != last; ++it) actions.push_back(it->second);
  // Here a caption is marked done when it has actions to run, so one visited without any can still
  // get them later.
  if (actions.empty() || !withinTitledDone_.insert(caption).second) return;
  QPointer<QWidget> guard(window);
  for (auto& [label, action] : actions) {
    if (guard.isNull()) return;
    const std::string outer = route_;
    route_ = outer + " > " + label;
    const std::set<QWidget*> before = ShownWindows();
    action(*window);
    Settle();
    VisitNewWindows(before);
    route_ = outer;
  }
}

std::set<QWidget*> Tour::ShownWindows() const {
  std::set<QWidget*> shown;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    shown.insert(w);
    // A docked pane is a child of its window and missing from the top-level list; a floating one
    // is in both, and the set merges them.
    for (QDockWidget* dock : w->findChildren<QDockWidget*>())
      if (dock->isVisible()) shown.insert(dock);
  }
  return shown;
}

// Visits what shows now but did not before the action, runs the actions registered for it and puts
// it away again.
void Tour::VisitNewWindows(const std::set<QWidget*>& before) {
  for (QWidget* w : ShownWindows()) {
    if (before.count(w) != 0 || visiting_.count(w) != 0 || ignored_.count(w) != 0) continue;
    // Menus, tool tips and popups are passing helpers, not windows to check.
    if (qobject_cast<QMenu*>(w) != nullptr || w->windowType() == Qt::ToolTip || w->windowType() == Qt::Popup)
      continue;
    QPointer<QWidget> guard(w);
    auto* dock = qobject_cast<QDockWidget*>(w);
    if (dock != nullptr) {
      visiting_.insert(w);
      VisitShown(dock, 0, dock->windowTitle().toStdString(), true);
      if (!guard.isNull()) RunWithinTitled(dock);
      if (!guard.isNull()) {
        visiting_.erase(w);
        // Hidden again, so that a later step that shows this pane counts it as new.
        dock->hide();
      }
      continue;
    }
    if (!w->isWindow()) continue;
    auto* framework = dynamic_cast<platform::Dialog*>(w);
    visiting_.insert(w);
    VisitShown(w, platform::WindowTemplateId(*w), w->windowTitle().toStdString(), false);
    if (!guard.isNull()) RunWithin(framework != nullptr ? framework->TemplateId() : 0, framework);
    if (!guard.isNull()) RunWithinTitled(w);
    if (!guard.isNull()) {
      visiting_.erase(w);
      // close() rather than hide(), so that the window's own close handling runs as it does for a
      // user.
      w->close();
    }
  }
}

}  // namespace dialogtour
