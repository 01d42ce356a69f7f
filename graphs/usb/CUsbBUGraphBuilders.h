// The four bus-utilisation series of a USB trace: packet length and data
// length over time, percent of the bus used, and transaction data length.
// Each turns packet records or transactions into fixed-size samples and
// classifies each sample into a legend key coloured from the display
// options. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "graphs/usb/CTraceBUGraphBuilder.h"

class CTraceEntity;

// Legend keys beyond the packet-identifier codes 0-15.
constexpr std::uint8_t kKeyReset = 20;
constexpr std::uint8_t kKeySe0 = 21;
constexpr std::uint8_t kKeySe1 = 22;
constexpr std::uint8_t kKeySuspend = 23;
constexpr std::uint8_t kKeyResume = 24;
constexpr std::uint8_t kKeyKeepAlive = 25;
constexpr std::uint8_t kKeyChirp = 26;
constexpr std::uint8_t kKeyFsOnHs = 27;
constexpr std::uint8_t kKeyError = 255;
constexpr std::uint8_t kKeySof = 5;

// Packed sample records.
constexpr int kLengthSampleSize = 19;
constexpr int kPercentSampleSize = 18;

// The legend key of a packet record: 255 for an errored record, the PID code
// of a packet, or the bus condition of an event.
std::uint8_t GetLegendKey(CAnalyzerDoc& doc, CTraceEntity& record);
// The key of an SE0 of duration ns on a channel of the speed code (2 low,
// 1 full).
std::uint8_t ClassifySe0(double ns, int speedCode);

// Drops what the builders remembered of the last record (a walk starts).
void ForgetRecordFacts();
// For a walk over the packets of a document: notes once which packets the
// error index lists, so that the legend keys need not search it per packet,
// and reads the document's time constants once for the packets' times.
// The notes hold until the next walk or ForgetErrorMarks.
void NoteErroredPackets(CAnalyzerDoc& doc);
void ForgetErrorMarks();

// Writes a length sample (start and duration as 48-bit time positions).
void PutLengthSample(std::uint8_t* out, std::int32_t index, std::int64_t start, std::int64_t duration,
                     std::uint16_t length, std::uint8_t key);
void PutPercentSample(std::uint8_t* out, std::int32_t index, std::int64_t start, std::int64_t duration,
                      std::uint16_t value);

// The panel that edits the hiding criteria of display options: the
// product's hiding panel, which the application supplies (it lives above
// these builders). Its window is made once, inside a parent.
class CGraphHidingPanel {
 public:
  virtual ~CGraphHidingPanel() = default;
  virtual QWidget* Create(QWidget* parent) = 0;
  virtual void Fill(CDisplayOptions& options) = 0;
  virtual void Apply(CDisplayOptions& options) = 0;
  std::function<void()> onChanged;  // the user changed a criterion
};
using GraphHidingPanelFactory = std::function<std::unique_ptr<CGraphHidingPanel>()>;
// Installs the factory; returns the previous one. Without one the USB
// builders have no settings page.
GraphHidingPanelFactory SetGraphHidingPanelFactory(GraphHidingPanelFactory factory);

// The settings page of the USB graph builders: the hiding panel editing
// the hiding criteria of the builder's own display options.
class CUsbGraphHidingPage : public CGraphBuilderPage {
 public:
  explicit CUsbGraphHidingPage(std::unique_ptr<CGraphHidingPanel> panel);
  ~CUsbGraphHidingPage() override;
  void Create(QWidget* parent) override;
  QWidget* GetPage() override { return window_; }
  void LoadFrom(const CBUGraphBuilder& builder) override;
  void SaveTo(CBUGraphBuilder& builder) override;

 private:
  std::unique_ptr<CGraphHidingPanel> panel_;
  QWidget* window_ = nullptr;
};

class CUsbBUGraphBuilder : public CTraceBUGraphBuilder {
  PLATFORM_DECLARE_SERIAL(CUsbBUGraphBuilder)

 public:
  CUsbBUGraphBuilder();
  int GetXValueTypeId() const override { return 1; }
  std::string GetLevelName() const override { return "Packet"; }
  // A CUsbGraphHidingPage when a hiding panel factory is installed.
  std::unique_ptr<CGraphBuilderPage> CreatePropertiesPage() const override;
  void InitRange(CAnalyzerDoc& doc, std::int32_t first, std::int32_t last, double& minX, double& maxX,
                 std::unique_ptr<CGraphWalkState>* state) override;
};

class CUsbBULengthGraphBuilder : public CUsbBUGraphBuilder {
  PLATFORM_DECLARE_SERIAL(CUsbBULengthGraphBuilder)

