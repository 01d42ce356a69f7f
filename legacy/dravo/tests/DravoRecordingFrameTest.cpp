// USBDravo's recording in the main frame (Start, polls, panes, gauge,
// upload, the trace opened), the gauge's bands, the About box, one instance
// per user and the automation object on a private session bus.
#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLocalServer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "device/DravoUSB.h"
#include "device/ScriptedTransport.h"
#include "device/SimulatedDravoUnit.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/DravoDefinitions.h"
#include "legacy/DravoRecorder.h"
#include "documents/RecordingOptions.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/CMainFrame_recopts.h"
#include "legacy/recopts/CPowerConnectionDlg.h"
#include "legacy/dravo/CProgressDlg.h"
#include "legacy/dravo/CRecordingGauge.h"
#include "legacy/dravo/DravoAbout.h"
#include "legacy/dravo/DravoAutomation.h"
#include "legacy/dravo/tests/DravoBus.h"
#include "legacy/dravo/SearchDialogs.h"
#include "legacy/dravo/SearchSheet.h"
#include "legacy/LegacyIds.h"
#include "legacy/dravo/UnitSetupDialogs.h"
#include "legacy/view/ViewDisplayOptions.h"
#include "platform/core/Archive.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/QtSupport.h"
#include "platform/ui/SingleInstance.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/HookGuard.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/Input.h"
#include "tools/testsupport/ui/OtherProgram.h"
#include "tools/testsupport/ui/WindowManagerState.h"

using namespace legacy;

