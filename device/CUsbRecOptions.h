// The recording options of the USB analyzers: the USB events of every
// sequence, the 120-byte USB block of the ".rec" file (channel speeds, slow
// clock, transceiver filter, On-The-Go and generator settings), the option
// files of the four products of the family, and the programming of the USB
// registers. One owner at a time.
#pragma once

#include <array>
#include <string>

#include "device/CCoreRecOptions.h"

class CUsbRecOptions : public CCoreRecOptions {
 public:
  static constexpr int kBlockSize = 120;
  static constexpr int kBlockVersion = 2;
  static const char kIncompatibleBlockText[];

  // Block offsets.
  enum BlockField {
    kBlockSizeField = 0, kBlockVersionField = 4, kAutoSpeed = 8, kSpeed = 24, kDefaultsProduct = 40,
    kFilterBadPid = 44, kSlowClock = 48, kSlowDivisor = 52, kFlags = 56, kCadenzorResume = 60, kChirpReset = 64,
    kAddressWord = 68, kCleared72 = 72, kCleared76 = 76, kOtgSrp = 80, kTwoDrds = 84, kAssumeBFirstHost = 88,
    kNameA = 100, kNameB = 110
  };

  CUsbRecOptions();
  std::unique_ptr<CCoreRecOptions> Clone() const override {
    return std::unique_ptr<CCoreRecOptions>(new CUsbRecOptions(*this));
  }
  // Makes the options of another product of the family (the events and
  // channel defaults follow the product type).
  void SetProductType(int type);
  int GetProductType() const { return productType_; }

  void CopyFrom(const CCoreRecOptions& other) override;
  // The title of this options' product followed by " Recording Options".
  std::string GetSignatureText() const override;
  bool CheckSignature(const std::uint8_t* field) const override;
  std::string GetChannelLabel(int channel) const override;
  std::uint32_t GetBufferUnits() const override;
  bool IsTriggered(std::uint32_t status) const override { return (status & 0x2000) != 0; }
  bool IsRecordingDone(std::uint32_t status) const override { return (status & 0x4000) != 0; }
  bool IsMemoryWrapped(std::uint32_t status) const override { return (status & 0x8000) != 0; }
  bool IsRawDumpOn() const override { return rawDump_; }
  void SetRawDump(bool on) { rawDump_ = on; }
  bool CanDriveExternalOutput(int id) const override;
  int SelectDeviceChannel() override;
  int GetActionWord(const CRecEvent& event) const override;
  int GetResourceIndex(int id) const override;
  std::string GetEventName(int id) const override;
  void ApplyChannelDefaults() override;
  // Reads the USB block after the base form. False for a block larger than
  // this program's: the message box of GetReadError's text (stop icon).
  bool Read(RecOptionsReader& in) override;
  void Write(RecOptionsWriter& out) override;
  // The message of the last refused read; empty when none.
  const std::string& GetReadError() const { return readError_; }
  // The USB section of the summary and the events of a sequence.
  void AppendSummaryLinks(std::string& text) const override;
  std::string DescribeEvents(int sequence) const;
  // ProgramAnalyzer, then the USB registers. False when a request fails.
  bool ProgramRegisters();

