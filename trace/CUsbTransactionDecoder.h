// The transaction decoder (level 1 of a USB trace): walks every packet
// record once in recording order and groups the packets of each channel into
// transactions (token, optional data, optional handshake, with the PRE and
// SPLIT tokens that belong to them). Each transaction becomes one level-1
// item whose children are its packets, with one transaction record. On the
// same walk it classifies every packet, counts Start-of-Frame packets, marks
// packet errors and late responses, and hands the results to the document.
// The endpoint classification, the data-toggle and missing-response analysis
// and the On-The-Go state machines hook in through the protected
// operations below. Runs once on the document's job thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "trace/CLevelDecoderJob.h"
#include "trace/COtgStateMachine.h"
#include "trace/CUsbTraceData.h"
#include "trace/LevelItemId.h"
#include "trace/UsbDecoderSettings.h"

class CTraceRecordSource;
class CUsbDecoderErrorIndex;
class CUsbEndpointClassifier;
class CUsbTransactionAnalysis;
class CUsbPacketEntity;

// The transaction being assembled on one channel.
struct CPendingTransaction {
  static constexpr int kIdle = 17;
  static constexpr int kNoChannel = 3;

  std::int32_t lastPacket = -1;    // item index of the last packet attached
  std::int32_t dataPacket = -1;    // item index of its data packet
  std::int32_t transaction = -1;   // item index on level 1
  int speed = 3;
  int kind = kIdle;                // PID code of the packet that last advanced it
  int channel = kNoChannel;
  bool ignoreSpeed = false;
  std::int32_t heldPre = -1;       // item index of a held PRE packet

  void Reset() {
    kind = kIdle;
    transaction = -1;
    speed = 3;
    channel = kNoChannel;
    ignoreSpeed = false;
    lastPacket = -1;
    dataPacket = -1;
    heldPre = -1;
  }
  bool IsIdle() const { return kind == kIdle; }
};

// The eight setup bytes of a SETUP transaction, as stored (wire bit order).
struct UsbSetupBytes {
  std::int32_t transaction = -1;
  std::uint8_t bytes[8] = {};
};

// Response timing of one channel, and an entry of the late-response list.
struct UsbResponseTiming {
  int hostRole = 0;
  int address = 0;       // wire bit order
  int endpoint = 0;      // wire bit order
  int channel = 0;
  bool in = false;
  std::int32_t transaction = -1;  // -1 when disarmed
  double endTime = 0;             // end of the last packet seen for it, ns
  std::int32_t lateNs = 0;        // how late the response was (clamped)
  std::int32_t lastPacket = -1;
  int splitState = 0;
  std::uint8_t flags = 0;         // bit 0 data seen; bit 1 isochronous endpoint
  bool unanswered = false;        // copied to the list when re-armed unanswered

  static constexpr std::uint8_t kDataSeen = 1;
  static constexpr std::uint8_t kIsochronous = 2;
};

class CUsbTransactionDecoder : public CLevelDecoderJob {
 public:  // the document's job thread
  static constexpr std::size_t kMaxLateResponses = 10000;

  CUsbTransactionDecoder(CTraceDocumentAccess* document, CTraPool* store, LargeBlock* recordMemory);
  ~CUsbTransactionDecoder() override;

  void Run() override;

  // What the run leaves for the analysis pass and for tests.
  std::int32_t GetFrameCount() const { return sofCount_; }
  const std::vector<UsbResponseTiming>& GetLateResponses() const { return lateResponses_; }
  const std::vector<std::int32_t>& GetResetPoints() const { return resetPoints_; }
  const UsbDecodingTableBlock& GetDecodingTable() const { return *decodingTable_; }
  // True when the level's planned size was reached and later packets stayed
  // outside transactions.
  bool WasLevelFull() const { return levelFull_; }
  // The endpoint classification of the run (types, trackers, the endpoint
  // and missing-response lists).
  const CUsbEndpointClassifier& GetEndpointClassifier() const { return *endpoints_; }
  const CUsbTransactionAnalysis& GetAnalysis() const { return *analysis_; }
  const COtgStateMachine& GetOtgMachine(int channel) const { return otg_[channel & 1]; }