namespace {

struct TransportGuard {
  explicit TransportGuard(DriverTransport* t) : previous(SetDriverTransport(t)) {}
  ~TransportGuard() { SetDriverTransport(previous); }
  DriverTransport* previous;
};

// A simulated unit whose memory holds a few packets: SOF, IN, NAK, SOF.
void MakeUnit(const std::string& folder, std::uint16_t engine = 0x0312, std::uint16_t status = 0) {
  const std::vector<std::uint32_t> words = {
      0xC0640080, 0x800100A5, 0x40000010, 0x00000420,  // SOF
      0xC0C80080, 0x80010096, 0x40000080, 0x00000458,  // IN
      0xC12C0080, 0x8001005A,                          // NAK
      0xC1900080, 0x800100A5, 0x40000011, 0x00000420,  // SOF
      0xC1F40080};                                     // a packet cut off after its first word
  std::ofstream(folder + ".dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
  SimulatedDravoUnit::Settings s;
  s.engine = engine;
  s.status = status;
  s.step = 1;  // one word per poll: the recording lasts some ticks
  ASSERT_TRUE(SimulatedDravoUnit::Create(folder, s, folder + ".dat", nullptr));
}

bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

namespace {

// The main window shown and active, Record > Start chosen from the
// keyboard: the menu opens on its first item, Start ("&Start Traffic"
// shares its key), and Return runs it.
void StartFromRecordMenu(CMainFrame* frame) {
  frame->show();
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  QMenu* record = testsupport::OpenMenuByKey(frame, Qt::Key_R);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->activeAction(), frame->Action(kCmdRecordStart));
  QTest::keyClick(record, Qt::Key_Return);
}

}  // namespace

TEST(DravoRecordingFrame, StartPollsUploadsAndOpensTheTrace) {
  testsupport::TestFolder folder;
  MakeUnit(folder / "unit");
  SimulatedDravoUnit unit(folder / "unit");
  TransportGuard guard(&unit);
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame* frame = app.MainFrame();
  frame->CurrentRecordingOptions().traceFileName = folder / "rec.usb";
  frame->CurrentRecordingOptions().recordingType = 1;
  // The debug word of the display options read last switches the
  // diagnostic files on.
  frame->Recorder().SetDataFolder(folder.path());
  SetDiagnosticFlags(0x8);
  struct FlagsOff {
    ~FlagsOff() { SetDiagnosticFlags(0); }
  } flagsOff;
  ASSERT_EQ(frame->StartRecording(false), 0);
  EXPECT_TRUE(frame->Action(kCmdRecordStart)->isChecked());
  EXPECT_TRUE(frame->Gauge()->isVisibleTo(frame));
  EXPECT_FALSE(frame->Action(kCmdRecordingOptions)->isEnabled());
  std::set<std::string> states, hints;
  ASSERT_TRUE(WaitFor([&] {
    states.insert(frame->Pane(2)->text().toStdString());
    hints.insert(frame->statusBar()->currentMessage().toStdString());
    return frame->Recorder().State() == -1;
  }));
  EXPECT_TRUE(states.count("Triggered!")) << states.size();
  // Pane 0 tells how to abort while the upload runs, and no longer after.
  EXPECT_TRUE(hints.count("Hit <esc> to abort upload"));
  EXPECT_EQ(frame->statusBar()->currentMessage().toStdString(), "");
  EXPECT_FALSE(frame->Action(kCmdRecordStart)->isChecked());
  EXPECT_FALSE(frame->Gauge()->isVisibleTo(frame));
  EXPECT_TRUE(frame->Action(kCmdRecordingOptions)->isEnabled());
  ASSERT_NE(frame->ActiveChild(), nullptr);
  EXPECT_EQ(frame->ActiveChild()->Document()->GetPathName(), folder / "rec.usb");
  EXPECT_EQ(frame->ActiveChild()->Document()->GetPacketCount(), 4u);
  // The trace begins with the signature the desktop knows it by.
  std::ifstream trace(folder / "rec.usb", std::ios::binary);
  std::string head(22, '\0');
  trace.read(head.data(), 22);
  EXPECT_EQ(head, std::string("\x15") + kOlderMagic);
  std::ifstream mime(std::string(ANALYZER_SOURCE_DIR) + "/legacy/dravo/usbdravo-mime.xml");
  const std::string entry((std::istreambuf_iterator<char>(mime)), std::istreambuf_iterator<char>());
  EXPECT_NE(entry.find("<match type=\"byte\" value=\"0x15\" offset=\"0\">"), std::string::npos);
  EXPECT_NE(entry.find(std::string("<match type=\"string\" value=\"") + kOlderMagic + "\" offset=\"1\"/>"),
            std::string::npos);
  std::ifstream vorn(folder / "Vorn.txt");
  const std::string diagnostics((std::istreambuf_iterator<char>(vorn)), std::istreambuf_iterator<char>());
  EXPECT_NE(diagnostics.find("PostTriggerCount="), std::string::npos) << diagnostics;
  SetDiagnosticFlags(0);
  // A new start closes the trace it is about to overwrite.
  ASSERT_EQ(frame->StartRecording(true), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(frame->MdiArea()->subWindowList().size(), 0);
  ASSERT_TRUE(WaitFor([&] { return frame->Recorder().State() == -1; }));
}

// A unit whose memory holds `sofs` SOF packets: 4 words each, so 50000
// take 13 pipe reads, a tick each.
void MakeUnitOfSofs(const std::string& folder, std::uint32_t sofs) {
  std::vector<std::uint32_t> words;
  for (std::uint32_t i = 0; i < sofs; ++i) words.insert(words.end(), {0xC0640080, 0x800100A5, 0x40000010, 0x00000420});
  std::ofstream(folder + ".dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
  ASSERT_TRUE(SimulatedDravoUnit::Create(folder, SimulatedDravoUnit::Settings{}, folder + ".dat", nullptr));
}

// A menu the user holds open does not hold the recording up: the unit is
// polled and read, and the upload's progress shows, as at any other time.
// Only the trace (with whatever progress windows and questions its opening
// brings) waits for the menu to close, to open then.
TEST(DravoRecordingFrame, TheRecordingGoesOnUnderAMenuAndItsTraceOpensOnceTheMenuCloses) {
  testsupport::TestFolder folder;
  MakeUnitOfSofs(folder / "unit", 50000);
  SimulatedDravoUnit unit(folder / "unit");
  TransportGuard guard(&unit);
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame* frame = app.MainFrame();
  frame->CurrentRecordingOptions().traceFileName = folder / "rec.usb";
  frame->CurrentRecordingOptions().recordingType = 1;
  StartFromRecordMenu(frame);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_NE(frame->Recorder().State(), -1);
  QMenu* view = testsupport::OpenMenuByKey(frame, Qt::Key_V);
  ASSERT_NE(view, nullptr);
  // The upload's percentages as pane 3 shows them while the menu shows.
  std::set<int> done;
  bool menuShowed = true;
  ASSERT_TRUE(WaitFor([&] {
    menuShowed = menuShowed && QApplication::activePopupWidget() == view;
    const QString pane = frame->Pane(3)->text();
    if (pane.endsWith("% done")) done.insert(pane.chopped(6).toInt());
    return frame->Recorder().State() == 3;  // all read, the trace waits to be finished
  }));
  EXPECT_TRUE(menuShowed);
  EXPECT_GE(done.size(), 2u) << ::testing::PrintToString(done);  // the progress moved
  EXPECT_TRUE(frame->MdiArea()->subWindowList().isEmpty());
  QTest::qWait(100);  // a few more ticks: still nothing opens under the menu
  EXPECT_EQ(frame->Recorder().State(), 3);
  EXPECT_TRUE(frame->MdiArea()->subWindowList().isEmpty());
  QTest::keyClick(view, Qt::Key_Escape);
  ASSERT_TRUE(WaitFor([&] { return frame->Recorder().State() == -1; }));
  ASSERT_TRUE(WaitFor([&] { return frame->MdiArea()->subWindowList().size() == 1; }));
  EXPECT_EQ(frame->ActiveChild()->Document()->GetPathName(), folder / "rec.usb");
}

// A trace the user opens while the unit records, at the path the recording
// writes (from the recent files, say), closes when the upload replaces it:
// one window comes up, on the new recording. Record > Start from the
// keyboard.
TEST(DravoRecordingFrame, ATraceOpenedWhileTheUnitRecordsClosesWhenItIsReplaced) {
  testsupport::TestFolder folder;
  MakeUnit(folder / "unit");
  SimulatedDravoUnit unit(folder / "unit");
  TransportGuard guard(&unit);
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame* frame = app.MainFrame();
  frame->CurrentRecordingOptions().traceFileName = folder / "rec.usb";
  frame->CurrentRecordingOptions().recordingType = 1;
  // The trace of an earlier recording.
  ASSERT_EQ(frame->StartRecording(true), 0);
  ASSERT_TRUE(WaitFor([&] { return frame->Recorder().State() == -1; }));
  frame->MdiArea()->closeAllSubWindows();
  platform::RecordingMessageBoxes boxes;
  StartFromRecordMenu(frame);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_NE(frame->Recorder().State(), -1) << ::testing::PrintToString(boxes.Texts());
  ASSERT_TRUE(frame->OpenDocumentFile(folder / "rec.usb"));
  ASSERT_TRUE(WaitFor([&] { return frame->Recorder().State() == -1; }));
  QCoreApplication::processEvents();
  int windows = 0;
  for (QMdiSubWindow* sub : frame->MdiArea()->subWindowList()) {
    auto* child = qobject_cast<CChildFrame*>(sub->widget());
    if (child == nullptr || child->Document() == nullptr) continue;
    ++windows;
    EXPECT_EQ(child->Document()->GetPathName(), folder / "rec.usb");
  }
  EXPECT_EQ(windows, 1);
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
}

// A unit that goes away while it records: the recording ends and the user
// hears why; while the user holds a menu open, the recording ends all the
// same and the message comes once the menu has closed. Record > Start from
// the keyboard.
TEST(DravoRecordingFrame, AUnitThatGoesAwayWhileItRecordsSaysSo) {
  for (const bool menuHeld : {false, true}) {
    SCOPED_TRACE(menuHeld ? "a menu held open" : "no menu");
    testsupport::TestFolder folder;
    MakeUnit(folder / "unit");
    SimulatedDravoUnit unit(folder / "unit");
    TransportGuard guard(&unit);
    CDravoApp app;
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.MainFrame();
    frame->CurrentRecordingOptions().traceFileName = folder / "rec.usb";
    frame->CurrentRecordingOptions().recordingType = 1;
    platform::RecordingMessageBoxes boxes;
    StartFromRecordMenu(frame);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_NE(frame->Recorder().State(), -1) << ::testing::PrintToString(boxes.Texts());
    QMenu* view = menuHeld ? testsupport::OpenMenuByKey(frame, Qt::Key_V) : nullptr;
    ASSERT_EQ(view != nullptr, menuHeld);
    {
      ScriptedTransport absent;
      absent.present = false;
      TransportGuard unplugged(&absent);
      ASSERT_TRUE(WaitFor([&] { return frame->Recorder().State() == -1; }));
    }
    EXPECT_FALSE(frame->Action(kCmdRecordStart)->isChecked());
    if (menuHeld) {
      QTest::qWait(100);
      EXPECT_EQ(QApplication::activePopupWidget(), view);
      EXPECT_TRUE(boxes.Shown().empty()) << ::testing::PrintToString(boxes.Texts());
      QTest::keyClick(view, Qt::Key_Escape);
    }
    ASSERT_TRUE(WaitFor([&] { return !boxes.Shown().empty(); }, 5000));
    QTest::qWait(50);
    ASSERT_EQ(boxes.Shown().size(), 1u) << ::testing::PrintToString(boxes.Texts());
    EXPECT_EQ(boxes.Shown()[0].text, "The analyzer device is not connected!");
    EXPECT_EQ(boxes.Shown()[0].caption, "No device");
    EXPECT_FALSE(std::filesystem::exists(folder / "rec.usb"));
  }
}

// Esc while a long upload runs (some packets converted): the "Abort
// Upload" box, each choice's text beside its button, Flush the default
// button: Enter flushes, and no trace opens.
TEST(DravoRecordingFrame, EscDuringAnUploadOffersEachChoiceBesideItsButton) {
  testsupport::TestFolder folder;
  MakeUnitOfSofs(folder / "unit", 50000);
  SimulatedDravoUnit unit(folder / "unit");
  TransportGuard guard(&unit);
  // Esc before the first packet is converted asks "Abort uploading":
  // Cancel goes on uploading.
  platform::RecordingMessageBoxes boxes;
  for (int i = 0; i < 100; ++i) boxes.QueueAnswer(platform::IDCANCEL);
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame* frame = app.MainFrame();
  frame->CurrentRecordingOptions().traceFileName = folder / "rec.usb";
  frame->CurrentRecordingOptions().recordingType = 1;
  // The box, read as it stands on the screen, is answered with Enter.
  std::vector<std::string> rows;
  bool flushDefault = false;
  QTimer answer;
  answer.callOnTimeout([&] {
    auto* dialog = qobject_cast<CAbortUploadDlg*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !rows.empty()) return;
    for (std::uint32_t id : {6u, 7u, static_cast<std::uint32_t>(platform::IDCANCEL)}) {
      auto* button = dialog->Item<QPushButton>(id);
      if (button == nullptr) continue;
      const QRect b = button->geometry();
      std::string row = button->text().remove('&').toStdString() + " |";
      // The texts on the button's line, to its right.
      for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->isVisible() && label->geometry().center().y() >= b.top() &&
            label->geometry().center().y() <= b.bottom() && label->x() > b.right())
          row += " " + label->text().toStdString();
      rows.push_back(row);
    }
    flushDefault = dialog->Item<QPushButton>(7)->isDefault();
    QTest::keyClick(dialog, Qt::Key_Return);
  });
  answer.start(20);
  ASSERT_EQ(frame->StartRecording(false), 0);
  QElapsedTimer sinceEsc;
  sinceEsc.start();
  ASSERT_TRUE(WaitFor([&] {
    // The user presses Esc now and then while the upload runs.
    if (frame->Recorder().State() == 2 && rows.empty() && sinceEsc.elapsed() > 20) {
      QTest::keyClick(frame, Qt::Key_Escape);
      sinceEsc.start();
    }
    return frame->Recorder().State() == -1;
  }));
  EXPECT_EQ(rows, (std::vector<std::string>{"Stop | , but preserve existing uploaded data",
                                            "Flush | data and cancel trace completely",
                                            "Continue | as if Abort not initiated"}));
  EXPECT_TRUE(flushDefault);
  EXPECT_EQ(frame->ActiveChild(), nullptr);  // flushed: no trace
}

// Pane 4 shows, while the unit is polled, "USB Current ON!" when the unit
// says so, else the search direction: "Search: ..." with one channel, the
// searched channel with the two-channel engine.
TEST(DravoRecordingFrame, PollsShowCurrentOrTheSearchDirection) {
  const struct {
    std::uint16_t engine, status;
    int direction, secondary;
    const char* text;
  } cases[] = {{0x0312, 0, 0, 0, "Search: Bwd"},
               {0xA312, 0, 1, 1, "Second: Fwd"},
               {0xA312, 0, 0, 0, "Primary: Bwd"},
               {0x0312, dravo_usb::kStatusCurrentOn, 1, 0, "USB Current ON!"}};
  testsupport::HookGuard boxes(&platform::SetMessageBoxHandler,
                               [](const platform::MessageBoxRequest&) { return platform::IDOK; });
  for (const auto& c : cases) {
    testsupport::TestFolder folder;
    MakeUnit(folder / "unit", c.engine, c.status);
    SimulatedDravoUnit unit(folder / "unit");
    TransportGuard guard(&unit);
    CDravoApp app;
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.MainFrame();
    frame->CurrentRecordingOptions().traceFileName = folder / "rec.usb";
    frame->CurrentRecordingOptions().recordingType = 1;
    GlobalSearchState& search = GlobalSearch();
    const GlobalSearchState kept = search;
    search.definition.direction = c.direction;
    search.searchSecondary = c.secondary;
    frame->Pane(4)->setText("");  // what the polls write shows from the first poll on
    ASSERT_EQ(frame->StartRecording(true), 0);
    std::set<std::string> texts;
    WaitFor([&] {
      const bool polling = frame->Recorder().State() == 0 || frame->Recorder().State() == 1;
      if (polling && !frame->Pane(4)->text().isEmpty()) texts.insert(frame->Pane(4)->text().toStdString());
      return frame->Recorder().State() == -1;
    }, 3000);
    frame->StopRecordingOrUpload(true, 1);
    WaitFor([&] { return frame->Recorder().State() == -1; }, 3000);
    search = kept;
    EXPECT_EQ(texts, std::set<std::string>{c.text}) << c.engine;
  }
}

// Quitting while the unit generates the open generator file's traffic: the
// trace windows close as the program ends, and closing the generating
// document stops the traffic, while the frame is still whole.
TEST(DravoRecordingFrame, QuittingWhileGeneratingStopsTheTraffic) {
  testsupport::TestFolder folder;
  MakeUnit(folder / "unit", 0x0312, 0x08);  // the host side detached
  SimulatedDravoUnit unit(folder / "unit");
  TransportGuard guard(&unit);
  std::ofstream(folder / "g.utg") << "pid=sof frame=1\npid=out addr=3 endp=1\npid=data0 data=(01 02 03)\npid=ack\n"
                                     "pid=sof frame=2\n";
  platform::RecordingMessageBoxes boxes;
  {
    CDravoApp app;
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.MainFrame();
    frame->CurrentRecordingOptions().reserveGenerationMemory = 1;
    frame->Action(kCmdRepeatMode)->trigger();  // the traffic runs until it is stopped
    ASSERT_TRUE(frame->OpenDocumentFile(folder / "g.utg"));
    frame->Action(kCmdStartTraffic)->trigger();
    ASSERT_NE(frame->GeneratingDocument(), nullptr) << ::testing::PrintToString(boxes.Texts());
    ASSERT_EQ(unit.ModeBits(), 0x480);
    frame->Action(57665)->trigger();  // File > Exit
  }
  EXPECT_EQ(unit.ModeBits(), 0x80);
  EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
  // The decoding definitions went with the frame.
  EXPECT_EQ(DravoDefinitions(), nullptr);
}

// Record > Start Traffic while the host side of the unit
// is still attached: the message says to detach it in the Power and
// Connection window, which then opens; nothing is generated.
TEST(DravoRecordingFrame, StartTrafficWithTheHostAttachedOpensThePowerAndConnectionWindow) {
  testsupport::TestFolder folder;
  MakeUnit(folder / "unit", 0x0312, 0);  // the host side attached
  SimulatedDravoUnit unit(folder / "unit");
  TransportGuard guard(&unit);
  std::ofstream(folder / "g.utg") << "pid=sof frame=1\npid=sof frame=2\n";
  platform::RecordingMessageBoxes boxes;
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame* frame = app.MainFrame();
  frame->CurrentRecordingOptions().reserveGenerationMemory = 1;
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
  ASSERT_TRUE(frame->OpenDocumentFile(folder / "g.utg"));
  QTest::qWait(50);
  EXPECT_EQ(PowerWindow(*frame), nullptr);
  // Record > Start Traffic, from the keyboard.
  frame->activateWindow();
  ASSERT_TRUE(testsupport::ChooseMenuItemByKeys(frame, Qt::Key_R, frame->Action(kCmdStartTraffic)));
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].caption, "Generation requires special connection setup");
  EXPECT_EQ(boxes.Shown()[0].text.substr(0, 36), "In order to perform traffic generati");
  CPowerConnectionDlg* power = PowerWindow(*frame);
  ASSERT_NE(power, nullptr) << "the Power and Connection window did not open";
  EXPECT_TRUE(power->isVisible());
  EXPECT_EQ(power->windowTitle().toStdString(), "Power and Connection");
  EXPECT_EQ(frame->GeneratingDocument(), nullptr);
  EXPECT_FALSE(frame->Action(kCmdStartTraffic)->isChecked());
}

