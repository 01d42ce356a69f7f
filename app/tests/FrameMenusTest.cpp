// The main frame's state-dependent menus: view-level algebra and the level
// buttons, the markers of the active trace, the card-bus menus, the
// customisation with user toolbars kept with the layout, and the timing
// reports of the GetNextDun dialog.
#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include "app/CCustomizeDlg.h"
#include "app/CMainFrame_p.h"
#include "app/CTraPoolTestDlg.h"
#include "app/CUsbAnalyzerApp.h"
#include "app/CUsbMainFrame.h"
#include "app/MainFrameMenus.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "controls/CButtonBlinker.h"
#include "controls/ToolbarImages.h"
#include "device/CUsbAnalyzerBoard.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CommandIds.h"
#include "platform/core/MessageBox.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CViewSettings.h"
#include "traceview/CChildFrame.h"

namespace {

// Packet 0, transaction 1 from packets, split transaction 2 from
// transactions, transfer 3 from transactions and split transactions.
CLevelDescriptor UsbLevels() {
  // Level 3 draws on level 2 and level 2 on level 1, so a toggle tested with this descriptor has
  // to follow the sources through several steps, not just the direct ones. Level 0 is given no
  // sources and serves as the base.
  CLevelDescriptor d;
  d.SetLevelSources(1, LevelMask::OfLevel(0));
  d.SetLevelSources(2, LevelMask::OfLevel(1));
  d.SetLevelSources(3, LevelMask::OfLevel(1) | LevelMask::OfLevel(2));
  return d;
}

// A mask has one bit per level, bit n for level n, so 0xF stands for levels 0 to 3. Showing a
// level adds its sources down to the base; hiding one takes away whatever is derived from it.
TEST(ViewLevels, ShowWithSourcesHideWithDerived) {
  const CLevelDescriptor d = UsbLevels();
  struct Case {
    std::uint32_t visible;
    int level;
    std::uint32_t expected;
  };
  // Traced for {0x1, 3}: level 3 needs 1 and 2, level 2 needs 1, and level 1 needs 0, which gives
  // bits 0 to 3, or 0xF. For {0xF, 1} level 1 goes, then 2 and 3 lose a source and go as well,
  // leaving 0x1.
  const Case cases[] = {
      {0x1, 3, 0xF},  // the transfer level comes with 1, 2 and the packets beneath
      {0x1, 1, 0x3},
      {0xF, 1, 0x1},  // hiding transactions hides what is built from them
      {0x1, 0, 0x1},  // the only visible base level stays
      {0x3, 0, 0x1},  // hiding packets would leave no base level: they stay, transactions go
      {0x3, 30, 0x3},  // the last command of the range names no level: nothing changes
  };
  for (const Case& c : cases) {
    // The mask is streamed as a plain integer, so a failing case names it in decimal: 0xF appears
    // as 15.
    EXPECT_EQ(ToggleViewLevel(d, c.visible, c.level), c.expected) << c.visible << " " << c.level;
  }
}

TEST(GoToItem, TextByTheTrace) {
  EXPECT_EQ(GoToItemText(false), "Go to &Packet/Transaction/Transfer...");
  EXPECT_EQ(GoToItemText(true), "Go to Segment/&Packet...");
}

using TestApp = apptest::TestAnalyzerApp;

// A separator becomes "-" and keeps its place, so an index into this list is also the index into
// menu->actions(). The tests rely on that when they look up an entry's command after checking its
// text. The "&" of a mnemonic stays in the text and has to be part of what is expected.
std::vector<std::string> Texts(QMenu* menu) {
  std::vector<std::string> out;
  for (QAction* a : menu->actions()) out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  return out;
}

// The title must match exactly, with its "&". The parameter is a plain QWidget because both a menu
// bar and a menu carry actions, so the same helper finds a submenu such as Export inside File. The
// result is null when no title matches, and also when the matching action has no submenu.
QMenu* MenuNamed(QWidget* bar, const char* title) {
  for (QAction* a : bar->actions()) {
    if (a->text() == title) return a->menu();
  }
  return nullptr;
}

class FrameMenusTest : public apptest::ProgramSettingsTest {};

TEST_F(FrameMenusTest, TwentyFiveMarkersShowTheFirstTwentyAndAllMarkers) {
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  ASSERT_NE(frame->MarkerMenu(), nullptr);
  FillMarkerMenu(frame->MarkerMenu(), nullptr, *frame);
  EXPECT_TRUE(frame->MarkerMenu()->isEmpty());  // no trace: nothing

  std::string text;
  // Thirty packets leave room for the 25 markers below to stand on different packets, at handles 0
  // to 24.
  for (int i = 0; i < 30; ++i) text += "SOF " + std::to_string(i + 1) + "\n";
  auto* document = dynamic_cast<CAnalyzerDoc*>(app.OpenDocumentFile(apptest::MakeTrace("markers.usb", text)));
  ASSERT_NE(document, nullptr);
  FillMarkerMenu(frame->MarkerMenu(), document, *frame);
  // An open trace without markers is a different case from no trace at all: the menu then holds
  // one disabled line instead of being empty.
  EXPECT_EQ(Texts(frame->MarkerMenu()), (std::vector<std::string>{"No markers"}));
  EXPECT_FALSE(frame->MarkerMenu()->actions()[0]->isEnabled());

  // Handles count from 0 and marker names from 1, so "Marker #20" sits on handle 19 and is the
  // last one the menu lists.
  for (int i = 0; i < 25; ++i) document->AddMarker(MakeItemId(0, i), "Marker #" + std::to_string(i + 1), 0);
  FillMarkerMenu(frame->MarkerMenu(), document, *frame);
  const std::vector<std::string> items = Texts(frame->MarkerMenu());
  // 20 markers, one separator and "All Markers..." make 22 entries; markers 21 to 25 are reachable
  // only through the last one.
  ASSERT_EQ(items.size(), 22u);
  EXPECT_EQ(items[0], document->GetItemName(MakeItemId(0, 0)) + " (Marker #1)");
  EXPECT_EQ(items[19], document->GetItemName(MakeItemId(0, 19)) + " (Marker #20)");
  EXPECT_EQ(items[20], "-");
  EXPECT_EQ(items[21], "&All Markers...");
  // The go-to commands follow the position in the menu: entry 19 carries the first go-to command
  // plus 19. The separator at index 20 stands outside that numbering, and entry 21 has a command
  // of its own.
  EXPECT_EQ(platform::FrameWnd::CommandIdOf(frame->MarkerMenu()->actions()[19]), kCmdFirstGoToMarker + 19);
  EXPECT_EQ(platform::FrameWnd::CommandIdOf(frame->MarkerMenu()->actions()[21]), kCmdAllMarkers);
}

TEST_F(FrameMenusTest, CardBusRecordMenuHasManualTriggerAfterUploadAgain) {
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  // The menus the frame already built are changed in place, so the menus are looked up and their
  // texts read only after this call.
  ApplyCardBusMenus(frame->menuBar(), *frame);
  const std::vector<std::string> record = Texts(MenuNamed(frame->menuBar(), "&Record"));
  const auto upload = std::find(record.begin(), record.end(), "&Upload Again...");
  ASSERT_NE(upload, record.end());
  // Both entries after "Upload Again" must exist before they are dereferenced, hence an assertion
  // that ends the test rather than an expectation that lets it go on.
  ASSERT_LT(upload + 2, record.end());
  EXPECT_EQ(*(upload + 1), "-");
  EXPECT_EQ(*(upload + 2), "&Manual Trigger");
  EXPECT_EQ(std::count(record.begin(), record.end(), "Setup &Analyzer..."), 0);
  EXPECT_NE(record.back(), "-");  // its separator went with it
  const std::vector<std::string> file = Texts(MenuNamed(frame->menuBar(), "&File"));
  EXPECT_EQ(std::count(file.begin(), file.end(), "Mer&ge Trace Files..."), 0);
  EXPECT_EQ(std::count(file.begin(), file.end(), "&Import..."), 0);  // the item after it
}

// File > New .utg is there only while the unit's board can generate (board
// kind 2), as the File menu finds it each time it opens.
TEST_F(FrameMenusTest, NewScriptItemFollowsTheBoardAsTheFileMenuOpens) {
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  CUsbAnalyzerBoard* board = GetAnalyzerBoard();
  ASSERT_NE(board, nullptr);
  QMenu* file = MenuNamed(frame->menuBar(), "&File");
  ASSERT_NE(file, nullptr);
  // The item is found by its command and not by its text, so the text and the shortcut can be
  // checked separately afterwards.
  QAction* item = nullptr;
  for (QAction* a : file->actions())
    if (platform::FrameWnd::CommandIdOf(a) == kCmdFileNew) item = a;
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text().toStdString(), "&New .utg file...");
  EXPECT_EQ(item->shortcut(), QKeySequence("Ctrl+N"));
  // The kind is put back at the end because the loop changes the board that GetAnalyzerBoard()
  // hands out. The loop uses expectations only, so a failed check in it does not skip the
  // restoring line.
  const int kind = board->GetBoardKind();
  // Kind 2 stands at both ends of the list: the last pass proves that an item hidden for kinds 1
  // and 3 comes back, not only that it can be hidden.
  for (int now : {2, 1, 3, 2}) {
    board->SetBoardKind(now);
    // Emitting the signal runs what the frame does when the menu opens, without putting a popup on
    // the screen that would wait for input.
    emit file->aboutToShow();
    EXPECT_EQ(item->isVisible(), now == 2) << now;
  }
  board->SetBoardKind(kind);
}

