// USBDravo start-up and main frame: the command line, opening and closing
// traces, and the commands that wait for later work.
#include <QAction>
#include <QCoreApplication>
#include <QMdiArea>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QThread>
#include <QToolBar>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "documents/CommandIds.h"
#include "legacy/LegacyIds.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/tests/LegacyTestSupport.h"
#include "legacy/CDecodedItemList.h"
#include "legacy/view/CScrutanelView.h"
#include "legacy/view/CViewLine.h"
#include "legacy/view/ViewDisplayOptions.h"
#include "platform/core/Folders.h"
#include "platform/core/System.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Printing.h"
#include "tools/testsupport/OldFileKept.h"
#include "tools/testsupport/PdfText.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/OffscreenEnvironment.h"

using namespace legacy;

namespace {

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testsupport::OffscreenEnvironment("DravoAppTest"));

TEST(DravoCommandLine, OnlyTheDesktopsOpenRequestOpensAFile) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> opened;
    bool automation;
  } cases[] = {
      {{"trace.usb"}, {}, false},
      {{"-dde", "trace.usb"}, {"trace.usb"}, false},
      {{"--DDE", "/tmp/a.usb"}, {"/tmp/a.usb"}, false},
      {{"-dde"}, {}, false},
      {{"-Automation"}, {}, true},
  };
  for (const auto& c : cases) {
    const DravoCommandLine line = ParseDravoCommandLine(c.args);
    EXPECT_EQ(line.ddeOpen, c.opened);
    EXPECT_EQ(line.automation, c.automation);
  }
}

TEST(DravoMainFrame, OpensShowsAndClosesTraces) {
  testsupport::TestFolder folder;
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace("SOF 1\nIN 3 1\nNAK\nSOF 2\n", folder / "t.usb", -1, &error)) << error;
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({"-dde", folder / "t.usb"}));
  CMainFrame* frame = app.MainFrame();
  ASSERT_NE(frame->ActiveChild(), nullptr);
  CScrutanelView* view = frame->ActiveChild()->View();
  EXPECT_EQ(view->Lines().size(), 4u);
  EXPECT_EQ(frame->ActiveChild()->windowTitle().toStdString(), "t.usb: default ");
  EXPECT_TRUE(frame->Action(static_cast<int>(kCmdFilePrint))->isEnabled());
  EXPECT_TRUE(frame->Action(legacy::kCmdRecordStart)->isEnabled());
  EXPECT_TRUE(frame->OnCommand(static_cast<int>(kCmdFileClose)));
  QCoreApplication::processEvents();
  EXPECT_EQ(frame->MdiArea()->subWindowList().size(), 0);
  EXPECT_FALSE(frame->Action(static_cast<int>(kCmdFilePrint))->isEnabled());
}

// The main toolbar's twenty buttons show their pictures, 19 x 18 pixels,
// with their names as tips, and all of them fit a frame of a usual width
// (none behind the overflow button).
TEST(DravoMainFrame, TheToolbarShowsEveryButtonAsAPicture) {
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame* frame = app.MainFrame();
  frame->resize(1024, 700);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
  auto* bar = frame->findChild<QToolBar*>("toolbar121");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->iconSize(), QSize(19, 18));
  std::vector<std::string> tips;
  for (QAction* action : bar->actions()) {
    if (action->isSeparator()) continue;
    const std::string tip = action->toolTip().toStdString();
    tips.push_back(tip);
    EXPECT_FALSE(action->icon().isNull()) << tip;
    EXPECT_FALSE(action->isIconVisibleInMenu()) << tip;
    QWidget* button = bar->widgetForAction(action);
    ASSERT_NE(button, nullptr) << tip;
    EXPECT_TRUE(button->isVisible() && bar->rect().contains(button->geometry())) << tip << " is not shown";
  }
  EXPECT_EQ(tips, (std::vector<std::string>{"Open", "Save As", "Recording Options", "Display Options", "Start", "Stop",
                                            "Unplug/Replug", "Zoom In", "Zoom Out", "Hide SOF's", "Hide NAK's",
                                            "Hide User-Defined Stuff", "File Information", "Error Summary",
                                            "Timing Calculations", "Find", "Find Next", "Start Traffic",
                                            "Repeat Mode", "Print"}));
}