// Activating the program after an open generator text file changed on disk
// offers to read it again: Cancel keeps what was read, OK reopens it.
TEST(DravoRecordingFrame, ActivationOffersToReloadAChangedGeneratorFile) {
  testsupport::TestFolder folder;
  const std::string path = folder / "g.utg";
  std::ofstream(path) << "pid=sof frame=1\npid=sof frame=2\n";
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame* frame = app.MainFrame();
  ASSERT_TRUE(frame->OpenDocumentFile(path));
  const std::uint32_t before = frame->ActiveChild()->Document()->GetPacketCount();
  platform::RecordingMessageBoxes boxes;
  frame->OnActivateApp();
  EXPECT_TRUE(boxes.Texts().empty());  // unchanged: nothing asked

  std::ofstream(path) << "pid=sof frame=1\npid=sof frame=2\npid=sof frame=3\npid=sof frame=4\n";
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
  boxes.QueueAnswer(platform::IDCANCEL);
  frame->OnActivateApp();
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].caption, "File Was Modified");
  EXPECT_EQ(boxes.Shown()[0].text,
            "The USB Dravo Generator Text File\n" + path + "\nwas modified. Would you like to reload this file?");
  EXPECT_EQ(frame->ActiveChild()->Document()->GetPacketCount(), before);

  boxes.QueueAnswer(platform::IDOK);
  frame->OnActivateApp();
  EXPECT_EQ(boxes.Shown().size(), 2u);
  EXPECT_TRUE(WaitFor([&] { return frame->MdiArea()->subWindowList().size() == 1; }));
  ASSERT_NE(frame->ActiveChild(), nullptr);
  EXPECT_GT(frame->ActiveChild()->Document()->GetPacketCount(), before);
  frame->OnActivateApp();  // read again: not asked any more
  EXPECT_EQ(boxes.Shown().size(), 2u);
}

