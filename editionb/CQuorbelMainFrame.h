// Edition B's main frame: the USB main frame without the traffic generator
// (no Generator toolbar, menu, toolbar-menu entry or New .utg) and without real-time
// statistics (no statistics bar, no command 9640 in menus or toolbars).
// User-interface thread.
#pragma once

#include "app/CUsbMainFrame.h"

class CQuorbelMainFrame : public CUsbMainFrame {
  Q_OBJECT

 protected:
  bool OnCreate() override;
  bool CreateToolBars() override;
  void AdjustToolBars() override;
  void AddToolbarMenuItems(QMenu* menu) override {}
  void BuildMenus() override;

 public:
  bool HasRealTimeStatistics() const override { return false; }
};
