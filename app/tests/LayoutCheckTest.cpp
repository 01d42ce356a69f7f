// The layout check finds each kind of fault a person would see, and none
// in a window laid out by its layouts; the tour clicks only what a user
// can click; the menu walker reads menus as a user meets them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/core/MessageBox.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/PropertySheet.h"
#include "tools/dialogtour/LayoutCheck.h"
#include "tools/dialogtour/MenuWalker.h"
#include "tools/dialogtour/Tour.h"
#include "tools/testsupport/HookGuard.h"

namespace {

using platform::ControlKind;

std::string Joined(const std::vector<std::string>& faults) {
  std::string text;
  for (const std::string& f : faults) text += f + "\n";
  return text;
}

// A page of the given number of check boxes, one under the other.
class LinesPage : public platform::PropertyPage {
 public:
  explicit LinesPage(int lines) : PropertyPage({610, "Lines", {}, {}}) {
    auto* column = new QVBoxLayout(this);
    for (int i = 0; i < lines; ++i) column->addWidget(new QCheckBox(QString("Line %1").arg(i), this));
  }
};

// A page of a template of 120 dialog units across and `height` down: a
// list as tall as `filled` of them at its top.
class ListPage : public platform::PropertyPage {
 public:
  ListPage(std::uint32_t id, int height, int filled) : PropertyPage({id, "List", {120, height}, {}}) {
    auto* column = new QVBoxLayout(this);
    auto* list = new QListWidget(this);
    list->addItem("Packet Identifiers");
    const platform::Rect size = MapDialogRect({0, 0, 100, filled});
    list->setFixedSize(size.Width(), size.Height());
    column->addWidget(list);
    column->addStretch(1);
  }
};

// A page whose template places its controls by rectangles, down its 160
// dialog units: a group at the top and a check box at the bottom, or
// (`list`) a list down most of the page. In `hideLower` the page hides the
// check box (as a find sheet hides its direction in hide mode); `shrink`
// makes the list a fifth of its planned height.
class PlacedPage : public platform::PropertyPage {
 public:
  PlacedPage(std::uint32_t id, bool list, bool hideLower, bool shrink)
      : PropertyPage({id, "Placed", {120, 160},
                      list ? std::vector<platform::ControlTemplate>{{51, ControlKind::ListBox, "", {7, 7, 113, 150}}}
                           : std::vector<platform::ControlTemplate>{
                                 {52, ControlKind::GroupBox, "How to hide", {7, 7, 113, 60}},
                                 {53, ControlKind::RadioButton, "Union", {15, 19, 100, 30}},
                                 {54, ControlKind::CheckBox, "Find &All", {9, 140, 80, 150}}}}),
        hideLower_(hideLower), shrink_(shrink) {}
  bool OnInitDialog() override {
    PropertyPage::OnInitDialog();
    if (hideLower_) ShowItem(54, false);
    if (QWidget* list = GetDlgItem(51); list != nullptr && shrink_)
      list->resize(list->width(), MapDialogRect({0, 0, 10, 28}).Height());
    return true;
  }

