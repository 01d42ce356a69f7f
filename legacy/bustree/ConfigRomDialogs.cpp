/*
 * Shows a ROM as a tree and changes the ROM the analyzer itself presents. CConfigRomDlg owns one
 * CConfigRom at a time: reading again replaces it, and FillTree then rebuilds the tree and the
 * state of the save button from it. CSetConfigRomDlg keeps no state. Its buttons send vendor
 * requests to the device, and the dialog closes once the device has been found connected,
 * otherwise it stays open.
 */
#include "legacy/bustree/ConfigRomDialogs.h"

#include <cstdio>

#include <QFont>
#include <QTreeWidget>

#include "controls/CHexEdit.h"
#include "device/DravoUSB.h"
#include "device/DriverTransport.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"

namespace legacy {

namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;

ControlTemplate C(std::uint32_t id, ControlKind kind, const char* text, bool hidden = false) {
  ControlTemplate c;
  c.id = id;
  c.kind = kind;
  c.text = text;
  c.hidden = hidden;
  return c;
}

// The two placeholders are filled by the CConfigRomDlg constructor, which adds the tree and the
// hexadecimal edit under the same IDs.
DialogTemplate RomTemplate() {
  DialogTemplate t{CConfigRomDlg::kTemplateId, "Configuration ROM", {}, {}};
  t.controls = {C(CConfigRomDlg::kIdcTree, ControlKind::Placeholder, ""),
                C(CConfigRomDlg::kIdcReadRom, ControlKind::Button, "Read ROM"),
                C(0xFFFF, ControlKind::Static, "DestID"),
                C(CConfigRomDlg::kIdcDestId, ControlKind::Placeholder, ""),
                C(CConfigRomDlg::kIdcSaveAs, ControlKind::Button, "Save As..."),
                C(platform::IDOK, ControlKind::DefButton, "Close"),
                C(CConfigRomDlg::kIdcReadFromFile, ControlKind::Button, "Read ROM\n  from file", true)};
  return t;
}

DialogTemplate SetRomTemplate() {
  DialogTemplate t{CSetConfigRomDlg::kTemplateId, "Set USB Dravo's Configuration ROM", {}, {}};
  t.controls = {C(CSetConfigRomDlg::kIdcEnable, ControlKind::Button, "&Enable Default Config ROM"),
                C(CSetConfigRomDlg::kIdcDisable, ControlKind::Button, "&Disable Config ROM"),
                C(CSetConfigRomDlg::kIdcAdvanced, ControlKind::Button, "&Advanced..."),
                C(platform::IDCANCEL, ControlKind::Button, "&Cancel")};
  return t;
}

// Passes on the result of a vendor request. Just 0 counts as no device, as in the probe of
// CAsyncQuadletReader, and the message is shown here so that callers need only return.
bool Connected(int result) {
  if (result != 0) return true;
  platform::MessageBox("The analyzer device is not connected!", platform::MB_OK, "No device");
  return false;
}

}  // namespace

CConfigRomDlg::CConfigRomDlg(QWidget* parent, std::unique_ptr<CConfigRom> rom)
    : platform::Dialog(RomTemplate(), parent), rom_(std::move(rom)) {
  auto* tree = new QTreeWidget(this);
  tree->setHeaderHidden(true);
  tree->setMinimumSize(420, 300);
  AddControl(kIdcTree, tree);
  auto* dest = new CHexEdit(this);
  dest->mode = 0;
  AddControl(kIdcDestId, dest);
  OnControl(kIdcReadRom, platform::BN_CLICKED, [this] { OnReadRom(); });
  OnControl(kIdcSaveAs, platform::BN_CLICKED, [this] { OnSaveAs(); });
}

QTreeWidget* CConfigRomDlg::Tree() const { return Item<QTreeWidget>(kIdcTree); }

bool CConfigRomDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  QFont font("Arial");
  font.setPointSize(8);
  Tree()->setFont(font);
  if (rom_) {
    char text[16];
    // At least two digits: node 2 shows as 02, a full ID as FFC2. OnReadRom parses the same form.
    std::snprintf(text, sizeof text, "%02X", rom_->destinationId);
    SetDlgItemText(kIdcDestId, text);
  }
  FillTree();
  return true;
}

// Rebuilds everything from rom_, so it must run after each change of it. A null ROM leaves the
// tree empty and saving disabled.
void CConfigRomDlg::FillTree() {
  QTreeWidget* tree = Tree();
  tree->clear();
  std::vector<QTreeWidgetItem*> parents;
  for (const auto& [level, text] : ConfigRomTreeItems(rom_.get())) {
    // parents holds the chain of items above the next one. Cutting it to the level leaves the
    // parent last: after levels 0, 1, 2 an item of level 1 cuts the chain to the top item and
    // hangs under it. A level that skipped a step would leave a null parent, which
    // ConfigRomTreeItems avoids.
    parents.resize(static_cast<std::size_t>(level));
    QTreeWidgetItem* item = level == 0 ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(parents.back());
    item->setText(0, QString::fromStdString(text));
    parents.push_back(item);
    tree->scrollToItem(item);
  }
  tree->expandAll();
  // The loop has scrolled down to the last item, so the view is brought back to the top.
  if (tree->topLevelItemCount() > 0) tree->scrollToItem(tree->topLevelItem(0), QAbstractItemView::PositionAtTop);
  EnableItem(kIdcSaveAs, rom_ && rom_->kind != 0);
}

