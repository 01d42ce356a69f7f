/*
 * Parses a tip written in simple HTML into a tree of elements and text runs, then measures and
 * draws the tree through a canvas. The nodes hold offsets into the source instead of copies, so
 * later calls need the same, unchanged text. LayoutTipHtml must run with measuring set first,
 * which builds the rectangles from the leaves up; the drawing run only reads them. Attributes are
 * searched for through the ancestors, so a colour, size or padding also holds for what is nested
 * inside.
 */
#include "graphs/CTipHtml.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

constexpr std::size_t kMaxName = 128;
constexpr std::size_t kMaxValue = 127;  // the value buffer holds 128 with its terminator
constexpr int kMaxDepth = 200;          // nesting beyond this is not a tip

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// Only tags with a layout step of their own get a kind. Others, TR among them, stay plain elements
// and are recognized by name where needed.
CTipHtmlElement::Kind KindOf(std::string_view name) {
  if (EqualNoCase(name, "TD")) return CTipHtmlElement::Kind::kCell;
  if (EqualNoCase(name, "TABLE")) return CTipHtmlElement::Kind::kTable;
  if (EqualNoCase(name, "LI")) return CTipHtmlElement::Kind::kListItem;
  return CTipHtmlElement::Kind::kElement;
}

bool ParseElement(std::string_view text, std::size_t at, CTipHtmlElement& node, int depth);

std::unique_ptr<CTipHtmlElement> ParseAt(std::string_view text, std::size_t at, CTipHtmlElement* parent, int depth) {
  if (depth > kMaxDepth || at >= text.size() || text[at] != '<') return nullptr;
  std::size_t n = at + 1;
  while (n < text.size() && text[n] != ' ' && text[n] != '>') ++n;
  // The name must end before the text does and have 1 to 128 characters.
  if (n >= text.size() || n - (at + 1) > kMaxName || n == at + 1) return nullptr;
  auto node = std::make_unique<CTipHtmlElement>();
  node->kind = KindOf(text.substr(at + 1, n - at - 1));
  node->parent = parent;
  node->name = at + 1;
  node->nameLength = n - at - 1;
  node->start = at;
  // A failure passes up through each parent, so one malformed element discards the whole tree.
  if (!ParseElement(text, n, *node, depth)) return nullptr;
  return node;
}

// Starts just behind the tag name. After the attributes it collects text runs and child elements
// until the element's own end tag. An end tag is required for each element, as there are no
// self-closing ones.
bool ParseElement(std::string_view text, std::size_t at, CTipHtmlElement& node, int depth) {
  // Attributes up to ">"; input ending inside the tag fails.
  std::size_t i = at;
  for (;;) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) return false;
    if (text[i] == '>') break;
    const std::size_t name = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '=' && text[i] != '>') ++i;
    if (i >= text.size()) return false;
    // An attribute without an equals sign keeps a value of length 0. Quotes have no special
    // meaning: a value runs to the next space or closing bracket.
    CTipHtmlElement::Attribute a{name, i - name, i, 0};
    if (text[i] == '=') {
      ++i;
      a.value = i;
      while (i < text.size() && text[i] != ' ' && text[i] != '>') ++i;
      if (i >= text.size()) return false;
      a.valueLength = i - a.value;
    }
    node.attributes.push_back(a);
  }
  ++i;
  node.contentStart = i;
  const std::string_view name = node.Name(text);
  for (;;) {
    const std::size_t lt = text.find('<', i);
    if (lt == std::string_view::npos) return false;
    if (lt > i) {
      auto run = std::make_unique<CTipHtmlElement>();
      run->kind = CTipHtmlElement::Kind::kText;
      run->parent = &node;
      run->contentStart = run->start = i;
      run->contentEnd = run->end = lt;
      node.children.push_back(std::move(run));
    }
    if (lt + 1 < text.size() && text[lt + 1] == '/') {
      if (lt + 2 + name.size() <= text.size() && EqualNoCase(text.substr(lt + 2, name.size()), name)) {
        const std::size_t gt = text.find('>', lt);
        if (gt == std::string_view::npos) return false;
        node.contentEnd = lt;
        // For an element, end is the index of the closing bracket itself, while a text run's end
        // is one past its last character. With a one-letter name and one letter of text, the
        // content is 3 to 4 and end is 7.
        node.end = gt;
        return true;
      }
      return false;  // an end tag of another element
    }
    std::unique_ptr<CTipHtmlElement> child = ParseAt(text, lt, &node, depth + 1);
    if (!child) return false;
    // Continues one past the child's closing bracket.
    i = child->end + 1;
    node.children.push_back(std::move(child));
  }
}

