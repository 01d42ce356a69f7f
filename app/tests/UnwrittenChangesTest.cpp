// Changes that a trace file cannot take (a file marked read-only, one that
// another program holds for writing) stay in memory and are asked about
// before they are lost: "Save changes to <path>?" when the trace closes, by
// any route. Yes saves them under a new name (Save As), the file kept as it
// was; a change the file took asks nothing.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QComboBox>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include "app/CMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "app/tests/OnXServer_p.h"
#include "controls/CEditableListCtrl.h"
#include "device/CUsbRecOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CUsbErrorIndex.h"
#include "documents/CommandIds.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/ModalLoop.h"
#include "reports/ReportDialogs.h"
#include "trace/WindowMessageIds.h"
#include "traceview/CAllMarkersDlg.h"
#include "traceview/CCell.h"
#include "traceview/CChildFrame.h"
#include "traceview/CPacketNumberCell.h"
#include "traceview/CRequestEndpointAssociation.h"
#include "traceview/CSaveRangeFileDlg.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceView.h"
#include "traceview/CUsbOtgCells.h"
#include "tools/testsupport/ui/OtherProgram.h"

namespace {

using Texts = std::vector<std::string>;

// What keeps the file from taking a change.
enum class Obstacle { kNone, kMarkedReadOnly, kHeldByAnotherProgram };

// The obstacle, for as long as it lives.
class Obstruction {
 public:
  Obstruction(const std::string& path, Obstacle obstacle) {
    namespace fs = std::filesystem;
    if (obstacle == Obstacle::kMarkedReadOnly)
      fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (obstacle == Obstacle::kHeldByAnotherProgram) {
      // A descriptor of its own stands in for the other program (flock
      // locks belong to open file descriptions): a writer denies writing.
      held_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (held_ < 0 || flock(held_, LOCK_SH) != 0) ADD_FAILURE() << "cannot hold " << path;
    }
  }
  ~Obstruction() {
    if (held_ >= 0) ::close(held_);
  }
  Obstruction(const Obstruction&) = delete;
  Obstruction& operator=(const Obstruction&) = delete;

 private:
  int held_ = -1;
};

// The markers of a trace file as `tracetool markers` lists them (stored
// item and text), or the tool's error.
Texts MarkersInFile(const std::string& path) {
  std::ostringstream out, err;
  if (RunTraceTool({"markers", path}, out, err) != 0) return {"tracetool: " + err.str()};
  Texts markers;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream columns(line);
    for (std::string field; std::getline(columns, field, '\t');) fields.push_back(field);
    markers.push_back(fields.size() == 6 ? fields[1] + " " + fields[5] : line);
  }
  return markers;
}

// The same of a file the program still holds open (a copy of it is read,
// as another program would read the file itself).
Texts MarkersInOpenFile(const std::string& path) {
  const std::string copy = path + ".copy";
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
  Texts markers = MarkersInFile(copy);
  std::filesystem::remove(copy);
  return markers;
}

// The program's window shown with the trace open and its window settled.
CChildFrame* Open(apptest::TestAnalyzerApp& app, const std::string& path) {
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  if (app.OpenDocumentFile(path) == nullptr) return nullptr;
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  if (child != nullptr) apptest::SettleChildFrame(child);
  return child;
}

CTraceView* ViewOf(CChildFrame* child) {
  return child != nullptr ? dynamic_cast<CTraceView*>(child->GetTraceView()) : nullptr;
}

