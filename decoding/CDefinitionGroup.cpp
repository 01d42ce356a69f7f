/*
 * Turns bracketed definition text into fields and uses them to put setup packets, data stages and
 * descriptors into words. Load cuts out one section, reads its constants, lists its requests or
 * offsets and lets each definition parse its own block; ReadLevel flattens nested Depends cases
 * into conditions stored on each field. Decoding walks the fields in stored order and takes those
 * whose conditions match, so parse order decides priority. DecodeDescriptorList steps through a
 * block and picks a section for each descriptor. Fields point back to their group, which must stay
 * in place after loading.
 */
#include "decoding/CDefinitionGroup.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "decoding/CHidPlugin.h"

using deftext::ExtractBracketedText;
using deftext::GetKeyValue;
using deftext::ParseNumberOrConstant;
using deftext::ValueForm;

namespace {

// Bounds the nesting: with ten conditions in force a further Depends is not opened and its text
// goes to the item reader as it stands.
constexpr int kMaxDepth = 10;

std::string Printf(const char* format, auto... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// A byte as two upper-case hex digits (what "%02X" writes), with a space
// after it when asked: data dumps write one for each byte.
void AppendHex(std::string& out, std::uint8_t byte, bool space) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 15];
  if (space) out += ' ';
}

std::optional<std::string> Braced(std::string_view text, std::string_view key, bool refuseAfterBrace = false) {
  return GetKeyValue(text, key, ValueForm::kDelimited, '{', '}', refuseAfterBrace);
}

// Reads a level: its Depends head and case list, then its own items. The
// item reader gets the text of the items and the conditions in force.
using ItemReader = std::function<void(const std::string& items, const Conditions& conditions)>;

bool ReadSelector(const std::string& selector, const std::vector<DefinedConstant>& constants, DependsCondition& c) {
  // The position of a word plus one becomes c.kind, and Matches switches on that number, so the
  // order here is fixed: wValue is 2, Databytes is 4.
  static const char* const kWords[] = {"bmRequestType", "wValue", "wIndex", "Databytes"};
  std::size_t keywordAt = std::string::npos, keywordLength = 0;
  for (int k = 0; k < 4; ++k) {
    std::size_t at = selector.find(kWords[k]);
    if (at == std::string::npos) continue;
    c.kind = k + 1;
    keywordAt = at;
    keywordLength = std::char_traits<char>::length(kWords[k]);
    break;
  }
  if (c.kind == 0) return false;
  if (c.kind == 4) {
    std::size_t open = selector.find('(', keywordAt);
    int first = 0, last = 0;
    // Both bounds are inclusive and the span is at most four bytes, the widest that ReadFieldValue
    // can read: Databytes(2,3) gives offset 2 and width 2.
    if (open == std::string::npos || std::sscanf(selector.c_str() + open + 1, "%d,%d", &first, &last) != 2 ||
        first < 0 || last < first || last - first > 3)
      return false;
    c.offset = first;
    c.width = last - first + 1;
  }
  if (selector.size() > keywordLength) {
    std::size_t amp = selector.find('&');
    if (amp != std::string::npos) {
      auto mask = ParseNumberOrConstant(selector.substr(amp + 1), &constants);
      if (mask) c.mask = static_cast<int>(*mask);
    } else if (selector.find("HIBYTE") != std::string::npos) {
      // HIBYTE moves the byte down before the comparison, so its cases read 3 for a word of
      // 0x0300. A written mask of &0xFF00 does not set shift, and its cases have to read 0x0300.
      c.mask = 0xFF00;
      c.shift = true;
    } else if (selector.find("LOBYTE") != std::string::npos) {
      c.mask = 0x00FF;
    }
  }
  return true;
}

void ReadLevel(const std::string& text, const Conditions& inForce, const CDefinitionGroup& group,
               const ItemReader& items) {
  const std::size_t depth = inForce.size();
  std::size_t head = text.find("Depends");
  // A brace in front of the word means it belongs to a nested block, which is handled when that
  // block is read, not here.
  if (head != std::string::npos && text.substr(0, head).find('{') == std::string::npos && depth < kMaxDepth) {
    std::size_t consumed = 0;
    auto selector = ExtractBracketedText(std::string_view(text).substr(head + 7), '(', ')', &consumed);
    DependsCondition condition;
    if (selector && ReadSelector(*selector, group.constants, condition)) {
      const std::string key = "Depends(" + *selector + ")=";
      std::size_t keyAt = text.find(key);
      std::size_t listUsed = 0;
      std::optional<std::string> list;
      if (keyAt != std::string::npos)
        list = ExtractBracketedText(std::string_view(text).substr(keyAt + key.size()), '{', '}', &listUsed);
      if (list) {
        std::string rest = *list;
        // Each turn takes one value={block} pair and erases it, so the next = found belongs to the
        // next case and not to something inside the block just read.
        while (true) {
          std::size_t eq = rest.find('=');
          if (eq == std::string::npos) break;
          std::size_t blockUsed = 0;
          auto block = ExtractBracketedText(std::string_view(rest).substr(eq + 1), '{', '}', &blockUsed);
          if (!block) break;
          std::string valueText = rest.substr(0, eq);
          rest.erase(0, eq + 1 + blockUsed);
          DependsCondition c = condition;
          // Only the last line before the = is the case value; earlier lines, such as remarks left
          // after the previous block, are dropped.
          std::string trimmed = deftext::Trim(valueText.substr(valueText.rfind('\n') == std::string::npos
                                                                   ? 0
                                                                   : valueText.rfind('\n') + 1));
          if (deftext::IsNumberText(trimmed) || deftext::IsHexPrefixed(trimmed)) {
            auto v = ParseNumberOrConstant(trimmed);
            if (!v) continue;
            c.value = static_cast<int>(*v & 0xFFFF);
          } else {
            auto v = ParseNumberOrConstant(trimmed, &group.constants);
            if (!v) continue;  // an unreadable case is skipped
            // The name is kept beside its value because Matches looks the constant up again in the
            // group at decoding time.
            c.constant = trimmed;
            c.value = static_cast<int>(*v);
          }
          Conditions nested = inForce;
          nested.push_back(c);
          // Items are handed over straight away unless the block has a Depends at its own level;
          // recursion then adds that condition to the ones in force.
          if (deftext::HasTopLevelDepends(*block))
            ReadLevel(*block, nested, group, items);
          else
            items(*block, nested);
        }
        // What stands after the case list applies with the outer conditions only. It is read last,
        // so fields of a matching case come before these general ones and take precedence in
        // decoding.
        items(text.substr(keyAt + key.size() + listUsed), inForce);
        return;
      }
    }
  }
  items(text, inForce);
}