// The program of a card-bus product type: its device reports board kind 3
// or 4.
class CardBusApp : public apptest::TestAnalyzerApp {
 public:
  // The product type is fixed at construction, so it is set by the time this class's SetUpEdition
  // can run: a virtual call made from a base constructor would not reach the override.
  explicit CardBusApp(int productType) : productType(productType) {}
  const int productType;

 protected:
  void SetUpEdition() override { SetUpProduct(productType); }
};

TEST_F(FrameMenusTest, CardBusStandardBarHasManualTriggerRightAfterStop) {
  // Each pass builds a program of its own, and it is destroyed at the end of the pass, also when
  // the pass leaves through continue. Type 2 is the counter-example: its bar has Stop but no
  // Manual Trigger.
  for (int productType : {3, 4, 2}) {
    CardBusApp app(productType);
    ASSERT_TRUE(app.InitInstance()) << productType;
    CUsbMainFrame* frame = app.Frame();
    const CUsbAnalyzerBoard* board = GetAnalyzerBoard();
    ASSERT_NE(board, nullptr);
    auto* bar = frame->findChild<CommandToolBar*>(QString("ToolBar-%1").arg(CMainFrame::kStandardToolBarId));
    ASSERT_NE(bar, nullptr);
    const int stop = bar->CommandToIndex(kCmdRecordStop);
    // The position of Stop is verified first, because stop + 1 says "right after Stop" only when
    // Stop is on the bar.
    ASSERT_GE(stop, 0);
    if (productType == 2) {
      EXPECT_EQ(board->GetBoardKind(), 2);
      EXPECT_FALSE(bar->HasButton(kCmdManualTrigger));
      continue;
    }
    EXPECT_EQ(board->GetBoardKind(), productType);
    EXPECT_EQ(bar->CommandToIndex(kCmdManualTrigger), stop + 1) << productType;
  }
}

