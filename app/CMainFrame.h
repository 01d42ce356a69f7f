// The analyzer program's main window: the MDI main frame. For now a shell
// that carries the program's title, routes commands, accepts dropped files
// and creates the program-wide objects that other parts reach through it
// (the device object and the class-decoding manager). Its bars, menus,
// timers and private messages come with the main-frame work.
// User-interface thread.
#pragma once

#include <string>

#include "platform/ui/MdiFrameWnd.h"

class CClassDecodingManager;
class CSearchOptions;
class CUsbDisplayOptions;

namespace platform {
class Document;
}

class CMainFrame : public platform::MdiFrameWnd {
  Q_OBJECT

 public:
  CMainFrame();
  ~CMainFrame() override;  // deletes the device object and the managers it made

  // Creates the frame's objects for the product type and sets the title
  // (the product's title, or resource 203's text when the product has none).
  bool LoadFrame(int productType, bool multiAnalyzer);

  // The document of the active child frame (trace or generator), or null.
  platform::Document* GetActiveAnalyzerDoc() const;
  // The default display options and search options: null until the
  // display-options and search subsystems provide them.
  CUsbDisplayOptions* GetDefaultDisplayOptions() const { return defaultDisplayOptions_; }
  CSearchOptions* GetSearchOptions() const { return searchOptions_; }
  CClassDecodingManager* GetClassDecodingManager() const { return decodingManager_; }
  // TRUE unless the default display options exist and have bit 1 set.
  bool TestDefaultOptionsFlag() const;
  // The profile section of the real-time statistics bar.
  std::string RealTimeStatisticsSection() const { return multiAnalyzer_ ? "MultiRT" : "RT"; }
  // Set while an automation call drives the frame: message boxes are not
  // shown then.
  bool automationCallActive = false;

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  CUsbDisplayOptions* defaultDisplayOptions_ = nullptr;
  CSearchOptions* searchOptions_ = nullptr;
  CClassDecodingManager* decodingManager_ = nullptr;
  bool multiAnalyzer_ = false;
};