// A trace of the oldest format, converted on the user's Yes, opens as
// "convert.usb" in a window of its own.
TEST(DravoMainFrame, AConvertedOldestTraceOpensAsConvertUsb) {
  testsupport::TestFolder folder;
  {
    std::ofstream out(folder / "old.usb", std::ios::binary);
    out << legacytest::OldestSource();
  }
  platform::RecordingMessageBoxes boxes;
  boxes.QueueAnswer(platform::IDYES);
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({"-dde", folder / "old.usb"}));
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].caption, "Old file format");
  CMainFrame* frame = app.MainFrame();
  ASSERT_NE(frame->ActiveChild(), nullptr);
  EXPECT_EQ(frame->MdiArea()->subWindowList().size(), 1);
  EXPECT_EQ(frame->ActiveChild()->Document()->GetPathName(), folder / "convert.usb");
  EXPECT_EQ(frame->ActiveChild()->Document()->GetPacketCount(), 1u);
}

// A trace cut short, handed over on the command line: the box names the
// file and says it is short, and no window opens.
TEST(DravoMainFrame, ATraceCutShortIsNamedAndSaidToBeShort) {
  testsupport::TestFolder folder;
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace("SOF 1\nIN 3 1\nDATA0 01 02\nACK\nSOF 2\n", folder / "t.usb", -1, &error)) << error;
  std::string bytes;
  {
    std::ifstream in(folder / "t.usb", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream(folder / "cut.usb", std::ios::binary) << bytes.substr(0, bytes.size() - 4);
  platform::RecordingMessageBoxes boxes;
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({"-dde", folder / "cut.usb"}));
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Unable to open file " + folder / "cut.usb" +
                                                    " (the file is shorter than its header says; it ends after " +
                                                    std::to_string(bytes.size() - 4) + " bytes)"});
  EXPECT_EQ(app.MainFrame()->ActiveChild(), nullptr);
}

// A trace opens as the program's default display options ask: scanned for
// errors, with its hidden packets hidden and its transactions laid out.
TEST(DravoMainFrame, ATraceOpensAsTheDefaultOptionsAsk) {
  testsupport::TestFolder folder;
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace("SOF 1\nIN 3 1\nDATA0 01 02\nACK\nSOF 2\nIN 3 1\nNAK\nSOF 3\n", folder / "t.usb", -1,
                                   &error))
      << error;
  platform::SetAvailableMemoryHandler([] { return std::uint64_t{1} << 30; });
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame* frame = app.MainFrame();
  frame->DefaultOptions().errorScanOnOpen = true;
  frame->DefaultOptions().hideSof = true;
  frame->DefaultOptions().showTransactions = true;
  ASSERT_TRUE(frame->OpenDocumentFile(folder / "t.usb"));
  CChildFrame* child = frame->ActiveChild();
  ASSERT_NE(child, nullptr);
  CScrutanelDoc* doc = child->Document();
  EXPECT_NE(doc->GetErrorSummary(), nullptr);
  ASSERT_NE(doc->Transactions(), nullptr);
  EXPECT_EQ(doc->Transactions()->Count(), 2u);
  EXPECT_EQ(doc->DecodedView(), &child->View()->State());
  // The SOFs are hidden: no row of the view shows one.
  child->View()->resize(900, 600);
  child->View()->grab();
  ASSERT_FALSE(child->View()->Lines().empty());
  for (const auto& line : child->View()->Lines()) {
    const auto* packet = dynamic_cast<const CPacketViewLine*>(line.get());
    if (packet != nullptr) EXPECT_NE(packet->PidNibble(), 5) << packet->GetNumber();
  }
  platform::SetAvailableMemoryHandler(nullptr);
}

