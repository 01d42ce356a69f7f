// Dialogs a user opens from a trace window: "Channel Settings" from the
// Record menu (and the cell command on a row's channel tag), the
// recording options of a trace from the link of its File Information page,
// and the timing calculator that floats over the trace or is pinned into
// it; and the window's keys.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>

#include <QGroupBox>

#include <gtest/gtest.h>

#include "app/CTimingCalcDlg.h"
#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "displayoptions/CDisplayOptions.h"
#include "documents/TraceFileHeader.h"
#include "platform/core/File.h"
#include "platform/ui/CommonDialogs.h"
#include "traceview/CFileVersionUpdateDlg.h"
#include "documents/CAnalyzerDoc.h"
#include "controls/CEditableListCtrl.h"
#include "traceview/CAllMarkersDlg.h"
#include "displayoptions/CDisplayOptions.h"
#include "displayoptions/dialogs/CChannelSettingsDlg.h"
#include "documents/CommandIds.h"
#include "device/dialogs/CCoreRecOptsSheet.h"
#include "device/dialogs/CCoreRecOptsGeneralPage.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ModalLoop.h"
#include "platform/core/Profile.h"
#include "platform/core/Text.h"
#include "platform/ui/ResizableLayout.h"
#include "traceview/CChannelCell.h"
#include "traceview/CChildFrame.h"
#include "traceview/CFileInfoDlg.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceView.h"
#include "traceview/CUtgExportOptionsDlg.h"
#include "displayoptions/dialogs/CDispOptionsPages.h"
#include "platform/ui/PropertySheet.h"
#include "search/dialogs/CUsbHidingCriteriaPage.h"
#include "platform/core/MessageBox.h"

namespace {

class TraceWindowDialogsTest : public apptest::ProgramSettingsTest {
 protected:
  // The program's window, `height` pixels high, with the trace `name` open
  // and settled in it: its trace view (null when none showed).
  static CTraceView* ShowTrace(apptest::TestAnalyzerApp& app, const std::string& name, int height) {
    CUsbMainFrame* frame = app.Frame();
    frame->resize(1000, height);
    frame->show();
    app.OpenDocumentFile(apptest::MakeTrace(name));
    auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
    if (child == nullptr) return nullptr;
    apptest::SettleChildFrame(child);
    return dynamic_cast<CTraceView*>(child->GetTraceView());
  }
};

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

// "Channel Settings" can be resized and opens where and as large as the
// user left it, from its first opening in a run: the placement an earlier
// run stored applies at once, and a closing stores the new one.
TEST_F(TraceWindowDialogsTest, ChannelSettingsOpensWhereItWasLeft) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  platform::CResizableLayout::PlacementNames().clear();
  // What an earlier run left: 500 x 400 at (30, 40).
  platform::Profile::User().WriteString("WindowPlacements", "IDD_CHANNEL_SETTINGS_DIALOG", "30,40,530,440,1,0");
  QRect first, second;
  int openings = 0;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    if (openings++ == 0) {
      first = d.geometry();
      d.show();
      d.setGeometry(60, 70, first.width() + 120, first.height() + 90);
    } else {
      second = d.geometry();
    }
    d.hide();
    return static_cast<int>(platform::IDCANCEL);
  });
  frame->OnCommand(kCmdChannelSettings);
  const std::string kept = platform::Profile::User().GetString("WindowPlacements", "IDD_CHANNEL_SETTINGS_DIALOG", "");
  frame->OnCommand(kCmdChannelSettings);
  platform::Dialog::SetModalHandler(previous);
  EXPECT_EQ(first, QRect(30, 40, 500, 400));
  EXPECT_EQ(kept, platform::StrFormat("60,70,%d,%d,1,0", 60 + 500 + 120, 70 + 400 + 90));
  EXPECT_EQ(second, QRect(60, 70, 500 + 120, 400 + 90));
}

