/*
 * Defines the built-in functions that decoding scripts call, and registers them together with the
 * option constants. The functions that produce output fetch the current CScriptDecodeContext from
 * CParser at each call and pass it their converted arguments; Reject, Abort and RGB only compute a
 * return value. The function objects hold no state of their own between calls, so results gather
 * in the context alone.
 */
#include "decoding/ScriptHostFunctions.h"

#include <mutex>

#include "decoding/CPBuiltin.h"
#include "decoding/CParser.h"
#include "decoding/CScriptDecodeContext.h"

namespace {

CPValue Arg(const CPValue& arguments, std::int32_t index) { return arguments.GetAt(index); }

// Null when there is no current context or it is of another class. The callers test for this on
// each call, so a script that runs without a decode context produces no output.
CScriptDecodeContext* Output() {
  return dynamic_cast<CScriptDecodeContext*>(CParser::GetCurrentOutputContext());
}

// The argument list as a list value of its own (a missing list is empty).
CPValue ArgumentList(const CPValue& arguments) {
  if (arguments.IsList()) return arguments;
  return CPValue::NewList();
}

class CAddCellHost : public CPBuiltin {
 public:
  CAddCellHost() : CPBuiltin("AddCell") {}
  CPValue Call(const CPValue& a) override {
    if (CScriptDecodeContext* out = Output()) out->AddToCurrentList(ArgumentList(a));
    return {};
  }
};

// Builds a cell list with the data at index 1, empty values at 0, 2 and 3, the options from index
// 4 and the data marker last. AddDataCell(d, 4) gives empty, d, empty, empty, 4, marker.
class CAddDataCellHost : public CPBuiltin {
 public:
  CAddDataCellHost() : CPBuiltin("AddDataCell") {}
  CPValue Call(const CPValue& a) override {
    CScriptDecodeContext* out = Output();
    if (!out) return {};
    CPValue v = CPValue::NewList();
    v.AddTail(CPValue());
    v.AddTail(Arg(a, 0));
    v.AddTail(CPValue());
    v.AddTail(CPValue());
    const std::int32_t n = a.IsList() ? a.GetCount() : 0;
    for (std::int32_t i = 1; i < n; ++i) {
      const CPValue option = Arg(a, i);
      // Either of these two options takes two places in the list: first combined with "DataBlock",
      // then as it was given.
      if (CPValue::Equal(option, CPValue("Dwords")) || CPValue::Equal(option, CPValue("Bytes")))
        v.AddTail(CPValue::Binary(kOpAdd, CPValue("DataBlock"), option));
      v.AddTail(option);
    }
    v.AddTail(CPValue(ScriptCellOption::kDataMarker));
    out->AddToCurrentList(v);
    return {};
  }
};

// Four empty values fill the places before the options, so the spacer marker is at index 4 and the
// script's own options follow it. In a data cell the marker comes after the options instead.
class CAddSeparatorHost : public CPBuiltin {
 public:
  CAddSeparatorHost() : CPBuiltin("AddSeparator") {}
  CPValue Call(const CPValue& a) override {
    CScriptDecodeContext* out = Output();
    if (!out) return {};
    CPValue v = CPValue::NewList();
    for (int i = 0; i < 4; ++i) v.AddTail(CPValue());
    v.AddTail(CPValue(ScriptCellOption::kSpacerMarker));
    const std::int32_t n = a.IsList() ? a.GetCount() : 0;
    for (std::int32_t i = 0; i < n; ++i) v.AddTail(Arg(a, i));
    out->AddToCurrentList(v);
    return {};
  }
};

class CAddEventHost : public CPBuiltin {
 public:
  CAddEventHost() : CPBuiltin("AddEvent") {}
  CPValue Call(const CPValue& a) override {
    if (CScriptDecodeContext* out = Output()) out->AddEventPair(Arg(a, 0).AsString(), Arg(a, 1).AsString());
    return {};
  }
};

// Opens a block in the context; EndCellBlock closes it. Without arguments the context receives an
// empty list.
class CBeginCellBlockHost : public CPBuiltin {
 public:
  CBeginCellBlockHost() : CPBuiltin("BeginCellBlock") {}
  CPValue Call(const CPValue& a) override {
    if (CScriptDecodeContext* out = Output()) out->OpenBlock(ArgumentList(a));
    return {};
  }
};

class CEndCellBlockHost : public CPBuiltin {
 public:
  CEndCellBlockHost() : CPBuiltin("EndCellBlock") {}
  CPValue Call(const CPValue&) override {
    if (CScriptDecodeContext* out = Output()) out->CloseBlock();
    return {};
  }
};

// Records completion in the context as well as returning 1. Pending works the same way with 2, and
// both return 3 when there is no context to record in.
class CCompleteHost : public CPBuiltin {
 public:
  CCompleteHost() : CPBuiltin("Complete") {}
  CPValue Call(const CPValue&) override {
    CScriptDecodeContext* out = Output();
    if (!out) return CPValue(3);
    out->SetComplete();
    return CPValue(1);
  }
};

class CPendingHost : public CPBuiltin {
 public:
  CPendingHost() : CPBuiltin("Pending") {}
  CPValue Call(const CPValue&) override {
    CScriptDecodeContext* out = Output();
    if (!out) return CPValue(3);
    out->SetPending();
    return CPValue(2);
  }
};

// Reject and Abort leave the context untouched: the returned number is all they hand back.
class CRejectHost : public CPBuiltin {
 public:
  CRejectHost() : CPBuiltin("Reject") {}
  CPValue Call(const CPValue&) override { return CPValue(4); }
};

class CAbortHost : public CPBuiltin {
 public:
  CAbortHost() : CPBuiltin("Abort") {}
  CPValue Call(const CPValue&) override { return CPValue(5); }
};

// Red is in the low byte, the same layout as deftext::ParseColor gives. RGB(255,128,0) is
// 0x0080FF, and a component of 256 wraps to 0. The result is at most 0xFFFFFF and so never
// negative.
class CRgbHost : public CPBuiltin {
 public:
  CRgbHost() : CPBuiltin("RGB") {}
  CPValue Call(const CPValue& a) override {
    const std::uint32_t r = static_cast<std::uint32_t>(Arg(a, 0).AsInt()) & 0xFF;
    const std::uint32_t g = static_cast<std::uint32_t>(Arg(a, 1).AsInt()) & 0xFF;
    const std::uint32_t b = static_cast<std::uint32_t>(Arg(a, 2).AsInt()) & 0xFF;
    return CPValue(static_cast<std::int32_t>(b << 16 | g << 8 | r));
  }
};

// Asks about the block that is current at the time of the call and ignores its arguments, so a
// script has to call it after BeginCellBlock.
class CIsCellBlockExpandedHost : public CPBuiltin {
 public:
  CIsCellBlockExpandedHost() : CPBuiltin("IsCellBlockExpanded") {}
  CPValue Call(const CPValue&) override {
    CScriptDecodeContext* out = Output();
    if (!out) return {};
    return out->IsBlockExpanded(out->GetCurrentBlockName());
  }
};

class CAddViewFieldEntryHost : public CPBuiltin {
 public:
  CAddViewFieldEntryHost() : CPBuiltin("AddViewFieldEntry") {}
  CPValue Call(const CPValue& a) override {
    CScriptDecodeContext* out = Output();
    if (!out) return {};
    // The filter sees the raw arguments before their count is checked; when it returns true, no
    // entry is added.
    if (out->FilterViewFieldEntry(a)) return {};
    if (!a.IsList() || a.GetCount() < 6) return {};
    ViewFieldEntry entry;
    entry.name = Arg(a, 0).AsString();
    entry.bitLength = Arg(a, 1).AsInt();
    entry.bitOffset = Arg(a, 2).AsInt();
    entry.valueText = Arg(a, 3).AsString();
    entry.description = Arg(a, 4).AsString();
    // Only the low byte is kept, so 256 is stored as 0.
    entry.shown = static_cast<std::uint8_t>(Arg(a, 5).AsInt() & 0xFF);
    out->AddViewFieldEntry(entry);
    return {};
  }
};

// The static object gives each host class one instance that outlives the registering call.
template <class T>
void RegisterHost() {
  static T host;
  host.Register();
}

}  // namespace

