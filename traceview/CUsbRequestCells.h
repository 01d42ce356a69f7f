// The fields of a control request (the eight setup bytes) and of a
// transfer: direction, type, recipient, bRequest, wValue, wIndex, wLength
// and decoded descriptors, the control and transfer-type cells with their
// decoding menus, free decoded fields, the byte count, the isochronous
// packet lengths and the not-completed note. User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "traceview/CUsbCell.h"

struct CUsbRequestDefinition;

// A request field: its menu carries the request decoding entries.
class CUsbRequestCell : public CUsbCell {
 public:
  CUsbRequestCell(CTraceLine* row, int kind) : CUsbCell(row, kind) {}
  void BuildContextMenu(QMenu& menu) override;
};

class CUsbRequestDirectionCell : public CUsbRequestCell {
 public:
  CUsbRequestDirectionCell(CTraceLine* row, int deviceToHost);
};

class CUsbRequestTypeCell : public CUsbRequestCell {
 public:
  CUsbRequestTypeCell(CTraceLine* row, int type);
};

class CUsbRequestRecipientCell : public CUsbRequestCell {
 public:
  CUsbRequestRecipientCell(CTraceLine* row, int recipient);
};

class CUsbBRequestCell : public CUsbRequestCell {
 public:
  CUsbBRequestCell(CTraceLine* row, int bRequest, const CUsbRequestDefinition* definition);
  // Ready texts of a request a script decoded.
  CUsbBRequestCell(CTraceLine* row, const std::string& value, const std::string& description);
};

class CUsbWValueCell : public CUsbRequestCell {
 public:
  // setup: the 8 setup bytes in USB order.
  CUsbWValueCell(CTraceLine* row, const std::uint8_t* setup, const CUsbRequestDefinition* definition);
  CUsbWValueCell(CTraceLine* row, const std::string& value, const std::string& description);
};

class CUsbWIndexCell : public CUsbRequestCell {
 public:
  CUsbWIndexCell(CTraceLine* row, const std::uint8_t* setup, const CUsbRequestDefinition* definition);
  CUsbWIndexCell(CTraceLine* row, const std::string& value, const std::string& description);
};

class CUsbWLengthCell : public CUsbRequestCell {
 public:
  CUsbWLengthCell(CTraceLine* row, int wLength);
  CUsbWLengthCell(CTraceLine* row, const std::string& value, const std::string& description);
};

class CUsbDescriptorsCell : public CUsbRequestCell {
 public:
  CUsbDescriptorsCell(CTraceLine* row, int count, const std::string& value, const std::string& description);
  CUsbDescriptorsCell(CTraceLine* row, const std::string& value, const std::string& description);
};

// GET or SET of a control transfer.
class CUsbControlTransferCell : public CUsbCell {
 public:
  CUsbControlTransferCell(CTraceLine* row, int deviceToHost);
  void BuildContextMenu(QMenu& menu) override;
};

// IN or OUT of a transfer with its type; an uncertain bulk or interrupt
// type can be changed from its menu.
class CUsbTransferTypeCell : public CUsbCell {
 public:
  CUsbTransferTypeCell(CTraceLine* row, bool in, int type, const std::string& decoderName, bool typeCertain);
  void BuildContextMenu(QMenu& menu) override;

 private:
  bool in_;
  int type_;
  bool certain_;
};

// A field a decoder produced.
class CUsbTransferFieldCell : public CUsbCell {
 public:
  CUsbTransferFieldCell(CTraceLine* row, const std::string& caption, const std::string& value,
                        const std::string& description, COLORREF captionColor);
};

class CUsbBytesTransferredCell : public CUsbCell {
 public:
  CUsbBytesTransferredCell(CTraceLine* row, int count, int second);
  void BuildContextMenu(QMenu& menu) override;
  // The byte count, and the bytes that the data read delivers ahead of the
  // data (a control transfer's request).
  int GetByteCount() const { return count_; }
  int GetLeadingBytes() const { return second_; }

 private:
  int count_;
  int second_;
};

// The packet lengths of an isochronous transfer: one length and how often
// it was used, or the summary of all.
class CUsbIsochLengthsCell : public CUsbCell {
 public:
  CUsbIsochLengthsCell(CTraceLine* row, int length, int count);
  // The summary: packets ranging from the smallest to the largest length.
  static CUsbIsochLengthsCell* Summary(CTraceLine* row, int largest, int packets, int smallest);
  void BuildContextMenu(QMenu& menu) override;

 private:
  explicit CUsbIsochLengthsCell(CTraceLine* row);
};

class CUsbNotCompleteCell : public CUsbCell {
 public:
  CUsbNotCompleteCell(CTraceLine* row, const std::string& description);
};
