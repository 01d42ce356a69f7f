// The program's print setup: the printer, paper and orientation that
// File > Print Setup chose. Print jobs of the trace view and the reports
// start from them. User-interface thread.
#pragma once

class QPrinter;
class QWidget;

namespace legacy {

// The settings as chosen so far (the default printer until Print Setup).
QPrinter& ProgramPrinter();
// Gives a print job the chosen page layout and orientation, and a job for a
// printer the chosen printer while it exists.
void ApplyPrintSetup(QPrinter& printer);
// Print Setup: the page setup dialog over the program's settings; true
// when the user chose OK.
bool RunPrintSetup(QWidget* parent);

}  // namespace legacy
