// The endpoint data comparison of the USB trace view: pairs every data
// transaction at one endpoint of a device with the next data transaction
// at a second endpoint of the same device in the other direction, compares
// their data, and words the summary, the report and the mismatch details.
// Model code: the caller asks the user and writes the results file. Any
// thread; the source is read from the calling thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CTraPool;
class CUsbTraceData;
class ProgressReporter;

// What the comparison reads of a trace: its transactions (level 1).
class EndpointCompareSource {
 public:
  virtual ~EndpointCompareSource() = default;
  virtual std::int64_t TransactionCount() = 0;
  // The record of transaction t; null when there is none.
  virtual const std::uint8_t* TransactionRecord(std::int64_t t) = 0;
  // The number of the transaction's first packet (-1 when unknown).
  virtual std::int64_t FirstPacket(std::int64_t t) = 0;
  // Reads up to count data bytes of transaction t.
  virtual void ReadData(std::int64_t t, std::uint8_t* buffer, int count) = 0;
};

// The source over a trace's record store and its USB data read.
class TraceEndpointCompareSource : public EndpointCompareSource {
 public:
  TraceEndpointCompareSource(const CTraPool& store, CUsbTraceData& usb) : store_(store), usb_(usb) {}
  std::int64_t TransactionCount() override;
  const std::uint8_t* TransactionRecord(std::int64_t t) override;
  std::int64_t FirstPacket(std::int64_t t) override;
  void ReadData(std::int64_t t, std::uint8_t* buffer, int count) override;

 private:
  const CTraPool& store_;
  CUsbTraceData& usb_;
};

struct EndpointCompareRequest {
  int address = 0;      // plain device address
  int outEndpoint = 0;  // plain endpoint numbers
  int inEndpoint = 0;
  int order = 0;        // 0 OUT data vs. IN (device echo), 1 IN data vs. OUT (host echo)
  bool save = false;    // collect the mismatch details for the results file
};

struct EndpointCompareResult {
  int firstSeen = 0;   // transactions of the first direction
  int secondSeen = 0;  // transactions of the second direction
  int matches = 0;
  int mismatches = 0;
  std::string summary;
  bool exclamation = false;  // the summary's icon
  std::string report;        // the report text (with the summary)
  std::string details;       // the mismatch texts, when saving
  bool cancelled = false;    // stopped in the progress window: nothing else holds
};

// The request from the two packed endpoint items of the comparison dialog
// (bits 0-7 address, 8-11 endpoint number, 13-15 kind: 2 OUT, 3 IN).
EndpointCompareRequest MakeEndpointCompareRequest(std::uint32_t first, std::uint32_t second, int order, bool save);

// The caption of the comparison's progress window.
extern const char kEndpointCompareProgressCaption[];

// Runs the comparison. Each mismatch text goes to `mismatch` while it
// answers true (the user still wants to see them); counting goes on either
// way. With a progress reporter the transactions are counted off in a
// progress window whose Cancel ends the comparison (result.cancelled).
EndpointCompareResult CompareEndpointData(EndpointCompareSource& source, const EndpointCompareRequest& request,
                                          const std::function<bool(const std::string&)>& mismatch,
                                          ProgressReporter* progress = nullptr);

// The results file's name for a trace name (the trace file's path, or the
// name its header stores): less its last four characters when it is longer
// than five, only its last path component, and "_EndpointCompare.txt".
std::string EndpointCompareFileName(const std::string& traceName);
// The text of the results file.
std::string EndpointCompareFileText(const std::string& traceName, const EndpointCompareResult& result);
// Writes the results file into the folder (replacing an older one at once);
// the path written. Throws the layer's file exception.
std::string WriteEndpointCompareFile(const std::string& folder, const std::string& traceName,
                                     const EndpointCompareResult& result);
