// Graph areas drawn with the platform drawing class: the plot geometry
// (margins), the axes with grid lines, ticks, labels and titles, the
// graphs' columns from their rasters, and a whole frame's visible areas
// stacked into one picture. User-interface thread (a QGuiApplication must
// exist for text measuring).
#pragma once

#include <string>
#include <vector>

#include "graphs/GraphRaster.h"
#include "graphs/GraphScale.h"
#include "platform/ui/Dc.h"

class CBUFrame;
class CBUView;
class QImage;

// The shared look of a frame's areas.
struct GraphViewLook {
  COLORREF background = 16777215;
  COLORREF grid = 14474460;
  COLORREF axis = 0;
  COLORREF title = 0;
  COLORREF selection = 15059254;
  bool verticalGrid = true;
  bool horizontalGrid = true;
  bool showMarkers = true;
  // Fonts of the axes' labels and of the title line (an empty face: the
  // painter's font).
  platform::FontDesc axisFont;
  platform::FontDesc titleFont;
  // Printing doubles the graphs' pens.
  bool printing = false;
};

class DcTextMeasurer : public GraphTextMeasurer {
 public:
  explicit DcTextMeasurer(platform::Dc& dc) : dc_(dc) {}
  int TextWidth(const std::string& text) override { return dc_.GetTextExtent(text).cx; }
  int TextHeight(const std::string& text) override { return dc_.GetTextExtent(text).cy; }

 private:
  platform::Dc& dc_;
};

// Paints columns through a drawing context. Lines of one pen are gathered
// and drawn together (a column per pixel makes thousands of them); every
// other operation, and the destructor, draws what was gathered first.
// Into a 32-bit picture drawn without transform, opacity or blending and
// clipped to one rectangle, solid rectangles are written into its pixels
// directly (the same pixels a painter fill gives, without its cost per
// call); the painter's state stays as it was made while this lives.
class DcColumnPainter : public GraphColumnPainter {
 public:
  explicit DcColumnPainter(platform::Dc& dc);
  ~DcColumnPainter() override;
  void FillRect(int left, int top, int right, int bottom, COLORREF colour) override;
  void Line(int x0, int y0, int x1, int y1, COLORREF colour, int width) override;
  void SetPixel(int x, int y, COLORREF colour) override;
  void Flush();

 private:
  // Writes the gathered direct fills in bands of rows, each fill in call
  // order within a band: the same pixels as one fill after another, with
  // a band's rows kept in the cache instead of a cache line a pixel down
  // each narrow column.
  void FlushFills();
  void FlushLines();

  struct DirectFill {
    int left, top, right, bottom;
    std::uint32_t value;
  };
  platform::Dc& dc_;
  std::vector<DirectFill> fills_;
  std::vector<int> lines_;  // x0, y0, x1, y1 of each gathered line
  COLORREF lineColour_ = 0;
  int lineWidth_ = 0;
  // The direct way: the picture's first pixel, its row length in pixels
  // and the clip; null when fills go through the painter.
  std::uint32_t* pixels_ = nullptr;
  qsizetype stride_ = 0;
  int clipLeft_ = 0, clipTop_ = 0, clipRight_ = 0, clipBottom_ = 0;
  // A fill sets the context's background colour: the last one is set
  // when painting ends.
  bool filled_ = false;
  COLORREF lastFill_ = 0;
};

struct AreaMargins {
  int left = 0, right = 0, top = 0, bottom = 0;
  int labelGap = 0, labelLine = 0;
};
// Margins of an area in its orientation (no scroll bars or status bar in a
// picture).
AreaMargins ComputeMargins(platform::Dc& dc, const CBUView& area);

// Paints one area into rect: background, axes, graphs, markers and title.
void PaintArea(platform::Dc& dc, CBUView& area, const platform::Rect& rect, const GraphViewLook& look);
// The visible areas of the frame stacked from the top (rows of height / n,
// the last to the bottom) into a picture.
QImage RenderFrame(CBUFrame& frame, int width, int height, const GraphViewLook& look = {});
// The same into an existing picture (a window's back buffer), at its size.
void RenderFrameInto(CBUFrame& frame, QImage& image, const GraphViewLook& look = {});
