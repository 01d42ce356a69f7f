#include "platform/ui/Printing.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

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

}  // namespace platform
