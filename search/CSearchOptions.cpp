/*
 * Holds the criteria and settings of a search and decides whether a packet record or a decoded
 * item satisfies them. Criteria are sorted by kind into a packet list and a transaction list, and
 * their answers are combined under the Intersection and Exclusion words. Packets are matched
 * through a plan of steps made from the packet list, which must be marked out of date when that
 * list changes. A match updates LastMatch, while FirstMatch, Continuing and WrapState carry the
 * position from one run to the next. Serialize stores the criteria with part of the settings and
 * also reads older schemas.
 */
#include "search/CSearchOptions.h"

#include <algorithm>
#include <span>

#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "platform/core/ArchiveObjects.h"
#include "search/CMaskedTests.h"

PLATFORM_IMPLEMENT_SERIAL(CSearchOptions, nullptr, 6)

namespace {

void DeleteAll(CSearchOptions::ThingList& list) { list.clear(); }

// Searching starts behind the given thing, or at the head for null, so passing each result back in
// walks through all things with one id. A starting thing that is not in the list gives null.
CSearchableThing* FindInList(const CSearchOptions::ThingList& list, std::int32_t id, const CSearchableThing* after) {
  auto it = list.begin();
  if (after != nullptr) {
    it = std::find_if(list.begin(), list.end(), [after](const auto& t) { return t.get() == after; });
    if (it == list.end()) return nullptr;
    ++it;
  }
  for (; it != list.end(); ++it)
    if ((*it)->Id == id) return it->get();
  return nullptr;
}

bool ListHasItems(const CSearchOptions::ThingList& list, std::uint32_t mask) {
  // A zero mask asks whether the list holds anything at all; otherwise one thing sharing a level
  // bit is enough.
  if (mask == 0) return !list.empty();
  for (const auto& thing : list)
    if (thing->ThingLevelMask & mask) return true;
  return false;
}

std::uint32_t ListFlags(const CSearchOptions::ThingList& list) {
  std::uint32_t flags = 0;
  for (const auto& thing : list) flags |= thing->ThingLevelMask;
  return flags;
}

int ClearAlwaysMatchFlag(void*, CSearchMethod* method) {
  method->Flags &= ~SearchFlags::kMatchesAlways;
  return 0;
}

}  // namespace

CSearchOptions::CSearchOptions() {
  // ResetState first copies Direction into SavedDirection, so it has to be set beforehand.
  Direction = 1;
  ResetState(0);
  // Set last, because ResetState ends by recalculating this word, which gives 0 for empty lists.
  NeedsPacketView = 1;
}

CSearchOptions::~CSearchOptions() = default;

// --- criteria lists -------------------------------------------------------

void CSearchOptions::AddSearchableThing(CSearchableThing* thing) {
  if (thing == nullptr) return;
  if (thing->Kind == kPacketThingKind)
    packetThings_.emplace_back(thing);
  else if (thing->Kind == kTraThingKind)
    traThings_.emplace_back(thing);
  else
    delete thing;  // neither kind: not added (the options own what they are given)
  // The new thing may need the packet view, and the current plan has no step for it.
  RecalcNeedsDecoding();
}

// Takes ownership like AddSearchableThing, but the thing takes no part in matching until
// CommitPending moves it, so nothing is recalculated here.
void CSearchOptions::AddPendingThing(CSearchableThing* thing) {
  if (thing == nullptr) return;
  if (thing->Kind == kPacketThingKind)
    pendingPacketThings_.emplace_back(thing);
  else if (thing->Kind == kTraThingKind)
    pendingTraThings_.emplace_back(thing);
  else
    delete thing;
}

// Kind selects the list, so the pointer must still be valid. Removal deletes the thing; one that
// is not found stays with the caller.
void CSearchOptions::RemoveSearchableThing(CSearchableThing* thing) {
  if (thing == nullptr) return;
  ThingList* list = thing->Kind == kPacketThingKind ? &packetThings_
                    : thing->Kind == kTraThingKind  ? &traThings_
                                                    : nullptr;
  if (list != nullptr) {
    auto it = std::find_if(list->begin(), list->end(), [thing](const auto& t) { return t.get() == thing; });
    if (it != list->end()) {
      // Erasing destroys the thing, so the pointer to it has to be dropped first.
      if (DecidingThing == thing) DecidingThing = nullptr;
      list->erase(it);
    }
  }
  RecalcNeedsDecoding();
}

