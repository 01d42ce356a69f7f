// The 1394 "Export Data" dialog (dialog 185): isochronous or asynchronous
// data with the controls that fit the choice. No command of the program
// opens it. User-interface thread.
#pragma once

#include "platform/ui/Dialog.h"

namespace legacy {

class CExport1394DataDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kIso = 1207, kAsyncWrite = 1208, kAsyncRead = 1209, kChannel = 1210,
                                 kExcludeCip = 1211, kDest = 1212, kSrc = 1213, kContinuity = 1214, kSizeBox = 1217,
                                 kSizeEdit = 1218;
  explicit CExport1394DataDlg(QWidget* parent = nullptr);
  bool OnInitDialog() override;

 private:
  void Choose(std::uint32_t id);
};

}  // namespace legacy
