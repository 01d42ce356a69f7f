// The lexical rules of the request and descriptor definition files: keys
// found by plain search, plain / braced / parenthesised values, numbers,
// named constants and value lists. Pure text functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct DefinedConstant {
  std::string name;
  std::int32_t value = 0;
};

namespace deftext {

enum class ValueForm { kPlain, kDelimited };

// The value of key in text: plain (up to the next LF, absent without one)
// or delimited by open/close with nesting. With refuseAfterBrace the first
// occurrence must have no '{' before it in text, else the key is absent.
std::optional<std::string> GetKeyValue(std::string_view text, std::string_view key, ValueForm form = ValueForm::kPlain,
                                       char open = '{', char close = '}', bool refuseAfterBrace = false);
// The delimited value at the start of text (after blanks); consumed is set
// to the characters used including the closing delimiter.
std::optional<std::string> ExtractBracketedText(std::string_view text, char open, char close,
                                                std::size_t* consumed = nullptr);
bool IsNumberText(std::string_view text);
bool IsHexPrefixed(std::string_view text);
// The number rule: cut at the last LF, trimmed, decimal (leading 0 octal)
// or "0x" with digits and capital A-F; else a named constant when a table
// is given.
std::optional<std::int64_t> ParseNumberOrConstant(std::string_view text,
                                                  const std::vector<DefinedConstant>* constants = nullptr);
struct ValueNameEntry {
  std::string valueText;  // the value's text, cut at its last LF and trimmed
  std::string name;
  std::string skipped;  // what stood before the value's line (Color lines of lists)
};
// Reads one entry of a value list and removes it from text; none at the end
// of the list.
std::optional<ValueNameEntry> ParseValueNameLine(std::string& text);
// "Depends" with no '{' before it.
bool HasTopLevelDepends(std::string_view text);
// The text behind the first occurrence of key, skipping extra characters.
std::optional<std::string_view> GetTextAfterKey(std::string_view text, std::string_view key, std::size_t extra = 0);
// "Color(r,g,b)" at pos: the colour value r + g*256 + b*65536.
std::optional<std::uint32_t> ParseColor(std::string_view text);
std::string Trim(std::string_view text);

}  // namespace deftext

namespace deftext {
// Applies a format read from a definition file to integer values without
// handing the file's text to printf: the format must hold exactly as many
// integer conversions (d, i, u, x, X, o, c; flags, width and precision
// digits) as there are values, "%%" aside; else none.
std::optional<std::string> FormatIntegers(std::string_view format, const std::vector<std::int64_t>& values);
}  // namespace deftext
