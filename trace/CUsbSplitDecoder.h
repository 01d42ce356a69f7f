// The split-transaction decoder (level 2 of a USB trace): pairs the start
// and complete splits of level 1 (and, in two-channel traces, the full- or
// low-speed transactions of the same endpoint seen downstream of the hub)
// into split transactions. Each split transaction is one level-2 item whose
// children are those transactions, with a 10-byte record that summarises
// its outcome; finished split transactions of bulk, interrupt and
// isochronous endpoints get transfer boundary marks. Runs once on the
// document's job thread.
#pragma once

#include <cstdint>
#include <vector>

#include "trace/CLevelDecoderJob.h"

class CUsbSplitDecoder : public CLevelDecoderJob {
 public:  // the document's job thread
  CUsbSplitDecoder(CTraceDocumentAccess* document, CTraPool* store, LargeBlock* recordMemory);
  ~CUsbSplitDecoder() override;

  void Run() override;

  // Handshake classes of a transaction record (tested in this order: ACK,
  // NAK, NYET, ERR, STALL) and PID classes of its data.
  enum HandshakeClass { kHsNone = -1, kHsNak = 0, kHsAck = 1, kHsNyet = 2, kHsStall = 3, kHsErr = 4 };
  enum PidClass { kPidNone = 0, kPidData0 = 1, kPidData1 = 2, kPidData2 = 3, kPidMData = 4 };
  static int GetHandshakeClass(const std::uint8_t* record);
  static int GetPidClass(const std::uint8_t* record);

  // Result of a split transaction.
  enum Result { kComplete = 0, kOpen = 1, kNoResponse = 2, kStallOrErr = 3 };

 private:
  // The progress of one split transaction.
  struct SplitState {
    std::int32_t item = -1;               // level-2 item
    std::uint8_t* record = nullptr;       // its split-transaction record
    int result = kOpen;
    int etBits = 7;                       // endpoint-type bits of the SPLIT token, wire order
    int type = 0;                         // endpoint type, true value
    bool lastWasComplete = false;
    int isoOutPosition = 0;               // 1 begin, 2 middle, 3 end, 4 all
    int lastHandshake = kHsNone;
    bool toggleError = false;             // a complete split's data had a toggle error
    bool isoErr = false;                  // an isochronous IN split ended by ERR
    bool threeNyets = false;
    int lastPid = kPidNone;
    bool startAcked = false;
    int misses = 0;                       // transactions without handshake
    int nyets = 0;
    int mdatas = 0;
    int frame = 0;
    int microframe = 0;
  };
  // A split transaction waiting for its complete splits; keyed by the
  // address, endpoint, IN and SETUP bits of its transaction records.
  struct PendingSplit {
    int address = 0;            // wire bit order
    int endpoint = 0;           // wire bit order
    bool in = false;
    bool setup = false;
    std::int32_t lastChild = -1;  // last level-1 item attached
    SplitState state;
  };
  // A run of split transactions of one endpoint direction (transfer marks).
  struct Tracker {
    int hostRole = 0;
    int address = 0;
    int endpoint = 0;
    bool in = false;
    std::uint8_t* last = nullptr;  // last split-transaction record of the run
    int frame = 0;
    int learnedMax = -1;           // bulk: the learned maximum packet size, -1 none yet
  };

  void Step(std::int32_t index);
  PendingSplit* FindPending(const std::uint8_t* record);
  void RemovePending(PendingSplit* split);
  void StartSplit(std::int32_t index, std::uint8_t* record);
  void Attach(PendingSplit& split, std::int32_t index);
  static void MarkResult(SplitState& state);
  // Whether transaction t continues the split (and what it does to it).
  bool Continues(SplitState& s, const std::uint8_t* t);
  bool ContinuesControlOrBulk(SplitState& s, const std::uint8_t* t, bool in, bool complete, int hs);
  bool ContinuesInterrupt(SplitState& s, const std::uint8_t* t, bool in, bool complete, int hs);
  bool ContinuesIsochronous(SplitState& s, const std::uint8_t* t, bool in, bool complete, int hs);
  // A complete split of a control, bulk or interrupt endpoint that got no
  // handshake (an IN split's data, with mdataContinues: MDATA adds data
  // and keeps the split open).
  static bool CompleteSplitWithoutHandshake(SplitState& s, const std::uint8_t* t, bool in, bool mdataContinues);
  static bool MissingHandshake(SplitState& s, bool continueAnyway);
  static void CountNyet(SplitState& s);
  static void AddData(SplitState& s, const std::uint8_t* t);
  // Transfer boundary marks of a finished split transaction.
  void Finish(SplitState& s);
  Tracker* FindTracker(std::vector<Tracker>& list, const std::uint8_t* record);

 private:  // state
  std::vector<PendingSplit> pending_;   // newest last
  std::vector<Tracker> isoTrackers_;
  std::vector<Tracker> bulkTrackers_;
  std::uint32_t plannedItems_ = 0;
  bool levelFull_ = false;
};
