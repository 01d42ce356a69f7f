/*
 * Keeps the markers set on trace items in a list that is searched from the front, and reads and
 * writes it as one file section. A marker is held by a leaf packet and a level: StoredItemOf turns
 * an item of a higher level into its first leaf, and GetMarkerInfo goes back up to the ancestor.
 * In the file the level is a key into the trace's own name table, so EnsureKeyOfLevel supplies the
 * key when a marker is added, and LevelOfKey finds the level again by name after loading. Added
 * markers go through PlaceSorted, while Read keeps the file's order.
 */
#include "documents/CMarkerList.h"

#include <algorithm>
#include <cctype>

#include "documents/CAnalyzerDoc.h"
#include "documents/SectionStream.h"
#include "platform/core/File.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraPool.h"

namespace {
// A record holds its text in at most 499 bytes.
constexpr std::uint32_t kMaxRecordText = 499;
}  // namespace

void CMarkerList::Attach(CAnalyzerDoc* document) {
  document_ = document;
  // LevelOfKey searches this table, so it has to match the active level descriptor before Read
  // turns stored keys into levels.
  currentTable_.BuildFromDescriptor(GetActiveLevelDescriptor());
}

LevelItemId CMarkerList::StoredItemOf(LevelItemId item) const {
  if (item == kNoItem || document_ == nullptr) return item;
  CTraPool* store = document_->GetTraPool();
  // Several items can share a first leaf, which is why lookups compare the marker's level as well
  // as the packet.
  if (store != nullptr && !store->IsLeafLevel(ItemLevel(item))) return GetFirstLeafOfItem(*store, item);
  return item;
}

const CMarker* CMarkerList::FindMarkerOf(LevelItemId item) const {
  if (item == kNoItem) return nullptr;
  const LevelItemId stored = StoredItemOf(item);
  const int level = ItemLevel(item);
  for (const auto& m : markers_)
    if (m->item == stored && m->level == level) return m.get();
  return nullptr;
}

bool CMarkerList::HasMarker(LevelItemId item) const { return FindMarkerOf(item) != nullptr; }

const std::string& CMarkerList::GetMarkerText(LevelItemId item) const {
  // Static, so that the returned reference outlives the call. A reference to a marker's own text
  // is good only while that marker exists.
  static const std::string empty;
  const CMarker* marker = FindMarkerOf(item);
  return marker != nullptr ? marker->text : empty;
}

LevelItemId CMarkerList::GetMarkerInfo(std::size_t index) const {
  if (index >= markers_.size()) return kNoItem;
  const CMarker& m = *markers_[index];
  // A marker whose level names no level of this program has no item.
  if (m.item == kNoItem || m.level < 0) return kNoItem;
  CTraPool* store = document_ != nullptr ? document_->GetTraPool() : nullptr;
  if (store == nullptr) return m.item;
  // The marked item is the stored packet's ancestor on the marker's level;
  // while that level is not built, complete and shown there is none (the
  // packet is not the marked item).
  if (!store->IsLeafLevel(m.level)) return store->GetAncestorAtLevel(m.item, m.level, true);
  return store->IsUsable(m.level) ? m.item : kNoItem;
}

// With the prefix "Marker" and the texts "Marker", "Marker 7" and "Marker 7b", the numbers are 0
// and 7, the last text is skipped, and the result is "Marker8", without a space.
std::string CMarkerList::NextAutoName(const std::string& prefix) const {
  if (prefix.empty()) return {};
  // The highest number among the texts that are the prefix followed by
  // (white space and) decimal digits only; the prefix alone counts as 0.
  std::uint32_t highest = 0;
  for (const auto& m : markers_) {
    if (m->text.compare(0, prefix.size(), prefix) != 0) continue;
    std::size_t i = prefix.size();
    while (i < m->text.size() && std::isspace(static_cast<unsigned char>(m->text[i]))) ++i;
    const std::string rest = m->text.substr(i);
    if (rest.find_first_not_of("0123456789") != std::string::npos) continue;
    // An unsigned 32-bit number: a longer one stops at the largest.
    std::uint64_t number = 0;
    for (char c : rest) number = std::min<std::uint64_t>(number * 10 + static_cast<std::uint64_t>(c - '0'), 0xFFFFFFFFu);
    highest = std::max(highest, static_cast<std::uint32_t>(number));
  }
  return prefix + std::to_string(static_cast<std::uint32_t>(highest + 1));
}

