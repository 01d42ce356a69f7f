// Dialogs from templates, controls by id, data exchange, modal handlers,
// property sheets, common dialogs and message boxes from other threads.
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/QtSupport.h"
#include "tools/testsupport/TestFolder.h"

namespace {

using platform::ControlKind;

// Rectangles are left, top, right and bottom in dialog units, so the first edit runs from 55 to
// 190 and is 135 units wide. Ids 1 and 2 are the ones that end a dialog with IDOK and IDCANCEL;
// the tests find all other controls by the ids given here.
platform::DialogTemplate NameTemplate() {
  return {204, "Enter Name", {200, 80},
          {{1000, ControlKind::Static, "&Name:", {7, 7, 50, 17}},
           {1001, ControlKind::Edit, "", {55, 7, 190, 19}},
           {1002, ControlKind::Edit, "", {55, 25, 190, 37}},
           {1003, ControlKind::CheckBox, "&Bold", {7, 40, 80, 50}},
           {1004, ControlKind::RadioButton, "&Left", {7, 52, 60, 62}},
           {1005, ControlKind::RadioButton, "&Right", {60, 52, 120, 62}},
           {1006, ControlKind::ComboList, "", {120, 40, 190, 90}},
           {1, ControlKind::DefButton, "OK", {90, 62, 140, 76}},
           {2, ControlKind::Button, "Cancel", {145, 62, 195, 76}}}};
}

class NameDialog : public platform::Dialog {
 public:
  NameDialog() : Dialog(NameTemplate()) {}
  bool OnInitDialog() override {
    // The items go in before the base call so that the start value of choice can select one: a
    // combo box that is still empty has no index 2 to turn to.
    Item<QComboBox>(1006)->addItems({"one", "two", "three"});
    return Dialog::OnInitDialog();
  }
  // One function serves both directions: it fills the controls from the fields when the dialog
  // opens and stores them back on OK. The type of the field picks the DDX_Text overload, so count
  // is read as a number and name as plain text.
  void DoDataExchange(platform::DataExchange& dx) override {
    platform::DDX_Text(dx, 1001, name);
    platform::DDX_Text(dx, 1002, count);
    platform::DDX_Check(dx, 1003, bold);
    // The id is that of the first radio button and side is the offset from it: 1 stands for button
    // 1005, and a click on 1004 makes it 0.
    platform::DDX_Radio(dx, 1004, side);
    platform::DDX_CBIndex(dx, 1006, choice);
  }
  std::string name = "first";
  int count = 3;
  int bold = 0;
  int side = 1;
  int choice = 2;
};

// While a scope lives, DoModal hands the dialog to its handler instead of waiting for a user. The
// handler that was set before comes back at the end, also when an assertion leaves the test early.
// Scopes have to end in the reverse order of their start, as locals of a block do.
class ModalHandlerScope {
 public:
  explicit ModalHandlerScope(platform::Dialog::ModalHandler h) { old_ = platform::Dialog::SetModalHandler(std::move(h)); }
  ~ModalHandlerScope() { platform::Dialog::SetModalHandler(std::move(old_)); }

