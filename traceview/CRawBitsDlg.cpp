/*
 * Shows one recorded packet bit by bit in a wave control and lets the user step through packets
 * and stuffed bits, zoom and scroll. LoadPacket reads the record, picks the plain or the stuffed
 * bits, and hands bytes, colours and field labels to the wave. The wave reports its visible range
 * back through OnVisibleRange, which keeps cursor_, the current stuffed bit, inside what is on
 * screen. Moving to another packet or switching the bit view resets the wave, then calls
 * ReleasePacket and LoadPacket in that order, because a cursor left from the old bits would spoil
 * the next search.
 */
#include "traceview/CRawBitsDlg.h"

#include <algorithm>

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollBar>

#include "documents/CAnalyzerDoc.h"
#include "platform/core/Text.h"
#include "trace/CBitFieldLayout.h"
#include "trace/CByteBuffer.h"
#include "trace/CTraceEntity.h"
#include "trace/CViewSettings.h"
#include "trace/UsbPacketRecord.h"
#include "traceview/CRawBitsCtrl.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceView.h"

namespace {

using platform::ControlKind;

// The framework's scroll codes.
enum ScrollCode { kLineLeft = 0, kLineRight = 1, kPageLeft = 2, kPageRight = 3, kThumbPosition = 4,
                  kThumbTrack = 5, kLeft = 6, kRight = 7 };

constexpr COLORREF kMagenta = 0xFF00FF;  // RGB(255,0,255)
constexpr COLORREF kGreen = 0x00FF00;

platform::DialogTemplate RawBitsTemplate() {
  platform::DialogTemplate t;
  t.id = CRawBitsDlg::kTemplateId;
  t.caption = "Raw Bits Dialog";
  // The bits with their scroll bar and read-out above the rows of buttons:
  // packet (with the stuff-bit switch), stuff bit, stuff-bit error, zoom.
  t.controls = {
      {CRawBitsDlg::kWaveId, ControlKind::Placeholder, "Static", {}},
      {CRawBitsDlg::kScrollId, ControlKind::Placeholder, "", {}},
      {CRawBitsDlg::kReadOutId, ControlKind::Static, "Byte: 1000 Bit: 7", {}},
      platform::ColumnsEnd(),
      {1, ControlKind::GroupBox, "Packet", {}},
      {CRawBitsDlg::kPrevPacketId, ControlKind::Button, "<- Prev", {}},
      platform::Beside({CRawBitsDlg::kNextPacketId, ControlKind::Button, "Next ->", {}}),
      platform::GroupEnd(),
      platform::ColumnBreak(),
      {CRawBitsDlg::kShowStuffId, ControlKind::CheckBox, "Show Stuff Bits", {}},
      platform::ColumnBreak(),
      {2, ControlKind::GroupBox, "Stuff Bit", {}},
      {CRawBitsDlg::kPrevStuffId, ControlKind::Button, "Prev", {}},
      platform::Beside({CRawBitsDlg::kNextStuffId, ControlKind::Button, "Next", {}}),
      platform::GroupEnd(),
      platform::ColumnBreak(),
      {3, ControlKind::GroupBox, "Stuff Bit Error", {}},
      {CRawBitsDlg::kPrevStuffErrorId, ControlKind::Button, "Prev", {}, true},
      platform::Beside({CRawBitsDlg::kNextStuffErrorId, ControlKind::Button, "Next", {}, true}),
      platform::GroupEnd(),
      platform::ColumnBreak(),
      {4, ControlKind::GroupBox, "Zoom", {}},
      {CRawBitsDlg::kZoomInId, ControlKind::Button, "+", {}},
      platform::Beside({CRawBitsDlg::kZoomOutId, ControlKind::Button, "-", {}}),
      platform::GroupEnd(),
      {platform::IDOK, ControlKind::DefButton, "Done", {}},
  };
  return t;
}

}  // namespace

