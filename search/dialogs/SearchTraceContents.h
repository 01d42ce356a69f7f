// What an open trace holds that the criteria pages offer: the PIDs and bus
// conditions present, the error types met on the first channel, the data
// and transfer lengths, the devices and the hub ports of split
// transactions, and the On-The-Go queries. Gathered once when a criteria
// dialog opens; a dialog without a trace has none.
#pragma once

#include <cstdint>
#include <vector>

class CAnalyzerDoc;

struct SearchTraceContents {
  std::uint32_t pidMask = 0;        // bit per stored PID code
  std::uint32_t busConditions = 0;  // bus-condition bits present
  std::uint32_t errorTypes = 0;     // error bits with entries on the first channel
  std::vector<std::int32_t> dataLengths;
  std::vector<std::int32_t> transferLengths;
  std::vector<std::uint32_t> devices;   // bits 0-7 address, 8-12 endpoint, 13-15 direction, 22 host B
  std::vector<std::uint32_t> hubPorts;  // bits 0-7 hub address, 8-15 port
  bool otgRecording = false;
  bool otgTrace = false;  // the devices tell the two hosts apart
  bool otgFlag1 = false;  // HNP seen
  bool otgFlag2 = false;  // SRP seen
};

// The contents of a USB trace document; false when the document has no
// USB layer or error index (then contents stays empty).
bool GetSearchTraceContents(CAnalyzerDoc* document, SearchTraceContents& contents);