TEST_F(FrameMenusTest, LevelButtonsBlinkThroughTheBlinker) {
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  // The blinker files its entries under the image index, not under the command, so the command's
  // image has to be looked up before Find can be asked for it.
  const int image = ToolbarImages::Kit().GetCommandImage(2701);
  ASSERT_GE(image, 0);
  frame->RefreshLevelButton(2701, 0x3, 0x2, nullptr);
  ASSERT_NE(frame->LevelButtonBlinker()->Find(image), nullptr);
  EXPECT_EQ(frame->LevelButtonBlinker()->Find(image)->blinkState, 1);
  // Only the third argument differs from the call before, 0x0 instead of 0x2. The entry remains in
  // the blinker and its blink state falls from 1 to 0, without the button turning grey.
  frame->RefreshLevelButton(2701, 0x3, 0x0, nullptr);
  EXPECT_EQ(frame->LevelButtonBlinker()->Find(image)->blinkState, 0);
  EXPECT_FALSE(frame->LevelButtonBlinker()->Find(image)->grey);
}

// The first program lives in an inner block so that it is gone before the second one starts;
// whatever the second shows must therefore come from the stored layout and not from objects still
// in memory.
TEST_F(FrameMenusTest, CustomisedButtonsAndUserToolbarsComeBack) {
  {
    TestApp app;
    ASSERT_TRUE(app.InitInstance());
    CUsbMainFrame* frame = app.Frame();
    CCustomizeDlg dialog(frame);
    dialog.OnInitDialog();
    std::vector<std::string> names;
    for (const auto& c : dialog.Categories()) names.push_back(c.name);
    EXPECT_NE(std::find(names.begin(), names.end(), "File"), names.end());
    EXPECT_EQ(dialog.CommandText(9001), "Display Options...");
    CommandToolBar* standard = frame->FindToolBar(CMainFrame::kStandardToolBarId);
    EXPECT_TRUE(dialog.AddToToolbar(standard, 9001));
    EXPECT_FALSE(dialog.AddToToolbar(standard, 9001));  // once per bar
    EXPECT_TRUE(dialog.RemoveFromToolbar(standard, 57601));
    CommandToolBar* mine = dialog.NewToolbar("Mine");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->ControlId(), kCmdFirstUserToolBar);
    EXPECT_TRUE(dialog.AddToToolbar(mine, 9000));
    // Together with "Mine" these nine reach the limit of ten, so the next request returns null.
    for (int i = 1; i < 10; ++i) EXPECT_NE(dialog.NewToolbar("More " + std::to_string(i)), nullptr);
    EXPECT_EQ(dialog.NewToolbar("Eleventh"), nullptr);  // ten at most
    // Deleting from the back nine times removes the "More" bars and leaves "Mine". It has to
    // happen before the save, since the second program expects exactly one user toolbar.
    for (int i = 1; i < 10; ++i) EXPECT_TRUE(dialog.DeleteToolbar(frame->UserToolbars().back()));
    frame->SaveWorkspace();
  }
  TestApp again;
  ASSERT_TRUE(again.InitInstance());
  CUsbMainFrame* frame = again.Frame();
  ASSERT_EQ(frame->UserToolbars().size(), 1u);
  EXPECT_EQ(frame->UserToolbars()[0]->windowTitle().toStdString(), "Mine");
  EXPECT_TRUE(frame->UserToolbars()[0]->HasButton(9000));
  CommandToolBar* standard = frame->FindToolBar(CMainFrame::kStandardToolBarId);
  EXPECT_TRUE(standard->HasButton(9001));
  EXPECT_FALSE(standard->HasButton(57601));
  // The toolbar list names the user toolbar.
  QMenu list;
  // The menu is filled from the restored frame, so it shows that a user toolbar brought back from
  // the layout is listed like one just made. "Customize..." must stay the last entry behind it.
  frame->FillToolbarMenu(&list);
  const std::vector<std::string> texts = Texts(&list);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Mine"), texts.end());
  EXPECT_EQ(texts.back(), "Customize...");
}

