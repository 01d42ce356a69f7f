/*
 * Checks the colour helpers of ColorUtils against tables of reference values and a few hand-worked
 * results. The RGB table feeds the conversion to HLS, the round trip back and the choice of text
 * colour by CIE lightness; the HLS table feeds the opposite conversion. Hue, lightness and
 * saturation run from 0 to 600, and hue is circular, so hues are compared through HueDistance. The
 * remaining tests cover grey levels, channel arithmetic and recolouring a table around a reference
 * entry.
 */
#include "packetkinds/ColorUtils.h"

#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// Reference values from Python's colorsys (rgb_to_hls, hls_to_rgb) on the
// same colours, scaled to the 0..600 HLS scale and 0..255 channels, and the
// CIE L* of each colour.
struct RgbCase {
  // The references stay fractional so that the tests can measure the rounding: 128,0,0 has
  // lightness 128 / 2 / 255 * 600 = 150.5882, which rounds to 151.
  unsigned r, g, b;
  double hue, lightness, saturation, lstar;
};
// The L* column is worked from the channels as plain fractions of 255, with no gamma step:
// 128,128,128 gives 116 * cbrt(0.50196) - 16 = 76.19. Very dark colours such as 1,2,3 fall on the
// linear part of the curve.
const RgbCase kRgbCases[] = {
    {255, 255, 255, 0.0000, 600.0000, 0.0000, 100.0000},
    {0, 0, 0, 0.0000, 0.0000, 0.0000, 0.0000},
    {128, 128, 128, 0.0000, 301.1765, 0.0000, 76.1895},
    {255, 0, 0, 0.0000, 300.0000, 600.0000, 53.2406},
    {0, 255, 0, 200.0000, 300.0000, 600.0000, 87.7351},
    {0, 0, 255, 400.0000, 300.0000, 600.0000, 32.2957},
    {255, 255, 0, 100.0000, 300.0000, 600.0000, 97.1395},
    {0, 255, 255, 300.0000, 300.0000, 600.0000, 91.1133},
    {255, 0, 255, 500.0000, 300.0000, 600.0000, 60.3235},
    {192, 192, 192, 0.0000, 451.7647, 0.0000, 89.5306},
    {128, 0, 0, 0.0000, 150.5882, 600.0000, 39.0280},
    {255, 128, 0, 50.1961, 300.0000, 600.0000, 80.2725},
    {64, 200, 120, 241.1765, 310.5882, 331.7073, 84.3934},
    {10, 20, 30, 350.0000, 47.0588, 300.0000, 32.4629},
    {250, 240, 230, 50.0000, 564.7059, 400.0000, 97.9008},
    {1, 2, 3, 350.0000, 4.7059, 300.0000, 6.5870},
    {100, 149, 237, 364.2336, 396.4706, 475.1445, 80.0869},
    {255, 215, 0, 84.3137, 300.0000, 600.0000, 92.3825},
    {75, 0, 130, 457.6923, 152.9412, 600.0000, 37.7241},
    {0, 128, 128, 300.0000, 150.5882, 600.0000, 69.1269},
    {165, 77, 202, 470.4000, 328.2353, 324.6753, 70.2270},
    {24, 37, 48, 345.8333, 84.7059, 200.0000, 43.8533},
    {187, 29, 109, 549.3671, 254.1176, 438.8889, 58.8017},
    {19, 44, 222, 387.6847, 283.5294, 505.3942, 52.0711},
    {214, 35, 123, 550.8380, 292.9412, 431.3253, 62.6296},
    {46, 217, 30, 191.4439, 290.5882, 454.2510, 84.7634},
    {63, 114, 31, 161.4458, 170.5882, 343.4483, 68.0968},
    {203, 25, 113, 550.5618, 268.2353, 468.4211, 59.1034},
    {23, 68, 148, 364.0000, 201.1765, 438.5965, 57.2482},
    {214, 73, 60, 8.4416, 322.3529, 391.5254, 69.4831},
    {157, 92, 52, 38.0952, 245.8824, 301.4354, 69.7304},
    {96, 190, 49, 166.6667, 281.1765, 353.9749, 83.2735},
    {32, 30, 105, 402.6667, 158.8235, 333.3333, 44.3105},
    {254, 218, 160, 61.7021, 487.0588, 587.5000, 94.6751},
    {238, 232, 185, 88.6792, 497.6471, 365.5172, 96.0592},
    {153, 127, 92, 57.3770, 288.2353, 149.3878, 76.6680},
    {124, 41, 153, 474.1071, 228.2353, 346.3918, 58.1985},
    {253, 175, 229, 530.7692, 503.5294, 570.7317, 90.1653},
    {147, 37, 60, 579.0909, 216.4706, 358.6957, 56.4214},
    {214, 84, 175, 530.0000, 350.5882, 367.9245, 73.7777},
};

