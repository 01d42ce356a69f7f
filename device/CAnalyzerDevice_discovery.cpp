// Discovery of the unit, the compatibility check, the texts of the result
// and the update prompt.
#include <cstdio>
#include <cstring>

#include "appservices/AnalyzerAppServices.h"
#include "appservices/CTaskProgress.h"
#include "appservices/ProductAnswers.h"
#include "device/CAnalyzerDevice.h"
#include "device/CFlashUpdate.h"
#include "device/DeviceIds.h"
#include "device/DriverTransport.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"

using namespace device_ids;

namespace {

std::string AppName() { return platform::ProgramName(); }

// Substitutes name for each "%s". The search restarts at the front after every replacement, so
// name must not itself contain "%s" or the loop would not end.
std::string Replace(std::string text, const std::string& name) {
  for (std::size_t pos; (pos = text.find("%s")) != std::string::npos;) text.replace(pos, 2, name);
  return text;
}

}  // namespace

std::string DiscoveryCodeName(int code) {
  switch (code) {
    case 0: return "QMX_NO_DEVICE_FOUND";
    case 100: return "QMX_NO_PLUGINS";
    case 101: return "QMX_PLUGINS_DONT_MATCH";
    case 102: return "QMX_PRODUCT_DOESNT_MATCH";
    case 103: return "QMX_FLASH_PROGRAMMED_BAD";
    case 104: return "QMX_FLASH_NEEDS_UPDATE";
    case 150: return "DEVICE_VERSIONS_NOT_LATEST";
    case 151: return "DEVICE_STALL_POSSIBLE_POWERUP";
    default: return "??";
  }
}

// Binds a platform unit to a product and path. The family and list checks come before the first
// assignment, so a refused product leaves the object as it was. Other units accept the call
// without storing anything.
bool CAnalyzerDevice::SelectDevice(std::uint16_t vendor, std::uint16_t product, const std::string& path) {
  if (!IsPlatformUnit()) return true;
  const int family = product & 0xFF00;
  if (family < 0x100 || family > 0x500) return false;
  std::vector<std::uint16_t> ids;
  if (const AnalyzerAppServices* app = GetAnalyzerApp()) {
    app->AddSupportedProductIds(ids);
  } else {
    product::AddSupportedProductIds(ids);
  }
  bool listed = false;
  for (std::uint16_t entry : ids) {
    // The list holds product ids of the maker's vendor id.
    if (vendor != kMakerVendorId) continue;
    // A product with a zero low byte stands for its whole family: 0x0200 is accepted when the list
    // holds 0x0203, while 0x0204 needs its own entry.
    if (entry == product || ((product & 0xFF) == 0 && (entry & 0xFF00) == family)) {
      listed = true;
      break;
    }
  }
  if (!listed) return false;
  productId_ = product;
  vendorId_ = vendor;
  familyFlag1_ = (family == 0x200 || family == 0x400) ? 1 : 0;
  familyFlag2_ = (family == 0x300 || family == 0x500) ? 1 : 0;
  devicePath_ = path;
  recordingPipe_ = path + "\\READ_RECORDING_MEMORY_PIPE";
  flashPipe_ = path + "\\WRITE_FLASH_PIPE";
  generatorPipe_ = path + "\\WRITE_GENERATOR_PIPE";
  // A zero serial number marks the unit as unread; Discover then calls ReadUnitVersions once the
  // probe succeeds.
  serialNumber_ = 0;
  pathFixed_ = 1;
  // Must follow the family flags set above: the rebuild is skipped for the first family, and the
  // base version picks the auxiliary register by these flags.
  if (IsPlatformUnit() && !familyFlag1_ && rebuildOnSelect_) RebuildCompatibilityTable();
  // A path such as "SIMULATION,12,5,6,raw.dat" turns simulation on and gives serial number 12,
  // slot A id 5, slot B id 6 and the raw data file. Missing numbers become 0; a missing fifth
  // field keeps the previous file name.
  if (path.rfind("SIMULATION", 0) == 0) {
    simulation_ = 1;
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = path.find(',', start)) != std::string::npos; start = comma + 1) {
      fields.push_back(path.substr(start, comma - start));
    }
    fields.push_back(path.substr(start));
    auto number = [&](std::size_t i) { return i < fields.size() ? std::atoi(fields[i].c_str()) : 0; };
    serialNumber_ = static_cast<std::uint16_t>(number(1));
    slotAId_ = static_cast<std::uint16_t>(number(2));
    slotBId_ = static_cast<std::uint16_t>(number(3));
    if (fields.size() > 4) rawDataFile_ = fields[4];
    lastStatus_ = 0;
  }
  return true;
}

