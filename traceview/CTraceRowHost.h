// What the rows and cells of a trace ask of the view that draws them: the
// document, display options and level model, the row height, the trace area
// and the part being painted, the text output of cells, the tip window, the
// outline tracker, printing, and the main frame's and application's answers
// that cells show in their menus. The trace view implements it; tests use a
// fake. User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Types.h"
#include "platform/ui/Dc.h"
#include "trace/CBusTimeStamp.h"
#include "trace/LevelItemId.h"

class CDisplayOptions;
class CInfoTipWnd;
class COutlineTracker;
class CTraceLine;
class CTraceRowDocument;

namespace platform {
class Wnd;
}

class CTraceRowHost {
 public:  // user-interface thread
  virtual ~CTraceRowHost() = default;

  // The document and the display options of the view (null when none).
  virtual CTraceRowDocument* GetRowDocument() = 0;
  virtual CDisplayOptions* GetDisplayOptions() = 0;

  // The level model of the view's frame: whether there is one, the flag byte
  // of an item (the standard view flags), its depth in the view's tree and
  // its tree prefix (one character per depth level: 0xB3 a continuing
  // branch, 0xC0 the last child, 0xC3 a middle child).
  virtual bool HasLevelModel() = 0;
  virtual std::uint8_t GetItemViewFlags(LevelItemId item) = 0;
  // The whole flag word of the item (script cell blocks use the high bits).
  virtual std::uint32_t GetItemFlagWord(LevelItemId item) { return GetItemViewFlags(item); }
  virtual int GetItemDepth(LevelItemId item) = 0;
  virtual std::string GetTreePrefix(LevelItemId item) = 0;

  // The standard row height of the current zoom.
  virtual int GetRowHeight() = 0;
  // The client area without the scroll bars.
  virtual platform::Rect GetTraceArea() = 0;
  virtual int GetHorizontalScrollPosition() = 0;
  // Whether a rectangle (in row coordinates) lies in the area being painted.
  virtual bool IsRectVisible(const platform::Rect& rect) = 0;
  // The text output of cell values (the view records drawn texts for
  // selection and copy); by default plain text drawing.
  virtual void DrawCellText(platform::Dc& dc, const std::string& text, platform::Rect& rect, unsigned format) {
    dc.DrawText(text, rect, format);
  }
  // Adds a tip over a rectangle (client coordinates) under the next tool id
  // of the paint.
  virtual void AddTipTool(CInfoTipWnd* tip, const std::string& text, const platform::Rect& rect) = 0;
  // The client rectangle of a pinned tip shown over the rows, if any.
  virtual bool GetVisiblePinnedTipRect(platform::Rect& rect) { return false; }
  // The row drawn after a row, null when none.
  virtual CTraceLine* GetNextRow(const CTraceLine* row) { return nullptr; }
  // Colour depth of the screen.
  virtual int GetScreenBitsPerPixel() { return 32; }

  // Printing: whether the view prints, the printer's viewport extent, and
  // the page break: when a line of the given height no longer fits below
  // the position, the view ends the page and moves the position to the top
  // of the next one.
  virtual bool IsPrinting() { return false; }
  virtual platform::Size GetPrintExtent() { return {}; }
  virtual void BreakPrintPage(platform::Dc& dc, int lineHeight, platform::Point& position) {}

  // The zero point of relative time stamps.
  virtual CBusTimeStamp GetTimeReference() { return {}; }
  // The main frame's current search direction.
  virtual bool IsSearchForward() = 0;
  // The application's debug flag.
  virtual bool IsDebugMode() = 0;

  // The view's outline tracker, its window (for its messages), its row font,
  // the off-screen picture of the rows (null when it keeps none) and the
  // colour of the rows at a point of the trace area (client coordinates).
  virtual COutlineTracker* GetOutlineTracker() = 0;
  virtual platform::Wnd* GetViewWindow() { return nullptr; }
  virtual platform::FontDesc GetRowFont() = 0;
  // The font of data dumps (the row font where the host has none).
  virtual platform::FontDesc GetDataFont() { return GetRowFont(); }
  // The font object the host holds for one of its fonts (from the
  // program's font cache), or null: the drawing then makes its own.
  virtual const QFont* GetFontObject(const platform::FontDesc& font) { return nullptr; }
  // Selects one of the host's fonts into dc, the host's own object when it
  // holds one; the previous selection.
  platform::FontDesc SelectHostFont(platform::Dc& dc, const platform::FontDesc& font) {
    const QFont* made = GetFontObject(font);
    return made != nullptr ? dc.SelectFont(font, *made) : dc.SelectFont(font);
  }
  virtual const platform::MemoryDc* GetTracePicture() { return nullptr; }
  virtual COLORREF GetTraceColorAt(int x, int y) = 0;

  // Receives the colour picked in a cell menu's colour chooser.
  virtual void SetChosenColor(COLORREF color) {}
};