// A button added through Customize for a command that no menu carries
// ("Test GetNextDun", offered under File with the Debug setting) keeps its
// name when the program closes and starts again.
TEST_F(FrameMenusTest, AButtonOfACommandNoMenuCarriesKeepsItsNameAfterARestart) {
  // The setting is written before either program starts, because the dialog offers the command
  // under File only with it.
  platform::Profile::User().WriteInt("Misc", "Debug", 1);
  // The button's tool tip stands for its name. A missing button yields the words "no button", so a
  // failure tells a lost button from one that lost its name, and no null pointer is followed.
  const auto tipOf227 = [](CUsbMainFrame* frame) {
    QAction* button = frame->FindToolBar(CMainFrame::kStandardToolBarId)->ButtonAction(kCmdRecordStoreTest);
    return button != nullptr ? button->toolTip().toStdString() : std::string("no button");
  };
  {
    TestApp app;
    ASSERT_TRUE(app.InitInstance());
    CUsbMainFrame* frame = app.Frame();
    frame->show();
    // The command returns while the dialog is still open, so the dialog can be found among the
    // frame's children and worked with real clicks.
    ASSERT_TRUE(frame->OnCommand(kCmdCustomizeToolBars));
    CCustomizeDlg* dialog = frame->findChild<CCustomizeDlg*>();
    ASSERT_NE(dialog, nullptr);
    // File, then its command, clicked; the Standard bar (the first one)
    // chosen; Add clicked.
    const auto click = [](QListWidget* list, const QString& text) {
      const QList<QListWidgetItem*> rows = list->findItems(text, Qt::MatchExactly);
      // An assertion in a lambda leaves only the lambda: a missing row is reported, and the test
      // goes on with its next statement.
      ASSERT_FALSE(rows.isEmpty()) << text.toStdString();
      // An item view receives its mouse input through the viewport, and visualItemRect is in
      // viewport coordinates, so the click goes there and not to the list widget itself.
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(rows.first()).center());
    };
    click(dialog->Item<QListWidget>(CCustomizeDlg::kCategories), "File");
    click(dialog->Item<QListWidget>(CCustomizeDlg::kCommands), "Test GetNextDun");
    ASSERT_EQ(dialog->Item<QComboBox>(CCustomizeDlg::kToolbars)->currentText(), "Standard");
    QTest::mouseClick(dialog->Item<QPushButton>(CCustomizeDlg::kAdd), Qt::LeftButton);
    EXPECT_EQ(tipOf227(frame), "Test GetNextDun");
    dialog->close();
    // No explicit save is made here, unlike in the test before: closing the main frame has to
    // store the button by itself, as it does when a user leaves the program.
    EXPECT_TRUE(frame->close());
  }
  TestApp again;
  ASSERT_TRUE(again.InitInstance());
  EXPECT_EQ(tipOf227(again.Frame()), "Test GetNextDun");
}