TEST(DravoMainFrame, ABareFileNameIsNotOpened) {
  testsupport::TestFolder folder;
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace("SOF 1\n", folder / "t.usb", -1, &error)) << error;
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({folder / "t.usb"}));
  EXPECT_EQ(app.MainFrame()->ActiveChild(), nullptr);
}

TEST(DravoMainFrame, StartsWithTheDefaultOptionsFile) {
  ViewDisplayOptions saved;
  saved.name = "startup";
  saved.zoom = 7;
  const std::string path = platform::UserDataPath("default.opt");
  ASSERT_EQ(saved.SaveToFile(path), 1);
  {
    CDravoApp app;
    ASSERT_TRUE(app.InitInstance({}));
    EXPECT_EQ(app.DisplayOptions().name, "startup");
    EXPECT_EQ(app.DisplayOptions().zoom, 7);
  }
  std::remove(path.c_str());
}

// ---- printing ----------------------------------------------------------------------

// Bulk IN traffic of n packets: SOF, IN, DATA with eight bytes that name
// their packet and up to 56 more (a full packet every eighth time), ACK,
// over and over.
std::string BulkTraffic(int packets) {
  std::string text;
  for (int i = 0; i < packets; ++i) {
    char head[64];
    std::snprintf(head, sizeof head, "DATA%d c0 de %02x %02x 11 22 33 44", (i / 4) % 2, (i >> 8) & 0xFF, i & 0xFF);
    std::string data = head;
    for (int k = 0; k < (i / 4) % 8 * 8; ++k) {
      std::snprintf(head, sizeof head, " %02x", (i + k) & 0xFF);
      data += head;
    }
    const std::string lines[] = {"SOF " + std::to_string(i / 4) + "\n", "IN 3 1\n", data + "\n", "ACK\n"};
    text += lines[i % 4];
  }
  return text;
}

// The older program with a trace open, printing on a machine without a
// printer.
class DravoPrinting : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(WriteDravoSynthTrace(BulkTraffic(200), trace_, -1, &error)) << error;
    // The program keeps its file to itself: the tool reads a copy of the
    // same name.
    std::filesystem::create_directory(folder_ / "copy");
    std::filesystem::copy_file(trace_, copy_);
    ASSERT_TRUE(app_.InitInstance({"-dde", trace_}));
    ASSERT_NE(app_.MainFrame()->ActiveChild(), nullptr);
  }
  CScrutanelView* View() { return app_.MainFrame()->ActiveChild()->View(); }
  // File > Print with the "Print packets" dialog answered from..to (the
  // numbers it offered kept in offered) and the PDF file named (an earlier
  // one removed first unless kept). The text of each printed page.
  std::vector<std::string> Print(const std::string& from, const std::string& to, std::string pdf = {},
                                 bool keepOld = false) {
    if (pdf.empty()) pdf = folder_ / "printed.pdf";
    if (!keepOld) std::remove(pdf.c_str());
    auto dialogs = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
      offered = {d.windowTitle().toStdString(), d.GetDlgItemText(1112), d.GetDlgItemText(1113)};
      d.SetDlgItemText(1112, from);
      d.SetDlgItemText(1113, to);
      d.ClickButton(platform::IDOK);
      return platform::IDCANCEL;
    });
    auto files = platform::SetFileDialogHandler([&](platform::FileDialogRequest&) { return std::vector<std::string>{pdf}; });
    app_.MainFrame()->OnCommand(static_cast<int>(kCmdFilePrint));
    platform::SetFileDialogHandler(files);
    platform::Dialog::SetModalHandler(dialogs);
    return testsupport::PdfPageTexts(pdf);
  }
  // The rows of first..last as dravotool writes them: each row's cell values.
  std::vector<std::vector<std::string>> RowValues(int first, int last) {
    std::ostringstream out, err;
    EXPECT_EQ(RunDravoToolWithView({"rows", copy_, "--from", std::to_string(first), "--to", std::to_string(last)},
                                   out, err),
              0)
        << err.str();
    std::vector<std::vector<std::string>> rows;
    std::string text = out.str();
    const std::string rule = "_______|_______________________________________________________________________";
    for (std::size_t start = 0, end; (end = text.find(rule, start)) != std::string::npos; start = end + rule.size()) {
      std::vector<std::string> values;
      for (const auto& [caption, value] : testsupport::TextRowCells(text.substr(start, end - start))) {
        // A data dump's lines start with their offset.
        std::string shown;
        for (const std::string& w : testsupport::Words(value))
          if (w != "__" && w.back() != ':') shown += w + " ";
        values.push_back(shown);
      }
      rows.push_back(values);
    }
    return rows;
  }

  testsupport::TestFolder folder_;
  std::string trace_ = folder_ / "bulk.usb";
  std::string copy_ = folder_ / "copy/bulk.usb";
  CDravoApp app_;
  std::vector<std::string> offered;
};