// A function-local static, so the choice outlives each dialog and lasts as long as the program
// runs. OnShowStuffBits writes through the reference and OnInitDialog reads it into the check box.
bool& CRawBitsDlg::ShowStuffBits() {
  static bool show = false;
  return show;
}

// A row without an item gives packet -1, for which LoadPacket returns at once. The handlers use
// wave_ unchecked, so they may only run once OnInitDialog has created it.
CRawBitsDlg::CRawBitsDlg(QWidget* parent, CTraceView& view, CAnalyzerDoc& document, CTraceLine& row)
    : platform::Dialog(RawBitsTemplate(), parent),
      view_(view),
      document_(document),
      packet_(row.GetItem() != kNoItem ? static_cast<int>(ItemIndex(row.GetItem())) : -1) {
  OnControl(kPrevPacketId, platform::BN_CLICKED, [this] { StepPacket(false); });
  OnControl(kNextPacketId, platform::BN_CLICKED, [this] { StepPacket(true); });
  OnControl(kNextStuffId, platform::BN_CLICKED, [this] { NextStuffBit(); });
  OnControl(kPrevStuffId, platform::BN_CLICKED, [this] { PrevStuffBit(); });
  OnControl(kShowStuffId, platform::BN_CLICKED, [this] { OnShowStuffBits(); });
  // Each click changes the zoom by one pixel per bit. Focus goes back to the wave because the
  // button took it, and the wave handles its own keys.
  OnControl(kZoomInId, platform::BN_CLICKED, [this] {
    wave_->GrowBitWidth(1);
    wave_->setFocus();
  });
  OnControl(kZoomOutId, platform::BN_CLICKED, [this] {
    wave_->GrowBitWidth(-1);
    wave_->setFocus();
  });
}

// Defined here, where CTraceEntity is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete the record.
CRawBitsDlg::~CRawBitsDlg() = default;

bool CRawBitsDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  QWidget* wavePlace = GetDlgItem(kWaveId);
  QWidget* scrollPlace = GetDlgItem(kScrollId);
  // Both new widgets are children of the dialog, so Qt deletes them with it and wave_ is never
  // freed by hand.
  wave_ = new CRawBitsCtrl(this);
  auto* scroll = new QScrollBar(Qt::Horizontal, this);
  (void)wavePlace;
  (void)scrollPlace;
  // The bits take the room the template gave them (406 x 123 units) and
  // grow with the dialog.
  const platform::Rect room = MapDialogRect({0, 0, 406, 123});
  wave_->setMinimumSize(room.Width(), room.Height());
  wave_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  AddControl(kWaveId, wave_);
  // The scroll bar spans the bits' width under them.
  scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  AddControl(kScrollId, scroll);
  wave_->show();
  scroll->show();
  if (QWidget* check = GetDlgItem(kShowStuffId)) wave_->setFont(check->font());
  if (auto* readOut = Item<QLabel>(kReadOutId)) readOut->setAlignment(Qt::AlignHCenter);
  // Must come before LoadPacket, since it ties the wave to its scroll bar, read-out and range
  // callback. The numbers are 2 pixels per bit, first bit 0, margins of 10, 10, 10 and 5 (left,
  // right, top, bottom) and a label width of 25.
  wave_->Initialise([this](int first, int last) { OnVisibleRange(first, last); }, scroll, Item<QLabel>(kReadOutId),
                    true, true, true, 2, 0, 10, 10, 10, 5, 25);
  // Qt emits actionTriggered after moving the slider position but before changing the value.
  // OnScroll can therefore still compute its target from the old value, while a drag has to pass
  // the new slider position along.
  connect(scroll, &QScrollBar::actionTriggered, this, [this, scroll](int action) {
    const bool control = (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) != 0;
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub: OnScroll(kLineLeft, 0, control); break;
      case QAbstractSlider::SliderSingleStepAdd: OnScroll(kLineRight, 0, control); break;
      case QAbstractSlider::SliderPageStepSub: OnScroll(kPageLeft, 0, control); break;
      case QAbstractSlider::SliderPageStepAdd: OnScroll(kPageRight, 0, control); break;
      case QAbstractSlider::SliderToMinimum: OnScroll(kLeft, 0, control); break;
      case QAbstractSlider::SliderToMaximum: OnScroll(kRight, 0, control); break;
      case QAbstractSlider::SliderMove: OnScroll(kThumbTrack, scroll->sliderPosition(), control); break;
      default: break;
    }
  });
  for (std::uint32_t id : {kPrevStuffId, kNextStuffId, kPrevStuffErrorId, kNextStuffErrorId}) EnableItem(id, false);
  // Set before LoadPacket, which reads the check box to choose between plain and stuffed bits.
  CheckDlgButton(kShowStuffId, ShowStuffBits() ? 1 : 0);
  // Auto-fit is on for the first packet only. Later loads keep the zoom the user has, which
  // StepPacket and OnShowStuffBits carry over themselves.
  wave_->SetAutoFit(true);
  LoadPacket();
  wave_->SetAutoFit(false);
  // An empty document gives -1 here, so with packet_ at -1 both packet buttons end up disabled.
  const int last = static_cast<int>(document_.GetLevelItemCount(0)) - 1;
  EnableItem(kPrevPacketId, packet_ > 0);
  EnableItem(kNextPacketId, packet_ < last);
  wave_->setFocus();
  return true;
}