// "All Markers" opens where an earlier run left it from its first opening;
// its columns share the list's width (no horizontal scroll bar) and the
// hint under the list shows whole.
TEST_F(TraceWindowDialogsTest, AllMarkersOpensWhereItWasLeftWithItsListAndHintWhole) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  std::string text;
  for (int i = 0; i < 40; ++i) text += "SOF " + std::to_string(i + 1) + "\n";
  auto* document = dynamic_cast<CAnalyzerDoc*>(app.OpenDocumentFile(apptest::MakeTrace("markers.usb", text)));
  ASSERT_NE(document, nullptr);
  for (int i = 0; i < 12; ++i) document->AddMarker(MakeItemId(0, 3 * i), "Marker #" + std::to_string(i + 1), -1);
  platform::CResizableLayout::PlacementNames().clear();
  platform::Profile::User().WriteString("WindowPlacements", "IDD_ALL_MARKERS_DIALOG", "30,40,730,540,1,0");
  QRect opened;
  bool horizontalBar = true;
  bool hintFits = false, hintClear = false;
  std::string hint;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto& markers = dynamic_cast<CAllMarkersDlg&>(d);
    opened = d.geometry();
    d.show();
    // At the size of the template, as at a first run.
    d.resize(d.MapDialogRect({0, 0, 335, 201}).Width(), d.MapDialogRect({0, 0, 335, 201}).Height());
    platform::PumpUiEvents();
    const QPoint row = markers.List()->ItemRect(0).center();
    QTest::mouseClick(markers.List(), Qt::LeftButton, Qt::NoModifier, row);
    horizontalBar = !markers.List()->Host()->HorizontalBar()->isHidden();
    auto* label = d.Item<QLabel>(CAllMarkersDlg::kHintId);
    hint = label->text().toStdString();
    // All its lines within the label, the label above the buttons.
    const QFontMetrics metrics = label->fontMetrics();
    hintFits = label->wordWrap() ? metrics.boundingRect(QRect(0, 0, label->width(), 1000), Qt::TextWordWrap,
                                                        label->text()).height() <= label->height()
                                 : metrics.horizontalAdvance(label->text()) <= label->width();
    hintClear = label->geometry().bottom() < d.GetDlgItem(CAllMarkersDlg::kEditId)->geometry().top();
    d.hide();
    return static_cast<int>(platform::IDCANCEL);
  });
  frame->OnCommand(kCmdAllMarkers);
  platform::Dialog::SetModalHandler(previous);
  EXPECT_EQ(opened, QRect(30, 40, 700, 500));
  EXPECT_FALSE(horizontalBar);
  EXPECT_EQ(hint, "Double-click this item or click the 'Go to' button to jump to this item in the trace file.");
  EXPECT_TRUE(hintFits);
  EXPECT_TRUE(hintClear);
}

// The warning before a trace of another version is changed in place:
// "Update file, backup old version" proposes the backup's name in the Save
// dialog of the trace file type, copies the unchanged file there and
// answers "update".
TEST_F(TraceWindowDialogsTest, UpdatingAnOlderFileBacksItUpUnderItsVersionName) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  const std::string trace = apptest::MakeTrace("older.usb", "SOF 1\nSOF 2\n");
  auto* document = dynamic_cast<CAnalyzerDoc*>(app.OpenDocumentFile(trace));
  ASSERT_NE(document, nullptr);
  // Opening writes the navigator's section into the file on the job
  // thread: the file is unchanged from then on.
  auto* child = dynamic_cast<CChildFrame*>(app.Frame()->MDIGetActive());
  ASSERT_NE(child, nullptr);
  apptest::SettleChildFrame(child);
  const std::string before = ReadWholeFile(trace);
  // As a file written by version 2.10, build 412.
  document->GetHeader()->SetU16(TraceHeaderField::kWriterVersion, 0x0210);
  document->GetHeader()->SetU32(TraceHeaderField::kWriterBuild, 412);
  const std::string backup = platform::FolderOf(trace) + "kept_old.usb";
  platform::FileDialogRequest asked;
  auto previousFiles = platform::SetFileDialogHandler([&](platform::FileDialogRequest& request) {
    asked = request;
    return std::vector<std::string>{backup};
  });
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    d.ClickButton(CFileVersionUpdateDlg::kBackupId);
    return static_cast<int>(platform::IDOK);
  });
  CFileVersionUpdateDlg dialog(*document, app.Frame());
  dialog.DoModal();
  platform::Dialog::SetModalHandler(previous);
  platform::SetFileDialogHandler(previousFiles);
  EXPECT_EQ(dialog.GetResult(), 2);
  EXPECT_FALSE(asked.open);
  EXPECT_EQ(asked.fileName, "older_v2.10b412.usb");
  EXPECT_EQ(asked.filter, "Varnel USB Trace Files (*.usb)|*.usb||");
  EXPECT_EQ(asked.defaultExtension, "usb");
  EXPECT_TRUE(asked.overwritePrompt);
  EXPECT_TRUE(ReadWholeFile(backup) == before) << "the backup is the unchanged file";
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

