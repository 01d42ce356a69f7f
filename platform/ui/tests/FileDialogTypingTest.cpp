// The file dialog as a user fills it: the name typed key by key into its
// name field, then Enter. The typed name is the one chosen, and only a name
// without an extension gets the default one.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/ui/CommonDialogs.h"
#include "tools/testsupport/TestFolder.h"

namespace {

struct Typed {
  std::string field;             // the name field after the typing
  bool closed = false;           // the dialog went with Enter
  std::vector<std::string> chosen;
};

// Runs the dialog of the request; once it shows, the name is typed into its
// name field and Enter pressed.
Typed TypeName(platform::FileDialogRequest& request, const QString& name) {
  Typed typed;
  QPointer<QFileDialog> shown;
  QTimer::singleShot(0, [&] {
    shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (shown == nullptr) return;
    auto* edit = shown->findChild<QLineEdit*>("fileNameEdit");
    if (edit == nullptr || !QTest::qWaitForWindowExposed(shown)) {
      shown->reject();
      return;
    }
    QTest::keyClicks(edit, name, Qt::NoModifier, 10);
    typed.field = edit->text().toStdString();
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::qWait(50);
    typed.closed = !shown->isVisible();
    if (!typed.closed) shown->reject();
  });
  typed.chosen = platform::RunFileDialog(request);
  return typed;
}

TEST(FileDialogTyping, TheTypedNameIsChosenAndGetsTheExtensionOnlyWithoutOne) {
  testsupport::TestFolder folder;
  std::ofstream(folder / "trace.usb") << "x";
  const struct {
    bool open;
    const char* typed;
    const char* chosen;
  } cases[] = {
      // As File > Print asks for its PDF file.
      {false, "t.pdf", "t.pdf"},
      {false, "t", "t.pdf"},
      {false, "t.x", "t.x"},
      // An existing file typed into an open dialog.
      {true, "trace.usb", "trace.usb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    platform::FileDialogRequest request;
    request.open = c.open;
    request.initialFolder = folder.path();
    request.defaultExtension = c.open ? "usb" : "pdf";
    request.filter = c.open ? "Trace Files (*.usb)|*.usb|" : "PDF Files (*.pdf)|*.pdf|";
    const Typed typed = TypeName(request, c.typed);
    EXPECT_EQ(typed.field, c.typed);
    EXPECT_TRUE(typed.closed);
    EXPECT_EQ(typed.chosen, std::vector<std::string>{folder / c.chosen});
  }
}

}  // namespace