// The Customize lists show every name whole, whichever category shows.
TEST_F(FrameMenusTest, CustomizeListsShowTheNamesWhole) {
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  CCustomizeDlg dialog(app.Frame());
  dialog.OnInitDialog();
  // The dialog is shown so that its lists have their laid-out widths before they are measured.
  dialog.show();
  auto* categories = dialog.Item<QListWidget>(CCustomizeDlg::kCategories);
  auto* commands = dialog.Item<QListWidget>(CCustomizeDlg::kCommands);
  // Beside the scroll bar, with a few pixels of margin.
  auto fitsIn = [](QListWidget* list, const std::string& text) {
    const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    // With a list 200 pixels wide, a frame of 1 and a scroll bar of 16, the room is 200 - 2 - 16 =
    // 182, so a text may take up to 176 pixels besides its margin of 6.
    const int room = list->width() - 2 * list->frameWidth() - scrollBar;
    return list->fontMetrics().horizontalAdvance(QString::fromStdString(text)) + 6 <= room;
  };
  // Texts are measured with the list's font instead of being read from its rows, so the commands
  // of every category can be checked without selecting the category first.
  for (std::size_t c = 0; c < dialog.Categories().size(); ++c) {
    EXPECT_TRUE(fitsIn(categories, dialog.Categories()[c].name)) << dialog.Categories()[c].name;
    for (const auto& command : dialog.Categories()[c].commands)
      EXPECT_TRUE(fitsIn(commands, command.text)) << command.text;
  }
}

