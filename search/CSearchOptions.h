// One set of search criteria with the state of the search that runs with it:
// searchable things on packet records and on decoded items, combined into one
// verdict per item (union or intersection, optionally inverted). Serves the
// Find, the hiding of the display options, report cells and Find All. Takes no
// lock: one options object serves one walk at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Archive.h"
#include "search/CSearchableThing.h"
#include "search/PacketMatchPlan.h"
#include "search/SearchTrace.h"

// An item handle with the second word the search keeps beside it.
struct SearchHandlePair {
  ItemHandle handle = kNoItem;
  std::int32_t second = -1;
  bool operator==(const SearchHandlePair&) const = default;
};

// The object a single-thing search continues from (a report cell's event).
class SearchAnchor {
 public:
  virtual ~SearchAnchor() = default;
  virtual void Update() = 0;
  virtual ItemHandle CurrentItem() const = 0;
};

class CSearchOptions : public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(CSearchOptions)

 public:  // one walk at a time
  using ThingList = std::vector<std::unique_ptr<CSearchableThing>>;

  CSearchOptions();
  ~CSearchOptions() override;
  CSearchOptions(const CSearchOptions&) = delete;
  CSearchOptions& operator=(const CSearchOptions&) = delete;

  void Serialize(platform::Archive& ar) override;
  virtual void CopySettings(const CSearchOptions& source);
  virtual void Reset(int keepDirection);
  virtual std::uint32_t MatchTransaction(SearchTrace* pool, ItemHandle handle);
  virtual std::uint32_t Match(std::int32_t* outIndex, const SearchRecord& record, const PacketDataField* packetView);
  virtual std::uint32_t MatchPacketRecord(std::int32_t* outIndex, const SearchRecord& record,
                                          const PacketDataField* packetView);
  virtual void Recalc();
  virtual void CommitPending();
  virtual void OnMatchFound(ItemHandle handle, std::int32_t secondWord, SearchTrace* document,
                            SearchViewSettings* viewSettings);
  virtual std::uint32_t IsSearchDefined(std::int32_t argument);
  virtual int SetSingleThingSearch(SearchAnchor* anchor, int level);

  // Criteria lists (the options own every thing they hold).
  void AddSearchableThing(CSearchableThing* thing);
  void RemoveSearchableThing(CSearchableThing* thing);
  // Stages a thing in the pending list of its kind (other kinds are deleted).
  void AddPendingThing(CSearchableThing* thing);
  CSearchableThing* FindPacketThing(std::int32_t id, const CSearchableThing* after = nullptr) const;
  CSearchableThing* FindTraThing(std::int32_t id, const CSearchableThing* after = nullptr) const;
  bool HasPacketItems(std::uint32_t mask) const;
  bool HasTraItems(std::uint32_t mask) const;
  std::uint32_t GetPacketItemFlags() const;
  std::uint32_t GetTraItemFlags() const;
  void ClearAll();
  void RecalcNeedsDecoding();
  void ClearAlwaysMatchFlags();

  // Settings and the state of a run.
  void ResetState(int keepDirection);
  void NormalizeOrigin();
  void UpdateLastMatch(ItemHandle start, std::int32_t startSecond, ItemHandle runStart, std::int32_t runStartSecond);
  // Asks whether to wrap to the other end; the message box's answer (Yes 6).
  int AskResumeAtOtherEnd() const;

  const ThingList& PacketThings() const { return packetThings_; }
  const ThingList& TraThings() const { return traThings_; }
  const ThingList& PendingPacketThings() const { return pendingPacketThings_; }
  const ThingList& PendingTraThings() const { return pendingTraThings_; }

  // The stored option words and the state of the search (defaults as built).
  std::int32_t Reserved1 = 1;
  std::int32_t Direction = 1;        // 1 forward, 0 backward
  std::int32_t Origin = 1;           // 1 top of screen, 2 last match, 3 start, 4 end of file
  std::int32_t SearchInHidden = 0;
  std::int32_t FindAll = 0;
  std::int32_t Exclusion = 0;        // 1: the verdict is inverted
  std::int32_t Intersection = 1;     // 1: all criteria must hold; 0: any suffices
  std::int32_t Reserved2 = -1;
  std::int32_t OptionWord9 = 0;
  std::int32_t OptionWord10 = 0;
  std::uint32_t LevelMask = 1;       // levels the search visits
  std::string Text1, Text2;          // level and event-group names the Find dialog remembers
  CSearchableThing* DecidingThing = nullptr;  // not owned
  SearchHandlePair LastMatch;
  std::int32_t Reserved3 = -1;
  std::int32_t Reserved4 = 0;
  std::int32_t Continuing = 0;
  std::int32_t WrapState = 0;        // 0 ask at the end, 1 wrapped once, 2 wrap without asking
  SearchHandlePair FirstMatch;
  std::int32_t WrapEnabled = 1;
  std::int32_t SavedDirection = 1;
  SearchHandlePair RangeStart, RangeEnd;
  std::int32_t NeedsPacketView = 1;
  std::int32_t Scope = 0;            // 0 current segment, 1 all segments

 protected:
  // The combination rule over answers asked in list order (the things, or
  // the packet things' steps).
  template <class List, class Ask>
  std::uint32_t Combine(const List& things, Ask ask);

 private:
  // The packet things' steps, chosen again after the list changed (the
  // list is private: every change of it ends in RecalcNeedsDecoding, or
  // clears the plan's flag itself).
  const std::vector<PacketMatchStep>& PacketPlan() {
    if (!packetPlanValid_) [[unlikely]]
      PlanPacketThings();
    return packetPlan_;
  }
  void PlanPacketThings();
  // The packet things' combined verdict from step `first` on (the steps
  // before it answered as the combination goes on).
  [[gnu::noinline]] std::uint32_t MatchPacketSteps(std::int32_t* outIndex, const SearchRecord& record,
                                                   const PacketDataField* packetView, std::size_t first);
  // Keeps a packet match as the last match (out of the per-packet path:
  // matches are rare).
  [[gnu::noinline]] void NotePacketMatch(std::int32_t* outIndex, const SearchRecord& record);

  ThingList packetThings_;
  ThingList traThings_;
  ThingList pendingPacketThings_;
  ThingList pendingTraThings_;
  std::vector<PacketMatchStep> packetPlan_;
  bool packetPlanValid_ = false;
};

// Makes sure every class of the search criteria is registered with the
// archive's class registry (call once at start-up; repeated calls are cheap).
void InitSearchOptionsClass();
// Frees a search object (options, thing or method) made by the search code.
void FreeSearchObject(platform::Serializable* object);

// Reads one object of class CSearchOptions (or derived) from an archive; the
// caller owns it (null for an absent object). Throws the archive's exception
// for a damaged stream.
CSearchOptions* ReadSearchOptionsObject(platform::Archive& ar);
