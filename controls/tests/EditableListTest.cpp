// The editable list in its host: row heights of wrapped cells, sorting with
// its tie-break, wheel steps, click-to-edit after 500 ms, the editor's
// limit, Esc and Enter, and the stretch columns' rotation.
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "controls/CEditableListCtrl.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Wnd.h"

namespace {

// The dialog that owns the list: records the notifications and allows
// edits of `limit` characters.
class OwnerDialog : public platform::Dialog {
 public:
  OwnerDialog() : Dialog(platform::DialogTemplate{300, "List", {}, {}}) {
    resize(500, 400);
    OnMessage(WM_NOTIFY, [this](platform::WPARAM, platform::LPARAM l) -> platform::LRESULT {
      auto* n = reinterpret_cast<ListNotify*>(l);
      codes.push_back(n->hdr.code);
      if (n->hdr.code == LVN_ENDLABELEDIT) lastEnd = *n;
      if (n->hdr.code == LVN_BEGINLABELEDIT) return limit;
      if (n->hdr.code == HDN_ITEMCLICK) return handleHeaderClicks ? 1 : 0;
      return 0;
    });
  }
  std::vector<int> codes;
  ListNotify lastEnd;
  int limit = 10;
  bool handleHeaderClicks = false;
};

class EditableListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = new CListHostWnd;
    ASSERT_TRUE(host->Create(QRect(10, 10, 400, 300), &dialog, 2000));
    list = host->List();
    list->InsertColumnEx(0, "Name", LVCFMT_LEFT, 120, 0, false, false);
    list->InsertColumnEx(1, "Value", LVCFMT_LEFT, 120, 1, true, false);
    dialog.show();
  }
  void Click(int item, int column, bool dbl = false) {
    const QRect r = list->ItemRect(item);
    int x = -list->HorizontalOffset() + 5;
    for (int c = 0; c < column; ++c) x += list->GetColumnWidth(c);
    const QPointF p(x, r.top() + 2);
    QMouseEvent press(dbl ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, p, list->mapToGlobal(p),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &press);
  }
  void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &e);
  }
  void Fill(const std::vector<std::pair<std::string, std::string>>& rows) {
    for (const auto& [a, b] : rows) {
      const int i = list->InsertItem(list->GetItemCount(), a);
      list->SetItemTextEx(i, 1, b);
    }
  }
  std::vector<std::string> Column(int c) {
    std::vector<std::string> out;
    for (int i = 0; i < list->GetItemCount(); ++i) out.push_back(list->GetItemText(i, c));
    return out;
  }
  OwnerDialog dialog;
  CListHostWnd* host = nullptr;
  CEditableListCtrl* list = nullptr;
};

TEST_F(EditableListTest, RowsAreAsTallAsTheirWrappedCells) {
  Fill({{"one", "a\nb\nc"}, {"two", "x"}});
  const int line = list->LineHeight();
  EXPECT_GE(list->RowHeight(0), 3 * line);
  EXPECT_LT(list->RowHeight(0), 4 * line);
  EXPECT_EQ(list->RowHeight(1), line);
  // A long text wraps in a narrow column; widening the column measures
  // every row again.
  list->SetItemTextEx(1, 1, "word word word word word word word word word word");
  EXPECT_GT(list->RowHeight(1), line);
  list->SetColumnWidth(1, 2000);
  EXPECT_EQ(list->RowHeight(1), line);
  EXPECT_EQ(list->SetItemTextEx(7, 0, "none"), 0);
}