 private:
  platform::Dialog::ModalHandler old_;
};

TEST(DialogTest, ControlsByIdAndDataExchange) {
  NameDialog dlg;
  ModalHandlerScope scope([](platform::Dialog& d) {
    // The ampersand in the template marks the mnemonic and is not part of the text read back.
    EXPECT_EQ(d.GetDlgItemText(1000), "Name:");
    EXPECT_EQ(d.GetDlgItemText(1001), "first");
    EXPECT_EQ(d.GetDlgItemInt(1002), 3);
    EXPECT_EQ(d.IsDlgButtonChecked(1005), 1);
    EXPECT_EQ(d.GetDlgItemText(1006), "three");
    d.SetDlgItemText(1001, "second");
    d.SetDlgItemInt(1002, 17);
    d.CheckDlgButton(1003, 1);
    d.ClickButton(1004);
    d.Item<QComboBox>(1006)->setCurrentIndex(0);
    d.ClickButton(platform::IDOK);
    // The click on OK has already ended the dialog, and its IDOK wins over this 0. The handler's
    // own value becomes the result of DoModal only when the dialog is still open on return.
    return 0;
  });
  EXPECT_EQ(dlg.DoModal(), platform::IDOK);
  EXPECT_EQ(dlg.name, "second");
  EXPECT_EQ(dlg.count, 17);
  EXPECT_EQ(dlg.bold, 1);
  EXPECT_EQ(dlg.side, 0);
  // Checking 1004 took the mark from 1005, and the controls can still be read after the modal run
  // is over.
  EXPECT_EQ(dlg.IsDlgButtonChecked(1005), 0);
  EXPECT_EQ(dlg.choice, 0);
  // Controls are placed by their dialog-unit rectangles.
  const platform::Rect r = dlg.MapDialogRect({55, 7, 190, 19});
  EXPECT_EQ(dlg.GetDlgItem(1001)->geometry().left(), r.left);
  EXPECT_EQ(dlg.GetDlgItem(1001)->geometry().width(), r.Width());
}

TEST(DialogTest, InvalidNumberKeepsTheDialogOpen) {
  NameDialog dlg;
  // Collects the texts of message boxes in place of showing them, so the complaint about the
  // number cannot stop the test to wait for a user.
  platform::RecordingMessageBoxes boxes;
  ModalHandlerScope scope([](platform::Dialog& d) {
    d.SetDlgItemText(1002, "many");
    // OK tries to store the fields, cannot read "many" as an integer, reports it and leaves the
    // dialog running.
    d.ClickButton(platform::IDOK);
    EXPECT_TRUE(d.IsModalRunning());
    // Cancel stores nothing: the bad text is still in the edit, yet a single message is recorded
    // below and count keeps its 3.
    d.ClickButton(platform::IDCANCEL);
    return 0;
  });
  EXPECT_EQ(dlg.DoModal(), platform::IDCANCEL);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Please enter an integer."});
  EXPECT_EQ(dlg.count, 3);
}

TEST(DialogTest, ModalLoopRefusesReentry) {
  NameDialog dlg;
  int nested = 0;
  ModalHandlerScope scope([&](platform::Dialog& d) {
    // The dialog is already in its modal run, so this call returns -1 at once without entering the
    // handler again; otherwise the handler would call itself without end. Since nested starts at
    // 0, the -1 can come only from here.
    nested = d.DoModal();
    d.EndDialog(77);
    return 0;
  });
  EXPECT_EQ(dlg.DoModal(), 77);
  EXPECT_EQ(nested, -1);
}

TEST(DialogTest, RealModalLoopEndsWithTheButton) {
  NameDialog dlg;
  // No handler is set here, so DoModal runs a real event loop and blocks. The click must therefore
  // be queued beforehand; the zero timer fires once that loop turns.
  QTimer::singleShot(0, &dlg, [&] { dlg.Item<QPushButton>(2)->click(); });
  EXPECT_EQ(dlg.DoModal(), platform::IDCANCEL);
  EXPECT_FALSE(dlg.IsModalRunning());
}

class Page : public platform::PropertyPage {
 public:
  explicit Page(const std::string& title)
      : PropertyPage({300, title, {}, {{2000, ControlKind::Edit, "", {}}}}) {
    setWindowTitle(QString::fromStdString(title));
  }
  void DoDataExchange(platform::DataExchange& dx) override { platform::DDX_Text(dx, 2000, value); }
  // Notes the call and does not pass it on to the base. The typed 9 still arrives in value, so the
  // exchange of a page's fields does not depend on this override.
  void OnOK() override { applied = true; }
  int value = 5;
  bool applied = false;
};

TEST(DialogTest, PropertySheetAppliesShownPagesOnOk) {
  // The pages are declared before the sheet and so outlive it; AddPage is given pointers to these
  // locals. Both pages use id 2000 for their edit, which is no clash because a control is looked
  // up through its own page.
  Page general("General"), extras("Extras");
  platform::PropertySheet sheet("Options");
  sheet.AddPage(&general);
  sheet.AddPage(&extras);
  ModalHandlerScope scope([&](platform::Dialog& d) {
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    general.SetDlgItemText(2000, "9");
    d.ClickButton(platform::IDOK);
    return 0;
  });
  EXPECT_EQ(sheet.DoModal(), platform::IDOK);
  EXPECT_EQ(general.value, 9);
  EXPECT_TRUE(general.applied);
  EXPECT_FALSE(extras.applied);  // never shown
}

// A page that refuses to be left until told otherwise.
class KeepingPage : public platform::PropertyPage {
 public:
  explicit KeepingPage(const std::string& title)
      : PropertyPage({300, title, {}, {{2000, ControlKind::Edit, "", {}}}}) {}
  // Returning false vetoes leaving the page, whether for another page or by the sheet's OK.
  bool OnKillActive() override { return mayLeave; }
  bool OnSetActive() override {
    ++activations;
    return true;
  }
  bool mayLeave = false;
  int activations = 0;
};

TEST(DialogTest, SetActivePageRespectsAPageThatRefusesToBeLeft) {
  KeepingPage first("First"), second("Second");
  platform::PropertySheet sheet("Options");
  sheet.AddPage(&first);
  sheet.AddPage(&second);
  ModalHandlerScope scope([&](platform::Dialog&) {
    // A refusal is reported as false and comes before anything is done to the other page: the
    // second one is neither initialized nor activated.
    EXPECT_FALSE(sheet.SetActivePage(1));
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_FALSE(second.Initialized());
    EXPECT_EQ(second.activations, 0);
    first.mayLeave = true;
    EXPECT_TRUE(sheet.SetActivePage(1));
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(second.activations, 1);
    return 0;
  });
  sheet.DoModal();
}

// The shown page is asked before another page shows, however the user
// turns to it: while it answers, it is the page on the screen and its tab
// the current one; refused, nothing changes; allowed, the page turned to
// shows once.
TEST(DialogTest, APageIsAskedBeforeTheTabChanges) {
  class AskedPage : public KeepingPage {
   public:
    using KeepingPage::KeepingPage;
    bool OnKillActive() override {
      // A page sits inside the sheet, so window() gives the sheet, and the tab bar is searched for
      // from there.
      auto* bar = window()->findChild<QTabBar*>();
      // Records the state at the moment of the question. A sheet that turned the tab first and
      // went back after a refusal would leave a false here, though its final state looked right.
      askedWhileShown.push_back(isVisible() && bar != nullptr && bar->currentIndex() == 0);
      return KeepingPage::OnKillActive();
    }
    std::vector<bool> askedWhileShown;
  };
  // Each entry is one way for a user to turn from the first page to the second. The loop plays it
  // twice, first against a refusal and then with leave given, so an entry has to work again from
  // the first page.
  const struct {
    const char* what;
    std::function<void(QTabBar&, QWidget& edit)> turn;
  } turns[] = {
      {"a click on the tab",
       [](QTabBar& bar, QWidget&) { QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.tabRect(1).center()); }},
      {"Ctrl+Tab in the page", [](QTabBar&, QWidget& edit) { QTest::keyClick(&edit, Qt::Key_Tab, Qt::ControlModifier); }},
      {"Right on the tab bar",
       [](QTabBar& bar, QWidget&) {
         // The focus is set as part of the turn because the loop puts it into the page's edit
         // beforehand.
         bar.setFocus();
         QTest::keyClick(&bar, Qt::Key_Right);
       }},
  };
  for (const auto& turn : turns) {
    // New pages and a new sheet for each way of turning, so the recorded answers and the
    // activation count start from nothing.
    AskedPage first("First");
    KeepingPage second("Second");
    platform::PropertySheet sheet("Options");
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    ModalHandlerScope scope([&](platform::Dialog& d) {
      // The handler takes the place of the modal loop, so the sheet has to be shown here; without
      // that isVisible() would be false for the page.
      d.show();
      QTest::qWaitForWindowExposed(&d);
      auto* bar = d.findChild<QTabBar*>();
      QWidget* edit = first.GetDlgItem(2000);
      edit->setFocus();
      turn.turn(*bar, *edit);
      // Lets events that the turn has queued run before the state is looked at.
      QTest::qWait(20);
      EXPECT_EQ(first.askedWhileShown, std::vector<bool>{true}) << turn.what;
      EXPECT_EQ(bar->currentIndex(), 0) << turn.what;
      EXPECT_TRUE(first.isVisible()) << turn.what;
      EXPECT_FALSE(second.Initialized()) << turn.what;
      first.mayLeave = true;
      turn.turn(*bar, *edit);
      QTest::qWait(20);
      // One more entry for the second turn: two in all means that the page was asked once per
      // turn, not once by the key or click and again by the tab change.
      EXPECT_EQ(first.askedWhileShown, (std::vector<bool>{true, true})) << turn.what;
      EXPECT_EQ(bar->currentIndex(), 1) << turn.what;
      EXPECT_EQ(sheet.GetActiveIndex(), 1) << turn.what;
      EXPECT_TRUE(second.isVisible()) << turn.what;
      EXPECT_EQ(second.activations, 1) << turn.what;
      return 0;
    });
    sheet.DoModal();
  }
}

