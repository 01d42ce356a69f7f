// The button blinker: the shared timer, the shrinking dotted rectangle, grey
// silhouettes and the change reports that tell the owner to repaint.
#include <memory>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "controls/CButtonBlinker.h"
#include "controls/ToolbarImages.h"
#include "platform/ui/QtSupport.h"
#include "platform/ui/Wnd.h"

namespace {

constexpr QRgb kRed = 0xFFFF0000;

// Three 16 x 16 pictures: a red square inset by 4 on the background, then
// two blank ones.
class BlinkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::EnsureQtApplication());
    ToolbarImages& kit = ToolbarImages::Kit();
    kit.Clear();
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QPainter(&picture).fillRect(4, 4, 8, 8, QColor(kRed));
    kit.Add(picture);
    QImage blank(16, 16, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    kit.Add(blank);
    kit.Add(blank);
    CopyKitToolbarImage();
    untouched_ = kit.Strip().copy();
  }
  static QImage Cell(int index) { return ToolbarImages::Kit().Cell(index); }
  QImage UntouchedCell(int index) const { return untouched_.copy(index * 16, 0, 16, 16); }

  platform::ManualTimerClock clock_;
  QImage untouched_;
};

TEST_F(BlinkerTest, OneSharedTimerRunsWhileAnythingBlinks) {
  CButtonBlinker first, second;
  EXPECT_FALSE(CButtonBlinker::IsTimerRunning());
  first.SetBlink(0, true);
  second.SetBlink(1, true);
  EXPECT_EQ(CButtonBlinker::BlinkingCount(), 2);
  EXPECT_TRUE(CButtonBlinker::IsTimerRunning());
  first.SetBlink(0, false);
  EXPECT_TRUE(CButtonBlinker::IsTimerRunning());
  const int phase = CButtonBlinker::Phase();
  clock_.Advance(300);
  EXPECT_NE(CButtonBlinker::Phase(), phase);
  second.SetBlink(1, false);
  EXPECT_FALSE(CButtonBlinker::IsTimerRunning());
  EXPECT_EQ(CButtonBlinker::BlinkingCount(), 0);
  const int stopped = CButtonBlinker::Phase();
  clock_.Advance(3000);
  EXPECT_EQ(CButtonBlinker::Phase(), stopped);
}

TEST_F(BlinkerTest, ChangesAreReportedOncePerTick) {
  CButtonBlinker blinker;
  EXPECT_EQ(blinker.SetBlink(2, true), 1);
  EXPECT_EQ(blinker.SetBlink(2, true), 0);
  clock_.Advance(299);
  EXPECT_EQ(blinker.SetBlink(2, true), 0);
  clock_.Advance(1);
  EXPECT_EQ(blinker.SetBlink(2, true), 1);
  EXPECT_EQ(blinker.SetBlink(2, true), 0);
  EXPECT_EQ(blinker.SetBlink(2, false), 1);
  EXPECT_EQ(blinker.SetBlink(2, false), 0);
}

TEST_F(BlinkerTest, TheDottedRectangleShrinksTowardTheCentre) {
  CButtonBlinker blinker;
  blinker.SetBlink(1, true);
  // Phases run 0 to 8 for 16-pixel pictures; each tick leaves exactly one
  // rectangle, inset by the new phase, with every other pixel inverted.
  for (int tick = 0; tick < 12; ++tick) {
    clock_.Advance(300);
    const int inset = CButtonBlinker::Phase();
    ASSERT_LE(inset, 8);
    const QImage cell = Cell(1);
    const QImage base = UntouchedCell(1);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const bool onBorder = x >= inset && x < 16 - inset && y >= inset && y < 16 - inset &&
                              (x == inset || x == 15 - inset || y == inset || y == 15 - inset);
        const bool inverted = onBorder && inset < 8 && ((x + y) % 2 == 0);
        const QRgb expected = inverted ? base.pixel(x, y) ^ 0x00FFFFFF : base.pixel(x, y);
        ASSERT_EQ(cell.pixel(x, y), expected) << "tick " << tick << " inset " << inset << " at " << x << "," << y;
      }
    }
  }
  blinker.SetBlink(1, false);
  EXPECT_EQ(Cell(1), UntouchedCell(1));
}

TEST_F(BlinkerTest, GreySilhouetteAndItsRestore) {
  CButtonBlinker blinker;
  EXPECT_EQ(blinker.SetGrey(0, false), 0);  // the start value: nothing repainted
  EXPECT_EQ(blinker.SetGrey(0, true), 1);
  EXPECT_EQ(blinker.SetGrey(0, true), 0);
  QImage grey = Cell(0);
  EXPECT_EQ(grey.pixel(0, 0), ToolbarImages::kBackground);
  EXPECT_EQ(grey.pixel(8, 8), 0xFF666666u);
  // A blink over a grey picture ends on the grey picture. The phase is
  // shared (earlier blinks moved it): ticks go on to one that draws its
  // rectangle (phase 8 draws none on a 16-pixel picture).
  blinker.SetBlink(0, true);
  do clock_.Advance(300);
  while (CButtonBlinker::Phase() >= 8);
  EXPECT_NE(Cell(0), grey);
  blinker.SetBlink(0, false);
  EXPECT_EQ(Cell(0), grey);
  EXPECT_EQ(blinker.SetGrey(0, false), 1);
  EXPECT_EQ(Cell(0), UntouchedCell(0));
}

TEST_F(BlinkerTest, ColourValuesAndReplacedPictures) {
  CButtonBlinker blinker;
  EXPECT_EQ(blinker.SetColor(1, -1), 0);  // new entries start at -1
  EXPECT_EQ(blinker.SetColor(1, 5), 1);
  EXPECT_EQ(blinker.SetColor(1, 5), 0);
  blinker.SetColor(2, 0);
  blinker.ResetAll();
  EXPECT_EQ(blinker.Find(1)->color, 0);
  EXPECT_EQ(blinker.Find(2)->color, 0);
  EXPECT_EQ(blinker.Find(0), nullptr);

  QImage replacement(32, 16, QImage::Format_RGB32);
  replacement.fill(0xFF0000FF);
  blinker.ReplaceImage(2, replacement);
  EXPECT_EQ(Cell(2).pixel(3, 3), 0xFF0000FFu);
  // The replaced picture is now the untouched one that greying starts from.
  blinker.SetGrey(2, true);
  EXPECT_EQ(Cell(2).pixel(3, 3), 0xFF666666u);
}

TEST_F(BlinkerTest, ADestroyedBlinkerIsNoLongerVisited) {
  auto blinker = std::make_unique<CButtonBlinker>();
  blinker->SetBlink(0, true);
  CButtonBlinker other;
  other.SetBlink(1, true);
  EXPECT_EQ(CButtonBlinker::BlinkingCount(), 2);
  blinker.reset();
  EXPECT_EQ(CButtonBlinker::BlinkingCount(), 1);
  const QImage before = Cell(0);
  clock_.Advance(300);
  EXPECT_EQ(Cell(0), before);
  other.SetBlink(1, false);
  EXPECT_FALSE(CButtonBlinker::IsTimerRunning());
}

}  // namespace