// Matches stops at the first slot whose kind is 0, so unused slots need no count; the second bound
// keeps the copy within the slots the field has.
void CopyConditions(CDecodeField& field, const Conditions& conditions) {
  for (std::size_t i = 0; i < conditions.size() && i < field.conditions.size(); ++i) field.conditions[i] = conditions[i];
}

// The named entries of a list; colourOut receives a "Color" written before
// an entry (in the list's skipped text).
template <class F>
void ForEachEntry(std::string list, const std::vector<DefinedConstant>* constants, F&& each) {
  while (auto entry = deftext::ParseValueNameLine(list)) {
    auto value = ParseNumberOrConstant(entry->valueText, constants);
    // An unreadable value ends the whole list here, whereas ReadLevel skips just the case it
    // cannot read.
    if (!value) break;
    each(*value, entry->name, entry->skipped);
  }
}

std::string PadName(const std::string& name, std::size_t width) {
  std::string s = name;
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

void PadBits(std::vector<BitName>& bits) {
  std::size_t longest = 0;
  for (const BitName& b : bits) longest = std::max(longest, b.name.size());
  for (BitName& b : bits) b.name = PadName(b.name, longest);
}

// The data-field items of a level's text (a Bytes block or a descriptor
// offset block).
void ReadFieldItems(const std::string& items, const Conditions& conditions, const CDefinitionGroup& group, int first,
                    int last, bool showHeader, std::vector<std::unique_ptr<CDataField>>& into) {
  const std::vector<DefinedConstant>* constants = &group.constants;
  std::uint32_t color = kDefaultFieldColor;
  {
    // A Color counts for the whole level only when it stands before the first brace; one inside a
    // list is left to that list.
    std::size_t at = items.find("Color");
    if (at != std::string::npos && items.substr(0, at).find('{') == std::string::npos)
      if (auto c = deftext::ParseColor(items.substr(at))) color = *c;
  }
  std::string label;
  if (auto v = GetKeyValue(items, "Name=")) label = deftext::Trim(*v);
  bool little = true;
  if (auto v = GetKeyValue(items, "Endian=")) little = *v != "Big";
  auto base = [&](CDataField& f) {
    CopyConditions(f, conditions);
    f.group = &group;
    f.first = first;
    f.last = last;
    // Bounds are inclusive, so 4 to 5 gives a width of 2. A last of -1 marks a field that runs to
    // the end of the data.
    f.width = last < 0 ? -1 : last - first + 1;
    f.littleEndian = little;
    f.label = label;
    f.showHeader = showHeader;
    f.color = color;
  };
  // The order of the three kinds matters. A named value that matches makes the decoder skip later
  // fields of the same bytes, so FormatValue is the fallback for values without a name.
  if (auto list = Braced(items, "WordValue=")) {
    std::uint32_t entryColor = color;
    ForEachEntry(*list, constants, [&](std::int64_t value, const std::string& name, const std::string& skipped) {
      // A colour written before one entry stays in force for the entries after it until another
      // replaces it.
      if (auto c = deftext::ParseColor(skipped)) entryColor = *c;
      auto f = std::make_unique<CDataField>();
      base(*f);
      f->color = entryColor;
      f->compareValue = value;
      f->text = name;
      into.push_back(std::move(f));
    });
  }
  if (auto list = Braced(items, "Bitmap=")) {
    auto f = std::make_unique<CDataField>();
    base(*f);
    f->isBitmap = true;
    f->text = label;
    std::size_t at = list->find("Color");
    if (at != std::string::npos && list->substr(0, at).find('{') == std::string::npos)
      if (auto c = deftext::ParseColor(list->substr(at))) f->color = *c;
    // Bit numbers are read without the constants, and bits outside 0-31 are dropped because a
    // field value holds at most four bytes.
    ForEachEntry(*list, nullptr, [&](std::int64_t bit, const std::string& name, const std::string&) {
      if (bit >= 0 && bit < 32) f->bits.push_back({name, static_cast<int>(bit)});
    });
    PadBits(f->bits);
    into.push_back(std::move(f));
  }
  if (auto format = GetKeyValue(items, "FormatValue=")) {
    auto f = std::make_unique<CDataField>();
    base(*f);
    f->isFormatted = true;
    f->text = *format;
    // The mere presence of BCD= makes Decode split the value into its two low bytes and format
    // them as two arguments.
    f->twoArgs = GetKeyValue(items, "BCD=").has_value();
    if (auto units = GetKeyValue(items, "Units=")) {
      int m = 1;
      if (std::sscanf(units->c_str(), "%i", &m) == 1) f->multiplier = m;
    }
    into.push_back(std::move(f));
  }
}

void ReadSetupItems(const std::string& items, const Conditions& conditions, const CDefinitionGroup& group, int half,
                    std::vector<std::unique_ptr<CSetupField>>& into) {
  // "HIBYTE=" and then "LOBYTE=" may stand in any level of the stage (in a
  // case block too): their fields carry the conditions in force here, and
  // such a level decodes the two bytes instead of the whole word.
  if (half == 0) {
    std::size_t hi = items.find("HIBYTE=");
    std::size_t used = 0;
    auto high = hi == std::string::npos
                    ? std::nullopt
                    : ExtractBracketedText(std::string_view(items).substr(hi + 7), '{', '}', &used);
    if (high) {
      ReadLevel(*high, conditions, group, [&](const std::string& t, const Conditions& c) {
        ReadSetupItems(t, c, group, 1, into);
      });
      // LOBYTE= is searched for only behind the HIBYTE block, so that one inside the high byte's
      // own text is not taken by mistake.
      if (auto low = Braced(std::string_view(items).substr(hi + 7 + used), "LOBYTE="))
        ReadLevel(*low, conditions, group, [&](const std::string& t, const Conditions& c) {
          ReadSetupItems(t, c, group, 2, into);
        });
      return;
    }
  }
  auto base = [&](CSetupField& f) {
    CopyConditions(f, conditions);
    f.group = &group;
    f.half = half;
    f.showHeader = true;
  };
  // DecodeSetup stops at the first whole-word field that yields text, so names are tried first,
  // then the format, then the bitmap.
  if (auto list = Braced(items, "WordValue=")) {
    ForEachEntry(*list, &group.constants, [&](std::int64_t value, const std::string& name, const std::string&) {
      auto f = std::make_unique<CSetupField>();
      base(*f);
      f->compare = static_cast<std::uint16_t>(value);
      f->text = name;
      into.push_back(std::move(f));
    });
  }
  if (auto format = GetKeyValue(items, "FormatValue=")) {
    auto f = std::make_unique<CSetupField>();
    base(*f);
    f->isFormatted = true;
    f->text = *format;
    if (auto units = GetKeyValue(items, "Units=")) {
      int m = 1;
      if (std::sscanf(units->c_str(), "%i", &m) == 1) f->multiplier = m;
    }
    into.push_back(std::move(f));
  }
  if (auto list = Braced(items, "Bitmap=")) {
    auto f = std::make_unique<CSetupField>();
    base(*f);
    f->isBitmap = true;
    if (auto n = GetKeyValue(items, "Name=")) f->text = deftext::Trim(*n);
    ForEachEntry(*list, nullptr, [&](std::int64_t bit, const std::string& name, const std::string&) {
      if (bit >= 0 && bit < 16) f->bits.push_back({name, static_cast<int>(bit)});
    });
    PadBits(f->bits);
    into.push_back(std::move(f));
  }
}

}  // namespace

