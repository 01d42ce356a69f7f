// Where the print commands print: straight to the default printer (no print
// dialog), or, on a machine without a printer, into a PDF file the user
// names. Every print into a PDF file, the command-line tools' included, sets
// the printer up the same way and writes the file through the one checked
// path (FileReplacement), so that a tool writes the file its program writes
// and a failed print keeps the old file. User-interface thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QPrinter;

namespace platform {

class FileReplacement;

// The name of the default printer; empty when there is none.
std::string DefaultPrinterName();
// Tests replace the lookup, so that no test reaches the machine's printers.
using DefaultPrinterLookup = std::function<std::string()>;
DefaultPrinterLookup SetDefaultPrinterLookup(DefaultPrinterLookup lookup);

// A print into a PDF file that replaces the file only once it is whole. The
// printer writes its pages into the temporary file of a FileReplacement
// beside the target; Commit checks that they make a whole file and commits
// it, so that a failed print, a full disk, a read-only target or a kill on
// the way leaves the old file as it was (and no file where there was none).
class PdfOutput {
 public:
  // Checks the target (CheckWritableTarget) and points the printer at the
  // new file (PDF pages of a fixed resolution). Throws FileException naming
  // path.
  PdfOutput(QPrinter& printer, const std::string& path);
  ~PdfOutput();
  PdfOutput(const PdfOutput&) = delete;
  PdfOutput& operator=(const PdfOutput&) = delete;
  // Puts the printed file in place of the target once the painter has
  // ended. Throws FileException naming the target (the target is then as
  // it was).
  void Commit();

 private:
  std::string target_;
  std::unique_ptr<FileReplacement> file_;
};

// Prints into the PDF file at path through print (which paints the pages on
// the printer it is given and answers false when the print failed). Throws
// FileException naming path; the old file then stays.
void PrintToPdfFile(QPrinter& printer, const std::string& path, const std::function<bool(QPrinter&)>& print);

// Prints through print straight to the default printer or, without one,
// into a PDF file named in a save dialog titled title (as PrintToPdfFile).
// withPrintDialog: with a printer the print dialog opens first. A print into
// a file that fails tells the user why (the file error's message). False
// when the user cancelled or the print failed.
bool PrintOnChosenPrinter(QPrinter& printer, const std::string& title, const std::function<bool(QPrinter&)>& print,
                          bool withPrintDialog = false);

}  // namespace platform
