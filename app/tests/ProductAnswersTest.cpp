// The product-dependent answers for the product types 1 to 4.
#include <gtest/gtest.h>

#include "appservices/ProductAnswers.h"

namespace {

// Builds the input for the checks below: only the product type is set and the other facts keep
// their defaults. The table test uses it as is, while the second test sets further fields one at a
// time to show which answers depend on them.
ProductFacts Type(int t) {
  ProductFacts f;
  f.productType = t;
  return f;
}

TEST(ProductAnswersTest, AnswersPerProductType) {
  struct Row {
    int type;
    const char* product;
    const char* firmware;
    const char* engine;
    const char* firmwareFilter;
    const char* about;
    const char* help;
    const char* automation;
    bool generator;
    const char* title;
    std::uint16_t requiredFirmware;
    std::uint16_t requiredEngine;
  };
  // Shared by the rows for types 1, 3 and 4; type 2 has a filter text of its own.
  const char* filterA = "USB Quorbel Firmware Files (*.ihx)|*.ihx|";
  // The values are matched to Row's fields by position. Seven neighbouring fields are plain
  // strings, so two swapped entries still compile and show up only as failed expectations.
  const Row rows[] = {
      {1, "Product: Quorbel   (db:00)", "qrbfw.ihx", "qrbbe.rbf", filterA, "about.htm", "UsbQuorbel.hlp", "UsbQuorbel",
       false, "Varnel UsbQuorbel Bus And Protocol Analyzer", 0x0107, 0x0166},
      {2, "Product: USBVantix QMXS 4100", "Qmxs_Usb2_fw.ihx", "Qmxs_Usb2_2A_be.rbf",
       "QMXS 4100 USBVantix Firmware Files (*.ihx)|*.ihx|", "qmx_about.htm", "UsbVantix.hlp", "UsbVantix", true, "", 0,
       0},
      {3, "Product: USBNimbra HW Version 1.0", "USBNimbr.sys", "UsbNm200.rbf", filterA, "UsbNimbra_about.htm",
       "UsbNimbra.hlp", "UsbQuorbel", false, "Varnel USBNimbra Bus And Protocol Analyzer ", 0x0100, 0x0102},
      {4, "Product: USBNimbraHS HW Version 1.0", "USBNimHS.sys", "UsbNmHS2.rbf", filterA, "UsbNimbraHS_about.htm",
       "UsbNimbraHS.hlp", "UsbQuorbel", false, "Varnel USBNimbraHS USB 2.0 All-Speed Protocol Analyzer ", 0x0100,
       0x0103},
  };
  for (const Row& r : rows) {
    const ProductFacts f = Type(r.type);
    EXPECT_EQ(product::GetProductString(f), r.product) << r.type;
    EXPECT_EQ(product::GetFirmwareFileName(f), r.firmware) << r.type;
    EXPECT_EQ(product::GetEngineFileName(f), r.engine) << r.type;
    EXPECT_EQ(product::GetFirmwareFileFilter(f), r.firmwareFilter) << r.type;
    // This filter and the two extensions below are the same for all four types, so they are not
    // columns of the table.
    EXPECT_EQ(product::GetEngineFileFilter(f), "USB 2.0 Kestralon files (*.rbf)|*.rbf|");
    EXPECT_EQ(product::GetFirmwareFileExtension(f), "ihx");
    EXPECT_EQ(product::GetEngineFileExtension(f), "rbf");
    EXPECT_EQ(product::GetAboutPageName(r.type), r.about);
    EXPECT_EQ(product::HelpFileName(r.type), r.help);
    EXPECT_EQ(product::AutomationAppName(r.type), r.automation);
    EXPECT_EQ(product::HasGeneratorTemplate(r.type), r.generator);
    EXPECT_EQ(product::MainWindowTitle(r.type), r.title);
    EXPECT_EQ(product::RequiredFirmwareVersion(r.type), r.requiredFirmware) << r.type;
    // No board id is given here. Type 1 then expects 0x0166, the version that board 0x42 also gets
    // in the next test.
    EXPECT_EQ(product::RequiredEngineVersion(r.type, std::nullopt), r.requiredEngine) << r.type;
  }
  EXPECT_EQ(product::GetProductString(Type(0)), "Product: Unknown");
  // A type outside 1 to 4 gets type 1's firmware name, while the product string for type 0 is
  // "Unknown".
  EXPECT_EQ(product::GetFirmwareFileName(Type(7)), "qrbfw.ihx");
  EXPECT_EQ(product::GetMakerName(), "Varnel");
  EXPECT_EQ(product::GetSampleFolderName(), "Sample Files");
  EXPECT_EQ(product::GetBoardName(0x1234), "UNKNOWN");
}

TEST(ProductAnswersTest, DeviceDependentAnswers) {
  ProductFacts vantix = Type(2);
  vantix.highSpeedPlatform = true;
  EXPECT_EQ(product::GetFirmwareFileName(vantix), "Qmxs_H_Usb2_fw.hex");
  EXPECT_EQ(product::GetFirmwareFileExtension(vantix), "hex");
  EXPECT_EQ(product::GetFirmwareFileFilter(vantix), "QMXS 4100H USBVantix Firmware Files (*.hex)|*.hex|");
  EXPECT_EQ(product::GetProductString(vantix), "Product: USBVantix Classic QMXS 4100H");
  // The platform flag is still set from above, so this step shows the board flag alone turning
  // "Classic" into "Hi-Speed".
  vantix.boardHighSpeed = true;
  EXPECT_EQ(product::GetProductString(vantix), "Product: USBVantix Hi-Speed QMXS 4100H");

  ProductFacts quorbel = Type(1);
  quorbel.boardId = 0x42;  // 4 in the high nibble
  EXPECT_EQ(product::GetEngineFileName(quorbel), "qrbbe.rbf");
  EXPECT_EQ(product::RequiredEngineVersion(1, quorbel.boardId), 0x0166);
  EXPECT_EQ(product::GetProductString(quorbel), "Product: Quorbel   (db:42)");
  // The high nibble is now 3 instead of 4, which changes the engine file and its required version
  // together.
  quorbel.boardId = 0x31;
  EXPECT_EQ(product::GetEngineFileName(quorbel), "qrb2be.rbf");
  EXPECT_EQ(product::RequiredEngineVersion(1, quorbel.boardId), 0x0201);
  EXPECT_EQ(product::EngineVersionForBoard(0x4F), 0x0166);
  EXPECT_EQ(product::EngineVersionForBoard(0xC4), 0x0201);  // signed byte: -4 >> 4 is not 4

  ProductFacts hs = Type(4);
  // 1037 is the first serial number with hardware version 1.1; 1036, checked next, still gives
  // 1.0.
  hs.serialNumber = 1037;
  EXPECT_EQ(product::GetProductString(hs), "Product: USBNimbraHS HW Version 1.1");
  hs.serialNumber = 1036;
  EXPECT_EQ(product::GetProductString(hs), "Product: USBNimbraHS HW Version 1.0");

  // The list starts with an entry to show that the call appends: 0x1234 stays first, and the
  // comparison also fixes the order of the two added ids.
  std::vector<std::uint16_t> ids = {0x1234};
  product::AddSupportedProductIds(ids);
  EXPECT_EQ(ids, (std::vector<std::uint16_t>{0x1234, 0x0301, 0x0101}));
}

}  // namespace
