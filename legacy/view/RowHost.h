// What the rows and cells of the older trace view need of the view that
// lays them out, paints, prints or exports them: its options, document,
// metrics, fonts, hover-tip registration, export mode and page breaks.
// The trace view implements it; tools and tests may supply a plain one.
// User-interface thread.
#pragma once

#include <string>

#include "platform/ui/Dc.h"

namespace legacy {

class CScrutanelDoc;
struct ViewDisplayOptions;

class RowHost {
 public:
  virtual ~RowHost() = default;
  virtual const ViewDisplayOptions* GetDisplayOptions() const = 0;
  virtual CScrutanelDoc* GetDocument() const = 0;
  // The zoomed text line height in pixels (the row unit).
  virtual int LineHeight() const = 0;
  // -1 drawing on screen, 0 text export, 1 generator-text export.
  virtual int ExportMode() const = 0;
  // Registers a hover region (view coordinates) with its tip text.
  virtual void AddTip(const platform::Rect&, const std::string&) {}
  virtual platform::FontDesc NormalFont() const { return {}; }
  virtual platform::FontDesc FixedFont() const { return {}; }
  // Bytes per data line fixed for the zoom level (false: not fixed).
  virtual bool FixedBytesPerRow(int&) const { return false; }
  virtual int ClientWidth() const { return 620; }
  // Client rectangle, or (0, 0, extent) while printing.
  virtual platform::Rect Area() const { return {0, 0, ClientWidth(), 0}; }
  virtual bool IsPrinting() const { return false; }
  virtual int PrintedLineMinimum() const { return 0; }
  // While printing, starts a new page when height more would not fit.
  virtual bool BreakPageIfNeeded(platform::Dc&, int, platform::Point&) { return false; }
  // The number of the first secondary-channel item of a decoded list
  // (kind 1 transactions, 2 transfers); the secondary items count from it.
  virtual int FirstSecondaryItem(int) const { return 0; }
  virtual void SetHideAddress(int) {}
  virtual void SetSearchStart(int) {}
};

}  // namespace legacy
