/*
 * Follows HNP and SRP sequences through a trace with two state machines and measures them against
 * time limits. StepHnp and StepSrp take one item at a time; each state entered stores the item,
 * time and duration that led to it, and flag bits record the path taken. CheckHnp and CheckSrp
 * then use flags and entries to pick the limits that apply, and report the first one broken by its
 * parameter number. The machines share the parameters, read from a file at the first step, and the
 * last VBus level, which StepSrp stores and StepHnp tests.
 */
#include "trace/COtgStateMachine.h"

#include <cstdio>

#include "platform/core/Folders.h"
#include "platform/core/Text.h"
#include "trace/UsbPacketRecord.h"

namespace {

// Times are in nanoseconds; kDay serves as an upper limit that is practically open.
constexpr double kMs = 1e6;
constexpr double kUs = 1e3;
constexpr double kDay = 86400e9;

enum Input { kSe0, kSuspend, kOther };

bool IsGoodVbusLevel(int level) { return level == -1 || level == 3 || level == 6 || level == 7; }

}  // namespace

COtgStateMachine::COtgStateMachine() {
  parameters.fill(0.0);
  auto& p = parameters;
  // The index is both the number used in the parameter file and the code a check reports. Most
  // limits come as a minimum followed by its maximum; 13 is a lone minimum and 14 a lone maximum.
  // 33 and 37 to 39 steer the machines and checks, and 34 is only a result code.
  p[1] = 0;          p[2] = 147 * kMs;
  p[3] = 0;          p[4] = 3 * kMs;
  p[5] = 25 * kUs;   p[6] = 1 * kMs;
  p[7] = 10 * kMs;   p[8] = 500 * kMs;
  p[9] = 0;          p[10] = 197 * kMs;
  p[11] = 0;         p[12] = 1 * kMs;
  p[13] = 25 * kUs;
  p[14] = 500 * kMs;
  p[15] = 2 * kMs;   p[16] = kDay;
  p[17] = 2 * kMs;   p[18] = kDay;
  p[19] = 2 * kMs;   p[20] = 7 * kMs;
  p[21] = 0;         p[22] = 5000 * kMs;
  p[23] = 0;         p[24] = 3 * kMs;
  p[25] = 0;         p[26] = 100 * kMs;
  p[27] = 10 * kMs;  p[28] = 500 * kMs;
  p[29] = 10 * kMs;  p[30] = 500 * kMs;
  p[31] = 2 * kMs;   p[32] = kDay;
  p[33] = 0;
  p[35] = 2 * kMs;   p[36] = 5000 * kMs;
  p[37] = 1;
  p[38] = 1;
  p[39] = 1000;
  hnpFlags = 0;
  srpFlags = 0;
  ResetHnp();
  ResetSrp();
  // Set explicitly, because the resets above leave a state of 0 as it is.
  hnpState = kHnpIdle;
  srpState = kSrpIdle;
}

// ---- parameter file ----

void COtgStateMachine::ReadParameterFile() {
  const std::string path = platform::FindDataFile(kParameterFileName);
  platform::TextFileReader reader;
  if (path.empty() || !reader.Open(path)) {
    // Any value but 0 keeps the steps from looking for the file again; without a file the built-in
    // values stay.
    fileStatus = 1;
    return;
  }
  fileStatus = 2;
  std::string line;
  while (reader.ReadLine(line)) ApplyParameterLine(line);
}

void COtgStateMachine::ApplyParameterLine(const std::string& line) {
  if (line.empty() || line[0] == ';') return;
  int index = -1;
  double value = -1;
  if (std::sscanf(line.c_str(), "%d %lf", &index, &value) < 2) return;
  // Values are taken as nanoseconds, unscaled: "12 2000000" sets parameter 12 to 2 ms. The line "0
  // 0" turns the checks off, and other indexes outside the table are ignored.
  if (index >= 1 && index < kParameterCount && value >= 0) {
    parameters[static_cast<std::size_t>(index)] = value;
  } else if (index == 0 && value == 0) {
    checksEnabled = 0;
  }
}

// ---- the machines ----

bool COtgStateMachine::VbusAllowsHnp() const { return !vbusCheck || IsGoodVbusLevel(lastVbus); }