struct HlsCase {
  int hue, lightness, saturation;
  double r, g, b;
};
// Worked for 200, 450, 300: lightness 0.75 and saturation 0.5 give a high channel of 0.75 + 0.5 -
// 0.375 = 0.875 and a low one of 2 * 0.75 - 0.875 = 0.625, so green is 223.125 and the others
// 159.375.
const HlsCase kHlsCases[] = {
    {0, 300, 600, 255.0000, 0.0000, 0.0000},
    {100, 300, 600, 255.0000, 255.0000, 0.0000},
    {200, 450, 300, 159.3750, 223.1250, 159.3750},
    {350, 150, 450, 15.9375, 63.7500, 111.5625},
    {599, 500, 100, 219.5833, 205.4167, 205.5583},
    {400, 300, 0, 127.5000, 127.5000, 127.5000},
    {250, 600, 0, 255.0000, 255.0000, 255.0000},
    {50, 100, 600, 85.0000, 42.5000, 0.0000},
    {520, 250, 200, 141.6667, 70.8333, 127.5000},
    {300, 360, 540, 61.2000, 244.8000, 244.8000},
    {243, 557, 133, 232.6740, 240.7760, 236.1579},
    {378, 485, 594, 157.7388, 179.0287, 254.5112},
    {67, 13, 480, 9.9450, 7.0278, 1.1050},
    {265, 564, 239, 233.6055, 245.7945, 241.5283},
    {196, 481, 553, 161.5408, 251.0383, 157.8117},
    {562, 487, 406, 239.4719, 174.4781, 199.1757},
    {154, 237, 155, 98.6433, 126.7456, 74.7044},
    {535, 399, 15, 171.7106, 167.4394, 170.2157},
    {65, 163, 43, 74.2397, 70.7644, 64.3103},
    {308, 31, 275, 7.1365, 18.2474, 19.2135},
    {484, 396, 437, 211.2396, 105.1535, 231.4465},
    {404, 590, 455, 247.7849, 247.5271, 253.9729},
    {137, 374, 99, 163.0705, 174.7982, 143.1017},
    {36, 139, 506, 108.8949, 45.1254, 9.2551},
};

// Measures the shorter way round the hue circle: 599 and 1 differ by 598 on the scale but are only
// 600 - 598 = 2 apart as hues. Both arguments have to lie within 0 to 600.
double HueDistance(double a, double b) {
  const double d = std::fabs(a - b);
  return std::min(d, 600.0 - d);
}

TEST(ColorUtilsTest, RgbToHlsMatchesColorsysWithinRounding) {
  for (const RgbCase& c : kRgbCases) {
    SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
    const HlsColor hls = RgbToHls(MakeRgb(c.r, c.g, c.b));
    // Rounding to the nearest whole unit is at most 0.5 off; the 1e-9 absorbs floating-point
    // noise.
    EXPECT_LE(std::fabs(hls.lightness - c.lightness), 0.5 + 1e-9);
    EXPECT_LE(std::fabs(hls.saturation - c.saturation), 0.5 + 1e-9);
    if (c.saturation == 0) {
      EXPECT_EQ(hls.hue, 400);  // a grey's hue is "undefined"
    } else {
      EXPECT_LE(HueDistance(hls.hue, c.hue), 0.5 + 1e-9);
    }
  }
}

TEST(ColorUtilsTest, HlsToRgbMatchesColorsysWithinOneStep) {
  for (const HlsCase& c : kHlsCases) {
    SCOPED_TRACE(testing::Message() << c.hue << "," << c.lightness << "," << c.saturation);
    const COLORREF rgb = HlsToRgb(c.hue, c.lightness, c.saturation);
    // A full step of tolerance accepts either whole neighbour of a fractional reference: 159.375
    // passes as 159 or 160.
    EXPECT_LE(std::fabs(RgbRed(rgb) - c.r), 1.0);
    EXPECT_LE(std::fabs(RgbGreen(rgb) - c.g), 1.0);
    EXPECT_LE(std::fabs(RgbBlue(rgb) - c.b), 1.0);
  }
}

TEST(ColorUtilsTest, RoundTripKeepsEveryChannelWithinOne) {
  for (const RgbCase& c : kRgbCases) {
    const COLORREF back = HlsToRgb(RgbToHls(MakeRgb(c.r, c.g, c.b)));
    // The casts come before the subtraction because c.r is unsigned: 4 - 5 would wrap to a huge
    // value instead of giving -1.
    EXPECT_LE(std::abs(static_cast<int>(RgbRed(back)) - static_cast<int>(c.r)), 1);
    EXPECT_LE(std::abs(static_cast<int>(RgbGreen(back)) - static_cast<int>(c.g)), 1);
    EXPECT_LE(std::abs(static_cast<int>(RgbBlue(back)) - static_cast<int>(c.b)), 1);
  }
  // White is exact both ways.
  EXPECT_EQ(RgbToHls(0xFFFFFF), (HlsColor{400, 600, 0}));
  EXPECT_EQ(HlsToRgb(400, 600, 0), 0xFFFFFFu);
}

