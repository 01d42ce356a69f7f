/*
 * Turns definition files and registered scripts into command ids, menus and decoded texts. Loading
 * numbers the file groups first and hands the next free ids to the registry; the menus give those
 * ids out, and the text functions resolve an id from the file groups back to its definition.
 * Lookups by association build a key from channel, address and recipient, complete it with each
 * group's decoder key and ask the document's set for a match. Most entry points load on demand,
 * and a reload replaces the groups, so pointers to groups and definitions must not be held across
 * one. The mapping kept between recordings has its own lock.
 */
#include "decoding/CClassDecodingManager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "appservices/CTaskProgress.h"
#include "decoding/CUsbClassDecoderRegistry.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"

namespace P = UsbDecoderParam;

namespace {

// The result is cut at 511 characters. The arguments go through C varargs, so a std::string has to
// be passed as c_str().
std::string Printf(const char* format, auto... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// The folder must end with a separator, as the file name is appended directly. With the error_code
// overload a missing or unreadable folder gives false instead of an exception.
bool HasRequestsList(const std::string& folder) {
  std::error_code ec;
  return std::filesystem::is_regular_file(folder + "requests.lst", ec);
}

constexpr const char* kRule = "------------------------------------\r\n";
const char* const kDirection[] = {"Host-to-device", "Device-to-host"};
const char* const kType[] = {"Standard", "Class", "Vendor", "Reserved"};
// Indexed with the low three bits of the request type byte, so all eight entries must exist; the
// values 4 to 7 print an empty recipient.
const char* const kRecipient[] = {"Device", "Interface", "Endpoint", "Other", "", "", "", ""};

}  // namespace

CClassDecodingManager::CClassDecodingManager() = default;
CClassDecodingManager::~CClassDecodingManager() = default;

// The order is the priority: the user's folder comes before the installed one, and in each the
// Legacy folder before its parent.
std::vector<std::string> CClassDecodingManager::DefinitionFolderCandidates() {
  std::vector<std::string> folders;
  for (const std::string& base : {platform::UserDataFolder(), platform::InstalledDataFolder()}) {
    folders.push_back(base + "Scripts/Legacy/");
    folders.push_back(base + "Scripts/");
  }
  return folders;
}

// Returns the first folder that holds requests.lst, trying the candidates, then the program
// folder, then the build tree's scripts. The result is a path even when none has the list, so the
// caller must cope with missing files.
std::string CClassDecodingManager::FindDefinitionFolder(const std::vector<std::string>& candidates,
                                                        const std::string& programFolder) {
  std::vector<std::string> tried = candidates;
  tried.push_back(programFolder);
  // A program run from a Debug or Release folder of a build tree reads the
  // definitions beside that folder.
  std::filesystem::path program(programFolder);
  // A path ending in a separator has no file name, so its parent is taken first: "/x/Debug/"
  // becomes "/x/Debug", which gives "Debug" here and "/x/Scripts/Legacy/" as the extra folder
  // below.
  std::string last = (program.has_filename() ? program : program.parent_path()).filename().string();
  // The unsigned char parameter matters, because tolower is undefined for negative values, which a
  // plain char above 127 can have.
  std::transform(last.begin(), last.end(), last.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool buildFolder = last == "debug" || last == "debug_qmx" || last == "release" || last == "release_qmx";
  if (buildFolder)
    tried.push_back((program.has_filename() ? program : program.parent_path()).parent_path().string() +
                    "/Scripts/Legacy/");
  for (const std::string& folder : tried)
    if (HasRequestsList(folder)) return folder;
  // For a build folder the last entry tried is the scripts folder beside it, so that path is the
  // fallback there.
  return buildFolder ? tried.back() : programFolder;
}

// Reads everything again on each direct call; the on-demand path is EnsureLoaded. It returns true
// even when no file could be read, so the result says nothing about whether definitions were
// found.
bool CClassDecodingManager::LoadDefinitionFiles() {
  loading_ = true;
  // The progress window while the files are read: four steps, no Cancel.
  // The bar is set, not pumped: the first use comes in the middle of
  // building rows or menus, which must not see other messages meanwhile.
  std::unique_ptr<TaskProgressWindow> progress = CreateTaskProgressWindow();
  progress->Start("Reading Request/Descriptor definition files...", false, 4, 1);
  int step = 0;
  // Called after the folder search, the requests, the descriptors and the numbering, which makes
  // the four steps announced to Start. A new phase needs both numbers changed.
  auto stepIt = [&] { progress->SetBarPosition(++step); };
  groups_.clear();
  // A folder set by the caller is taken as it is, without looking for requests.lst in it.
  folder_ = !folderOverride_.empty() ? folderOverride_
                                     : FindDefinitionFolder(DefinitionFolderCandidates(), platform::ProgramFolder());
  int requestId = DecoderCommand::kFirstRequest;
  int endpointId = DecoderCommand::kFirstEndpoint;
  stepIt();
  bool haveList = false;
  std::vector<std::string> lines = ReadListFile(folder_ + "requests.lst", &haveList, textSource_);
  if (haveList) {
    const bool standardScripts = CUsbClassDecoderModule::GetStandardRequestScripts();
    for (const std::string& line : lines) {
      if (standardScripts && line == "standard.req") continue;
      auto group = std::make_unique<CRequestGroup>();
      group->commandId = requestId;
      std::string text;
      // A file that cannot be read or parsed is passed over without using up an id, since
      // requestId advances only once the group is stored. The ids of the stored groups therefore
      // have no gaps: 9093, 9094 and so on.
      if (!textSource_(folder_ + line, text) || !group->Load(folder_ + line, text)) continue;
      // The call returns the next free endpoint id, so the numbering runs on from one group to the
      // next and an endpoint id identifies its group too.
      endpointId = group->AssignEndpointCommandIds(endpointId);
      groups_.push_back(std::move(group));
      ++requestId;
    }
  } else {
    auto group = std::make_unique<CRequestGroup>();
    group->commandId = requestId++;
    std::string text;
    if (textSource_(folder_ + "standard.req", text)) group->Load(folder_ + "standard.req", text);
    // Without a list there is exactly one group, and it is stored even if standard.req was missing
    // or failed to load. Users of the groups check the loaded flag for this reason.
    groups_.push_back(std::move(group));
  }
  stepIt();
  bool haveDescriptors = false;
  std::vector<std::string> files = ReadListFile(folder_ + "descriptors.lst", &haveDescriptors, textSource_);
  if (haveDescriptors) {
    // The global list is emptied only when descriptors.lst was found; without that file the
    // earlier descriptors stay.
    GlobalDescriptorList().clear();
    for (const std::string& file : files) LoadDescriptorFile(folder_ + file, GlobalDescriptorList(), textSource_);
  }
  stepIt();
  // This has to follow the file groups, because the scripts get the first numbers the groups left
  // free.
  if (registry_ != nullptr) registry_->AssignCommandIds(requestId, endpointId);
  stepIt();
  progress->End();
  loading_ = false;
  // The release store pairs with the acquire load in IsLoaded: a thread that sees true also sees
  // the filled groups. It must stay after all changes to groups_.
  loaded_.store(true, std::memory_order_release);
  return true;
}

const std::vector<std::unique_ptr<CRequestGroup>>& CClassDecodingManager::Groups() {
  EnsureLoaded();
  return groups_;
}

// Builds the first five key bytes; the rest stay zero until a decoder key is copied in. Dropping
// bit 7 of the request type gives both directions the same key: 0x21 and 0xA1 both become 0x21.
// For an interface recipient byte 3 takes the low byte of wIndex, for an endpoint recipient byte 4
// does, and for other recipients both stay zero.
AssociationEntry CClassDecodingManager::RequestKey(std::uint8_t channel, std::uint8_t address,
                                                   const std::uint8_t setup[8]) {
  AssociationEntry key{};
  key[0] = channel & 1;
  key[1] = address & 0x7F;
  key[2] = setup[0] & 0x7F;
  if ((setup[0] & 0x1F) == 1) key[3] = setup[4];
  if ((setup[0] & 0x1F) == 2) key[4] = setup[4];
  return key;
}

AssociationEntry CClassDecodingManager::EndpointKey(std::uint8_t channel, std::uint8_t address,
                                                    std::uint8_t endpointByte) {
  AssociationEntry key{};
  key[0] = channel & 1;
  key[1] = address & 0x7F;
  // RequestKey masks this byte to 0x7F, so 0xFF can never come from a request and the two kinds of
  // key cannot be equal.
  key[2] = 0xFF;
  key[4] = endpointByte;
  return key;
}

// Says only that some decoder of this type exists, not that one is associated with a given device.
// A group that failed to load does not count.
bool CClassDecodingManager::IsRequestTypeDecodable(int type) {
  EnsureLoaded();
  if (registry_ != nullptr && registry_->HasRequestModuleOfType(type)) return true;
  return std::any_of(groups_.begin(), groups_.end(),
                     [&](const auto& g) { return g->loaded && g->groupType == type; });
}

// The first matching group in file order wins. Groups that are neither class (1) nor vendor (2)
// take part only when standard request scripts are switched on. The caller's key changes only on
// an endpoint match, and without a set the result is null.
const CRequestGroup* CClassDecodingManager::FindGroupForRequest(AssociationEntry& key,
                                                                const CDecoderAssociationSet* set, bool endpoints) {
  EnsureLoaded();
  if (set == nullptr) return nullptr;
  const bool any = CUsbClassDecoderModule::GetStandardRequestScripts();
  for (const auto& g : groups_) {
    if (!g->loaded || !(any || g->groupType == 1 || g->groupType == 2)) continue;
    // Each group starts from a fresh copy, so that what one attempt writes into the key cannot
    // affect the next.
    AssociationEntry k = key;
    DecoderKey dk = g->GetDecoderKey();
    std::copy(dk.begin(), dk.end(), k.begin() + 5);
    if (endpoints ? set->MatchEndpoint(k) : set->MatchRequest(k)) {
      // Hands byte 3 back as MatchEndpoint left it; FindEndpointDecoder uses it as the id of the
      // endpoint definition within the group.
      key[3] = endpoints ? k[3] : key[3];
      return g.get();
    }
  }
  return nullptr;
}

// Null can mean an unknown id, a group that did not load or a request the group does not define.
// Ids of script decoders are not found here, as only the file groups are searched.
const CRequestDefinition* CClassDecodingManager::FindRequestByCommand(int commandId, std::uint8_t bRequest) {
  EnsureLoaded();
  for (const auto& g : groups_)
    if (g->commandId == commandId) return g->loaded ? g->FindRequest(bRequest) : nullptr;
  return nullptr;
}

const CEndpointDefinition* CClassDecodingManager::FindEndpointByCommand(int commandId) {
  EnsureLoaded();
  for (const auto& g : groups_)
    if (const CEndpointDefinition* e = g->FindEndpointByCommand(commandId)) return e;
  return nullptr;
}

const CRequestDefinition* CClassDecodingManager::FindRequestDefinition(AssociationEntry key, std::uint8_t bRequest,
                                                                       const CDecoderAssociationSet* set) {
  const CRequestGroup* g = FindGroupForRequest(key, set, false);
  return g ? g->FindRequest(bRequest) : nullptr;
}

const CEndpointDefinition* CClassDecodingManager::FindEndpointDecoder(AssociationEntry key,
                                                                     const CDecoderAssociationSet* set) {
  // The key parameter is a copy that this call updates, so it has to run before key[3] is read in
  // the next line.
  const CRequestGroup* g = FindGroupForRequest(key, set, true);
  return g ? g->FindEndpointById(key[3]) : nullptr;
}

// Chooses in the same order as BuildRequestMenu: plain, standard, script, file group, then plain
// again. The two have to stay in step, or the default decoder would differ from the one the menu
// offers.
int CClassDecodingManager::DecoderIdForRequest(int type, const AssociationEntry& key,
                                               const CDecoderAssociationSet* set) {
  if (type == 3 || !IsRequestTypeDecodable(type)) return DecoderCommand::kPlainRequest;
  // Standard requests need no association, so the key and the set are not looked at.
  if (type == 0) return DecoderCommand::kFirstRequest;
  if (registry_ != nullptr)
    if (auto m = registry_->FindRequestModule(key, set)) return registry_->GetCommandId(m.get());
  AssociationEntry k = key;
  if (const CRequestGroup* g = FindGroupForRequest(k, set, false)) return g->commandId;
  return DecoderCommand::kPlainRequest;
}

DecodeMenu CClassDecodingManager::BuildRequestMenu(int type, const AssociationEntry& key,
                                                   const CDecoderAssociationSet* set) {
  DecodeMenu menu;
  auto& items = menu.items;
  if (type == 3 || !IsRequestTypeDecodable(type)) {
    items.push_back({DecoderCommand::kPlainRequest, "&Decode USB Request", {}});
  } else if (type == 0) {
    items.push_back({DecoderCommand::kFirstRequest, "&Decode Standard Request", {}});
  } else {
    std::shared_ptr<CUsbClassDecoderModule> script = registry_ ? registry_->FindRequestModule(key, set) : nullptr;
    // FindGroupForRequest takes a key it may change, while the caller's is const, hence the copy.
    AssociationEntry k = key;
    const CRequestGroup* group = script ? nullptr : FindGroupForRequest(k, set, false);
    if (script) {
      items.push_back({registry_->GetCommandId(script.get()), "Decode " + script->GetDecoderName() + " Request", {}});
    } else if (group) {
      items.push_back({group->commandId, "Decode " + group->name + " Request", {}});
    } else {
      // Nothing is associated yet, so the plain decoding comes first and a pop-up offers the
      // decoders of this type, scripts before file groups. The pop-up is not tested for being
      // empty, because this branch is reached only after IsRequestTypeDecodable found a decoder of
      // the type.
      items.push_back({DecoderCommand::kPlainRequest, "&Decode USB Request", {}});
      DecodeMenuItem popup{0, type == 1 ? "Decode Class Request" : "Decode Vendor Request", {}};
      if (registry_ != nullptr)
        for (auto& m : registry_->ScriptDecoders())
          if (m->GetParam(P::kDecodeType) == 1 && m->GetParam(P::kReqType) == type)
            popup.popup.push_back({registry_->GetCommandId(m.get()), m->GetDecoderName(), {}});
      for (const auto& g : groups_)
        if (g->loaded && g->groupType == type) popup.popup.push_back({g->commandId, g->name, {}});
      items.push_back(std::move(popup));
    }
    items.push_back({});
  }
  items.push_back({DecoderCommand::kMapRequests, "Map &Request Recipients to Class/Vendor Decoding...", {}});
  items.push_back({DecoderCommand::kLoadRecent, "Load most recent decoding mapping...", {}});
  items.push_back({});
  items.push_back({DecoderCommand::kRefresh, "Refresh Decoding for this Trace File", {}});
  return menu;
}

DecodeMenu CClassDecodingManager::BuildEndpointMenu(std::uint8_t tokenPid, AssociationEntry key,
                                                    const CDecoderAssociationSet* set) {
  EnsureLoaded();
  DecodeMenu menu;
  // Token PIDs as stored: IN 0x96 -> 0x69 reversed; the low nibble of the
  // USB PID byte (IN 9, OUT 1) is also accepted.
  const std::uint8_t code = tokenPid == 0x96 ? 9 : tokenPid == 0x87 ? 1 : tokenPid & 0x0F;
  // Everything that is not IN counts as OUT from here on. For example 0x69 has the low nibble 9
  // and is IN, while 0xE1 gives 1 and is OUT.
  const bool in = code == 9;
  const std::string caption = in ? "IN transaction with data" : "OUT transaction with data";
  std::shared_ptr<CUsbClassDecoderModule> script = registry_ ? registry_->FindEndpointModule(key, set) : nullptr;
  // The file definitions are asked only when no script is associated, so a script takes
  // precedence, as it does for requests.
  const CEndpointDefinition* definition = script ? nullptr : FindEndpointDecoder(key, set);
  if (script || definition) {
    menu.caption = caption;
    if (script)
      menu.items.push_back({registry_->GetCommandId(script.get()), "Decode as " + script->GetDecoderName(), {}});
    else
      menu.items.push_back({definition->commandId, "Decode as " + definition->caption, {}});
    menu.items.push_back({});
  } else {
    // Without an association the user may pick any decoder for this direction; scripts state it as
    // 2 for IN and 1 for OUT.
    DecodeMenuItem popup{0, "Decode Endpoint Data", {}};
    if (registry_ != nullptr)
      for (auto& m : registry_->ScriptDecoders())
        if (m->GetParam(P::kDecodeType) == 2 && m->GetParam(P::kEndpDir) == (in ? 2 : 1))
          popup.popup.push_back({registry_->GetCommandId(m.get()), m->GetDecoderName(), {}});
    for (const auto& g : groups_)
      for (const auto& e : g->endpoints)
        if (e->Accepts(in)) popup.popup.push_back({e->commandId, e->caption, {}});
    // The caption and the pop-up appear only if a decoder fits the direction. Otherwise the
    // caption stays empty and the menu begins with the mapping commands.
    if (!popup.popup.empty()) {
      menu.caption = caption;
      menu.items.push_back(std::move(popup));
      menu.items.push_back({});
    }
  }
  menu.items.push_back({DecoderCommand::kMapEndpoints, "Map &Endpoints to Class/Vendor Decoding...", {}});
  menu.items.push_back({DecoderCommand::kLoadRecent, "Load most recent decoding mapping...", {}});
  menu.items.push_back({});
  menu.items.push_back({DecoderCommand::kRefresh, "Refresh Decoding for this Trace File", {}});
  return menu;
}

// Fills the two texts and the title, and returns the width reported by the definition's
// DecodeData. The width is 0 when there is no setup packet, no data stage or no definition for the
// data.
int CClassDecodingManager::DecodeRequestText(int commandId, CRequestDataSource& source, std::int64_t packet,
                                             std::string& setupText, std::string& dataText, std::string& title) {
  EnsureLoaded();
  std::uint8_t setup[8] = {};
  setupText.clear();
  dataText.clear();
  if (!source.GetSetup(packet, setup)) {
    title = Printf("USB Device Request (packet #%i)", static_cast<int>(packet));
    return 0;
  }
  // A null definition is a normal case: each field below then falls back to its hexadecimal form,
  // and so does a value or index that the definition declines to decode.
  const CRequestDefinition* definition = FindRequestByCommand(commandId, setup[1]);
  // Setup words are stored low byte first: the bytes 00 01 give 0x0100.
  const std::uint16_t wValue = static_cast<std::uint16_t>(setup[2] | setup[3] << 8);
  const std::uint16_t wIndex = static_cast<std::uint16_t>(setup[4] | setup[5] << 8);
  const std::uint16_t wLength = static_cast<std::uint16_t>(setup[6] | setup[7] << 8);
  std::string& s = setupText;
  s = "Setup Data:  ";
  for (std::uint8_t b : setup) s += Printf("%02X ", b);
  s += "\r\n";
  s += kRule;
  // The type byte is split into bit 7, bits 5 and 6, and the low three bits. 0xA1 gives 1, 1 and
  // 1: Device-to-host, Class, Interface.
  s += std::string(" Direction:  ") + kDirection[setup[0] >> 7] + "\r\n";
  s += std::string("      Type:  ") + kType[(setup[0] >> 5) & 3] + "\r\n";
  s += std::string(" Recipient:  ") + kRecipient[setup[0] & 7] + "\r\n";
  s += kRule;
  s += "  bRequest:  " + (definition ? definition->name : Printf("0x%02X", setup[1])) + "\r\n\r\n";
  std::string value, index;
  if (!definition || !definition->DecodeValue(value, setup, false, nullptr)) value = Printf("0x%04X", wValue);
  if (!definition || !definition->DecodeIndex(index, setup, false, nullptr)) index = Printf("0x%04X", wIndex);
  s += "    wValue:  " + value + "\r\n\r\n";
  s += "    wIndex:  " + index + "\r\n\r\n";
  s += Printf("   wLength:  %d", wLength);
  int width = 0;
  if (wLength != 0) {
    const bool in = (setup[0] & 0x80) != 0;
    // wLength is at most 65535, so the gather buffer stays bounded.
    const int capacity = wLength + 100;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(capacity));
    int received = 0;
    if (source.GetDataStage(packet, in, wLength, buffer.data(), capacity, received)) {
      // The count comes from the data source and is used to index the buffer, so it is limited to
      // the buffer's size first.
      received = std::clamp(received, 0, capacity);
      dataText = Printf("Data stage (%d bytes) :\r\n", received);
      dataText += kRule;
      // The definition appends its text below the heading already in dataText. When it declines,
      // the bytes are dumped in hexadecimal, eight to a line.
      if (!definition || !definition->DecodeData(dataText, setup, buffer.data(), received, &width, false)) {
        for (int i = 0; i < received; ++i) {
          if (i > 0 && i % 8 == 0) dataText += "\r\n";
          dataText += Printf("%02X ", buffer[static_cast<std::size_t>(i)]);
        }
      }
    } else {
      // An incomplete data stage is not decoded; the count only decides between the partial and
      // the empty message. Both formats must keep exactly one %s for the direction word.
      dataText = Printf(received > 0 ? "Only a portion of the data is %s!" : "No data is %s!",
                        in ? "received" : "sent");
    }
  }
  const CRequestGroup* group = nullptr;
  for (const auto& g : groups_)
    if (g->commandId == commandId) group = g.get();
  // The group's name is used only if it also defines this bRequest; otherwise the title says "USB
  // Device", matching the undecoded text.
  title = (definition && group ? group->name + " " : std::string("USB Device ")) +
          Printf("Request (packet #%i)", static_cast<int>(packet));
  return width;
}

// No explicit load is needed, as FindEndpointByCommand does it. An unknown id, which includes
// those of scripts, gives an empty text and a general title.
int CClassDecodingManager::DecodeEndpointText(int commandId, CRequestDataSource& source, std::int64_t packet,
                                              std::string& dataText, std::string& title, std::uint8_t) {
  dataText.clear();
  const CEndpointDefinition* e = FindEndpointByCommand(commandId);
  if (e == nullptr) {
    title = Printf("Endpoint Data (Packet #%i)", static_cast<int>(packet));
    return 0;
  }
  title = e->caption + Printf(" (Packet #%i)", static_cast<int>(packet));
  // MaxTransferSize is bounded when it is read, so the buffer is too.
  const int capacity = e->maxTransferSize + 100;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(capacity));
  int n = source.GetEndpointData(packet, e->maxPacketSize, e->maxTransferSize, buffer.data(), capacity);
  // Keeps a negative or too large count from the source away from DecodeData.
  n = std::clamp(n, 0, capacity);
  // Endpoint data has no setup packet, but DecodeData takes one, so eight zero bytes are passed in
  // its place.
  const std::uint8_t zeros[8] = {};
  int width = 0;
  e->DecodeData(dataText, zeros, buffer.data(), n, &width, false);
  return 0;
}