 protected:  // hooks of the endpoint classification, analysis and OTG passes
  // Host role and OTG start state of each channel (default: A-device host).
  virtual void InitChannelRoles();
  // The endpoint tables from the decoding definitions.
  virtual void FillEndpointTables();
  // A transaction is closed: classification and maximum-packet-size check.
  virtual void OnTransactionClosed(int channel, std::uint8_t* record, const CPendingTransaction& pending);
  // A token or SPLIT armed the response timing: the endpoint enters the
  // endpoint list (not yet answering).
  virtual void OnEndpointArmed(const UsbResponseTiming& timing) {}
  // The endpoint of the armed transaction answered.
  virtual void OnEndpointAnswered(const UsbResponseTiming& timing);
  // Per-frame checks after a Start-of-Frame packet.
  virtual void OnFrameStart(int channel, int frameNumber, int microframe, std::int32_t item);
  // Every record while OTG decoding is set up.
  virtual void OnOtgRecord(CUsbPacketEntity& entity, std::int32_t item, int channel);
  // The "Analyzing Transactions..." pass: one call per transaction.
  virtual void AnalyzeTransaction(std::int32_t transaction);
  // After the analysis pass, before the results are handed over.
  virtual void OnAnalysisDone();

 protected:  // for the hooks
  std::uint8_t* GetOpenRecord(int channel) const { return openRecord_[channel & 1]; }
  UsbDecodingTableBlock& DecodingTable() { return *decodingTable_; }
  CUsbTraceData* UsbData() const { return usb_; }
  CUsbDecoderErrorIndex* ErrorIndex() const { return errors_; }
  int GetHostRole(int channel) const { return hostRole_[channel & 1]; }
  void SetHostRole(int channel, int role) { hostRole_[channel & 1] = role & 1; }
  UsbResponseTiming& Timing(int channel) { return timing_[channel & 1]; }
  int GetSlowClockMultiplier() const { return slowClock_; }
  int GetChannelSpeed(int channel) const { return channelSpeed_[channel & 3]; }
  const UsbDecoderSettings& Settings() const { return settings_; }
  CUsbEndpointClassifier& Endpoints() { return *endpoints_; }
  // The last record the grouping pass processed (-1 none yet).
  std::int32_t GetLastRecordProcessed() const { return lastRecord_; }

 private:
  void ResetRunState();
  // The packet's class, straight into the document's table where it gives
  // one.
  void ClassifyPacket(std::int32_t item, std::uint8_t packetClass) {
    if (classTable_ != nullptr) {
      if (item >= 0 && item < classCount_) classTable_[item] = packetClass;
    } else if (usb_) {
      usb_->SetPacketClass(item, packetClass);
    }
  }
  // wordBits: the packet's size-table word bits (channel, has-errors mark).
  void PacketStep(CUsbPacketEntity& entity, std::int32_t item, std::uint16_t wordBits);
  void EventStep(CUsbPacketEntity& entity, std::int32_t item, int channel, std::uint8_t& packetClass);
  void TokenStep(CUsbPacketEntity& entity, std::int32_t item, int code, int speed, int channel);
  void DataStep(CUsbPacketEntity& entity, std::int32_t item, int code, int speed, int channel);
  void HandshakeStep(CUsbPacketEntity& entity, std::int32_t item, int code, int speed, int channel);
  void PreStep(CUsbPacketEntity& entity, std::int32_t item, int speed, int channel);
  void SplitStep(CUsbPacketEntity& entity, std::int32_t item, int speed, int channel);
  void SofStep(CUsbPacketEntity& entity, std::int32_t item, int channel);
  bool Accepts(const CPendingTransaction& p, int code, int speed, int channel) const;
  void CloseTransaction(int channel);
  // A new transaction with its first child; -1 when the level is full.
  std::int32_t NewTransaction(int channel, std::int32_t firstChild, bool split);
  void Attach(CPendingTransaction& p, std::int32_t item);
  void AttachHeldPre(CPendingTransaction& p);
  int PacketErrorCode(std::int32_t item);
  bool LookUpError(int kind, std::int32_t item);
  void ResetPoint();
  // Response timing. A packet's start, and its end worked out only when a
  // rule keeps it (a handshake or a Start-of-Frame packet only measures the
  // gap before its start).
  struct PacketSpan {
    CUsbPacketEntity* entity = nullptr;
    double start = 0;
    double end = 0;
    bool hasEnd = false;
  };
  // Inline (defined in the decoder's source, its only user).
  [[gnu::always_inline]] inline PacketSpan SpanOf(CUsbPacketEntity& entity) const;
  double EndOf(PacketSpan& span) const;
  void Arm(int channel, std::int32_t transaction, const std::uint8_t* record, int code, std::int32_t item,
           PacketSpan& span);
  void TimingStep(int channel, int code, std::int32_t item, PacketSpan& span, int speed);
  bool Measure(UsbResponseTiming& t, std::int32_t item, double start, int speed);
  void AddLateResponse(const UsbResponseTiming& t);
  void PacketTimes(CUsbPacketEntity& entity, double& start, double& end);
  void AnalysisPass();
  void KeepToggleRequest(std::int32_t transaction, const std::uint8_t* setup);
  // A level-1 item for a completed On-The-Go sequence (kind 2046 host
  // negotiation, 2045 session request) with the records as its children.
  void AddOtgTransaction(int channel, std::vector<std::int32_t> children, int kind, int hostBit,
                         const COtgStateMachine::CheckResult& check);

