// The recording options as plain text: the summary the file information
// of a trace shows, with the USB section and the event descriptions.
#include "device/CUsbRecOptions.h"
#include "platform/core/Text.h"

using platform::StrFormat;

namespace {

const char* YesNo(bool on) { return on ? "Yes" : "No"; }

const char* PidName(int pidByte) {
  static const char* const kNames[16] = {nullptr, "OUT", "ACK", "DATA0", "PING", "SOF", "NYET", "DATA2",
                                         "SPLIT", "IN", "NAK", "DATA1", "ERR/PRE", "SETUP", "STALL", "MDATA"};
  if (((pidByte >> 4) & 0xF) != (~pidByte & 0xF)) return nullptr;
  return kNames[pidByte & 0xF];
}

const char* TokenName(int pidByte) {
  switch (pidByte & 0xF) {
    case 4: return "PING";
    case 1: return "OUT";
    case 9: return "IN";
    case 13: return "SETUP";
    default: return nullptr;
  }
}

int Byte(const std::vector<std::uint8_t>& b, std::size_t i) { return i < b.size() ? b[i] : 0; }

}  // namespace

std::string CCoreRecOptions::DescribeEventAction(const CRecEvent& event) const {
  std::string text;
  if (event.GetLinked() != 0) {
    if (event.GetLinked() > 1009) text = StrFormat("Count:%d", GetCounterValue(event.GetLinked()));
    else text = "Enable resource:" + GetEventName(event.GetLinked());
  } else {
    switch (GetActionWord(event) & 0xF) {
      case 1:
      case 2: text = "Trigger"; break;
      case 3: text = "Filter"; break;
      case 5: text = "Wait until enabled and trigger"; break;
      case 7: text = "Restart"; break;
      default: break;
    }
  }
  if (event.IsExternalOutputOn()) {
    if (!text.empty()) text += ", ";
    text += "External output enabled";
  }
  return " (" + text + ") ";
}

void CCoreRecOptions::AppendSummaryLinks(std::string& text) const {
  text += "<a href=\"app:recoptions_show\"><b>Open Recording Options in a dialog</b></a>\r\n";
}

void CCoreRecOptions::GetSummaryText(std::string& text) const {
  text += "Recording Options :\r\n";
  text += "  Options Name : " + GetOptionsName() + "\r\n";
  text += "  Recording Mode : ";
  switch (GetMode()) {
    case kSnapshot: text += "Snapshot"; break;
    case kManualTrigger: text += "Manual trigger"; break;
    case kEventTrigger: text += "Event trigger"; break;
    default: break;
  }
  text += "\r\n";
  text += StrFormat("  Buffer Size : %3.3f MB\r\n", GetBufferSizeMB());
  text += StrFormat("  Post-trigger position : %d%%\r\n", GetPostTrigger());
  text += "  Base filename & path : " + storedPath_ + "\r\n";
  AppendSummaryLinks(text);
  text += "\r\n";
}

std::string CUsbRecOptions::DescribeEvents(int sequence) const {
  const auto& events = Events(ClampSequence(sequence));
  std::string out;
  auto event = [&events](int id) -> const CRecEvent* {
    for (const CRecEvent& e : events)
      if (e.GetId() == id) return &e;
    return nullptr;
  };

  std::string lines;
  for (int n = 1; n <= 3; ++n) {
    const CRecEvent* e = event(3 + n);
    if (!e || e->GetOwner() != 1) continue;
    const char* pid = PidName(Byte(e->Second(), 1));
    lines += StrFormat("      PID #%d: ", n) + (pid ? pid : "") + DescribeEventAction(*e) + "\r\n";
  }
  if (!lines.empty()) out += "  Packet Identifiers:\r\n" + lines;

  lines.clear();
  for (int n = 1; n <= 3; ++n) {
    const CRecEvent* e = event(7 + n);
    if (!e || e->GetOwner() != 2) continue;
    const auto& mask = e->First();
    const auto& match = e->Second();
    std::string line = StrFormat("      Token #%d: ", n) + " PID:";
    const char* token = Byte(mask, 3) != 0 ? TokenName(Byte(match, 3)) : nullptr;
    line += token ? std::string(token) + " " : "Any ";
    if (Byte(mask, 2) & 0x7F) line += StrFormat("Addr:0x%03X ", Byte(match, 2) & 0x7F);
    if (Byte(mask, 1) & 7) line += StrFormat("Endp:0x%02X ", ((Byte(match, 1) << 1) + (Byte(match, 2) >> 7)) & 0xFF);
    lines += line + DescribeEventAction(*e) + "\r\n";
  }
  if (!lines.empty()) out += "  Tokens:\r\n" + lines;

  if (const CRecEvent* e = event(11); e && e->IsEnabled()) {
    out += "  Frames:" + DescribeEventAction(*e) + "\r\n";
    if (Byte(e->First(), 2) != 0)
      out += StrFormat("      #%X", ((Byte(e->Second(), 1) & 7) << 8) | Byte(e->Second(), 2));
    else
      out += "      All SOF";
  }

  if (const CRecEvent* e = event(1); e && e->IsEnabled() && Byte(e->First(), 1) != 0) {
    static const char* const kConditions[7] = {"USB Reset", "Single-ended one", "Suspend", "Resume", "Host Chirp",
                                               "Full Speed J", "Full Speed K"};
    out += "  Bus conditions:" + DescribeEventAction(*e) + "\r\n";
    for (int bit = 0; bit < 7; ++bit)
      if (Byte(e->First(), 1) & (1 << bit)) out += std::string("      ") + kConditions[bit] + "\r\n";
  }
  return out;
}

