// The Actions page and its event diagram: links, chains of tokens, the
// output menu, the counters and the layout.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "legacy/RecOptionsEdit.h"
#include "legacy/recopts/CEventDiagram.h"
#include "legacy/recopts/ROptSequencingPage.h"
#include "legacy/recopts/tests/RecOptsTestSupport.h"

using namespace legacy;

namespace {

// The target is left alone. Action 2 with target 0 is how the page stores a link to the trigger,
// so a fresh block starts out linked there.
void EnableEvent(RecEventBlock& b) {
  b.enabled = 1;
  b.action = 2;
}

class RecActionsPage : public ::testing::Test {
 protected:
  // A test must prepare current_ before this call, because the sheet copies the options when it is
  // constructed. First page 2 is the Actions page.
  void Open() {
    sheet_ = std::make_unique<ROptsPSheet>("Recording Options", current_, nullptr, 2);
    sheet_->OnInitDialog();
    page_ = sheet_->Actions();
    diagram_ = page_->Diagram();
    // The sheet is not shown: the diagram takes the size it is laid out for.
    diagram_->resize(460, 198);
    diagram_->Layout(460, 198);
  }
  // Leaving stores the diagram in the working copy and entering rebuilds it from there, so what a
  // test sees afterwards has made the round trip. Items should be looked up again, as pointers
  // from before may be stale.
  void Reenter() {
    page_->OnKillActive();
    page_->OnSetActive();
    diagram_->Layout(460, 198);
  }
  // Drags a link from one box to another as the mouse does.
  void Link(int from, int to) {
    // The box centres come from the last layout, so the diagram must have been laid out before a
    // link is dragged.
    diagram_->LeftDown(diagram_->FindItem(from)->rect.center());
    diagram_->MouseMove(diagram_->FindItem(to)->rect.center());
    diagram_->LeftUp(diagram_->FindItem(to)->rect.center());
  }
  RecordingOptions& Work() { return sheet_->WorkingCopy(); }
  // Declared before the sheet, which keeps a reference to it, so that the sheet is destroyed
  // first.
  RecordingOptions current_;
  std::unique_ptr<ROptsPSheet> sheet_;
  ROptSequencingPage* page_ = nullptr;
  CEventDiagram* diagram_ = nullptr;
};

TEST_F(RecActionsPage, EventLinkedToCount2StoresTheCounterTarget) {
  EnableEvent(current_.busConditionEvent);
  EnableEvent(current_.errorEvent);
  Open();
  EXPECT_EQ(diagram_->FindItem(kCount2Item)->name, "Count2 (15)");
  Link(1, kCount2Item);
  Link(2, kCount2Item);
  EXPECT_EQ(diagram_->FindItem(1)->resolvedAction, 6);
  page_->OnKillActive();
  // Target 19 stands for Count2, as 18 does for Count1; the event's own action stays 2.
  EXPECT_EQ(Work().busConditionEvent.target, 19u);
  EXPECT_EQ(Work().busConditionEvent.action, 2u);
  EXPECT_EQ(Work().counterEvents[1].action, 2u);
  EXPECT_EQ(Work().counterEvents[1].enabled, 2u);
  // Index 0 is Count1, to which nothing was linked.
  EXPECT_EQ(Work().counterEvents[0].enabled, 0u);
  // Until now only the working copy was checked; OnOK carries the result into the caller's
  // options.
  sheet_->OnOK();
  EXPECT_EQ(current_.busConditionEvent.target, 19u);
  EXPECT_EQ(current_.counterEvents[1].enabled, 2u);
}

TEST_F(RecActionsPage, OutputOnlyStoresTargetThreeAndThePin) {
  EnableEvent(current_.errorEvent);
  Open();
  CDiagramItem* errors = diagram_->FindItem(2);
  ASSERT_TRUE(errors->HasMenuIcon());
  diagram_->RunCommand(errors, CEventDiagram::kCmdOutputOnly);
  EXPECT_EQ(errors->targetItem, nullptr);
  Reenter();
  EXPECT_EQ(Work().errorEvent.action, 2u);
  // Target 3 keeps this state apart from a trigger link, which has the same action but target 0.
  // Without it the link would come back on entering the page again.
  EXPECT_EQ(Work().errorEvent.target, 3u);
  // The output pin is stored in the external input event's block, not in the block of the event
  // that drives it.
  EXPECT_EQ(Work().externalInputEvent.value[0], 0x01);  // pin 0
  // Shown again: no link, the output connected, the menu says so.
  errors = diagram_->FindItem(2);
  EXPECT_EQ(errors->targetItem, nullptr);
  EXPECT_TRUE(errors->OutputConnected());
  const std::vector<DiagramMenuEntry> menu = diagram_->MenuOf(errors);
  EXPECT_EQ(menu[0].text, "Errors");
  EXPECT_EQ(menu[2].text, "&Disable External Trigger Output");
  // The entry is greyed while the event has no link and the output is all it does.
  EXPECT_TRUE(menu[2].grayed);
}

TEST_F(RecActionsPage, TokenEnablesTokenAndIsReleasedAgain) {
  EnableEvent(current_.tokenEvents[0]);
  EnableEvent(current_.tokenEvents[1]);
  Open();
  // Diagram items 9 and 10 are tokenEvents 0 and 1.
  Link(9, 10);
  Reenter();
  // The stored target is the item number of the enabled token, not its array index.
  EXPECT_EQ(Work().tokenEvents[0].target, 10u);
  EXPECT_EQ(Work().tokenEvents[0].action, 2u);
  CDiagramItem* token2 = diagram_->FindItem(10);
  CDiagramItem* token1 = diagram_->FindItem(9);
  EXPECT_EQ(token2->enabledBy, token1);
  // The enabled token sits in the middle column, beside its enabler.
  EXPECT_EQ(token2->rect.left() + token2->rect.width() / 2, 230);
  EXPECT_GE(token2->rect.center().y(), token1->rect.center().y());
  // Giving token #2 a link of its own releases it from token #1, which falls back to the trigger.
  Link(10, kFilterItem);
  EXPECT_EQ(token2->enabledBy, nullptr);
  EXPECT_EQ(token1->targetItem, diagram_->FindItem(kTriggerItem));
  page_->OnKillActive();
  EXPECT_EQ(Work().tokenEvents[0].target, 0u);
  EXPECT_EQ(Work().tokenEvents[0].action, 2u);
  EXPECT_EQ(Work().tokenEvents[1].target, 0u);
  // Both tokens now store target 0, so the action alone tells them apart: 2 for the trigger, 3 for
  // the filter.
  EXPECT_EQ(Work().tokenEvents[1].action, 3u);
}

TEST_F(RecActionsPage, EnabledTokenSitsAtTheCentreOfItsEnablerWithEvenBoxHeights) {
  // Three events count on Count1, so token #1 lies below the middle
  // column's first place and token #2 must take token #1's centre.
  for (RecEventBlock* b : {&current_.busConditionEvent, &current_.errorEvent, &current_.pidEvents[0]}) {
    EnableEvent(*b);
    // Set after EnableEvent, which leaves the target alone, so each of the three blocks opens
    // already linked to Count1.
    b->target = 18;
  }
  current_.counterEvents[0].action = 2;
  EnableEvent(current_.tokenEvents[0]);
  current_.tokenEvents[0].target = 10;
  EnableEvent(current_.tokenEvents[1]);
  Open();
  // W 460, H 220: b 20, box height 16, q 8; token #1 at y 4 + 10 + 3b + q.
  diagram_->Layout(460, 220);
  const QRect token1 = diagram_->FindItem(9)->rect, token2 = diagram_->FindItem(10)->rect;
  ASSERT_EQ(token1.height(), 16);
  // The centre is computed by hand because QRect::center rounds down for even heights: top 74 and
  // height 16 give 81 there, but 82 here. The expected 82 is 4 + 10 + 60 + 8.
  EXPECT_EQ(token1.top() + token1.height() / 2, 82);
  EXPECT_EQ(token2.top() + token2.height() / 2, 82);
  EXPECT_EQ(token2.left() + token2.width() / 2, 230);
}

TEST_F(RecActionsPage, LinkRulesAndHints) {
  EnableEvent(current_.tokenEvents[1]);
  EnableEvent(current_.pidEvents[0]);
  // This value is what makes the box's name end in IN below.
  current_.pidEvents[0].value[0] = 0x96;
  Open();
  std::string hint;
  CDiagramItem* pid = diagram_->FindItem(4);
  EXPECT_EQ(pid->name, "PID1 (IN)");
  // A plain event cannot filter nor enable a token; token #2 has no output pin.
  EXPECT_FALSE(diagram_->CanLink(pid, diagram_->FindItem(kFilterItem)));
  EXPECT_FALSE(diagram_->CanLink(pid, diagram_->FindItem(10)));
  EXPECT_TRUE(diagram_->CanLink(diagram_->FindItem(10), diagram_->FindItem(kFilterItem)));
  EXPECT_FALSE(diagram_->CanLink(diagram_->FindItem(kCount1Item), diagram_->FindItem(kTriggerItem)));
  EXPECT_FALSE(diagram_->FindItem(10)->HasMenuIcon());
  // The hint depends on the drag as well as the box: hovering before a press offers to change the
  // output. Once a source is picked, a box that cannot be linked asks for another, and one that
  // can invites the click.
  diagram_->MouseMove(pid->rect.center());
  EXPECT_EQ(page_->GetDlgItemText(1396), "Click on this icon to change its output");
  diagram_->LeftDown(pid->rect.center());
  diagram_->MouseMove(diagram_->FindItem(kFilterItem)->rect.center());
  EXPECT_EQ(page_->GetDlgItemText(1396), "Move mouse to new output icon for this event");
  diagram_->MouseMove(diagram_->FindItem(kRestartItem)->rect.center());
  EXPECT_EQ(page_->GetDlgItemText(1396), "Left-click to set event output");
  // The right button abandons the link in progress, which leaves no source.
  diagram_->RightDown();
  EXPECT_EQ(diagram_->Source(), nullptr);
}

TEST_F(RecActionsPage, TwoChannelEngineHasNoCountersAndLeavesTheirBlocks) {
  current_.twoChannelEngine = 1;
  // Values put in beforehand would reveal it if leaving the page overwrote the counter blocks,
  // though the diagram has no counter boxes.
  current_.counterEvents[0].value[0] = 7;
  current_.counterEvents[0].enabled = 3;
  Open();
  EXPECT_EQ(diagram_->FindItem(kCount1Item), nullptr);
  page_->OnKillActive();
  EXPECT_EQ(Work().counterEvents[0].enabled, 3u);
  EXPECT_EQ(Work().counterEvents[0].value[0], 7);
}

TEST_F(RecActionsPage, CounterDialogClampsAndThePulseHighWarns) {
  Open();
  CCounterValueDlg dialog(15);
  dialog.OnInitDialog();
  // Entries outside 1 to 15 are pulled to the nearer limit. OK then shows the corrected number and
  // leaves the dialog open instead of accepting it.
  for (const auto& [typed, shown] : std::vector<std::pair<const char*, const char*>>{{"0", "1"}, {"20", "15"}}) {
    dialog.SetDlgItemText(1276, typed);
    dialog.ClickButton(platform::IDOK);
    EXPECT_EQ(dialog.GetDlgItemText(1276), shown);
    EXPECT_TRUE(dialog.result() == 0);  // still open
  }
  // Replaces the question to the user, so the command runs without a modal dialog; returning true
  // accepts the 4.
  diagram_->askCounterValue = [](int& value) {
    value = 4;
    return true;
  };
  diagram_->RunCommand(diagram_->FindItem(kCount1Item), CEventDiagram::kCmdChangeCounter);
  EXPECT_EQ(diagram_->FindItem(kCount1Item)->name, "Count1 (4)");
  // The log has to exist before the command that raises the warning.
  recopts_test::MessageLog log;
  diagram_->RunCommand(diagram_->FindItem(kCount1Item), CEventDiagram::kCmdPulseHigh);
  ASSERT_EQ(log.messages.size(), 1u);
  // The first 25 characters cover the title, the separator and the start of the text, so the rest
  // of the wording may change freely.
  EXPECT_EQ(log.messages[0].substr(0, 25), "Trigger IN Caution|WARNIN");
  diagram_->RunCommand(diagram_->FindItem(kFilterItem), CEventDiagram::kCmdFilterIn);
  EXPECT_EQ(diagram_->FindItem(kFilterItem)->name, "Filter In");
  page_->OnKillActive();
  EXPECT_EQ(Work().counterEvents[0].value[0], 4);
  // Pulse high and Filter In are both stored as 0.
  EXPECT_EQ(Work().externalOutputForm, 0u);
  EXPECT_EQ(Work().filterOut, 0u);
}

TEST_F(RecActionsPage, OutputMarkerRegistersItsTip) {
  EnableEvent(current_.tokenEvents[0]);
  // Item 9 is token #1, the event enabled just above.
  SetOutputEnabled(current_, 9);
  Open();
  QImage image(460, 198, QImage::Format_RGB32);
  QPainter painter(&image);
  // The tips are read after a paint, since drawing the output marker is what should register one.
  diagram_->Draw(painter);
  painter.end();
  bool found = false;
  for (const CEventDiagram::Tool& t : diagram_->Tools())
    found = found || t.text == "This event is connected to the external output (pin #2)";
  EXPECT_TRUE(found);
  // The grey background.
  EXPECT_EQ(image.pixel(230, 190) & 0xFFFFFF, 0xC6C6C6u);
}

}  // namespace
