// The older program's commands as a user reaches them, through the main
// frame with a trace open: Save As with a range, the reports, the search
// menu's data lengths, bus conditions and speeds, the item-number cells,
// go-to landing on decoded items, help, Print Setup and the recent files.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include "legacy/DravoDefinitions.h"
#include "legacy/LegacyIds.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CColorSwatch.h"
#include "legacy/dravo/DispOptsPSheetUsb.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/CSaveAsFileDialog.h"
#include "legacy/dravo/ReportDialogs.h"
#include "legacy/dravo/SearchHideDialogs.h"
#include "legacy/dravo/SmallDialogs.h"
#include "legacy/dravo/ViewDialogs.h"
#include "legacy/WalkProgress.h"
#include "legacy/view/CScrutanelView.h"
#include "legacy/view/CViewCell.h"
#include "legacy/view/CViewLine.h"
#include "legacy/view/PrintSetup.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/core/System.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ProgramActivation.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/HookGuard.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/Input.h"

using namespace legacy;

namespace {

using Row = CScrutanelView::RowPosition;

// The framework commands of the File menu.
constexpr int kClose = 57602, kPrintSetup = 57606;

// An enumeration's first steps: SOF (0), SETUP stage (1-3), IN data stage
// (4-6), OUT status stage with its zero-length DATA1 (7-9), SOF (10).
const char kEnumeration[] =
    "SOF 1\nSETUP 0 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nIN 0 0\nDATA1 12 01 00 02 00 00 00 40\nACK\n"
    "OUT 0 0\nDATA1\nACK\nSOF 2\n";

class FrameCommandsTest : public ::testing::Test {
 protected:
  void Open(const std::string& traffic, const std::string& name = "a.usb") {
    std::string error;
    ASSERT_TRUE(WriteDravoSynthTrace(traffic, folder_ / name, -1, &error)) << error;
    platform::Profile::User().RemoveSection("Recent File List");
    ASSERT_TRUE(app_.InitInstance({"-dde", folder_ / name}));
    frame_ = app_.MainFrame();
    child_ = frame_->ActiveChild();
    ASSERT_NE(child_, nullptr);
    view_ = child_->View();
    view_->resize(900, 600);
    GlobalSearch() = GlobalSearchState{};
  }
  void TearDown() override {
    platform::Dialog::SetModalHandler(nullptr);
    platform::SetQtDialogHandler(nullptr);
    platform::SetDesktopOpenHandler(nullptr);
    GlobalSearch() = GlobalSearchState{};
  }
  // The texts of a menu's items as they show when it opens.
  static std::vector<std::string> Shown(QMenu* menu) {
    emit menu->aboutToShow();
    std::vector<std::string> texts;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) texts.push_back(a->text().toStdString());
    return texts;
  }
  QMenu* Menu(const char* title) const {
    for (QAction* a : frame_->menuBar()->actions())
      if (a->text() == title) return a->menu();
    return nullptr;
  }
  // The first row of the view as drawn (a drawing that a nested loop
  // interrupted is done again, as the view asks).
  CPacketViewLine* FirstRow() {
    for (int i = 0; i < 3; ++i) {
      view_->grab();
      if (!view_->Lines().empty() && !view_->Lines().front()->Cells().empty() &&
          !view_->Lines().front()->Cells().front()->CaptionRect().IsEmpty())
        return view_->Lines().front().get();
    }
    return nullptr;
  }
  // Each row of the window of rows: its number and kind, and its cells'
  // values (a row gets its cells when it is drawn).
  std::vector<std::string> RowTexts() const {
    std::vector<std::string> rows;
    for (const auto& line : view_->Lines()) {
      std::string text = std::to_string(line->GetNumber()) + ":" + std::to_string(line->CViewLine::Kind());
      for (const auto& cell : line->Cells()) text += " " + cell->Value();
      rows.push_back(text);
    }
    return rows;
  }
  // A click on the view, and `use` given the menu it opens once that shows
  // (building it may load the definition files first, under their
  // progress window).
  void ClickForMenu(QPoint at, Qt::MouseButton button, const std::function<void(QMenu&)>& use) {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      poll.stop();
      use(*menu);
    });
    poll.start(5);
    QTest::mouseClick(view_, button, {}, at);
  }
  // A click of the right button on the view, then a click on an item of
  // the menu it opens; false when the menu has no such item.
  bool ChooseFromViewMenu(const char* text) {
    bool chosen = false;
    ClickForMenu(QPoint(view_->width() - 80, 60), Qt::RightButton, [&](QMenu& menu) {
      for (QAction* a : menu.actions())
        if (a->text() == text) {
          QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(a).center());
          chosen = true;
        }
      if (!chosen) menu.close();
    });
    return chosen;
  }
  testsupport::TestFolder folder_;
  CDravoApp app_;
  CMainFrame* frame_ = nullptr;
  CChildFrame* child_ = nullptr;
  CScrutanelView* view_ = nullptr;
  platform::RecordingMessageBoxes boxes_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------- Save As

// The Save As chooser answered as a user would: a range or all, hidden
// packets left out or not, the file's name.
platform::QtDialogHandler AnswerSaveAs(const std::string& path, const char* from, const char* to, bool range,
                                       std::vector<std::string>* seen = nullptr) {
  return [=](QDialog& dialog) {
    auto* saveAs = dynamic_cast<CSaveAsFileDialog*>(&dialog);
    if (!saveAs) return static_cast<int>(QDialog::Rejected);
    if (seen) {
      seen->push_back(saveAs->windowTitle().toStdString());
      seen->push_back(saveAs->Panel()->GetDlgItemText(1112) + "-" + saveAs->Panel()->GetDlgItemText(1113));
    }
    if (range) {
      saveAs->Panel()->ClickButton(1405);
      saveAs->Panel()->SetDlgItemText(1112, from);
      saveAs->Panel()->SetDlgItemText(1113, to);
    }
    saveAs->selectFile(QString::fromStdString(path));
    saveAs->accept();
    return saveAs->result();
  };
}

