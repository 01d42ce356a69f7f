/*
 * Draws a small picture of a trace file's navigator data. The stored block is checked and loaded
 * into a model first, and the image is touched only when that succeeds. The layout then divides
 * the height among the panes, and each pane is resampled to the graph's width and painted column
 * by column. The layout and the model have to agree on the number of panes, because strips are
 * taken by a running index.
 */
#include "shellext/TraceThumbnail.h"

#include <algorithm>
#include <cstdint>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include "graphs/CNavModel.h"
#include "platform/core/File.h"
#include "shellext/TraceHeaderImage.h"
#include "trace/NavigatorBlock.h"

namespace zedashell {

namespace {

// The navigator panes of the trace file, read whole; false for anything
// less than a complete block with at least one pane.
bool ReadNavigator(const std::string& path, CNavModel& model) {
  platform::File file;
  if (!OpenTraceFile(path, file)) return false;
  TraceFileHeader header;
  if (ReadHeaderImage(file, header) != HeaderRead::kTrace) return false;
  const TraceSectionEntry entry = header.GetSection(TraceSection::kNavigator);
  // A negative offset is refused here, before the casts to unsigned below would turn it into a
  // huge position.
  if (entry.offset < 0 || entry.length <= 0) return false;
  std::vector<std::uint8_t> bytes;
  try {
    // The stated length is checked against the file before any memory is
    // taken for it.
    if (file.GetLength() < static_cast<std::uint64_t>(entry.End())) return false;
    bytes.resize(static_cast<std::size_t>(entry.length));
    if (file.Seek(entry.offset, platform::File::begin) != static_cast<std::uint64_t>(entry.offset)) return false;
    if (file.Read(bytes.data(), static_cast<std::uint32_t>(bytes.size())) != bytes.size()) return false;
  } catch (const platform::FileException&) {
    return false;
  }
  navblock::Block block;
  // The block is parsed once just to prove it complete; the model then loads the same bytes.
  if (navblock::Read(bytes.data(), bytes.size(), block) != navblock::ReadResult::kComplete) return false;
  if (block.panes.empty()) return false;
  model.LoadFromBytes(bytes.data(), bytes.size());
  return !model.Panes().empty();
}

QColor ToQColor(std::uint32_t colorRef) {
  if (colorRef == CNavGroup::kNoColor) return Qt::black;
  // The low byte is red: 0x0000FF becomes pure red and 0xFF0000 pure blue.
  return QColor(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF);
}

}  // namespace

std::vector<ThumbnailStrip> ThumbnailLayout(int width, int height, int paneCount, int textHeight) {
  std::vector<ThumbnailStrip> strips;
  if (paneCount <= 0) return strips;
  // For 96 pixels and 3 panes a strip is 96 / 3 - 1 = 31 pixels; with 12 pixels of text, 19 remain
  // for the graph.
  const int strip = height / paneCount - 1;
  const int graph = strip - textHeight;
  int top = 0;
  for (int i = 0; i < paneCount; ++i) {
    ThumbnailStrip s;
    // Rectangles as (left, top) to (right, bottom), right and bottom
    // outside.
    s.text = QRect(QPoint(1, top), QPoint(width - 2, top + textHeight - 1));
    s.frame = QRect(QPoint(0, top + textHeight - 1), QPoint(width - 1, top + textHeight + graph));
    s.graph = QRect(QPoint(1, top + textHeight), QPoint(width - 2, top + textHeight + graph - 1));
    strips.push_back(s);
    top += strip;
  }
  return strips;
}

bool ExtractThumbnail(const std::string& path, int width, int height, QImage& image) {
  CNavModel model;
  if (!ReadNavigator(path, model)) return false;
  width = std::clamp(width, 1, kMaxThumbnailSize);
  height = std::clamp(height, 1, kMaxThumbnailSize);

  image = QImage(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  // Stays 0 without a GUI application, which gives the graph the whole strip and skips the names.
  int textHeight = 0;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    const QFont font = QGuiApplication::font();
    painter.setFont(font);
    textHeight = QFontMetrics(font).height();
  }
  painter.setPen(Qt::black);
  painter.setBackgroundMode(Qt::TransparentMode);

  const std::vector<ThumbnailStrip> strips =
      ThumbnailLayout(width, height, static_cast<int>(model.Panes().size()), textHeight);
  std::size_t index = 0;
  for (const auto& [key, pane] : model.Panes()) {
    const ThumbnailStrip& strip = strips[index++];
    // Two columns belong to the frame, so the samples are reduced to width - 2 pixels.
    pane->ResampleToPixels(width - 2);
    if (textHeight > 0) {
      painter.setPen(Qt::black);
      painter.drawText(strip.text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                       QString::fromStdString(pane->name + ":"));
    }
    if (strip.frame.height() >= 2) {
      painter.setPen(Qt::black);
      painter.setBrush(Qt::white);
      // A one-pixel pen draws the outline one pixel beyond the rectangle's size, so the rectangle
      // is shrunk to keep it within the frame.
      painter.drawRect(strip.frame.adjusted(0, 0, -1, -1));
      painter.setBrush(Qt::NoBrush);
    }
    if (strip.graph.height() <= 0) continue;
    for (int x = strip.graph.left(); x <= strip.graph.right(); ++x) {
      // The graph starts at column 1, so column 1 shows pixel 0.
      const int pixel = x - 1;
      if (pixel >= pane->PixelCount()) break;
      const CNavGroup* group = pane->DrawnGroup(pane->PixelMask(pixel));
      // A column without a group to draw keeps the white background.
      if (group == nullptr) continue;
      painter.setPen(ToQColor(group->color));
      painter.drawLine(x, strip.graph.top(), x, strip.graph.bottom());
    }
  }
  painter.end();
  return true;
}

}  // namespace zedashell
