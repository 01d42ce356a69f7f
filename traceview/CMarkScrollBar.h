// The trace view's own scroll bar: a classic 3-D bar (two arrow buttons, a
// dithered track, a thumb) that can carry marks (thin coloured lines at
// positions of the range, each with an id, a text and a balloon tip) and
// bands (filled stretches of the range). User actions reach the parent as
// posted WM_VSCROLL / WM_HSCROLL messages; WM_NOTIFY asks the parent for a
// mark's text (code 1) and reports a right click on a mark (code 2).
// Pressing an arrow or the track repeats like a held key. User-interface
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QWidget>

#include "platform/ui/Dc.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/WindowMessages.h"

class CMarkScrollBar : public QWidget, public platform::Wnd {
  Q_OBJECT

 public:
  // A mark: the item it stands for, its colour, its place in scroll units
  // and its text (filled by the parent when the mark is hovered).
  struct Mark {
    int id = 0;
    COLORREF color = 0;
    int position = 0;
    std::string text;
  };
  // A filled stretch of the range [from, to]; the two first fields are the
  // caller's own.
  struct Band {
    int user1 = 0;
    int user2 = 0;
    int from = 0;
    int to = 0;
    platform::Brush brush;
  };
  // WM_NOTIFY record: code 1 asks for the text of `item` (the parent fills
  // `buffer`, at most bufferSize characters with the terminator); code 2
  // tells that `item` was right-clicked.
  static constexpr int kNotifyMarkText = 1;
  static constexpr int kNotifyMarkClicked = 2;
  struct NotifyRecord {
    NotifyHeader hdr;
    int item = 0;
    int bufferSize = 0;
    char buffer[500] = {};
  };
  static constexpr std::uint32_t kRepeatTimer = 1000;

  // The pixel layout along the bar (coordinates along its length).
  struct Geometry {
    platform::Rect firstArrow;
    platform::Rect secondArrow;
    int trackStart = 0;  // first pixel after the first arrow
    int trackEnd = 0;    // first pixel of the second arrow
    int thumbStart = 0;
    int thumbEnd = 0;
  };

 public:  // user-interface thread
  explicit CMarkScrollBar(QWidget* parent = nullptr);
  ~CMarkScrollBar() override;

  // Makes the bar a child of `parent` at `rect`: vertical when the style has
  // SBS_VERT. The trace view passes hollowThumb false (a filled thumb).
  bool CreateBar(unsigned style, bool hollowThumb, const platform::Rect& rect, QWidget* parent, int id);
  int GetDlgCtrlID() const { return id_; }
  bool IsVertical() const { return (style_ & SBS_VERT) != 0; }

  // By the mask: range, then page (0 when maximum < minimum; clamped to the
  // range's size), then position. Returns 1.
  int SetScrollInfo(const SCROLLINFO& info, bool redraw = true);
  void GetScrollInfo(SCROLLINFO& info) const { info = info_; }
  void SetRange(int minimum, int maximum, bool redraw = true);
  void SetPos(int position, bool redraw = true);
  int GetPos() const { return info_.nPos; }

  // Mode 0 shows the thumb, mode 3 hides it; the bar is repainted.
  void Invalidate(int mode);
  void ClearMarks();
  // An edge line along the long side (the trace view: 1 pixel, black).
  void SetEdge(int width, COLORREF color);

  // Where arrows, track and thumb are now.
  Geometry GetGeometry() const;
  // The text of the mark tip ("Packet 12 - text"), empty when no mark is
  // hovered.
  const std::string& GetTipText() const { return tipText_; }
  int GetHoveredMark() const { return hoveredMark_; }

  // The keyboard delay setting (0..3) that paces the auto-repeat; 1 unless
  // set.
  static void SetKeyboardDelay(int delay);
  static int GetKeyboardDelay();

 public:  // the caller's data
  std::vector<Mark> marks;
  std::vector<Band> bands;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  platform::LRESULT WindowProc(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) override;
  void OnTimer(std::uint32_t id) override;

 private:
  int Along(int x, int y) const { return IsVertical() ? y : x; }
  int CrossSize() const { return IsVertical() ? width() : height(); }
  int AreaAt(int coordinate) const;
  int PixelOf(int value, const Geometry& g) const;
  void OnLButtonDown(unsigned flags, int x, int y);
  void OnLButtonUp();
  void OnMouseMove(int x, int y);
  void OnRButtonDown(int x, int y);
  void PostScroll(int code, int position = 0);
  platform::LRESULT NotifyParent(NotifyRecord& record);
  platform::Rect Across(int from, int to, int inset = 0) const;  // a stretch along the bar, after the edge
  void UpdateTip();
  static unsigned KeyFlags(const QMouseEvent* event);

 private:  // state
  int id_ = 0;
  unsigned style_ = SBS_HORZ;
  SCROLLINFO info_;
  bool pressed_ = false;
  bool dragging_ = false;
  int dragThumbStart_ = 0;
  int dragAnchor_ = 0;
  int trackedPosition_ = 0;
  std::uint32_t repeatTimer_ = 0;
  int pressedArea_ = 0;  // 0 first arrow, 1 page before the thumb, 2 thumb, 3 page after, 4 second arrow
  unsigned repeatTicks_ = 0;
  unsigned keyFlags_ = 0;
  int lastMouseX_ = -1;
  int lastMouseY_ = -1;
  unsigned initialTicks_ = 0;
  int edgeWidth_ = 0;
  COLORREF edgeColor_ = 0;
  bool hollowThumb_ = true;
  bool thumbShown_ = true;
  std::string tipText_;
  int hoveredMark_ = 0;
};
