#include "traceview/CInfoTipWnd.h"

#include <array>
#include <optional>

#include <algorithm>

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QFontMetrics>

#include "graphs/CTipHtml.h"
#include "platform/ui/QtSupport.h"

using platform::Dc;
using platform::Point;
using platform::Rect;

namespace {

CInfoTipWnd::StringResourceLookup& ResourceLookup() {
  static CInfoTipWnd::StringResourceLookup lookup;
  return lookup;
}

// Where tip HTML is measured and drawn: the renderer's own fonts (Arial,
// Courier New for teletype, 2 x size + 4 pixels high, bold, italic and
// underlined by the key), made once per key for the whole run.
class TipHtmlPainter : public CTipHtmlCanvas {
 public:
  explicit TipHtmlPainter(QPainter* painter) : painter_(painter) {}

  static const QFont& FontOf(int key) {
    static std::array<std::optional<QFont>, 256> fonts;
    std::optional<QFont>& font = fonts[static_cast<std::size_t>(key & 0xFF)];
    if (!font) {
      font.emplace(QString((key & 4) ? "Courier New" : "Arial"));
      font->setPixelSize(TipHtmlFontHeight(key));
      font->setBold((key & 1) != 0);
      font->setItalic((key & 2) != 0);
      font->setUnderline((key & 8) != 0);
    }
    return *font;
  }
  void MeasureText(const std::string& text, int key, int& width, int& height) override {
    const QFontMetrics metrics(FontOf(key));
    const QStringList lines = QString::fromStdString(text).split('\n');
    width = 0;
    for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
    height = metrics.height() * static_cast<int>(lines.size());
  }
  void DrawText(const TipRect& rect, const std::string& text, int key, std::uint32_t color, std::uint32_t) override {
    // The tip's background stays: text is drawn transparent.
    painter_->setFont(FontOf(key));
    painter_->setPen(platform::ToQColor(color));
    painter_->drawText(QRect(rect.left, rect.top, std::max(rect.Width(), 1) * 4, std::max(rect.Height(), 1) * 4),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, QString::fromStdString(text));
  }
  void FillRect(const TipRect& rect, std::uint32_t color) override {
    painter_->fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()), platform::ToQColor(color));
  }
  void FrameRect(const TipRect& rect) override {
    painter_->setPen(QColor(128, 128, 128));
    painter_->setBrush(Qt::NoBrush);
    painter_->drawRect(QRect(rect.left, rect.top, rect.Width() - 1, rect.Height() - 1));
  }
  void DrawBullet(const TipRect& rect) override {
    painter_->setPen(Qt::black);
    painter_->setBrush(Qt::black);
    painter_->drawEllipse(QRect(rect.left, rect.top, rect.Width(), rect.Height()));
  }

 private:
  QPainter* painter_;
};

platform::FontDesc StatusBarFont() { return platform::FromQFont(QApplication::font("QStatusBar")); }

bool SameFont(const platform::FontDesc& a, const platform::FontDesc& b) {
  return a.height == b.height && a.weight == b.weight && a.italic == b.italic && a.charSet == b.charSet &&
         a.faceName == b.faceName;
}

QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

}  // namespace

CInfoTipTool::~CInfoTipTool() = default;

void CInfoTipWnd::SetStringResourceLookup(StringResourceLookup lookup) { ResourceLookup() = std::move(lookup); }

CInfoTipWnd::CInfoTipWnd() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
                             Wnd(this) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setGeometry(0, 0, 10, 10);
}

CInfoTipWnd::~CInfoTipWnd() {
  KillTimer(kShowTimer);
  KillTimer(kPollTimer);
  RemoveAllTools();
}

bool CInfoTipWnd::Create(QWidget* owner) {
  if (owner == nullptr) return false;
  owner_ = owner;
  font_ = StatusBarFont();
  defaultFont_ = true;
  QWidget::setFont(platform::ToQFont(font_));
  return true;
}