// The search includes the node itself; text runs have no name and are passed over.
bool HasAncestorNamed(const CTipHtmlElement& node, std::string_view source, std::string_view name) {
  for (const CTipHtmlElement* p = &node; p != nullptr; p = p->parent)
    if (p->nameLength != 0 && EqualNoCase(p->Name(source), name)) return true;
  return false;
}

// A number far beyond any pixel size is held at the bound, so that the
// layout's sums cannot overflow.
constexpr long kMaxNumber = 10000;

// The fallback serves only when neither the node nor an ancestor has the attribute; a value that
// is not a number gives 0.
int Number(const CTipHtmlElement& node, std::string_view source, std::string_view name, int fallback) {
  std::string value;
  if (!node.FindAttribute(source, name, value)) return fallback;
  return static_cast<int>(std::clamp(std::strtol(value.c_str(), nullptr, 10), -kMaxNumber, kMaxNumber));
}

std::uint32_t Color(const CTipHtmlElement& node, std::string_view source, std::string_view name,
                    std::uint32_t fallback) {
  std::string value;
  if (!node.FindAttribute(source, name, value) || value.size() < 2) return fallback;
  // The first character is skipped whatever it is. #FF8000 is read as 0xFF8000 and returned as
  // 0x0080FF.
  const unsigned long rgb = std::strtoul(value.c_str() + 1, nullptr, 16) & 0xFFFFFF;
  // RRGGBB in the text; red in the low byte of a colour.
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

std::string RunText(std::string_view source, const CTipHtmlElement& run) {
  std::string text(source.substr(run.contentStart, run.contentEnd - run.contentStart));
  for (const auto& [entity, c] : {std::pair<std::string_view, char>{"&lt;", '<'}, {"&gt;", '>'}}) {
    // Each entity shrinks to one character, so the search goes on one position further.
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
      text.replace(at, entity.size(), 1, c);
  }
  return text;
}

// Shifts a cell's content within its width. Children are first grouped into lines, a block child
// opening a new one unless the line is still empty. Width 100, padding 2 and 40 of content leave
// 56 free: RIGHT moves the line by 56, CENTER by 28.
void AlignCell(CTipHtmlElement& cell, std::string_view source) {
  std::string align;
  if (!cell.FindAttribute(source, "ALIGN", align)) return;
  const bool right = EqualNoCase(align, "RIGHT");
  if (!right && !EqualNoCase(align, "CENTER")) return;
  const int padding = Number(cell, source, "CELLPADDING", 2);
  std::vector<std::vector<CTipHtmlElement*>> lines(1);
  for (auto& child : cell.children) {
    if (child->IsBlock(source) && !lines.back().empty()) lines.emplace_back();
    lines.back().push_back(child.get());
  }
  for (auto& line : lines) {
    int used = 0;
    for (CTipHtmlElement* c : line) used += c->rect.Width();
    const int free = cell.rect.Width() - 2 * padding - used;
    for (CTipHtmlElement* c : line) c->Offset(right ? free : free / 2, 0);
  }
}

}  // namespace

