// The USB criteria pages of the Find dialog's event groups: packet
// identifiers, addresses and endpoints, hubs and ports of splits, data
// lengths, bus conditions, frames, errors, handshakes and On-The-Go
// protocol events. Each fills itself from what the trace holds, preselects
// what the search options ask for, tells its owner whether anything is
// selected, and on OK adds one searchable thing to the options. Most take
// the level (0 packets, 1 transactions, 2 split transactions, 3 transfers)
// and build a packet-level thing at level 0 and a transaction-level thing
// above it. User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "search/dialogs/CSearchCriteriaDlg.h"

class CSearchableThing;

// The packet or transaction thing with the criterion id that a page at
// this level reads its preselection from (null when none).
CSearchableThing* FindLevelThing(CSearchOptions* options, int level, std::int32_t id);

class CUsbPidSearchDlg : public CSearchEventListDlg {
  Q_OBJECT

 public:
  struct PidEntry {
    std::uint8_t code;  // stored code
    int cellKind;       // the kind whose name is shown
    std::uint8_t pid;   // PID value
  };
  static const PidEntry kPids[17];
  explicit CUsbPidSearchDlg(QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void ApplyToOptions() override;
};

class CUsbAddrEndpSearchDlg : public CSearchEventListDlg {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kHeader = 15320;
  explicit CUsbAddrEndpSearchDlg(int level, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void ApplyToOptions() override;
  void Refresh() override;
  // Number of selected entries (at most 1000 counted) and the device
  // values of the first two.
  int GetSelectedItems() const;
  std::uint32_t GetFirstSelection() const;
  std::uint32_t GetSecondSelection() const;

 protected:
  void Fill();
  void Preselect();
  void SelectDevice(std::uint32_t device);
  int level_;
};

class CUsbSplitSearchDlg : public CSearchEventListDlg {
  Q_OBJECT

 public:
  explicit CUsbSplitSearchDlg(int level, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void ApplyToOptions() override;
  void Refresh() override;

 private:
  void Fill();
  void Preselect();
  int level_;
};

class CUsbTraDatalenSearchDlg : public CSearchEventListDlg {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kHeader = 15376;
  explicit CUsbTraDatalenSearchDlg(int level, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void ApplyToOptions() override;

 private:
  int level_;
};

class CUsbHandshakeSearchDlg : public CSearchEventListDlg {
  Q_OBJECT

 public:
  explicit CUsbHandshakeSearchDlg(int level, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void ApplyToOptions() override;

 private:
  int level_;
};

class CUsbOTGProtocolSearchDlg : public CSearchEventListDlg {
  Q_OBJECT

 public:
  explicit CUsbOTGProtocolSearchDlg(QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void ApplyToOptions() override;
};

// A page of check boxes, each standing for one bit.
class CUsbCheckBoxSearchDlg : public CSearchCriteriaDlg {
  Q_OBJECT

 public:
  struct Box {
    std::uint32_t id;
    const char* text;
    std::uint32_t bit;
  };
  bool OnInitDialog() override;
  bool HasSelection() override;
  void ClearSelection() override;
  // The OR of the checked boxes' bits.
  std::uint32_t CheckedBits() const;

 protected:
  CUsbCheckBoxSearchDlg(std::uint32_t templateId, const char* caption, const Box* boxes, int count, QWidget* parent);
  // Bits the trace offers (the other boxes are disabled) and the bits the
  // stored criterion asks for.
  virtual std::uint32_t AvailableBits() = 0;
  virtual std::uint32_t StoredBits() = 0;
  const Box* boxes_;
  int count_;
};

class CUsbBusCondSearchDlg : public CUsbCheckBoxSearchDlg {
  Q_OBJECT

 public:
  static const Box kBoxes[13];
  explicit CUsbBusCondSearchDlg(QWidget* parent = nullptr);
  void ApplyToOptions() override;

 protected:
  std::uint32_t AvailableBits() override;
  std::uint32_t StoredBits() override;
};

class CUsbErrorSearchDlg : public CUsbCheckBoxSearchDlg {
  Q_OBJECT

 public:
  static const Box kBoxes[15];
  explicit CUsbErrorSearchDlg(QWidget* parent = nullptr);
  void ApplyToOptions() override;

 protected:
  std::uint32_t AvailableBits() override;
  std::uint32_t StoredBits() override;
};

// Start-of-frame packets by frame number, or of empty or non-empty frames.
class CUsbFramesSearchDlg : public CSearchCriteriaDlg {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kNumber = 15163, kEmpty = 15164, kNonEmpty = 15165, kEdit = 15145;
  static constexpr char kRangeMessage[] = "Please enter a frame number from 0 to 2047.";
  explicit CUsbFramesSearchDlg(QWidget* parent = nullptr);
  bool OnInitDialog() override;
  bool HasSelection() override;
  void ClearSelection() override;
  bool CheckInput() override;
  void ApplyToOptions() override;

 private:
  void OnChange();
  bool changing_ = false;
};
