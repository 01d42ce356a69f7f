// The tip HTML renderer's tree: a tip text that begins "<HTML>" parsed into
// elements, text runs, tables, cells and list items, laid out through a
// canvas that measures (and, when drawing, paints) text in the renderer's
// fonts. The nodes refer to positions in the source text, which must stay
// unchanged while the tree exists. No user interface of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct TipRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  friend bool operator==(const TipRect&, const TipRect&) = default;
};

// Where the layout measures and draws. A font key is
// (size << 4) | bold 1 | italic 2 | teletype 4 | underline 8.
class CTipHtmlCanvas {
 public:
  virtual ~CTipHtmlCanvas() = default;
  virtual void MeasureText(const std::string& text, int fontKey, int& width, int& height) = 0;
  virtual void DrawText(const TipRect& rect, const std::string& text, int fontKey, std::uint32_t color,
                        std::uint32_t background) {}
  virtual void FillRect(const TipRect& rect, std::uint32_t color) {}
  virtual void FrameRect(const TipRect& rect) {}
  virtual void DrawBullet(const TipRect& rect) {}
};

class CTipHtmlElement {
 public:
  enum class Kind { kElement, kText, kCell, kTable, kListItem };
  struct Attribute {
    std::size_t name, nameLength, value, valueLength;
  };

  Kind kind = Kind::kElement;
  CTipHtmlElement* parent = nullptr;
  std::size_t name = 0, nameLength = 0;  // nameLength 0: a text run
  std::size_t contentStart = 0, contentEnd = 0;  // [start, end)
  std::size_t start = 0, end = 0;                 // the element's "<" to its closing ">"
  std::vector<Attribute> attributes;
  std::vector<std::unique_ptr<CTipHtmlElement>> children;
  TipRect rect;

  std::string_view Name(std::string_view source) const { return source.substr(name, nameLength); }
  bool IsBlock(std::string_view source) const;
  void Offset(int dx, int dy);
  void Grow(int dx, int dy);
  // The value of an attribute, here or on the nearest ancestor that has
  // it; cut at 127 characters. False when none has it.
  bool FindAttribute(std::string_view source, std::string_view wanted, std::string& value) const;
};

// Parses the element that starts at the text's first character; null when
// the text is not a complete element.
std::unique_ptr<CTipHtmlElement> ParseTipHtmlTag(std::string_view text);

// Lays out (measuring) or draws the tree.
void LayoutTipHtml(CTipHtmlElement& node, std::string_view source, CTipHtmlCanvas& canvas, bool measuring);

// Text written so that a tip text run shows it as it stands: "<" and ">"
// as the two entities the renderer reads; everything else, "&" included, is
// shown as written.
std::string TipHtmlEscaped(std::string_view text);

// The font key of a text run or list item.
int TipHtmlFontKey(const CTipHtmlElement& node, std::string_view source);
// Height of the font of a key: -(2 x size + 4) as a character height.
inline int TipHtmlFontHeight(int key) { return 2 * (key >> 4) + 4; }
