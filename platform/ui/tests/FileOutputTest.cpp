// Printed PDF files and saved pictures: written whole through
// FileReplacement, so that a failed print or save keeps the old file.
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/ImageFile.h"
#include "platform/ui/Printing.h"
#include "tools/testsupport/HookGuard.h"
#include "tools/testsupport/OldFileKept.h"
#include "tools/testsupport/PdfText.h"
#include "tools/testsupport/TestFolder.h"

namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Paints one page per text.
bool PrintPages(QPrinter& printer, const std::vector<std::string>& texts) {
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) printer.newPage();
    painter.drawText(QPointF(200, 400), QString::fromStdString(texts[i]));
  }
  return painter.end();
}

// The message of the file error a call throws; empty when it throws none.
template <class Call>
std::string FileError(Call call) {
  try {
    call();
  } catch (const platform::FileException& e) {
    return e.what();
  }
  return {};
}

// The pages go into a new file beside the target (a print of a whole large
// trace is not held in memory), which replaces the old file once whole.
TEST(PdfOutput, APrintIsWrittenWholeOverTheOldFile) {
  testsupport::TestFolder folder;
  const std::string pdf = folder / "pages.pdf";
  std::ofstream(pdf) << "old";
  QPrinter printer(QPrinter::HighResolution);
  std::string printedInto;
  platform::PrintToPdfFile(printer, pdf, [&](QPrinter& p) {
    std::error_code ec;
    const std::filesystem::path output = p.outputFileName().toStdString();
    printedInto = std::filesystem::is_symlink(output, ec) ? std::filesystem::read_symlink(output, ec).string()
                                                          : output.string();
    return PrintPages(p, {"first page", "second page"});
  });
  EXPECT_EQ(printedInto.rfind(folder.path() + "/", 0), 0u) << printedInto;
  EXPECT_EQ(Bytes(pdf).rfind("%PDF-", 0), 0u);
  const std::vector<std::string> pages = testsupport::PdfPageTexts(pdf);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(testsupport::Squeezed(pages[1]), "second page");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

// A read-only target and a full disk keep the old file; so does a print
// that fails, and one whose own writes were cut short (here by the file
// size limit, as a full disk would cut them).
TEST(PdfOutput, AFailedPrintKeepsTheOldFile) {
  testsupport::TestFolder folder;
  const std::string pdf = folder / "kept.pdf";
  testsupport::ExpectOldFileKept(pdf, [&](testsupport::WriteObstacle) {
    QPrinter printer(QPrinter::HighResolution);
    return FileError([&] { platform::PrintToPdfFile(printer, pdf, [](QPrinter& p) { return PrintPages(p, {"x"}); }); });
  });

  std::ofstream(pdf) << "old";
  QPrinter failing(QPrinter::HighResolution);
  EXPECT_EQ(FileError([&] { platform::PrintToPdfFile(failing, pdf, [](QPrinter&) { return false; }); }),
            "An unexpected error occurred while accessing " + pdf + ".");
  EXPECT_EQ(Bytes(pdf), "old");

  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 600;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  QPrinter cut(QPrinter::HighResolution);
  const std::string error = FileError([&] {
    platform::PrintToPdfFile(cut, pdf, [](QPrinter& p) { return PrintPages(p, {"a page longer than the limit"}); });
  });
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(error, "The disk is full while accessing " + pdf + ". (File too large)");
  EXPECT_EQ(Bytes(pdf), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

// A long print shows its progress window over the program's window: the
// page being printed, and Cancel. Its Cancel button, Esc and the window's
// close button stop the print at once, say nothing and keep the old file;
// a print left alone replaces it.
TEST(PdfOutput, APrintCancelledFromItsProgressWindowKeepsTheOldFile) {
  testsupport::TestFolder folder;
  const std::string pdf = folder / "long.pdf";
  QWidget program;
  program.show();
  const testsupport::HookGuard printers(platform::SetDefaultPrinterLookup, [] { return std::string(); });
  const testsupport::HookGuard chooser(platform::SetFileDialogHandler,
                                       [&](platform::FileDialogRequest&) { return std::vector<std::string>{pdf}; });
  platform::RecordingMessageBoxes boxes;
  enum Stop { kNone, kCancelButton, kEsc, kCloseButton };
  for (const Stop stop : {kCancelButton, kEsc, kCloseButton, kNone}) {
    SCOPED_TRACE(stop);
    // The program's window is the active one again (the last print's
    // window has gone): the progress window shows over it.
    program.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&program));
    std::ofstream(pdf) << "old";
    std::vector<std::string> shown;
    int pages = 0;
    QPrinter printer(QPrinter::HighResolution);
    const bool printed = platform::PrintOnChosenPrinter(
        printer, "Print", "trace.usb", [&](QPrinter& p, platform::PrintProgress& progress) {
          QWidget* window = progress.Window();
          EXPECT_TRUE(window != nullptr && window->isVisible());
          QPainter painter(&p);
          for (pages = 1; pages <= 5 && !progress.Cancelled(); ++pages) {
            if (pages > 1) p.newPage();
            progress.SetPage(pages);
            painter.drawText(QPointF(200, 400), QString::number(pages));
            if (pages != 3 || window == nullptr) continue;
            for (QLabel* line : window->findChildren<QLabel*>()) shown.push_back(line->text().toStdString());
            if (stop == kCancelButton) {
              for (QPushButton* button : window->findChildren<QPushButton*>())
                if (button->text() == "Cancel") QTest::mouseClick(button, Qt::LeftButton);
            } else if (stop == kEsc) {
              QTest::keyClick(window, Qt::Key_Escape);
            } else if (stop == kCloseButton) {
              window->close();
            }
          }
          return painter.end();
        });
    EXPECT_EQ(shown, (std::vector<std::string>{"trace.usb", "Page 3"}));
    EXPECT_EQ(printed, stop == kNone);
    EXPECT_EQ(pages, stop == kNone ? 6 : 4);
    if (stop == kNone) {
      EXPECT_EQ(testsupport::PdfPageTexts(pdf).size(), 5u);
    } else {
      EXPECT_TRUE(Bytes(pdf) == "old") << "the old file was replaced";
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    EXPECT_TRUE(boxes.Texts().empty());
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible() && w->windowTitle() == "Printing");
  }
}

TEST(ImageFile, APictureIsWrittenWholeOrTheOldFileStays) {
  testsupport::TestFolder folder;
  const std::string png = folder / "picture.png";
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::red);
  platform::SaveImageFile(image, png);
  const QImage read(QString::fromStdString(png));
  ASSERT_EQ(read.size(), QSize(40, 30));
  EXPECT_EQ(read.pixelColor(5, 5), QColor(Qt::red));

  testsupport::ExpectOldFileKept(png, [&](testsupport::WriteObstacle) {
    return FileError([&] { platform::SaveImageFile(image, png); });
  });
  EXPECT_EQ(FileError([&] { platform::SaveImageFile(QImage(), png); }),
            "An unexpected error occurred while accessing " + png + ".");
}

}  // namespace
