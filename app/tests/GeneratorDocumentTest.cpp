// Generator scripts as a user meets them in the program: a script opened
// or made with File > New .utg in a real main frame, its rows in the trace
// view, its editor, saves, Check Syntax and the download's compile.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSplitter>
#include <QTest>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "app/tests/UnpluggingUnit_p.h"
#include "app/CMainFrame_p.h"
#include "documents/CommandIds.h"
#include "generator/CGenerationControl.h"
#include "generator/CUsbGenDocument.h"
#include "generator/ui/CGenCodeFrame.h"
#include "generator/ui/CGenCodeEditCtrl.h"
#include "generator/ui/CGenCodeView.h"
#include "platform/ui/FrameWnd.h"
#include "controls/CCollapsibleSplitterWnd.h"
#include "controls/CCoreDockingControlBar.h"
#include "generator/ui/CGenControls.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/ui/CommonDialogs.h"
#include "traceview/CCell.h"
#include "traceview/CChildFrame.h"
#include "traceview/CTraceLine.h"
#include "traceview/CUsbTraceView.h"
#include "device/DriverTransport.h"
#include "device/SimulatedGenerator.h"
#include "device/SimulatedUnit.h"
#include "tools/testsupport/HookGuard.h"
#include "tools/testsupport/ui/Input.h"

namespace generator_document_test {

using Texts = std::vector<std::string>;

class GeneratorDocumentTest : public apptest::ProgramSettingsTest {
 public:
  // Every cell of the rows of a level, "Caption=Value", row by row.
  static Texts CellsOfLevel(CChildFrame* child, int level, const Texts& captions);

 protected:
  void TearDown() override {
    app_.reset();
    apptest::ProgramSettingsTest::TearDown();
  }
  bool Start() {
    app_ = std::make_unique<apptest::TestAnalyzerApp>();
    if (!app_->InitInstance()) return false;
    frame_ = app_->Frame();
    return frame_ != nullptr;
  }
  CChildFrame* Open(const std::string& path) {
    if (app_->OpenDocumentFile(path) == nullptr) return nullptr;
    auto* child = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
    if (child != nullptr) apptest::SettleChildFrame(child);
    return child;
  }
  static CUsbTraceView* View(CChildFrame* child) { return dynamic_cast<CUsbTraceView*>(child->GetTraceView()); }
  // The program started and shown, the script written to path opened and
  // Generate > Start chosen from the keyboard; the boxes shown from the
  // choice on.
  void GenerateFromMenu(const std::string& path, const std::string& script, platform::RecordingMessageBoxes& boxes) {
    ASSERT_TRUE(Start());
    frame_->show();
    frame_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame_));
    std::ofstream(path, std::ios::binary) << script;
    ASSERT_NE(Open(path), nullptr);
    QMenu* generate = testsupport::OpenMenuByKey(frame_, Qt::Key_G);
    ASSERT_NE(generate, nullptr);
    boxes.Clear();
    QTest::keyClick(generate, Qt::Key_S);
    for (int i = 0; i < 5; ++i) platform::PumpUiEvents();
  }
  void Press(CChildFrame* child, int level) {
    frame_->OnCommand(kCmdFirstLevel + static_cast<std::uint32_t>(level));
    apptest::SettleChildFrame(child);
  }

  std::unique_ptr<apptest::TestAnalyzerApp> app_;
  CUsbMainFrame* frame_ = nullptr;
};

Texts GeneratorDocumentTest::CellsOfLevel(CChildFrame* child, int level, const Texts& captions) {
  Texts rows;
  CUsbTraceView* view = View(child);
  for (int i = 0; i < view->GetRowCount(); ++i) {
    CTraceLine* row = view->GetRow(i);
    if (ItemLevel(row->GetItem()) != level) continue;
    std::string text;
    row->ForEachCell([&](CCell& cell) {
      std::string value;
      cell.GetValueText(value);
      if (captions.empty() || std::find(captions.begin(), captions.end(), cell.CaptionText()) != captions.end())
        text += (text.empty() ? "" : " ") + cell.CaptionText() + "=" + value;
    });
    rows.push_back(text);
  }
  return rows;
}

// Two requests of an enumeration at high speed: GET_DESCRIPTOR with its data
// and status stages, then SET_ADDRESS.
const char kEnumeration[] =
    "speed hs\nSOF 100\ngap 2us\n"
    "SETUP 0 0\nDATA0 80 06 00 01 00 00 40 00\nACK\n"
    "IN 0 0\nDATA1 12 01 00 02 00 00 00 40 34 12 78 56 00 01 01 02 03 01\nACK\n"
    "OUT 0 0\nDATA1\nACK\ngap 100us\nSOF 101\ngap 2us\n"
    "SETUP 0 0\nDATA0 00 05 01 00 00 00 00 00\nACK\nIN 0 0\nDATA1\nACK\n";

