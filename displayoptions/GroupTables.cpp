/*
 * Holds the fixed tables of colour, format and hiding groups, each in a generic part with ids from
 * 100 and a USB part with ids from 1000. A Make function builds each table, and the accessor of
 * the same table keeps the result in a static and returns it by reference, so the build happens
 * once, on first use. The Old functions answer the ordered group names of earlier schema numbers,
 * or an empty list for a schema that has none. Comparing those lists with the present tables shows
 * how positions moved between schemas, so the order of rows matters as much as their content.
 */
#include "displayoptions/GroupTables_p.h"

#include "platform/core/Text.h"

namespace grouptables {

namespace {

// Single bits, joined in the last column of the format tables: kHex | kDec is 3 and kHex | kAscii
// is 9, while 0 names none of the four. The fifth column does not use these bits: the BIN row has
// 3 there beside kBin (4), and the ASCII row has 4 beside kAscii (8).
constexpr int kHex = 1, kDec = 2, kBin = 4, kAscii = 8;

// Gives 15 fixed rows with ids 100 to 114, then two rows for each of 32 channels with ids 115 to
// 178. The ids run without a gap, so a row's index is its id minus 100; a new fixed row would have
// to move the channel ids as well.
std::vector<ColorGroupDesc> MakeGenericColors() {
  // A COLORREF keeps red in the low byte and blue in the high one, so 0x0000FF in the ERROR row is
  // pure red, not blue.
  std::vector<ColorGroupDesc> t = {
      {100, "NONE", "", 100, 0xFFFFFF, 0},
      {101, "SEPARATOR", "", 100, 0x141446, 0},
      {102, "ERROR", "", 100, 0x0000FF, 1},
      {103, "CHANNEL", "", 100, 0x641446, 0},
      {104, "COLORBOX", "", 100, 0xC81446, 0},
      {105, "MARKER", "", 100, 0x1E1EF0, 0},
      {106, "TIMESTAMP", "Time Stamp", 100, 0xFF0505, 1},
      {107, "PACKET_NUM_PRE", "Packet #", 100, 0x400080, 1},
      {108, "PACKET_NUM_POST", "Packet #", 100, 0x80FFFF, 1},
      {109, "DATA", "Data", 100, 0x000080, 1},
      {110, "IDLE", "Idle", 100, 0xEB465A, 1},
      {111, "EXTERNAL_DATA", "Ext Data", 100, 0x808040, 1},
      {112, "WARNING", "Warning", 105, 0x7FFFFF, 1},
      {113, "FILTERED", "Filtered Traffic", 100, 0xC4C4C4, 1},
      {114, "TRACE_BKG", "Trace Background", 105, 0xE0E0E0, 1},
  };
  static const COLORREF kChannel[32] = {
      0xF7D073, 0x35ABFD, 0x80E000, 0xC0A0E0, 0x00FFFF, 0xF0CAA6, 0x00C0C0, 0x80E0A0, 0xB303BA, 0x0B9927, 0xD69D55,
      0xAD7329, 0x802A1A, 0x008080, 0x00C0FF, 0x0080AA, 0x8B9AE5, 0xB9EDFF, 0xE1F500, 0xF7FFA0, 0x31657D, 0x0054AF,
      0x5AA9FF, 0xFFABA0, 0xFFA0BE, 0x0097BE, 0x694776, 0xA37EB2, 0x6767C9, 0x00C837, 0x82FFA4, 0x8989F7};
  // Each channel gets a colour row and, right after it, a background row. Channel 3 gives id 121,
  // "CHANNEL_3", and id 122, "CHANNEL_3_DATA" with the caption "Channel 3 Bkgr". The background is
  // white for even channels and 0x98D7F4 for odd ones, so channel 3 has the latter.
  for (int n = 0; n < 32; ++n) {
    const std::string name = platform::StrFormat("CHANNEL_%d", n);
    const std::string caption = platform::StrFormat("Channel %d", n);
    t.push_back({115 + 2 * n, name, caption, 100, kChannel[n], 1});
    t.push_back({116 + 2 * n, name + "_DATA", caption + " Bkgr", 100, (n % 2 == 0) ? 0xFFFFFFu : 0x98D7F4u, 1});
  }
  return t;
}

// Ids are not written in the rows but follow from their position, so a row inserted in the middle
// would renumber all rows after it; adding at the end leaves the existing ids alone.
std::vector<ColorGroupDesc> MakeUsbColors() {
  struct Row {
    const char* name;
    const char* caption;
    COLORREF color;
    int enabled;
  };
  static const Row kRows[] = {
      {"USB_C_NONE", "", 0x000000, 0},
      {"USB_C_BAD_PID", "Bad PID", 0x0000E6, 1},
      {"USB_C_SYNC", "Sync", 0x00FF00, 1},
      {"USB_C_ADDRESS", "Address", 0x400000, 1},
      {"USB_C_ENDPOINT", "Endpoint", 0x80FF00, 1},
      {"USB_C_CRC", "CRC", 0x808080, 1},
      {"USB_C_HIEOP", "HiEOP", 0x646414, 1},
      {"USB_C_EOP", "EOP", 0xFF8000, 1},
      {"USB_C_FRAME_#", "Frame #", 0x800080, 1},
      {"USB_C_RESET", "Reset", 0x000040, 1},
      {"USB_C_SE0", "SE0", 0x0F80FF, 1},
      {"USB_C_SE1", "SE1", 0xFF80FF, 1},
      {"USB_C_SUSPEND", "Suspend", 0xFF0080, 1},
      {"USB_C_RESUME", "Resume", 0x00FF80, 1},
      {"USB_C_SC", "SC", 0x8C78E6, 1},
      {"USB_C_HUBADDR", "HubAddr", 0xE61464, 1},
      {"USB_C_PORT", "Port", 0xFA1464, 1},
      {"USB_C_S", "S", 0x146464, 1},
      {"USB_C_ET", "ET", 0x646464, 1},
      {"USB_C_LOW", "Low", 0x0080FF, 1},
      {"USB_C_FULL", "Full", 0x408080, 1},
      {"USB_C_HIGH", "High", 0xC89664, 1},
      {"USB_C_DATA1", "DATA1", 0x800040, 1},
      {"USB_C_DATA0", "DATA0", 0xEDEDED, 1},
      {"USB_C_SETUP", "SETUP", 0x8000FF, 1},
      {"USB_C_SOF", "SOF", 0xFFFF00, 1},
      {"USB_C_IN", "IN", 0x400040, 1},
      {"USB_C_OUT", "OUT", 0x80FFFF, 1},
      {"USB_C_NAK", "NAK", 0x000000, 1},
      {"USB_C_ACK", "ACK", 0x00FFFF, 1},
      {"USB_C_PRE", "PRE", 0x804000, 1},
      {"USB_C_STALL", "STALL", 0xC0C0C0, 1},
      {"USB_C_NYET", "NYET", 0xC814C8, 1},
      {"USB_C_PING", "PING", 0x1464C8, 1},
      {"USB_C_SPLIT", "SPLIT", 0x7373D7, 1},
      {"USB_C_RESERVED", "Reserved", 0xC864C8, 1},
      {"USB_C_DATA2", "DATA2", 0x14C8C8, 1},
      {"USB_C_MDATA", "MDATA", 0x64C8C8, 1},
      {"USB_C_ERR", "ERR", 0x96C8C8, 1},
      {"USB_C_TRA_BREQ", "Tra bReq", 0x11D61E, 1},
      {"USB_C_TRA_WVAL", "Tra wVal", 0x2F3A4B, 1},
      {"USB_C_TRA_WIND", "Tra wInd", 0x4D9D78, 1},
      {"USB_C_TRA_WLEN", "Tra wLen", 0x6B01A5, 1},
      {"USB_C_TRA_REQ_DIR", "Tra Req Dir", 0xB6AC96, 1},
      {"USB_C_TRA_REQ_TYP", "Tra Req Typ", 0xD410C3, 1},
      {"USB_C_TRA_RECIP", "Tra Recip", 0x5C1C0F, 1},
      {"USB_C_WRAP", "Wrap", 0x5C1C73, 1},
      {"USB_C_BREAK", "Break", 0x5C800F, 1},
      {"USB_C_STOP", "Stop", 0xC01C0F, 1},
      {"USB_C_CHIRP", "Chirp", 0xC01C73, 1},
      {"USB_C_PKT_DIR", "Pkt Dir", 0xB6AC96, 1},
      {"USB_C_A_HOST", "A Host", 0xFFA0FF, 1},
      {"USB_C_B_HOST", "B Host", 0x930064, 1},
      {"USB_C_HNP", "HNP", 0xFFA0C0, 1},
      {"USB_C_SRP", "SRP", 0xC057FF, 1},
      {"USB_C_EXPCT_PID", "Expct Pid", 0x323232, 1},
      {"USB_C_FS_ON_HS", "FS on HS", 0x73C01C, 1},
      {"USB_C_PKTLN", "PktLn", 0x8C8C32, 1},
      {"USB_C_E", "E", 0x004646, 1},
      {"USB_C_SPEED", "Speed", 0x469696, 1},
      {"USB_C_TIME", "Time", 0xFB566A, 1},
      {"USB_C_XFERISO_LEN", "XferIso Len", 0x643200, 1},
      {"USB_C_XFER_NC", "Xfer NC", 0x6464FF, 1},
      {"USB_C_START_SPLIT", "Start Split", 0x323296, 1},
      {"USB_C_CMPLT_SPLIT", "Cmplt Split", 0x5F5FC3, 1},
      {"USB_C_TRANS_NUM", "Trans Num", 0x5C820F, 1},
      {"USB_C_SPLIT_XFER", "Split Xfer", 0x64B428, 1},
      {"USB_C_XFER_NUM", "Xfer Num", 0x7AE53C, 1},
      {"USB_C_DATAX_POS", "DataX Pos", 0x5F1D07, 1},
      {"USB_C_VBUS_VOLTAGE", "VBus Voltage", 0xFD7D3C, 1},
  };
  std::vector<ColorGroupDesc> t;
  int id = 1000;
  // The counter starts at 1000 for USB_C_NONE, which makes USB_C_LOW, at index 19, id 1019.
  for (const Row& r : kRows) t.push_back({id++, r.name, r.caption, 1000, r.color, r.enabled});
  return t;
}

// The ids are written out here and match the row order, so index 3 is id 103, "DATA". Its last
// column, kHex | kAscii, leaves out decimal and binary.
std::vector<FormatGroupDesc> MakeGenericFormats() {
  return {
      {100, "NONE", "", 100, 0, 0, 0},
      {101, "TIMESTAMP", "Time", 100, 2, 0, kHex | kDec},
      {102, "PACKET_NUM", "Packet#", 100, 2, 0, kHex | kDec},
      {103, "DATA", "Data", 100, 1, 1, kHex | kAscii},
      {104, "DATALEN", "Data Length", 100, 2, 0, kHex | kDec},
      {105, "IDLE", "", 100, 2, 0, 0},
      {106, "ASCII", "", 100, 4, 0, kAscii},
      {107, "DEC", "", 100, 2, 0, kDec},
      {108, "HEX", "", 100, 1, 0, kHex},
      {109, "BIN", "", 100, 3, 0, kBin},
      {110, "EXTERNAL", "External", 100, 3, 0, kHex | kBin},
  };
}

// Ids are literal but still equal 1000 plus the row index. USB_F_SC and USB_F_EOP have captions
// yet no format bits in the last column, unlike the other captioned rows.
std::vector<FormatGroupDesc> MakeUsbFormats() {
  return {
      {1000, "USB_F_NONE", "", 1000, 0, 0, 0},
      {1001, "USB_F_SYNC", "Sync", 1000, 3, 2, kHex | kBin},
      {1002, "USB_F_ADDR/ENDP", "Addr/Endp", 1000, 2, 1, kHex | kDec},
      {1003, "USB_F_CRC", "CRC", 1000, 1, 1, kHex | kDec},
      {1004, "USB_F_HIEOP", "HiEOP", 1000, 1, 1, kHex},
      {1005, "USB_F_FRAME_#", "Frame #", 1000, 2, 1, kHex | kDec},
      {1006, "USB_F_SC", "SC", 1000, 2, 1, 0},
      {1007, "USB_F_HUB_ADDR", "Hub Addr", 1000, 2, 1, kHex | kDec},
      {1008, "USB_F_PORT", "Port", 1000, 2, 1, kHex | kDec},
      {1009, "USB_F_PID", "PID", 1000, 1, 2, kHex | kDec},
      {1010, "USB_F_EOP", "EOP", 1000, 2, 0, 0},
      {1011, "USB_F_PKT_LEN", "Pkt Len", 1000, 2, 0, kHex | kDec},
  };
}

// Same id scheme as the other generic tables, but the numbers are not shared between them: "DATA"
// is 102 here, 103 among the formats and 109 among the colours. An id therefore means something
// only together with its table.
std::vector<HidingGroupDesc> MakeGenericHiding() {
  return {
      {100, "NONE", "", 100, 0, 0},
      {101, "TIMESTAMP", "Time Stamp", 100, 0, 1},
      {102, "DATA", "Data", 100, 0, 1},
      {103, "IDLE", "Idle", 100, 0, 1},
      {104, "EXTERNAL_DATA", "Ext Data", 100, 0, 1},
      {105, "FILTERED", "Filtered Traffic", 100, 0, 1},
      {106, "CHANNEL", "Channel", 100, 0, 1},
  };
}

// As with the USB colours, the position of a row decides its id, so new rows belong at the end if
// the present ids are to stay.
std::vector<HidingGroupDesc> MakeUsbHiding() {
  struct Row {
    const char* name;
    const char* caption;
  };
  // USB_H_SPEED stands at index 16 and again at index 41, so ids 1016 and 1041 share a name and a
  // caption, and only the id tells the two rows apart.
  static const Row kRows[] = {
      {"USB_H_NONE", ""},
      {"USB_H_SYNC", "Sync"},
      {"USB_H_ADDRESS", "Address"},
      {"USB_H_ENDPOINT", "Endpoint"},
      {"USB_H_CRC", "CRC"},
      {"USB_H_HIEOP", "HiEOP"},
      {"USB_H_EOP", "EOP"},
      {"USB_H_FRAME", "Frame"},
      {"USB_H_RESET", "Reset/SE0/Keep-Alive EOP"},
      {"USB_H_SE1", "SE1"},
      {"USB_H_SUSPEND", "Suspend"},
      {"USB_H_RESUME", "Resume"},
      {"USB_H_HUB_ADDR", "Hub Addr"},
      {"USB_H_PORT", "Port"},
      {"USB_H_S_AND_E", "S and E"},
      {"USB_H_ET", "ET"},
      {"USB_H_SPEED", "Speed"},
      {"USB_H_PID", "PID"},
      {"USB_H_CHIRP", "Chirp"},
      {"USB_H_PKT_DIR", "Pkt Dir"},
      {"USB_H_HOST", "Host"},
      {"USB_H_OTG_PROTOCOL", "OTG Protocol"},
      {"USB_H_EXPCT_PID", "Expct Pid"},
      {"USB_H_FS_ON_HS", "FS on HS"},
      {"USB_H_PKT_LEN", "Pkt Len"},
      {"USB_H_BREQUEST", "BRequest"},
      {"USB_H_WVALUE", "WValue"},
      {"USB_H_WINDEX", "WIndex"},
      {"USB_H_WLENGTH", "WLength"},
      {"USB_H_REQ_DIR", "Req Dir"},
      {"USB_H_REQ_TYPE", "Req Type"},
      {"USB_H_REQ_RECP", "Req Recp"},
      {"USB_H_CTRL_XFER", "Ctrl Xfer"},
      {"USB_H_XFER", "Xfer"},
      {"USB_H_XFER_FIELD", "Xfer Field"},
      {"USB_H_XFER_DESC", "Xfer Desc"},
      {"USB_H_XFER_DATA_LEN", "Xfer Data Len"},
      {"USB_H_XFER_ISO_LEN", "Xfer Iso Len"},
      {"USB_H_XFER_N/C", "Xfer N/C"},
      {"USB_H_SC", "SC"},
      {"USB_H_SPLITS", "Splits"},
      {"USB_H_SPEED", "Speed"},
      {"USB_H_DATAX_POS", "DataX Pos"},
      {"USB_H_VBUS_VOLTAGE", "VBus Voltage"},
  };
  std::vector<HidingGroupDesc> t;
  int id = 1000;
  for (const Row& r : kRows) {
    // The last column is 0 only for the first row, USB_H_NONE, and 1 for the rest. The test reads
    // the id before it is advanced, so the increment has to stay below it.
    t.push_back({id, r.name, r.caption, 1000, 0, id == 1000 ? 0 : 1});
    ++id;
  }
  return t;
}

// The Old functions return references, so their empty answer must be an object that lives on after
// the call, not a temporary.
const std::vector<std::string> kEmpty;

}  // namespace

// The static is built on the first call, which the language guarantees to happen once even with
// several threads calling. Later calls return the same vector, so references to it and its rows
// stay valid while the program runs; the other five accessors work alike.
const std::vector<ColorGroupDesc>& GenericColors() {
  static const std::vector<ColorGroupDesc> t = MakeGenericColors();
  return t;
}
const std::vector<ColorGroupDesc>& UsbColors() {
  static const std::vector<ColorGroupDesc> t = MakeUsbColors();
  return t;
}
const std::vector<FormatGroupDesc>& GenericFormats() {
  static const std::vector<FormatGroupDesc> t = MakeGenericFormats();
  return t;
}
const std::vector<FormatGroupDesc>& UsbFormats() {
  static const std::vector<FormatGroupDesc> t = MakeUsbFormats();
  return t;
}
const std::vector<HidingGroupDesc>& GenericHiding() {
  static const std::vector<HidingGroupDesc> t = MakeGenericHiding();
  return t;
}
const std::vector<HidingGroupDesc>& UsbHiding() {
  static const std::vector<HidingGroupDesc> t = MakeUsbHiding();
  return t;
}

// Schema 1 had the first 14 rows of the present table, ids 100 to 113, in the same order;
// TRACE_BKG and the channel pairs are not in it. Any other schema number gives the empty list.
const std::vector<std::string>& OldGenericColorNames(unsigned schema) {
  static const std::vector<std::string> v1 = {"NONE",      "SEPARATOR",      "ERROR",           "CHANNEL",
                                              "COLORBOX",  "MARKER",         "TIMESTAMP",       "PACKET_NUM_PRE",
                                              "PACKET_NUM_POST", "DATA",     "IDLE",            "EXTERNAL_DATA",
                                              "WARNING",   "FILTERED"};
  return schema == 1 ? v1 : kEmpty;
}

// The ten names of schema 1 are the present rows 100 to 109 in order; only EXTERNAL, id 110, is
// absent.
const std::vector<std::string>& OldGenericFormatNames(unsigned schema) {
  static const std::vector<std::string> v1 = {"NONE", "TIMESTAMP", "PACKET_NUM", "DATA", "DATALEN",
                                              "IDLE", "ASCII",     "DEC",        "HEX",  "BIN"};
  return schema == 1 ? v1 : kEmpty;
}

// Schema 1 had the present rows 100 to 105; CHANNEL, id 106, is absent.
const std::vector<std::string>& OldGenericHidingNames(unsigned schema) {
  static const std::vector<std::string> v1 = {"NONE", "TIMESTAMP", "DATA", "IDLE", "EXTERNAL_DATA", "FILTERED"};
  return schema == 1 ? v1 : kEmpty;
}

// Schema 1 has 40 names, among them USB_C_EXTERNAL at index 19, which the present table no longer
// holds. Names after it therefore sit one place later than today: USB_C_LOW is at index 20 in
// schema 1 but at 19 in schema 2 and in the present table.
const std::vector<std::string>& OldUsbColorNames(unsigned schema) {
  static const std::vector<std::string> v1 = {
      "USB_C_NONE",     "USB_C_BAD_PID", "USB_C_SYNC",  "USB_C_ADDRESS", "USB_C_ENDPOINT", "USB_C_CRC",
      "USB_C_HIEOP",    "USB_C_EOP",     "USB_C_FRAME_#", "USB_C_RESET", "USB_C_SE0",      "USB_C_SE1",
      "USB_C_SUSPEND",  "USB_C_RESUME",  "USB_C_SC",    "USB_C_HUBADDR", "USB_C_PORT",     "USB_C_S",
      "USB_C_ET",       "USB_C_EXTERNAL", "USB_C_LOW",  "USB_C_FULL",    "USB_C_HIGH",     "USB_C_DATA1",
      "USB_C_DATA0",    "USB_C_SETUP",   "USB_C_SOF",   "USB_C_IN",      "USB_C_OUT",      "USB_C_NAK",
      "USB_C_ACK",      "USB_C_PRE",     "USB_C_STALL", "USB_C_NYET",    "USB_C_PING",     "USB_C_SPLIT",
      "USB_C_RESERVED", "USB_C_DATA2",   "USB_C_MDATA", "USB_C_ERR"};
  // Derived from v1, which must be declared first; being static, it needs no capture. Dropping one
  // name and adding eleven gives 50, the same names in the same order as the first 50 rows of the
  // present table, up to USB_C_CHIRP.
  static const std::vector<std::string> v2 = [] {
    std::vector<std::string> v;
    for (const std::string& name : v1)
      if (name != "USB_C_EXTERNAL") v.push_back(name);
    for (const char* name : {"USB_C_TRA_BREQ", "USB_C_TRA_WVAL", "USB_C_TRA_WIND", "USB_C_TRA_WLEN",
                             "USB_C_TRA_REQ_DIR", "USB_C_TRA_REQ_TYP", "USB_C_TRA_RECIP", "USB_C_WRAP",
                             "USB_C_BREAK", "USB_C_STOP", "USB_C_CHIRP"})
      v.push_back(name);
    return v;
  }();
  return schema == 1 ? v1 : schema == 2 ? v2 : kEmpty;
}

// The three lists shrink from 14 to 11 to 10 names, so the same group moves forward: USB_F_PID is
// at index 13 in schema 1, 10 in schema 2 and 9 in schema 3, where it agrees with id 1009.
// USB_F_EOP_OLD is a name of its own and is not the present USB_F_EOP row.
const std::vector<std::string>& OldUsbFormatNames(unsigned schema) {
  static const std::vector<std::string> v1 = {"USB_F_NONE",    "USB_F_SYNC", "USB_F_ADDR/ENDP", "USB_F_CRC",
                                              "USB_F_HIEOP",   "USB_F_EOP_OLD", "USB_F_FRAME_#", "USB_F_SC",
                                              "USB_F_HUB_ADDR", "USB_F_PORT", "USB_F_S",         "USB_F_ET",
                                              "USB_F_EXTERNAL", "USB_F_PID"};
  static const std::vector<std::string> v2 = {"USB_F_NONE",  "USB_F_SYNC",    "USB_F_ADDR/ENDP", "USB_F_CRC",
                                              "USB_F_HIEOP", "USB_F_EOP_OLD", "USB_F_FRAME_#",   "USB_F_SC",
                                              "USB_F_HUB_ADDR", "USB_F_PORT", "USB_F_PID"};
  static const std::vector<std::string> v3 = {"USB_F_NONE",    "USB_F_SYNC", "USB_F_ADDR/ENDP", "USB_F_CRC",
                                              "USB_F_HIEOP",   "USB_F_FRAME_#", "USB_F_SC",     "USB_F_HUB_ADDR",
                                              "USB_F_PORT",    "USB_F_PID"};
  return schema == 1 ? v1 : schema == 2 ? v2 : schema == 3 ? v3 : kEmpty;
}

// Schema 1 has 19 names, with USB_H_EXTERNAL at index 16, ahead of USB_H_SPEED and USB_H_PID.
const std::vector<std::string>& OldUsbHidingNames(unsigned schema) {
  static const std::vector<std::string> v1 = {
      "USB_H_NONE",    "USB_H_SYNC",   "USB_H_ADDRESS", "USB_H_ENDPOINT", "USB_H_CRC",      "USB_H_HIEOP",
      "USB_H_EOP",     "USB_H_FRAME",  "USB_H_RESET",   "USB_H_SE1",      "USB_H_SUSPEND",  "USB_H_RESUME",
      "USB_H_HUB_ADDR", "USB_H_PORT",  "USB_H_S_AND_E", "USB_H_ET",       "USB_H_EXTERNAL", "USB_H_SPEED",
      "USB_H_PID"};
  // Without USB_H_EXTERNAL the remaining 18 names line up with the present rows 1000 to 1017;
  // USB_H_PID moves from index 18 to 17.
  static const std::vector<std::string> v2 = [] {
    std::vector<std::string> v;
    for (const std::string& name : v1)
      if (name != "USB_H_EXTERNAL") v.push_back(name);
    return v;
  }();
  return schema == 1 ? v1 : schema == 2 ? v2 : kEmpty;
}

}  // namespace grouptables