 private:  // state
  CUsbTraceData* usb_ = nullptr;
  std::uint8_t* classTable_ = nullptr;   // the document's packet classes (GetPacketClassTable)
  std::int32_t classCount_ = 0;
  CUsbDecoderErrorIndex* errors_ = nullptr;
  std::array<CPendingTransaction, 2> pending_;
  std::array<std::uint8_t*, 2> openRecord_{};
  int currentChannel_ = 0;
  std::int32_t lastTransaction_ = -1;
  std::int32_t lastRecord_ = -1;
  // The last record processed on each channel: what came before the record
  // that closes a transaction of that channel.
  std::array<std::int32_t, 2> lastRecordOnChannel_{-1, -1};
  std::array<UsbResponseTiming, 2> timing_;
  std::array<int, 2> lastSplitKind_{};
  int frameNumber_ = 0;
  int microframe_ = 0;
  bool firstSofSeen_ = false;
  std::vector<std::uint8_t*> backFill_;   // split records made before the first SOF
  std::int32_t sofCount_ = 0;
  std::array<std::uint32_t, 5> errorCursor_{};
  std::array<const std::int32_t*, 5> errorList_{};
  std::array<std::uint32_t, 5> errorCount_{};
  std::array<int, 4> channelSpeed_{3, 3, 3, 3};
  int slowClock_ = 1;
  bool otgSetup_ = false;
  bool twoDualRoleDevices_ = false;
  std::array<int, 2> hostRole_{};
  std::unique_ptr<UsbDecodingTableBlock> decodingTable_;
  std::vector<UsbResponseTiming> lateResponses_;
  std::vector<std::int32_t> resetPoints_;
  bool levelFull_ = false;
  std::uint32_t plannedItems_ = 0;
  CTraceRecordSource* recordSource_ = nullptr;
  bool wordsHoldChannel_ = false;   // size-table words carry the channel (header version 2 and later)
  std::uint16_t wordBits_ = 0;      // size-table word bits of the packet under the step
  bool hsDurationCount_ = false;    // high-speed records carry a duration count
  UsbDecoderSettings settings_;
  std::unique_ptr<CUsbEndpointClassifier> endpoints_;
  std::unique_ptr<CUsbTransactionAnalysis> analysis_;
  // The setup bytes of the SETUP transactions whose requests reset data
  // toggles, in transaction order (read by the analysis pass).
  std::vector<UsbSetupBytes> toggleRequests_;
  std::array<COtgStateMachine, 2> otg_;
  bool hostANoticed_ = false;
  bool hostBNoticed_ = false;
};
