// Framed dialogs: pinned into the trace view at its right edge without the
// document in the caption; floating again with their floating height and
// " - [document]".
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <gtest/gtest.h>

#include "app/CFramedDialog.h"
#include "platform/core/Document.h"
#include "platform/ui/View.h"

namespace {

TEST(FramedDialog, PinningAndUnpinningChangeParentAndCaption) {
  platform::View view;
  view.resize(600, 400);
  view.show();
  platform::Document document;
  document.SetAutoDelete(false);
  document.SetTitle("capture.usb");
  document.AddView(&view);
  CPinnedTipHost host(&view);
  {
    CFramedDialog dialog(platform::DialogTemplate{254, "Timing", {100, 60}, {{1000, platform::ControlKind::Static,
                                                                             "Packets", {5, 5, 60, 15}}}},
                         &host, false);
    dialog.Create();
    const int floating = dialog.height();
    dialog.show();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Timing - [capture.usb]");
    EXPECT_EQ(dialog.floatingHeight, floating);

    dialog.DockToParent();
    EXPECT_TRUE(dialog.IsPinned());
    EXPECT_FALSE(dialog.isWindow());
    EXPECT_EQ(dialog.parentWidget(), &view);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Timing");
    // At the view's right edge, inside its vertical scroll bar's place.
    EXPECT_LE(dialog.geometry().right(), view.width());
    EXPECT_GT(dialog.geometry().left(), view.width() - dialog.width() - 40);

    dialog.resize(dialog.width(), floating / 2);
    dialog.DockToParent();
    EXPECT_FALSE(dialog.IsPinned());
    EXPECT_TRUE(dialog.isWindow());
    EXPECT_EQ(dialog.height(), floating);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Timing - [capture.usb]");
  }
  document.RemoveView(&view);
}

}  // namespace

namespace {

// A see-through dialog docked in the view copies the view's picture under
// it, and painting it does not make it paint again and again.
TEST(FramedDialog, SeeThroughDockedDialogShowsTheViewAndPaintsOnlyWhenAsked) {
  struct RedView : platform::View {
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
  } view;
  view.resize(600, 400);
  view.show();
  CPinnedTipHost host(&view);
  CFramedDialog dialog(platform::DialogTemplate{254, "Timing", {100, 60}, {}}, &host, true);
  dialog.Create();
  dialog.show();
  dialog.DockToParent();
  ASSERT_TRUE(dialog.IsPinned());
  struct Counter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  dialog.installEventFilter(&counter);
  dialog.update();
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_GE(counter.paints, 1);
  EXPECT_LE(counter.paints, 3);
  EXPECT_TRUE(dialog.isVisible());
  const QImage picture = dialog.grab().toImage();
  EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() - 5), QColor(Qt::red));
}

}  // namespace
