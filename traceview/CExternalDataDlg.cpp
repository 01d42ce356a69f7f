/*
 * Displays one packet's external samples and walks to neighbouring packets that have some.
 * OnInitDialog finds both neighbours of the starting item, Refresh sets the text and the button
 * states from the three item ids, and Step shifts those ids, moves the view and refreshes. The
 * view and the document are held by reference and must outlive the dialog, while the row is used
 * only to read its item in the constructor.
 */
#include "traceview/CExternalDataDlg.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>

#include "documents/CAnalyzerDoc.h"
#include "platform/core/Text.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraceEntity.h"
#include "trace/CViewSettings.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceView.h"

namespace {

using platform::ControlKind;

platform::DialogTemplate ExternalTemplate() {
  platform::DialogTemplate t;
  t.id = CExternalDataDlg::kTemplateId;
  t.caption = "External Data";
  t.size = {220, 200};
  t.controls = {
      {CExternalDataDlg::kEditId, ControlKind::MultiLineEdit, "", {7, 7, 213, 172}},
      {CExternalDataDlg::kPrevId, ControlKind::Button, "<- Prev", {7, 179, 57, 193}},
      {CExternalDataDlg::kNextId, ControlKind::Button, "Next ->", {61, 179, 111, 193}},
      {platform::IDOK, ControlKind::DefButton, "&Close", {163, 179, 213, 193}},
  };
  return t;
}

}  // namespace

// Samples are packed without padding, highest bit first, so a sample may straddle two bytes. With
// 5 bits each, sample 1 takes bits 5 to 9: the low three bits of byte 0, then the top two of byte
// 1.
std::string FormatExternalData(CTraceEntity* reader) {
  int samples = 0;
  int bits = 0;
  const std::uint8_t* block = reader != nullptr ? reader->GetExternalInputs(samples, bits) : nullptr;
  if (block == nullptr) return "No external data for this packet";
  // Samples are read only as far as the stored block holds them.
  const std::int64_t blockBits = static_cast<std::int64_t>(reader->GetExternalInputBlockLength()) * 8;
  if (bits < 0) bits = 0;
  // A block of 4 bytes holds 32 bits, so at 5 bits a claimed 10 samples become 6. The test for
  // bits above 0 also prevents a division by zero.
  if (bits > 0 && samples > blockBits / bits) samples = static_cast<int>(blockBits / bits);
  if (samples < 0) samples = 0;
  std::string text = platform::StrFormat("%i samples.\r\n\r\nByte#\t%s\r\n", samples,
                                         reader->GetExternalInputsLabel().c_str());
  std::int64_t bit = 0;
  for (int j = 0; j < samples; ++j) {
    text += platform::StrFormat("\r\n%d\t", reader->GetExternalSampleByte(j));
    for (int b = 0; b < bits; ++b, ++bit) text += ((block[bit / 8] >> (7 - bit % 8)) & 1) != 0 ? '1' : '0';
  }
  return text;
}

CExternalDataDlg::CExternalDataDlg(QWidget* parent, CTraceView& view, CAnalyzerDoc& document, CTraceLine& row)
    : platform::Dialog(ExternalTemplate(), parent), view_(view), document_(document), current_(row.GetItem()) {
  OnControl(kPrevId, platform::BN_CLICKED, [this] { Step(false); });
  OnControl(kNextId, platform::BN_CLICKED, [this] { Step(true); });
}

bool CExternalDataDlg::HasExternalData(LevelItemId item) const {
  std::unique_ptr<CTraceEntity> reader = document_.GetItemReader(item);
  int samples = 0, bits = 0;
  return reader != nullptr && reader->GetExternalInputs(samples, bits) != nullptr;
}

// Returns the first stepped-to item with data, or kNoItem when the steps run out. Testing begins
// with the result of the first step, not with the starting item. Each candidate needs its own
// reader, so a long stretch without data takes longer.
LevelItemId CExternalDataDlg::FindWithData(LevelItemId from, bool forward) const {
  CViewSettings* model = view_.GetViewSettings();
  if (model == nullptr || from == kNoItem) return kNoItem;
  for (LevelItemId item = model->StepShown(from, forward, false); item != kNoItem;
       item = model->StepShown(item, forward, false)) {
    if (HasExternalData(item)) return item;
  }
  return kNoItem;
}

bool CExternalDataDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (auto* edit = Item<QPlainTextEdit>(kEditId)) {
    edit->setFont(font);
    edit->setReadOnly(true);
  }
  // Both neighbours must be known before Refresh, which enables the buttons by them.
  next_ = FindWithData(current_, true);
  previous_ = FindWithData(current_, false);
  Refresh();
  return true;
}

void CExternalDataDlg::Refresh() {
  // FormatExternalData accepts a null reader, so having no item or no reader yields its message
  // for missing data.
  std::unique_ptr<CTraceEntity> reader = current_ != kNoItem ? document_.GetItemReader(current_) : nullptr;
  SetDlgItemText(kEditId, FormatExternalData(reader.get()));
  const std::string caption =
      platform::StrFormat("External Data for %s # %d", GetActiveLevelDescriptor().shortNames[0].c_str(),
                          current_ != kNoItem ? static_cast<int>(ItemIndex(current_)) : -1);
  setWindowTitle(QString::fromStdString(caption));
  EnableItem(kPrevId, previous_ != kNoItem);
  EnableItem(kNextId, next_ != kNoItem);
}

void CExternalDataDlg::Step(bool forward) {
  if (forward) {
    if (next_ == kNoItem) return;
    // The item being left becomes the neighbour behind, so only the side ahead needs a search.
    // Stepping forward from B, between A and C, gives previous B, current C and a new search past
    // C.
    previous_ = current_;
    current_ = next_;
    next_ = FindWithData(current_, true);
  } else {
    if (previous_ == kNoItem) return;
    next_ = current_;
    current_ = previous_;
    previous_ = FindWithData(current_, false);
  }
  view_.GoToItem(current_, true);
  Refresh();
  // The pressed button stops being the default: "&Close" is it again.
  for (std::uint32_t id : {kPrevId, kNextId}) {
    if (auto* button = Item<QPushButton>(id)) button->setDefault(false);
  }
  if (auto* close = Item<QPushButton>(platform::IDOK)) close->setDefault(true);
}
