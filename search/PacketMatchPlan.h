// The packet criteria of one options list, each with the function that gives
// its verdict chosen once for the list: a thing whose verdict is its method's
// dispatch calls the dispatch compiled for the method's exact class, with no
// virtual call per packet. The method is read from the thing at every call
// and its class compared with the one the function was chosen for; any other
// method (or none) takes the general dispatch, so a method replaced at any
// time still gets the answer its own class gives. One walk at a time.
#pragma once

#include <typeinfo>

#include "search/CMethodList.h"
#include "search/CSearchableThing.h"

// The dispatch of a method of one exact class (see DispatchPacketMethod).
using PacketMatchFunction = int (*)(CSearchMethod* method, const SearchRecord& record,
                                    const PacketDataField* packetView);

struct PacketMatchStep {
  CSearchableThing* thing = nullptr;
  // The exact class of the method `match` was chosen for (null: none).
  const std::type_info* methodClass = nullptr;
  PacketMatchFunction match = nullptr;
  // The thing's verdict is its method's dispatch (its class does not give a
  // verdict of its own); otherwise its MatchPacket is asked.
  bool dispatchesMethod = false;
  // The class is a PID list (CMethodListCMM_BYTE): its payload test is
  // answered here, with no call, while its flag word asks for that test.
  bool byteList = false;
  // The class is a byte pattern (CMMDataPatternBYTE): its test of the
  // packet's data field is called here, with no dispatch.
  bool bytePattern = false;
};

// The step of a packet thing, chosen for its class and its method's class.
PacketMatchStep PlanPacketMatch(CSearchableThing* thing);

// Whether the method is still of the exact class the step was chosen for.
inline bool IsOfPlannedClass(const PacketMatchStep& step, CSearchMethod* method) {
  if (method == nullptr || step.methodClass == nullptr) return false;
  const std::type_info& actual = typeid(*method);
  return &actual == step.methodClass || actual == *step.methodClass;
}

// A PID list's answer on the record's payload from its byte table; -1 when
// its flag word asks for another test.
inline int MatchByteListPayload(CSearchMethod* list, const SearchRecord& record) {
  return static_cast<CMethodListCMM_BYTE*>(list)->MatchPayloadByteTests(
      record.payload, record.payload != nullptr ? record.payloadLength : 0);
}

// A PID list step's answer (MatchPacketStep's); -1 when the thing's method
// or the list's flag word asks for the general dispatch.
inline int MatchByteListStep(const PacketMatchStep& step, const SearchRecord& record) {
  CSearchMethod* method = step.thing->Method;
  return IsOfPlannedClass(step, method) ? MatchByteListPayload(method, record) : -1;
}

// The thing's verdict through its step: the answer thing->MatchPacket gives.
inline int MatchPacketStep(const PacketMatchStep& step, const SearchRecord& record,
                           const PacketDataField* packetView) {
  if (!step.dispatchesMethod) return step.thing->MatchPacket(record, packetView);
  CSearchMethod* method = step.thing->Method;
  if (IsOfPlannedClass(step, method)) {
    if (step.byteList) {
      const int answer = MatchByteListPayload(method, record);
      if (answer >= 0) return answer;
    } else if (step.bytePattern) {
      // Its flag word is fixed: always the test of the data field.
      auto* pattern = static_cast<CMMDataPatternBYTE*>(method);
      const PacketDataField* field = ResolvePacketDataField(packetView);
      if (field == nullptr || field->data == nullptr || field->length < 0)
        return pattern->CMMDataPatternBYTE::MatchData(nullptr, 0);
      return pattern->CMMDataPatternBYTE::MatchData(field->data, static_cast<std::uint32_t>(field->length));
    }
    return step.match(method, record, packetView);
  }
  return DispatchPacketMethod(method, record, packetView);
}
