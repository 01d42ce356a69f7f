/*
 * Turns a list of graph areas into a picture and delivers it as a bitmap or SVG file, as printed
 * pages or as a mail attachment. Pictures share one layout: GraphPictureSize measures it and
 * PaintAreas walks it again while painting. Both savers build their bytes in memory and hand them
 * to WriteWholeFile, so a drawing failure never touches the target file. Printing bypasses the
 * layout and gives each area its own page. Mailing builds on the bitmap saver and a private
 * temporary folder, which is cleared of earlier pictures on its first successful use in a process.
 */
#include "graphs/draw/GraphSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QSvgGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "graphs/CBUView.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Util.h"
#include "platform/ui/Dc.h"
#include "platform/ui/MailClient.h"
#include "trace/FormatUtil.h"

using platform::Dc;
using platform::Rect;

// With tile set the areas are stacked downwards, otherwise they stand side by side. Areas of
// 300x100 and 200x150 give 300x250 tiled and 500x150 untiled. An entry with a null area still
// counts, and an empty list gives 0x0.
QSize GraphPictureSize(const std::vector<GraphPictureArea>& areas, bool tile) {
  int w = 0, h = 0;
  for (const GraphPictureArea& a : areas) {
    if (tile) {
      w = std::max(w, a.width);
      h += a.height;
    } else {
      w += a.width;
      h = std::max(h, a.height);
    }
  }
  return {w, h};
}

namespace {

// The offsets must advance exactly as GraphPictureSize adds up sizes, also for an entry that is
// skipped, which leaves a blank gap. Otherwise later areas would land outside the picture.
void PaintAreas(Dc& dc, const std::vector<GraphPictureArea>& areas, bool tile, const GraphViewLook& look) {
  int x = 0, y = 0;
  for (const GraphPictureArea& a : areas) {
    if (a.area != nullptr && a.width > 0 && a.height > 0) {
      PaintArea(dc, *a.area, Rect{x, y, x + a.width, y + a.height}, look);
      a.area->ClearRenderedColumns();
    }
    if (tile) y += a.height;
    else x += a.width;
  }
}

// Low byte first, whatever the byte order of the machine: 0x1234 becomes 34 12. Bits above the
// lower 16 are dropped.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Writes bytes to a file through a temporary file renamed over it once
// complete (the old file stays on any failure); on a failed step names it
// once.
bool WriteWholeFile(const std::string& path, const void* bytes, std::size_t size, const char* createStep = "CreateFile") {
  // Held by pointer so that opening and writing sit in separate try blocks, and the error box can
  // name the step that failed.
  std::unique_ptr<platform::FileReplacement> file;
  try {
    file = std::make_unique<platform::FileReplacement>(path);
  } catch (const platform::FileException& e) {
    ShowApiErrorBox(createStep, e);
    return false;
  }
  try {
    file->Write(bytes, size);
    file->Commit();
  } catch (const platform::FileException& e) {
    ShowApiErrorBox("WriteFile", e);
    return false;
  }
  return true;
}

}  // namespace

QImage RenderGraphPicture(const std::vector<GraphPictureArea>& areas, bool tile, const GraphViewLook& look) {
  const QSize size = GraphPictureSize(areas, tile);
  // A QImage without width or height is null and cannot be painted on, so an empty layout still
  // gets one pixel.
  QImage image(std::max(size.width(), 1), std::max(size.height(), 1), QImage::Format_RGB32);
  // A new QImage has undefined pixels, and areas of unequal size or skipped entries leave parts
  // that nothing paints.
  image.fill(Qt::white);
  QPainter painter(&image);
  Dc dc(&painter, image.size());
  PaintAreas(dc, areas, tile, look);
  painter.end();
  return image;
}

// Only the last extension counts, in any letter case: "plot.WMF" selects SVG content. An unknown
// or absent extension falls back to the bitmap.
GraphFileFormat GraphFormatForPath(const std::string& path) {
  const std::string ext = std::filesystem::path(path).extension().string();
  std::string lower(ext);
  // The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
  // char can hold.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == ".svg" || lower == ".wmf") return GraphFileFormat::kSvg;
  if (lower == ".pdf") return GraphFileFormat::kPdf;
  return GraphFileFormat::kBitmap;
}

