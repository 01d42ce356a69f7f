// The recording options of USB units. A minimal stand-in until the device
// subsystem exists: default options with the product type they were made
// for. Any thread (one owner at a time).
#pragma once

class CCoreRecOptions {
 public:
  virtual ~CCoreRecOptions() = default;
  int productType = 2;
  bool truncateData = false;
  // Bytes kept of each data packet while truncateData is on.
  int truncationLength = 16;
  // Data-toggle errors are not reported.
  bool noDataToggleReports = false;
  // On-The-Go: the devices are set up for On-The-Go operation (decoding),
  // the protocol between two dual-role devices is analysed, and the
  // B-device is host when the trace starts.
  bool otgDecoding = false;
  bool otgProtocolAnalysis = false;
  bool startAsBHost = false;
};

class CUsbRecOptions : public CCoreRecOptions {
 public:
  CUsbRecOptions() = default;
  // Applies the defaults that depend on the product type.
  void SetProductType(int type) { productType = type; }
};