CSearchableThing* CSearchOptions::FindPacketThing(std::int32_t id, const CSearchableThing* after) const {
  return FindInList(packetThings_, id, after);
}

CSearchableThing* CSearchOptions::FindTraThing(std::int32_t id, const CSearchableThing* after) const {
  return FindInList(traThings_, id, after);
}

bool CSearchOptions::HasPacketItems(std::uint32_t mask) const { return ListHasItems(packetThings_, mask); }
bool CSearchOptions::HasTraItems(std::uint32_t mask) const { return ListHasItems(traThings_, mask); }
std::uint32_t CSearchOptions::GetPacketItemFlags() const { return ListFlags(packetThings_); }
std::uint32_t CSearchOptions::GetTraItemFlags() const { return ListFlags(traThings_); }

void CSearchOptions::ClearAll() {
  // The things are about to be deleted, and this may point at one of them.
  DecidingThing = nullptr;
  DeleteAll(packetThings_);
  DeleteAll(traThings_);
  DeleteAll(pendingPacketThings_);
  DeleteAll(pendingTraThings_);
  RecalcNeedsDecoding();
}

// Pending things go behind the existing ones in the order they were added, which matters because
// Combine stops at the first thing that decides.
void CSearchOptions::CommitPending() {
  for (auto& thing : pendingPacketThings_) packetThings_.push_back(std::move(thing));
  for (auto& thing : pendingTraThings_) traThings_.push_back(std::move(thing));
  // Moving left null pointers in these lists, so they are emptied.
  pendingPacketThings_.clear();
  pendingTraThings_.clear();
  RecalcNeedsDecoding();
}

// Must follow each change to the packet list: the plan's steps hold plain pointers to the things
// and would otherwise outlive them. One thing that needs the packet view is enough to set the
// word.
void CSearchOptions::RecalcNeedsDecoding() {
  packetPlanValid_ = false;
  NeedsPacketView = 0;
  for (const auto& thing : packetThings_)
    if (thing->NeedsPacketView() != 0) {
      NeedsPacketView = 1;
      break;
    }
}

void CSearchOptions::Recalc() { RecalcNeedsDecoding(); }

void CSearchOptions::ClearAlwaysMatchFlags() {
  for (const auto& thing : packetThings_) {
    if (thing->Method == nullptr) continue;
    // The method's own word is cleared directly, since ForEach on a method list visits the
    // elements and not the list itself.
    thing->Method->Flags &= ~SearchFlags::kMatchesAlways;
    thing->Method->ForEach(nullptr, &ClearAlwaysMatchFlag);
  }
}

// --- settings -------------------------------------------------------------

void CSearchOptions::ResetState(int keepDirection) {
  // Saved before the reset below, so that UpdateLastMatch can still compare with the previous
  // direction.
  SavedDirection = Direction;
  if (!keepDirection) Direction = 1;
  Reserved1 = 1;
  Origin = 1;
  SearchInHidden = 0;
  FindAll = 0;
  Exclusion = 0;
  Intersection = 1;
  Reserved2 = -1;
  OptionWord9 = 0;
  OptionWord10 = 0;
  LevelMask = 1;
  Text1.clear();
  Text2.clear();
  DecidingThing = nullptr;
  LastMatch = {};
  Reserved3 = -1;
  Reserved4 = 0;
  Continuing = 0;
  WrapState = 0;
  FirstMatch = {};
  WrapEnabled = 1;
  RangeStart = {};
  RangeEnd = {};
  Scope = 0;
  // A reset also deletes the criteria, pending ones included, so criteria have to be added after
  // it.
  ClearAll();
}

void CSearchOptions::Reset(int keepDirection) { ResetState(keepDirection); }

