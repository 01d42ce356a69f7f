// The older program's decoding definition files: "standard.req", the
// request groups of "requests.lst" and the descriptor groups of
// "descriptors.lst", read from the data folders (the user's copy first,
// then the installed one) with the shared definition-file reader. Numbers
// the groups and endpoint decoders with their menu commands, finds the
// definition that decodes a request or an endpoint under a trace's
// associations, builds the decode menus and the request window's texts,
// and notices when a definition file changed. Owned by the main frame for
// the run; user-interface thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decoding/CDefinitionGroup.h"
#include "legacy/CDecodeAssociations.h"
#include "legacy/CDecodedItemList.h"
#include "legacy/LegacyIds.h"

namespace legacy {

class CScrutanelDoc;

// A decode menu item: id 0 without text is a separator; an item with
// sub-items is a pop-up.
struct DravoMenuItem {
  int id = 0;
  std::string text;
  bool grayed = false;
  std::vector<DravoMenuItem> popup;
  bool IsSeparator() const { return id == 0 && text.empty() && popup.empty(); }
};

// The texts of the "USB Request" window.
struct RequestTexts {
  std::string setup, data, caption;
  int width = 0;
};

class CDravoDefinitions {
 public:
  // folders: where names without a path are looked for, in order; empty:
  // the user's and the installed data folders.
  explicit CDravoDefinitions(std::vector<std::string> folders = {});
  ~CDravoDefinitions();

  // Reads the files under a progress window, which lets the program's
  // events in: a load asked for meanwhile (a row drawn again) is not
  // started, the one running goes on.
  void LoadDefinitionFiles();
  void UnloadDefinitionFiles();
  // Where the files' texts are read from (the file system by default).
  void SetTextSource(DefinitionTextSource source) { textSource_ = std::move(source); }
  // Loaded and not being read now.
  bool IsLoaded() const { return !groups_.empty() && !loading_; }
  const std::vector<std::unique_ptr<CRequestGroup>>& Groups();
  // The path a name stands for: as written when absolute, else the first
  // folder that holds it (the first folder when none does).
  std::string Resolve(const std::string& name) const;

  // The file that changed since loading ("requests.lst", "descriptors.lst"
  // or a request group's file), or empty.
  std::string ModifiedFile() const;
  // On activation: asks "File Was Modified" and, on OK, reloads and calls
  // refresh. True when reloaded. While the files are being read (the
  // program may be activated meanwhile) there is nothing to compare yet:
  // false, and nothing is asked.
  bool CheckDefinitionFilesModified(const std::function<void()>& refresh);

  bool HasGroupOfType(int type);
  const CRequestDefinition* FindRequestDef(int command, std::uint8_t bRequest);
  const CEndpointDefinition* FindEndpointDefByCommand(int command);
  // The first class or vendor group associated with the probe (endpoint
  // mode: the probe's byte 2 receives the associated endpoint id).
  const CRequestGroup* FindGroupForRequest(DecodeAssociation& probe, const CDecodeAssociations& associations,
                                           bool endpointMode);
  const CRequestDefinition* FindRequestDefForRequest(DecodeAssociation probe, std::uint8_t bRequest,
                                                     const CDecodeAssociations& associations);
  const CEndpointDefinition* FindEndpointDefForEndpoint(DecodeAssociation probe,
                                                        const CDecodeAssociations& associations);
  // The definition of a request (setup bytes in normal order) of a device.
  const CRequestDefinition* RequestDefinition(std::uint8_t address, const std::uint8_t setup[8],
                                              const CDecodeAssociations& associations);
  // The interrupt value and packet size of the endpoint definition
  // associated with a transaction's endpoint; false when there is none.
  bool EndpointTraitsFor(const CDecodedItem& transaction, const CDecodeAssociations& associations,
                         EndpointTraits& traits);
  int GetRequestDecodeCommand(int type, const DecodeAssociation& probe, const CDecodeAssociations& associations);
  void AppendRequestDecodeMenu(std::vector<DravoMenuItem>& menu, int type, const DecodeAssociation& probe,
                               const CDecodeAssociations& associations);
  bool AppendEndpointDecodeMenu(std::vector<DravoMenuItem>& menu, std::uint8_t dataPid, const DecodeAssociation& probe,
                                const CDecodeAssociations& associations);

  // The request probe of a setup packet and the endpoint probe of a token.
  static DecodeAssociation RequestProbe(std::uint8_t address, const std::uint8_t setup[8]);
  static DecodeAssociation EndpointProbe(std::uint8_t address, std::uint8_t endpoint, bool in);

  RequestTexts DecodeRequestText(int command, CScrutanelDoc& doc, std::uint32_t packet);
  RequestTexts DecodeEndpointDataText(int command, CScrutanelDoc& doc, std::uint32_t packet, std::uint8_t dataPid);

 private:
  using Stamp = std::optional<std::filesystem::file_time_type>;
  Stamp StampOf(const std::string& path) const;
  void EnsureLoaded() {
    if (groups_.empty()) LoadDefinitionFiles();
  }

  std::vector<std::string> folders_;
  DefinitionTextSource textSource_ = ReadTextFile;
  std::vector<std::unique_ptr<CRequestGroup>> groups_;
  struct GroupFile {
    std::string path;  // where it was read
    std::string name;  // as the list names it (what the user is told)
    Stamp stamp;
  };
  std::vector<GroupFile> groupFiles_;  // per group, its file
  std::string requestsList_, descriptorsList_;
  Stamp requestsStamp_, descriptorsStamp_;
  bool loading_ = false;
};

// The definitions in use: those the rows, the cells' menus and the
// grouping of transactions decode by (null until some were put in use).
CDravoDefinitions* DravoDefinitions();
void SetDravoDefinitions(CDravoDefinitions* definitions);

// Puts definitions in use while it lives; when it ends, those put in use
// last by one still living are in use again (none when none lives), in
// whatever order they end: the program's main frame and the developer
// tool's commands that decode as the program does.
class DravoDefinitionsInUse {
 public:
  explicit DravoDefinitionsInUse(CDravoDefinitions& definitions);
  ~DravoDefinitionsInUse();
  DravoDefinitionsInUse(const DravoDefinitionsInUse&) = delete;
  DravoDefinitionsInUse& operator=(const DravoDefinitionsInUse&) = delete;

 private:
  CDravoDefinitions& definitions_;
};

// Reads the definitions in use unless they are read already (under their
// progress window, whose steps let the program's events in): the rows of
// transactions and transfers name requests and endpoints by them, and are
// built once they are read, never while one is painted.
void ReadDravoDefinitions();

}  // namespace legacy
