// The levels "Find..." dialog and its tree: check marks following the
// pages up the tree, remembered names, list height, the direction page's
// rules, the packets page's "Frames" rule, and the refusal without a level.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>

#include "platform/core/MessageBox.h"
#include "search/CUsbSearchOptions.h"
#include "search/CUsbSearchableThings.h"
#include "search/dialogs/CFindDlg.h"
#include "search/dialogs/CUsbFindDlg.h"
#include "search/dialogs/CUsbSearchPages.h"

namespace {

// Fills every list and mask, so that no page starts without entries for lack of contents. The one
// device word is 5 + 256 + 24576 = 24837: address 5, endpoint 1, direction 3. The hub word is hub
// 3, port 2.
SearchTraceContents Contents() {
  SearchTraceContents c;
  c.pidMask = 0xFFFF;
  c.busConditions = 0xFFFFFFFFu;
  c.errorTypes = 0x7FFF;
  c.dataLengths = {0, 8, 64};
  c.transferLengths = {18};
  c.devices = {5u | 1u << 8 | 3u << 13};
  c.hubPorts = {3u | 2u << 8};
  return c;
}

// A Find dialog with n levels named "Packets", "Transactions", ... whose
// pages are USB level pages (the first four) or empty level pages.
struct FindFixture {
  // The dialog keeps working on options, which is declared before it and so is already built here.
  // Levels from 4 up reuse the four page kinds: level 5 gets the page of level 1 under the name
  // "Level 5".
  explicit FindFixture(int levels = 4) : dialog(nullptr, nullptr, options) {
    static const char* const kNames[] = {"Packets", "Transactions", "Split Transactions", "Transfers"};
    for (int level = 0; level < levels; ++level) {
      pages.push_back(std::make_unique<CUsbLevelSearchPage>(level % 4));
      dialog.AddItem(level < 4 ? kNames[level] : "Level " + std::to_string(level),
                     static_cast<std::uint32_t>(level) | kSearchItemEnabled, pages.back().get());
    }
    dialog.SetTraceContents(&contents);
  }
  // The unique_ptrs own the pages. Clearing the Qt parent first keeps the dialog's widget tree
  // from being a second owner when the members are destroyed.
  ~FindFixture() {
    for (auto& page : pages) page->setParent(nullptr);
  }
  CUsbSearchOptions options;
  SearchTraceContents contents = Contents();
  CFindDlg dialog;
  std::vector<std::unique_ptr<CUsbLevelSearchPage>> pages;
};


TEST(FindDlgTest, SelectingInAPageChecksItsGroupAndUncheckingClearsIt) {
  FindFixture f;
  f.dialog.OnInitDialog();
  CUsbLevelSearchPage& packets = *f.pages[0];
  // Group n of the check list stands for Page(n), so index 2 serves for both the page and its
  // check mark.
  auto* lengths = dynamic_cast<CUsbTraDatalenSearchDlg*>(packets.Page(2));
  ASSERT_NE(lengths, nullptr);
  auto* checks = qobject_cast<CEventCheckList*>(packets.GetList());
  ASSERT_NE(checks, nullptr);
  EXPECT_FALSE(checks->GetCheck(2));
  EXPECT_FALSE(f.dialog.HasSelection());

  // Selecting a length ticks "Data Lengths", and the root sees it.
  lengths->List().item(1)->setSelected(true);
  // No event loop runs here, so the selection has to reach the check list and the root within the
  // setSelected call itself.
  EXPECT_TRUE(checks->GetCheck(2));
  EXPECT_TRUE(packets.HasSelection());
  EXPECT_TRUE(f.dialog.HasSelection());

  // Unticking the group clears its page.
  checks->item(2)->setCheckState(Qt::Unchecked);
  EXPECT_TRUE(lengths->List().selectedItems().isEmpty());
  EXPECT_FALSE(f.dialog.HasSelection());

  // Ticking a group whose page is empty does not stick.
  checks->item(3)->setCheckState(Qt::Checked);
  EXPECT_FALSE(checks->GetCheck(3));
}

// Opening the dialog shows no page as a window of its own: pages appear
// only inside their owners.
TEST(FindDlgTest, OpeningShowsNoPageAsAWindow) {
  struct WindowShows : QObject {
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
      // Counts a show only when the widget is a window at that moment; a page shown inside its
      // owner is not one. The cast holds because the filter is installed on widgets only.
      if (event->type() == QEvent::Show && static_cast<QWidget*>(watched)->isWindow()) ++count;
      return false;
    }
  } shows;
  FindFixture f;
  // The filter goes on the level pages and on the group pages inside them, and before
  // OnInitDialog, since shows sent during the opening are the ones to catch.
  for (auto& level : f.pages) {
    level->installEventFilter(&shows);
    for (int i = 0; i < level->GetItemCount(); ++i) level->GetItem(i).page->installEventFilter(&shows);
  }
  f.dialog.OnInitDialog();
  EXPECT_EQ(shows.count, 0);
}