// Indexes outside the annotations answer false. With the plain bits shown annotations_ is empty,
// so no bit counts as stuffed.
bool CRawBitsDlg::IsStuffBit(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < annotations_.size() &&
         annotations_[static_cast<std::size_t>(index)] == CByteBuffer::kStuffBit;
}

// Clears the per-packet results first, so that each early return leaves counts of 0 and no
// annotations. The cursor is not touched here: ReleasePacket must have set it to -1 when another
// packet was loaded before.
void CRawBitsDlg::LoadPacket() {
  annotations_.clear();
  stuffedCount_ = 0;
  plainCount_ = 0;
  busCondition_ = false;
  if (packet_ < 0) return;
  record_ = document_.GetItemReader(MakeItemId(0, static_cast<std::uint32_t>(packet_)));
  const std::uint8_t* bytes = record_ != nullptr ? record_->GetRecordBytes() : nullptr;
  // A record too short for its header shows nothing.
  if (bytes == nullptr || record_->GetRecordLength() < 1) {
    setWindowTitle(QString::fromStdString(platform::StrFormat("Raw Bits display for Packet # %d", packet_)));
    return;
  }
  busCondition_ = IsUsbEventRecord(bytes);
  // A bus condition has no bits to draw; only the title below tells the user so.
  if (!busCondition_) {
    CByteBuffer* plain = record_->GetFullView(true);
    CByteBuffer* shown = plain;
    plainCount_ = plain != nullptr ? static_cast<int>(plain->ByteCount()) * 8 : 0;
    // If the stuffed view or its bit values are missing, shown stays the plain view and
    // stuffedCount_ stays 0, so the stuff-bit buttons remain disabled.
    if (IsDlgButtonChecked(kShowStuffId)) {
      CByteBuffer* stuffed = record_->GetStuffedView(true);
      if (stuffed != nullptr && stuffed->BitValues() != nullptr) {
        shown = stuffed;
        stuffedCount_ = static_cast<int>(stuffed->BitCount());
        // Holds one code per stuffed bit, so an index here is also the bit's index in the wave.
        annotations_.assign(stuffed->BitValues(), stuffed->BitValues() + stuffedCount_);
      }
    }
    if (shown != nullptr) {
      const int bitCount = shown == plain ? plainCount_ : stuffedCount_;
      // Rounds up to whole bytes: 83 bits take (83 + 7) / 8 = 11 bytes. It is a copy, so replacing
      // the SYNC byte below leaves the record's own buffer unchanged.
      std::vector<std::uint8_t> data(shown->Bytes(), shown->Bytes() + (bitCount + 7) / 8);
      // Below high speed the SYNC field shows as its 8 bits, 00000001.
      if (record_->GetSpeedKind() != 0 && !data.empty()) data[0] = 0x01;
      wave_->SetData(data.data(), bitCount);
      // Runs only for the stuffed view; plain bits have no annotations and keep the wave's own
      // colour.
      for (int i = 0; i < static_cast<int>(annotations_.size()); ++i) {
        const std::uint32_t code = annotations_[static_cast<std::size_t>(i)];
        wave_->SetBitColor(i, code == CByteBuffer::kStuffBit ? kMagenta : code == 3 ? kGreen : 0);
      }
      // Fields lie back to back, so each one starts where the previous ended. Widths of 8, 8 and 7
      // give the ranges 0-7, 8-15 and 16-22.
      int first = 0;
      const CBitFieldLayout& layout = shown->Layout();
      for (int f = 0; f < layout.GetFieldCount(); ++f) {
        const BitFieldDesc& field = layout.FieldAt(f);
        wave_->AddFieldLabel(first, first + field.width - 1, field.name);
        first += field.width;
      }
    }
    // More stuffed than plain bits means there is a stuffed bit to select. NextStuffBit highlights
    // the first one and sets the buttons, then the view returns to the start. If that bit is 70
    // and the view now ends at 59, OnVisibleRange pulls the cursor back to 59, and the next click
    // on Next finds 70 again.
    if (stuffedCount_ > plainCount_) {
      NextStuffBit();
      wave_->ScrollToBit(0);
    }
  }
  setWindowTitle(QString::fromStdString(
      platform::StrFormat(busCondition_ ? "Packet # %d is a Bus Condition: No Raw Bits view."
                                        : "Raw Bits display for Packet # %d",
                          packet_)));
}

