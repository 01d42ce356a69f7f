/*
 * Loads request, endpoint and descriptor definitions from text files and uses them to choose, name
 * and print the decoding of USB traffic. A lookup on an empty set reads the files first; groups
 * are then found by command id or, through a probe completed with each group's class, vendor and
 * product, by the trace's associations. The menus hand out the command ids that the two text
 * builders take back. Pointers from lookups belong to groups_ and die at the next load. Loading
 * lets events in, so loading_ turns a nested load away and a nested lookup sees just the groups
 * read so far.
 */
#include "legacy/DravoDefinitions.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "decoding/DefinitionText.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/WalkProgress.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"

namespace legacy {

namespace {

// Not owned. The guards below set it, and the destructor of the object it points to clears it.
CDravoDefinitions* g_definitions = nullptr;

template <typename... Args>
std::string Printf(const char* format, Args... args) {
  // Longer results are cut to 255 characters, so names and decoded text are joined as strings and
  // only short pieces pass through here.
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

const char* const kDirection[] = {"Host-to-device", "Device-to-host"};
const char* const kType[] = {"Standard", "Class", "Vendor", "Reserved"};
// Indexed by three bits of the first setup byte; the blank entries keep the values 4 to 7 inside
// the table.
const char* const kRecipient[] = {"Device", "Interface", "Endpoint", "Other", "", "", "", ""};
constexpr const char* kSetupRule = "---------------------------------------\r\n";
constexpr const char* kDataRule = "----------------------------------\r\n";
// The USB PID bytes 0x69, 0xE1 and 0x2D with their bits reversed, the order in which the packets
// are stored.
constexpr std::uint8_t kPidIn = 0x96, kPidOut = 0x87, kPidSetup = 0xB4;

// A request group read by the older program's rules: the group type must
// stand alone on its line, and endpoint-data blocks are read one after the
// other, each search starting 20 characters behind the key just found (a
// key at the very start of the file ends the search after its block).
class DravoRequestGroup : public CRequestGroup {
 protected:
  void LoadEndpointDecoders(const std::string& text) override {
    static constexpr std::string_view kKey = "EndpointData=";
    std::size_t from = 0;
    while (from < text.size()) {
      const std::size_t at = text.find(kKey, from);
      if (at == std::string::npos) break;
      std::string_view rest(text);
      rest.remove_prefix(at + kKey.size());
      // A key without a complete block, or a block without a caption, adds no decoder, and the
      // search goes on behind it.
      if (auto block = deftext::ExtractBracketedText(rest, '{', '}')) {
        if (deftext::GetKeyValue(*block, "Caption=")) {
          auto e = std::make_unique<CEndpointDefinition>();
          // The back pointer stays valid because the group lives on the heap: moving its
          // unique_ptr into groups_ does not move the group.
          e->group = this;
          e->Parse(*block);
          endpoints.push_back(std::move(e));
        }
      }
      if (at == 0) break;
      // The key has 13 characters, so one found at 100 resumes the search at 133. The step does
      // not depend on the block's length, and a key starting before 133 is passed over.
      from = at + kKey.size() + 20;
    }
  }
};

// The group type as the older reader takes it: exactly "Standard", "Class"
// or "Vendor" up to the line end, anything else is "other" (3).
int ExactGroupType(const std::string& text) {
  std::string whole = text;
  // The text is cut at a second GroupName= so that a type given behind it is not taken for this
  // group. When the first name stands at position 0, or there is none, the whole text is searched.
  const std::size_t first = whole.find("GroupName=");
  if (first != std::string::npos && first != 0) {
    const std::size_t second = whole.find("GroupName=", first + 10);
    if (second != std::string::npos) whole.resize(second);
  }
  const auto type = deftext::GetKeyValue(whole, "GroupType=");
  if (!type) return 3;
  return *type == "Standard" ? 0 : *type == "Class" ? 1 : *type == "Vendor" ? 2 : 3;
}

// The result is never null: a file that can't be read or is empty gives a group whose loaded flag
// callers must test.
std::unique_ptr<CRequestGroup> ReadRequestGroup(const std::string& path, int command, const DefinitionTextSource& source) {
  auto group = std::make_unique<DravoRequestGroup>();
  group->commandId = command;
  std::string text;
  if (!source(path, text) || text.empty()) return group;
  const int type = ExactGroupType(text);
  // Stored after Load, so that the exact type stands whatever Load itself put there.
  if (group->Load(path, text)) group->groupType = type;
  return group;
}

}  // namespace

CDravoDefinitions* DravoDefinitions() { return g_definitions; }
void SetDravoDefinitions(CDravoDefinitions* definitions) { g_definitions = definitions; }

namespace {
// The definitions put in use by those living, in the order they were.
std::vector<CDravoDefinitions*>& InUse() {
  // Built on first use, so a guard made during static initialisation finds it ready.
  static std::vector<CDravoDefinitions*> inUse;
  return inUse;
}
}  // namespace

// The definitions must outlive the guard, since the list and the global pointer hold only their
// address.
DravoDefinitionsInUse::DravoDefinitionsInUse(CDravoDefinitions& definitions) : definitions_(definitions) {
  InUse().push_back(&definitions);
  SetDravoDefinitions(&definitions);
}

DravoDefinitionsInUse::~DravoDefinitionsInUse() {
  std::vector<CDravoDefinitions*>& inUse = InUse();
  // Searched from the end, so definitions put in use twice lose their latest entry.
  const auto mine = std::find(inUse.rbegin(), inUse.rend(), &definitions_);
  // A reverse iterator's base lies one element behind the one it names, so the next one's base is
  // the element itself. In a list A, B, A the match is the last A and index 2 is erased.
  if (mine != inUse.rend()) inUse.erase(std::next(mine).base());
  // If A and then B were put in use and A ends first, B is current and stays. When B ends too, the
  // list is empty and the pointer becomes null.
  if (DravoDefinitions() == &definitions_) SetDravoDefinitions(inUse.empty() ? nullptr : inUse.back());
}

void ReadDravoDefinitions() {
  // A nested call during loading also gets past the test, as IsLoaded is false then, but
  // LoadDefinitionFiles returns at once.
  if (g_definitions && !g_definitions->IsLoaded()) g_definitions->LoadDefinitionFiles();
}

// File names are appended without a separator, so a folder passed in must end with a slash.
CDravoDefinitions::CDravoDefinitions(std::vector<std::string> folders) : folders_(std::move(folders)) {
  if (folders_.empty()) {
    folders_.push_back(platform::UserDataFolder() + "Scripts/Legacy/");
    folders_.push_back(platform::InstalledDataFolder() + "Scripts/Legacy/");
  }
}

CDravoDefinitions::~CDravoDefinitions() {
  // Keeps the global pointer from naming a destroyed object.
  if (g_definitions == this) g_definitions = nullptr;
}

std::string CDravoDefinitions::Resolve(const std::string& name) const {
  if (!name.empty() && name[0] == '/') return name;
  // With the error code, a missing folder counts as not holding the file instead of throwing.
  std::error_code ec;
  for (const std::string& folder : folders_)
    if (std::filesystem::is_regular_file(folder + name, ec)) return folder + name;
  // Even a name found nowhere gets a fixed path, which ModifiedFile can compare later to notice
  // the file appearing.
  return folders_.empty() ? name : folders_.front() + name;
}

// A file whose time can't be read gives an empty stamp. Two empty stamps are equal, so a list that
// was absent and still is does not count as modified.
CDravoDefinitions::Stamp CDravoDefinitions::StampOf(const std::string& path) const {
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return time;
}

// The two vectors run in parallel by index and must be cleared together. The descriptor groups
// live in a global list and are not touched.
void CDravoDefinitions::UnloadDefinitionFiles() {
  groups_.clear();
  groupFiles_.clear();
}

void CDravoDefinitions::LoadDefinitionFiles() {
  if (loading_) return;
  loading_ = true;
  // Clears the flag on every way out, exceptions included; left set, it would block all later
  // loads.
  struct Loaded {
    bool& loading;
    ~Loaded() { loading = false; }
  } loaded{loading_};
  UnloadDefinitionFiles();
  // Three steps: the standard group, the request groups, the descriptors.
  std::unique_ptr<WalkProgress> progress = MakeWalkProgress();
  if (progress) progress->Start("Reading Request/Descriptor definition files...", false, 3, 1, 0);
  auto step = [&progress] {
    if (progress) progress->StepIt();
  };
  // The standard group comes first, loaded or not (an unloaded group is
  // never used).
  const std::string standard = Resolve("standard.req");
  // Added even when its file is missing, which also keeps groups_ from being empty after a load.
  // EnsureLoaded would otherwise read the files again at each lookup.
  groups_.push_back(ReadRequestGroup(standard, kCmdDecodeStandardRequest, textSource_));
  groupFiles_.push_back({standard, "standard.req", StampOf(standard)});
  step();
  // The resolved path is kept so that ModifiedFile can tell when the name later leads to another
  // folder.
  requestsList_ = Resolve("requests.lst");
  bool opened = false;
  std::vector<std::string> lines = ReadListFile(requestsList_, &opened, textSource_);
  // Group ids rise by one per loaded group, while endpoint ids run on through all groups. Both
  // depend on the order of the list, so ids from before a reload may mean something else after it.
  int command = kCmdDecodeFirstGroup, endpoint = kCmdDecodeFirstEndpoint;
  for (const std::string& line : lines) {
    // Already read above under its own id; a second copy would take a group id.
    if (line == "standard.req") continue;
    const std::string path = Resolve(line);
    auto group = ReadRequestGroup(path, command, textSource_);
    if (!group->loaded) continue;  // it consumes no id
    // Takes the first free endpoint id and returns the one the next group starts with.
    endpoint = group->AssignEndpointCommandIds(endpoint);
    groups_.push_back(std::move(group));
    groupFiles_.push_back({path, line, StampOf(path)});
    ++command;
  }
  step();
  descriptorsList_ = Resolve("descriptors.lst");
  bool descriptors = false;
  std::vector<std::string> files = ReadListFile(descriptorsList_, &descriptors, textSource_);
  if (descriptors) {
    // Without the list the descriptor groups read before stay.
    GlobalDescriptorList().clear();
    for (const std::string& file : files) LoadDescriptorFile(Resolve(file), GlobalDescriptorList(), textSource_);
  }
  step();
  // A list that could not be opened gets an empty stamp, so it counts as modified once its time
  // can be read.
  requestsStamp_ = opened ? StampOf(requestsList_) : std::nullopt;
  descriptorsStamp_ = descriptors ? StampOf(descriptorsList_) : std::nullopt;
  if (progress) progress->Hide();
}

const std::vector<std::unique_ptr<CRequestGroup>>& CDravoDefinitions::Groups() {
  EnsureLoaded();
  return groups_;
}

// Compares paths and stamps with those of the last load. Before any load there is nothing to
// compare, and the answer is empty.
std::string CDravoDefinitions::ModifiedFile() const {
  if (groups_.empty()) return {};
  // A list that appeared elsewhere, vanished or changed counts as modified.
  if (Resolve("requests.lst") != requestsList_ || StampOf(requestsList_) != requestsStamp_) return "requests.lst";
  if (Resolve("descriptors.lst") != descriptorsList_ || StampOf(descriptorsList_) != descriptorsStamp_)
    return "descriptors.lst";
  for (std::size_t i = 0; i < groups_.size() && i < groupFiles_.size(); ++i) {
    // A standard group that failed to load has no content to go stale.
    if (!groups_[i]->loaded) continue;
    const Stamp now = StampOf(groupFiles_[i].path);
    // A group's file that has vanished is reported as well.
    if (!now || now != groupFiles_[i].stamp) return groupFiles_[i].name;
  }
  return {};
}

bool CDravoDefinitions::CheckDefinitionFilesModified(const std::function<void()>& refresh) {
  if (loading_) return false;
  const std::string file = ModifiedFile();
  if (file.empty()) return false;
  const int answer = platform::MessageBox("The USB Dravo Decoding Text File \"" + file +
                                              "\"\nwas modified. Would you like to reload decoding definition files?",
                                          platform::MB_OKCANCEL | platform::MB_ICONQUESTION, "File Was Modified");
  // Refusing leaves the old stamps in place, so the next call asks again.
  if (answer != platform::IDOK) return false;
  LoadDefinitionFiles();
  // Runs after the new groups are in place, since definition pointers taken before the reload are
  // no longer valid.
  if (refresh) refresh();
  return true;
}

bool CDravoDefinitions::HasGroupOfType(int type) {
  EnsureLoaded();
  return std::any_of(groups_.begin(), groups_.end(), [type](const auto& g) { return g->loaded && g->groupType == type; });
}

const CRequestDefinition* CDravoDefinitions::FindRequestDef(int command, std::uint8_t bRequest) {
  EnsureLoaded();
  for (const auto& g : groups_)
    if (g->loaded && g->commandId == command) return g->FindRequest(bRequest);
  return nullptr;
}

const CEndpointDefinition* CDravoDefinitions::FindEndpointDefByCommand(int command) {
  EnsureLoaded();
  for (const auto& g : groups_)
    if (auto e = g->loaded ? g->FindEndpointByCommand(command) : nullptr) return e;
  return nullptr;
}

// Tries the groups in list order and the first associated one wins. The probe is changed only on
// success; otherwise it is left as passed and the result is null.
const CRequestGroup* CDravoDefinitions::FindGroupForRequest(DecodeAssociation& probe,
                                                            const CDecodeAssociations& associations,
                                                            bool endpointMode) {
  EnsureLoaded();
  for (const auto& g : groups_) {
    if (!g->loaded || g->groupType == 0) continue;
    // A fresh copy per group, so that nothing from a failed try carries over to the next.
    DecodeAssociation candidate = probe;
    candidate[4] = g->classCode;
    // Ids go in low byte first: vendor 0x1234 gives 0x34 in byte 5 and 0x12 in byte 6.
    candidate[5] = static_cast<std::uint8_t>(g->vendorId & 0xFF);
    candidate[6] = static_cast<std::uint8_t>(g->vendorId >> 8);
    candidate[7] = static_cast<std::uint8_t>(g->productId & 0xFF);
    candidate[8] = static_cast<std::uint8_t>(g->productId >> 8);
    const bool found = endpointMode ? associations.FindEndpoint(candidate) : associations.FindRequest(candidate);
    if (found) {
      probe = candidate;
      return g.get();
    }
  }
  return nullptr;
}

const CRequestDefinition* CDravoDefinitions::FindRequestDefForRequest(DecodeAssociation probe, std::uint8_t bRequest,
                                                                      const CDecodeAssociations& associations) {
  const CRequestGroup* g = FindGroupForRequest(probe, associations, false);
  return g ? g->FindRequest(bRequest) : nullptr;
}

const CEndpointDefinition* CDravoDefinitions::FindEndpointDefForEndpoint(DecodeAssociation probe,
                                                                         const CDecodeAssociations& associations) {
  const CRequestGroup* g = FindGroupForRequest(probe, associations, true);
  // Byte 2 is read after the search, which has copied the matching association's endpoint id into
  // this local probe.
  return g ? g->FindEndpointById(probe[2]) : nullptr;
}

DecodeAssociation CDravoDefinitions::RequestProbe(std::uint8_t address, const std::uint8_t setup[8]) {
  DecodeAssociation probe{};
  probe[0] = address;
  // Dropping the direction bit lets one association serve both directions: 0xA1 and 0x21 both give
  // 0x21.
  probe[1] = setup[0] & 0x7F;
  // The low byte of wIndex is the interface number for an interface recipient and the endpoint
  // address for an endpoint recipient; other recipients leave both bytes zero.
  if ((setup[0] & 0x0F) == 1) probe[2] = setup[4];
  if ((setup[0] & 0x0F) == 2) probe[3] = setup[4];
  return probe;
}

DecodeAssociation CDravoDefinitions::EndpointProbe(std::uint8_t address, std::uint8_t endpoint, bool in) {
  DecodeAssociation probe{};
  probe[0] = address;
  // A request probe has at most 0x7F here, so the two kinds can't be mistaken for each other.
  probe[1] = 0xFF;
  // The endpoint address as USB writes it, with the direction in bit 7: endpoint 2 IN gives 0x82.
  probe[3] = static_cast<std::uint8_t>((endpoint & 0x0F) | (in ? 0x80 : 0));
  return probe;
}

const CRequestDefinition* CDravoDefinitions::RequestDefinition(std::uint8_t address, const std::uint8_t setup[8],
                                                               const CDecodeAssociations& associations) {
  // Bits 5 and 6 hold the type: 0xA1 gives 1, class. Standard requests mean the same on every
  // device and need no association.
  const int type = (setup[0] >> 5) & 3;
  if (type == 0) return FindRequestDef(kCmdDecodeStandardRequest, setup[1]);
  return FindRequestDefForRequest(RequestProbe(address, setup), setup[1], associations);
}

bool CDravoDefinitions::EndpointTraitsFor(const CDecodedItem& t, const CDecodeAssociations& associations,
                                          EndpointTraits& traits) {
  // Without endpoint associations nothing can match, so this returns before the definition files
  // would be read. On false, traits is left unchanged.
  if (!t.HasToken() || associations.endpoints.empty()) return false;
  const CEndpointDefinition* e = FindEndpointDefForEndpoint(
      EndpointProbe(t.address & 0x7F, t.endpoint & 0x0F, t.IsDeviceToHost()), associations);
  if (!e) return false;
  traits.interrupt = e->endpointType == 1;
  traits.maxPacketSize = e->maxPacketSize;
  return true;
}

int CDravoDefinitions::GetRequestDecodeCommand(int type, const DecodeAssociation& probe,
                                               const CDecodeAssociations& associations) {
  // HasGroupOfType also loads the files if needed. A reserved type, or one without a loaded group,
  // falls back to plain decoding.
  if (type == 3 || !HasGroupOfType(type)) return kCmdDecodePlainRequest;
  if (type == 0) return kCmdDecodeStandardRequest;
  // The search writes to its probe, so it gets a copy and the caller's stays as it was.
  DecodeAssociation p = probe;
  const CRequestGroup* g = FindGroupForRequest(p, associations, false);
  return g ? g->commandId : kCmdDecodePlainRequest;
}

void CDravoDefinitions::AppendRequestDecodeMenu(std::vector<DravoMenuItem>& menu, int type,
                                                const DecodeAssociation& probe,
                                                const CDecodeAssociations& associations) {
  // Follows the same choice as GetRequestDecodeCommand, so the menu's first item carries the id
  // that function returns.
  if (type == 3 || !HasGroupOfType(type)) {
    menu.push_back({kCmdDecodePlainRequest, "&Decode USB Request"});
    return;
  }
  if (type == 0) {
    menu.push_back({kCmdDecodeStandardRequest, "&Decode Standard Request"});
    return;
  }
  DecodeAssociation p = probe;
  if (const CRequestGroup* g = FindGroupForRequest(p, associations, false)) {
    menu.push_back({g->commandId, "Decode " + g->name + " Request"});
  } else {
    menu.push_back({kCmdDecodePlainRequest, "&Decode USB Request"});
    DravoMenuItem popup{0, type == 1 ? "Decode Class Request" : "Decode Vendor Request"};
    // No association names a group, so the user may pick one of this type. At least one exists, as
    // HasGroupOfType was true above.
    for (const auto& group : groups_)
      if (group->loaded && group->groupType == type) popup.popup.push_back({group->commandId, group->name});
    menu.push_back(popup);
  }
  // An empty item is a separator.
  menu.push_back({});
  menu.push_back({kCmdRequestRecipients, "&Request Recipients to Class/Vendor Decoding"});
}

bool CDravoDefinitions::AppendEndpointDecodeMenu(std::vector<DravoMenuItem>& menu, std::uint8_t dataPid,
                                                 const DecodeAssociation& probe,
                                                 const CDecodeAssociations& associations) {
  // Needed here because the groups are also walked directly below, not only through the lookups.
  EnsureLoaded();
  const DravoMenuItem title{kCmdMenuTitle,
                            dataPid == kPidIn ? "IN transaction with data" : "OUT transaction with data", true};
  // Tells whether a decoding was offered; the recipients item is added either way.
  bool result = false;
  if (const CEndpointDefinition* e = FindEndpointDefForEndpoint(probe, associations)) {
    menu.push_back(title);
    menu.push_back({});
    menu.push_back({e->commandId, "Decode as " + e->caption});
    menu.push_back({});
    result = true;
  } else {
    DravoMenuItem popup{0, "Decode Endpoint Data"};
    const bool in = dataPid == kPidIn;
    for (const auto& g : groups_) {
      if (!g->loaded || !g->HasEndpointDecoderFor(in)) continue;
      for (const auto& e : g->endpoints)
        if (e->Accepts(in)) popup.popup.push_back({e->commandId, e->caption});
    }
    // Without a matching decoder the title and pop-up are left out, so no empty pop-up appears.
    if (!popup.popup.empty()) {
      menu.push_back(title);
      menu.push_back({});
      menu.push_back(popup);
      menu.push_back({});
      result = true;
    }
  }
  menu.push_back({kCmdRequestRecipients, "&Request Recipients to Class/Vendor Decoding"});
  return result;
}

// Collects twice: mode 1 for the setup bytes and token address, mode 2 for the data stage.
// Whatever the definition can't decode is shown in hexadecimal.
RequestTexts CDravoDefinitions::DecodeRequestText(int command, CScrutanelDoc& doc, std::uint32_t packet) {
  EnsureLoaded();
  RequestTexts texts;
  EndpointDataRequest setupRequest;
  setupRequest.startPacket = packet;
  setupRequest.mode = 1;
  setupRequest.tokenPid = kPidSetup;
  // A SETUP without its data packet leaves the fields zero.
  doc.CollectEndpointData(setupRequest);
  const std::uint8_t* setup = setupRequest.setupBytes;
  const CRequestDefinition* definition = command == kCmdDecodePlainRequest ? nullptr : FindRequestDef(command, setup[1]);
  // Setup words have their low byte first: 0x00 0x01 reads as 0x0100.
  const std::uint16_t wValue = static_cast<std::uint16_t>(setup[2] | setup[3] << 8);
  const std::uint16_t wIndex = static_cast<std::uint16_t>(setup[4] | setup[5] << 8);
  const std::uint16_t wLength = static_cast<std::uint16_t>(setup[6] | setup[7] << 8);
  std::string& s = texts.setup;
  s = "Setup Data:  ";
  for (int i = 0; i < 8; ++i) s += Printf("%02X ", setup[i]);
  s += "\r\n";
  s += kSetupRule;
  s += std::string(" Direction:  ") + kDirection[setup[0] >> 7] + "\r\n";
  s += std::string("      Type:  ") + kType[(setup[0] >> 5) & 3] + "\r\n";
  s += std::string(" Recipient:  ") + kRecipient[setup[0] & 7] + "\r\n";
  s += kSetupRule;
  s += "  bRequest:  " + (definition ? definition->name : Printf("0x%02X", setup[1])) + "\r\n\r\n";
  std::string value, index;
  // Assigning the number also discards anything a failed decoding left in the string.
  if (!definition || !definition->DecodeValue(value, setup, false, nullptr)) value = Printf("0x%04X", wValue);
  if (!definition || !definition->DecodeIndex(index, setup, false, nullptr)) index = Printf("0x%04X", wIndex);
  s += "    wValue:  " + value + "\r\n\r\n";
  s += "    wIndex:  " + index + "\r\n\r\n";
  s += Printf("   wLength:  %d", wLength);
  // A wLength of zero means there is no data stage, and the data text stays empty.
  if (wLength != 0) {
    const bool in = (setup[0] & 0x80) != 0;
    // The collector is told the buffer's size and stops there.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(wLength) + 100);
    EndpointDataRequest data;
    data.startPacket = packet;
    data.mode = 2;
    data.tokenPid = kPidSetup;
    data.tokenBytes[0] = in ? kPidIn : kPidOut;
    // The address bytes of the SETUP token limit the collection to the same device and endpoint.
    data.tokenBytes[1] = setupRequest.addressBytes[0];
    data.tokenBytes[2] = setupRequest.addressBytes[1];
    // The status stage runs opposite to the data stage, so a token of that direction marks the end
    // of the data.
    data.closingPid = in ? kPidOut : kPidIn;
    data.wantedBytes = wLength;
    data.buffer = buffer.data();
    data.bufferSize = buffer.size();
    if (doc.CollectEndpointData(data)) {
      // The count is held within the buffer, since both the decoder and the dump below rely on it.
      const int received = std::clamp(data.byteCount, 0, static_cast<int>(buffer.size()));
      texts.data = Printf("Data stage (%d bytes) :\r\n", received);
      texts.data += kDataRule;
      const std::size_t before = texts.data.size();
      // A decoder that succeeds but writes nothing is treated like a failed one. The size is taken
      // after the heading, so the heading doesn't count as output.
      if (!definition || !definition->DecodeData(texts.data, setup, buffer.data(), received, &texts.width, false) ||
          texts.data.size() == before) {
        for (int i = 0; i < received; ++i) {
          // Eight bytes to a line: ten bytes give a break before index 8 and none before the
          // first.
          if (i > 0 && i % 8 == 0) texts.data += "\r\n";
          texts.data += Printf("%02X ", buffer[static_cast<std::size_t>(i)]);
        }
      }
    } else {
      texts.data = Printf(data.byteCount > 0 ? "Only a portion of the data is %s!" : "No data is %s!",
                          in ? "received" : "sent");
    }
  }
  std::string group;
  for (const auto& g : groups_)
    if (g->commandId == command) group = g->name;
  texts.caption = (definition ? group + " " : std::string("USB Device ")) +
                  Printf("Request (packet #%i)", static_cast<int>(packet));
  return texts;
}

RequestTexts CDravoDefinitions::DecodeEndpointDataText(int command, CScrutanelDoc& doc, std::uint32_t packet,
                                                       std::uint8_t dataPid) {
  RequestTexts texts;
  const CEndpointDefinition* e = FindEndpointDefByCommand(command);
  if (!e) {
    texts.caption = Printf("Endpoint Data (Packet #%i)", static_cast<int>(packet));
    return texts;
  }
  texts.caption = e->caption + Printf(" (Packet #%i)", static_cast<int>(packet));
  EndpointDataRequest token;
  token.startPacket = packet;
  token.mode = 1;
  token.tokenPid = dataPid;
  doc.CollectEndpointData(token);
  // A negative size becomes 0 and the upper limit is 1048576 bytes, so a number in a definition
  // file can't demand a huge buffer.
  const int maxTransfer = std::clamp(e->maxTransferSize, 0, 1 << 20);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(maxTransfer) + 100);
  EndpointDataRequest data;
  data.startPacket = packet;
  data.mode = 2;
  data.tokenPid = dataPid;
  data.tokenBytes[0] = dataPid;
  data.tokenBytes[1] = token.addressBytes[0];
  data.tokenBytes[2] = token.addressBytes[1];
  data.maxPacketSize = e->maxPacketSize;
  data.wantedBytes = maxTransfer;
  data.buffer = buffer.data();
  data.bufferSize = buffer.size();
  // The result is not tested: whatever bytes arrived are decoded, even if the transfer is
  // incomplete.
  doc.CollectEndpointData(data);
  const int n = std::clamp(data.byteCount, 0, static_cast<int>(buffer.size()));
  // The decoder takes setup bytes as it does for requests; endpoint data has none, so it gets
  // eight zeros.
  const std::uint8_t zeros[8] = {};
  int width = 0;
  e->DecodeData(texts.data, zeros, buffer.data(), n, &width, false);
  return texts;
}

}  // namespace legacy
