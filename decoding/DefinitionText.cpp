/*
 * Parses the text of definition files by plain searching, without a tokenizer, and formats
 * integers with format strings taken from such files. The parsers report a missing or malformed
 * item as an empty optional, so callers can tell it from an empty value. GetKeyValue and
 * ParseColor build on ExtractBracketedText, while ParseValueNameLine consumes its input and is
 * called repeatedly on the same string.
 */
#include "decoding/DefinitionText.h"

#include <cstdio>
#include <cstdlib>

namespace deftext {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

std::string Trim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

// Counts nesting depth and stops where it returns to zero: "{a{b}c} x" gives "a{b}c" with consumed
// 7. Leading blanks count towards consumed, which stays untouched on failure. open and close must
// differ, because a character equal to open only ever raises the depth.
std::optional<std::string> ExtractBracketedText(std::string_view text, char open, char close, std::size_t* consumed) {
  std::size_t pos = 0;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  if (pos >= text.size() || text[pos] != open) return std::nullopt;
  int depth = 0;
  for (std::size_t i = pos; i < text.size(); ++i) {
    if (text[i] == open) {
      ++depth;
    } else if (text[i] == close) {
      if (--depth == 0) {
        if (consumed) *consumed = i + 1;
        return std::string(text.substr(pos + 1, i - pos - 1));
      }
    }
  }
  return std::nullopt;
}

// The key also matches inside a longer word, and only its first occurrence is looked at: when that
// one is refused, later ones are not tried. A plain value starts directly behind the key and keeps
// its blanks and any CR.
std::optional<std::string> GetKeyValue(std::string_view text, std::string_view key, ValueForm form, char open,
                                       char close, bool refuseAfterBrace) {
  std::size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  if (refuseAfterBrace && text.substr(0, at).find('{') != std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + key.size());
  if (form == ValueForm::kPlain) {
    std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(0, lf));
  }
  return ExtractBracketedText(rest, open, close);
}

// The result is a view into the caller's text and must not outlive it. A position exactly at the
// end gives an empty view, not an absent one.
std::optional<std::string_view> GetTextAfterKey(std::string_view text, std::string_view key, std::size_t extra) {
  std::size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t from = at + key.size() + extra;
  if (from > text.size()) return std::nullopt;
  return text.substr(from);
}

