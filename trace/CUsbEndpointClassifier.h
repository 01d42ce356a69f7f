// Endpoint classification and transfer boundaries: while the transaction
// decoder closes transactions, this learns from the traffic (helped by the
// endpoint definitions and the endpoint types the user assigned) which
// endpoint is of which type and where one transfer ends and the next
// begins. It writes the endpoint type, the first/last-of-transfer marks and
// the isochronous position into each transaction record, keeps the decoding
// table up to date, enters packets longer than their endpoint may carry in
// the error index, and keeps the endpoint list (which endpoints answered)
// and the missing-response list that the analysis pass reads.
// Lives inside one decoder run on the document's job thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "trace/CUsbTraceData.h"

class CTraPool;
class CUsbDecoderErrorIndex;
struct UsbResponseTiming;

// A missing or late response found while decoding: the packet to enter
// under "Bad Turnaround/Timeout" and whether the response came late.
struct UsbMissingResponse {
  std::int32_t packet = -1;
  bool late = false;
};

// What the classifier needs to know of a transaction being closed.
struct UsbClosedTransaction {
  std::uint8_t* record = nullptr;
  std::int32_t transaction = -1;        // level-1 index
  std::int32_t dataPacket = -1;         // packet index of its data packet, -1 none
  std::int32_t lastRecordProcessed = -1;  // the record of its channel processed before the one that closes it
  int frameNumber = 0;                  // of the last Start-of-Frame packet
  int microframe = 0;
};

class CUsbEndpointClassifier {
 public:  // the document's job thread
  static constexpr int kTypeControl = 0;
  static constexpr int kTypeIsochronous = 1;
  static constexpr int kTypeBulk = 2;
  static constexpr int kTypeInterrupt = 3;
  static constexpr int kTypeUnknown = 7;
  static constexpr int kNoAssignedType = 15;

  // A tracker of an endpoint direction (isochronous run or bulk and
  // interrupt transfer in progress).
  struct Tracker {
    int channel = 0;
    int hostRole = 0;
    int address = 0;   // wire bit order
    int endpoint = 0;  // wire bit order
    bool in = false;
    int type = kTypeInterrupt;
    int count = 0;                    // transactions since the last Start-of-Frame
    std::uint8_t* last = nullptr;     // the last transaction record of the endpoint
    int learnedMax = -1;              // learned maximum packet size, -1 none yet
    bool highBandwidth = false;       // several isochronous packets a microframe
  };

  CUsbEndpointClassifier();
  ~CUsbEndpointClassifier();

  // Starts a run: empty lists, unlearned tables. store: the record store of
  // the level under construction (level 1); table: the decoding table that
  // the decoder hands to the document; errors may be null.
  void Begin(CTraPool* store, UsbDecodingTableBlock* table, CUsbDecoderErrorIndex* errors, bool generatorDocument);

  // The endpoint definitions of the decoding definitions: maximum packet
  // size (-1 none) and type and transfer-complete clue. Filled at the start
  // of a run; address and endpoint in wire bit order.
  void SetEndpointDefinition(int hostRole, int address, bool in, int endpoint, std::int32_t maxPacket, int type,
                             int clue);
  std::int32_t GetDefinedMaxPacket(int hostRole, int address, bool in, int endpoint) const;

  // The closing rules of a transaction: endpoint type, transfer boundaries,
  // maximum packet size. timing: the response timing of the transaction
  // while it is still armed (else null); it is marked isochronous when the
  // transaction was taken as isochronous.
  void OnTransactionClosed(const UsbClosedTransaction& closed, UsbResponseTiming* timing);
  // The per-frame checks of the trackers of a channel.
  void OnFrameStart(int channel);

  // The endpoint list: an endpoint seen by a token, and whether it has
  // answered at least once.
  void NoteAnswered(int channel, int hostRole, int address, int endpoint);
  bool HasAnswered(int channel, int hostRole, int address, int endpoint) const;

  // The sorted missing-response list (no two entries of the same packet).
  void AddMissingResponse(std::int32_t packet, bool late);
  const std::vector<UsbMissingResponse>& GetMissingResponses() const { return missing_; }

  // The type update rule; the new type of the direction.
  int UpdateEndpointType(int tableKey, bool in, int proposed);
  int GetEndpointType(int tableKey, bool in) const;
  // The type assigned by the user for a direction, kNoAssignedType none.
  int GetAssignedType(int tableKey, bool in) const;

  // The short-packet test: whether a data packet of this length ends the
  // transfer (learned maximum kept in the tracker).
  static bool EndsTransfer(int length, int declaredMax, Tracker& tracker, int speed, int type, int assignedType);

  const std::vector<Tracker>& GetBulkTrackers() const { return bulk_; }
  const std::vector<Tracker>& GetIsochronousTrackers() const { return iso_; }

 private:
  bool IsochronousRule(const UsbClosedTransaction& closed, int tableKey, bool in, UsbResponseTiming* timing);
  void BulkInterruptRule(const UsbClosedTransaction& closed, int tableKey, bool in, bool handshake);
  void ReclassifyAsBulk(std::uint8_t* lastRecord, int channel, int hostRole, int address, int endpoint, bool in);
  Tracker* Find(std::vector<Tracker>& list, int channel, int hostRole, int address, int endpoint, bool in);
  int ClassificationType(int tableKey, bool in) const { return classification_[(tableKey << 1) | (in ? 1 : 0)]; }
  void SetClassification(int tableKey, bool in, int type) {
    classification_[(tableKey << 1) | (in ? 1 : 0)] = static_cast<std::uint8_t>(type);
  }
  static int DefinitionKey(int hostRole, int address, bool in, int endpoint) {
    return ((((hostRole & 1) << 7 | (address & 0x7F)) << 1 | (in ? 1 : 0)) << 4) | (endpoint & 0x0F);
  }

 private:  // state
  CTraPool* store_ = nullptr;
  UsbDecodingTableBlock* table_ = nullptr;
  CUsbDecoderErrorIndex* errors_ = nullptr;
  bool generatorDocument_ = false;
  bool assignedPresent_ = false;
  std::array<std::uint8_t, 8192> assigned_{};            // high nibble IN, low nibble OUT
  std::vector<std::int32_t> maxPacket_;                  // by definition key
  std::vector<std::int32_t> typeClue_;                   // (type << 16) | clue, by definition key
  std::vector<std::uint8_t> classification_;             // by (table key, IN): 0 none, 2 bulk, 3 interrupt
  std::vector<std::uint16_t> fullSpeedFrame_;            // interrupt endpoints: frame of the last transaction
  std::vector<std::uint16_t> highSpeedFrame_;            // frame << 3 | microframe
  std::vector<std::uint8_t> answered_;                   // by table key: 1 seen, 2 answered
  std::vector<Tracker> iso_;
  std::vector<Tracker> bulk_;
  std::vector<UsbMissingResponse> missing_;
};
