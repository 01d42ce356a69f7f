// The class-decoding manager: the one object that knows every decoder of
// device requests and endpoint data, both the request groups and
// descriptor sections of the definition files and the decoding scripts of
// the class-decoder registry. It loads the definition files on first use,
// numbers every decoder with a menu command id, builds the decode items of
// the trace view's context menus, tells which decoder belongs to a request
// or an endpoint of a document and makes the texts of the request-decode
// window. Created by the main frame for the run; user-interface thread
// (the tool runs it alone).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "decoding/CDecoderAssociationSet.h"
#include "decoding/CDefinitionGroup.h"

class CDecoderModule;
class CUsbClassDecoderRegistry;

// Menu command ids of the decoders.
namespace DecoderCommand {
constexpr int kFirstRequest = 9093;  // the standard group, then the other groups, then request scripts
constexpr int kPlainRequest = 9193;
constexpr int kFirstEndpoint = 9293;
constexpr int kMapRequests = 9091;
constexpr int kMapEndpoints = 9092;
constexpr int kLoadRecent = 4050;
constexpr int kRefresh = 4049;
}  // namespace DecoderCommand

// A decode menu as the trace view shows it: items (id 0 with no text is a
// separator; an item with sub-items is a pop-up) and the menu's caption.
struct DecodeMenuItem {
  int id = 0;
  std::string text;
  std::vector<DecodeMenuItem> popup;
  bool IsSeparator() const { return id == 0 && text.empty(); }
};
struct DecodeMenu {
  std::string caption;
  std::vector<DecodeMenuItem> items;
};

// Where the request-decode window's texts get their bytes: the trace view
// gives one for its document.
class CRequestDataSource {
 public:
  virtual ~CRequestDataSource() = default;
  // The 8 setup bytes of the request at packet; false when there are none.
  virtual bool GetSetup(std::int64_t packet, std::uint8_t setup[8]) = 0;
  // The data stage of the request (in: device-to-host) into buffer, at most
  // capacity bytes; received gets the count; true when all wanted came.
  virtual bool GetDataStage(std::int64_t packet, bool in, int wanted, std::uint8_t* buffer, int capacity,
                            int& received) = 0;
  // The transfer of an endpoint packet gathered in packets of maxPacket up
  // to maxTransfer bytes, at most capacity; the count.
  virtual int GetEndpointData(std::int64_t packet, int maxPacket, int maxTransfer, std::uint8_t* buffer,
                              int capacity) = 0;
  // The channel and device address of the request's transaction.
  virtual bool GetDevice(std::int64_t packet, std::uint8_t& channel, std::uint8_t& address) { return false; }
};

// A decoder the association sheet offers.
struct DecoderChoice {
  std::string name;
  DecoderKey key{};
  std::uint8_t endpointId = 0;
  int direction = 0;  // endpoints: 2 IN, 1 OUT
};

// What the association sheet shows, and what it gives back: the pages
// edit copies of the document's entries and replace the document's on OK.
struct AssociationSheetRequest {
  std::string caption;
  bool requestsFirst = true;
  bool keep = false;  // "&Keep Across Recordings"
  std::vector<DecoderChoice> requestChoices;
  std::vector<DecoderChoice> endpointChoices;
  CDecoderAssociationSet* document = nullptr;
  bool changed = false;  // set by the sheet when a page reported a change
};
// Shows the sheet modally; true when it was confirmed. The user interface
// gives it (the manager itself has no windows).
using AssociationSheetRunner = std::function<bool(AssociationSheetRequest&)>;

class CClassDecodingManager {
 public:
  CClassDecodingManager();
  virtual ~CClassDecodingManager();

  void SetRegistry(CUsbClassDecoderRegistry* registry) { registry_ = registry; }
  CUsbClassDecoderRegistry* GetRegistry() const { return registry_; }
  // Reads the definitions from this folder (trailing '/') instead of
  // searching for it; empty: search.
  void SetDefinitionFolder(const std::string& folder) { folderOverride_ = folder; }
  // The folders searched for "requests.lst", in order, and the one chosen.
  static std::vector<std::string> DefinitionFolderCandidates();
  static std::string FindDefinitionFolder(const std::vector<std::string>& candidates, const std::string& programFolder);
  const std::string& DefinitionFolder() const { return folder_; }
  // Where the files' texts are read from (the file system by default).
  void SetTextSource(DefinitionTextSource source) { textSource_ = std::move(source); }