// ---- fields ----

std::int64_t ReadFieldValue(const std::uint8_t* d, int p, int width, bool little) {
  // The caller guarantees that width bytes exist from p on. Little-endian 01 02 03 gives 0x030201,
  // and big-endian gives 0x010203. In the four-byte case the top byte is cast to unsigned first,
  // so FF FF FF FF becomes 4294967295 and not -1.
  switch (width) {
    case 1:
      return d[p];
    case 2:
      return little ? d[p] + d[p + 1] * 256 : d[p] * 256 + d[p + 1];
    case 3:
      return little ? d[p] + d[p + 1] * 256 + d[p + 2] * 65536 : d[p] * 65536 + d[p + 1] * 256 + d[p + 2];
    case 4:
      return little ? static_cast<std::int64_t>(d[p] | d[p + 1] << 8 | d[p + 2] << 16 |
                                                static_cast<std::uint32_t>(d[p + 3]) << 24)
                    : static_cast<std::int64_t>(static_cast<std::uint32_t>(d[p]) << 24 | d[p + 1] << 16 |
                                                d[p + 2] << 8 | d[p + 3]);
    default:
      return 0;
  }
}

std::string FormatBits(std::int64_t value, int bitCount) {
  std::string s;
  for (int b = bitCount - 1; b >= 0; --b) s += (value >> b) & 1 ? '1' : '0';
  return s;
}

// All conditions must hold, and the first unused slot ends the test with success, so a field
// without conditions always matches. Setup words are little-endian; for HIBYTE of wValue 0x0301
// the mask leaves 0x0300 and the shift makes it 3.
bool CDecodeField::Matches(const std::uint8_t* setup, const std::uint8_t* data, int length) const {
  for (const DependsCondition& c : conditions) {
    if (c.kind == 0) return true;
    std::int64_t v = 0;
    switch (c.kind) {
      case 1:
        v = setup[0];
        break;
      case 2:
        v = setup[2] | setup[3] << 8;
        break;
      case 3:
        v = setup[4] | setup[5] << 8;
        break;
      case 4:
        // Too little data counts as no match. DecodeSetup passes no data at all, so a setup field
        // that depends on Databytes is not chosen.
        if (data == nullptr || length < c.offset + c.width) return false;
        // Condition bytes are read little-endian whatever the Endian of the field says.
        v = ReadFieldValue(data, c.offset, c.width, true);
        break;
      default:
        return false;
    }
    if (c.mask != 0) {
      v &= c.mask;
      if (c.shift && c.mask == 0xFF00) v >>= 8;
    }
    // A named case is compared through the group's constants; the first one with that name
    // decides, and a missing name or group means no match.
    if (!c.constant.empty()) {
      bool found = false;
      if (group != nullptr)
        for (const DefinedConstant& k : group->constants)
          if (k.name == c.constant) {
            found = k.value == v;
            break;
          }
      if (!found) return false;
    } else if (v != c.value) {
      return false;
    }
  }
  return true;
}

std::string CDecodeField::FormatBitmap(std::int64_t value, const char* lineEnd) const {
  std::string out = text + LabelSuffix() + lineEnd;
  const char* sep = showHeader ? "\t" : " ";
  for (const BitName& b : bits)
    out += Printf("Bit %d:", b.bit) + sep + b.name + sep + ((value >> b.bit) & 1 ? "1 " : "0 ") + lineEnd;
  return out;
}

std::string CDataField::LabelSuffix() const {
  return showHeader ? Printf(" (bytes %d-%d) :", first, last) : std::string(" :");
}

void CDataField::AppendBitmapHeader(std::string& out) const { out += text + LabelSuffix(); }