// File > Export > Packets to a generator script, with the trace at its
// transfer level: a trace recorded on one channel offers that channel, even
// when its file records no speed for it; only a trace of two channels
// neither of which has a speed is refused.
TEST_F(TraceWindowDialogsTest, AGeneratorScriptExportOffersTheRecordedChannel) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->resize(1000, 700);
  frame->show();
  struct Offered {
    std::uint32_t id = 0;
    bool channel0 = false, channel1 = false, channel0Enabled = false, channel1Enabled = false;
    bool numberingShown = false, channelsShown = false;
  };
  std::vector<Offered> offered;
  auto previous = platform::Dialog::SetModalHandler([&offered](platform::Dialog& d) {
    Offered o{d.TemplateId()};
    o.channel0 = d.IsDlgButtonChecked(utg_dlg_ids::kIdcUtgChannel0) != 0;
    o.channel1 = d.IsDlgButtonChecked(utg_dlg_ids::kIdcUtgChannel1) != 0;
    o.channel0Enabled = d.GetDlgItem(utg_dlg_ids::kIdcUtgChannel0)->isEnabled();
    o.channel1Enabled = d.GetDlgItem(utg_dlg_ids::kIdcUtgChannel1)->isEnabled();
    d.show();
    for (auto* group : d.findChildren<QGroupBox*>())
      if (group->title() == "Frame Numbers") o.numberingShown = group->isVisible();
    o.channelsShown = d.GetDlgItem(utg_dlg_ids::kIdcUtgChannel0)->isVisible() &&
                      d.GetDlgItem(utg_dlg_ids::kIdcUtgChannel1)->isVisible();
    d.hide();
    offered.push_back(o);
    return static_cast<int>(platform::IDCANCEL);
  });
  const std::string refused = "Cannot determine existence of trace data to export.  Aborting.";
  const std::string note = "This will export only Packets, NOT Transactions.";
  struct Case {
    const char* name;
    const char* text;
    bool offeredChannel1;  // else channel 0; no dialog when both are none
    bool dialog;
  } cases[] = {
      {"one.usb", "SOF 1\nSETUP 1 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nSOF 2\n", false, true},
      {"second.usb", "channel 1\nSOF 1\nIN 1 1\nNAK\nSOF 2\n", true, true},
      {"two.usb", "channel 0\nSOF 1\nIN 1 1\nNAK\nchannel 1\nSOF 2\nIN 2 1\nNAK\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.CloseAllDocuments(true);
    app.OpenDocumentFile(apptest::MakeTrace(c.name, c.text));
    auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
    ASSERT_NE(child, nullptr);
    apptest::SettleChildFrame(child);
    frame->OnCommand(kCmdFirstLevel + 3);
    apptest::SettleChildFrame(child);
    for (std::uint32_t command : {kCmdExportHostUtg, kCmdExportDeviceUtg}) {
      offered.clear();
      platform::RecordingMessageBoxes boxes;
      frame->OnCommand(command);
      if (!c.dialog) {
        EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{note, refused})) << command;
        EXPECT_TRUE(offered.empty()) << command;
        continue;
      }
      EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{note})) << command;
      ASSERT_EQ(offered.size(), 1u) << command;
      EXPECT_EQ(offered[0].id, utg_dlg_ids::kIddUtgExport);
      EXPECT_EQ(offered[0].channel1, c.offeredChannel1) << command;
      EXPECT_EQ(offered[0].channel0, !c.offeredChannel1) << command;
      // The channel not recorded cannot be chosen.
      EXPECT_EQ(offered[0].channel0Enabled, !c.offeredChannel1) << command;
      EXPECT_EQ(offered[0].channel1Enabled, c.offeredChannel1) << command;
      // Device emulation numbers frames itself: the numbering group goes,
      // the rest of the dialog stays.
      EXPECT_EQ(offered[0].numberingShown, command == kCmdExportHostUtg) << command;
      EXPECT_TRUE(offered[0].channelsShown) << command;
    }
  }
  platform::Dialog::SetModalHandler(previous);
}