void CUsbRecOptions::AppendSummaryLinks(std::string& text) const {
  // The USB section, then the link that opens these options in a dialog
  // (the file-information page offers it for every trace).
  [&] {
    const int type = GetDefaultsProductType();
    if (type != 3 && type != 4) {
      text += std::string("  Save External Signals : ") + YesNo(Get(kSaveExternal) != 0) + "\r\n";
      text += std::string("  Auto-Merge :  ") + YesNo(IsAutoMergeOn()) + "\r\n";
    }
    text += "  Truncate Data :  ";
    text += IsTruncationOn() ? StrFormat("%ld byte(s)", static_cast<long>(GetTruncationLength())) : std::string("No");
    text += "\r\n";
    if (GetOtgSrp()) {
      text += "\r\n  Devices are setup for On-the-Go operation\r\n";
      if (GetBlock(kTwoDrds) != 0) {
        text += StrFormat("  2 DRD's: A device is named %s, B device is named %s\r\n", GetDeviceName(0).c_str(),
                          GetDeviceName(1).c_str());
        text += std::string("  Assumes first trace data is captured when ") + (GetAssumeBFirstHost() ? "B" : "A") +
                "-Device is Host\r\n";
      }
    }
    if (type == 2) {
      for (int c = 0; c < 2; ++c) {
        text += StrFormat("\r\n  Channel %d Trace Speed Recording Mode : ", c);
        if (GetAutoSpeed(c)) text += "Auto Detect";
        else {
          static const char* const kSpeeds[3] = {"High Speed Only", "Full Speed Only", "Low Speed Only"};
          const int s = GetSpeed(c);
          text += s >= 0 && s <= 2 ? kSpeeds[s] : "UNKNOWN";
        }
        text += "\r\n";
        text += StrFormat("  Channel %d Recording Events :\r\n", c);
        text += DescribeEvents(c);
      }
      if (GetEffectiveDivisor() != 0) text += StrFormat("  Recorded at 1/%d Speed\r\n", GetEffectiveDivisor());
      if (IsGeneratorMemoryDisabled()) {
        text += "  Generator Memory Disabled (512 Meg avail)\r\n";
        return;
      }
      text += "  Generator Options/Parameters during this Trace:\r\n";
      text += "    (These can be ignored if no Host or Device emulation\r\n";
      text += "    was being done at time of trace.)\r\n";
      if (GetDeviceEmulationMode() == 0) {
        text += "    Host Emulation Mode\r\n";
        text += StrFormat("    Chirp Reset Time: %d mSec\r\n", GetChirpResetLength());
        return;
      }
      text += "    Device Emulation Mode\r\n";
      if (GetDeviceResumes()) {
        text += "    Device responsible for Resuming\r\n";
        text += StrFormat("    Delay Time Before Resume: %d mSec\r\n", GetResumeDelay());
        text += StrFormat("    Resume Time: %d mSec\r\n", GetResumeTime());
      } else {
        text += "    Host responsible for Resuming\r\n";
      }
      if (!GetUseGeneratorFileAddress())
        text += StrFormat("    Device address is 0x%02X with a mask of 0x%02X\r\n", GetDeviceAddress() & 0xFF,
                          GetAddressMask());
      else
        text += "    Device address is whatever is declared in .utg file\r\n";
      return;
    }
    if (type != 3 && type != 4) text += "  Trigger/Filter Channel : " + GetChannelLabel(GetActiveSequence()) + "\r\n";
    text += "Recording Events :\r\n";
    text += DescribeEvents(GetActiveSequence());
  }();
  CCoreRecOptions::AppendSummaryLinks(text);
}
