// A walk over the windows a program shows: every dialog, property sheet
// (each page) and docking pane that comes up while the walk runs the
// program's own commands is shown at the size it opens with, handed to a
// visitor (the layout test checks it, the gallery takes its picture), and
// closed again (Cancel, No, nothing chosen). Windows are known by the
// dialog id of their template; the program's list of dialog ids says which
// must have come up. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QAbstractButton;
class QImage;
class QAction;
class QDialog;
class QMainWindow;
class QWidget;

namespace platform {
class Dialog;
class FrameWnd;
}  // namespace platform

namespace dialogtour {

struct Window {
  std::string key;             // unique in a program, fit for a file name: "0145-Recording-Options-General"
  std::uint32_t dialogId = 0;  // the template's id (a sheet's page: the page's), 0 when it has none
  std::string title;           // the caption, with " > page" for a sheet's page
  std::string route;           // how the user opened it: "Record > Recording Options..."
  QWidget* widget = nullptr;   // the window (or the docking pane) as it shows
  bool pane = false;           // a docking pane: not a window of its own
};

// A dialog id of the program with what it is ("Recording Options"). With a
// caption, the window counts only when one of that id (0: a window without
// a template) whose caption holds the text came up: a dialog that other
// commands open under other captions ("Select range"), a state of a pane
// ("Traffic Summary > Error Summary"), a message box or a chooser.
struct DialogId {
  std::uint32_t id;
  const char* what;
  const char* caption = nullptr;
};

class Tour {
 public:
  using Visitor = std::function<void(const Window&)>;
  explicit Tour(Visitor visitor);
  ~Tour();
  Tour(const Tour&) = delete;
  Tour& operator=(const Tour&) = delete;

  // Runs the action (a command as a click sends it, a click into a view);
  // every window it opens is visited and closed. What came up: windows
  // visited, message boxes.
  struct Outcome {
    int windows = 0;
    int messages = 0;
  };
  Outcome Step(const std::string& route, const std::function<void()>& action);
  // Once the dialog `parentId` (or a sheet's page of that id) shows and was
  // visited, the action runs on it (it clicks one of its buttons): what
  // that opens is visited too, under the label.
  void Within(std::uint32_t parentId, const std::string& label, std::function<void(platform::Dialog&)> action);
  // The same, the next time only that the dialog shows (after what Within
  // asked for, whether or not it showed before): a step that needs the
  // dialog answered otherwise than the walk answers it (OK on a range that
  // leads on to a report).
  void WithinNext(std::uint32_t parentId, const std::string& label, std::function<void(platform::Dialog&)> action);
  // Clicks the dialog's button `buttonId` (see Click).
  void WithinClick(std::uint32_t parentId, std::uint32_t buttonId, const std::string& label);
  // Clicks the button as a user does: one that is grey or hidden cannot be
  // clicked, which is a fault (see Faults); false then.
  bool Click(QAbstractButton* button, const std::string& what);
  // The same for a menu item or a toolbar button.
  bool Trigger(QAction* action, const std::string& what);
  // Where the frame offers the command to a user, enabled: the first menu
  // item, toolbar button or key. Empty when none does, which is a fault.
  std::string Offer(platform::FrameWnd& frame, std::uint32_t id, const std::string& what);
  // A step that runs the command as a user gives it, where the frame
  // offers it; a command that nothing offers is not run.
  Outcome Command(platform::FrameWnd& frame, std::uint32_t id, const std::string& label);
  // The same for a window without a template, known by its caption (a
  // caption followed by " - [document]" counts as the caption).
  void WithinTitled(const std::string& caption, const std::string& label, std::function<void(QWidget&)> action);
  // Visits the window as it is now (another state of it: a list entry
  // chosen, a mode switched) under its caption and the suffix.
  void VisitAgain(QWidget& window, const std::string& suffix);
  // A picture of the window as it shows now.
  static QImage Look(QWidget& window);
  // The same, for a step that is meant to change the window: when it
  // looks as it did before the step (`before`, a Look), the step changed
  // nothing a user sees, which is a fault, and the window is not visited
  // under the new name.
  void VisitChanged(QWidget& window, const std::string& suffix, const QImage& before);
  // The actions of Within for the dialog run again when it next shows (the
  // program is in another state: other entries can be chosen).
  void WithinAgain(std::uint32_t dialogId) { withinDone_.erase(dialogId); }
  // Runs the action that opens a popup menu (a menu button, a toolbar
  // button with a menu) and chooses the item with that text as it shows
  // ("Fonts & Colors...") as a user chooses it, with the keyboard. A menu
  // that does not open, or that offers the item grey or not at all, is a
  // fault; false then.
  bool ChooseFromPopup(const std::function<void()>& open, const std::string& item, const std::string& what);
  // Message boxes whose text holds `text` show as the program shows them:
  // each is visited under its caption and " > label", then closed (No,
  // Cancel). Other message boxes are answered unseen.
  void LookAtMessages(const std::string& text, const std::string& label);
  // What the file choosers answer (default: nothing chosen).
  void AnswerFiles(std::function<std::vector<std::string>(const std::string& title, const std::string& filter)> answer);
  // Appended to the captions of the windows visited from now on (a second
  // look at a window in another state of the program: " (no unit)").
  void SetVariant(const std::string& variant) { variant_ = variant; }
  // Windows that are the program's own frames, never visited.
  void Ignore(QWidget* widget) { ignored_.insert(widget); }
  // Shows the program's main frame, as the tour wants it (not visited);
  // false (with the reason) when there is none.
  bool ShowFrame(QWidget* frame, std::string* error);

