/*
 * Turns a generator control record into the cell that is drawn for its row. BuildCell switches on
 * the low byte of the control word and, for some types, uses the upper half as an argument. A wrap
 * looks its argument up among the document's segments, and the skip types ask the document for a
 * script line. The rest need only the record.
 */
#include "generator/CGenControlItem.h"

#include <cstring>

#include "generator/CUsbGenFile.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"

namespace gen {

namespace {
constexpr int kWrapHere = 62;
constexpr int kVbusValid = 3;

// A record under 14 bytes gives 0, hence type 0, which BuildCell shows as "Invalid". The word is
// copied with memcpy because offset 10 need not be aligned.
std::uint32_t ControlWord(const std::vector<std::uint8_t>& record) {
  std::uint32_t word = 0;
  if (record.size() >= 14) std::memcpy(&word, &record[10], 4);
  return word;
}
}  // namespace

bool IsGenControlRecord(const std::vector<std::uint8_t>& record) {
  // The upper four bits of byte 0 are ignored: 0x03 and 0x13 pass, 0x0B fails on bit 3.
  return record.size() >= 14 && (record[0] & 0x08) == 0 && (record[0] & 0x07) == 3;
}

int CGenControlItem::Type() const { return static_cast<int>(ControlWord(record_) & 0xFF); }
// The word is unsigned, so the result lies in 0 to 65535. The word 0x00020001 is type 1 with
// argument 2.
int CGenControlItem::Argument() const { return static_cast<int>(ControlWord(record_) >> 16); }

GenControlCell CGenControlItem::BuildCell() const {
  const int argument = Argument();
  switch (Type()) {
    case 1: {
      GenControlCell cell{2058, {},
                          "Wrap (also known as Loop)\n\nIn repeat mode all traffic before this point will be sent \n"
                          "once. The rest will be repeated in the loop."};
      if (argument == kWrapHere) {
        cell.text = "Wrap (Host)";
        return cell;
      }
      // Segment is asked only for 0 to 8; a larger argument takes the path of an undeclared
      // segment below.
      const GenSegmentRecord* segment = argument >= 0 && argument <= 8 ? &document_.Segment(argument) : nullptr;
      if (segment != nullptr && segment->endpoint >= 0 && segment->direction != 1) {
        const char* direction = segment->direction == 3 ? "IN" : segment->direction == 4 ? "BOTH" : "OUT";
        if (segment->loops == -1) {
          cell.text = platform::StrFormat("Wrap <Endp=%d Dir=%s MemSeg=%d Loops=infinite>)", segment->endpoint,
                                          direction, argument);
        } else {
          cell.text = platform::StrFormat("Wrap <Endp=%d Dir=%s MemSeg=%d Loops=%d>", segment->endpoint, direction,
                                          argument, segment->loops);
        }
        return cell;
      }
      cell.text = platform::StrFormat("Wrap (Endp MemSegment=%d  Endp=? Dir=?)", argument);
      // Shown once per load: the cell is rebuilt at every repaint.
      if (document_.TakeWrapWarning(argument)) {
        platform::MessageBox(platform::StrFormat("wrap=%d (or loop=%d) found in .utg file, but there is no\n"
                                                 "corresponding endp_mem_seg=%d declaration\n"
                                                 "in the endpoint configuration section.",
                                                 argument, argument, argument),
                             platform::MB_OK | platform::MB_ICONWARNING);
      }
      return cell;
    }
    case 2: return {2059, "Break", "Break here."};
    case 3: return {2060, "Stop", "Stop here."};
    case 4: return {2061, "Chirp", "Chirp here."};
    case 5: return {2061, "GenBlock", "Raw Generator CommandBlock."};
    case 6: {
      std::string file;
      int line = 0;
      // Row 0 has no row before it, so the line stays 0 and the tip shows 1. Otherwise the tip
      // names the line after the preceding row's.
      if (row_ > 0) document_.RowToSource(static_cast<int>(row_) - 1, file, line);
      return {2060, "Skip", platform::StrFormat("Skip next region of .utg file\nLine number in .utg file: %d", line + 1)};
    }
    case 7: {
      std::string file;
      int line = 0;
      document_.RowToSource(static_cast<int>(row_), file, line);
      return {2060, "Skip End",
              platform::StrFormat("Done skipping region in .utg file\nLine number in .utg file: %d", line)};
    }
    case 8: return {2061, "Host Mode", "Generation is in Host Emulation mode."};
    case 9: return {2061, "Device Mode", "Generation is in Device Emulation mode."};
    case 10: return {2061, "Set Terminations", "Device Sets Termination Resistors"};
    case 11:
      if (argument == kVbusValid) return {2061, "Wait For VBus Valid", "Wait to detect VBus Valid"};
      return {2061, "Wait For VBus ????", "Wait to detect VBus at some other level"};
    case 12: return {2061, "Wait for Device Resume", "Proceed after completion of Device Resume"};
    // Uses the same kind, 143, that an untouched GenControlCell has.
    default: return {143, "Invalid", "Invalid control type."};
  }
}

}  // namespace gen