// A click on the number of the packet's row opens its menu, where the
// command is chosen; a text dialog that follows gets `text` typed over
// its proposal (none: the proposal kept) and Enter.
void ChooseCellCommand(CChildFrame* child, std::uint32_t packet, std::uint32_t command, const QString& text = {}) {
  CTraceView* view = ViewOf(child);
  ASSERT_NE(view, nullptr);
  const LevelItemId item = MakeItemId(0, packet);
  view->GoToItem(item, false);
  apptest::SettleChildFrame(child);
  QPoint cell(-1, -1);
  for (int i = 0; i < view->GetRowCount() && cell.x() < 0; ++i) {
    if (view->GetRow(i)->GetItem() != item) continue;
    view->GetRow(i)->ForEachCell([&](CCell& c) {
      if (cell.x() >= 0 || dynamic_cast<CPacketNumberCell*>(&c) == nullptr) return;
      const platform::Rect& r = c.ValueRect();
      cell = QPoint((r.left + r.right) / 2 - view->GetHorizontalScrollPosition(), (r.top + r.bottom) / 2);
    });
  }
  ASSERT_GE(cell.x(), 0) << "packet " << packet << " is not shown";
  bool chosen = false;
  auto previousMenu = CTraceView::SetPopupMenuHandler([&](QMenu& menu, QPoint) -> QAction* {
    for (QAction* a : menu.actions()) {
      if (platform::FrameWnd::CommandIdOf(a) != command) continue;
      chosen = true;
      return a;
    }
    return nullptr;
  });
  auto previousDialog = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    if (auto* edit = d.Item<QPlainTextEdit>(CTextInputDlg::kEditId)) {
      if (!text.isEmpty()) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
      }
      QTest::keyClick(edit, Qt::Key_Return);
    }
    return static_cast<int>(platform::IDCANCEL);
  });
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, cell);
  platform::Dialog::SetModalHandler(previousDialog);
  CTraceView::SetPopupMenuHandler(previousMenu);
  EXPECT_TRUE(chosen) << "no command " << command << " in the menu of packet " << packet;
}

class UnwrittenChangesTest : public apptest::UserScriptsTest {
 protected:
  // A click on the menu bar's title, then on the item.
  static void ChooseFromMenu(CUsbMainFrame* frame, const QString& title, const QString& item) {
    QMenu* menu = apptest::ClickMenuBarTitle(frame, title);
    ASSERT_NE(menu, nullptr) << title.toStdString();
    ASSERT_NE(apptest::ClickMenuItem(menu, item), nullptr) << item.toStdString();
    platform::PumpUiEvents();
  }

  // The ways a user closes the trace: File > Close, the close button of
  // its window's tab, File > Exit, and the close of the program's window
  // that the window manager's button asks for.
  enum class Close { kFileClose, kTabButton, kFileExit, kProgramWindow };
  static const char* Name(Close route) {
    switch (route) {
      case Close::kFileClose: return "File > Close";
      case Close::kTabButton: return "the tab's close button";
      case Close::kFileExit: return "File > Exit";
      case Close::kProgramWindow: return "the program window's close";
    }
    return "";
  }
  static void CloseBy(Close route, CUsbMainFrame* frame) {
    switch (route) {
      case Close::kFileClose:
        ChooseFromMenu(frame, "&File", "&Close");
        break;
      case Close::kTabButton: {
        QTabBar* tabs = frame->MdiArea()->findChild<QTabBar*>();
        ASSERT_NE(tabs, nullptr);
        QWidget* button = tabs->tabButton(tabs->currentIndex(), QTabBar::RightSide);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        break;
      }
      case Close::kFileExit:
        ChooseFromMenu(frame, "&File", "E&xit");
        break;
      case Close::kProgramWindow:
        frame->close();
        break;
    }
    for (int i = 0; i < 5; ++i) platform::PumpUiEvents();
  }
};

