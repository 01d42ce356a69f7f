/*
 * Builds the traffic pane by turning packets and transactions into group bits and ORing them into
 * the pane's samples. Packet classes supply the bus-level groups (Start of Frame, chirp, suspend,
 * reset), and transaction records supply the NAK, data, control and stall groups. Both passes run
 * in chunks that fill their own sample arrays, which are then merged. BuildTrafficPane adds the
 * filled pane to the model, and the presets are applied separately when the navigator is reset.
 */
#include "documents/UsbNavigatorPane.h"

#include <algorithm>
#include <array>

#include "documents/CAnalyzerDoc.h"
#include "documents/CUsbErrorIndex.h"
#include "documents/CUsbTraceFile.h"
#include "graphs/CNavModel.h"
#include "platform/core/OrderedChunks.h"
#include "trace/CTraPool.h"
#include "trace/CUsbTraceData.h"
#include "trace/CUsbTransactionRecord.h"
#include "trace/LevelItemId.h"

namespace usbnav {

namespace {

// Bit i belongs to entry i of kGroups in CreateTrafficPane, so the two lists must keep the same
// order.
constexpr std::uint32_t kSof = 1u << 0;
constexpr std::uint32_t kChirp = 1u << 1;
constexpr std::uint32_t kNaked = 1u << 2;
constexpr std::uint32_t kDataTransfer = 1u << 3;
constexpr std::uint32_t kControl = 1u << 4;
constexpr std::uint32_t kStalled = 1u << 5;
constexpr std::uint32_t kSuspend = 1u << 6;
constexpr std::uint32_t kReset = 1u << 7;

// Marks the samples of packet k of n: its own sample, and with fewer
// packets than samples the ones after it that it stands for as well.
class SampleMarker {
 public:
  // With fewer packets than samples each one covers kSamples / n samples, at most 1500: if n is a
  // quarter of kSamples, the width is 4. Otherwise, and for n of 0, the width is 1.
  SampleMarker(std::uint32_t* samples, std::int64_t n)
      : samples_(samples), n_(n),
        width_(n > 0 && n < CNavPane::kSamples ? std::min<std::int64_t>(CNavPane::kSamples / n, 1500) : 1) {}
  void Mark(std::int64_t k, std::uint32_t bits) {
    const int s = CNavPane::SampleOf(k, n_);
    if (s < 0) return;
    // Cut at the end of the array, since the width of a late packet could reach past it.
    const std::int64_t end = std::min<std::int64_t>(s + width_, CNavPane::kSamples);
    for (std::int64_t i = s; i < end; ++i) samples_[i] |= bits;
  }

