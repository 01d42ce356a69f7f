/*
 * Checks two calculations: the base unit picked from a screen height, and the row and font sizes
 * that follow from base unit, zoom level and print mode. The second test feeds the first
 * function's result for a 1024-line screen, or the fixed print base, into the metrics and compares
 * them with a table.
 */
#include <gtest/gtest.h>

#include "displayoptions/CUsbDisplayOptions.h"
#include "traceview/TraceViewZoom.h"

namespace {

TEST(TraceViewZoomTest, ScreenBaseUnitFollowsTheScreenHeight) {
  EXPECT_EQ(ScreenBaseUnit(480), 6);
  EXPECT_EQ(ScreenBaseUnit(600), 6);
  EXPECT_EQ(ScreenBaseUnit(1024), 12);
  EXPECT_EQ(ScreenBaseUnit(1200), 14);
  EXPECT_EQ(ScreenBaseUnit(768), 10);
  // The unit does not keep growing with the height: 2160 lines get 10, as 768 do, although 1200
  // get 14.
  EXPECT_EQ(ScreenBaseUnit(2160), 10);
}

TEST(TraceViewZoomTest, ZoomStepsAndTheirFonts) {
  CUsbDisplayOptions options;
  options.FieldsFont->FaceName = "Arial";
  options.FieldsFont->Bold = 1;
  options.DataFont->FaceName = "Courier New";
  options.DataFont->Italic = 1;
  struct Step {
    int level;
    bool printing;
    int unit, fontHeight, fontWidth, tipWidth;
  };
  const Step steps[] = {
      // A 1024-line screen (base 12): 2 per step; half-width fonts up to zoom 2.
      {0, false, 12, 10, 5, 6},   {1, false, 14, 11, 5, 6},  {2, false, 16, 13, 6, 7},
      {3, false, 18, 15, 0, 0},   {5, false, 22, 18, 0, 0},  {10, false, 32, 26, 0, 0},
      {11, false, 32, 26, 0, 0},  {-1, false, 12, 10, 5, 6},
      // Printing (base 50): 4 per step, default widths.
      {0, true, 50, 41, 0, 0},    {2, true, 58, 48, 0, 0},   {10, true, 90, 75, 0, 0},
  };
  for (const Step& s : steps) {
    const int base = s.printing ? kPrintBaseUnit : ScreenBaseUnit(1024);
    // Levels are held to 0 to 10, so 11 gives the metrics of 10 and -1 those of 0. Font height is
    // five sixths of the unit, rounded down: 14 gives 11.
    const ZoomMetrics m = ComputeZoomMetrics(s.level, base, s.printing, &options);
    SCOPED_TRACE(testing::Message() << "level " << s.level << (s.printing ? " printing" : ""));
    EXPECT_EQ(m.rowUnit, s.unit);
    EXPECT_EQ(m.fontHeight, s.fontHeight);
    EXPECT_EQ(m.rowHeight, s.fontHeight + 5);
    EXPECT_EQ(m.rowFont.height, s.fontHeight);
    EXPECT_EQ(m.rowFont.width, s.fontWidth);
    EXPECT_EQ(m.rowFont.charSet, 186);
    EXPECT_EQ(m.rowFont.faceName, "Arial");
    EXPECT_EQ(m.rowFont.weight, 700);
    EXPECT_FALSE(m.rowFont.italic);
    EXPECT_EQ(m.tipFont.height, s.fontHeight + 2);
    EXPECT_EQ(m.tipFont.width, s.tipWidth);
    EXPECT_EQ(m.tipFont.faceName, "Courier New");
    EXPECT_EQ(m.tipFont.weight, 400);
    EXPECT_TRUE(m.tipFont.italic);
  }
}

}  // namespace