TEST(TimingDialog, WalkCountsAndReports) {
  // A walk over handles 0..9 of level 0; 10 ends it.
  const dunwalk::Step next = [](LevelItemId i) { return i + 1 < 10 ? i + 1 : kNoItem; };
  // The count is the number of steps made. From 3 to 3 the end is already reached, yet one step is
  // counted.
  EXPECT_EQ(dunwalk::CountUnits(next, 3, 3), 1);  // the first call is always made
  EXPECT_EQ(dunwalk::CountUnits(next, 0, 5), 5);
  // The end 100 is never met, so the walk stops when the step from 9 returns kNoItem: ten steps,
  // from 0 to 9. From 0 to 5 it stops earlier, after the steps from 0 to 4.
  EXPECT_EQ(dunwalk::CountUnits(next, 0, 100), 10);
  const dunwalk::Comparison same = dunwalk::Compare(next, next, 0, 100, nullptr, false);
  EXPECT_TRUE(same.identical);
  EXPECT_EQ(dunwalk::ComparisonReport(4, same),
            "Elapsed 4 ms\r\nDisplay units visited: 10\r\nThe results are identical");
  std::vector<std::string> questions;
  // This walk agrees with the plain one until item 4, where it answers item 7 of level 1 instead
  // of item 5 of level 0.
  const dunwalk::Step skewed = [](LevelItemId i) { return i == 4 ? MakeItemId(1, 7) : (i + 1 < 10 ? i + 1 : kNoItem); };
  const dunwalk::Comparison differ = dunwalk::Compare(
      next, skewed, 0, 100,
      [&](LevelItemId a, LevelItemId b, LevelItemId p) { questions.push_back(dunwalk::DifferenceQuestion(a, b, p)); },
      true);
  EXPECT_FALSE(differ.identical);
  ASSERT_EQ(questions.size(), 1u);
  // Items are written as level and handle: "0 5" from the plain walk, "1 7" from the skewed one,
  // and "0 4" as the item both stepped from.
  EXPECT_EQ(questions[0], "dun: 0 5\r\ndun ex: 1 7\r\ndun prev: 0 4\r\nDo you want to debug?");
  // The steps from 0 to 3 agree and the step from 4 differs, which makes 5 units. A differing
  // comparison has no line about identical results.
  EXPECT_EQ(dunwalk::ComparisonReport(1, differ), "Elapsed 1 ms\r\nDisplay units visited: 5");
  EXPECT_EQ(dunwalk::TimingReport("GetNextDunEx", 12, 10), "GetNextDunEx\r\nElapsed 12 ms\r\nDisplay units visited: 10");
}

TEST(TimingDialog, WithoutAStoreTheStoreTestsVisitNothing) {
  std::vector<std::string> shown;
  // The handler collects the box texts and answers at once, so no real message box holds up the
  // test; the previous handler is kept to be put back at the end.
  auto old = platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest& r) {
    shown.push_back(r.text);
    return platform::IDOK;
  });
  CTraPoolTestDlg dialog(nullptr, nullptr, nullptr);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "GetNextDun vs. GetNextDunEx");
  dialog.OnInitDialog();
  dialog.ClickButton(CTraPoolTestDlg::kStoreDun);
  ASSERT_EQ(shown.size(), 1u);
  // A search that may match only at position 0 tests for a prefix. The elapsed time varies from
  // run to run, so the text is checked around it and not as a whole.
  EXPECT_EQ(shown[0].rfind("GetNextDun\r\nElapsed ", 0), 0u);
  EXPECT_NE(shown[0].find("Display units visited: 0"), std::string::npos);
  platform::SetMessageBoxHandler(old);
}

}  // namespace

