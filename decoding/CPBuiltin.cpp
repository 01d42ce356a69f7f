/*
 * Provides the functions that scripts can call by name, together with the printf-like formatter
 * behind two of them. Each builtin is a static object that enters itself in a name registry during
 * static initialization, and CPBuiltin::Find looks it up there. A call receives its arguments as
 * one list value and mostly answers NULL when they do not fit. The bit-reading builtins share a
 * cursor in the script thread's state (data, offset and label): GetNBits sets it, NextNBits moves
 * it on, and PeekNBits puts the offset back.
 */
#include "decoding/CPBuiltin.h"

#include <map>
#include <memory>

#include "decoding/CPBuiltin_p.h"
#include "decoding/CPContext.h"
#include "decoding/CParser.h"
#include "decoding/CParser_p.h"

// ---------------------------------------------------------------------------
// The formatter

namespace {

// Builds sign, prefix and digits separately, because zero padding has to go between the prefix and
// the digits. Flags "+0" and width 5 turn 42 into sign "+", digits "42" and two zeros of padding,
// so "+0042".
std::string RenderInt(char conversion, const std::string& flags, int width, int precision, const std::string& length,
                      std::int32_t value) {
  const bool left = flags.find('-') != std::string::npos;
  const bool zero = flags.find('0') != std::string::npos;
  const bool plus = flags.find('+') != std::string::npos;
  const bool space = flags.find(' ') != std::string::npos;
  const bool alternate = flags.find('#') != std::string::npos;
  std::string sign, prefix, digits;
  if (conversion == 'c' || conversion == 'C') {
    // A character is a single byte padded with spaces only; precision and the 0 flag have no
    // effect on it. Value 0 still gives one NUL byte.
    std::string text(1, static_cast<char>(static_cast<unsigned char>(value)));
    if (static_cast<int>(text.size()) < width) {
      const std::string pad(static_cast<std::size_t>(width) - text.size(), ' ');
      text = left ? text + pad : pad + text;
    }
    return text;
  }
  std::uint64_t magnitude;
  if (conversion == 'd' || conversion == 'i') {
    // Held in 64 bits so that negating -2147483648 below does not overflow.
    std::int64_t v = value;
    // Narrowing comes before the sign is taken: 70000 with "h" becomes 4464.
    if (length == "h") v = static_cast<short>(value);
    else if (length == "hh") v = static_cast<signed char>(value);
    if (v < 0) sign = "-";
    else if (plus) sign = "+";
    else if (space) sign = " ";
    magnitude = static_cast<std::uint64_t>(v < 0 ? -v : v);
  } else {
    // Unsigned conversions show the bit pattern of a negative value: -1 gives ffffffff with "%x"
    // and ff with "%hhx".
    std::uint32_t v = static_cast<std::uint32_t>(value);
    if (length == "h") v = static_cast<unsigned short>(value);
    else if (length == "hh") v = static_cast<unsigned char>(value);
    magnitude = v;
  }
  const unsigned base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
  const char* set = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  for (std::uint64_t m = magnitude; m; m /= base) digits.insert(digits.begin(), set[m % base]);
  // The loop yields no digits for 0. They stay empty only under an explicit precision of 0, so
  // "%.0d" of 0 prints no digit.
  if (digits.empty() && precision != 0) digits = "0";
  if (precision > static_cast<int>(digits.size())) digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
  if (alternate) {
    // Runs after the precision padding, which may already have supplied the leading zero.
    if (conversion == 'o' && (digits.empty() || digits[0] != '0')) digits.insert(digits.begin(), '0');
    if ((conversion == 'x' || conversion == 'X') && magnitude != 0) prefix = conversion == 'x' ? "0x" : "0X";
  }
  const int used = static_cast<int>(sign.size() + prefix.size() + digits.size());
  // Width is a minimum: a longer number is never cut.
  if (used >= width) return sign + prefix + digits;
  const std::size_t pad = static_cast<std::size_t>(width - used);
  if (left) return sign + prefix + digits + std::string(pad, ' ');
  // Reached only without '-', which therefore wins over '0'; a given precision switches zero
  // padding off as well. "%#06x" of 255 gives 0x00ff.
  if (zero && precision < 0) return sign + prefix + std::string(pad, '0') + digits;
  return std::string(pad, ' ') + sign + prefix + digits;
}

// Cuts to the precision first and pads afterwards, both counted in bytes: "%5.2s" of "abc" gives
// three spaces and "ab".
std::string RenderText(const std::string& flags, int width, int precision, const std::string& text) {
  std::string shown = precision >= 0 && static_cast<std::size_t>(precision) < text.size() ? text.substr(0, static_cast<std::size_t>(precision)) : text;
  if (static_cast<int>(shown.size()) < width) {
    const std::string pad(static_cast<std::size_t>(width) - shown.size(), ' ');
    shown = flags.find('-') != std::string::npos ? shown + pad : pad + shown;
  }
  return shown;
}

}  // namespace