TEST(FindDlgTest, RememberedLevelNameSelectsByPrefixAndTheListHasAtLeastEightRows) {
  // "tRANS" begins both "Transactions" and "Transfers" when case is ignored, and the first match,
  // entry 1, wins. "Frames" begins no level name and the empty text names none, so both fall back
  // to entry 0.
  const struct {
    const char* text1;
    int selected;
  } cases[] = {{"tRANS", 1}, {"Split", 2}, {"Frames", 0}, {"", 0}};
  for (const auto& c : cases) {
    FindFixture f;
    f.options.Text1 = c.text1;
    f.dialog.OnInitDialog();
    EXPECT_EQ(f.dialog.GetCurrentEntry(), c.selected) << c.text1;
    EXPECT_EQ(f.dialog.GetListRows(), 8);
  }
  FindFixture nine(9);
  nine.dialog.OnInitDialog();
  // Nine levels ask for more than the minimum of eight and get ten rows.
  EXPECT_EQ(nine.dialog.GetListRows(), 10);
  // A placeholder too small for ten rows keeps the rows it holds.
  FindFixture small(9);
  // The row height comes from the dialog opened above, because this one has no filled list yet to
  // measure. The limit must be set before OnInitDialog, which sizes the list.
  small.dialog.GetDlgItem(CFindDlg::kListPlaceholder)->setMaximumHeight(5 * nine.dialog.GetList()->sizeHintForRow(0));
  small.dialog.OnInitDialog();
  EXPECT_EQ(small.dialog.GetListRows(), 5);
  // A placeholder that the template placed, four rows high: its height is
  // the limit.
  FindFixture placed(9);
  QWidget* area = placed.dialog.GetDlgItem(CFindDlg::kListPlaceholder);
  platform::LayoutHolding(area)->removeWidget(area);
  // The extra pixel leaves a remainder too small for a fifth row, so the count must round down to
  // four. The area leaves its layout first, as a layout would override the geometry set here.
  area->setGeometry(0, 0, 200, 4 * nine.dialog.GetList()->sizeHintForRow(0) + 1);
  placed.dialog.OnInitDialog();
  EXPECT_EQ(placed.dialog.GetListRows(), 4);
}