bool CInfoTipWnd::AddTool(QWidget* window, const std::string& text, const Rect& rect, int id) {
  return AddToolInternal(window, &text, rect, id);
}

bool CInfoTipWnd::AddCallbackTool(QWidget* window, const Rect& rect, int id) {
  return AddToolInternal(window, nullptr, rect, id);
}

bool CInfoTipWnd::AddToolInternal(QWidget* window, const std::string* text, const Rect& rect, int id) {
  if (window == nullptr || owner_.isNull()) return false;
  if (!olderMode_ && rect.left == 0 && rect.top == 0 && rect.right == 0 && rect.bottom == 0) return false;
  auto tool = std::make_unique<CInfoTipTool>();
  tool->window = window;
  if (id == 0 && !olderMode_) id = lastToolId_ + 1;
  lastToolId_ = std::max(lastToolId_, id);
  tool->id = id;
  tool->callback = text == nullptr;
  if (text != nullptr) tool->text = *text;
  tool->maxWidth = defaultTipWidth_;
  const QPoint topLeft = owner_->mapFromGlobal(window->mapToGlobal(QPoint(rect.left, rect.top)));
  tool->rect = {topLeft.x(), topLeft.y(), topLeft.x() + rect.Width(), topLeft.y() + rect.Height()};
  tools_.push_back(std::move(tool));
  return true;
}

void CInfoTipWnd::DeleteTool(std::size_t index) {
  if (tools_[index].get() == current_ && refreshing_ && refreshedCurrent_ == nullptr) {
    refreshedCurrent_ = std::move(tools_[index]);
  } else if (tools_[index].get() == current_) {
    Hide();
    current_ = nullptr;
  }
  tools_.erase(tools_.begin() + static_cast<std::ptrdiff_t>(index));
}

void CInfoTipWnd::DelTool(QWidget* window, int id) {
  for (std::size_t i = tools_.size(); i-- > 0;) {
    if (tools_[i]->window == window && tools_[i]->id == id) DeleteTool(i);
  }
}

void CInfoTipWnd::DelToolsOfWindow(QWidget* window) {
  for (std::size_t i = tools_.size(); i-- > 0;) {
    if (tools_[i]->window == window) DeleteTool(i);
  }
  lastToolId_ = -1;
}

void CInfoTipWnd::RemoveAllTools() {
  if (current_ != nullptr) Hide();
  current_ = nullptr;
  refreshedCurrent_.reset();
  tools_.clear();
  lastToolId_ = -1;
}

void CInfoTipWnd::BeginToolRefresh() {
  refreshing_ = true;
}

void CInfoTipWnd::EndToolRefresh() {
  refreshing_ = false;
  if (refreshedCurrent_ == nullptr) return;
  const CInfoTipTool& old = *refreshedCurrent_;
  current_ = nullptr;
  for (const auto& tool : tools_) {
    if (tool->window == old.window && tool->id == old.id && tool->rect == old.rect &&
        tool->callback == old.callback && tool->text == old.text) {
      current_ = tool.get();
      break;
    }
  }
  if (current_ == nullptr) Hide();
  refreshedCurrent_.reset();
}

void CInfoTipWnd::SetDelayTime(int kind, int milliseconds) {
  if (kind == TTDT_AUTOPOP) autoPopDelay_ = milliseconds;
  if (kind == TTDT_INITIAL) initialDelay_ = milliseconds;
}

int CInfoTipWnd::SetMaxTipWidth(int width) {
  const int previous = defaultTipWidth_;
  for (const auto& tool : tools_) {
    if (tool->maxWidth == previous) tool->maxWidth = width;
  }
  defaultTipWidth_ = width;
  return previous;
}

