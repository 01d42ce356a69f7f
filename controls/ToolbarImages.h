// The shared picture strip of the program's toolbars: one image that holds
// every toolbar button picture side by side, each cell one picture wide and
// one picture high, on an opaque background colour that shows as
// transparent on the buttons. Commands find their picture by image index;
// windows that show a picture make its icon from the strip whenever it
// changed (the button blinker changes pictures in place). User-interface
// thread.
#pragma once

#include <cstdint>
#include <map>

#include <QIcon>
#include <QImage>
#include <QSize>

class ToolbarImages {
 public:
  // The background of every cell (the colour of the strip's top-left pixel).
  static constexpr QRgb kBackground = 0xFFC0C0C0;

  explicit ToolbarImages(QSize imageSize = QSize(16, 16));

  // The program's strip, shared by every toolbar.
  static ToolbarImages& Kit();

  QSize ImageSize() const { return imageSize_; }
  int Count() const { return count_; }
  // Appends a picture (drawn over the background, scaled to the cell
  // size); returns its index.
  int Add(const QImage& picture);
  // Drops every picture and command.
  void Clear();

  // The whole strip: count × width wide, one height high.
  QImage& Strip() { return strip_; }
  const QImage& Strip() const { return strip_; }
  QImage Cell(int index) const;
  void SetCell(int index, const QImage& cell);
  // The button picture of a cell: the background is transparent. An empty
  // icon for an index outside the strip.
  QIcon Icon(int index) const;

  // The picture of each command (the kit's command manager).
  void SetCommandImage(std::uint32_t command, int index);
  int GetCommandImage(std::uint32_t command) const;  // -1 when none

 private:
  QSize imageSize_;
  QImage strip_;
  int count_ = 0;
  std::map<std::uint32_t, int> commandImages_;
};