  // Runs the commands of the frame's menu bar (every submenu as it is when
  // it opens) and of its toolbars that show, each one a user can choose
  // once, but those listed; a switch a command turned (a toolbar hidden)
  // is turned back.
  void WalkMenus(platform::FrameWnd& frame, const std::set<std::uint32_t>& leaveOut);
  // The same for a main window whose actions carry their command id as
  // data: each enabled action is triggered as a click triggers it; update
  // brings the actions' states up to date first.
  void WalkActions(QMainWindow& window, const std::function<void()>& update, const std::set<std::uint32_t>& leaveOut);

  // The keys visited, with their routes; the dialog ids seen.
  const std::map<std::string, std::string>& Visited() const { return visited_; }
  const std::set<std::uint32_t>& SeenIds() const { return seenIds_; }
  // The message boxes that came up (text), and their count.
  const std::vector<std::string>& Messages() const { return messages_; }
  // What the tour needed and a user could not do: a grey or hidden button
  // or item, a command no menu offers. One line each, with the route.
  const std::vector<std::string>& Faults() const { return faults_; }
  // The ids of the list that no step brought up: "145 (Recording Options)"
  // ("219 (Select range)" for one with a caption).
  std::vector<std::string> Missing(const std::vector<DialogId>& ids) const;
  const std::string& Route() const { return route_; }
  // Names the way the running step took, once it is known (the item a
  // menu offered).
  void SetRoute(const std::string& route) { route_ = route; }

 private:
  struct Hooks;
  void VisitDialog(QDialog& dialog);
  void VisitShown(QWidget* widget, std::uint32_t dialogId, const std::string& title, bool pane);
  void RunWithin(std::uint32_t dialogId, platform::Dialog* dialog);
  void RunWithinTitled(QWidget* window);
  void VisitTabs(QWidget& window, std::uint32_t dialogId, const std::string& caption);
  void VisitNewWindows(const std::set<QWidget*>& before);
  std::set<QWidget*> ShownWindows() const;

  Visitor visitor_;
  std::unique_ptr<Hooks> hooks_;
  std::string route_;
  std::map<std::string, std::string> visited_;
  std::set<std::uint32_t> seenIds_;
  std::set<std::pair<std::uint32_t, std::string>> seenWindows_;  // id and caption of each window seen
  std::vector<std::pair<std::string, std::string>> lookAtMessages_;  // text, label
  std::string messageLabel_;  // the label of the message box on show
  std::multimap<std::uint32_t, std::pair<std::string, std::function<void(platform::Dialog&)>>> within_;
  std::set<std::uint32_t> withinDone_;
  std::multimap<std::uint32_t, std::pair<std::string, std::function<void(platform::Dialog&)>>> withinNext_;
  std::multimap<std::string, std::pair<std::string, std::function<void(QWidget&)>>> withinTitled_;
  std::set<std::string> withinTitledDone_;
  std::string variant_;
  std::set<QWidget*> ignored_;
  std::set<QWidget*> visiting_;
  std::vector<std::string> messages_;
  std::vector<std::string> faults_;
  int depth_ = 0;
};

// Lets the user-interface thread handle what is pending (a few rounds).
void Settle();

// A file-name-safe form of a caption: "Display Options > General" ->
// "Display-Options-General".
std::string Slug(const std::string& text);

}  // namespace dialogtour
