/*
 * Sends a typed hex value to the board's plug-in and shows a status register on request. The
 * constructor takes the board from the device and ties the two buttons to OnSend and OnRead.
 * OnInitDialog ends the dialog unless the board runs engine kind 3, and the handlers rely on that
 * check, as they use both pointers untested. The last sent value comes in through the constructor
 * and goes out through GetLastSent, so a caller can carry it from one dialog to the next.
 */
#include "app/CPluginTesterDlg.h"

#include <cstdio>

#include <QLineEdit>

#include "device/CUsbAnalyzerBoard.h"
#include "device/CAnalyzerDevice.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"

namespace {

platform::DialogTemplate TesterTemplate() {
  using platform::ControlKind;
  platform::DialogTemplate t;
  t.id = CPluginTesterDlg::kIdd;
  t.caption = "OTG Plug In tester";
  t.controls = {
      {0, ControlKind::GroupBox, "Control", {}},
      {CPluginTesterDlg::kValueEdit, ControlKind::Edit, "", {}},
      platform::Beside({CPluginTesterDlg::kSend, ControlKind::Button, "Send to Plug In (Hex)", {}}),
      {CPluginTesterDlg::kSentText, ControlKind::Static, "", {}},
      {CPluginTesterDlg::kCurrentText, ControlKind::Static, "", {}},
      platform::GroupEnd(),
      {0, ControlKind::GroupBox, "Status", {}},
      {CPluginTesterDlg::kRead, ControlKind::Button, "Read From Plug In", {}},
      platform::Beside({CPluginTesterDlg::kStatusText, ControlKind::Static, "", {}}),
      platform::GroupEnd(),
      {platform::IDCANCEL, ControlKind::Button, "Done", {}},
  };
  return t;
}

}  // namespace

CPluginTesterDlg::CPluginTesterDlg(CAnalyzerDevice* device, int lastSent, QWidget* parent)
    : platform::Dialog(TesterTemplate(), parent),
      device_(device),
      board_(device != nullptr ? device->GetBoard() : nullptr),
      lastSent_(lastSent) {
  OnControl(kSend, platform::BN_CLICKED, [this] { OnSend(); });
  OnControl(kRead, platform::BN_CLICKED, [this] { OnRead(); });
}

bool CPluginTesterDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  if (auto* edit = Item<QLineEdit>(kValueEdit)) edit->setMaxLength(4);
  SetDlgItemText(kValueEdit, "0");
  SetDlgItemText(kStatusText, "???");
  reads_ = 0;
  // A board also implies a device, since it was taken from one. Returning here keeps
  // ShowSentAndCurrent from using a null board.
  if (board_ == nullptr || board_->GetEngineKind() != 3) {
    platform::MessageBox("Control and Status of Plug In controls not possible with this bus engine",
                         platform::MB_OK | platform::MB_ICONWARNING);
    EndDialog(platform::IDCANCEL);
    return true;
  }
  ShowSentAndCurrent();
  return true;
}

void CPluginTesterDlg::ShowSentAndCurrent() {
  // Zero is a value that can be sent, so a negative number stands for none.
  SetDlgItemText(kSentText, lastSent_ < 0 ? std::string("Most Recently Sent:   ---")
                                          : platform::StrFormat("Most Recently Sent:   0x%04X", lastSent_));
  SetDlgItemText(kCurrentText, platform::StrFormat("CurrentVal:   0x%04X", board_->GetPluginControl()));
}

void CPluginTesterDlg::OnSend() {
  // The edit holds at most four characters: a value of 16 bits.
  unsigned value = 0;
  // Text that is not hex leaves the value at 0, and that 0 is sent; "1G" sends 1.
  std::sscanf(GetDlgItemText(kValueEdit).c_str(), "%X", &value);
  // The mask matters for a sign: "-1" reads as 0xFFFFFFFF and is sent as 0xFFFF.
  lastSent_ = static_cast<int>(value & 0xFFFF);
  board_->SetPluginControl(lastSent_);
  ShowSentAndCurrent();
}

void CPluginTesterDlg::OnRead() {
  const std::uint32_t status = device_->GetRegister(0x6940) & 0xFFFF;
  // The count shows that a new read took place even when the status is unchanged.
  ++reads_;
  SetDlgItemText(kStatusText, platform::StrFormat("%d:  0x%04X", reads_, status));
}
