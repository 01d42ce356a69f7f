// Dialogs a user opens from a trace window: "Channel Settings" from the
// Record menu (and the cell command on a row's channel tag), the
// recording options of a trace from the link of its File Information page,
// and the timing calculator that floats over the trace or is pinned into
// it; and the window's keys.
#include <QAction>
#include <QScreen>
#include <QListWidget>
#include <QMenu>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>

#include <gtest/gtest.h>

#include "app/CTimingCalcDlg.h"
#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "displayoptions/dialogs/CChannelSettingsDlg.h"
#include "documents/CommandIds.h"
#include "device/dialogs/CCoreRecOptsSheet.h"
#include "device/dialogs/CCoreRecOptsGeneralPage.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ModalLoop.h"
#include "traceview/CChannelCell.h"
#include "traceview/CChildFrame.h"
#include "traceview/CFileInfoDlg.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceView.h"

namespace {

class TraceWindowDialogsTest : public apptest::ProgramSettingsTest {};

// What the dialogs showed: caption, template, and the channel dialog's
// lines with the one selected.
struct ShownDialog {
  std::string caption;
  std::uint32_t id = 0;
  std::vector<std::string> lines;
  int selected = -2;
};

platform::Dialog::ModalHandler RecordDialogs(std::vector<ShownDialog>& shown) {
  return platform::Dialog::SetModalHandler([&shown](platform::Dialog& d) {
    ShownDialog s{d.windowTitle().toStdString(), d.TemplateId()};
    if (auto* channels = dynamic_cast<CChannelSettingsDlg*>(&d)) {
      s.lines = channels->Lines();
      s.selected = channels->SelectedChannel();
    }
    shown.push_back(s);
    return static_cast<int>(platform::IDCANCEL);
  });
}

TEST_F(TraceWindowDialogsTest, ChannelSettingsFromTheRecordMenuAndForARowsChannel) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->resize(1000, 700);
  frame->show();
  std::vector<ShownDialog> shown;
  auto previous = RecordDialogs(shown);

  // Without a trace: the channels of the current recording options.
  ASSERT_TRUE(frame->QueryCommandState(kCmdChannelSettings).enabled);
  frame->OnCommand(kCmdChannelSettings);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "Channel Settings");
  EXPECT_EQ(shown[0].id, 293u);
  EXPECT_EQ(shown[0].lines, (std::vector<std::string>{"Channel 0: automatic speed detection",
                                                      "Channel 1: automatic speed detection"}));
  EXPECT_EQ(shown[0].selected, -1);

  // A trace recorded on two channels: its channels, none selected.
  const std::string trace = apptest::MakeTrace(
      "channels.usb", "channel 0\nSOF 1\nIN 1 1\nNAK\nchannel 1\nSOF 2\nIN 2 1\nNAK\n");
  app.OpenDocumentFile(trace);
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(child, nullptr);
  apptest::SettleChildFrame(child);
  ASSERT_TRUE(frame->QueryCommandState(kCmdChannelSettings).enabled);
  frame->OnCommand(kCmdChannelSettings);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].lines.size(), 2u);
  EXPECT_EQ(shown[1].selected, -1);

  // The cell command of a channel-1 row's channel tag opens it with
  // channel 1 selected. The tag's own menu offers no command of its own.
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  view->Grab();
  QPoint at(-1, -1);
  for (int r = 0; r < view->GetRowCount() && at.x() < 0; ++r) {
    CTraceLine* row = view->GetRow(r);
    if (row->GetChannel() != 1) continue;
    for (int c = 0; c < row->GetCellCount(); ++c) {
      if (dynamic_cast<CChannelCell*>(row->GetCell(c)) == nullptr) continue;
      const platform::Rect& rect = row->GetCell(c)->CaptionRect();
      at = QPoint((rect.left + rect.right) / 2 - view->GetHorizontalScrollPosition(), (rect.top + rect.bottom) / 2);
      break;
    }
  }
  ASSERT_GE(at.x(), 0) << "no channel tag on a channel-1 row";
  std::vector<std::string> items;
  auto previousPopup = CTraceView::SetPopupMenuHandler([&](QMenu& menu, QPoint) -> QAction* {
    for (QAction* a : menu.actions()) items.push_back(a->text().toStdString());
    return nullptr;
  });
  view->OnLButtonDown(0, at.x(), at.y());
  CTraceView::SetPopupMenuHandler(previousPopup);
  EXPECT_EQ(items, (std::vector<std::string>{"Channel 1", "Format", "Color", "Hide"}));
  frame->OnCommand(CellCommand::kChannelSettings);
  view->OnLButtonUp(0, at.x(), at.y());
  platform::Dialog::SetModalHandler(previous);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[2].caption, "Channel Settings");
  EXPECT_EQ(shown[2].selected, 1);
}