// Display Options, Level Hiding: the trace's devices stand in "Hide Device
// Traffic"; choosing one marks the page changed (before that it is not).
TEST_F(TraceWindowDialogsTest, ChoosingADeviceToHideMarksTheLevelHidingPageChanged) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->resize(1000, 700);
  frame->show();
  app.OpenDocumentFile(apptest::MakeTrace("devices.usb", "SOF 1\nIN 1 1\nNAK\nIN 5 2\nDATA0 01\nACK\n"));
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(child, nullptr);
  apptest::SettleChildFrame(child);
  std::vector<std::string> lines;
  bool modifiedBefore = true, modifiedAfter = false;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto* sheet = dynamic_cast<platform::PropertySheet*>(&d);
    if (sheet == nullptr) return static_cast<int>(platform::IDCANCEL);
    for (int i = 0; i < sheet->GetPageCount(); ++i) {
      auto* page = dynamic_cast<CDispOptionsHidingDlgEx*>(sheet->GetPage(i));
      if (page == nullptr) continue;
      sheet->SetActivePage(i);
      auto* panel = dynamic_cast<CUsbHidingCriteriaPage*>(page->Panel());
      if (panel == nullptr) break;
      QListWidget& list = panel->Devices().List();
      for (int row = 0; row < list.count(); ++row) lines.push_back(list.item(row)->text().toStdString());
      modifiedBefore = page->IsModified();
      if (list.count() > 1) list.item(1)->setSelected(true);
      modifiedAfter = page->IsModified();
    }
    return static_cast<int>(platform::IDCANCEL);
  });
  frame->OnCommand(kCmdDisplayOptions);
  platform::Dialog::SetModalHandler(previous);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_FALSE(modifiedBefore);
  EXPECT_TRUE(modifiedAfter);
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
  CTraceView* view = ShowTrace(app, "timing.usb", 700);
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
  // "Show Formulas": the formulas over an OK of its own width at the right.
  std::string ok;
  const platform::QtDialogHandler previous = platform::SetQtDialogHandler([&ok](QDialog& d) {
    d.show();
    QApplication::processEvents();
    for (QPushButton* b : d.findChildren<QPushButton*>()) {
      if (b->text() != "OK") continue;
      ok = b->width() < d.width() / 3 && b->geometry().right() > d.width() * 2 / 3 ? "at the right" : "spread";
    }
    return static_cast<int>(QDialog::Accepted);
  });
  auto* formulas = calculator->findChild<QPushButton*>();
  for (QPushButton* b : calculator->findChildren<QPushButton*>())
    if (b->text() == "Show &Formulas") formulas = b;
  ASSERT_NE(formulas, nullptr);
  formulas->click();
  platform::SetQtDialogHandler(previous);
  EXPECT_EQ(ok, "at the right");
}

}  // namespace