TEST(FindDlgTest, DirectionPageMovesTheOriginAndFindAllRules) {
  FindFixture f;
  f.options.Direction = 1;
  f.options.Origin = 3;  // start of the file
  f.dialog.OnInitDialog();
  CFindDirectionDlg& page = f.dialog.DirectionPage();
  using D = CFindDirectionDlg;
  // Direction 1 opens as a forward search, and a forward search cannot begin at the end of the
  // file.
  EXPECT_FALSE(page.GetDlgItem(D::kEndOfFile)->isEnabled());

  page.CheckRadioButton(D::kForward, D::kBackward, D::kBackward);
  page.ClickButton(D::kBackward);
  // Start of file was chosen, but a backward search from there would find nothing, so the origin
  // moves to the other end instead of staying on a disabled button.
  EXPECT_EQ(page.IsDlgButtonChecked(D::kEndOfFile), 1);
  EXPECT_FALSE(page.GetDlgItem(D::kStartOfFile)->isEnabled());

  page.CheckRadioButton(D::kForward, D::kBackward, D::kForward);
  page.ClickButton(D::kForward);
  EXPECT_EQ(page.IsDlgButtonChecked(D::kStartOfFile), 1);

  page.ClickButton(D::kFindAll);  // ticks it
  EXPECT_FALSE(page.GetDlgItem(D::kForward)->isEnabled());
  // Cleared by hand while "find all" is on, so that the check mark found below can only come from
  // unticking "find all".
  page.CheckDlgButton(D::kSearchInHidden, 0);
  page.ClickButton(D::kFindAll);  // unticks it
  EXPECT_EQ(page.IsDlgButtonChecked(D::kSearchInHidden), 1);
  EXPECT_TRUE(page.GetDlgItem(D::kForward)->isEnabled());
  // Unticking brings back the direction buttons, but the forward rule still holds, so end of file
  // stays disabled.
  EXPECT_FALSE(page.GetDlgItem(D::kEndOfFile)->isEnabled());
}

TEST(FindDlgTest, OkBuildsTheSelectedLevelsCriteriaAndRemembersNames) {
  FindFixture f;
  f.options.Direction = 0;
  f.options.Origin = 4;
  int result = -1;
  // The handler stands in for the user while DoModal runs. The choices are made in here because
  // they need the pages already filled by the opening.
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    f.dialog.GetList()->setCurrentRow(1);
    f.pages[1]->GetList()->setCurrentRow(2);
    auto* lengths = dynamic_cast<CUsbTraDatalenSearchDlg*>(f.pages[1]->Page(2));
    lengths->List().item(2)->setSelected(true);
    d.ClickButton(platform::IDOK);
    // The click on OK has already ended the dialog. This different value shows that DoModal
    // reports the result of OK, not that of the handler.
    return platform::IDCANCEL;
  });
  result = f.dialog.DoModal();
  platform::Dialog::SetModalHandler(previous);
  EXPECT_EQ(result, platform::IDOK);
  EXPECT_EQ(f.options.Text1, "Transactions");
  EXPECT_EQ(f.options.Text2, "Data Lengths");
  // The mask has the bit of the chosen level: row 1 gives 1 << 1 = 2. The method built by the page
  // carries the same bit.
  EXPECT_EQ(f.options.LevelMask, 2u);
  EXPECT_EQ(f.options.Direction, 0);
  EXPECT_EQ(f.options.Origin, 4);
  ASSERT_EQ(f.options.TraThings().size(), 1u);
  auto* thing = dynamic_cast<CUsbTraDatalenSearchableThing*>(f.options.TraThings().front().get());
  ASSERT_NE(thing, nullptr);
  ASSERT_EQ(thing->Methods()->Items.size(), 1u);
  EXPECT_EQ(thing->Methods()->Items[0]->DataLength, 64);
  EXPECT_EQ(thing->Methods()->Items[0]->MethodLevelMask, 2);
}

TEST(FindDlgTest, OkWithoutALevelSaysNothingToSearchForAndCancels) {
  FindFixture f;
  f.dialog.OnInitDialog();
  // Row -1 leaves the list without a current entry, the one state in which OK has no level to
  // take.
  f.dialog.GetList()->setCurrentRow(-1);
  std::vector<std::string> messages;
  auto previousBox = platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest& r) {
    messages.push_back(r.text);
    return platform::IDOK;
  });
  // Set after the opening, so it cannot influence the list. If OK stored names before checking for
  // a level, this text would be overwritten.
  f.options.Text1 = "unchanged";
  f.dialog.OnOK();
  // The handler refers to the local messages vector, so it must be replaced before the test
  // returns.
  platform::SetMessageBoxHandler(previousBox);
  EXPECT_EQ(messages, std::vector<std::string>{"Nothing to search for!"});
  EXPECT_EQ(f.options.Text1, "unchanged");
}

