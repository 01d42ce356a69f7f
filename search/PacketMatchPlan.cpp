#include "search/PacketMatchPlan.h"

#include "search/CMaskedTests.h"
#include "search/CMethodList.h"
#include "search/CNoPacketsSearchableThing.h"
#include "search/CUsbSearchMethods.h"
#include "search/CUsbSearchableThings.h"

namespace {

// How the dispatch calls the method: through its virtual functions (any
// class), or straight to the members of one exact class M.
struct AnyMethodCalls {
  static std::uint32_t Flags(CSearchMethod* m) { return m->GetFlags(); }
  static int Record(CSearchMethod* m, const SearchRecord& r, const PacketDataField* v) { return m->MatchRecord(r, v); }
  static int Data(CSearchMethod* m, const std::uint8_t* d, std::uint32_t n) { return m->MatchData(d, n); }
};

template <class M>
struct ExactMethodCalls {
  static std::uint32_t Flags(CSearchMethod* m) { return static_cast<M*>(m)->M::GetFlags(); }
  static int Record(CSearchMethod* m, const SearchRecord& r, const PacketDataField* v) {
    return static_cast<M*>(m)->M::MatchRecord(r, v);
  }
  static int Data(CSearchMethod* m, const std::uint8_t* d, std::uint32_t n) {
    return static_cast<M*>(m)->M::MatchData(d, n);
  }
};

// The dispatch of a packet thing on its method's flag word.
template <class Calls>
int DispatchWith(CSearchMethod* method, const SearchRecord& record, const PacketDataField* packetView) {
  if (method == nullptr) return 0;  // a packet thing without a method is not valid
  const std::uint32_t flags = Calls::Flags(method);
  if (flags & SearchFlags::kMatchesAlways) return 1;
  if (flags & SearchFlags::kRecordTest) return Calls::Record(method, record, ResolvePacketDataField(packetView));
  if (flags & (SearchFlags::kMethodList | SearchFlags::kArrayTest | SearchFlags::kFixedOffset)) {
    if (record.payload == nullptr) return Calls::Data(method, nullptr, 0);
    return Calls::Data(method, record.payload, record.payloadLength);
  }
  if (flags & SearchFlags::kDataPattern) {
    packetView = ResolvePacketDataField(packetView);
    if (packetView == nullptr || packetView->data == nullptr || packetView->length < 0)
      return Calls::Data(method, nullptr, 0);
    return Calls::Data(method, packetView->data, static_cast<std::uint32_t>(packetView->length));
  }
  return 0;
}

struct MethodClassEntry {
  const std::type_info* type;
  PacketMatchFunction match;
};

template <class M>
constexpr MethodClassEntry EntryOf() {
  return {&typeid(M), &DispatchWith<ExactMethodCalls<M>>};
}

// The method classes of the packet criteria the dialogs, the hiding pages
// and stored criteria make.
const MethodClassEntry kMethodClasses[] = {
    EntryOf<CMethodListCMM_BYTE>(),       EntryOf<CMethodListCMM_WORD>(),
    EntryOf<CMethodListCMM_DWORD>(),      EntryOf<CMethodListCMMArray_BYTE>(),
    EntryOf<CMethodListCMMArray_WORD>(),  EntryOf<CMethodListCMMArray_DWORD>(),
    EntryOf<CMMBYTE>(),                   EntryOf<CMMWORD>(),
    EntryOf<CMMDWORD>(),                  EntryOf<CMMArrayBYTE>(),
    EntryOf<CMMArrayWORD>(),              EntryOf<CMMArrayDWORD>(),
    EntryOf<CMMDataPatternBYTE>(),        EntryOf<CMMDataPatternWORD>(),
    EntryOf<CMMDataPatternDWORD>(),       EntryOf<CUsbDatalenSearchMethod>(),
    EntryOf<CUsbErrorSearchMethod>(),     EntryOf<CUsbBusCondSearchMethod>(),
    EntryOf<CUsbChannelSearchMethod>(),   EntryOf<CUsbOTGHostSearchMethod>(),
    EntryOf<CMethodListCOTGHostIdAddrEndpSearchMethod>(),
    EntryOf<CMethodListCUsbDatalenSearchMethod>(),
};

// Whether a thing of this exact class answers with its method's dispatch
// (CPacketSearchableThing::MatchPacket); a class not named here is asked
// through its own MatchPacket.
bool DispatchesMethod(const CSearchableThing& thing) {
  const std::type_info& type = typeid(thing);
  return type == typeid(CPacketSearchableThing) || type == typeid(CErrorSearchableThing) ||
         type == typeid(CBusCondSearchableThing) || type == typeid(CChannelSearchableThing) ||
         type == typeid(CUsbOTGHostSearchableThing) || type == typeid(CUsbOTGHostIdAddrEndpSearchableThing) ||
         type == typeid(CNoPacketsSearchableThing);
}

}  // namespace

int DispatchPacketMethod(CSearchMethod* method, const SearchRecord& record, const PacketDataField* packetView) {
  return DispatchWith<AnyMethodCalls>(method, record, packetView);
}

PacketMatchStep PlanPacketMatch(CSearchableThing* thing) {
  PacketMatchStep step;
  step.thing = thing;
  if (thing == nullptr || !DispatchesMethod(*thing)) return step;
  step.dispatchesMethod = true;
  if (thing->Method == nullptr) return step;
  // A PID list works out its byte table again from its elements as they
  // are now.
  if (auto* list = dynamic_cast<CMethodListCMM_BYTE*>(thing->Method)) list->ElementsChanged();
  const std::type_info& type = typeid(*thing->Method);
  for (const MethodClassEntry& entry : kMethodClasses)
    if (*entry.type == type) {
      step.methodClass = entry.type;
      step.match = entry.match;
      step.byteList = *entry.type == typeid(CMethodListCMM_BYTE);
      step.bytePattern = *entry.type == typeid(CMMDataPatternBYTE);
      break;
    }
  return step;
}
