/*
 * Asks a yes/no question in a dialog built from a fixed control template. The texts that name the
 * application are filled in at initialization, since the template is made without the name. Both
 * ways of closing first look at the check box, store a policy if it is ticked, and then end the
 * dialog with the matching result.
 */
#include "app/CFileTypeRegistrationDlg.h"

#include <QLabel>
#include <QStyle>

#include "platform/core/Profile.h"
#include "platform/core/Text.h"

namespace {

platform::DialogTemplate Template() {
  using platform::ControlKind;
  platform::DialogTemplate t;
  t.id = CFileTypeRegistrationDlg::kTemplate;
  // The icon and the text start empty here and get their content in OnInitDialog.
  t.controls = {{CFileTypeRegistrationDlg::kIcon, ControlKind::Static, "", {}},
                {CFileTypeRegistrationDlg::kText, ControlKind::Static, "", {}},
                {CFileTypeRegistrationDlg::kDontAskAgain, ControlKind::CheckBox, "Don't ask me again", {}},
                {platform::IDOK, ControlKind::DefButton, "&Yes", {}},
                {platform::IDCANCEL, ControlKind::Button, "&No", {}}};
  return t;
}

}  // namespace

CFileTypeRegistrationDlg::CFileTypeRegistrationDlg(const std::string& appName, QWidget* parent)
    : Dialog(Template(), parent), appName_(appName) {}

bool CFileTypeRegistrationDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  setWindowTitle(QString::fromStdString(appName_));
  if (auto* icon = Item<QLabel>(kIcon))
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  // The format names the application twice, so the name is passed twice.
  SetDlgItemText(kText, platform::StrFormat("Some of the file types associated with %s are currently associated with "
                                            "other applications. Would you like to restore those file type "
                                            "associations to %s?",
                                            appName_.c_str(), appName_.c_str()));
  if (auto* text = Item<QLabel>(kText)) {
    text->setWordWrap(true);
    text->setMinimumWidth(320);
  }
  return true;
}

void CFileTypeRegistrationDlg::OnOK() {
  // Unticked, the stored policy stays as it was and the answer counts for this time alone.
  if (IsDlgButtonChecked(kDontAskAgain) != 0) platform::Profile::User().WriteInt("Misc", "RegisterFileType", 1);
  EndDialog(platform::IDOK);
}

void CFileTypeRegistrationDlg::OnCancel() {
  if (IsDlgButtonChecked(kDontAskAgain) != 0) platform::Profile::User().WriteInt("Misc", "RegisterFileType", 2);
  EndDialog(platform::IDCANCEL);
}
