// The choice tree and the tree-list: field texts, digit-aware order, choices,
// column clicks to the dialog and the scroll bar's layout rules.
#include <QComboBox>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "controls/CTreeListCtrl.h"
#include "platform/ui/Dialog.h"
#include "trace/WindowMessageIds.h"

namespace {

// Held as a std::string so that expressions such as "a" + P + "b" concatenate from the first
// operand on.
const std::string P = kTreeFieldSeparator;

TEST(TreeFields, FieldsBetweenSeparators) {
  EXPECT_EQ(GetTextField("a" + P + "b", 0), "a");
  EXPECT_EQ(GetTextField("a" + P + "b", 1), "b");
  // Reading past the last field gives an empty text, not an error. Writing there creates the
  // missing fields: setting field 3 of a two-field text adds an empty field 2 and then the new
  // one, hence the doubled separator.
  EXPECT_EQ(GetTextField("a" + P + "b", 3), "");
  EXPECT_EQ(SetTextField("a" + P + "b", 3, "new"), "a" + P + "b" + P + P + "new");
  EXPECT_EQ(SetTextField("a" + P + "b" + P + "c", 1, "x"), "a" + P + "x" + P + "c");
}

TEST(TreeFields, DigitAwareCaseInsensitiveOrder) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // A plain character comparison would put "F10" before "F2", since '1' sorts before '2'; the
  // expected -1 needs the digit runs compared as the numbers 2 and 10. "abc" against "ABD" is
  // decided by c and d, with case ignored.
  const Case cases[] = {{"F2", "F10", -1}, {"F1", "F2", -1}, {"F10", "F2", 1}, {"abc", "ABD", -1},
                        {"ABC", "abc", 0}, {"F2", "G1", -1}, {"x7", "x7", 0}};
  for (const Case& c : cases) EXPECT_EQ(CompareTreeTexts(c.a, c.b), c.expected) << c.a << " " << c.b;
}

// A dialog with the tree-list over its custom control 1500; it records the
// tree's messages.
class TreeDialog : public platform::Dialog {
 public:
  TreeDialog()
      : Dialog(platform::DialogTemplate{400, "Tree", {}, {{1500, platform::ControlKind::Placeholder, "", {1, 1, 2, 2}}}}) {
    resize(400, 300);
    // The layout tests rely on this width: 300 is the scroll page they expect and the limit the
    // columns have to exceed.
    GetDlgItem(1500)->setGeometry(0, 0, 300, 200);
    // The handler captures m by value because the loop variable is gone by the time a message
    // arrives. One handler for both ids keeps the messages in the order of their arrival.
    for (std::uint32_t m : {kMsgTreeColumnClick, kMsgTreeChoiceMade}) {
      OnMessage(m, [this, m](platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
        messages.push_back({m, static_cast<int>(w), static_cast<int>(l)});
        return 0;
      });
    }
  }
  struct Message {
    std::uint32_t id;
    int w, l;
  };
  std::vector<Message> messages;
};

TEST(TreeList, NeedsItsRegisteredClass) {
  // Registration outlives a single test, so it is undone first; otherwise the refusal expected
  // below would depend on the order in which the tests run.
  UnregisterTreeListClass();  // whatever an earlier test registered
  TreeDialog dialog;
  auto* early = new CTreeListCtrl;
  EXPECT_FALSE(early->SubclassDlgItem(1500, &dialog));
  // The refused control is freed by hand. The one that attaches below is not, as the dialog then
  // returns it for id 1500.
  delete early;
  RegisterTreeListClass();
  auto* list = new CTreeListCtrl;
  EXPECT_TRUE(list->SubclassDlgItem(1500, &dialog));
  EXPECT_EQ(dialog.GetDlgItem(1500), list);
}

class TreeListTest : public ::testing::Test {
 protected:
  // The class has to be registered before SubclassDlgItem, which fails otherwise. The dialog is
  // shown because a Qt child counts as visible only while its parents are, and the drop-down test
  // asks isVisible().
  void SetUp() override {
    RegisterTreeListClass();
    list = new CTreeListCtrl;
    ASSERT_TRUE(list->SubclassDlgItem(1500, &dialog));
    tree = list->Tree();
    dialog.show();
  }
  // Each test gets a new fixture and so a new dialog, which means the recorded messages start out
  // empty.
  TreeDialog dialog;
  CTreeListCtrl* list = nullptr;
  CComboTreeCtrl* tree = nullptr;
};

