/*
 * Builds the About texts and shows them in a modal dialog. BuildAboutText fills a caption and four
 * lines, for the viewer without asking the unit, otherwise from vendor requests to it;
 * ShowAboutBox then makes one label of each line. A line whose own read fails stays empty but
 * still gets its label.
 */
#include "legacy/dravo/DravoAbout.h"

#include <cstdio>

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "device/DravoUSB.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"

namespace legacy {

namespace {
// The high byte is the major and the low byte the minor version, both printed in hexadecimal, so
// 0x134 shows as 1.34.
constexpr int kSoftwareVersion = 0x134;
constexpr int kBuild = 68;

std::string Format(const char* format, auto... values) {
  // A text longer than 159 characters is cut to fit and still ends in a null.
  char text[160];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}
}  // namespace

AboutText BuildAboutText(bool viewerOnly) {
  AboutText about;
  if (viewerOnly) {
    about.caption = "About DOZ Evoza Vevovo";
    about.lines[0] = Format("%s %s  Build %d", "DOZ Evoza Vevovo", "Version 3.0", kBuild);
    return about;
  }
  about.caption = "About USB Dravo";
  about.lines[0] = Format("%s(tm) Software Version %X.%02X  Build %d", "USB Dravo", kSoftwareVersion >> 8,
                          kSoftwareVersion & 0xFF, kBuild);
  std::uint16_t status = 0;
  dravo_usb::DeviceReadVendorRequest(9, 0, 0, 2, &status, true);
  const std::uint16_t v = dravo_usb::GetFirmwareVersion();
  // 0xFFFF means that no version could be had: the three unit lines say so and no further request
  // is made.
  if (v == 0xFFFF) {
    about.lines[1] = Format("%s Firmware Version not available", "USB Dravo");
    about.lines[2] = "Kestralon Version not available";
    about.lines[3] = "Unit Serial Number not available";
    return about;
  }
  std::uint8_t reg[2] = {};
  if (dravo_usb::DeviceReadVendorRequest(10, 0x3D0, 0, 2, reg, false) > 0)
    about.lines[1] = Format("%s Firmware Version %X.%02X ( ROM %X.%02X )", "USB Dravo", v >> 8, v & 0xFF, reg[0], reg[1]);
  if (dravo_usb::DeviceReadVendorRequest(10, 0x6002, 0, 2, reg, false) > 0) {
    // The low byte comes first in the word.
    const int word = reg[0] | (reg[1] << 8);
    // A high nibble of 0xA marks the two-channel engine: bytes 05 A2 make 0xA205 and print as
    // A-2.05, while bytes 05 12 print as 12.05.
    if ((reg[1] >> 4) == 0xA) {
      about.twoChannelEngine = true;
      about.lines[2] = Format("Secondary Channel Kestralon Version %X-%X.%02X", (word >> 12) & 0xF, (word >> 8) & 0xF,
                              word & 0xFF);
    } else {
      about.lines[2] = Format("Kestralon Version %X.%02X", reg[1], reg[0]);
    }
  }
  const dravo_usb::UnitIdentity& id = dravo_usb::GetUnitIdentity();
  if (id.valid) about.lines[3] = Format("Unit Serial Number %02X%02X", id.serialHigh, id.serialLow);
  return about;
}

void ShowAboutBox(QWidget* parent, bool viewerOnly) {
  const AboutText about = BuildAboutText(viewerOnly);
  QDialog dialog(parent);
  dialog.setObjectName("dialog100");
  // Built by code after resource 100, which gives no size.
  platform::SetWindowTemplate(dialog, 100, {});
  dialog.setWindowTitle(QString::fromStdString(about.caption));
  auto* layout = new QVBoxLayout(&dialog);
  const int ids[4] = {1223, 1107, 1108, 1109};
  for (int i = 0; i < 4; ++i) {
    auto* label = new QLabel(QString::fromStdString(about.lines[i]), &dialog);
    label->setObjectName(QString("control%1").arg(ids[i]));
    layout->addWidget(label);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  platform::ExecDialog(dialog);
}

}  // namespace legacy
