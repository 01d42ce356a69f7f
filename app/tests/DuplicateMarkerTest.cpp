// Duplicating a marker from the All Markers dialog: the duplicate dialog
// shows the marker's level, offers arrows that step over marked numbers and
// refuses a number the level does not hold, telling the user.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "app/tests/AppTestSupport_p.h"
#include "controls/CEditableListCtrl.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CommandIds.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/Dialog.h"
#include "traceview/CAllMarkersDlg.h"

namespace {

class DuplicateMarkerTest : public apptest::ProgramSettingsTest {};

TEST_F(DuplicateMarkerTest, ArrowsStepOverMarkedNumbersAndOkChecksTheRange) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  std::string text;
  for (int i = 0; i < 30; ++i) text += "SOF " + std::to_string(i + 1) + "\n";
  auto* document = dynamic_cast<CAnalyzerDoc*>(app.OpenDocumentFile(apptest::MakeTrace("duplicate.usb", text)));
  ASSERT_NE(document, nullptr);
  document->AddMarker(MakeItemId(0, 5), "first", -1);
  document->AddMarker(MakeItemId(0, 6), "second", -1);

  platform::RecordingMessageBoxes boxes;
  std::string level, number, hint, afterDown;
  bool stayedOpen = false;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    if (d.TemplateId() == CAllMarkersDlg::kTemplateId) {
      // A click on the first row (the marker on packet 5), then Duplicate.
      auto& markers = dynamic_cast<CAllMarkersDlg&>(d);
      d.show();
      const QPoint row = markers.List()->ItemRect(0).center();
      QTest::mouseClick(markers.List(), Qt::LeftButton, Qt::NoModifier, row);
      d.ClickButton(CAllMarkersDlg::kDuplicateId);
      return static_cast<int>(platform::IDCANCEL);
    }
    // The duplicate dialog, as it shows.
    level = d.Item<QComboBox>(2928)->currentText().toStdString();
    number = d.GetDlgItemText(2929);
    for (QLabel* label : d.findChildren<QLabel*>()) hint += label->text().toStdString();
    const QList<QToolButton*> arrows = d.GetDlgItem(2930)->findChildren<QToolButton*>();
    EXPECT_EQ(arrows.size(), 2);
    if (arrows.size() == 2) {
      arrows[1]->click();  // down: from 7 over 6 and 5 to 4
      afterDown = d.GetDlgItemText(2929);
    }
    d.SetDlgItemText(2929, "99");
    d.ClickButton(platform::IDOK);
    stayedOpen = d.IsModalRunning();
    d.SetDlgItemText(2929, "12");
    d.ClickButton(platform::IDOK);
    return static_cast<int>(platform::IDCANCEL);
  });
  ASSERT_TRUE(app.Frame()->OnCommand(kCmdAllMarkers));
  platform::Dialog::SetModalHandler(previous);

  EXPECT_EQ(level, "Packet");
  EXPECT_EQ(number, "7");  // the first free number from the marker's own
  EXPECT_EQ(hint, "Press <Ctrl - Enter> to insert a line break.");
  EXPECT_EQ(afterDown, "4");
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Please enter an integer between 0 and 29."});
  EXPECT_TRUE(document->HasMarker(MakeItemId(0, 12)));
  EXPECT_EQ(document->GetMarkerList().GetMarkerText(MakeItemId(0, 12)), document->GetMarkerList().GetMarkerText(MakeItemId(0, 5)));
}

}  // namespace