void CConfigRomDlg::OnReadRom() {
  // Disabled for the length of the read and the messages it may show. Both branches reach the line
  // that enables it again.
  EnableItem(kIdcReadRom, false);
  const std::string text = GetDlgItemText(kIdcDestId);
  if (text.empty()) {
    platform::MessageBox("You should specify Destination ID first", platform::MB_OK, "Error!");
  } else {
    // Text is read as hexadecimal and cut to 16 bits: "2" gives 2, which ReadQuadlets widens to
    // 0xFFC2.
    const int dest = static_cast<int>(std::strtoul(text.c_str(), nullptr, 16) & 0xFFFF);
    // A refused read returns null, so the ROM shown before is dropped and the tree becomes empty.
    rom_ = ReadConfigRom(dest, false);
    FillTree();
  }
  EnableItem(kIdcReadRom, true);
}

void CConfigRomDlg::OnSaveAs() {
  platform::FileDialogRequest request;
  request.open = false;
  request.defaultExtension = "rom";
  request.overwritePrompt = true;
  request.filter = "USB Dravo Config ROM files (*.rom)|*.rom|";
  request.keepFolder = true;
  const auto chosen = platform::RunFileDialog(request);
  // An empty list means that the user cancelled.
  if (chosen.empty()) return;
  platform::WriteFileAtomically(chosen.front(), ConfigRomFileText(rom_.get()));
}

CSetConfigRomDlg::CSetConfigRomDlg(QWidget* parent) : platform::Dialog(SetRomTemplate(), parent) {
  OnControl(kIdcEnable, platform::BN_CLICKED, [this] { OnEnable(); });
  OnControl(kIdcDisable, platform::BN_CLICKED, [this] { OnDisable(); });
  OnControl(kIdcAdvanced, platform::BN_CLICKED, [this] { OnAdvanced(); });
}

void CSetConfigRomDlg::OnEnable() {
  const std::uint32_t address = 0x400;
  // 0x400 is the ROM's start address, the same base that CGeneralConfigRom::Fetch uses.
  if (!Connected(dravo_usb::DeviceWriteVendorRequest(8, 0, 1, 4, &address, true))) return;
  EndDialog(platform::IDOK);
}

void CSetConfigRomDlg::OnDisable() {
  if (!Connected(dravo_usb::DeviceWriteVendorRequest(0, 0, 1, 0, nullptr, true))) return;
  EndDialog(platform::IDOK);
}

// The file is chosen and read before the first request goes out, so cancelling or a file that
// cannot be opened leaves the device as it was.
void CSetConfigRomDlg::OnAdvanced() {
  platform::FileDialogRequest request;
  request.open = true;
  request.defaultExtension = "rom";
  request.pathMustExist = true;
  request.filter = "USB Dravo Configuration ROM (*.rom)|*.rom|";
  const auto chosen = platform::RunFileDialog(request);
  if (chosen.empty()) return;
  std::vector<std::uint32_t> values;
  if (!ReadConfigRomFile(chosen.front(), values)) return;
  // This request opens the loading sequence and doubles as the connection check. Its counterpart
  // with 0 in place of 4 follows the transfer.
  if (!Connected(dravo_usb::DeviceWriteVendorRequest(19, 0, 4, 0, nullptr, true))) return;
  const std::uint32_t address = 0x400;
  dravo_usb::DeviceWriteVendorRequest(8, 0, 3, 4, &address, false);
  DriverTransport& transport = GetDriverTransport();
  // The image goes through a pipe of the driver, not through vendor requests. A negative handle
  // means the pipe did not open: the transfer is skipped, but the closing requests are still sent.
  const int handle = transport.Open("\\\\.\\Scru1394\\PIPE03", DriverTransport::Access::write);
  if (handle >= 0) {
    // Sends the values in host byte order, four bytes each: a file saved by CConfigRomDlg has 256
    // values and so makes 1024 bytes.
    transport.Write(handle, reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * 4);
    transport.Close(handle);
  }
  dravo_usb::DeviceWriteVendorRequest(19, 0, 0, 0, nullptr, false);
  dravo_usb::DeviceWriteVendorRequest(8, 0, 2, 4, &address, false);
  EndDialog(platform::IDOK);
}

}  // namespace legacy
