// The analyzer device object: the one object through which the program talks
// to an analyzer unit (vendor requests, recording pipe, flash pipe,
// versions, discovery, the activity log and the simulated answers). The
// transports (CGenericAnalyzerDevice, CPcmciaAnalyzerDevice) and the USB
// classes derive from it. The user-interface thread and the upload thread
// both call it: every request opens and closes the device by itself, one
// request at a time (the request lock), and the recording pipe belongs to
// the upload while it runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CUsbAnalyzerBoard;
class DriverTransport;

// One element of the compatibility table.
struct CompatibilityEntry {
  std::uint16_t slotAId = 0;
  std::uint16_t slotBId = 0;
  std::uint16_t engineVersion = 0;
  std::uint16_t firmwareVersion = 0;
  std::string engineFile;
  std::string firmwareFile;
  std::uint16_t mask = 0;
  std::uint32_t valid = 0;
  std::vector<std::uint16_t> furtherEngineVersions;  // none in this program
};

// One element of the image list: what the set-up and the texts say about an
// image that the unit carries.
struct ImageRecord {
  std::string name;
  std::string description;
  int requiredVersion = 0;
  int actualVersion = 0;
  std::string defaultExtension;
  std::string fileFilter;
  std::string fileName;
  int kind = 0;  // 4 firmware, 3 engine
  int flag1 = 0;
  int flag2 = 0;
  std::uint16_t marker = 0;  // 0xFFFF firmware, 0 engine
  int updateMode = 2;
  // "%2X.%02X", or the text of a special value.
  std::string GetVersionText(bool actual) const;
};

// Discovery result codes.
enum DiscoveryCode : int {
  QMX_NO_DEVICE_FOUND = 0,
  QMX_NO_PLUGINS = 100,
  QMX_PLUGINS_DONT_MATCH = 101,
  QMX_PRODUCT_DOESNT_MATCH = 102,
  QMX_FLASH_PROGRAMMED_BAD = 103,
  QMX_FLASH_NEEDS_UPDATE = 104,
  QMX_IO_BOARD_MISSING = 105,
  DEVICE_VERSIONS_NOT_LATEST = 150,
  DEVICE_STALL_POSSIBLE_POWERUP = 151,
};

// The name of a discovery result code ("??" for others).
std::string DiscoveryCodeName(int code);
// "%2X.%02X" of a version word.
std::string VersionText(int version);

class CAnalyzerDevice {
 public:  // user-interface thread unless said otherwise
  explicit CAnalyzerDevice(int simulation);
  virtual ~CAnalyzerDevice();
  CAnalyzerDevice(const CAnalyzerDevice&) = delete;
  CAnalyzerDevice& operator=(const CAnalyzerDevice&) = delete;

  // The transport this object uses (the program's, unless set).
  void SetTransport(DriverTransport* transport) { transport_ = transport; }
  DriverTransport& Transport() const;

