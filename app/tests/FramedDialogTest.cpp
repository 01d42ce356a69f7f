// Framed dialogs: pinned into the trace view at its right edge without the
// document in the caption; floating again with their floating height and
// " - [document]".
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