// A valid matched entry takes precedence over the application's version. Without either source the
// result is 0, which CheckVersions takes as no requirement.
int CAnalyzerDevice::GetFirmwareVersion() const {
  if (IsPlatformUnit() && matched_.valid) return matched_.firmwareVersion;
  const AnalyzerAppServices* app = GetAnalyzerApp();
  return app != nullptr ? app->GetRequiredFirmwareVersion() : 0;
}

int CAnalyzerDevice::GetEngineVersion() const {
  if (IsPlatformUnit() && matched_.valid) return matched_.engineVersion;
  const AnalyzerAppServices* app = GetAnalyzerApp();
  return app != nullptr ? app->GetRequiredEngineVersion() : 0;
}

// Copies the first entry that fits both slots into matched_, so table order decides between
// overlapping entries. Without a fit, matched_ keeps its previous content; callers that need a
// current match must test the result.
bool CAnalyzerDevice::FindCompatibilityEntry() {
  for (const CompatibilityEntry& e : compatibility_) {
    // Only bits set in the mask count. With mask 0x3F0, slot id 0x123 fits entry id 0x120 because
    // both reduce to 0x120; a zero mask fits any pair of boards.
    if ((e.mask & slotAId_) == (e.mask & e.slotAId) && (e.mask & slotBId_) == (e.mask & e.slotBId)) {
      matched_ = e;
      return true;
    }
  }
  return false;
}

void CAnalyzerDevice::RebuildCompatibilityTable() {
  compatibility_.clear();
  engineVersionRegister_ = 0x6802;
  auxVersionRegister_ = (familyFlag1_ || familyFlag2_) ? 0xE1D0 : 0x03D0;
}

// Fills the slot ids, hardware numbers and both plug-in blocks that the later part of Discover
// judges. It uses whatever device path is current, so the path must already lead to an answering
// unit.
void CAnalyzerDevice::ReadBoardIds() {
  if ((productId_ & 0xFF00) == 0x400) return;  // the chassis device is never supplied
  std::uint8_t ids[6] = {};
  ReadPluginIds(0, ids);
  // Ids are low byte first and 10 bits wide: bytes 0x23, 0x05 give 0x0523, masked to 0x123. Slot B
  // comes from the first pair and slot A from the third. The buffer starts zeroed, so bytes that
  // are not filled in count as an empty slot.
  slotBId_ = static_cast<std::uint16_t>((ids[0] | (ids[1] << 8)) & 0x3FF);
  slotAId_ = static_cast<std::uint16_t>((ids[4] | (ids[5] << 8)) & 0x3FF);
  std::uint8_t hw[2] = {};
  TransportRead(GET_REGISTER, 0x6706, 0, 2, hw);
  // One byte carries both numbers: 0x31 gives 3 for the first and 1 for the second.
  hardwareNumber1_ = hw[0] >> 4;
  hardwareNumber2_ = hw[0] & 0xF;
  ReadPluginBlock(1, pluginBlock1_);
  ReadPluginBlock(2, pluginBlock2_);
}