  virtual bool HasGenerator();
  virtual std::string GetFirmwareLabel() const { return "Firmware"; }
  virtual std::string GetRomLabel() const { return " (ROM "; }
  virtual int GetVersionNumber(int word) const { return word & 0x0FFF; }
  virtual int GetRomVersion() const { return 0; }
  virtual int GetVersionKind(int word) const { return (word & 0xFFFF) >> 12; }
  virtual int GetEngineKind() const { return actualEngineVersion_ >> 12; }
  virtual std::uint16_t ReadRegister16(int reg);
  virtual bool OpenRecordingPipe() = 0;
  virtual int CloseRecordingPipe() = 0;
  // Reads the recording pipe (upload thread): the count, or -1.
  virtual long ReadRecordingPipe(std::uint8_t* buffer, long length) = 0;
  virtual bool WritePipe(const std::uint8_t* buffer, long length, int kind) = 0;
  virtual bool WriteFlashBlock(int code, const std::uint8_t* buffer, long length);
  virtual int MapFlashTarget(int target) const;
  // The header of a flash update (empty when there is none).
  virtual std::vector<std::uint8_t> BuildFlashHeader(int code);
  virtual bool IsEngineTarget(int code) const { return code == 1 || (code >= 8 && code <= 14); }
  virtual bool IsFirmwareTarget(int code) const { return !IsEngineTarget(code); }
  virtual std::uint16_t GetProductId() const { return productId_; }
  virtual std::string GetModelName() const;
  virtual std::string GetProductName() const;
  virtual std::string GetProductTitle() const { return GetProductName(); }
  virtual bool Connect();
  virtual bool CheckAndOfferUpdate();
  virtual bool SelectDevice(std::uint16_t vendor, std::uint16_t product, const std::string& path);
  virtual std::string GetConfigurationText();
  virtual bool IsStandaloneUnit() const { return !platform_; }
  virtual bool TakeVersionsReadFlag();
  virtual bool EnterFlashMode() = 0;
  virtual bool LeaveFlashMode() = 0;
  virtual bool SoftReset(int kind);
  virtual bool SoftResetAt(int value, int index);
  virtual bool SetRegister(int value, int reg);
  virtual bool SetAction(int action, int resource);
  virtual bool SetMatch(bool mask, int resource, int length, const std::uint8_t* bytes);
  virtual bool SetRecControl(int word);
  virtual bool SetRecOption(int value, int option);
  virtual bool SetPostCounter(std::uint32_t count);
  virtual bool SetRecAddress(std::uint32_t address);
  // Call status in the high half, the status word in the low half.
  virtual std::uint32_t GetRecStatus();
  virtual std::uint32_t GetRegister(int reg);
  virtual std::uint32_t GetRecAddress(int selector);
  virtual std::uint32_t GetTrigAddress();
  virtual int ReadPluginBlock(int block, std::uint8_t* out);
  virtual int ReadPluginIds(int block, std::uint8_t* out);
  virtual int ReadPluginInfo(int block, std::uint8_t* out);
  virtual int GetChannelCount() { return 1; }
  virtual int GetAddressUnit() const { return addressUnit_; }
  virtual int GetBytesPerAddress() { return GetAddressUnit() * GetChannelCount(); }
  virtual bool SendRequest33(int index, int value);
  virtual bool WriteFlashArea(int bank, int sector, int index, const std::uint8_t* buffer, long length, int lowByte);
  virtual std::uint32_t GetMaxRecAddress() = 0;
  virtual int GetActiveChannelCount() { return 1; }
  virtual bool StartFlashUpdate(int checksum, int target, std::uint32_t length, bool direct);
  virtual bool RestartAnalyzer();
  virtual bool IsPlatformUnit() const { return platform_ != 0; }
  virtual bool HasGeneratorEngine();
  virtual bool HasAnalyzerBoard() { return true; }
  // The unit can record: a standalone board, or a platform unit with the
  // analyzer plug-in in slot 1 (slot A). Card-bus boards are analyzer boards
  // themselves.
  bool IsConfiguredForTracing() { return HasAnalyzerBoard(); }
  // Answers and clears whether the unit was just powered up or connected
  // (it answered after not answering) since the last call.
  bool TakeJustConnected() { return justConnected_.exchange(false); }
  virtual bool ReadCounterBlock(std::uint32_t* out, int length, int selector);
  virtual void ReadCounters() {}
  virtual double FramesToSeconds(std::uint32_t frames) { return 0.0; }
  virtual int FrameCounterDelta(int first, int second) { return 0; }
  virtual std::uint32_t GetFrameCounter() { return 0; }
  virtual std::uint32_t GetCounterValue(int n);
  virtual std::string GetBoardName(int id) { return {}; }
  virtual std::string GetEngineName(int kind, bool shortForm) { return {}; }
  virtual std::string GetExtraText() { return {}; }
  virtual std::string GetFirmwareFileName();
  virtual std::string GetEngineFileName();
  virtual std::string GetFirmwareFileFilter();
  virtual std::string GetEngineFileFilter();
  virtual int TransportWrite(int request, int index, int value, int length, std::uint8_t* data) = 0;
  virtual int TransportRead(int request, int index, int value, int length, std::uint8_t* data) = 0;
  virtual bool QueryFirmwareVersion() = 0;
  virtual bool ReadSerialNumber();
  virtual bool SelectChannel(int channel);
  virtual bool IsRetryableRequest(int request, bool read) const;
  virtual void BuildDevicePath(std::uint16_t productId) = 0;
  virtual bool ReadUnitVersions(bool force);
  virtual bool CheckVersions();
  virtual void ReadBoardIds();
  virtual int GetProductIndex() const { return (productId_ & 0xFF) - 1; }
  virtual bool Discover();
  virtual void BuildImageList();
  virtual bool ScanProductIds();
  virtual void RebuildCompatibilityTable();
  virtual void WriteActivityLog(int request, int index, int value, int length, const std::uint8_t* data);

