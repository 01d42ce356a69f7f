/*
 * Pictures live in one opaque strip, a cell each, and are addressed by the index Add returns. Cell
 * and Icon cut copies out of the strip, so an icon made earlier does not follow a later SetCell.
 * The command map holds bare indexes, which Clear drops along with the pictures.
 */
#include "controls/ToolbarImages.h"

#include <QBitmap>
#include <QPainter>
#include <QPixmap>

ToolbarImages::ToolbarImages(QSize imageSize) : imageSize_(imageSize) { Clear(); }

ToolbarImages& ToolbarImages::Kit() {
  static ToolbarImages images;
  return images;
}

void ToolbarImages::Clear() {
  // One blank cell remains even with a count of 0, so the strip is not a null image.
  strip_ = QImage(imageSize_.width(), imageSize_.height(), QImage::Format_RGB32);
  strip_.fill(kBackground);
  count_ = 0;
  commandImages_.clear();
}

int ToolbarImages::Add(const QImage& picture) {
  const int index = count_;
  QImage grown(imageSize_.width() * (count_ + 1), imageSize_.height(), QImage::Format_RGB32);
  grown.fill(kBackground);
  {
    QPainter p(&grown);
    // Only counted cells are carried over; the blank cell of an empty strip gets overwritten by
    // picture 0.
    if (count_ > 0) p.drawImage(0, 0, strip_.copy(0, 0, imageSize_.width() * count_, imageSize_.height()));
    const QImage scaled = picture.size() == imageSize_
                              ? picture
                              : picture.scaled(imageSize_, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Centres what the kept aspect ratio leaves free: 32×16 scaled into 16×16 becomes 16×8, drawn
    // 4 pixels down.
    p.drawImage(index * imageSize_.width() + (imageSize_.width() - scaled.width()) / 2,
                (imageSize_.height() - scaled.height()) / 2, scaled);
  }
  strip_ = grown;
  ++count_;
  return index;
}

QImage ToolbarImages::Cell(int index) const {
  if (index < 0 || index >= count_) return {};
  return strip_.copy(index * imageSize_.width(), 0, imageSize_.width(), imageSize_.height());
}

void ToolbarImages::SetCell(int index, const QImage& cell) {
  if (index < 0 || index >= count_) return;
  QPainter p(&strip_);
  // Replaces the old pixels instead of blending, so the former picture cannot show through.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(index * imageSize_.width(), 0, cell, 0, 0, imageSize_.width(), imageSize_.height());
}

QIcon ToolbarImages::Icon(int index) const {
  const QImage cell = Cell(index);
  if (cell.isNull()) return {};
  QPixmap pixmap = QPixmap::fromImage(cell);
  // The match is exact: picture pixels of this very colour vanish too, while near shades from
  // smooth scaling stay opaque.
  pixmap.setMask(QBitmap::fromImage(cell.createMaskFromColor(kBackground, Qt::MaskInColor)));
  return QIcon(pixmap);
}

void ToolbarImages::SetCommandImage(std::uint32_t command, int index) { commandImages_[command] = index; }

int ToolbarImages::GetCommandImage(std::uint32_t command) const {
  auto it = commandImages_.find(command);
  return it == commandImages_.end() ? -1 : it->second;
}