// Setting a marker and leaving the program by File > Exit: a file that took
// the marker asks nothing. A file that could not take it (marked read-only,
// or held by another program) asks "Save changes to <path>?"; Yes leads to
// Save As, and the new file holds the marker while the file stays as it was.
TEST_F(UnwrittenChangesTest, AMarkerTheFileCannotTakeIsAskedAboutAndSavedUnderANewName) {
  const struct {
    const char* name;
    Obstacle obstacle;
  } cases[] = {
      {"writable", Obstacle::kNone},
      {"marked-read-only", Obstacle::kMarkedReadOnly},
      {"held-by-another-program", Obstacle::kHeldByAnotherProgram},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string trace = platform::AbsolutePath(apptest::MakeSampleTrace(std::string(c.name) + ".usb"));
    const std::string saved = std::filesystem::path(trace).parent_path() / (std::string(c.name) + "-saved.usb");
    std::filesystem::remove(saved);
    const std::string before = apptest::ReadFile(trace);
    Obstruction obstruction(trace, c.obstacle);
    {
      apptest::TestAnalyzerApp app;
      ASSERT_TRUE(app.InitInstance());
      CChildFrame* child = Open(app, trace);
      ASSERT_NE(child, nullptr);
      ChooseCellCommand(child, 5, CellCommand::kSetMarker);
      auto* document = dynamic_cast<CAnalyzerDoc*>(child->GetActiveDocument());
      ASSERT_NE(document, nullptr);
      ASSERT_EQ(document->GetMarkerCount(), 1);
      // The window's title marks a trace with changes the file lacks.
      EXPECT_EQ(child->windowTitle().endsWith(" *"), c.obstacle != Obstacle::kNone)
          << child->windowTitle().toStdString();

      platform::RecordingMessageBoxes boxes;
      boxes.QueueAnswer(platform::IDYES);
      std::vector<std::string> offered;
      auto previousFiles = platform::SetFileDialogHandler([&](platform::FileDialogRequest& request) {
        offered.push_back(request.open ? "open" : "save " + request.fileName);
        return std::vector<std::string>{saved};
      });
      ChooseFromMenu(app.Frame(), "&File", "E&xit");
      const bool closed = platform::PumpingWaitUntil([&] { return app.Frame()->ChildFrames().empty(); }, 10000);
      platform::SetFileDialogHandler(previousFiles);
      ASSERT_TRUE(closed);
      if (c.obstacle == Obstacle::kNone) {
        EXPECT_EQ(boxes.Texts(), Texts{});
        EXPECT_EQ(offered, Texts{});
      } else {
        EXPECT_EQ(boxes.Texts(), Texts{"Save changes to " + trace + "?"});
        EXPECT_EQ(offered, Texts{"save " + std::filesystem::path(trace).filename().string()});
      }
    }
    if (c.obstacle == Obstacle::kNone) {
      EXPECT_EQ(MarkersInFile(trace), Texts{"0:5 Marker #1"});
      EXPECT_FALSE(std::filesystem::exists(saved));
    } else {
      EXPECT_TRUE(apptest::ReadFile(trace) == before);
      EXPECT_EQ(MarkersInFile(trace), Texts{});
      EXPECT_EQ(MarkersInFile(saved), Texts{"0:5 Marker #1"});
    }
  }
}

// File > Save As of the whole trace, while the file lacks a marker it could
// not take: the new file holds the marker at once, the window then shows
// that file unmarked, and leaving the program asks nothing.
TEST_F(UnwrittenChangesTest, SaveAsWritesTheKeptMarkerIntoTheNewFile) {
  const std::string trace = platform::AbsolutePath(apptest::MakeSampleTrace("save-as.usb"));
  const std::string saved = std::filesystem::path(trace).parent_path() / "save-as-saved.usb";
  std::filesystem::remove(saved);
  const std::string before = apptest::ReadFile(trace);
  Obstruction obstruction(trace, Obstacle::kHeldByAnotherProgram);
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CChildFrame* child = Open(app, trace);
  ASSERT_NE(child, nullptr);
  ChooseCellCommand(child, 5, CellCommand::kSetMarker);
  ASSERT_TRUE(child->windowTitle().endsWith(" *"));

  platform::RecordingMessageBoxes boxes;
  auto previous = CSaveRangeFileDlg::SetModalHandler([&](CSaveRangeFileDlg& d) {
    // A copy: "Rename original file (faster)" cleared.
    if (d.Panel()->IsDlgButtonChecked(CSaveRangeFileDlg::kRenameId) != 0)
      d.ClickPanelButton(CSaveRangeFileDlg::kRenameId);
    return d.AcceptPath(saved) ? platform::IDOK : platform::IDCANCEL;
  });
  ChooseFromMenu(app.Frame(), "&File", "Save &As...");
  CSaveRangeFileDlg::SetModalHandler(previous);
  EXPECT_EQ(MarkersInOpenFile(saved), Texts{"0:5 Marker #1"});
  EXPECT_EQ(child->GetActiveDocument()->GetPathName(), saved);
  EXPECT_FALSE(child->windowTitle().endsWith(" *")) << child->windowTitle().toStdString();
  ChooseFromMenu(app.Frame(), "&File", "E&xit");
  EXPECT_TRUE(platform::PumpingWaitUntil([&] { return app.Frame()->ChildFrames().empty(); }, 10000));
  EXPECT_EQ(boxes.Texts(), Texts{});
  EXPECT_TRUE(apptest::ReadFile(trace) == before);
}