// The chosen packets print once each, in order, with every cell's value
// (PID, data bytes and the last cell: no row is cut), under the header that
// names the file; more packets take more pages; dravotool print writes the
// same pages.
TEST_F(DravoPrinting, PrintPacketsDialogPrintsTheChosenPackets) {
  View()->GoToPacket(5, true);
  const std::vector<std::string> pages = Print("10", "29");
  EXPECT_EQ(offered, (std::vector<std::string>{"Print packets", "5", "199"}));
  const testsupport::PrintedRows printed = testsupport::ReadPrintedRows(pages, {"Packet #"});
  const std::vector<std::vector<std::string>> expected = RowValues(10, 29);
  ASSERT_EQ(printed.rows.size(), expected.size());
  ASSERT_EQ(expected.size(), 20u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::vector<std::string>& lines = printed.rows[i];
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(testsupport::Words(lines[1])[0], std::to_string(10 + i));
    for (const std::string& value : expected[i])
      EXPECT_TRUE(testsupport::HoldsWords(lines, value)) << value << " in " << ::testing::PrintToString(lines);
  }
  // Packet 14: its PID and its data bytes.
  EXPECT_TRUE(testsupport::HoldsWords(printed.rows[4], "DATA1") &&
              (testsupport::HoldsWords(printed.rows[4], "C0 DE 00 0E 11 22 33 44") ||
               testsupport::HoldsWords(printed.rows[4], "c0 de 00 0e 11 22 33 44")))
      << ::testing::PrintToString(printed.rows[4]);
  ASSERT_FALSE(printed.headers.empty());
  for (std::size_t page = 0; page < printed.headers.size(); ++page)
    EXPECT_EQ(printed.headers[page], "File bulk.usb, packets 10 - 29, page " + std::to_string(page + 1));

  const std::vector<std::string> all = Print("0", "199");
  EXPECT_EQ(testsupport::ReadPrintedRows(all, {"Packet #"}).rows.size(), 200u);
  EXPECT_GT(all.size(), pages.size());

  std::ostringstream out, err;
  const std::string pdf = folder_ / "tool.pdf";
  ASSERT_EQ(RunDravoToolWithView({"print", copy_, "--from", "10", "--to", "29", "-o", pdf}, out, err), 0) << err.str();
  EXPECT_EQ(testsupport::PdfPageTexts(pdf), pages);
}

// A PDF file that cannot be written is reported with the file's error; one
// that may not be replaced (read-only, on a full disk) stays as it was, from
// File > Print and from dravotool print alike.
TEST_F(DravoPrinting, APdfFileThatCannotBeWrittenIsReported) {
  const std::string pdf = folder_ / "no such folder/printed.pdf";
  {
    platform::RecordingMessageBoxes boxes;
    EXPECT_TRUE(Print("0", "9", pdf).empty());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{pdf + " was not found. (No such file or directory)"});
  }
  const std::string kept = folder_ / "kept.pdf";
  testsupport::ExpectOldFileKept(kept, [&](testsupport::WriteObstacle) {
    platform::RecordingMessageBoxes boxes;
    Print("0", "9", kept, true);
    return testsupport::Joined(boxes.Texts());
  });
  testsupport::ExpectOldFileKept(kept, [&](testsupport::WriteObstacle) {
    std::ostringstream out, err;
    EXPECT_EQ(RunDravoToolWithView({"print", copy_, "--from", "0", "--to", "9", "-o", kept}, out, err), 1);
    return err.str();
  });
}