bool SaveGraphAsBitmap(const std::string& path, const std::vector<GraphPictureArea>& areas, bool tile,
                       const GraphViewLook& look) {
  std::vector<std::uint8_t> bytes;
  try {
    const QImage image = RenderGraphPicture(areas, tile, look);
    const int w = image.width(), h = image.height();
    // Bitmap rows are rounded up to whole 32-bit units. For w = 5, (120 + 31) / 32 * 4 gives 16
    // bytes: 15 of pixels and one of padding.
    const std::uint32_t row = static_cast<std::uint32_t>((w * 24 + 31) / 32 * 4);
    const std::uint32_t imageSize = row * static_cast<std::uint32_t>(h);
    // The 54 bytes are the 14-byte file header and the 40-byte info header, so 54 is also the
    // offset of the pixels written below.
    bytes.reserve(54 + imageSize);
    bytes.push_back('B');
    bytes.push_back('M');
    Put32(bytes, 54 + imageSize);
    Put32(bytes, 0);
    Put32(bytes, 54);
    Put32(bytes, 40);
    Put32(bytes, static_cast<std::uint32_t>(w));
    // A positive height declares the rows as bottom up, which the loop below has to match.
    Put32(bytes, static_cast<std::uint32_t>(h));
    Put16(bytes, 1);
    Put16(bytes, 24);
    Put32(bytes, 0);
    Put32(bytes, imageSize);
    Put32(bytes, 0);
    Put32(bytes, 0);
    Put32(bytes, 0);
    Put32(bytes, 0);
    // Rows bottom up, blue-green-red, padded to 4 bytes.
    for (int y = h - 1; y >= 0; --y) {
      // Reading the row as QRgb relies on RenderGraphPicture making a 32-bit image.
      const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < w; ++x) {
        bytes.push_back(static_cast<std::uint8_t>(qBlue(line[x])));
        bytes.push_back(static_cast<std::uint8_t>(qGreen(line[x])));
        bytes.push_back(static_cast<std::uint8_t>(qRed(line[x])));
      }
      for (std::uint32_t pad = static_cast<std::uint32_t>(w) * 3; pad < row; ++pad) bytes.push_back(0);
    }
  } catch (const std::bad_alloc&) {
    ShowApiErrorBox("GlobalAlloc");
    return false;
  }
  return WriteWholeFile(path, bytes.data(), bytes.size());
}

bool SaveGraphAsSvg(const std::string& path, const std::vector<GraphPictureArea>& areas, bool tile,
                    const GraphViewLook& look) {
  const QSize size = GraphPictureSize(areas, tile);
  // The generator reports no write error: the picture is made in memory
  // and written as a whole file.
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  svg.setSize(size);
  svg.setViewBox(QRect(QPoint(0, 0), size));
  svg.setTitle("Bus utilization");
  QPainter painter;
  if (!painter.begin(&svg)) {
    ShowApiErrorBox("CreateEnhMetaFile");
    return false;
  }
  {
    // The block ends the life of the Dc while the painter it draws through is still active.
    Dc dc(&painter, size);
    PaintAreas(dc, areas, tile, look);
  }
  if (!painter.end()) {
    ShowApiErrorBox("CloseEnhMetaFile");
    return false;
  }
  // The buffer is read only after painter.end(), since the generator writes the document out when
  // painting ends.
  const QByteArray& bytes = buffer.data();
  return WriteWholeFile(path, bytes.constData(), static_cast<std::size_t>(bytes.size()), "CreateEnhMetaFile");
}

namespace {

// A font of the screen at the same size in points on a device of another
// resolution (its heights are pixels of the device it is drawn on).
void KeepPointSize(platform::FontDesc& font, int screenDpi, int deviceDpi) {
  // The two negations cancel, so the sign of the height survives. From 96 to 600 dpi, -12 becomes
  // 9 points and then -75; zero stays zero.
  font.height = -platform::MulDiv(-platform::MulDiv(font.height, 72, screenDpi), deviceDpi, 72);
  font.width = -platform::MulDiv(-platform::MulDiv(font.width, 72, screenDpi), deviceDpi, 72);
}

}  // namespace

