// The older program's child frame: window numbers in the title, the zoom,
// wrap and channel commands, and the memory check before decoded levels.
#include <QCoreApplication>
#include <QMdiArea>

#include <gtest/gtest.h>

#include "legacy/LegacyIds.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/view/CScrutanelView.h"
#include "platform/core/MessageBox.h"
#include "platform/core/System.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;

namespace {

// Drives a whole older program in-process over a tiny synthetic trace and checks what its windows,
// commands and document report. The fixture writes this text as a trace file, starts the program
// on it and hands each test the main frame and its first child window. Commands go in through the
// main frame or the child, and results are read back from titles, display options and the decoded
// levels. Those levels belong to the document, so windows on the same trace share them.
const char kTraffic[] = "SOF 1\nIN 3 1\nDATA0 01 02\nACK\nSOF 2\nOUT 3 1\nDATA1 05\nNAK\n";

class ChildFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(WriteDravoSynthTrace(kTraffic, folder_ / "a.usb", -1, &error)) << error;
    // Must follow the writing of the file, since the start opens it; the child window fetched
    // below exists only once the trace is open.
    ASSERT_TRUE(app_.InitInstance({"-dde", folder_ / "a.usb"}));
    frame_ = app_.MainFrame();
    child_ = frame_->ActiveChild();
    ASSERT_NE(child_, nullptr);
  }
  void TearDown() override {
    // Both hooks are global and outlive a test. The runners set in the memory test capture a local
    // string by reference, so one left in place could write to a dead object in a later test.
    platform::SetAvailableMemoryHandler(nullptr);
    SetNotEnoughMemoryRunner(nullptr);
  }
  // Declared before the program so that it is destroyed after it: the folder is still there while
  // the program shuts down.
  testsupport::TestFolder folder_;
  CDravoApp app_;
  CMainFrame* frame_ = nullptr;
  // Stays on the first window even when a test opens another, which then becomes the active child.
  CChildFrame* child_ = nullptr;
};

TEST_F(ChildFrameTest, SecondWindowIsNumberedInTheTitle) {
  EXPECT_EQ(child_->windowTitle().toStdString(), "a.usb: default ");
  ASSERT_TRUE(frame_->OnCommand(kCmdWindowNew));
  CChildFrame* second = frame_->ActiveChild();
  ASSERT_NE(second, child_);
  EXPECT_EQ(second->Document(), child_->Document());
  EXPECT_EQ(second->windowTitle().toStdString(), "a.usb: default :2");
  EXPECT_EQ(child_->windowTitle().toStdString(), "a.usb: default :1");
  // The parent is the MDI subwindow around the frame, and deleting it destroys the frame too, so
  // the second pointer is dead from here on. With one window left the number goes from the title.
  delete second->parentWidget();  // closing the second window
  QCoreApplication::processEvents();
  EXPECT_EQ(child_->windowTitle().toStdString(), "a.usb: default ");
}

// The main window's title: the document and the program's display options'
// name; a viewer-only program shows its own name in place of the document.
TEST_F(ChildFrameTest, MainTitleNamesTheDocumentAndTheDisplayOptions) {
  EXPECT_EQ(frame_->windowTitle().toStdString(), "a.usb: default ");
  app_.DisplayOptions().name = "mine";
  app_.DisplayOptions().programFlavour = 1;
  // The options were written directly into their fields, so opening a window serves to have the
  // title built again. The main title gets no ":2", though two windows now show the document.
  ASSERT_TRUE(frame_->OnCommand(kCmdWindowNew));
  EXPECT_EQ(frame_->windowTitle().toStdString(), "DOZ Evoza Vevovo: mine ");
}

TEST_F(ChildFrameTest, ZoomWrapAndChannelCommands) {
  // Zoom runs from 0 to 10. At 10 zooming in is disabled and the command returns false with the
  // value unchanged; zooming out gives 9, and at 0 it is refused in turn.
  child_->DisplayOptions().zoom = 10;
  EXPECT_FALSE(child_->UpdateCommand(kCmdZoomIn).enabled);
  EXPECT_FALSE(frame_->OnCommand(kCmdZoomIn));
  EXPECT_EQ(child_->DisplayOptions().zoom, 10);
  EXPECT_TRUE(frame_->OnCommand(kCmdZoomOut));
  EXPECT_EQ(child_->DisplayOptions().zoom, 9);
  child_->DisplayOptions().zoom = 0;
  EXPECT_FALSE(child_->OnCommand(kCmdZoomOut));

  // The check mark is the inverse of the option: "no wrap" is checked when wrap is false.
  EXPECT_FALSE(child_->UpdateCommand(kCmdNoWrap).checked);
  EXPECT_TRUE(frame_->OnCommand(kCmdNoWrap));
  EXPECT_FALSE(child_->DisplayOptions().wrap);
  EXPECT_TRUE(frame_->Action(kCmdNoWrap)->isChecked());

  // One channel: the channel commands are grey and unchecked.
  child_->DisplayOptions().hidePrimary = true;
  const CChildFrame::CommandState primary = child_->UpdateCommand(kCmdHidePrimary);
  EXPECT_FALSE(primary.enabled);
  EXPECT_FALSE(primary.checked);
  EXPECT_FALSE(child_->OnCommand(kCmdHideSecondary));
}

