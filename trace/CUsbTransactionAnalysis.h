// The analysis pass over the finished transactions ("Analyzing
// Transactions..."): follows the data-toggle sequence of every endpoint,
// with the stages of control transfers and the standard requests that reset
// toggles, and turns the response-timing results of the grouping pass into
// reports of missing or late responses. Findings go into the transaction
// records (packet error codes 5 and 6) and into the error index ("Bad Data
// Toggle", "Bad Turnaround/Timeout").
// Lives inside one decoder run on the document's job thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "trace/CUsbTraceData.h"
#include "trace/UsbDecoderSettings.h"

class CTraPool;
class CTraceDocumentAccess;
class CUsbDecoderErrorIndex;
class CUsbEndpointClassifier;
struct UsbResponseTiming;
struct UsbSetupBytes;

class CUsbTransactionAnalysis {
 public:  // the document's job thread
  // The data-toggle state of one endpoint direction (control endpoints:
  // both directions).
  struct ToggleTracker {
    int hostRole = 0;
    int channel = 0;
    int address = 0;    // wire bit order
    int endpoint = 0;   // wire bit order
    bool in = false;    // ignored in the match of a control tracker
    int lastPid = 0;    // 1 DATA0, 2 DATA1, 3 DATA2, 4 MDATA, 0 none
    int advance = 1;    // 1: the next data packet must toggle; 0: repeat
    int mode = 7;       // 0 control stages, 1 expect DATA0, 2 or 3 alternate
    bool highSpeed = false;
    bool control = false;
    int stage = 1;      // control stage 1..6
    bool deviceToHost = false;
    std::int32_t createdAt = -1;
  };

  // What the grouping pass leaves for the analysis.
  struct Inputs {
    CTraceDocumentAccess* document = nullptr;
    CTraPool* store = nullptr;
    const UsbDecodingTableBlock* table = nullptr;
    CUsbEndpointClassifier* endpoints = nullptr;   // endpoint and missing-response lists
    CUsbDecoderErrorIndex* errors = nullptr;
    UsbDecoderSettings settings;
    bool twoChannels = false;
    const std::vector<std::int32_t>* resetPoints = nullptr;
    const std::vector<UsbResponseTiming>* lateResponses = nullptr;
    std::array<UsbResponseTiming*, 2> timing{};    // per channel, still armed or not
    std::int32_t lastRecordProcessed = -1;
    // The setup bytes of the requests that reset toggles, by transaction.
    const std::vector<UsbSetupBytes>* toggleRequests = nullptr;
  };

  CUsbTransactionAnalysis();
  ~CUsbTransactionAnalysis();

  void Begin(const Inputs& inputs);
  // One transaction of level 1, in ascending order.
  void Analyze(std::int32_t transaction);
  // Enters the missing and late responses in the error index.
  void Finish();

  const std::vector<ToggleTracker>& GetTrackers() const { return trackers_; }

 private:
  ToggleTracker* FindTracker(int hostRole, int channel, int address, int endpoint, bool in);
  ToggleTracker& CreateTracker(std::int32_t transaction, std::uint8_t* record);
  void SetupCheck(ToggleTracker& tracker, std::int32_t transaction, std::uint8_t* record);
  bool PidClassCheck(const ToggleTracker& tracker, const std::uint8_t* record, int pid) const;
  bool ControlStageCheck(ToggleTracker& tracker, const std::uint8_t* record, int pid);
  void ReportBadToggle(std::int32_t transaction, std::uint8_t* record);
  void ReportResponse(std::int32_t transaction, std::uint8_t* record);
  void Examine(const UsbResponseTiming& entry, bool late, std::uint8_t* record);
  bool DeviceAnswered(const std::uint8_t* record) const;
  int ReadSetupBytes(std::int32_t transaction, std::uint8_t* out);
  static void Reset(ToggleTracker& t) {
    t.lastPid = 0;
    t.advance = 1;
  }

 private:  // state
  Inputs in_;
  std::vector<ToggleTracker> trackers_;   // newest last; searched from the newest
  std::vector<UsbResponseTiming> late_;   // the late-response list in transaction order
  std::size_t lateCursor_ = 0;
  std::size_t nextResetPoint_ = 0;
  std::size_t requestCursor_ = 0;
};
