#include "legacy/view/PrintSetup.h"

#include <QPageSetupDialog>
#include <QPrinter>

#include "platform/ui/CommonDialogs.h"

namespace legacy {

QPrinter& ProgramPrinter() {
  // Kept for the whole run: a printer must not outlive the application
  // object at exit.
  static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
  return *printer;
}

void ApplyPrintSetup(QPrinter& printer) {
  const QPrinter& chosen = ProgramPrinter();
  // The chosen printer takes a job that goes to a printer; a job into the
  // PDF file the user named stays one (naming a printer would send it
  // there and leave no file). A printer that is gone is not taken: the
  // job stays on the default printer.
  if (printer.outputFormat() == QPrinter::NativeFormat && chosen.outputFormat() == QPrinter::NativeFormat &&
      !chosen.printerName().isEmpty())
    printer.setPrinterName(chosen.printerName());
  printer.setPageLayout(chosen.pageLayout());
}

bool RunPrintSetup(QWidget* parent) {
  QPageSetupDialog dialog(&ProgramPrinter(), parent);
  return platform::ExecDialog(dialog) == QDialog::Accepted;
}

}  // namespace legacy