  void RecomputeMemoryUnits();
  // The board of the current device takes these options' 512 MB trace flag
  // ("Disable Generator Memory") and device emulation mode, and these
  // options the size of the recording memory that follows. Answers the
  // emulation mode in force: another than these options' when the board
  // cannot emulate (no generator plug-in, or one too old, which says so);
  // without a board these options' own.
  int ApplyToBoard();
  void SetAutoSpeed(int channel, bool on) { SetChannelWord(kAutoSpeed, channel, on ? 1 : 0); }
  bool GetAutoSpeed(int channel) const { return ChannelWord(kAutoSpeed, channel) != 0; }
  void SetSpeed(int channel, int speed) { SetChannelWord(kSpeed, channel, speed); }
  int GetSpeed(int channel) const { return static_cast<int>(ChannelWord(kSpeed, channel)); }
  void SetFilterBadPid(bool on) { SetBlock(kFilterBadPid, on ? 1 : 0); }
  bool GetFilterBadPid() const { return GetBlock(kFilterBadPid) != 0; }
  void SetSlowClock(bool on) { SetBlock(kSlowClock, on ? 1 : 0); }
  bool IsSlowClockOn() const { return GetBlock(kSlowClock) != 0; }
  // Not on card-bus boards.
  bool IsSlowClockUsable() const;
  void SetSlowClockDivisor(int d) { SetBlock(kSlowDivisor, static_cast<std::uint32_t>(d)); }
  int GetSlowClockDivisor() const { return static_cast<int>(GetBlock(kSlowDivisor)); }
  int GetEffectiveDivisor() const { return IsSlowClockOn() && GetSlowClockDivisor() > 1 ? GetSlowClockDivisor() : 0; }
  // The first four bytes of an event's mask or match buffer, big-endian.
  static std::uint32_t GetEventMaskWord(const CRecEvent& e);
  static std::uint32_t GetEventMatchWord(const CRecEvent& e);
  void SetOtgSrp(bool on) { SetBlock(kOtgSrp, on ? 1 : 0); }
  bool GetOtgSrp() const { return GetBlock(kOtgSrp) != 0; }
  void SetTwoDrds(bool on) { SetBlock(kTwoDrds, on ? 1 : 0); }
  bool AreTwoDrdsOn() const { return GetOtgSrp() && GetBlock(kTwoDrds) != 0; }
  void SetAssumeBFirstHost(bool on) { SetBlock(kAssumeBFirstHost, on ? 1 : 0); }
  bool GetAssumeBFirstHost() const { return GetBlock(kAssumeBFirstHost) != 0; }
  std::string GetDeviceName(int index) const;
  void SetDeviceName(int index, const std::string& name);
  bool IsGeneratorMemoryDisabled() const { return (GetBlock(kFlags) & 1) != 0; }
  void SetGeneratorMemoryDisabled(bool on) { SetBits(kFlags, 0, 1, on ? 1 : 0); }
  int GetDeviceEmulationMode() const { return static_cast<int>((GetBlock(kFlags) >> 1) & 3); }
  void SetDeviceEmulationMode(int mode) { SetBits(kFlags, 1, 2, static_cast<std::uint32_t>(mode)); }
  bool GetDeviceResumes() const { return (GetBlock(kFlags) & 8) != 0; }
  void SetDeviceResumes(bool on) { SetBits(kFlags, 3, 1, on ? 1 : 0); }
  int GetResumeDelay() const { return static_cast<int>(GetBlock(kAddressWord) & 0xFFFF); }
  void SetResumeDelay(int ms) { SetBits(kAddressWord, 0, 16, static_cast<std::uint32_t>(ms)); }
  int GetAddressMask() const { return static_cast<int>((GetBlock(kAddressWord) >> 16) & 0x7F); }
  void SetAddressMask(int mask) { SetBits(kAddressWord, 16, 7, static_cast<std::uint32_t>(mask)); }
  int GetDeviceAddress() const { return static_cast<int>((GetBlock(kAddressWord) >> 24) & 0x7F); }
  void SetDeviceAddress(int address) { SetBits(kAddressWord, 24, 7, static_cast<std::uint32_t>(address)); }
  bool GetUseGeneratorFileAddress() const { return (GetBlock(kAddressWord) >> 31) != 0; }
  void SetUseGeneratorFileAddress(bool on) { SetBits(kAddressWord, 31, 1, on ? 1 : 0); }
  bool GetDefaultCadenzorMode() const { return (GetBlock(kCadenzorResume) & 1) == 0; }
  void SetDefaultCadenzorMode(bool on) { SetBits(kCadenzorResume, 0, 16, on ? 0 : 1); }
  int GetResumeTime() const { return static_cast<int>(GetBlock(kCadenzorResume) >> 16); }
  void SetResumeTime(int ms) { SetBits(kCadenzorResume, 16, 16, static_cast<std::uint32_t>(ms)); }
  int GetChirpResetLength() const { return static_cast<int>(GetBlock(kChirpReset)); }
  void SetChirpResetLength(int ms) { SetBlock(kChirpReset, static_cast<std::uint32_t>(ms)); }
  int GetDefaultsProductType() const { return static_cast<int>(GetBlock(kDefaultsProduct)); }
  void SetDefaultsProductType(int type) { SetBlock(kDefaultsProduct, static_cast<std::uint32_t>(type)); }
  void ApplyProductDefaults(int type);

  std::uint32_t GetBlock(BlockField f) const;
  void SetBlock(BlockField f, std::uint32_t value);
  const std::array<std::uint8_t, kBlockSize>& Block() const { return block_; }

 private:
  CUsbRecOptions(const CUsbRecOptions&) = default;
  void BuildEvents();
  std::uint32_t ChannelWord(BlockField f, int channel) const;
  void SetChannelWord(BlockField f, int channel, std::uint32_t value);
  void SetBits(BlockField f, int shift, int width, std::uint32_t value);
  bool IsCardBusBoard() const;

  std::array<std::uint8_t, kBlockSize> block_{};
  int productType_ = 2;
  bool rawDump_ = false;
  std::string readError_;
};

// Loads a ".rec" file into options through a fresh object that is copied
// in only when the whole file reads; message gets the refusal's text when
// the file says why (else it stays empty). False when nothing was loaded.
bool LoadRecordingOptionsFile(CUsbRecOptions& options, const std::string& path, std::string* message);
// The same load from the bytes of a ".rec" file in hand.
bool LoadRecordingOptionsBytes(CUsbRecOptions& options, const std::uint8_t* data, std::size_t size,
                               std::string* message);

// The product type of the running program (2 without an application).
int RecOptionsProductType();