// The result steers the callers: -1 means nothing was decoded, 0 that text was written but other
// fields of the same bytes may still add to it, and 1 that these bytes are finished.
int CDataField::Decode(std::string& out, const std::uint8_t* setup, const std::uint8_t* data, int length,
                       bool cellMode, std::string* bitString) const {
  const char* lineEnd = cellMode ? "\n" : "\r\n";
  // An open-ended field has last at -1 and passes this test; any other field needs its last byte
  // to be present.
  if (data == nullptr || first < 0 || first >= length || last >= length) return -1;
  if (last < 0) {
    int count = length - first;
    if (cellMode && count > 16) {
      out += Printf("%i bytes", count);
    } else {
      if (!cellMode) out += text + Printf("(bytes %d-%d) :\r\n", first, length - 1);
      for (int i = first; i < length; ++i) AppendHex(out, data[i], true);
    }
    return 1;
  }
  std::int64_t value = width <= 4 ? ReadFieldValue(data, first, width, littleEndian) : 0;
  // The factor is applied before any comparison or formatting, so with Units=2 a raw 50 prints as
  // 100.
  value *= multiplier;
  auto header = [&]() {
    if (cellMode || !showHeader) return;
    if (!label.empty())
      out += width == 1 ? Printf("%s (byte %d) :\r\n", label.c_str(), first)
                        : Printf("%s (bytes %d-%d) :\r\n", label.c_str(), first, last);
    else
      out += width == 1 ? Printf("Byte %d :\r\n", first) : Printf("Bytes (%d-%d) :\r\n", first, last);
  };
  const bool withBits = cellMode && bitString != nullptr;
  if (isBitmap) {
    out += FormatBitmap(value, lineEnd);
    if (withBits)
      *bitString = littleEndian ? FormatBits(value, width * 8) : [&] {
        std::string s = FormatBits(value, width * 8);
        std::reverse(s.begin(), s.end());
        return s;
      }();
    else
      out += lineEnd;
    return 0;
  }
  if (!isFormatted) {
    if (value != compareValue) return -1;
    header();
    out += text;
    if (!withBits) out += lineEnd;
    return 1;
  }
  header();
  if (width <= 4) {
    // With two arguments 0x0210 is passed as 2 and 0x10, high byte first.
    std::vector<std::int64_t> args = twoArgs ? std::vector<std::int64_t>{(value >> 8) & 0xFF, value & 0xFF}
                                             : std::vector<std::int64_t>{value};
    // A format that FormatIntegers refuses falls back to hexadecimal: two digits for one byte,
    // four for two bytes and eight for three or four.
    if (auto text2 = deftext::FormatIntegers(text, args))
      out += *text2;
    else
      out += Printf(width <= 1 ? "0x%02llX" : width == 2 ? "0x%04llX" : "0x%08llX", static_cast<long long>(value));
  } else {
    out += text;
    if (littleEndian)
      for (int i = last; i >= first; --i) AppendHex(out, data[i], false);
    else
      for (int i = first; i <= last; ++i) AppendHex(out, data[i], false);
  }
  if (!withBits) out += lineEnd;
  return 0;
}

// ---- definitions ----

void CRequestDefinition::ParseSetupStage(const std::string& stage, std::vector<std::unique_ptr<CSetupField>>& into) {
  const CDefinitionGroup& g = *group;
  ReadLevel(stage, {}, g, [&](const std::string& items, const Conditions& c) { ReadSetupItems(items, c, g, 0, into); });
}

void CRequestDefinition::ParseDataStage(const std::string& stage) {
  const CDefinitionGroup& g = *group;
  if (isDescriptorField) {
    // Without Size= the length stays at the 1 that Load set, and an unreadable or non-positive
    // size also gives 1. Offset 4 with Size=2 covers bytes 4 to 5.
    if (auto size = GetKeyValue(stage, "Size=")) {
      int n = 0;
      length = std::sscanf(size->c_str(), "%d", &n) == 1 && n > 0 ? n : 1;
    }
    const int first = offset, last = offset + length - 1;
    ReadLevel(stage, {}, g, [&](const std::string& items, const Conditions& c) {
      ReadFieldItems(items, c, g, first, last, false, dataFields);
    });
    return;
  }
  auto len = GetKeyValue(stage, "Length=");
  if (!len) return;
  std::string l = deftext::Trim(*len);
  if (!l.empty() && l[0] == '?') {
    length = -1;
  } else {
    int n = 0;
    length = std::sscanf(l.c_str(), "%d", &n) == 1 ? n : 0;
  }
  // Such a stage has no fields of its own; DecodeData and AddDataCells hand its bytes to the
  // descriptor list instead.
  if (GetKeyValue(stage, "Descriptors=")) {
    holdsDescriptors = true;
    return;
  }
  ReadLevel(stage, {}, g, [&](const std::string& items, const Conditions& c) {
    std::string rest = items;
    while (true) {
      std::size_t at = rest.find("Bytes(");
      if (at == std::string::npos) break;
      std::size_t close = rest.find(")=", at);
      if (close == std::string::npos) break;
      std::string range = rest.substr(at + 6, close - at - 6);
      std::size_t used = 0;
      auto block = ExtractBracketedText(std::string_view(rest).substr(close + 2), '{', '}', &used);
      if (!block) break;
      // The block is removed before its range is judged, because the continue for a refused range
      // would otherwise find the same block without end.
      rest.erase(0, close + 2 + used);
      int first = 0, last = 0;
      char q = 0;
      // Bytes(2,5) covers four bytes; Bytes(2,?) sets last to -1 and runs to the end of the data.
      bool ok;
      if (std::sscanf(range.c_str(), "%d,%d", &first, &last) == 2)
        ok = first >= 0 && last >= first;  // negative or reversed ranges are refused
      else if (std::sscanf(range.c_str(), "%d,%c", &first, &q) == 2 && q == '?')
        ok = first >= 0, last = -1;
      else
        ok = false;
      if (!ok) continue;
      ReadLevel(*block, c, g, [&](const std::string& fieldItems, const Conditions& fc) {
        ReadFieldItems(fieldItems, fc, g, first, last, true, dataFields);
      });
    }
  });
}

void CRequestDefinition::Parse(const std::string& groupText) {
  if (isDescriptorField) {
    auto block = Braced(groupText, Printf("Offset(%i)=", offset));
    if (!block) return;
    parsed = true;
    ParseDataStage(*block);
    return;
  }
  // The key is built with two upper-case digits, so code 10 is searched for as Request(0x0A)=. If
  // no block is found, parsed is not set and the definition keeps just its name and code.
  auto block = Braced(groupText, Printf("Request(0x%02X)=", code));
  if (!block) return;
  parsed = true;
  if (auto v = Braced(*block, "wValue=")) ParseSetupStage(*v, valueFields);
  if (auto v = Braced(*block, "wIndex=")) ParseSetupStage(*v, indexFields);
  if (auto v = Braced(*block, "Data=")) ParseDataStage(*v);
}

void CEndpointDefinition::Parse(const std::string& block) {
  parsed = true;
  if (auto v = GetKeyValue(block, "Caption=")) caption = deftext::Trim(*v);
  if (auto v = GetKeyValue(block, "EndpointType=")) {
    std::string t = deftext::Trim(*v);
    endpointType = t == "Interrupt" ? 1 : t == "Bulk" ? 2 : t == "Isochronous" ? 3 : 0;
  }
  if (auto v = GetKeyValue(block, "EndpointDirection=")) {
    std::string t = deftext::Trim(*v);
    direction = t == "IN" ? 1 : t == "OUT" ? 2 : 0;
  }
  if (auto v = GetKeyValue(block, "EndpointId="))
    if (auto n = ParseNumberOrConstant(*v)) endpointId = static_cast<std::uint8_t>(*n);
  // Zero, negative and unreadable sizes leave the default in place; larger ones are cut to 65535
  // here and to 1048576 for the transfer size below.
  if (auto v = GetKeyValue(block, "MaxPacketSize="))
    if (auto n = ParseNumberOrConstant(*v); n && *n > 0) maxPacketSize = static_cast<int>(std::min<std::int64_t>(*n, 65535));
  if (auto v = GetKeyValue(block, "MaxTransferSize="))
    if (auto n = ParseNumberOrConstant(*v); n && *n > 0) maxTransferSize = static_cast<int>(std::min<std::int64_t>(*n, 1 << 20));
  if (auto v = Braced(block, "Data=")) ParseDataStage(*v);
}