// Beside the markers, the trace file keeps which dual-role device an
// On-The-Go trace starts with as host. "Switch to Host ID B" on a trace
// whose file cannot take it marks the trace, File > Exit asks about it, and
// Yes saves the choice into the new file.
TEST_F(UnwrittenChangesTest, AHostSwitchTheFileCannotTakeIsAskedAboutAndSavedUnderANewName) {
  const std::string trace =
      platform::AbsolutePath(apptest::MakeTrace("otg-host.usb", "SOF 1\nIN 1 1\nNAK\nSOF 2\nIN 1 1\nNAK\n"));
  const std::string saved = std::filesystem::path(trace).parent_path() / "otg-host-saved.usb";
  std::filesystem::remove(saved);
  const std::string before = apptest::ReadFile(trace);
  Obstruction obstruction(trace, Obstacle::kMarkedReadOnly);
  {
    apptest::TestAnalyzerApp app;
    ASSERT_TRUE(app.InitInstance());
    CChildFrame* child = Open(app, trace);
    ASSERT_NE(child, nullptr);
    // Decoded again as recorded for two dual-role devices, with the
    // transactions shown.
    auto* options = dynamic_cast<CUsbRecOptions*>(child->GetAnalyzerDoc()->GetRecordingOptions());
    ASSERT_NE(options, nullptr);
    options->SetOtgSrp(true);
    options->SetTwoDrds(true);
    ASSERT_TRUE(app.Frame()->OnCommand(kCmdRefreshDecoding));
    apptest::SettleChildFrame(child);
    child->OnCommand(kCmdFirstLevel + 1);
    apptest::SettleChildFrame(child);
    ASSERT_FALSE(child->windowTitle().endsWith(" *")) << child->windowTitle().toStdString();

    // A click on the host cell of the first transaction, then the entry.
    CTraceView* view = ViewOf(child);
    ASSERT_NE(view, nullptr);
    view->GoToItem(view->GetFirstDisplayUnit(), true);
    apptest::SettleChildFrame(child);
    QPoint cell(-1, -1);
    for (int i = 0; i < view->GetRowCount() && cell.x() < 0; ++i) {
      if (ItemLevel(view->GetRow(i)->GetItem()) != 1) continue;
      view->GetRow(i)->ForEachCell([&](CCell& c) {
        if (cell.x() >= 0 || dynamic_cast<CUsbOtgHostCell*>(&c) == nullptr) return;
        const platform::Rect& r = c.ValueRect();
        cell = QPoint((r.left + r.right) / 2 - view->GetHorizontalScrollPosition(), (r.top + r.bottom) / 2);
      });
    }
    ASSERT_GE(cell.x(), 0) << "no host cell shown";
    std::string chosen;
    auto previousMenu = CTraceView::SetPopupMenuHandler([&](QMenu& menu, QPoint) -> QAction* {
      for (QAction* a : menu.actions()) {
        if (platform::FrameWnd::CommandIdOf(a) != UsbCellCommand::kSwitchHost) continue;
        chosen = a->text().toStdString();
        return a;
      }
      return nullptr;
    });
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, cell);
    CTraceView::SetPopupMenuHandler(previousMenu);
    ASSERT_EQ(chosen, "Switch to Host ID B");
    apptest::SettleChildFrame(child);
    EXPECT_TRUE(child->windowTitle().endsWith(" *")) << child->windowTitle().toStdString();

    platform::RecordingMessageBoxes boxes;
    boxes.QueueAnswer(platform::IDYES);
    auto previousFiles = platform::SetFileDialogHandler(
        [&](platform::FileDialogRequest&) { return std::vector<std::string>{saved}; });
    ChooseFromMenu(app.Frame(), "&File", "E&xit");
    const bool closed = platform::PumpingWaitUntil([&] { return app.Frame()->ChildFrames().empty(); }, 10000);
    platform::SetFileDialogHandler(previousFiles);
    ASSERT_TRUE(closed);
    EXPECT_EQ(boxes.Texts(), Texts{"Save changes to " + trace + "?"});
  }
  EXPECT_TRUE(apptest::ReadFile(trace) == before);
  ASSERT_TRUE(std::filesystem::exists(saved));
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CChildFrame* reopened = Open(app, saved);
  ASSERT_NE(reopened, nullptr);
  auto* index = dynamic_cast<CUsbErrorIndex*>(reopened->GetAnalyzerDoc()->GetErrorIndex());
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->GetRoleSwapFlag(), 1u);
}