// Entering a state again overwrites its entry, so the checks see the latest pass. State 0 means no
// sequence and has no entry.
void COtgStateMachine::EnterHnp(int state, std::int32_t item, double time, double duration) {
  hnpState = state;
  if (state != 0) hnpEntries[static_cast<std::size_t>(state)] = Entry{item, time, duration};
}

void COtgStateMachine::EnterSrp(int state, std::int32_t item, double time, double duration) {
  srpState = state;
  if (state != 0) srpEntries[static_cast<std::size_t>(state)] = Entry{item, time, duration};
}

void COtgStateMachine::StepHnp(bool event, int eventCode, double time, double duration, std::int32_t item,
                               int frameNumber) {
  if (fileStatus == 0) ReadParameterFile();
  if (!VbusAllowsHnp()) {
    // A VBus level that does not allow HNP drops the sequence so far, and the current item with
    // it.
    ResetHnp();
    return;
  }
  // Packets and all other events count as kOther, which in most states breaks the sequence off.
  const Input input = event && eventCode == UsbRecord::kSe0       ? kSe0
                      : event && eventCode == UsbRecord::kSuspend ? kSuspend
                                                                  : kOther;
  auto go = [&](int state) { EnterHnp(state, item, time, duration); };
  switch (hnpState) {
    case 0:
    case kHnpIdle:
      if (input == kSe0) {
        go(10);
      } else if (input == kSuspend) {
        firstFrame = -1;
        go(1);
      } else {
        hnpState = 0;
      }
      break;
    case 1:
      if (input == kSe0) {
        // A shorter SE0 is passed over and state 1 goes on: with the built-in 1000, one of 800 ns
        // changes nothing.
        if (duration >= parameters[39]) go(2);
      } else {
        hnpState = 0;
      }
      break;
    case 2:
      if (input == kSe0) {
        go(4);
        // A suspend in state 2 is tolerated only when parameter 33 is not 0; state 3 then waits
        // for the SE0.
        hostRole = 1;
      } else if (input == kSuspend && parameters[33] != 0) {
        go(3);
      } else {
        hnpState = 0;
      }
      break;
    case 3:
      if (input == kSe0) {
        go(4);
        hostRole = 1;
        hnpFlags = 2;
      } else {
        hnpState = 0;
      }
      break;
    case 4:
      // Bit 1 makes CheckHnp test states 1, 2 and 4. It is set whatever the input, since reaching
      // state 4 completes this part.
      hnpFlags |= 1;
      go(input == kSuspend ? 6 : 5);
      break;
    case 5:
      if (input == kSuspend) go(6);
      break;
    case 6:
      if (input == kSe0) {
        // The length of the SE0 decides the path. With the built-in 1 ms, 2 ms leads straight to
        // state 9 with bit 16, while 0.5 ms leads to state 7 with bit 8.
        if (duration >= parameters[12]) {
          go(9);
          hostRole = 0;
          hnpFlags |= 1 << 4;
        } else {
          go(7);
          hnpFlags |= 1 << 3;
        }
      } else if (input == kOther) {
        go(5);
        // Traffic after the suspend means that no change of roles began, so the path bits are
        // dropped.
        hnpFlags = 0;
      }
      break;
    case 7:
      if (input == kSe0) {
        go(9);
        hostRole = 0;
        hnpFlags |= 1 << 3;
      } else if (input == kSuspend) {
        go(8);
        hnpFlags |= 1 << 5;
      } else {
        hnpState = 0;
        hostRole = 0;
        hnpFlags |= 1 << 2;
      }
      break;
    case 8:
      if (input == kSe0) {
        go(9);
        hostRole = 0;
        hnpFlags |= 1 << 3;
      } else if (input == kSuspend) {
        go(6);
        hnpFlags = 0;
      } else if (frameNumber >= 0 && firstFrame < 0) {
        firstFrame = frameNumber;
      } else {
        go(5);
        hnpFlags = 0;
      }
      break;
    case 9:
      // Bit 4 selects the second group of limits in CheckHnp. A suspend at this point opens the
      // next sequence at once.
      hnpFlags |= 1 << 2;
      if (input == kSuspend) {
        go(1);
      } else {
        hnpState = 0;
        hostRole = 0;
      }
      break;
    case 10:
      // State 10 holds through further SE0 events; any other input, a suspend included, only leads
      // back to 0.
      if (input != kSe0) hnpState = 0;
      break;
    default:
      hnpState = 0;
      break;
  }
}