bool CRequestDefinition::DecodeSetup(const std::vector<std::unique_ptr<CSetupField>>& fields, std::uint16_t word,
                                     std::string& out, const std::uint8_t* setup, bool cellMode,
                                     std::string* bitLines) const {
  bool decoded = false, highDone = false;
  const char* lineEnd = cellMode ? "\n" : "\r\n";
  // The first field that yields text ends the search, except that a high-byte field lets it go on
  // for the low byte. For the word 0x0301 a high-byte name for 3 is written first and a low-byte
  // name for 1 is appended to it.
  for (const auto& f : fields) {
    if (!f->Matches(setup, nullptr, 0)) continue;
    if (f->half == 1 && highDone) continue;
    std::int64_t v = f->half == 1 ? word >> 8 : f->half == 2 ? word & 0xFF : word;
    v *= f->multiplier;
    bool produced = false;
    if (f->isFormatted) {
      // A refused format produces nothing, so a later field still gets its turn. Half-word texts
      // are appended to out, and a whole-word text replaces it.
      if (auto t = deftext::FormatIntegers(f->text, {v})) {
        if (f->half) out += *t; else out = *t;
        produced = true;
      }
    } else if (f->isBitmap) {
      if (cellMode) {
        if (bitLines) *bitLines = f->FormatBitmap(v, lineEnd);
        out = FormatBits(v, 16);
      } else {
        out += f->FormatBitmap(v, lineEnd);
      }
      produced = true;
    } else if ((v & 0xFFFF) == f->compare) {
      if (f->half) out += f->text; else out = f->text;
      produced = true;
    }
    if (!produced) continue;
    decoded = true;
    if (f->half == 1) {
      highDone = true;
      continue;
    }
    break;
  }
  return decoded;
}

bool CRequestDefinition::DecodeValue(std::string& out, const std::uint8_t* setup, bool cellMode,
                                     std::string* bitLines) const {
  return DecodeSetup(valueFields, static_cast<std::uint16_t>(setup[2] | setup[3] << 8), out, setup, cellMode, bitLines);
}

bool CRequestDefinition::DecodeIndex(std::string& out, const std::uint8_t* setup, bool cellMode,
                                     std::string* bitLines) const {
  return DecodeSetup(indexFields, static_cast<std::uint16_t>(setup[4] | setup[5] << 8), out, setup, cellMode, bitLines);
}

bool CRequestDefinition::DecodeData(std::string& out, const std::uint8_t* setup, const std::uint8_t* data, int length,
                                    int* width, bool cellMode) const {
  if (holdsDescriptors) {
    std::size_t before = out.size();
    DecodeDescriptorList(GlobalDescriptorList(), out, setup, data, length, width);
    return out.size() != before;
  }
  std::size_t before = out.size();
  // -2 is no valid bound, as first is at least 0 and last at least -1, so nothing is skipped
  // before a field returns 1. Only the range finished most recently is remembered.
  int skipFirst = -2, skipLast = -2;
  for (const auto& f : dataFields) {
    if (f->first == skipFirst && f->last == skipLast) continue;
    if (!f->Matches(setup, data, length)) continue;
    if (f->Decode(out, setup, data, length, cellMode, nullptr) == 1) {
      skipFirst = f->first;
      skipLast = f->last;
    }
  }
  return out.size() != before;
}

std::vector<DataCellText> CRequestDefinition::AddDataCells(const std::uint8_t* setup, const std::uint8_t* data,
                                                           int length) const {
  std::vector<DataCellText> cells;
  if (holdsDescriptors) {
    DescriptorSummary summary;
    std::string text;
    // With a summary only the first descriptor is written out, while the rest are just counted;
    // the count then decides whether the hint about further descriptors goes in front.
    DecodeDescriptorList(GlobalDescriptorList(), text, setup, data, length, nullptr, &summary);
    if (summary.count > 1)
      text = Printf(" CLICK ON DESCRIPTORS FIELD TO SHOW ALL %d DESCRIPTORS DECODED!)\n", summary.count) + text;
    // The title names the first descriptor; its table is the description.
    DataCellText cell;
    cell.caption = "Descriptors";
    cell.value = summary.title;
    cell.description = text;
    cell.descriptors = std::max(summary.count, 1);
    cells.push_back(std::move(cell));
    return cells;
  }
  int skipFirst = -2, skipLast = -2;
  for (const auto& f : dataFields) {
    if (f->first == skipFirst && f->last == skipLast) continue;
    if (!f->Matches(setup, data, length)) continue;
    std::string text, bits;
    const int result = f->Decode(text, setup, data, length, true, &bits);
    if (result == 1) {
      skipFirst = f->first;
      skipLast = f->last;
    }
    if (result < 0 || text.empty()) continue;
    DataCellText cell;
    cell.color = f->color;
    if (f->isBitmap) {
      // The bit string is the value, the bit lines the description.
      cell.caption = f->text;
      cell.value = bits;
      cell.description = text;
    } else {
      cell.caption = f->last < 0 ? f->text : f->label;
      cell.value = text.substr(std::min(text.find_first_not_of(' '), text.size()));
    }
    if (cell.caption.empty()) cell.caption = "Field";
    cells.push_back(std::move(cell));
  }
  return cells;
}

// ---- groups ----

std::array<std::uint8_t, 7> CDefinitionGroup::GetDecoderKey() const {
  // Same byte layout as the decoder key in an association entry: vendor 0x1234 is stored as 34 12,
  // and subclass and protocol stay 0.
  return {classCode, static_cast<std::uint8_t>(vendorId), static_cast<std::uint8_t>(vendorId >> 8),
          static_cast<std::uint8_t>(productId), static_cast<std::uint8_t>(productId >> 8), 0, 0};
}

void CDefinitionGroup::Clear() {
  definitions.clear();
  constants.clear();
  loaded = false;
}