// Setting the cursor to -1 makes the next NextStuffBit search from bit 0. It also makes
// OnVisibleRange ignore range changes, so the buttons disabled here stay off until LoadPacket
// selects a stuffed bit.
void CRawBitsDlg::ReleasePacket() {
  record_.reset();
  cursor_ = -1;
  stuffedCount_ = 0;
  for (std::uint32_t id : {kPrevStuffId, kNextStuffId, kPrevStuffErrorId, kNextStuffErrorId}) EnableItem(id, false);
}

void CRawBitsDlg::StepPacket(bool forward) {
  // Saved before Reset and put back after the load, so the zoom survives the step.
  const int width = wave_->GetBitWidth();
  wave_->Reset();
  const int last = static_cast<int>(document_.GetLevelItemCount(0)) - 1;
  CViewSettings* model = view_.GetViewSettings();
  LevelItemId next = model != nullptr && packet_ >= 0
                         ? model->StepShown(MakeItemId(0, static_cast<std::uint32_t>(packet_)), forward, false)
                         : kNoItem;
  int number = next != kNoItem ? static_cast<int>(ItemIndex(next)) : 0;
  // Keeps the index at or below the last packet; with an empty document the result is 0 rather
  // than -1.
  number = std::min(number, std::max(last, 0));
  // Takes the trace view along, so that it and the dialog stay on the same packet.
  view_.GoToItem(MakeItemId(0, static_cast<std::uint32_t>(number)), true);
  packet_ = number;
  ReleasePacket();
  LoadPacket();
  update();
  EnableItem(kPrevPacketId, packet_ > 0);
  EnableItem(kNextPacketId, packet_ < last);
  wave_->SetBitWidth(width);
  wave_->ScrollToBit(0);
  wave_->setFocus();
}