TEST_F(FrameCommandsTest, SaveAsWritesARangeWithoutItsHiddenPacketsOrTheWholeTrace) {
  Open("SOF 1\nIN 1 1\nNAK\nIN 1 1\nNAK\nIN 1 1\nDATA0 01\nACK\nSOF 2\nIN 1 1\nNAK\nSOF 3\n");
  QAction* saveAs = frame_->Action(kCmdSaveAs);
  ASSERT_NE(saveAs, nullptr);
  EXPECT_TRUE(saveAs->isEnabled());
  // The toolbar carries the same command.
  auto* toolbar = frame_->findChild<QToolBar*>("toolbar121");
  ASSERT_NE(toolbar, nullptr);
  EXPECT_TRUE(toolbar->actions().contains(saveAs));

  // A range, NAKed transactions hidden: they stay out. The chooser opens on
  // the view's top row (the first shown) and the last packet.
  ASSERT_TRUE(frame_->OnCommand(kCmdHideNak));
  view_->GoToPacket(1, true);
  std::vector<std::string> seen;
  platform::SetQtDialogHandler(AnswerSaveAs(folder_ / "part.usb", "1", "9", true, &seen));
  ASSERT_TRUE(frame_->OnCommand(kCmdSaveAs));
  EXPECT_EQ(seen, (std::vector<std::string>{"Save As", "5-11"}));
  CScrutanelDoc part;
  ASSERT_TRUE(part.OnOpenDocument(folder_ / "part.usb"));
  EXPECT_EQ(part.GetPacketCount(), 4u);  // IN, DATA0, ACK, SOF: 1-4 and 9 were hidden
  std::string info;
  part.BuildFileInformationText(info);
  EXPECT_NE(info.find("from packet # 1 to packet # 9."), std::string::npos) << info;
  EXPECT_NE(info.find("Within this block some packets were hidden."), std::string::npos) << info;
  // The trace itself is untouched and keeps its name.
  EXPECT_EQ(child_->Document()->GetPathName(), folder_ / "a.usb");

  // "All": the trace moves to its new name, which the windows show and
  // the recent files list first.
  platform::SetQtDialogHandler(AnswerSaveAs(folder_ / "renamed.usb", "", "", false));
  frame_->OnCommand(kCmdHideNak);  // nothing hidden: the file is renamed
  ASSERT_TRUE(frame_->OnCommand(kCmdSaveAs));
  EXPECT_EQ(child_->Document()->GetPathName(), folder_ / "renamed.usb");
  EXPECT_FALSE(platform::FileExists(folder_ / "a.usb"));
  EXPECT_EQ(child_->windowTitle().toStdString().rfind("renamed.usb", 0), 0u);
  EXPECT_EQ(frame_->windowTitle().toStdString().rfind("renamed.usb", 0), 0u);
  ASSERT_FALSE(frame_->RecentFiles().empty());
  EXPECT_EQ(frame_->RecentFiles().front(), folder_ / "renamed.usb");
  EXPECT_TRUE(boxes_.Texts().empty());

  // Without a trace the command is grey.
  ASSERT_TRUE(frame_->OnCommand(kClose));
  QApplication::processEvents();
  EXPECT_FALSE(saveAs->isEnabled());
}

// A generator text saved whole as a trace (File > Save As, by the keys) is
// read again from the new file: its window shows it as its display options
// ask, as before: the SOFs hidden with the toolbar's button (which stays
// pressed), the transactions the view's menu showed.
TEST_F(FrameCommandsTest, AGeneratorTextSavedAsATraceIsShownAsItsWindowShowedIt) {
  const std::function<void(CMainFrame&, CScrutanelView&)> hideSofs = [](CMainFrame& frame, CScrutanelView&) {
    auto* toolbar = frame.findChild<QToolBar*>("toolbar121");
    QWidget* button = toolbar ? toolbar->widgetForAction(frame.Action(kCmdHideSof)) : nullptr;
    ASSERT_TRUE(button != nullptr && button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
  };
  const std::function<void(CMainFrame&, CScrutanelView&)> showTransactions = [](CMainFrame&, CScrutanelView& view) {
    view.contextCommand(kCmdShowTransactions);  // "Show USB &transactions"
  };
  const struct {
    const char* what;
    std::function<void(CMainFrame&, CScrutanelView&)> change;
  } cases[] = {{"SOFs hidden", hideSofs}, {"transactions shown", showTransactions}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TestFolder folder;
    std::ofstream(folder / "g.utg") << "pid=sof frame=1\npid=in addr=1 endp=1\npid=nak\npid=sof frame=2\n"
                                       "pid=in addr=1 endp=1\npid=data0 data=(01 02)\npid=ack\npid=sof frame=3\n";
    platform::Profile::User().RemoveSection("Recent File List");
    CDravoApp app;
    ASSERT_TRUE(app.InitInstance({"-dde", folder / "g.utg"}));
    CMainFrame* frame = app.MainFrame();
    CChildFrame* child = frame->ActiveChild();
    ASSERT_NE(child, nullptr);
    CScrutanelView* view = child->View();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    const auto shownRows = [view] {
      view->RebuildAtRow(view->TopRow(), true);
      std::vector<std::string> rows;
      for (const auto& line : view->Lines())
        rows.push_back(std::to_string(line->GetNumber()) + ":" + std::to_string(line->CViewLine::Kind()));
      return rows;
    };
    const std::vector<std::string> before = shownRows();
    c.change(*frame, *view);
    const std::vector<std::string> changed = shownRows();
    ASSERT_NE(changed, before);
    const ViewDisplayOptions options = child->DisplayOptions();

    platform::SetQtDialogHandler(AnswerSaveAs(folder / "g.usb", "", "", false));
    // (The decoding definition files' progress window came and went as the
    // transactions came on.)
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    ASSERT_TRUE(testsupport::ChooseMenuItemByKeys(frame, Qt::Key_F, frame->Action(kCmdSaveAs)));
    platform::SetQtDialogHandler(nullptr);
    ASSERT_EQ(child->Document()->GetPathName(), folder / "g.usb");
    EXPECT_FALSE(child->Document()->inMemory);
    EXPECT_EQ(shownRows(), changed);
    EXPECT_EQ(frame->Action(kCmdHideSof)->isChecked(), options.hideSof);
    EXPECT_EQ(child->DisplayOptions().hideSof, options.hideSof);
    EXPECT_EQ(child->DisplayOptions().showTransactions, options.showTransactions);
  }
  EXPECT_TRUE(boxes_.Texts().empty()) << boxes_.Texts().front();
}

// ---------------------------------------------------------------- reports

// Report > Error Summary (from the keys) over five-digit counts: the
// position ("Error 39999 of 39999 in packet #" at the most) and the packet
// number are read whole, and the controls right of them move along.
TEST_F(FrameCommandsTest, ErrorSummaryShowsFiveDigitCountsWhole) {
  std::string traffic;
  for (int i = 0; i < 39999; ++i) traffic += "IN 3 1 crc5=0x1F\n";
  Open(traffic);
  std::vector<std::string> problems;
  std::string shown;
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    if (dynamic_cast<CErrorSummaryDlg*>(&d) == nullptr) return platform::IDCANCEL;
    d.show();
    QWidget* label = d.GetDlgItem(1127);  // "Bad CRC5s:"
    auto* button = d.Item<QPushButton>(1099);
    QWidget* spin = d.GetDlgItem(1028);
    shown = d.GetDlgItemText(1127) + "|" + d.GetDlgItemText(1099);
    const int widest = label->fontMetrics().horizontalAdvance("Error 39999 of 39999 in packet #");
    if (widest > label->contentsRect().width()) problems.push_back("the position is cut");
    button->setText("39998");
    if (button->sizeHint().width() > button->width()) problems.push_back("the packet number is cut");
    if (button->x() < label->geometry().right()) problems.push_back("the button covers the position");
    if (spin->x() < button->geometry().right()) problems.push_back("the spin control covers the button");
    if (d.width() <= spin->geometry().right() || d.width() <= d.GetDlgItem(platform::IDOK)->geometry().right())
      problems.push_back("a control lies outside the window");
    return platform::IDOK;
  });
  frame_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame_));
  QMenu* report = testsupport::OpenMenuByKey(frame_, Qt::Key_E);
  ASSERT_NE(report, nullptr);
  QTest::keyClick(report, Qt::Key_E);  // "&Error Summary"
  QTest::qWait(50);
  EXPECT_EQ(shown, "Error 1 of 39999 in packet #|0");
  EXPECT_EQ(problems, std::vector<std::string>{});
}

