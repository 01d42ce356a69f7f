// "Customize": the program's own toolbar customisation. The commands of the
// menus, by menu category (with the Debug extras while "Debug" is on), are
// put on toolbars or taken off them; up to ten user toolbars are made and
// deleted. What the user changes is kept with the workspace layout.
// Modeless. User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Dialog.h"

class CMainFrame;
class CommandToolBar;

class CCustomizeDlg : public platform::Dialog {
 public:
  static constexpr std::uint32_t kCategories = 1100, kCommands = 1101, kToolbars = 1102, kButtons = 1103,
                                 kAdd = 1104, kRemove = 1105, kNewToolbar = 1106, kDeleteToolbar = 1107;
  struct Command {
    std::uint32_t id;
    std::string text;
  };
  struct Category {
    std::string name;
    std::vector<Command> commands;
  };

  explicit CCustomizeDlg(CMainFrame* frame);
  bool OnInitDialog() override;

  const std::vector<Category>& Categories() const { return categories_; }
  std::vector<CommandToolBar*> Toolbars() const;
  // Puts the command at the end of the toolbar; false when it is there.
  bool AddToToolbar(CommandToolBar* bar, std::uint32_t command);
  bool RemoveFromToolbar(CommandToolBar* bar, std::uint32_t command);
  // A new user toolbar (null when ten exist).
  CommandToolBar* NewToolbar(const std::string& name);
  bool DeleteToolbar(CommandToolBar* bar);
  // The menu text of a command (without "&" and keys), empty when unknown.
  std::string CommandText(std::uint32_t id) const;

 private:
  void CollectCategories();
  void FillCommands();
  void FillButtons();
  CommandToolBar* SelectedToolbar() const;
  CMainFrame* frame_;
  std::vector<Category> categories_;
};