TEST(DravoGauge, Bands) {
  using Band = CRecordingGauge::Band;
  // The colours come as colour words (0x00BBGGRR): blue and green.
  const COLORREF preWord = 0xFF0000, postWord = 0x00FF00;
  const QRgb pre = 0x0000FF, post = 0x00FF00, grey = CRecordingGauge::kLightGrey, black = CRecordingGauge::kBlack;
  CRecordingGauge gauge;
  // Buffer 1000 words, 400 after the trigger: the mark at 600 of 1000 (60 px of 101).
  gauge.StartGauge(100000, 1000, 400, preWord, postWord);
  gauge.SetAddresses(300, 0, false);
  EXPECT_EQ(gauge.Bands(101), (std::vector<Band>{{0, 30, pre}, {31, 60, grey}, {63, 100, grey}, {60, 63, black}}));
  // The trigger comes at 300 words: a grey band of E = 30 px stays at the left.
  gauge.SetAddresses(300, 0, true);
  gauge.SetAddresses(500, 0, true);
  EXPECT_EQ(gauge.Bands(101),
            (std::vector<Band>{{0, 30, grey}, {31, 60, pre}, {63, 80, post}, {81, 100, grey}, {60, 63, black}}));
  // The upload's white strip starts after that band.
  gauge.SetUploadTotal(500);
  gauge.SetUploadPosition(100);
  const auto bands = gauge.Bands(101);
  ASSERT_FALSE(bands.empty());
  EXPECT_EQ(bands[0], (Band{0, 30, grey}));
  EXPECT_EQ(bands[1], (Band{31, 40, pre, true}));

  // Wrapped before the trigger: the pre band stops 2 px short and blinks.
  gauge.StartGauge(100000, 1000, 400, preWord, postWord);
  gauge.SetAddresses(900, 0, false);  // beyond the pre-trigger part: full
  const auto full = gauge.Bands(101);
  EXPECT_EQ(full[0], (Band{0, 58, pre}));
  EXPECT_EQ(full[full.size() - 2], (Band{58, 60, pre}));
  for (int i = 1; i < 8; ++i) gauge.Bands(101);
  const auto dark = gauge.Bands(101);
  EXPECT_EQ(dark[dark.size() - 2], (Band{58, 60, grey}));
  // An upload without a trigger has no mark and starts at the left edge.
  gauge.SetUploadTotal(800);
  for (const Band& b : gauge.Bands(101)) EXPECT_NE(b.colour, black);
  gauge.ResetGauge();
  EXPECT_TRUE(gauge.Bands(101).empty());
}

// The gauge paints the "Packet #" colours of the display options as the
// rows show them: "-" (colour 18) navy, "+" (colour 19) yellow, given as
// the colour words the options keep (0x00BBGGRR), not with red and blue
// swapped (dark red and cyan).
TEST(DravoGauge, PaintsTheColourWordsAsTheRowsDo) {
  CRecordingGauge gauge;
  gauge.resize(200, 16);
  gauge.StartGauge(100000, 1000, 400, MakeRgb(0, 0, 128), MakeRgb(255, 255, 0));
  gauge.SetAddresses(300, 0, true);
  gauge.SetAddresses(500, 0, true);  // recorded: 30 % to the trigger mark at 60 %, 20 % after it
  const QImage picture = gauge.grab().toImage();
  const int w = picture.width();
  EXPECT_EQ(picture.pixel(w * 45 / 100, 8) & 0xFFFFFF, 0x000080u);
  EXPECT_EQ(picture.pixel(w * 70 / 100, 8) & 0xFFFFFF, 0xFFFF00u);
}

TEST(DravoAbout, UnitLinesOrNotAvailable) {
  {
    ScriptedTransport absent;
    absent.present = false;
    TransportGuard guard(&absent);
    const AboutText about = BuildAboutText(false);
    EXPECT_EQ(about.caption, "About USB Dravo");
    EXPECT_EQ(about.lines[0], "USB Dravo(tm) Software Version 1.34  Build 68");
    EXPECT_EQ(about.lines[1], "USB Dravo Firmware Version not available");
    EXPECT_EQ(about.lines[2], "Kestralon Version not available");
    EXPECT_EQ(about.lines[3], "Unit Serial Number not available");
  }
  testsupport::TestFolder folder;
  MakeUnit(folder / "unit", 0xA312);
  SimulatedDravoUnit unit(folder / "unit");
  TransportGuard guard(&unit);
  dravo_usb::ResetDevice(0, true);
  const AboutText about = BuildAboutText(false);
  EXPECT_EQ(about.lines[1], "USB Dravo Firmware Version 1.34 ( ROM 1.02 )");
  EXPECT_EQ(about.lines[2], "Secondary Channel Kestralon Version A-3.12");
  EXPECT_EQ(about.lines[3], "Unit Serial Number 0102");
  EXPECT_TRUE(about.twoChannelEngine);
  const AboutText viewer = BuildAboutText(true);
  EXPECT_EQ(viewer.caption, "About DOZ Evoza Vevovo");
  EXPECT_EQ(viewer.lines[0], "DOZ Evoza Vevovo Version 3.0  Build 68");
  EXPECT_EQ(viewer.lines[1], "");
}

TEST(DravoInstance, ASecondStartHandsOverItsOpenRequest) {
  testsupport::TestFolder folder;
  testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path());
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace("SOF 1\nSOF 2\n", folder / "t.usb", -1, &error)) << error;
  EXPECT_FALSE(CDravoApp::IsOtherInstanceRunning({}));
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({}));
  ASSERT_TRUE(app.ListenForOtherInstances());
  app.MainFrame()->showMinimized();
  // A later start is another process: it finds the lock taken and hands
  // its command line to the owner's socket.
  std::atomic<bool> done{false}, handed{false};
  std::atomic<int> claim{-1};
  std::thread starter([&] {
    platform::SingleInstance second("ZEDADravoScrutanelClass");
    claim = second.Claim();
    handed = second.HandOver({folder / "bare.usb", "-dde", folder / "t.usb"});
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  starter.join();
  EXPECT_EQ(claim.load(), platform::SingleInstance::Running);
  EXPECT_TRUE(handed.load());
  ASSERT_TRUE(WaitFor([&] { return app.MainFrame()->ActiveChild() != nullptr; }));
  EXPECT_EQ(app.MainFrame()->MdiArea()->subWindowList().size(), 1);
  EXPECT_FALSE(app.MainFrame()->isMinimized());
}

TEST(DravoInstance, AnOpenRequestWaitsWhileAProgressWindowSteps) {
  testsupport::TestFolder folder;
  testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path());
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace("SOF 1\nSOF 2\n", folder / "t.usb", -1, &error)) << error;
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({}));
  ASSERT_TRUE(app.ListenForOtherInstances());
  // Long work steps its window while another start hands over a file:
  // the file (and any message its opening shows, whose input the step
  // would drop) waits until the work is back in the main loop.
  std::atomic<bool> done{false}, handed{false};
  {
    CProgressDlg work;
    work.Start("Searching...", true, 100, 1, 0);
    std::thread starter([&] {
      platform::SingleInstance second("ZEDADravoScrutanelClass");
      second.Claim();
      handed = second.HandOver({"-dde", folder / "t.usb"});
      done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 10000) work.StepIt();
    starter.join();
    ASSERT_TRUE(handed.load());
    for (int i = 0; i < 20; ++i) {
      work.StepIt();
      QThread::msleep(5);
    }
    EXPECT_EQ(app.MainFrame()->ActiveChild(), nullptr);
  }
  EXPECT_TRUE(WaitFor([&] { return app.MainFrame()->ActiveChild() != nullptr; }));
  EXPECT_EQ(app.MainFrame()->MdiArea()->subWindowList().size(), 1);
}

TEST(DravoInstance, AListenerWithoutTheInstanceLockIsNotTrusted) {
  testsupport::TestFolder folder;
  testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path());
  // Something else listens where the running program would: it is neither
  // handed the command line nor does it keep this start from running.
  QLocalServer planted;
  ASSERT_TRUE(planted.listen(QString::fromStdString(InstanceSocketPath())));
  EXPECT_FALSE(CDravoApp::IsOtherInstanceRunning({"-dde", "/secret/plan.usb"}));
  QCoreApplication::processEvents();
  EXPECT_FALSE(planted.hasPendingConnections());
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({}));
  EXPECT_TRUE(app.ListenForOtherInstances());
}

void NoSleep(int) {}

