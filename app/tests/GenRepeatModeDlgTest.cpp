// The "Generation repeat mode" dialog: the radio chosen from the settings,
// the count edit enabled only with "Run", the count's range, and Cancel.
#include <functional>
#include <vector>

#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

#include "app/CGenRepeatModeDlg.h"
#include "platform/core/MessageBox.h"

namespace {

// The values start at -1 and the radio at 0, which are none of the results the tests expect, so a
// field that was not filled in stands out.
struct Outcome {
  int result = 0;
  int repeat = -1, infinite = -1, count = -1;
  bool countEnabled = false;
  std::uint32_t checked = 0;
};

// Opens the dialog on the settings, lets `act` work on it, and reads back
// what it returns.
Outcome OpenDialog(int repeat, int infinite, int count, const std::function<int(CGenRepeatModeDlg&)>& act) {
  Outcome o;
  // The handler runs inside DoModal. It notes the checked radio and the state of the count edit
  // before act touches anything, so these two fields describe the dialog as it opened, not as it
  // was left.
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto& dlg = static_cast<CGenRepeatModeDlg&>(d);
    for (std::uint32_t id : {CGenRepeatModeDlg::kRunOnce, CGenRepeatModeDlg::kRun, CGenRepeatModeDlg::kRunInfinite})
      if (dlg.IsDlgButtonChecked(id)) o.checked = id;
    o.countEnabled = dlg.GetDlgItem(CGenRepeatModeDlg::kCountEdit)->isEnabled();
    return act(dlg);
  });
  CGenRepeatModeDlg dlg(repeat, infinite, count);
  o.result = dlg.DoModal();
  platform::Dialog::SetModalHandler(previous);
  // The values are read whatever DoModal returned, which is how the tests see that Cancel leaves
  // the settings alone.
  dlg.GetValues(&o.repeat, &o.infinite, &o.count);
  return o;
}

}  // namespace

TEST(GenRepeatModeDlg, RadioFromSettingsAndValuesBack) {
  auto ok = [](CGenRepeatModeDlg& d) {
    d.OnOK();
    return platform::IDOK;
  };
  Outcome o = OpenDialog(1, 1, 5, ok);
  EXPECT_EQ(o.checked, CGenRepeatModeDlg::kRunInfinite);
  EXPECT_FALSE(o.countEnabled);
  EXPECT_EQ(o.repeat, 1);
  EXPECT_EQ(o.infinite, 1);

  o = OpenDialog(1, 0, 5, ok);
  EXPECT_EQ(o.checked, CGenRepeatModeDlg::kRun);
  EXPECT_TRUE(o.countEnabled);

  // "Run" with 16382 times.
  o = OpenDialog(0, 0, 1, [](CGenRepeatModeDlg& d) {
    // The old radio is cleared by hand because the buttons are set one at a time here, without the
    // click that would switch them.
    d.CheckDlgButton(CGenRepeatModeDlg::kRunOnce, 0);
    d.CheckDlgButton(CGenRepeatModeDlg::kRun, 1);
    d.SetDlgItemInt(CGenRepeatModeDlg::kCountEdit, 16382);
    d.OnOK();
    return platform::IDOK;
  });
  // Still "Run once", although "Run" was chosen in the meantime: checked holds the opening state,
  // while repeat, infinite and count hold the outcome.
  EXPECT_EQ(o.checked, CGenRepeatModeDlg::kRunOnce);
  EXPECT_EQ(o.result, platform::IDOK);
  EXPECT_EQ(o.repeat, 1);
  EXPECT_EQ(o.infinite, 0);
  EXPECT_EQ(o.count, 16382);
}