// The keys of a trace window that no menu item shows: Ctrl+B and Ctrl+F
// choose the search direction, Ctrl+M lists all markers, Ctrl+1 to Ctrl+4
// show or hide the first four levels.
TEST_F(TraceWindowDialogsTest, TheTraceWindowsKeysRunTheirCommands) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->resize(1000, 700);
  frame->show();
  frame->activateWindow();
  app.OpenDocumentFile(apptest::MakeTrace("keys.usb"));
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(child, nullptr);
  apptest::SettleChildFrame(child);
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  view->setFocus();
  std::vector<ShownDialog> shown;
  auto previous = RecordDialogs(shown);

  QTest::keyClick(view, Qt::Key_B, Qt::ControlModifier);
  EXPECT_FALSE(view->IsSearchForwardFlag());
  QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(view->IsSearchForwardFlag());
  QTest::keyClick(view, Qt::Key_M, Qt::ControlModifier);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "All Markers");
  platform::Dialog::SetModalHandler(previous);
  for (std::uint32_t level = 1; level < 4; ++level) {
    const int before = frame->QueryCommandState(kCmdFirstLevel + level).check;
    QTest::keyClick(view, static_cast<Qt::Key>(Qt::Key_1 + level), Qt::ControlModifier);
    EXPECT_NE(frame->QueryCommandState(kCmdFirstLevel + level).check, before) << "Ctrl+" << level + 1;
  }
  // The packets, the only base level shown, stay.
  ASSERT_EQ(frame->QueryCommandState(kCmdFirstLevel).check, 1);
  QTest::keyClick(view, Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(frame->QueryCommandState(kCmdFirstLevel).check, 1);
}

// The href of the first link of the page whose text is `text`.
std::string LinkHref(QTextDocument& page, const std::string& text) {
  for (QTextBlock block = page.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (fragment.charFormat().isAnchor() && fragment.text().toStdString() == text)
        return fragment.charFormat().anchorHref().toStdString();
    }
  }
  return {};
}

// File Information of a trace: its page ends the recording options' summary
// with the link that opens them in the Recording Options sheet.
TEST_F(TraceWindowDialogsTest, FileInformationLinkOpensTheTracesRecordingOptions) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  app.OpenDocumentFile(apptest::MakeTrace("info.usb"));
  for (int i = 0; i < 10; ++i) platform::PumpUiEvents();
  ASSERT_NE(frame->GetActiveAnalyzerDoc(), nullptr);
  std::vector<std::string> captions;
  std::string href;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    captions.push_back(d.windowTitle().toStdString());
    if (auto* info = dynamic_cast<CFileInfoDlg*>(&d)) {
      href = LinkHref(*info->GetPageControl()->document(), "Open Recording Options in a dialog");
      // The user clicks the link.
      if (!href.empty()) emit info->GetPageControl()->anchorClicked(QUrl(QString::fromStdString(href)));
    }
    return static_cast<int>(platform::IDCANCEL);
  });
  ASSERT_TRUE(frame->QueryCommandState(kCmdFileInformation).enabled);
  frame->OnCommand(kCmdFileInformation);
  platform::Dialog::SetModalHandler(previous);
  EXPECT_EQ(href, "app:recoptions_show");
  ASSERT_EQ(captions.size(), 2u);
  EXPECT_EQ(captions[0], "File Information");
  EXPECT_EQ(captions[1].rfind("Recording Options of info.usb", 0), 0u) << captions[1];
}