// Finds the next stuffed bit and sets both buttons in one pass. With stuffed bits at 20, 45 and 70
// and the cursor at 20, bit 20 enables Prev, 45 becomes the cursor and 70 enables Next and ends
// the loop. When nothing follows the cursor, it stays put and the highlight is gone.
void CRawBitsDlg::NextStuffBit() {
  EnableItem(kPrevStuffId, false);
  EnableItem(kNextStuffId, false);
  wave_->ClearHighlight();
  const int count = static_cast<int>(annotations_.size());
  bool found = false;
  for (int i = 0; i < count; ++i) {
    if (!IsStuffBit(i)) continue;
    if (i <= cursor_) {
      EnableItem(kPrevStuffId, true);
    } else if (!found) {
      found = true;
      // Set before scrolling, because ScrollToBit can call OnVisibleRange, which would otherwise
      // compare the old cursor with the new range.
      cursor_ = i;
      wave_->HighlightBit(i);
      if (i < firstVisible_ || i > lastVisible_) wave_->ScrollToBit(i);
    } else {
      EnableItem(kNextStuffId, true);
      break;
    }
  }
}

// The mirror of NextStuffBit, walking down from the end. With stuffed bits at 20, 45 and 70 and
// the cursor at 70, bit 70 enables Next, 45 becomes the cursor and 20 enables Prev.
void CRawBitsDlg::PrevStuffBit() {
  EnableItem(kPrevStuffId, false);
  EnableItem(kNextStuffId, false);
  wave_->ClearHighlight();
  bool found = false;
  for (int i = static_cast<int>(annotations_.size()) - 1; i >= 1; --i) {
    if (!IsStuffBit(i)) continue;
    if (i >= cursor_) {
      EnableItem(kNextStuffId, true);
    } else if (!found) {
      found = true;
      cursor_ = i;
      wave_->HighlightBit(i);
      if (i < firstVisible_ || i > lastVisible_) wave_->ScrollToBit(i);
    } else {
      EnableItem(kPrevStuffId, true);
      break;
    }
  }
}

void CRawBitsDlg::OnShowStuffBits() {
  // Stored first, so the next dialog opened starts with the same choice.
  ShowStuffBits() = IsDlgButtonChecked(kShowStuffId) != 0;
  const int width = wave_->GetBitWidth();
  wave_->Reset();
  ReleasePacket();
  wave_->SetBitWidth(width);
  LoadPacket();
  wave_->setFocus();
}

// Works out the new first bit from the bar's current value, then moves the bar and the wave to it.
// Ctrl turns a single step into 8 bits, a whole byte; it does not affect pages, ends or dragging.
void CRawBitsDlg::OnScroll(int code, int position, bool control) {
  auto* bar = Item<QScrollBar>(kScrollId);
  if (bar == nullptr) return;
  const int minimum = bar->minimum(), limit = bar->maximum();
  int value = bar->value();
  switch (code) {
    // Held at the minimum: from bit 3 a Ctrl step gives 3 - 8 = -5, which becomes 0.
    case kLineLeft: value = std::max(minimum, value - (control ? 8 : 1)); break;
    case kLineRight: value = std::min(limit, value + (control ? 8 : 1)); break;
    case kPageLeft: value = std::max(minimum, value - bar->pageStep()); break;
    case kPageRight: value = std::min(limit, value + bar->pageStep()); break;
    case kLeft: value = minimum; break;
    case kRight: value = limit; break;
    case kThumbPosition:
    case kThumbTrack: value = position; break;
    default: break;
  }
  {
    // Signals are blocked so that the bar's change is not announced as well; the wave is told
    // once, below. The slider position must match the value because Qt applies that position after
    // the handler returns, and would otherwise undo a Ctrl step of 8.
    const QSignalBlocker block(bar);
    bar->setValue(value);
    bar->setSliderPosition(value);
  }
  wave_->SetFirstVisibleBit(value);
}

// Called by the wave when its range changes. A cursor scrolled out of view moves to the nearest
// visible edge, so Next and Prev continue from what the user sees instead of jumping back.
void CRawBitsDlg::OnVisibleRange(int first, int last) {
  firstVisible_ = first;
  lastVisible_ = last;
  // No stuffed bit has been selected, so there is nothing to move and the buttons keep their
  // state.
  if (cursor_ < 0) return;
  if (cursor_ < first) {
    cursor_ = first;
    EnableItem(kPrevStuffId, true);
  } else if (cursor_ > last) {
    cursor_ = last;
    EnableItem(kNextStuffId, true);
  }
}
