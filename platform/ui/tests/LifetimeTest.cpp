// Windows that go while something of theirs still runs.
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/core/MessageBox.h"
#include "platform/ui/Dialog.h"

namespace {

platform::DialogTemplate AskTemplate() {
  return {204, "Ask", {}, {{1001, platform::ControlKind::Edit, "", {}},
                           {1, platform::ControlKind::DefButton, "OK", {}},
                           {2, platform::ControlKind::Button, "Cancel", {}}}};
}

// The dialog lives on the caller's stack, as modal dialogs do: its parent
// going must end it, not delete it.
TEST(LifetimeTest, ModalDialogEndsWhenItsParentIsDestroyed) {
  auto* parent = new QWidget;
  parent->show();
  platform::Dialog dialog(AskTemplate(), parent);
  QTimer::singleShot(0, [parent] { delete parent; });
  EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
  EXPECT_FALSE(dialog.IsModalRunning());
  EXPECT_EQ(dialog.parent(), nullptr);
}

}  // namespace
