// The "Configuration ROM" dialog (a node's ROM as a tree, read again for a
// destination ID, saved as ".rom") and the "Set USB Dravo's Configuration
// ROM" dialog (the analyzer's own ROM: default, off, or an image loaded
// from a ".rom" file). User-interface thread.
#pragma once

#include <memory>

#include "legacy/bustree/ConfigRom.h"
#include "platform/ui/Dialog.h"

class QTreeWidget;

namespace legacy {

class CConfigRomDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 165;
  static constexpr int kIdcTree = 1154, kIdcReadRom = 1006, kIdcDestId = 1010, kIdcSaveAs = 1189,
                       kIdcReadFromFile = 1160;
  // The dialog owns the ROM it shows (none: an empty tree).
  CConfigRomDlg(QWidget* parent, std::unique_ptr<CConfigRom> rom);
  bool OnInitDialog() override;
  void FillTree();
  void OnReadRom();
  void OnSaveAs();
  const CConfigRom* Rom() const { return rom_.get(); }
  QTreeWidget* Tree() const;

 private:
  std::unique_ptr<CConfigRom> rom_;
};

class CSetConfigRomDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 175;
  static constexpr int kIdcEnable = 1006, kIdcDisable = 1007, kIdcAdvanced = 1184;
  explicit CSetConfigRomDlg(QWidget* parent = nullptr);
  void OnEnable();
  void OnDisable();
  void OnAdvanced();
};

}  // namespace legacy
