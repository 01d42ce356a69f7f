#include "device/CUsbRecording.h"

#include "device/CAnalyzerDevice.h"
#include "device/CUsbAnalyzerBoard.h"
#include "device/CUsbRecOptions.h"
#include "device/UsbRecordingNames.h"

CUsbRecording::CUsbRecording(CCoreRecOptions& options, CAnalyzerDevice& device, int productType)
    : CRecording(options, device), productType_(productType) {
  recordSize_ = 8;
}

void CUsbRecording::PrepareDevice() {
  device_.SetRegister(0x101, 0x660C);
}

std::uint32_t CUsbRecording::ReadChannelMask() {
  CUsbAnalyzerBoard* board = device_.GetBoard();
  if (board == nullptr) return 1;
  board->InvalidateLinkStatus();
  std::uint8_t link[5] = {};
  board->GetLinkStatus(link);
  std::uint32_t mask = 0;
  if ((link[1] & 1) && productType_ != 3 && productType_ != 4) mask |= 1;
  if (link[2] & 1) mask |= 2;
  return mask;
}

int CUsbRecording::GetRecordChannel(const std::uint8_t* r) const {
  auto word = [this, r](int at) {
    const std::uint8_t* p = r + at;
    if (productType_ == 2) return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
  };
  const std::uint32_t first = word(0);
  if ((first >> 30) == 3) return static_cast<int>((word(4) >> 12) & 3);
  return static_cast<int>((first >> 20) & 3);
}

void CUsbRecording::CreateChannelTraces(const std::string& path) {
  const bool cardBus = productType_ == 3 || productType_ == 4;
  if (channelsRecorded_ == 1) {
    if (cardBus) {
      if (recorded_[1]) MakeTrace(1, path, 1);
    } else {
      MakeTrace(lastChannel_, path, lastChannel_);
    }
    return;
  }
  if (productType_ == 1) {
    MakeTrace(0, path, 0);
    MakeTrace(1, usbrec::SecondChannelName(path, productType_), 1);
  } else if (cardBus) {
    if (recorded_[1]) MakeTrace(0, path, 1);
  } else {
    for (int c = 0; c < 2; ++c)
      if (recorded_[c]) MakeTrace(c, usbrec::ChannelTraceName(path, c), c);
  }
}

void CUsbRecording::CloseDocumentsOnPath(const std::string& path) {
  CRecording::CloseDocumentsOnPath(path);
  CRecording::CloseDocumentsOnPath(usbrec::FirstChannelName(path, productType_));
  CRecording::CloseDocumentsOnPath(usbrec::SecondChannelName(path, productType_));
  CRecording::CloseDocumentsOnPath(usbrec::MergedName(path, productType_));
}
