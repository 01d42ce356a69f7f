// Report-descriptor listings checked against an independent decoder: the
// HID dissector of tshark (Wireshark's command-line tool). Each fixture is
// written as a USB capture (usbmon format) of an enumeration that ends
// with GET_DESCRIPTOR(report); tshark's item kinds, values and main-item
// flags must agree with the listing item by item. Skipped when tshark is
// not installed.
//
// Known, intended differences: unit exponents are signed here (tshark
// shows the raw unsigned byte), and usage-page names follow this program's
// own table, so only their effect on the usage names is compared.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "hiddecoder/HidDescriptors.h"
#include "hiddecoder/HidUnits.h"
#include "hiddecoder/tests/HidTestSupport.h"

namespace hiddecoder {
namespace {

using test::Bytes;

// --- The capture -----------------------------------------------------------

void Put(std::string& out, std::uint64_t value, int bytes) {
  // Writes the lowest byte first, the order both the pcap and the usbmon fields are given in here:
  // Put(out, 0xA1B2C3D4, 4) appends D4 C3 B2 A1.
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One usbmon record (the 64-byte header of the memory-mapped interface) of
// a control transfer on endpoint 0 IN of device 1.
std::string UsbmonPacket(std::uint64_t id, char type, const std::vector<std::uint8_t>* setup,
                         const std::vector<std::uint8_t>& data, std::uint32_t urbLength) {
  // The fields up to the data length take 40 bytes, the setup packet 8 and the closing zeros 16,
  // which adds up to the 64 of the header. A setup packet must therefore be exactly 8 bytes long,
  // or the data would start at the wrong offset.
  std::string p;
  Put(p, id, 8);
  p += type;
  p += '\x02';  // control
  p += '\x80';  // endpoint 0 IN
  p += '\x01';  // device 1
  Put(p, 1, 2);  // bus 1
  // In both flag bytes 0 means "present". A request carries a setup packet and no data, so it gets
  // 0 and '<'; an answer with data gets '-' and 0.
  p += setup ? '\0' : '-';
  p += data.empty() ? '<' : '\0';
  Put(p, 1, 8);  // seconds
  Put(p, 0, 4);
  // A submitted transfer is still pending, which Linux reports as -115 (EINPROGRESS), stored as 8D
  // FF FF FF; a completed one has status 0.
  Put(p, type == 'C' ? 0 : static_cast<std::uint32_t>(-115), 4);
  // The two lengths differ in a submission: the first is the number of bytes asked for, the second
  // the number of data bytes that follow the header, which is 0 there.
  Put(p, urbLength, 4);
  Put(p, data.size(), 4);
  if (setup) p.append(setup->begin(), setup->end());
  else p.append(8, '\0');
  p.append(16, '\0');
  p.append(data.begin(), data.end());
  return p;
}

std::string CaptureRecord(const std::string& packet, std::uint32_t second) {
  std::string r;
  // The pcap record header: seconds, microseconds, bytes stored and original length. The lengths
  // are equal because no packet is cut.
  Put(r, second, 4);
  Put(r, 0, 4);
  Put(r, packet.size(), 4);
  Put(r, packet.size(), 4);
  return r + packet;
}

// Device descriptor, configuration with one HID interface, then one
// GET_DESCRIPTOR(report) per fixture: the answers are frames 6, 8, 10, ...
std::string Capture(const std::vector<std::vector<std::uint8_t>>& reports) {
  const std::vector<std::uint8_t> device = Bytes("12 01 00 02 00 00 00 08 6D 04 16 C0 40 03 01 02 00 01");
  // The total length in this descriptor, 22 00 (34), counts 9 bytes of configuration, 9 of
  // interface, 9 of HID and 7 of endpoint descriptor, so it changes with any of them. The
  // interface is number 0 with class 3 (HID), the one the report requests below address. The text
  // stops after the type byte 22 of the HID descriptor, whose report length is appended next.
  std::vector<std::uint8_t> config = Bytes("09 02 22 00 01 01 00 A0 32 09 04 00 00 01 03 01 02 00 "
                                           "09 21 11 01 00 01 22");
  // Needs at least one report. The HID descriptor announces the length of the first one; the
  // others are still fetched with their own length in the request.
  config.push_back(static_cast<std::uint8_t>(reports.front().size()));
  config.push_back(static_cast<std::uint8_t>(reports.front().size() >> 8));
  for (std::uint8_t b : Bytes("07 05 81 03 04 00 0A")) config.push_back(b);
  const std::vector<std::uint8_t> getDevice = Bytes("80 06 00 01 00 00 12 00");
  const std::vector<std::uint8_t> getConfig = Bytes("80 06 00 02 00 00 22 00");

  std::string out;
  // The pcap file header. A reader learns the byte order from how this number is stored, so it
  // must go through Put like the fields after it: version 2.4, two zero words, the largest packet
  // size, the link type.
  Put(out, 0xA1B2C3D4, 4);
  Put(out, 2, 2);
  Put(out, 4, 2);
  Put(out, 0, 8);
  Put(out, 65535, 4);
  Put(out, 220, 4);  // USB packets with the memory-mapped usbmon header
  const auto size = [](const std::vector<std::uint8_t>& v) { return static_cast<std::uint32_t>(v.size()); };
  out += CaptureRecord(UsbmonPacket(1, 'S', &getDevice, {}, 18), 1);
  out += CaptureRecord(UsbmonPacket(1, 'C', nullptr, device, 18), 2);
  out += CaptureRecord(UsbmonPacket(2, 'S', &getConfig, {}, size(config)), 3);
  out += CaptureRecord(UsbmonPacket(2, 'C', nullptr, config, size(config)), 4);
  // Numbering goes on after the two transfers above. Request and answer of one transfer share an
  // id, which is what pairs them, while each record gets its own second.
  std::uint32_t id = 3, second = 5;
  for (const std::vector<std::uint8_t>& report : reports) {
    std::vector<std::uint8_t> getReport = Bytes("81 06 00 22 00 00 00 00");
    // The last two setup bytes hold the requested length, low byte first: a report of 300 bytes
    // (0x012C) gives 2C 01. A fixture must therefore stay below 65536 bytes.
    getReport[6] = static_cast<std::uint8_t>(report.size());
    getReport[7] = static_cast<std::uint8_t>(report.size() >> 8);
    out += CaptureRecord(UsbmonPacket(id, 'S', &getReport, {}, size(report)), second++);
    out += CaptureRecord(UsbmonPacket(id, 'C', nullptr, report, size(report)), second++);
    ++id;
  }
  return out;
}

// --- tshark's items ----------------------------------------------------------

struct DissectedItem {
  std::string tag;                            // "Usage Page", "Input", ...
  std::map<std::string, std::string> shows;   // field name -> shown value
  std::map<std::string, std::string> names;   // field name -> shown name
  std::map<std::string, long long> codes;     // field name -> "(0x..)" of the shown name
};

std::string Unescape(std::string text) {
  // "&amp;" has to come last. Replaced earlier, it would turn "&amp;lt;" into "&lt;" and the later
  // pass would make "<" of it instead of leaving the text "&lt;".
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&quot;", "\""}, {"&apos;", "'"}, {"&#x27;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : kEntities)
    for (std::size_t at; (at = text.find(entity)) != std::string::npos;)
      text.replace(at, std::string(entity).size(), character);
  return text;
}

// tshark's items of each report, in the order of the reports.
std::vector<std::vector<DissectedItem>> Dissect(const std::vector<std::vector<std::uint8_t>>& reports) {
  // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char folder[] = "/tmp/hidtshark-XXXXXX";
  EXPECT_NE(mkdtemp(folder), nullptr);
  const std::string capture = std::string(folder) + "/report.pcap";
  // The stream is a temporary that is closed at the end of this statement, so the file is complete
  // before tshark opens it.
  std::ofstream(capture, std::ios::binary) << Capture(reports);
  const std::string command = "tshark -r '" + capture + "' -T pdml -Y usbhid 2>/dev/null";
  std::string pdml;
  // If the command cannot be started, or prints nothing, the result is an empty list, and the
  // caller's check of the report count fails.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) pdml.append(buffer, n);
    pclose(pipe);
  }
  // The capture goes first, since rmdir removes only an empty folder.
  std::remove(capture.c_str());
  rmdir(folder);

  // Captures the field name, the readable text and the raw value. The blank before show= keeps
  // that part from matching inside showname=, and [^>]* skips the attributes between the two
  // without leaving the element.
  static const std::regex kField(R"re(<field name="(usbhid\.[^"]+)" showname="([^"]*)"[^>]* show="([^"]*)")re");
  std::vector<std::vector<DissectedItem>> reportsItems;
  std::size_t start = 0;
  for (std::size_t end; (end = pdml.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = pdml.substr(start, end - start);
    // Each usbhid protocol element opens the list of the next report; the fields after it belong
    // to that report until another one starts.
    if (line.find("<proto name=\"usbhid\"") != std::string::npos) {
      reportsItems.emplace_back();
      continue;
    }
    std::smatch m;
    if (reportsItems.empty() || !std::regex_search(line, m, kField)) continue;
    std::vector<DissectedItem>& items = reportsItems.back();
    const std::string field = m[1], shown = Unescape(m[2]), show = Unescape(m[3]);
    // The size field marks the start of an item, so it opens a new entry. The tag and value fields
    // that follow are stored in that entry, and fields ahead of the first size field are dropped.
    if (field == "usbhid.item.bSize") {
      items.emplace_back();
      continue;
    }
    if (items.empty()) continue;
    if (field == "usbhid.item.bTag") {
      // Keeps what stands between "bTag: " (6 characters) and the last " (0x": a text ending in
      // "bTag: Input (0x8)" gives "Input".
      const std::size_t from = shown.find("bTag: ") + 6;
      items.back().tag = shown.substr(from, shown.rfind(" (0x") - from);
      continue;
    }
    items.back().shows[field] = show;
    const std::size_t colon = shown.find(": ");
    std::string name = colon == std::string::npos ? shown : shown.substr(colon + 2);
    // Splits a trailing code off the name. In "Generic Desktop Controls (0x01)" the blank is at 24
    // of 31 characters, so 4 characters from 26 on, "0x01", are read as hex and the name is cut to
    // 24. Searching from the end leaves earlier parentheses in a name alone.
    if (const std::size_t paren = name.rfind(" (0x"); paren != std::string::npos) {
      items.back().codes[field] = std::stoll(name.substr(paren + 2, name.size() - paren - 3), nullptr, 16);
      name.resize(paren);
    }
    items.back().names[field] = name;
  }
  return reportsItems;
}

// --- The listing's items -----------------------------------------------------

struct ListedItem {
  std::string name;
  std::string value;  // the text in parentheses, continuation lines joined
  std::vector<std::uint8_t> bytes;
};

std::vector<ListedItem> List(const std::vector<std::uint8_t>& report) {
  const CHidUnitTable noFile{std::string()};
  const std::string text = FormatReportDescriptor(report.data(), report.size(), noFile);
  std::vector<ListedItem> items;
  // The first '-' lies in the rule under the column titles, so the line break after it ends the
  // header.
  std::size_t start = text.find('-');
  start = text.find("\r\n", start) + 2;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = text.substr(start, end - start);
    const std::size_t tab = line.find('\t');
    std::string words = line.substr(0, tab);
    // A line without a tab, or with nothing after its tabs, ends up with empty hex. Both occur in
    // a wrapped item: its middle lines are filled with tabs up to the value column, its last line
    // ends with the text.
    const std::size_t bytesAt = tab == std::string::npos ? tab : line.find_first_not_of('\t', tab);
    const std::string hex = bytesAt == std::string::npos ? "" : line.substr(bytesAt);
    const std::size_t first = words.find_first_not_of(' ');
    words = first == std::string::npos ? "" : words.substr(first);
    if (hex.empty()) {  // a continuation of a wrapped item
      EXPECT_FALSE(items.empty());
      // The first part was cut at the tab and still ends in ", ", so plain appending gives a list
      // that Words can split: "Wrap, " and "Nonlinear)" become "Wrap, Nonlinear)".
      if (!items.empty()) items.back().value += words;
      continue;
    }
    ListedItem item;
    const std::size_t paren = words.find(" (");
    item.name = words.substr(0, paren);
    if (paren != std::string::npos) item.value = words.substr(paren + 2);
    // The byte column ends with a blank, which is cut off before parsing.
    item.bytes = Bytes(hex.substr(0, hex.size() - 1));
    items.push_back(item);
  }
  // The closing parenthesis can go only after joining, because in a wrapped item it stands on the
  // last line. Items such as Push have no value and stay empty.
  for (ListedItem& item : items)
    if (!item.value.empty() && item.value.back() == ')') item.value.pop_back();
  return items;
}

// --- The comparison ----------------------------------------------------------

long long Number(const std::string& shown) { return std::stoll(shown, nullptr, 0); }

std::uint32_t DataValue(const ListedItem& item) {
  // Byte 0 is the item prefix; the data follows with its low byte first, so 06 00 FF gives 0xFF00.
  // The shift allows for at most four data bytes, the most a short item has.
  std::uint32_t value = 0;
  for (std::size_t i = 1; i < item.bytes.size(); ++i) value |= std::uint32_t{item.bytes[i]} << (8 * (i - 1));
  return value;
}

std::vector<std::string> Words(const std::string& value) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t comma; (comma = value.find(", ", start)) != std::string::npos; start = comma + 2)
    words.push_back(value.substr(start, comma - start));
  if (start < value.size()) words.push_back(value.substr(start));
  return words;
}

void CompareFlags(const ListedItem& ours, const DissectedItem& theirs, const std::string& where) {
  static const char* kBitFields[9] = {
      "usbhid.item.main.readonly", "usbhid.item.main.variable", "usbhid.item.main.relative",
      "usbhid.item.main.wrap", "usbhid.item.main.nonlinear", "usbhid.item.main.no_preferred_state",
      "usbhid.item.main.nullstate", "usbhid.item.main.volatile", "usbhid.item.main.buffered_bytes"};
  static const char* kSet[9] = {"Constant", "Variable", "Relative", "Wrap", "Nonlinear",
                                "No Preferred", "Null State", "Volatile", "Buffered Bytes"};
  // Only bits 0 to 2 have a word for the clear state; a clear bit above them adds nothing to the
  // expected list.
  static const char* kClear[3] = {"Data", "Array", "Absolute"};
  bool bits[9];
  for (int j = 0; j < 9; ++j) {
    auto found = theirs.shows.find(kBitFields[j]);
    // For bit 7 tshark may give the field the name "reserved" instead of "volatile".
    if (found == theirs.shows.end() && j == 7) found = theirs.shows.find("usbhid.item.main.reserved");
    ASSERT_NE(found, theirs.shows.end()) << where << " bit " << j;
    bits[j] = found->second == "1" || found->second == "True";
  }
  // How many bits the listing spells out: one for a constant item, nine for a variable, three for
  // an array. So 81 01 expects just "Constant", 81 00 "Data, Array, Absolute", and B1 7E goes on
  // through "Null State".
  const int count = bits[0] ? 1 : bits[1] ? 9 : 3;
  std::vector<std::string> expected;
  for (int j = 0; j < count; ++j) {
    if (bits[j]) expected.emplace_back(kSet[j]);
    else if (j < 3) expected.emplace_back(kClear[j]);
  }
  EXPECT_EQ(Words(ours.value), expected) << where;
}

void CompareUnit(const ListedItem& ours, const DissectedItem& theirs, const std::string& where) {
  static const char* kNibbleFields[6] = {
      "usbhid.item.global.unit.length", "usbhid.item.global.unit.mass",
      "usbhid.item.global.unit.time", "usbhid.item.global.unit.temperature",
      "usbhid.item.global.unit.current", "usbhid.item.global.unit.brightness"};
  // The unit system decides the name of a dimension, so several names lead to the same nibble. A
  // name not in this table makes at() throw, which fails the test.
  static const std::map<std::string, int> kNibbleOfName = {
      {"Centimeter", 0}, {"Radians", 0}, {"Inch", 0}, {"Degrees", 0}, {"Gram", 1}, {"Slug", 1},
      {"Seconds", 2}, {"Kelvin", 3}, {"Fahrenheit", 3}, {"Ampere", 4}, {"Candela", 5}};
  const long long system = Number(theirs.shows.at("usbhid.item.global.unit.system"));
  if (system == 0 || system > 4) {
    EXPECT_EQ(ours.value, "None") << where;
    return;
  }
  // Dimensions the listing leaves out stay 0, so one that tshark shows with a nonzero exponent is
  // reported. The order of the words does not matter.
  int exponents[6] = {};
  for (const std::string& word : Words(ours.value)) {
    const std::size_t star = word.find('*');
    const int nibble = kNibbleOfName.at(word.substr(0, star));
    exponents[nibble] = star == std::string::npos ? 1 : std::stoi(word.substr(star + 1));
  }
  for (int n = 0; n < 6; ++n) {
    int e = static_cast<int>(Number(theirs.shows.at(kNibbleFields[n])));
    // The exponent is a signed nibble, 8 to 15 standing for -8 to -1. In the fixture 67 21 D1 F0
    // 00 the time nibble is D, 13, which becomes -3.
    if (e >= 8) e -= 16;
    EXPECT_EQ(exponents[n], e) << where << " nibble " << n + 1;
  }
}

void Compare(const std::vector<std::uint8_t>& report, const std::vector<DissectedItem>& theirs) {
  const std::vector<ListedItem> ours = List(report);
  // Stops here on different counts, since the loop below pairs the items by index.
  ASSERT_EQ(ours.size(), theirs.size());
  static const std::map<std::string, std::string> kSignedFields = {
      {"Logical Minimum", "usbhid.item.global.log_min"}, {"Logical Maximum", "usbhid.item.global.log_max"},
      {"Physical Minimum", "usbhid.item.global.phy_min"}, {"Physical Maximum", "usbhid.item.global.phy_max"}};
  static const std::map<std::string, std::string> kUnsignedFields = {
      {"Report Size", "usbhid.item.global.report_size"}, {"Report Count", "usbhid.item.global.report_count"},
      {"Report ID", "usbhid.item.global.report_id"}, {"Usage Minimum", "usbhid.item.local.usage_min"},
      {"Usage Maximum", "usbhid.item.local.usage_max"}, {"Designator Minimum", "usbhid.item.local.desig_min"},
      {"Designator Maximum", "usbhid.item.local.desig_max"}, {"String Index", "usbhid.item.local.string_index"},
      {"String Minimum", "usbhid.item.local.string_min"}, {"String Maximum", "usbhid.item.local.string_max"}};
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const ListedItem& o = ours[i];
    const DissectedItem& t = theirs[i];
    const std::string where = "item " + std::to_string(i) + " " + o.name + " (" + o.value + ")";
    // Items without a branch below, such as Push, Pop and End Collection, are compared by this tag
    // alone.
    EXPECT_EQ(o.name == "Set Delimiter" ? "Delimiter" : o.name, t.tag) << where;
    if (o.name == "Input" || o.name == "Output" || o.name == "Feature") {
      CompareFlags(o, t, where);
    } else if (o.name == "Unit") {
      CompareUnit(o, t, where);
    } else if (o.name == "Unit Exponent") {
      // tshark shows the byte unsigned; the listing the signed value.
      const long long size = static_cast<long long>(o.bytes.size() - 1);
      // Brings the signed value into the unsigned range of the item's data bytes. For 55 FD the
      // modulus is 256 and -3 becomes 253. The second % is needed because C++ keeps the sign of
      // the dividend, and it leaves values that were not negative unchanged.
      const long long modulus = 1LL << (8 * size);
      EXPECT_EQ(((std::stoll(o.value) % modulus) + modulus) % modulus,
                Number(t.shows.at("usbhid.item.global.unit_exp")))
          << where;
    } else if (kSignedFields.count(o.name)) {
      EXPECT_EQ(std::stoll(o.value), Number(t.shows.at(kSignedFields.at(o.name)))) << where;
    } else if (kUnsignedFields.count(o.name)) {
      EXPECT_EQ(std::stoll(o.value), Number(t.shows.at(kUnsignedFields.at(o.name)))) << where;
    } else if (o.name == "Collection") {
      const long long type = Number(t.shows.at("usbhid.item.main.colltype"));
      const char* expected = type == 0 ? "Physical" : type == 1 ? "Application" : type == 2 ? "Logical"
                             : type < 128 ? "Reserved" : "Vendor";
      EXPECT_EQ(o.value, expected) << where;
    } else if (o.name == "Set Delimiter") {
      const long long value = Number(t.shows.at("usbhid.item.local.delimiter"));
      EXPECT_EQ(o.value, value == 1 ? "Open" : value == 0 ? "Close" : "Unknown") << where;
    } else if (o.name == "Usage") {
      // Named usages must carry tshark's name; others are this program's
      // "Reserved", "Button n" or "Instance n".
      const std::string& name = t.names.at("usbhid.item.local.usage");
      // rfind with position 0 tests whether the value starts with the prefix.
      if (o.value != "Reserved" && o.value.rfind("Button ", 0) != 0 && o.value.rfind("Instance ", 0) != 0) {
        EXPECT_EQ(o.value, name) << where;
      }
      // Compares the low 16 bits, the usage itself; in a four-byte usage the upper half is the
      // page. This also covers the usages whose names were skipped above.
      EXPECT_EQ(static_cast<long long>(DataValue(o) & 0xFFFF),
                Number(t.shows.at("usbhid.item.local.usage")) & 0xFFFF)
          << where;
    } else if (o.name == "Usage Page") {
      EXPECT_EQ(static_cast<long long>(DataValue(o) & 0xFFFF), t.codes.at("usbhid.item.global.usage"))
          << where;
    }
  }
}

// Each comma ends one report; the literals in between are joined. A literal that is continued must
// end in a blank, because Bytes steps three characters per byte. Use short items only: the first
// line of a long item has no byte column, and List would take it for a continuation.
const char* const kFixtures[] = {
    // A boot mouse and a boot keyboard with LEDs.
    "05 01 09 02 A1 01 09 01 A1 00 05 09 19 01 29 03 15 00 25 01 95 03 75 01 81 02 95 01 "
    "75 05 81 01 05 01 09 30 09 31 15 81 25 7F 75 08 95 02 81 06 C0 C0",
    "05 01 09 06 A1 01 05 07 19 E0 29 E7 15 00 25 01 75 01 95 08 81 02 95 01 75 08 81 01 "
    "95 05 75 01 05 08 19 01 29 05 91 02 95 01 75 03 91 01 95 06 75 08 15 00 25 65 05 07 "
    "19 00 29 65 81 00 C0",
    // A joystick with units, unit exponents, Push/Pop, delimiters, string
    // and designator items, 2- and 4-byte values and every flag bit.
    "05 01 09 04 A1 01 A1 02 85 01 75 08 95 04 15 00 26 FF 00 35 00 46 FF 00 09 30 09 31 09 32 "
    "09 35 81 02 75 04 95 01 25 07 46 3B 01 65 14 55 00 09 39 81 42 65 00 75 01 95 04 25 01 45 01 "
    "05 09 19 01 29 04 81 02 A4 05 08 09 01 B4 09 4B 06 00 FF 09 01 A9 01 09 02 A9 00 79 03 49 01 "
    "59 03 89 01 99 02 B2 82 01 B1 7E 93 01 02 03 04 67 21 D1 F0 00 66 01 10 55 0D 55 FD "
    "17 00 00 00 80 16 00 80 A1 80 C0 A1 03 C0 C0 C0",
    // Usages of every page that has names.
    "05 02 09 01 09 0B 09 22 09 BB 09 D0 05 03 09 05 09 0A 05 04 09 02 09 35 "
    "05 05 09 03 05 07 09 04 09 28 09 53 09 E3 05 08 09 27 09 39 05 0B 09 2F "
    "05 0C 09 22 09 36 09 61 05 14 09 2B 09 3E 05 80 09 02 05 82 09 10 09 70",
};

TEST(HidTsharkComparison, ItemsValuesAndFlagsAgreeWithTshark) {
  // The shell returns a nonzero status when it cannot find tshark, so the test is skipped before a
  // capture is written.
  if (std::system("tshark -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
  std::vector<std::vector<std::uint8_t>> reports;
  for (const char* fixture : kFixtures) reports.push_back(Bytes(fixture));
  const std::vector<std::vector<DissectedItem>> dissected = Dissect(reports);
  ASSERT_EQ(dissected.size(), reports.size());
  for (std::size_t i = 0; i < reports.size(); ++i) {
    // Failures inside Compare name just the item, so the trace adds the fixture. A fatal check
    // there leaves Compare but not this loop, and the remaining fixtures still run.
    SCOPED_TRACE("fixture " + std::to_string(i));
    Compare(reports[i], dissected[i]);
  }
}

}  // namespace
}  // namespace hiddecoder
