// Printing from a trace window on a machine without a printer: the "Bus
// Utilization" graphs and the "Traffic Summary" report go into the PDF file
// the user names, each with what it shows on screen.
#include <QAction>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/CUsbAnalyzerApp.h"
#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "controls/CCoreDockingControlBar.h"
#include "documents/CommandIds.h"
#include "graphs/draw/CBUFrameWnd.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ModalLoop.h"
#include "reports/CTraceReportFrame.h"
#include "tools/testsupport/HangGuard.h"
#include "tools/testsupport/HookGuard.h"
#include "tools/testsupport/OldFileKept.h"
#include "tools/testsupport/PdfText.h"
#include "tools/testsupport/TestFolder.h"
#include "traceview/CChildFrame.h"

namespace {

class PrintingTest : public apptest::ProgramSettingsTest {
 protected:
  // The program with a trace open in its window.
  CChildFrame* OpenTrace() {
    if (!app_.InitInstance()) return nullptr;
    app_.Frame()->show();
    std::string text = "speed hs\n";
    for (int i = 0; i < 12; ++i)
      text += "SOF " + std::to_string(i + 1) + "\nIN 1 1\nNAK\nIN 1 1\nDATA0 01 02 03\nACK\ngap 120us\n";
    text += "SETUP 1 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n";
    app_.OpenDocumentFile(apptest::MakeTrace("printed.usb", text));
    for (int i = 0; i < 10; ++i) platform::PumpUiEvents();
    return dynamic_cast<CChildFrame*>(app_.Frame()->MDIGetActive());
  }
  // Runs a print command with the PDF file named; the text of each page.
  std::vector<std::string> PrintWith(const std::function<void()>& command) {
    auto previous = platform::SetFileDialogHandler([&](platform::FileDialogRequest& request) {
      EXPECT_EQ(request.filter, "PDF Files (*.pdf)|*.pdf|");
      return std::vector<std::string>{pdf};
    });
    command();
    platform::SetFileDialogHandler(previous);
    return testsupport::PdfPageTexts(pdf);
  }
  // A PDF file that cannot be written is reported with the file's error;
  // one that may not be replaced (read-only, on a full disk) stays as it was.
  void ExpectUnwrittenFileReported(const std::function<void()>& command) {
    pdf = folder_ / "no such folder/printed.pdf";
    {
      platform::RecordingMessageBoxes boxes;
      EXPECT_TRUE(PrintWith(command).empty());
      EXPECT_EQ(boxes.Texts(), std::vector<std::string>{pdf + " was not found. (No such file or directory)"});
    }
    pdf = folder_ / "kept.pdf";
    testsupport::ExpectOldFileKept(pdf, [&](testsupport::WriteObstacle) {
      platform::RecordingMessageBoxes boxes;
      PrintWith(command);
      return testsupport::Joined(boxes.Texts());
    });
  }

  apptest::TestAnalyzerApp app_;
  testsupport::TestFolder folder_;
  std::string pdf = folder_ / "printed.pdf";
};

bool Holds(const std::string& page, const std::string& text) {
  return testsupport::Squeezed(page).find(text) != std::string::npos;
}

// The graph frame's Print button: a page per area, with the area's title
// and both axis titles.
TEST_F(PrintingTest, GraphsPrintWithTheirTitlesAndAxisLabels) {
  CChildFrame* child = OpenTrace();
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(app_.Frame()->OnCommand(kCmdBusUtilization));
  for (int i = 0; i < 10; ++i) platform::PumpUiEvents();
  CBUFrameWnd* graphs = nullptr;
  for (QWidget* w : child->GetBusUtilizationPane()->findChildren<QWidget*>())
    if (graphs == nullptr) graphs = dynamic_cast<CBUFrameWnd*>(w);
  ASSERT_NE(graphs, nullptr);
  platform::PumpingWaitUntil([&] { return graphs->Action(graphcmd::kPrint)->isEnabled(); }, 10000);
  const std::vector<std::string> pages = PrintWith([&] { graphs->Action(graphcmd::kPrint)->trigger(); });
  ASSERT_EQ(pages.size(), 3u);
  // Each title names the axis's quantity and its unit.
  const struct {
    const char* title;
    const char* y;
  } areas[] = {{"Packet length", "Length ("}, {"Bus usage", "Percent ("}, {"Bus usage by device", "Percent ("}};
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_TRUE(Holds(pages[i], areas[i].title)) << pages[i];
    EXPECT_TRUE(Holds(pages[i], areas[i].y)) << pages[i];
    EXPECT_TRUE(Holds(pages[i], "Time (")) << pages[i];
  }
  // The screen's fonts keep their size in points: no text is a speck.
  for (const testsupport::PdfWord& word : testsupport::PdfWords(pdf))
    EXPECT_GT(word.Height(), 5.0) << word.text << " on page " << word.page + 1;

