// The recording options of USB units. A minimal stand-in until the device
// subsystem exists: default options with the product type they were made
// for. Any thread (one owner at a time).
#pragma once

class CCoreRecOptions {
 public:
  virtual ~CCoreRecOptions() = default;
  int productType = 2;
  bool truncateData = false;
};

class CUsbRecOptions : public CCoreRecOptions {
 public:
  CUsbRecOptions() = default;
  // Applies the defaults that depend on the product type.
  void SetProductType(int type) { productType = type; }
};