// A script exported from a trace shows the trace's requests; a device
// emulation, which keeps none of the host's bytes, shows none instead of
// reading the device's data as the setup bytes.
TEST_F(GeneratorDocumentTest, AnExportedScriptShowsTheTracesRequests) {
  ASSERT_TRUE(Start());
  platform::RecordingMessageBoxes boxes;
  const std::string folder = std::getenv("XDG_RUNTIME_DIR");
  const std::string trace = folder + "/enum.usb";
  std::ofstream(folder + "/enum.txt") << kEnumeration;
  std::ostringstream out, err;
  ASSERT_EQ(RunTraceTool({"synth", folder + "/enum.txt", "-o", trace}, out, err), 0) << err.str();
  ASSERT_EQ(RunTraceTool({"utg-export", trace, "--from", "0", "--to", "16", "--device-side", "-o", folder + "/h.utg"},
                         out, err),
            0)
      << err.str();
  ASSERT_EQ(
      RunTraceTool({"utg-export", trace, "--from", "0", "--to", "16", "--device", "-o", folder + "/d.utg"}, out, err),
      0)
      << err.str();
  const Texts request = {"bRequest", "wValue", "wIndex", "wLength"};
  CChildFrame* recorded = Open(trace);
  ASSERT_NE(recorded, nullptr);
  Press(recorded, 3);
  const Texts expected = CellsOfLevel(recorded, 3, request);
  EXPECT_EQ(expected, (Texts{"bRequest=GET_DESCRIPTOR wValue=DEVICE (Index 0) wIndex=0x0000 wLength=64",
                             "bRequest=SET_ADDRESS wValue=Address 1 wIndex=0x0000 wLength=0"}));

  CChildFrame* host = Open(folder + "/h.utg");
  ASSERT_NE(host, nullptr);
  Press(host, 3);
  EXPECT_EQ(CellsOfLevel(host, 3, request), expected);

  CChildFrame* device = Open(folder + "/d.utg");
  ASSERT_NE(device, nullptr);
  Press(device, 3);
  EXPECT_EQ(CellsOfLevel(device, 3, request), (Texts{"", ""}));
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The packet-number cell of a script's row tells the statement's line and
// offers "Go to Script Editor", which shows the editor on that line of the
// file that holds it.
TEST_F(GeneratorDocumentTest, GoToScriptEditorOpensTheEditorOnThePacketsLine) {
  ASSERT_TRUE(Start());
  platform::RecordingMessageBoxes boxes;
  const std::string folder = std::getenv("XDG_RUNTIME_DIR");
  Write(folder + "/inc.utg", "; included\n\npid=ACK\n");
  Write(folder + "/main.utg", "file_speed=FULL\npid=OUT addr=1 endp=2\ninclude=\"inc.utg\"\npid=IN addr=1 endp=2\n");
  CChildFrame* child = Open(folder + "/main.utg");
  ASSERT_NE(child, nullptr);
  Press(child, 0);
  CUsbTraceView* view = View(child);
  child->ShowPane(child->GetScriptEditorPane(), false, false);
  // The packet-number cells of the three packets and their lines.
  std::vector<CCell*> numbers;
  for (int i = 0; i < view->GetRowCount(); ++i)
    view->GetRow(i)->ForEachCell([&](CCell& cell) {
      if (cell.CaptionText() == "Packet") numbers.push_back(&cell);
    });
  ASSERT_EQ(numbers.size(), 3u);
  const int lines[] = {2, 3, 4};
  for (int i = 0; i < 3; ++i) {
    std::string description;
    numbers[static_cast<std::size_t>(i)]->GetDescription(description);
    EXPECT_NE(description.find("Line number in .utg file: " + std::to_string(lines[i])), std::string::npos)
        << description;
  }
  // The ACK's cell, clicked as a user clicks it, offers the command.
  const platform::Rect& r = numbers[1]->ValueRect();
  std::vector<std::string> entries;
  auto previous = CTraceView::SetPopupMenuHandler([&](QMenu& menu, QPoint) -> QAction* {
    QAction* chosen = nullptr;
    for (QAction* a : menu.actions()) {
      entries.push_back(a->text().toStdString());
      if (platform::FrameWnd::CommandIdOf(a) == UsbCellCommand::kGoToScript) chosen = a;
    }
    return chosen;
  });
  view->OnLButtonDown(0, (r.left + r.right) / 2 - view->GetHorizontalScrollPosition(), (r.top + r.bottom) / 2);
  CTraceView::SetPopupMenuHandler(previous);
  EXPECT_NE(std::find(entries.begin(), entries.end(), "Go to Script Editor (file 'inc.utg', line 3)"), entries.end());
  auto* editor = qobject_cast<CGenCodeFrame*>(child->GetScriptEditorPane()->widget());
  ASSERT_NE(editor, nullptr);
  EXPECT_FALSE(child->GetScriptEditorPane()->isHidden());
  ASSERT_NE(editor->CurrentView(), nullptr);
  EXPECT_EQ(editor->CurrentView()->Path(), folder + "/inc.utg");
  EXPECT_EQ(editor->CurrentView()->PositionText().toStdString(), "Ln 3, Col 1");
}

// The PID cells of a script view's packet rows (their caption is the PID).
Texts Pids(CChildFrame* child) {
  return GeneratorDocumentTest::CellsOfLevel(child, 0, {"SETUP", "OUT", "IN", "DATA0", "DATA1", "ACK", "NAK"});
}

// Puts text into the script editor as typing does (an edit the editor can
// undo, which marks its file modified).
void Type(CGenCodeView* code, const std::string& text) {
  code->Edit()->setFocus();
  code->Edit()->selectAll();
  code->Edit()->replaceSelectedText(QString::fromStdString(text));
  for (int i = 0; i < 3; ++i) platform::PumpUiEvents();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// File > New .utg file... opens an empty script with its editor; what the
// user types there is saved (through Save As: the script has no file yet),
// and the rows, the errors and the title follow the saved text.
TEST_F(GeneratorDocumentTest, NewScriptIsWrittenFromNothingAndSaved) {
  ASSERT_TRUE(Start());
  platform::RecordingMessageBoxes boxes;
  frame_->show();
  frame_->UpdateCommandUi();
  ASSERT_TRUE(frame_->QueryCommandState(kCmdFileNew).enabled);
  ASSERT_TRUE(frame_->OnCommand(kCmdFileNew));
  for (int i = 0; i < 5; ++i) platform::PumpUiEvents();
  auto* child = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
  ASSERT_NE(child, nullptr);
  auto* document = dynamic_cast<CUsbGenDocument*>(child->GetActiveDocument());
  ASSERT_NE(document, nullptr);
  EXPECT_TRUE(document->ScriptPath().empty());
  EXPECT_EQ(child->windowTitle().toStdString(), "USBVantix1");
  ASSERT_NE(child->GetScriptEditorPane(), nullptr);
  EXPECT_TRUE(child->GetScriptEditorPane()->isVisible());
  auto* editor = qobject_cast<CGenCodeFrame*>(child->GetScriptEditorPane()->widget());
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(editor->TabbedView()->TabCount(), 1);
  CGenCodeView* code = editor->CurrentView();
  ASSERT_NE(code, nullptr);

  Type(code, "file_speed=FULL\npid=OUT addr=1 endp=2\npid=ACK\n");
  // The modified mark shows in the window's title and tab.
  EXPECT_EQ(child->windowTitle().toStdString(), "USBVantix1 *");

  // Ctrl+S in the editor: the untitled script asks for its path in the
  // generator's own Save As, which offers to take the included files along.
  const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/new.utg";
  std::filesystem::remove(path);
  int dialogs = 0;
  platform::FileDialogRequest asked;
  auto previous = platform::SetFileDialogHandler([&](platform::FileDialogRequest& r) {
    ++dialogs;
    asked = r;
    return std::vector<std::string>{path};
  });
  EXPECT_TRUE(editor->OnCommand(kCmdFileSave));
  platform::SetFileDialogHandler(std::move(previous));
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(asked.open);
  EXPECT_EQ(asked.title, "Save As...");
  EXPECT_EQ(asked.checkBoxText, "Save all included files");
  EXPECT_EQ(asked.filter, "Varnel USB Generator Files (*.utg)|*.utg||");
  EXPECT_EQ(ReadFile(path), "file_speed=FULL\npid=OUT addr=1 endp=2\npid=ACK\n");
  for (int i = 0; i < 5; ++i) platform::PumpUiEvents();
  ASSERT_EQ(frame_->MDIGetActive(), child);
  apptest::SettleChildFrame(child);
  document = dynamic_cast<CUsbGenDocument*>(child->GetActiveDocument());
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->ScriptPath(), path);
  EXPECT_NE(child->windowTitle().toStdString().find("new.utg"), std::string::npos);
  EXPECT_EQ(child->windowTitle().toStdString().find(" *"), std::string::npos);
  Press(child, 0);
  EXPECT_EQ(Pids(child), (Texts{"OUT=0x87", "ACK=0x4B"}));
  EXPECT_EQ(editor->Document(), document);
  EXPECT_TRUE(boxes.Texts().empty());
}

// A low-speed script's keep-alives are the bus's keep-alive end-of-packets:
// the script's speed is that of both channels of its rows.
TEST_F(GeneratorDocumentTest, ALowSpeedScriptsKeepAlivesShowAsKeepAliveEops) {
  ASSERT_TRUE(Start());
  platform::RecordingMessageBoxes boxes;
  const std::string folder = std::getenv("XDG_RUNTIME_DIR");
  Write(folder + "/low.utg",
        "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=LOW\nframe=keep_alive\n"
        "pid=IN addr=1 endp=1\npid=NAK\nframe=keep_alive\n");
  CChildFrame* child = Open(folder + "/low.utg");
  ASSERT_NE(child, nullptr);
  Press(child, 0);
  CUsbTraceView* view = View(child);
  int keepAlives = 0;
  Texts errors;
  for (int i = 0; i < view->GetRowCount(); ++i)
    view->GetRow(i)->ForEachCell([&](CCell& cell) {
      if (cell.CaptionText() == "Keep-Alive EOP") ++keepAlives;
      if (cell.IsError()) errors.push_back(cell.CaptionText() + ": " + cell.CaptionDescription());
    });
  EXPECT_EQ(keepAlives, 2);
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_TRUE(boxes.Texts().empty());
}

// A speed that is none of high, full and low (here a special value, the
// statement garbled) is refused where it stands: the script opens with its
// errors, and no row is made at a speed that time cannot follow.
TEST_F(GeneratorDocumentTest, AFileSpeedThatIsNoSpeedIsRefusedAndTheScriptOpens) {
  ASSERT_TRUE(Start());
  platform::RecordingMessageBoxes boxes;
  const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/speed.utg";
  Write(path, "file_speed==bytes_in_05\npid=DATA0 data=(12 01 00 02 DATA0 d0)\npid=ACK idle=TO_EOF\n");
  CChildFrame* child = Open(path);
  ASSERT_NE(child, nullptr);
  auto* document = dynamic_cast<CUsbGenDocument*>(child->GetActiveDocument());
  ASSERT_NE(document, nullptr);
  Texts errors;
  for (const auto& e : document->Model().Errors()) errors.push_back(std::to_string(e.line) + ": " + e.message);
  EXPECT_EQ(errors, (Texts{"1: '=' unexpected", "1: Unable to process: file_speed=bytes_in_05"}));
  EXPECT_EQ(document->GetLevelItemCount(0), 0u);
}

// Check Syntax compiles what the editor shows, saved or not; a save makes
// the rows and the error list follow the text, and the generation take the
// script as changed.
TEST_F(GeneratorDocumentTest, CheckSyntaxReadsTheEditorAndASaveReReadsRowsAndErrors) {
  ASSERT_TRUE(Start());
  const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/check.utg";
  Write(path, "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=FULL\npid=OUT addr=1 endp=2\n");
  platform::RecordingMessageBoxes boxes;
  CChildFrame* child = Open(path);
  ASSERT_NE(child, nullptr);
  frame_->OnCommand(kCmdCheckSyntax);
  EXPECT_EQ(boxes.Texts(), (Texts{"Syntax Checked."}));

  auto* editor = qobject_cast<CGenCodeFrame*>(child->GetScriptEditorPane()->widget());
  ASSERT_NE(editor, nullptr);
  CGenCodeView* code = editor->CurrentView();
  ASSERT_NE(code, nullptr);
  const std::string bad =
      "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=FULL\npid=OUT addr=1 endp=2\npid=BOGUS addr=999 {\n";
  Type(code, bad);
  boxes.Clear();
  frame_->OnCommand(kCmdCheckSyntax);
  ASSERT_EQ(boxes.Texts().size(), 2u);
  EXPECT_EQ(boxes.Texts()[0], "Error in .utg file near line: 6\n\nBad value string after \n\n    pid=\n\nPlease edit .utg file to fix this.");
  EXPECT_EQ(boxes.Texts()[1], "Please fix the errors before attempting to download.");
  // The file itself is as it was until the save.
  EXPECT_EQ(ReadFile(path).find("BOGUS"), std::string::npos);
  Press(child, 0);
  EXPECT_EQ(Pids(child), (Texts{"OUT=0x87"}));

  boxes.Clear();
  EXPECT_FALSE(frame_->Generation().IsImageChanged());
  EXPECT_TRUE(frame_->OnCommand(kCmdFileSave));
  // The next start of the generation downloads the saved script.
  EXPECT_TRUE(frame_->Generation().IsImageChanged());
  for (int i = 0; i < 5; ++i) platform::PumpUiEvents();
  apptest::SettleChildFrame(child);
  EXPECT_EQ(ReadFile(path), bad);
  auto* document = dynamic_cast<CUsbGenDocument*>(child->GetActiveDocument());
  ASSERT_NE(document, nullptr);
  ASSERT_EQ(document->Model().Errors().size(), 1u);
  EXPECT_EQ(document->Model().Errors()[0].line, 6);
  EXPECT_TRUE(editor->ErrorsShown());
  EXPECT_EQ(editor->Document(), document);
  // Saving is no change made outside the program.
  EXPECT_FALSE(document->HasFileChangedOnDisk());
}

// The update pass of the main frame writes the caret's "Ln %d, Col %d" of
// the script editor into status pane 9667 while the keyboard is in the
// editor; outside it, and in a window without a script, the pane is empty.
TEST_F(GeneratorDocumentTest, TheEditorsCaretPositionShowsInItsStatusPane) {
  ASSERT_TRUE(Start());
  platform::RecordingMessageBoxes boxes;
  frame_->show();
  QApplication::setActiveWindow(frame_);
  const std::string folder = std::getenv("XDG_RUNTIME_DIR");
  std::string comments;
  for (int i = 0; i < 20; ++i) comments += "; a comment\n";
  Write(folder + "/caret.utg", "file_speed=FULL\npid=OUT addr=1 endp=2\npid=ACK\n" + comments);
  CChildFrame* child = Open(folder + "/caret.utg");
  ASSERT_NE(child, nullptr);
  const int pane = 9667 - 9664 + 1;  // panes 1-5 are commands 9664-9668
  child->ShowPane(child->GetScriptEditorPane(), true, false);
  auto* editor = qobject_cast<CGenCodeFrame*>(child->GetScriptEditorPane()->widget());
  ASSERT_NE(editor, nullptr);
  CGenCodeEditCtrl* edit = editor->CurrentView()->Edit();
  edit->setFocus();
  edit->setCursorPosition(2, 4);
  frame_->UpdateCommandUi();
  EXPECT_EQ(frame_->GetPaneText(pane), "Ln 3, Col 5");
  edit->setCursorPosition(0, 0);
  frame_->UpdateCommandUi();
  EXPECT_EQ(frame_->GetPaneText(pane), "Ln 1, Col 1");

  // The keyboard in the script's rows.
  View(child)->setFocus();
  frame_->UpdateCommandUi();
  EXPECT_EQ(frame_->GetPaneText(pane), "");

  // The pane holds its text whole, even where the window system's font
  // needs more than the pane's 60 pixels.
  edit->setFocus();
  edit->setCursorPosition(13, 7);
  frame_->UpdateCommandUi();
  ASSERT_EQ(frame_->GetPaneText(pane), "Ln 14, Col 8");
  QLabel* label = frame_->StatusBar()->Pane(pane);
  EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance("Ln 14, Col 8"));

  // A message box takes the keyboard; once it is closed, and before the
  // window system makes the program's window the active one again (one
  // without a window manager never does), the pane still shows the caret.
  {
    QWidget box;
    box.show();
    QApplication::setActiveWindow(&box);
    box.setFocus();
    frame_->UpdateCommandUi();
    EXPECT_EQ(frame_->GetPaneText(pane), "");
  }
  QApplication::setActiveWindow(nullptr);
  frame_->UpdateCommandUi();
  EXPECT_EQ(frame_->GetPaneText(pane), "Ln 14, Col 8");

  // A trace window after the script's: nothing of the script stays.
  edit->setFocus();
  QApplication::setActiveWindow(frame_);
  edit->setCursorPosition(0, 0);
  frame_->UpdateCommandUi();
  ASSERT_EQ(frame_->GetPaneText(pane), "Ln 1, Col 1");
  ASSERT_NE(Open(apptest::MakeTrace("plain.usb")), nullptr);
  frame_->UpdateCommandUi();
  EXPECT_EQ(frame_->GetPaneText(pane), "");
}

