// The colour swatch: filled with its colour, text that reads on it, and a
// click that picks a new colour when it is clickable.
#include "traceview/CColorSwatch.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "platform/ui/CommonDialogs.h"

namespace {

void Click(CColorSwatch& swatch) {
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(&swatch, &press);
}

TEST(ColorSwatchTest, FillsWithItsColourAndPicksANewOneWhenClickable) {
  CColorSwatch swatch;
  swatch.resize(40, 16);
  swatch.setText("Error");
  EXPECT_FALSE(swatch.HasColor());
  swatch.SetColor(MakeRgb(0, 0, 128));
  EXPECT_EQ(swatch.grab().toImage().pixelColor(1, 1), QColor(0, 0, 128));
  EXPECT_EQ(swatch.palette().color(QPalette::WindowText), QColor(255, 255, 255));

  std::vector<COLORREF> offered;
  auto previous = platform::SetColorDialogHandler([&](COLORREF initial) -> std::optional<COLORREF> {
    offered.push_back(initial);
    return MakeRgb(255, 255, 0);
  });
  Click(swatch);  // not clickable: no chooser
  EXPECT_TRUE(offered.empty());

  swatch.SetClickable(true);
  COLORREF chosen = 0;
  QObject::connect(&swatch, &CColorSwatch::colorChosen, [&](COLORREF c) { chosen = c; });
  Click(swatch);
  EXPECT_EQ(offered, (std::vector<COLORREF>{MakeRgb(0, 0, 128)}));
  EXPECT_EQ(swatch.GetColor(), MakeRgb(255, 255, 0));
  EXPECT_EQ(chosen, MakeRgb(255, 255, 0));
  EXPECT_EQ(swatch.palette().color(QPalette::WindowText), QColor(0, 0, 0));

  // Cancelled: the colour stays.
  platform::SetColorDialogHandler([](COLORREF) { return std::optional<COLORREF>(); });
  Click(swatch);
  EXPECT_EQ(swatch.GetColor(), MakeRgb(255, 255, 0));
  platform::SetColorDialogHandler(previous);
}

}  // namespace