// Compares the actual versions with the required ones and sets the two update flags. On success
// discoveryCode_ is left alone, so after a good Discover it still holds QMX_NO_DEVICE_FOUND;
// callers must look at the returned bool before the code.
bool CAnalyzerDevice::CheckVersions() {
  firmwareNeedsUpdate_ = 0;
  engineNeedsUpdate_ = 0;
  // Has to precede the version getters, which read matched_.
  if (IsPlatformUnit()) FindCompatibilityEntry();
  // Both flags are already cleared here, so an unconnected unit or a disabled check reports
  // nothing to update.
  if (!connected_ || !versionCheck_) return true;
  const int f = GetFirmwareVersion();
  const int e = GetEngineVersion();
  if (f != 0) firmwareNeedsUpdate_ = actualFirmwareVersion_ != f ? 1 : 0;
  // A list of further engine versions replaces the single required version: any listed one is
  // accepted, and the entry's engineVersion is not compared.
  if (!matched_.furtherEngineVersions.empty()) {
    bool found = false;
    for (std::uint16_t v : matched_.furtherEngineVersions) found = found || v == actualEngineVersion_;
    engineNeedsUpdate_ = found ? 0 : 1;
  } else if (e != 0) {
    engineNeedsUpdate_ = actualEngineVersion_ != e ? 1 : 0;
  }
  if (firmwareNeedsUpdate_ || engineNeedsUpdate_) {
    discoveryCode_ = DEVICE_VERSIONS_NOT_LATEST;
    return false;
  }
  return true;
}

// Works in two stages. It first probes the configured product and, if that answers, checks its
// versions. If it is absent, a platform unit is probed under its family's generic id, and the
// plug-in boards and flash contents explain why the product did not appear. The second stage
// returns false in every case, with the reason in discoveryCode_ and the update flags.
bool CAnalyzerDevice::Discover() {
  BuildDevicePath(0);
  discoveryCode_ = QMX_NO_DEVICE_FOUND;
  // A zero low byte names just a family, so there is no specific product to probe and the generic
  // stage follows directly.
  if ((productId_ & 0xFF) != 0) {
    const int status = ProbeStatus();
    if (status == 0) {
      // Versions are read only while the serial number is still 0; a unit already read goes
      // straight to the comparison.
      if (connected_ && serialNumber_ == 0 && !ReadUnitVersions(true)) {
        discoveryCode_ = DEVICE_STALL_POSSIBLE_POWERUP;
        return false;
      }
      if (connected_ && IsPlatformUnit() && !FindCompatibilityEntry()) {
        discoveryCode_ = QMX_PLUGINS_DONT_MATCH;
        return false;
      }
      if (!matched_.furtherEngineVersions.empty()) {
        std::uint8_t b[2] = {};
        if (TransportRead(GET_REGISTER, engineVersionRegister_, 0, 2, b) == 0) {
          actualEngineVersion_ = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
        }
      }
      return CheckVersions();
    }
    // The unit is there but the status request failed. If a plain register read fails too, it is
    // taken to be still starting; if it works, the firmware is held to be at fault.
    if (status == 1) {
      std::uint8_t b[2] = {};
      if (TransportRead(GET_REGISTER, engineVersionRegister_, 0, 2, b) != 0) {
        discoveryCode_ = DEVICE_STALL_POSSIBLE_POWERUP;
        return false;
      }
      firmwareNeedsUpdate_ = 1;
      // A high byte of 0xFF marks the engine as bad as well: bytes 0x12, 0xFF flag both images,
      // bytes 0x02, 0x61 only the firmware.
      engineNeedsUpdate_ = b[1] == 0xFF ? 1 : 0;
      discoveryCode_ = QMX_FLASH_PROGRAMMED_BAD;
      return false;
    }
  }
  // A standalone unit has no generic id to fall back on. The result is true even when no device
  // answered, with discoveryCode_ still at QMX_NO_DEVICE_FOUND.
  if (!IsPlatformUnit()) return true;
  const std::uint16_t generic = familyFlag1_ ? 0x200 : familyFlag2_ ? 0x300 : 0x100;
  BuildDevicePath(generic);
  const int status = ProbeStatus();
  // Only "no device" ends the search here. A generic unit whose status request merely failed goes
  // on to the board checks.
  if (status == 2) {
    BuildImageList();
    if (ScanProductIds()) {
      // The scan leaves the device path on the id that answered, so it has to be built anew.
      BuildDevicePath(0);
      discoveryCode_ = QMX_PRODUCT_DOESNT_MATCH;
    } else {
      discoveryCode_ = QMX_NO_DEVICE_FOUND;
    }
    return false;
  }
  ReadBoardIds();
  // Two empty slots mean no plug-ins, except in the 0x500 family, where zero ids go on to the
  // table lookup.
  if ((productId_ & 0xFF00) != 0x500 && slotAId_ == 0 && slotBId_ == 0) {
    discoveryCode_ = QMX_NO_PLUGINS;
    return false;
  }
  if (!FindCompatibilityEntry()) {
    discoveryCode_ = QMX_PLUGINS_DONT_MATCH;
    return false;
  }
  // Byte 4 of a plug-in block is nonzero when its image is bad; block 2 belongs to the firmware,
  // block 1 to the engine.
  firmwareNeedsUpdate_ = pluginBlock2_[4];
  engineNeedsUpdate_ = pluginBlock1_[4];
  if (firmwareNeedsUpdate_ || engineNeedsUpdate_) {
    discoveryCode_ = QMX_FLASH_PROGRAMMED_BAD;
    return false;
  }
  // Bytes 0 and 1 hold the product id an image was made for, low byte first. For product 0x0103,
  // bytes 0x03, 0x01 agree, while 0x05, 0x01 give 0x0105 and call for an update.
  const bool block1Differs = (pluginBlock1_[0] | (pluginBlock1_[1] << 8)) != productId_;
  const bool block2Differs = (pluginBlock2_[0] | (pluginBlock2_[1] << 8)) != productId_;
  engineNeedsUpdate_ = block1Differs ? 1 : 0;
  firmwareNeedsUpdate_ = (block2Differs || (block1Differs && !matched_.valid)) ? 1 : 0;
  // Both blocks name the right product, yet the unit answered only under the generic id. Neither
  // image can be singled out, so both are flagged.
  if (!firmwareNeedsUpdate_ && !engineNeedsUpdate_) firmwareNeedsUpdate_ = engineNeedsUpdate_ = 1;
  discoveryCode_ = QMX_FLASH_NEEDS_UPDATE;
  return false;
}