// Every way the user changes the markers of a trace whose file cannot take
// them (set, rename and clear from a packet's number, the All Markers
// dialog, a script's marker) and the decoding assignments is asked about on
// every way the trace closes: Cancel keeps the trace open with its change,
// No closes it and the file stays as it was.
TEST_F(UnwrittenChangesTest, EveryChangeKeptInMemoryIsAskedAboutOnEveryClose) {
  // Endpoint decoders of the user's, for the decoding assignments.
  for (const char* direction : {"In", "Out"})
    std::ofstream(scripts_ / (std::string("gadget-") + direction + ".dec"))
        << "set ModuleType = \"DataBlock Decoder\";\nset OutputType = \"Gadget\";\n"
           "set UsbDecodeType = \"Endpoint\";\nset UsbEndpDir = \"" << direction << "\";\n"
           "set UsbVendorId = 4660;\nset UsbEndpId = 1;\nProcessData() { return Complete(); }\n";
  // A trace that already holds a marker on packet 3, then marked read-only.
  const std::string trace = platform::AbsolutePath(apptest::MakeSampleTrace("routes.usb"));
  {
    apptest::TestAnalyzerApp app;
    ASSERT_TRUE(app.InitInstance());
    CChildFrame* child = Open(app, trace);
    ASSERT_NE(child, nullptr);
    ChooseCellCommand(child, 3, CellCommand::kSetMarker, "kept");
  }
  ASSERT_EQ(MarkersInFile(trace), Texts{"0:3 kept"});
  const std::string before = apptest::ReadFile(trace);
  Obstruction obstruction(trace, Obstacle::kMarkedReadOnly);

  using Change = std::function<void(apptest::TestAnalyzerApp&, CChildFrame*)>;
  // In the All Markers dialog, a click on the first marker, then on the
  // button; the text editor that Edit opens gets `text` and Enter.
  const auto allMarkers = [](std::uint32_t button, const QString& text = {}) {
    return [button, text](apptest::TestAnalyzerApp& app, CChildFrame*) {
      auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
        if (d.TemplateId() == CAllMarkersDlg::kTemplateId) {
          auto& markers = dynamic_cast<CAllMarkersDlg&>(d);
          d.show();
          QTest::mouseClick(markers.List(), Qt::LeftButton, Qt::NoModifier, markers.List()->ItemRect(0).center());
          d.ClickButton(button);
          if (CInPlaceCellEdit* editor = markers.List()->Editor(); editor != nullptr && !text.isEmpty()) {
            editor->selectAll();
            QTest::keyClicks(editor, text);
            QTest::keyClick(editor, Qt::Key_Return);
          }
        }
        return static_cast<int>(platform::IDCANCEL);
      });
      platform::RecordingMessageBoxes sure;  // "Are you sure ...?" of Delete All: Yes
      sure.QueueAnswer(platform::IDYES);
      QMenu* search = apptest::ClickMenuBarTitle(app.Frame(), "&Search");
      QAction* item = apptest::ClickMenuItem(search, "Go to &Marker");
      ASSERT_TRUE(item != nullptr && item->menu() != nullptr);
      platform::PumpingWaitUntil([&] { return item->menu()->isVisible(); }, 3000);
      ASSERT_NE(apptest::ClickMenuItem(item->menu(), "&All Markers..."), nullptr);
      platform::PumpUiEvents();
      platform::Dialog::SetModalHandler(previous);
    };
  };
  const struct {
    const char* name;
    Change change;
    Texts markersAfter;
  } changes[] = {
      {"Set marker", [](auto&, CChildFrame* child) { ChooseCellCommand(child, 7, CellCommand::kSetMarker); },
       {"0:3 kept", "0:7 Marker #1"}},
      {"Edit marker",
       [](auto&, CChildFrame* child) { ChooseCellCommand(child, 3, CellCommand::kEditMarker, "renamed"); },
       {"0:3 renamed"}},
      {"Clear marker", [](auto&, CChildFrame* child) { ChooseCellCommand(child, 3, CellCommand::kClearMarker); },
       {}},
      {"All Markers: Edit", allMarkers(CAllMarkersDlg::kEditId, "renamed"), {"0:3 renamed"}},
      {"All Markers: Delete", allMarkers(CAllMarkersDlg::kDeleteId), {}},
      {"All Markers: Delete All", allMarkers(CAllMarkersDlg::kDeleteAllId), {}},
      {"a script's marker",
       [](apptest::TestAnalyzerApp& app, CChildFrame* child) {
         // Scripts set markers from their own thread through the program's
         // window.
         MarkerRequest request{child->GetActiveDocument(), static_cast<std::int32_t>(MakeItemId(0, 9)), "found",
                               false};
         std::thread script([&] { app.Frame()->Send(kMsgAddMarker, reinterpret_cast<platform::WPARAM>(&request)); });
         ASSERT_TRUE(platform::PumpingWaitUntil(
             [&] { return dynamic_cast<CAnalyzerDoc*>(child->GetActiveDocument())->GetMarkerCount() == 2; }, 5000));
         script.join();
       },
       {"0:3 kept", "0:9 found"}},
      {"View > Apply Decoding Scripts",
       [](apptest::TestAnalyzerApp& app, CChildFrame*) {
         // Another decoder for the trace's first endpoint, then OK.
         bool assigned = false;
         auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
           auto* sheet = dynamic_cast<CRequestEndpointAssociation*>(&d);
           if (sheet == nullptr) return static_cast<int>(platform::IDCANCEL);
           // A click on the Endpoints tab.
           sheet->show();
           if (auto* tabs = sheet->findChild<QTabBar*>())
             QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
           auto* combo = sheet->EndpointPage().Item<QComboBox>(CAssociationPage::kComboId);
           if (combo != nullptr && combo->count() > 1) {
             combo->setCurrentIndex(combo->currentIndex() == 1 ? 0 : 1);
             sheet->EndpointPage().AssignSelection();
             assigned = true;
           }
           sheet->ClickButton(platform::IDOK);
           return static_cast<int>(platform::IDOK);
         });
         QMenu* view = apptest::ClickMenuBarTitle(app.Frame(), "&View");
         EXPECT_NE(apptest::ClickMenuItem(
                       view, [](QAction* a) { return platform::FrameWnd::CommandIdOf(a) == kCmdAssignDecodes; }),
                   nullptr);
         platform::PumpUiEvents();
         platform::Dialog::SetModalHandler(previous);
         EXPECT_TRUE(assigned) << "no decoder to choose for the endpoint";
       },
       {"0:3 kept"}},
  };
  const Close routes[] = {Close::kFileClose, Close::kTabButton, Close::kFileExit, Close::kProgramWindow};
  int round = 0;
  for (const auto& c : changes) {
    for (const Close route : {routes[round % 4], routes[(round + 1) % 4]}) {
      SCOPED_TRACE(std::string(c.name) + ", closed by " + Name(route));
      apptest::TestAnalyzerApp app;
      ASSERT_TRUE(app.InitInstance());
      CChildFrame* child = Open(app, trace);
      ASSERT_NE(child, nullptr);
      ASSERT_EQ(child->windowTitle().endsWith(" *"), false);
      c.change(app, child);
      auto* document = dynamic_cast<CAnalyzerDoc*>(child->GetActiveDocument());
      ASSERT_NE(document, nullptr);
      Texts shown;
      for (std::size_t i = 0; i < document->GetMarkerList().GetCount(); ++i) {
        const CMarker& m = document->GetMarkerList().GetMarker(i);
        shown.push_back(std::to_string(ItemLevel(m.item)) + ":" + std::to_string(ItemIndex(m.item)) + " " + m.text);
      }
      EXPECT_EQ(shown, c.markersAfter);
      EXPECT_TRUE(child->windowTitle().endsWith(" *")) << child->windowTitle().toStdString();

      platform::RecordingMessageBoxes boxes;
      boxes.QueueAnswer(platform::IDCANCEL);
      CloseBy(route, app.Frame());
      EXPECT_EQ(boxes.Texts(), Texts{"Save changes to " + trace + "?"});
      ASSERT_EQ(app.Frame()->ChildFrames().size(), 1u) << "Cancel closed the trace";
      EXPECT_TRUE(app.Frame()->isVisible());
      EXPECT_EQ(document->GetMarkerCount(), static_cast<int>(c.markersAfter.size()));

      boxes.Clear();
      boxes.QueueAnswer(platform::IDNO);
      CloseBy(route, app.Frame());
      EXPECT_EQ(boxes.Texts(), Texts{"Save changes to " + trace + "?"});
      EXPECT_TRUE(platform::PumpingWaitUntil([&] { return app.Frame()->ChildFrames().empty(); }, 10000));
      EXPECT_TRUE(apptest::ReadFile(trace) == before);
    }
    ++round;
  }
}