TEST_F(TreeListTest, ColumnsWiderThanTheControlShowTheScrollBar) {
  tree->InsertHeaderColumn(0, "Name", 0, 250, CComboTreeCtrl::kTextColumn);
  tree->InsertHeaderColumn(1, "Shown", 2, 250, CComboTreeCtrl::kCheckColumn);
  // The two columns add up to 250 + 250 = 500, which is more than the 300 of the control, so the
  // bar has to appear with maximum 500 and page 300.
  list->RecalcLayout();
  EXPECT_FALSE(list->ScrollBar()->isHidden());
  EXPECT_TRUE(list->ScrollBar()->isEnabled());
  EXPECT_EQ(list->ScrollMax(), 500);
  EXPECT_EQ(list->ScrollPage(), 300);
  list->HScroll(7);  // to the end: the tree paints shifted left
  EXPECT_EQ(tree->HorizontalOffset(), 300 - 500 - 1);
  // At 600 the 500 of columns fit again. The resize alone has to hide the bar and take the offset
  // from -201 back to 0, without another RecalcLayout call.
  list->resize(600, 200);
  EXPECT_TRUE(list->ScrollBar()->isHidden());
  EXPECT_EQ(tree->HorizontalOffset(), 0);
  EXPECT_EQ(list->Header()->width(), 600);  // the smallest multiple of 600 above 500
}

TEST_F(TreeListTest, ChildrenSortByNumberAndThenWithoutCase) {
  tree->InsertHeaderColumn(0, "Name", 0, 200, CComboTreeCtrl::kTextColumn);
  QTreeWidgetItem* root = tree->AddItemOrChoice("Keys", nullptr, 1, false, 0);
  // The insertion order F2, F10, F1 is neither ascending nor descending, so both sorts below have
  // to move items to pass.
  for (const char* name : {"F2", "F10", "F1"}) tree->AddItemOrChoice(name, root, 1, false, 0);
  QTreeWidgetItem* other = tree->AddItemOrChoice("Words", nullptr, 1, false, 0);
  // Ordered by character codes, "ABD" would come before "abc", so this pair shows that the case is
  // ignored.
  for (const char* name : {"ABD", "abc"}) tree->AddItemOrChoice(name, other, 1, false, 0);
  auto names = [&](QTreeWidgetItem* parent) {
    std::vector<std::string> out;
    for (int i = 0; i < parent->childCount(); ++i) out.push_back(tree->GetItemField(parent->child(i), 0));
    return out;
  };
  list->SortAllLevels(0, true);
  EXPECT_EQ(names(root), (std::vector<std::string>{"F1", "F2", "F10"}));
  EXPECT_EQ(names(other), (std::vector<std::string>{"abc", "ABD"}));
  list->SortAllLevels(0, false);
  EXPECT_EQ(names(root), (std::vector<std::string>{"F10", "F2", "F1"}));
  // Checked after the descending sort on purpose: sorting the top level that way would have put
  // "Words" before "Keys".
  EXPECT_EQ(tree->topLevelItem(0), root);  // the top level keeps its order
}

