/*
 * Reads a node's ROM one quadlet at a time and turns it into tree texts and file text.
 * ReadConfigRom is the entry: it refuses while traffic is generated, probes the analyzer through
 * CAsyncQuadletReader, and lets the top byte of the first quadlet pick one of three ROM kinds. The
 * general kind then reads itself, following directory entries into a tree of CRomDirectory nodes
 * while copying each quadlet fetched into a flat image. The tree texts come from the decoded
 * nodes, the file text from the image. A quadlet nobody answers shows up as 0, not as an error.
 */
#include "legacy/bustree/ConfigRom.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <QApplication>
#include <QWidget>

#include "device/DravoUSB.h"
#include "legacy/DravoTraffic.h"
#include "legacy/dravo/CMainFrame.h"
#include "platform/core/MessageBox.h"

namespace legacy {

namespace {

// The result is cut at 255 characters. The values go through C varargs, so pass plain numbers or C
// strings, not std::string.
std::string Format(const char* format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// Returns a reference so that SetAsyncTransmitter can replace the pointer held in the static. It
// starts null, which SendRequest takes as no link.
AsyncTransmitter*& Transmitter() {
  static AsyncTransmitter* transmitter = nullptr;
  return transmitter;
}

std::function<bool()>& GenerationQuery() {
  static std::function<bool()> query;
  return query;
}

// Indexed directly by key value 0 to 22, so the order is fixed and the bound in KeyValueName must
// change with the number of entries.
constexpr const char* kKeyNames[] = {
    "Undefined key_value (0)", "Textual_Descriptor", "Bus_Dependent_Info", "Module_Vendor_Id", "Module_Hw_Version",
    "Module_Spec_Id", "Module_Sw_Version", "Module_Dependent_Info", "Node_Vendor_Id", "Node_Hw_Version",
    "Node_Spec_Id", "Node_Sw_Version", "Node_Capabilities", "Node_Unique_Id", "Node_Units_Extent",
    "Node_Memory_Extent", "Node_Dependent_Info", "Unit_Directory", "Unit_Spec_Id", "Unit_Sw_Version",
    "Unit_Dependent_Info", "Unit_Location", "Unit_Poll_Mask"};

constexpr const char* kCaption = "Can not read Configuration ROM";

}  // namespace

// Drops the two type bits first, so a whole key byte works too: 0xD1 becomes 0x11 and gives
// "Unit_Directory". Values 23 to 46, 47 to 54 and 55 to 63 have no name and show their number.
std::string KeyValueName(int keyValue) {
  keyValue &= 0x3F;
  if (keyValue <= 22) return kKeyNames[keyValue];
  if (keyValue <= 46) return Format("Reserved key_value (0x%02X)", keyValue);
  if (keyValue <= 54) return Format("Bus-reserved key_value (0x%02X)", keyValue);
  return Format("Vendor-dependent key_value (0x%02X)", keyValue);
}

std::string KeyTypeName(int type) {
  static constexpr const char* kNames[] = {"Immediate value", "Value", "Leaf", "Directory"};
  return kNames[type & 3];
}

// ---------------------------------------------------------------- the ROMs

CMinimalConfigRom::CMinimalConfigRom(std::uint32_t first) : CConfigRom(1), firstQuadlet(first) { image[0] = first; }

std::string CMinimalConfigRom::Line(int) const { return Format("0x%08X", firstQuadlet); }

// The header quadlet splits into a length (high half) and a CRC (low half): 0x0004ABCD gives
// length 4 and CRC 0xABCD. Line trusts length as an index bound, so the vector must hold length +
// 1 quadlets, as ReadDirectory arranges.
CRomDirectory::CRomDirectory(CTreeNode* parentNode, CTreeNode* sibling, int keyByte, std::vector<std::uint32_t> q)
    : CTreeNode(parentNode, sibling, true), key(keyByte), quadlets(std::move(q)) {
  const std::uint32_t header = quadlets.empty() ? 0 : quadlets[0];
  length = static_cast<int>(header >> 16);
  crc = static_cast<int>(header & 0xFFFF);
}

std::string CRomDirectory::Title() const {
  // 0xFF is the key CGeneralConfigRom::Read gives the root, which has no entry pointing at it to
  // take a key from.
  if (key == 0xFF) return "Root_directory";
  return KeyValueName(key & 0x3F) + ", " + KeyTypeName(key >> 6);
}

// Index 0 describes the header and 1 to length the quadlets after it. How those are decoded
// depends on whether the node is a leaf, and for a leaf on whether its key value is 1
// (Textual_Descriptor).
std::string CRomDirectory::Line(int i) const {
  if (i == 0) return KeyTypeName(key >> 6) + Format(" Length: %d quadlets, CRC: 0x%04X", length, crc);
  if (i < 0 || i > length) return "!!! Quadlet number within the node is invalid !!!";
  const std::uint32_t entry = quadlets[static_cast<std::size_t>(i)];
  if (IsLeaf()) {
    // Other leaves are shown raw and numbered from 0 after the header, so index 1 prints as
    // quadlet_0.
    if ((key & 0x3F) != 1) return Format("quadlet_%d : 0x%08X", i - 1, entry);
    if (i == 1) return Format("spec_type = 0x%02X, specifier_id = 0x%06X", entry >> 24, entry & 0xFFFFFF);
    if (i == 2) return Format("language_id = 0x%08X", entry);
    // Four characters a line; zero bytes are left out so that the text,
    // and the closing quote after it, always show.
    std::string text(1, i == 3 ? '"' : ' ');
    // The most significant byte comes first: 0x31333934 adds "1394".
    for (int shift = 24; shift >= 0; shift -= 8) {
      const char c = static_cast<char>((entry >> shift) & 0xFF);
      if (c != 0) text += c;
    }
    if (i == length) text += '"';
    return text;
  }
  // A directory entry is two type bits, a six-bit key value and 24 bits of value or offset.
  // 0x0C0083C0 gives "Node_Capabilities: 0x0083C0", and 0xD1000003 gives "Offset to Directory of
  // Unit_Directory: 0x000003".
  const int type = static_cast<int>(entry >> 30);
  std::string text;
  if (type != 0) text = "Offset to " + KeyTypeName(type) + " of ";
  return text + KeyValueName(static_cast<int>((entry >> 24) & 0x3F)) + ": " + Format("0x%06X", entry & 0xFFFFFF);
}

// Takes the first quadlet apart: 0x04041234 means 4 quadlets of bus information, a CRC length of 4
// and CRC 0x1234. busInfo gets one place more than infoLength because index 0 keeps this quadlet
// itself.
CGeneralConfigRom::CGeneralConfigRom(std::uint32_t first) : CConfigRom(2) {
  infoLength = static_cast<int>(first >> 24);
  crcLength = static_cast<int>((first >> 16) & 0xFF);
  crc = static_cast<int>(first & 0xFFFF);
  busInfo.assign(static_cast<std::size_t>(infoLength) + 1, 0);
  busInfo[0] = first;
  image[0] = first;
}

CGeneralConfigRom::~CGeneralConfigRom() = default;

// Addresses here count from 0x400, the start of the ROM, so 0x414 is image[5]. destinationId must
// be set before the first call.
std::uint32_t CGeneralConfigRom::Fetch(CAsyncQuadletReader& reader, std::uint32_t address) {
  // Keeps the image index within 0 to 255. An address outside the ROM costs no bus request and
  // reads as 0.
  if (address < 0x400 || address > 0x7FF) return 0;
  // Must start at 0, since ReadQuadlets leaves the value alone when no response arrives.
  std::uint32_t value = 0;
  reader.ReadQuadlets(destinationId, address - 0x400, 1, &value);
  image[(address - 0x400) / 4] = value;
  return value;
}

void CGeneralConfigRom::Read(CAsyncQuadletReader& reader, bool busInfoOnly) {
  for (int i = 1; i <= infoLength; ++i)
    busInfo[static_cast<std::size_t>(i)] = Fetch(reader, 0x400 + 4 * static_cast<std::uint32_t>(i));
  if (busInfoOnly) return;
  std::vector<std::uint32_t> seen;
  // The root directory follows the Bus_Info_Block directly: with infoLength 4 it starts at 0x414.
  // It has no parent, which ConfigRomTreeItems relies on to find the depth of a node.
  root.reset(ReadDirectory(reader, 0x400 + 4 * static_cast<std::uint32_t>(infoLength + 1), 0xFF, nullptr, nullptr,
                           seen));
}

// Reads the header to learn the length, then the entries, then calls itself for each leaf or
// directory they point at. Children are linked in entry order, each new one being given the one
// before it as sibling.
CRomDirectory* CGeneralConfigRom::ReadDirectory(CAsyncQuadletReader& reader, std::uint32_t address, int key,
                                                CTreeNode* parent, CTreeNode* sibling,
                                                std::vector<std::uint32_t>& seen) {
  // Recorded before any child is read, so an entry pointing back at this node or an ancestor is
  // skipped and the recursion ends.
  seen.push_back(address);
  std::vector<std::uint32_t> q(1, Fetch(reader, address));
  const int length = static_cast<int>(q[0] >> 16);
  q.resize(static_cast<std::size_t>(length) + 1);
  for (int i = 1; i <= length; ++i) q[static_cast<std::size_t>(i)] = Fetch(reader, address + 4 * static_cast<std::uint32_t>(i));
  auto* node = new CRomDirectory(parent, sibling, key, std::move(q));
  if (node->IsLeaf()) return node;
  CTreeNode* previous = nullptr;
  for (int i = 1; i <= length; ++i) {
    const std::uint32_t entry = node->quadlets[static_cast<std::size_t>(i)];
    const int type = static_cast<int>(entry >> 30);
    const std::uint32_t offset = entry & 0xFFFFFF;
    // Immediate values and type 1 entries have no block of their own to follow, and offset 0 would
    // point at the entry itself.
    if ((type != 2 && type != 3) || offset == 0) continue;
    // The offset counts quadlets from the entry's own address: entry 2 of a directory at 0x414
    // with offset 3 leads to 0x414 + 4 * 5 = 0x428. The 64-bit sum keeps a large offset from
    // wrapping back into the ROM. Fetch answers 0 for a target beyond it, which gives a node of
    // length 0.
    const std::uint64_t target = address + 4ull * (i + static_cast<std::uint64_t>(offset));
    const auto at = static_cast<std::uint32_t>(std::min<std::uint64_t>(target, 0xFFFFFFFFull));
    // Each directory or leaf is read once, however many entries point at it.
    if (std::find(seen.begin(), seen.end(), at) != seen.end()) continue;
    previous = ReadDirectory(reader, at, static_cast<int>(entry >> 24), node, previous, seen);
  }
  return node;
}

std::string CGeneralConfigRom::Line(int i) const {
  if (i < 0 || i > infoLength) return "!!! Quadlet number within the Bus_Info_Block is invalid !!!";
  const std::uint32_t q = busInfo[static_cast<std::size_t>(i)];
  switch (i) {
    case 0: return Format("Length: %d quadlets, CRC Length: %d quadlets, CRC: 0x%04X", infoLength, crcLength, crc);
    // 0x31333934 is "1394" in ASCII.
    case 1: return q == 0x31333934 ? std::string("bus_name: \"1394\"") : Format("Unknown bus_name value: 0x%08X", q);
    case 2: return Format("Flags quadlet: 0x%08X", q);
    case 3: return Format("node_vendor_id: 0x%06X, chip_id_hi: 0x%02X", q >> 8, q & 0xFF);
    case 4: return Format("chip_id_lo: 0x%08X", q);
    // Quadlets past the fourth are still within infoLength, so they get an empty text instead of
    // the invalid message.
    default: return {};
  }
}

// ---------------------------------------------------------------- the link

AsyncTransmitter* SetAsyncTransmitter(AsyncTransmitter* transmitter) {
  // The previous link is handed back so that a caller can restore it. An installed link must
  // outlive its use here.
  AsyncTransmitter* previous = Transmitter();
  Transmitter() = transmitter;
  return previous;
}

// Returns 1 whether or not it answered. The caller can tell the difference only by the reply
// buffer, which stays untouched without an answer.
int SimulatedRomNode::Transmit(const std::uint32_t* header, int headerBytes, int, int, const void*, int code,
                               std::uint32_t* reply, std::size_t replyQuadlets) {
  ++requests_;
  if (code != 4 || headerBytes < 12 || replyQuadlets < 4) return 1;
  const int destination = static_cast<int>(header[0] >> 16);
  // Compares the node number alone and ignores the bus bits, so 0xFFC2 and 0x0002 both reach node
  // 2.
  if ((destination & 0x3F) != nodeId_) return 1;  // nobody answers
  const std::uint32_t tl = (header[0] >> 10) & 0x3F;
  const std::uint32_t source = header[1] >> 16;
  const std::uint32_t low = header[2];
  std::uint32_t value = 0;
  if ((header[1] & 0xFFFF) == 0xFFFF && low >= 0xF0000400 && low <= 0xF00007FC) {
    const std::size_t index = (low - 0xF0000400) / 4;
    // 0xF0000414 is index 5. A quadlet past the end of the image is still answered, with 0.
    value = index < image_.size() ? image_[index] : 0;
  }
  // The response goes back to the requester with the same transaction label and code 6, the
  // read-quadlet response that ReadQuadlets looks for.
  reply[0] = source << 16 | tl << 10 | 6u << 4;
  reply[1] = static_cast<std::uint32_t>(destination) << 16;
  reply[2] = 0;
  reply[3] = value;
  return 1;
}

// Goes from the coarsest failure to the finest, and stops at the first one. ReadQuadlets sends
// nothing unless the status ends as 1.
CAsyncQuadletReader::CAsyncQuadletReader() {
  std::uint8_t word[2] = {};
  const int r = dravo_usb::DeviceReadVendorRequest(9, 0, 0, 2, word, true);
  if (r == 0) {
    status = 0;
    return;
  }
  if (r == -1) {
    status = -5;
    return;
  }
  if (dravo_usb::GetUnitIdentity().valid == 0) {
    status = -1;
    return;
  }
  status = 1;
  std::uint8_t reg[2] = {};
  const int n = dravo_usb::DeviceReadVendorRequest(10, 0x5128, 0, 2, reg, true);
  // The register arrives low byte first.
  const auto value = static_cast<std::uint16_t>(reg[0] | (reg[1] << 8));
  if (n <= 0) {
    status = -3;
  } else if ((value & 0x8000) != 0) {
    // Setting the upper ten bits addresses the local bus and keeps the six-bit node number: 0x8002
    // becomes 0xFFC2.
    ownNodeId = static_cast<std::uint16_t>(value | 0xFFC0);
  } else if (dravo_usb::GetFirmwareVersion() >= 256) {
    ownNodeId = static_cast<std::uint16_t>(value | 0xFFC0);
  } else {
    status = -3;
  }
}

// offset is in bytes from the start of the ROM. The result 1 means the requests were issued, not
// that they were answered: an unanswered quadlet leaves its place in values as it was, so callers
// preset it.
int CAsyncQuadletReader::ReadQuadlets(int destinationId, std::uint32_t offset, int count, std::uint32_t* values) {
  if (status != 1) return status;
  Request request;
  // A bare node number is widened to the local bus, so 2 becomes 0xFFC2. A larger ID already
  // carries its bus number.
  request.destinationId = static_cast<std::uint16_t>(destinationId <= 0x3F ? destinationId | 0xFFC0 : destinationId);
  request.tl = 1;
  request.offsetHigh = 0xFFFF;
  request.offsetLow = 0xF0000400 + offset;
  request.dataLength = 4;
  for (int i = 0; i < count; ++i) {
    // A request nobody answers leaves no earlier response behind.
    reply_[0] = 0;
    SendRequest(request, 4);
    // The response code sits in bits 4 to 7: 0xFFC20460 carries code 6, and its data is in the
    // fourth quadlet.
    if (((reply_[0] >> 4) & 0xF) == 6) values[i] = reply_[3];
    request.offsetLow += 4;
    // The label field has six bits, so it wraps from 63 to 0.
    request.tl = (request.tl + 1) % 64;
  }
  return 1;
}

int CAsyncQuadletReader::SendRequest(const Request& request, int code) {
  // Code -1 lets the length choose: a block write (1) above 4 bytes, else a quadlet write (0).
  if (code == -1) code = request.dataLength > 4 ? 1 : 0;
  // A quadlet read (code 4) with label 1 to node 0xFFC2 gives 0xFFC20440.
  header_[0] = static_cast<std::uint32_t>(request.destinationId) << 16 | static_cast<std::uint32_t>(request.tl & 0x3F) << 10 |
               static_cast<std::uint32_t>(code & 0xF) << 4;
  header_[1] = static_cast<std::uint32_t>(ownNodeId) << 16 | request.offsetHigh;
  header_[2] = request.offsetLow;
  // A quadlet write carries its data in the fourth header quadlet, where other codes have the
  // length.
  if (code != 0) {
    header_[3] = static_cast<std::uint32_t>(request.dataLength) << 16;
  } else {
    std::uint32_t data = 0;
    if (request.data != nullptr) std::memcpy(&data, request.data, 4);
    header_[3] = data;
  }
  // Codes 4 and 2 have a three-quadlet header, so the fourth one filled above is not counted for
  // them.
  const int headerBytes = code == 4 || code == 2 ? 12 : 16;
  // The speed takes the low three bits and the flags the next two: speed 2 with flag1 gives 10.
  const int speed = (request.speed & 7) + (request.flag1 ? 8 : 0) + (request.flag2 ? 16 : 0);
  AsyncTransmitter* link = Transmitter();
  if (link == nullptr) return status;  // no transport: nothing is sent
  return link->Transmit(header_.data(), headerBytes, request.dataLength, speed, request.data, code, reply_.data(),
                        reply_.size());
}

// ------------------------------------------------------------ reading a ROM

void SetTrafficGenerationQuery(std::function<bool()> query) { GenerationQuery() = std::move(query); }

namespace {

// Whether the older program's main frame generates traffic now.
bool MainFrameGenerates() {
  if (QApplication::instance() == nullptr) return false;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* frame = qobject_cast<CMainFrame*>(w)) return frame->Traffic().Generating();
  return false;
}

}  // namespace

// Null means that a message was shown. A node that does not answer gives a CNoConfigRom instead,
// because its first quadlet stays 0.
std::unique_ptr<CConfigRom> ReadConfigRom(int destinationId, bool busInfoOnly) {
  const bool generating = GenerationQuery() ? GenerationQuery()() : MainFrameGenerates();
  if (generating) {
    platform::MessageBox("Traffic Generation is in progress.\nUnable to read the ROM until Traffic Generation is "
                         "finished.",
                         platform::MB_OK, kCaption);
    return nullptr;
  }
  CAsyncQuadletReader reader;
  if (reader.status == 0) {
    platform::MessageBox("You don't have a USB Dravo device attached!", platform::MB_OK, kCaption);
    return nullptr;
  }
  if (reader.status == -1) {
    platform::MessageBox("The USB Dravo device did not identify itself. Reset the device and try again.",
                         platform::MB_OK, kCaption);
    return nullptr;
  }
  std::uint32_t first = 0;
  reader.ReadQuadlets(destinationId, 0, 1, &first);
  std::unique_ptr<CConfigRom> rom;
  const std::uint32_t infoLength = first >> 24;
  // The top byte decides the format: 0 no ROM, 1 a single quadlet, anything higher a
  // Bus_Info_Block with directories.
  if (infoLength == 0) {
    rom = std::make_unique<CNoConfigRom>();
  } else if (infoLength == 1) {
    rom = std::make_unique<CMinimalConfigRom>(first);
  } else {
    auto general = std::make_unique<CGeneralConfigRom>(first);
    // Needed before Read, whose fetches address this ID. The assignment after the branches comes
    // too late for them.
    general->destinationId = destinationId;
    general->Read(reader, busInfoOnly);
    rom = std::move(general);
  }
  rom->destinationId = destinationId;
  return rom;
}

// Items come out parent first and the level rises by at most one from item to item, which lets
// CConfigRomDlg::FillTree build the tree in one pass.
std::vector<std::pair<int, std::string>> ConfigRomTreeItems(const CConfigRom* rom) {
  std::vector<std::pair<int, std::string>> items;
  if (rom == nullptr) return items;
  if (rom->kind == 0) {
    items.emplace_back(0, rom->Title());
  } else if (rom->kind == 1) {
    items.emplace_back(0, rom->Title());
    items.emplace_back(1, rom->Line(0));
  } else {
    // Sound because kind 2 is set by CGeneralConfigRom alone. The cast of the tree nodes below
    // likewise rests on ReadDirectory creating nothing but CRomDirectory.
    const auto* general = static_cast<const CGeneralConfigRom*>(rom);
    items.emplace_back(0, general->Title());
    for (int i = 0; i <= general->infoLength; ++i) items.emplace_back(1, general->Line(i));
    if (general->root) {
      CTreeNodeIterator walk(general->root.get());
      for (CTreeNode* n = walk.Current(); n != nullptr; n = walk.Next() ? walk.Current() : nullptr) {
        // The depth is counted up the parents: the root directory is at level 1 beside the bus
        // information lines, its own lines and child nodes at level 2.
        int level = 1;
        for (CTreeNode* p = n->parent; p != nullptr; p = p->parent) ++level;
        const auto* dir = static_cast<const CRomDirectory*>(n);
        items.emplace_back(level, dir->Title());
        for (int i = 0; i <= dir->length; ++i) items.emplace_back(level + 1, dir->Line(i));
      }
    }
  }
  return items;
}

// The heading lines start with ';', which ReadConfigRomFile skips, so saved text reads back as the
// same 256 values. Without a ROM the values are all 0.
std::string ConfigRomFileText(const CConfigRom* rom) {
  std::string text = "; This is the USB Dravo Config ROM file containing ROM for ";
  text += rom != nullptr ? Format("DestID = 0x%04X\n;\n", rom->destinationId) : std::string("unknown DestID\n;\n");
  for (int i = 0; i < 256; ++i) text += Format("%08X\n", rom != nullptr ? rom->image[static_cast<std::size_t>(i)] : 0u);
  return text;
}

bool ReadConfigRomFile(const std::string& path, std::vector<std::uint32_t>& values) {
  std::ifstream in(path);
  if (!in) return false;
  values.clear();
  std::string line;
  // One value is taken from each line, up to eight hexadecimal digits. Lines that do not start
  // with a number are passed over without an error.
  while (values.size() < 1024 && std::getline(in, line)) {
    if (!line.empty() && (line[0] == '#' || line[0] == ';')) continue;
    unsigned value = 0;
    if (std::sscanf(line.c_str(), "%8X", &value) == 1) values.push_back(value);
  }
  return true;
}

}  // namespace legacy