TEST_F(FrameCommandsTest, TransactionSummaryReportsTheChosenRange) {
  Open(kEnumeration);
  QMenu* report = Menu("R&eport");
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(Shown(report), (std::vector<std::string>{"&Error Summary", "File &Information", "&Transaction summary",
                                                     "Timing &Calculations"}));
  ASSERT_TRUE(frame_->Action(kCmdTransactionSummary)->isEnabled());
  std::vector<std::string> captions;
  std::string text;
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    captions.push_back(d.windowTitle().toStdString());
    if (auto* range = dynamic_cast<CPacketRangeDlg*>(&d)) {
      // Opened on the whole trace; the user takes the SETUP and IN stages.
      captions.push_back(range->GetDlgItemText(1112) + "-" + range->GetDlgItemText(1113));
      range->SetDlgItemText(1112, "1");
      range->SetDlgItemText(1113, "7");
      range->ClickButton(platform::IDOK);
      return platform::IDOK;
    }
    if (auto* window = dynamic_cast<CReportTextWnd*>(&d)) text = window->GetDlgItemText(1362);  // as shown
    return platform::IDOK;
  });
  ASSERT_TRUE(frame_->OnCommand(kCmdTransactionSummary));
  EXPECT_EQ(captions, (std::vector<std::string>{"Transaction Report", "0-10", "Transaction Report"}));
  EXPECT_EQ(text.rfind("Transaction summary for the file a.usb, packets 1 - 7.", 0), 0u) << text;
  EXPECT_NE(text.find("Transactions:  2\n"), std::string::npos) << text;
}

// The record that opens the next group closes a transaction without
// joining it: an OUT directly followed by an IN token stays an OUT, with
// its data bytes, and the IN is a transaction of its own. Report >
// Transaction summary from the keyboard.
TEST_F(FrameCommandsTest, TransactionSummaryKeepsEachTransactionsKind) {
  Open("SOF 1\nOUT 1 1\nDATA0 01 02\nACK\nIN 1 1\nNAK\nSOF 2\n");
  std::string text, from, to;
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    if (auto* range = dynamic_cast<CPacketRangeDlg*>(&d)) {
      if (!from.empty()) range->SetDlgItemText(1112, from);
      if (!to.empty()) range->SetDlgItemText(1113, to);
      range->ClickButton(platform::IDOK);
    }
    if (auto* window = dynamic_cast<CReportTextWnd*>(&d)) text = window->GetDlgItemText(1362);
    return platform::IDOK;
  });
  frame_->show();
  frame_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame_));
  QMenu* report = testsupport::OpenMenuByKey(frame_, Qt::Key_E);
  ASSERT_NE(report, nullptr);
  QTest::keyClick(report, Qt::Key_T);
  const std::size_t table = text.find("  Addr Endp  Type");
  ASSERT_NE(table, std::string::npos) << text;
  EXPECT_EQ(text.substr(text.find('\n', table) + 1, text.find("Control Transfers") - text.find('\n', table) - 1),
            "     1    1    IN       1       0       0       1       0          0          0\n"
            "     1    1   OUT       1       0       1       0       0          2          2\n\n\n")
      << text;
  // A range in which no transaction closes has the heading only.
  from = "5";
  to = "6";
  ASSERT_TRUE(frame_->OnCommand(kCmdTransactionSummary));
  EXPECT_EQ(text, "Transaction summary for the file a.usb, packets 5 - 6.") << text;
}

// The lines of a text window that show wrapped when it opens: each block
// of the edit in view should take one line.
std::vector<std::string> WrappedLines(platform::Dialog& d, std::uint32_t id) {
  d.show();
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  auto* edit = qobject_cast<QPlainTextEdit*>(d.GetDlgItem(id));
  std::vector<std::string> wrapped;
  if (edit == nullptr) return {"no edit"};
  const QRect view = edit->viewport()->rect();
  for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next()) {
    const QRect at = edit->cursorRect(QTextCursor(b));
    if (at.top() > view.bottom()) break;
    if (b.layout() != nullptr && b.layout()->lineCount() > 1) wrapped.push_back(b.text().toStdString());
  }
  d.hide();
  return wrapped;
}

// The Transaction Report and File Information open wide enough for their
// tables: no line of what shows is wrapped.
TEST_F(FrameCommandsTest, ReportWindowsOpenWithTheirLinesWhole) {
  Open(kEnumeration);
  frame_->resize(1000, 700);
  std::vector<std::string> seen;
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    if (auto* range = dynamic_cast<CPacketRangeDlg*>(&d)) {
      range->ClickButton(platform::IDOK);
      return platform::IDOK;
    }
    const std::uint32_t id = dynamic_cast<CReportTextWnd*>(&d) ? 1362 : 1110;
    const std::vector<std::string> wrapped = WrappedLines(d, id);
    seen.push_back(d.windowTitle().toStdString() + ": " + std::to_string(wrapped.size()) + " wrapped" +
                   (wrapped.empty() ? "" : ", as \"" + wrapped.front() + "\""));
    return platform::IDOK;
  });
  ASSERT_TRUE(frame_->OnCommand(kCmdTransactionSummary));
  ASSERT_TRUE(frame_->OnCommand(kCmdFileInformation));
  EXPECT_EQ(seen, (std::vector<std::string>{"Transaction Report: 0 wrapped", "File Information: 0 wrapped"}));
}

// The values of File Information's recording options stand in one column:
// each label is followed by one or two tabs, and the edit's tab stops
// decide where the value starts.
TEST_F(FrameCommandsTest, FileInformationValuesStandInOneColumn) {
  Open(kEnumeration);
  std::map<std::string, int> valueX;
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    d.show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    auto* edit = qobject_cast<QPlainTextEdit*>(d.GetDlgItem(1110));
    if (edit == nullptr) return platform::IDOK;
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next()) {
      const QString line = b.text();
      const int tab = static_cast<int>(line.lastIndexOf('\t'));
      if (!line.startsWith("   ") || tab < 0 || b.layout() == nullptr) continue;
      QTextCursor value(b);
      value.setPosition(b.position() + tab + 1);
      valueX[line.left(line.indexOf(':')).trimmed().toStdString()] = edit->cursorRect(value).left();
    }
    return platform::IDOK;
  });
  ASSERT_TRUE(frame_->OnCommand(kCmdFileInformation));
  ASSERT_EQ(valueX.count("Post-trigger amount"), 1u) << ::testing::PrintToString(valueX);
  ASSERT_GE(valueX.size(), 4u);
  for (const auto& [label, x] : valueX) EXPECT_EQ(x, valueX["Options name"]) << label;
}

// ---------------------------------------------------------------- search menu