TEST(DialogTest, OkKeepsTheSheetOpenWhileTheShownPageRefusesToBeLeft) {
  KeepingPage first("First");
  platform::PropertySheet sheet("Options");
  sheet.AddPage(&first);
  ModalHandlerScope scope([&](platform::Dialog& d) {
    d.ClickButton(platform::IDOK);
    return 5;  // still open: the handler's answer
  });
  EXPECT_EQ(sheet.DoModal(), 5);
  first.mayLeave = true;
  // Takes over from the first handler for the second run of the same sheet. It is destroyed first
  // and puts that handler back, which then restores the one from before the test.
  ModalHandlerScope leaving([&](platform::Dialog& d) {
    d.ClickButton(platform::IDOK);
    return 5;
  });
  EXPECT_EQ(sheet.DoModal(), platform::IDOK);
}

// Enter and Escape pressed in a control of a page end the sheet as its OK
// and Cancel buttons do; the page, itself a dialog, must not swallow them.
TEST(DialogTest, EnterAndEscapeInAPageReachTheSheet) {
  // The int{} fixes the second type of the pairs, since the braced list can be looped over only if
  // all three have the same type.
  for (auto [pressed, expected] : {std::pair{Qt::Key_Return, int{platform::IDOK}}, std::pair{Qt::Key_Enter, int{platform::IDOK}},
                                   std::pair{Qt::Key_Escape, int{platform::IDCANCEL}}}) {
    const Qt::Key key = pressed;  // clang before 16 cannot capture a structured binding
    Page general("General");
    platform::PropertySheet sheet("Options");
    sheet.AddPage(&general);
    ModalHandlerScope scope([&](platform::Dialog& d) {
      d.show();
      general.SetDlgItemText(2000, "9");
      QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
      // Delivered straight to the edit, whether or not it has the focus. A key that the edit
      // ignores goes on to its parents, first the page and then the sheet, which is the path under
      // test.
      QApplication::sendEvent(general.GetDlgItem(2000), &press);
      return 7;  // the sheet would still be open
    });
    EXPECT_EQ(sheet.DoModal(), expected) << key;
    // Enter has to run the page's OnOK as the OK button does, and Escape must end the sheet
    // without it.
    EXPECT_EQ(general.applied, expected == platform::IDOK) << key;
  }
}

