// Printed PDF files and saved pictures: written whole through
// FileReplacement, so that a failed print or save keeps the old file.
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <QImage>
#include <QPainter>
#include <QPrinter>

#include <gtest/gtest.h>

#include "platform/core/File.h"
#include "platform/ui/ImageFile.h"
#include "platform/ui/Printing.h"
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