// File Information opens at its resource's size (433 by 301 dialog
// units), larger than the smallest size it can be dragged to, and its
// buffer size is the figure the Recording Options show.
TEST_F(TraceWindowDialogsTest, FileInformationOpensAtItsOwnSizeWithTheOptionsBufferFigure) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  app.OpenDocumentFile(apptest::MakeTrace("size.usb"));
  for (int i = 0; i < 10; ++i) platform::PumpUiEvents();
  QSize opened, smallest, resource;
  std::string infoBuffer, sheetBuffer;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    if (auto* info = dynamic_cast<CFileInfoDlg*>(&d)) {
      opened = d.size();
      smallest = d.minimumSize();
      const platform::Rect r = d.MapDialogRect({0, 0, 433, 301});
      resource = QSize(r.Width(), r.Height()).boundedTo(d.screen()->availableGeometry().size() - QSize(16, 48));
      const std::string text = info->GetPageControl()->toPlainText().toStdString();
      const std::size_t at = text.find("Buffer Size : ");
      if (at != std::string::npos) infoBuffer = text.substr(at + 14, text.find(" MB", at) - at - 14);
    }
    if (auto* sheet = dynamic_cast<CCoreRecOptsSheet*>(&d))
      sheetBuffer = sheet->GetPage(0)->GetDlgItemText(CCoreRecOptsGeneralPage::kBufferText);
    return static_cast<int>(platform::IDCANCEL);
  });
  frame->OnCommand(kCmdFileInformation);
  frame->OnCommand(kCmdRecordingOptions);
  platform::Dialog::SetModalHandler(previous);
  EXPECT_EQ(smallest, QSize(640, 300));
  EXPECT_EQ(opened, resource.expandedTo(smallest));
  EXPECT_GT(opened.width(), 640);
  EXPECT_GT(opened.height(), 300);
  EXPECT_FALSE(infoBuffer.empty());
  EXPECT_EQ(infoBuffer + " MB", sheetBuffer);
}

TEST_F(TraceWindowDialogsTest, TheTimingCalculatorFloatsOverItsTraceOrIsPinnedIntoIt) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->resize(1000, 700);
  frame->show();
  app.OpenDocumentFile(apptest::MakeTrace("timing.usb"));
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(child, nullptr);
  apptest::SettleChildFrame(child);
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(frame->QueryCommandState(kCmdTimingCalculations).enabled);
  frame->OnCommand(kCmdTimingCalculations);
  auto* calculator = dynamic_cast<CTimingCalcDlg*>(view->GetTimingWindow());
  ASSERT_NE(calculator, nullptr);
  EXPECT_TRUE(calculator->isVisible());
  EXPECT_TRUE(calculator->isWindow());
  EXPECT_EQ(calculator->windowTitle().toStdString(), "Timing Calculator - [timing.usb]");
  // The pin button docks it at the view's right edge.
  ASSERT_NE(calculator->GetPinButton(), nullptr);
  calculator->GetPinButton()->click();
  EXPECT_TRUE(calculator->IsPinned());
  EXPECT_FALSE(calculator->isWindow());
  EXPECT_EQ(calculator->parentWidget(), view);
  EXPECT_EQ(calculator->windowTitle().toStdString(), "Timing Calculator");
  EXPECT_TRUE(calculator->isVisible());
  calculator->GetPinButton()->click();
  EXPECT_FALSE(calculator->IsPinned());
  EXPECT_TRUE(calculator->isWindow());
}

}  // namespace