TEST(GenRepeatModeDlg, CountOutsideTheRangeIsRefusedAndCancelKeepsTheSettings) {
  platform::RecordingMessageBoxes boxes;
  // The two values lie just outside the range of 1 to 16382, one at each end. Either is answered
  // by one message, so the two passes leave two texts, and the count stays at 5.
  for (int count : {0, 16383}) {
    const Outcome o = OpenDialog(1, 0, 5, [&](CGenRepeatModeDlg& d) {
      d.SetDlgItemInt(CGenRepeatModeDlg::kCountEdit, count);
      d.OnOK();  // refused: the dialog stays open
      return platform::IDCANCEL;
    });
    EXPECT_EQ(o.count, 5);
  }
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Please enter an integer between 1 and 16382.",
                                                     "Please enter an integer between 1 and 16382."}));
  const Outcome o = OpenDialog(1, 0, 5, [](CGenRepeatModeDlg& d) {
    d.CheckDlgButton(CGenRepeatModeDlg::kRun, 0);
    d.CheckDlgButton(CGenRepeatModeDlg::kRunInfinite, 1);
    return platform::IDCANCEL;
  });
  EXPECT_EQ(o.result, platform::IDCANCEL);
  EXPECT_EQ(o.repeat, 1);
  EXPECT_EQ(o.infinite, 0);
  EXPECT_EQ(o.count, 5);
}

// The count edit stands between "Run" and "Run infinite": a click on one
// radio still clears the other two, and "Run", the count and "times" read
// as one line.
TEST(GenRepeatModeDlg, AClickChecksOneRadioAndTheCountStandsOnTheRunLine) {
  // The handler ends the dialog at once; the test then goes on working with its controls after
  // DoModal has returned.
  auto previous = platform::Dialog::SetModalHandler([](platform::Dialog&) { return platform::IDCANCEL; });
  CGenRepeatModeDlg dlg(0, 0, 5);
  dlg.DoModal();
  platform::Dialog::SetModalHandler(previous);
  auto checked = [&dlg] {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t id : {CGenRepeatModeDlg::kRunOnce, CGenRepeatModeDlg::kRun, CGenRepeatModeDlg::kRunInfinite})
      if (dlg.IsDlgButtonChecked(id)) ids.push_back(id);
    return ids;
  };
  // The dialog opens on "Run once" for the settings 0 and 0, so starting with "Run infinite" and
  // ending with "Run once" makes each click a real change.
  for (std::uint32_t id : {CGenRepeatModeDlg::kRunInfinite, CGenRepeatModeDlg::kRun, CGenRepeatModeDlg::kRunOnce}) {
    dlg.ClickButton(id);
    EXPECT_EQ(checked(), std::vector<std::uint32_t>{id});
    EXPECT_EQ(dlg.GetDlgItem(CGenRepeatModeDlg::kCountEdit)->isEnabled(), id == CGenRepeatModeDlg::kRun);
  }
  dlg.ClickButton(CGenRepeatModeDlg::kRunInfinite);
  dlg.OnOK();
  int repeat = 0, infinite = 0, count = 0;
  dlg.GetValues(&repeat, &infinite, &count);
  EXPECT_EQ(repeat, 1);
  EXPECT_EQ(infinite, 1);

  // The layout is brought up to date first, since the comparisons below read the positions it
  // gives to the controls.
  dlg.adjustSize();
  dlg.layout()->activate();
  QWidget* run = dlg.GetDlgItem(CGenRepeatModeDlg::kRun);
  QWidget* edit = dlg.GetDlgItem(CGenRepeatModeDlg::kCountEdit);
  QLabel* times = nullptr;
  for (QLabel* label : dlg.findChildren<QLabel*>())
    if (label->text() == "times") times = label;
  ASSERT_TRUE(times);
  for (QWidget* w : {edit, static_cast<QWidget*>(times)}) {
    // The x tested is taken from inside the widget itself, so only the height counts: with the
    // centre of "Run" at y = 40, an edit reaching from 30 to 50 is on its line, one starting at 45
    // is not.
    EXPECT_TRUE(w->geometry().contains(w->geometry().left() + 1, run->geometry().center().y())) << w->metaObject()->className();
  }
  EXPECT_LT(run->geometry().right(), edit->geometry().left());
  EXPECT_LT(edit->geometry().right(), times->geometry().left());
}