TEST(DravoUnitSetup, UnplugReplugAndTheSecondaryEngine) {
  testsupport::TestFolder folder;
  MakeUnit(folder / "unit", 0xA312);
  SimulatedDravoUnit unit(folder / "unit");
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame* frame = app.MainFrame();
  SetDeviceSleepFunction(NoSleep);
  {
    ScriptedTransport absent;
    absent.present = false;
    TransportGuard guard(&absent);
    EXPECT_EQ(frame->UnplugReplug(true), 0);
    EXPECT_EQ(frame->GetCurrentRecordingAddress(), -1);
  }
  {
    ScriptedTransport t;
    TransportGuard guard(&t);
    frame->CurrentRecordingOptions().controlWord = 0x0120;
    EXPECT_EQ(frame->UnplugReplug(true), 1);
    std::vector<int> words;
    for (const auto& r : t.Requests())
      if (r.request == 4) words.push_back(r.value);
    EXPECT_EQ(words, (std::vector<int>{0x0130, 0x0120}));
    // An already detached device is not pulsed.
    frame->CurrentRecordingOptions().controlWord = 0x0010;
    t.calls.clear();
    EXPECT_EQ(frame->UnplugReplug(true), 0);
    EXPECT_EQ(t.CountRequests(4), 0);
    // From the menu it opens the Power and Connection window instead.
    ASSERT_EQ(PowerWindow(*frame), nullptr);
    frame->OnCommand(kCmdUnplugReplug);
    CPowerConnectionDlg* power = PowerWindow(*frame);
    ASSERT_NE(power, nullptr);
    EXPECT_TRUE(power->isVisible());
    EXPECT_EQ(t.CountRequests(4), 0);
    delete power;
  }
  TransportGuard guard(&unit);
  std::ofstream(folder / "dravo_s.rbf", std::ios::binary) << std::string(3000, 's');
  CUnitSetupDlg dialog(frame->CurrentRecordingOptions(), true, frame);
  std::string offered;
  dialog.chooseFile = [&](const std::string& title, const std::string&, const std::string& initial) {
    offered = title;
    return folder / "dravo_s.rbf";
  };
  frame->CurrentRecordingOptions().twoChannelEngine = 0;
  dialog.OnDownload(3);
  SetDeviceSleepFunction(nullptr);
  EXPECT_EQ(offered, "Select the Secondary Channel Kestralon file to download");
  EXPECT_EQ(dialog.StatusText(), "");
  EXPECT_EQ(dialog.ProgressPosition(), 0);
  EXPECT_EQ(frame->CurrentRecordingOptions().twoChannelEngine, 1u);
  std::ifstream engine(folder / "unit/engine.rbf", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(engine)), std::istreambuf_iterator<char>()).size(), 3000u);
  EXPECT_EQ(DefaultImagePath("/opt/zeda/bin/USBDravo", "dravo.rbf"), "/opt/zeda/bin/dravo.rbf");
  EXPECT_EQ(DefaultImagePath("/opt/zeda/bin/other", "dravo.rbf"), "/opt/zeda/bin/other");
  EXPECT_EQ(DefaultImagePath("/home/u/USBDravo/bin/USBDravo", "dravo.rbf"), "/home/u/USBDravo/bin/dravo.rbf");
  EXPECT_EQ(DefaultImagePath("/home/u/USBDravo/bin/other", "dravo.rbf"), "/home/u/USBDravo/bin/other");
  EXPECT_EQ(DefaultImagePath("/OPT/USBDRAVO", "dravofw.ihx"), "/OPT/dravofw.ihx");
}

// Setup > Analyzer... > Update Firmware with an image whose lines end in
// LF alone, as text files are written here: it loads as with CR LF.
TEST(DravoUnitSetup, UpdateFirmwareTakesAnImageWithLineFeedsOnly) {
  testsupport::TestFolder folder;
  MakeUnit(folder / "unit");
  SimulatedDravoUnit unit(folder / "unit");
  TransportGuard guard(&unit);
  SetDeviceSleepFunction(NoSleep);
  std::ofstream(folder / "lf.ihx", std::ios::binary) << ":0401000001020304F1\n:020104000506EE\n:00000001FF\n";
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame* frame = app.MainFrame();
  platform::RecordingMessageBoxes boxes;
  std::vector<std::string> titles;
  testsupport::HookGuard files(&platform::SetFileDialogHandler, [&](platform::FileDialogRequest& request) {
    titles.push_back(request.title);
    return std::vector<std::string>{folder / "lf.ihx"};
  });
  QString status = "not run";
  testsupport::HookGuard dialogs(&platform::SetQtDialogHandler, [&](QDialog& dialog) {
    auto* setup = dynamic_cast<CUnitSetupDlg*>(&dialog);
    if (!setup) return static_cast<int>(QDialog::Rejected);
    setup->show();
    for (QPushButton* button : setup->findChildren<QPushButton*>())
      if (button->text() == "Update &Firmware") QTest::mouseClick(button, Qt::LeftButton);
    status = setup->StatusText();
    return static_cast<int>(QDialog::Accepted);
  });
  frame->show();
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  QMenu* menu = testsupport::OpenMenuByKey(frame, Qt::Key_S);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title(), "&Setup");
  QTest::keyClick(menu, Qt::Key_A);
  SetDeviceSleepFunction(nullptr);
  EXPECT_EQ(titles, std::vector<std::string>{"Select the firmware file to download"});
  EXPECT_EQ(status, "");  // not "FAILED !"
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"The USB Dravo Firmware has been successfully updated!\nPlease "
                                                    "unplug the Dravo's rear USB plug, then plug it back in\nfor the "
                                                    "update to take effect."});
  std::ifstream image(folder / "unit/firmware.bin", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(image)), std::istreambuf_iterator<char>()),
            std::string("\x01\x02\x03\x04\x05\x06"));
}

// Setup > Analyzer... and Setup > Secondary Channel... open the windows of
// templates 145 and 239 as those lay them out: the downloads' group holds
// the status text and the progress bar (145); "&Done" and "&Cancel" end
// the choice of the engine (239), Cancel as cancelled.
TEST(DravoUnitSetup, SetupDialogsFromTheMenusReadAsTheirTemplates) {
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame* frame = app.MainFrame();
  struct Shown {
    std::uint32_t id = 0;
    std::string title, group, buttons;
    int result = -1;
  };
  std::vector<Shown> shown;
  testsupport::HookGuard hook(&platform::SetQtDialogHandler, [&](QDialog& d) {
    Shown s{platform::WindowTemplateId(d), d.windowTitle().toStdString()};
    d.show();
    QCoreApplication::processEvents();
    for (QGroupBox* g : d.findChildren<QGroupBox*>()) {
      s.group = g->title().toStdString() + ":";
      for (QWidget* w : g->findChildren<QWidget*>())
        if (w->isVisible()) s.group += " " + w->objectName().toStdString();
    }
    QPushButton* cancel = nullptr;
    for (QPushButton* b : d.findChildren<QPushButton*>()) {
      if (b->parentWidget() != &d || !b->isVisible()) continue;
      s.buttons += (s.buttons.empty() ? "" : " ") + b->text().toStdString();
      if (b->text() == "&Cancel") cancel = b;
    }
    if (cancel != nullptr) QTest::mouseClick(cancel, Qt::LeftButton);
    s.result = d.isVisible() ? -1 : d.result();
    d.hide();
    shown.push_back(s);
    return d.result();
  });
  frame->UpdateCommands();
  for (int id : {kCmdAnalyzerSetup, kCmdSecondaryChannel}) {
    ASSERT_NE(frame->Action(id), nullptr);
    ASSERT_TRUE(frame->Action(id)->isEnabled());
    frame->Action(id)->trigger();
  }
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].id, 145u);
  EXPECT_EQ(shown[0].title, "Analyzer Setup");
  EXPECT_EQ(shown[0].group, "Download new code: control1006 control1007 control1031 control1028");
  EXPECT_EQ(shown[0].buttons, "&Reset Analyzer &Close");
  EXPECT_EQ(shown[1].id, 239u);
  EXPECT_EQ(shown[1].title, "Secondary Recording Channel");
  EXPECT_EQ(shown[1].group, "Select Recording Mode: control1398 control1397");
  EXPECT_EQ(shown[1].buttons, "&Done &Cancel");
  EXPECT_EQ(shown[1].result, QDialog::Rejected);
}

using dravotest::Call;
using dravotest::PrivateBus;

