// The trace view and its drawn texts draw with the program's cached fonts:
// one object for each font description, shared by the view and every text
// drawn in it, the old zoom's fonts given back when the user zooms with
// Ctrl+wheel, and nothing left in the cache once the window is closed.
#include <cstdlib>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "controls/CFontCache.h"
#include "documents/CommandIds.h"
#include "traceview/CChildFrame.h"
#include "traceview/CUsbTraceView.h"

namespace {

using TraceViewFontCacheTest = apptest::ProgramSettingsTest;

// How many of the view's drawn texts use the font object.
int TextsIn(const CTraceView& view, const QFont* font) {
  int n = 0;
  CDrawnTextList& texts = const_cast<CTraceView&>(view).GetDrawnTexts();
  for (int i = 0; i < texts.GetCount(); ++i) n += texts.GetAt(i).fontObject == font ? 1 : 0;
  return n;
}

TEST_F(TraceViewFontCacheTest, TheViewAndItsTextsShareTheProgramsFontsAndGiveThemBack) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CFontCache& cache = app.GetFontCache();
  ASSERT_EQ(&CFontCache::Program(), &cache);
  ASSERT_NE(app.OpenDocumentFile(apptest::MakeSampleTrace()), nullptr);
  auto* child = dynamic_cast<CChildFrame*>(app.Frame()->MDIGetActive());
  ASSERT_NE(child, nullptr);
  apptest::SettleChildFrame(child);
  auto* view = dynamic_cast<CUsbTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  QTest::qWait(50);

  // The rows' texts are drawn in the view's own row font object.
  const QFont* row = view->GetRowFontObject();
  ASSERT_NE(row, nullptr);
  const int inRow = TextsIn(*view, row);
  ASSERT_GT(inRow, 10);
  EXPECT_EQ(cache.References(row), 1 + inRow);
  // Repaints take and give back as many: the cache does not grow.
  const std::size_t fonts = cache.Count();
  for (int i = 0; i < 3; ++i) {
    view->repaint();
    QTest::qWait(20);
  }
  EXPECT_EQ(cache.Count(), fonts);
  EXPECT_EQ(cache.References(view->GetRowFontObject()), 1 + TextsIn(*view, view->GetRowFontObject()));

  // Ctrl+wheel zooms in: larger fonts, the old ones given back.
  const platform::FontDesc before = view->GetRowFont();
  QWheelEvent wheel(QPointF(100, 100), view->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view, &wheel);
  apptest::SettleChildFrame(child);
  QTest::qWait(50);
  ASSERT_NE(view->GetRowFont().height, before.height);
  const QFont* zoomed = view->GetRowFontObject();
  EXPECT_EQ(cache.Count(), fonts);
  EXPECT_EQ(cache.References(zoomed), 1 + TextsIn(*view, zoomed));
  EXPECT_GT(TextsIn(*view, zoomed), 10);
  if (const char* png = std::getenv("FONTS_GRAB")) view->grab().save(png);

  // File > Close: the window's fonts all go back.
  EXPECT_TRUE(app.Frame()->OnCommand(kCmdFileClose));
  QTest::qWait(50);
  EXPECT_EQ(cache.Count(), 0u);
}

}  // namespace