int CAnalyzerDevice::ProbeStatus() {
  // The status of the request itself: the USB classes' answer keeps only
  // the status word.
  GetRecStatus();
  return lastStatus_;
}

// Looks for a unit of the same family set up as another product. For generic id 0x100 it tries
// 0x101 to 0x1FF, leaving out the configured product, and stops at the first that answers with
// status 0. It changes the device path as it goes and does not restore it.
bool CAnalyzerDevice::ScanProductIds() {
  const std::uint16_t generic = familyFlag1_ ? 0x200 : familyFlag2_ ? 0x300 : 0x100;
  const std::uint16_t last = static_cast<std::uint16_t>(generic | 0xFF);
  const std::uint16_t stored = productId_;
  for (std::uint16_t id = static_cast<std::uint16_t>(generic + 1); id <= last; ++id) {
    if (id == stored) continue;
    BuildDevicePath(id);
    if (ProbeStatus() == 0) return true;
  }
  return false;
}

// Discover with one retry for platform units outside the first family that have rebuildOnSelect_
// set. Only a missing device leads to the retry; other failures come from a unit that was found,
// and their code is passed on unchanged.
bool CAnalyzerDevice::Connect() {
  if (!IsPlatformUnit() || familyFlag1_ || !rebuildOnSelect_) return Discover();
  bool ok = Discover();
  if (!ok && discoveryCode_ == QMX_NO_DEVICE_FOUND) {
    RebuildCompatibilityTable();
    ok = Discover();
    if (!ok && discoveryCode_ == QMX_NO_DEVICE_FOUND) RebuildCompatibilityTable();
  }
  return ok;
}

// Takes a snapshot of the versions, so it must be called again after they change. Firmware goes in
// first and engine second; GetConfigurationText relies on these two positions.
void CAnalyzerDevice::BuildImageList() {
  if (IsPlatformUnit()) FindCompatibilityEntry();
  images_.clear();
  const AnalyzerAppServices* app = GetAnalyzerApp();
  ImageRecord firmware;
  firmware.name = "Firmware";
  firmware.description = "Microcode for the main processor on board of the analyzer";
  firmware.requiredVersion = GetFirmwareVersion();
  firmware.actualVersion = actualFirmwareVersion_;
  firmware.marker = 0xFFFF;
  firmware.fileName = GetFirmwareFileName();
  firmware.kind = 4;
  firmware.flag2 = 1;
  if (app != nullptr) {
    firmware.defaultExtension = app->GetFirmwareFileExtension();
    firmware.fileFilter = app->GetFirmwareFileFilter();
  }
  ImageRecord engine;
  engine.name = "Kestralon";
  engine.description =
      "Code for the on-board EPLD, performing real-time capture, triggering, filtering and other recording "
      "functions";
  engine.requiredVersion = GetEngineVersion();
  engine.actualVersion = actualEngineVersion_;
  engine.marker = 0;
  engine.fileName = GetEngineFileName();
  engine.kind = 3;
  if (app != nullptr) {
    engine.defaultExtension = app->GetEngineFileExtension();
    engine.fileFilter = app->GetEngineFileFilter();
  }
  if (!IsPlatformUnit() || (!familyFlag1_ && !familyFlag2_)) firmware.updateMode = 1;
  images_.push_back(firmware);
  images_.push_back(engine);
}