// Null areas are skipped without using up a page. The painter starts at the first real area, so a
// list without any returns true and no print job is begun.
bool PrintGraphAreas(QPrinter& printer, const std::vector<GraphPictureArea>& areas, const GraphViewLook& look) {
  printer.setPageOrientation(QPageLayout::Landscape);
  QPainter painter;
  bool first = true;
  GraphViewLook printLook = look;
  printLook.printing = true;
  // The fonts keep their size in points on paper.
  const QScreen* screen = QGuiApplication::primaryScreen();
  // At least 1, because KeepPointSize divides by it.
  const int screenDpi = screen != nullptr ? std::max(1, qRound(screen->logicalDotsPerInchY())) : 96;
  KeepPointSize(printLook.axisFont, screenDpi, printer.resolution());
  KeepPointSize(printLook.titleFont, screenDpi, printer.resolution());
  for (const GraphPictureArea& a : areas) {
    if (a.area == nullptr) continue;
    if (first) {
      if (!painter.begin(&printer)) return false;
      first = false;
    } else if (!printer.newPage()) {
      painter.end();
      return false;
    }
    // The page in the printer's own dots.
    const QRect page = painter.viewport();
    Dc dc(&painter, page.size());
    PaintArea(dc, *a.area, Rect{0, 0, page.width(), page.height()}, printLook);
    a.area->ClearRenderedColumns();
  }
  if (!first) return painter.end();
  return true;
}

// ---- temporary files and mail ----

std::string GraphTempFolder() {
  // Set only once every check has passed, so a failed call is tried again. Later calls return
  // early, which keeps the cleaning below from deleting pictures this run has already handed to a
  // mail client.
  static std::string folder;
  if (!folder.empty()) return folder;
  const std::string path = QDir::tempPath().toStdString() + "/analyzer-graphs-" + std::to_string(::getuid());
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // Only a folder of ours, reachable by us alone, holds our pictures.
  struct stat st {};
  // lstat does not follow links, so a symbolic link at this path is refused even if it leads to a
  // folder.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
  if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0) return {};
  // Pictures that a mail client of an earlier run was given.
  std::error_code ec;
  // The prefix must match the pattern in MakeGraphTempDir. Errors go to ec, so a leftover that
  // cannot be removed does not stop the caller.
  for (const auto& entry : std::filesystem::directory_iterator(path, ec))
    if (entry.path().filename().string().rfind("Varnel", 0) == 0) std::filesystem::remove_all(entry.path(), ec);
  folder = path;
  return folder;
}

std::string MakeGraphTempDir() {
  const std::string base = GraphTempFolder();
  if (!base.empty()) {
    std::string pattern = base + "/VarnelXXXXXX";
    // mkdtemp replaces the six X's in place, so pattern then holds the name of the new folder.
    if (::mkdtemp(pattern.data()) != nullptr) return pattern;
  }
  platform::MessageBox("Unable to create temporary file", platform::MB_OK | platform::MB_ICONWARNING);
  return {};
}

// The picture gets a folder of its own, so its plain file name cannot clash with that of another
// mail. The folder outlives the call only when the message was handed over.
bool SendGraphByMail(const std::vector<GraphPictureArea>& areas, bool tile, const std::string& traceFileName,
                     const GraphViewLook& look, int waitMs) {
  const std::string dir = MakeGraphTempDir();
  if (dir.empty()) return false;
  const std::string file = dir + "/Bus utilization.bmp";
  const auto removeAll = [&dir] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  };
  // The saver has already shown its error, so only the folder is left to remove.
  if (!SaveGraphAsBitmap(file, areas, tile, look)) {
    removeAll();
    return false;
  }
  const platform::MailResult result = platform::SendWithMailClient(
      "Bus utilization for trace file '" + traceFileName + "'", file, waitMs);
  // A client that took the message reads the picture later; it is cleaned
  // at the next start.
  if (result == platform::MailResult::kHandedOver) return true;
  removeAll();
  if (result == platform::MailResult::kNoMailSystem) {
    platform::MessageBox("Unable to load mail system support.", platform::MB_OK | platform::MB_ICONWARNING);
  } else {
    platform::MessageBox("Send Mail failed to send message.", platform::MB_OK | platform::MB_ICONWARNING);
  }
  return false;
}
