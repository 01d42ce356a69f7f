// The trace views and their drawn texts draw with the program's cached
// fonts: one object for each font description, shared by the windows and
// every text drawn in them, the old zoom's fonts given back when the user
// zooms a window with Ctrl+wheel, a closed window's fonts given back, and
// nothing left in the cache once every window is closed.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <set>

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
  // Two trace windows.
  CChildFrame* children[2] = {};
  CUsbTraceView* views[2] = {};
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(app.OpenDocumentFile(apptest::MakeSampleTrace(i == 0 ? "first.usb" : "second.usb")), nullptr);
    children[i] = dynamic_cast<CChildFrame*>(app.Frame()->MDIGetActive());
    ASSERT_NE(children[i], nullptr);
    apptest::SettleChildFrame(children[i]);
    views[i] = dynamic_cast<CUsbTraceView*>(children[i]->GetTraceView());
    ASSERT_NE(views[i], nullptr);
  }
  for (CUsbTraceView* view : views) view->repaint();
  QTest::qWait(50);
  CUsbTraceView* view = views[1];

  // Both windows' rows and texts are drawn in one row font object.
  const QFont* row = view->GetRowFontObject();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(views[0]->GetRowFontObject(), row);
  const int inRow = TextsIn(*view, row);
  ASSERT_GT(inRow, 10);
  EXPECT_EQ(cache.References(row), 2 + inRow + TextsIn(*views[0], row));
  // Repaints take and give back as many: the cache does not grow.
  const std::size_t fonts = cache.Count();
  for (int i = 0; i < 3; ++i) {
    view->repaint();
    QTest::qWait(20);
  }
  EXPECT_EQ(cache.Count(), fonts);
  EXPECT_EQ(cache.References(row), 2 + TextsIn(*view, row) + TextsIn(*views[0], row));

  // Ctrl+wheel zooms the second window in: larger fonts of its own, the
  // old ones given back by it and kept by the first window.
  const platform::FontDesc before = view->GetRowFont();
  QWheelEvent wheel(QPointF(100, 100), view->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view, &wheel);
  apptest::SettleChildFrame(children[1]);
  for (CUsbTraceView* each : views) each->repaint();
  QTest::qWait(50);
  ASSERT_NE(view->GetRowFont().height, before.height);
  const QFont* zoomed = view->GetRowFontObject();
  ASSERT_NE(zoomed, row);
  EXPECT_EQ(views[0]->GetRowFontObject(), row);
  EXPECT_EQ(cache.References(zoomed), 1 + TextsIn(*view, zoomed));
  EXPECT_GT(TextsIn(*view, zoomed), 10);
  EXPECT_EQ(cache.References(row), 1 + TextsIn(*views[0], row));
  if (const char* png = std::getenv("FONTS_GRAB")) view->grab().save(png);

  // File > Close of the first window: its fonts go back, the zoomed
  // window's stay; closing that too empties the cache.
  children[0]->MDIActivate();
  QTest::qWait(50);
  EXPECT_TRUE(app.Frame()->OnCommand(kCmdFileClose));
  QTest::qWait(50);
  const QFont* kept[] = {zoomed, view->GetFontObject(view->GetDataFont()), view->GetFontObject(view->GetTipFont())};
  if (std::find(std::begin(kept), std::end(kept), row) == std::end(kept)) EXPECT_EQ(cache.References(row), 0);
  EXPECT_EQ(cache.References(zoomed), 1 + TextsIn(*view, zoomed));
  EXPECT_EQ(cache.Count(), std::set<const QFont*>(std::begin(kept), std::end(kept)).size());
  EXPECT_TRUE(app.Frame()->OnCommand(kCmdFileClose));
  QTest::qWait(50);
  EXPECT_EQ(cache.Count(), 0u);
}

}  // namespace