// Appends to out without clearing it and takes the arguments in order. In strict mode the first
// unusable specifier returns false, leaving in out what was written so far; otherwise that
// specifier prints nothing and the walk goes on. Surplus arguments are ignored in both modes.
bool ScriptFormat(const std::string& format, const std::vector<ScriptFormatArg>& args, bool strict, std::string& out) {
  std::size_t next = 0;
  std::size_t i = 0;
  const std::size_t n = format.size();
  while (i < n) {
    const char c = format[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i < n && format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    std::string flags;
    while (i < n && std::string("-+ #0").find(format[i]) != std::string::npos) flags += format[i++];
    bool star = false;
    int width = 0;
    if (i < n && format[i] == '*') star = true, ++i;
    while (i < n && format[i] >= '0' && format[i] <= '9') width = std::min(kMaxFormatWidth, width * 10 + (format[i++] - '0'));
    // -1 stands for no precision, which differs from 0: a lone "." sets 0, and that empties text
    // and turns off zero padding.
    int precision = -1;
    if (i < n && format[i] == '.') {
      ++i;
      precision = 0;
      if (i < n && format[i] == '*') star = true, ++i;
      while (i < n && format[i] >= '0' && format[i] <= '9') precision = std::min(kMaxFormatWidth, precision * 10 + (format[i++] - '0'));
    }
    std::string length;
    // L, F and N are accepted but have no effect; just h and l are collected.
    while (i < n && std::string("hlLFN").find(format[i]) != std::string::npos) {
      if (format[i] == 'h' || format[i] == 'l') length += format[i];
      ++i;
    }
    if (length == "ll" || length == "l") length.clear();  // 32-bit values either way
    // A '*' width or precision is not supported, and neither is a format that ends inside a
    // specifier. The lenient path also swallows the conversion letter and uses no argument, so
    // "%*d|" gives "|".
    if (i >= n || star) {
      if (strict) return false;
      if (i < n) ++i;
      continue;
    }
    const char conversion = format[i++];
    switch (conversion) {
      case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'c': case 'C': {
        if (next >= args.size()) {
          if (strict) return false;
          break;
        }
        const ScriptFormatArg& arg = args[next++];
        // A text argument is converted to an integer here, even in strict mode. The reverse case,
        // an integer for %s, is refused below.
        const std::int32_t value = arg.isInt ? arg.value : CPValue(arg.text).AsInt();
        out += RenderInt(conversion, flags, width, precision, length, value);
        break;
      }
      case 's': case 'S': {
        if (next >= args.size()) {
          if (strict) return false;
          break;
        }
        const ScriptFormatArg& arg = args[next++];
        // The argument is already consumed, so in lenient mode the next specifier continues with
        // the one after it.
        if (arg.isInt) {
          if (strict) return false;
          break;
        }
        out += RenderText(flags, width, precision, arg.text);
        break;
      }
      default:
        if (strict) return false;
        break;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// The registry

namespace {

// A local static, so the map exists as soon as the first builtin registers, whatever the order of
// static initialization. It holds plain pointers and owns nothing.
std::map<std::string, CPFunction*>& Registry() {
  static std::map<std::string, CPFunction*> registry;
  return registry;
}

// Lets Call and Resolve take names written with spaces: "My Field" is looked up as "My_Field".
std::string SpacesToUnderscores(std::string name) {
  for (char& c : name)
    if (c == ' ') c = '_';
  return name;
}

// Classifies Format's format by its first conversion: 1 text, 2 integer,
// 0 none usable.
int ClassifyFormat(const std::string& format) {
  bool afterPercent = false;
  for (char c : format) {
    if (!afterPercent) {
      if (c == '%') afterPercent = true;
      continue;
    }
    if (c == '%') {
      // An escaped percent sign is no conversion, so the search resumes: "100%% %d" is classified
      // by its %d and gives 2.
      afterPercent = false;
      continue;
    }
    // Flags, width and length characters are passed over until the letter that decides: "%08X"
    // skips 0 and 8, then X gives 2.
    if (c == ' ' || c == '#' || c == '.' || c == 'F' || c == 'L' || c == 'N' || c == 'h' || c == 'l' || (c >= '0' && c <= '9')) continue;
    if (c == 's' || c == 'S') return 1;
    if (c == 'C' || c == 'X' || c == 'c' || c == 'd' || c == 'i' || c == 'o' || c == 'u' || c == 'x') return 2;
    return 0;
  }
  return 0;
}

CPValue Arg(const CPValue& arguments, std::int32_t index) { return arguments.GetAt(index); }

// Formats one value, choosing by the first conversion whether it is read as text or as an integer.
// A non-string format gives NULL. A format without a usable conversion, plain text included, gives
// an empty string, as does a non-string value for %s.
class CFormatBuiltin : public CPBuiltin {
 public:
  CFormatBuiltin() : CPBuiltin("Format") {}
  CPValue Call(const CPValue& a) override {
    const CPValue format = Arg(a, 0);
    if (!format.IsString()) return {};
    if (a.GetCount() > 2) ScriptTrace("Format can only handle 2 args at this time.\n");
    const CPValue value = Arg(a, 1);
    ScriptFormatArg arg;
    switch (ClassifyFormat(format.Text())) {
      case 1:
        if (!value.IsString()) return CPValue("");
        arg.isInt = false;
        arg.text = value.Text();
        break;
      case 2: arg.value = value.AsInt(); break;
      default: return CPValue("");
    }
    std::string out;
    // Lenient mode, so later specifiers that find no argument simply vanish: "%d %d" with 7 gives
    // "7 ".
    ScriptFormat(format.Text(), {arg}, false, out);
    return CPValue(out);
  }
};

// Formats any number of values in strict mode. A mismatch comes back as a visible message
// containing the format, so the script still receives a string.
class CFormatExBuiltin : public CPBuiltin {
 public:
  CFormatExBuiltin() : CPBuiltin("FormatEx") {}
  CPValue Call(const CPValue& a) override {
    const CPValue format = Arg(a, 0);
    if (!format.IsString()) return {};
    // Without values the format is returned as it is, and "%%" stays doubled.
    if (a.GetCount() < 2) return format;
    std::vector<ScriptFormatArg> args;
    CPValue::Walk walk = a.GetHeadPosition();
    // Steps over the format itself, so that the loop sees just the values.
    a.GetNext(walk);
    while (walk.valid) {
      const CPValue v = a.GetNext(walk);
      ScriptFormatArg arg;
      if (v.IsInt()) arg.value = v.Int();
      else arg.isInt = false, arg.text = v.AsString();
      args.push_back(std::move(arg));
    }
    std::string out;
    if (!ScriptFormat(format.Text(), args, true, out)) return CPValue("!!! BAD FORMAT( " + format.Text() + " ) !!!");
    return CPValue(out);
  }
};

class CTraceBuiltin : public CPBuiltin {
 public:
  CTraceBuiltin() : CPBuiltin("Trace") {}
  CPValue Call(const CPValue& a) override {
    // Checked first, so that nothing is walked or dumped while tracing is off.
    if (!IsScriptTraceOn()) return {};
    CPValue::Walk walk = a.GetHeadPosition();
    while (walk.valid) a.GetNext(walk).Dump();
    return {};
  }
};

// Reads n bits at the reader's offset (NULL when they are not all there).
CPValue ReadBits(const ScriptThreadState& ts, std::int32_t n) {
  const std::vector<std::uint8_t>* data = ts.bitData.GetBytes();
  if (n < 0 || !data || ts.bitOffset < 0) return {};
  const std::int64_t offset = ts.bitOffset;
  // The sum is made in 64 bits, so a large offset plus n cannot wrap round and pass the test.
  if (offset + n > static_cast<std::int64_t>(data->size()) * 8) return {};
  // Bit 0 is the highest bit of byte 0, and numbering runs on through the bytes.
  auto bitAt = [&](std::int64_t bit) {
    return ((*data)[static_cast<std::size_t>(bit >> 3)] >> (7 - (bit & 7))) & 1;
  };
  // Up to 32 bits become an integer, first bit highest. A full 32 bits with the top bit set comes
  // out negative, and n = 0 gives 0, not NULL.
  if (n <= 32) {
    std::uint32_t value = 0;
    for (std::int32_t i = 0; i < n; ++i) value = (value << 1) | static_cast<std::uint32_t>(bitAt(offset + i));
    return CPValue(static_cast<std::int32_t>(value));
  }
  // Longer runs become bytes with the first bit at the top of the first byte. Each output byte is
  // cut from two neighbouring input bytes: at offset 4, the first one joins the low half of byte 0
  // to the high half of byte 1.
  std::vector<std::uint8_t> bytes((static_cast<std::size_t>(n) + 7) / 8, 0);
  const unsigned shift = static_cast<unsigned>(offset & 7);
  const std::size_t first = static_cast<std::size_t>(offset >> 3);
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    unsigned word = static_cast<unsigned>((*data)[first + k]) << 8;
    // The last output byte may come from the final data byte, which has no successor to read.
    if (first + k + 1 < data->size()) word |= (*data)[first + k + 1];
    bytes[k] = static_cast<std::uint8_t>(word >> (8 - shift));
  }
  // Clears the unused low bits of the last byte: 36 bits fill five bytes, and the fifth is masked
  // with 0xF0.
  if (n % 8) bytes.back() &= static_cast<std::uint8_t>(0xFF << (8 - n % 8));
  return CPValue::Bytes(std::move(bytes));
}

// Reads at the shared cursor and moves it on. When a description is given and an output context
// exists, it also appends a record of description, bit count and value to the member named by the
// cursor's label.
class CNextNBitsBuiltin : public CPBuiltin {
 public:
  CNextNBitsBuiltin() : CPBuiltin("NextNBits") {}
  CPValue Call(const CPValue& a) override {
    ScriptThreadState& ts = ScriptThread();
    const std::int32_t n = Arg(a, 0).AsInt();
    CPValue value = ReadBits(ts, n);
    // A failed read leaves the offset where it was and records nothing.
    if (value.IsNull()) return value;
    ts.bitOffset += n;
    const CPValue description = Arg(a, 1);
    if (!description.IsNull()) {
      if (CPContext* output = CParser::GetCurrentOutputContext()) {
        CPValue record = CPValue::NewList();
        record.AddTail(description);
        record.AddTail(CPValue(n));
        record.AddTail(value);
        output->GetMemberRef(ts.bitLabel.AsString()).AddTail(record);
      }
    }
    return value;
  }
};

// Takes data, offset, count, label and description, points the cursor at them and leaves the
// reading to NextNBits. The cursor stays set, so later NextNBits calls continue behind this field:
// offset 8 and count 4 leave it at 12.
class CGetNBitsBuiltin : public CPBuiltin {
 public:
  CGetNBitsBuiltin() : CPBuiltin("GetNBits") {}
  CPValue Call(const CPValue& a) override {
    const CPValue offset = Arg(a, 1), count = Arg(a, 2);
    // Tested before the state is touched, so a refused call does not disturb a read in progress.
    if (!offset.IsInt() || !count.IsInt()) return {};
    ScriptThreadState& ts = ScriptThread();
    ts.bitOffset = offset.Int();
    ts.bitLabel = Arg(a, 3);
    ts.bitData = Arg(a, 0).AsBytes();
    CPValue next = CPValue::NewList();
    next.AddTail(count);
    next.AddTail(Arg(a, 4));
    return CallNext(next);
  }
  static CPValue CallNext(const CPValue& arguments) {
    // With a current parser, its own lookup alone decides; the registry is asked only when there
    // is none. If no function is found, the result is NULL.
    CPFunction* next = CParser::GetCurrentParser() ? CParser::GetCurrentParser()->FindFunction("NextNBits") : CPBuiltin::Find("NextNBits");
    return next ? next->Call(arguments) : CPValue();
  }
};

// Reads through NextNBits and then restores the offset. Only the offset is put back: a record
// written for a description stays in the output.
class CPeekNBitsBuiltin : public CPBuiltin {
 public:
  CPeekNBitsBuiltin() : CPBuiltin("PeekNBits") {}
  CPValue Call(const CPValue& a) override {
    ScriptThreadState& ts = ScriptThread();
    const std::int32_t offset = ts.bitOffset;
    CPValue value = CGetNBitsBuiltin::CallNext(a);
    ts.bitOffset = offset;
    return value;
  }
};

class CGetBitOffsetBuiltin : public CPBuiltin {
 public:
  CGetBitOffsetBuiltin() : CPBuiltin("GetBitOffset") {}
  CPValue Call(const CPValue&) override { return CPValue(ScriptThread().bitOffset); }
};

class CCallBuiltin : public CPBuiltin {
 public:
  CCallBuiltin() : CPBuiltin("Call") {}
  CPValue Call(const CPValue& a) override {
    CParser* parser = CParser::GetCurrentParser();
    const CPValue name = Arg(a, 0);
    if (!parser || !name.IsString()) return {};
    CPValue result;
    // The called function's arguments arrive as a single value, the second argument of Call.
    parser->CallFunction(result, SpacesToUnderscores(name.Text()), Arg(a, 1));
    return result;
  }
};

// Looks a name up as a local of the running function, then as a global, then as a constant, so an
// inner name hides an outer one. An unknown name gives NULL.
class CResolveBuiltin : public CPBuiltin {
 public:
  CResolveBuiltin() : CPBuiltin("Resolve") {}
  CPValue Call(const CPValue& a) override {
    const CPValue name = Arg(a, 0);
    if (!name.IsString()) return {};
    const std::string n = SpacesToUnderscores(name.Text());
    ScriptThreadState& ts = ScriptThread();
    if (ts.currentFunction) {
      if (CPValue* local = ts.currentFunction->FindLocal(n)) return *local;
    }
    CPValue value;
    if (ts.currentParser && (ts.currentParser->GetGlobal(n, value) || ts.currentParser->GetConstant(n, value))) return value;
    return {};
  }
};

// Returns NULL after a successful change as well as for unsuitable arguments, so the result tells
// a script nothing.
class CSetAtBuiltin : public CPBuiltin {
 public:
  CSetAtBuiltin() : CPBuiltin("SetAt") {}
  CPValue Call(const CPValue& a) override {
    if (a.GetCount() < 3) return {};
    CPValue list = Arg(a, 0);
    const CPValue index = Arg(a, 1);
    if (!list.IsList() || !index.IsInt()) return {};
    list.SetAtFill(index.Int(), Arg(a, 2), Arg(a, 3));  // the list is shared: changed in place
    return {};
  }
};

class CRemoveAtBuiltin : public CPBuiltin {
 public:
  CRemoveAtBuiltin() : CPBuiltin("RemoveAt") {}
  CPValue Call(const CPValue& a) override {
    if (a.GetCount() < 2) return {};
    CPValue list = Arg(a, 0);
    const CPValue index = Arg(a, 1);
    if (!list.IsList() || !index.IsInt()) return {};
    return list.RemoveAt(index.Int());
  }
};

// Creates one object per builtin type on the first call. Being static, it outlives this call,
// which the plain pointer kept in the registry needs.
template <class T>
bool RegisterBuiltin() {
  static T builtin;
  builtin.Register();
  return true;
}

// Its initializer does the registering; the value itself is not used. Each call returns true, so
// the && chain reaches the last one. A new builtin must be added here, or Find will not know it.
[[maybe_unused]] const bool kRegistered = RegisterBuiltin<CFormatBuiltin>() && RegisterBuiltin<CFormatExBuiltin>() &&
                                          RegisterBuiltin<CTraceBuiltin>() && RegisterBuiltin<CGetNBitsBuiltin>() &&
                                          RegisterBuiltin<CNextNBitsBuiltin>() && RegisterBuiltin<CPeekNBitsBuiltin>() &&
                                          RegisterBuiltin<CGetBitOffsetBuiltin>() && RegisterBuiltin<CCallBuiltin>() &&
                                          RegisterBuiltin<CResolveBuiltin>() && RegisterBuiltin<CSetAtBuiltin>() &&
                                          RegisterBuiltin<CRemoveAtBuiltin>();

}  // namespace

// A second registration under the same name replaces the first.
void CPBuiltin::Register() { Registry()[Name()] = this; }

CPFunction* CPBuiltin::Find(const std::string& name) {
  auto& registry = Registry();
  // Uses find, not [], so that asking for an unknown name does not add an empty entry.
  auto it = registry.find(name);
  return it == registry.end() ? nullptr : it->second;
}
