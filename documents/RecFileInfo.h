// The file information block of an older trace file (application version,
// comment, recording options, unit identification, portion and conversion
// history, traffic bitmaps) and its marker list. Stored as an archive object
// of class "RecFileInfo"; reads schemas 1 to 7, writes 7. One thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "documents/MarkerInfo.h"
#include "documents/RecordingOptions.h"
#include "platform/core/Archive.h"

namespace legacy {

// A menu line the marker and device menus are filled with.
struct MenuItem {
  std::string text;
  int command = 0;
  bool grayed = false;
  bool checked = false;
  bool separator = false;
  std::vector<MenuItem> popup{};  // a sub-menu under this item's text when not empty
};

class RecFileInfo : public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(RecFileInfo)

 public:
  RecFileInfo();
  RecFileInfo(const RecFileInfo& other);
  RecFileInfo& operator=(const RecFileInfo& other);

  void Serialize(platform::Archive& ar) override;

  // The comment becomes the first 100 characters of text, padded with blanks.
  void SetComment(const std::string& text);
  void FillMarkerMenu(std::vector<MenuItem>& menu) const;
  // Adds the marker lines; returns the length of the longest.
  std::size_t FillMarkerListBox(std::vector<std::string>& lines) const;
  std::int32_t GetMarkerPacket(int n) const;
  void GetMarkerText(std::int32_t packet, std::string& text) const;
  int HasMarker(std::int32_t packet) const;
  void AddMarkerAtHead(const MarkerInfo& marker);

 public:  // state
  std::uint16_t applicationVersion = 0x134;
  std::string comment;
  std::uint32_t commentPosition = 0;
  std::vector<MarkerInfo> markers;
  std::int32_t markerListOffset = -1;
  std::int32_t markerCount = 0;
  std::unique_ptr<RecordingOptions> options;
  std::int32_t portionFlag = 0;
  std::int32_t portionSourceCount = 0;
  std::int32_t portionFirst = 0;
  std::int32_t portionLast = 0;
  std::string portionSourceName;
  std::int32_t hiddenLeftOut = -1;
  unsigned schemaRead = 0;
  std::int32_t unitValid = 0;
  std::uint32_t unitOptionWord = 0;
  std::uint8_t serialLow = 0;
  std::uint8_t serialHigh = 0;
  std::uint16_t firmwareVersion = 0;
  std::uint16_t romVersion = 0;
  std::uint16_t engineVersion = 0;
  std::uint16_t unitSpare = 0;
  std::int32_t convertedFlag = 0;
  std::int32_t oldestVariant = 0;
  std::string convertedSourceName;
  std::int32_t noIdleState = 0;
  std::int32_t triggerKind = 0;
  std::int32_t fullSpeedBranch = 0;
  std::uint32_t bitmapPosition = 0;
  std::uint32_t dataLengthBitmap[32] = {};
  std::uint32_t addressBitmap[64] = {};
  std::int32_t bitmapsValid = 0;
  std::uint32_t firstSecondary = 0;
  std::int32_t twoChannels = 0;

  // The stream position of the archive's next byte after a flush (the
  // archive knows no file position): set by whoever reads or writes the
  // record; without it the comment and bitmap positions are 0.
  std::function<std::uint64_t()> streamPosition;
  // The same for records created by an archive while it reads (the reader
  // sets it around the read; one thread reads at a time).
  static thread_local std::function<std::uint64_t()> loadPosition;

 private:
  bool IsSecondary(std::int32_t packet) const {
    return twoChannels && static_cast<std::uint32_t>(packet) >= firstSecondary;
  }
};

}  // namespace legacy