std::int32_t CMarkerList::EnsureKeyOfLevel(int level) {
  // The level is used as an index without a check, so it must be one of the active descriptor's
  // levels.
  std::string name = GetActiveLevelDescriptor().shortNames[level];
  return traceTable_.FindOrAdd(name, true, level);
}

// The name links the two tables, because a trace may number its levels differently from the
// running program. An unknown key gives -1.
int CMarkerList::LevelOfKey(std::int32_t key) const {
  for (const IdNamePair& p : traceTable_.Pairs())
    if (p.id == key && !p.name.empty()) return currentTable_.Find(p.name);
  return -1;
}

void CMarkerList::SetMarker(LevelItemId item, const std::string& text, std::int32_t number) {
  if (item == kNoItem) return;
  auto marker = std::make_unique<CMarker>();
  marker->item = StoredItemOf(item);
  marker->level = ItemLevel(item);
  marker->levelKey = EnsureKeyOfLevel(marker->level);
  marker->text = text;
  // The wildcard -1 is not kept as a number: setting a marker with -1 on an item whose only marker
  // has number 3 leaves that marker with number 0.
  marker->number = number == -1 ? 0 : number;
  marker->channel = document_ ? document_->GetItemChannel(marker->item) : -1;
  // A number of -1 matches the item's marker whatever its number; the
  // marker found takes the new text and number.
  for (auto& m : markers_)
    if (m->item == marker->item && m->level == marker->level && (number == -1 || m->number == number)) {
      m->text = marker->text;
      m->number = marker->number;
      m->channel = marker->channel;
      return;
    }
  PlaceSorted(std::move(marker));
}

void CMarkerList::PlaceSorted(std::unique_ptr<CMarker> marker) {
  // Trace order: by stored item, then higher levels first, then by number.
  auto order = [](const CMarker& a, const CMarker& b) {
    if (ItemIndex(a.item) != ItemIndex(b.item)) return ItemIndex(a.item) < ItemIndex(b.item);
    if (a.level != b.level) return a.level > b.level;
    return a.number < b.number;
  };
  // A marker that compares equal goes behind those already there. For one packet and level with
  // numbers 0 and 2, a new number 1 lands between them.
  auto pos = std::upper_bound(markers_.begin(), markers_.end(), marker,
                              [&](const auto& a, const auto& b) { return order(*a, *b); });
  markers_.insert(pos, std::move(marker));
}

// Takes the stored packet and not the marked item, and compares the number exactly, so -1 is no
// wildcard here. Neither item, level nor number changes, so the marker can keep its place.
bool CMarkerList::EditMarker(LevelItemId stored, std::int32_t level, const std::string& text, std::int32_t number) {
  for (auto& m : markers_) {
    if (m->item != stored || m->level != level || m->number != number) continue;
    m->text = text;
    m->channel = document_ ? document_->GetItemChannel(stored) : -1;
    m->levelKey = EnsureKeyOfLevel(level);
    return true;
  }
  return false;
}

int CMarkerList::FindMarkerIndex(LevelItemId item, std::int32_t number) const {
  if (item == kNoItem) return -1;
  const LevelItemId stored = StoredItemOf(item);
  const int level = ItemLevel(item);
  for (std::size_t i = 0; i < markers_.size(); ++i) {
    const CMarker& m = *markers_[i];
    if (m.item == stored && m.level == level && (number == -1 || m.number == number)) return static_cast<int>(i);
  }
  return -1;
}

