/*
 * Gives QPainter the habits of a Windows device context and converts between FontDesc and QFont. A
 * Dc holds the selected font, pen, brush and colours as plain values, and Attach or the setters
 * hand them on to the painter. The painter has one pen for both lines and text, so the text calls
 * set it to the text colour and ApplyPen puts the selected pen back. A MemoryDc is the same class
 * over an image of its own, which BitBlt copies onto another Dc. Rectangles exclude their right
 * and bottom edges throughout, and the system metrics and colours at the end are constants apart
 * from the screen size.
 */
#include "platform/ui/Dc.h"

#include <cstdlib>
#include <map>
#include <utility>

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "platform/ui/QtSupport.h"

namespace platform {

QFont ToQFont(const FontDesc& desc) {
  QFont font;
  if (!desc.faceName.empty()) font.setFamily(ToQString(desc.faceName));
  if ((desc.pitchAndFamily & 0x03) == 1) {
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
  }
  // Height 20 gives 16 pixels and -16 also gives 16; a height of 0 leaves Qt's default size.
  if (desc.height != 0) {
    // A cell height holds the internal leading too: take its character part.
    const int h = desc.height < 0 ? -desc.height : desc.height * 4 / 5;
    // A cell height of 1 comes out as 0 in the integer division, and Qt refuses a pixel size below
    // 1.
    font.setPixelSize(std::max(h, 1));
  }
  // Weight 0 means no preference and becomes 400, the normal weight.
  font.setWeight(static_cast<QFont::Weight>(std::clamp(desc.weight == 0 ? 400 : desc.weight, 100, 900)));
  font.setItalic(desc.italic);
  font.setUnderline(desc.underline);
  font.setStrikeOut(desc.strikeOut);
  // Comes last: the stretch is measured on this font, so its face, size and weight must be set by
  // then.
  if (desc.width != 0 && desc.height != 0) font.setStretch(StretchForWidth(font, std::abs(desc.width)));
  return font;
}

int StretchForWidth(const QFont& font, int width) {
  // A width asks for that average character width: stretch the face's own
  // by the ratio. The ratios are kept, since views ask for the same few
  // fonts on every paint.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return QFont::AnyStretch;
  // One map per thread needs no lock. Entries stay for the life of the thread.
  thread_local std::map<std::pair<QString, int>, int> stretches;
  const auto key = std::make_pair(font.key(), width);
  if (const auto it = stretches.find(key); it != stretches.end()) return it->second;
  // Measured without stretch, or a stretch already in the font would count twice in the ratio.
  QFont natural = font;
  natural.setStretch(QFont::Unstretched);
  const int own = QFontMetrics(natural).averageCharWidth();
  // Rounded to the nearest percent: width 7 for a face 6 wide gives (700 + 3) / 6 = 117. The
  // limits 1 and 4000 are those QFont takes, and a measured width of 0 must not reach the
  // division.
  const int stretch = own > 0 ? std::clamp((width * 100 + own / 2) / own, 1, 4000) : int(QFont::AnyStretch);
  stretches.emplace(key, stretch);
  return stretch;
}

// The way back from ToQFont, but not for every field: escapement, charSet and pitchAndFamily keep
// their defaults, so a caller that needs them must carry them over.
FontDesc FromQFont(const QFont& font) {
  FontDesc desc;
  desc.faceName = FromQString(font.family());
  if (font.pixelSize() > 0) {
    desc.height = -font.pixelSize();
  } else if (font.pointSizeF() > 0) {
    // Points become pixels at 96 dots per inch, whatever the screen: 9 points give -12.
    desc.height = -static_cast<int>(font.pointSizeF() * 96.0 / 72.0 + 0.5);
  }
  // Width stays 0 for an unstretched font, so that ToQFont does not stretch it later.
  if (font.stretch() > 0 && font.stretch() != QFont::Unstretched) desc.width = QFontMetrics(font).averageCharWidth();
  desc.weight = static_cast<int>(font.weight());
  desc.italic = font.italic();
  desc.underline = font.underline();
  desc.strikeOut = font.strikeOut();
  return desc;
}

namespace {

QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

Qt::PenStyle ToQtPenStyle(int style) {
  switch (style) {
    case PS_DASH: return Qt::DashLine;
    case PS_DOT: return Qt::DotLine;
    case PS_DASHDOT: return Qt::DashDotLine;
    case PS_DASHDOTDOT: return Qt::DashDotDotLine;
    case PS_NULL: return Qt::NoPen;
    default: return Qt::SolidLine;
  }
}

}  // namespace

Dc::Dc() = default;

Dc::Dc(QPainter* painter, const QSize& size) { Attach(painter, size); }

Dc::~Dc() = default;

// The painter must be active already, since its state is set here. Opaque mode matches the initial
// bkMode_.
void Dc::Attach(QPainter* painter, const QSize& size) {
  painter_ = painter;
  size_ = {size.width(), size.height()};
  painter_->setFont(ToQFont(font_));
  painter_->setBackgroundMode(Qt::OpaqueMode);
  painter_->setBackground(ToQColor(bkColor_));
  ApplyPen();
  ApplyBrush();
}

// Only stored: TextOut and DrawText put it into the painter's pen when they draw.
COLORREF Dc::SetTextColor(COLORREF c) {
  const COLORREF old = textColor_;
  textColor_ = c;
  return old;
}

COLORREF Dc::SetBkColor(COLORREF c) {
  const COLORREF old = bkColor_;
  bkColor_ = c;
  painter_->setBackground(ToQColor(c));
  return old;
}

int Dc::SetBkMode(int mode) {
  const int old = bkMode_;
  bkMode_ = mode;
  painter_->setBackgroundMode(mode == TRANSPARENT ? Qt::TransparentMode : Qt::OpaqueMode);
  return old;
}

// XOR and NOT drawn twice restore the pixels; any other code draws normally. The mode stays until
// the next call, so callers restore the value returned.
int Dc::SetROP2(int rop) {
  const int old = rop_;
  rop_ = rop;
  switch (rop) {
    case R2_XORPEN: painter_->setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    case R2_NOT: painter_->setCompositionMode(QPainter::RasterOp_NotDestination); break;
    default: painter_->setCompositionMode(QPainter::CompositionMode_SourceOver); break;
  }
  return old;
}

FontDesc Dc::SelectFont(const FontDesc& font) {
  FontDesc old = font_;
  font_ = font;
  painter_->setFont(ToQFont(font));
  return old;
}

// The made font must match the description: measuring uses the painter's font, while TextOut takes
// the escapement from font_.
FontDesc Dc::SelectFont(const FontDesc& font, const QFont& made) {
  FontDesc old = font_;
  font_ = font;
  painter_->setFont(made);
  return old;
}

Pen Dc::SelectPen(const Pen& pen) {
  const Pen old = pen_;
  pen_ = pen;
  ApplyPen();
  return old;
}

Brush Dc::SelectBrush(const Brush& brush) {
  const Brush old = brush_;
  brush_ = brush;
  ApplyBrush();
  return old;
}

void Dc::ApplyPen() {
  QPen pen(ToQColor(pen_.color));
  pen.setStyle(ToQtPenStyle(pen_.style));
  // Qt's width 0 is a cosmetic pen, one pixel wide under any transform.
  pen.setWidth(pen_.width <= 1 ? 0 : pen_.width);
  painter_->setPen(pen);
}

void Dc::ApplyBrush() {
  painter_->setBrush(brush_.null ? QBrush(Qt::NoBrush) : QBrush(ToQColor(brush_.color)));
}

void Dc::MoveTo(int x, int y) { current_ = {x, y}; }

void Dc::LineTo(int x, int y) {
  painter_->drawLine(current_.x, current_.y, x, y);
  current_ = {x, y};
}

void Dc::Rectangle(const Rect& r) {
  if (r.IsEmpty()) return;
  // With a one-pixel pen drawRect covers one pixel more than its size each way: left 0, right 10
  // passes width 9 and paints columns 0 to 9.
  painter_->drawRect(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
}

void Dc::Ellipse(const Rect& r) {
  if (r.IsEmpty()) return;
  painter_->drawEllipse(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
}

void Dc::FillSolidRect(const Rect& r, COLORREF c) {
  // The background colour stays changed afterwards, even for an empty rectangle; FillRect leaves
  // it alone.
  SetBkColor(c);
  if (!r.IsEmpty()) painter_->fillRect(ToQRect(r), ToQColor(c));
}

void Dc::FillRect(const Rect& r, const Brush& b) {
  if (!b.null && !r.IsEmpty()) painter_->fillRect(ToQRect(r), ToQColor(b.color));
}

void Dc::FrameRect(const Rect& r, COLORREF c) {
  if (r.IsEmpty()) return;
  const QColor color = ToQColor(c);
  // Four filled strips instead of drawRect, so the selected pen and brush play no part.
  painter_->fillRect(QRect(r.left, r.top, r.Width(), 1), color);
  painter_->fillRect(QRect(r.left, r.bottom - 1, r.Width(), 1), color);
  painter_->fillRect(QRect(r.left, r.top, 1, r.Height()), color);
  painter_->fillRect(QRect(r.right - 1, r.top, 1, r.Height()), color);
}

void Dc::Draw3dRect(const Rect& r, COLORREF topLeft, COLORREF bottomRight) {
  if (r.IsEmpty()) return;
  // The top and left strips stop one pixel short, which leaves the top-right and bottom-left
  // corners to the other colour.
  painter_->fillRect(QRect(r.left, r.top, r.Width() - 1, 1), ToQColor(topLeft));
  painter_->fillRect(QRect(r.left, r.top, 1, r.Height() - 1), ToQColor(topLeft));
  painter_->fillRect(QRect(r.right - 1, r.top, 1, r.Height()), ToQColor(bottomRight));
  painter_->fillRect(QRect(r.left, r.bottom - 1, r.Width(), 1), ToQColor(bottomRight));
}

void Dc::InvertRect(const Rect& r) {
  if (r.IsEmpty()) return;
  // Kept and put back, so a mode chosen with SetROP2 survives.
  const QPainter::CompositionMode mode = painter_->compositionMode();
  painter_->setCompositionMode(QPainter::RasterOp_NotDestination);
  painter_->fillRect(ToQRect(r), Qt::black);
  painter_->setCompositionMode(mode);
}

void Dc::TextOut(int x, int y, const std::string& text) {
  const QFontMetrics fm(painter_->font());
  painter_->setPen(ToQColor(textColor_));
  if (font_.escapement != 0) {
    // A turned font: (x, y) is the text cell's top-left corner in the
    // text's own direction; 900 (tenths of a degree) writes upwards.
    painter_->save();
    painter_->translate(x, y);
    // Qt turns clockwise for positive angles, hence the minus: 900 becomes -90 degrees. Moving the
    // origin first makes (x, y) the pivot.
    painter_->rotate(-font_.escapement / 10.0);
    painter_->drawText(0, fm.ascent(), ToQString(text));
    painter_->restore();
  } else {
    // drawText takes the baseline, so the ascent is added to reach it from the cell's top.
    painter_->drawText(x, y + fm.ascent(), ToQString(text));
  }
  ApplyPen();
}

int Dc::DrawText(const std::string& text, Rect& r, unsigned format) {
  const QFontMetrics fm(painter_->font());
  QString t = ToQString(text);
  int flags = 0;
  if (format & DT_CENTER) {
    flags |= Qt::AlignHCenter;
  } else if (format & DT_RIGHT) {
    flags |= Qt::AlignRight;
  } else {
    flags |= Qt::AlignLeft;
  }
  // Vertical centring and bottom alignment count only together with DT_SINGLELINE; other text
  // starts at the top.
  if ((format & DT_SINGLELINE) && (format & DT_VCENTER)) {
    flags |= Qt::AlignVCenter;
  } else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM)) {
    flags |= Qt::AlignBottom;
  } else {
    flags |= Qt::AlignTop;
  }
  if (format & DT_SINGLELINE) flags |= Qt::TextSingleLine;
  if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
  if (format & DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
  if (format & DT_NOCLIP) flags |= Qt::TextDontClip;
  if (!(format & DT_NOPREFIX)) flags |= Qt::TextShowMnemonic;
  if (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS)) {
    // Shortened before the measuring below, so DT_CALCRECT with an ellipsis flag measures the
    // shortened text. The path flag wins when both are given.
    t = fm.elidedText(t, (format & DT_PATH_ELLIPSIS) ? Qt::ElideMiddle : Qt::ElideRight, std::max(r.Width(), 0));
  }
  if (format & DT_CALCRECT) {
    // Only word wrap is bound by the rectangle's width; other text gets a width it will not reach,
    // so lines keep their full length.
    const int width = (format & DT_WORDBREAK) ? std::max(r.Width(), 1) : 1 << 20;
    // Without vertical alignment, which would place the text within the huge height.
    const QRect bound = fm.boundingRect(QRect(r.left, r.top, width, 1 << 20), flags & ~Qt::AlignVertical_Mask, t);
    r.right = r.left + bound.width();
    r.bottom = r.top + bound.height();
    return bound.height();
  }
  const QRect target = ToQRect(r);
  QRect bound;
  painter_->setPen(ToQColor(textColor_));
  painter_->drawText(target, flags, t, &bound);
  ApplyPen();
  return bound.height();
}

Size Dc::GetTextExtent(const std::string& text) const {
  const QFontMetrics fm(painter_->font());
  // The height is the font's line height, so an empty text gives width 0 but not height 0.
  return {fm.horizontalAdvance(ToQString(text)), fm.height()};
}

TextMetrics Dc::GetTextMetrics() const {
  const QFontMetrics fm(painter_->font());
  TextMetrics tm;
  tm.height = fm.height();
  tm.ascent = fm.ascent();
  tm.descent = fm.descent();
  tm.externalLeading = fm.leading();
  tm.aveCharWidth = fm.averageCharWidth();
  tm.maxCharWidth = fm.maxWidth();
  return tm;
}

void Dc::IntersectClipRect(const Rect& r) {
  // With clipping off there is nothing to intersect, so the rectangle becomes the clip.
  painter_->setClipRect(ToQRect(r), painter_->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void Dc::SelectClipRect(const Rect* r) {
  if (r == nullptr) {
    painter_->setClipping(false);
  } else {
    painter_->setClipRect(ToQRect(*r));
  }
}

Rect Dc::GetClipBox() const {
  if (!painter_->hasClipping()) return {0, 0, size_.cx, size_.cy};
  const QRect b = painter_->clipBoundingRect().toAlignedRect();
  // Left plus width, since QRect::right() is one less: left 10, width 5 gives 15, not 14.
  return {b.left(), b.top(), b.left() + b.width(), b.top() + b.height()};
}

void Dc::BitBlt(int x, int y, int width, int height, const MemoryDc& source, int sx, int sy) {
  painter_->drawImage(x, y, source.image_, sx, sy, width, height);
}

// At least 1 by 1, because a painter cannot begin on an empty image.
MemoryDc::MemoryDc(int width, int height, COLORREF fill)
    : image_(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32) {
  image_.fill(ToQColor(fill));
  ownPainter_ = std::make_unique<QPainter>(&image_);
  Attach(ownPainter_.get(), image_.size());
}

MemoryDc::~MemoryDc() {
  // The painter must end before its image goes; after Take it has ended already.
  if (ownPainter_ && ownPainter_->isActive()) ownPainter_->end();
}

QPixmap MemoryDc::Pixmap() const { return QPixmap::fromImage(image_.copy()); }

QPixmap MemoryDc::Take() {
  // The image cannot be handed over while a painter is active on it. Nothing may be drawn through
  // this Dc afterwards.
  if (ownPainter_->isActive()) ownPainter_->end();
  return QPixmap::fromImage(std::move(image_));
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      const QScreen* screen = QGuiApplication::primaryScreen();
      // Stands in when there is no primary screen.
      const QSize size = screen != nullptr ? screen->size() : QSize(1920, 1080);
      return index == SM_CXSCREEN ? size.width() : size.height();
    }
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 17;
    case SM_CYCAPTION: return 23;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CYMENU: return 20;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    // Small captions (tool windows) and their buttons.
    case SM_CYSMCAPTION: return 19;
    case SM_CXSMSIZE:
    case SM_CYSMSIZE: return 15;
    default: return 0;
  }
}

// Values are 0x00BBGGRR: the highlight 0xD77800 is blue D7, green 78, red 0. An index not listed
// gives white.
COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_SCROLLBAR: return 0xC8C8C8;
    case COLOR_WINDOW: return 0xFFFFFF;
    case COLOR_WINDOWFRAME: return 0x646464;
    case COLOR_WINDOWTEXT: return 0x000000;
    case COLOR_HIGHLIGHT: return 0xD77800;
    case COLOR_HIGHLIGHTTEXT: return 0xFFFFFF;
    case COLOR_BTNFACE: return 0xF0F0F0;
    case COLOR_BTNSHADOW: return 0xA0A0A0;
    case COLOR_GRAYTEXT: return 0x6D6D6D;
    case COLOR_BTNTEXT: return 0x000000;
    case COLOR_BTNHIGHLIGHT: return 0xFFFFFF;
    case COLOR_3DDKSHADOW: return 0x696969;
    case COLOR_3DLIGHT: return 0xE3E3E3;
    case COLOR_INFOTEXT: return 0x000000;
    case COLOR_INFOBK: return 0xE1FFFF;
    default: return 0xFFFFFF;
  }
}

}  // namespace platform