void COtgStateMachine::StepSrp(bool event, int code, double time, double duration, std::int32_t item) {
  if (fileStatus == 0) ReadParameterFile();
  enum { S, P, V, F, R, O } input = O;
  if (event) {
    if (code == UsbRecord::kSe0) input = S;
    else if (code == UsbRecord::kSuspend) input = P;
    else if (code == UsbRecord::kVBus) input = V;
    else if (code == UsbRecord::kResume && duration < 150.0) input = R;
  } else if (code == 5) {
    input = F;
  }
  // For a VBus event the duration argument carries the level, not a time.
  if (input == V) lastVbus = static_cast<int>(duration);
  const int before = srpState;
  auto go = [&](int state) { EnterSrp(state, item, time, duration); };
  switch (srpState) {
    case 0:
    case kSrpIdle:
      if (input == S) go(1);
      break;
    case 1:
      if (input == P) go(2);
      else if (input == F || input == R || input == O) srpState = 0;
      break;
    case 2:
      if (input == S) {
        // Once an F input has been seen in state 2 (bit 8), a single SE0 completes the sequence;
        // otherwise state 3 must come first.
        go((srpFlags & 8) ? 5 : 3);
      } else if (input == P || input == O) {
        srpState = 0;
      } else if (input == F) {
        srpFlags |= 8;
        sofItem = item;
      }
      break;
    case 3:
      if (input == S) {
        go(5);
        // Bit 4 marks the path from state 3 straight to 5, bit 2 the one through state 4; CheckSrp
        // picks its limits by bit 4.
        srpFlags |= 4;
      } else if (input == P) {
        go(4);
      } else if (input == O) {
        srpState = 0;
        srpFlags = 0;
      }
      break;
    case 4:
      if (input == S) {
        go(5);
        srpFlags |= 2;
      } else if (input == P || input == O) {
        srpState = 0;
        srpFlags = 0;
      }
      break;
    case 5:
      srpFlags |= 1;
      if (input != V && input != R) srpState = 0;
      break;
    default:
      srpState = 0;
      break;
  }
  if (input == V && srpState == before) {
    const int level = static_cast<int>(duration);
    const bool active = srpState != 0 && srpState != kSrpIdle;
    bool add = false;
    // Parameter 38 chooses which levels are kept. Mode 2 lets a history start only with level 0 or
    // one with bit 4 set, then takes all while the sequence runs: of 1, 4, 1 it keeps 4 and 1.
    switch (static_cast<int>(parameters[38])) {
      case 0: add = true; break;
      case 1: add = active; break;
      case 2: add = active && (historyCount > 0 || (level & 4) || level == 0); break;
      case 3: add = active && (historyCount > 0 || (level & 4)); break;
      default: break;
    }
    // When the history is full, further levels are dropped and lastRecordedVbus stays at the last
    // one stored.
    if (add && historyCount < kHistorySize) {
      history[static_cast<std::size_t>(historyCount++)] = HistoryEntry{item, time, static_cast<double>(level)};
      lastRecordedVbus = level;
    }
  }
}

void COtgStateMachine::ResetHnp() {
  hnpEntries.fill(Entry{});
  hnpFlags = 0;
  if (hnpState != 0) hnpState = kHnpIdle;
}

void COtgStateMachine::ResetSrp() {
  srpEntries.fill(Entry{});
  srpFlags = 0;
  if (srpState != 0) srpState = kSrpIdle;
  historyCount = 0;
  // Gives CheckSrp a level to judge even if the next sequence records none.
  lastRecordedVbus = lastVbus;
}

std::int32_t COtgStateMachine::GetHistoryItem(std::int32_t limit, int index) const {
  // An index outside the history and an item at or beyond the limit both give -1: with limit 100,
  // item 99 is returned and item 100 is not.
  if (index < 0 || index >= historyCount) return -1;
  const std::int32_t item = history[static_cast<std::size_t>(index)].item;
  return item < limit ? item : -1;
}

// ---- checks ----

