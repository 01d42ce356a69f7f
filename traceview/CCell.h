// The cell: one field of a trace row, a caption part (the field's name on
// its colour group's colour) over a value part (the value on its own
// colour). CCell owns a cell's texts, colours and geometry, and its virtual
// operations are what rows use to lay cells out, wrap, draw, export as text,
// hit-test and build context menus; every generic, data, USB and decoded
// cell derives from it. CCellBase below it keeps the outline handles a cell
// draws between itself and other places of the view. Cells live only as
// long as their row. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/CommandTarget.h"
#include "platform/core/Types.h"
#include "platform/ui/Dc.h"
#include "documents/CommandIds.h"

class CDisplayOptions;
class CInfoTipWnd;
class CSearchableThing;
class CTraceLine;
class CTraceRowHost;
class QMenu;

// An outline handle of a cell: the area that hits it, the line drawn for it
// and the two values a hit reports.
struct CellOutline {
  platform::Rect hit;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int value1 = 0;
  int value2 = 0;
};

class CCellBase {
 public:  // user-interface thread
  explicit CCellBase(CTraceRowHost* view) : view_(view) {}
  // Leaves the view's outline tracker.
  virtual ~CCellBase();
  CCellBase(const CCellBase&) = delete;
  CCellBase& operator=(const CCellBase&) = delete;

  // The first outline of the primary (secondary) list whose hit area holds
  // the point, else null.
  virtual const CellOutline* HitTestPrimaryOutline(platform::Point point) const;
  virtual const CellOutline* HitTestSecondaryOutline(platform::Point point) const;
  // The rubber band and label while a handle is dragged to (x, y); nothing
  // by default (false).
  virtual bool TrackOutline(int x, int y, platform::Rect& rect, std::string& label) { return false; }
  // Draws every outline's line with a dotted one-pixel pen of the colour and
  // lists the cell in the view's outline tracker.
  virtual void DrawOutlines(platform::Dc& dc, COLORREF color);

  void AddPrimaryOutline(const CellOutline& outline);
  void AddSecondaryOutline(const CellOutline& outline);
  void ClearOutlines();
  bool HasOutlines() const { return !primary_.empty() || !secondary_.empty(); }

  // What the last outline hit found (set by the outline tracker).
  void NoteOutlineHit(const CellOutline& outline, bool primary);
  int GetHitValue1() const { return hitValue1_; }
  int GetHitValue2() const { return hitValue2_; }
  bool WasPrimaryHit() const { return hitPrimary_; }

  CTraceRowHost* GetView() const { return view_; }
  // The row's view, when the cell was built before the row had one.
  void SetView(CTraceRowHost* view) { view_ = view; }

 protected:  // state
  CTraceRowHost* view_;  // the view that draws the cell; null for a row without one
  std::vector<std::unique_ptr<CellOutline>> primary_;
  std::vector<std::unique_ptr<CellOutline>> secondary_;
  int hitValue1_ = 0;
  int hitValue2_ = 0;
  bool hitPrimary_ = false;
};

// Cell kinds and colour groups that the generic cells use (tables of the
// display options).
namespace CellKind {
constexpr int kNone = -1;
constexpr int kChannelValue = 0;  // value kind: the value part takes the row's channel colour
constexpr int kSeparator = 100;
constexpr int kError = 101;
constexpr int kChannel = 102;
constexpr int kColorBox = 103;
constexpr int kMarker = 104;
constexpr int kTimeStamp = 105;
constexpr int kPacketNumberPre = 106;
constexpr int kPacketNumberPost = 107;
constexpr int kData = 108;
constexpr int kDataLength = 109;
constexpr int kIdle = 110;
constexpr int kExternalData = 111;
constexpr int kItemNumber = 112;  // + level, levels 0 to 30
constexpr int kFilteredTraffic = 144;
}  // namespace CellKind

namespace CellColorGroup {
constexpr int kDefault = -1;
constexpr int kNone = 100;
constexpr int kError = 102;
constexpr int kWarning = 112;
constexpr int kTraceBackground = 114;
constexpr int kChannel0 = 115;      // + 2 * channel
constexpr int kChannel0Data = 116;  // + 2 * channel
}  // namespace CellColorGroup

class CCell : public CCellBase {
 public:  // user-interface thread
  // Width modes.
  static constexpr int kWidthFromTexts = 0;
  static constexpr int kWidthFixed = 1;
  static constexpr int kWidthLarger = 2;
  // Glyphs at the caption's top left.
  static constexpr int kGlyphNone = 0, kGlyphUp = 1, kGlyphDown = 2, kGlyphLeft = 3, kGlyphRight = 4;

  // A cell of the row with its caption and value kinds (-1: no such part;
  // value kind 0: the value part takes the row's channel colour) and an
  // optional criterion that its find menu item searches for (copied).
  CCell(CTraceLine* row, int captionKind, int valueKind, const CSearchableThing* findCriterion = nullptr);
  ~CCell() override;