TEST_F(FrameMenusTest, ExportSubmenuAndGenerationCommandsWithoutAGeneratorDocument) {
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  QMenu* file = MenuNamed(frame->menuBar(), "&File");
  ASSERT_NE(file, nullptr);
  QMenu* exportMenu = MenuNamed(file, "Expor&t");
  ASSERT_NE(exportMenu, nullptr);
  EXPECT_EQ(Texts(exportMenu), (std::vector<std::string>{
                                   "Packets to &Host Traffic Generator Text File (.utg)...",
                                   "Packets to Device Emulation Traffic &Generator Text File (.utg)...",
                                   "&Packets to Text (Packet View Format)...",
                                   "Packets to .CS&V (Comma Separated Values for Excel, etc)...",
                                   "&Data..."}));
  EXPECT_EQ(platform::FrameWnd::CommandIdOf(exportMenu->actions()[0]), kCmdExportHostUtg);
  EXPECT_EQ(platform::FrameWnd::CommandIdOf(exportMenu->actions()[4]), kCmdExportData);
  EXPECT_EQ(platform::FrameWnd::CommandIdOf(exportMenu->actions()[1]), kCmdExportDeviceUtg);

  // With a trace open the trace view offers the exports; the generation
  // commands wait for a generator document.
  ASSERT_NE(app.OpenDocumentFile(apptest::MakeTrace("t.usb", "SOF 1\nSOF 2\n")), nullptr);
  EXPECT_TRUE(frame->QueryCommandState(kCmdExportHostUtg).enabled);
  EXPECT_TRUE(frame->QueryCommandState(kCmdExportPacketsText).enabled);
  EXPECT_TRUE(frame->QueryCommandState(kCmdExportPacketsCsv).enabled);
  // Both commands are queried without a generator document: their text reads "&Stop" even though
  // they are disabled.
  for (std::uint32_t id : {kCmdGenerateStartStop, kCmdGenerateStart}) {
    const platform::CmdUI ui = frame->QueryCommandState(id);
    EXPECT_FALSE(ui.enabled) << id;
    EXPECT_EQ(ui.text, "&Stop") << id;
  }
  for (std::uint32_t id : {kCmdGenerateRepeat, kCmdFrameAwareMode, kCmdBitstreamMode, kCmdCheckSyntax})
    EXPECT_FALSE(frame->QueryCommandState(id).enabled) << id;
}

namespace {

// Command 227 on a trace with its transactions and transfers shown: both
// portability tests walk the same units with the plain and the fast walk.
TEST_F(FrameMenusTest, TimingDialogOnADecodedTraceFindsBothWalksAlike) {
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  // The packets form a control transfer on endpoint 0 (SETUP, IN, OUT) and two IN attempts on
  // endpoint 1, the first answered with NAK, so the walks meet items on several levels and not
  // packets alone.
  const std::string text =
      "SOF 1\nSETUP 1 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nIN 1 0\nDATA1 12 01 00 02 00 00 00 40\nACK\n"
      "OUT 1 0\nDATA1\nACK\nSOF 2\nIN 1 1\nNAK\nIN 1 1\nDATA0 01 02\nACK\nSOF 3\n";
  ASSERT_NE(app.OpenDocumentFile(apptest::MakeTrace("timing.usb", text)), nullptr);
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(child, nullptr);
  apptest::SettleChildFrame(child);
  child->OnCommand(kCmdFirstLevel + 3);  // transfers, with the transactions beneath
  apptest::SettleChildFrame(child);
  ASSERT_TRUE(child->GetViewSettings()->GetViewLevels().Has(3));

  std::vector<std::string> reports;
  // Boxes are answered with No, so a question about a difference would be recorded and declined.
  // Three reports in all then also mean that no such question came up.
  auto oldBoxes = platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest& r) {
    reports.push_back(r.text);
    return platform::IDNO;
  });
  std::string caption;
  // The handler stands in for the user while the dialog is modal, so it must be installed before
  // the command is sent. The order of the clicks fixes the order of the reports: the two
  // comparisons at 0 and 1, the timing at 2.
  auto oldModal = platform::Dialog::SetModalHandler([&](platform::Dialog& dialog) {
    caption = dialog.windowTitle().toStdString();
    dialog.ClickButton(CTraPoolTestDlg::kStorePortability);
    dialog.ClickButton(CTraPoolTestDlg::kModelPortability);
    dialog.ClickButton(CTraPoolTestDlg::kStoreDun);
    return platform::IDCANCEL;
  });
  frame->OnCommand(kCmdRecordStoreTest);
  platform::Dialog::SetModalHandler(oldModal);
  platform::SetMessageBoxHandler(oldBoxes);

  EXPECT_EQ(caption, "GetNextDun vs. GetNextDunEx");
  ASSERT_EQ(reports.size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_EQ(reports[i].rfind("Elapsed ", 0), 0u) << reports[i];
    EXPECT_NE(reports[i].find("\r\nThe results are identical"), std::string::npos) << reports[i];
  }
  EXPECT_EQ(reports[2].rfind("GetNextDun\r\nElapsed ", 0), 0u) << reports[2];
}