// Takes the first section out of text. False means a required key is missing or a number is
// unreadable; members read before that point keep their new values, and loaded is set only after
// the definitions are parsed.
bool CDefinitionGroup::Load(const std::string&, std::string& text) {
  const bool descriptor = kind == kDescriptorSection;
  const std::string nameKey = descriptor ? "DescriptorName=" : "GroupName=";
  std::string whole = text;
  std::size_t first = whole.find(nameKey);
  // What follows this section or group is handed back for the next one.
  text.clear();
  if (first == std::string::npos) return false;
  std::size_t second = whole.find(nameKey, first + nameKey.size());
  if (second != std::string::npos) {
    // Only a descriptor section passes the remainder back, which lets LoadDescriptorFile call Load
    // again; for a request group text stays empty.
    if (descriptor) {
      text = whole.substr(second);
      whole.resize(second);
    } else if (first != 0) {
      whole.resize(second);
    }
  }
  auto groupName = GetKeyValue(whole, nameKey);
  if (!groupName) return false;
  name = deftext::Trim(*groupName);
  // An absent key is fine and leaves the field at its default; only a value that is present but is
  // no number fails the load.
  auto number = [&](const char* key, auto& field, std::int64_t maskBits) -> bool {
    std::string_view w(whole);
    std::size_t at = w.find(key);
    if (at == std::string_view::npos) return true;
    auto v = GetKeyValue(w, key);
    if (!v) return true;
    auto n = ParseNumberOrConstant(*v);
    if (!n) return false;
    field = static_cast<std::remove_reference_t<decltype(field)>>(*n & maskBits);
    return true;
  };
  if (descriptor) {
    auto type = GetKeyValue(whole, "DescriptorType=");
    if (!type) return false;
    auto n = ParseNumberOrConstant(*type);
    if (!n) return false;
    descriptorType = static_cast<std::uint8_t>(*n);
    if (!number("DescriptorSubtype=", descriptorSubtype, 0xFF) || !number("SubclassCode=", subclassCode, 0xFF))
      return false;
  } else {
    auto type = GetKeyValue(whole, "GroupType=");
    if (!type) return false;
    const std::string t = deftext::Trim(*type);
    groupType = t == "Standard" ? 0 : t == "Class" ? 1 : t == "Vendor" ? 2 : 3;
  }
  if (!number("ClassCode=", classCode, 0xFF) || !number("VendorID=", vendorId, 0xFFFF) ||
      !number("ProductID=", productId, 0xFFFF))
    return false;
  // The constants have to be in place before the items below are read, since entry values and
  // Depends cases may name them.
  if (auto defines = Braced(whole, "DEFINES=")) {
    std::string list = *defines;
    while (auto entry = deftext::ParseValueNameLine(list)) {
      auto v = ParseNumberOrConstant(entry->valueText);
      if (!v) break;
      constants.push_back({deftext::Trim(entry->name), static_cast<std::int32_t>(*v)});
    }
  }
  auto items = Braced(whole, descriptor ? "AllOffsets=" : "AllRequests=");
  if (!items) return false;
  if (descriptor) {
    std::size_t special = items->find("SpecialHIDtreatment");
    hidHandOff = special != std::string::npos && special != 0;
  }
  ForEachEntry(*items, &constants, [&](std::int64_t value, const std::string& entryName, const std::string&) {
    auto d = std::make_unique<CRequestDefinition>();
    d->group = this;
    d->name = deftext::Trim(entryName);
    if (descriptor) {
      d->isDescriptorField = true;
      d->offset = static_cast<int>(value);
      d->length = 1;
      // Offsets are limited to one byte, like the descriptor's own length; the return drops this
      // entry and the list goes on.
      if (value < 0 || value > 255) return;
    } else {
      d->code = static_cast<std::uint8_t>(value);
    }
    definitions.push_back(std::move(d));
  });
  // Each definition searches the whole section for its own block, so this follows once the names
  // and numbers are known.
  for (auto& d : definitions) d->Parse(whole);
  loaded = true;
  LoadEndpointDecoders(whole);
  return true;
}

void CRequestGroup::Clear() {
  CDefinitionGroup::Clear();
  endpoints.clear();
}

void CRequestGroup::LoadEndpointDecoders(const std::string& groupText) {
  std::string_view rest(groupText);
  while (true) {
    std::size_t at = rest.find("EndpointData=");
    if (at == std::string_view::npos) break;
    if (auto block = ExtractBracketedText(rest.substr(at + 13), '{', '}')) {
      auto e = std::make_unique<CEndpointDefinition>();
      e->group = this;
      e->Parse(*block);
      endpoints.push_back(std::move(e));
    }
    // The next search starts 20 characters after the key began, past its own 13, so the same key
    // is not found twice; the test keeps substr within the text.
    if (at + 20 > rest.size()) break;
    rest = rest.substr(at + 20);
  }
}

const CRequestDefinition* CRequestGroup::FindRequest(std::uint8_t bRequest) const {
  for (const auto& d : definitions)
    if (d->code == bRequest) return d.get();
  return nullptr;
}

const CEndpointDefinition* CRequestGroup::FindEndpointById(int id) const {
  for (const auto& e : endpoints)
    if (e->endpointId == id) return e.get();
  return nullptr;
}

const CEndpointDefinition* CRequestGroup::FindEndpointByCommand(int id) const {
  for (const auto& e : endpoints)
    if (e->commandId == id) return e.get();
  return nullptr;
}

bool CRequestGroup::HasEndpointDecoderFor(bool in) const {
  return std::any_of(endpoints.begin(), endpoints.end(), [&](const auto& e) { return e->Accepts(in); });
}

// Ids run on from id and the next free one is returned, so groups can be chained: three endpoints
// from 100 take 100 to 102 and give back 103.
int CRequestGroup::AssignEndpointCommandIds(int id) {
  for (auto& e : endpoints) e->commandId = id++;
  return id;
}

// ---- descriptors ----

bool CDescriptorGroup::Matches(std::uint8_t type, std::uint8_t byteAfter, const std::uint8_t* setup,
                               std::uint8_t interfaceClass, std::uint8_t interfaceSubclass) const {
  // The high byte of wValue is the descriptor type asked for. Configuration (2) and other-speed
  // configuration (7) replies mix several types, so each descriptor is matched by its own type
  // byte; in the section a subtype or class of 0 accepts any. For other requests the requested
  // type alone decides, and 0 accepts every section.
  const std::uint8_t requested = setup[3];
  if (requested != 2 && requested != 7) return descriptorType == requested || requested == 0;
  return descriptorType == type && (descriptorSubtype == 0 || byteAfter == descriptorSubtype) &&
         (classCode == 0 || interfaceClass == classCode) && (subclassCode == 0 || interfaceSubclass == subclassCode);
}

