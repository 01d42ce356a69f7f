// A criterion of a search: a persistent object that says at which kind of item
// it looks (packet records or items of decoded levels), which criterion it is
// (an id the dialogs find it by), at which levels it applies, and which search
// method does the test. Owned by one options list; one walk at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/Archive.h"
#include "search/CSearchMethod.h"
#include "search/SearchTrace.h"

class CSearchOptions;

// Kinds of things: which list of the options holds them.
constexpr std::int32_t kPacketThingKind = 1;
constexpr std::int32_t kTraThingKind = 2;

// The application's packet-level mask (the base levels of the active level
// descriptor, {0} in the USB program); transaction-level criteria apply to
// its complement.
std::uint32_t PacketLevelMask();
inline std::uint32_t TransactionLevelMask() { return ~PacketLevelMask(); }

class CSearchableThing : public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(CSearchableThing)

 public:  // one walk at a time
  CSearchableThing() = default;
  CSearchableThing(std::int32_t id, std::int32_t kind) : Kind(kind), Id(id) {}
  ~CSearchableThing() override;
  CSearchableThing(const CSearchableThing&) = delete;
  CSearchableThing& operator=(const CSearchableThing&) = delete;

  void Serialize(platform::Archive& ar) override;
  virtual void CopyFrom(const CSearchableThing& source);
  virtual int HasOwnMatchPosition() const { return 0; }
  virtual void GetMatchPosition(ItemHandle* out) const { *out = kNoItem; }
  virtual void SetOwner(CSearchOptions* options) {}
  virtual int MayMatch(std::int32_t argument);

  // The verdict on a packet record (packet things) and on an item of a decoded
  // level (transaction things); a thing of the other kind answers 0.
  virtual int MatchPacket(const SearchRecord& record, const PacketDataField* packetView) { return 0; }
  virtual int NeedsPacketView() const { return 0; }
  virtual int Match(SearchTrace* pool, ItemHandle handle) { return 0; }

  // Replaces the method (the thing owns it).
  void SetMethod(CSearchMethod* method);

  std::int32_t Kind = 0;                       // 1 packet level, 2 transaction level
  std::int32_t Id = 0;                         // criterion id
  std::uint32_t ThingLevelMask = 0xFFFFFFFFu;  // levels at which the thing applies
  CSearchMethod* Method = nullptr;             // owned, may be null
};

// A criterion on packet records (level mask: the packet level).
class CPacketSearchableThing : public CSearchableThing {
  PLATFORM_DECLARE_SERIAL(CPacketSearchableThing)

 public:
  CPacketSearchableThing();
  CPacketSearchableThing(std::int32_t id, CSearchMethod* method);
  int MatchPacket(const SearchRecord& record, const PacketDataField* packetView) override;
  int NeedsPacketView() const override;
};

// The dispatch of a packet thing on its method's flag word.
int DispatchPacketMethod(CSearchMethod* method, const SearchRecord& record, const PacketDataField* packetView);

// A criterion on items of the decoded levels (every level but the packet level).
class CTraSearchableThing : public CSearchableThing {
  PLATFORM_DECLARE_SERIAL(CTraSearchableThing)

 public:
  CTraSearchableThing();
  CTraSearchableThing(std::int32_t id, CSearchMethod* method);
  int Match(SearchTrace* pool, ItemHandle handle) override;
};

// A new object of the thing's runtime class that copied it (with its own
// clone of the method); null for null.
CSearchableThing* Clone(const CSearchableThing* thing);