  // ---- virtual operations ----

  // Measures, lays out and (when paint is set and the cell is in the area
  // being painted) draws the cell at the position, registering its tips;
  // advances position.x by width - 1 and returns the height drawn.
  // firstOnLine is set for the first cell of a continuation line; a cell may
  // set *wrapRequest to break the line after itself.
  virtual int Draw(platform::Dc& dc, platform::Point& position, CInfoTipWnd* tip, bool firstOnLine,
                   bool* wrapRequest, bool paint);
  virtual int GetLineHeight() const { return lineHeight_; }
  virtual bool IsError() const { return error_; }
  // The width, measured when it is not known yet.
  virtual int GetWidth(platform::Dc& dc);
  // Formats the value triple into the value text by the caption kind's
  // format and bit order.
  virtual void PrepareText();
  virtual void BuildContextMenu(QMenu& menu);
  virtual void OnMenuCommand(std::uint32_t id) {}
  // Commands of a click on the caption's glyph box and of the alternative
  // click, and of the value part; -1 when none.
  virtual int GetCaptionCommand() { return -1; }
  virtual int GetCaptionAltCommand() { return -1; }
  // The view-flag slot of the cell (decoded fields); 0 when none.
  virtual std::uint32_t GetViewFlag() { return 0; }
  virtual int GetValueCommand() { return -1; }
  virtual int GetValueAltCommand() { return -1; }
  // Appends the cell's text form to the output, breaking lines of the given
  // width; returns the next column.
  virtual int WriteText(std::string& output, int lineWidth, int column);
  virtual void DrawPartFrame(platform::Dc& dc, const platform::Rect& rect, bool captionPart);
  virtual bool HitTest(platform::Point point);
  virtual bool HitTestCaption(platform::Point point);
  virtual bool HitTestValue(platform::Point point);
  virtual bool HitTestGlyph(platform::Point point);
  virtual void GetCaption(std::string& out);
  virtual void GetValueText(std::string& out);
  virtual void GetDescription(std::string& out);
  virtual void AppendCaptionFormatMenu(QMenu& menu);
  virtual void ApplyCaptionFormat(std::uint32_t id);
  virtual void UpdateCaptionFormatUI(platform::CmdUI& ui);
  virtual void AppendValueFormatMenu(QMenu& menu);
  virtual void ApplyValueFormat(std::uint32_t id);
  virtual void UpdateValueFormatUI(platform::CmdUI& ui);
  virtual void AppendExpandMenu(QMenu& menu, bool captionPart);
  virtual int HasFieldMark() { return 0; }
  virtual void GetFlagName(std::string& out);
  virtual void GetFlagGroupName(std::string& out);
  virtual void GetFindMenuText(std::string& out);
  // Width 0; line and value height from the view's row height; both parts
  // emptied.
  virtual void ResetLayout();
  // Called before drawing and before writing text.
  virtual void PrepareDraw() {}
  // Colours the value part with the error or warning colour (not while
  // faded).
  virtual void ApplyErrorColor();
  virtual void FillValue(platform::Dc& dc, const platform::Rect& rect);
  virtual void ComputeWidth(platform::Dc& dc);
  virtual void Layout(int x, int y);
  virtual void UpdateBounds();
  // Draws the value part; returns its bottom.
  virtual int DrawValue(platform::Dc& dc, bool paint);
  virtual int DrawValueWrapped(platform::Dc& dc, bool paint, bool* wrapRequest) { return 0; }
  virtual bool HasWrappedValue() { return false; }
  virtual bool IsVisible(bool paint);
  // The find item (command 4043) when the cell has a find criterion.
  virtual void AppendFindMenuItem(QMenu& menu);

  // ---- values and colours ----

  // Stores the value triple; with reverse the value is bit-reversed within
  // its width (a field stored most significant bit first).
  void SetValue(int bitWidth, std::uint32_t value, std::uint32_t extra, bool reverse);
  // Each returns the part's new text colour.
  COLORREF SetCaptionColorId(int group);
  int GetCaptionColorId() const;
  void SetCaptionColor(COLORREF color);
  COLORREF SetValueColorId(int group);
  int GetValueColorId() const;
  void SetValueColor(COLORREF color);
  void SetBothColorIds(int group);
  void SetWidthMode(int mode, double factor);

  // The faded style of a see-through copy of the rows: both parts in the
  // trace background colour with text blended into it, no error colour.
  void BeginFadedStyle();
  void EndFadedStyle();

  // ---- state for rows, views and subclasses ----

