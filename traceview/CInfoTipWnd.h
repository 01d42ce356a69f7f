// The program's own tip window: regions ("tools") of an owner window
// explain themselves in a small top-most popup that appears when the mouse
// rests on a region and goes when it leaves. Tips may be long (a maximum
// width), may carry simple HTML (a text that begins "<HTML>"), may hold two
// parts separated by a carriage return between which a click switches, and
// stay up while the mouse is on the tip itself. The owner relays its mouse
// and key messages through RelayEvent. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "platform/ui/Dc.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/WindowMessages.h"

class CTipHtmlElement;

// A tool colour that means the system's tip colour.
constexpr COLORREF kSystemTipColor = 0xFF000000;

// One region of a window that has a tip.
struct CInfoTipTool {
  QPointer<QWidget> window;         // the window the region belongs to
  int id = 0;
  platform::Rect rect;              // in the owner's client coordinates
  bool callback = false;            // the owner is asked for the text each time
  std::string text;
  int maxWidth = 0;                 // 0: as wide as the widest line
  COLORREF textColor = kSystemTipColor;
  COLORREF bkColor = kSystemTipColor;
  int spare = 0;
  std::unique_ptr<CTipHtmlElement> html;  // the laid-out HTML tree, made on first use
  std::string htmlSource;                 // the text it was parsed from (the tree points into it)
  ~CInfoTipTool();
};

class CInfoTipWnd : public QWidget, public platform::Wnd {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kShowTimer = 1;  // the initial delay
  static constexpr std::uint32_t kPollTimer = 2;  // while a tip is up
  static constexpr int kPollPeriod = 500;
  static constexpr int TTDT_AUTOPOP = 2, TTDT_INITIAL = 3;
  static constexpr int TTN_GETDISPINFO = -520;
  static constexpr unsigned kTextFormat =
      platform::DT_WORDBREAK | platform::DT_EXPANDTABS | 0x200 /* external leading */ | platform::DT_NOPREFIX;

  // WM_NOTIFY record (code TTN_GETDISPINFO) by which the owner gives the
  // text of a callback tool: a string resource (fromResource and
  // resourceId), or a text pointer valid during the call, or its own buffer.
  struct DispInfo {
    NotifyHeader hdr;
    const char* text = nullptr;
    char buffer[80] = {};
    bool fromResource = false;
    unsigned resourceId = 0;
  };
  // What HitTest tells of a tool.
  struct ToolInfo {
    unsigned size = 56;
    QWidget* window = nullptr;
    int id = 0;
    platform::Rect rect;
    bool callback = false;
    std::string text;
    int spare = 0;
    int maxWidth = 0;
    COLORREF textColor = 0;
    COLORREF bkColor = 0;
  };

 public:  // user-interface thread
  CInfoTipWnd();
  ~CInfoTipWnd() override;

  // Makes the tip window for an owner whose client coordinates the tools
  // use; the owner answers TTN_GETDISPINFO when it is a window of the layer.
  bool Create(QWidget* owner);
  QWidget* GetOwner() const { return owner_; }

  // A region of `window` (rect in its client coordinates) with a fixed
  // text, or whose text the owner gives each time. Id 0: the next free id.
  // False without a window or with an empty rectangle.
  bool AddTool(QWidget* window, const std::string& text, const platform::Rect& rect, int id = 0);
  bool AddCallbackTool(QWidget* window, const platform::Rect& rect, int id = 0);
  void DelTool(QWidget* window, int id);
  void DelToolsOfWindow(QWidget* window);
  void RemoveAllTools();
  // A repaint gives a window's tools anew. Between these calls the tool the
  // tip is armed or shown for may be deleted and added again: when it comes
  // back with the same window, id, region and text the tip goes on as if it
  // had never gone; otherwise the tip ends.
  void BeginToolRefresh();
  void EndToolRefresh();
  int GetToolCount() const { return static_cast<int>(tools_.size()); }