bool CTipHtmlElement::IsBlock(std::string_view source) const {
  if (nameLength == 0) return false;
  const std::string_view n = Name(source);
  // TD is not in the list, so the cells of a row are placed side by side.
  for (std::string_view block : {"TABLE", "P", "TR", "UL", "LI"})
    if (EqualNoCase(n, block)) return true;
  return false;
}

// Rectangles are not relative to the parent, so moving a node has to move everything below it.
// Grow, in contrast, leaves the children where they are.
void CTipHtmlElement::Offset(int dx, int dy) {
  rect.left += dx;
  rect.right += dx;
  rect.top += dy;
  rect.bottom += dy;
  for (auto& child : children) child->Offset(dx, dy);
}

void CTipHtmlElement::Grow(int dx, int dy) {
  rect.right += dx;
  rect.bottom += dy;
}

// The nearest element with a match wins. A written name matches when it equals the beginning of
// the wanted one, so CELLPAD is found for CELLPADDING.
bool CTipHtmlElement::FindAttribute(std::string_view source, std::string_view wanted, std::string& value) const {
  for (const CTipHtmlElement* p = this; p != nullptr; p = p->parent)
    for (const Attribute& a : p->attributes) {
      if (a.nameLength > wanted.size() || !EqualNoCase(source.substr(a.name, a.nameLength), wanted.substr(0, a.nameLength)))
        continue;
      value = std::string(source.substr(a.value, std::min(a.valueLength, kMaxValue)));
      return true;
    }
  return false;
}

// The text must start with the opening bracket of a tag; whatever follows that element's end tag
// is ignored.
std::unique_ptr<CTipHtmlElement> ParseTipHtmlTag(std::string_view text) { return ParseAt(text, 0, nullptr, 0); }

std::string TipHtmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

int TipHtmlFontKey(const CTipHtmlElement& node, std::string_view source) {
  // Size takes bits 4 to 7 and the styles the four bits below: size 4 in bold gives 64 + 1 = 65.
  // Only the low four bits of the size count, so 17 acts as 1.
  const int size = Number(node, source, "SIZE", 4) & 15;
  int key = size << 4;
  if (HasAncestorNamed(node, source, "B")) key |= 1;
  if (HasAncestorNamed(node, source, "I")) key |= 2;
  if (HasAncestorNamed(node, source, "TT")) key |= 4;
  if (HasAncestorNamed(node, source, "U")) key |= 8;
  return key;
}