  // Host-to-device and device-to-host requests: the status (0 done, 1
  // failed, 2 no device).
  int WriteRequest(int request, int index, int value, int length, std::uint8_t* data);
  int ReadRequest(int request, int index, int value, int length, std::uint8_t* data);
  // The serial number (as four BCD digits when the BCD flag is on).
  int GetSerialNumber() const;
  // The required versions (the matched entry's, or the application's).
  int GetFirmwareVersion() const;
  int GetEngineVersion() const;
  bool ReInitialize();
  bool FindCompatibilityEntry();
  // Polls the unit until it answers; false when it stays away (status 2 from
  // the 22nd poll on), after 100 polls, or when the user cancels.
  bool WaitForUnit(const std::string& caption, int intervalMs);

  // State as the other parts of the program read it.
  int GetLastStatus() const { return lastStatus_; }
  bool IsConnected() const { return connected_ != 0; }
  bool IsSimulation() const { return simulation_ != 0; }
  int GetDiscoveryCode() const { return discoveryCode_; }
  bool FirmwareNeedsUpdate() const { return firmwareNeedsUpdate_ != 0; }
  bool EngineNeedsUpdate() const { return engineNeedsUpdate_ != 0; }
  std::uint16_t GetActualFirmwareVersion() const { return actualFirmwareVersion_; }
  void SetActualFirmwareVersion(std::uint16_t v) { actualFirmwareVersion_ = v; }
  std::uint16_t GetActualEngineVersion() const { return actualEngineVersion_; }
  void SetActualEngineVersion(std::uint16_t v) { actualEngineVersion_ = v; }
  std::uint16_t GetAuxVersion() const { return auxVersion_; }
  std::uint16_t GetSlotAId() const { return slotAId_; }
  std::uint16_t GetSlotBId() const { return slotBId_; }
  int GetHardwareNumber(int n) const { return n == 0 ? hardwareNumber1_ : hardwareNumber2_; }
  const std::string& GetDevicePath() const { return devicePath_; }
  const std::string& GetRawDataFileName() const { return rawDataFile_; }
  void SetVersionCheck(bool on) { versionCheck_ = on ? 1 : 0; }
  // Command logging of this device: on or off regardless of the
  // application's setting (tools without an application object).
  void SetCommandLogging(bool on) { logging_ = on ? 1 : 0; }
  void SetBcdSerial(bool on) { bcdSerial_ = on ? 1 : 0; }
  bool IsFirstFamily() const { return familyFlag1_ != 0; }
  bool IsSecondFamily() const { return familyFlag2_ != 0; }
  const std::vector<CompatibilityEntry>& CompatibilityTable() const { return compatibility_; }
  const CompatibilityEntry& MatchedEntry() const { return matched_; }
  const std::vector<ImageRecord>& ImageList() const { return images_; }
  int GetSelectedChannel() const { return selectedChannel_; }
  void SetSelectedChannel(int channel) { selectedChannel_ = channel; }
  const std::uint32_t* Counters() const { return counters_; }
  // The board interface of a USB class; null in the base.
  virtual CUsbAnalyzerBoard* GetBoard() { return nullptr; }
  // The channels that the raw data file's words name (bit 0 channel 0, bit
  // 1 channel 1): what a simulated recording records.
  int GetSimulatedChannelMask();
  // The activity log's file: "AnalyzerActivity.txt" in the user data folder.
  static std::string ActivityLogPath();