// Cancel in the range dialog prints nothing; Print Preview shows one page
// from the top row after its message.
TEST_F(DravoPrinting, CancelPrintsNothingAndPreviewShowsOnePage) {
  bool asked = false;
  auto dialogs = platform::Dialog::SetModalHandler([](platform::Dialog&) { return platform::IDCANCEL; });
  auto files = platform::SetFileDialogHandler([&](platform::FileDialogRequest&) {
    asked = true;
    return std::vector<std::string>{};
  });
  app_.MainFrame()->OnCommand(static_cast<int>(kCmdFilePrint));
  platform::SetFileDialogHandler(files);
  platform::Dialog::SetModalHandler(dialogs);
  EXPECT_FALSE(asked);

  View()->GoToPacket(40, true);
  const std::string pdf = folder_ / "preview.pdf";
  platform::RecordingMessageBoxes boxes;
  auto previous = platform::SetQtDialogHandler([&](QDialog& dialog) {
    if (auto* preview = dynamic_cast<QPrintPreviewDialog*>(&dialog)) {
      QPrinter printer(QPrinter::HighResolution);
      platform::PdfOutput output(printer, pdf);
      emit preview->paintRequested(&printer);
      output.Commit();
    }
    return 0;
  });
  app_.MainFrame()->OnCommand(static_cast<int>(kCmdFilePrintPreview));
  platform::SetQtDialogHandler(previous);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Print preview will show you one sample page, starting with packet "
                                                    "# 40.\nYou can use Zoom In and Zoom Out buttons to adjust the "
                                                    "image"});
  const std::vector<std::string> pages = testsupport::PdfPageTexts(pdf);
  ASSERT_EQ(pages.size(), 1u);
  const testsupport::PrintedRows shown = testsupport::ReadPrintedRows(pages, {"Packet #"});
  ASSERT_FALSE(shown.rows.empty());
  EXPECT_EQ(testsupport::Words(shown.rows[0][1])[0], "40");
  EXPECT_EQ(shown.headers[0], "File bulk.usb, packets 40 - 199, page 1");
}

#ifdef USBDRAVO_PROGRAM
// SIGTERM (and the end of the session) ends the program as File > Exit
// does: it exits normally and its instance socket goes with it, also while
// a modal error box waits for the user.
TEST(DravoProgram, TerminateEndsTheProgramAsExitDoes) {
  testsupport::TestFolder tmp;
  const std::string runtime = tmp / "runtime";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(tmp / "config"));
  env.insert("XDG_DATA_HOME", QString::fromStdString(tmp / "data"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.remove("DBUS_SESSION_BUS_ADDRESS");
  auto sockets = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(runtime))
      if (entry.path().extension() == ".socket") found.push_back(entry.path());
    return found;
  };
  const std::string bad = tmp / "bad.usb";
  std::ofstream(bad) << std::string(3000, 'x');
  for (const bool withBox : {false, true}) {
    SCOPED_TRACE(withBox ? "a modal box open" : "idle");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(USBDRAVO_PROGRAM);
    ASSERT_TRUE(program.waitForStarted(5000));
    for (int i = 0; i < 600 && sockets().empty() && program.state() == QProcess::Running; ++i) QThread::msleep(50);
    ASSERT_EQ(sockets().size(), 1u);
    if (withBox) {
      // A second start hands over a file that is no trace: the running
      // program shows its error box.
      QProcess later;
      later.setProcessEnvironment(env);
      later.start(USBDRAVO_PROGRAM, {"-dde", QString::fromStdString(bad)});
      ASSERT_TRUE(later.waitForFinished(30000));
      QThread::msleep(500);
    }
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(sockets().empty());
    if (program.state() != QProcess::NotRunning) program.kill();
  }
}
#endif

}  // namespace
