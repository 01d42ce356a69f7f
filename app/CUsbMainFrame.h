// The main frame the program creates: on top of the frame every product
// shares, it creates the program-wide objects that the rest of the program
// uses (the analyzer device object, the current recording options, the
// default display options, the search options and the class-decoding
// manager) and adds the USB bars (the level toolbar and the generator
// toolbar) and the menus of the USB trace view (the Search menu with its
// Go to family, the View menu's quick hiding). User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "app/CMainFrame.h"

namespace gen {
class CGenerationControl;
}

class CChildFrameHost;
class CClassDecodingManager;
class CUsbDecoderModuleRegistry;
class CTraceViewServices;
struct UsbMenuEntry;

class CUsbMainFrame : public CMainFrame {
  Q_OBJECT

 public:
  // The objects are made for the application's product type.
  CUsbMainFrame();
  ~CUsbMainFrame() override;

  CClassDecodingManager* GetClassDecodingManager() const { return decodingManager_; }
  // The name up to its last "." followed by "_merged.usb".
  void MakeMergedFileName(const std::string& name, std::string& out) override;
  int GetActionSetCode() const override;
  // The traffic generation of the unit (CUsbMainFrame_generation.cpp).
  gen::CGenerationControl& Generation();
  int StartStopGeneration(int stop) override;
  int SelectGenerationMode(int mode, platform::Document* document) override;

 protected:
  void SetDefaultDisplayOptions(const CUsbDisplayOptions& options) override;
  bool CreateToolBars() override;
  void AddToolBarImages() override;
  void AddToolbarMenuItems(QMenu* menu) override;
  // The menus of the frame with the Search menu and the View menu's
  // entries of the USB trace view (CUsbMainFrame_menus.cpp).
  void BuildMenus() override;
  void PollHardware() override;
  void OnFrameLoaded() override;
  void OnScriptsMayHaveChanged() override;

 public:  // decoding scripts (CUsbMainFrame_scripts.cpp)
  CUsbDecoderModuleRegistry* GetDecoderRegistry() const { return decoderRegistry_.get(); }
  // The level bar from its resource again, adjusted to the levels there are.
  void RebuildLevelToolbar();
  // Script levels' buttons and View menu items take the script's icon and
  // its "DecoderDesc" (or "View " + "OutputType").
  void RenameLevelButtons();

 private:
  void CreateDecoderRegistry();
  std::unique_ptr<CUsbDecoderModuleRegistry> decoderRegistry_;
  bool refreshingScripts_ = false;

 private:  // the trace view's menus
  void AddTraceViewEntries(QMenu* menu, std::span<const UsbMenuEntry> entries);
  // Refills a go-to menu (its first item's command id) from the active
  // trace.
  void FillGoToMenu(QMenu* menu, std::uint32_t firstId);
  void RegisterGoToUpdates();
  // The go-to family is enabled by what the active trace holds.
  void UpdateGoTo(platform::CmdUI& ui);
  // Whether some target on the routing has a handler for the command.
  bool HasCommandHandler(std::uint32_t id);

 private:  // generation
  void RegisterGenerationCommands();
  // The active generator document's script and the repeat settings.
  void FeedActiveGenerator();
  // The generation button's traffic light for the state.
  void ShowTrafficLight(int state);

 private:  // state
  // What the trace views and child frames ask of this frame, installed for
  // the frame's life.
  std::unique_ptr<CTraceViewServices> viewServices_;
  std::unique_ptr<CChildFrameHost> childFrameHost_;
  CChildFrameHost* previousHost_ = nullptr;
  std::unique_ptr<gen::CGenerationControl> generation_;
};
