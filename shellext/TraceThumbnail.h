// The thumbnail of a trace file: one strip per navigator pane, each a line
// with the pane's name over a framed graph of the pane's samples reduced to
// the graph's pixel columns, every column in the colour of its
// highest-priority event group. Drawn into an image (no window); the text
// needs a QGuiApplication and is left out without one. Any one thread.
#pragma once

#include <string>
#include <vector>

#include <QImage>
#include <QRect>

namespace zedashell {

// A pane holds 3000 samples: one pixel column each, plus the two frame
// columns, is the widest useful thumbnail. Wider or taller requests are
// drawn at this size.
constexpr int kMaxThumbnailSize = 3002;

struct ThumbnailStrip {
  QRect text;   // the pane's name
  QRect frame;  // the black outline, filled white
  QRect graph;  // the pixel columns of the samples
};

// The strips of a width x height thumbnail of paneCount panes with text of
// textHeight pixels: each strip height / paneCount - 1 pixels high.
std::vector<ThumbnailStrip> ThumbnailLayout(int width, int height, int paneCount, int textHeight);

// Draws the thumbnail of the trace file; false when the file cannot be
// read, is no trace file, has no navigator block, a damaged one (a count or
// length past the block's end, or a file shorter than the block) or one
// without panes.
bool ExtractThumbnail(const std::string& path, int width, int height, QImage& image);

}  // namespace zedashell
