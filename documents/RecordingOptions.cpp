/*
 * Keeps one set of recording options and turns it into a stored form, vendor requests for the unit
 * and report text. The event blocks are plain members, and eventTable_ maps event numbers to them
 * for the code that walks events by number. Its pointers lead into the same object, so
 * construction, assignment and a full load each end with RebuildEventTable. EventActionCode
 * condenses a block, its target and the blocks that target it into one word, which ProgramEvents
 * sends and DescribeOptions puts into words.
 */
#include "documents/RecordingOptions.h"

#include <cmath>
#include <cstdio>

#include "device/DravoUSB.h"
#include "platform/core/MessageBox.h"
#include "platform/core/System.h"
#include "trace/UsbCrc.h"

namespace legacy {

// The low 16 bits, 0x107, are the newest schema that Serialize accepts on load. A new stored field
// needs a higher number here and in that range check, plus its own condition when loading.
PLATFORM_IMPLEMENT_SERIAL_NAMED(RecordingOptions, "RecordingOptions", nullptr, 0x80000107)

namespace {

// Sets only what differs between events. Length and send flags are not stored in a file, so the
// values given here still steer ProgramEvents after a load.
void SetBlock(RecEventBlock& b, std::uint32_t id, std::uint16_t length, std::uint32_t sendMask,
              std::uint32_t sendValue) {
  b.id = id;
  b.patternLength = length;
  b.sendMask = sendMask;
  b.sendValue = sendValue;
}

// Mask and value bytes alternate in the stream: mask[0], value[0], mask[1] and so on. LoadBlock
// must mirror this order exactly. The size is 4+4+16+4+4+4 = 36 bytes.
void StoreBlock(platform::Archive& ar, const RecEventBlock& b) {
  ar << b.id << b.action;
  for (int k = 0; k < 8; ++k) ar << b.mask[k] << b.value[k];
  ar << b.target << b.enabled << b.groupNameId;
}

void LoadBlock(platform::Archive& ar, RecEventBlock& b) {
  ar >> b.id >> b.action;
  for (int k = 0; k < 8; ++k) ar >> b.mask[k] >> b.value[k];
  ar >> b.target >> b.enabled >> b.groupNameId;
}

// An id outside 980 to 987 gives an empty text instead of an index outside the table; 983, for
// example, gives entry 3, "Device Request".
const char* GroupName(std::uint32_t id) {
  static const char* const kNames[] = {"Packet Identifiers", "Token Patterns", "Frame Patterns", "Device Request",
                                       "Data Pattern",       "Bus Conditions", "Errors",         "External Signals"};
  return id >= 980 && id <= 987 ? kNames[id - 980] : "";
}

}  // namespace

// The second data pattern and device request blocks get id 0 and no place in the event table. They
// are copied and stored, but never programmed or described.
RecordingOptions::RecordingOptions() {
  SetBlock(busConditionEvent, 1, 2, 1, 0);
  SetBlock(externalInputEvent, 3, 1, 1, 1);
  externalInputEvent.mask[0] = 0x20;
  SetBlock(errorEvent, 2, 2, 1, 1);
  SetBlock(counterEvents[0], 18, 1, 0, 1);
  SetBlock(counterEvents[1], 19, 1, 0, 1);
  // For a counter, value[0] is the number of times to count; 15 is also what Serialize sets for
  // schemas that came before 0x105.
  counterEvents[0].value[0] = counterEvents[1].value[0] = 15;
  SetBlock(frameEvent, 8, 3, 1, 1);
  for (int i = 0; i < 3; ++i) SetBlock(tokenEvents[i], 9 + i, 3, 1, 1);
  SetBlock(dataPatternEvents[0], 16, 8, 1, 1);
  SetBlock(dataPatternEvents[1], 0, 8, 1, 1);
  SetBlock(pidEvents[0], 4, 1, 0, 1);
  SetBlock(pidEvents[1], 5, 1, 0, 1);
  SetBlock(deviceRequestEvents[0], 12, 8, 1, 1);
  SetBlock(deviceRequestEvents[1], 0, 8, 1, 1);
  RebuildEventTable();
}

// The members start from their defaults and the assignment then fills them, so the table of the
// copy points at its own blocks.
RecordingOptions::RecordingOptions(const RecordingOptions& other) : platform::Serializable(other) {
  *this = other;
}

// Copies field by field because a default copy would take over eventTable_ with pointers into the
// other object. A new member has to be added here by hand, or copies silently keep its old value.
RecordingOptions& RecordingOptions::operator=(const RecordingOptions& other) {
  if (this == &other) return *this;
  fromFile = other.fromFile;
  busConditionEvent = other.busConditionEvent;
  externalInputEvent = other.externalInputEvent;
  errorEvent = other.errorEvent;
  counterEvents[0] = other.counterEvents[0];
  counterEvents[1] = other.counterEvents[1];
  externalOutputForm = other.externalOutputForm;
  triggerInActiveLow = other.triggerInActiveLow;
  controlWord = other.controlWord;
  frameEvent = other.frameEvent;
  for (int i = 0; i < 3; ++i) tokenEvents[i] = other.tokenEvents[i];
  for (int i = 0; i < 2; ++i) {
    dataPatternEvents[i] = other.dataPatternEvents[i];
    pidEvents[i] = other.pidEvents[i];
    deviceRequestEvents[i] = other.deviceRequestEvents[i];
  }
  beepOnTrigger = other.beepOnTrigger;
  timestampMode = other.timestampMode;
  filterOut = other.filterOut;
  recordingType = other.recordingType;
  bufferSetting = other.bufferSetting;
  postTriggerPercent = other.postTriggerPercent;
  optionsName = other.optionsName;
  traceFileName = other.traceFileName;
  reserveGenerationMemory = other.reserveGenerationMemory;
  twoChannelEngine = other.twoChannelEngine;
  noAutoDisplay = other.noAutoDisplay;
  memoryWords = other.memoryWords;
  postTriggerWords = other.postTriggerWords;
  RebuildEventTable();
  return *this;
}

// Writes the id as well as the pointer, so an id that LoadBlock took from a file cannot disagree
// with the event number. EventActionCode relies on that id. Numbers not listed stay null, and
// callers have to test for that.
void RecordingOptions::RebuildEventTable() {
  for (auto& entry : eventTable_) entry = nullptr;
  auto put = [this](RecEventBlock& b, std::uint32_t id) {
    b.id = id;
    eventTable_[id] = &b;
  };
  put(busConditionEvent, 1);
  put(errorEvent, 2);
  put(externalInputEvent, 3);
  put(pidEvents[0], 4);
  put(pidEvents[1], 5);
  put(frameEvent, 8);
  put(tokenEvents[0], 9);
  put(tokenEvents[1], 10);
  put(tokenEvents[2], 11);
  put(deviceRequestEvents[0], 12);
  put(dataPatternEvents[0], 16);
  put(counterEvents[0], 18);
  put(counterEvents[1], 19);
}

// Storing writes the full current layout; loading accepts schema 1 and 0x101 to 0x107. On an
// unknown schema it returns before reading any field, so the options stay as they were.
void RecordingOptions::Serialize(platform::Archive& ar) {
  if (ar.IsStoring()) {
    ar << recordingType << bufferSetting << postTriggerPercent;
    ar.WriteString(optionsName);
    ar.WriteString(traceFileName);
    ar << controlWord;
    StoreBlock(ar, frameEvent);
    for (const auto& b : tokenEvents) StoreBlock(ar, b);
    for (int i = 0; i < 2; ++i) {
      StoreBlock(ar, dataPatternEvents[i]);
      StoreBlock(ar, pidEvents[i]);
      StoreBlock(ar, deviceRequestEvents[i]);
      StoreBlock(ar, counterEvents[i]);
    }
    StoreBlock(ar, busConditionEvent);
    StoreBlock(ar, externalInputEvent);
    StoreBlock(ar, errorEvent);
    ar << timestampMode << beepOnTrigger << reserveGenerationMemory << twoChannelEngine << externalOutputForm
       << filterOut << triggerInActiveLow << noAutoDisplay;
    return;
  }
  const unsigned schema = ar.GetObjectSchema();
  if (schema == platform::kNoSchema) {
    platform::Beep();
    return;
  }
  const unsigned s = schema & 0xFFFF;
  if (s != 1 && (s < 0x101 || s > 0x107)) {
    platform::MessageBox("Unsupported version of Recording Options.", platform::MB_OK | platform::MB_ICONERROR, "Error");
    return;
  }
  ar >> recordingType >> bufferSetting >> postTriggerPercent;
  optionsName = ar.ReadString();
  traceFileName = ar.ReadString();
  // Schema 1 ends after the two strings. The event blocks keep their present contents, so the
  // table needs no rebuild.
  if (s == 1) return;
  std::uint16_t word = 0;
  ar >> word;
  // Only the low three bits come from the file. With controlWord 0x0108 and a stored 0x000B, the
  // result is 0x0108 | 3 = 0x010B.
  controlWord = static_cast<std::uint16_t>((controlWord & ~7u) | (word & 7u));
  LoadBlock(ar, frameEvent);
  for (auto& b : tokenEvents) LoadBlock(ar, b);
  for (int i = 0; i < 2; ++i) {
    LoadBlock(ar, dataPatternEvents[i]);
    LoadBlock(ar, pidEvents[i]);
    LoadBlock(ar, deviceRequestEvents[i]);
    LoadBlock(ar, counterEvents[i]);
  }
  LoadBlock(ar, busConditionEvent);
  LoadBlock(ar, externalInputEvent);
  LoadBlock(ar, errorEvent);
  // Each later schema appended fields at the end, so these tests must stay in stored order. A
  // 0x103 file, for example, supplies timestampMode and beepOnTrigger, and the fields after them
  // keep their present values.
  if (s > 0x101) ar >> timestampMode;
  if (s > 0x102) ar >> beepOnTrigger;
  if (s > 0x103) ar >> reserveGenerationMemory;
  if (s > 0x104) {
    ar >> twoChannelEngine >> externalOutputForm >> filterOut;
    // The stored value has to be read to keep the stream in step, but loaded options start with
    // the setting off.
    twoChannelEngine = 0;
  }
  if (s > 0x105) ar >> triggerInActiveLow;
  if (s > 0x106) ar >> noAutoDisplay;
  if (s < 0x105) counterEvents[0].value[0] = counterEvents[1].value[0] = 15;
  // Bit 0x20 is TRIGGER IN, which the constructor also sets; a file that lacks it gets it back
  // here.
  externalInputEvent.mask[0] |= 0x20;
  RebuildEventTable();
}

// Looks at the action field alone, not at the target. With no enabled trigger at all the result is
// false.
bool RecordingOptions::TriggersOnPidOnly() const {
  bool pid = false;
  for (int i = 0; i < 24; ++i) {
    const RecEventBlock* b = eventTable_[i];
    if (!b || !b->enabled || b->action != 2) continue;
    if (i != 4 && i != 5) return false;
    pid = true;
  }
  return pid;
}

// The low four bits hold the action code, bits 4 and 5 hold flags, and the high byte holds the
// target where there is one. Target 18 gives 0x1204 (count, then trigger), target 9 gives 0x0906
// (enable another event), and target 900 gives 7 (restart).
std::uint16_t RecordingOptions::EventActionCode(const RecEventBlock& block) const {
  unsigned w;
  const unsigned t = block.target;
  if (t == 0) w = block.action;
  else if (t == 3) w = 0;
  else if (t == 18 || t == 19) w = (t << 8) | 4;
  else if (t == 900) w = 7;
  else w = ((t & 0xFF) << 8) | 6;
  // Event 3 also carries the output form: pulse high adds 0x10, pulse low adds nothing, and toggle
  // adds 0x20 or 0x30 depending on the TRIGGER IN polarity. It returns before the scan below, so
  // it never becomes code 5.
  if (block.id == 3) {
    if (externalOutputForm == 0) w += 0x10;
    else if (externalOutputForm == 2) w += triggerInActiveLow == 0 ? 0x30 : 0x20;
    return static_cast<std::uint16_t>(w);
  }
  if (block.id == 18 || block.id == 19) return static_cast<std::uint16_t>(w);
  // A block that another block names as its target gets code 5 in place of its own action. The
  // scan does not ask whether the other block is enabled.
  for (const RecEventBlock* other : eventTable_) {
    if (other && block.id != 0 && other->target == block.id) return 5;
  }
  // Filtering in is action 3 with flag 0x10. DescribeOptions masks the flag off and reads
  // filterOut itself.
  if (w == 3 && filterOut == 0) w = 0x13;
  return static_cast<std::uint16_t>(w);
}

// For each event the match bytes go out before the action word. Request 3 carries values, or masks
// when its third argument is 0xFFFF, and request 2 carries the action word.
void RecordingOptions::ProgramEvents() const {
  auto match = [](int event, bool masks, std::uint16_t length, const std::uint8_t* data) {
    dravo_usb::DeviceWriteVendorRequest(3, static_cast<std::uint16_t>(event), masks ? 0xFFFF : 0, length, data, false);
  };
  auto action = [](int event, unsigned word) {
    dravo_usb::DeviceWriteVendorRequest(2, static_cast<std::uint16_t>(event), static_cast<std::uint16_t>(word), 0,
                                        nullptr, false);
  };
  for (int i = 0; i < 24; ++i) {
    const RecEventBlock* b = eventTable_[i];
    if (b == nullptr) continue;
    if (twoChannelEngine) {
      // In two-channel mode only these events are programmed; the second and third token, device
      // request, data pattern and counter events are left out.
      if (i != 1 && i != 2 && i != 3 && i != 4 && i != 5 && i != 8 && i != 9) continue;
    } else if (i == 13 || i == 17) {
      continue;
    }
    const unsigned w = EventActionCode(*b);
    if (!b->enabled) {
      if (i != 3) continue;
      // The external inputs always listen to TRIGGER IN.
      const std::uint8_t triggerIn = 0x20;
      match(3, true, 1, &triggerIn);
      // value[0] of event 3 holds the enabled output signals, so it is sent even when the event
      // itself is off.
      if (b->value[0] != 0) match(3, false, 1, b->value);
      // Event 3 gets its word twice: first with the action code cleared, so just the flags and
      // target, then with the code. A word of 0x12 goes out as 0x10, then 0x12.
      action(3, w & 0xFFF0);
      action(3, w | 2);
      continue;
    }
    // A plain trigger counts only in an event trigger recording. Triggers that act through a
    // target, such as a counter, are still sent.
    if (recordingType != 2 && b->action == 2 && b->target == 0) continue;
    // Event 2 sends all 8 value bytes although its pattern length, used for the mask, is 2.
    if (b->sendValue) match(i, false, i == 2 ? 8 : b->patternLength, b->value);
    if (b->sendMask) match(i, true, b->patternLength, b->mask);
    if (i == 3) action(3, w & 0xFFF0);
    action(i, w);
  }
}

// The tens digit k picks a range from m/2^(8-k) to m/2^(7-k), and the units digit moves through it
// in tenths. Setting 75 gives k = 7, so m/2 + 0.5 * m/2 = 0.75m. Range 0 starts at zero, because
// halving alone would never reach it.
double RecordingOptions::BufferSize(double m) const {
  const int k = static_cast<int>(bufferSetting / 10);
  const int r = static_cast<int>(bufferSetting % 10);
  const double hi = k > 7 ? m * std::pow(2.0, k - 7) : m / std::pow(2.0, 7 - k);
  const double lo = k == 0 ? 0 : m / std::pow(2.0, 8 - k);
  return lo + (hi - lo) * 0.1 * r;
}

void RecordingOptions::DescribeOptions(std::string& text) const {
  char line[256];
  // Adding 1.0 makes this a floating-point sum, which cannot wrap at the largest 32-bit value. The
  // defaults give 2^25 / 2^18 = 128, and setting 10 takes 1/128 of that: 1.00 MB.
  std::snprintf(line, sizeof line, "   Buffer size :\t\t%2.2f MB\r\n", BufferSize((memoryWords + 1.0) / (1 << 18)));
  text += line;
  std::snprintf(line, sizeof line, "   Post-trigger amount :\t%i %% of the buffer\r\n",
                static_cast<int>(postTriggerPercent));
  text += line;
  text += "   Original file name :\t\t" + traceFileName + "\r\n";
  if (controlWord & 1) text += "\r\n   All data blocks were truncated to 8 bytes\r\n";
  if (timestampMode == 3) text += "   External Interface signals were saved in the file\r\n";
  bool first = true;
  // Stops before the counters 18 and 19, which appear only through the events that count with
  // them.
  for (int i = 0; i <= 17; ++i) {
    const RecEventBlock* b = eventTable_[i];
    if (!b || !b->enabled) continue;
    if (first) text += "\r\nRecording Events :";
    first = false;
    text += "\r\n  ";
    text += GroupName(b->groupNameId);
    switch (i) {
      case 1: {
        static const char* const kNames[] = {"Reset", "SE1", "Suspend", "Resume"};
        text += " - ";
        bool any = false;
        for (int bit = 0; bit < 4; ++bit) {
          if (!(b->mask[0] & (1 << bit))) continue;
          if (any) text += ", ";
          text += kNames[bit];
          any = true;
        }
        break;
      }
      case 2: {
        static const char* const kNames[] = {"Bad PID",      "Bit Stuffing",        "Bad CRC",
                                             "Bad EOP",      "Babble Start",        "Babble End (or LOA)",
                                             "Frame Length", "Time-out",            "Data Toggling"};
        text += " - ";
        // The nine error bits span two bytes: "Data Toggling", bit 8, is bit 0 of mask[1].
        const unsigned bits = b->mask[0] | (b->mask[1] << 8);
        for (int bit = 0; bit < 9; ++bit) {
          if (bits & (1u << bit)) {
            text += "\r\n              ";
            text += kNames[bit];
          }
        }
        break;
      }
      case 3: {
        text += " - Trigger input";
        bool any = false;
        for (int n = 0; n < 5; ++n) {
          if (!(b->mask[0] & (1 << n))) continue;
          if (!any) {
            if (b->mask[0] & ~(1 << n)) text += "s";
            text += " ";
          } else {
            text += ", ";
          }
          text += std::to_string(n);
          any = true;
        }
        text += ".";
        break;
      }
      case 4:
      case 5: {
        std::snprintf(line, sizeof line, " #%d - ", i - 3);
        text += line;
        // Packet bytes are kept with their bits reversed, so SETUP, PID 0x2D in USB, is stored as
        // 0xB4. A byte not listed prints no name.
        static const std::uint8_t kStored[] = {0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87, 0x5A, 0x4B, 0x3C, 0x78};
        static const char* const kNames[] = {"DATA1", "DATA0", "SETUP", "SOF", "IN",
                                             "OUT",   "NAK",   "ACK",   "PRE", "STALL"};
        for (int k = 0; k < 10; ++k) {
          if (b->value[0] == kStored[k]) {
            text += kNames[k];
            text += ".";
          }
        }
        break;
      }
      case 8:
        if (b->mask[1] == 0) {
          text += " - all Start Of Frame packets.";
        } else {
          // The 11-bit frame number fills value[1] and the top three bits of value[2], lowest bit
          // first. Bytes 0x80 0x00 give 0x8000 >> 5 = 0x400, which reverses to frame 1.
          const unsigned stored = (b->value[1] << 8) | b->value[2];
          std::snprintf(line, sizeof line, " - Frame number %d.", static_cast<int>(ReverseBits(stored >> 5, 11)));
          text += line;
        }
        break;
      case 9:
      case 10:
      case 11: {
        std::snprintf(line, sizeof line, " #%d - ", i - 8);
        text += line;
        if (b->mask[0] == 0) text += "Any";
        else if (b->value[0] == 0x87) text += "OUT";
        else if (b->value[0] == 0x96) text += "IN";
        else if (b->value[0] == 0xB4) text += "SETUP";
        text += " PID, ";
        // The address takes the upper seven bits of value[1]; the endpoint takes its last bit and
        // the top three of value[2]. Bytes 0xA1 0x00 give 0x50, reversed to address 5, and 8,
        // reversed to endpoint 1.
        if (b->mask[1] & 0xFE) {
          std::snprintf(line, sizeof line, "Address %i, ", static_cast<int>(ReverseBits(b->value[1] >> 1, 7)));
          text += line;
        } else {
          text += "any Address, ";
        }
        if (b->mask[2] & 0xE0) {
          const unsigned stored = ((b->value[1] & 1) << 3) | (b->value[2] >> 5);
          std::snprintf(line, sizeof line, "Endpoint %d", static_cast<int>(ReverseBits(stored, 4)));
          text += line;
        } else {
          text += "any Endpoint";
        }
        break;
      }
      case 16:
        text += " - ( ";
        for (int k = 0; k < 8; ++k) {
          // Bytes with a zero mask are left out without a gap, so the text does not show their
          // positions.
          if (b->mask[k]) {
            std::snprintf(line, sizeof line, "%02X ", ReverseByteBits(b->value[k]));
            text += line;
          }
        }
        text += ").";
        break;
      default:
        break;
    }
    text += "\r\n        Action:   ";
    const unsigned code = EventActionCode(*b) & 0xF;
    if (code == 0) text += "No action.";
    else if (code == 2) text += "Trigger.";
    else if (code == 3) text += filterOut ? "Filter Out." : "Filter In.";
    else if (code == 4) {
      // Code 4 can also come straight from a stored action with target 0, where the table has no
      // block; the count then prints as 0.
      const RecEventBlock* counter = b->target < 24 ? eventTable_[b->target] : nullptr;
      std::snprintf(line, sizeof line, "Count %d times and then trigger.", counter ? counter->value[0] : 0);
      text += line;
    } else if (code == 6) {
      // A stored target is any 32-bit word: it wraps as the word does.
      std::snprintf(line, sizeof line, "Enable Token #%d event for triggering.", static_cast<int>(b->target - 8u));
      text += line;
    } else if (code == 7) {
      text += "Restart all events and counters.";
    }
  }
  // The outputs are listed whether or not event 3 is enabled, in line with what ProgramEvents
  // sends.
  const std::uint8_t outputs = externalInputEvent.value[0];
  if (outputs) {
    static const char* const kOut[] = {"Errors ( Out 0 )",         "Bus Conditions ( Out 1 )",
                                       "Token #1 ( Out 2 )",       "Packet Identifier #1 ( Out 3 )",
                                       "Device Request ( Out 4 )", "Data Pattern ( Out 5 )"};
    text += "\r\n\r\n  External Output signals enabled for :";
    for (int bit = 0; bit < 6; ++bit) {
      if (outputs & (1 << bit)) {
        text += "\r\n        ";
        text += kOut[bit];
      }
    }
    text += "\r\n  External Output Form :  ";
    if (externalOutputForm == 0) text += "Pulse High.\r\n";
    else if (externalOutputForm == 1) text += "Pulse Low.\r\n";
    else if (externalOutputForm == 2) text += "Toggle.\r\n";
  }
  text += "\r\n";
}

}  // namespace legacy