bool CMarkerList::GetMarkerDescription(std::size_t index, std::string& text, bool& unresolved) const {
  // On false, text and unresolved are left as the caller set them.
  if (index >= markers_.size() || markers_[index]->text.empty()) return false;
  const CMarker& m = *markers_[index];
  const LevelItemId item = GetMarkerInfo(index);
  unresolved = item == kNoItem;
  if (document_ != nullptr) {
    text = unresolved ? document_->GetUnknownItemName(m.level) : document_->GetItemName(item);
  } else {
    const CLevelDescriptor& descriptor = GetActiveLevelDescriptor();
    // The level can be -1 after Read when the key's name is unknown, so it is checked before it is
    // used as an index.
    const std::string name = m.level >= 0 && m.level < static_cast<int>(descriptor.shortNames.size())
                                 ? std::string(descriptor.shortNames[static_cast<std::size_t>(m.level)])
                                 : std::string();
    text = unresolved ? name + " # ???" : name + " # " + std::to_string(ItemIndex(item));
  }
  // Number 0 is left out. A level named "Pkt", item index 12, number 3 and text "bad" give "Pkt #
  // 12, DWORD # 3 (bad)" without a document.
  if (m.number > 0) text += ", DWORD # " + std::to_string(m.number);
  text += " (" + m.text + ")";
  return true;
}

// The caller starts position at 0 and passes it back unchanged; a match leaves it one past the
// marker found, so the next call goes on from there.
const CMarker* CMarkerList::FindNextMarkerOfPacket(LevelItemId stored, std::size_t& position,
                                                   std::int32_t number) const {
  for (; position < markers_.size(); ++position) {
    const CMarker& m = *markers_[position];
    if (m.item == stored && (number == -1 || m.number == number)) {
      ++position;
      return &m;
    }
  }
  return nullptr;
}

// Expects marker.item to be the stored packet already. Unlike SetMarker, it refuses a marker with
// the same item, level and number instead of overwriting it.
bool CMarkerList::InsertMarker(const CMarker& marker) {
  if (marker.item == kNoItem) return false;
  auto copy = std::make_unique<CMarker>(marker);
  // Complete the marker: its level from the key when only the key is known.
  if (copy->level < 0) copy->level = LevelOfKey(copy->levelKey);
  if (copy->level < 0) copy->level = ItemLevel(copy->item);
  // The key is taken anew from this trace's table, since the one passed in may come from another
  // table.
  copy->levelKey = EnsureKeyOfLevel(copy->level);
  for (const auto& m : markers_)
    if (m->item == copy->item && m->level == copy->level && m->number == copy->number) return false;
  PlaceSorted(std::move(copy));
  return true;
}

bool CMarkerList::InsertMarkerByCounters(const CMarker& marker, const std::int32_t*) { return InsertMarker(marker); }

bool CMarkerList::RemoveMarker(LevelItemId item, std::int32_t level, std::int32_t number) {
  // With level -1 the item is the marked one and is translated; otherwise it must already be the
  // stored packet. One call removes one marker, even when the number is -1.
  LevelItemId stored = level == -1 ? StoredItemOf(item) : item;
  int wantedLevel = level == -1 ? ItemLevel(item) : level;
  for (auto it = markers_.begin(); it != markers_.end(); ++it) {
    const CMarker& m = **it;
    if (m.item == stored && m.level == wantedLevel && (number == -1 || m.number == number)) {
      markers_.erase(it);
      return true;
    }
  }
  return false;
}