void CSearchOptions::CopySettings(const CSearchOptions& source) {
  // The reset below would delete the very criteria that are to be copied.
  if (&source == this) return;
  Reset(0);
  SavedDirection = source.SavedDirection;
  Direction = source.Direction;
  Origin = source.Origin;
  SearchInHidden = source.SearchInHidden;
  FindAll = source.FindAll;
  Exclusion = source.Exclusion;
  Intersection = source.Intersection;
  Reserved2 = source.Reserved2;
  Reserved1 = source.Reserved1;
  OptionWord9 = source.OptionWord9;
  OptionWord10 = source.OptionWord10;
  LevelMask = source.LevelMask;
  Text1 = source.Text1;
  Text2 = source.Text2;
  WrapState = source.WrapState;
  Continuing = source.Continuing;
  WrapEnabled = source.WrapEnabled;
  LastMatch = source.LastMatch;
  Reserved3 = source.Reserved3;
  Reserved4 = source.Reserved4;
  RangeStart = source.RangeStart;
  RangeEnd = source.RangeEnd;
  Scope = source.Scope;
  FirstMatch = {};
  // Each options object owns its things, so they are cloned and given this object as owner. A
  // thing whose clone is null is left out, and pending things are not copied.
  for (const auto& thing : source.packetThings_) {
    CSearchableThing* copy = Clone(thing.get());
    if (copy == nullptr) continue;
    copy->SetOwner(this);
    packetThings_.emplace_back(copy);
  }
  for (const auto& thing : source.traThings_) {
    CSearchableThing* copy = Clone(thing.get());
    if (copy == nullptr) continue;
    copy->SetOwner(this);
    traThings_.emplace_back(copy);
  }
  RecalcNeedsDecoding();
}

void CSearchOptions::NormalizeOrigin() {
  // Origins 3 and 4 fall back to 1, the value a reset gives; other origins stay.
  if (Origin == 3 || Origin == 4) Origin = 1;
}

// Places both match positions on the anchor's current item, or on no item without an anchor.
// Origin 2 together with Continuing lets UpdateLastMatch keep FirstMatch, provided there is an
// item, wrapping is enabled and the direction has not changed.
int CSearchOptions::SetSingleThingSearch(SearchAnchor* anchor, int level) {
  Origin = 2;
  // Shifting a 32-bit value by 32 or more is undefined, so levels outside 0 to 31 give an empty
  // mask.
  LevelMask = (level >= 0 && level < 32) ? (1u << level) : 0;
  ItemHandle item = kNoItem;
  if (anchor != nullptr) {
    anchor->Update();
    item = anchor->CurrentItem();
  }
  LastMatch = {item, -1};
  Continuing = 1;
  FirstMatch = {item, -1};
  Scope = 0;
  return -1;
}

// --- matching -------------------------------------------------------------

namespace {
// These two overloads let Combine walk both the owned transaction things and the planned packet
// steps.
CSearchableThing* ThingOf(const std::unique_ptr<CSearchableThing>& thing) { return thing.get(); }
CSearchableThing* ThingOf(const PacketMatchStep& step) { return step.thing; }
}  // namespace

// Stops at the first answer that differs from Intersection, so 1 there means all must match and 0
// means one is enough; Exclusion then inverts the result. With Intersection 1 and Exclusion 0,
// answers 1 and 0 make the second thing decide with verdict 0; with Exclusion 1 the verdict is 1.
// If no thing decides, or the list is empty, the verdict is Exclusion xor Intersection and
// DecidingThing is left alone.
template <class List, class Ask>
std::uint32_t CSearchOptions::Combine(const List& things, Ask ask) {
  const std::uint32_t exclusion = static_cast<std::uint32_t>(Exclusion);
  const std::uint32_t intersection = static_cast<std::uint32_t>(Intersection);
  for (const auto& item : things) {
    const std::uint32_t answer = static_cast<std::uint32_t>(ask(item));
    // Answers are compared and inverted as whole words, so a thing must answer exactly 0 or 1; a 2
    // would differ from either setting.
    if (answer != intersection) {
      DecidingThing = ThingOf(item);
      return exclusion ^ answer;
    }
  }
  return exclusion ^ intersection;
}