TEST_F(FrameCommandsTest, SearchMenuGoesToDataLengthsBusConditionsAndSpeeds) {
  Open("SOF 1\nOUT 1 1\nDATA0 01 02\nACK\nevent reset 10ms\nSOF 2\nIN 1 1\nDATA1 01 02 03 04 05 06 07 08\nACK\n"
       "speed ls\nIN 2 1\nNAK\nspeed fs\nSOF 3\n");
  QMenu* search = Menu("&Search");
  ASSERT_NE(search, nullptr);
  QMenu* lengths = nullptr;
  QMenu* bus = nullptr;
  QMenu* devices = nullptr;
  for (QAction* a : search->actions()) {
    if (a->text() == "Data &Length") lengths = a->menu();
    if (a->text() == "&Bus Conditions") bus = a->menu();
    if (a->text() == "Addr && Endp") devices = a->menu();
  }
  ASSERT_NE(lengths, nullptr);
  ASSERT_NE(bus, nullptr);
  ASSERT_NE(devices, nullptr);
  EXPECT_EQ(Shown(lengths), (std::vector<std::string>{"2", "8", "More..."}));
  // The device lists' "More..." carries its own mnemonic, in both menus;
  // the Hide Devices menu ends with one "Show &All Devices".
  EXPECT_EQ(Shown(devices).back(), "M&ore...");
  QMenu* hide = nullptr;
  for (QAction* a : Menu("&View")->actions())
    if (a->text() == "Hide &Devices") hide = a->menu();
  ASSERT_NE(hide, nullptr);
  EXPECT_EQ(Shown(hide), (std::vector<std::string>{"0x01      0x1", "0x01      <all endpoints>", "0x02      0x1",
                                                   "0x02      <all endpoints>", "M&ore...", "Show &All Devices"}));
  EXPECT_EQ(Shown(bus), (std::vector<std::string>{"&Reset", "&Suspend", "Resu&me", "SE&1", "SE&0"}));
  auto landsOn = [&](int id) {
    view_->GoToPacket(0, true);
    EXPECT_TRUE(frame_->OnCommand(id)) << id;
    return child_->LastFound();
  };
  EXPECT_EQ(landsOn(kCmdDataLengthFirst + 1), 7);  // the eight-byte DATA1
  EXPECT_EQ(landsOn(kCmdGoToBusFirst), 4);         // the reset
  EXPECT_EQ(landsOn(kCmdGoLowSpeed), 9);
  // "More...": the lengths chosen in the dialog.
  platform::Dialog::SetModalHandler([](platform::Dialog& d) {
    auto* list = d.Item<QListWidget>(CDataLengthDlg::kList);
    if (!list) return platform::IDCANCEL;
    EXPECT_EQ(d.windowTitle().toStdString(), "Search for Data Length");
    list->item(1)->setSelected(true);
    d.ClickButton(platform::IDOK);
    return platform::IDOK;
  });
  EXPECT_EQ(landsOn(kCmdDataLengthMore), 7);
  EXPECT_TRUE(boxes_.Texts().empty());
}

// ---------------------------------------------------------------- decoded rows

TEST_F(FrameCommandsTest, GoToPacketAndSearchHitsLandOnTheItemThatHoldsThePacket) {
  Open(kEnumeration);
  child_->OnViewCommand(kCmdShowTransactions);
  ASSERT_TRUE(child_->DisplayOptions().showTransactions);
  auto goTo = [&](const char* number) {
    platform::Dialog::SetModalHandler([number](platform::Dialog& d) {
      d.SetDlgItemText(1109, number);
      d.ClickButton(platform::IDOK);
      return platform::IDOK;
    });
    EXPECT_TRUE(frame_->OnCommand(kCmdGoToPacket));
    return view_->TopRow();
  };
  EXPECT_EQ(goTo("5"), (Row{4, 1}));  // the IN data stage, packets 4-6
  EXPECT_EQ(goTo("9"), (Row{7, 1}));
  EXPECT_EQ(goTo("10"), (Row{10, 0}));  // an SOF: in no transaction
  goTo("5");
  CPacketViewLine* row = FirstRow();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->GetNumber(), 4);
  // A search hit inside a transaction: the DATA0 of the setup stage.
  view_->GoToPacket(0, true);
  ASSERT_TRUE(frame_->OnCommand(kCmdGoToOut + 4));  // DATA0
  EXPECT_EQ(child_->LastFound(), 2);
  EXPECT_EQ(view_->TopRow(), (Row{1, 1}));
  // With transfers shown, the control transfer's head row.
  child_->OnViewCommand(kCmdShowTransfers);
  ASSERT_TRUE(child_->DisplayOptions().showTransfers);
  EXPECT_EQ(goTo("5"), (Row{1, 2}));
}

// Transfers coming into view keep the top packet in view: the top row
// becomes the collapsed transfer that holds it, not the row after that
// transfer. Two enumerations: transfers at packets 1-9 and 12-20.
TEST_F(FrameCommandsTest, ShowingTransfersPutsTheTransferOfTheTopPacketOnTop) {
  Open(std::string(kEnumeration) + kEnumeration);
  platform::Dialog::SetModalHandler([](platform::Dialog& d) {
    d.SetDlgItemText(1109, "16");
    d.ClickButton(platform::IDOK);
    return platform::IDOK;
  });
  ASSERT_TRUE(frame_->OnCommand(kCmdGoToPacket));
  ASSERT_EQ(view_->TopRow(), (Row{16, 0}));
  // "Show USB transfers" from the view's menu (the right button).
  ASSERT_TRUE(ChooseFromViewMenu("Show USB trans&fers"));
  ASSERT_TRUE(child_->DisplayOptions().showTransfers);
  QTRY_VERIFY(view_->State().hints.empty());
  EXPECT_EQ(view_->TopRow(), (Row{12, 2}));
  CPacketViewLine* top = FirstRow();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->CViewLine::Kind(), 3);  // the transfer's row
}