// Words the outcome of the last discovery from discoveryCode_ and the two update flags. Call it
// before anything runs discovery again, since that overwrites all three.
std::string CAnalyzerDevice::GetConfigurationText() {
  const std::string app = AppName();
  // With both flags set the sentence starts "The Firmware and Kestralon" and takes the plural
  // ending; with one flag it names that image and takes the singular.
  auto flashSentence = [&](const char* plural, const char* singular) {
    std::string text = "The ";
    if (firmwareNeedsUpdate_) text += "Firmware ";
    if (firmwareNeedsUpdate_ && engineNeedsUpdate_) text += "and ";
    if (engineNeedsUpdate_) text += "Kestralon ";
    text += firmwareNeedsUpdate_ && engineNeedsUpdate_ ? plural : singular;
    return text;
  };
  switch (discoveryCode_) {
    case QMX_NO_DEVICE_FOUND: return "No device found";
    case QMX_NO_PLUGINS:
      return Replace(
          "The Quimexa System doesn't have any Plug-In boards inserted. Please insert plugin(s) for %s before "
          "continuing with the selected operation.",
          app);
    case QMX_PLUGINS_DONT_MATCH:
      return Replace(
          "The Quimexa System has Plug-In boards inserted that are not the ones needed for the operation of %s. "
          "Please insert plugin(s) for %s before continuing with the selected operation.",
          app);
    case QMX_PRODUCT_DOESNT_MATCH:
      return Replace(
          "The Quimexa System has Plug-In boards inserted and is configured to work as a product different then "
          "the %s.\nIf you intend to use %s please insert plugin(s) for %s before continuing with the selected "
          "operation.",
          app);
    case QMX_FLASH_PROGRAMMED_BAD:
      return flashSentence("are not programmed properly\nand need to be updated.",
                           "is not programmed properly\nand needs to be updated.");
    case QMX_FLASH_NEEDS_UPDATE:
      return flashSentence("don't match the\nQuimexa System configuration\nand need to be updated.",
                           "doesn't match the\nQuimexa System configuration\nand needs to be updated.");
    case QMX_IO_BOARD_MISSING: return "I/O board is missing";
    case DEVICE_STALL_POSSIBLE_POWERUP: return "Analyzer is powering up";
    case DEVICE_VERSIONS_NOT_LATEST: {
      if (firmwareNeedsUpdate_ || engineNeedsUpdate_) {
        const int e = GetEngineVersion();
        const int a = actualEngineVersion_;
        // The top four bits are the engine kind, the rest the version: 0x6123 shows version 0x123
        // followed by the short name of kind 6.
        auto engineText = [&](int word) {
          const int kind = (word & 0xFFFF) >> 12;
          return VersionText(word & 0x0FFF) + (kind == 0 ? std::string(" ") : GetEngineName(kind, true));
        };
        char text[600];
        std::snprintf(text, sizeof text,
                      "The Firmware and/or Kestralon on the analyzer is\nincompatible with this software release.\n"
                      "  Firmware:\tRequired = %s \tActual = %s \n  Kestralon:\tRequired = %s\tActual = %s",
                      VersionText(GetFirmwareVersion()).c_str(), VersionText(actualFirmwareVersion_).c_str(),
                      engineText(e).c_str(), engineText(a).c_str());
        return text;
      }
      BuildImageList();
      std::string text = "The following entities on the analyzer are\nincompatible with this software release.\n";
      // Starts at 2 because records 0 and 1, firmware and engine, are covered by the flags tested
      // above. Only further records can add lines here.
      for (std::size_t i = 2; i < images_.size(); ++i) {
        if (images_[i].requiredVersion == images_[i].actualVersion) continue;
        text += "\n" + images_[i].name + ":\tRequired = " + images_[i].GetVersionText(false) +
                " \tActual = " + images_[i].GetVersionText(true);
      }
      return text;
    }
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "Device initialization error (%lX)", static_cast<unsigned long>(discoveryCode_));
      return text;
    }
  }
}