TEST(DravoAutomationBus, LoadsOptionsRecordsAndUploadsThroughAutomation) {
  PrivateBus bus;
  if (bus.address.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  testsupport::TestFolder folder;
  MakeUnit(folder / "unit");
  SimulatedDravoUnit unit(folder / "unit");
  TransportGuard guard(&unit);
  RecordingOptions stored;
  stored.traceFileName = folder / "auto.usb";
  stored.timestampMode = 1;
  {
    platform::File file(folder / "a.rec", platform::File::modeCreate | platform::File::modeWrite);
    platform::FileArchiveStream stream(&file);
    platform::Archive ar(platform::Archive::store, &stream);
    ar.WriteObject(&stored);
    ar.Close();
  }
  std::ofstream(folder / "bad.rec") << "not options";

  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({"-Automation"}));
  QDBusConnection server = QDBusConnection::connectToBus(bus.address, "dravo-server");
  DravoAutomation automation(*app.MainFrame(), server);
  CallerPolicy policy;
  policy.ownUid = static_cast<std::uint32_t>(::getuid());
  automation.SetCallerPolicy(policy);
  int released = 0;
  automation.lastReleased = [&released] { ++released; };
  std::string error;
  ASSERT_TRUE(automation.Start(&error)) << error;
  {
    QDBusConnection client = QDBusConnection::connectToBus(bus.address, "dravo-client");
    EXPECT_EQ(Call(client, "LoadRecordingOptions", {QString::fromStdString(folder / "missing.rec")}).arguments(),
              QVariantList{false});
    const QDBusMessage bad = Call(client, "LoadRecordingOptions", {QString::fromStdString(folder / "bad.rec")});
    EXPECT_EQ(bad.type(), QDBusMessage::ErrorMessage);
    // A file cut short: the error names it and says it ends too soon.
    {
      std::ifstream in(folder / "a.rec", std::ios::binary);
      const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::ofstream(folder / "cut.rec", std::ios::binary) << whole.substr(0, whole.size() / 2);
    }
    const QDBusMessage cut = Call(client, "LoadRecordingOptions", {QString::fromStdString(folder / "cut.rec")});
    EXPECT_EQ(cut.errorName().toStdString(), "ZEDA.Error.Archive");
    EXPECT_EQ(cut.errorMessage().toStdString(), "An attempt was made to access " + folder / "cut.rec" + " past its end.");
    EXPECT_EQ(Call(client, "LoadRecordingOptions", {QString::fromStdString(folder / "a.rec")}).arguments(),
              QVariantList{true});
    EXPECT_EQ(app.MainFrame()->CurrentRecordingOptions().timestampMode, 2u);
    EXPECT_EQ(automation.ClientCount(), 1u);
    EXPECT_EQ(Call(client, "StartRecording").arguments().value(0).toInt(), 0);
    EXPECT_EQ(Call(client, "StartRecording").arguments().value(0).toInt(), 4);
    EXPECT_TRUE(WaitFor([&] { return Call(client, "GetRecordingState").arguments().value(0).toInt() == -1; }));
    ASSERT_NE(app.MainFrame()->ActiveChild(), nullptr);
    EXPECT_EQ(Call(client, "ReportFinfo", {QString::fromStdString(folder / "info.txt")}).arguments(),
              QVariantList{true});
    std::ifstream info(folder / "info.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(info)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    // The trace exported as generator text, then saved under a new name
    // that it carries from then on.
    // Any non-zero flag asks for generator text, 0 for the packet view's.
    const struct {
      int flag;
      const char* name;
      const char* head;
    } exports[] = {{5, "auto.utg", ";  File "}, {0, "auto.txt", "  File "}};
    for (const auto& e : exports) {
      SCOPED_TRACE(e.flag);
      EXPECT_EQ(Call(client, "ExportUsbToUtg", {0, 3, QString::fromStdString(folder / e.name), 1, 0, 0, e.flag})
                    .arguments()
                    .value(0)
                    .toInt(),
                4);
      std::ifstream exported(folder / e.name, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(exported)), std::istreambuf_iterator<char>());
      EXPECT_EQ(text.rfind(e.head, 0), 0u) << text.substr(0, 80);
      EXPECT_EQ(text.find("Packet#") != std::string::npos, e.flag == 0);
    }
    EXPECT_EQ(Call(client, "RenameCurrentView", {QString::fromStdString(folder / "renamed.usb")}).arguments(),
              QVariantList{true});
    EXPECT_TRUE(std::filesystem::exists(folder / "renamed.usb"));
    // Display options loaded into the active window: it takes them and
    // shows their name.
    {
      ViewDisplayOptions remote;
      remote.name = "remote";
      remote.zoom = 3;
      std::string error;
      ASSERT_TRUE(remote.SaveToFile(folder / "remote.opt", &error)) << error;
    }
    EXPECT_EQ(Call(client, "LoadDisplayOptions", {QString::fromStdString(folder / "remote.opt")}).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(app.MainFrame()->ActiveChild()->DisplayOptions().zoom, 3);
    EXPECT_EQ(app.MainFrame()->ActiveChild()->windowTitle().toStdString(), "renamed.usb: remote ");
    // The switches answer true only when the request was sent.
    EXPECT_EQ(Call(client, "DevicePowerOn").arguments(), QVariantList{true});
    EXPECT_EQ(unit.ControlWord() & 0x20, 0x20);
    EXPECT_EQ(Call(client, "GetCurrentRecordingAddress").arguments().value(0).toInt(), 15);
    EXPECT_EQ(released, 0);
    const QString name = client.name();
    client = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(name);
  }
  EXPECT_TRUE(WaitFor([&] { return released == 1; }));
  // The trace is the upload's, opened by the program: four packets.
  ASSERT_NE(app.MainFrame()->ActiveChild(), nullptr);
  EXPECT_EQ(app.MainFrame()->ActiveChild()->Document()->GetPathName(), folder / "renamed.usb");
  EXPECT_NE(app.MainFrame()->ActiveChild()->windowTitle().toStdString().find("renamed"), std::string::npos);
  EXPECT_EQ(app.MainFrame()->ActiveChild()->Document()->GetPacketCount(), 4u);
  QDBusConnection::disconnectFromBus("dravo-server");
}

}  // namespace

namespace {

// A client closes the view while the view's Find sheet is open: the sheet
// ends as cancelled, the window leaves at once and the frame goes once the
// sheet's command has returned, so nothing goes on with a dead view.
TEST(DravoAutomationBus, ClosingTheViewEndsItsOpenFindSheet) {
  PrivateBus bus;
  if (bus.address.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  testsupport::TestFolder folder;
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace("SOF 1\nIN 1 1\nNAK\nSOF 2\n", folder / "t.usb", -1, &error)) << error;
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({"-dde", folder / "t.usb"}));
  CMainFrame* frame = app.MainFrame();
  QPointer<CChildFrame> child = frame->ActiveChild();
  ASSERT_FALSE(child.isNull());
  QDBusConnection server = QDBusConnection::connectToBus(bus.address, "dravo-close-server");
  DravoAutomation automation(*frame, server);
  CallerPolicy policy;
  policy.ownUid = static_cast<std::uint32_t>(::getuid());
  automation.SetCallerPolicy(policy);
  ASSERT_TRUE(automation.Start());
  {
    QDBusConnection client = QDBusConnection::connectToBus(bus.address, "dravo-close-client");
    QDBusPendingCall call(QDBusPendingCall::fromCompletedCall(QDBusMessage()));
    bool sent = false;
    // Once the sheet runs, the call; once answered, the user presses OK on
    // a sheet that would still be open.
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      QPointer<CSearchSheet> sheet = child ? child->findChild<CSearchSheet*>() : nullptr;
      if (!sent && sheet && sheet->IsModalRunning()) {
        call = client.asyncCall(
            QDBusMessage::createMethodCall(kDravoServiceName, kDravoObjectPath, kDravoInterface, "CloseCurrentView"));
        sent = true;
      } else if (sent && call.isFinished() && sheet && sheet->IsModalRunning()) {
        sheet->ClickButton(platform::IDOK);
      }
    });
    driver.start(10);
    EXPECT_TRUE(frame->OnCommand(kCmdFind));
    EXPECT_TRUE(sent);
    EXPECT_TRUE(WaitFor([&] { return call.isFinished(); }));
    driver.stop();
    EXPECT_EQ(call.reply().arguments(), QVariantList{true});
    EXPECT_EQ(frame->ActiveChild(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return child.isNull(); }));
    client = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus("dravo-close-client");
  }
  server = QDBusConnection(QString());
  QDBusConnection::disconnectFromBus("dravo-close-server");
}

