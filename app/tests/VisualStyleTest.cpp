// The program's style: the choices of "VisManParams" and their defaults,
// "colors.ini", the button pictures from the user's data folder, the
// steps of the round gripper, and progress bars.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <QImage>
#include <QProgressBar>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "app/CZedaFancyStyle.h"
#include "platform/core/Folders.h"
#include "platform/core/Profile.h"

namespace {

TEST(VisManParams, DefaultsAndShortValues) {
  const VisManParams none = VisManParams::FromBytes({});
  EXPECT_EQ(none.buttons, 0);
  EXPECT_EQ(none.background, 0);
  EXPECT_EQ(none.grippers, 0);
  EXPECT_EQ(none.separators, 0);
  EXPECT_EQ(none.c1, MakeRgb(220, 220, 192));
  EXPECT_EQ(none.c2, MakeRgb(251, 251, 232));
  EXPECT_EQ(none.c3, MakeRgb(132, 118, 132));
  // Eight bytes give the first two choices; the rest keep their defaults.
  const VisManParams shorter = VisManParams::FromBytes({3, 0, 0, 0, 2, 0, 0, 0});
  EXPECT_EQ(shorter.buttons, 3);
  EXPECT_EQ(shorter.background, 2);
  EXPECT_EQ(shorter.c3, MakeRgb(132, 118, 132));
  VisManParams all;
  all.grippers = 2;
  all.c1 = MakeRgb(1, 2, 3);
  EXPECT_EQ(all.ToBytes().size(), 28u);
  EXPECT_EQ(VisManParams::FromBytes(all.ToBytes()).c1, MakeRgb(1, 2, 3));
}

TEST(VisManParams, ReadFromTheProfile) {
  platform::Profile::User().RemoveKey("Misc", "VisManParams");
  EXPECT_EQ(VisManParams::Load().buttons, 0);
  VisManParams p;
  p.buttons = 2;
  p.separators = 1;
  platform::Profile::User().WriteBinary("Misc", "VisManParams", p.ToBytes());
  CZedaFancyStyle style;
  EXPECT_EQ(style.Params().buttons, 2);
  EXPECT_EQ(style.Params().separators, 1);
  // Level buttons: C1 normal, C2 pressed; highlighted by the pressed state.
  EXPECT_EQ(style.LevelButtonFill(CZedaFancyStyle::ButtonState::Normal, false), p.c1);
  EXPECT_EQ(style.LevelButtonFill(CZedaFancyStyle::ButtonState::Pressed, true), p.c2);
  EXPECT_EQ(style.LevelButtonFill(CZedaFancyStyle::ButtonState::Highlighted, true), p.c2);
  EXPECT_EQ(style.LevelButtonFill(CZedaFancyStyle::ButtonState::Highlighted, false), p.c1);
  platform::Profile::User().RemoveKey("Misc", "VisManParams");
}

TEST(VisualStyle, ColorsIniLines) {
  const ToolbarColors c = ToolbarColors::Parse(
      "ToolbarBackgroundColor(RGB)=10,20,30\r\nToolbarBackgroundHighLightColor(RGB)=200,210,220\n");
  EXPECT_EQ(c.background, MakeRgb(10, 20, 30));
  EXPECT_EQ(c.highlight, MakeRgb(200, 210, 220));
  EXPECT_FALSE(ToolbarColors::Parse("nonsense\n").background.has_value());
}

TEST(VisualStyle, PicturesComeFromTheUserDataFolder) {
  const std::string path = platform::UserDataPath("button_normal.bmp");
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  QImage picture(23, 22, QImage::Format_RGB32);
  picture.fill(QColor(0, 128, 255));
  ASSERT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
  CZedaFancyStyle style;
  ASSERT_FALSE(style.Picture(CZedaFancyStyle::ButtonState::Normal).isNull());
  EXPECT_EQ(style.Picture(CZedaFancyStyle::ButtonState::Normal).pixel(3, 3), QColor(0, 128, 255).rgb());
  EXPECT_TRUE(style.Picture(CZedaFancyStyle::ButtonState::Pressed).isNull());  // missing: draws nothing
  EXPECT_NE(style.ButtonPicture(CZedaFancyStyle::ButtonState::Normal, false), nullptr);
  EXPECT_EQ(style.ButtonPicture(CZedaFancyStyle::ButtonState::Highlighted, true), nullptr);
  std::filesystem::remove(path);
}

TEST(VisualStyle, RoundGripperStepsTowardsC3) {
  // A horizontal bar's gripper of 10 x 10: shrunk to 6 x 4 (2 and 3 pixels
  // off), span 6, steps of (highlight - C3) / 7 per channel.
  const auto fills = RoundGripperFills(QRect(0, 0, 10, 10), true, MakeRgb(240, 240, 240), MakeRgb(100, 100, 100));
  ASSERT_EQ(fills.size(), 6u);
  EXPECT_EQ(fills[0].rect, QRect(2, 3, 6, 4));
  EXPECT_EQ(fills[0].color, MakeRgb(240, 240, 240));
  EXPECT_EQ(fills[1].rect, QRect(3, 4, 5, 3));
  EXPECT_EQ(fills[1].color, MakeRgb(120, 120, 120));
  EXPECT_EQ(fills[2].rect, QRect(3, 4, 4, 2));
  EXPECT_EQ(fills[2].color, MakeRgb(220, 220, 220));
  EXPECT_EQ(fills[3].rect, QRect(4, 5, 3, 1));
  EXPECT_EQ(fills[3].color, MakeRgb(140, 140, 140));
  EXPECT_EQ(fills[4].rect, QRect(4, 5, 2, 0));  // the span is 2, but no height is left
  EXPECT_EQ(fills[4].color, MakeRgb(200, 200, 200));
  EXPECT_EQ(fills[5].color, MakeRgb(160, 160, 160));
  // Grippers too small for the shrink draw nothing (a width of 3 leaves a
  // span of -1, which must not divide by zero).
  for (const int extent : {0, 3, 4}) {
    EXPECT_TRUE(RoundGripperFills(QRect(0, 0, extent, 10), true, MakeRgb(240, 240, 240), MakeRgb(100, 100, 100)).empty())
        << extent;
    EXPECT_TRUE(RoundGripperFills(QRect(0, 0, 10, extent), false, MakeRgb(240, 240, 240), MakeRgb(100, 100, 100)).empty())
        << extent;
  }
}

// A progress bar (the main window's job progress, the progress windows)
// is a plain bar in the highlight colour as far as its value, drawn with
// solid fills only. The base style drew antialiased lines and gradients,
// which Qt fills on the threads of its global pool while the drawing
// thread waits: on a busy machine each job progress report held the
// windows. Here the pool's only thread is kept busy: a bar that needs the
// pool cannot be drawn until that thread is let go.
TEST(VisualStyle, AProgressBarIsAPlainBarDrawnWithoutOtherThreads) {
  CZedaFancyStyle style;
  QProgressBar bar;
  bar.setStyle(&style);
  bar.setRange(0, 100);
  bar.setTextVisible(false);
  bar.resize(300, 24);
  bar.setValue(40);

  QThreadPool* pool = QThreadPool::globalInstance();
  const int threads = pool->maxThreadCount();
  pool->setMaxThreadCount(1);
  std::atomic<bool> busy{false}, letGo{false}, timedOut{false};
  pool->start([&] {
    busy = true;
    for (int i = 0; i < 500 && !letGo; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    timedOut = !letGo;
  });
  while (!busy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const QImage picture = bar.grab().toImage();
  EXPECT_FALSE(timedOut) << "the bar was drawn only once the pool's thread was free";
  letGo = true;
  pool->waitForDone();
  pool->setMaxThreadCount(threads);

  const QColor highlight = bar.palette().color(QPalette::Highlight);
  EXPECT_EQ(picture.pixelColor(10, 12), highlight);
  EXPECT_EQ(picture.pixelColor(110, 12), highlight);
  EXPECT_NE(picture.pixelColor(130, 12), highlight);
  EXPECT_NE(picture.pixelColor(290, 12), highlight);
  bar.setValue(100);
  EXPECT_EQ(bar.grab().toImage().pixelColor(290, 12), highlight);
}

}  // namespace