void CClassDecodingManager::BuildChoices(std::vector<DecoderChoice>& requests, std::vector<DecoderChoice>& endpoints) {
  EnsureLoaded();
  requests.clear();
  endpoints.clear();
  if (registry_ != nullptr) {
    for (auto& m : registry_->ScriptDecoders()) {
      const int type = m->GetParam(P::kDecodeType);
      const bool keyed = m->GetParam(P::kClassCode) != 0 || m->GetParam(P::kVendorId) != 0;
      // A script without a class code or vendor id cannot be told apart by its key. For a request
      // type other than 0 that is reported to the user and the script is left out of the choices.
      if (!keyed && m->GetParam(P::kReqType) != 0) {
        platform::MessageBox(Printf("Script error in %s script.\nVerify that you have declared at least\n"
                                    "UsbClassCode or UsbVendorId\nin the Script File.\nThese are case-sensitive.",
                                    m->GetDecoderName().c_str()));
        continue;
      }
      // The scripts without a key that get this far have request type 0, and they are offered only
      // while standard request scripts are switched on.
      if (!keyed && !CUsbClassDecoderModule::GetStandardRequestScripts()) continue;
      DecoderChoice c{m->GetDecoderName(), CUsbClassDecoderRegistry::KeyOf(*m), 0, 0};
      if (type == 1) {
        requests.push_back(c);
      } else if (type == 2) {
        c.endpointId = static_cast<std::uint8_t>(m->GetParam(P::kEndpId));
        c.direction = m->GetParam(P::kEndpDir);
        endpoints.push_back(c);
      }
    }
  }
  for (const auto& g : groups_) {
    if (!g->loaded || (g->groupType != 1 && g->groupType != 2)) continue;
    requests.push_back({g->name, g->GetDecoderKey(), 0, 0});
    if (!g->HasEndpointDecoderFor(true) && !g->HasEndpointDecoderFor(false)) continue;
    // Each id from 1 to 254 is looked up, so 0 and 255 are never offered. The direction is
    // translated on the way: 1 in the definition becomes 2 (IN) in the choice, and other values
    // become 1 (OUT).
    for (int id = 1; id <= 254; ++id)
      if (const CEndpointDefinition* e = g->FindEndpointById(id))
        endpoints.push_back({e->caption, g->GetDecoderKey(), static_cast<std::uint8_t>(id), e->direction == 1 ? 2 : 1});
  }
}