  CTraceLine* GetRow() const { return row_; }
  CDisplayOptions* GetDisplayOptions() const;
  int GetCaptionKind() const { return captionKind_; }
  int GetValueKind() const { return valueKind_; }
  const std::string& CaptionText() const { return captionText_; }
  const std::string& ValueText() const { return valueText_; }
  const std::string& CaptionDescription() const { return captionDescription_; }
  const std::string& ValueDescription() const { return valueDescription_; }
  void SetCaptionText(const std::string& text) { captionText_ = text; }
  void SetValueText(const std::string& text) { valueText_ = text; }
  void SetCaptionDescription(const std::string& text) { captionDescription_ = text; }
  void SetValueDescription(const std::string& text) { valueDescription_ = text; }
  COLORREF GetCaptionColor() const { return captionColor_; }
  COLORREF GetValueColor() const { return valueColor_; }
  COLORREF GetCaptionTextColor() const { return captionTextColor_; }
  COLORREF GetValueTextColor() const { return valueTextColor_; }
  int GetBitWidth() const { return bitWidth_; }
  std::uint32_t GetValue() const { return value_; }
  std::uint32_t GetExtra() const { return extra_; }
  void SetError(bool on) { error_ = on; }
  void SetWarning(bool on) { warning_ = on; }
  bool IsWarning() const { return warning_; }
  bool IsFaded() const { return faded_; }
  void SetCaptionOnly(bool on) { captionOnly_ = on; }
  bool IsCaptionOnly() const { return captionOnly_; }
  int GetWidthMode() const { return widthMode_; }
  double GetWidthFactor() const { return widthFactor_; }
  void SetGlyph(int glyph) { glyph_ = glyph; }
  int GetGlyph() const { return glyph_; }
  void SetWrapGroup(int group) { wrapGroup_ = group; }
  int GetWrapGroup() const { return wrapGroup_; }
  int GetCurrentWidth() const { return width_; }
  int GetValueHeight() const { return valueHeight_; }
  const platform::Rect& CaptionRect() const { return captionRect_; }
  const platform::Rect& ValueRect() const { return valueRect_; }
  const platform::Rect& Bounds() const { return bounds_; }
  void SetFindWord(const std::string& word) { findWord_ = word; }
  const CSearchableThing* GetFindSource() const { return findSource_.get(); }
  // The direction the find item searches in (the main frame's direction when
  // the menu was built).
  bool IsFindForward() const { return findForward_; }

 protected:
  // The view that draws the cell (the row's, when the cell was built
  // before the row had one).
  CTraceRowHost* View() const;
  // Format items and their state for a kind.
  void AppendFormatMenu(QMenu& menu, int kind);
  void ApplyFormat(int kind, std::uint32_t id);
  void UpdateFormatUI(int kind, platform::CmdUI& ui);
  // The caption glyph in the caption text colour.
  void DrawGlyph(platform::Dc& dc);
  // Registers the tip of a part: the rectangle moves by the horizontal
  // scroll position and is clipped to the trace area.
  void AddPartTip(CInfoTipWnd* tip, const std::string& text, const platform::Rect& rect);
  // The colour of part frames: black, or faded into the trace background.
  COLORREF FrameColor();
  // Width of a text measured on one line in the device (0 for no text).
  static int MeasureText(platform::Dc& dc, const std::string& text);

 protected:  // state
  std::string findWord_ = "occurrence";
  bool faded_ = false;
  CTraceLine* row_;
  int bitWidth_ = -1;  // negative: no numeric value
  std::uint32_t value_ = 0;
  std::uint32_t extra_ = 0;
  int captionKind_;
  std::string captionText_;
  std::string valueText_;
  std::string captionDescription_;
  COLORREF captionColor_ = 0xFFFFFF;
  int captionColorGroup_ = CellColorGroup::kDefault;
  COLORREF valueColor_ = 0xFFFFFF;
  COLORREF captionTextColor_ = 0x000000;
  COLORREF valueTextColor_ = 0x000000;
  int lineHeight_ = 0;
  int valueHeight_ = 0;
  int width_ = 0;
  platform::Rect captionRect_;
  platform::Rect valueRect_;
  platform::Rect bounds_;
  platform::Point rowOrigin_;  // the view's scroll origin at the last bounds update
  bool error_ = false;
  bool warning_ = false;
  bool captionOnly_ = false;
  int widthMode_ = kWidthFromTexts;
  int glyph_ = kGlyphNone;
  double widthFactor_ = 0.0;
  int wrapGroup_ = 0;
  int valueKind_;
  int valueColorGroup_ = CellColorGroup::kDefault;
  std::string valueDescription_;
  CDisplayOptions* options_;
  std::unique_ptr<CSearchableThing> findSource_;
  bool findForward_ = true;

 private:
  // What the faded style saved.
  struct SavedColors {
    int captionGroup, valueGroup;
    COLORREF caption, value, captionText, valueText;
  };
  SavedColors saved_{};
};

// The 32-bit bit reversal of a value (by a byte table).
std::uint32_t ReverseBits32(std::uint32_t value);
