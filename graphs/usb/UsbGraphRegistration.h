// What a USB trace's graph frame shows: the trace value types, the three
// builders a document registers, and the default areas (one set for a
// single channel; shared areas plus per-channel graphs for two), each graph
// with its own hiding filter. User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Types.h"

class CAnalyzerDoc;
class CBUFrame;
class CBUGraph;
class CBUView;
class CDisplayOptions;
class CGraphValueType;
struct GraphAreaMenuItem;

// The value types of trace graphs by id (1 time, 2 length in bits, 3 length
// in bytes, 4 percent, 5 transaction); null for another id.
CGraphValueType* MakeTraceValueType(int id);

// Adds a graph by builder graph id to the area and, when a filter is given,
// copies it into the new graph's builder (its own hiding rules).
CBUGraph* AddTraceGraph(CBUView& area, int graphId, const std::string& name, COLORREF colour, int style,
                        const CDisplayOptions* filter, int shown);

// Registers value types, builders and default areas with the frame; 1.
int RegisterGraphs(CAnalyzerDoc& doc, CBUFrame& frame);

// The colour table of per-channel and per-device graphs (12 entries).
COLORREF GraphTableColour(int index);

// The command id of an item of the frame's area menu.
std::uint32_t GraphAreaMenuCommand(const GraphAreaMenuItem& item);