  ExpectUnwrittenFileReported([&] { graphs->Action(graphcmd::kPrint)->trigger(); });
}

// Report > Print: the report's tables with their headings and cells, under
// the report's title.
TEST_F(PrintingTest, TheReportPrintsItsTablesWithTheirHeadings) {
  CChildFrame* child = OpenTrace();
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(app_.Frame()->OnCommand(kCmdTrafficSummary));
  platform::PumpUiEvents();
  ASSERT_TRUE(app_.Frame()->QueryCommandState(kCmdReportPrint).enabled);
  const std::vector<std::string> pages = PrintWith([&] { app_.Frame()->OnCommand(kCmdReportPrint); });
  ASSERT_FALSE(pages.empty());
  std::string all;
  for (const std::string& page : pages) all += page + "\n";
  // (pdftotext reads "ffi" and "fi" as ligatures.)
  EXPECT_TRUE(Holds(pages[0], "summary for trace") && Holds(pages[0], "'printed.usb'")) << pages[0];
  EXPECT_TRUE(Holds(pages[0], "Page 1 of " + std::to_string(pages.size()))) << pages[0];
  // The page number above and the date below end at the page's right edge.
  std::vector<testsupport::PdfWord> first;
  for (const testsupport::PdfWord& word : testsupport::PdfWords(pdf))
    if (word.page == 0) first.push_back(word);
  ASSERT_FALSE(first.empty());
  const auto [top, bottom] = std::minmax_element(first.begin(), first.end(), [](const auto& a, const auto& b) {
    return a.top < b.top;
  });
  double headerRight = 0, footerRight = 0;
  for (const testsupport::PdfWord& word : first) {
    if (word.top == top->top) headerRight = std::max(headerRight, word.right);
    if (word.top == bottom->top) footerRight = std::max(footerRight, word.right);
  }
  EXPECT_NEAR(footerRight, headerRight, 3.0);
  // Printed in the page's own colours: green headings, white cells (not
  // on grey, and not every table in bold black).
  const std::string png = folder_ / "page";
  ASSERT_EQ(std::system(("pdftoppm -r 40 -png -f 1 -l 1 '" + pdf + "' '" + png + "'").c_str()), 0);
  const QImage page(QString::fromStdString(png + "-1.png"));
  ASSERT_FALSE(page.isNull());
  int green = 0, grey = 0;
  for (int y = 0; y < page.height(); ++y) {
    for (int x = 0; x < page.width(); ++x) {
      const QColor c = page.pixelColor(x, y);
      if (c.green() > 90 && c.red() < 80 && c.blue() < 80) ++green;
      if (c.red() == 128 && c.green() == 128 && c.blue() == 128) ++grey;
    }
  }
  EXPECT_GT(green, 20);
  EXPECT_LT(grey, page.width() * page.height() / 100);
  for (const char* text : {"All reports", "Type Total", "Packets 75", "Transactions 25", "Packets.Token", "SOF 12", "NAK 12",
                           "Addr Endp ACK'ed NAK'ed STALL'ed NYET'ed No handshake Total"})
    EXPECT_TRUE(Holds(all, text)) << text << "\n" << all;

  ExpectUnwrittenFileReported([&] { app_.Frame()->OnCommand(kCmdReportPrint); });
}