TEST(FindDlgTest, FramesGroupAllowsOnlyTheUnion) {
  FindFixture f;
  // Both options start on, so the page has something to give up when "Frames" is selected.
  f.options.Intersection = 1;
  f.options.Exclusion = 1;
  f.dialog.OnInitDialog();
  CUsbLevelSearchPage& packets = *f.pages[0];
  using P = CPacketsToSearchForDlg;
  EXPECT_EQ(packets.VisibleIcon(), P::kIconIntersectionExclusion);
  auto* frames = dynamic_cast<CUsbFramesSearchDlg*>(packets.Page(CUsbLevelSearchPage::kFramesGroup));
  frames->CheckRadioButton(CUsbFramesSearchDlg::kNumber, CUsbFramesSearchDlg::kNonEmpty, CUsbFramesSearchDlg::kEmpty);
  // Selecting a kind of frame ticks the "Frames" group, and that change makes the packets page
  // drop exclusion and switch from intersection to union.
  frames->ClickButton(CUsbFramesSearchDlg::kEmpty);
  EXPECT_EQ(packets.IsDlgButtonChecked(P::kExclusion), 0);
  EXPECT_FALSE(packets.GetDlgItem(P::kExclusion)->isEnabled());
  EXPECT_EQ(packets.IsDlgButtonChecked(P::kUnion), 1);
  EXPECT_FALSE(packets.GetDlgItem(P::kIntersection)->isEnabled());
  EXPECT_EQ(packets.VisibleIcon(), P::kIconUnion);
  // Clearing "Frames" enables both again.
  qobject_cast<CEventCheckList*>(packets.GetList())->item(CUsbLevelSearchPage::kFramesGroup)->setCheckState(Qt::Unchecked);
  EXPECT_TRUE(packets.GetDlgItem(P::kExclusion)->isEnabled());
  EXPECT_TRUE(packets.GetDlgItem(P::kIntersection)->isEnabled());
  // So does "Uncheck All".
  frames->ClickButton(CUsbFramesSearchDlg::kEmpty);
  // Confirms that the rule is in force again; otherwise the checks after "Uncheck All" would pass
  // without it having done anything.
  ASSERT_FALSE(packets.GetDlgItem(P::kExclusion)->isEnabled());
  packets.ClickButton(P::kUncheckAll);
  EXPECT_FALSE(qobject_cast<CEventCheckList*>(packets.GetList())->GetCheck(CUsbLevelSearchPage::kFramesGroup));
  EXPECT_TRUE(packets.GetDlgItem(P::kExclusion)->isEnabled());
  EXPECT_TRUE(packets.GetDlgItem(P::kIntersection)->isEnabled());
}

TEST(FindDlgTest, CtrlAInACustomListTogglesTheEnabledEntriesOnly) {
  CCustomListBox list(true);
  for (const char* text : {"a", "b", "c", "d"}) list.AddString(text);
  list.SetEnabled(2, false);
  auto ctrlA = [&list] {
    // sendEvent delivers the key directly and returns after it is handled, so the list needs
    // neither focus nor a visible window.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, "a");
    QCoreApplication::sendEvent(&list, &key);
  };
  list.item(0)->setSelected(true);
  ctrlA();
  // With one of three enabled entries selected, the first Ctrl+A completes the selection. The
  // second finds all three selected and clears them; disabled entry 2 does not count as missing.
  EXPECT_EQ(list.selectedItems().size(), 3);
  EXPECT_FALSE(list.item(2)->isSelected());
  ctrlA();
  EXPECT_TRUE(list.selectedItems().isEmpty());
  // Shift+click toggles the enabled entries between, and the clicked one.
  list.ClickEntry(0, false);
  list.ClickEntry(3, true);
  EXPECT_TRUE(list.item(1)->isSelected());
  EXPECT_FALSE(list.item(2)->isSelected());
  EXPECT_TRUE(list.item(3)->isSelected());
  // A direct click on a disabled entry must not select it either.
  list.ClickEntry(2, false);
  EXPECT_FALSE(list.item(2)->isSelected());
}

}  // namespace