// dravotool's decoded rows are the rows the program shows, on both
// channels: the GET_DESCRIPTOR of the enumeration's SETUP transaction is
// named by the decoding definition files in both, the data and the items'
// numbers read the same. (The last cell, the time to the next row, is left
// out: the tool lists the items, whose next is the next item, where the
// program's rows of two channels alternate between them.)
TEST_F(FrameCommandsTest, TheToolsDecodedRowsAreTheProgramsRows) {
  Open(std::string(kEnumeration) + "channel 1\n" + kEnumeration);
  // A row's cells up to its time (and the spacer before that).
  auto untimed = [](const std::string& cells) {
    const std::size_t time = cells.find("\t[||]\t[Time|");
    return time == std::string::npos ? cells : cells.substr(0, time);
  };
  ASSERT_TRUE(ChooseFromViewMenu("Show USB &transactions"));
  ASSERT_TRUE(child_->DisplayOptions().showTransactions);
  QTRY_VERIFY(view_->State().hints.empty());
  // Each transaction row as the program draws it: "[caption|value|tip]" per cell.
  view_->grab();
  std::vector<std::string> program;
  for (const auto& line : view_->Lines()) {
    if (line->CViewLine::Kind() != 2) continue;
    std::string cells;
    for (const auto& cell : line->Cells())
      cells += "\t[" + cell->Caption() + "|" + cell->Value() + "|" + cell->Tip() + "]";
    program.push_back(untimed(cells));
  }
  ASSERT_EQ(program.size(), 6u);
  EXPECT_NE(program[0].find("[bRequest|GET_DESCRIPTOR|Standard Request]"), std::string::npos) << program[0];
  EXPECT_EQ(std::count_if(program.begin(), program.end(),
                          [](const std::string& row) { return row.find("[Transaction|1 S|]") != std::string::npos; }),
            1);
  // The tool's rows (the tool on its own, as the user runs it), each
  // after its transaction's own fields; a tip may span lines.
  QProcess tool;
  tool.start(DRAVOTOOL_PROGRAM, {"decode", "--dump", "1", QString::fromStdString(folder_ / "a.usb"), "--rows"});
  ASSERT_TRUE(tool.waitForFinished(60000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  const std::string out = tool.readAllStandardOutput().toStdString();
  std::vector<std::string> rows;
  for (std::size_t i = 0, at = out.find("T0\t"); at != std::string::npos; ++i) {
    const std::size_t next = out.find("\nT" + std::to_string(i + 1) + "\t", at);
    const std::string record = out.substr(at, next == std::string::npos ? out.size() - 1 - at : next - at);
    const std::string cells = record.substr(std::min(record.find("\t["), record.size()));
    rows.push_back(untimed(cells));
    at = next == std::string::npos ? next : next + 1;
  }
  // The program shows the two channels' items in time order, the tool
  // each channel's in turn.
  std::sort(rows.begin(), rows.end());
  std::sort(program.begin(), program.end());
  EXPECT_EQ(rows, program);
}

// The Speed cell's value is filled with its speed's colour, as its caption
// is, on rows of either channel: Low Speed and Full Speed given their
// colours on the Colors page of Setup > Display Options (the toolbar's
// button), the rows drawn show them in the value part too.
TEST_F(FrameCommandsTest, SpeedCellsShowTheirSpeedsColourInTheirValue) {
  Open("SOF 1\nspeed ls\nIN 1 1\nNAK\nspeed fs\nchannel 1\nSOF 2\nspeed ls\nIN 2 1\nNAK\n");
  ASSERT_TRUE(child_->Document()->TwoChannels());
  constexpr COLORREF kLow = 0x00C000, kFull = 0xC00000;  // green, blue
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto* sheet = dynamic_cast<DispOptsPSheetUsb*>(&d);
    if (!sheet) return static_cast<int>(platform::IDCANCEL);
    sheet->SetActivePage(1);
    for (auto [swatch, colour] : {std::pair{24, kLow}, std::pair{25, kFull}}) {
      platform::SetColorDialogHandler([colour = colour](COLORREF) { return std::optional<COLORREF>(colour); });
      QTest::mouseClick(sheet->Colors()->Swatch(swatch), Qt::LeftButton);
    }
    platform::SetColorDialogHandler(nullptr);
    sheet->ClickButton(platform::IDOK);
    return static_cast<int>(platform::IDOK);
  });
  auto* toolbar = frame_->findChild<QToolBar*>("toolbar121");
  ASSERT_NE(toolbar, nullptr);
  QTest::mouseClick(toolbar->widgetForAction(frame_->Action(kCmdDisplayOptions)), Qt::LeftButton);
  ASSERT_EQ(child_->DisplayOptions().fieldColors[24], kLow);
  QTRY_VERIFY(view_->State().hints.empty());
  // The colour most of a cell's value part shows, in the view's drawing.
  const QImage drawn = view_->grab().toImage();
  auto valueColour = [&](const CViewCell& cell) {
    const platform::Rect r = cell.CaptionRect();
    const int half = r.bottom - r.top;
    std::map<QRgb, int> count;
    for (int y = r.bottom; y < r.bottom + half - 2; ++y)
      for (int x = r.left + 1; x < r.right - 1; ++x) ++count[drawn.pixel(x - view_->HorizontalPosition(), y)];
    const QRgb most =
        std::max_element(count.begin(), count.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    return QColor(most).name().toStdString();
  };
  const auto qcolour = [](COLORREF c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF).name().toStdString();
  };
  std::map<std::string, int> seen;
  for (const auto& line : view_->Lines())
    for (const auto& cell : line->Cells()) {
      if (cell->CaptionId() != 2545 && cell->CaptionId() != 2546) continue;
      const std::string kind = std::string(cell->CaptionId() == 2545 ? "low" : "full") +
                               (line->IsSecondary() ? " secondary" : " primary");
      ++seen[kind];
      EXPECT_EQ(valueColour(*cell), qcolour(cell->CaptionId() == 2545 ? kLow : kFull)) << kind;
    }
  EXPECT_EQ(seen, (std::map<std::string, int>{{"full primary", 1}, {"full secondary", 1}, {"low primary", 2},
                                              {"low secondary", 2}}));
}

// A trace opened with transfers shown by default and its trigger at packet
// 5 shows the trigger's packet second: the packet before it (4) lies in
// the collapsed transfer of packets 1-9, whose row is the first.
TEST(DravoOpening, TheFirstRowHoldsThePacketBeforeTheTrigger) {
  testsupport::TestFolder folder;
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace(std::string(kEnumeration) + kEnumeration, folder / "t.usb", 5, &error)) << error;
  // Put back also when an assertion ends the test early.
  testsupport::HookGuard memory(&platform::SetAvailableMemoryHandler, [] { return std::uint64_t{1} << 30; }, nullptr);
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame* frame = app.MainFrame();
  frame->DefaultOptions().showTransactions = frame->DefaultOptions().showTransfers = true;
  ASSERT_TRUE(frame->OpenDocumentFile(folder / "t.usb"));
  CScrutanelView* view = frame->ActiveChild()->View();
  view->resize(900, 600);
  QTRY_VERIFY(view->State().hints.empty());
  EXPECT_EQ(view->TopRow(), (Row{1, 2}));
  view->grab();
  ASSERT_FALSE(view->Lines().empty());
  EXPECT_EQ(view->Lines().front()->CViewLine::Kind(), 3);
  EXPECT_EQ(view->Lines().front()->GetNumber(), 1);
}