// On a desktop: the window manager's close of the program's window (its
// close key, as its close button) asks about a marker the file could not
// take; Cancel keeps the program, No closes it.
class UnwrittenChangesWindowManagerOnXServer : public apptest::OnXServerTest {
 protected:
  void SetUp() override {
    apptest::OnXServerTest::SetUp();
    if (!IsSkipped() && !testsupport::OtherProgram::WindowManagerRuns())
      GTEST_SKIP() << "needs a window manager (run by AppWindowManagerOnXServer)";
  }
};

TEST_F(UnwrittenChangesWindowManagerOnXServer, TheWindowManagersCloseAsksAboutAMarkerTheFileCouldNotTake) {
  const std::string trace = platform::AbsolutePath(apptest::MakeSampleTrace("wm-close.usb"));
  const std::string before = apptest::ReadFile(trace);
  Obstruction obstruction(trace, Obstacle::kMarkedReadOnly);
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CChildFrame* child = ShowTrace(app, trace);
  ASSERT_NE(child, nullptr);
  ChooseCellCommand(child, 5, CellCommand::kSetMarker);
  CUsbMainFrame* frame = app.Frame();
  const auto closeByWindowManager = [&] {
    Xdotool({"windowactivate", "--sync", QString::number(frame->winId())});
    testsupport::WaitFor([&] { return QApplication::activeWindow() == frame; }, "the program's window active", 10000);
    Xdotool({"key", "alt+F4"});
  };

  platform::RecordingMessageBoxes boxes;
  boxes.QueueAnswer(platform::IDCANCEL);
  closeByWindowManager();
  ASSERT_TRUE(platform::PumpingWaitUntil([&] { return !boxes.Texts().empty(); }, 10000));
  EXPECT_EQ(boxes.Texts(), Texts{"Save changes to " + trace + "?"});
  platform::PumpUiEvents();
  EXPECT_TRUE(frame->isVisible());
  ASSERT_EQ(frame->ChildFrames().size(), 1u);

  boxes.Clear();
  boxes.QueueAnswer(platform::IDNO);
  closeByWindowManager();
  EXPECT_TRUE(platform::PumpingWaitUntil([&] { return frame->ChildFrames().empty(); }, 10000));
  EXPECT_EQ(boxes.Texts(), Texts{"Save changes to " + trace + "?"});
  EXPECT_TRUE(apptest::ReadFile(trace) == before);
  QApplication::closeAllWindows();
}

}  // namespace
