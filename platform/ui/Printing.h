// Where the print commands print: straight to the default printer (no print
// dialog), or, on a machine without a printer, into a PDF file the user
// names. Every print into a PDF file, the command-line tools' included, sets
// the printer up the same way and writes the file through the one checked
// path (FileReplacement), so that a tool writes the file its program writes
// and a failed or cancelled print keeps the old file. A print that may run
// long shows its progress window, whose Cancel stops it. User-interface
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QPointer>

class QPrinter;
class QWidget;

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

// The progress window of a print job that may run long: "Printing", the
// job's name and the page being printed, and Cancel (Esc and the window's
// close button alike). It shows at once over the window that owns new
// dialogs (not while that is hidden), and while it shows the rest of the
// program takes no input. The job keeps it drawn and answering by asking
// Cancelled between pieces of work: every few hundredths of a second that
// handles the pending events of the user-interface thread.
class PrintProgress {
 public:
  explicit PrintProgress(const std::string& jobName);
  ~PrintProgress();
  PrintProgress(const PrintProgress&) = delete;
  PrintProgress& operator=(const PrintProgress&) = delete;

  // The page being printed (from 1).
  void SetPage(int page);
  int Page() const { return page_; }
  // Whether the user asked the job to stop; handles the pending events when
  // it last did so a while ago.
  bool Cancelled();
  // The same, handling no event.
  bool CancelRequested() const { return cancelled_; }
  // Stops the job as its Cancel does (the job found it cannot go on).
  void Cancel() { cancelled_ = true; }
  // The window (null once its owner went).
  QWidget* Window() const;
  // Asks every print job whose window shows now to stop, as its Cancel
  // does (a window that must close while a print runs under it, the end of
  // the session). Answers how many were asked.
  static int CancelRunning();

 private:
  class ProgressWindow;
  QPointer<ProgressWindow> window_;
  bool cancelled_ = false;
  int page_ = 0;
  std::int64_t lastPump_ = 0;  // ms on the steady clock
};

// As PrintOnChosenPrinter, for a job that may run long: once the printer
// or the file is chosen, a PrintProgress naming jobName shows while print
// runs, and print reports its pages to it and stops when it says
// Cancelled. A cancelled print into a file keeps the old file as it was and
// leaves no new one; nothing is said about it.
bool PrintOnChosenPrinter(QPrinter& printer, const std::string& title, const std::string& jobName,
                          const std::function<bool(QPrinter&, PrintProgress&)>& print, bool withPrintDialog = false);

}  // namespace platform
