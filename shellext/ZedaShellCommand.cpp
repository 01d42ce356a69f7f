/*
 * Runs one command line and returns its exit status. RunZedaShell picks the command, and each
 * command first probes the file, so that a failed open is reported with its reason. The text
 * commands and the page then build an AnalyzerDocShell, while the thumbnail goes straight to
 * ExtractThumbnail. Results go to the output stream or the image file and complaints to the error
 * stream. SetNoDisplayReason has to be called before the page command for its reason to count.
 */
#include "shellext/ZedaShellCommand.h"

#include <cstring>
#include <ostream>

#include <QApplication>

#include "platform/core/File.h"
#include "platform/ui/ImageFile.h"
#include "shellext/AnalyzerDocShell.h"
#include "shellext/CTraceInfoPage.h"
#include "shellext/TraceHeaderImage.h"
#include "shellext/TraceThumbnail.h"

namespace zedashell {

const char kUsageText[] =
    "usage: zedashell tip|info|comment FILE\n"
    "       zedashell thumbnail [--size N] FILE OUT.png\n"
    "       zedashell page FILE\n";

namespace {

// Terminal lines: the description's CR LF line ends become LF.
std::string AsLines(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  // A final line end is added only when missing, so empty text becomes one empty line.
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  return out;
}

int Usage(std::ostream& err) {
  err << kUsageText;
  return 2;
}

bool ParseSize(const std::string& text, int& size) {
  // Nine digits reach at most 999999999, which fits a 32-bit int; ten could overflow.
  if (text.empty() || text.size() > 9) return false;
  size = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    size = size * 10 + (c - '0');
  }
  // Refuses zero. On failure size may already be changed, so callers must not use it.
  return size > 0;
}

// A file that cannot be opened fails every command, naming the file and
// why; the shell itself shows the tip's text "Unable to read file".
bool Readable(const std::string& path, std::ostream& err) {
  platform::File file;
  platform::FileException error;
  if (OpenTraceFile(path, file, &error)) return true;
  err << "zedashell: " << kUnableToReadText << " " << path;
  // The system's reason is added only when the error carries a positive code.
  if (error.osError() > 0) err << " (" << std::strerror(error.osError()) << ")";
  err << "\n";
  return false;
}

int Describe(const std::string& path, bool longForm, std::ostream& out, std::ostream& err) {
  // Without this probe BuildDescription would return its "Unable to read file" text as a success,
  // with status 0.
  if (!Readable(path, err)) return 1;
  AnalyzerDocShell shell;
  if (!shell.Load(path)) {
    err << "zedashell: the path is too long: " << path << "\n";
    return 1;
  }
  std::string text;
  if (!shell.BuildDescription(longForm, text)) {
    err << "zedashell: no description for this kind of file: " << path << "\n";
    return 1;
  }
  out << AsLines(text);
  return 0;
}

int Comment(const std::string& path, std::ostream& out, std::ostream& err) {
  if (!Readable(path, err)) return 1;
  AnalyzerDocShell shell;
  std::string comment;
  switch (shell.GetComment(path, comment)) {
    case AnalyzerDocShell::Column::kNoData:
      err << "zedashell: no comment for this kind of file: " << path << "\n";
      return 1;
    case AnalyzerDocShell::Column::kNoValue:
      // A blank comment or a foreign file is no failure: nothing is printed.
      return 0;
    case AnalyzerDocShell::Column::kValue:
      out << comment << "\n";
      return 0;
  }
  return 0;
}

int Thumbnail(const std::vector<std::string>& args, std::ostream& err) {
  int size = kDefaultThumbnailSize;
  std::vector<std::string> files;
  // Starts after the command word; --size may stand anywhere, and the last one given counts.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--size") {
      if (i + 1 >= args.size() || !ParseSize(args[i + 1], size)) return Usage(err);
      ++i;
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2) return Usage(err);
  if (!Readable(files[0], err)) return 1;
  QImage image;
  // The output is written only after this succeeds, so a refused trace leaves no new image file.
  if (!ExtractThumbnail(files[0], size, size, image)) {
    err << "zedashell: no thumbnail for " << files[0] << "\n";
    return 1;
  }
  try {
    platform::SaveImageFile(image, files[1]);
  } catch (const platform::FileException& e) {
    err << "zedashell: cannot write " << files[1] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}

std::string& NoDisplayReason() {
  // A function-local static, so the text exists from its first use whichever caller comes first.
  static std::string reason;
  return reason;
}

int Page(const std::string& path, std::ostream& err) {
  if (!Readable(path, err)) return 1;
  AnalyzerDocShell shell;
  std::string text;
  if (!shell.Load(path) || !shell.BuildDescription(true, text)) {
    err << "zedashell: no trace information for this kind of file: " << path << "\n";
    return 1;
  }
  // Widgets need a QApplication; a plain QGuiApplication is not enough.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    err << "zedashell: the page needs a display\n";
    return 1;
  }
  // With a reason set the application runs offscreen, where a modal window would wait for a user
  // who cannot see it.
  if (!NoDisplayReason().empty()) {
    err << "zedashell: the page needs a display: " << NoDisplayReason() << "\n";
    return 1;
  }
  CTraceInfoPage page(text);
  page.DoModal();
  return 0;
}

}  // namespace

void SetNoDisplayReason(const std::string& reason) { NoDisplayReason() = reason; }

int RunZedaShell(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return Usage(err);
  const std::string& command = args[0];
  // Handled before the argument count, since it parses options of its own; the others take exactly
  // one file.
  if (command == "thumbnail") return Thumbnail(args, err);
  if (args.size() != 2) return Usage(err);
  if (command == "tip") return Describe(args[1], false, out, err);
  if (command == "info") return Describe(args[1], true, out, err);
  if (command == "comment") return Comment(args[1], out, err);
  if (command == "page") return Page(args[1], err);
  return Usage(err);
}

}  // namespace zedashell
