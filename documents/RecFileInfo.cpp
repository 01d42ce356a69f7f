/*
 * Reads and writes the information block of an older trace file and answers questions about its
 * markers. Serialize handles both directions, and its load branch must take the fields in exactly
 * the order the store branch writes them. The marker list, the channel split and hiddenLeftOut are
 * not part of that record; other code fills them in through the public members. The menu, list box
 * and lookup methods work on the marker vector in its present order.
 */
#include "documents/RecFileInfo.h"

#include <cstdio>
#include <cstring>

#include "platform/core/MessageBox.h"
#include "platform/core/System.h"

namespace legacy {

PLATFORM_IMPLEMENT_SERIAL_NAMED(RecFileInfo, "RecFileInfo", nullptr, 0x80000007)

thread_local std::function<std::uint64_t()> RecFileInfo::loadPosition;

namespace {
constexpr std::size_t kCommentLength = 100;
constexpr std::size_t kMaxMenuMarkers = 10;
}  // namespace

RecFileInfo::RecFileInfo() : comment(kCommentLength, ' ') {}

// Copies by assignment, so a new field has to be added to operator= alone; forgotten there, it is
// lost in every copy.
RecFileInfo::RecFileInfo(const RecFileInfo& other) : platform::Serializable(other) { *this = other; }

RecFileInfo& RecFileInfo::operator=(const RecFileInfo& other) {
  if (this == &other) return *this;
  applicationVersion = other.applicationVersion;
  comment = other.comment;
  commentPosition = other.commentPosition;
  markers = other.markers;
  markerListOffset = other.markerListOffset;
  markerCount = other.markerCount;
  // The options are cloned, so the two objects never share them. The streamPosition callback is
  // not copied: the target keeps its own.
  options = other.options ? std::make_unique<RecordingOptions>(*other.options) : nullptr;
  portionFlag = other.portionFlag;
  portionSourceCount = other.portionSourceCount;
  portionFirst = other.portionFirst;
  portionLast = other.portionLast;
  portionSourceName = other.portionSourceName;
  hiddenLeftOut = other.hiddenLeftOut;
  schemaRead = other.schemaRead;
  unitValid = other.unitValid;
  unitOptionWord = other.unitOptionWord;
  serialLow = other.serialLow;
  serialHigh = other.serialHigh;
  firmwareVersion = other.firmwareVersion;
  romVersion = other.romVersion;
  engineVersion = other.engineVersion;
  unitSpare = other.unitSpare;
  convertedFlag = other.convertedFlag;
  oldestVariant = other.oldestVariant;
  convertedSourceName = other.convertedSourceName;
  noIdleState = other.noIdleState;
  triggerKind = other.triggerKind;
  fullSpeedBranch = other.fullSpeedBranch;
  bitmapPosition = other.bitmapPosition;
  std::memcpy(dataLengthBitmap, other.dataLengthBitmap, sizeof dataLengthBitmap);
  std::memcpy(addressBitmap, other.addressBitmap, sizeof addressBitmap);
  bitmapsValid = other.bitmapsValid;
  firstSecondary = other.firstSecondary;
  twoChannels = other.twoChannels;
  return *this;
}

void RecFileInfo::Serialize(platform::Archive& ar) {
  // Flushes first, since the callbacks report the stream's position and not the archive's. The
  // object's own callback goes before the thread's loadPosition; with neither the answer is 0.
  auto position = [&]() -> std::uint64_t {
    ar.Flush();
    if (streamPosition) return streamPosition();
    return loadPosition ? loadPosition() : 0;
  };
  if (ar.IsStoring()) {
    ar << applicationVersion;
    ar.WriteString(comment);
    ar.WriteObject(options.get());
    ar << static_cast<std::uint32_t>(portionFlag) << static_cast<std::uint32_t>(portionSourceCount)
       << static_cast<std::uint32_t>(portionFirst) << static_cast<std::uint32_t>(portionLast);
    ar.WriteString(portionSourceName);
    ar << static_cast<std::uint32_t>(unitValid) << unitOptionWord << serialLow << serialHigh << firmwareVersion
       << romVersion << engineVersion << unitSpare;
    ar << static_cast<std::uint32_t>(convertedFlag);
    ar.WriteString(convertedSourceName);
    // These four follow a different order from their declaration in the class; the load branch
    // repeats this one.
    ar << static_cast<std::uint32_t>(noIdleState) << static_cast<std::uint32_t>(fullSpeedBranch)
       << static_cast<std::uint32_t>(triggerKind) << static_cast<std::uint32_t>(oldestVariant);
    // Taken before the value is written, so it is the position of the bitmapPosition field itself,
    // not of the first bitmap word.
    bitmapPosition = static_cast<std::uint32_t>(position());
    ar << bitmapPosition;
    // Storing clears the arrays in the object as well, so bitmaps loaded earlier are gone after a
    // save. The file gets 32 and 64 zero words, each array behind its own marker word.
    std::memset(dataLengthBitmap, 0, sizeof dataLengthBitmap);
    std::memset(addressBitmap, 0, sizeof addressBitmap);
    ar << std::uint32_t{0xBEBAAB0C};
    for (std::uint32_t w : dataLengthBitmap) ar << w;
    ar << std::uint32_t{0xEDACEF0D};
    for (std::uint32_t w : addressBitmap) ar << w;
    ar << static_cast<std::uint32_t>(bitmapsValid);
    return;
  }
  const unsigned schema = ar.GetObjectSchema();
  if (schema == platform::kNoSchema) {
    platform::Beep();
    return;
  }
  // Kept before anything else is read, so a caller can tell afterwards which fields came from the
  // file and which still have their earlier values.
  schemaRead = schema & 0xFFFF;
  const unsigned s = schemaRead;
  auto u32 = [&ar]() {
    std::uint32_t v = 0;
    ar >> v;
    return v;
  };
  if (s < 1) return;
  ar >> applicationVersion;
  // Must be taken before the string is read. The added 1 makes it point one byte into the stored
  // string.
  commentPosition = static_cast<std::uint32_t>(position() + 1);
  comment = ar.ReadString();
  // Each schema adds to the end of the one before, so the tests build on each other. A schema 3
  // record ends after the portion fields; schemas 4 and 5 read alike here, through oldestVariant
  // and without bitmaps.
  if (s > 1) {
    // The object read becomes owned here, and options held before are deleted.
    options.reset(static_cast<RecordingOptions*>(ar.ReadObject(&RecordingOptions::kSerialClass)));
  }
  if (s > 2) {
    portionFlag = static_cast<std::int32_t>(u32());
    portionSourceCount = static_cast<std::int32_t>(u32());
    portionFirst = static_cast<std::int32_t>(u32());
    portionLast = static_cast<std::int32_t>(u32());
    portionSourceName = ar.ReadString();
  }
  if (s > 3) {
    unitValid = static_cast<std::int32_t>(u32());
    unitOptionWord = u32();
    ar >> serialLow >> serialHigh >> firmwareVersion >> romVersion >> engineVersion >> unitSpare;
    convertedFlag = static_cast<std::int32_t>(u32());
    convertedSourceName = ar.ReadString();
    noIdleState = static_cast<std::int32_t>(u32());
    fullSpeedBranch = static_cast<std::int32_t>(u32());
    triggerKind = static_cast<std::int32_t>(u32());
    oldestVariant = static_cast<std::int32_t>(u32());
  }
  if (s > 5) {
    bitmapPosition = u32();
    // The marker word ahead of each array is read only to step over it; its value is not checked.
    u32();
    for (auto& w : dataLengthBitmap) w = u32();
    u32();
    for (auto& w : addressBitmap) w = u32();
  }
  if (s > 6) bitmapsValid = static_cast<std::int32_t>(u32());
  // A later schema: what this program knows of it was read.
  if (s > 7) platform::MessageBox("Unsupported version of Rec File Info.", platform::MB_OK | platform::MB_ICONERROR, "Error");
}

// The length is always exactly 100: a text of 5 characters gets 95 blanks, and one of 120 loses
// its last 20.
void RecFileInfo::SetComment(const std::string& text) {
  comment = text.substr(0, kCommentLength);
  comment.resize(kCommentLength, ' ');
}

void RecFileInfo::FillMarkerMenu(std::vector<MenuItem>& menu) const {
  if (markers.empty()) {
    menu.push_back({"No markers", 2999, true});
    return;
  }
  char number[48];
  for (std::size_t i = 0; i < markers.size(); ++i) {
    // Reached only with an eleventh marker: ten markers give ten lines, eleven give ten lines and
    // the entry for all.
    if (i == kMaxMenuMarkers) {
      menu.push_back({"&All Markers...", 3010});
      return;
    }
    const MarkerInfo& m = markers[i];
    if (IsSecondary(m.packet)) {
      // Secondary packets are numbered from 0 again: with firstSecondary 500, packet 507 shows as
      // 7B.
      std::snprintf(number, sizeof number, "Packet # %uB (", static_cast<unsigned>(m.packet) - firstSecondary);
    } else {
      std::snprintf(number, sizeof number, "Packet # %u (", static_cast<unsigned>(m.packet));
    }
    // The command is 3000 plus the marker's index, so 3004 stands for the n of 4 that
    // GetMarkerPacket takes. Ten lines use 3000 to 3009, just below the 3010 above.
    menu.push_back({number + m.text + ")", 3000 + static_cast<int>(i)});
  }
}

std::size_t RecFileInfo::FillMarkerListBox(std::vector<std::string>& lines) const {
  std::size_t longest = 0;
  char number[48];
  for (const MarkerInfo& m : markers) {
    if (IsSecondary(m.packet)) {
      std::snprintf(number, sizeof number, "Packet # %uB:\t", static_cast<unsigned>(m.packet) - firstSecondary);
    } else {
      std::snprintf(number, sizeof number, "Packet # %u:\t", static_cast<unsigned>(m.packet));
    }
    lines.push_back(number + m.text);
    // The length counts characters of the whole line, number and tab included.
    if (lines.back().size() > longest) longest = lines.back().size();
  }
  return longest;
}

std::int32_t RecFileInfo::GetMarkerPacket(int n) const {
  // An index outside the list gives -1, which is also the packet of a default-constructed marker.
  if (n < 0 || static_cast<std::size_t>(n) >= markers.size()) return -1;
  return markers[static_cast<std::size_t>(n)].packet;
}

// The first marker with the packet wins. Without a match the text stays as the caller passed it,
// so it should be set beforehand.
void RecFileInfo::GetMarkerText(std::int32_t packet, std::string& text) const {
  for (const MarkerInfo& m : markers) {
    if (m.packet == packet) {
      text = m.text;
      return;
    }
  }
}

int RecFileInfo::HasMarker(std::int32_t packet) const {
  for (const MarkerInfo& m : markers) {
    if (m.packet == packet) return 1;
  }
  return 0;
}

// Moves every other marker up by one index, so commands of a menu filled earlier no longer fit.
// The markerCount field is not changed.
void RecFileInfo::AddMarkerAtHead(const MarkerInfo& marker) { markers.insert(markers.begin(), marker); }

}  // namespace legacy
