// The product-dependent answers of the application as functions of the
// product type (1 to 4) and of what the device object reports. No window
// system; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the answers depend on besides the product type.
struct ProductFacts {
  int productType = 2;
  bool highSpeedPlatform = false;      // the device object's high-speed model flag
  bool boardHighSpeed = false;         // the board interface's high-speed flag
  std::optional<std::uint8_t> boardId; // set while a unit is connected
  std::uint16_t serialNumber = 0;      // the unit's serial number
};

namespace product {

// True when the board id has 4 in its high nibble.
bool BoardIsType4(std::uint8_t boardId);

std::string GetProductString(const ProductFacts& f);
std::string GetFirmwareFileName(const ProductFacts& f);
std::string GetEngineFileName(const ProductFacts& f);
std::string GetFirmwareFileFilter(const ProductFacts& f);
std::string GetEngineFileFilter(const ProductFacts& f);
std::string GetFirmwareFileExtension(const ProductFacts& f);
std::string GetEngineFileExtension(const ProductFacts& f);
std::string GetAboutPageName(int productType);
std::string GetMakerName();
std::string GetSampleFolderName();
std::string GetBoardName(std::uint16_t boardWord);  // without a device object

// Start-up choices.
std::string HelpFileName(int productType);
std::string AutomationAppName(int productType);
bool HasGeneratorTemplate(int productType);
// The main window title; empty: the title of resource 203.
std::string MainWindowTitle(int productType);

// Versions the unit must run (when it cannot say): firmware, and the
// engine as chosen at start-up and for a board id.
std::uint16_t RequiredFirmwareVersion(int productType);
std::uint16_t RequiredEngineVersion(int productType, std::optional<std::uint8_t> connectedBoardId);
std::uint16_t EngineVersionForBoard(std::uint8_t boardId);

void AddSupportedProductIds(std::vector<std::uint16_t>& ids);

}  // namespace product