 protected:
  // GET_REC_STATUS as a probe of the unit: the request's status.
  int ProbeStatus();
  int SimulatedRead(int request, int index, int value, int length, std::uint8_t* data);
  std::string RawDataPath() const;
  void SetStatus(int status) { lastStatus_ = status; }
  // Records whether the unit answers after a request; a unit that answers
  // after not answering was just powered up or connected.
  void NoteConnected(bool answers) {
    if (connected_.exchange(answers ? 1 : 0) == 0 && answers) justConnected_ = true;
  }
  bool AppCommandSimulation() const;
  bool AppCommandLogging() const;
  int ProductType() const;

 protected:  // state
  int simulation_ = 0;
  std::string rawDataFile_;
  int simStatusCounter_ = 0;
  std::int64_t simRecordedSize_ = 0;
  std::atomic<int> connected_ = 0;  // read by either thread between requests
  std::atomic<bool> justConnected_ = false;  // set when connected_ turns on
  int generatorFlag_ = 0;
  std::uint16_t serialNumber_ = 0;
  std::uint16_t engineVersionRegister_ = 0;
  std::uint16_t auxVersionRegister_ = 0;
  std::uint16_t actualFirmwareVersion_ = 0;
  std::uint16_t auxVersion_ = 0;
  std::uint16_t actualEngineVersion_ = 0;
  std::atomic<int> lastStatus_ = 0;
  std::string devicePath_;
  std::string recordingPipe_;
  std::string flashPipe_;
  std::string generatorPipe_;
  int pathFixed_ = 0;
  int recordingHandle_ = -1;           // transport handle of the recording pipe
  int simRawFd_ = -1;                  // the raw data file while simulating
  int addressUnit_ = 8;
  int selectedChannel_ = 0;
  int platform_ = 0;
  int bcdSerial_ = 1;
  std::uint16_t productId_ = 0;
  std::uint16_t vendorId_ = 0;
  int familyFlag1_ = 0;
  int familyFlag2_ = 0;
  int rebuildOnSelect_ = 0;
  int instance_ = 0;
  std::vector<ImageRecord> images_;
  std::vector<CompatibilityEntry> compatibility_;
  int hardwareNumber1_ = 0;
  int hardwareNumber2_ = 0;
  std::uint16_t slotAId_ = 0;
  std::uint32_t slotAWord_ = 0;
  std::uint16_t slotBId_ = 0;
  std::uint32_t slotBWord_ = 0;
  std::uint8_t pluginBlock2_[6] = {};
  std::uint8_t pluginBlock1_[6] = {};
  CompatibilityEntry matched_;
  int discoveryCode_ = 0;
  int firmwareNeedsUpdate_ = 0;
  int engineNeedsUpdate_ = 0;
  int versionsRead_ = 0;
  int versionCheck_ = 1;
  int reinitializing_ = 0;
  int logging_ = -1;  // -1: as the application says  // no retries while the unit is read again
  std::uint32_t* counters_ = nullptr;  // 8 words, owned by the USB classes
  // Held through each request (and the re-initialization a failed one
  // starts): the two threads' requests, their status and the simulated
  // answers' counters do not interleave.
  std::recursive_mutex requestLock_;

 private:
  DriverTransport* transport_ = nullptr;  // not owned; null: the program's
};

// The maker's USB vendor id (the libusb transport's choice; see README).
constexpr std::uint16_t kMakerVendorId = 0x0E7A;

// The program-wide device object (set by the main frame), or null.
CAnalyzerDevice* GetCurrentAnalyzerDevice();
void SetCurrentAnalyzerDevice(CAnalyzerDevice* device);
