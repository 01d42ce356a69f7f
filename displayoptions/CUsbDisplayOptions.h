// The USB display options: the base options plus the USB choices (time units,
// quick hiding, expansion defaults) and the USB cell options; the object an
// ".opt" file holds. The main frame's default options come from "default.opt";
// each child frame copies them. Changed on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "displayoptions/CCellDisplayOptions.h"
#include "displayoptions/CDisplayOptions.h"

class CUsbDisplayOptions : public CDisplayOptions {
  PLATFORM_DECLARE_SERIAL(CUsbDisplayOptions)

 public:
  static constexpr const char* kBusTag = "USB 2.0";
  static constexpr const char* kDefaultFileName = "default.opt";

  CUsbDisplayOptions();                                 // factory defaults
  explicit CUsbDisplayOptions(const CUsbDisplayOptions* other);  // factory defaults, then a copy
  explicit CUsbDisplayOptions(const std::string& path);  // factory defaults, then the file (when readable)
  ~CUsbDisplayOptions() override;

  void Serialize(platform::Archive& ar) override;
  void CopyFrom(const CDisplayOptions& other) override;
  CSearchOptions* CreateSearchOptions() const override;
  int LoadFromFile(const std::string& path, std::string* message = nullptr) override;
  // The same load from the bytes of an ".opt" file in hand (path names the
  // file in the messages).
  int LoadFromBytes(std::vector<std::uint8_t> bytes, const std::string& path, std::string* message = nullptr);

  // Writes this object as an ".opt" file (replacing the file whole, so a
  // failed save leaves the old file); 1 on success, 0 with the text to show.
  int SaveToFile(const std::string& path, std::string* message = nullptr) const;
  // The stored form of this object alone (the bytes of an ".opt" file).
  std::vector<std::uint8_t> ToBytes() const;

  // The program's default options: "default.opt" from the data folders. A
  // missing file leaves the factory defaults silently; a file that cannot be
  // read leaves them too and answers the text to show. 1 when loaded.
  int LoadDefault(std::string* message = nullptr);
  // Writes "default.opt" into the user data folder.
  int SaveAsDefault(std::string* message = nullptr) const;

  int SetEopTimeMode(int mode);  // 1 or 2 (others store 1); returns mode

  std::string BusTag = kBusTag;
  std::int32_t EopTimeMode = 1;
  std::int32_t TimeStampUnits = 0;  // 0 micro-frames, 1 "Nanosecs", 2 "Date & Time"
  std::int32_t ReservedC = 0, ReservedD = 0;
  std::int32_t HideSofPackets = 0;  // 0 shown, 1 hidden, 2 SOFs of empty frames hidden
  std::int32_t HideNakTransactions = 0;
  std::int32_t TraceParameterP = 32;
  std::int32_t TraceParameterQ = 10;
  std::int32_t ChannelHiding[4] = {0, 0, 0, 0};
  std::int32_t SpeedHiding[4] = {0, 0, 0, 0};  // high, full, low, spare
  std::int32_t HideChirp = 0;
  std::int32_t ExpandDataFields = 0;
  std::int32_t AnyToggleAfterReset = 0;
  std::int32_t ExpandScriptInfo = 0;
  std::int32_t TwoStageSofHiding = 0;
  std::int32_t HideSe0 = 0;
  std::int32_t ExpandIsochLengths = 0;
  std::int32_t NewRequestScripts = 0;
  std::int32_t OtgSearchNoticeShown = 0;  // never stored
  CUsbCellDisplayOptions UsbCellOptions;

  // Set while loading when the stored bus tag differs from this object's:
  // the rest of the object was not read.
  bool ForeignBusTagRead = false;
  std::string StoredBusTag;

 private:
  int LoadFromStream(platform::ArchiveStream& stream, const std::string& path, std::string* message);
  void ResetUsbDefaults();
};

// Makes sure every class of the ".opt" file is registered with the archive's
// class registry (call once at start-up; repeated calls are cheap).
void InitDisplayOptionsClasses();
