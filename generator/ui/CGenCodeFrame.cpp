/*
 * Builds the script editor window: a tab for each script file above a row of errors, with a
 * toolbar, keys, find and replace dialogs and the commands behind them. The document reaches the
 * window through update hints, which the tabbed view turns into opening, closing, saving or
 * showing tabs. Buttons, menu entries and keys end in the frame's OnCommand, which handles some
 * commands itself, offers the rest to the current tab's view and then to the outer frame. The last
 * search text is shared by the dialog, the find box and the keys. A stored splitter position is
 * applied only once the errors row is shown with enough height.
 */
#include "generator/ui/CGenCodeFrame.h"

#include <QAction>
#include <QApplication>
#include <QFormLayout>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QLayout>
#include <QMenu>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <filesystem>

#include "documents/CommandIds.h"
#include "documents/UpdateHintIds.h"
#include "generator/CUsbGenDocument.h"
#include "generator/ui/CGenCodeEditCtrl.h"
#include "generator/ui/CGenCodeView.h"
#include "generator/ui/CGenErrorsView.h"
#include "generator/ui/CUndoButton.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/core/Text.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/MdiChildWnd.h"

namespace {

// An empty path stands for a script not yet saved and gives "New"; otherwise the folder is
// dropped, so "/a/main.gen" gives "main.gen".
std::string FileNameOf(const std::string& path) {
  return path.empty() ? std::string("New") : std::filesystem::path(path).filename().string();
}

// The editor's keys.
struct EditorKey {
  // Key text in the form QKeySequence parses, such as "Ctrl+Alt+T".
  const char* key;
  std::uint32_t command;
};
// One command may have several keys (Ctrl+C and Ctrl+Ins both copy), but a key should stand here
// once: Qt treats two enabled actions with the same shortcut in the same place as ambiguous and
// triggers neither.
constexpr EditorKey kEditorKeys[] = {
    {"Esc", kCmdEditorEscape}, {"F11", kCmdEditorFullScreen}, {"Ctrl+A", kCmdEditSelectAll},
    {"Ctrl+C", kCmdEditCopy}, {"Ctrl+Ins", kCmdEditCopy}, {"Ctrl+X", kCmdEditCut}, {"Shift+Del", kCmdEditCut},
    {"Ctrl+V", kCmdEditPaste}, {"Shift+Ins", kCmdEditPaste}, {"Ctrl+Z", kCmdEditUndo},
    {"Alt+Backspace", kCmdEditUndo}, {"Ctrl+Y", kCmdEditRedo}, {"Ctrl+F", kCmdEditFind},
    {"Ctrl+H", kCmdEditReplace}, {"Ctrl+N", kCmdFileNew}, {"Ctrl+O", kCmdFileOpen}, {"Ctrl+S", kCmdFileSave},
    {"Ctrl+P", kCmdFilePrint}, {"Ctrl+T", kCmdCloseEditorTip}, {"Ctrl+Alt+T", kCmdListValues},
    {"F2", kCmdNextBookmark}, {"Shift+F2", kCmdPreviousBookmark}, {"Ctrl+F2", kCmdToggleBookmark},
    {"F3", kCmdFindDown}, {"Shift+F3", kCmdFindUp}, {"Ctrl+F3", kCmdFindWordAtCaret}, {"F6", kCmdNextPane},
    {"Shift+F6", kCmdPrevPane}, {"F9", kCmdToggleBreakpoint},
};

}  // namespace

// ---- tabbed view -------------------------------------------------------------------