TEST(DialogTest, FileDialogFiltersAndHandler) {
  // Descriptions and patterns alternate between the bars, so these four parts make two filters,
  // and the closing double bar adds no empty one.
  EXPECT_EQ(platform::ToQtNameFilters("Varnel USB Trace Files (*.usb)|*.usb|All Files (*.*)|*.*||"),
            (std::vector<std::string>{"Varnel USB Trace Files (*.usb)", "All Files (*.*)"}));
  // Qt separates the patterns in the parentheses by spaces, so the semicolon goes. A single
  // closing bar ends the list as well.
  EXPECT_EQ(platform::ToQtNameFilters("All (*.usb; *.utg)|*.usb;*.utg|"),
            std::vector<std::string>{"All (*.usb *.utg)"});
  auto old = platform::SetFileDialogHandler([](platform::FileDialogRequest& r) {
    // The request below does not set open, so this also pins its default: a dialog for opening.
    EXPECT_TRUE(r.open);
    EXPECT_EQ(r.initialFolder, "/data");
    return std::vector<std::string>{"/data/trace.usb"};
  });
  platform::FileDialogRequest request;
  request.initialFolder = "/data";
  EXPECT_EQ(platform::RunFileDialog(request), std::vector<std::string>{"/data/trace.usb"});
  platform::SetFileDialogHandler(std::move(old));

  // Flips the lowest byte, so the answer differs from the colour passed in: 0x00FF00 becomes
  // 0x00FFFF. A result equal to the input would not show that the handler was asked.
  auto oldColor = platform::SetColorDialogHandler([](COLORREF c) { return std::optional<COLORREF>(c ^ 0xFF); });
  EXPECT_EQ(platform::ChooseColor(0x00FF00), std::optional<COLORREF>(0x00FFFF));
  platform::SetColorDialogHandler(std::move(oldColor));
}

