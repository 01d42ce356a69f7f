// Where the print commands print: straight to the default printer (no print
// dialog), or, on a machine without a printer, into a PDF file the user
// names. Every print into a PDF file, the command-line tools' included, sets
// the printer up the same way, so that a tool writes the file its program
// writes. User-interface thread.
#pragma once

#include <functional>
#include <string>

class QPrinter;

namespace platform {

// The name of the default printer; empty when there is none.
std::string DefaultPrinterName();
// Tests replace the lookup, so that no test reaches the machine's printers.
using DefaultPrinterLookup = std::function<std::string()>;
DefaultPrinterLookup SetDefaultPrinterLookup(DefaultPrinterLookup lookup);

// Points the printer at the default printer or, without one, at a PDF file
// named in a save dialog titled title. withPrintDialog: with a printer the
// print dialog opens first. False when the user cancelled.
bool ChoosePrinter(QPrinter& printer, const std::string& title, bool withPrintDialog = false);
// Points the printer at a PDF file.
void SetPdfOutput(QPrinter& printer, const std::string& path);
// Tells the user that a print into a PDF file could not write the file,
// with the message of the file error; nothing for a printer.
void ReportPrintFailure(const QPrinter& printer);

}  // namespace platform