TEST_F(ChildFrameTest, RightClickMenuSwitchesDecodedLevels) {
  std::vector<std::string> texts;
  for (const auto& item : child_->View()->ContextMenuItems()) texts.push_back(item.text);
  const std::vector<std::string> expected = {"&Display Options...", "Show USB &transactions", "Show USB trans&fers",
                                             "",  "File &Information", "&Error Summary", "Timing &Calculations"};
  EXPECT_EQ(texts, expected);
  child_->OnViewCommand(kCmdShowTransfers);  // transfers bring transactions
  EXPECT_TRUE(child_->DisplayOptions().showTransactions && child_->DisplayOptions().showTransfers);
  EXPECT_NE(child_->Document()->Transfers(), nullptr);
  // Entry 1 is "Show USB &transactions" in the list above.
  EXPECT_TRUE(child_->View()->ContextMenuItems()[1].checked);
  child_->OnViewCommand(kCmdShowTransactions);  // both off
  EXPECT_FALSE(child_->DisplayOptions().showTransactions || child_->DisplayOptions().showTransfers);
  EXPECT_EQ(child_->Document()->Transactions(), nullptr);
  bool opened = false;
  child_->openDisplayOptions = [&opened] { opened = true; };
  child_->OnViewCommand(kCmdDisplayOptions);
  EXPECT_TRUE(opened);
}

// Closing the window that shows transactions must not leave the document
// thinking that window still holds them: the other window may show them.
TEST_F(ChildFrameTest, ClosingTheDecodedWindowFreesTransactionsForAnother) {
  ASSERT_TRUE(frame_->OnCommand(kCmdWindowNew));
  CChildFrame* second = frame_->ActiveChild();
  ASSERT_NE(second, child_);
  second->OnViewCommand(kCmdShowTransactions);
  ASSERT_TRUE(second->DisplayOptions().showTransactions);
  // Read through the first window, yet built by the second one's command: both have the same
  // document.
  ASSERT_NE(child_->Document()->Transactions(), nullptr);
  delete second->parentWidget();
  QCoreApplication::processEvents();

  std::vector<std::string> boxes;
  const platform::MessageBoxHandler previous =
      platform::SetMessageBoxHandler([&boxes](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return platform::IDOK;
      });
  child_->OnViewCommand(kCmdShowTransactions);
  // Restored before the list of boxes goes out of scope, because the handler holds a reference to
  // it.
  platform::SetMessageBoxHandler(previous);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(child_->DisplayOptions().showTransactions);
  // The document identifies the window holding the decoded levels by the address of its view
  // state, so a closed window's address must not remain here.
  EXPECT_EQ(child_->Document()->DecodedView(), &child_->View()->State());
  EXPECT_NE(child_->Document()->Transactions(), nullptr);
}

TEST(ChildFrameMemory, NeedAndText) {
  EXPECT_EQ(DecodedLevelsMemoryNeed(801, true, false), 11204u);
  EXPECT_EQ(DecodedLevelsMemoryNeed(801, false, true), 1600u);
  // The need for both levels is the sum of the two: 11204 + 1600 = 12804.
  EXPECT_EQ(DecodedLevelsMemoryNeed(801, true, true), 12804u);
  const std::string text = NotEnoughMemoryText(true, true, 1000, 100);
  // Searching backwards from position 0 can match only at the start, so this checks the beginning
  // of the text and leaves the rest open.
  EXPECT_EQ(text.rfind("Your system may not have enough physical memory to show transactions/transfers. Because "
                       "of the size of the ZEDA trace, there is substantially less memory",
                       0),
            0u);
  // The pair 200 and 100 gets the milder wording, where 1000 and 100 got "substantially less". The
  // searched words do not occur in the stronger sentence, so the two cannot be confused.
  EXPECT_NE(NotEnoughMemoryText(false, true, 200, 100).find("there is less memory"), std::string::npos);
}

TEST_F(ChildFrameTest, MemoryCheckCanRefuseDecodedLevels) {
  // Small enough that even this eight-packet trace needs more, which forces the question.
  platform::SetAvailableMemoryHandler([] { return std::uint64_t{40}; });
  std::string asked;
  SetNotEnoughMemoryRunner([&asked](const std::string& text) {
    asked = text;
    return false;  // "Abort"
  });
  ViewDisplayOptions wanted = child_->DisplayOptions();
  wanted.showTransfers = true;
  wanted.showTransactions = true;
  child_->SetDisplayOptions(wanted);
  EXPECT_NE(asked.find("show transactions/transfers."), std::string::npos);
  // A refusal drops both levels, not just transfers, and nothing is built.
  EXPECT_FALSE(child_->DisplayOptions().showTransactions || child_->DisplayOptions().showTransfers);
  EXPECT_EQ(child_->Document()->Transactions(), nullptr);

  SetNotEnoughMemoryRunner([](const std::string&) { return true; });  // "Proceed"
  wanted.showTransactions = false;  // transfers alone build both levels
  child_->SetDisplayOptions(wanted);
  EXPECT_TRUE(child_->DisplayOptions().showTransfers);
  EXPECT_NE(child_->Document()->Transactions(), nullptr);
  EXPECT_NE(child_->Document()->Transfers(), nullptr);

  // Enough memory: no question.
  platform::SetAvailableMemoryHandler([] { return std::uint64_t{1} << 30; });
  asked.clear();
  // The comma expression stores the text and then returns false, so an unexpected question would
  // show up twice: in the string and as refused levels.
  SetNotEnoughMemoryRunner([&asked](const std::string& text) { return asked = text, false; });
  wanted.showTransactions = true;
  wanted.showTransfers = false;  // transfers dropped, transactions kept
  child_->SetDisplayOptions(wanted);
  EXPECT_EQ(child_->Document()->Transfers(), nullptr);
  EXPECT_NE(child_->Document()->Transactions(), nullptr);
  // Transfers were dropped just before, so they have to be built again, and the final check covers
  // this step as well.
  wanted.showTransfers = true;
  child_->SetDisplayOptions(wanted);
  EXPECT_TRUE(asked.empty());
  EXPECT_NE(child_->Document()->Transfers(), nullptr);
}

}  // namespace