 private:
  std::uint32_t* samples_;
  std::int64_t n_;
  std::int64_t width_;
};

// The bits are independent: a control transaction that carries data and was NAKed gets three of
// them.
std::uint32_t TransactionBits(const std::uint8_t* record) {
  std::uint32_t bits = 0;
  if (record[2] & UsbTransaction::kNakBit) bits |= kNaked;
  if (record[2] & UsbTransaction::kStallBit) bits |= kStalled;
  // Bytes 4 and 5 form a little-endian word, and values from 0xFF80 up do not count as data.
  // 0x0040 sets the bit, and so does 0, so a zero-length data stage counts as a transfer.
  const unsigned word = record[4] | (record[5] << 8);
  if (word < 0xFF80) bits |= kDataTransfer;
  if (record[3] < 16) bits |= kControl;
  return bits;
}

}  // namespace

std::unique_ptr<CNavPane> CreateTrafficPane() {
  struct GroupDef {
    int colorId;
    const char* name;
  };
  static constexpr GroupDef kGroups[] = {
      {1025, "Start of Frame"}, {1049, "Chirp"},           {1028, "NAK'ed Transaction"},
      {109, "Bulk, Interrupt or ISO Transfer"},            {1024, "Control Transfer"},
      {1031, "Stalled Transaction"}, {1012, "Suspend"},    {1009, "Reset"}};
  auto pane = std::make_unique<CNavPane>("Types of traffic", 0, std::nullopt, true);
  for (int i = 0; i < 8; ++i) pane->SetGroup(i, std::make_unique<CNavGroup>(kGroups[i].colorId, i, kGroups[i].name));
  return pane;
}

// The marks of a chunk of packets or transactions, made on a thread of its
// own; the pane takes them ORed together, so the result is the same
// whatever the split.
using SampleMarks = std::array<std::uint32_t, CNavPane::kSamples>;
constexpr std::uint64_t kMarkChunk = 1u << 18;

// Only sets bits and never clears them, so the pane should come in freshly created. Without
// packets it stays as it was.
void FillTrafficPane(CNavPane& pane, CAnalyzerDoc& doc, CUsbTraceData& usb) {
  const std::int64_t n = doc.GetLevelItemCount(0);
  if (n <= 0) return;
  const bool classes = usb.HasPacketClasses();
  auto* index = dynamic_cast<CUsbErrorIndex*>(doc.GetErrorIndex());
  // Bit 5 of the PID mask stands for the Start-of-Frame packet code 5. Without an error index the
  // group is left unmarked.
  const bool sof = index != nullptr && (index->GetPidMask() & 0x20) != 0;
  // Without packet classes the frames cannot be placed, so the whole width is marked.
  if (sof && !classes) {
    for (auto& s : pane.samples) s |= kSof;
  }
  auto take = [&pane](const SampleMarks& marks) {
    for (int i = 0; i < CNavPane::kSamples; ++i) pane.samples[i] |= marks[i];
  };
  if (classes) {
    platform::RunOrderedChunks<SampleMarks>(
        static_cast<std::uint64_t>(n), kMarkChunk,
        [&](std::uint64_t begin, std::uint64_t end, SampleMarks& marks) {
          SampleMarker marker(marks.data(), n);
          for (auto k = static_cast<std::int64_t>(begin); k < static_cast<std::int64_t>(end); ++k) {
            std::uint32_t bits = 0;
            switch (usb.GetPacketClass(static_cast<std::int32_t>(k))) {
              // Class 5 is the Start-of-Frame code; low-speed keep-alives share its group, and
              // both depend on the mask.
              case 5:
              case UsbPacketClass::kLowSpeedKeepAlive:
                bits = sof ? kSof : 0;
                break;
              case UsbPacketClass::kBusEventBase + 0:
              case UsbPacketClass::kBusEventBase + 1:
                bits = kChirp;
                break;
              case UsbPacketClass::kBusEventBase + 4:
                bits = kSuspend;
                break;
              case UsbPacketClass::kBusReset:
                bits = kReset;
                break;
              default:
                break;
            }
            if (bits != 0) marker.Mark(k, bits);
          }
        },
        take);
  }
  CTraPool* store = doc.GetTraPool();
  // Without a store the pane keeps the packet marks made above.
  if (store == nullptr) return;
  // The levels are built: the store is only read here.
  platform::RunOrderedChunks<SampleMarks>(
      store->GetItemCount(1), kMarkChunk,
      [&](std::uint64_t begin, std::uint64_t end, SampleMarks& marks) {
        // Scaled by the packet count n, not the transaction count, because a transaction is placed
        // by the index of its first packet.
        SampleMarker marker(marks.data(), n);
        for (std::uint64_t t = begin; t < end; ++t) {
          const LevelItemId item = MakeItemId(1, static_cast<std::uint32_t>(t));
          const std::uint8_t* record = store->GetRecordAddress(item);
          const LevelItemId first = GetFirstLeafOfItem(*store, item);
          // Only a level 0 leaf has an index that is a packet number; a transaction without one is
          // skipped.
          if (record == nullptr || first == kNoItem || ItemLevel(first) != 0) continue;
          if (const std::uint32_t bits = TransactionBits(record)) marker.Mark(ItemIndex(first), bits);
        }
      },
      take);
}

bool BuildTrafficPane(CNavModel& model, CAnalyzerDoc& doc, CUsbTraceData& usb) {
  if (model.FindPane(kTrafficPaneKey) != nullptr) return false;
  std::unique_ptr<CNavPane> pane = CreateTrafficPane();
  // Filled before it is handed over, so the model never holds a half-filled pane; a pane it
  // already has is left untouched.
  FillTrafficPane(*pane, doc, usb);
  model.SetPane(kTrafficPaneKey, std::move(pane));
  return true;
}

void SetTrafficPanePresets(CNavModel& model) {
  CNavPane* pane = model.FindPane(kTrafficPaneKey);
  if (pane == nullptr) return;
  pane->defaultShown = true;
  for (int i = 0; i < 8; ++i) pane->SetDefaultPriority(i, i);
}

}  // namespace usbnav

// The document is its own trace data, so it is passed for both parameters.
bool CUsbTraceFile::BuildNavigator(CNavModel& copy) { return usbnav::BuildTrafficPane(copy, *this, *this); }

int CUsbTraceFile::ResetNavigator(CNavModel& model) {
  const int result = CTraceFile::ResetNavigator(model);
  // Applied after the base class's reset so that the presets have the last word; the base result
  // is returned unchanged.
  usbnav::SetTrafficPanePresets(model);
  return result;
}