namespace {

// Pinned into the trace window, the calculator draws its own small caption:
// its close box hides it (a press taken off the box does not), a drag on the
// caption moves it up and down the view's right edge and no further, and a
// double click on the caption floats it again. Floating, its caption has no
// maximise box.
TEST_F(TraceWindowDialogsTest, ThePinnedTimingCalculatorClosesMovesAndUnpinsFromItsCaption) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  CTraceView* view = ShowTrace(app, "pinned.usb", 1000);
  ASSERT_NE(view, nullptr);
  frame->OnCommand(kCmdTimingCalculations);
  auto* calculator = dynamic_cast<CTimingCalcDlg*>(view->GetTimingWindow());
  ASSERT_NE(calculator, nullptr);
  // Its caption buttons are its own choice (the window manager offers no
  // others): no maximise box.
  EXPECT_TRUE(calculator->windowFlags().testFlag(Qt::CustomizeWindowHint));
  EXPECT_FALSE(calculator->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  // On a dark trace background its texts turn white.
  ASSERT_NE(view->GetDisplayOptions(), nullptr);
  view->GetDisplayOptions()->SetGroupColor(114, MakeRgb(0, 0, 64));
  EXPECT_EQ(calculator->palette().color(QPalette::WindowText), QColor(Qt::black));
  calculator->GetPinButton()->click();
  ASSERT_TRUE(calculator->IsPinned());
  ASSERT_EQ(calculator->parentWidget(), view);
  EXPECT_EQ(calculator->palette().color(QPalette::WindowText), QColor(Qt::white));
  platform::PumpUiEvents();

  const QRect closeBox = calculator->CalcCloseBoxRect();
  const QRect caption = calculator->CaptionRect();
  ASSERT_TRUE(caption.contains(closeBox));
  // The pin button stands below the caption, clear of the close box.
  EXPECT_GT(calculator->GetPinButton()->geometry().top(), caption.bottom());
  // The close box drawn on the caption: its cross is darker than the face.
  const QImage shown = calculator->grab().toImage();
  EXPECT_LT(QColor(shown.pixel(closeBox.center())).lightness(), 100);
  if (const char* path = std::getenv("PINNED_GRAB")) calculator->grab().save(path);

  // A press taken off the close box before the release keeps it.
  QTest::mousePress(calculator, Qt::LeftButton, Qt::NoModifier, closeBox.center());
  EXPECT_TRUE(calculator->IsCloseBoxPressed());
  QTest::mouseMove(calculator, closeBox.center() - QPoint(40, 0));
  EXPECT_FALSE(calculator->IsCloseBoxPressed());
  QTest::mouseRelease(calculator, Qt::LeftButton, Qt::NoModifier, closeBox.center() - QPoint(40, 0));
  EXPECT_TRUE(calculator->isVisible());

  // Dragged by its caption: down and up along the right edge, kept inside
  // the view (its border above, the horizontal scroll bar below).
  auto drag = [&](int dx, int dy) {
    const QPoint from(caption.left() + 30, caption.center().y());
    QTest::mousePress(calculator, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(dx, dy)), calculator->mapToGlobal(QPointF(from + QPoint(dx, dy))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(calculator, &move);
    QTest::mouseRelease(calculator, Qt::LeftButton, Qt::NoModifier, from + QPoint(dx, dy));
  };
  const QRect docked = calculator->geometry();
  drag(0, -1000);
  EXPECT_EQ(calculator->geometry().top(), 1);
  EXPECT_EQ(calculator->geometry().left(), docked.left());
  ASSERT_GT(view->height() - 17 - calculator->height(), 20);
  drag(-200, 20);
  EXPECT_EQ(calculator->geometry().top(), 21);
  EXPECT_EQ(calculator->geometry().left(), docked.left());
  // Its place is kept in screen coordinates.
  calculator->SaveTipState("PinnedProbe");
  const QPoint screen = view->mapToGlobal(calculator->geometry().topLeft());
  ASSERT_NE(screen.y(), 21);
  EXPECT_EQ(platform::Profile::User().GetInt("PinnedProbe", "XPos", -1), screen.x());
  EXPECT_EQ(platform::Profile::User().GetInt("PinnedProbe", "YPos", -1), screen.y());
  drag(0, 1000);
  EXPECT_EQ(calculator->geometry().bottom() + 1, view->height() - 17);
  EXPECT_TRUE(calculator->IsPinned());
  // Left at the bottom, it stays at the bottom of a taller window.
  const int before = view->height();
  frame->resize(frame->width(), frame->height() + 100);
  platform::PumpUiEvents();
  ASSERT_GT(view->height(), before);
  EXPECT_EQ(calculator->geometry().bottom() + 1, view->height() - 17);

  // The close box hides it.
  QTest::mouseClick(calculator, Qt::LeftButton, Qt::NoModifier, closeBox.center());
  EXPECT_FALSE(calculator->isVisible());
  EXPECT_TRUE(calculator->IsPinned());

  // A double click on the caption floats it again.
  frame->OnCommand(kCmdTimingCalculations);
  ASSERT_TRUE(calculator->isVisible());
  ASSERT_TRUE(calculator->IsPinned());
  QTest::mouseDClick(calculator, Qt::LeftButton, Qt::NoModifier, QPoint(caption.left() + 30, caption.center().y()));
  EXPECT_FALSE(calculator->IsPinned());
  EXPECT_TRUE(calculator->isWindow());
  EXPECT_FALSE(calculator->isMaximized());
  EXPECT_EQ(calculator->windowTitle().toStdString(), "Timing Calculator - [pinned.usb]");
  EXPECT_EQ(calculator->palette().color(QPalette::WindowText), QColor(Qt::black));
  EXPECT_TRUE(calculator->windowFlags().testFlag(Qt::CustomizeWindowHint));
  EXPECT_FALSE(calculator->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
}

}  // namespace

namespace {

// Pinned into a trace window lower than itself, the calculator is cut at
// the view's bottom: its controls keep the places and sizes they have in a
// window tall enough (nothing is squeezed over "Calculate"), and the window
// taller again shows it whole.
TEST_F(TraceWindowDialogsTest, APinnedTimingCalculatorInALowWindowIsCutNotSqueezed) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  CTraceView* view = ShowTrace(app, "low.usb", 1000);
  ASSERT_NE(view, nullptr);
  QMenu* report = apptest::ClickMenuBarTitle(frame, "R&eport");
  ASSERT_NE(apptest::ClickMenuItem(report, "Timing &Calculations"), nullptr);
  platform::PumpUiEvents();
  auto* calculator = dynamic_cast<CTimingCalcDlg*>(view->GetTimingWindow());
  ASSERT_NE(calculator, nullptr);
  QTest::mouseClick(calculator->GetPinButton(), Qt::LeftButton);
  platform::PumpUiEvents();
  ASSERT_TRUE(calculator->IsPinned());
  ASSERT_EQ(calculator->parentWidget(), view);
  const int whole = calculator->GetCreatedSize().cy;
  ASSERT_EQ(calculator->height(), whole) << "the view is not tall enough for the whole calculator";

  // Where each shown control stands in the calculator.
  using Places = std::map<const QWidget*, QRect>;
  auto places = [&] {
    Places out;
    for (QWidget* w : calculator->findChildren<QWidget*>())
      if (w->isVisibleTo(calculator) && !w->isWindow()) out[w] = QRect(w->mapTo(calculator, QPoint(0, 0)), w->size());
    return out;
  };
  // The controls whose place or size differ.
  auto moved = [&](const Places& now, const Places& before) {
    std::string out;
    for (const auto& [w, r] : before) {
      const auto it = now.find(w);
      if (it != now.end() && it->second == r) continue;
      out += std::string(" ") + w->metaObject()->className() + " \"" + w->property("controlId").toString().toStdString() +
             "\"";
    }
    return out;
  };
  const Places tall = places();
  QPushButton* calculate = nullptr;
  for (QPushButton* b : calculator->findChildren<QPushButton*>())
    if (b->text() == "&Calculate") calculate = b;
  ASSERT_NE(calculate, nullptr);
  const QRect calculateWhole(calculate->mapTo(calculator, QPoint(0, 0)), calculate->size());

  // The window made lower than the calculator.
  frame->resize(1000, frame->height() - view->height() + whole / 2);
  platform::PumpUiEvents();
  ASSERT_LT(view->height(), whole);
  EXPECT_LT(calculator->height(), whole);
  EXPECT_LE(calculator->geometry().bottom(), view->height());
  EXPECT_EQ(moved(places(), tall), "") << "the controls were moved or squeezed";
  EXPECT_EQ(QRect(calculate->mapTo(calculator, QPoint(0, 0)), calculate->size()), calculateWhole);

  // Taller again, it is whole.
  frame->resize(1000, 1000);
  platform::PumpUiEvents();
  EXPECT_EQ(calculator->height(), whole);
  EXPECT_EQ(moved(places(), tall), "");
}

}  // namespace
