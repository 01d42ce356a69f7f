// Command ids and their handlers, without any window system: documents are
// command targets too. The user interface routes a command view -> child
// frame -> document -> main frame -> application, asking each target's
// OnCmdMsg in turn; the update pass hands a CmdUI through the same chain
// before menus and toolbars show. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The state an update handler sets for one command id.
class CmdUI {
 public:
  explicit CmdUI(std::uint32_t commandId) : id(commandId) {}
  void Enable(bool on = true) { enabled = on; handled = true; }
  void SetCheck(int state = 1) { check = state; handled = true; }  // 0, 1, 2 (indeterminate)
  void SetRadio(bool on = true) { radio = true; check = on ? 1 : 0; handled = true; }
  void SetText(const std::string& t) { text = t; textSet = true; handled = true; }

  std::uint32_t id;
  bool enabled = true;
  int check = 0;
  bool radio = false;
  std::string text;
  bool textSet = false;
  bool handled = false;  // some update handler ran
  // Set by the update pass to ask only whether some target has a command
  // handler for the id (nothing runs); commands without one are disabled.
  bool queryHandler = false;
};

class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  // ui == nullptr: run the command's handler; else run its update handler
  // (or, with ui->queryHandler, only tell whether a command handler exists).
  // True when this target handled it. Handlers registered later win, so a
  // derived class overrides its base's entry for the same id. The default looks in the handler map;
  // routing classes (frames) override it to ask other targets first.
  virtual bool OnCmdMsg(std::uint32_t id, CmdUI* ui);

 protected:
  // The handler map, filled by the constructor of each class.
  void OnCommandId(std::uint32_t id, std::function<void()> handler);
  void OnCommandRange(std::uint32_t first, std::uint32_t last, std::function<void(std::uint32_t)> handler);
  void OnUpdateId(std::uint32_t id, std::function<void(CmdUI&)> handler);
  void OnUpdateRange(std::uint32_t first, std::uint32_t last, std::function<void(CmdUI&)> handler);

 private:
  struct Entry {
    std::uint32_t first;
    std::uint32_t last;
    std::function<void(std::uint32_t)> command;
    std::function<void(CmdUI&)> update;
  };
  std::vector<Entry> map_;
};

}  // namespace platform
