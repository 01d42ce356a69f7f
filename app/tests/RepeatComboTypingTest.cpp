// The repeat count as a user types it into the generator tool bar's combo
// box: click into the box, select what it shows, type, then Tab away or
// press "Repeat mode..." on the tool bar. The box shows the count as it
// took it, and the "Generation repeat mode" dialog opens on that count.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/CGenRepeatModeDlg.h"
#include "app/CMainFrame_p.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "documents/CommandIds.h"
#include "generator/ui/CGenControls.h"
#include "platform/ui/Dialog.h"

namespace {

// What the repeat-mode dialog showed when it opened.
struct Shown {
  std::uint32_t radio = 0;
  int count = 0;
};

class RepeatComboTyping : public apptest::ProgramSettingsTest {
 protected:
  void SetUp() override {
    apptest::ProgramSettingsTest::SetUp();
    app_ = std::make_unique<apptest::TestAnalyzerApp>();
    ASSERT_TRUE(app_->InitInstance());
    frame_ = app_->Frame();
    ASSERT_NE(frame_, nullptr);
    // "Repeat mode..." works on the active script.
    const std::string script = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/repeat.utg";
    std::ofstream(script) << "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=FULL\npid=ACK idle=0x4\n";
    ASSERT_NE(app_->OpenDocumentFile(script), nullptr);
    frame_->show();
    frame_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_));
    auto* child = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
    ASSERT_NE(child, nullptr);
    apptest::SettleChildFrame(child);
    CommandToolBar* bar = frame_->FindToolBar(CMainFrame::kGeneratorToolBarId);
    ASSERT_NE(bar, nullptr);
    // On the test's small screen the bar gets a row of its own, as a user
    // drags it, so that the box is not folded away.
    frame_->addToolBarBreak(Qt::TopToolBarArea);
    frame_->addToolBar(Qt::TopToolBarArea, bar);
    bar->show();
    combo_ = bar->findChild<CRepeatComboButton*>();
    ASSERT_NE(combo_, nullptr);
    repeatButton_ = qobject_cast<QToolButton*>(bar->widgetForAction(bar->ButtonAction(kCmdGenerateRepeat)));
    ASSERT_NE(repeatButton_, nullptr);
    // The tool bar follows the active script once the program is idle.
    ASSERT_TRUE(QTest::qWaitFor([this] { return repeatButton_->isEnabled(); }));
  }
  void TearDown() override {
    platform::Dialog::SetModalHandler(nullptr);
    app_.reset();
    apptest::ProgramSettingsTest::TearDown();
  }

  // A click into the box, everything in it selected, the text typed.
  void Type(const QString& text) {
    QLineEdit* edit = combo_->lineEdit();
    // Once the tool bars are laid out, the box is where the click goes.
    EXPECT_TRUE(QTest::qWaitFor(
        [edit] { return QApplication::widgetAt(edit->mapToGlobal(edit->rect().center())) == edit; }));
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, edit->rect().center());
    EXPECT_TRUE(QTest::qWaitFor([this] { return combo_->hasFocus(); }));
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
    QTest::qWait(20);
  }
  // The tool bar's "Repeat mode..." button pressed: what its dialog shows.
  Shown PressRepeatMode() {
    Shown shown;
    platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
      auto* dialog = dynamic_cast<CGenRepeatModeDlg*>(&d);
      if (dialog == nullptr) return platform::IDCANCEL;
      for (std::uint32_t id : {CGenRepeatModeDlg::kRunOnce, CGenRepeatModeDlg::kRun, CGenRepeatModeDlg::kRunInfinite})
        if (dialog->IsDlgButtonChecked(id)) shown.radio = id;
      shown.count = dialog->GetDlgItemInt(CGenRepeatModeDlg::kCountEdit);
      return platform::IDCANCEL;
    });
    QTest::mouseClick(repeatButton_, Qt::LeftButton);
    QTest::qWait(20);
    platform::Dialog::SetModalHandler(nullptr);
    return shown;
  }

  std::unique_ptr<apptest::TestAnalyzerApp> app_;
  CUsbMainFrame* frame_ = nullptr;
  CRepeatComboButton* combo_ = nullptr;
  QToolButton* repeatButton_ = nullptr;
};

struct Case {
  const char* typed;
  const char* shown;
  std::uint32_t radio;
  int count;  // in the dialog's edit, when "Run" is chosen
};

// The box's own items begin with the digits a user types ("1" -> "10
// times", "16" -> "16382 times"): what is typed is taken as typed.
const Case kCases[] = {
    {"1", "Run once", CGenRepeatModeDlg::kRunOnce, 0},
    {"16", "16 times", CGenRepeatModeDlg::kRun, 16},
    {"163", "163 times", CGenRepeatModeDlg::kRun, 163},
    {"20000", "Infinite", CGenRepeatModeDlg::kRunInfinite, 0},
    {"abc", "Run once", CGenRepeatModeDlg::kRunOnce, 0},
    {"5", "5 times", CGenRepeatModeDlg::kRun, 5},
};

TEST_F(RepeatComboTyping, ATypedCountIsTakenAsTypedWhenTheBoxLosesTheFocus) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    Type(c.typed);
    EXPECT_EQ(combo_->lineEdit()->text().toStdString(), c.typed);
    QTest::keyClick(combo_->lineEdit(), Qt::Key_Tab);
    QTest::qWait(20);
    EXPECT_FALSE(combo_->hasFocus());
    EXPECT_EQ(combo_->currentText().toStdString(), c.shown);
    const Shown shown = PressRepeatMode();
    EXPECT_EQ(shown.radio, c.radio);
    if (c.radio == CGenRepeatModeDlg::kRun) {
      EXPECT_EQ(shown.count, c.count);
    }
    EXPECT_EQ(combo_->currentText().toStdString(), c.shown);
  }
}

// "Repeat mode..." takes what is typed before it opens, focus or not.
TEST_F(RepeatComboTyping, RepeatModeTakesTheTypedCountFirst) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    Type(c.typed);
    const Shown shown = PressRepeatMode();
    EXPECT_EQ(shown.radio, c.radio);
    if (c.radio == CGenRepeatModeDlg::kRun) {
      EXPECT_EQ(shown.count, c.count);
    }
    EXPECT_EQ(combo_->currentText().toStdString(), c.shown);
  }
}

}  // namespace
