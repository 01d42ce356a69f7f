// The transfer decoder (level 3 of a USB trace): groups the transactions of
// level 1, with the split transactions of level 2 in place of their start
// and complete splits, into transfers: a control transfer from its SETUP to
// its status stage, and bulk, interrupt and isochronous transfers along the
// boundary marks that the transaction and split decoders set. Each transfer
// is one level-3 item with an 8-byte transfer record. A second pass enters
// every transfer length in the error index and links the data transfers of
// mass-storage devices to the command that announced them. Runs once on the
// document's job thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "trace/CLevelDecoderJob.h"
#include "trace/LevelItemId.h"

class CUsbTraceData;

class CUsbTransferDecoder : public CLevelDecoderJob {
 public:  // the document's job thread
  // Endpoint types in the coding of the decoding definitions.
  static constexpr int kDeclaredInterrupt = 1;
  static constexpr int kDeclaredBulk = 2;
  static constexpr int kDeclaredIsochronous = 3;

  CUsbTransferDecoder(CTraceDocumentAccess* document, CTraPool* store, LargeBlock* recordMemory);
  ~CUsbTransferDecoder() override;

  void Run() override;

  // The endpoint type the decoding definitions declare for an endpoint
  // (definition key: (((host role << 7 | address) << 1 | IN) << 4) |
  // endpoint, address and endpoint in wire bit order); -1 none. Set before
  // Run.
  void SetDeclaredEndpointType(int definitionKey, int type);
  static int DefinitionKey(int hostRole, int wireAddress, bool in, int wireEndpoint) {
    return ((((hostRole & 1) << 7 | (wireAddress & 0x7F)) << 1 | (in ? 1 : 0)) << 4) | (wireEndpoint & 0x0F);
  }
  // The command-byte position ("UsbDecExtraInfoBytePos") of the endpoint
  // decoding script that works at transfer level on an endpoint
  // (definition key as above); 0 none. Set before Run.
  void SetTransferScriptInfoPosition(int definitionKey, int position);
  // Answers the command-byte position of the request decoder associated
  // with a setup packet (setup bytes in their usual bit order) sent to a
  // device (host role, address in wire bit order); 0 none. Set before Run;
  // called on the job thread.
  using RequestInfoLookup = std::function<int(const std::uint8_t* setup, int hostRole, int wireAddress)>;
  void SetRequestInfoLookup(RequestInfoLookup lookup) { requestInfoLookup_ = std::move(lookup); }

 protected:  // what the analysis pass asks of the decoding definitions
  // The command-byte position ("UsbDecExtraInfoBytePos") of the endpoint
  // decoding script of the transfer's endpoint when that script works at
  // transfer level; 0 when there is none.
  virtual int GetTransferScriptInfoPosition(const std::uint8_t* transfer);
  // The command-byte position of the request decoder associated with a
  // setup packet (setup bytes in bus bit order) of the transfer's device;
  // 0 when there is none.
  virtual int GetRequestInfoPosition(const std::uint8_t* setup, const std::uint8_t* transfer);

 private:
  // A transfer still taking transactions.
  struct OpenTransfer {
    std::uint8_t* record = nullptr;
    std::uint32_t item = 0;          // level-3 index
    LevelItemId lastChild = kNoItem;
  };
  // The mass-storage state of one device (address, host role, channel).
  struct Slot {
    int pendingCode = 0;
    bool hasPending = false;
    bool requestLooked = false;      // the request decoder was looked up
    int requestPosition = 0;
  };

  void DecodingPass();
  void AnalysisPass();
  void Dispatch(std::uint8_t* t, LevelItemId item);
  void NewTransfer(std::uint8_t* t, LevelItemId item, bool control);
  void Append(std::uint8_t* t, LevelItemId item);
  static void Fill(std::uint8_t* record, const std::uint8_t* t, int type);
  static bool Accepts(std::uint8_t* record, const std::uint8_t* t);
  OpenTransfer* FindOpen(int hostRole, int address, int endpoint);
  void AnalyzeTransfer(std::uint32_t index);

 private:  // state
  CUsbTraceData* usb_ = nullptr;
  std::vector<std::int32_t> declaredTypes_;   // by definition key
  std::vector<std::int32_t> scriptInfoPositions_;  // by definition key
  RequestInfoLookup requestInfoLookup_;
  std::vector<OpenTransfer> open_;           // oldest first
  bool twoChannels_ = false;
  std::uint32_t plannedItems_ = 0;
  bool levelFull_ = false;
  std::array<Slot, 512> slots_{};
};