std::uint32_t CSearchOptions::MatchPacketRecord(std::int32_t* outIndex, const SearchRecord& record,
                                                const PacketDataField* packetView) {
  // Cleared so that NotePacketMatch does not use the thing that decided an earlier packet.
  DecidingThing = nullptr;
  const std::vector<PacketMatchStep>& plan = PacketPlan();
  // Most packets are decided by the first criterion, most often a PID
  // list: its answer is taken here, and when it decides, the rest of the
  // walk is not set up.
  std::size_t next = 0;
  if (!plan.empty() && plan.front().byteList) {
    const int answer = MatchByteListStep(plan.front(), record);
    // A negative answer is no verdict: next stays 0, and the first step is asked again in the full
    // walk.
    if (answer >= 0) {
      if (static_cast<std::uint32_t>(answer) != static_cast<std::uint32_t>(Intersection)) {
        DecidingThing = plan.front().thing;
        const std::uint32_t verdict = static_cast<std::uint32_t>(Exclusion) ^ static_cast<std::uint32_t>(answer);
        if (verdict != 0) NotePacketMatch(outIndex, record);
        return verdict;
      }
      // The first step agreed with Intersection and so decided nothing; the walk goes on from the
      // second.
      next = 1;
    }
  }
  return MatchPacketSteps(outIndex, record, packetView, next);
}

std::uint32_t CSearchOptions::MatchPacketSteps(std::int32_t* outIndex, const SearchRecord& record,
                                               const PacketDataField* packetView, std::size_t first) {
  // The data field is asked of the trace only when a test reads it: a PID
  // test that rejects the packet first leaves it unread.
  PacketDataField pending;
  // A view passed in by the caller is used as it is. Otherwise the view is a local that refers to
  // the record, so no step may keep the pointer beyond this call.
  if (NeedsPacketView && packetView == nullptr && record.trace != nullptr) {
    pending.pendingRecord = &record;
    packetView = &pending;
  }
  // The packet things (from the first not yet asked) through their steps.
  const std::uint32_t verdict = Combine(std::span<const PacketMatchStep>(packetPlan_).subspan(first),
                                        [&](const PacketMatchStep& step) { return MatchPacketStep(step, record, packetView); });
  if (verdict != 0) NotePacketMatch(outIndex, record);
  return verdict;
}

void CSearchOptions::NotePacketMatch(std::int32_t* outIndex, const SearchRecord& record) {
  // A deciding thing with a position of its own overrides the packet's: LastMatch takes that
  // position and the caller's index is rewritten, to -1 if there is no item.
  if (DecidingThing != nullptr && DecidingThing->HasOwnMatchPosition()) {
    ItemHandle position = kNoItem;
    DecidingThing->GetMatchPosition(&position);
    LastMatch = {position, -1};
    if (outIndex != nullptr) *outIndex = position == kNoItem ? -1 : static_cast<std::int32_t>(ItemIndex(position));
  } else {
    // The caller's index wins over the one in the record's handle; the handle then supplies just
    // the level, with 0 standing in when the record has none.
    const std::uint32_t index = static_cast<std::uint32_t>(outIndex != nullptr ? *outIndex : ItemIndex(record.handle));
    const ItemHandle levelFrom = record.handle == kNoItem ? 0 : record.handle;
    LastMatch = {CombineLevelIndex(levelFrom, index), -1};
  }
}

// Makes one step per packet thing in list order, so that the plan and the list give the same
// deciding thing.
void CSearchOptions::PlanPacketThings() {
  packetPlan_.clear();
  packetPlan_.reserve(packetThings_.size());
  for (const auto& thing : packetThings_) packetPlan_.push_back(PlanPacketMatch(thing.get()));
  packetPlanValid_ = true;
}