 public:
  int GetSampleSize() const override { return kLengthSampleSize; }
  void InitLegend(const CDisplayOptions* options) override;
  void GetSampleExtent(const std::uint8_t* sample, SampleExtent& extent) const override;
  void WidenExtents(const std::uint8_t* samples, std::int64_t n, SampleExtentRange& range) const override;
  void GetSampleExtents(const std::uint8_t* samples, std::int64_t n, SampleExtent* out) const override;
};

class CUsbBUPacketLengthBuilder : public CUsbBULengthGraphBuilder {
  PLATFORM_DECLARE_SERIAL(CUsbBUPacketLengthBuilder)

 public:
  int GetGraphId() const override { return 1; }
  int GetYValueTypeId() const override { return 2; }
  std::string GetName() const override { return "Packet length over time"; }
  int ProcessRecord(CAnalyzerDoc& doc, CTraceEntity& record, std::uint8_t* out, CGraphWalkState* state) override;
};

class CUsbBUDataLengthBuilder : public CUsbBULengthGraphBuilder {
  PLATFORM_DECLARE_SERIAL(CUsbBUDataLengthBuilder)

 public:
  int GetGraphId() const override { return 2; }
  int GetYValueTypeId() const override { return 3; }
  std::string GetName() const override { return "Data length over time"; }
  int ProcessRecord(CAnalyzerDoc& doc, CTraceEntity& record, std::uint8_t* out, CGraphWalkState* state) override;
};

// The percent builder's walk state: the window being summed.
class CPercentUsedState : public CGraphWalkState {
 public:
  std::int32_t firstIndex = -1;
  double windowStart = 0.0;  // ns
  double busy = 0.0;         // ns
};

class CUsbBUPercentUsedGraphBuilder : public CUsbBUGraphBuilder {
  PLATFORM_DECLARE_SERIAL(CUsbBUPercentUsedGraphBuilder)

 public:
  static constexpr double kWindowNs = 1500000.0;

  int GetGraphId() const override { return 3; }
  int GetYValueTypeId() const override { return 4; }
  std::string GetName() const override { return "Percent of bus used"; }
  int GetSampleSize() const override { return kPercentSampleSize; }
  void InitLegend(const CDisplayOptions* options) override;
  void InitRange(CAnalyzerDoc& doc, std::int32_t first, std::int32_t last, double& minX, double& maxX,
                 std::unique_ptr<CGraphWalkState>* state) override;
  int ProcessRecord(CAnalyzerDoc& doc, CTraceEntity& record, std::uint8_t* out, CGraphWalkState* state) override;
  void GetSampleExtent(const std::uint8_t* sample, SampleExtent& extent) const override;
  void WidenExtents(const std::uint8_t* samples, std::int64_t n, SampleExtentRange& range) const override;
  void GetSampleExtents(const std::uint8_t* samples, std::int64_t n, SampleExtent* out) const override;
  // The window step on a record's time t, duration d (ns) and key; 1 when a
  // sample was written.
  static int Step(CPercentUsedState& state, std::int32_t index, std::int64_t timeUnits, double d, std::uint8_t key,
                  std::uint8_t* out);
};

class CUsbBUTraDataBuilder : public CUsbBUGraphBuilder {
  PLATFORM_DECLARE_SERIAL(CUsbBUTraDataBuilder)

 public:
  int GetGraphId() const override { return 3; }
  int GetXValueTypeId() const override { return 5; }
  int GetYValueTypeId() const override { return 3; }
  std::string GetName() const override { return "Transaction data length"; }
  std::string GetLevelName() const override { return "Transaction"; }
  int GetLevel() const override { return 1; }
  int GetSampleSize() const override { return kLengthSampleSize; }
  void InitLegend(const CDisplayOptions* options) override;
  void InitRange(CAnalyzerDoc& doc, std::int32_t first, std::int32_t last, double& minX, double& maxX,
                 std::unique_ptr<CGraphWalkState>* state) override;
  int ProcessLevelItem(CAnalyzerDoc& doc, LevelItemId item, std::uint8_t* out, CGraphWalkState* state) override;
  void GetSampleExtent(const std::uint8_t* sample, SampleExtent& extent) const override;
  void WidenExtents(const std::uint8_t* samples, std::int64_t n, SampleExtentRange& range) const override;
  void GetSampleExtents(const std::uint8_t* samples, std::int64_t n, SampleExtent* out) const override;
};

// Registers the builder classes with the archive (call before reading a
// stored layout; repeated calls are cheap).
void InitUsbGraphBuilderClasses();
