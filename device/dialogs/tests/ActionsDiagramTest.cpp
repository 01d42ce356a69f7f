// The event-sequence diagram: which arrows are allowed, what they mean when
// written back, the limits on chains and sequences, the filter polarity,
// the layout formulas and the segment test the arrows are routed with.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/CUsbRecOptions.h"
#include "device/dialogs/CRecActionsDiagram.h"

namespace {

using D = CRecActionsDiagram;

// Sequence 0 holds only the events a test enables.
void Blank(CUsbRecOptions& o) {
  o.SetCurrentSequence(0);
  // Events from kCounterA upwards keep their state, because the tests use the counter boxes
  // without enabling them first.
  for (CRecEvent& e : o.CurrentEvents())
    if (e.GetId() < CRecEvent::kCounterA) e.SetEnabled(false);
}

// An argument left at -1 is not written, so that word keeps the value the options were created
// with, while 0 is stored as a real value. The id must exist, as the found event is used directly.
CRecEvent& Enable(CUsbRecOptions& o, int id, int action, int kindWordC = -1, int wordD = -1, int wordE = -1,
                  int wordF = -1) {
  CRecEvent& e = *o.FindEvent(id);
  e.SetEnabled(true);
  e.SetAction(action);
  if (kindWordC >= 0) e.Set(CRecEvent::kWordC, kindWordC);
  if (wordD >= 0) e.Set(CRecEvent::kWordD, wordD);
  if (wordE >= 0) e.Set(CRecEvent::kWordE, wordE);
  if (wordF >= 0) e.Set(CRecEvent::kWordF, wordF);
  return e;
}

// Ties one options object to one diagram. The constructor blanks the options, the test then
// enables its events, and Build has to come after that because the boxes are made from the options
// as they stand at that moment.
struct Built {
  CUsbRecOptions options;
  D diagram;
  Built() { Blank(options); }
  void Build(int w = 450, int h = 198) {
    diagram.resize(w, h);
    diagram.Build(options);
  }
  CDiagramNode* Box(int id) { return diagram.Find(id); }
  // Gives the arrow as text, with "-" for no target, so that a failed comparison prints readably.
  // The fixed boxes appear as "1000" for Trigger, "1001" for Filter and "1002" for Restart. The
  // box asked about must exist.
  std::string TargetOf(int id) {
    CDiagramNode* t = Box(id)->target;
    return t == nullptr ? "-" : std::to_string(t->id);
  }
};

TEST(ActionsDiagram, EventKindsFollowTheOptionWords) {
  struct Case {
    // The four words go to kWordC to kWordF, and changing a single one can change the kind:
    // 1,0,1,0 gives 7 but 1,1,1,0 gives 8. Word C is more than a flag, as 5 appears too.
    int c, d, e, f, kind;
  } cases[] = {{0, 0, 0, 0, 22}, {0, 0, 1, 2, 6},  {1, 0, 0, 0, 23}, {1, 0, 0, 1, 15}, {1, 0, 0, 2, 17},
               {1, 0, 1, 0, 7},  {1, 0, 1, 1, 14}, {1, 0, 1, 2, 16}, {0, 1, 0, 0, 25}, {0, 1, 1, 0, 11},
               {1, 1, 0, 1, 19}, {1, 1, 1, 2, 20}, {5, 1, 0, 0, 24}, {1, 1, 1, 0, 8}};
  for (const Case& c : cases) {
    Built b;
    Enable(b.options, 1, 2, c.c, c.d, c.e, c.f);
    b.Build();
    EXPECT_EQ(b.Box(1)->kind, c.kind) << c.c << c.d << c.e << c.f;
  }
}

TEST(ActionsDiagram, AcceptanceTable) {
  // One event box of each kind against the fixed boxes and a counter.
  struct Case {
    int c, d, e, f;
    // In these rows word C 0 refuses the Filter box in both polarities, word F 1 refuses it only
    // as Filter (out) and word F 2 only as Filter (in). Count1 is accepted exactly where word E is
    // 1.
    const char* accepts;  // Trigger, Filter (out), Filter (in), Restart, Count1
  } cases[] = {
      {0, 0, 0, 0, "Y--Y-"}, {0, 0, 1, 0, "Y--YY"}, {1, 0, 1, 0, "YYYYY"}, {1, 0, 0, 0, "YYYY-"},
      {1, 0, 1, 1, "Y-YYY"}, {1, 0, 0, 1, "Y-YY-"}, {1, 0, 1, 2, "YY-YY"}, {1, 0, 0, 2, "YY-Y-"},
      {1, 1, 1, 0, "YYYYY"}, {0, 1, 1, 0, "Y--YY"}, {1, 1, 0, 1, "Y-YY-"}, {1, 1, 0, 2, "YY-Y-"},
  };
  for (const Case& c : cases) {
    Built b;
    Enable(b.options, 1, 0, c.c, c.d, c.e, c.f);
    b.Build();
    D& d = b.diagram;
    CDiagramNode* s = b.Box(1);
    std::string got;
    got += d.Accepts(s, b.Box(D::kTriggerId)) == D::kYes ? 'Y' : '-';
    // Accepts judges the Filter box by the polarity set at the time of the call, 1 for out and 0
    // for in, so each polarity must be set just before the letter that depends on it.
    d.SetFilterPolarity(1);
    got += d.Accepts(s, b.Box(D::kFilterId)) == D::kYes ? 'Y' : '-';
    d.SetFilterPolarity(0);
    got += d.Accepts(s, b.Box(D::kFilterId)) == D::kYes ? 'Y' : '-';
    got += d.Accepts(s, b.Box(D::kRestartId)) == D::kYes ? 'Y' : '-';
    got += d.Accepts(s, b.Box(CRecEvent::kCounterA)) == D::kYes ? 'Y' : '-';
    EXPECT_EQ(got, c.accepts) << "kind " << s->kind;
    // Fixed boxes point nowhere; nothing points at itself.
    EXPECT_EQ(d.Accepts(b.Box(D::kTriggerId), b.Box(D::kRestartId)), D::kNo);
    EXPECT_EQ(d.Accepts(s, s), D::kNo);
  }
}

TEST(ActionsDiagram, BuildsTheIssueSequenceAndWritesBackOnlyTheNewAction) {
  Built b;
  Enable(b.options, 8, 2);   // Token1 triggers
  Enable(b.options, 9, 3);   // Token2 filters
  Enable(b.options, 1, 7);   // Bus Cond. restarts
  Enable(b.options, 2, 0);   // Errors: enabled, no action
  // WriteBack changes the options in place, so the old actions are kept in a copy to compare with.
  const std::unique_ptr<CCoreRecOptions> before = b.options.Clone();
  b.Build();
  EXPECT_EQ(b.TargetOf(8), "1000");
  EXPECT_EQ(b.TargetOf(9), "1001");
  EXPECT_EQ(b.TargetOf(1), "1002");
  // Event 2 came in with action 0 and no external output, so Build points it at Trigger. That is
  // why its action alone changes in the write-back, from 0 to 2.
  EXPECT_EQ(b.TargetOf(2), "1000");
  EXPECT_EQ(b.Box(2)->action, D::ACT_TRIG);
  EXPECT_STREQ(D::ActionName(b.Box(9)->action), "ACT_FILT");
  b.diagram.WriteBack(b.options);
  EXPECT_EQ(b.options.FindEvent(2)->GetAction(), 2);
  for (int id : {8, 9, 1}) EXPECT_EQ(b.options.FindEvent(id)->GetAction(), before->FindEvent(id)->GetAction()) << id;
  // Writing back ends the built state; a test that goes on with the diagram has to call Build
  // again.
  EXPECT_FALSE(b.diagram.IsBuilt());
}

TEST(ActionsDiagram, OutputOnlyEventKeepsNoArrowAcrossVisits) {
  Built b;
  CRecEvent& e = Enable(b.options, 2, 0);
  // The external output is what sets this event apart from a plain one with action 0, which Build
  // would point at Trigger. The second Build proves that the difference survives in the options.
  e.SetExternalOutput(true);
  b.Build();
  ASSERT_TRUE(b.Box(2) != nullptr);
  ASSERT_TRUE(b.options.CanDriveExternalOutput(2));
  EXPECT_EQ(b.TargetOf(2), "-");
  b.diagram.WriteBack(b.options);
  b.Build();
  EXPECT_EQ(b.TargetOf(2), "-");
  EXPECT_TRUE(b.options.FindEvent(2)->IsExternalOutputOn());
}

TEST(ActionsDiagram, ChainsWriteEnableAndWaitActionsAndCountersRoundTrip) {
  Built b;
  Enable(b.options, 8, 6).SetLinked(9);  // Token1 enables Token2
  Enable(b.options, 9, 5);               // Token2 waits, then triggers
  b.Build();
  EXPECT_EQ(b.TargetOf(8), "9");
  EXPECT_EQ(b.Box(8)->action, D::ACT_ENABLE);
  EXPECT_EQ(b.Box(9)->action, D::ACT_WAIT_TRIG);
  // Token2 goes through Count1 instead, which triggers.
  b.diagram.Connect(b.Box(9), b.Box(CRecEvent::kCounterA));
  b.diagram.Connect(b.Box(CRecEvent::kCounterA), b.Box(D::kTriggerId));
  // The diagram numbers its counters from 0, whereas the options are asked for the same value by
  // the counter's event id.
  b.diagram.SetCounterValue(0, 12);
  b.diagram.WriteBack(b.options);
  const CRecEvent& counter = *b.options.FindEvent(CRecEvent::kCounterA);
  EXPECT_EQ(counter.GetLinked(), 0);  // Trigger is stored as 0
  EXPECT_TRUE(counter.IsEnabled());
  // The action went from 5 to 4 because the arrow of event 9 now leads to a counter instead of to
  // Trigger.
  EXPECT_EQ(b.options.FindEvent(9)->GetAction(), 4);
  EXPECT_EQ(b.options.GetCounterValue(CRecEvent::kCounterA), 12);
  b.Build();
  EXPECT_EQ(b.TargetOf(CRecEvent::kCounterA), "1000");
  EXPECT_EQ(b.TargetOf(9), std::to_string(CRecEvent::kCounterA));
  EXPECT_EQ(b.diagram.GetCounterValue(0), 12);
}

TEST(ActionsDiagram, AThirdChainDissolvesTheOldestOther) {
  Built b;
  // Three chains of two chainable events each: 8->9, 10->11, 1->2.
  for (int id : {8, 9, 10, 11, 1, 2}) Enable(b.options, id, 2);
  b.Build();
  D& d = b.diagram;
  d.Connect(b.Box(8), b.Box(9));
  d.Connect(b.Box(10), b.Box(11));
  d.Connect(b.Box(1), b.Box(2));
  // The box passed in belongs to the newest chain, which must be kept. Of the other two the one
  // made first gives way: event 8 falls back to Trigger and event 9 loses its predecessor.
  d.SequenceLimit(b.Box(1));
  EXPECT_EQ(b.TargetOf(8), "1000");   // the first chain is gone
  EXPECT_EQ(b.TargetOf(10), "11");
  EXPECT_EQ(b.TargetOf(1), "2");
  EXPECT_EQ(b.Box(9)->predecessor, nullptr);
}

TEST(ActionsDiagram, TheEighthEventIsRefusedThenCutOff) {
  Built b;
  const int ids[] = {8, 9, 10, 11, 1, 2, 12, 13};
  for (int id : ids) Enable(b.options, id, 2, 1, 1, 1, 0);  // all kind 8
  b.Build(600, 300);
  D& d = b.diagram;
  // Links from the tail to the head: the first pass joins ids[5] to ids[6], the last ids[0] to
  // ids[1]. Six links make seven events, and ids[7] stays outside.
  for (int i = 6; i > 0; --i) d.Connect(b.Box(ids[i - 1]), b.Box(ids[i]));
  // Seven in a chain; the eighth may not join.
  EXPECT_EQ(d.Accepts(b.Box(ids[6]), b.Box(ids[7])), D::kTooMany);
  // The mouse steps below aim at box centres, so the rectangles must be brought up to date after
  // the links have changed.
  d.Relayout();
  auto centre = [&](int id) { return b.Box(id)->rect.center(); };
  d.LeftDown(centre(ids[6]));
  d.MouseMove(centre(ids[7]));
  EXPECT_EQ(d.StatusText(), "No more events may be added to this sequence");
  d.LeftUp(centre(ids[7]));
  // Connected anyway, then the chain is cut before the eighth event.
  EXPECT_EQ(b.TargetOf(ids[6]), "1000");
  EXPECT_EQ(b.Box(ids[7])->predecessor, nullptr);
}

TEST(ActionsDiagram, ACounterDroppedOnItsPlaceholderLeavesTheChain) {
  Built b;
  Enable(b.options, 8, 2);
  Enable(b.options, 9, 2);
  b.Build();
  D& d = b.diagram;
  CDiagramNode* counter = b.Box(CRecEvent::kCounterA);
  d.Connect(b.Box(8), counter);
  d.Connect(counter, b.Box(9));
  d.Relayout();
  // The counter is moved with two clicks: this one picks it up, and the second LeftDown, on the
  // placeholder, drops it.
  d.LeftDown(counter->rect.center());
  ASSERT_EQ(d.Picked(), counter);
  // Id -1 is the placeholder box of Count1.
  d.MouseMove(b.Box(-1)->rect.center());
  EXPECT_EQ(d.StatusText(), "Left-click to remove counter from sequence");
  d.LeftDown(b.Box(-1)->rect.center());
  EXPECT_EQ(b.TargetOf(8), "9");  // the predecessor takes the counter's target
  EXPECT_EQ(counter->incoming, 0);
}

TEST(ActionsDiagram, FilterInMovesBoxesThatUseOnlyFilterOut) {
  Built b;
  Enable(b.options, 8, 3, 1, 0, 1, 2);  // kind 16
  Enable(b.options, 9, 3, 1, 0, 0, 2);  // kind 17
  Enable(b.options, 10, 3, 1, 0, 1, 0);  // kind 7: either polarity
  b.Build();
  ASSERT_EQ(b.TargetOf(8), "1001");
  // Polarity 0 turns the box into Filter In. Events 8 and 9 have word F 2, which Filter In
  // refuses, so they fall back to Trigger; event 10 has word F 0 and keeps its arrow.
  b.diagram.SetFilterPolarity(0);
  EXPECT_EQ(b.TargetOf(8), "1000");
  EXPECT_EQ(b.TargetOf(9), "1000");
  EXPECT_EQ(b.TargetOf(10), "1001");
  EXPECT_EQ(b.Box(D::kFilterId)->caption, "Filter In");
}

TEST(ActionsDiagram, LayoutFollowsTheFormulas) {
  // A fifth of the width is 90 at 450, exactly the cap of 92 at 460, and 120 at 600, where the cap
  // applies.
  for (int width : {450, 460, 600}) {
    Built b;
    Enable(b.options, 8, 2);
    b.Build(width, 198);
    const int w = std::min(width / 5, 92);
    const QRect r = b.Box(8)->rect;
    // Each part is rounded down by itself, so the terms must not be merged: for w = 92 the width
    // is 92 - 46 + 51 = 97.
    EXPECT_EQ(r.width(), w - w / 2 + w * 5 / 9) << width;
    // Trigger: x = Wc - 2W/3, y = Hc - 4.5 pitch, one and a half boxes tall.
    const QRect t = b.Box(D::kTriggerId)->rect;
    // For the height 198 the pitch is 18, h is 15 and hh is 22, so y is 117 and the box runs from
    // 106 up to 128.
    const int pitch = std::min(198 / 11, 21), h = std::min(5 * pitch / 6, 17), hh = h * 3 / 2;
    const int x = width - 2 * w / 3, y = static_cast<int>(198 - 4.5 * pitch);
    EXPECT_EQ(t.left(), x - w * 5 / 9);
    EXPECT_EQ(t.top(), y - hh / 2);
    // QRect::bottom() is the last row inside the rectangle, hence the 1 added to get the edge.
    EXPECT_EQ(t.bottom() + 1, y + hh - hh / 2);
  }
}

TEST(ActionsDiagram, SegmentRectangleTest) {
  // This constructor includes both corner points, so the rectangle covers 10 to 20 in each
  // direction and is 11 wide.
  const QRect r(QPoint(10, 10), QPoint(20, 20));
  struct Case {
    QPoint a, b;
    bool hit;
  } cases[] = {
      {{12, 12}, {15, 15}, true},    // inside
      {{0, 0}, {5, 30}, false},      // both left
      {{0, 15}, {30, 15}, true},     // through
      {{0, 5}, {25, 30}, true},      // diagonal through the middle
      {{0, 20}, {20, 0}, false},     // exactly through the top-left corner, the others on one side
      {{0, 10}, {10, 0}, false},     // past the corner
      {{5, 0}, {25, 9}, false},      // above, crossing the columns
  };
  for (const Case& c : cases)
    EXPECT_EQ(D::SegmentHitsRect(c.a, c.b, r), c.hit) << c.a.x() << "," << c.a.y() << "-" << c.b.x() << "," << c.b.y();
}

TEST(ActionsDiagram, MenuCommandsSetOutputAndCounterValue) {
  Built b;
  Enable(b.options, 2, 2);
  b.Build();
  D& d = b.diagram;
  d.RunCommand(b.Box(D::kFilterId), D::kCmdFilterIn);
  EXPECT_EQ(b.Box(D::kFilterId)->caption, "Filter In");
  d.RunCommand(b.Box(2), D::kCmdOutputOnly);
  EXPECT_EQ(b.TargetOf(2), "-");
  EXPECT_EQ(b.Box(2)->extra, 1);
  d.RunCommand(b.Box(2), D::kCmdPulseHigh);
  EXPECT_EQ(d.GetExternalOutputMode(), 2);
  // Takes the place of the question to the user: the new value goes out through the reference, and
  // the result true lets it be used.
  d.askCounterValue = [](int& v) {
    v = 300;
    return true;
  };
  d.RunCommand(b.Box(CRecEvent::kCounterB), D::kCmdChangeCounter);
  EXPECT_EQ(b.Box(CRecEvent::kCounterB)->caption, "Count2 (300)");
  d.WriteBack(b.options);
  // Polarity and output mode were changed on the diagram by menu commands; here they must have
  // reached the options.
  EXPECT_EQ(b.options.Get(CCoreRecOptions::kFilterPolarity), 0);
  EXPECT_EQ(b.options.GetExternalOutputMode(), 2);
}

}  // namespace