CGenCodeTabbedView::CGenCodeTabbedView(CGenCodeFrame* frame) : frame_(frame), tabs_(new QTabWidget(this)) {
  setObjectName("CGenCodeTabbedView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tabs_);
  tabs_->setDocumentMode(true);
}

int CGenCodeTabbedView::TabCount() const { return tabs_->count(); }

// Gives null for an index out of range, because QTabWidget has no page there and qobject_cast
// passes null on.
CGenCodeView* CGenCodeTabbedView::TabView(int index) const { return qobject_cast<CGenCodeView*>(tabs_->widget(index)); }

// Paths are compared as plain strings, so another spelling of the same file does not match. Gives
// -1 when no tab has the path.
int CGenCodeTabbedView::FindTab(const std::string& path) const {
  for (int i = tabs_->count() - 1; i >= 0; --i)
    if (TabView(i) != nullptr && TabView(i)->Path() == path) return i;
  return -1;
}

// The hint alone decides what hintObject points to: a bool for a save, a path string for the two
// kinds of save-as, a GenShowFileHint, or an int tab index. The casts check nothing, so the sender
// and the case here must agree on the type.
void CGenCodeTabbedView::OnUpdate(platform::DocumentView*, platform::LPARAM hint, void* hintObject) {
  switch (hint) {
    case kHintGenFileList:
    case kHintGenFilesChanged:
      MatchFileList();
      // A load with errors shows them; a shown list follows the load.
      if (frame_->Document() != nullptr && (!frame_->Document()->Model().Errors().empty() || frame_->ErrorsShown()))
        frame_->ShowErrors(true);
      break;
    // The result is written only on failure, so the sender has to set its bool to true beforehand.
    // Without a hintObject the tabs are still saved.
    case kHintGenSave:
      if (!SaveModified() && hintObject != nullptr) *static_cast<bool*>(hintObject) = false;
      break;
    case kHintGenSaveAs:
      if (hintObject != nullptr) SaveMainAs(*static_cast<const std::string*>(hintObject));
      break;
    case kHintGenSaveAsAll:
      if (hintObject != nullptr) SaveAllAs(*static_cast<const std::string*>(hintObject));
      break;
    case kHintGenShowFile:
      if (hintObject != nullptr) {
        const auto* show = static_cast<const GenShowFileHint*>(hintObject);
        frame_->ShowFile(show->path, show->line);
      }
      break;
    // No index means -1, which CloseTab takes as the current tab.
    case kHintGenCloseTab: CloseTab(hintObject != nullptr ? *static_cast<const int*>(hintObject) : -1); break;
    default: break;
  }
  // A load or a save under a new name changes the bar's caption.
  frame_->UpdateCaption();
}

std::optional<std::string> CGenCodeTabbedView::EditedText(const std::string& path) { return frame_->EditedText(path); }

void CGenCodeTabbedView::FileSavedAs(const std::string& from, const std::string& to) { frame_->FileSavedAs(from, to); }

// Brings the tabs in line with the files the script reaches: tabs of other files are closed,
// missing ones are added at the end, and those already open just get new error marks.
void CGenCodeTabbedView::MatchFileList() {
  CUsbGenDocument* doc = frame_->Document();
  if (doc == nullptr) return;
  std::vector<std::string> files = doc->Model().CollectScriptFiles();
  // With no files collected the script's own path still gets a tab, so a new document shows one
  // empty-path tab named "New".
  if (files.empty()) files.push_back(doc->ScriptPath());
  // Runs from the last tab down because CloseTab shifts the later tabs one place to the left; the
  // indexes still to visit stay valid.
  for (int i = tabs_->count() - 1; i >= 0; --i) {
    if (std::find(files.begin(), files.end(), TabView(i)->Path()) != files.end()) continue;
    // A file the script no longer reaches keeps its tab while it holds
    // unsaved edits (the script saved elsewhere without its includes):
    // closing the tab would lose them.
    if (TabView(i)->IsModified()) continue;
    CloseTab(i);
  }
  for (const std::string& file : files) {
    const int tab = FindTab(file);
    if (tab >= 0) {
      // An open tab is not loaded again here, so its text and unsaved edits stay as they are.
      TabView(tab)->RefreshErrorMarks(doc->Model().Errors());
      continue;
    }
    auto* view = new CGenCodeView(frame_);
    tabs_->addTab(view, QString::fromStdString(FileNameOf(file)));
    view->LoadFile(file);
    // The frame keeps the resolver so that tabs opened after SetColourResolver get the same
    // colours as the earlier ones.
    if (frame_->ColourResolver()) view->Edit()->SetColourResolver(frame_->ColourResolver());
    view->Edit()->RemoveAllBreakpoints();
    view->Edit()->SetMarginOwner(false);
    view->RefreshErrorMarks(doc->Model().Errors());
  }
}

// A negative index means the current tab; an index past the end, or no tabs at all, does nothing.
// Unsaved edits are not asked about here: callers must check IsModified first if they matter.
void CGenCodeTabbedView::CloseTab(int index) {
  if (index < 0) index = tabs_->currentIndex();
  if (index < 0 || index >= tabs_->count()) return;
  // Moves to a neighbour before the page goes: closing tab 3 selects tab 2, closing tab 0 selects
  // tab 1, which then becomes tab 0.
  if (index == tabs_->currentIndex() && tabs_->count() > 1) tabs_->setCurrentIndex(index == 0 ? 1 : index - 1);
  QWidget* view = tabs_->widget(index);
  tabs_->removeTab(index);
  // removeTab takes the page out of the tab widget without deleting it, so the view has to be
  // deleted here.
  delete view;
}

// A failed save does not stop the loop: the remaining modified tabs are still saved, and the
// result is false if at least one failed.
bool CGenCodeTabbedView::SaveModified() {
  bool ok = true;
  for (int i = 0; i < tabs_->count(); ++i) {
    CGenCodeView* view = TabView(i);
    if (view->IsModified() && !view->SaveFile(view->Path())) ok = false;
  }
  return ok;
}

// Tab 0 is taken as the main script. Saving an unmodified script under its own path succeeds
// without writing; after a failed write the tab title, document and model keep the old name.
bool CGenCodeTabbedView::SaveMainAs(const std::string& path) {
  CGenCodeView* main = TabView(0);
  CUsbGenDocument* doc = frame_->Document();
  if (main == nullptr || doc == nullptr) return false;
  if (path == main->Path() && !main->IsModified()) return true;
  // Copied before the save, because the model has to be told the old name after the view may have
  // taken the new one.
  const std::string old = main->Path();
  if (!main->SaveFile(path)) return false;
  tabs_->setTabText(0, QString::fromStdString(FileNameOf(path)));
  doc->SetScriptPath(path);
  doc->Model().RenameScriptFile(old, path);
  return true;
}

// Saves the main script under the new path and the other tabs into the same folder under their own
// file names: with the main script going to "/new/main.gen", "/old/part.gen" is written as
// "/new/part.gen". If the main script fails, nothing else is touched.
bool CGenCodeTabbedView::SaveAllAs(const std::string& path) {
  CGenCodeView* main = TabView(0);
  CUsbGenDocument* doc = frame_->Document();
  if (main == nullptr || doc == nullptr) return false;
  const std::string old = main->Path();
  if ((path != old || main->IsModified()) && !main->SaveFile(path)) return false;
  doc->SetScriptPath(path);
  doc->Model().RenameScriptFile(old, path);
  tabs_->setTabText(0, QString::fromStdString(FileNameOf(path)));
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  bool ok = true;
  for (int i = 1; i < tabs_->count(); ++i) {
    CGenCodeView* view = TabView(i);
    const std::string from = view->Path();
    const std::string to = (folder / std::filesystem::path(from).filename()).string();
    // A file already in the target folder and unmodified is not written. After a failed write the
    // model keeps the old name for that file, and the loop goes on with the next one.
    if ((to != from || view->IsModified()) && !view->SaveFile(to)) {
      ok = false;
      continue;
    }
    doc->Model().RenameScriptFile(from, to);
  }
  return ok;
}

// ---- find and replace dialogs ----------------------------------------------------

CGenFindDialog::CGenFindDialog(CGenCodeFrame* frame, bool replace)
    : QDialog(frame), frame_(frame), find_(new QComboBox(this)), up_(new QRadioButton("&Up", this)) {
  setObjectName(replace ? "GenReplaceDialog" : "GenFindDialog");
  setWindowTitle(replace ? "Replace" : "Find");
  // Closing only hides the dialog; the frame deletes it when the next find or replace dialog is
  // opened, or along with its other children.
  setAttribute(Qt::WA_DeleteOnClose, false);
  find_->setEditable(true);
  // The text is searched as typed: an earlier, longer search that begins
  // with it does not complete it.
  find_->setCompleter(nullptr);
  find_->setInsertPolicy(QComboBox::NoInsert);
  find_->addItems(CGenCodeEditCtrl::FindHistory());
  // Comes after addItems, since filling an empty combo box selects its first entry and would
  // replace the text.
  find_->setEditText(frame->FindText());
  auto* form = new QFormLayout;
  form->addRow("Fi&nd what:", find_);
  if (replace) {
    with_ = new QLineEdit(this);
    form->addRow("Re&place with:", with_);
  }
  // Not kept as a member: the two radio buttons exclude each other under their common parent, so
  // FindNext needs to read only up_.
  auto* down = new QRadioButton("&Down", this);
  down->setChecked(true);
  auto* direction = new QHBoxLayout;
  direction->addWidget(up_);
  direction->addWidget(down);
  form->addRow("Direction:", direction);
  auto* buttons = new QVBoxLayout;
  // Buttons appear in the order of the calls. The button is returned so that the first one can be
  // made the default, the one Enter presses.
  auto button = [&](const char* text, auto action) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    connect(b, &QPushButton::clicked, this, action);
    buttons->addWidget(b);
    return b;
  };
  button("&Find Next", [this] { FindNext(); })->setDefault(true);
  if (replace) {
    button("&Replace", [this] { ReplaceNext(); });
    button("Replace &All", [this] { ReplaceAll(); });
  }
  button("Cancel", [this] { close(); });
  buttons->addStretch(1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(form, 1);
  layout->addLayout(buttons);
}

// Goes through SearchText, so the text also moves to the front of the toolbar's find box. An empty
// field repeats the frame's last search text.
bool CGenFindDialog::FindNext() { return frame_->SearchText(find_->currentText(), !up_->isChecked()); }

// SetFindText only stores the text for later F3 searches; the find box entries are not reordered
// as they are by FindNext. Without a replace field the replacement is empty.
bool CGenFindDialog::ReplaceNext() {
  CGenCodeView* view = frame_->CurrentView();
  const QString text = find_->currentText();
  if (view == nullptr || text.isEmpty()) return false;
  frame_->SetFindText(text);
  return view->ReplaceNext(text, with_ != nullptr ? with_->text() : QString());
}

// Works on the current tab alone and gives 0 when there is no view or no text.
int CGenFindDialog::ReplaceAll() {
  CGenCodeView* view = frame_->CurrentView();
  const QString text = find_->currentText();
  if (view == nullptr || text.isEmpty()) return 0;
  frame_->SetFindText(text);
  return view->ReplaceAll(text, with_ != nullptr ? with_->text() : QString());
}

// ---- frame -------------------------------------------------------------------------

CGenCodeFrame::CGenCodeFrame(CUsbGenDocument* document, QWidget* parent) : QMainWindow(parent) {
  setObjectName("CGenCodeFrame");
  setWindowTitle("gen code");
  // QMainWindow makes itself a top-level window by default; these flags let it sit as a plain
  // child inside the surrounding bar.
  setWindowFlags(Qt::Widget);
  CreateToolBar();
  splitter_ = new QSplitter(Qt::Vertical, this);
  splitter_->setObjectName("GenCodeSplitter");
  tabbed_ = new CGenCodeTabbedView(this);
  // Made without a parent: the splitter takes ownership when the view is added to it.
  errors_ = new CGenErrorsView;
  errors_->SetOwner(this);
  // The rows may be made as small as the splitter rules ask.
  tabbed_->setMinimumHeight(1);
  errors_->setMinimumHeight(1);
  splitter_->addWidget(tabbed_);
  splitter_->addWidget(errors_);
  splitter_->setCollapsible(0, false);
  // Once the user moves the line, a stored position still waiting for
  // height no longer applies.
  connect(splitter_, &QSplitter::splitterMoved, this, [this] { storedSplit_ = 0; });
  // The frame may have almost no height this early; the lower bound of 200 keeps a usable
  // proportion between the two rows until the real layout.
  const int total = std::max(height(), 200);
  splitter_->setSizes({total - kErrorsRowHeight, kErrorsRowHeight});
  errors_->hide();
  setCentralWidget(splitter_);
  CreateAccelerators();
  // The tabbed view has to be added to the document before MatchFileList, because Document() finds
  // the document through that view and MatchFileList returns at once without one.
  if (document != nullptr) {
    document->AddView(tabbed_);
    document->AddView(errors_);
    errors_->Fill(document->Model().Errors());
    tabbed_->MatchFileList();
  }
  LoadState();
}

// The frame holds no document pointer of its own. The null test matters because the toolbar is
// created before the tabs, and its signals can ask for the current state.
CUsbGenDocument* CGenCodeFrame::Document() const {
  return tabbed_ != nullptr ? dynamic_cast<CUsbGenDocument*>(tabbed_->GetDocument()) : nullptr;
}

// Both views leave the document while they still exist. Qt deletes the child widgets only after
// this body, so the document is not left with pointers to deleted views.
CGenCodeFrame::~CGenCodeFrame() {
  if (errors_ != nullptr && errors_->GetDocument() != nullptr) errors_->GetDocument()->RemoveView(errors_);
  if (tabbed_ != nullptr && tabbed_->GetDocument() != nullptr) tabbed_->GetDocument()->RemoveView(tabbed_);
}

void CGenCodeFrame::CreateToolBar() {
  toolBar_ = new QToolBar("gen code", this);
  toolBar_->setObjectName("2171");
  toolBar_->setMovable(false);
  toolBar_->setFloatable(false);
  addToolBar(Qt::TopToolBarArea, toolBar_);
  QStyle* s = style();
  // The id is kept as the action's data and captured by the slot, so a button gives the same
  // command as the key of that id.
  auto add = [&](const char* text, std::uint32_t id, QIcon icon = {}) {
    QAction* a = toolBar_->addAction(icon, QString::fromUtf8(text));
    a->setData(id);
    a->setToolTip(QString::fromUtf8(text));
    connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    return a;
  };
  add("Save", kCmdFileSave, s->standardIcon(QStyle::SP_DialogSaveButton));
  add("Go to Trace View", kCmdGoToTracePacket, s->standardIcon(QStyle::SP_ArrowRight));
  // Has to stay the third action of the bar: OnCommand finds the button at index 2 (Save 0, Go to
  // Trace View 1) to place the menu beneath it.
  optionsButton_ = add("View Options", kCmdEditorViewOptions, s->standardIcon(QStyle::SP_FileDialogDetailedView));
  // Checked while its menu is open (not flipped by each click).
  optionsButton_->setCheckable(true);
  toolBar_->addSeparator();
  add("Cut", kCmdEditCut);
  add("Copy", kCmdEditCopy);
  add("Paste", kCmdEditPaste);
  toolBar_->addSeparator();
  // The callbacks ask for the current view when they run, so one button serves whichever tab is in
  // front. A plain click undoes through OnCommand; a choice from the list passes the number of
  // actions to undo.
  undo_ = new CUndoButton(
      kCmdEditUndo, [this] { return CurrentView() != nullptr ? CurrentView()->ActionNames(false) : QStringList(); },
      [this](int count) {
        if (CurrentView() != nullptr) CurrentView()->Edit()->UndoActions(count);
      },
      toolBar_);
  undo_->setText("&Undo");
  undo_->setIcon(s->standardIcon(QStyle::SP_ArrowBack));
  connect(undo_, &QToolButton::clicked, this, [this] { OnCommand(kCmdEditUndo); });
  toolBar_->addWidget(undo_);
  redo_ = new CUndoButton(
      kCmdEditRedo, [this] { return CurrentView() != nullptr ? CurrentView()->ActionNames(true) : QStringList(); },
      [this](int count) {
        if (CurrentView() != nullptr) CurrentView()->Edit()->RedoActions(count);
      },
      toolBar_);
  redo_->setText("&Redo");
  redo_->setIcon(s->standardIcon(QStyle::SP_ArrowForward));
  connect(redo_, &QToolButton::clicked, this, [this] { OnCommand(kCmdEditRedo); });
  toolBar_->addWidget(redo_);
  toolBar_->addSeparator();
  add("Toggle Bookmark", kCmdToggleBookmark);
  add("Next Bookmark", kCmdNextBookmark);
  add("Previous Bookmark", kCmdPreviousBookmark);
  add("Clear All Bookmarks", kCmdClearAllBookmarks);
  toolBar_->addSeparator();
  add("Find", kCmdEditFind);
  add("Replace", kCmdEditReplace);
  toolBar_->addSeparator();
  add("Print", kCmdFilePrint);
  // The find box: the shared find history, its first entry the search text.
  findBox_ = new QComboBox(toolBar_);
  findBox_->setObjectName("9869");
  findBox_->setEditable(true);
  findBox_->setCompleter(nullptr);  // searched as typed, as in the Find dialog
  findBox_->setInsertPolicy(QComboBox::NoInsert);
  findBox_->setMinimumContentsLength(16);
  findBox_->setToolTip("Find the text");
  findBox_->addItems(CGenCodeEditCtrl::FindHistory());
  // Takes the newest shared entry as the search text, so F3 works in a new frame before a search
  // was typed in it.
  if (findBox_->count() > 0) {
    findBox_->setCurrentIndex(0);
    findText_ = findBox_->itemText(0);
  }
  connect(findBox_->lineEdit(), &QLineEdit::returnPressed, this, [this] { OnCommand(kCmdEditorFindBox); });
  findBox_->installEventFilter(this);
  toolBar_->addWidget(findBox_);
  // The View Options menu.
  optionsMenu_ = new QMenu(this);
  optionsMenu_->setObjectName("2176");
  auto option = [&](const char* text, std::uint32_t id, bool checkable) {
    QAction* a = optionsMenu_->addAction(QString::fromUtf8(text));
    a->setData(id);
    a->setCheckable(checkable);
    connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
  };
  option("Enable Outlining", kCmdEnableOutlining, true);
  option("Show Line Numbers", kCmdShowLineNumbers, true);
  option("Show Tooltips", kCmdShowEditorTips, true);
  optionsMenu_->addSeparator();
  option("Toggle Outlining", kCmdToggleAllOutlining, false);
  // The check marks belong to the current tab's view, so they are read afresh each time the menu
  // opens.
  connect(optionsMenu_, &QMenu::aboutToShow, this, &CGenCodeFrame::UpdateCommandStates);
  connect(optionsMenu_, &QMenu::aboutToHide, this, [this] { optionsButton_->setChecked(false); });
  connect(toolBar_, &QToolBar::visibilityChanged, this, &CGenCodeFrame::UpdateCommandStates);
}

void CGenCodeFrame::CreateAccelerators() {
  for (const EditorKey& key : kEditorKeys) {
    auto* a = new QAction(this);
    a->setData(key.command);  // the command a key gives, as the bar's buttons carry theirs
    a->setShortcut(QKeySequence(QString::fromLatin1(key.key)));
    // The keys act while the focus is in the frame or one of its children, which leaves the same
    // keys free for the rest of the program.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    const std::uint32_t id = key.command;
    connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    addAction(a);
  }
}

// In the find box the editor frame's keys (Ctrl+O, Ctrl+S, F3, ...) come
// before the main window's, which binds some of the same keys; the box
// keeps the keys it edits with (Ctrl+C, Ctrl+V, Ctrl+Z, ...).
bool CGenCodeFrame::eventFilter(QObject* watched, QEvent* event) {
  // Works in two steps. Qt first sends ShortcutOverride to ask whether the focused widget wants
  // the key; accepting it makes Qt deliver an ordinary key press instead of running a shortcut.
  // That key press then triggers the frame's action.
  if (findBox_ == nullptr || watched != findBox_) return QMainWindow::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (event->type() == QEvent::ShortcutOverride) {
    findBoxFrameKey_.clear();
    // Marked as ignored first, so that isAccepted afterwards tells whether the box itself claimed
    // the key. Ctrl+C is claimed and stays with the box, while F3 is left for the frame.
    event->ignore();
    watched->event(event);  // the box's own claim (its edit field's)
    if (event->isAccepted()) return true;
    findBoxFrameKey_ = CGenCodeEditCtrl::FrameKey(findBox_, key);
    // Neither the box nor a frame key wants it, so the event takes its usual way and the main
    // window's shortcut may still run.
    if (findBoxFrameKey_.isNull()) return false;
    event->accept();
    return true;
  }
  // The key is looked up again, since the press must give the same action that was noted at the
  // override. The type test comes first because only then is the cast to QKeyEvent valid.
  if (event->type() == QEvent::KeyPress && !findBoxFrameKey_.isNull() &&
      findBoxFrameKey_ == CGenCodeEditCtrl::FrameKey(findBox_, key)) {
    // The noted key is cleared before the trigger, so a command that brings in new events, such as
    // one opening a dialog, does not find a stale entry.
    QPointer<QAction> action = findBoxFrameKey_;
    findBoxFrameKey_.clear();
    action->trigger();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void CGenCodeFrame::UpdateCommandStates() {
  if (optionsButton_ != nullptr) {
    optionsButton_->setEnabled(true);
    // A click flips a checkable button by itself; setting it from the menu's visibility puts it
    // right.
    optionsButton_->setChecked(optionsMenu_->isVisible());
  }
  CGenCodeView* view = CurrentView();
  for (QAction* a : optionsMenu_->actions()) {
    // Without a view the entries keep their last state, as there is nothing to ask.
    if (a->isSeparator() || view == nullptr) continue;
    const CGenCodeView::CommandState state = view->QueryCommand(a->data().toUInt());
    a->setEnabled(state.enabled);
    // A negative value means the command has no check state, so the mark is left alone; 1 sets it
    // and 0 clears it.
    if (state.checked >= 0) a->setChecked(state.checked == 1);
  }
}

// Falls back to the first tab when the tab widget has no current page of the right type. Null
// while there are no tabs, so callers have to test it.
CGenCodeView* CGenCodeFrame::CurrentView() const {
  if (tabbed_ == nullptr || tabbed_->TabCount() == 0) return nullptr;
  if (auto* view = qobject_cast<CGenCodeView*>(tabbed_->Tabs()->currentWidget())) return view;
  return tabbed_->TabView(0);
}

// Shows files that already have a tab and opens none; false means the path has no tab. A negative
// line leaves the caret where it is.
bool CGenCodeFrame::ShowFile(const std::string& path, int line) {
  const int tab = tabbed_->FindTab(path);
  if (tab < 0) return false;
  tabbed_->Tabs()->setCurrentIndex(tab);
  CGenCodeView* view = tabbed_->TabView(tab);
  if (line >= 0) view->GoToLine(line);
  view->Edit()->setFocus();
  return true;
}

bool CGenCodeFrame::ShowError(const gen::GenError& entry) {
  const int tab = tabbed_->FindTab(entry.file);
  if (tab < 0) return false;
  tabbed_->Tabs()->setCurrentIndex(tab);
  CGenCodeView* view = tabbed_->TabView(tab);
  view->ShowErrorEntry(entry);
  view->Edit()->setFocus();
  return true;
}

// Gives the errors row its height: first the stored position if it fits, then at least 70 for the
// row. With 400 in all and 40 for the errors, the split becomes 330 and 70. With only 90 in all,
// the upper row keeps its minimum of 30, the errors get 60, and the flag stays set for the next
// resize.
void CGenCodeFrame::PlaceErrorsRow() {
  const QList<int> sizes = splitter_->sizes();
  const int total = sizes.value(0) + sizes.value(1);
  // Not laid out or not shown yet: at the first resize while shown.
  if (!placeErrorsRow_ || total <= 0 || !splitter_->isVisible()) return;
  // A splitter still too low for the row is placed again when it grows.
  placeErrorsRow_ = total < 100;
  ApplyStoredSplit();
  // A stored position that did not fit yet keeps the placing pending, even when the splitter is
  // taller than 100.
  if (storedSplit_ > 0) placeErrorsRow_ = true;
  if (splitter_->sizes().value(1) >= 70) return;
  const int upper = std::max(30, total - 70);
  splitter_->setSizes({upper, total - upper});
}

void CGenCodeFrame::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  if (placeErrorsRow_) {
    // The splitter gets its new size from the layout, so the layout is run now; otherwise
    // PlaceErrorsRow would read the old heights.
    if (QLayout* l = layout()) l->activate();
    PlaceErrorsRow();
  }
}

void CGenCodeFrame::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  UpdateCaption();
  if (placeErrorsRow_) {
    if (QLayout* l = layout()) l->activate();
    PlaceErrorsRow();
  }
}

void CGenCodeFrame::SetColourResolver(CGenCodeEditCtrl::ColourResolver resolver) {
  colours_ = std::move(resolver);
  for (int i = 0; i < tabbed_->TabCount(); ++i) tabbed_->TabView(i)->Edit()->SetColourResolver(colours_);
}

// Tests the row's own hidden flag rather than isVisible, so the answer holds while the whole frame
// is not on screen.
bool CGenCodeFrame::ErrorsShown() const { return !errors_->isHidden(); }

void CGenCodeFrame::ShowErrors(bool show) {
  if (show) {
    errors_->show();
    // Set before the call because PlaceErrorsRow does nothing without it; if the frame is not laid
    // out yet, it stays set for showEvent or resizeEvent.
    placeErrorsRow_ = true;
    PlaceErrorsRow();
    if (CUsbGenDocument* document = Document()) {
      errors_->Fill(document->Model().Errors());
      for (int i = 0; i < tabbed_->TabCount(); ++i) tabbed_->TabView(i)->RefreshErrorMarks(document->Model().Errors());
    }
  } else {
    errors_->hide();
  }
  // The keyboard goes back to the editor whether the row was shown or hidden.
  if (CGenCodeView* view = CurrentView()) view->Edit()->setFocus();
}

// Zero, the default, means no position was stored, and the default split stays.
void CGenCodeFrame::LoadState() {
  const int pos = platform::Profile::User().GetInt(kSection, "SplitterPos", 0);
  if (pos <= 0) return;
  // Before the frame is laid out with its errors row the rows have no
  // heights to share: the position waits until the row is placed.
  storedSplit_ = pos;
  ApplyStoredSplit();
}

// Applies the position once and then clears it, so later resizes do not undo the user's own split.
// A position of 300 waits while the total is 250; at 500 it gives 300 and 200.
void CGenCodeFrame::ApplyStoredSplit() {
  const QList<int> sizes = splitter_->sizes();
  const int total = sizes.value(0) + sizes.value(1);
  // A splitter not yet as tall as the position waits for more height.
  if (storedSplit_ <= 0 || total <= storedSplit_ || !splitter_->isVisible() || errors_->isHidden()) return;
  splitter_->setSizes({storedSplit_, total - storedSplit_});
  storedSplit_ = 0;
}

// Zero marks a state with no split to remember; SaveState then writes nothing and the value in the
// profile stays.
void CGenCodeFrame::NoteShownSplit() {
  shownSplit_ = ErrorsShown() && !tabbed_->isHidden() ? splitter_->sizes().value(0) : 0;
}

void CGenCodeFrame::SaveState(bool current) {
  // Only a frame shown as the user sees it has the rows at the user's
  // heights (the program's window hides first at exit, and a window behind
  // the current one is squeezed): otherwise the split noted then is kept.
  if (current && splitter_->isVisible()) NoteShownSplit();
  if (shownSplit_ > 0) platform::Profile::User().WriteInt(kSection, "SplitterPos", shownSplit_);
}

// Nothing is returned both for a file without a tab and for one without unsaved edits; text comes
// back only when the tab differs from what was saved. It is handed out as Latin-1 bytes.
std::optional<std::string> CGenCodeFrame::EditedText(const std::string& path) {
  const int tab = tabbed_->FindTab(path);
  if (tab < 0 || !tabbed_->TabView(tab)->IsModified()) return std::nullopt;
  return tabbed_->TabView(tab)->Edit()->text().toLatin1().toStdString();
}

// The tab is found by the old path, so this has to run while the tab still carries it.
void CGenCodeFrame::FileSavedAs(const std::string& from, const std::string& to) {
  const int tab = tabbed_->FindTab(from);
  if (tab < 0) return;
  tabbed_->TabView(tab)->TookPath(to);
  UpdateCaption();
  tabbed_->Tabs()->setTabText(tab, QString::fromStdString(std::filesystem::path(to).filename().string()));
}

bool CGenCodeFrame::IsFileModified(const std::string& path) const {
  const int tab = tabbed_->FindTab(path);
  return tab >= 0 && tabbed_->TabView(tab)->IsModified();
}

// An empty text repeats the last search, which is how F3 and Shift+F3 work. False means there was
// nothing to search for, no view, or no match.
bool CGenCodeFrame::SearchText(const QString& text, bool down) {
  if (!text.isEmpty()) findText_ = text;
  if (findText_.isEmpty()) return false;
  // The text becomes the find box's entry 0 (an equal entry moves there).
  const int equal = findBox_->findText(findText_, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (equal >= 0) findBox_->removeItem(equal);
  findBox_->insertItem(0, findText_);
  findBox_->setCurrentIndex(0);
  findBox_->setEditText(findText_);
  CGenCodeView* view = CurrentView();
  return view != nullptr && view->Search(findText_, down);
}

QString CGenCodeFrame::FindText() const { return findText_; }

void CGenCodeFrame::SetFindText(const QString& text) { findText_ = text; }

void CGenCodeFrame::JumpToPacket(int packet) {
  if (jump_) jump_(packet);
}

// For example "gen code" with "/a/main.gen" gives "gen code - [main.gen]"; an unsaved script shows
// the bar name alone.
QString CGenCodeFrame::CaptionText(const QString& barName, const std::string& scriptPath) {
  if (scriptPath.empty()) return barName;
  return barName + " - [" + QString::fromStdString(std::filesystem::path(scriptPath).filename().string()) + "]";
}

// The handler is called at once, so the caption is right without waiting for the next load or
// save.
void CGenCodeFrame::SetCaptionHandler(std::function<void(const std::string&)> handler) {
  caption_ = std::move(handler);
  UpdateCaption();
}

void CGenCodeFrame::UpdateCaption() {
  if (caption_) caption_(Document() != nullptr ? Document()->ScriptPath() : std::string());
}

// The document counts as modified while at least one tab is. When that has not changed, it returns
// early and the window titles are not redrawn at each edit.
void CGenCodeFrame::RefreshTitle() {
  CUsbGenDocument* document = Document();
  if (document == nullptr) return;
  bool modified = false;
  for (int i = 0; i < tabbed_->TabCount(); ++i) modified = modified || tabbed_->TabView(i)->IsModified();
  if (document->IsModified() == modified) return;
  document->SetModifiedFlag(modified);
  for (platform::DocumentView* view : document->Views()) {
    // The document's views need not all be platform windows; those that are not, or have no child
    // window around them, have no title to update.
    if (auto* shown = dynamic_cast<platform::View*>(view))
      if (platform::MdiChildWnd* frame = shown->GetParentFrame()) frame->OnUpdateFrameTitle();
  }
}

// True means the command was dealt with here, even when there was nothing to do, such as printing
// without a view. Cases that return true are not offered to the view or the outer frame.
bool CGenCodeFrame::OnCommand(std::uint32_t id) {
  CGenCodeView* view = CurrentView();
  switch (id) {
    case kCmdFileSave:
      // The document's save: read-only files block it, an untitled script
      // asks for its path.
      if (CUsbGenDocument* document = Document()) document->DoFileSave();
      else tabbed_->SaveModified();
      return true;
    case kCmdFilePrint: {
      // Printing goes to a PDF file, named after the tab's file.
      if (view == nullptr) return true;
      platform::FileDialogRequest request;
      request.open = false;
      request.title = "Print";
      request.fileName = std::filesystem::path(view->Path()).stem().string();
      request.defaultExtension = "pdf";
      request.filter = "PDF Files (*.pdf)|*.pdf|";
      const std::vector<std::string> paths = platform::RunFileDialog(request);
      // An empty list means the dialog was cancelled, which is no error.
      if (!paths.empty() && !view->PrintTo(paths.front()))
        platform::MessageBox(platform::StrFormat("Unable to print to %s", paths.front().c_str()),
                             platform::MB_OK | platform::MB_ICONERROR);
      return true;
    }
    case kCmdEditorViewOptions: {
      UpdateCommandStates();
      QWidget* button = toolBar_->widgetForAction(toolBar_->actions().value(2));
      // The menu opens under its button, or at the mouse pointer if the toolbar shows no widget
      // for the action.
      const QPoint at = button != nullptr ? button->mapToGlobal(button->rect().bottomLeft()) : QCursor::pos();
      optionsMenu_->popup(at);
      optionsButton_->setChecked(optionsMenu_->isVisible());
      return true;
    }
    case kCmdEditFind:
    case kCmdEditReplace:
      // One dialog exists at a time: the old one goes first, since Find and Replace are built with
      // different fields.
      delete findDialog_;
      findDialog_ = new CGenFindDialog(this, id == kCmdEditReplace);
      findDialog_->show();
      return true;
    case kCmdEditorFindBox:
    case kCmdFindDown:
    case kCmdFindUp:
      // The find box searches in the direction last used: after Shift+F3, Enter in the box
      // searches upwards. F3 and Shift+F3 set the direction and pass an empty text to repeat the
      // last one.
      if (id != kCmdEditorFindBox) searchDown_ = id == kCmdFindDown;
      SearchText(id == kCmdEditorFindBox ? findBox_->currentText() : QString(), searchDown_);
      return true;
    case kCmdNextPane:
    case kCmdPrevPane:
      // With two panes, next and previous are the same switch: from the editor to the errors if
      // they are shown, and from anywhere else to the editor.
      if (ErrorsShown() && view != nullptr && view->Edit()->hasFocus()) errors_->setFocus();
      else if (view != nullptr) view->Edit()->setFocus();
      return true;
    case kCmdEditorEscape:
      if (view != nullptr) view->Edit()->CloseTip();
      return true;
    default: break;
  }
  if (view != nullptr && view->OnCommand(id)) return true;
  // What the editor does not handle (New, Open) goes on through the frame
  // around the editor, as far as the application.
  for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
    // The nearest outer frame decides alone, and a command it reports as disabled is not run.
    if (auto* outer = dynamic_cast<platform::FrameWnd*>(w)) return outer->QueryCommandState(id).enabled && outer->OnCommand(id);
  }
  return false;
}
