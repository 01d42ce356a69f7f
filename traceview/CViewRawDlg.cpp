/*
 * Shows the bytes of one trace record as hexadecimal text and lets the user step to neighbouring
 * items. TakeRow copies the record and locates its data part, BuildText reads the buttons and
 * passes the copy to FormatRawRecord, and Step moves the trace view's selection and loads the new
 * item. The display choice and bit order live in static variables shared by all these dialogs, so
 * a new one opens with the last settings. The view and document are borrowed and must outlive the
 * dialog.
 */
#include "traceview/CViewRawDlg.h"

#include <algorithm>

#include <QFontDatabase>
#include <QPlainTextEdit>

#include "documents/CAnalyzerDoc.h"
#include "packetkinds/CPacketKind.h"
#include "platform/core/Text.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraceEntity.h"
#include "trace/CViewSettings.h"
#include "trace/UsbCrc.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceView.h"

namespace {

using platform::ControlKind;

// Length of the leading block that FormatRawRecord sets apart from the rest of the record.
constexpr std::uint32_t kHeaderBytes = 10;
const char kSeparator[] = "\r\n----------------------------------\r\n";

platform::DialogTemplate RawTemplate() {
  platform::DialogTemplate t;
  t.id = CViewRawDlg::kTemplateId;
  t.caption = "View Raw Packet";
  t.size = {280, 200};
  t.controls = {
      {CViewRawDlg::kEditId, ControlKind::MultiLineEdit, "", {7, 7, 190, 193}},
      {1, ControlKind::GroupBox, "Things To Show", {196, 4, 273, 54}},
      {CViewRawDlg::kWholePacketId, ControlKind::RadioButton, "Whole Packet", {202, 14, 270, 24}},
      {CViewRawDlg::kDataOnlyId, ControlKind::RadioButton, "Data Only", {202, 26, 270, 36}},
      {CViewRawDlg::kWholeRecordId, ControlKind::RadioButton, "Whole Record", {202, 38, 270, 48}},
      {3, ControlKind::GroupBox, "Bit Order", {196, 58, 273, 86}},
      {CViewRawDlg::kMsbId, ControlKind::RadioButton, "MSB", {202, 70, 234, 80}},
      {CViewRawDlg::kLsbId, ControlKind::RadioButton, "LSB", {238, 70, 270, 80}},
      {CViewRawDlg::kPrevId, ControlKind::Button, "<- Prev", {196, 150, 233, 164}},
      {CViewRawDlg::kNextId, ControlKind::Button, "Next ->", {236, 150, 273, 164}},
      {platform::IDCANCEL, ControlKind::DefButton, "Close", {196, 179, 273, 193}},
  };
  return t;
}

// Bytes [from, to) as "%02X " with a line break before every tenth byte
// after the first.
void AppendBytes(std::string& text, const std::uint8_t* record, std::uint32_t from, std::uint32_t to, bool msb) {
  for (std::uint32_t i = from; i < to; ++i) {
    // Breaks count from the start of the block, not of the record: a block from 12 breaks before
    // bytes 22 and 32.
    if (i > from && (i - from) % 10 == 0) text += "\r\n";
    // MSB mirrors the bits within each byte and leaves the byte order alone, so 0x01 is written as
    // 80.
    text += platform::StrFormat("%02X ", msb ? ReverseByteBits(record[i]) : record[i]);
  }
}

}  // namespace

