// Tables in laid-out dialogs (headings over their columns), the bands of a
// taller window kept together at the top, and a sheet's own button row
// above OK and Cancel.
#include <QApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include "platform/ui/Dialog.h"
#include "platform/ui/DialogColumns.h"
#include "platform/ui/PropertySheet.h"

namespace {

using platform::Beside;
using platform::ControlKind;

QRect InDialog(const QWidget& d, const QWidget* w) { return QRect(w->mapTo(&d, QPoint(0, 0)), w->size()); }

void Show(QWidget& w) {
  w.show();
  QApplication::processEvents();
}

// A heading row over rows of a name, a drop-down and two edits: lined up,
// each heading starts where its column's controls start, and the edits
// keep the width a few characters need.
TEST(DialogColumns, HeadingsStandOverTheirColumns) {
  platform::Dialog d({600,
                      "Table",
                      {},
                      {{0, ControlKind::Placeholder, "", {}},
                       Beside({0, ControlKind::Placeholder, "", {}}),
                       Beside({0, ControlKind::Static, "Address", {}}),
                       Beside({0, ControlKind::Static, "Endp", {}}),
                       {0, ControlKind::Static, "#1", {}},
                       Beside({11, ControlKind::ComboList, "", {}}),
                       Beside({12, ControlKind::Edit, "", {}}),
                       Beside({13, ControlKind::Edit, "", {}}),
                       {0, ControlKind::Static, "Second row", {}},
                       Beside({21, ControlKind::ComboList, "", {}}),
                       Beside({22, ControlKind::Edit, "", {}}),
                       Beside({23, ControlKind::Edit, "", {}})}});
  for (std::uint32_t id : {12u, 13u, 22u, 23u}) d.GetDlgItem(id)->setMaximumWidth(30);
  const std::vector<QWidget*> headings = platform::LabelsReading(d, {"Address", "Endp"});
  ASSERT_EQ(headings.size(), 2u);
  platform::LineUpColumns(
      {platform::RowHolding(headings[0]), platform::RowHolding(d.GetDlgItem(11)), platform::RowHolding(d.GetDlgItem(21))});
  d.resize(600, 200);
  Show(d);
  for (std::uint32_t first : {11u, 21u}) {
    EXPECT_EQ(InDialog(d, d.GetDlgItem(first)).left(), InDialog(d, d.GetDlgItem(11)).left());
    EXPECT_EQ(InDialog(d, d.GetDlgItem(first + 1)).left(), InDialog(d, headings[0]).left());
    EXPECT_EQ(InDialog(d, d.GetDlgItem(first + 2)).left(), InDialog(d, headings[1]).left());
    // As wide as its heading ("Address" is wider than 30 pixels), no wider.
    EXPECT_EQ(d.GetDlgItem(first + 1)->width(), headings[0]->width());
  }
  EXPECT_LT(InDialog(d, d.GetDlgItem(13)).right(), 300);
}

// Two bands in a window taller than they need stay together at the top; a
// control that code puts into the first band and that takes spare height
// gets it.
TEST(DialogColumns, BandsKeepTogetherAndASpareTakerGetsTheHeight) {
  const platform::DialogTemplate t{601,
                                   "Bands",
                                   {},
                                   {{1, ControlKind::Static, "First band", {}},
                                    {2, ControlKind::Placeholder, "", {}},
                                    platform::ColumnsEnd(),
                                    {3, ControlKind::CheckBox, "Second band", {}}}};
  platform::Dialog together(t);
  Show(together);
  const int gap = InDialog(together, together.GetDlgItem(3)).top() - InDialog(together, together.GetDlgItem(1)).bottom();
  together.resize(together.width(), together.height() + 300);
  QApplication::processEvents();
  EXPECT_EQ(InDialog(together, together.GetDlgItem(3)).top() - InDialog(together, together.GetDlgItem(1)).bottom(), gap);

  platform::Dialog growing(t);
  auto* list = new QListWidget;
  list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  growing.AddControl(2, list);
  Show(growing);
  const int before = list->height();
  growing.resize(growing.width(), growing.height() + 300);
  QApplication::processEvents();
  EXPECT_GE(list->height(), before + 250);
}

// A sheet's own buttons stand in a row of their own above OK and Cancel,
// kept to the right (one kept at the left end stands apart); Apply joins
// OK and Cancel.
TEST(DialogColumns, ASheetsOwnButtonsStandAboveOkAndCancel) {
  platform::PropertySheet sheet("Sheet");
  platform::PropertyPage page({602, "Page", {}, {{1, ControlKind::CheckBox, "Something", {}}}});
  sheet.AddPage(&page);
  const std::vector<platform::PushButton*> own =
      sheet.AddButtonRow({{253, "Restore", true}, {250, "Save..."}, {251, "Load..."}});
  QPushButton* apply = sheet.AddApplyButton(12321, "Apply");
  ASSERT_EQ(own.size(), 3u);
  ASSERT_NE(apply, nullptr);
  EXPECT_EQ(sheet.GetDlgItem(250), own[1]);
  int clicked = 0;
  QObject::connect(own[2], &QPushButton::clicked, [&clicked] { ++clicked; });
  sheet.OnInitDialog();
  Show(sheet);
  sheet.resize(800, sheet.height());
  QApplication::processEvents();
  const QRect ok = InDialog(sheet, sheet.GetDlgItem(platform::IDOK));
  for (QWidget* b : {static_cast<QWidget*>(own[0]), static_cast<QWidget*>(own[1]), static_cast<QWidget*>(own[2])})
    EXPECT_LT(InDialog(sheet, b).bottom(), ok.top());
  EXPECT_EQ(InDialog(sheet, apply).center().y(), ok.center().y());
  EXPECT_LT(InDialog(sheet, own[0]).right() + 50, InDialog(sheet, own[1]).left());  // apart at the left end
  EXPECT_LT(InDialog(sheet, own[1]).right(), InDialog(sheet, own[2]).left());
  own[2]->click();
  EXPECT_EQ(clicked, 1);
  sheet.hide();
}

}  // namespace