TEST_F(FrameCommandsTest, ItemNumberCellsCollapseAndExpandTheirItems) {
  Open(kEnumeration);
  child_->OnViewCommand(kCmdShowTransactions);
  view_->GoToPacket(1, true);
  CPacketViewLine* row = FirstRow();
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(CScrutanelView::RowOfLine(*row), (Row{1, 1}));
  ASSERT_FALSE(row->Cells().empty());
  const CViewCell& number = *row->Cells().front();
  EXPECT_EQ(number.Caption(), "Transaction");
  EXPECT_EQ(number.Value(), "0");
  EXPECT_EQ(number.Width(), 5 * view_->LineHeight());  // ten half line heights
  EXPECT_EQ(number.Color(), child_->DisplayOptions().deviceColors[0]);
  const platform::Rect r = number.CaptionRect();
  const platform::Point at{r.left + 1 - view_->HorizontalPosition(), r.top + 1};
  auto menu = [&] {
    std::vector<std::string> texts;
    EXPECT_TRUE(view_->HitAt(at));
    for (const MenuItem& item : view_->HitMenu()) texts.push_back(item.text);
    view_->ClearHit();
    return texts;
  };
  EXPECT_EQ(menu(), (std::vector<std::string>{"USB Transaction", "", "Expand &This USB Transaction",
                                              "Expand &All USB Transactions"}));
  const std::uint32_t rows = view_->RowCount();
  // A double click expands the transaction: its three packets show.
  const int command = view_->DoubleClickCommand(at);
  ASSERT_EQ(command, 2024);
  view_->cellCommand(command);
  EXPECT_EQ(view_->RowCount(), rows + 3);
  FirstRow();
  std::vector<std::string> shown = menu();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[2], "Collapse &This USB Transaction");
  ASSERT_TRUE(view_->HitAt(at));
  view_->cellCommand(2024);
  EXPECT_EQ(view_->RowCount(), rows);
  // "Expand &All": every transaction shows its packets.
  FirstRow();
  ASSERT_TRUE(view_->HitAt(at));
  view_->cellCommand(2022);
  EXPECT_EQ(view_->RowCount(), rows + 9);
  FirstRow();
  shown = menu();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[3], "Collapse &All USB Transactions");
}

// The rows shown after each change of level are those a fresh window of
// rows builds: no row keeps cells of the level it was built at.
TEST_F(FrameCommandsTest, RowsMatchTheirItemsAfterEveryLevelChange) {
  Open(std::string(kEnumeration) + "SETUP 0 0\nDATA0 00 05 03 00 00 00 00 00\nACK\nIN 0 0\nDATA1\nACK\nSOF 3\n");
  for (int id : {kCmdShowTransactions, kCmdShowTransfers, kCmdShowTransfers, kCmdShowTransactions,
                 kCmdShowTransfers, kCmdShowTransactions}) {
    SCOPED_TRACE(id);
    view_->GoToPacket(8, true);
    view_->grab();
    child_->OnViewCommand(id);
    view_->grab();
    const std::vector<std::string> shown = RowTexts();
    view_->RebuildAtRow(view_->TopRow(), true);
    view_->grab();
    EXPECT_EQ(shown, RowTexts());
  }
}

// The decoding definitions are read when the first request row is drawn,
// under a progress window whose steps let the program's events in. Read
// slowly (a loaded machine), with the user coming back to the program
// meanwhile and the window's timers coming round: nothing asks whether the
// files changed, each file is read once, and the rows drawn are those a
// fresh window of rows builds, drawn whole.
TEST_F(FrameCommandsTest, RowsDrawnWhileTheDefinitionsAreReadSlowlyMatchTheirItems) {
  Open(kEnumeration);
  bool activated = false;
  struct SlowStep : WalkProgress {
    SlowStep(std::unique_ptr<WalkProgress> w, bool& a) : window(std::move(w)), activated(a) {}
    void Start(const std::string& caption, bool cancel, int upper, int step, int position) override {
      window->Start(caption, cancel, upper, step, position);
    }
    void StepIt() override {
      QThread::msleep(80);
      // The user comes back to the program from another one.
      if (!std::exchange(activated, true)) emit platform::ProgramActivation::Instance().Activated();
      window->StepIt();
    }
    bool Aborted() const override { return window->Aborted(); }
    void Hide() override { window->Hide(); }
    std::unique_ptr<WalkProgress> window;
    bool& activated;  // once, by the first step
  };
  WalkProgressFactory previous;
  previous = SetWalkProgressFactory([&]() -> std::unique_ptr<WalkProgress> {
    return std::make_unique<SlowStep>(previous(), activated);
  });
  platform::RecordingMessageBoxes boxes;
  // The frame's layout gives the view its size (nothing else that waits
  // is handled yet).
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  view_->GoToPacket(1, true);
  child_->OnViewCommand(kCmdShowTransactions);
  const QImage drawn = view_->grab().toImage();
  const std::vector<std::string> shown = RowTexts();
  SetWalkProgressFactory(previous);
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
  std::vector<std::string> groups;
  for (const auto& group : DravoDefinitions()->Groups()) groups.push_back(group->name);
  std::vector<std::string> once = groups;
  std::sort(once.begin(), once.end());
  once.erase(std::unique(once.begin(), once.end()), once.end());
  EXPECT_EQ(groups.size(), once.size());
  // The picture drawn then was the whole window of rows.
  view_->RebuildAtRow(view_->TopRow(), true);
  QRect rows = view_->rect();  // the rows' area, without the scroll bars
  for (QScrollBar* bar : view_->findChildren<QScrollBar*>())
    if (bar->orientation() == Qt::Vertical) rows.setRight(std::min(rows.right(), bar->x() - 1));
    else rows.setBottom(std::min(rows.bottom(), bar->y() - 1));
  EXPECT_EQ(view_->grab().toImage().copy(rows), drawn.copy(rows));
  EXPECT_EQ(shown, RowTexts());
}

// A long step that handles waiting input while the rows are drawn (the
// decoding definitions are read on the first request row drawn, under a
// progress window) may rebuild the window of rows under the painter: the
// rows being drawn stay whole and the view is drawn again with the new ones.
TEST_F(FrameCommandsTest, RowsRebuiltWhileTheyAreDrawnAreDrawnAgain) {
  Open(kEnumeration);
  struct Pumping : WalkProgress {
    explicit Pumping(CScrutanelView* v) : view(v) {}
    void Start(const std::string&, bool, int, int, int) override {}
    // What a handled update hint does in the middle of the drawing.
    void StepIt() override { view->RebuildAtRow(view->TopRow(), true); }
    bool Aborted() const override { return false; }
    void Hide() override {}
    CScrutanelView* view;
  };
  int steps = 0;
  const WalkProgressFactory previous = SetWalkProgressFactory([&]() -> std::unique_ptr<WalkProgress> {
    ++steps;
    return std::make_unique<Pumping>(view_);
  });
  child_->OnViewCommand(kCmdShowTransactions);
  view_->GoToPacket(1, true);
  CPacketViewLine* row = FirstRow();
  SetWalkProgressFactory(previous);
  EXPECT_GT(steps, 0);  // the definitions were read while drawing
  ASSERT_NE(row, nullptr);
  view_->grab();
  ASSERT_FALSE(view_->Lines().front()->Cells().empty());
  EXPECT_EQ(view_->Lines().front()->Cells()[0]->Caption(), "Transaction");
  EXPECT_EQ(CScrutanelView::RowOfLine(*view_->Lines().front()), (Row{1, 1}));
}

