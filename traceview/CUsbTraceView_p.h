// The USB trace document as the USB rows and cells read it: an adapter of
// CUsbRowDocument over a trace or generator document with a USB layer
// (CUsbTraceData). The USB trace view owns one for its document.
// User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "traceview/CUsbRowDocument.h"

// Forward declarations are enough here because the adapter just stores and returns references to
// these two classes. A source file that calls into them has to include their headers.
class CAnalyzerDoc;
class CUsbTraceData;

// Neither object is owned, so the document and its USB layer must both outlive the adapter.
class UsbTraceRowDocument : public CUsbRowDocument {
 public:
  // The two arguments have to belong together: pass the USB layer of this same document. Both are
  // bound once, without any lookup or copy.
  UsbTraceRowDocument(CAnalyzerDoc& document, CUsbTraceData& usb) : document_(document), usb_(usb) {}

  // The const here covers the adapter's references, not the objects behind them, so code holding a
  // const adapter can still change the document and its USB data.
  CAnalyzerDoc& Document() const { return document_; }
  CUsbTraceData& Usb() const { return usb_; }

  // CTraceRowDocument
  CTraPool* GetTraPool() override;
  bool HasMarker(LevelItemId item) override;
  std::string GetMarkerText(LevelItemId item) override;
  int GetMarkerCount() override;
  std::int32_t GetTriggerPacket() override;
  std::uint32_t GetRecordedChannelMask() override;
  bool IsRecordedWithDataTruncation() override;

  // CUsbRowDocument
  CTraceRecordSource* GetRecordSource() override;
  int GetRecordingBuild() override;
  std::int64_t GetRecordingStartDate() override;
  bool IsTwoChannelAnalyzer() override;
  int GetChannelConfigCount() override;
  int GetIdleDivisor() override;
  bool IsRangeOnOneChannel(LevelItemId from, LevelItemId to) override;
  std::uint8_t GetPacketClass(std::int32_t packetIndex) override;
  bool HasErrorIndex() override;
  std::uint32_t GetPacketErrorTypes(LevelItemId packet) override;
  bool AreTransactionsDecoded() override;
  bool IsOtgDecoding() override;
  int GetOtgHostCode(LevelItemId item) override;
  std::string GetDualRoleDeviceName(int index) override;
  double GetOtgTimingParameter(int index) override;
  std::int32_t ReadItemData(LevelItemId item, std::uint8_t* buffer, std::int32_t maximum) override;
  bool IsDeviceTableEmpty() override;
  bool HasTrafficFromAddress(int channel, int hostRole, int wireAddress, bool isIn) override;
  int GetEndpointType(int channel, int hostRole, int wireAddress, int wireEndpoint, bool isIn) override;
  bool IsGeneratorDocument() override;
  int GetGeneratorFileSpeed() override;
  int GetScriptLine(LevelItemId item) override;
  bool GetScriptLocation(LevelItemId item, std::string& file, long& line) override;
  bool HasSeveralScriptFiles() override;

 private:  // state
  // Reference members leave the class without assignment, so an existing adapter can't be turned
  // to another document; that takes a new adapter.
  CAnalyzerDoc& document_;
  CUsbTraceData& usb_;
};
