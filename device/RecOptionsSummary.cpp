// The recording options as plain text: the summary the file information
// of a trace shows, with the USB section and the event descriptions.
#include "device/CUsbRecOptions.h"
#include "platform/core/Text.h"

using platform::StrFormat;

namespace {

const char* YesNo(bool on) { return on ? "Yes" : "No"; }

// A PID byte holds its 4-bit code in the low nibble and the complement of that code in the high
// one; a byte that breaks this rule gets no name. 0xD2 passes, since the complement of 2 is 0xD,
// and picks entry 2, "ACK". The result can be null, also for code 0.
const char* PidName(int pidByte) {
  static const char* const kNames[16] = {nullptr, "OUT", "ACK", "DATA0", "PING", "SOF", "NYET", "DATA2",
                                         "SPLIT", "IN", "NAK", "DATA1", "ERR/PRE", "SETUP", "STALL", "MDATA"};
  if (((pidByte >> 4) & 0xF) != (~pidByte & 0xF)) return nullptr;
  return kNames[pidByte & 0xF];
}

// Looks at the low nibble alone, unlike PidName, so 0x69 and 0x09 both give "IN". Null means the
// code is no token, which the callers print as "Any".
const char* TokenName(int pidByte) {
  switch (pidByte & 0xF) {
    case 4: return "PING";
    case 1: return "OUT";
    case 9: return "IN";
    case 13: return "SETUP";
    default: return nullptr;
  }
}

// Bytes past the end read as 0, so an event with a short mask or match is described as if those
// bits were unset, and callers need no length checks.
int Byte(const std::vector<std::uint8_t>& b, std::size_t i) { return i < b.size() ? b[i] : 0; }

// Compares the whole byte, check nibble included: 0xD2 is "ACK" while 0x02 gives null.
const char* HandshakeName(int pidByte) {
  switch (pidByte) {
    case 0xD2: return "ACK";
    case 0x5A: return "NAK";
    case 0x96: return "NYET";
    case 0x1E: return "STALL";
    default: return nullptr;
  }
}

// An event's mask and match over the byte count as pattern text.
std::string FormatPattern(const CRecEvent& e, int bytes, bool variable) {
  // Both vectors get exactly the requested length, filled up with zeros through Byte, so the
  // pattern formatter gets full arrays however few bytes the event stores.
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(bytes), 0), match(static_cast<std::size_t>(bytes), 0);
  for (std::size_t i = 0; i < mask.size(); ++i) {
    mask[i] = static_cast<std::uint8_t>(Byte(e.First(), i));
    match[i] = static_cast<std::uint8_t>(Byte(e.Second(), i));
  }
  return FormatEventPattern(mask, match, bytes, variable);
}

// The PID, address and endpoint of a token comparator as its texts name
// them; address and endpoint only where the mask holds them.
std::string TokenFields(const CRecEvent& e, const char* addressFormat, const char* endpointFormat) {
  // The address is the low 7 bits of byte 2. The endpoint is split: its lowest bit is the top bit
  // of byte 2, the higher bits come from byte 1. Match bytes 1 and 2 of 0x01 and 0x85 give address
  // 5 and endpoint (1 << 1) + 1 = 3.
  std::string text;
  if (Byte(e.First(), 2) & 0x7F) text += StrFormat(addressFormat, Byte(e.Second(), 2) & 0x7F);
  if (Byte(e.First(), 1) & 7)
    text += StrFormat(endpointFormat, ((Byte(e.Second(), 1) << 1) + (Byte(e.Second(), 2) >> 7)) & 0xFF);
  return text;
}

}  // namespace