// A file chooser run by the program shows each file's size, type and date
// whole in its list of details, as the folder's files come in (Qt's own
// widths cut a date such as "17 Dec 2026 09:10:01").
TEST(DialogTest, TheFileChoosersDetailsShowTheirTextsWhole) {
  testsupport::TestFolder folder;
  for (const char* name : {"bus_0.usb", "tour.usb"}) {
    QFile file(QString::fromStdString(folder / name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(61930, 'x'));
  }
  QFileDialog dialog;
  // The list is found as a child widget below, which a dialog of the system would not have.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setViewMode(QFileDialog::Detail);
  dialog.setDirectory(QString::fromStdString(folder.path()));
  std::vector<std::string> cut;
  int rows = 0;
  auto old = platform::SetQtDialogHandler([&](QDialog& d) {
    d.resize(624, 408);
    d.show();
    auto* list = d.findChild<QTreeView*>(QStringLiteral("treeView"));
    // Without the list rows stays 0, and the count after the dialog fails the test.
    if (list == nullptr) return static_cast<int>(QDialog::Rejected);
    // The files come in from Qt's own thread.
    QElapsedTimer clock;
    clock.start();
    while (list->model()->rowCount(list->rootIndex()) < 2 && clock.elapsed() < 5000) platform::PumpUiEvents();
    // The widths may be set only after the rows have arrived, so the events get some more rounds
    // before the columns are measured.
    for (int i = 0; i < 20; ++i) platform::PumpUiEvents();
    const QAbstractItemModel* model = list->model();
    rows = model->rowCount(list->rootIndex());
    // Qt's styles keep the focus frame margin plus one pixel free on both sides of an item's text,
    // so a column needs this much more than the text itself.
    const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    for (int r = 0; r < rows; ++r) {
      // Starts at 1 to leave out the name column; the size, type and date follow it.
      for (int c = 1; c < model->columnCount(list->rootIndex()); ++c) {
        const QString text = model->index(r, c, list->rootIndex()).data().toString();
        if (list->fontMetrics().horizontalAdvance(text) + margin > list->columnWidth(c))
          cut.push_back(text.toStdString() + " in " + std::to_string(list->columnWidth(c)));
      }
    }
    d.hide();
    return static_cast<int>(QDialog::Rejected);
  });
  platform::ExecDialog(dialog);
  platform::SetQtDialogHandler(std::move(old));
  EXPECT_EQ(rows, 2);
  EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
}

TEST(DialogTest, QtMessageBoxFromWorkerThreadWaitsForTheAnswer) {
  // Answer the box with "No" once it shows on the user-interface thread.
  std::string shownText, shownTitle;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // The timer runs on the user-interface thread, where the box lives, so it may read and click
    // it. Until the box is up there is no modal widget and the tick does nothing.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    shownText = box->text().toStdString();
    shownTitle = box->windowTitle().toStdString();
    box->button(QMessageBox::No)->click();
  });
  poll.start(5);
  std::atomic<int> answer{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    platform::MessageBoxRequest r;
    r.text = "First line\r\n\r\nSecond";
    r.type = platform::MB_YESNO | platform::MB_ICONWARNING;
    answer = platform::ShowQtMessageBox(r, "USBVantix");
    // Set after the answer, so that the pumping loop ends only when the answer is there to read.
    done = true;
  });
  while (!done) platform::PumpUiEvents();
  // Joining before done is set would block this thread, which has to show the box that the worker
  // is waiting on, and neither would go on.
  worker.join();
  EXPECT_EQ(answer.load(), platform::IDNO);
  EXPECT_EQ(shownText, "First line\n\nSecond");
  // The request carries no caption, so the title is the name passed beside it.
  EXPECT_EQ(shownTitle, "USBVantix");
}