// In the program's window Esc closes the editor's completion list (the
// window swallows Esc as a character only); Return then breaks the line
// instead of taking the list's choice.
TEST_F(GeneratorDocumentTest, EscClosesTheCompletionListAndReturnBreaksTheLine) {
  ASSERT_TRUE(Start());
  platform::RecordingMessageBoxes boxes;
  frame_->show();
  QApplication::setActiveWindow(frame_);
  const std::string folder = std::getenv("XDG_RUNTIME_DIR");
  Write(folder + "/keys.utg", "file_speed=FULL\n\n");
  CChildFrame* child = Open(folder + "/keys.utg");
  ASSERT_NE(child, nullptr);
  child->ShowPane(child->GetScriptEditorPane(), true, false);
  auto* editor = qobject_cast<CGenCodeFrame*>(child->GetScriptEditorPane()->widget());
  ASSERT_NE(editor, nullptr);
  CGenCodeEditCtrl* edit = editor->CurrentView()->Edit();
  edit->setFocus();
  edit->setCursorPosition(1, 0);
  QTest::keyClicks(edit, "pid=");
  ASSERT_TRUE(edit->isListActive());
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_FALSE(edit->isListActive());
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(edit->text().toStdString(), "file_speed=FULL\npid=\n\n");
}

// File > New (Ctrl+N): the script editor opens at four fifths of the
// window, as the other bottom panes do; closed lower (View > Edit as Text)
// it opens again at that height, in the next window too.
TEST_F(GeneratorDocumentTest, TheEditorPaneOpensAtFourFifthsOfTheWindowThenAtItsClosedHeight) {
  ASSERT_TRUE(Start());
  platform::RecordingMessageBoxes boxes;
  frame_->resize(1200, 900);
  frame_->show();
  frame_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame_));
  const auto newScript = [&]() -> CChildFrame* {
    QTest::keyClick(frame_->windowHandle(), Qt::Key_N, Qt::ControlModifier);
    for (int i = 0; i < 10; ++i) platform::PumpUiEvents();
    auto* child = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
    return child != nullptr && child->GetScriptEditorPane() != nullptr ? child : nullptr;
  };
  CChildFrame* child = newScript();
  ASSERT_NE(child, nullptr);
  CCoreDockingControlBar* pane = child->GetScriptEditorPane();
  ASSERT_TRUE(pane->isVisible());
  EXPECT_GE(pane->height(), child->height() * 3 / 4) << "window " << child->height();
  child->resizeDocks({pane}, {300}, Qt::Vertical);
  for (int i = 0; i < 5; ++i) platform::PumpUiEvents();
  const int closedAt = pane->height();
  ASSERT_LT(closedAt, child->height() / 2);
  EXPECT_TRUE(frame_->OnCommand(kCmdEditAsText));  // closes
  for (int i = 0; i < 5; ++i) platform::PumpUiEvents();
  ASSERT_FALSE(pane->isVisible());
  EXPECT_TRUE(frame_->OnCommand(kCmdEditAsText));
  for (int i = 0; i < 5; ++i) platform::PumpUiEvents();
  ASSERT_TRUE(pane->isVisible());
  EXPECT_LE(std::abs(pane->height() - closedAt), 4) << pane->height() << " closed at " << closedAt;
  app_->CloseAllDocuments(true);
  for (int i = 0; i < 5; ++i) platform::PumpUiEvents();
  child = newScript();
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(child->GetScriptEditorPane()->isVisible());
  EXPECT_LE(std::abs(child->GetScriptEditorPane()->height() - closedAt), 4)
      << "next window: " << child->GetScriptEditorPane()->height() << " closed at " << closedAt;
}

