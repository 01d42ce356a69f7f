// The row builder of the packet kinds: binds a packet-kind handler to the
// packet of a trace-view row and appends the cells of the bound record to
// the row, each kind of USB record in the order the record sends its
// fields. User-interface thread (the row's).
#pragma once

class CPacketKind;
class CTraceLine;

// Binds the handler to the packet of the row, with the row's document and
// display options.
void BindPacketKindToRow(CPacketKind& kind, CTraceLine* row);
// Appends the cells of the handler's bound record to the row (which must
// belong to a view): the kind's builder.
void BuildPacketCells(CPacketKind& kind, CTraceLine* row);