// A left click on the PID cell of an IN or OUT token opens its menu: the
// endpoint's decoding items first when the endpoint is not 0, the grey
// title in their place when it is.
TEST_F(FrameCommandsTest, PidCellMenuLeadsWithTheEndpointItems) {
  Open("SOF 1\nIN 3 1\nDATA0 01 02\nACK\nOUT 3 0\nDATA1\nACK\n");
  auto clickPid = [&](std::int64_t packet) {
    view_->GoToPacket(packet, true);
    CPacketViewLine* row = FirstRow();
    std::vector<std::string> texts;
    if (row == nullptr || row->GetNumber() != packet) return std::vector<std::string>{"no row"};
    const CViewCell* pid = nullptr;
    for (const auto& cell : row->Cells())
      if (dynamic_cast<const CPidCell*>(cell.get())) pid = cell.get();
    if (pid == nullptr) return std::vector<std::string>{"no PID cell"};
    const platform::Rect r = pid->CaptionRect();
    ClickForMenu(QPoint(r.left + 1 - view_->HorizontalPosition(), r.top + 1), Qt::LeftButton, [&](QMenu& menu) {
      for (QAction* a : menu.actions())
        texts.push_back(a->isSeparator() ? "-" : a->text().toStdString() + (a->isEnabled() ? "" : " (grey)"));
      menu.close();
    });
    return texts;
  };
  EXPECT_EQ(clickPid(1), (std::vector<std::string>{"&Request Recipients to Class/Vendor Decoding", "-",
                                                   "&Search for the next IN Packet Identifier", "Ex&port Data"}));
  EXPECT_EQ(clickPid(4), (std::vector<std::string>{"Packet Indentifier (PID) (grey)", "-",
                                                   "&Search for the next OUT Packet Identifier", "Ex&port Data"}));
}

// The view takes the document's update hints in any loop, a menu's or a
// dialog's too, and rebuilds its rows: the row that a cell's menu was
// opened on, and the row that its raw bits dialog draws, stay until the
// command is done.
TEST_F(FrameCommandsTest, ARowStaysWhileItsMenuOrDialogUsesIt) {
  Open(kEnumeration);
  view_->GoToPacket(5, true);
  CPacketViewLine* row = FirstRow();
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->GetNumber(), 5);
  const platform::Rect r = row->Cells().front()->CaptionRect();
  const QPoint at(r.left + 1 - view_->HorizontalPosition(), r.top + 1);
  auto rebuild = [this] {
    child_->Document()->UpdateAllViews(kHintDisplayRecomputed);
    view_->TakeHints();
  };
  std::vector<std::string> titles;
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto* bits = dynamic_cast<CRawBitsDlg*>(&d);
    if (!bits) return platform::IDCANCEL;
    rebuild();
    bits->grab();  // drawn from its row
    titles.push_back(d.windowTitle().toStdString() + " " + std::to_string(bits->m_line->GetNumber()));
    return platform::IDOK;
  });
  // From the cell's menu, the rows rebuilt while it is open.
  bool picked = false;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    rebuild();
    for (QAction* a : menu->actions()) {
      if (a->data().toInt() != 2025) continue;
      menu->setActiveAction(a);
      QTest::keyClick(menu, Qt::Key_Return);
      picked = true;
    }
  });
  QTest::mouseClick(view_, Qt::LeftButton, {}, at);
  EXPECT_TRUE(picked);
  // And from a double click, rebuilt while the dialog is open.
  FirstRow();
  QTest::mouseDClick(view_, Qt::LeftButton, {}, at);
  ASSERT_EQ(titles.size(), 2u);
  for (const std::string& title : titles) EXPECT_EQ(title.rfind("Packet # 5 - ", 0), 0u) << title;
  EXPECT_EQ(titles[0].substr(titles[0].rfind(' ')), " 5");
}

// ---------------------------------------------------------------- frame

TEST_F(FrameCommandsTest, ToolbarHelpPrintSetupAndEditComment) {
  Open(kEnumeration);
  auto* toolbar = frame_->findChild<QToolBar*>("toolbar121");
  ASSERT_NE(toolbar, nullptr);
  std::vector<int> buttons;
  for (QAction* a : toolbar->actions()) buttons.push_back(a->isSeparator() ? 0 : a->data().toInt());
  EXPECT_EQ(buttons, (std::vector<int>{57601, kCmdSaveAs, 0, kCmdRecordingOptions, kCmdDisplayOptions, 0,
                                       kCmdRecordStart, kCmdRecordStop, 0, kCmdUnplugReplug, 0, kCmdZoomIn, kCmdZoomOut,
                                       0, kCmdHideSof, kCmdHideNak, kCmdUserHide, 0, kCmdFileInformation,
                                       kCmdErrorSummary, kCmdTimingCalculations, 0, kCmdFind, kCmdFindNext, 0,
                                       kCmdStartTraffic, kCmdRepeatMode, 0, 57607}));

  // Help Topics, F1 and Shift+F1 open the help file with the desktop.
  std::vector<std::string> opened;
  platform::SetDesktopOpenHandler([&](const std::string& path) {
    opened.push_back(path);
    return true;
  });
  for (int id : {kCmdHelpTopics, kCmdHelpFinder, kCmdContextHelp}) EXPECT_TRUE(frame_->OnCommand(id)) << id;
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened.front().substr(opened.front().rfind('/') + 1), "usbdravo.html");
  EXPECT_NE(ReadAll(opened.front()).find("<title>USB Dravo Help</title>"), std::string::npos);
  // A desktop without a viewer: the user is told.
  platform::SetDesktopOpenHandler([](const std::string&) { return false; });
  frame_->OnCommand(kCmdHelpTopics);
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Unable to open the help file usbdravo.html."});

  // Print Setup opens the page setup.
  QAction* printSetup = frame_->Action(kPrintSetup);
  ASSERT_TRUE(printSetup->isEnabled());
  bool pageSetup = false;
  platform::SetQtDialogHandler([&](QDialog& d) {
    pageSetup = dynamic_cast<QPageSetupDialog*>(&d) != nullptr;
    return static_cast<int>(QDialog::Rejected);
  });
  EXPECT_TRUE(frame_->OnCommand(kPrintSetup));
  EXPECT_TRUE(pageSetup);

  // Edit Comment from the File menu: the comment goes into the file.
  QMenu* file = Menu("&File");
  ASSERT_NE(file, nullptr);
  const std::vector<std::string> items = Shown(file);
  EXPECT_NE(std::find(items.begin(), items.end(), "&Edit Comment..."), items.end());
  platform::Dialog::SetModalHandler([](platform::Dialog& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), "Edit comment for trace file:");
    d.SetDlgItemText(1019, "enumeration");
    d.ClickButton(platform::IDOK);
    return platform::IDOK;
  });
  ASSERT_TRUE(frame_->OnCommand(kCmdEditComment));
  std::string info;
  child_->Document()->BuildFileInformationText(info);
  EXPECT_NE(info.find("Comment:   enumeration"), std::string::npos) << info;
  EXPECT_NE(ReadAll(folder_ / "a.usb").find("enumeration" + std::string(89, ' ')), std::string::npos);
}