std::string CDescriptorGroup::WrapDescription(const std::string& description) const {
  const std::string lineEnd = singleLine ? "\n" : "\r\n";
  const std::size_t d = singleLine ? 35 : 20;
  const std::string continuation = lineEnd + "      |" + std::string(nameWidth + 2, ' ') + "|       |";
  std::string s = description;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  std::string out;
  // Text with its own line breaks keeps them and is not wrapped by width; trailing breaks are
  // already gone, so no empty row is added at the end.
  if (s.find('\n') != std::string::npos) {
    std::size_t start = 0;
    while (true) {
      std::size_t lf = s.find('\n', start);
      std::string piece = s.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
      if (!piece.empty() && piece.back() == '\r') piece.pop_back();
      out += piece;
      if (lf == std::string::npos) break;
      out += continuation;
      start = lf + 1;
    }
  } else if (s.size() > d) {
    std::istringstream words(s);
    std::string word;
    std::size_t run = 0;
    bool firstWord = true;
    // Leading blanks of the description are kept as they stood.
    std::size_t lead = s.find_first_not_of(' ');
    out.append(lead == std::string::npos ? 0 : lead, ' ');
    run = out.size();
    while (words >> word) {
      // run counts the characters on the current line, and add includes the blank before the word.
      // At 20 columns, "The size of this descriptor is 18 bytes" breaks after "this" and after
      // "18". A word longer than the column stays whole.
      std::size_t add = (firstWord ? 0 : 1) + word.size();
      if (!firstWord && run + add > d) {
        out += continuation;
        run = 0;
        add = word.size();
        out += word;
      } else {
        if (!firstWord) out += ' ';
        out += word;
      }
      run += add;
      firstWord = false;
    }
  } else {
    out = s;
  }
  return out + lineEnd;
}

std::string CDescriptorGroup::FormatRow(int offset, const std::string& label, const std::uint8_t* data, int width,
                                        const std::string& description) const {
  const std::string lineEnd = singleLine ? "\n" : "\r\n";
  const int d = singleLine ? 35 : 20;
  auto centred = [](const std::string& s, int size) {
    int pad = std::max(0, (size - static_cast<int>(s.size())) / 2);
    std::string out = std::string(pad, ' ') + s;
    if (static_cast<int>(out.size()) < size) out.append(size - out.size(), ' ');
    return out;
  };
  // data points to the start of the descriptor and is indexed by offset; a caller without all
  // bytes of the field must pass null, which prints N/A.
  std::string row = centred(std::to_string(offset), 6) + "|" + centred(label, nameWidth + 2) + "|";
  if (data == nullptr)
    row += "  N/A  |";
  else if (width == 1)
    row += Printf("  0x%02X |", data[offset]);
  else if (width == 2)
    row += Printf(" 0x%04X|", data[offset] | data[offset + 1] << 8);
  else
    row += Printf(" %2d B  |", width);
  row += WrapDescription(description);
  row += "------|" + std::string(nameWidth + 2, '-') + "|-------|" + std::string(d, '-') + lineEnd;
  return row;
}

bool CDescriptorGroup::Decode(std::string& out, const std::uint8_t* setup, const std::uint8_t* data, int length) const {
  if (hidHandOff) return DecodeWithHidPlugin(out, setup, data, length);
  const std::string e = singleLine ? "\n" : "\r\n";
  const int d = singleLine ? 35 : 20;
  const int w = nameWidth;
  const std::string indent = name.size() > 19 ? "  " : "       ";
  out += e + indent + name + " Descriptor" + e + indent + std::string(name.size() + 11, '-') + e;
  out += "Offset|" + std::string((w - 3) / 2, ' ') + "Field" + std::string(w + 2 - (w - 3) / 2 - 5, ' ') +
         "| Value |  Description  " + e;
  out += "------|" + std::string(w + 2, '-') + "|-------|" + std::string(d, '-') + e;
  const int bLength = length > 0 ? data[0] : 0;
  out += FormatRow(0, "bLength", length > 0 ? data : nullptr, 1,
                   Printf("The size of this descriptor is %i bytes", bLength) + e);
  std::size_t firstField = 0;
  // A section that starts at offset 1 describes the type byte itself; otherwise this row is added
  // for it.
  if (definitions.empty() || definitions[0]->offset != 1) {
    out += FormatRow(1, "bDescriptorType", length > 1 ? data : nullptr, 1, name + " Descriptor Type" + e);
  }
  int furthest = 2;
  for (std::size_t i = firstField; i < definitions.size(); ++i) {
    const CRequestDefinition& f = *definitions[i];
    const int width = f.parsed ? std::max(1, f.length) : 1;
    furthest = std::max(furthest, f.offset + width);
    // Fields cut off by a short transfer keep their row, marked as not received, and still count
    // towards furthest.
    if (f.offset + width > length) {
      out += FormatRow(f.offset, f.name, nullptr, width, " Data not received" + e);
      continue;
    }
    std::string description;
    f.DecodeData(description, setup, data, length, nullptr, singleLine);
    if (description.empty()) description = e;
    out += FormatRow(f.offset, f.name, data, width, description);
  }
  // Bytes that no row covers are dumped: with a bLength of 9 and fields ending at 7, bytes 7 and 8
  // follow. The lesser of bLength and length is the limit, so the next descriptor is not touched.
  if (furthest < bLength && furthest < length) {
    out += Printf("Bytes from offset %d:", furthest) + e;
    const int end = std::min(bLength, length);
    for (int i = furthest; i < end; ++i) {
      AppendHex(out, data[i], true);
      if (i - furthest > 0 && (i - furthest) % 16 == 0) out += e;
    }
    out += e;
  }
  return true;
}

bool CDescriptorGroup::DecodeWithHidPlugin(std::string& out, const std::uint8_t* setup, const std::uint8_t* data,
                                           int length) const {
  std::string text;
  // A false return leaves out untouched, and DecodeDescriptorList then writes the generic dump.
  if (!CHidPlugin::Instance().DecodeDescriptor(setup, data, length, text)) return false;
  out += text;
  if (singleLine) out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  return true;
}