// Sleeps before each probe, so even a ready unit costs one interval. With 1000 ms, a unit that
// stays absent is given up after about 22 seconds, while one that answers with failures gets up to
// 100 polls, leaving it time to finish starting.
bool CAnalyzerDevice::WaitForUnit(const std::string& caption, int intervalMs) {
  std::unique_ptr<TaskProgressWindow> window = CreateTaskProgressWindow();
  window->Begin(caption, true, 100);
  bool result = false;
  for (int poll = 1; poll <= 100; ++poll) {
    DeviceSleep(intervalMs);
    // This family is not probed at all; it counts as ready after the first interval.
    if ((productId_ & 0xFF00) == 0x400) {
      result = true;
      break;
    }
    const int status = ProbeStatus();
    if (status == 0) {
      result = true;
      break;
    }
    if (status == 2 && poll >= 22) break;
    if (window->Advance(1) != 0 || window->CancelRequested()) break;
  }
  window->End();
  return result;
}

bool CAnalyzerDevice::RestartAnalyzer() {
  if (!IsPlatformUnit()) return false;
  // A failed reset request ends the restart only when there is no device. With any other status
  // the wait below decides whether the unit came back.
  if (!SoftReset(2) && lastStatus_ == 2) return false;
  DeviceSleep(100);
  BuildDevicePath(0);
  if (!WaitForUnit("Restarting the Analyzer...", 1000)) return false;
  // The unit runs the images it was given from now on: read its versions
  // again, or the next check would still see the ones the update cleared.
  ReadUnitVersions(true);
  return true;
}

// Turns the last discovery result into a message, a wait or an update. True tells the caller to
// carry on, which includes the case of no device; false means a refusal, a configuration error or
// a unit that is not ready.
bool CAnalyzerDevice::CheckAndOfferUpdate() {
  const std::string text = GetConfigurationText();
  switch (discoveryCode_) {
    case QMX_NO_DEVICE_FOUND: return true;
    case DEVICE_STALL_POSSIBLE_POWERUP:
      if (!WaitForUnit("Analyzer is powering up...", 1000)) return false;
      if (Connect()) return true;
      if (discoveryCode_ == DEVICE_STALL_POSSIBLE_POWERUP) return false;
      // Connect has set a new code, so the text built above is out of date. Starting over builds a
      // fresh one and picks the matching case.
      return CheckAndOfferUpdate();
    case QMX_NO_PLUGINS:
    case QMX_PLUGINS_DONT_MATCH:
    case QMX_PRODUCT_DOESNT_MATCH:
      platform::MessageBox("Analyzer Configuration Error.\n\n" + text, platform::MB_OK | platform::MB_ICONWARNING);
      return false;
    default: break;
  }
  const int answer = platform::MessageBox(
      "Analyzer Needs Updating.\n\n" + text + "\n\nWould you like to perform the update now?",
      platform::MB_YESNO | platform::MB_ICONWARNING);
  if (answer != platform::IDYES) return false;
  if (IsPlatformUnit()) FindCompatibilityEntry();
  AutomaticUpdateRequest request;
  request.caption = "Automatic Firmware/Kestralon Update";
  // The update flags choose the images; an image that is not flagged gets no file path.
  request.firmware = firmwareNeedsUpdate_ != 0;
  request.engine = engineNeedsUpdate_ != 0;
  if (request.firmware) request.firmwarePath = ImagePathInDataFolder(GetFirmwareFileName());
  if (request.engine) request.enginePath = ImagePathInDataFolder(GetEngineFileName());
  RunAutomaticUpdate(*this, request);
  // A platform unit has to restart before it runs the new images, and the result is that of the
  // restart. Other units return false even after the update has run.
  if (IsPlatformUnit()) return RestartAnalyzer();
  return false;
}
