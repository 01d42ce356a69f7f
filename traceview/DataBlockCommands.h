// What the trace views' data-block commands do once the view has accepted
// the cell: build the byte buffer (the cell's bytes, or a transfer's or
// transaction's data read from the trace), show it in the data block
// dialog and free it. User-interface thread.
#pragma once

class CCell;
class CTraceView;

void RunCellDataBlockDialog(CTraceView& view, CCell& cell);