DescriptorList& GlobalDescriptorList() {
  // Built on the first call and shared by DecodeData and AddDataCells.
  static DescriptorList list;
  return list;
}

void LoadDescriptorFile(const std::string& path, DescriptorList& list) { LoadDescriptorFile(path, list, ReadTextFile); }

void LoadDescriptorFile(const std::string& path, DescriptorList& list, const DefinitionTextSource& source) {
  std::string text;
  if (!source(path, text) || text.empty()) return;
  while (!text.empty()) {
    auto section = std::make_unique<CDescriptorGroup>();
    // Load takes one section off the front of text, so the loop ends when nothing is left. A
    // section that fails ends it too, and those read before it are kept.
    if (!section->Load(path, text)) break;
    std::size_t widest = 0;
    for (const auto& d : section->definitions) widest = std::max(widest, d->name.size());
    // 15 is the length of bDescriptorType, the longer of the two row names that Decode adds
    // itself.
    section->nameWidth = std::max<int>(15, static_cast<int>(widest));
    list.push_back(std::move(section));
  }
}

namespace {

void GenericDescriptorText(std::string& out, const std::uint8_t* setup, const std::uint8_t* data, int length,
                           bool summary, std::string* title, int* width) {
  const std::string rule = "------------------------------------------------\r\n";
  int n = data[0];
  // A length of 0 or one beyond the data falls back to the bytes at hand; the caller passes at
  // least one byte.
  if (n == 0 || n > length) n = length;
  const std::uint8_t type = length > 1 ? data[1] : 0;
  // Both the type byte and the request must say string. Index 0 asks for the language list and not
  // for text.
  const bool isString = type == 3 && setup[3] == 3;
  const bool langIds = isString && setup[2] == 0;
  const int wIndex = setup[4] | setup[5] << 8;
  // The count leaves out the two header bytes: a length byte of 18 gives 8 characters.
  std::string head = !isString ? Printf("  UNKNOWN Descriptor ( Type 0x%02X, Length %i )", type, data[0])
                     : langIds ? std::string("  STRING Descriptor ( LANGID codes )")
                               : Printf("  STRING Descriptor ( %i characters )", data[0] / 2 - 1);
  std::string text;
  if (summary) {
    text = head.substr(head.find_first_not_of(' '));
  } else {
    text = "\r\n" + head + "\r\n" + rule;
    for (int i = 0; i < n; ++i) {
      if (i > 0 && i % 16 == 0) text += "\r\n";
      AppendHex(text, data[i], true);
    }
  }
  if (!isString) {
    if (!summary) text += "\r\n" + rule;
  } else if (wIndex == 1033 && !langIds) {
    if (!summary) text += "\r\n--------------------string:---------------------\r\n";
    std::string chars;
    // Only the UTF-16 units present in the block are read.
    for (int i = 2; i + 1 < n + 1 && i < n; i += 2) chars += static_cast<char>(data[i]);
    if (summary)
      text = "string: " + chars;
    else
      text += chars + "\r\n" + rule;
  } else {
    if (langIds && !summary) text += "\r\n-----------------LANGID codes:------------------\r\n";
    for (int i = 2; i + 1 < n; i += 2) text += Printf("0x%04X ", data[i] | data[i + 1] << 8);
    if (!summary) text += "\r\n" + rule;
  }
  if (summary && title != nullptr)
    *title = text;
  else
    out += text;
  if (width) *width = std::max(*width, 49);
}

}  // namespace

// Walks the block by each descriptor's length byte: lengths 9, 9 and 7 give starts at 0, 9 and 18
// and a count of 3. A null block gives a count of 0, and the result is still true.
bool DecodeDescriptorList(const DescriptorList& list, std::string& out, const std::uint8_t* setup,
                          const std::uint8_t* data, int length, int* width, DescriptorSummary* summary) {
  int offset = 0, count = 0;
  std::uint8_t interfaceClass = 0, interfaceSubclass = 0;
  int widest = 0;
  while (data != nullptr && offset < length) {
    const std::uint8_t bLength = data[offset];
    const std::uint8_t type = offset + 1 < length ? data[offset + 1] : 0;
    const std::uint8_t after = offset + 2 < length ? data[offset + 2] : 0;
    // An interface descriptor carries class and subclass in bytes 5 and 6. They are kept for the
    // descriptors after it, so a class-specific type is matched against the interface it belongs
    // to.
    if (type == 4 && offset + 6 < length) {
      interfaceClass = data[offset + 5];
      interfaceSubclass = data[offset + 6];
    }
    ++count;
    bool stop = false;
    if (summary == nullptr || count == 1) {
      const CDescriptorGroup* section = nullptr;
      // The first match wins, so specific sections must stand before general ones in the list.
      for (const auto& s : list)
        if (s->Matches(type, after, setup, interfaceClass, interfaceSubclass)) {
          section = s.get();
          break;
        }
      bool done = false;
      if (section != nullptr) {
        // The display mode is stored in the shared section itself, so it has to be set anew before
        // each Decode.
        section->singleLine = summary != nullptr;
        std::string text;
        done = section->Decode(text, setup, data + offset, length - offset);
        if (done) {
          if (summary != nullptr) {
            if (summary->title.empty()) summary->title = section->name + " descriptor";
          }
          out += text;
          widest = std::max(widest, section->nameWidth + 43);
        }
        // The plugin is given everything from here to the end, so after a hand-off the walk stops
        // even if decoding failed.
        stop = section->hidHandOff;
      }
      if (!done) {
        GenericDescriptorText(out, setup, data + offset, length - offset, summary != nullptr,
                              summary ? &summary->title : nullptr, &widest);
      }
    }
    // A zero length would keep offset in place and the loop would not end.
    if (stop || bLength == 0) break;
    offset += bLength;
  }
  if (summary != nullptr) summary->count = count;
  if (width) *width = widest;
  return true;
}

bool ReadTextFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return true;
}

std::vector<std::string> ReadListFile(const std::string& path, bool* opened) {
  return ReadListFile(path, opened, ReadTextFile);
}

std::vector<std::string> ReadListFile(const std::string& path, bool* opened, const DefinitionTextSource& source) {
  std::vector<std::string> lines;
  std::string text;
  const bool ok = source(path, text);
  // opened tells a file that could not be read from one without entries, as both give an empty
  // list.
  if (opened) *opened = ok;
  if (!ok) return lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::string t = deftext::Trim(line);
    if (t.empty() || t[0] == ';') continue;
    lines.push_back(t);
  }
  return lines;
}