// A From that is no integer, typed and then a test button clicked: the user
// is told, and no test runs on the From and To read before; typed anew,
// the test walks the typed range (From equal to To visits one unit).
TEST_F(FrameMenusTest, TimingDialogRunsNoTestOnValuesTheUserDidNotEnter) {
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  ASSERT_NE(app.OpenDocumentFile(apptest::MakeTrace("typed.usb", "SOF 1\nSOF 2\nSOF 3\nSOF 4\nSOF 5\nSOF 6\n")),
            nullptr);
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(child, nullptr);
  apptest::SettleChildFrame(child);

  std::vector<std::string> shown;
  auto oldBoxes = platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest& r) {
    shown.push_back(r.text);
    return platform::IDOK;
  });
  std::vector<std::string> afterLetters, afterNumbers;
  auto oldModal = platform::Dialog::SetModalHandler([&](platform::Dialog& dialog) {
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The click gives the field the keyboard and Ctrl+A selects what it holds, so the typed text
    // replaces the old value instead of being added to it.
    auto type = [&](std::uint32_t id, const char* text) {
      QWidget* field = dialog.GetDlgItem(id);
      QTest::mouseClick(field, Qt::LeftButton);
      QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(field, text);
    };
    QWidget* run = dialog.GetDlgItem(CTraPoolTestDlg::kStoreDun);
    type(CTraPoolTestDlg::kFrom, "two");
    QTest::mouseClick(run, Qt::LeftButton);
    // The boxes are copied and cleared between the two runs, so the complaint about "two" and the
    // report for 3 to 3 are judged apart.
    afterLetters = shown;
    shown.clear();
    type(CTraPoolTestDlg::kFrom, "3");
    type(CTraPoolTestDlg::kTo, "3");
    QTest::mouseClick(run, Qt::LeftButton);
    afterNumbers = shown;
    return platform::IDCANCEL;
  });
  frame->OnCommand(kCmdRecordStoreTest);
  platform::Dialog::SetModalHandler(oldModal);
  platform::SetMessageBoxHandler(oldBoxes);

  // The whole list is compared: a timing report after the complaint would be a second entry and
  // fail here.
  EXPECT_EQ(afterLetters, std::vector<std::string>{"Please enter an integer."});
  ASSERT_EQ(afterNumbers.size(), 1u);
  EXPECT_EQ(afterNumbers[0].rfind("GetNextDun\r\nElapsed ", 0), 0u) << afterNumbers[0];
  EXPECT_NE(afterNumbers[0].find("\r\nDisplay units visited: 1"), std::string::npos) << afterNumbers[0];
}

}  // namespace