// A dialog placed by rectangles that its own code fits smaller than its
// template (a part it does not need hidden, the rest moved up) keeps that
// size as it opens and at every later pass of its least size (a new title);
// the template's size is the least only while its code set none.
TEST(DialogTest, ADialogItsCodeMadeSmallerThanItsTemplateStaysSo) {
  platform::Dialog dialog({1044, "Fits itself", {180, 148},
                           {{3013, ControlKind::GroupBox, "Format", {7, 4, 173, 76}},
                            {platform::IDOK, ControlKind::DefButton, "Go", {66, 128, 116, 142}}}});
  const QSize whole = dialog.size();
  dialog.GetDlgItem(3013)->hide();
  const QSize fitted(whole.width(), whole.height() / 2);
  // Set before the first show, this marks the size as the code's own choice; from then on it
  // replaces the template's size as the lower limit.
  dialog.setMinimumSize(fitted);
  dialog.resize(fitted);
  dialog.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.size(), fitted);
  dialog.setWindowTitle("Fits itself, again");
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.size(), fitted);
  // Half the fitted size is below the limit, so the resize stops at fitted and does not jump back
  // to the template's full height.
  dialog.resize(fitted / 2);
  EXPECT_EQ(dialog.size(), fitted);
}

// Every window shows its caption whole in its title bar: a message box is
// as wide as its caption needs, and so is a dialog laid out from its
// template, whatever caption its set-up gives it; a dialog placed by
// rectangles never gets smaller than its template.
TEST(DialogTest, BoxesAndDialogsShowTheirCaptionsWhole) {
  const std::string caption = "Generation requires special connection setup";
  int boxWidth = 0, boxNeed = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The width is taken from a box that is on the screen; an earlier tick just waits for the next
    // one.
    if (box == nullptr || !box->isVisible()) return;
    boxWidth = box->width();
    boxNeed = platform::CaptionWidth(*box, box->windowTitle());
    box->button(QMessageBox::Ok)->click();
  });
  poll.start(5);
  platform::MessageBoxRequest r;
  r.text = "Error 9";
  r.caption = caption;
  r.type = platform::MB_OK | platform::MB_ICONERROR;
  platform::ShowQtMessageBox(r, "USBDravo");
  poll.stop();
  // Both numbers start at 0, and 0 >= 0 would pass below if the box had never been measured.
  EXPECT_GT(boxNeed, 0);
  EXPECT_GE(boxWidth, boxNeed);

  class Marker : public platform::Dialog {
   public:
    Marker()
        : Dialog({148, "Marker", {}, {{1058, ControlKind::Edit, ""},
                                      {platform::IDOK, ControlKind::DefButton, "&OK"},
                                      {platform::IDCANCEL, ControlKind::Button, "&Cancel"}}}) {}
    bool OnInitDialog() override {
      Dialog::OnInitDialog();
      // Set after the base has done its set-up and longer than the template's "Marker", so the
      // least width has to follow the new title.
      setWindowTitle("Mark packet # 5 S; enter optional marker comment:");
      return true;
    }
  } marker;
  // Called by hand because the dialog is only shown, not run through DoModal.
  marker.OnInitDialog();
  marker.show();
  QCoreApplication::processEvents();
  const int need = platform::CaptionWidth(marker, marker.windowTitle());
  EXPECT_GE(marker.width(), need);
  marker.resize(need / 2, marker.height());
  EXPECT_GE(marker.width(), need);

  NameDialog name;
  name.show();
  const QSize planned = name.size();
  // Half the planned size is refused in both directions, as the template's size is the least for a
  // dialog placed by rectangles.
  name.resize(planned / 2);
  EXPECT_EQ(name.size(), planned);

  // A window that code builds after a template, laid out in a grid.
  QDialog built;
  // Here a plain QDialog gets the caption rule through this call, without the Dialog class; the
  // title and the layout come afterwards.
  platform::SetWindowTemplate(built, 254, {});
  built.setWindowTitle(QString::fromStdString(caption));
  auto* grid = new QGridLayout(&built);
  grid->addWidget(new QLabel("From Packet:", &built), 0, 0);
  grid->addWidget(new QLineEdit(&built), 0, 1);
  built.show();
  QCoreApplication::processEvents();
  EXPECT_GE(built.width(), platform::CaptionWidth(built, built.windowTitle()));
}

}  // namespace
