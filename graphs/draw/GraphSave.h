// The picture of a frame's visible graph areas, laid out as on screen one
// after another in the frame's tiling direction: written as a 24-bit ".bmp"
// or, where a metafile is asked for, as ".svg"; mailed as a bitmap through
// the desktop's mail client; printed one landscape page per area.
// User-interface thread.
#pragma once

#include <QSize>
#include <string>
#include <vector>

#include "graphs/draw/GraphDraw.h"

class CBUView;
class QPrinter;

// A visible area and its client size on screen.
struct GraphPictureArea {
  CBUView* area = nullptr;
  int width = 0;
  int height = 0;
};

// Stacked (tile): the widest width and the summed heights; side by side:
// the summed widths and the highest height.
QSize GraphPictureSize(const std::vector<GraphPictureArea>& areas, bool tile);
// The areas painted on white at their places.
QImage RenderGraphPicture(const std::vector<GraphPictureArea>& areas, bool tile, const GraphViewLook& look = {});

// Which writer a chosen name takes: its extension, in any case.
enum class GraphFileFormat { kBitmap, kSvg, kPdf };
GraphFileFormat GraphFormatForPath(const std::string& path);

// The file writers. A failed step stops the write, removes the partial
// file and is named once in an "Error" box; false then.
bool SaveGraphAsBitmap(const std::string& path, const std::vector<GraphPictureArea>& areas, bool tile,
                       const GraphViewLook& look = {});
bool SaveGraphAsSvg(const std::string& path, const std::vector<GraphPictureArea>& areas, bool tile,
                    const GraphViewLook& look = {});
// One job, a landscape page per area, on the printer given (a PDF file or
// the default printer).
bool PrintGraphAreas(QPrinter& printer, const std::vector<GraphPictureArea>& areas, const GraphViewLook& look = {});

// The owner-only folder of this user's temporary graph files; files left
// there by an earlier run are removed the first time it is asked for.
std::string GraphTempFolder();
// A new, owner-only folder ("Varnel" and a unique suffix) inside it; empty
// after "Unable to create temporary file".
std::string MakeGraphTempDir();

// Mails the picture as "Bus utilization.bmp" through xdg-email (arguments,
// no shell) with the subject "Bus utilization for trace file '<name>'".
// Messages: exit 3 or no mail client "Unable to load mail system support.",
// other failures "Send Mail failed to send message.". True when the mail
// client took the message, or still runs after waitMs (left running).
bool SendGraphByMail(const std::vector<GraphPictureArea>& areas, bool tile, const std::string& traceFileName,
                     const GraphViewLook& look = {}, int waitMs = 60000);