std::uint32_t CSearchOptions::Match(std::int32_t* outIndex, const SearchRecord& record,
                                    const PacketDataField* packetView) {
  return MatchPacketRecord(outIndex, record, packetView);
}

std::uint32_t CSearchOptions::MatchTransaction(SearchTrace* pool, ItemHandle handle) {
  const std::uint32_t levelBit = 1u << ItemLevel(handle);
  const std::uint32_t verdict = Combine(traThings_, [&](const std::unique_ptr<CSearchableThing>& thing) {
    // A thing that does not cover the item's level answers 0 unasked. With Intersection 1 that
    // settles the item; with Intersection 0 the next thing is asked.
    return (thing->ThingLevelMask & levelBit) ? thing->Match(pool, handle) : 0;
  });
  if (verdict != 0) LastMatch = {handle, -1};
  return verdict;
}

void CSearchOptions::OnMatchFound(ItemHandle handle, std::int32_t secondWord, SearchTrace* document,
                                  SearchViewSettings* viewSettings) {
  // The packet list is searched first, and the transaction list only if it has no thing with this
  // id.
  CSearchableThing* patternThing = FindPacketThing(0x1000000);
  if (patternThing == nullptr) patternThing = FindTraThing(0x1000000);
  if (patternThing != nullptr && patternThing->Method != nullptr &&
      (document == nullptr || document->GetLegacyLevelWord() == 0)) {
    // The width bits name the element size of the pattern, but other methods may carry the same
    // bits, so the cast has to confirm the class before its span is read.
    const std::uint32_t width = patternThing->Method->GetFlags() & SearchFlags::kWidthMask;
    int matchStart = -1, matchEnd = -1;
    bool haveSpan = false;
    if (width == 1) {
      if (auto* m = dynamic_cast<CMMDataPatternBYTE*>(patternThing->Method)) {
        matchStart = m->MatchStart, matchEnd = m->MatchEnd, haveSpan = true;
      }
    } else if (width == 2) {
      if (auto* m = dynamic_cast<CMMDataPatternWORD*>(patternThing->Method)) {
        matchStart = m->MatchStart, matchEnd = m->MatchEnd, haveSpan = true;
      }
    } else if (width == 4) {
      if (auto* m = dynamic_cast<CMMDataPatternDWORD*>(patternThing->Method)) {
        matchStart = m->MatchStart, matchEnd = m->MatchEnd, haveSpan = true;
      }
    }
    if (haveSpan && viewSettings != nullptr) {
      viewSettings->SetLastMatch(handle, matchStart, matchEnd);
      viewSettings->SetMatchFlag(handle, 1);
    }
  }
  // Only the first hit is noted; later ones find the pair filled and leave it.
  if (FirstMatch.handle == kNoItem && FirstMatch.second == -1) FirstMatch = {handle, secondWord};
}

std::uint32_t CSearchOptions::IsSearchDefined(std::int32_t argument) {
  // Exclusion turns a failed match into a hit, so a thing that cannot match rules nothing out.
  if (Exclusion) return 1;
  const std::uint32_t intersection = static_cast<std::uint32_t>(Intersection);
  // Transaction things are consulted only when there are no packet things.
  const ThingList* list = !packetThings_.empty() ? &packetThings_ : !traThings_.empty() ? &traThings_ : nullptr;
  if (list == nullptr) return intersection;
  for (const auto& thing : *list) {
    const std::uint32_t answer = static_cast<std::uint32_t>(thing->MayMatch(argument));
    // Same early stop as in Combine: with Intersection 1, one thing that cannot match gives 0.
    if (answer != intersection) return answer;
  }
  return intersection;
}

void CSearchOptions::UpdateLastMatch(ItemHandle start, std::int32_t startSecond, ItemHandle runStart,
                                     std::int32_t runStartSecond) {
  // The run goes on from its old first match only if wrapping is enabled, that match exists, the
  // search is marked as continuing, and the direction is unchanged. Unless Origin is 2, it must
  // also start exactly at the last match. Turning from forward to backward, for example, begins a
  // new run at runStart.
  const bool keep = WrapEnabled && FirstMatch.handle != kNoItem && Continuing && SavedDirection == Direction &&
                    (Origin == 2 || SearchHandlePair{start, startSecond} == LastMatch);
  if (!keep) {
    FirstMatch = {runStart, runStartSecond};
    if (WrapState == 1) WrapState = 0;
  }
  // Updated after the comparison above, ready for the next call. Continuing is used up here and
  // must be set again before another run can keep its first match.
  SavedDirection = Direction;
  Continuing = 0;
}

