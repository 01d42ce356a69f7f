// The markers of a trace: named bookmarks on items, kept in trace order, and
// the markers section of the trace file (version 3: a level-name table, then
// one record per marker). A marker stores the first packet of its item and
// its level by name, so it finds its item again after the levels are
// rebuilt. Changed on the user-interface thread under the document's file
// lock, under which the job thread may be writing the section; read without
// it on the user-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "trace/CLevelNameTable.h"
#include "trace/LevelItemId.h"

class CAnalyzerDoc;
namespace platform {
class File;
}

struct CMarker {
  LevelItemId item = kNoItem;  // the stored item (first packet of the marked item)
  std::string text;
  std::int32_t levelKey = -1;  // in the trace's level-name table
  std::int32_t level = -1;     // in the running program
  std::int32_t number = 0;     // DWORD number; 0 none
  std::int32_t channel = -1;
};

class CMarkerList {
 public:
  static constexpr std::int32_t kVersion = 3;

  // Sets the owner and rebuilds the current level-name table from the
  // application's level descriptor.
  void Attach(CAnalyzerDoc* document);
  // Adds a marker on the item, or replaces the text, number and channel of
  // the matching one. Number -1 becomes 0.
  void SetMarker(LevelItemId item, const std::string& text, std::int32_t number);
  // Removes the marker of the stored item, level and number (level -1: the
  // item's own level; number -1: any). True when one was removed.
  bool RemoveMarker(LevelItemId item, std::int32_t level, std::int32_t number);
  void RemoveAll() { markers_.clear(); }
  // The version of the section the markers were read from (3 for a list
  // this program made).
  std::int32_t GetSectionVersion() const { return version_; }
  std::size_t GetCount() const { return markers_.size(); }
  const CMarker& GetMarker(std::size_t index) const { return *markers_[index]; }

  // Whether the item carries a marker, and the marker's text (a shared empty
  // text when none).
  bool HasMarker(LevelItemId item) const;
  const std::string& GetMarkerText(LevelItemId item) const;
  // The item of the marker at the index, on the marker's own level; -1 when
  // there is no such marker or its level is not built, complete and shown
  // (the marker then has no item to show or go to).
  LevelItemId GetMarkerInfo(std::size_t index) const;
  // Replaces text, number and channel of the marker of the stored item,
  // level and number; nothing when there is none. True when changed.
  bool EditMarker(LevelItemId stored, std::int32_t level, const std::string& text, std::int32_t number);
  // The position (0-based) of the marker on the item with the number (-1:
  // any), or -1.
  int FindMarkerIndex(LevelItemId item, std::int32_t number = -1) const;
  // "<Level> # <index>[, DWORD # <n>] (<text>)" of the marker at the
  // position ("<Level> # ???" when its item cannot be resolved, which sets
  // unresolved); false when there is no marker there or its text is empty.
  bool GetMarkerDescription(std::size_t index, std::string& text, bool& unresolved) const;
  // The next marker after position (start at 0) whose stored item is the
  // given one and whose number matches (-1: any); null when none is left.
  // position moves past the marker returned.
  const CMarker* FindNextMarkerOfPacket(LevelItemId stored, std::size_t& position, std::int32_t number = -1) const;
  // Places a copy of a marker that another list holds (its stored item
  // already in this document's numbering) at its sorted place; the level
  // key is this list's key of the marker's level. A marker that matches one
  // already in the list (stored item, level, number) is not inserted.
  // False when it was not inserted.
  bool InsertMarker(const CMarker& marker);
  // The same while a new document is filled item by item: counters[level]
  // is the number of items of that level given out so far (30 levels). The
  // new document's stored items are its own packets, so the place follows
  // from the stored item as in InsertMarker.
  bool InsertMarkerByCounters(const CMarker& marker, const std::int32_t* counters);
  // The next automatic marker name: the prefix followed by one more than the
  // highest number that a marker text carries right after that prefix.
  std::string NextAutoName(const std::string& prefix) const;

  // Writes the section; returns its length. Throws platform::FileException.
  std::uint32_t Write(platform::File& file) const;
  // Replaces the list by the section of length bytes at the file position.
  // Throws platform::FileException on a damaged section.
  void Read(platform::File& file, std::uint32_t length);

 private:
  std::int32_t EnsureKeyOfLevel(int level);
  void PlaceSorted(std::unique_ptr<CMarker> marker);
  int LevelOfKey(std::int32_t key) const;
  LevelItemId StoredItemOf(LevelItemId item) const;
  const CMarker* FindMarkerOf(LevelItemId item) const;

  CAnalyzerDoc* document_ = nullptr;
  std::vector<std::unique_ptr<CMarker>> markers_;
  CLevelNameTable traceTable_;
  CLevelNameTable currentTable_;
  std::int32_t version_ = kVersion;
};
