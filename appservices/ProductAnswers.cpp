/*
 * Answers what depends on the product: names, file names, filters, titles and required versions,
 * each picked by a switch or a comparison on the product type. Nothing is stored between calls, so
 * the functions can be called in any order and rely only on their arguments. Types without a case
 * of their own fall to a default, which differs from function to function. For product type 1 the
 * board id also decides, through BoardIsType4, which engine file and engine version belong
 * together.
 */
#include "appservices/ProductAnswers.h"

#include "platform/core/Text.h"

namespace product {

namespace {
const char kFilterA[] = "USB Quorbel Firmware Files (*.ihx)|*.ihx|";
const char kFilterB[] = "QMXS 4100H USBVantix Firmware Files (*.hex)|*.hex|";
const char kFilterC[] = "QMXS 4100 USBVantix Firmware Files (*.ihx)|*.ihx|";
const char kFilterD[] = "USB 2.0 Kestralon files (*.rbf)|*.rbf|";
}  // namespace

// The signed cast makes the shift carry the sign, yet only 0x40 to 0x4F give 4: 0x4A gives 4,
// while 0xC4 becomes -60 and gives -4.
bool BoardIsType4(std::uint8_t boardId) { return (static_cast<std::int8_t>(boardId) >> 4) == 4; }

std::string GetProductString(const ProductFacts& f) {
  switch (f.productType) {
    case 1:
      // Without a connected unit the id prints as 00; id 0x4A ends the text with "(db:4A)".
      return "Product: Quorbel" + platform::StrFormat("   (db:%02X)", f.boardId.value_or(0));
    case 2:
      if (f.highSpeedPlatform) {
        return f.boardHighSpeed ? "Product: USBVantix Hi-Speed QMXS 4100H" : "Product: USBVantix Classic QMXS 4100H";
      }
      return "Product: USBVantix QMXS 4100";
    case 3:
      return platform::StrFormat("Product: %s HW Version 1.0", "USBNimbra");
    case 4:
      // Serial number 1036 still counts as HW Version 1.0; 1037 is the first to give 1.1.
      return platform::StrFormat(f.serialNumber > 1036 ? "Product: %s HW Version 1.1" : "Product: %s HW Version 1.0",
                                 "USBNimbraHS");
    default:
      return "Product: Unknown";
  }
}

std::string GetFirmwareFileName(const ProductFacts& f) {
  switch (f.productType) {
    case 2: return f.highSpeedPlatform ? "Qmxs_H_Usb2_fw.hex" : "Qmxs_Usb2_fw.ihx";
    case 3: return "USBNimbr.sys";
    case 4: return "USBNimHS.sys";
    default: return "qrbfw.ihx";
  }
}

std::string GetEngineFileName(const ProductFacts& f) {
  switch (f.productType) {
    // No board id counts like a type 4 board. The split must stay the same as in
    // RequiredEngineVersion: qrbbe.rbf goes with 0x0166, qrb2be.rbf with 0x0201.
    case 1: return f.boardId.has_value() && !BoardIsType4(*f.boardId) ? "qrb2be.rbf" : "qrbbe.rbf";
    case 2: return "Qmxs_Usb2_2A_be.rbf";
    case 3: return "UsbNm200.rbf";
    case 4: return "UsbNmHS2.rbf";
    default: return "qrbbe.rbf";
  }
}

std::string GetFirmwareFileFilter(const ProductFacts& f) {
  if (f.productType == 2) return f.highSpeedPlatform ? kFilterB : kFilterC;
  return kFilterA;
}

std::string GetEngineFileFilter(const ProductFacts&) { return kFilterD; }

std::string GetFirmwareFileExtension(const ProductFacts& f) {
  // Has to agree with the pattern GetFirmwareFileFilter offers: *.hex for type 2 on the high-speed
  // platform, *.ihx otherwise.
  return f.productType == 2 && f.highSpeedPlatform ? "hex" : "ihx";
}

std::string GetEngineFileExtension(const ProductFacts&) { return "rbf"; }

std::string GetAboutPageName(int productType) {
  switch (productType) {
    case 2: return "qmx_about.htm";
    case 3: return "UsbNimbra_about.htm";
    case 4: return "UsbNimbraHS_about.htm";
    default: return "about.htm";
  }
}

std::string GetMakerName() { return "Varnel"; }

std::string GetSampleFolderName() { return "Sample Files"; }

std::string GetBoardName(std::uint16_t) { return "UNKNOWN"; }

std::string HelpFileName(int productType) {
  switch (productType) {
    case 1: return "UsbQuorbel.hlp";
    case 3: return "UsbNimbra.hlp";
    case 4: return "UsbNimbraHS.hlp";
    // Serves type 2 as well as unknown types.
    default: return "UsbVantix.hlp";
  }
}

std::string AutomationAppName(int productType) { return productType == 2 ? "UsbVantix" : "UsbQuorbel"; }

bool HasGeneratorTemplate(int productType) { return productType == 2; }

std::string MainWindowTitle(int productType) {
  switch (productType) {
    // Edition B names itself as its About box and its automation name do.
    case 1: return "Varnel UsbQuorbel Bus And Protocol Analyzer";
    case 3: return "Varnel USBNimbra Bus And Protocol Analyzer ";
    case 4: return "Varnel USBNimbraHS USB 2.0 All-Speed Protocol Analyzer ";
    default: return {};
  }
}

std::uint16_t RequiredFirmwareVersion(int productType) {
  switch (productType) {
    case 1: return 0x0107;
    case 3:
    case 4: return 0x0100;
    default: return 0;
  }
}

std::uint16_t RequiredEngineVersion(int productType, std::optional<std::uint8_t> connectedBoardId) {
  switch (productType) {
    // The has_value test comes first, so an empty id is never dereferenced. Id 0x41 or none gives
    // 0x0166, id 0x20 gives 0x0201.
    case 1: return !connectedBoardId.has_value() || BoardIsType4(*connectedBoardId) ? 0x0166 : 0x0201;
    case 3: return 0x0102;
    case 4: return 0x0103;
    default: return 0;
  }
}

std::uint16_t EngineVersionForBoard(std::uint8_t boardId) { return BoardIsType4(boardId) ? 0x0166 : 0x0201; }

// Appends without clearing, so what the caller already holds stays and a second call adds both ids
// again.
void AddSupportedProductIds(std::vector<std::uint16_t>& ids) {
  ids.push_back(0x0301);
  ids.push_back(0x0101);
}

}  // namespace product
