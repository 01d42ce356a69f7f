// The On-The-Go part of the transaction decoder: the channels' host roles
// at the start of a run, and every record fed to the channel's state
// machines, whose completed sequences become On-The-Go transactions.
#include <algorithm>

#include "trace/CTraPool.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/CUsbTransactionDecoder.h"
#include "trace/CUsbTransactionRecord.h"
#include "trace/UsbPacketRecord.h"

namespace {
constexpr int kLevel = 1;
constexpr int kHostNegotiation = UsbTransaction::kOtgHostNegotiation;
constexpr int kSessionRequest = UsbTransaction::kOtgSessionRequest;
}  // namespace

void CUsbTransactionDecoder::InitChannelRoles() {
  hostRole_ = {0, 0};
  hostANoticed_ = false;
  hostBNoticed_ = false;
  for (auto& m : otg_) m = COtgStateMachine();
  if (!otgSetup_) return;
  bool bIsHost = settings_.startAsBHost;
  if (errors_ && errors_->GetRoleSwapFlag()) bIsHost = !bIsHost;
  for (int c = 0; c < 2; ++c) {
    otg_[c].hostRole = bIsHost ? 1 : 0;
    otg_[c].hnpState = bIsHost ? 5 : 0;
    hostRole_[c] = otg_[c].hostRole;
  }
  // The unit's plug-in slot tells whether channel 0 sees VBus levels; the
  // program knows no such property of channel 1, which runs without the
  // check.
  const std::uint32_t slot = settings_.plugInSlot;
  otg_[0].vbusCheck = ((slot & 0x0F) >= 5 || slot == 0) ? 1 : 0;
  otg_[1].vbusCheck = 0;
}

void CUsbTransactionDecoder::OnOtgRecord(CUsbPacketEntity& entity, std::int32_t item, int channel) {
  COtgStateMachine& m = otg_[channel & 1];
  const std::uint8_t* record = entity.GetRecordBytes();
  const bool event = IsUsbEventRecord(record);
  int code = -1;
  if (event) {
    code = UsbRecordEventCode(record);
  } else if (entity.GetRecordLength() > UsbRecord::kHeaderSize) {
    const std::uint8_t pid = record[UsbRecord::kHeaderSize];
    if (((~pid >> 4) & 0x0F) == (pid & 0x0F)) code = pid & 0x0F;
  }
  double start = 0;
  double end = 0;
  PacketTimes(entity, start, end);
  const double duration = entity.GetDuration();

  if (event && code == UsbRecord::kVBus && usb_) usb_->SetItemMark(item, static_cast<std::uint8_t>(m.hostRole));

  auto closeOpen = [&] {
    if (!pending_[channel].IsIdle() || openRecord_[channel]) CloseTransaction(channel);
  };
  if (twoDualRoleDevices_) {
    m.StepHnp(event, code, start, duration, item, (!event && code == 5) ? frameNumber_ : -1);
    if (m.hnpFlags & 1) {
      // The A-device handed the host role to the B-device.
      closeOpen();
      std::vector<std::int32_t> children{m.hnpEntries[1].item, m.hnpEntries[2].item};
      if (m.hnpFlags & 2) children.push_back(m.hnpEntries[3].item);
      children.push_back(m.hnpEntries[4].item);
      AddOtgTransaction(channel, children, kHostNegotiation, 0, m.CheckHnp(m.hnpFlags));
      if (usb_) usb_->SetOtgNotice(1, 1);
      m.srpState = COtgStateMachine::kSrpIdle;
      m.hnpFlags = 0;
      m.srpFlags = 0;
    } else if (m.hnpFlags & 4) {
      // The B-device handed the host role back.
      closeOpen();
      std::vector<std::int32_t> children{m.hnpEntries[6].item};
      if (m.hnpFlags & 8) {
        children.push_back(m.hnpEntries[7].item);
        if (m.hnpFlags & 32) children.push_back(m.hnpEntries[8].item);
      }
      AddOtgTransaction(channel, children, kHostNegotiation, 1, m.CheckHnp(m.hnpFlags));
      m.ResetHnp();
      m.hnpFlags = 0;
    }
  }

  m.StepSrp(event, code, start, duration, item);
  if (m.srpFlags & 1) {
    // A session request completed.
    closeOpen();
    std::vector<std::int32_t> children{m.srpEntries[1].item, m.srpEntries[2].item};
    if (!(m.srpFlags & 8)) children.push_back(m.srpEntries[3].item);
    if (m.srpFlags & 2) children.push_back(m.srpEntries[4].item);
    children.push_back(m.srpEntries[5].item);
    for (int h = 0; h < m.historyCount; ++h) children.push_back(m.history[static_cast<std::size_t>(h)].item);
    AddOtgTransaction(channel, children, kSessionRequest, 0, m.CheckSrp(m.srpFlags));
    if (usb_) usb_->SetOtgNotice(2, 1);
    m.ResetSrp();
    m.ResetHnp();
    m.hnpState = COtgStateMachine::kHnpIdle;
    m.srpFlags = 0;
    m.hnpFlags = 0;
  }

  hostRole_[channel & 1] = m.hostRole;
  if (usb_) {
    if (m.hostRole == 0 && !hostANoticed_) {
      hostANoticed_ = true;
      usb_->SetOtgNotice(3, 1);
    } else if (m.hostRole == 1 && !hostBNoticed_) {
      hostBNoticed_ = true;
      usb_->SetOtgNotice(4, 1);
    }
    usb_->SetItemMark(item, static_cast<std::uint8_t>(m.hostRole));
  }
}