void RegisterScriptHostFunctions() {
  static std::once_flag once;
  // Later calls do nothing, and a call made during the first one waits until it has finished.
  std::call_once(once, [] {
    RegisterHost<CAddCellHost>();
    // The option constants, defined when AddCell and AddDataCell register.
    CParser::RegisterScriptConstant("_MONOCOLOR", CPValue(1));
    // The numbers written out in this group are distinct single bits, with 0 for _SHOWN, so a
    // script can add them: _ERROR + _FIXEDWIDTH is 18.
    CParser::RegisterScriptConstant("_MONOFIELD", CPValue(4));
    CParser::RegisterScriptConstant("_ERROR", CPValue(16));
    CParser::RegisterScriptConstant("_WARNING", CPValue(8));
    CParser::RegisterScriptConstant("_FIXEDWIDTH", CPValue(2));
    CParser::RegisterScriptConstant("_LOWERCOLOR", CPValue(256));
    CParser::RegisterScriptConstant("_SHOWN", CPValue(0));
    CParser::RegisterScriptConstant("_EXPANDED", CPValue(ScriptCellOption::kExpanded));
    CParser::RegisterScriptConstant("_HIDDEN", CPValue(ScriptCellOption::kHidden));
    CParser::RegisterScriptConstant("_COLLAPSED", CPValue(ScriptCellOption::kCollapsed));
    CParser::RegisterScriptConstant("_BLOCKNAME", CPValue(64));
    RegisterHost<CAddDataCellHost>();
    // These three reuse the numbers 1, 2 and 4 of the cell options above, so the number alone does
    // not tell which set is meant.
    CParser::RegisterScriptConstant("_BLOCKID", CPValue(1));
    CParser::RegisterScriptConstant("_BYTES", CPValue(2));
    CParser::RegisterScriptConstant("_DWORDS", CPValue(4));
    RegisterHost<CAddSeparatorHost>();
    RegisterHost<CAddEventHost>();
    RegisterHost<CBeginCellBlockHost>();
    RegisterHost<CEndCellBlockHost>();
    RegisterHost<CCompleteHost>();
    RegisterHost<CPendingHost>();
    RegisterHost<CRejectHost>();
    RegisterHost<CAbortHost>();
    RegisterHost<CRgbHost>();
    RegisterHost<CIsCellBlockExpandedHost>();
    RegisterHost<CAddViewFieldEntryHost>();
  });
}