void CClassDecodingManager::AcceptSheet(bool keep, const CDecoderAssociationSet& document) {
  std::lock_guard<std::mutex> lock(keptLock_);
  keep_ = keep;
  // Switching the flag off leaves the old entries in kept_, but CopyKeptMappingTo no longer hands
  // them out.
  if (!keep) return;
  kept_.SetRequests(document.Requests());
  kept_.SetEndpoints(document.Endpoints());
}

bool CClassDecodingManager::GetKeepAcrossRecordings() const {
  std::lock_guard<std::mutex> lock(keptLock_);
  return keep_;
}

// Returns a copy made under the lock, so the caller can read it freely while another sheet is
// accepted.
CDecoderAssociationSet CClassDecodingManager::KeptMapping() const {
  std::lock_guard<std::mutex> lock(keptLock_);
  return kept_;
}

// Testing the flag and copying under a single lock keeps AcceptSheet from changing the mapping in
// between. When the result is false, the given set is untouched.
bool CClassDecodingManager::CopyKeptMappingTo(CDecoderAssociationSet& set) const {
  std::lock_guard<std::mutex> lock(keptLock_);
  if (!keep_) return false;
  set.SetRequests(kept_.Requests());
  set.SetEndpoints(kept_.Endpoints());
  return true;
}

bool CClassDecodingManager::EditAssociations(bool requestsFirst, CDecoderAssociationSet* document,
                                             const AssociationSheetRunner& sheet) {
  EnsureLoaded();
  if (document == nullptr || !sheet) return false;
  AssociationSheetRequest request;
  request.caption = "Request Recipients and Endpoints <=> Class/Vendor Decoding";
  request.requestsFirst = requestsFirst;
  // The getter releases the lock again before the modal sheet opens; holding it that long would
  // block a recording that ends meanwhile.
  request.keep = GetKeepAcrossRecordings();
  request.document = document;
  BuildChoices(request.requestChoices, request.endpointChoices);
  if (!sheet(request)) return false;
  AcceptSheet(request.keep, *document);
  // This is whether a page changed, not whether the sheet was confirmed: after OK with only the
  // keep flag altered the flag is stored, yet the result can be false.
  return request.changed;
}

namespace {
CClassDecodingManager* programManager = nullptr;
}  // namespace

CClassDecodingManager* GetClassDecodingManager() { return programManager; }
// Stores the pointer without taking ownership. Whoever destroys the manager has to set null or
// another one first, since the getter returns whatever is stored.
void SetClassDecodingManager(CClassDecodingManager* manager) { programManager = manager; }