int CSearchOptions::AskResumeAtOtherEnd() const {
  // A forward search runs out at the end and offers the beginning; a backward one does the
  // reverse.
  const bool forward = Direction != 0;
  const std::string text =
      platform::StrFormat("The search has reached the %s of the file.  Do you want to resume from the %s of the file?",
                          forward ? "end" : "beginning", forward ? "beginning" : "end");
  return platform::MessageBox(text, platform::MB_YESNO | platform::MB_ICONQUESTION);
}

// --- stored form ----------------------------------------------------------

void CSearchOptions::Serialize(platform::Archive& ar) {
  if (ar.IsStoring()) {
    // The order here must stay in step with the loading half below. LevelMask, the two texts and
    // the pending things are not stored.
    ar << Reserved1 << Direction << Origin << SearchInHidden << FindAll << Exclusion << Intersection << Reserved2
       << OptionWord9 << OptionWord10;
    ar << static_cast<std::uint32_t>(packetThings_.size());
    for (const auto& thing : packetThings_) ar.WriteObject(thing.get());
    ar << static_cast<std::uint32_t>(traThings_.size());
    for (const auto& thing : traThings_) ar.WriteObject(thing.get());
    ar << RangeStart.handle << RangeStart.second << RangeEnd.handle << RangeEnd.second;
    ar << Scope;
    return;
  }

  packetPlanValid_ = false;  // the lists change below, even when the stream turns out damaged
  const unsigned schema = ar.GetObjectSchema();
  ar >> Reserved1 >> Direction >> Origin >> SearchInHidden >> FindAll >> Exclusion >> Intersection >> Reserved2;
  // Older streams lack these words, and reading them regardless would consume the list count that
  // follows. A word that is not read keeps its present value.
  if (schema >= 2) ar >> OptionWord9;
  if (schema >= 3) ar >> OptionWord10;
  archiveio::ReadOwnedList(ar, archiveio::ReadBoundedCount(ar, archiveio::kMaxStoredItems), packetThings_);
  archiveio::ReadOwnedList(ar, archiveio::ReadBoundedCount(ar, archiveio::kMaxStoredItems), traThings_);
  if (schema == 4) {
    // (level, index) pairs
    std::int32_t level = 0, index = 0;
    ar >> level >> index;
    // The index is cut to its own bits before it is packed with the level, so that a larger stored
    // value cannot change the level. This form has no second word, hence -1.
    RangeStart = {MakeItemId(level, static_cast<std::uint32_t>(index) & kItemIndexMask), -1};
    ar >> level >> index;
    RangeEnd = {MakeItemId(level, static_cast<std::uint32_t>(index) & kItemIndexMask), -1};
  } else if (schema >= 5) {
    // Schemas below 4 hold no range, so both ends stay as they were.
    ar >> RangeStart.handle >> RangeStart.second >> RangeEnd.handle >> RangeEnd.second;
  }
  if (schema >= 6) ar >> Scope;
  // Runs after both lists are loaded, since NeedsPacketView depends on the things just read.
  RecalcNeedsDecoding();
}

// The base has a virtual destructor, so any serializable object can be deleted this way; null does
// nothing.
void FreeSearchObject(platform::Serializable* object) { delete object; }

CSearchOptions* ReadSearchOptionsObject(platform::Archive& ar) {
  InitSearchOptionsClass();
  // The release hands ownership to the caller, who has to delete the object, for instance through
  // FreeSearchObject.
  return archiveio::ReadOwnedAs<CSearchOptions>(ar, &CSearchOptions::kSerialClass).release();
}
