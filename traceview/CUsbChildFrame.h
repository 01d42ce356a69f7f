// The child frame of the USB program's trace and generator documents: a
// CChildFrame whose display options start as a copy of the main frame's
// default options and whose level model opens packet data fields and
// script-decoded information as those options say. User-interface thread.
#pragma once

#include "traceview/CChildFrame.h"

class CUsbDisplayOptions;

class CUsbChildFrame : public CChildFrame {
  Q_OBJECT

 public:
  // defaults: the main frame's default display options (null: the factory
  // defaults); the frame keeps its own copy.
  explicit CUsbChildFrame(const CUsbDisplayOptions* defaults = nullptr);
  ~CUsbChildFrame() override;

  // The USB trace view.
  platform::View* CreateTraceView() override;
  // The bus-utilisation graphs of the trace, computed when first shown.
  QWidget* CreateBusUtilizationFrame() override;
  // The script editor of a generator document.
  QWidget* CreateScriptEditorFrame() override;
  bool HasBusUtilizationGraphs() const override { return true; }
};
