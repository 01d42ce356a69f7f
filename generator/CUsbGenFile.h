// The USB generator document model: the generator language's lookups and
// special values, the skip filter, the file settings and endpoint
// configuration of a script, and the row builders that turn the script's
// statements into packet, bus-condition and control records (kept in an
// in-memory record store that the trace view's accessors read).
// User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "generator/CGenFile.h"
#include "trace/CTraceRecordSource.h"

namespace gen {

// The records of a loaded script, in row order.
class CGenRecordStore : public CTraceRecordSource {
 public:
  void Clear() { records_.clear(); }
  void Append(std::vector<std::uint8_t> record) { records_.push_back(std::move(record)); }
  std::uint32_t Count() const { return static_cast<std::uint32_t>(records_.size()); }
  const std::vector<std::uint8_t>& Record(std::uint32_t i) const { return records_[i]; }

  std::uint32_t GetRecordLength(LevelItemId item) override;
  std::uint16_t GetRecordWordBits(LevelItemId item) override;
  std::uint32_t ReadRecordBytes(LevelItemId item, std::uint8_t* buffer, std::uint32_t count) override;
  // A unit that keeps the high-speed EOP bytes of its packets.
  int GetHardwareFamily() override { return 3; }

 private:
  std::vector<std::vector<std::uint8_t>> records_;
};

// One endpoint segment of device emulation (1-8 used).
struct GenSegmentRecord {
  int configured = 0;
  int endpoint = -1;
  int direction = 1;  // 1 none, 2 OUT, 3 IN, 4 BOTH
  int reserved1 = 0;
  int reserved2 = -1;
  int loops = 0;
};

// A decoder association made from an endpoint declaration (12 bytes).
struct GenAssociation {
  std::array<std::uint8_t, 12> bytes{};
};

class CUsbGenRow;

class CUsbGenFile : public CGenFile {
 public:
  CUsbGenFile();
  ~CUsbGenFile() override;

  // The frame-aware (Cadenzor) flag is taken from the generation-mode
  // setting when a document is opened.
  void SetFrameAware(bool on) { frameAwareSetting_ = on; }

  // Language layer.
  std::optional<int> LookupKeyword(const std::string& key) override;
  std::optional<int> LookupValue(int token, const std::string& text) override;
  std::int32_t ParseSpecialValue(const GenValue& value) override;
  bool ProcessStatement(CGenRowBuilder*& pending, std::string key, GenValue value) override;
  bool ApplyGlobalStatement(int token, const GenValue& value) override;
  CGenRowBuilder* CreateRowBuilder(int token, const GenValue& value) override;
  bool CommitRow(CGenRowBuilder& row) override;
  bool OpenDespiteErrors() override { return true; }
  void ResetLoadState() override;
  virtual bool EndEndpointConfig();

  // Results of a load.
  CGenRecordStore& Records() { return store_; }
  const std::vector<std::pair<std::uint32_t, std::string>>& Markers() const { return markers_; }
  const std::vector<GenAssociation>& Associations() const { return associations_; }
  const GenSegmentRecord& Segment(int n) const { return segments_[n]; }
  std::uint16_t EndpointEntry(int address, int endpoint, int direction) const {
    return endpointTable_[(address * 16 + endpoint) * 2 + (direction == 3 ? 1 : 0)];
  }
  int Speed() const { return speed_; }
  int Mode() const { return mode_; }
  int FileMode() const { return fileMode_; }
  int FileType() const { return fileType_; }
  int FileVersion() const { return fileVersion_; }
  bool FrameAware() const { return frameAware_; }
  int DeviceAddress() const { return deviceAddress_; }
  int Channel() const { return channel_; }
  // True the first time in a load that a wrap names the undeclared segment
  // n, so that its warning is shown once and not at every repaint.
  bool TakeWrapWarning(int segment) {
    if (segment < 0 || segment > 8 || wrapWarned_[segment]) return false;
    wrapWarned_[segment] = true;
    return true;
  }

 private:
  friend class CUsbGenRow;
  struct ChannelState {
    double now = 0;         // ns
    double frameStart = 0;  // ns
    double gap = 0;         // ns
    int rowCounter = 0;
    int lastDevicePid = -1;
    int lastExpectedPid = -1;
  };
  void AddMarker(std::uint32_t item, const std::string& text);
  bool CheckFrameAwareForDevice(int value);
  bool FailConfig(const std::string& message);

  CGenRecordStore store_;
  std::vector<std::pair<std::uint32_t, std::string>> markers_;
  std::vector<GenAssociation> associations_;
  std::vector<std::unique_ptr<CUsbGenRow>> builders_;

  // File settings.
  int fileType_ = -1, fileVersion_ = -1, fileMode_ = 0, mode_ = 0, speed_ = -1;
  bool frameAwareSetting_ = false;
  bool frameAware_ = false;
  bool rowCreated_ = false;
  bool skipping_ = false;
  int channel_ = 0;
  int nextFrame_ = 0;
  int microframe_ = 0;
  ChannelState channels_[2];

  // Configuration block.
  bool inBlock_ = false;
  int deviceAddress_ = -1;
  int cfgAddress_ = -1, cfgEndpoint_ = -1, cfgDirection_ = 1, cfgLoops_ = 0, cfgFlags_ = 0, cfgSegment_ = 15;
  int sdProd_ = 0, sdVend_ = 0, sdReqType_ = -1, sdInterface_ = 0, sdHostId_ = 0, sdClass_ = 0, sdSubclass_ = 0,
      sdProtocol_ = 0;
  std::vector<std::uint16_t> endpointTable_;
  GenSegmentRecord segments_[9];
  bool wrapWarned_[9] = {};
};

}  // namespace gen
