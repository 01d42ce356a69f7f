// A method list: several search methods of one class, matching when any of
// them matches; and the two action-list things that carry such lists. Each
// instance is a runtime class of its own ("CMethodListCMM_BYTE", ...). One
// walk at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/core/ArchiveObjects.h"
#include "search/CMaskedTests.h"
#include "search/CSearchMethod.h"
#include "search/CSearchableThing.h"
#include "search/SerialTemplates_p.h"

template <class T>
class CMethodList : public CSearchMethod {
  SEARCH_DECLARE_TEMPLATE_SERIAL()

 public:
  using Element = T;
  CMethodList() : CSearchMethod(SearchFlags::kMethodList) {}
  explicit CMethodList(std::uint32_t flags) : CSearchMethod(flags) {}
  ~CMethodList() override { RemoveAll(); }

  void Serialize(platform::Archive& ar) override {
    CSearchMethod::Serialize(ar);
    if (ar.IsStoring()) {
      archiveio::WriteListCount(ar, static_cast<std::uint32_t>(Items.size()));
      for (const auto& item : Items) ar.WriteObject(item.get());
      return;
    }
    ++edits_;
    archiveio::ReadOwnedList(ar, archiveio::ReadListCount(ar, archiveio::kMaxStoredItems), Items);
  }

  void CopyFrom(const CSearchMethod& source) override {
    Flags = source.Flags;
    RemoveAll();
    ++edits_;
    auto* other = dynamic_cast<const CMethodList<T>*>(&source);
    if (other == nullptr) return;
    for (const auto& item : other->Items) {
      auto copy = std::make_unique<T>();
      copy->CopyFrom(*item);
      Items.push_back(std::move(copy));
    }
    if (!other->Items.empty()) Flags |= other->Items.front()->GetFlags();
  }

  int MatchData(const std::uint8_t* data, std::uint32_t length) override { return MatchElements(data, length); }
  // MatchData's test of the bytes (the search's plan asks a PID list
  // through MatchPayloadByteTests, which tests them the same way).
  int MatchElements(const std::uint8_t* data, std::uint32_t length) {
    if constexpr (kByteTests) return MatchBytes(CurrentByteTable(), data, length);
    for (const auto& item : Items)
      if (item->MatchData(data, length)) return 1;
    return 0;
  }
  // For a list of byte tests, the packet thing's answer when its flag word
  // (GetFlags, with the first element's flag word as it was when the list
  // last changed: see ElementsChanged) asks for the test of the payload
  // bytes: MatchData on them. -1 when the flag word asks for anything else.
  int MatchPayloadByteTests(const std::uint8_t* data, std::uint32_t length) {
    static_assert(kByteTests);
    const ByteTable& table = CurrentByteTable();
    const std::uint32_t flags = Items.empty() ? Flags : Flags | table.firstFlags;
    if ((flags & (SearchFlags::kMatchesAlways | SearchFlags::kRecordTest)) != 0 ||
        (flags & (SearchFlags::kMethodList | SearchFlags::kArrayTest | SearchFlags::kFixedOffset)) == 0)
      return -1;
    return MatchBytes(table, data, length);
  }
  int MatchRecord(const SearchRecord& record, const PacketDataField* packetView) override {
    for (const auto& item : Items)
      if (item->MatchRecord(record, packetView)) return 1;
    return 0;
  }
  int MatchTransaction(ItemHandle handle, SearchTrace* pool) override {
    for (const auto& item : Items)
      if (item->MatchTransaction(handle, pool)) return 1;
    return 0;
  }
  int NeedsPacketView() const override {
    for (const auto& item : Items)
      if (item->NeedsPacketView()) return 1;
    return 0;
  }
  std::uint32_t GetFlags() const override {
    return Items.empty() ? Flags : Flags | Items.front()->GetFlags();
  }
  int ForEach(void* argument, ForEachCallback callback) override {
    int result = 0;
    for (const auto& item : Items) result |= item->ForEach(argument, callback);
    return result;
  }
  int MayMatch(std::int32_t argument) override {
    for (const auto& item : Items)
      if (item->MayMatch(argument)) return 1;
    return 0;
  }
  int MayMatchItem(std::int32_t argument) override {
    for (const auto& item : Items)
      if (item->MayMatchItem(argument)) return 1;
    return 0;
  }

  // Removes and deletes every element.
  virtual void RemoveAll() {
    Items.clear();
    ++edits_;
  }
  // Appends an element (the list owns it).
  void Add(T* item) {
    Items.emplace_back(item);
    ++edits_;
  }
  // The elements were changed in place (their masks, values or positions):
  // what the list worked out from them is worked out again. Adding,
  // removing, copying and loading do this themselves; the search calls it
  // whenever it re-plans its criteria.
  void ElementsChanged() { ++edits_; }

  std::vector<std::unique_ptr<T>> Items;

