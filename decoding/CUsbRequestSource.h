// The request and data source of a USB trace document: the setup bytes of
// a request, its data stage and the data of an endpoint transfer, by packet
// number, in bus bit order. Reads levels that are complete (it waits for
// them like the document's request reader). User-interface thread, or the
// tool's own.
#pragma once

#include "decoding/CClassDecodingManager.h"

class CTraPool;
class CUsbTraceData;

class CUsbRequestSource : public CRequestDataSource {
 public:
  // store: the document's level store (for the device of a packet).
  CUsbRequestSource(CTraPool* store, CUsbTraceData& usb) : store_(store), usb_(usb) {}
  bool GetSetup(std::int64_t packet, std::uint8_t setup[8]) override;
  bool GetDataStage(std::int64_t packet, bool in, int wanted, std::uint8_t* buffer, int capacity,
                    int& received) override;
  int GetEndpointData(std::int64_t packet, int maxPacket, int maxTransfer, std::uint8_t* buffer,
                      int capacity) override;
  bool GetDevice(std::int64_t packet, std::uint8_t& channel, std::uint8_t& address) override;

 private:
  CTraPool* store_;
  CUsbTraceData& usb_;
};
