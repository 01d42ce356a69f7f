#include "editionb/CQuorbelMainFrame.h"

#include <QMenu>
#include <QMenuBar>

#include "app/CMainFrame_p.h"
#include "controls/CCoreDockingControlBar.h"
#include "documents/CommandIds.h"

bool CQuorbelMainFrame::OnCreate() {
  if (!CUsbMainFrame::OnCreate()) return false;
  // No real-time statistics: their bar goes.
  if (statisticsBar_ != nullptr) {
    removeDockWidget(statisticsBar_);
    delete statisticsBar_;
    statisticsBar_ = nullptr;
  }
  return true;
}

bool CQuorbelMainFrame::CreateToolBars() {
  if (!CUsbMainFrame::CreateToolBars()) return false;
  // Only the level toolbar of the USB bars.
  if (generatorBar_ != nullptr) {
    removeToolBar(generatorBar_);
    delete generatorBar_;
    generatorBar_ = nullptr;
  }
  return true;
}

void CQuorbelMainFrame::AdjustToolBars() {
  CUsbMainFrame::AdjustToolBars();
  for (CommandToolBar* bar : {standardBar_, frequentlyUsedBar_, analysisBar_, levelBar_}) {
    if (bar == nullptr) continue;
    bar->RemoveButton(kCmdRealTimeStatistics);
    bar->RemoveButton(kCmdFileNew);  // no generator scripts in this edition
  }
}

void CQuorbelMainFrame::BuildMenus() {
  CUsbMainFrame::BuildMenus();
  QMenuBar* bar = menuBar();
  // The "&Generate" menu goes (this menu bar has it after "&Record").
  for (QAction* top : bar->actions()) {
    if (top->text() != "&Generate") continue;
    bar->removeAction(top);
    if (top->menu() != nullptr) top->menu()->deleteLater();
  }
  for (QAction* top : bar->actions()) {
    QMenu* menu = top->menu();
    if (menu == nullptr) continue;
    for (QAction* item : menu->actions()) {
      // New .utg makes a generator script, which this edition has not.
      if (CommandIdOf(item) == kCmdRealTimeStatistics || CommandIdOf(item) == kCmdFileNew) {
        menu->removeAction(item);
        item->deleteLater();
      }
    }
  }
}