TEST_F(EditableListTest, HeaderClicksSortAscendingThenDescendingWithTieBreak) {
  Fill({{"b", "2"}, {"a", "3"}, {"b", "1"}, {"B", "0"}});
  // Sorting is off: nothing happens.
  EXPECT_EQ(list->SortByColumn(nullptr, 0, 0), 0);
  list->EnableSorting(true);
  ASSERT_EQ(list->SortByColumn(nullptr, 0, 0), 1);
  // Byte order (upper case first); equal names are ordered by column 1.
  EXPECT_EQ(Column(0), (std::vector<std::string>{"B", "a", "b", "b"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"0", "3", "1", "2"}));
  EXPECT_EQ(list->Header()->SortImage(0), 1);
  list->SortByColumn(nullptr, 0, 0);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"b", "b", "a", "B"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"2", "1", "3", "0"}));
  EXPECT_EQ(list->Header()->SortImage(0), 0);
  // Another column: the old arrow goes, the new column sorts ascending.
  list->SortByColumn(nullptr, 0, 1);
  EXPECT_EQ(list->Header()->SortImage(0), -1);
  EXPECT_EQ(list->Header()->SortImage(1), 1);
  EXPECT_EQ(Column(1), (std::vector<std::string>{"0", "1", "2", "3"}));
}

TEST_F(EditableListTest, ADialogThatHandlesTheHeaderClickStopsTheSort) {
  Fill({{"b", "1"}, {"a", "2"}});
  list->EnableSorting(true);
  dialog.handleHeaderClicks = true;
  const QPointF p(10, 5);
  QMouseEvent press(QEvent::MouseButtonPress, p, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, p, p, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(list->Header(), &press);
  QApplication::sendEvent(list->Header(), &release);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"b", "a"}));
  dialog.handleHeaderClicks = false;
  QApplication::sendEvent(list->Header(), &press);
  QApplication::sendEvent(list->Header(), &release);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"a", "b"}));
}

TEST_F(EditableListTest, WheelNotchesScrollThreeLines) {
  QApplication::setWheelScrollLines(3);
  for (int i = 0; i < 60; ++i) Fill({{"row " + std::to_string(i), ""}});
  EXPECT_FALSE(host->VerticalBar()->isHidden());
  list->OnWheel(-120);
  EXPECT_EQ(list->TopLine(), 3);
  list->OnWheel(-60);  // half a notch rounds up to 0 notches downwards
  EXPECT_EQ(list->TopLine(), 3);
  list->OnWheel(120);
  EXPECT_EQ(list->TopLine(), 0);
}

TEST_F(EditableListTest, ClickingTheSelectedRowEditsAfterHalfASecond) {
  platform::ManualTimerClock clock;
  Fill({{"one", "first"}, {"two", "second"}});
  Click(1, 1);  // selects only
  EXPECT_EQ(list->GetSelectedItem(), 1);
  EXPECT_FALSE(list->IsEditPending());
  Click(1, 1);
  EXPECT_TRUE(list->IsEditPending());
  clock.Advance(499);
  EXPECT_EQ(list->Editor(), nullptr);
  clock.Advance(1);
  ASSERT_NE(list->Editor(), nullptr);
  EXPECT_EQ(list->Editor()->Limit(), 10);
  EXPECT_EQ(list->Editor()->Text(), "second");
  list->Editor()->setPlainText("a text longer than ten");
  EXPECT_EQ(list->Editor()->Text(), "a text lon");
}

TEST_F(EditableListTest, ADoubleClickWithinTheDelayEditsNothing) {
  platform::ManualTimerClock clock;
  Fill({{"one", "first"}});
  Click(0, 1);
  Click(0, 1);
  Click(0, 1, true);
  clock.Advance(600);
  EXPECT_EQ(list->Editor(), nullptr);
  EXPECT_EQ(dialog.codes.back(), NM_DBLCLK);
  // Column 0 is not editable; a dialog that answers 0 refuses every edit.
  EXPECT_NE(list->EditSubItem(0, 0), nullptr);  // the owner may ask for any column
  list->Editor()->deleteLater();
  dialog.limit = 0;
  EXPECT_EQ(list->EditSubItem(0, 1), nullptr);
}

