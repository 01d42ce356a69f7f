// The font cache shares one font per byte-equal description and frees it at
// the last release; the font chooser's sizes (raster 7.5) and templates.
#include <set>
#include <string>
#include <vector>

#include <QComboBox>
#include <QFont>
#include <QFontInfo>

#include <gtest/gtest.h>

#include "controls/CFontCache.h"
#include "controls/CFontChooserCtrl.h"

namespace {

LogFont Arial(int height) {
  LogFont f;
  f.height = height;
  f.weight = 400;
  f.SetFaceName("Arial");
  return f;
}

TEST(FontCache, EqualDescriptionsShareOneFontUntilTheLastRelease) {
  CFontCache cache;
  QFont* a = cache.GetFont(Arial(-13));
  QFont* b = cache.GetFont(Arial(-13));
  EXPECT_EQ(a, b);
  EXPECT_EQ(cache.Count(), 1u);
  cache.Release(a);
  EXPECT_EQ(cache.References(a), 1);
  cache.Release(b);
  EXPECT_EQ(cache.Count(), 0u);
  QFont stranger;
  cache.Release(&stranger);  // not in the cache: ignored
}

TEST(FontCache, AnyDifferingByteMakesAnotherFont) {
  CFontCache cache;
  const LogFont base = Arial(10);
  LogFont escapement = base;
  escapement.escapement = 900;
  LogFont charset = base;
  charset.charSet = 2;
  LogFont afterName = base;
  afterName.faceName[20] = 'x';  // past the name's terminating zero
  QFont* first = cache.GetFont(base);
  for (const LogFont& other : {escapement, charset, afterName, Arial(266)}) EXPECT_NE(cache.GetFont(other), first);
  EXPECT_EQ(cache.Count(), 5u);
  cache.RemoveAll();
  EXPECT_EQ(cache.Count(), 0u);
}

TEST(FontCache, ItemReferencePacksLevelAndIndex) {
  CTraceItemRef ref;
  ref.Set(2, 0x8000005, 17);
  EXPECT_EQ(ref.handle, (2u << 27) | 5u);
  EXPECT_EQ(ref.value, 17);
}

TEST(FontChooser, RasterSizesInTwentiethsOfAPoint) {
  EXPECT_EQ(RasterTwentieths(13, 3, 96), 150);
  EXPECT_EQ(RasterSizeText(150), "7.5");
  EXPECT_EQ(RasterSizeText(160), "8");
  EXPECT_EQ(RasterSizeText(RasterTwentieths(16, 3, 96)), "10");  // t = 195: (200 / 10) even
}

TEST(FontChooser, SizeListSetsTheHeightOnlyWithItsTemplate) {
  CFontChooserCtrl withSizes(CFontChooserCtrl::kTemplateWithSizes);
  withSizes.pixelsPerInch = 96;
  withSizes.SetFont("Sample", "", false, false, -12);
  withSizes.OnInitDialog();
  ASSERT_TRUE(withSizes.HasSizeList());
  withSizes.SelectSize("12");
  withSizes.ClickButton(CFontChooserCtrl::kBold);
  EXPECT_EQ(withSizes.Font().height, -16);
  EXPECT_EQ(withSizes.Font().weight, 700);

  CFontChooserCtrl noSizes(CFontChooserCtrl::kTemplateWithoutSizes);
  noSizes.SetFont("Sample", "", true, true, -13);
  noSizes.OnInitDialog();
  EXPECT_FALSE(noSizes.HasSizeList());
  noSizes.ClickButton(CFontChooserCtrl::kBold);
  EXPECT_EQ(noSizes.Font().height, -13);
  EXPECT_EQ(noSizes.Font().weight, 400);
  EXPECT_EQ(noSizes.Font().italic, 1);
}

// The face list names families only, each once; a face the machine lacks
// (the display options' "Arial") shows as the face the sample is drawn
// with, and the font keeps its face until the user picks another.
TEST(FontChooser, FacesAreFamiliesAndAMissingFaceShowsItsStandIn) {
  CFontChooserCtrl chooser(CFontChooserCtrl::kTemplateWithoutSizes);
  chooser.SetFont("Sample", "Arial", false, false, -13);
  chooser.OnInitDialog();
  const std::vector<std::string> faces = chooser.Faces();
  ASSERT_FALSE(faces.empty());
  std::set<std::string> seen;
  for (const std::string& face : faces) {
    EXPECT_EQ(face.find(" ["), std::string::npos) << face;
    EXPECT_TRUE(seen.insert(face).second) << face;
  }
  auto* list = chooser.Item<QComboBox>(CFontChooserCtrl::kFaceList);
  EXPECT_EQ(list->currentText(), QFontInfo(QFont("Arial")).family().section(" [", 0, 0));
  chooser.ClickButton(CFontChooserCtrl::kBold);
  EXPECT_EQ(chooser.Font().FaceName(), "Arial");
  const int other = list->currentIndex() == 0 ? 1 : 0;
  list->setCurrentIndex(other);
  emit list->activated(other);
  EXPECT_EQ(chooser.Font().FaceName(), faces[static_cast<std::size_t>(other)]);
}

}  // namespace

// The chooser created over a placeholder takes the placeholder's whole
// rectangle, with either template; without the placeholder there is none.
TEST(FontChooser, CreatedOverAPlaceholderItTakesItsRectangle) {
  for (std::uint32_t templateId : {CFontChooserCtrl::kTemplateWithSizes, CFontChooserCtrl::kTemplateWithoutSizes}) {
    SCOPED_TRACE(templateId);
    platform::Dialog page({500, "Page", {300, 200}, {{77, platform::ControlKind::Static, "", {20, 30, 250, 90}}}});
    page.OnInitDialog();
    const QRect place = page.GetDlgItem(77)->geometry();
    ASSERT_GT(place.width(), 100);
    CFontChooserCtrl* chooser = CFontChooserCtrl::CreateOverPlaceholder(templateId, &page, 77);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->geometry(), place);
    EXPECT_EQ(chooser->parentWidget(), &page);
    EXPECT_EQ(CFontChooserCtrl::CreateOverPlaceholder(templateId, &page, 78), nullptr);
  }
}
