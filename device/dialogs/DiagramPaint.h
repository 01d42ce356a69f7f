// Painting shared by the event diagrams of both programs: the light grey
// background, the rubber line that follows the mouse while a link is
// dragged, and the font of a box's caption. User-interface thread.
#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

class QPainter;

// Fills the client rectangle with the diagrams' grey 0xC6C6C6.
void EraseDiagramBackground(QPainter& painter, const QRect& client);
// A 3-pixel white line in XOR mode with an arrow head at `to` (two strokes
// of min(length / 3, 20) at +-22.5 degrees back towards `from`); drawing
// it twice erases it.
void DrawRubberLine(QPainter& painter, QPoint from, QPoint to);

// The bold caption font of a box: the pixel height the layout gives it,
// made smaller where the caption would not fit into the box's width (a
// counter's "Count1 (65535)"), down to 6 pixels.
QFont BoxCaptionFont(QFont font, int pixelHeight, const QString& caption, int boxWidth);
