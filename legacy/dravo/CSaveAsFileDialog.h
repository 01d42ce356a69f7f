// "Save As" of an older trace: a file-save dialog with a panel that chooses
// the whole trace or a packet range (numbers in C notation, "S" boxes for
// the secondary channel), leaving hidden packets out, and renaming the
// original file. The non-native QFileDialog carries the panel.
// User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include <QFileDialog>

#include "legacy/CScrutanelDoc.h"
#include "platform/ui/Dialog.h"

namespace legacy {

// The panel (template 241) with its rules; usable without the file dialog.
class CSaveAsPanel : public platform::Dialog {
  Q_OBJECT

 public:
  CSaveAsPanel(const CScrutanelDoc* doc, std::int64_t first, std::int64_t last, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  // The file dialog's OK: reads the range from the panel.
  void Accept();
  void Enable();

  int renameChoice = 1;
  int wholeTrace = 1;
  int leaveOutHidden = 0;
  std::int64_t first, last;

 private:
  std::int64_t Limit() const;
  std::int64_t Read(std::uint32_t edit, std::uint32_t box, bool isLast);
  const CScrutanelDoc* doc_;
};

class CSaveAsFileDialog : public QFileDialog {
  Q_OBJECT

 public:
  CSaveAsFileDialog(const CScrutanelDoc* doc, std::int64_t first, std::int64_t last, const std::string& extension,
                    const std::string& fileName, const std::string& filter, QWidget* parent = nullptr);
  CSaveAsPanel* Panel() const { return panel_; }
  std::string Path() const;
  void accept() override;

 private:
  CSaveAsPanel* panel_;
};

}  // namespace legacy