 private:
  bool hideLower_, shrink_;
};

// A sheet of a page that its template makes 120 x 160 dialog units, and of
// a second page that shows.
std::unique_ptr<platform::PropertySheet> SheetShowing(platform::PropertyPage* second) {
  auto sheet = std::make_unique<platform::PropertySheet>("Pages");
  auto* first = new ListPage(640, 160, 160);
  first->setParent(sheet.get());
  second->setParent(sheet.get());
  sheet->AddPage(first);
  sheet->AddPage(second);
  sheet->OnInitDialog();
  sheet->SetActivePage(1);
  return sheet;
}

// A window whose lines appear one after the other, every 60 ms (`blink`:
// the last one comes and goes for ever).
std::unique_ptr<QDialog> RevealingWindow(bool blink) {
  auto window = std::make_unique<QDialog>();
  auto* column = new QVBoxLayout(window.get());
  std::vector<QLabel*> lines;
  for (const char* text : {"USBVantix", "USB Protocol Analyzer", "Software Version 2.15", "Unit SN 00042"}) {
    lines.push_back(new QLabel(text, window.get()));
    column->addWidget(lines.back());
    lines.back()->setVisible(blink);
  }
  auto* timer = new QTimer(window.get());
  QObject::connect(timer, &QTimer::timeout, window.get(), [lines, timer, blink] {
    if (blink) {
      lines.back()->setVisible(!lines.back()->isVisible());
      return;
    }
    for (QLabel* line : lines) {
      if (line->isVisible()) continue;
      line->show();
      return;
    }
    timer->stop();
  });
  timer->start(60);
  return window;
}

TEST(LayoutCheck, FindsEachPlantedFaultAndNoneInALaidOutWindow) {
  {
    QDialog fine;
    auto* column = new QVBoxLayout(&fine);
    column->addWidget(new QLabel("Per line:"));
    column->addWidget(new QComboBox);
    column->addWidget(new platform::PushButton("Reset Range to Whole Trace"));
    // A label of a field's key, as wide as it shows: its "&" is no letter.
    auto* key = new QLabel("&Green:");
    key->setBuddy(new QSpinBox);
    key->setFixedWidth(key->sizeHint().width());
    auto* row = new QHBoxLayout;
    row->addWidget(key);
    row->addWidget(key->buddy());
    column->addLayout(row);
    fine.show();
    EXPECT_TRUE(dialogtour::CheckLayout(&fine).empty()) << Joined(dialogtour::CheckLayout(&fine));
  }
  {
    // A template's groups ended, a label beside its field, a unit beside
    // its field, the buttons in their row.
    platform::Dialog fine({611, "Fine", {}, {{0, ControlKind::GroupBox, "Repeat", {}},
                                             {21, ControlKind::RadioButton, "Run once", {}},
                                             {22, ControlKind::RadioButton, "Run", {}},
                                             platform::Beside({23, ControlKind::Edit, "", {}}),
                                             platform::Beside({0, ControlKind::Static, "times", {}}),
                                             platform::GroupEnd(),
                                             {0, ControlKind::Static, "Options name:", {}},
                                             platform::Beside({24, ControlKind::Edit, "", {}}),
                                             {platform::IDOK, ControlKind::DefButton, "OK", {}},
                                             {platform::IDCANCEL, ControlKind::Button, "Cancel", {}}}});
    fine.show();
    EXPECT_TRUE(dialogtour::CheckLayout(&fine).empty()) << Joined(dialogtour::CheckLayout(&fine));
    LinesPage page(4);
    platform::PropertySheet sheet("Fine");
    sheet.AddPage(&page);
    sheet.OnInitDialog();
    sheet.show();
    EXPECT_TRUE(dialogtour::CheckLayout(&sheet).empty()) << Joined(dialogtour::CheckLayout(&sheet));
    sheet.hide();
    // A window built by code after its template, taller by the rows put in
    // its placeholder's place.
    QDialog rows;
    auto* area = new QWidget(&rows);
    platform::SetWindowTemplate(rows, 619, {100, 30}, area, {5, 5, 95, 20});
    const platform::Rect planned = platform::MapDialogRect(rows, {0, 0, 100, 30});
    const platform::Rect place = platform::MapDialogRect(rows, {5, 5, 95, 20});
    area->setGeometry(place.left, place.top, place.Width(), place.Height() + 300);
    rows.resize(planned.Width(), planned.Height() + 300);
    rows.show();
    EXPECT_TRUE(dialogtour::CheckLayout(&rows).empty()) << Joined(dialogtour::CheckLayout(&rows));
    // A page whose template is a quarter of the sheet's tallest fills its
    // own template: the room below is the sheet's.
    auto small = SheetShowing(new ListPage(641, 40, 40));
    small->show();
    EXPECT_TRUE(dialogtour::CheckLayout(small.get()).empty()) << Joined(dialogtour::CheckLayout(small.get()));
    small->hide();
    // A page that hides the controls its template places low (in one of its
    // modes) leaves their room empty by plan.
    auto hiding = SheetShowing(new PlacedPage(643, false, true, false));
    hiding->show();
    EXPECT_TRUE(dialogtour::CheckLayout(hiding.get()).empty()) << Joined(dialogtour::CheckLayout(hiding.get()));
    hiding->hide();
    // A table whose columns hold their texts; a window whose timer blinks a
    // line for ever shows as it is at any time.
    QDialog table;
    auto* cells = new QTableWidget(2, 2, &table);
    cells->setHorizontalHeaderLabels({"Type", "Total"});
    cells->setItem(0, 0, new QTableWidgetItem("Babble End Violation (or LOA)"));
    cells->setItem(1, 1, new QTableWidgetItem("65"));
    cells->resizeColumnsToContents();
    (new QVBoxLayout(&table))->addWidget(cells);
    table.resize(600, 200);
    table.show();
    EXPECT_TRUE(dialogtour::CheckLayout(&table).empty()) << Joined(dialogtour::CheckLayout(&table));
    table.hide();
    auto blinking = RevealingWindow(true);
    blinking->show();
    EXPECT_TRUE(dialogtour::CheckLayout(blinking.get()).empty()) << Joined(dialogtour::CheckLayout(blinking.get()));
    blinking->hide();
    // Grown by its template's height more than the rows take: empty room.
    rows.resize(planned.Width(), planned.Height() * 2 + 300);
    EXPECT_NE(Joined(dialogtour::CheckLayout(&rows)).find("more than a third over its template's"), std::string::npos);
    rows.resize(planned.Width(), planned.Height() + 300);
    area->resize(place.Width(), place.Height());
    EXPECT_NE(Joined(dialogtour::CheckLayout(&rows)).find("more than a third over its template's"), std::string::npos);
    rows.hide();
  }
  struct Case {
    const char* what;
    const char* fault;
  };
  const Case cases[] = {{"clipped", "text needs"},
                        {"squashed", "squashed"},
                        {"outside", "lies outside"},
                        {"overlap", "covers"},
                        {"tall", "larger than"},
                        {"tall page", "scrolls, shown at"},
                        {"stray control", "which the template does not put it in"},
                        {"group left open", "the buttons that end it fall in"},
                        {"label away", "pixels farther from QLineEdit 32"},
                        {"unit on a line of its own", "QLabel 'times': stands away from QLineEdit 23"},
                        {"larger than its template", "more than a third over its template's"},
                        {"page larger than its template", "more than a third over the"},
                        {"heading on a line of its own", "QLabel 'Class/Vendor Decoding': stands on a line of its own"},
                        {"heading beside its column", "the heading 'Dir:' of QLabel 41 '  Addr:   Endp:   Dir:': stands"},
                        {"heading over a tree's column", "QLabel 'Bandwidth': stands"},
                        {"text covered", "QLineEdit: covers the text or picture of QCheckBox 'Include NAK'ed"},
                        {"group title covered", "QPushButton 'Save...': covers the title of QGroupBox 'Frame Numbering'"},
                        {"page half empty", "'List': its controls fill"},
                        {"placed page half empty", "'Placed': its controls fill"},
                        {"text cut by a pixel", "QTableWidget: cuts the text 'Babble End Violation (or LOA)'"},
                        {"text cut in a folder's tree", "QTreeView: cuts the text '17 Dec 2026 09:10:01'"},
                        {"text cut in a table", "QTableWidget: cuts the text 'Babble End Violation (or LOA)'"},
                        {"heading cut in a table", "QTableWidget: cuts the text heading 'Babble End Violation'"},
                        {"lines still appearing", "a picture of it now shows it before its content stands"},
                        {"caption cut", "the caption \"Request Recipients and Endpoints <=> Class/Vendor Decoding\" is cut"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string what = c.what;
    std::unique_ptr<QDialog> d;
    LinesPage page(200);
    if (what == "tall page") {
      // Pages scroll in a sheet as large as the screen holds: one that
      // needs more than a 1280 x 800 window shows is a fault all the same.
      auto sheet = std::make_unique<platform::PropertySheet>("Tall");
      sheet->AddPage(&page);
      sheet->OnInitDialog();
      d = std::move(sheet);
    } else if (what == "stray control" || what == "label away") {
      // Placed by rectangles: OK below the group, the field beside its
      // label; then moved.
      d = std::make_unique<platform::Dialog>(platform::DialogTemplate{
          612, "Rectangles", {160, 100},
          {{0, ControlKind::GroupBox, "Speed", {5, 5, 150, 40}},
           {31, ControlKind::RadioButton, "Full", {10, 15, 60, 25}},
           {0, ControlKind::Static, "Address:", {10, 50, 45, 60}},
           {32, ControlKind::Edit, "", {50, 50, 90, 62}},
           {platform::IDOK, ControlKind::DefButton, "OK", {100, 75, 150, 90}}}});
      auto* dialog = static_cast<platform::Dialog*>(d.get());
      if (what == "stray control") dialog->GetDlgItem(platform::IDOK)->move(dialog->GetDlgItem(31)->pos() + QPoint(90, 0));
      else dialog->GetDlgItem(32)->move(dialog->GetDlgItem(32)->pos() + QPoint(0, 60));
    } else if (what == "group left open" || what == "unit on a line of its own") {
      // The template never ends its group: OK and Cancel fall into it. The
      // count's unit on a line of its own.
      d = std::make_unique<platform::Dialog>(
          platform::DialogTemplate{613, "Laid out", {}, {{0, ControlKind::GroupBox, "Repeat", {}},
                                                         {21, ControlKind::RadioButton, "Run once", {}},
                                                         {22, ControlKind::RadioButton, "Run", {}},
                                                         {23, ControlKind::Edit, "", {}},
                                                         {0, ControlKind::Static, "times", {}},
                                                         {platform::IDOK, ControlKind::DefButton, "OK", {}},
                                                         {platform::IDCANCEL, ControlKind::Button, "Cancel", {}}}});
    } else if (what == "larger than its template") {
      // 100 x 50 dialog units, opened at twice their width.
      d = std::make_unique<platform::Dialog>(platform::DialogTemplate{
          614, "Sized", {100, 50}, {{0, ControlKind::Static, "Per line:", {}}, {platform::IDOK, ControlKind::DefButton, "OK", {}}}});
      const QSize planned = d->size().expandedTo(QSize(
          static_cast<platform::Dialog*>(d.get())->MapDialogRect({0, 0, 100, 50}).Width(),
          static_cast<platform::Dialog*>(d.get())->MapDialogRect({0, 0, 100, 50}).Height()));
      d->resize(planned.width() * 2, planned.height());
    } else if (what == "page larger than its template") {
      // Both pages' templates are small; the sheet opens twice as wide.
      auto sheet = std::make_unique<platform::PropertySheet>("Sized pages");
      auto* first = new platform::PropertyPage({615, "First", {120, 60}, {{0, ControlKind::Static, "Per line:", {}}}});
      auto* second = new platform::PropertyPage({616, "Second", {100, 80}, {{0, ControlKind::Static, "Count:", {}}}});
      first->setParent(sheet.get());
      second->setParent(sheet.get());
      sheet->AddPage(first);
      sheet->AddPage(second);
      sheet->OnInitDialog();
      sheet->resize(sheet->sizeHint().width() + first->MapDialogRect({0, 0, 240, 0}).Width(), sheet->sizeHint().height());
      d = std::move(sheet);
    } else if (what == "heading on a line of its own" || what == "heading beside its column") {
      // Two headings of a list of two columns, one under the other; a
      // heading of three parts over lines of three, its last part away.
      const bool stacked = what == "heading on a line of its own";
      auto* dialog = new platform::Dialog(
          stacked ? platform::DialogTemplate{617, "Stacked", {}, {{0, ControlKind::Static, "Request Recipient", {}},
                                                               {0, ControlKind::Static, "Class/Vendor Decoding", {}},
                                                               {40, ControlKind::ListBox, "", {}}}}
                  : platform::DialogTemplate{618, "Columns", {}, {{41, ControlKind::Static, "  Addr:   Endp:   Dir:", {}},
                                                               {40, ControlKind::ListBox, "", {}}}});
      auto* list = dialog->Item<QListWidget>(40);
      list->addItem(stacked ? "Device	---- No Decoding ----" : "  001     00                      IN");
      list->addItem(stacked ? "Interface	---- No Decoding ----" : "  002     01                      OUT");
      d.reset(dialog);
    } else if (what == "page half empty") {
      // The page's template is as tall as the sheet's tallest; its list
      // fills a fifth of it.
      d = SheetShowing(new ListPage(642, 160, 32));
    } else if (what == "placed page half empty") {
      // The template plans a list down the page; code makes it short.
      d = SheetShowing(new PlacedPage(644, true, false, true));
    } else if (what == "text cut by a pixel") {
      d = std::make_unique<QDialog>();
      auto* cells = new QTableWidget(1, 1, d.get());
      cells->setItem(0, 0, new QTableWidgetItem("Babble End Violation (or LOA)"));
      cells->setWordWrap(false);
      cells->resizeColumnsToContents();
      cells->setColumnWidth(0, cells->columnWidth(0) - 1);
      (new QVBoxLayout(d.get()))->addWidget(cells);
      d->resize(500, 200);
    } else if (what == "text cut in a folder's tree") {
      // A tree that shows the files of one folder (its root index), the
      // date column too narrow.
      d = std::make_unique<QDialog>();
      auto* model = new QStandardItemModel(d.get());
      auto* folderItem = new QStandardItem("unit");
      folderItem->appendRow({new QStandardItem("tour.usb"), new QStandardItem("17 Dec 2026 09:10:01")});
      model->appendRow(folderItem);
      model->setHorizontalHeaderLabels({"Name", "Date"});
      auto* files = new QTreeView(d.get());
      files->setModel(model);
      files->setRootIndex(model->index(0, 0));
      files->header()->setStretchLastSection(false);
      files->setColumnWidth(1, 60);
      (new QVBoxLayout(d.get()))->addWidget(files);
      d->resize(400, 200);
    } else if (what == "text cut in a table" || what == "heading cut in a table") {
      d = std::make_unique<QDialog>();
      auto* cells = new QTableWidget(1, 2, d.get());
      const bool heading = what == "heading cut in a table";
      cells->setHorizontalHeaderLabels({heading ? "Babble End Violation" : "Type", "Total"});
      cells->setItem(0, 0, new QTableWidgetItem(heading ? "PID" : "Babble End Violation (or LOA)"));
      cells->setWordWrap(false);
      cells->setColumnWidth(0, 60);
      (new QVBoxLayout(d.get()))->addWidget(cells);
      d->resize(400, 200);
    } else if (what == "lines still appearing") {
      d = RevealingWindow(false);
    } else if (what == "heading over a tree's column") {
      // Headings above a tree of two columns, the second one's over the
      // first column.
      d = std::make_unique<QDialog>();
      d->resize(300, 200);
      (new QLabel("Time Usage", d.get()))->setGeometry(10, 10, 80, 20);
      (new QLabel("Bandwidth", d.get()))->setGeometry(95, 10, 80, 20);
      auto* tree = new QTreeWidget(d.get());
      tree->setGeometry(10, 32, 280, 150);
      tree->setHeaderHidden(true);
      tree->setColumnCount(2);
      tree->setColumnWidth(0, 200);
      tree->addTopLevelItem(new QTreeWidgetItem(QStringList{"1.5 %", "12 Mb/s"}));
    } else {
      d = std::make_unique<QDialog>();
      d->resize(300, 200);
      if (what == "text covered") {
        // A field of one panel over a check box's text in another.
        auto* left = new QWidget(d.get());
        left->setGeometry(0, 0, 200, 100);
        (new QCheckBox("Include NAK'ed Transactions", left))->setGeometry(10, 10, 190, 24);
        auto* right = new QWidget(d.get());
        right->setGeometry(100, 0, 200, 100);
        (new QLineEdit(right))->setGeometry(0, 10, 100, 24);
      }
      if (what == "group title covered") {
        (new QGroupBox("Frame Numbering", d.get()))->setGeometry(10, 10, 200, 100);
        (new QPushButton("Save...", d.get()))->setGeometry(20, 4, 80, 24);
      }
      if (what == "clipped") (new QPushButton("Reset Range to Whole Trace", d.get()))->setGeometry(10, 10, 60, 24);
      if (what == "squashed") (new QLineEdit(d.get()))->setGeometry(10, 10, 120, 2);
      if (what == "outside") (new QPushButton("OK", d.get()))->setGeometry(260, 180, 80, 24);
      if (what == "overlap") {
        (new QLabel("Per line:", d.get()))->setGeometry(10, 10, 80, 20);
        (new QComboBox(d.get()))->setGeometry(40, 8, 80, 24);
      }
      if (what == "tall") d->resize(314, 1583);
      // A plain window keeps the width given: its title bar cuts the caption.
      if (what == "caption cut") d->setWindowTitle("Request Recipients and Endpoints <=> Class/Vendor Decoding");
    }
    d->show();
    // (A tree lays out its rows once the events run.)
    QCoreApplication::processEvents();
    const std::vector<std::string> faults = dialogtour::CheckLayout(d.get());
    EXPECT_NE(Joined(faults).find(c.fault), std::string::npos) << Joined(faults);
    d->hide();
  }
}

// A dialog whose button "Details..." opens a second dialog.
class OuterDialog : public platform::Dialog {
 public:
  explicit OuterDialog(bool grey)
      : Dialog({621, "Outer", {}, {{41, ControlKind::Button, "Details...", {}, grey},
                                   {platform::IDOK, ControlKind::DefButton, "OK", {}}}}) {
    OnControl(41, platform::BN_CLICKED, [this] {
      platform::Dialog inner({622, "Details", {}, {{platform::IDOK, ControlKind::DefButton, "OK", {}}}}, this);
      inner.DoModal();
    });
  }
};

TEST(LayoutCheck, TheTourClicksOnlyWhatAUserCanClick) {
  for (const bool grey : {false, true}) {
    SCOPED_TRACE(grey ? "grey" : "enabled");
    std::vector<std::string> visited;
    dialogtour::Tour tour([&](const dialogtour::Window& w) { visited.push_back(w.title); });
    tour.WithinClick(621, 41, "Details...");
    OuterDialog outer(grey);
    tour.Step("Outer", [&] { outer.DoModal(); });
    if (grey) {
      EXPECT_EQ(visited, std::vector<std::string>{"Outer"});
      EXPECT_EQ(Joined(tour.Faults()), "Outer > Details...: the tour needs the button 'Details...' (button 41), which is grey\n");
    } else {
      EXPECT_EQ(visited, (std::vector<std::string>{"Outer", "Details"}));
      EXPECT_TRUE(tour.Faults().empty()) << Joined(tour.Faults());
    }
  }
}

// A window that names its document after its caption is known by the
// caption: what the tour does within it runs.
TEST(LayoutCheck, TheTourKnowsAWindowByItsCaptionBeforeItsDocument) {
  std::vector<std::string> visited;
  dialogtour::Tour tour([&](const dialogtour::Window& w) { visited.push_back(w.title); });
  tour.WithinTitled("Outer", "Details...", [&](QWidget& w) {
    tour.Click(qobject_cast<QAbstractButton*>(static_cast<platform::Dialog&>(w).GetDlgItem(41)), "Details...");
  });
  OuterDialog outer(false);
  outer.setWindowTitle("Outer - [trace.usb]");
  tour.Step("Outer", [&] { outer.DoModal(); });
  EXPECT_EQ(visited, (std::vector<std::string>{"Outer - [trace.usb]", "Details"}));
  EXPECT_TRUE(tour.Faults().empty()) << Joined(tour.Faults());
}

// A menu button's menu: the tour chooses what a user can choose and counts
// a grey item as a fault. A message box it is asked to look at shows and is
// visited under its label, answered No; the list of windows counts one
// with a caption only under that caption.
TEST(LayoutCheck, TheTourChoosesFromPopupsAndLooksAtTheMessagesAsked) {
  const testsupport::HookGuard boxes(&platform::SetMessageBoxHandler, platform::MessageBoxHandler());
  std::vector<std::string> visited;
  dialogtour::Tour tour([&](const dialogtour::Window& w) { visited.push_back(w.title); });
  QWidget window;
  auto* button = new QToolButton(&window);
  std::vector<std::string> chosen;
  QObject::connect(button, &QToolButton::clicked, [&] {
    QMenu menu(&window);
    menu.addAction("Fonts && Colors...");
    menu.addAction("&Remove")->setEnabled(false);
    if (QAction* a = menu.exec(button->mapToGlobal(QPoint(0, button->height())))) chosen.push_back(a->text().toStdString());
  });
  window.show();
  tour.Step("Area", [&] {
    EXPECT_TRUE(tour.ChooseFromPopup([&] { button->click(); }, "Fonts & Colors...", "the fonts"));
    EXPECT_FALSE(tour.ChooseFromPopup([&] { button->click(); }, "Remove", "the removal"));
  });
  EXPECT_EQ(chosen, std::vector<std::string>{"Fonts && Colors..."});
  EXPECT_EQ(Joined(tour.Faults()), "Area: the tour needs the item 'Remove' (the removal), which the menu offers grey\n");

  tour.LookAtMessages("Confirm Merge?", "Confirm Merge");
  int answer = 0;
  tour.Step("Merge", [&] {
    platform::MessageBox("Merged file not created.", platform::MB_OK, "Tour");
    answer = platform::MessageBox("File a will be merged with file b\n\nConfirm Merge?",
                                  platform::MB_YESNO | platform::MB_ICONQUESTION, "Tour");
  });
  EXPECT_EQ(answer, platform::IDNO);
  EXPECT_EQ(visited, std::vector<std::string>{"Tour > Confirm Merge"});
  EXPECT_EQ(tour.Missing({{0, "the merge question", "> Confirm Merge"}, {0, "a colour chooser", "Select Color"}}),
            std::vector<std::string>{"0 (a colour chooser)"});
}

TEST(LayoutCheck, TheMenuWalkerReadsMenusAsAUserMeetsThem) {
  QMainWindow window;
  QMenu* view = window.menuBar()->addMenu("&View");
  view->addAction("&Zoom")->setData(11u);
  view->addAction("&Hidden")->setData(12u);
  view->actions().back()->setVisible(false);
  QMenu* grey = view->addMenu("&Toolbars");
  grey->menuAction()->setEnabled(false);
  grey->addAction("&Standard")->setData(13u);
  // Filled as it opens.
  QObject::connect(view, &QMenu::aboutToShow, view, [view] {
    if (view->actions().size() == 3) view->addAction("&Late")->setData(14u);
  });
  std::vector<std::string> entries;
  dialogtour::MenuWalker().MenuBar(window, [&](const dialogtour::MenuEntry& e) {
    entries.push_back(e.where + " " + std::to_string(e.id) + (e.enabled ? "" : " (grey)"));
  });
  EXPECT_EQ(entries, (std::vector<std::string>{"&View > &Zoom 11", "&View > &Toolbars > &Standard 13 (grey)",
                                               "&View > &Late 14"}));
}

}  // namespace