// Writes the record in blocks divided by separators. With length 20, data at 12, 5 data bytes and
// show 2, the blocks are bytes 0-9, 10-11, 12-16 and 17-19. With show 0 the first block is left
// out. A null record gives an empty string.
std::string FormatRawRecord(const std::uint8_t* record, std::uint32_t length, int dataStart, int dataCount, int show,
                            bool msb) {
  std::string text;
  if (record == nullptr) return text;
  // A short or damaged record: the data part is kept inside the record.
  const bool hasData = dataCount > 0 && dataStart >= 0 && static_cast<std::uint32_t>(dataStart) < length;
  const std::uint32_t start = hasData ? static_cast<std::uint32_t>(dataStart) : kHeaderBytes;
  // The count is cut to what the record holds: with length 20 and start 12, a claimed 50 bytes
  // become 8.
  const std::uint32_t count =
      hasData ? std::min<std::uint32_t>(static_cast<std::uint32_t>(dataCount), length - start) : 0;
  // A record shorter than 10 bytes is all header, which keeps the reads inside it.
  const std::uint32_t header = std::min(length, kHeaderBytes);
  if (show == 2) {
    AppendBytes(text, record, 0, header, msb);
    text += kSeparator;
  }
  if (show == 0 || show == 2) {
    if (count > 0 && start > kHeaderBytes) AppendBytes(text, record, kHeaderBytes, start, msb);
    text += kSeparator;
  }
  if (count > 0) AppendBytes(text, record, start, start + count, msb);
  // Taking the larger value keeps header bytes from being repeated when the data ends inside the
  // header. Without data it starts at byte 10, so the whole remainder forms one block.
  const std::uint32_t after = std::max(start + count, header);
  if (after < length) {
    if (count > 0) text += kSeparator;
    AppendBytes(text, record, after, length, msb);
  }
  return text;
}

// A function-local static, returned by reference so that BuildText can assign to it. The values
// are 0 for whole packet, 1 for data only and 2 for whole record, the starting value.
int& CViewRawDlg::SharedShow() {
  static int show = 2;
  return show;
}

bool& CViewRawDlg::SharedMsb() {
  static bool msb = false;
  return msb;
}

CViewRawDlg::CViewRawDlg(QWidget* parent, CTraceView& view, CAnalyzerDoc& document, CTraceLine& row)
    : platform::Dialog(RawTemplate(), parent), view_(view), document_(document) {
  // The row is used during this call and not kept; the dialog works on its own copy of the bytes.
  TakeRow(&row);
  for (std::uint32_t id : {kWholePacketId, kDataOnlyId, kWholeRecordId, kMsbId, kLsbId}) {
    OnControl(id, platform::BN_CLICKED, [this] { BuildText(); });
  }
  OnControl(kPrevId, platform::BN_CLICKED, [this] { Step(false); });
  OnControl(kNextId, platform::BN_CLICKED, [this] { Step(true); });
}

void CViewRawDlg::TakeRow(CTraceLine* row) {
  // Cleared before anything can fail, so an unreadable row shows no bytes or data range of the
  // previous one. A null row leaves item_ as it was.
  record_.clear();
  dataStart_ = 0;
  dataCount_ = 0;
  if (row == nullptr) return;
  item_ = row->GetItem();
  CPacketLineBase* packetRow = row->AsPacketLine();
  CTraceEntity* packet = packetRow != nullptr ? packetRow->GetPacketObject() : nullptr;
  // Declared outside the block because it owns the object that packet may point to, which must
  // last until the bytes are copied.
  std::unique_ptr<CTraceEntity> reader;
  if (packet == nullptr || packet->GetRecordBytes() == nullptr) {
    reader = document_.GetItemReader(item_);
    packet = reader.get();
  }
  if (packet == nullptr || packet->GetRecordBytes() == nullptr) return;
  const std::uint8_t* bytes = packet->GetRecordBytes();
  record_.assign(bytes, bytes + packet->GetRecordLength());
  CPacketKind* handler = row->GetPacketKindHandler();
  const std::uint8_t* data = handler != nullptr ? handler->GetVariablePart() : nullptr;
  // The handler's data pointer counts only if it lies inside the record just copied, since the
  // offset is meaningless for another buffer. Otherwise the record is shown without a data part.
  if (data != nullptr && data >= bytes && data < bytes + record_.size()) {
    dataStart_ = static_cast<int>(data - bytes);
    dataCount_ = std::clamp(handler->GetDataLength(), 0, static_cast<int>(record_.size()) - dataStart_);
  }
}