// A range of one packet is exported as nothing (answer 3), also when the
// default range (0, 0) is the one packet of the trace; the default range
// of a longer trace is written.
TEST(DravoAutomationBus, AnExportOfOnePacketWritesNothing) {
  PrivateBus bus;
  if (bus.address.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  testsupport::TestFolder folder;
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace("SOF 1\nIN 1 1\nNAK\nSOF 2\nIN 1 1\nNAK\nSOF 3\n", folder / "t.usb", -1, &error))
      << error;
  ASSERT_TRUE(WriteDravoSynthTrace("SOF 1\n", folder / "one.usb", -1, &error)) << error;
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({"-dde", folder / "t.usb"}));
  QDBusConnection server = QDBusConnection::connectToBus(bus.address, "dravo-export-server");
  DravoAutomation automation(*app.MainFrame(), server);
  CallerPolicy policy;
  policy.ownUid = static_cast<std::uint32_t>(::getuid());
  automation.SetCallerPolicy(policy);
  ASSERT_TRUE(automation.Start());
  {
    QDBusConnection client = QDBusConnection::connectToBus(bus.address, "dravo-export-client");
    auto exportRange = [&](int first, int last, const std::string& name, int flag) {
      return Call(client, "ExportUsbToUtg", {first, last, QString::fromStdString(folder / name), 1, 1, 1, flag})
          .arguments()
          .value(0)
          .toInt();
    };
    EXPECT_EQ(exportRange(5, 5, "five.utg", 1), 3);
    EXPECT_EQ(exportRange(5, 5, "five.txt", 0), 3);
    EXPECT_FALSE(std::filesystem::exists(folder / "five.utg"));
    EXPECT_FALSE(std::filesystem::exists(folder / "five.txt"));
    EXPECT_EQ(exportRange(0, 0, "all.utg", 1), 4);
    std::ifstream all(folder / "all.utg", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(all)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(";  Packets 0 to 6.\r\n"), std::string::npos) << text.substr(0, 120);

    EXPECT_EQ(Call(client, "OpenFile", {QString::fromStdString(folder / "one.usb")}).arguments(), QVariantList{true});
    EXPECT_EQ(exportRange(0, 0, "one.utg", 1), 3);
    EXPECT_FALSE(std::filesystem::exists(folder / "one.utg"));
    client = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus("dravo-export-client");
  }
  server = QDBusConnection(QString());
  QDBusConnection::disconnectFromBus("dravo-export-server");
}

TEST(DravoAutomationBus, ACallWaitsWhileAProgressWindowSteps) {
  PrivateBus bus;
  if (bus.address.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({"-Automation"}));
  QDBusConnection server = QDBusConnection::connectToBus(bus.address, "dravo-wait-server");
  DravoAutomation automation(*app.MainFrame(), server);
  CallerPolicy policy;
  policy.ownUid = static_cast<std::uint32_t>(::getuid());
  automation.SetCallerPolicy(policy);
  ASSERT_TRUE(automation.Start());
  {
    QDBusConnection client = QDBusConnection::connectToBus(bus.address, "dravo-wait-client");
    QDBusPendingCall call = client.asyncCall(
        QDBusMessage::createMethodCall(kDravoServiceName, kDravoObjectPath, kDravoInterface, "GetRecordingState"),
        60000);
    {
      CProgressDlg work;
      work.Start("Downloading traffic...", true, 100, 1, 0);
      QElapsedTimer timer;
      timer.start();
      while (automation.PendingCalls() == 0 && timer.elapsed() < 30000) work.StepIt();
      ASSERT_EQ(automation.PendingCalls(), 1u);
      for (int i = 0; i < 5; ++i) work.StepIt();
      EXPECT_EQ(automation.PendingCalls(), 1u);  // still in the work: not answered
      EXPECT_FALSE(call.isFinished());
    }
    // Back in the main loop the call is answered.
    EXPECT_TRUE(WaitFor([&] { return call.isFinished(); }));
    EXPECT_EQ(call.reply().arguments().value(0).toInt(), -1);
    EXPECT_EQ(automation.PendingCalls(), 0u);
    client = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus("dravo-wait-client");
  }
  server = QDBusConnection(QString());
  QDBusConnection::disconnectFromBus("dravo-wait-server");
}

TEST(DravoAutomationBus, NormalStartWritesTheActivationFile) {
  PrivateBus bus;
  if (bus.address.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  testsupport::TestFolder folder;
  testsupport::ScopedEnv data("XDG_DATA_HOME", folder.path());
  testsupport::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address.toStdString());
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({}));
  std::string error;
  EXPECT_TRUE(app.StartAutomation(false, "/opt/zeda/bin/USBDravo", &error)) << error;
  std::ifstream file(folder / "dbus-1/services/ZEDA.USBDravo.service");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Name=ZEDA.USBDravo"), std::string::npos) << text;
  EXPECT_NE(text.find("Exec=/opt/zeda/bin/USBDravo -Automation"), std::string::npos) << text;
}

}  // namespace

namespace {

// Whether a process has ended (gone, or a zombie its parent has not reaped).
bool ProcessEnded(qint64 pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

TEST(DravoAutomationBus, AnActivatedInstanceEndsAfterItsClient) {
  const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
  if (daemon.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  platform::EnsureQtApplication();
  testsupport::TestFolder folder;
  std::filesystem::create_directories(folder / "services");
  std::filesystem::create_directories(folder / "run");
  std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all);
  std::ofstream(folder / "services/ZEDA.USBDravo.service")
      << "[D-BUS Service]\nName=ZEDA.USBDravo\nExec=" << USBDRAVO_PROGRAM << " -Automation\n";
  std::ofstream(folder / "bus.conf") << "<busconfig><type>session</type><listen>unix:tmpdir=" << folder.path()
                                     << "</listen><auth>EXTERNAL</auth><servicedir>" << (folder / "services")
                                     << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" "
                                        "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                        "</policy></busconfig>\n";
  // The activated program runs in the test's folders, without a screen.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", QString::fromStdString(folder.path()));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(folder / "config"));
  env.insert("XDG_DATA_HOME", QString::fromStdString(folder / "data"));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(folder / "run"));
  QProcess bus;
  bus.setProcessEnvironment(env);
  bus.start(daemon, {QString::fromStdString("--config-file=" + (folder / "bus.conf")), "--nofork",
                     "--print-address=1", "--nopidfile"});
  ASSERT_TRUE(bus.waitForStarted(10000));
  for (int i = 0; i < 300 && !bus.canReadLine(); ++i) bus.waitForReadyRead(100);
  const QString address = QString::fromUtf8(bus.readLine()).trimmed();
  ASSERT_FALSE(address.isEmpty());
  QDBusConnection watcher = QDBusConnection::connectToBus(address, "dravo-activation-watcher");
  qint64 pid = 0;
  {
    QDBusConnection client = QDBusConnection::connectToBus(address, "dravo-activation-client");
    QDBusMessage m = QDBusMessage::createMethodCall(kDravoServiceName, kDravoObjectPath, kDravoInterface,
                                                    "GetRecordingState");
    const QDBusMessage reply = client.call(m, QDBus::Block, 120000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.arguments().value(0).toInt(), -1);
    pid = watcher.interface()->servicePid(kDravoServiceName).value();
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(ProcessEnded(pid));  // it stays while its client is there
    client = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus("dravo-activation-client");
  }
  // The last client gone, the program ends and leaves the bus.
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 60000 &&
         (watcher.interface()->isServiceRegistered(kDravoServiceName).value() || !ProcessEnded(pid)))
    QThread::msleep(50);
  EXPECT_FALSE(watcher.interface()->isServiceRegistered(kDravoServiceName).value());
  EXPECT_TRUE(ProcessEnded(pid));
  QDBusConnection::disconnectFromBus("dravo-activation-watcher");
  bus.kill();
  bus.waitForFinished(5000);
}

}  // namespace