bool IsNumberText(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsHexPrefixed(std::string_view text) {
  // The size test refuses a bare "0x". Text refused here, such as "0x1f", can still match a
  // constant's name in ParseNumberOrConstant.
  if (text.size() < 3 || text[0] != '0' || text[1] != 'x') return false;
  for (char c : text.substr(2))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::optional<std::int64_t> ParseNumberOrConstant(std::string_view text, const std::vector<DefinedConstant>* constants) {
  // Only the last line counts, so text that ends in an LF holds no number.
  std::size_t lf = text.rfind('\n');
  if (lf != std::string_view::npos) text = text.substr(lf + 1);
  const std::string t = Trim(text);
  if (t.empty()) return std::nullopt;
  // Numbers are bounded so that a long digit run cannot overflow.
  if (IsNumberText(t) && t.size() <= 10) {
    // "%i": a leading 0 makes the number octal (8 and 9 end it there).
    if (t.size() > 1 && t[0] == '0') {
      // "010" gives 8, and "019" gives 1 because the 9 ends the number.
      std::int64_t v = 0;
      for (char c : t.substr(1)) {
        if (c > '7') break;
        v = v * 8 + (c - '0');
      }
      return v;
    }
    return std::strtoll(t.c_str(), nullptr, 10);
  }
  // Ten characters leave at most eight hex digits, so the result is never negative.
  if (IsHexPrefixed(t) && t.size() <= 10) return std::strtoll(t.c_str() + 2, nullptr, 16);
  if (constants != nullptr)
    for (const DefinedConstant& c : *constants)
      if (c.name == t) return c.value;
  return std::nullopt;
}

// "Color(1,2,3)\n 5=Stall\n" gives skipped "Color(1,2,3)", valueText "5" and name "Stall", and
// leaves text empty. On failure text is unchanged, so a loop has to stop at the first empty
// result.
std::optional<ValueNameEntry> ParseValueNameLine(std::string& text) {
  std::size_t eq = text.find('=');
  if (eq == std::string::npos || eq < 2) return std::nullopt;
  std::string_view left(text.data(), eq);
  std::size_t lf = left.rfind('\n');
  ValueNameEntry entry;
  if (lf != std::string_view::npos) {
    entry.skipped = std::string(left.substr(0, lf));
    left = left.substr(lf + 1);
  }
  entry.valueText = Trim(left);
  std::size_t end = text.find('\n', eq + 1);
  if (end == std::string::npos) return std::nullopt;
  std::string name = text.substr(eq + 1, end - eq - 1);
  while (!name.empty() && IsBlank(name.back())) name.pop_back();
  if (name.empty()) return std::nullopt;
  entry.name = std::move(name);
  // left is a view into text, so its parts are copied into the entry before this erase.
  text.erase(0, end + 1);
  return entry;
}

bool HasTopLevelDepends(std::string_view text) {
  std::size_t at = text.find("Depends");
  return at != std::string_view::npos && text.substr(0, at).find('{') == std::string_view::npos;
}

// "%i" also accepts octal and hex components, and each keeps its low byte only. Color(255,128,0)
// gives 255 + 32768 = 33023.
std::optional<std::uint32_t> ParseColor(std::string_view text) {
  std::size_t at = text.find("Color");
  if (at == std::string_view::npos) return std::nullopt;
  auto inner = ExtractBracketedText(text.substr(at + 5), '(', ')');
  if (!inner) return std::nullopt;
  int r = 0, g = 0, b = 0;
  if (std::sscanf(inner->c_str(), "%i,%i,%i", &r, &g, &b) != 3) return std::nullopt;
  return static_cast<std::uint32_t>((r & 0xFF) + (g & 0xFF) * 256 + (b & 0xFF) * 65536);
}

}  // namespace deftext

namespace deftext {

// Rebuilds each conversion from checked pieces, so that the type passed to snprintf fits the
// specifier. "%02lX h" with the value 10 becomes "%02llX" and gives "0A h". A '*' is refused as an
// unknown conversion, since it would take an argument that is not passed.
std::optional<std::string> FormatIntegers(std::string_view format, const std::vector<std::int64_t>& values) {
  std::string out;
  std::size_t used = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    std::string spec = "%";
    std::size_t j = i + 1;
    while (j < format.size() && std::string_view("-+ #0").find(format[j]) != std::string_view::npos) spec += format[j++];
    std::size_t digits = 0;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9' && digits < 3) spec += format[j++], ++digits;
    if (j < format.size() && format[j] == '.') {
      spec += format[j++];
      digits = 0;
      while (j < format.size() && format[j] >= '0' && format[j] <= '9' && digits < 3) spec += format[j++], ++digits;
    }
    // Length modifiers of C are accepted and dropped: the value is passed
    // as a long long below.
    while (j < format.size() && (format[j] == 'l' || format[j] == 'h')) ++j;
    if (j >= format.size()) return std::nullopt;
    char conv = format[j];
    if (std::string_view("diuxXoc").find(conv) == std::string_view::npos) return std::nullopt;
    if (used >= values.size()) return std::nullopt;
    std::int64_t v = values[used++];
    // Width and precision can reach 999, but snprintf cuts each converted value to 63 characters.
    char buffer[64];
    if (conv == 'c') {
      spec += 'c';
      std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<int>(v & 0xFF));
    } else if (conv == 'd' || conv == 'i') {
      spec += "ll";
      spec += conv;
      // The value is narrowed to 32 bits before it is widened again: 0xFFFFFFFF prints as -1 with
      // "%d" and as 4294967295 with "%u".
      std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<long long>(static_cast<std::int32_t>(v)));
    } else {
      spec += "ll";
      spec += conv;
      std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<unsigned long long>(static_cast<std::uint32_t>(v)));
    }
    out += buffer;
    i = j;
  }
  // Leftover values refuse the format, just as too few do above.
  if (used != values.size()) return std::nullopt;
  return out;
}

}  // namespace deftext