 private:
  static constexpr bool kByteTests = std::is_same_v<T, CMM<std::uint8_t>>;
  // For a list of byte tests: which of the 256 byte values at the one
  // position all its elements test satisfy some element ((v & Mask) ==
  // Value), and the first element's flag word. Built from the elements when
  // first needed after a change.
  struct ByteTable {
    std::uint64_t edits = ~std::uint64_t{0};
    const void* items = nullptr;  // Items.data() and Items.size() when built
    std::size_t count = 0;
    std::uint32_t firstFlags = 0;
    bool onePosition = false;     // every element tests the same position (0 or more)
    std::uint32_t position = 0;
    std::array<bool, 256> hit{};
  };
  struct NoTable {};
  // The byte tests of the list with its current table: one look-up for a
  // list at one position (a PID list), else each element in turn.
  [[gnu::always_inline]] int MatchBytes(const ByteTable& table, const std::uint8_t* data, std::uint32_t length) {
    if (table.onePosition) return table.position < length && table.hit[data[table.position]] ? 1 : 0;
    for (const auto& item : Items)
      if (item->MatchData(data, length)) return 1;
    return 0;
  }
  const ByteTable& CurrentByteTable() {
    ByteTable& table = byteTable_;
    if (table.edits != edits_ || table.items != Items.data() || table.count != Items.size()) [[unlikely]]
      BuildByteTable();
    return table;
  }
  [[gnu::noinline]] void BuildByteTable() {
    if constexpr (kByteTests) {
      ByteTable& table = byteTable_;
      table.edits = edits_;
      table.items = Items.data();
      table.count = Items.size();
      table.hit.fill(false);
      table.onePosition = false;
      table.firstFlags = Items.empty() ? 0 : Items.front()->GetFlags();
      if (Items.empty() || Items.front()->Position < 0) return;
      const std::int32_t position = Items.front()->Position;
      for (const auto& item : Items)
        if (item->Position != position) return;
      for (const auto& item : Items)
        for (unsigned value = 0; value < 256; ++value)
          if ((static_cast<std::uint8_t>(value) & item->Mask) == item->Value) table.hit[value] = true;
      table.position = static_cast<std::uint32_t>(position);
      table.onePosition = true;
    }
  }

  std::uint64_t edits_ = 0;  // counts the changes to the list
  [[no_unique_address]] std::conditional_t<kByteTests, ByteTable, NoTable> byteTable_;
};

// A packet thing (kind 1, id 0, level mask 1) that also carries a typed list;
// it matches through its Method like any packet thing, and its own list only
// travels with it when stored and loaded.
template <class T>
class CSearchActionPacketMethodList : public CPacketSearchableThing {
  SEARCH_DECLARE_TEMPLATE_SERIAL()

 public:
  void Serialize(platform::Archive& ar) override {
    CSearchableThing::Serialize(ar);
    if (ar.IsStoring()) {
      archiveio::WriteListCount(ar, static_cast<std::uint32_t>(Items.size()));
      for (const auto& item : Items) ar.WriteObject(item.get());
      return;
    }
    Items.clear();
    archiveio::ReadOwnedList(ar, archiveio::ReadListCount(ar, archiveio::kMaxStoredItems), Items);
  }

  std::vector<std::unique_ptr<T>> Items;
};

// A transaction thing with no members of its own (behaves as CTraSearchableThing).
template <class T>
class CSearchActionTraMethodList : public CTraSearchableThing {
  SEARCH_DECLARE_TEMPLATE_SERIAL()
};

using CMethodListCMM_BYTE = CMethodList<CMMBYTE>;
using CMethodListCMM_WORD = CMethodList<CMMWORD>;
using CMethodListCMM_DWORD = CMethodList<CMMDWORD>;
using CMethodListCMMArray_BYTE = CMethodList<CMMArrayBYTE>;
using CMethodListCMMArray_WORD = CMethodList<CMMArrayWORD>;
using CMethodListCMMArray_DWORD = CMethodList<CMMArrayDWORD>;
using CSearchActionPacketMethodListCMM_BYTE = CSearchActionPacketMethodList<CMMBYTE>;
using CSearchActionPacketMethodListCMM_WORD = CSearchActionPacketMethodList<CMMWORD>;
using CSearchActionPacketMethodListCMM_DWORD = CSearchActionPacketMethodList<CMMDWORD>;
using CSearchActionPacketMethodListCMMArray_BYTE = CSearchActionPacketMethodList<CMMArrayBYTE>;
using CSearchActionPacketMethodListCMMArray_WORD = CSearchActionPacketMethodList<CMMArrayWORD>;
using CSearchActionPacketMethodListCMMArray_DWORD = CSearchActionPacketMethodList<CMMArrayDWORD>;
using CSearchActionTraMethodListCMM_BYTE = CSearchActionTraMethodList<CMMBYTE>;
using CSearchActionTraMethodListCMM_WORD = CSearchActionTraMethodList<CMMWORD>;
using CSearchActionTraMethodListCMM_DWORD = CSearchActionTraMethodList<CMMDWORD>;
using CSearchActionTraMethodListCMMArray_BYTE = CSearchActionTraMethodList<CMMArrayBYTE>;
using CSearchActionTraMethodListCMMArray_WORD = CSearchActionTraMethodList<CMMArrayWORD>;
using CSearchActionTraMethodListCMMArray_DWORD = CSearchActionTraMethodList<CMMArrayDWORD>;

#define SEARCH_DECLARE_LIST_RECORDS(E)                                                  \
  template <> const ::platform::SerialClass CMethodList<E>::kSerialClass;               \
  template <> const ::platform::SerialClass CSearchActionPacketMethodList<E>::kSerialClass; \
  template <> const ::platform::SerialClass CSearchActionTraMethodList<E>::kSerialClass;
SEARCH_DECLARE_LIST_RECORDS(CMMBYTE)
SEARCH_DECLARE_LIST_RECORDS(CMMWORD)
SEARCH_DECLARE_LIST_RECORDS(CMMDWORD)
SEARCH_DECLARE_LIST_RECORDS(CMMArrayBYTE)
SEARCH_DECLARE_LIST_RECORDS(CMMArrayWORD)
SEARCH_DECLARE_LIST_RECORDS(CMMArrayDWORD)
#undef SEARCH_DECLARE_LIST_RECORDS
