#include "platform/ui/Printing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"

namespace platform {

namespace {

// Dots per inch of a PDF page: the printer resolution of the high-resolution
// mode, fixed so that the page does not depend on the machine.
constexpr int kPdfResolution = 1200;

DefaultPrinterLookup& Lookup() {
  static DefaultPrinterLookup lookup;
  return lookup;
}

}  // namespace

std::string DefaultPrinterName() {
  if (Lookup()) return Lookup()();
  const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
  return printer.isNull() ? std::string() : printer.printerName().toStdString();
}

DefaultPrinterLookup SetDefaultPrinterLookup(DefaultPrinterLookup lookup) {
  DefaultPrinterLookup previous = std::move(Lookup());
  Lookup() = std::move(lookup);
  return previous;
}

bool ChoosePrinter(QPrinter& printer, const std::string& title, bool withPrintDialog) {
  const std::string name = DefaultPrinterName();
  if (!name.empty()) {
    printer.setPrinterName(QString::fromStdString(name));
    if (!withPrintDialog) return true;
    QPrintDialog dialog(&printer);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    return ExecDialog(dialog) == QDialog::Accepted;
  }
  FileDialogRequest request;
  request.open = false;
  request.title = title;
  request.defaultExtension = "pdf";
  request.filter = "PDF Files (*.pdf)|*.pdf|";
  const std::vector<std::string> paths = RunFileDialog(request);
  if (paths.empty()) return false;
  SetPdfOutput(printer, paths.front());
  return true;
}

void SetPdfOutput(QPrinter& printer, const std::string& path) {
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setResolution(kPdfResolution);
  printer.setOutputFileName(QString::fromStdString(path));
}

void ReportPrintFailure(const QPrinter& printer) {
  if (printer.outputFormat() != QPrinter::PdfFormat) return;
  const std::string path = printer.outputFileName().toStdString();
  // The printer does not say why: the file's own error tells it. A file
  // this check creates is removed again.
  std::error_code ignored;
  const bool existed = std::filesystem::exists(path, ignored);
  int error = 0;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno;
  } else {
    ::close(fd);
    if (!existed) std::filesystem::remove(path, ignored);
  }
  const FileException failure = error != 0 ? FileException::FromErrno(error, path)
                                           : FileException(FileException::genericException, path, 0);
  MessageBox(failure.what(), MB_ICONERROR);
}

}  // namespace platform