  virtual bool LoadDefinitionFiles();
  // True once the definitions are read whole. A decode job asks before it
  // looks them up: while the window's thread reads them they are not there.
  bool IsLoaded() const { return loaded_.load(std::memory_order_acquire); }
  const std::vector<std::unique_ptr<CRequestGroup>>& Groups();

  virtual DecodeMenu BuildRequestMenu(int type, const AssociationEntry& key, const CDecoderAssociationSet* set);
  virtual DecodeMenu BuildEndpointMenu(std::uint8_t tokenPid, AssociationEntry key, const CDecoderAssociationSet* set);
  virtual int DecodeRequestText(int commandId, CRequestDataSource& source, std::int64_t packet, std::string& setupText,
                                std::string& dataText, std::string& title);
  virtual int DecodeEndpointText(int commandId, CRequestDataSource& source, std::int64_t packet,
                                 std::string& dataText, std::string& title, std::uint8_t tokenPid);
  virtual bool IsRequestTypeDecodable(int type);
  virtual const CRequestGroup* FindGroupForRequest(AssociationEntry& key, const CDecoderAssociationSet* set,
                                                   bool endpoints);
  const CRequestDefinition* FindRequestByCommand(int commandId, std::uint8_t bRequest);
  const CEndpointDefinition* FindEndpointByCommand(int commandId);
  const CRequestDefinition* FindRequestDefinition(AssociationEntry key, std::uint8_t bRequest,
                                                  const CDecoderAssociationSet* set);
  const CEndpointDefinition* FindEndpointDecoder(AssociationEntry key, const CDecoderAssociationSet* set);
  int DecoderIdForRequest(int type, const AssociationEntry& key, const CDecoderAssociationSet* set);
  // The endpoint decoder associated with an endpoint key (for the
  // transaction and transfer decoders: packet size and endpoint type).
  const CEndpointDefinition* FindRequestDecoder(const AssociationEntry& key, const CDecoderAssociationSet* set) {
    return FindEndpointDecoder(key, set);
  }

  // The association sheet's choices (scripts first, then the class and
  // vendor groups); script errors are shown as the sheet is built.
  void BuildChoices(std::vector<DecoderChoice>& requests, std::vector<DecoderChoice>& endpoints);
  // After a confirmed sheet: the keep flag and, when on, the kept mapping.
  // The flag and the mapping are read by the end of a recording on the
  // upload thread: they change and are read under the manager's lock.
  void AcceptSheet(bool keep, const CDecoderAssociationSet& document);
  // The association sheet over a document's set, opening on the request
  // page (requestsFirst) or the endpoint page; true when a page reported a
  // change. Without a document or a sheet nothing is shown: false.
  bool EditAssociations(bool requestsFirst, CDecoderAssociationSet* document, const AssociationSheetRunner& sheet);
  bool GetKeepAcrossRecordings() const;
  CDecoderAssociationSet KeptMapping() const;
  // A new trace's set takes the kept mapping's entries when the user keeps
  // them across recordings (one look, under the lock); false when not kept.
  bool CopyKeptMappingTo(CDecoderAssociationSet& set) const;

  // The request key of a setup packet (bytes in their usual order).
  static AssociationEntry RequestKey(std::uint8_t channel, std::uint8_t address, const std::uint8_t setup[8]);
  static AssociationEntry EndpointKey(std::uint8_t channel, std::uint8_t address, std::uint8_t endpointByte);

 private:
  void EnsureLoaded() {
    if (!loading_ && !IsLoaded()) LoadDefinitionFiles();
  }

  CUsbClassDecoderRegistry* registry_ = nullptr;
  std::string folderOverride_;
  std::string folder_;
  DefinitionTextSource textSource_ = ReadTextFile;
  // Published once the groups are complete; loading_ keeps a use during
  // the read (on the window's thread) from reading them again.
  std::atomic<bool> loaded_{false};
  bool loading_ = false;
  mutable std::mutex keptLock_;  // keep_ and kept_
  bool keep_ = false;
  CDecoderAssociationSet kept_{true};
  std::vector<std::unique_ptr<CRequestGroup>> groups_;
};

// The program's manager (the main frame's, kept for the run); null before
// the main frame made it.
CClassDecodingManager* GetClassDecodingManager();
void SetClassDecodingManager(CClassDecodingManager* manager);
