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
  if (chosen.outputFormat() == QPrinter::NativeFormat && !chosen.printerName().isEmpty())
    printer.setPrinterName(chosen.printerName());
  printer.setPageLayout(chosen.pageLayout());
}

bool RunPrintSetup(QWidget* parent) {
  QPageSetupDialog dialog(&ProgramPrinter(), parent);
  return platform::ExecDialog(dialog) == QDialog::Accepted;
}

}  // namespace legacy
