// The file dialog as a user fills it: the name typed key by key into its
// name field, then Enter. The typed name is the one chosen, and only a name
// without an extension gets the default one.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/ui/CommonDialogs.h"
#include "tools/testsupport/FileOpens.h"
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

// The chooser names the type of each file it lists from the file's name:
// it reads none of them (a special file, as /proc/kmsg to the superuser,
// would block that read, and the chooser with it, for good). A file whose
// name tells nothing, its content that of a PDF file, is listed with a
// type and never opened, also while its name is typed.
TEST(FileDialogTyping, FileTypesComeFromTheNamesAlone) {
  testsupport::TestFolder folder;
  std::ofstream(folder / "v") << "%PDF-1.4\n";
  std::ofstream(folder / "w.txt") << "text\n";
  testsupport::FileOpens opens(folder.path());
  if (!opens.Watching()) GTEST_SKIP() << "no inotify watch on " << folder.path();
  for (const bool open : {true, false}) {
    SCOPED_TRACE(open ? "open" : "save");
    std::string type;
    QTimer::singleShot(0, [&] {
      auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (shown == nullptr) return;
      auto* model = shown->findChild<QFileSystemModel*>();
      auto* edit = shown->findChild<QLineEdit*>("fileNameEdit");
      if (model != nullptr && edit != nullptr && QTest::qWaitForWindowExposed(shown)) {
        const QString path = QString::fromStdString(folder / "v");
        (void)QTest::qWaitFor([&] { return !model->type(model->index(path)).isEmpty(); }, 20000);
        type = model->type(model->index(path)).toStdString();
        QTest::keyClicks(edit, "v", Qt::NoModifier, 10);
      }
      shown->reject();
    });
    platform::FileDialogRequest request;
    request.open = open;
    request.fileMustExist = false;
    request.initialFolder = folder.path();
    request.filter = "All Files (*.*)|*.*|";
    EXPECT_TRUE(platform::RunFileDialog(request).empty());
    EXPECT_FALSE(type.empty()) << "the chooser named no type";
    EXPECT_EQ(opens.Opened(), std::set<std::string>{});
  }
}

}  // namespace
