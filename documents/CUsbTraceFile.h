// The USB trace document: the document of a ".usb" trace file, of each
// channel file a recording writes, and the base of the converters of older
// formats. It adds to the trace document what is USB: the guard against
// foreign files and the offer to convert older USB traces, the product-type
// test, the file information text, the application and trigger text, the
// per-packet marks and the On-The-Go notice flags.
// User-interface thread for opening and the texts; the decoders call the
// interface operations on the document's job thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "documents/CTraceFile.h"
#include "documents/CUsbFileMixin.h"
#include "documents/UsbRecordingParser.h"

class CUsbTraceFile : public CUsbFileMixin<CTraceFile> {
 public:
  // Texts of the open path's messages.
  static const char kNotATraceFileText[];
  static const char kUnableToOpenText[];
  // kUnableToOpenText with the file and why it cannot be read ("Unable to
  // open file PATH (No such file or directory)"); a file that opens but
  // holds nothing gives "the file is empty".
  static std::string UnableToOpenText(const std::string& path);
  // A ".usb" file of no trace format this program knows (the path in %s).
  static const char kUnknownFormatText[];
  static const char kConvertOfferText[];
  static const char kConvertSharingText[];

  CUsbTraceFile();
  // A document for a channel file at path that a recording writes.
  explicit CUsbTraceFile(const std::string& path);
  ~CUsbTraceFile() override;

  // Clears the marks and OTG notices and the per-recording members, and
  // takes the upload-diagnostics flag of the main frame's display options.
  void Reset();
  // The upload-diagnostics bit of the display options' debug flags.
  static constexpr std::int32_t kDiagnosticsFlag = 0x40;
  // Whether the main frame's default display options ask for upload
  // diagnostics now.
  static bool DiagnosticsOn();

  // CAnalyzerDoc / CTraceFile
  bool OnOpenDocument(const std::string& path) override;
  std::unique_ptr<CAnalyzerDoc> CreateEmptyDocument() override;
  // The row of an item for a trace view (by the installed row factory).
  CTraceLine* CreateItemLine(LevelItemId item) override {
    const TraceRowFactory factory = GetTraceRowFactory();
    return factory != nullptr ? factory(*this, item) : nullptr;
  }
  bool IsOwnProductType(int productType) override {
    return productType >= kFirstOwnProductType && productType <= kLastOwnProductType;
  }
  std::string GetFileInfoText() override;
  void AppendRunInfoText(std::string& text) override;
  // The block's version and the unit's external inputs; for a recording
  // also the channel speeds the unit's board reports, its high-speed flag,
  // its daughterboard and the branch speed mode.
  void FillInfoBlockFromBoard() override;
  // A recording on a high-speed capable unit is written as product 12
  // (edition A); the branch speed mode follows the hardware family.
  void InitRecordingHeader(CAnalyzerDevice* device) override;
  // 0 none, 1 classic, 2 high-speed, 3 other branch.
  int GetBranchSpeedMode() const { return branchSpeedMode_; }
  // A recording's channel file: the parser takes the words of the channel.
  void BeginRecordingFile(int channel, std::uint32_t channelsRecorded, std::uint32_t recordingId) override;
  bool ParseRecordingBlock() override;
  // The end of a recording: the decoding associations kept for new
  // recordings become the trace's, bad transceiver packets are told when
  // the diagnostics flag was on, then the file is completed.
  void FinishRecordingFile() override;
  const UsbRecordingParser* GetRecordingParser() const { return parser_.get(); }

  // CUsbTraceData: what the trace document answers itself.
  int GetHardwareFamily() override;
  bool IsOtgSetup() override;
  bool HasTwoDualRoleDevices() override;
  std::int32_t GetOtgNotice1() override { return otgNotice_[0]; }
  std::int32_t GetOtgNotice2() override { return otgNotice_[1]; }
  std::int32_t GetOtgNotice3() override { return otgNotice_[2]; }
  std::int32_t GetOtgNotice4() override { return otgNotice_[3]; }
  void SetOtgNotice(int which, std::int32_t value) override;
  void SetOtgTimingParameters(const double* values, int count) override;
  double GetOtgTimingParameter(int index) override;
  void SetItemMark(std::int32_t packetIndex, std::uint8_t mark) override;
  int GetItemMark(std::int32_t packetIndex) override;
  bool AreItemMarksOn() override { return marks_ != nullptr && marksOn_ != 0; }
  void SetItemMarksOn(std::int32_t on) override { marksOn_ = on; }
  std::string& GetDualRoleDeviceName(std::string& out, int index) override;
  int ToleratesStatusCodes() override { return 0; }
  void WriteTimeSegments() override;
  // The "Types of traffic" navigator pane, and its factory presets.
  bool BuildNavigator(CNavModel& copy) override;
  int ResetNavigator(CNavModel& model) override;

 protected:
  // Converts an older USB trace into target ("convert.usb" beside it);
  // false when nothing was written.
  virtual bool ConvertOlderTrace(const std::string& path, const std::string& target, bool olderProgram);

 private:  // state
  std::int32_t byteOrder_ = 0;
  std::int32_t diagnostics_ = 0;
  std::int32_t slowClockDivider_ = 1;
  std::int32_t externalInputsPerSample_ = 2;
  std::int32_t saveExternalSignals_ = 0;
  std::int32_t otgNotice_[4] = {0, 0, 0, 0};
  // The On-The-Go timing limits, written by the decoder on the job thread
  // and read by the views.
  std::mutex otgTimingLock_;
  std::array<double, 60> otgTiming_{};
  std::unique_ptr<std::uint8_t[]> marks_;
  std::uint32_t markCount_ = 0;
  std::int32_t marksOn_ = 0;
  std::unique_ptr<UsbRecordingParser> parser_;
  int branchSpeedMode_ = 0;
};

// Counts the zero bits of the low 8 bits of value from bit 0 (from bit 1
// with skip set) up to the first set bit.
int CountLowZeroBits(std::uint32_t value, int skip);
