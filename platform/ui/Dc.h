// The drawing class over QPainter: colours keep their 0x00BBGGRR value,
// fonts are LOGFONT-like descriptions, pens and brushes are plain values,
// text is drawn with alignment, clipping and ellipsis flags, XOR drawing for
// rubber bands, and back buffers are QPixmaps (MemoryDc). System metrics
// and colours come from a fixed table. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QImage>
#include <QPixmap>

#include "platform/core/Types.h"

class QFont;
class QPainter;
class QSize;

namespace platform {

struct Point {
  int x = 0;
  int y = 0;
};
struct Size {
  int cx = 0;
  int cy = 0;
  bool operator==(const Size&) const = default;
};
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void Offset(int dx, int dy) { left += dx; right += dx; top += dy; bottom += dy; }
  void Inflate(int dx, int dy) { left -= dx; right += dx; top -= dy; bottom += dy; }
  bool operator==(const Rect&) const = default;
};

// A font description as the program stores and asks for fonts. height < 0:
// the character height in pixels; > 0: the cell height; 0: the default.
struct FontDesc {
  int height = 0;
  int width = 0;
  int escapement = 0;
  int weight = 400;  // 100..900; 400 normal, 700 bold
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  std::uint8_t charSet = 0;
  // Low two bits 1: a fixed-pitch font is asked for (a face that is not
  // installed then falls back to a monospaced one).
  std::uint8_t pitchAndFamily = 0;
  std::string faceName;
  bool operator==(const FontDesc&) const = default;
};
// A width other than 0 (with a height) is the average character width:
// the face is stretched to it.
QFont ToQFont(const FontDesc& desc);
// The stretch factor that gives the font an average character width of
// width pixels (QFont::AnyStretch without a GUI application).
int StretchForWidth(const QFont& font, int width);
FontDesc FromQFont(const QFont& font);

// Text format flags.
constexpr unsigned DT_LEFT = 0x0, DT_TOP = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4,
                   DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40,
                   DT_NOCLIP = 0x100, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800, DT_PATH_ELLIPSIS = 0x4000,
                   DT_END_ELLIPSIS = 0x8000;
// Pen styles, background modes, raster operations.
constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5;
constexpr int TRANSPARENT = 1, OPAQUE = 2;
constexpr int R2_NOT = 6, R2_XORPEN = 7, R2_COPYPEN = 13;

struct Pen {
  int style = PS_SOLID;
  int width = 0;  // 0: one pixel
  COLORREF color = 0;
};
struct Brush {
  COLORREF color = 0xFFFFFF;
  bool null = false;  // a hollow brush
};

struct TextMetrics {
  int height = 0;
  int ascent = 0;
  int descent = 0;
  int externalLeading = 0;
  int aveCharWidth = 0;
  int maxCharWidth = 0;
};

class Dc {
 public:
  // Draws through a painter that the caller owns; `size` is the surface.
  Dc(QPainter* painter, const QSize& size);
  virtual ~Dc();
  Dc(const Dc&) = delete;
  Dc& operator=(const Dc&) = delete;

  QPainter* Painter() const { return painter_; }
  Size SurfaceSize() const { return size_; }

  COLORREF SetTextColor(COLORREF c);
  COLORREF GetTextColor() const { return textColor_; }
  COLORREF SetBkColor(COLORREF c);
  COLORREF GetBkColor() const { return bkColor_; }
  int SetBkMode(int mode);
  int SetROP2(int rop);
  // Each returns the previous selection.
  FontDesc SelectFont(const FontDesc& font);
  // Selects a font made already (a cached one) for its description.
  FontDesc SelectFont(const FontDesc& font, const QFont& made);
  const FontDesc& GetFont() const { return font_; }
  Pen SelectPen(const Pen& pen);
  Brush SelectBrush(const Brush& brush);

  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  // Outline with the pen, inside with the brush; right and bottom excluded.
  void Rectangle(const Rect& r);
  void Ellipse(const Rect& r);
  void FillSolidRect(const Rect& r, COLORREF c);
  void FillRect(const Rect& r, const Brush& b);
  void FrameRect(const Rect& r, COLORREF c);
  void Draw3dRect(const Rect& r, COLORREF topLeft, COLORREF bottomRight);
  // Inverts the pixels (a rubber band drawn twice disappears).
  void InvertRect(const Rect& r);

  // Text with its cell's top-left corner at (x, y); a font with an
  // escapement turns the text about that corner (900: upwards).
  void TextOut(int x, int y, const std::string& text);
  // Text in a rectangle with the DT_ flags; returns the text height. With
  // DT_CALCRECT nothing is drawn and the rectangle is set to the text's
  // extent (its width only grows for single lines).
  int DrawText(const std::string& text, Rect& r, unsigned format);
  Size GetTextExtent(const std::string& text) const;
  TextMetrics GetTextMetrics() const;

  void IntersectClipRect(const Rect& r);
  void SelectClipRect(const Rect* r);  // null: no clipping
  Rect GetClipBox() const;

  // Copies a part of a back buffer to (x, y).
  void BitBlt(int x, int y, int width, int height, const class MemoryDc& source, int sx, int sy);

 protected:
  Dc();
  void Attach(QPainter* painter, const QSize& size);

 private:
  void ApplyPen();
  void ApplyBrush();
  QPainter* painter_ = nullptr;
  Size size_;
  COLORREF textColor_ = 0;
  COLORREF bkColor_ = 0xFFFFFF;
  int bkMode_ = OPAQUE;
  int rop_ = R2_COPYPEN;
  FontDesc font_;
  Pen pen_;
  Brush brush_;
  Point current_;
};

// A back buffer: draw into it, then BitBlt it onto the window's Dc. The
// picture is an image in the program's memory.
class MemoryDc : public Dc {
 public:
  MemoryDc(int width, int height, COLORREF fill = 0xFFFFFF);
  ~MemoryDc() override;
  // The picture as drawn so far: a copy, which later drawing leaves as it is.
  QPixmap Pixmap() const;
  QSize PictureSize() const { return image_.size(); }
  // Ends drawing and returns the finished picture.
  QPixmap Take();

 private:
  friend class Dc;
  QImage image_;
  std::unique_ptr<QPainter> ownPainter_;
};

// System metrics (SM_...) and colours (COLOR_...) from a fixed table; the
// screen size is the primary screen's.
constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
              SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8, SM_CYVTHUMB = 9,
              SM_CXHTHUMB = 10, SM_CXICON = 11, SM_CYICON = 12, SM_CYMENU = 15, SM_CXFRAME = 32,
              SM_CYFRAME = 33, SM_CXEDGE = 45, SM_CYEDGE = 46, SM_CXSMICON = 49, SM_CYSMICON = 50,
              SM_CYSMCAPTION = 51, SM_CXSMSIZE = 52, SM_CYSMSIZE = 53;
int GetSystemMetrics(int index);
constexpr int COLOR_SCROLLBAR = 0, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_WINDOWTEXT = 8,
              COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16,
              COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18, COLOR_BTNHIGHLIGHT = 20, COLOR_3DDKSHADOW = 21,
              COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24;
COLORREF GetSysColor(int index);

}  // namespace platform
