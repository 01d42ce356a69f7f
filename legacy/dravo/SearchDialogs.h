// Small dialogs of the older trace view's searches, go-tos and exports:
// the marker list ("All Markers"), the question after a search that found
// nothing ("Search"), the export of packets as generator text, and the
// question when an upload is to be aborted. The caller sets the inputs,
// runs the dialog and reads the results. User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"

namespace legacy {

class RecFileInfo;

class CMarkersDlg : public platform::Dialog {
  Q_OBJECT

 public:
  // info: the trace's marker list, or none.
  explicit CMarkersDlg(const RecFileInfo* info, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnOK() override;
  int selected = -1;

 private:
  const RecFileInfo* info_;
};

class CSearchContinueDlg : public platform::Dialog {
  Q_OBJECT

 public:
  explicit CSearchContinueDlg(QWidget* parent = nullptr);
  int reverse = 0, wrap = 0;
};

class CGeneratorExportDlg : public platform::Dialog {
  Q_OBJECT

 public:
  explicit CGeneratorExportDlg(QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnOK() override;
  int frameNumbering = -1;  // 0 automatic, 1 original values
  int includeNaks = 0, includeDeviceSide = 0;
  std::uint32_t from = 0, to = 0;
};

class CAbortUploadDlg : public platform::Dialog {
  Q_OBJECT

 public:
  explicit CAbortUploadDlg(QWidget* parent = nullptr);
  int choice = 2;  // 6 stop, 7 flush, 2 continue
};

}  // namespace legacy
