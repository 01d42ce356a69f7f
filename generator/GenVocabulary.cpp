/*
 * Turns the words of generator scripts into token ids and numbers and back, and supplies the help
 * text, completion lists and colours that belong to those words. Two word tables, keywords and
 * values, feed a first-letter index that is built on first use; a separate value map then says
 * what number a value word stands for after a given keyword. A script value thus goes from text to
 * a token id, and from the pair of keyword id and value id to a number. Help, completion and
 * colour queries lower-case the word first and then pass through the same table lookup, so a word
 * missing from both tables has none of them. The tables are not changed after they are built.
 */
#include "generator/GenVocabulary.h"

#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <map>

namespace gen {

namespace {

// Words with the same first letter must stand next to each other, because Lookup starts at the
// first of them and stops where the letter changes; the order inside a letter does not affect the
// result. The texts must be lower case and begin with a to z, since the index uses that letter as
// a subscript and EqualNoCase lowers only the other side. Ids subscript arrays of kGenTokenCount
// entries unchecked, so that count has to exceed the largest id here, 123.
const std::vector<GenWord> kKeywords = {
    {"addr", 35}, {"begin_config", 86}, {"bit_stuff", 34}, {"break", 67}, {"chan", 19},
    {"channel", 57}, {"chirp", 72}, {"config_endpoint", 80}, {"crc", 40}, {"data", 39},
    {"device_cadenzor", 77}, {"device_pid", 63}, {"direction", 81}, {"e", 45}, {"empty_frames", 76},
    {"end_config", 87}, {"endp", 36}, {"endp_mem_seg", 111}, {"eop", 41}, {"et", 20},
    {"expected_pid", 60}, {"file_mode", 103}, {"file_speed", 23}, {"file_speed_primary", 53},
    {"file_speed_secondary", 55}, {"file_type", 64}, {"file_version", 65}, {"frame", 21},
    {"gen_block", 70}, {"global_speed", 24}, {"global_speed_primary", 54},
    {"global_speed_secondary", 56}, {"hi_eop", 48}, {"host_exp_pid", 109}, {"hub_addr", 46},
    {"idle", 17}, {"interpacket", 73}, {"loop", 123}, {"loop_count", 112}, {"marker", 42},
    {"mode", 110}, {"pid", 1}, {"ping_after_nyet", 83}, {"ping_on_retry", 84}, {"port", 47},
    {"raw_data", 43}, {"raw_data_bits", 92}, {"reset", 33}, {"resume", 52}, {"retry", 82},
    {"retry_next_frame", 85}, {"s", 26}, {"sc", 44}, {"sd_bm_req_type", 96}, {"sd_class_code", 99},
    {"sd_host_id", 98}, {"sd_interface", 97}, {"sd_prod", 94}, {"sd_protocol", 101},
    {"sd_subclass", 100}, {"sd_vend", 95}, {"se0", 93}, {"set_seg", 120}, {"skip", 107},
    {"skip_end", 108}, {"speed", 22}, {"stop", 68}, {"suspend", 38}, {"sync", 49},
    {"termination", 118}, {"timestamp_primary", 58}, {"timestamp_secondary", 59},
    {"turnaround", 74}, {"vorn_trace", 69}, {"wait_resume", 121}, {"wait_vbus", 117}, {"wrap", 37},
    {"wrap_count", 122},
};

// The same rules hold as for the keyword table. A word may be in both tables: "s" has id 26 in
// each, which is why the lookups and the position arrays are kept apart by table.
const std::vector<GenWord> kValues = {
    {"ack", 5}, {"auto", 27}, {"bulk", 90}, {"bytes_in_", 50}, {"control", 88}, {"data0", 8},
    {"data1", 9}, {"data2", 10}, {"device", 105}, {"dravo", 75}, {"err", 13}, {"false", 115},
    {"full", 30}, {"here", 62}, {"hi", 113}, {"high", 31}, {"host", 104}, {"in", 3},
    {"infinite", 116}, {"interrupt", 91}, {"isochronous", 89}, {"keep_alive", 28}, {"low", 29},
    {"ls_bytes_in_", 51}, {"ls_eop", 32}, {"mdata", 11}, {"nak", 6}, {"nyet", 16}, {"off", 61},
    {"on", 71}, {"otg", 106}, {"out", 2}, {"ping", 14}, {"pre", 12}, {"qmxs", 66}, {"s", 26},
    {"setup", 4}, {"split", 15}, {"stall", 7}, {"to_eof", 18}, {"true", 114}, {"valid", 119},
};

// Makes rows of keyword id, value id and number. The number depends on the keyword, so one word
// can appear under several: "auto" has a row only under frame, while "out" gives 135 under pid but
// 2 under direction. The row order is also the order in which ListValuesForKeyword offers the
// words.
std::vector<GenValueMapRow> BuildValueMap() {
  std::vector<GenValueMapRow> m;
  auto add = [&m](int k, std::initializer_list<std::pair<int, int>> rows) {
    for (auto [v, n] : rows) m.push_back({k, v, n});
  };
  // The numbers are the USB PID bytes with their bits in reverse order: OUT is 0xE1, 1110 0001,
  // which reversed is 1000 0111, or 0x87 = 135. A new row must use the same bit order.
  add(kTokPid, {{kTokOut, 135}, {kTokIn, 150}, {kTokSetup, 180}, {kTokAck, 75}, {kTokData0, 195},
                {kTokData1, 210}, {kTokData2, 225}, {kTokMdata, 240}, {kTokPre, 60}, {kTokPing, 45},
                {kTokSplit, 30}});
  // Both keywords take the same set, which has handshakes and data packets but no tokens. ERR has
  // the number 60, the same as PRE under pid, so a number can be turned back into a word only when
  // the keyword is known.
  for (int k : {kTokExpectedPid, kTokDevicePid})
    add(k, {{kTokAck, 75}, {kTokNak, 90}, {kTokStall, 120}, {kTokData0, 195}, {kTokData1, 210},
            {kTokData2, 225}, {kTokMdata, 240}, {kTokErr, 60}, {kTokNyet, 105}});
  // Unlike the pid rows this set has no SPLIT, so that word after host_exp_pid gets no number from
  // MapValue.
  add(kTokHostExpPid, {{kTokOut, 135}, {kTokIn, 150}, {kTokSetup, 180}, {kTokAck, 75}, {kTokData0, 195},
                       {kTokData1, 210}, {kTokData2, 225}, {kTokMdata, 240}, {kTokPre, 60}, {kTokPing, 45}});
  // Negative numbers are legitimate results here and in the frame and loop rows, so -1 must not be
  // taken as a sign that nothing was found.
  add(kTokIdle, {{kTokToEof, -1}});
  add(kTokFrame, {{kTokAuto, -2}, {kTokKeepAlive, -3}});
  add(kTokReset, {{kTokLsEop, 1334}});
  add(kTokSpeed, {{kTokLow, 2}});
  add(kTokGlobalSpeed, {{kTokLow, 2}});
  // HI and HIGH are two spellings with one number, 0, and both show up in the completion list.
  add(kTokFileSpeed, {{kTokLow, 2}, {kTokFull, 1}, {kTokHi, 0}, {kTokHigh, 0}});
  // No word in the value table has id 25, so text lookup cannot reach that row; it answers only a
  // caller that passes 25 to MapValue itself. The word "s" gives 1.
  add(kTokChan, {{kTokS, 1}, {25, 0}});
  add(kTokChannel, {{kTokS, 1}, {25, 0}});
  add(kTokFileType, {{kTokQmxs, 3}, {kTokDravo, 2}});
  add(kTokFileMode, {{kTokHost, 0}, {kTokDevice, 1}, {kTokOtg, 2}});
  add(kTokMode, {{kTokHost, 0}, {kTokDevice, 1}});
  add(kTokBitStuff, {{kTokOff, 0}, {kTokOn, 1}, {kTokFalse, 0}, {kTokTrue, 1}});
  add(kTokDeviceCadenzor, {{kTokOff, 0}, {kTokOn, 1}});
  // These four keywords share one pair of rows each, so a change to the pair changes all of them.
  for (int k : {kTokRetry, kTokPingAfterNyet, kTokPingOnRetry, kTokRetryNextFrame})
    add(k, {{kTokFalse, 0}, {kTokTrue, 1}});
  add(kTokConfigEndpoint, {{kTokControl, 0}, {kTokIsochronous, 1}, {kTokBulk, 2}, {kTokInterrupt, 3}});
  add(kTokDirection, {{kTokIn, 3}, {kTokOut, 2}});
  add(kTokLoopCount, {{kTokInfinite, -1}});
  add(kTokWrapCount, {{kTokInfinite, -1}});
  add(kTokWaitVbus, {{kTokValid, 3}});
  return m;
}

// First-letter index and token table, built once.
struct Index {
  // Position in the table of the first word with each letter, 255 when no word starts with it. A
  // table must therefore stay short enough that no letter's run begins at position 255.
  std::array<int, 26> keywordFirst{};
  std::array<int, 26> valueFirst{};
  // Position in the table of each token id, or -1 for an id without a word there. KeywordText and
  // ValueText use these to go from id to text without a search.
  std::array<int, kGenTokenCount> keywordPos{};
  std::array<int, kGenTokenCount> valuePos{};
  Index() {
    keywordFirst.fill(255);
    valueFirst.fill(255);
    keywordPos.fill(-1);
    valuePos.fill(-1);
    // Running from the end down lets the earliest word of a letter write last, so keywordFirst
    // ends at the start of the run. For "f" the entries from frame at 27 down to file_mode at 21
    // overwrite one another and 21 remains. An id used twice would likewise keep its earliest
    // position.
    for (int i = static_cast<int>(kKeywords.size()) - 1; i >= 0; --i) {
      keywordFirst[kKeywords[i].text[0] - 'a'] = i;
      keywordPos[kKeywords[i].id] = i;
    }
    for (int i = static_cast<int>(kValues.size()) - 1; i >= 0; --i) {
      valueFirst[kValues[i].text[0] - 'a'] = i;
      valuePos[kValues[i].id] = i;
    }
  }
};

// The index is built at the first call, from whatever the two word tables hold then, and is not
// rebuilt. Initialisers of static objects in other source files must not reach this call, as the
// tables may not have been constructed yet and the index would stay empty.
const Index& TheIndex() {
  static const Index index;
  return index;
}

// Compares without regard to case in a, while b must already be lower case and end in a zero.
bool EqualNoCase(std::string_view a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size(); ++i) {
    if (b[i] == 0) return false;
    // The cast matters for bytes above 127: tolower is undefined for a negative char value.
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  // Here all of a has matched, so b must end too. Without this test a prefix such as "file" would
  // match "file_mode".
  return b[i] == 0;
}

// Scans the run of words that share the first letter of the text. For "frame" it starts at 21 and
// finds a match at 27, returning id 21; for "foo" it goes on to gen_block at 28, where the letter
// changes, and gives up.
std::optional<int> Lookup(const std::vector<GenWord>& table, const std::array<int, 26>& first, std::string_view text) {
  // The first letter has to be lower case, although the rest may be in either case: "iDLE" is
  // found and "Idle" is not. The test also keeps the subscript below within 0 to 25. Callers with
  // free text pass it through Lower first.
  if (text.empty() || text[0] < 'a' || text[0] > 'z') return std::nullopt;
  int start = first[text[0] - 'a'];
  if (start == 255) return std::nullopt;
  for (std::size_t i = static_cast<std::size_t>(start); i < table.size() && table[i].text[0] == text[0]; ++i)
    if (EqualNoCase(text, table[i].text)) return table[i].id;
  return std::nullopt;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// One literal joined from its lines, with the line break at the start of each added line so that
// the text does not end in one. The listed masks are single bits that can be combined, for example
// 0x00000300 for both alert bits, except the last one, which covers four bits.
const char kVornTraceHelp[] =
    "// Bit values for Generator vorn_trace=0xNNNNNNNN"
    "\nGEN_PARSE_OUTPUT_TO_FILE\t\t0x00000001"
    "\nGEN_PACKET_BITS_TO_FILE\t\t0x00000002"
    "\nGEN_BLOCK_STREAM_TO_FILE\t\t0x00000004"
    "\nGEN_BLOCK_FPGA_STREAM_TO_FILE\t0x00000008"
    "\nGEN_OUTPUT_ALL_BLOCKS\t\t0x00000010"
    "\nGEN_READ_GEN_MEMORY\t\t0x00000020"
    "\nGEN_STATUS_ALERTS\t\t0x00000100"
    "\nGEN_SUMMARY_ALERT\t\t0x00000200"
    "\nGEN_PROMPT_TO_START_GEN\t\t0x00000400"
    "\nGEN_COMPARE_MEM\t\t\t0x00000800"
    "\nGEN_RUN_WITHOUT_HARDWARE\t0x00001000"
    "\nGEN_FILL_HS_BLOCKS_WITH_0\t0x00002000"
    "\nGEN_OVERRIDE_DEFAULT_END_BLOCKS\t0x00100000"
    "\nGEN_DEFAULT_END_BLOCKS_COUNT\t0x000F0000";

// Keyword texts (set_seg and the listed silent keywords have none).
const std::map<std::string, std::string, std::less<>>& KeywordHelp() {
  // Keys must be lower case and equal to a word of the keyword table: GenHelpText searches with
  // the lowered word and only after the table has accepted it, so a text under any other key is
  // not shown.
  static const std::map<std::string, std::string, std::less<>> texts = {
      {"idle", "# of bits of idle between the current packet and the one following this idle=<n> statement."},
      {"frame", "Defines a frame and includes a Start of Frame.\nAuto means Frame Number is calculated for you."},
      {"speed", "Speed of this packet.  Used only for LOW speed on a FULL speed branch."},
      {"file_speed", "Traffic in this file is HI, LOW, or FULL"},
      {"reset", "SE0 signal for <n> microseconds"},
      {"se0", "SE0 signal for <n> nanoseconds"},
      {"bit_stuff",
       "When TRUE Varnel handles bit stuffing.  FALSE,  You supply the all the bits, including stuff bits.\n"
       "If the number of bits in Full or Low speed is not a modulo 8, you need the raw_data_bits=<n> statement\n"
       "to show how many bits you are defining"},
      {"raw_data_bits", "Classic Speeds only.  # of valid bits in  raw_data stream.  \nOften used when bit_stuff is FALSE"},
      {"addr", "USB Address (0-127)"},
      {"endp", "Endpoint (0-15)"},
      {"wrap", "Begin loop at this location\nSame as loop=<>"},
      {"loop", "Begin loop at this location\nSame as wrap=<>"},
      {"suspend", "Go into suspend for a period of time in milliseconds"},
      {"resume",
       "Resume signal for <n> microseconds\nFor FULL and LOW speeds, this should be followed by a  reset=LS_EOP  statement"},
      {"data", "Declare the data field for a packet in hex (msb->lsb).\nExample: data=( 5A 45 44 41 )"},
      {"raw_data", "Raw data bytes.  Follows PID byte.  Allows arbitrary bit/byte patterns"},
      {"hi_eop", "EOP bit stuff error pattern used for Hi-Speed End of Packet"},
      {"sync", "Explicit definition of number of zeros before a 1 value used to start a packet "},
      {"expected_pid", "In host generation, this is the PID that the host is waiting for before continuing"},
      {"device_pid", "PID for a Device Packet.  Used in Device Emulation mode."},
      {"host_exp_pid", "Device Emulation: the PID of the next packet expected by an endpoint of the device"},
      {"file_type", "Should be QMXS"},
      {"file_version", "Current version is 4"},
      {"break", "Wait for User to click on yellow traffic light before continuing"},
      {"chirp",
       "A chirp negotiation will occur here.\nFor Host, it will do a reset with chirp. \nFor device, it will issue "
       "chirp during reset."},
      {"empty_frames", "Number of frames with nothing but a SOF.  i.e,   frame=auto idle=TO_EOF   <n> times"},
      {"begin_config",
       "Endpoint configuration region\nShould be followed by a series of config_endpoint= statements \nalong with "
       "endpoint parameters."},
      {"skip", "Skip the following region of the .utg file.  Used to avoid commenting out large sections."},
      {"endp_mem_seg", "1-8, this selects which of up to 8 segments of endpoint traffic for Device Emulation"},
      {"loop_count", "Device Emulation: number of loops for a wrap for this endpoint segment\nSame as wrap_count=<>"},
      {"wrap_count", "Device Emulation: number of loops for a wrap for this endpoint segment\nSame as loop_count=<>"},
      {"wait_resume", "Wait for device RESUME before proceeding\nMust be followed by a  resume=<>  statement"},
      {"vorn_trace", kVornTraceHelp},
      {"pid", "PID of a packet sent by the host"},
      {"chan", "Channel of the traffic (old form of channel=)"},
      {"channel", "Channel of the traffic"},
      {"et", "SPLIT endpoint type (0-3)"},
      {"s", "SPLIT start/speed bit"},
      {"crc", "Explicit CRC value in place of the computed one"},
      {"eop", "End of packet length in bit times (1-7)"},
      {"marker", "Marker text shown at this packet"},
      {"sc", "SPLIT start/complete bit"},
      {"e", "SPLIT end bit"},
      {"hub_addr", "SPLIT hub address (0-127)"},
      {"port", "SPLIT hub port (0-127)"},
      {"stop", "Generation stops here"},
      {"gen_block", "Raw generator command word"},
      {"interpacket", "Inter-packet gap in bit times"},
      {"turnaround", "Bus turnaround time in bit times"},
      {"device_cadenzor", "Device packets are sent in Cadenzor mode"},
      {"config_endpoint", "Declares an endpoint of the emulated device: CONTROL, ISOCHRONOUS, BULK or INTERRUPT"},
      {"direction", "Direction of the declared endpoint: IN or OUT"},
      {"retry", "The host retries a transaction that fails"},
      {"ping_after_nyet", "The host sends PING after a NYET"},
      {"ping_on_retry", "The host sends PING when it retries"},
      {"retry_next_frame", "The host retries in the next frame"},
      {"end_config", "End of the endpoint configuration region"},
      {"sd_prod", "Product id for the request decoders"},
      {"sd_vend", "Vendor id for the request decoders"},
      {"sd_host_id", "Host id for the request decoders"},
      {"file_mode", "The file emulates a HOST or a DEVICE"},
      {"skip_end", "End of the skipped region"},
      {"mode", "Generation switches to HOST or DEVICE emulation here"},
      {"wait_vbus", "Wait for VBus to reach the given level"},
      {"termination", "The device sets its termination resistors here"},
  };
  return texts;
}

// Value words may lack an entry, as ls_bytes_in_ and otg do; GenHelpText then answers with an
// empty string.
const std::map<std::string, std::string, std::less<>>& ValueHelp() {
  static const std::map<std::string, std::string, std::less<>> texts = {
      {"to_eof", "The rest of the frame is filled with idle.  Should be followed by frame= or empty_frames= statement"},
      {"auto", "Generator determines frame number"},
      {"keep_alive", "Low speed version of frame indicator"},
      {"low", "1.5 megabits per second"},
      {"full", "12 megabits/sec"},
      {"hi", "How are you?  480 megabits/sec"},
      {"high", "Incorrect spelling of USB speed hi"},
      {"ls_eop", "2 SE0's followed by a J bit"},
      {"bytes_in_", "Allows for approximately correct idle time for this number of bytes"},
      {"valid", "VBus voltage value where device can assume host is powering USB properly"},
      {"out", "OUT token: host to device"},
      {"in", "IN token: device to host"},
      {"setup", "SETUP token"},
      {"ack", "ACK handshake"},
      {"nak", "NAK handshake"},
      {"stall", "STALL handshake"},
      {"data0", "DATA0 packet"},
      {"data1", "DATA1 packet"},
      {"data2", "DATA2 packet (high speed)"},
      {"mdata", "MDATA packet (high speed)"},
      {"pre", "PRE packet: low speed traffic follows"},
      {"err", "ERR handshake"},
      {"ping", "PING token (high speed)"},
      {"split", "SPLIT token (high speed)"},
      {"nyet", "NYET handshake (high speed)"},
      {"off", "Turned off"},
      {"here", "At this place"},
      {"qmxs", "File type of the Quorbel Multi-speed eXtended Series analyzer platform"},
      {"on", "Turned on"},
      {"dravo", "File type of the older analyzer"},
      {"control", "Control endpoint"},
      {"isochronous", "Isochronous endpoint"},
      {"bulk", "Bulk endpoint"},
      {"interrupt", "Interrupt endpoint"},
      {"true", "Yes"},
      {"false", "No"},
      {"s", "Secondary channel"},
  };
  return texts;
}

// Keywords and value words share this one map, so a word that is in both tables can have just one
// colour entry.
const std::map<std::string, GenWordColour, std::less<>>& Colours() {
  static const std::map<std::string, GenWordColour, std::less<>> colours = [] {
    std::map<std::string, GenWordColour, std::less<>> m;
    const std::uint32_t black = 0, white = 0xFFFFFF;
    m["pid"] = {black, "", 0xD5FFFF, ""};
    m["device_pid"] = {black, "", 0xBFDFFF, ""};
    for (const char* w : {"config_endpoint", "begin_config", "end_config"}) m[w] = {0x206020, "", -1, ""};
    // The colour group stands in the fourth field here but in the second field for frame and
    // empty_frames below, so the rows are not interchangeable.
    m["to_eof"] = {black, "", -1, "USB_C_SOF"};
    m["frame"] = {black, "USB_C_SOF", -1, ""};
    m["empty_frames"] = {black, "USB_C_SOF", -1, ""};
    // Assigns the complete row, so using it on a word that was set earlier replaces all four
    // fields, not just the text colour and group.
    auto set = [&m](const char* word, const char* group, std::uint32_t text) { m[word] = {text, group, -1, ""}; };
    set("out", "USB_C_OUT", black);
    set("in", "USB_C_IN", white);
    set("setup", "USB_C_SETUP", white);
    set("ping", "USB_C_PING", white);
    set("split", "USB_C_SPLIT", white);
    set("pre", "USB_C_PRE", white);
    set("ack", "USB_C_ACK", black);
    set("stall", "USB_C_STALL", black);
    set("data0", "USB_C_DATA0", black);
    set("data2", "USB_C_DATA2", black);
    set("mdata", "USB_C_MDATA", black);
    set("nak", "USB_C_NAK", white);
    set("data1", "USB_C_DATA1", white);
    set("nyet", "USB_C_NYET", white);
    set("reset", "USB_C_RESET", white);
    set("suspend", "USB_C_SUSPEND", white);
    set("se0", "USB_C_SE0", black);
    set("resume", "USB_C_RESUME", black);
    set("wait_resume", "USB_C_RESUME", black);
    set("addr", "USB_C_ADDRESS", white);
    set("endp", "USB_C_ENDPOINT", black);
    for (const char* w : {"wrap", "loop", "loop_count", "wrap_count"}) set(w, "USB_C_WRAP", white);
    set("stop", "USB_C_STOP", white);
    set("chirp", "USB_C_CHIRP", white);
    set("expected_pid", "USB_C_EXPCT_PID", white);
    set("host_exp_pid", "USB_C_EXPCT_PID", white);
    return m;
  }();
  return colours;
}

}  // namespace

// The underscore is left out on purpose of the words themselves: splitting at these characters
// keeps names such as to_eof and file_speed whole, while "pid=in" falls into two words.
const char kGenWordDelimiters[] = " \t\n,./?<>;:{[}]~%^&*()-+=!\"'`";
// All of these are also in kGenWordDelimiters; blanks, commas, the equals sign and quotes are not
// in this shorter set.
const char kGenSecondDelimiters[] = ";.{}\n";

const std::vector<GenWord>& GenKeywordTable() { return kKeywords; }
const std::vector<GenWord>& GenValueTable() { return kValues; }
// Built on the first call and kept until the program ends, so the reference and its rows stay
// valid for callers.
const std::vector<GenValueMapRow>& GenValueMap() {
  static const std::vector<GenValueMapRow> map = BuildValueMap();
  return map;
}

std::optional<int> LookupKeywordId(std::string_view text) {
  return Lookup(kKeywords, TheIndex().keywordFirst, text);
}
std::optional<int> LookupValueWordId(std::string_view text) { return Lookup(kValues, TheIndex().valueFirst, text); }

// Searches the rows in order and takes the first match. The empty optional is the sign for "no
// row", which a plain int could not give because -1, -2 and -3 are real results.
std::optional<int> MapValue(int keywordId, int valueId) {
  for (const GenValueMapRow& row : GenValueMap())
    if (row.keywordId == keywordId && row.valueId == valueId) return row.number;
  return std::nullopt;
}

// Gives the mapped number when the pair has a row and otherwise the word's own id: "hi" after
// file_speed gives 0, while "full" after speed has no row and gives its id, 30. The result does
// not tell which of the two it is, so a caller that needs to know must ask LookupValueWordId and
// MapValue separately.
std::optional<int> LookupValue(int keywordId, std::string_view text) {
  std::optional<int> id = LookupValueWordId(text);
  if (!id) return std::nullopt;
  if (std::optional<int> n = MapValue(keywordId, *id)) return n;
  return *id;
}

// Converts a byte count written into the word itself, which the value table cannot match because
// it compares whole words. Six is added to the count before it is multiplied: "bytes_in_64" gives
// (64 + 6) * 8 = 560 and "ls_bytes_in_8" gives (8 + 6) * 64 = 896. The prefix must be in lower
// case.
std::optional<std::int32_t> GenIdleBits(const std::string& text) {
  std::int64_t bitsPerByte = 0;
  std::size_t digits = 0;
  // The second number is the length of the prefix and must change with it, since parsing begins at
  // that offset.
  if (text.rfind("bytes_in_", 0) == 0) bitsPerByte = 8, digits = 9;
  else if (text.rfind("ls_bytes_in_", 0) == 0) bitsPerByte = 64, digits = 12;
  else return std::nullopt;
  // Base 0 accepts decimal, 0x for hexadecimal and a leading 0 for octal, so "bytes_in_010" means
  // 8 bytes. With no digits the count is 0, and the bare "bytes_in_" yields 48 bits.
  const long long n = std::strtoll(text.c_str() + digits, nullptr, 0);
  // Limiting the count to 32 bits first keeps the multiplication below from overflowing its 64-bit
  // type. Values too large for strtoll come back as its extreme values and are refused here as
  // well.
  if (n < INT32_MIN || n > INT32_MAX) return std::nullopt;
  const std::int64_t bits = (n + 6) * bitsPerByte;
  // A negative count can pass the earlier test, so the product is checked too: -6 gives 0 bits and
  // is refused, -5 gives 8 and is accepted.
  if (bits < 1 || bits > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(bits);
}

// Agrees with LookupValue for all keywords but device_cadenzor, which does not use the value map
// here: false and true become 0 and 1, and another known word gives its id.
std::optional<int> LookupValueFast(int keywordId, std::string_view text) {
  std::optional<int> id = LookupValueWordId(text);
  if (!id) return std::nullopt;
  if (keywordId == kTokDeviceCadenzor) {
    if (*id == kTokFalse) return 0;
    if (*id == kTokTrue) return 1;
    return *id;
  }
  if (std::optional<int> n = MapValue(keywordId, *id)) return n;
  return *id;
}

// The range test must come first, as the id is then used as a subscript. An id that belongs only
// to a value word, such as 5 for "ack", also gives SOFTWARE_ERROR.
std::string KeywordText(int id) {
  if (id < 1 || id >= kGenTokenCount || TheIndex().keywordPos[id] < 0) return "SOFTWARE_ERROR";
  return kKeywords[TheIndex().keywordPos[id]].text;
}

// ListValuesForKeyword compares against this exact error text to drop map rows without a word, so
// the two must be changed together.
std::string ValueText(int id) {
  if (id < 1 || id >= kGenTokenCount || TheIndex().valuePos[id] < 0) return "SOFTWARE_ERROR";
  return kValues[TheIndex().valuePos[id]].text;
}

// Keywords take precedence: "s" is in both tables and gets the keyword's text. A keyword without a
// text gives an empty string at once and is not tried as a value word. An unknown word gives an
// empty string too, so the caller cannot tell the cases apart.
std::string GenHelpText(std::string_view word) {
  std::string lower = Lower(word);
  if (LookupKeywordId(lower)) {
    auto it = KeywordHelp().find(lower);
    return it != KeywordHelp().end() ? it->second : std::string();
  }
  if (LookupValueWordId(lower)) {
    auto it = ValueHelp().find(lower);
    return it != ValueHelp().end() ? it->second : std::string();
  }
  return {};
}

namespace {
std::optional<int> CompletionKeyword(std::string_view word) {
  std::string lower = Lower(word);
  // Removes a single trailing equals sign, so "SPEED=" and "speed" both find id 22, while
  // "speed==" finds nothing. Lowering the word beforehand is needed because Lookup refuses an
  // upper-case first letter.
  if (!lower.empty() && lower.back() == '=') lower.pop_back();
  return LookupKeywordId(lower);
}
}  // namespace

// Tells whether the value map has at least one row for the keyword. It is false for an unknown
// word and for keywords such as addr that have no rows.
bool IsKeywordWithValues(std::string_view word) {
  std::optional<int> id = CompletionKeyword(word);
  if (!id) return false;
  for (const GenValueMapRow& row : GenValueMap())
    if (row.keywordId == *id) return true;
  return false;
}

// Returns the words in upper case and in the order of the map: "file_speed=" gives LOW, FULL, HI
// and HIGH. For "channel=" the row with id 25 is dropped and S remains. An unknown keyword, or one
// without rows, gives an empty list.
std::vector<std::string> ListValuesForKeyword(std::string_view word) {
  std::vector<std::string> out;
  std::optional<int> id = CompletionKeyword(word);
  if (!id) return out;
  for (const GenValueMapRow& row : GenValueMap()) {
    if (row.keywordId != *id) continue;
    std::string text = ValueText(row.valueId);
    if (text == "SOFTWARE_ERROR") continue;  // the map's row without a word
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out.push_back(text);
  }
  return out;
}

// The result is empty in two cases: the word is in neither table, or it is a known word without a
// colour row, such as idle.
std::optional<GenWordColour> GenGetWordColour(std::string_view word) {
  std::string lower = Lower(word);
  if (!LookupKeywordId(lower) && !LookupValueWordId(lower)) return std::nullopt;
  auto it = Colours().find(lower);
  if (it == Colours().end()) return std::nullopt;
  return it->second;
}

}  // namespace gen
