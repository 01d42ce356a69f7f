#include "platform/ui/Printing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/QtSupport.h"

namespace platform {

namespace {

// Dots per inch of a PDF page: the printer resolution of the high-resolution
// mode, fixed so that the page does not depend on the machine.
constexpr int kPdfResolution = 1200;

DefaultPrinterLookup& Lookup() {
  static DefaultPrinterLookup lookup;
  return lookup;
}

// Reads count bytes at offset of the file fd; false when it holds fewer.
bool ReadAt(int fd, std::uint64_t offset, char* buffer, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::pread(fd, buffer, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer += n;
    offset += static_cast<std::uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// Whether the size bytes of fd are a PDF file the printer finished: it ends
// with "%%EOF" after a "startxref" whose offset leads to the cross-reference
// table. A print whose writes failed on the way (its file cut short, or a
// piece missing) fails this.
bool IsWholePdf(int fd, std::uint64_t size) {
  const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, 256));
  std::string tail(tailSize, '\0');
  if (tailSize == 0 || !ReadAt(fd, size - tailSize, tail.data(), tailSize)) return false;
  std::string_view rest(tail);
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
  if (!rest.ends_with("%%EOF")) return false;
  const std::size_t at = rest.rfind("startxref");
  if (at == std::string_view::npos) return false;
  char* end = nullptr;
  const std::string number(rest.substr(at + 9));
  const unsigned long long xref = std::strtoull(number.c_str(), &end, 10);
  if (end == number.c_str() || xref + 4 > size) return false;
  char word[4];
  return ReadAt(fd, xref, word, 4) && std::string_view(word, 4) == "xref";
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

// ---------------------------------------------------------------- PDF files

PdfOutput::PdfOutput(QPrinter& printer, const std::string& path) : target_(path) {
  file_ = std::make_unique<FileReplacement>(path);
  // The printer writes the new file beside the target, under the name the
  // replacement gives it; its own writes report no error, so Commit checks
  // the file it made before it replaces the target.
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setResolution(kPdfResolution);
  printer.setOutputFileName(QString::fromStdString(file_->TemporaryPath()));
}

PdfOutput::~PdfOutput() = default;

void PdfOutput::Commit() {
  const int fd = file_->file().Handle();
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw FileException::FromErrno(errno, target_);
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (!IsWholePdf(fd, size)) {
    // The printer's writes failed; one more byte tells why (a full disk,
    // a file-size limit), when it fails alike.
    const char probe = 0;
    const int error = ::pwrite(fd, &probe, 1, static_cast<off_t>(size)) < 0 ? errno : 0;
    throw error != 0 ? FileException::FromErrno(error, target_)
                     : FileException(FileException::genericException, target_, 0);
  }
  file_->Commit();
}

void PrintToPdfFile(QPrinter& printer, const std::string& path, const std::function<bool(QPrinter&)>& print) {
  PdfOutput output(printer, path);
  if (!print(printer)) throw FileException(FileException::genericException, path, 0);
  output.Commit();
}

// ------------------------------------------------------- the print job

namespace {

constexpr std::uint32_t kJobNameId = 1000;
constexpr std::uint32_t kPageId = 1001;
// How long the job runs between two turns of the event loop: short enough
// for the window to answer and repaint at once, long enough to cost the
// job nothing.
constexpr std::int64_t kPumpIntervalMs = 25;

// The running print jobs (user-interface thread).
std::vector<PrintProgress*>& RunningPrints() {
  static std::vector<PrintProgress*> running;
  return running;
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

class PrintProgress::ProgressWindow : public Dialog {
 public:
  ProgressWindow(const std::string& jobName, bool* cancelled)
      : Dialog({0,
                "Printing",
                {},
                {{kJobNameId, ControlKind::Static, jobName},
                 {kPageId, ControlKind::Static, ""},
                 {static_cast<std::uint32_t>(IDCANCEL), ControlKind::Button, "Cancel"}}},
               DialogOwner()),
        cancelled_(cancelled) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The rest of the program waits for the job.
    setWindowModality(Qt::ApplicationModal);
    // Room for long page numbers: the window keeps its size as they grow.
    if (auto* page = Item<QLabel>(kPageId)) page->setMinimumWidth(page->fontMetrics().horizontalAdvance("Page 00000000"));
    // A window of a fixed size, as the other progress windows, wide enough
    // for its title: the window manager offers no maximising of it, and
    // draws no frame wider than the window.
    adjustSize();
    setFixedSize(std::max(width(), CaptionWidth(*this, windowTitle())), height());
  }

  void OnCancel() override { *cancelled_ = true; }

 protected:
  void closeEvent(QCloseEvent* e) override {
    // The job ends the window; closing it asks the job to stop.
    *cancelled_ = true;
    e->ignore();
  }

 private:
  bool* cancelled_;
};

PrintProgress::PrintProgress(const std::string& jobName) {
  window_ = new ProgressWindow(jobName, &cancelled_);
  SetPage(1);
  QWidget* owner = window_->parentWidget();
  if (owner != nullptr && owner->window()->isVisible()) {
    window_->show();
    WaitUntilOnScreen(window_);
    PaintNow(window_);
  }
  lastPump_ = NowMs();
  RunningPrints().push_back(this);
}

PrintProgress::~PrintProgress() {
  std::erase(RunningPrints(), this);
  if (!window_) return;
  window_->hide();
  delete window_.data();
}

void PrintProgress::SetPage(int page) {
  if (page == page_) return;
  page_ = page;
  if (window_) window_->SetDlgItemText(kPageId, "Page " + std::to_string(page));
}

bool PrintProgress::Cancelled() {
  if (cancelled_) return true;
  const std::int64_t now = NowMs();
  if (now - lastPump_ >= kPumpIntervalMs) {
    PumpQtEvents();
    lastPump_ = NowMs();
  }
  return cancelled_;
}

QWidget* PrintProgress::Window() const { return window_.data(); }

int PrintProgress::CancelRunning() {
  for (PrintProgress* job : RunningPrints()) job->cancelled_ = true;
  return static_cast<int>(RunningPrints().size());
}

// ------------------------------------------------------ choosing the printer

namespace {

// The chosen printer's print: straight to the printer, or into the PDF file
// named in a save dialog. progressName: a job that shows its progress
// window (null: none).
bool PrintOnPrinterOrFile(QPrinter& printer, const std::string& title, const std::string* progressName,
                          const std::function<bool(QPrinter&, PrintProgress*)>& print, bool withPrintDialog) {
  const std::string name = DefaultPrinterName();
  std::unique_ptr<PrintProgress> progress;
  if (!name.empty()) {
    printer.setPrinterName(QString::fromStdString(name));
    if (withPrintDialog) {
      QPrintDialog dialog(&printer);
      dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
      if (ExecDialog(dialog) != QDialog::Accepted) return false;
    }
    if (progressName != nullptr) progress = std::make_unique<PrintProgress>(*progressName);
    const bool printed = print(printer, progress.get());
    return printed && (progress == nullptr || !progress->CancelRequested());
  }
  FileDialogRequest request;
  request.open = false;
  request.title = title;
  request.defaultExtension = "pdf";
  request.filter = "PDF Files (*.pdf)|*.pdf|";
  const std::vector<std::string> paths = RunFileDialog(request);
  if (paths.empty()) return false;
  // A cancelled print leaves the old file as it was; its new one goes.
  struct Cancelled {};
  try {
    PrintToPdfFile(printer, paths.front(), [&](QPrinter& pdf) {
      if (progressName != nullptr) progress = std::make_unique<PrintProgress>(*progressName);
      const bool printed = print(pdf, progress.get());
      if (progress != nullptr && progress->CancelRequested()) throw Cancelled{};
      return printed;
    });
  } catch (const Cancelled&) {
    return false;
  } catch (const FileException& failure) {
    progress.reset();
    MessageBox(failure.what(), MB_ICONERROR);
    return false;
  }
  return true;
}

}  // namespace

bool PrintOnChosenPrinter(QPrinter& printer, const std::string& title, const std::function<bool(QPrinter&)>& print,
                          bool withPrintDialog) {
  return PrintOnPrinterOrFile(
      printer, title, nullptr, [&](QPrinter& chosen, PrintProgress*) { return print(chosen); }, withPrintDialog);
}

bool PrintOnChosenPrinter(QPrinter& printer, const std::string& title, const std::string& jobName,
                          const std::function<bool(QPrinter&, PrintProgress&)>& print, bool withPrintDialog) {
  return PrintOnPrinterOrFile(
      printer, title, &jobName, [&](QPrinter& chosen, PrintProgress* progress) { return print(chosen, *progress); },
      withPrintDialog);
}

}  // namespace platform