// In the editor's find box the editor's keys work as in the editor: Ctrl+O
// opens the Open dialog, Ctrl+S saves (the untitled script asks for its
// path); the box keeps the keys it edits with: Ctrl+A selects its text, not
// the script's.
TEST_F(GeneratorDocumentTest, TheFindBoxTakesTheEditorsKeysAndKeepsItsOwnEditKeys) {
  ASSERT_TRUE(Start());
  platform::RecordingMessageBoxes boxes;
  frame_->showNormal();
  frame_->resize(1500, 900);  // the editor's whole tool bar shows
  frame_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame_));
  QTest::keyClick(frame_->windowHandle(), Qt::Key_N, Qt::ControlModifier);
  for (int i = 0; i < 10; ++i) platform::PumpUiEvents();
  auto* child = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
  ASSERT_NE(child, nullptr);
  auto* editor = qobject_cast<CGenCodeFrame*>(child->GetScriptEditorPane()->widget());
  ASSERT_NE(editor, nullptr);
  CGenCodeView* code = editor->CurrentView();
  ASSERT_NE(code, nullptr);
  Type(code, "pid=OUT\npid=ACK\n");
  QLineEdit* box = editor->FindBox()->lineEdit();
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
  QTest::keyClicks(box, "pid");
  ASSERT_EQ(QApplication::focusWidget(), editor->FindBox());

  std::vector<std::pair<bool, std::string>> dialogs;  // open?, title
  auto previous = platform::SetFileDialogHandler([&](platform::FileDialogRequest& r) {
    dialogs.emplace_back(r.open, r.title);
    return std::vector<std::string>();
  });
  const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(frame_->windowHandle(), k, modifiers);
    for (int i = 0; i < 3; ++i) platform::PumpUiEvents();
  };
  key(Qt::Key_O, Qt::ControlModifier);
  key(Qt::Key_S, Qt::ControlModifier);
  platform::SetFileDialogHandler(std::move(previous));
  EXPECT_EQ(dialogs, (std::vector<std::pair<bool, std::string>>{{true, ""}, {false, "Save As..."}}));
  key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(box->selectedText().toStdString(), "pid");
  EXPECT_FALSE(code->Edit()->hasSelectedText());
}