std::ptrdiff_t CInfoTipWnd::HitIndex(QWidget* window, Point point) const {
  const std::size_t n = tools_.size();
  for (std::size_t k = 0; k < n; ++k) {
    // The older mode looks from the first tool added, else from the last.
    const std::size_t i = olderMode_ ? k : n - 1 - k;
    const CInfoTipTool& tool = *tools_[i];
    if (tool.window.isNull() || window == nullptr) continue;
    const bool mine = olderMode_ ? tool.window == window || tool.window == window->parentWidget()
                                 : tool.window == window || tool.window->isAncestorOf(window);
    if (!mine || !tool.rect.Contains(point)) continue;
    return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

bool CInfoTipWnd::HitTest(QWidget* window, Point point, ToolInfo* info) const {
  const std::ptrdiff_t index = HitIndex(window, point);
  if (index >= 0) {
    const CInfoTipTool& tool = *tools_[static_cast<std::size_t>(index)];
    if (info != nullptr) {
      info->size = 56;
      info->window = tool.window;
      info->id = tool.id;
      info->rect = tool.rect;
      info->callback = tool.callback;
      info->text = tool.text;
      info->spare = tool.spare;
      info->maxWidth = tool.maxWidth;
      info->textColor = tool.textColor;
      info->bkColor = tool.bkColor;
    }
    return true;
  }
  return false;
}

CInfoTipTool* CInfoTipWnd::ToolFromPoint(Point point) const {
  if (owner_.isNull() || !owner_->rect().contains(point.x, point.y)) return nullptr;
  // The owner's child window under the point, else the owner.
  QWidget* window = owner_->childAt(point.x, point.y);
  while (window != nullptr && window->parentWidget() != owner_) window = window->parentWidget();
  if (window == nullptr) window = owner_;
  const std::ptrdiff_t index = HitIndex(window, point);
  return index >= 0 ? tools_[static_cast<std::size_t>(index)].get() : nullptr;
}

Point CInfoTipWnd::CursorInOwner() const {
  if (owner_.isNull()) return {-1, -1};
  const QPoint p = owner_->mapFromGlobal(QCursor::pos());
  return {p.x(), p.y()};
}

bool CInfoTipWnd::CursorOnTip() const { return isVisible() && frameGeometry().contains(QCursor::pos()); }

void CInfoTipWnd::RelayEvent(QWidget* window, std::uint32_t message, Point point) {
  if (owner_.isNull() || window == nullptr) return;
  switch (message) {
    case WM_MOUSEMOVE: {
      const QPoint p = owner_->mapFromGlobal(window->mapToGlobal(QPoint(point.x, point.y)));
      CInfoTipTool* tool = ToolFromPoint({p.x(), p.y()});
      if (tool != nullptr) {
        if (tool == current_ || CursorOnTip()) return;
        Arm(tool);
      } else if (hidden_) {
        current_ = nullptr;
      }
      return;
    }
    case WM_LBUTTONDOWN:
      if (CursorOnTip()) return;
      Hide();
      return;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONDBLCLK:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      Hide();
      return;
    default:
      if (message >= WM_KEYDOWN && message <= WM_SYSDEADCHAR) Hide();
      return;
  }
}

void CInfoTipWnd::Hide() {
  hide();
  hidden_ = true;
}

void CInfoTipWnd::Arm(CInfoTipTool* tool) {
  KillTimer(kShowTimer);
  KillTimer(kPollTimer);
  Hide();
  hidden_ = false;
  current_ = tool;
  SetTimer(kShowTimer, initialDelay_);
}

void CInfoTipWnd::OnTimer(std::uint32_t id) {
  if (id != kShowTimer && id != kPollTimer) return;
  if (current_ == nullptr || hidden_) {
    KillTimer(id);
    Hide();
    return;
  }
  if (id == kShowTimer) {
    KillTimer(kShowTimer);
    if (!current_->rect.Contains(CursorInOwner())) {
      current_ = nullptr;
      return;
    }
    const QPoint cursor = QCursor::pos();
    Show({cursor.x() + cursorOffset_.x, cursor.y() + cursorOffset_.y}, false);
    shownTime_ = 0;
    SetTimer(kPollTimer, kPollPeriod);
    return;
  }
  shownTime_ += kPollPeriod;
  const Point cursor = CursorInOwner();
  CInfoTipTool* under = ToolFromPoint(cursor);
  if (under != nullptr && under != current_) {
    KillTimer(kPollTimer);
    Hide();
    return;
  }
  if ((!current_->rect.Contains(cursor) || shownTime_ >= autoPopDelay_) && !CursorOnTip()) {
    KillTimer(kPollTimer);
    Hide();
    current_ = nullptr;
  }
}

std::string CInfoTipWnd::GetToolText(CInfoTipTool* tool) {
  if (tool == nullptr) return {};
  std::string text;
  if (!tool->callback) {
    text = tool->text;
  } else if (platform::Wnd* owner = platform::Wnd::FromWidget(owner_)) {
    DispInfo info;
    info.hdr.from = this;
    info.hdr.idFrom = static_cast<std::uintptr_t>(tool->id);
    info.hdr.code = TTN_GETDISPINFO;
    owner->Send(WM_NOTIFY, static_cast<platform::WPARAM>(tool->id), reinterpret_cast<platform::LPARAM>(&info));
    if (info.fromResource) {
      text = ResourceLookup() ? ResourceLookup()(info.resourceId) : std::string();
      if (text.size() > 511) text.resize(511);
    } else if (info.text != nullptr) {
      text = info.text;
    } else {
      info.buffer[sizeof info.buffer - 1] = '\0';
      text = info.buffer;
    }
  }
  const std::size_t cr = text.find('\r');
  twoPart_ = cr != std::string::npos;
  if (twoPart_) {
    const std::size_t end = text.find('\r', cr + 1);
    text = secondPart_ ? "  " + text.substr(cr + 1, end == std::string::npos ? std::string::npos : end - cr - 1)
                       : text.substr(0, cr) + "  ";
  }
  return text;
}

bool CInfoTipWnd::IsHtml(const std::string& text) const {
  return !olderMode_ && text.rfind("<HTML>", 0) == 0 && ParseTipHtmlTag(text) != nullptr;
}

CTipHtmlElement* CInfoTipWnd::HtmlTree(CInfoTipTool* tool, const std::string& text) {
  if (tool == nullptr) return nullptr;
  // Kept while the text stays the same (a callback tool's text may change).
  if (!tool->html || tool->htmlSource != text) {
    if (tool->text.empty()) tool->text = text;
    tool->htmlSource = text;
    tool->html = ParseTipHtmlTag(tool->htmlSource);
    if (!tool->html) return nullptr;
    TipHtmlPainter measurer(nullptr);
    LayoutTipHtml(*tool->html, tool->htmlSource, measurer, true);
    tool->html->Offset(4, 4);
  }
  return tool->html.get();
}

Rect CInfoTipWnd::CalcTipSize(const std::string& text, int width) {
  if (IsHtml(text)) {
    const CTipHtmlElement* tree = HtmlTree(current_, text);
    if (tree == nullptr) return {};
    // The tree stands 4 pixels in from the frame on every side.
    return {0, 0, tree->rect.right + 4, tree->rect.bottom + 4};
  }
  platform::MemoryDc dc(1, 1);
  dc.SelectFont(font_);
  if (width == 0) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = text.find('\n', start);
      Rect line{0, 0, 0, 0};
      dc.DrawText(text.substr(start, end == std::string::npos ? std::string::npos : end - start), line,
                  platform::DT_SINGLELINE | platform::DT_EXPANDTABS | platform::DT_NOPREFIX | platform::DT_CALCRECT);
      width = std::max(width, line.Width());
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  Rect r{0, 0, width, 0};
  dc.DrawText(text, r, kTextFormat | platform::DT_CALCRECT);
  r.right += marginLeft_ + marginRight_;
  r.bottom += marginTop_ + marginBottom_;
  return r;
}

Rect CInfoTipWnd::FitRectToScreen(Point point, const Rect& rect) const {
  const int screenWidth = platform::GetSystemMetrics(platform::SM_CXSCREEN);
  const int screenHeight = platform::GetSystemMetrics(platform::SM_CYSCREEN);
  Rect r = rect;
  r.Offset(point.x - r.left, point.y - r.top);
  if (r.right > screenWidth) r.Offset(point.x - r.right, 0);
  if (r.left < 0) r.Offset(-r.left, 0);
  if (r.bottom > screenHeight) r.Offset(0, r.Height() > screenHeight ? -r.top : screenHeight - r.bottom);
  return r;
}

void CInfoTipWnd::Show(Point point, bool secondPart) {
  if (!enabled_ || current_ == nullptr) return;
  secondPart_ = secondPart;
  const std::string text = GetToolText(current_);
  if (text.empty()) return;
  shownText_ = text;
  const Rect size = CalcTipSize(text, current_->maxWidth);
  const Rect place = FitRectToScreen(point, size);
  hide();
  setGeometry(ToQRect(place));
  show();  // a tip window stays above other windows by its type
  update();
}

void CInfoTipWnd::SetFont(const platform::FontDesc& font, bool redraw, const QFont* made) {
  font_ = font;
  defaultFont_ = SameFont(font, StatusBarFont());
  QWidget::setFont(made != nullptr ? *made : platform::ToQFont(font_));
  for (const auto& tool : tools_) tool->html.reset();  // measured before the change
  if (redraw && isVisible()) update();
}

void CInfoTipWnd::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    if (twoPart_ && current_ != nullptr) Show({x(), y()}, !secondPart_);
  } else if (event->button() == Qt::RightButton) {
    Hide();
  }
}

void CInfoTipWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Dc dc(&painter, size());
  const COLORREF bk = current_ != nullptr && current_->bkColor != kSystemTipColor
                          ? current_->bkColor
                          : platform::GetSysColor(platform::COLOR_INFOBK);
  const COLORREF fg = current_ != nullptr && current_->textColor != kSystemTipColor
                          ? current_->textColor
                          : platform::GetSysColor(platform::COLOR_INFOTEXT);
  const Rect client{0, 0, width(), height()};
  dc.FillSolidRect(client, bk);
  dc.FrameRect(client, 0x000000);
  dc.SetBkMode(platform::TRANSPARENT);
  dc.SetTextColor(fg);
  dc.SelectFont(font_);
  Rect area{marginLeft_, marginTop_, width() - marginRight_, height() - marginBottom_};
  if (IsHtml(shownText_) && current_ != nullptr && current_->html && current_->htmlSource == shownText_) {
    painter.save();
    TipHtmlPainter canvas(&painter);
    LayoutTipHtml(*current_->html, current_->htmlSource, canvas, false);
    painter.restore();
    return;
  }
  dc.DrawText(shownText_, area, kTextFormat);
  if (!twoPart_) return;
  // A black triangle points to the other part.
  const platform::TextMetrics tm = dc.GetTextMetrics();
  const int d = std::max(tm.descent, tm.externalLeading);
  const platform::Size blanks = dc.GetTextExtent("  ");
  const int h = (blanks.cy + 1) & ~1;
  const int w = blanks.cx;
  const int a = tm.aveCharWidth;
  QPolygon triangle;
  if (!secondPart_) {
    const int baseX = area.right + a / 2 - w;
    triangle << QPoint(area.right, area.top + h / 2) << QPoint(baseX, area.top + d) << QPoint(baseX, area.top + h - d);
  } else {
    const int baseX = area.left + w - a / 2;
    triangle << QPoint(area.left, area.top + h / 2) << QPoint(baseX, area.top + d) << QPoint(baseX, area.top + h - d);
  }
  painter.setPen(Qt::black);
  painter.setBrush(Qt::black);
  painter.drawPolygon(triangle);
}