void CUsbTransactionDecoder::AddOtgTransaction(int channel, std::vector<std::int32_t> children, int kind, int hostBit,
                                               const COtgStateMachine::CheckResult& check) {
  // The limits the sequence was checked against, for the views that show
  // a violated one.
  if (usb_) usb_->SetOtgTimingParameters(otg_[channel & 1].parameters.data(), COtgStateMachine::kParameterCount);
  children.erase(std::remove_if(children.begin(), children.end(), [](std::int32_t i) { return i < 0; }),
                 children.end());
  std::sort(children.begin(), children.end());
  children.erase(std::unique(children.begin(), children.end()), children.end());
  if (children.empty()) return;
  // The record the check measured, counted from the sequence's first record.
  const std::int32_t measured = children[0] + check.distance;
  // A bus condition can end the sequences of both machines; it stays in the
  // transaction made first, as an item has one parent.
  children.erase(std::remove_if(children.begin(), children.end(),
                                [this](std::int32_t i) {
                                  return store_->HasParent(MakeItemId(0, static_cast<std::uint32_t>(i)));
                                }),
                 children.end());
  if (children.empty()) return;
  const std::int32_t index = NewTransaction(channel, children[0], false);
  if (index < 0) return;
  std::uint8_t* r = openRecord_[channel];
  // The record is complete: it is never an open transaction.
  openRecord_[channel] = nullptr;
  r[1] = static_cast<std::uint8_t>((hostBit << 7) | ((channel & 1) << 6) | (1 << 4));
  CUsbTransactionRecord{r}.SetWord45(static_cast<std::uint16_t>(kind << 5));
  if (check.code > 0) {
    r[0] = static_cast<std::uint8_t>(check.code & 0x7F);
    r[3] = static_cast<std::uint8_t>(0x08 | (std::clamp<std::int32_t>(measured - children[0], 0, 15) << 4));
    if (errors_) errors_->AddBadOtgSignal(MakeItemId(0, static_cast<std::uint32_t>(measured)));
  }
  for (std::size_t k = 1; k < children.size(); ++k) {
    store_->AttachChildren(kLevel, static_cast<std::uint32_t>(index), MakeItemId(0, static_cast<std::uint32_t>(children[k])),
                           MakeItemId(0, static_cast<std::uint32_t>(children[k - 1])));
  }
}