void LayoutTipHtml(CTipHtmlElement& node, std::string_view source, CTipHtmlCanvas& canvas, bool measuring) {
  if (node.kind == CTipHtmlElement::Kind::kText) {
    const std::string text = RunText(source, node);
    const int key = TipHtmlFontKey(node, source);
    if (measuring) {
      int w = 0, h = 0;
      canvas.MeasureText(text, key, w, h);
      // The two extra pixels leave one on either side; drawing starts at left + 1 accordingly.
      node.rect = {0, 0, w + 2, h};
    } else {
      canvas.DrawText({node.rect.left + 1, node.rect.top, node.rect.right, node.rect.bottom}, text, key,
                      Color(node, source, "COLOR", 0), Color(node, source, "BGCOLOR", 0xFFFFFF));
    }
    return;
  }
  // Clearing the rectangle lets the same tree be measured again from scratch.
  if (measuring) node.rect = {};
  if (node.kind == CTipHtmlElement::Kind::kCell && !measuring) {
    const std::uint32_t background = Color(node, source, "BGCOLOR", 0xFFFFFF);
    // The background is painted before the children so that their text lands on top. White doubles
    // as the value for no colour and is not painted.
    if (background != 0xFFFFFF)
      canvas.FillRect({node.rect.left, node.rect.top - 1, node.rect.right + 1, node.rect.bottom}, background);
  }
  for (auto& child : node.children) {
    LayoutTipHtml(*child, source, canvas, measuring);
    if (!measuring) continue;
    // A child is measured at the origin, then moved: a block goes below all that is placed so far,
    // anything else to the right of it. Two runs 10 and 20 wide therefore take 0 to 10 and 10 to
    // 30.
    if (child->IsBlock(source))
      child->Offset(0, node.rect.bottom);
    else
      child->Offset(node.rect.right, 0);
    node.rect.right = std::max(node.rect.right, child->rect.right);
    node.rect.bottom = std::max(node.rect.bottom, child->rect.bottom);
  }
  switch (node.kind) {
    case CTipHtmlElement::Kind::kCell:
      if (measuring) {
        const int padding = Number(node, source, "CELLPADDING", 2);
        for (auto& child : node.children) child->Offset(padding, padding);
        node.rect.right += 2 * padding;
        node.rect.bottom += 2 * padding;
        // Alignment has to follow the padding, because it works from the cell's full width.
        AlignCell(node, source);
      } else if (Number(node, source, "BORDER", 1) >= 1) {
        canvas.FrameRect({node.rect.left, node.rect.top - 1, node.rect.right + 1, node.rect.bottom});
      }
      break;
    case CTipHtmlElement::Kind::kTable:
      // Columns are sized in two passes: the first finds the widest cell of each column, the
      // second widens the cells to that. With first cells of 30 and 50, the narrower grows by 20
      // and the cells to its right move by 20.
      if (measuring) {
        std::vector<int> widths;
        for (auto& row : node.children) {
          // Text between rows has an empty name and is skipped here too.
          if (!EqualNoCase(row->Name(source), "TR") || row->children.empty()) continue;
          std::size_t column = 0;
          for (auto& cell : row->children) {
            if (cell->kind != CTipHtmlElement::Kind::kCell) continue;
            // Cells are stretched to the row's height so that their frames end on one line.
            if (cell->rect.bottom < row->rect.bottom) cell->rect.bottom = row->rect.bottom;
            if (widths.size() <= column) widths.resize(column + 1, 0);
            widths[column] = std::max(widths[column], cell->rect.Width());
            ++column;
          }
        }
        for (auto& row : node.children) {
          if (!EqualNoCase(row->Name(source), "TR")) continue;
          int shift = 0;
          std::size_t column = 0;
          for (auto& cell : row->children) {
            if (cell->kind != CTipHtmlElement::Kind::kCell) continue;
            cell->Offset(shift, 0);
            // The first pass went over the same cells, so widths has an entry for every column met
            // here.
            const int widen = widths[column] - cell->rect.Width();
            if (widen != 0) {
              cell->Grow(widen, 0);
              // The cell has become wider, so its content must be aligned again.
              AlignCell(*cell, source);
            }
            shift += widen;
            ++column;
          }
          row->Grow(shift, 0);
        }
        // The rows may have grown since the table's rectangle was built from them.
        for (auto& child : node.children) {
          node.rect.right = std::max(node.rect.right, child->rect.right);
          node.rect.bottom = std::max(node.rect.bottom, child->rect.bottom);
        }
        // Cells draw their frame one pixel above and to the right of their rectangle; this makes
        // room for it.
        node.Offset(1, 1);
        node.Grow(2, 1);
      }
      break;
    case CTipHtmlElement::Kind::kListItem: {
      int unit = 0, h = 0;
      canvas.MeasureText("m", TipHtmlFontKey(node, source), unit, h);
      // The unit is half the width of an m in the item's font. For an m of 10 the content is
      // indented by 15 and the bullet spans 5 to 10, centred on the item's height. Both passes
      // measure it, so the canvas must answer the same in each.
      unit /= 2;
      if (measuring) {
        for (auto& child : node.children) child->Offset(3 * unit, 0);
        node.rect.right += 3 * unit;
      } else {
        const int mid = (node.rect.top + node.rect.bottom) / 2;
        canvas.DrawBullet({node.rect.left + unit, mid - unit / 2, node.rect.left + 2 * unit, mid - unit / 2 + unit});
      }
      break;
    }
    default:
      break;
  }
}