TEST(ColorUtilsTest, ContrastTextColorFollowsLightness) {
  for (const RgbCase& c : kRgbCases) {
    const COLORREF color = MakeRgb(c.r, c.g, c.b);
    EXPECT_NEAR(CieLightness(color), c.lstar, 1e-3);
    // The limit is strict. The nearest table entries on either side are 46,217,30 at 84.7634,
    // which takes white text, and 0,255,0 at 87.7351, which takes black.
    EXPECT_EQ(ContrastTextColor(color), c.lstar > 85 ? 0x000000u : 0xFFFFFFu) << c.r << "," << c.g << "," << c.b;
  }
  EXPECT_EQ(ContrastTextColor(0xFFFFFF), 0x000000u);
  EXPECT_EQ(ContrastTextColor(MakeRgb(255, 255, 0)), 0x000000u);
  EXPECT_EQ(ContrastTextColor(0x000000), 0xFFFFFFu);
  EXPECT_EQ(ContrastTextColor(MakeRgb(0, 0, 255)), 0xFFFFFFu);
  EXPECT_EQ(ContrastTextColor(MakeRgb(255, 0, 0)), 0xFFFFFFu);
}

// The level does not rise steadily with the brightness of the input: black gives 102, mid grey 218
// and white 178. A new case therefore needs its own listed level.
TEST(ColorUtilsTest, ContrastGrayLevels) {
  struct {
    COLORREF color;
    unsigned level;
  } const cases[] = {
      {MakeRgb(255, 255, 255), 178}, {MakeRgb(0, 0, 0), 102},     {MakeRgb(255, 0, 0), 183},
      {MakeRgb(0, 0, 255), 151},     {MakeRgb(255, 255, 0), 171}, {MakeRgb(128, 128, 128), 218},
      {MakeRgb(0, 255, 0), 147},     {MakeRgb(30, 60, 90), 184},
  };
  for (const auto& c : cases) EXPECT_EQ(ContrastGray(c.color), MakeRgb(c.level, c.level, c.level)) << c.color;
}

TEST(ColorUtilsTest, SubtractAndBlend) {
  COLORREF a = MakeRgb(200, 10, 100);
  // Changes its first argument in place and stops each channel at zero: 200 - 50 = 150, while 10 -
  // 20 becomes 0 without borrowing from a neighbouring channel.
  SubtractColor(a, MakeRgb(50, 20, 100));
  EXPECT_EQ(a, MakeRgb(150, 0, 0));

  const COLORREF x = MakeRgb(10, 200, 255);
  const COLORREF y = MakeRgb(250, 0, 0);
  EXPECT_EQ(BlendColor(x, y, 0), x);
  EXPECT_EQ(BlendColor(x, y, 100), y);
  // Integer steps towards zero: 10 + 240 * 33 / 100 = 89, 200 - 200 * 33 / 100 = 134,
  // 255 - 255 * 33 / 100 = 171.
  EXPECT_EQ(BlendColor(x, y, 33), MakeRgb(89, 134, 171));
}

TEST(ColorUtilsTest, RecolorTableMovesTheReferenceOntoTheTarget) {
  // Lightness rises through the table (about 151, 306, 512 and 600), which the order checks below
  // rely on; entry 1 is the reference.
  const COLORREF source[] = {MakeRgb(0, 0, 128), MakeRgb(60, 60, 200), MakeRgb(180, 180, 255), 0xFFFFFF};
  COLORREF destination[4] = {};
  for (const COLORREF target : {MakeRgb(200, 40, 40), MakeRgb(20, 120, 30), MakeRgb(250, 230, 120)}) {
    SCOPED_TRACE(target);
    RecolorTable(source, destination, 4, target, 1);
    const HlsColor got = RgbToHls(destination[1]);
    const HlsColor want = RgbToHls(target);
    // The recoloured entry was rounded to whole channels before being converted back, so the match
    // is close rather than exact.
    EXPECT_LE(HueDistance(got.hue, want.hue), 2);
    EXPECT_LE(std::abs(got.lightness - want.lightness), 2);
    EXPECT_LE(std::abs(got.saturation - want.saturation), 3);
    // The entries keep their order of lightness around the reference.
    EXPECT_LT(RgbToHls(destination[0]).lightness, got.lightness);
    EXPECT_GT(RgbToHls(destination[2]).lightness, got.lightness);
  }
  // A reference outside the table changes nothing.
  COLORREF untouched[4] = {1, 2, 3, 4};
  RecolorTable(source, untouched, 4, 0x123456, 4);
  EXPECT_EQ(untouched[0], 1u);
}

}  // namespace
