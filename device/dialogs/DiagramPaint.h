// Painting shared by the event diagrams of both programs: the light grey
// background and the rubber line that follows the mouse while a link is
// dragged. User-interface thread.
#pragma once

#include <QPoint>
#include <QRect>

class QPainter;

// Fills the client rectangle with the diagrams' grey 0xC6C6C6.
void EraseDiagramBackground(QPainter& painter, const QRect& client);
// A 3-pixel white line in XOR mode with an arrow head at `to` (two strokes
// of min(length / 3, 20) at +-22.5 degrees back towards `from`); drawing
// it twice erases it.
void DrawRubberLine(QPainter& painter, QPoint from, QPoint to);
