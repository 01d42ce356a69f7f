/*
 * Turns an accepted cell into a byte buffer and shows it in a modal dialog. A data field cell
 * supplies its own bytes, while a bytes-transferred cell leads to a read of its transaction or
 * transfer from the trace. Either way the buffer is a local of the command that lives until the
 * dialog has closed. A cell of another type, or a missing record or store, ends the command
 * silently.
 */
#include "traceview/DataBlockCommands.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "documents/CAnalyzerDoc.h"
#include "platform/core/MessageBox.h"
#include "trace/CTraPool.h"
#include "trace/CUsbTraceData.h"
#include "traceview/CDataBlockDlg.h"
#include "traceview/CDataFieldCell.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceView.h"
#include "traceview/CUsbRequestCells.h"

namespace {

// The largest block the data commands show.
constexpr std::int64_t kMaxDataBlock = 200000000;

// The dialog gets a bare pointer, so the caller must keep the bytes alive until DoModal returns.
void ShowBlock(CTraceView& view, LevelItemId item, const std::uint8_t* data, std::int64_t length) {
  CDataBlockDlg dialog(&view, &view, view.GetTraceDocument(), item, false, data, length, true, 1, -1, -1);
  dialog.DoModal();
}

}  // namespace

void RunCellDataBlockDialog(CTraceView& view, CCell& cell) {
  CTraceLine* row = cell.GetRow();
  const LevelItemId item = row != nullptr ? row->GetItem() : kNoItem;
  if (auto* field = dynamic_cast<CDataFieldCell*>(&cell)) {
    // The dialog's own copy: the row (and the bytes it points at) may be
    // rebuilt while the dialog is open.
    const std::uint8_t* data = field->GetData();
    // With null data both iterators are null, which gives an empty vector and a block of length 0.
    const std::vector<std::uint8_t> bytes(data, data != nullptr ? data + field->GetLength() : data);
    ShowBlock(view, item, bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return;
  }
  auto* transferred = dynamic_cast<CUsbBytesTransferredCell*>(&cell);
  CAnalyzerDoc* document = view.GetTraceDocument();
  auto* usb = dynamic_cast<CUsbTraceData*>(document);
  CTraPool* store = document != nullptr ? document->GetTraPool() : nullptr;
  if (transferred == nullptr || usb == nullptr || store == nullptr || item == kNoItem) return;
  const int level = ItemLevel(item);
  if (level != 1 && level != 3) return;
  const std::uint8_t* record = store->GetRecordAddress(item);
  if (record == nullptr) return;
  const std::int64_t count = transferred->GetByteCount();
  const std::int64_t leading = transferred->GetLeadingBytes();
  // The read starts with the leading bytes, so the buffer needs room for both: count 64 and
  // leading 8 read 72 bytes and show the 64 from offset 8.
  const std::int64_t total = count + leading;
  if (count < 0 || leading < 0 || total > kMaxDataBlock) return;  // the view refused it already
  std::vector<std::uint8_t> buffer;
  try {
    // resize fills the buffer with zeros, which is what a short read leaves visible.
    buffer.resize(static_cast<std::size_t>(total));
  } catch (const std::bad_alloc&) {
    platform::MessageBox(level == 3 ? "Unable to allocate enough memory \nto display this transfer."
                                    : "Unable to allocate enough memory \nto display this transaction.",
                         platform::MB_ICONWARNING);
    return;
  }
  // The flag depends on the level: for level 3 the top three bits of byte 2 must read 001 (0x3F
  // gives 0x20, so true), for level 1 the low two bits of byte 4 must read 01.
  const bool all = level == 3 ? (record[2] & 0xE0) == 0x20 : (record[4] & 3) == 1;
  const std::int32_t read = usb->ReadItemData(item, buffer.data(), static_cast<std::int32_t>(total), all);
  // Bytes the read did not deliver stay zero; the block shows the data
  // after the leading bytes.
  (void)read;
  ShowBlock(view, item, buffer.data() + leading, count);
}