namespace {

// The name the X server holds for a window (the title the window manager
// draws), empty when it cannot be read.
std::string TitleOnXServer(WId window) {
  QProcess xdotool;
  xdotool.start("xdotool", {"getwindowname", QString::number(window)});
  if (!xdotool.waitForFinished(10000) || xdotool.exitCode() != 0) return {};
  return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed().toStdString();
}

// The automation renames the current trace: the trace window and the main
// window both name the new file (the old one is gone from the disk), also
// in the title the window manager shows.
TEST(DravoRenameWindowManagerOnXServer, RenameCurrentViewRenamesTheMainWindowsTitleToo) {
  PrivateBus bus;
  if (bus.address.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  testsupport::TestFolder folder;
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace("SOF 1\nIN 1 1\nNAK\nSOF 2\n", folder / "old.usb", -1, &error)) << error;
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({"-dde", folder / "old.usb"}));
  CMainFrame* frame = app.MainFrame();
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
  ASSERT_EQ(frame->windowTitle().toStdString(), "old.usb: default ");
  const auto titleOnX = [frame] { return TitleOnXServer(frame->winId()); };
  ASSERT_TRUE(WaitFor([&] { return titleOnX().find("old.usb") != std::string::npos; })) << titleOnX();
  QDBusConnection server = QDBusConnection::connectToBus(bus.address, "dravo-rename-server");
  DravoAutomation automation(*frame, server);
  CallerPolicy policy;
  policy.ownUid = static_cast<std::uint32_t>(::getuid());
  automation.SetCallerPolicy(policy);
  ASSERT_TRUE(automation.Start());
  {
    QDBusConnection client = QDBusConnection::connectToBus(bus.address, "dravo-rename-client");
    EXPECT_EQ(Call(client, "RenameCurrentView", {QString::fromStdString(folder / "new.usb")}).arguments(),
              QVariantList{true});
    client = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus("dravo-rename-client");
  }
  EXPECT_EQ(frame->ActiveChild()->windowTitle().toStdString(), "new.usb: default ");
  EXPECT_EQ(frame->windowTitle().toStdString(), "new.usb: default ");
  EXPECT_TRUE(WaitFor([&] { return titleOnX().find("new.usb") != std::string::npos; })) << titleOnX();
  EXPECT_EQ(titleOnX().find("old.usb"), std::string::npos) << titleOnX();
  server = QDBusConnection(QString());
  QDBusConnection::disconnectFromBus("dravo-rename-server");
}

#ifdef USBDRAVO_PROGRAM
// A trace that is open already, opened again by each route the program
// has: File > Open, a second start that hands its request to the running
// program, and the automation's OpenFile; by its own path and by a link
// to it. Nothing is read again and nothing is said: its window becomes the
// active one again, and OpenFile answers true at once; the second start,
// given while the user is in another program, brings the program's window
// forward (the window manager makes it the active one). A trace that
// another program holds is still refused with the sharing violation.
TEST(DravoOpenAgainWindowManagerOnXServer, AnOpenTraceComesForwardByEveryRoute) {
  if (!testsupport::OtherProgram::WindowManagerRuns()) GTEST_SKIP() << "no window manager";
  PrivateBus bus;
  if (bus.address.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  testsupport::TestFolder folder;
  const std::string runtime = folder / "runtime";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  testsupport::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime);
  std::string error;
  for (const char* name : {"a.usb", "b.usb", "held.usb"})
    ASSERT_TRUE(WriteDravoSynthTrace("SOF 1\nIN 1 1\nNAK\nSOF 2\n", folder / name, -1, &error)) << error;
  std::filesystem::create_symlink(folder / "a.usb", folder / "link.usb");
  // Another program holds held.usb for the whole test.
  QProcess holder;
  holder.start("flock", {QString::fromStdString(folder / "held.usb"), "sleep", "600"});
  if (!holder.waitForStarted(5000)) GTEST_SKIP() << "flock (util-linux) is not installed";

  platform::RecordingMessageBoxes boxes;
  testsupport::OtherProgram other;
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({"-dde", folder / "a.usb", "-dde", folder / "b.usb"}));
  ASSERT_TRUE(app.ListenForOtherInstances());
  CMainFrame* frame = app.MainFrame();
  frame->show();
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  QMdiSubWindow* aWindow = frame->OpenWindowOf(folder / "a.usb");
  QMdiSubWindow* bWindow = frame->OpenWindowOf(folder / "b.usb");
  ASSERT_NE(aWindow, nullptr);
  ASSERT_NE(bWindow, nullptr);
  QDBusConnection server = QDBusConnection::connectToBus(bus.address, "dravo-again-server");
  DravoAutomation automation(*frame, server);
  CallerPolicy policy;
  policy.ownUid = static_cast<std::uint32_t>(::getuid());
  automation.SetCallerPolicy(policy);
  ASSERT_TRUE(automation.Start());
  // The held file is locked once flock runs its command.
  ASSERT_TRUE(WaitFor([&] {
    platform::File probe;
    return !probe.Open(folder / "held.usb", platform::File::modeRead | platform::File::shareDenyNone);
  }));
  {
    QDBusConnection client = QDBusConnection::connectToBus(bus.address, "dravo-again-client");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    // Each route opens the path; the automation's answer, else true.
    const struct {
      const char* name;
      std::function<bool(const std::string&)> open;
    } routes[] = {
        {"File > Open",
         [&](const std::string& path) {
           platform::SetFileDialogHandler([path](platform::FileDialogRequest&) { return std::vector<std::string>{path}; });
           // "&Open..." (57601) of the File menu, the chooser answered.
           const bool chosen = testsupport::ChooseMenuItemByKeys(frame, Qt::Key_F, frame->Action(57601));
           platform::SetFileDialogHandler(nullptr);
           return chosen;
         }},
        {"a second start",
         [&](const std::string& path) {
           if (!other.Activate()) ADD_FAILURE() << "the other program could not take the focus";
           QProcess second;
           second.setProcessEnvironment(env);
           second.start(USBDRAVO_PROGRAM, {"-dde", QString::fromStdString(path)});
           WaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000);
           // The request reaches the running program through its socket.
           const std::size_t before = boxes.Texts().size();
           WaitFor([&] { return frame->ActiveSubWindow() != bWindow || boxes.Texts().size() != before; });
           return second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
         }},
        {"OpenFile",
         [&](const std::string& path) {
           return Call(client, "OpenFile", {QString::fromStdString(path)}).arguments() == QVariantList{true};
         }},
    };
    for (const auto& route : routes) {
      for (const char* name : {"a.usb", "link.usb"}) {
        SCOPED_TRACE(std::string(route.name) + " " + name);
        frame->MdiArea()->setActiveSubWindow(bWindow);
        boxes.Clear();
        EXPECT_TRUE(route.open(folder / name));
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
        EXPECT_EQ(frame->MdiArea()->subWindowList().size(), 2);
        EXPECT_EQ(frame->ActiveSubWindow(), aWindow);
        if (std::string(route.name) == "a second start")
          EXPECT_TRUE(WaitFor([&] { return testsupport::ActiveWindow() == frame->winId(); }))
              << "the program's window did not come forward";
      }
      SCOPED_TRACE(std::string(route.name) + " held.usb");
      frame->MdiArea()->setActiveSubWindow(bWindow);
      boxes.Clear();
      const bool opened = route.open(folder / "held.usb");
      if (std::string(route.name) == "OpenFile") EXPECT_FALSE(opened);
      ASSERT_EQ(boxes.Texts().size(), 1u);
      const std::string refusal = "A sharing violation occurred while accessing " + folder / "held.usb" + ".";
      EXPECT_EQ(boxes.Texts()[0].rfind(refusal, 0), 0u) << boxes.Texts()[0];
      EXPECT_EQ(frame->MdiArea()->subWindowList().size(), 2);
      EXPECT_EQ(frame->ActiveSubWindow(), bWindow);
    }
    client = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus("dravo-again-client");
  }
  server = QDBusConnection(QString());
  QDBusConnection::disconnectFromBus("dravo-again-server");
  holder.kill();
  holder.waitForFinished(5000);
}
#endif

}  // namespace