// A trace window's print of a long range, run as its key or menu item runs
// it (File > Print from the event loop, OK in the range dialog, the PDF
// file named); `meanwhile` runs once the print's progress window shows.
// True when the print ended by itself soon after; when it runs on, the
// test stops it with its Cancel button (a test of a print that does not
// stop fails without waiting for its end).
class LongPrintTest : public PrintingTest {
 protected:
  bool PrintWhile(const std::function<void()>& meanwhile) {
    if (!app_.InitInstance()) return false;
    app_.Frame()->show();
    trace_ = apptest::MakeLongTrace("long.usb", 60000);
    if (app_.OpenDocumentFile(trace_) == nullptr) return false;
    auto* child = dynamic_cast<CChildFrame*>(app_.Frame()->MDIGetActive());
    if (child == nullptr) return false;
    apptest::SettleChildFrame(child);
    std::ofstream(pdf) << "old";
    const testsupport::HookGuard range(platform::Dialog::SetModalHandler, [](platform::Dialog& dialog) {
      dialog.ClickButton(platform::IDOK);
      return platform::IDOK;
    });
    // A print that answers no event at all cannot be stopped from here.
    const testsupport::HangGuard guard("A long print stopped as it runs", std::chrono::seconds(90));
    bool shown = false, stoppedByTest = false;
    QElapsedTimer since;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      QWidget* window = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "Printing") window = w;
      if (window == nullptr || stoppedByTest) return;
      if (!shown) {
        shown = true;
        since.start();
        meanwhile();
      } else if (since.elapsed() > 20000) {
        stoppedByTest = true;
        for (QPushButton* button : window->findChildren<QPushButton*>())
          if (button->text() == "Cancel") QTest::mouseClick(button, Qt::LeftButton);
      }
    });
    watch.start(20);
    bool printed = false;
    PrintWith([&] {
      QTimer::singleShot(0, app_.Frame(), [&] {
        app_.Frame()->OnCommand(kCmdFilePrint);
        printed = true;
      });
      EXPECT_TRUE(platform::PumpingWaitUntil([&] { return printed; }, 120000));
    });
    watch.stop();
    EXPECT_TRUE(shown) << "no progress window showed";
    EXPECT_FALSE(stoppedByTest) << "the print ran on until the test cancelled it";
    return shown && !stoppedByTest;
  }

  std::string trace_;
};

// Told to close while it prints (the end of the session, File > Exit
// queued before), the program stops the print and closes at once instead
// of when the print would have ended; the file the print would have
// replaced stays as it was.
TEST_F(LongPrintTest, AProgramToldToCloseStopsItsRunningPrint) {
  EXPECT_TRUE(PrintWhile([&] { app_.Frame()->Post(platform::WM_CLOSE); }));
  EXPECT_TRUE(platform::PumpingWaitUntil([&] { return !app_.Frame()->isVisible(); }, 30000));
  EXPECT_TRUE(apptest::ReadFile(pdf) == "old") << "the print replaced the file";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);
}

// A trace closed under its print (a recording into its file closes the
// window that shows it first) ends the print there: nothing more is read
// from the closed trace, and the older file of the PDF's name stays.
TEST_F(LongPrintTest, ATraceClosedWhileItPrintsEndsThePrint) {
  EXPECT_TRUE(PrintWhile([&] { EXPECT_EQ(app_.CloseDocumentOfFile(trace_), 1); }));
  EXPECT_EQ(app_.Frame()->MDIGetActive(), nullptr);
  EXPECT_TRUE(apptest::ReadFile(pdf) == "old") << "the pages printed so far replaced the file";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);
}

}  // namespace