// A link takes precedence over the action word. Link numbers above 1009 are counters, so 1010
// prints a count, while other nonzero numbers name the event to enable. The parentheses and outer
// spaces are kept even when there is nothing to say, giving " () ".
std::string CCoreRecOptions::DescribeEventAction(const CRecEvent& event) const {
  std::string text;
  if (event.GetLinked() != 0) {
    if (event.GetLinked() > 1009) text = StrFormat("Count:%d", GetCounterValue(event.GetLinked()));
    else text = "Enable resource:" + GetEventName(event.GetLinked());
  } else {
    // The action is the low nibble of the word. A code without a case leaves the text empty, which
    // is why the external output below adds its comma conditionally.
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

// CUsbRecOptions::AppendSummaryLinks calls this after its own section, so the link ends up last
// there.
void CCoreRecOptions::AppendSummaryLinks(std::string& text) const {
  text += "<a href=\"app:recoptions_show\"><b>Open Recording Options in a dialog</b></a>\r\n";
}

// Appends to the text and keeps what the caller already put there. A mode without a case leaves
// its value blank but still ends the line.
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

// Finds events by fixed ids and prints a section for those in use. Ids 4 to 6, 8 to 10 and 16
// serve both the plain sections and the transactions at the end; the owner number decides which
// one prints them, 9 meaning a transaction, so such an event is not listed twice.
std::string CUsbRecOptions::DescribeEvents(int sequence) const {
  const auto& events = Events(ClampSequence(sequence));
  std::string out;
  // Gives a pointer into the event list, or null when the id is absent, so each use tests it
  // before reading the event.
  auto event = [&events](int id) -> const CRecEvent* {
    for (const CRecEvent& e : events)
      if (e.GetId() == id) return &e;
    return nullptr;
  };

  // Entries are gathered here first so that a heading is written only when it has at least one
  // entry. Later sections clear and reuse the same string.
  std::string lines;
  for (int n = 1; n <= 3; ++n) {
    const CRecEvent* e = event(3 + n);
    if (!e || e->GetOwner() != 1) continue;
    // Null when the stored byte fails the check in PidName; adding a null pointer to a string is
    // undefined, hence the fallback to empty text below.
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
    // A zero mask byte means the PID is not compared, so the match byte is ignored and "Any" is
    // printed.
    const char* token = Byte(mask, 3) != 0 ? TokenName(Byte(match, 3)) : nullptr;
    line += token ? std::string(token) + " " : "Any ";
    line += TokenFields(*e, "Addr:0x%03X ", "Endp:0x%02X ");
    lines += line + DescribeEventAction(*e) + "\r\n";
  }
  if (!lines.empty()) out += "  Tokens:\r\n" + lines;

  if (const CRecEvent* e = event(11); e && e->IsEnabled()) {
    out += "  Frames:" + DescribeEventAction(*e) + "\r\n";
    // A zero mask byte 2 stands for all frames. Otherwise the 11-bit frame number is the low 3
    // bits of byte 1 above byte 2: 0x05 and 0x2A print as #52A.
    if (Byte(e->First(), 2) != 0)
      out += StrFormat("      #%X\r\n", ((Byte(e->Second(), 1) & 7) << 8) | Byte(e->Second(), 2));
    else
      out += "      All SOF\r\n";
  }

  lines.clear();
  for (int n = 1; n <= 2; ++n) {
    const CRecEvent* e = event(11 + n);
    if (!e || e->GetOwner() != 6) continue;
    lines += StrFormat("      Request #%d", n) + " Mask&Match:" + FormatPattern(*e, 8, false) + DescribeEventAction(*e) +
             "\r\n";
  }
  if (!lines.empty()) out += "  Setup:\r\n" + lines;

  if (const CRecEvent* e = event(16); e && e->GetOwner() == 4) {
    out += "  Data:" + DescribeEventAction(*e) + "\r\n";
    out += "      Mask&Match:" + FormatPattern(*e, 16, true) + "\r\n";
  }

  // An enabled event whose mask byte 1 is zero selects no condition and gets no section. Bits 0 to
  // 6 index the names: 0x05 lists "USB Reset" and "Suspend".
  if (const CRecEvent* e = event(1); e && e->IsEnabled() && Byte(e->First(), 1) != 0) {
    static const char* const kConditions[7] = {"USB Reset", "Single-ended one", "Suspend", "Resume", "Host Chirp",
                                               "Full Speed J", "Full Speed K"};
    out += "  Bus conditions:" + DescribeEventAction(*e) + "\r\n";
    for (int bit = 0; bit < 7; ++bit)
      if (Byte(e->First(), 1) & (1 << bit)) out += std::string("      ") + kConditions[bit] + "\r\n";
  }

  if (const CRecEvent* e = event(2); e && e->IsEnabled()) {
    static const char* const kErrors[11] = {"Pid",
                                            "Bit Stuffing",
                                            "CRC",
                                            "EOP",
                                            "Babble Start Violation",
                                            "Babble End Violation (or LOA)",
                                            "Frame Length",
                                            "Time-out or Turn-around Violation",
                                            "Bad Data Toggle",
                                            "Excessive Empty Frame Detection",
                                            ""};
    const auto& match = e->Second();
    // The high part comes first: mask bytes 0x01 and 0x80 give 0x180, so bits 7 and 8 are set and
    // the time-out and data toggle errors are listed.
    const int bits = (Byte(e->First(), 0) << 8) | Byte(e->First(), 1);
    lines.clear();
    for (int bit = 0; bit <= 10; ++bit) {
      if (!(bits & (1 << bit))) continue;
      std::string line = std::string("      ") + kErrors[bit];
      // Both babble errors share one 16-bit offset, so with both bits set the same number is
      // printed on both lines.
      if (bit == 4 || bit == 5)
        line += StrFormat(" ( EOF offset:%ld clocks )", static_cast<long>((Byte(match, 2) << 8) | Byte(match, 3)));
      // The turn-around time has 10 bits, the upper two in byte 6: 0x02 and 0x10 give 528 clocks.
      if (bit == 7)
        line += StrFormat(" ( Turn around time:%ld clocks )",
                          static_cast<long>(((Byte(match, 6) & 3) << 8) | Byte(match, 7)));
      // Two match bytes pack four settings. Byte 0 = 0x12 and byte 1 = 0x85 give endpoint 2 with
      // reset included (bit 4), and address 5 with bulk direction OUT (bit 7).
      if (bit == 8) {
        line += StrFormat(" ( Addr:0x%03X", Byte(match, 1) & 0x7F) + StrFormat(" Endp:0x%02X", Byte(match, 0) & 0xF) +
                StrFormat(" Incl.Reset:%s", (Byte(match, 0) & 0x10) ? "Yes" : "No") +
                StrFormat(" Bulk:%s )", (Byte(match, 1) & 0x80) ? "OUT" : "IN");
      }
      if (bit == 9) line += StrFormat(" (Empty Frame Count:%d )", Byte(match, 5) & 0x7F);
      lines += line + "\r\n";
    }
    if (!lines.empty()) out += "  Errors:" + DescribeEventAction(*e) + "\r\n" + lines;
  }

  const int type = GetDefaultsProductType();
  // Product types 3 and 4 get no external input section. Type 2 has three inputs with names of its
  // own; the other types use the first two mask bits.
  if (const CRecEvent* e = event(3); type != 3 && type != 4 && e && e->IsEnabled() && Byte(e->First(), 1) != 0) {
    static const char* const kPlatformInputs[3] = {"Input 0 ( TRIGGER IN 0 ) ", "Input 1 ( TRIGGER IN 1 ) ",
                                                   "Input 2 ( BNC IN (Ext 1.) ) "};
    static const char* const kInputs[2] = {"Input 1 ( TRIG IN ) ", "Input 2 ( G.P. IN ) "};
    std::string line = "      ";
    for (int bit = 0; bit < (type == 2 ? 3 : 2); ++bit)
      if (Byte(e->First(), 1) & (1 << bit)) line += type == 2 ? kPlatformInputs[bit] : kInputs[bit];
    out += "  External input signals: " + DescribeEventAction(*e) + "\r\n" + line + "\r\n";
  }

  if (const CRecEvent* e = event(29); e && e->IsEnabled()) {
    out += "  Breakout Board Data7-Data0:" + DescribeEventAction(*e) + "\r\n";
    out += StrFormat(" Match=0x%2X  Mask=0x%2X  ", Byte(e->Second(), 1), Byte(e->First(), 1));
  }

  lines.clear();
  // A transaction is spread over several events: token 8 + i, handshake 4 + i and action 25 + i.
  // The first one also needs data event 16. An entry is printed only when its token, handshake
  // and, for the first, data all have owner 9.
  for (int i = 0; i < 3; ++i) {
    const CRecEvent* token = event(8 + i);
    const CRecEvent* pid = event(4 + i);
    const CRecEvent* data = i == 0 ? event(16) : nullptr;
    if (!token || !pid || token->GetOwner() != 9 || pid->GetOwner() != 9) continue;
    if (i == 0 && (!data || data->GetOwner() != 9)) continue;
    std::string line = StrFormat("      Trans #%d: ", i + 1) + " Token:";
    const char* name = Byte(token->First(), 3) != 0 ? TokenName(Byte(token->Second(), 3)) : nullptr;
    line += name ? name : "Any";
    line += TokenFields(*token, " Addr:0x%03X", " Endp:0x%02X");
    line += " PID:";
    // A byte that is no known handshake leaves the text after "PID:" blank.
    if (const char* handshake = HandshakeName(Byte(pid->Second(), 1))) line += handshake;
    if (data != nullptr) {
      const std::string pattern = FormatPattern(*data, 16, true);
      if (!pattern.empty()) line += " Mask&Match:" + pattern;
    }
    // The action event may be absent; the transaction is then still listed, without an action.
    const CRecEvent* transaction = event(25 + i);
    lines += line + (transaction ? DescribeEventAction(*transaction) : std::string()) + "\r\n";
  }
  if (!lines.empty()) out += "  Transactions:\r\n" + lines;

  if (const CRecEvent* e = event(28); e && e->IsEnabled()) {
    static const char* const kCompare[4] = {" Equal to %d Bytes", " Less than %d Bytes", " Greater than %d Bytes",
                                            " Not Equal to %d Bytes"};
    // Bits 11 and 12 choose the comparison and the low 11 bits are the length. Bytes 0x10 and 0x40
    // give 0x1040: comparison 2, length 64, so " Greater than 64 Bytes". Each format in the table
    // must keep exactly one %d.
    const int w = (Byte(e->Second(), 0) << 8) | Byte(e->Second(), 1);
    out += "  Data Length:" + DescribeEventAction(*e) + "\r\n";
    out += StrFormat(kCompare[(w >> 11) & 3], w & 0x7FF);
  }

  if (const CRecEvent* e = event(14); e && e->IsEnabled()) {
    // A field is printed as "Any" when its mask bits are all zero. With a full mask, match
    // 0x2830500 reads as Start-Split, hub 5, port 3, Isochronous, S 1 and E 0.
    const std::uint32_t m = GetEventMatchWord(*e), k = GetEventMaskWord(*e);
    constexpr std::uint32_t kHub = 0x7F00, kSc = 0x8000, kPort = 0x7F0000, kS = 0x800000, kE = 0x1000000,
                            kType = 0x6000000;
    out += "  Split:" + DescribeEventAction(*e) + "\r\n      ";
    if (!(k & kSc)) out += "Split:Any  ";
    else out += (m & kSc) ? "Complete-Split  " : "Start-Split  ";
    out += (k & kHub) ? StrFormat("Hub:%d  ", static_cast<int>((m & kHub) >> 8)) : std::string("Hub:Any  ");
    out += (k & kPort) ? StrFormat("Port:%d  ", static_cast<int>((m & kPort) >> 16)) : std::string("Port:Any  ");
    out += "\r\n      EndpType:";
    static const char* const kTypes[4] = {"Control  ", "Isochronous  ", "Bulk  ", "Interrupt  "};
    const int endpointType = static_cast<int>((m & kType) >> 25);
    const bool anyType = !(k & kType);
    out += anyType ? "Any  " : kTypes[endpointType];
    const int sBit = (m & kS) ? 1 : 0, eBit = (m & kE) ? 1 : 0;
    // S and E together give a position only for isochronous start-splits. The mask must hold the
    // split bit too, since otherwise a clear match bit would not prove a start-split. S 1 with E 0
    // is index 2, "Begin".
    if (!anyType && endpointType == 1 && !(m & kSc) && (k & kSc)) {
      static const char* const kPositions[4] = {"Mid  ", "End  ", "Begin  ", "All  "};
      out += "IsocOutVal:";
      out += (k & (kS | kE)) ? kPositions[sBit * 2 + eBit] : "Any  ";
    }
    // The S bit is shown raw for isochronous, bulk or an open type; for control and interrupt it
    // is the speed, with 1 meaning slow.
    if (anyType || endpointType == 1 || endpointType == 2) {
      out += "S:";
      out += (k & kS) ? (sBit ? "1  " : "0  ") : "Any  ";
    } else {
      out += "Speed:";
      out += (k & kS) ? (sBit ? "Slow  " : "Full  ") : "Any  ";
    }
    out += "E:";
    out += (k & kE) ? (eBit ? "1  " : "0  ") : "Any  ";
    out += "\r\n";
  }
  return out;
}

// The USB section sits in a lambda so that its early returns end just that section; the base call
// after it still adds the link.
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
    // Type 2 describes both channels, each with its own events, while the other types describe the
    // active sequence alone.
    if (type == 2) {
      for (int c = 0; c < 2; ++c) {
        text += StrFormat("\r\n  Channel %d Trace Speed Recording Mode : ", c);
        if (GetAutoSpeed(c)) text += "Auto Detect";
        else {
          static const char* const kSpeeds[3] = {"High Speed Only", "Full Speed Only", "Low Speed Only"};
          const int s = GetSpeed(c);
          // The range test guards the three-entry table against a stored speed outside 0 to 2.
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
      // Mode 0 is host emulation. It returns here, so the resume and device address lines below
      // appear for device emulation only.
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
      // Type 2 has already listed its events per channel and must not reach the single-sequence
      // lines below.
      return;
    }
    if (type != 3 && type != 4) text += "  Trigger/Filter Channel : " + GetChannelLabel(GetActiveSequence()) + "\r\n";
    text += "Recording Events :\r\n";
    text += DescribeEvents(GetActiveSequence());
  }();
  CCoreRecOptions::AppendSummaryLinks(text);
}
