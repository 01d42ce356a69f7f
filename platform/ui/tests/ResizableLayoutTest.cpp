// Resizable dialogs: anchors and margins, anchoring by quarter, the fit
// test and the probed tracking sizes, and placements kept in the profile.
#include <QPushButton>

#include <gtest/gtest.h>

#include "platform/core/Profile.h"
#include "platform/ui/ResizableLayout.h"

namespace {

using namespace platform;

QWidget* Child(QWidget* parent, int x, int y, int w, int h) {
  auto* c = new QPushButton(parent);
  c->setGeometry(x, y, w, h);
  return c;
}

// A dialog of 300 x 200 pixels with no template controls.
class TestDialog : public CResizableDialog {
 public:
  TestDialog() : CResizableDialog(DialogTemplate{9001, "Test", {}, {}}) { resize(300, 200); }
  std::function<void(CResizableLayout&)> anchors;

 protected:
  void AddAnchors() override {
    if (anchors) anchors(Layout());
  }
};

TEST(ResizableLayout, AnchorsFollowTheGrowthAndKeepMargins) {
  TestDialog d;
  QWidget* list = Child(&d, 10, 10, 200, 100);
  QWidget* ok = Child(&d, 220, 160, 70, 30);
  QWidget* centred = Child(&d, 140, 90, 20, 20);
  d.anchors = [&](CResizableLayout& l) {
    l.AddAnchorWnd(list, AnchorTopLeft, AnchorBottomRight);
    l.AddAnchorWnd(ok, AnchorBottomRight, AnchorNone);
    l.AddAnchorWnd(centred, AnchorMiddleCenter);
  };
  d.Layout().anchorByQuarter = false;
  d.OnInitDialog();
  d.resize(341, 230);
  d.Layout().OnSize();
  EXPECT_EQ(list->geometry(), QRect(10, 10, 241, 130));  // grows by exactly the dialog's growth
  EXPECT_EQ(ok->geometry(), QRect(261, 190, 70, 30));    // keeps its size and its corner distance
  // 341 * 50 / 100 = 170 (truncated); the margin was 140 - 150.
  EXPECT_EQ(centred->geometry().left(), 170 - 10);
}

TEST(ResizableLayout, MiddleCenterTruncatesAndASecondAnchorReplacesTheFirst) {
  TestDialog d;
  d.resize(301, 200);
  QWidget* c = Child(&d, 150, 100, 20, 20);
  CResizableLayout& l = d.Layout();
  EXPECT_EQ(l.AddAnchorWnd(c, AnchorMiddleCenter), 0);
  EXPECT_EQ(l.Records()[0].marginLeft, 0);  // 301 * 50 / 100 = 150
  c->move(160, 100);
  EXPECT_EQ(l.AddAnchorWnd(c, AnchorTopLeft), 0);
  ASSERT_EQ(l.Records().size(), 1u);
  EXPECT_EQ(l.Records()[0].marginLeft, 160);
  EXPECT_EQ(l.AddAnchorWnd(nullptr, AnchorTopLeft), -1);
  EXPECT_EQ(l.AddAnchor(4711, AnchorTopLeft), -1);
}

TEST(ResizableLayout, RemainingChildrenAreAnchoredByTheirQuarter) {
  TestDialog d;
  QWidget* tl = Child(&d, 10, 10, 20, 20);
  QWidget* tr = Child(&d, 200, 10, 20, 20);
  QWidget* br = Child(&d, 150, 100, 20, 20);  // the corner at the centre lies in the bottom-right quarter
  QWidget* bl = Child(&d, 10, 150, 20, 20);
  QWidget* explicitOne = Child(&d, 10, 60, 20, 20);
  d.anchors = [&](CResizableLayout& l) { l.AddAnchorWnd(explicitOne, AnchorTopLeft, AnchorBottomRight); };
  d.OnInitDialog();
  const auto& records = d.Layout().Records();
  auto anchorOf = [&](QWidget* w) {
    for (const CLayoutAnchor& r : records) {
      if (r.control == w) return std::pair(r.topLeft, r.bottomRight);
    }
    return std::pair(AnchorNone, AnchorNone);
  };
  EXPECT_EQ(anchorOf(tl).first, AnchorTopLeft);
  EXPECT_EQ(anchorOf(tr).first, AnchorTopRight);
  EXPECT_EQ(anchorOf(br).first, AnchorBottomRight);
  EXPECT_EQ(anchorOf(bl).first, AnchorBottomLeft);
  EXPECT_EQ(anchorOf(tl).second, AnchorTopLeft);  // moves with its corner, keeps its size
  EXPECT_EQ(anchorOf(explicitOne).second, AnchorBottomRight);  // the explicit anchor wins
}

TEST(ResizableLayout, FitTestAllowsNestingButNotCloseNeighbours) {
  TestDialog d;
  QWidget* group = Child(&d, 10, 10, 200, 100);
  QWidget* inside = Child(&d, 20, 20, 50, 20);
  QWidget* a = Child(&d, 10, 150, 50, 20);
  QWidget* b = Child(&d, 61, 150, 50, 20);  // 1 pixel apart: closer than the gap of 2
  QWidget* hidden = Child(&d, 61, 150, 50, 20);
  hidden->hide();
  CResizableLayout& l = d.Layout();
  l.AddAnchorWnd(group, AnchorTopLeft);
  l.AddAnchorWnd(inside, AnchorTopLeft);
  l.AddAnchorWnd(hidden, AnchorTopLeft);
  l.AddAnchorWnd(a, AnchorTopLeft);
  const Rect client{0, 0, 300, 200};
  EXPECT_TRUE(l.Fits(client));  // nesting is allowed, the hidden one does not count
  l.AddAnchorWnd(b, AnchorTopLeft);
  EXPECT_FALSE(l.Fits(client));
  l.skipOverlapTest = true;
  EXPECT_TRUE(l.Fits(client));
  EXPECT_FALSE(l.Fits({0, 0, 110, 200}));  // b would leave the client area
}

TEST(ResizableLayout, ProbingFindsTheTrackingSizes) {
  TestDialog d;
  // A list that stretches and may not become narrower than 100 or wider
  // than 400 pixels, 10 pixels from each edge.
  QWidget* list = Child(&d, 10, 10, 280, 180);
  d.Layout().anchorByQuarter = false;
  d.Layout().minTrackSize = {0, 0};
  d.anchors = [&](CResizableLayout& l) {
    l.AddAnchorEx(list, AnchorTopLeft, AnchorBottomRight, 100, 50, 400, 300, false, false);
  };
  d.OnInitDialog();
  const int frameW = d.frameGeometry().width() - d.width();
  const int frameH = d.frameGeometry().height() - d.height();
  CResizableLayout& l = d.Layout();
  EXPECT_TRUE(l.trackingSizesProbed);
  // Narrowest client: the list 100 wide plus 2 x 10 margin; the test keeps
  // the gap of 2 from the edges, so the margins of 10 hold.
  EXPECT_EQ(l.minTrackSize.cx, 120 + frameW);
  EXPECT_EQ(l.minTrackSize.cy, 70 + frameH);
  EXPECT_EQ(l.maxTrackSize.cx, 420 + frameW);
  EXPECT_EQ(l.maxTrackSize.cy, 320 + frameH);
  EXPECT_EQ(l.setFlags & (CWindowPlacementState::kMinTrackSet | CWindowPlacementState::kMaxTrackSet), 0x0C);
}

TEST(ResizableLayout, ALayoutThatDoesNotFitAtOpeningGetsTheOpeningSizePlusOneStep) {
  TestDialog d;
  QWidget* a = Child(&d, 10, 10, 100, 100);
  QWidget* b = Child(&d, 50, 50, 100, 100);  // partial overlap at every size
  d.Layout().anchorByQuarter = false;
  d.Layout().minTrackSize = {0, 0};
  d.anchors = [&](CResizableLayout& l) {
    l.AddAnchorWnd(a, AnchorTopLeft, AnchorBottomRight);
    l.AddAnchorWnd(b, AnchorTopLeft, AnchorBottomRight);
  };
  d.OnInitDialog();
  const int frameW = d.frameGeometry().width() - d.width();
  const int frameH = d.frameGeometry().height() - d.height();
  EXPECT_EQ(d.Layout().minTrackSize.cx, 300 + 10 + frameW + 1);
  EXPECT_EQ(d.Layout().minTrackSize.cy, 200 + 10 + frameH + 1);
}

TEST(ResizableLayout, PlacementIsRestoredFromTheSecondOpening) {
  CResizableLayout::PlacementNames().clear();
  Profile::User().WriteString("WindowPlacements", "IDD_TEST_PLACE", "40,50,440,350,1,0");
  {
    TestDialog first;
    first.OnInitDialog();
    EXPECT_FALSE(first.Layout().PersistPlacement("IDD_TEST_PLACE", false));
    EXPECT_EQ(first.size(), QSize(300, 200));  // template size at the first opening
    first.show();
    first.setGeometry(60, 70, 320, 240);
    first.hide();  // closing keeps the placement
  }
  EXPECT_EQ(Profile::User().GetString("WindowPlacements", "IDD_TEST_PLACE", ""), "60,70,380,310,1,0");
  TestDialog second;
  second.OnInitDialog();
  EXPECT_TRUE(second.Layout().PersistPlacement("IDD_TEST_PLACE", false));
  EXPECT_EQ(second.geometry(), QRect(60, 70, 320, 240));
}

TEST(ResizableLayout, APlacementOfFiveValuesIsIgnored) {
  CResizableLayout::PlacementNames().clear();
  Profile::User().WriteString("WindowPlacements", "IDD_FIVE", "40,50,440,350,1");
  TestDialog d;
  d.OnInitDialog();
  d.Layout().restoreOnlyIfUsedBefore = false;
  EXPECT_FALSE(d.Layout().PersistPlacement("IDD_FIVE", false));
  EXPECT_EQ(d.size(), QSize(300, 200));
  Profile::User().WriteString("WindowPlacements", "IDD_FIVE", "40,50,440,350,1,0");
  EXPECT_TRUE(d.Layout().PersistPlacement("IDD_FIVE", false));
  EXPECT_EQ(d.size(), QSize(400, 300));
}

TEST(ResizableLayout, SizeGripSitsInTheCornerAndAnswersTheHitTest) {
  TestDialog d;
  d.OnInitDialog();
  d.show();
  d.resize(320, 220);
  d.Layout().OnSize();
  const Rect grip = d.Layout().GripRect();
  EXPECT_EQ(grip.right, 320);
  EXPECT_EQ(grip.bottom, 220);
  EXPECT_EQ(d.Layout().GripHitTest({319, 219}), 17);
  EXPECT_EQ(d.Layout().GripHitTest({10, 10}), 0);
  d.Layout().showSizeGrip = false;
  EXPECT_EQ(d.Layout().GripHitTest({319, 219}), 0);
}

}  // namespace