  void SetDelayTime(int kind, int milliseconds);
  // Tools that had the previous default width take the new one.
  int SetMaxTipWidth(int width);
  void Activate(bool enable) { enabled_ = enable; }
  // The older program's tip window: tools keep the caller's id (0 too) and
  // any rectangle, also an empty one; where rectangles overlap the tool
  // added first wins; every text is plain (no "<HTML>" tips).
  void SetOlderMode(bool older) { olderMode_ = older; }
  bool IsOlderMode() const { return olderMode_; }

  // The last tool of `window` (or of an ancestor of it) whose region holds
  // the point (owner coordinates).
  bool HitTest(QWidget* window, platform::Point point, ToolInfo* info = nullptr) const;
  // The tool under a point in owner coordinates, or null.
  CInfoTipTool* ToolFromPoint(platform::Point point) const;
  // A mouse or key message of `window`; the point in its client coordinates.
  void RelayEvent(QWidget* window, std::uint32_t message, platform::Point point);
  void Hide();

  std::string GetToolText(CInfoTipTool* tool);
  virtual platform::Rect CalcTipSize(const std::string& text, int width);
  virtual platform::Rect FitRectToScreen(platform::Point point, const platform::Rect& rect) const;
  // `made`: the font object of the description when the caller holds one
  // (from the program's font cache).
  void SetFont(const platform::FontDesc& font, bool redraw = true, const QFont* made = nullptr);
  const platform::FontDesc& GetFont() const { return font_; }
  bool IsDefaultFont() const { return defaultFont_; }

  // What is shown (tests and the owner's own checks).
  CInfoTipTool* GetCurrentTool() const { return current_; }
  const std::string& GetShownText() const { return shownText_; }
  bool IsSecondPartShown() const { return secondPart_; }
  bool IsTwoPart() const { return twoPart_; }

  // Where callback tools' string resources come from: text by id, empty
  // when there is none. The program installs its string table.
  using StringResourceLookup = std::function<std::string(unsigned id)>;
  static void SetStringResourceLookup(StringResourceLookup lookup);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void OnTimer(std::uint32_t id) override;

 private:
  void Arm(CInfoTipTool* tool);
  void Show(platform::Point point, bool secondPart);
  bool AddToolInternal(QWidget* window, const std::string* text, const platform::Rect& rect, int id);
  void DeleteTool(std::size_t index);
  // Index of the tool of `window` under the point, -1 when none.
  std::ptrdiff_t HitIndex(QWidget* window, platform::Point point) const;
  platform::Point CursorInOwner() const;
  bool CursorOnTip() const;
  // A tip that begins "<HTML>" and parses as a whole element; any other
  // text (an unclosed tag, a text ending inside a tag) is shown plain.
  bool IsHtml(const std::string& text) const;
  // The tool's HTML tree, parsed and measured (at 4, 4) while its text
  // stays the same.
  CTipHtmlElement* HtmlTree(CInfoTipTool* tool, const std::string& text);

 private:  // state
  QPointer<QWidget> owner_;
  int marginLeft_ = 2, marginTop_ = 2, marginRight_ = 3, marginBottom_ = 3;
  int defaultTipWidth_ = 0;
  platform::Point cursorOffset_{0, 20};
  platform::FontDesc font_;
  bool defaultFont_ = true;
  bool enabled_ = true;
  CInfoTipTool* current_ = nullptr;
  int autoPopDelay_ = 5000;
  int initialDelay_ = 500;
  int shownTime_ = 0;
  bool hidden_ = true;
  bool twoPart_ = false;
  bool secondPart_ = false;
  int lastToolId_ = -1;
  bool olderMode_ = false;
  std::string shownText_;  // the text on the tip now
  std::vector<std::unique_ptr<CInfoTipTool>> tools_;
  bool refreshing_ = false;
  std::unique_ptr<CInfoTipTool> refreshedCurrent_;  // current_ while a refresh has deleted it
};