bool CViewRawDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  const CLevelDescriptor& levels = GetActiveLevelDescriptor();
  std::string whole = GetDlgItemText(kWholePacketId);
  // Swaps the word "Packet" in the label for the active level descriptor's short name for level 0.
  if (const std::size_t at = whole.find("Packet"); at != std::string::npos) whole.replace(at, 6, levels.shortNames[0]);
  SetDlgItemText(kWholePacketId, whole);
  // The three display buttons need consecutive ids in the order of the show values, as BuildText
  // turns an id back into a value by subtraction.
  CheckRadioButton(kWholePacketId, kWholeRecordId, kWholePacketId + static_cast<std::uint32_t>(SharedShow()));
  CheckRadioButton(kMsbId, kLsbId, SharedMsb() ? kMsbId : kLsbId);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(18);
  if (auto* edit = Item<QPlainTextEdit>(kEditId)) {
    edit->setFont(font);
    edit->setReadOnly(true);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  }
  // The buttons must be checked before this, because BuildText copies their state into the shared
  // settings.
  BuildText();
  UpdateButtons();
  return true;
}

void CViewRawDlg::BuildText() {
  for (std::uint32_t id = kWholePacketId; id <= kWholeRecordId; ++id) {
    if (IsDlgButtonChecked(id)) SharedShow() = static_cast<int>(id - kWholePacketId);
  }
  SharedMsb() = IsDlgButtonChecked(kMsbId) != 0;
  SetDlgItemText(kEditId, FormatRawRecord(record_.data(), static_cast<std::uint32_t>(record_.size()), dataStart_,
                                          dataCount_, SharedShow(), SharedMsb()));
  // Without data bytes there is nothing for this choice to show, so it is enabled anew for each
  // record.
  EnableItem(kDataOnlyId, dataCount_ > 0);
  const CLevelDescriptor& levels = GetActiveLevelDescriptor();
  std::string caption;
  if (item_ != kNoItem) {
    caption = platform::StrFormat("View Raw %s # %d", levels.shortNames[ItemLevel(item_)].c_str(),
                                  static_cast<int>(ItemIndex(item_)));
  }
  if (dataCount_ > 0) caption += platform::StrFormat(" (Data is %d bytes)", dataCount_);
  setWindowTitle(QString::fromStdString(caption));
}

// Asks the view settings for the next shown item, telling them whether "Data Only" is selected. If
// there is none, the current record stays and only the buttons are refreshed.
void CViewRawDlg::Step(bool forward) {
  CViewSettings* model = view_.GetViewSettings();
  if (model == nullptr || item_ == kNoItem) return;
  const LevelItemId next = model->StepShown(item_, forward, SharedShow() == 1);
  if (next != kNoItem) {
    view_.GoToItem(next, true);
    CTraceLine* row = view_.GetSelectedLine();
    // The selection may not have landed on the requested item, so the row is used only if it
    // matches; otherwise the record is read straight from the document.
    if (row != nullptr && row->GetItem() == next) {
      TakeRow(row);
    } else {
      item_ = next;
      record_.clear();
      // Zero is enough to drop the old data range, since FormatRawRecord ignores the start when
      // the count is 0.
      dataCount_ = 0;
      if (std::unique_ptr<CTraceEntity> reader = document_.GetItemReader(next); reader && reader->GetRecordBytes()) {
        record_.assign(reader->GetRecordBytes(), reader->GetRecordBytes() + reader->GetRecordLength());
      }
    }
    BuildText();
    update();
  }
  UpdateButtons();
}

// Tests the position within the item's level: of 5 items, index 0 disables "Prev" and index 4
// disables "Next". Step can still find no shown item between these ends.
void CViewRawDlg::UpdateButtons() {
  if (item_ == kNoItem) {
    EnableItem(kPrevId, false);
    EnableItem(kNextId, false);
    return;
  }
  const std::int64_t index = ItemIndex(item_);
  const std::int64_t count = document_.GetLevelItemCount(ItemLevel(item_));
  EnableItem(kPrevId, index > 0);
  EnableItem(kNextId, index < count - 1);
}
