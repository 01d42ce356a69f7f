// The base of every search test: a persistent object whose flag word tells the
// searchable thing holding it how to call it (on the payload, the data field,
// the whole record or a decoded item). One search walk at a time.
#pragma once

#include <cstdint>

#include "platform/core/Archive.h"
#include "search/SearchTrace.h"

// Bits of the flag word of a search method.
namespace SearchFlags {
constexpr std::uint32_t kMethodList = 0x80000000;    // the method is a method list
constexpr std::uint32_t kRecordTest = 0x40000000;    // the packet thing calls MatchRecord
constexpr std::uint32_t kItemTest = 0x20000000;      // the transaction thing calls MatchTransaction
constexpr std::uint32_t kMatchesAlways = 0x8000000;  // every packet matches, no call
constexpr std::uint32_t kDataPattern = 0x4000000;    // pattern on the packet's data field
constexpr std::uint32_t kArrayTest = 0x2000000;      // array test on the payload bytes
constexpr std::uint32_t kFixedOffset = 0x1000000;    // fixed-offset test on the payload bytes
constexpr std::uint32_t kNoPackets = 0x10000;        // the packets-outside-items method
constexpr std::uint32_t kTypeCodeMask = 0xF0;        // type code of the USB methods
constexpr std::uint32_t kWidthMask = 0x7;            // element width of the template tests
}  // namespace SearchFlags

class CSearchMethod : public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(CSearchMethod)

 public:  // one walk at a time
  // Called by ForEach for this method (and, in a list, for every element).
  using ForEachCallback = int (*)(void* argument, CSearchMethod* method);

  CSearchMethod() = default;
  explicit CSearchMethod(std::uint32_t flags) : Flags(flags) {}
  ~CSearchMethod() override = default;

  void Serialize(platform::Archive& ar) override;
  virtual void CopyFrom(const CSearchMethod& source);
  virtual int MatchData(const std::uint8_t* data, std::uint32_t length);
  // Base: MatchData over the whole stored record, header included.
  virtual int MatchRecord(const SearchRecord& record, const PacketDataField* packetView);
  virtual int MatchTransaction(ItemHandle handle, SearchTrace* pool);
  virtual int NeedsPacketView() const { return 1; }
  virtual std::uint32_t GetFlags() const { return Flags; }
  virtual int ForEach(void* argument, ForEachCallback callback);
  virtual int MayMatch(std::int32_t argument) { return 1; }
  virtual int MayMatchItem(std::int32_t argument) { return 1; }

  std::uint32_t Flags = 0;  // the stored flag word
};

// A new object of the method's runtime class that copied it; null for null.
CSearchMethod* Clone(const CSearchMethod* method);