TEST_F(EditableListTest, EscRestoresAndEnterStores) {
  Fill({{"one", "old"}});
  CInPlaceCellEdit* editor = list->EditSubItem(0, 1);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(list->GetItemText(0, 1), "");  // hidden while edited (a one-line row: no line breaks)
  editor->setPlainText("new");
  Key(editor, Qt::Key_Escape);
  EXPECT_EQ(list->GetItemText(0, 1), "old");
  EXPECT_FALSE(dialog.lastEnd.hasText);
  editor = list->EditSubItem(0, 1);
  ASSERT_NE(editor, nullptr);
  editor->setPlainText("line");
  editor->moveCursor(QTextCursor::End);
  Key(editor, Qt::Key_Return, Qt::ControlModifier);  // a line break, the edit goes on
  editor->insertPlainText("two");
  Key(editor, Qt::Key_Return);
  EXPECT_EQ(list->GetItemText(0, 1), "line\ntwo");
  EXPECT_TRUE(dialog.lastEnd.hasText);
  EXPECT_EQ(dialog.lastEnd.text, "line\ntwo");
  EXPECT_EQ(dialog.lastEnd.hdr.idFrom, CInPlaceCellEdit::kId);
  EXPECT_GE(list->RowHeight(0), 2 * list->LineHeight());
}

// The editor of a wide column is as wide as its short text (not the
// column); typed longer, it grows up to the list's right edge and wraps
// there.
TEST_F(EditableListTest, TheEditorIsAsWideAsItsTextUpToTheListsEdge) {
  dialog.limit = 490;
  list->SetColumnWidth(1, 260);
  Fill({{"one", "marker at 296"}});
  CInPlaceCellEdit* editor = list->EditSubItem(0, 1);
  ASSERT_NE(editor, nullptr);
  const QFontMetrics fm(editor->font());
  const int textWidth = fm.horizontalAdvance("marker at 296");
  EXPECT_GE(editor->width(), textWidth);
  EXPECT_LT(editor->width(), textWidth + 40);
  EXPECT_LT(editor->height(), 2 * fm.lineSpacing() + 20) << "the short text wraps";
  // Typed over with a long text.
  editor->selectAll();
  for (QChar c : QString("a much longer description that no column of this list is wide enough to hold")) {
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(editor, &key);
  }
  // Up to the edge, less what the last line break left of the widest line.
  EXPECT_LE(editor->geometry().right(), list->width() - 2);
  EXPECT_GE(editor->geometry().right(), list->width() - 2 - fm.horizontalAdvance("description "));
  EXPECT_GE(editor->height(), 2 * fm.lineSpacing()) << "the long text does not wrap";
  // Back to a few characters: never narrower than "DDDD".
  editor->selectAll();
  QKeyEvent x(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
  QApplication::sendEvent(editor, &x);
  EXPECT_GE(editor->width(), fm.horizontalAdvance("DDDD"));
  EXPECT_LT(editor->width(), list->width() / 2);
}

TEST_F(EditableListTest, StretchColumnsShareTheGrowthInRotation) {
  list->InsertColumnEx(2, "A", LVCFMT_LEFT, 30, 2, false, true);
  list->InsertColumnEx(3, "B", LVCFMT_LEFT, 30, 3, false, true);
  list->InsertColumnEx(4, "C", LVCFMT_LEFT, 30, 4, false, true);
  host->resize(host->width() + 7, host->height());
  EXPECT_EQ(list->GetColumnWidth(2), 33);
  EXPECT_EQ(list->GetColumnWidth(3), 32);
  EXPECT_EQ(list->GetColumnWidth(4), 32);
  host->resize(host->width() + 7, host->height());
  EXPECT_EQ(list->GetColumnWidth(2), 35);
  EXPECT_EQ(list->GetColumnWidth(3), 35);
  EXPECT_EQ(list->GetColumnWidth(4), 34);
  EXPECT_EQ(list->GetColumnWidth(0), 120);  // other columns keep their width
}

}  // namespace