// What Print Setup chose (here the orientation) is what File > Print prints.
TEST_F(FrameCommandsTest, PrintSetupChoicesReachThePrintedPages) {
  if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "a printer is installed: the pages would go to it";
  Open(kEnumeration);
  const QPageLayout::Orientation before = ProgramPrinter().pageLayout().orientation();
  platform::SetQtDialogHandler([](QDialog& d) {
    auto* setup = dynamic_cast<QPageSetupDialog*>(&d);
    if (!setup) return static_cast<int>(QDialog::Rejected);
    setup->printer()->setPageOrientation(QPageLayout::Landscape);
    return static_cast<int>(QDialog::Accepted);
  });
  ASSERT_TRUE(frame_->OnCommand(kPrintSetup));
  const std::string pdf = folder_ / "printed.pdf";
  platform::SetFileDialogHandler([pdf](platform::FileDialogRequest&) { return std::vector<std::string>{pdf}; });
  // The Print packets dialog takes its proposed range.
  auto range = platform::Dialog::SetModalHandler([](platform::Dialog& d) {
    d.ClickButton(platform::IDOK);
    return platform::IDCANCEL;
  });
  EXPECT_TRUE(frame_->OnCommand(57607));
  platform::Dialog::SetModalHandler(range);
  platform::SetFileDialogHandler(nullptr);
  ProgramPrinter().setPageOrientation(before);
  const std::string bytes = ReadAll(pdf);
  const std::size_t at = bytes.find("/MediaBox");
  ASSERT_NE(at, std::string::npos);
  double x0, y0, x1, y1;
  ASSERT_EQ(std::sscanf(bytes.c_str() + at, "/MediaBox [%lf %lf %lf %lf]", &x0, &y0, &x1, &y1), 4);
  EXPECT_GT(x1 - x0, y1 - y0);  // landscape
}

TEST_F(FrameCommandsTest, RecentFilesReopenTheirTraces) {
  Open(kEnumeration);
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace("SOF 1\nSOF 2\n", folder_ / "b.usb", -1, &error)) << error;
  ASSERT_TRUE(frame_->OpenDocumentFile(folder_ / "b.usb"));
  QMenu* file = Menu("&File");
  const std::vector<std::string> items = Shown(file);
  const auto first = std::find(items.begin(), items.end(), "&1 " + folder_ / "b.usb");
  ASSERT_NE(first, items.end());
  EXPECT_EQ(*(first + 1), "&2 " + folder_ / "a.usb");
  // The second entry brings its open trace forward; once closed, reopens it.
  ASSERT_TRUE(frame_->OnCommand(kCmdRecentFileFirst + 1));
  EXPECT_EQ(frame_->ActiveChild()->Document()->GetPathName(), folder_ / "a.usb");
  EXPECT_EQ(frame_->MdiArea()->subWindowList().size(), 2);
  ASSERT_TRUE(frame_->OnCommand(kClose));
  ASSERT_TRUE(frame_->OnCommand(kClose));
  QApplication::processEvents();
  Shown(file);
  ASSERT_TRUE(frame_->OnCommand(kCmdRecentFileFirst + 1));
  ASSERT_NE(frame_->ActiveChild(), nullptr);
  EXPECT_EQ(frame_->ActiveChild()->Document()->GetPathName(), folder_ / "a.usb");
  // A trace that is gone leaves the list.
  std::filesystem::remove(folder_ / "b.usb");
  Shown(file);
  frame_->OnCommand(kCmdRecentFileFirst + 1);
  EXPECT_EQ(frame_->RecentFiles(), std::vector<std::string>{folder_ / "a.usb"}) << ::testing::PrintToString(boxes_.Texts());
  // The list lasts from one run to the next.
  EXPECT_EQ(platform::Profile::User().GetString("Recent File List", "File1"), folder_ / "a.usb");
  EXPECT_EQ(platform::Profile::User().GetString("Recent File List", "File2"), "");
}

}  // namespace

// The SETUP packet's PID cell offers the request decoders; its "Decode"
// item opens the "USB Request" window on that request, in front.
TEST_F(FrameCommandsTest, TheSetupCellOpensTheUsbRequestWindow) {
  Open(kEnumeration);
  view_->GoToPacket(1, true);
  CPacketViewLine* row = FirstRow();
  ASSERT_NE(row, nullptr);
  const CViewCell* pid = nullptr;
  std::string seen;
  for (const auto& cell : row->Cells()) {
    seen += cell->Caption() + "=" + cell->Value() + "; ";
    if (cell->Caption() == "SETUP") pid = cell.get();
  }
  ASSERT_NE(pid, nullptr) << seen;
  const platform::Rect r = pid->CaptionRect();
  const platform::Point at{r.left + 1 - view_->HorizontalPosition(), r.top + 1};
  ASSERT_TRUE(view_->HitAt(at));
  int decode = 0;
  std::vector<std::string> texts;
  for (const MenuItem& item : view_->HitMenu()) {
    texts.push_back(item.text);
    if (item.text == "&Decode Standard Request") decode = item.command;
  }
  ASSERT_EQ(decode, 2500) << ::testing::PrintToString(texts);
  view_->cellCommand(decode);
  view_->ClearHit();
  QWidget* window = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle().startsWith("Standard Request")) window = w;
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle().toStdString(), "Standard Request (packet #1)");
}

// A cell's menu and its command act on the row that was hit, whatever moved
// the rows meanwhile: the hit row stays until the hit is cleared. The SETUP
// cell's menu reads the decoding definitions the first time, and their
// progress window lets the view take an update of the document that was
// waiting, which builds the rows anew; a key that scrolls the view takes
// the hit row out of the window.
TEST_F(FrameCommandsTest, TheHitRowStaysUntilTheHitIsCleared) {
  Open(kEnumeration);
  const struct {
    const char* what;
    std::function<void()> moveRows;
  } cases[] = {
      {"an update taken while the definitions are read",
       [this] {
         // The view takes the document's updates every 50 ms: once that
         // time has passed, the update is due in the first nested loop.
         child_->Document()->UpdateAllViews(kHintDisplayRecomputed);
         QThread::msleep(120);
       }},
      {"a row scrolled", [this] { QTest::keyClick(view_, Qt::Key_Down); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    view_->GoToPacket(1, true);
    CPacketViewLine* row = FirstRow();
    ASSERT_NE(row, nullptr);
    const CViewCell* pid = nullptr;
    for (const auto& cell : row->Cells())
      if (cell->Caption() == "SETUP") pid = cell.get();
    ASSERT_NE(pid, nullptr);
    const platform::Rect r = pid->CaptionRect();
    ASSERT_TRUE(view_->HitAt({r.left + 1 - view_->HorizontalPosition(), r.top + 1}));
    c.moveRows();
    std::vector<std::string> texts;
    int decode = 0;
    for (const MenuItem& item : view_->HitMenu()) {
      texts.push_back(item.text);
      if (item.text == "&Decode Standard Request") decode = item.command;
    }
    for (const auto& line : view_->Lines()) ASSERT_NE(line.get(), row) << "the hit row is still in the window";
    EXPECT_EQ(texts, (std::vector<std::string>{"USB Device Request", "", "&Decode Standard Request", "",
                                               "&Search for the next SETUP Packet Identifier", "Ex&port Data"}));
    EXPECT_EQ(view_->HitLine(), row);
    EXPECT_EQ(view_->SearchStart(), 1);
    view_->cellCommand(decode);
    EXPECT_EQ(view_->HitLine(), nullptr);
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle().startsWith("Standard Request")) window = w;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle().toStdString(), "Standard Request (packet #1)");
    window->close();
  }
}
