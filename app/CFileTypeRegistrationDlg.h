// The question whether to take back the program's file types from the
// program that another installation made their default: Yes restores them,
// No leaves them; with "Don't ask me again" ticked the answer becomes the
// stored policy ("Misc" "RegisterFileType": 1 restore, 2 never).
// User-interface thread.
#pragma once

#include <string>

#include "platform/ui/Dialog.h"

class CFileTypeRegistrationDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 277, kDontAskAgain = 2744, kText = 2745, kIcon = 2746;
  explicit CFileTypeRegistrationDlg(const std::string& appName, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  std::string appName_;
};