std::uint32_t CMarkerList::Write(platform::File& file) const {
  SectionWriter out(file);
  // This leading zero tells Read that a version and a name table follow; the oldest layout starts
  // directly with a record size.
  out.I32(0);
  out.I32(kVersion);
  out.I32(0);
  for (const IdNamePair& p : traceTable_.Pairs()) {
    if (p.name.empty()) continue;
    out.I32(p.id);
    out.I32(static_cast<std::int32_t>(p.name.size() + 1));
    out.Bytes(p.name.c_str(), p.name.size() + 1);
  }
  out.I32(-1);
  for (const auto& m : markers_) {
    // The size counts itself and the four other fixed words, 20 bytes, plus the text without a
    // terminator: "bad" gives 23.
    out.I32(static_cast<std::int32_t>(m->text.size() + 20));
    out.U32(m->item);
    out.I32(m->levelKey);
    out.I32(m->number);
    out.Bytes(m->text.data(), m->text.size());
    out.I32(m->channel);
  }
  out.I32(0);
  std::uint32_t length = static_cast<std::uint32_t>(out.Pending());
  out.Flush();
  return length;
}

void CMarkerList::Read(platform::File& file, std::uint32_t length) {
  markers_.clear();
  SectionReader in(file, file.GetPosition() + length);
  std::int32_t first = in.I32();
  // A section of just four bytes holding zero is an old one without records: the zero is its end
  // mark, not the start of a header.
  if (first == 0 && length != 4) {
    version_ = in.I32();
    if (version_ < 0) in.Fail();
    traceTable_.RemoveAll();
    in.I32();  // reserved
    for (;;) {
      std::int32_t key = in.I32();
      if (key == -1) break;
      std::int32_t n = in.I32();
      // The stored name length includes the terminating zero, so it is at least 1.
      if (key < 0 || key > CLevelNameTable::kMaxStoredId || n < 1 || n > 288) in.Fail();
      std::string name(static_cast<std::size_t>(n), '\0');
      in.Bytes(name.data(), static_cast<std::uint32_t>(n));
      name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
      traceTable_.FindOrAdd(name, true, key);
    }
    if (traceTable_.IsEmpty()) traceTable_.CopyFrom(currentTable_);
  } else {
    version_ = 0;
    // The word just read was the first record's size, or the end mark; step back so that the
    // record loop reads it again.
    file.Seek(-4, platform::File::current);
    traceTable_.RemoveAll();
    // Records of this version carry no key and get key 0 below, so the table needs the name of
    // level 0.
    EnsureKeyOfLevel(0);
  }
  // Bytes of a record besides its text: size and item make 8, and the key, the number and the
  // channel each add 4 in later versions.
  const std::uint32_t fixed = version_ == 0 ? 8 : version_ == 1 ? 12 : version_ == 2 ? 16 : 20;
  for (;;) {
    std::int32_t size = in.I32();
    if (size == 0) break;
    // The signed comparison comes first, so a negative size fails before the unsigned subtraction.
    // With 20 fixed bytes the largest size accepted is 519.
    if (size < static_cast<std::int32_t>(fixed) || static_cast<std::uint32_t>(size) - fixed > kMaxRecordText)
      in.Fail();
    auto m = std::make_unique<CMarker>();
    m->item = in.U32();
    m->levelKey = version_ >= 1 ? in.I32() : 0;
    m->number = version_ >= 2 ? in.I32() : 0;
    m->text.resize(static_cast<std::size_t>(size) - fixed);
    if (!m->text.empty()) in.Bytes(m->text.data(), static_cast<std::uint32_t>(m->text.size()));
    m->channel = version_ >= 3 ? in.I32() : -1;
    // A level that the program does not know leaves -1 here; the marker stays in the list with its
    // key.
    m->level = LevelOfKey(m->levelKey);
    markers_.push_back(std::move(m));
  }
  // Older sections store no channel: it comes from the marked records.
  if (version_ < 3 && document_ != nullptr && !markers_.empty() && document_->GetSizeTable(0) != nullptr) {
    // Without the size table of level 0 this is skipped and the channels stay -1.
    for (auto& m : markers_) m->channel = document_->GetItemChannel(m->item);
  }
}