TEST_F(TreeListTest, ChoicesAndTheirValues) {
  tree->InsertHeaderColumn(0, "Group", 0, 200, CComboTreeCtrl::kTextColumn);
  QTreeWidgetItem* item = tree->AddItemOrChoice("Colour", nullptr, 0, true, 0);
  EXPECT_TRUE(tree->ItemHasChoices(item));
  EXPECT_EQ(tree->AddItemOrChoice("", item, 5, false, MakeRgb(1, 2, 3)), item);  // an empty text leads nothing
  // Index -1 asks for the item's own value, still the 0 it was created with, although a choice
  // with value 5 is already stored at index 0.
  EXPECT_EQ(tree->GetItemChoice(item, -1), 0);
  tree->AddItemOrChoice("Red", item, 7, false, MakeRgb(255, 0, 0));
  EXPECT_EQ(tree->GetItemChoice(item, -1), 7);  // the first named choice gives the item its value
  EXPECT_EQ(tree->GetItemChoice(item, 0), 5);
  // The cast gives null when the item's data is not of the choice kind, so the assertion has to
  // stop the test before data is used.
  auto* data = dynamic_cast<CChoiceTreeItemData*>(CComboTreeCtrl::DataOf(item));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->referenceChoice, 1);
  EXPECT_EQ(tree->SetItemColor(item, MakeRgb(255, 0, 0), false), 1);
  EXPECT_EQ(data->choices[1].displayColor, MakeRgb(255, 0, 0));
  // A choice text is cut to 32 characters, and adding a choice leaves the cached widths marked as
  // stale.
  tree->AddItemOrChoice(std::string(40, 'x'), item, 9, false, 0);
  EXPECT_EQ(data->choices[2].text.size(), 32u);
  EXPECT_TRUE(data->widthsStale);
}

TEST_F(TreeListTest, ClicksReportTheColumnAndTheCheckBox) {
  // The columns cover x from 0 to 99, 100 to 139 and 140 to 147; the click positions below are
  // chosen from these ranges.
  tree->InsertHeaderColumn(0, "Name", 0, 100, CComboTreeCtrl::kTextColumn);
  tree->InsertHeaderColumn(1, "Shown", 2, 40, CComboTreeCtrl::kCheckColumn);
  tree->InsertHeaderColumn(2, "Narrow", 2, 8, CComboTreeCtrl::kCheckColumn);
  QTreeWidgetItem* item = tree->AddItemOrChoice("Row" + P + "2" + P + "1", nullptr, 1, false, 0);
  const QRect r = tree->visualItemRect(item);
  const int y = r.center().y();
  tree->ClickAt({60, y});
  tree->ClickAt({120, y});  // the centre of column 1: its check box
  tree->ClickAt({101, y});  // column 1 beside its box
  tree->ClickAt({144, y});  // column 2 is narrower than a box: never inside
  tree->ClickAt({200, y});  // right of the last column: nothing
  // Five clicks give four messages, since the one at 200 lies beyond the last column. The
  // assertion also protects the indexing that follows. In each message w is the column and l is 1
  // only for a hit in the check box.
  ASSERT_EQ(dialog.messages.size(), 4u);
  EXPECT_EQ(dialog.messages[0].w, 0);
  EXPECT_EQ(dialog.messages[1].w, 1);
  EXPECT_EQ(dialog.messages[1].l, 1);
  EXPECT_EQ(dialog.messages[2].l, 0);
  EXPECT_EQ(dialog.messages[3].w, 2);
  EXPECT_EQ(dialog.messages[3].l, 0);
  // The click at 200 leaves this at 2, the column of the last click that hit one.
  EXPECT_EQ(tree->LastClickedColumn(), 2);
}

}  // namespace

namespace {

TEST_F(TreeListTest, AChosenDropDownEntryReachesTheDialog) {
  tree->InsertHeaderColumn(0, "Group", 0, 150, CComboTreeCtrl::kTextColumn);
  tree->InsertHeaderColumn(1, "Format", 0, 100, CComboTreeCtrl::kTextColumn);
  QTreeWidgetItem* item = tree->AddItemOrChoice("Data" + P + "Hex", nullptr, 1, false, 0);
  tree->ShowChoiceBox(item, 1, {"Hex", "Decimal", "Binary"}, {1, 2, 3}, 0);
  QComboBox* list = tree->ChoiceList();
  ASSERT_TRUE(list->isVisible());
  EXPECT_EQ(list->geometry().left(), 150);  // over column 1
  EXPECT_EQ(list->geometry().width(), 100);
  list->hidePopup();
  // Emitting the signal stands for the user picking index 2, "Binary". The dialog has to receive
  // the value paired with that entry, 3, and not its index.
  emit list->activated(2);
  ASSERT_FALSE(dialog.messages.empty());
  EXPECT_EQ(dialog.messages.back().id, kMsgTreeChoiceMade);
  EXPECT_EQ(dialog.messages.back().w, 3);
  EXPECT_FALSE(list->isVisible());
}

}  // namespace
