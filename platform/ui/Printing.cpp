#include "platform/ui/Printing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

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

bool PrintOnChosenPrinter(QPrinter& printer, const std::string& title, const std::function<bool(QPrinter&)>& print,
                          bool withPrintDialog) {
  const std::string name = DefaultPrinterName();
  if (!name.empty()) {
    printer.setPrinterName(QString::fromStdString(name));
    if (withPrintDialog) {
      QPrintDialog dialog(&printer);
      dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
      if (ExecDialog(dialog) != QDialog::Accepted) return false;
    }
    return print(printer);
  }
  FileDialogRequest request;
  request.open = false;
  request.title = title;
  request.defaultExtension = "pdf";
  request.filter = "PDF Files (*.pdf)|*.pdf|";
  const std::vector<std::string> paths = RunFileDialog(request);
  if (paths.empty()) return false;
  try {
    PrintToPdfFile(printer, paths.front(), print);
  } catch (const FileException& failure) {
    MessageBox(failure.what(), MB_ICONERROR);
    return false;
  }
  return true;
}

}  // namespace platform