bool COtgStateMachine::Limit(double value, int minParam, int maxParam, std::int32_t item, std::int32_t first,
                             CheckResult& out) const {
  // A negative item stands for a state without an entry, which breaks no limit. A parameter number
  // of 0 means no limit on that side, and a value equal to a limit passes.
  if (item < 0) return false;
  int code = 0;
  if (minParam > 0 && value < parameters[static_cast<std::size_t>(minParam)]) code = minParam;
  else if (maxParam > 0 && value > parameters[static_cast<std::size_t>(maxParam)]) code = maxParam;
  if (code == 0) return false;
  out.code = code;
  out.distance = item - first;
  return true;
}

COtgStateMachine::CheckResult COtgStateMachine::CheckHnp(int flags) const {
  CheckResult r;
  if (!checksEnabled) return r;
  const auto& e = hnpEntries;
  auto end = [](const Entry& x) { return x.time + x.duration; };
  if (flags & 1) {
    const std::int32_t first = e[1].item;
    if (Limit(e[1].duration, 1, 2, e[1].item, first, r)) return r;
    if (Limit(e[2].duration, 3, 4, e[2].item, first, r)) return r;
    // The gap runs from the end of state 2 to the start of state 4: 2 ms from 10 ms on, then a
    // start at 12.5 ms, give 0.5 ms. Without an entry for state 2 there is no end to measure from.
    if (e[2].item >= 0 && Limit(e[4].time - end(e[2]), 5, 6, e[4].item, first, r)) return r;
    if (Limit(e[4].duration, 7, 8, e[4].item, first, r)) return r;
  } else if (flags & 4) {
    const std::int32_t first = e[6].item;
    if (Limit(e[6].duration, 9, 10, e[6].item, first, r)) return r;
    if (flags & 8) {
      if (Limit(e[7].duration, 11, 12, e[7].item, first, r)) return r;
      if (e[7].item >= 0 && Limit(e[9].time - end(e[7]), 13, 0, e[9].item, first, r)) return r;
      if ((flags & 32) && Limit(e[8].duration, 0, 14, e[8].item, first, r)) return r;
      if (Limit(e[9].duration, 15, 16, e[9].item, first, r)) return r;
    } else if (flags & 16) {
      // The direct path from state 6 to 9 has its own limits for the SE0.
      if (Limit(e[9].duration, 31, 32, e[9].item, first, r)) return r;
    }
  }
  return r;
}

COtgStateMachine::CheckResult COtgStateMachine::CheckSrp(int flags) const {
  CheckResult r;
  // -1 stands for no finding; Limit writes the result only when a limit is broken.
  r.code = -1;
  if (!checksEnabled) return r;
  const auto& e = srpEntries;
  auto end = [](const Entry& x) { return x.time + x.duration; };
  std::int32_t first = e[1].item;
  // Distances count from the earliest item: with state 1 at item 50 and the first recorded level
  // at 45, they count from 45.
  if (historyCount > 0 && (first < 0 || history[0].item < first)) first = history[0].item;
  if (Limit(e[1].duration, 17, 18, e[1].item, first, r)) return r;
  if (flags & 8) {
    // With bit 8 state 2 may last up to 5 s by the built-in values, instead of 7 ms.
    if (Limit(e[2].duration, 35, 36, e[2].item, first, r)) return r;
  } else {
    if (Limit(e[2].duration, 19, 20, e[2].item, first, r)) return r;
    if (Limit(e[3].duration, 21, 22, e[3].item, first, r)) return r;
    if (flags & 4) {
      if (e[3].item >= 0 && Limit(e[5].time - end(e[3]), 23, 24, e[5].item, first, r)) return r;
      if (Limit(e[5].duration, 29, 30, e[5].item, first, r)) return r;
    } else {
      if (Limit(e[4].duration, 25, 26, e[4].item, first, r)) return r;
      if (Limit(e[5].duration, 27, 28, e[5].item, first, r)) return r;
    }
  }
  // Comes after the time limits, so a broken limit is reported in preference to a bad level.
  if (vbusCheck && !IsGoodVbusLevel(lastRecordedVbus)) {
    r.code = 34;
    r.distance = historyCount > 0 ? history[static_cast<std::size_t>(historyCount - 1)].item - first : 0;
    return r;
  }
  if ((flags & 8) && parameters[37] != 0) {
    r.code = 37;
    r.distance = sofItem >= 0 ? sofItem - first : 0;
    return r;
  }
  r.code = -1;
  return r;
}