// The script editor keeps where the user put the line between the script
// and its error list: closing the script stores it ("GenCode",
// "SplitterPos"), and the editor of the next script opens with it.
TEST_F(GeneratorDocumentTest, TheEditorKeepsItsSplitBetweenScriptAndErrors) {
  ASSERT_TRUE(Start());
  platform::RecordingMessageBoxes boxes;
  frame_->resize(1200, 900);
  frame_->show();
  const std::string folder = std::getenv("XDG_RUNTIME_DIR");
  Write(folder + "/split.utg", "file_speed=FULL\npid=OUT addr=1 endp=2\nbogus=1\n");
  auto openEditor = [&]() -> CGenCodeFrame* {
    CChildFrame* child = Open(folder + "/split.utg");
    if (child == nullptr) return nullptr;
    child->ShowPane(child->GetScriptEditorPane(), true, false);
    for (int i = 0; i < 10; ++i) platform::PumpUiEvents();
    return qobject_cast<CGenCodeFrame*>(child->GetScriptEditorPane()->widget());
  };
  CGenCodeFrame* editor = openEditor();
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(editor->ErrorsShown());
  QList<int> sizes = editor->Splitter()->sizes();
  const int total = sizes.value(0) + sizes.value(1);
  ASSERT_GT(total, 150);
  const int upper = total - 100;
  editor->Splitter()->setSizes({upper, total - upper});  // the user drags the line
  app_->CloseAllDocuments(true);
  for (int i = 0; i < 10; ++i) platform::PumpUiEvents();
  EXPECT_EQ(platform::Profile::User().GetInt("GenCode", "SplitterPos", 0), upper);

  editor = openEditor();
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(editor->ErrorsShown());
  // The pane opens as tall as it closed.
  auto* child = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
  ASSERT_NE(child, nullptr);
  sizes = editor->Splitter()->sizes();
  EXPECT_EQ(sizes.value(0) + sizes.value(1), total);
  EXPECT_EQ(sizes.value(0), upper);

  // A stored line lower than the pane is tall waits for more height, but
  // not once the user has moved the line: growing the pane then keeps the
  // user's place.
  sizes = editor->Splitter()->sizes();
  const int shown = sizes.value(0) + sizes.value(1);
  app_->CloseAllDocuments(true);
  for (int i = 0; i < 10; ++i) platform::PumpUiEvents();
  const int stored = shown - 60;
  platform::Profile::User().WriteInt("GenCode", "SplitterPos", stored);
  editor = openEditor();
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(editor->ErrorsShown());
  child = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
  ASSERT_NE(child, nullptr);
  child->resizeDocks({child->GetScriptEditorPane()}, {shown - 150}, Qt::Vertical);
  for (int i = 0; i < 10; ++i) platform::PumpUiEvents();
  sizes = editor->Splitter()->sizes();
  ASSERT_LT(sizes.value(0) + sizes.value(1), stored);  // the stored line waits
  QSplitterHandle* handle = editor->Splitter()->handle(1);
  const QPoint middle = handle->rect().center();
  QTest::mousePress(handle, Qt::LeftButton, {}, middle);
  QMouseEvent drag(QEvent::MouseMove, QPointF(middle - QPoint(0, 40)), handle->mapToGlobal(QPointF(middle - QPoint(0, 40))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(handle, &drag);
  QTest::mouseRelease(handle, Qt::LeftButton, {}, middle - QPoint(0, 40));
  child->resizeDocks({child->GetScriptEditorPane()}, {stored + 150}, Qt::Vertical);
  for (int i = 0; i < 10; ++i) platform::PumpUiEvents();
  sizes = editor->Splitter()->sizes();
  ASSERT_GT(sizes.value(0) + sizes.value(1), stored);
  EXPECT_LT(sizes.value(0), stored);
}

// Save As of the main file alone into another folder: the script read
// again there no longer reaches the file it included, whose unsaved edits
// stay in their tab instead of going with the tab.
TEST_F(GeneratorDocumentTest, SaveAsElsewhereKeepsTheUnsavedEditsOfAnInclude) {
  ASSERT_TRUE(Start());
  platform::RecordingMessageBoxes boxes;
  const std::string folder = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/saveas";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "/a");
  std::filesystem::create_directories(folder + "/b");
  Write(folder + "/a/main.utg", "file_speed=FULL\npid=OUT addr=1 endp=2\ninclude=\"inc.utg\"\n");
  Write(folder + "/a/inc.utg", "pid=ACK\n");
  CChildFrame* child = Open(folder + "/a/main.utg");
  ASSERT_NE(child, nullptr);
  auto* editor = qobject_cast<CGenCodeFrame*>(child->GetScriptEditorPane()->widget());
  ASSERT_NE(editor, nullptr);
  CGenCodeTabbedView* tabs = editor->TabbedView();
  const int inc = tabs->FindTab(folder + "/a/inc.utg");
  ASSERT_GE(inc, 0);
  Type(tabs->TabView(inc), "pid=NAK\n");
  ASSERT_TRUE(tabs->TabView(inc)->IsModified());

  auto previous = platform::SetFileDialogHandler([&](platform::FileDialogRequest& r) {
    r.checkBoxState = 0;  // not "Save all included files"
    return std::vector<std::string>{folder + "/b/main.utg"};
  });
  frame_->OnCommand(kCmdFileSaveAs);
  platform::SetFileDialogHandler(std::move(previous));
  for (int i = 0; i < 5; ++i) platform::PumpUiEvents();
  apptest::SettleChildFrame(child);
  ASSERT_TRUE(std::filesystem::exists(folder + "/b/main.utg"));
  EXPECT_EQ(ReadFile(folder + "/a/inc.utg"), "pid=ACK\n");
  const int kept = tabs->FindTab(folder + "/a/inc.utg");
  ASSERT_GE(kept, 0);
  EXPECT_EQ(tabs->TabView(kept)->Edit()->text().toStdString(), "pid=NAK\n");
  EXPECT_TRUE(tabs->TabView(kept)->IsModified());
}

// A script opened through a linked folder is the same file to the editor
// and to Check Syntax, which compiles the editor's unsaved text.
TEST_F(GeneratorDocumentTest, ScriptOpenedThroughALinkChecksTheEditorsText) {
  ASSERT_TRUE(Start());
  platform::RecordingMessageBoxes boxes;
  const std::string folder = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/linked";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "/real");
  std::filesystem::create_directory_symlink(folder + "/real", folder + "/link");
  Write(folder + "/real/s.utg", "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=FULL\n");
  CChildFrame* child = Open(folder + "/link/s.utg");
  ASSERT_NE(child, nullptr);
  auto* editor = qobject_cast<CGenCodeFrame*>(child->GetScriptEditorPane()->widget());
  ASSERT_NE(editor, nullptr);
  Type(editor->CurrentView(), "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=FULL\npid=BOGUS\n");
  frame_->OnCommand(kCmdCheckSyntax);
  ASSERT_EQ(boxes.Texts().size(), 2u);
  EXPECT_EQ(boxes.Texts()[0].rfind("Error in .utg file near line: 5\n\n", 0), 0u) << boxes.Texts()[0];
}

// A generator document's window shows the tools column, the generation
// animation 30 pixels wide at the right of its rows, whether the script was
// opened or made new; a trace's window keeps it hidden.
TEST_F(GeneratorDocumentTest, TheToolsColumnShowsBesideAGeneratorDocumentOnly) {
  ASSERT_TRUE(Start());
  platform::RecordingMessageBoxes boxes;
  frame_->show();
  const std::string folder = std::getenv("XDG_RUNTIME_DIR");
  auto toolsShown = [](CChildFrame* child) {
    CCollapsibleSplitterWnd* splitter = child->GetSplitter();
    QWidget* tools = splitter->GetPane(0, 1);
    QWidget* view = splitter->GetPane(0, 0);
    const bool shown = splitter->GetHiddenColumn() == -1 && tools != nullptr && tools->isVisible();
    if (!shown) return std::string("hidden");
    // The column and its bar take the last 30 pixels of the window.
    return std::string(qobject_cast<CGenToolsView*>(tools) != nullptr ? "CGenToolsView" : "other") + " in the last " +
           std::to_string(splitter->width() - 1 - view->geometry().right()) + " pixels" +
           (tools->geometry().right() == splitter->width() - 1 ? " at the right" : "") +
           (view->geometry().right() < tools->geometry().left() ? " beside the rows" : "");
  };

  CChildFrame* trace = Open(apptest::MakeTrace("tools.usb"));
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(toolsShown(trace), "hidden");

  Write(folder + "/tools.utg", "file_speed=FULL\npid=OUT addr=1 endp=2\npid=ACK\n");
  CChildFrame* opened = Open(folder + "/tools.utg");
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(toolsShown(opened), "CGenToolsView in the last 30 pixels at the right beside the rows");

  ASSERT_TRUE(frame_->OnCommand(kCmdFileNew));
  for (int i = 0; i < 5; ++i) platform::PumpUiEvents();
  auto* made = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
  ASSERT_NE(made, nullptr);
  ASSERT_NE(made, opened);
  EXPECT_EQ(toolsShown(made), "CGenToolsView in the last 30 pixels at the right beside the rows");
  EXPECT_EQ(toolsShown(trace), "hidden");
  EXPECT_TRUE(boxes.Texts().empty());
}

// Generate > Start with no unit attached: the unit is checked with the user
// as Record > Start checks it, and the user hears why nothing runs.
TEST_F(GeneratorDocumentTest, GenerateStartWithoutAUnitSaysWhyNothingRuns) {
  // A unit folder that holds no unit: nothing is plugged in.
  const std::string folder = std::getenv("XDG_RUNTIME_DIR");
  SimulatedUnit none(folder + "/no-unit");
  testsupport::HookGuard transport(&SetDriverTransport, &none);
  platform::RecordingMessageBoxes boxes;
  GenerateFromMenu(folder + "/start.utg", "file_speed=FULL\npid=OUT addr=1 endp=2\npid=ACK\n", boxes);
  if (HasFatalFailure()) return;
  ASSERT_EQ(boxes.Shown().size(), 1u) << ::testing::PrintToString(boxes.Texts());
  EXPECT_EQ(boxes.Shown()[0].text,
            "\nSystem is not configured for generation.\nThis could be caused by one or more of the following:\n\n1.  "
            "The QMXS system is not powered up.\n2.  The QMXS is not attached to the Host via its rear USB "
            "connector.\n3.  A USBPolmera Generator Plug-in is not inserted into Slot 2 (The right one).\n\n"
            "Slot1:0x0   Slot2:0x0");
  EXPECT_EQ(boxes.Shown()[0].icon(), platform::MB_ICONERROR);
  EXPECT_EQ(frame_->Generation().State(), gen::kGenIdle);
}

// A unit that goes away while Generate > Start downloads the script: the
// user hears that the download failed, and nothing runs.
TEST_F(GeneratorDocumentTest, AUnitThatGoesAwayDuringTheDownloadSaysSo) {
  const std::string folder = std::getenv("XDG_RUNTIME_DIR");
  SimulatedUnit::Settings settings;
  settings.slotB = 0x40;  // the host generator plug-in and its engine
  settings.engine = 0x1257;
  std::string error;
  ASSERT_TRUE(SimulatedUnit::Create(folder + "/gen-unit", settings, "", &error)) << error;
  ASSERT_TRUE(SimulatedGenerator::Create(folder + "/gen-unit", 0x100000));
  SimulatedUnit unit(folder + "/gen-unit");
  apptest::UnpluggingUnit plug(unit, folder + "/gen-unit/unit.ini", 0, 1);  // at the image's first write
  testsupport::HookGuard transport(&SetDriverTransport, &plug);
  platform::RecordingMessageBoxes boxes;
  GenerateFromMenu(folder + "/gone.utg",
                   "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=FULL\npid=ACK idle=0x4\n", boxes);
  plug.PlugIn();
  if (HasFatalFailure()) return;
  ASSERT_FALSE(boxes.Shown().empty());
  EXPECT_EQ(boxes.Shown()[0].text, "Generation file not able\nto download successfully.");
  EXPECT_EQ(frame_->Generation().State(), gen::kGenIdle);
}

}  // namespace generator_document_test
