// The USB trace view's request decoding: the decode items of the request
// and endpoint context menus, the request-decode window and the decoder
// association commands.
#include <QAction>
#include <QMenu>

#include "decoding/CClassDecodingManager.h"
#include "decoding/CDecoderAssociationSet.h"
#include "decoding/CUsbClassDecoderModule.h"
#include "decoding/CUsbRequestSource.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CommandIds.h"
#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/QtSupport.h"
#include "trace/CTraPool.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CUsbTraceData.h"
#include "trace/CUsbTransactionRecord.h"
#include "trace/CUsbTransferRecord.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CRequestDecodeDlg.h"
#include "traceview/CRequestEndpointAssociation.h"
#include "traceview/CTraceLine.h"
#include "traceview/CUsbCell.h"
#include "traceview/CUsbTraceView.h"
#include "traceview/CUsbTraceView_p.h"

// Gives the request-decode window its access to the view. The document is fetched from the view on
// each call instead of being kept, so a view without a document shows up as null. The view is held
// by reference and must outlive the link.
class CUsbTraceView::RequestDecodeLink : public CRequestDecodeHost {
 public:
  explicit RequestDecodeLink(CUsbTraceView& view) : view_(view) {}
  // Builds a new source on each successful call and destroys the one before it, so a returned
  // pointer is good only until the next such call or the end of the link. Null means there is no
  // document or no USB layer.
  CRequestDataSource* GetRequestSource() override {
    CAnalyzerDoc* document = view_.GetTraceDocument();
    CUsbTraceData* usb = view_.GetUsbFile();
    if (document == nullptr || usb == nullptr) return nullptr;
    source_ = std::make_unique<CUsbRequestSource>(document->GetTraPool(), *usb);
    return source_.get();
  }
  const CDecoderAssociationSet* GetAssociations() override {
    CAnalyzerDoc* document = view_.GetTraceDocument();
    return document != nullptr ? document->GetDecoderAssociations() : nullptr;
  }
  CTraceDocumentAccess* GetScriptDocument() override {
    // The cast gives null both for a missing document and for one that doesn't implement the
    // interface.
    return dynamic_cast<CTraceDocumentAccess*>(view_.GetTraceDocument());
  }
  std::int64_t FindAdjacentRequest(std::int64_t packet, int direction) override {
    return view_.FindAdjacentRequest(packet, direction);
  }
  void SelectPacket(std::int64_t packet) override {
    // The packet becomes a level 0 item and is narrowed to 32 bits, so it must be a real index.
    // The -1 that FindAdjacentRequest returns for "none" has to be filtered out before this call.
    view_.GoToItem(MakeItemId(0, static_cast<std::uint32_t>(packet)), true);
  }

 private:
  CUsbTraceView& view_;
  std::unique_ptr<CUsbRequestSource> source_;
};

CUsbTraceView::~CUsbTraceView() {
  // The window was built with a reference to the link that requestLink_ holds. Deleting it in the
  // destructor body ends it while that member still exists; left to the parent's clean-up of its
  // children, it would go later than the members.
  delete requestDlg_;
  requestDlg_ = nullptr;
}

namespace {

// Turns the built item tree into Qt menus, calling itself once per nested popup. Separators are
// tested first because the next test takes an item with id 0 for a submenu.
void AppendItems(QMenu& menu, const std::vector<DecodeMenuItem>& items) {
  for (const DecodeMenuItem& item : items) {
    if (item.IsSeparator()) {
      menu.addSeparator();
    } else if (!item.popup.empty() || item.id == 0) {
      QMenu* sub = menu.addMenu(platform::ToQString(item.text));
      AppendItems(*sub, item.popup);
    } else {
      AppendMenuCommand(menu, static_cast<std::uint32_t>(item.id), item.text);
    }
  }
}

// Keeps the first five elements of the key. The entry is value-initialised first, so whatever lies
// beyond them stays zero.
AssociationEntry EntryOf(const UsbDecodeKey& key) {
  AssociationEntry entry{};
  std::copy(key.begin(), key.begin() + 5, entry.begin());
  return entry;
}

}  // namespace

// Without a manager the menu is left as it was. Without a document it is still built, with null in
// place of the associations.
void CUsbTraceView::AppendRequestDecodeMenu(QMenu& menu, int requestType, const UsbDecodeKey& key) {
  CClassDecodingManager* manager = GetClassDecodingManager();
  CAnalyzerDoc* document = GetTraceDocument();
  if (manager == nullptr) return;
  const DecodeMenu built = manager->BuildRequestMenu(
      requestType, EntryOf(key), document != nullptr ? document->GetDecoderAssociations() : nullptr);
  AppendItems(menu, built.items);
}

void CUsbTraceView::AppendEndpointDecodeMenu(QMenu& menu, int token, const UsbDecodeKey& key) {
  CClassDecodingManager* manager = GetClassDecodingManager();
  CAnalyzerDoc* document = GetTraceDocument();
  if (manager == nullptr) return;
  // Remembered for OnDecodeCommand, which runs after the menu choice and falls back on this token
  // when the row's own record doesn't settle the direction.
  menuTokenPid_ = static_cast<std::uint8_t>(token);
  const DecodeMenu built = manager->BuildEndpointMenu(
      static_cast<std::uint8_t>(token), EntryOf(key), document != nullptr ? document->GetDecoderAssociations() : nullptr);
  if (!built.caption.empty()) AppendMenuCaption(menu, built.caption);
  AppendItems(menu, built.items);
}

const CDecoderAssociationSet* CUsbTraceView::GetDecoderAssociations() {
  CAnalyzerDoc* document = GetTraceDocument();
  return document != nullptr ? document->GetDecoderAssociations() : nullptr;
}

const void* CUsbTraceView::GetScriptOwner() { return GetTraceDocument(); }

// Returns null when there is no manager, no setup data or no matching request. Otherwise the
// result belongs to rowDefinitions_ and stays valid until that cache is cleared, so callers must
// not delete it or hold it across a change of manager.
const CUsbRequestDefinition* CUsbTraceView::FindRequestDefinition(const std::uint8_t* setup, int address, int flag) {
  CClassDecodingManager* manager = GetClassDecodingManager();
  if (manager == nullptr || setup == nullptr) return nullptr;
  // Standard requests are named by the standard group unless scripts
  // decode them; class and vendor requests by the group associated with
  // their recipient.
  const CRequestDefinition* definition = nullptr;
  const CRequestGroup* group = nullptr;
  // Bits 5 and 6 of the first setup byte give the request type, zero being standard. So 0x80 &
  // 0x60 is 0 and takes this branch, while 0xA1 & 0x60 is 0x20, a class request, and goes to the
  // associated group.
  if ((setup[0] & 0x60) == 0 && !CUsbClassDecoderModule::GetStandardRequestScripts()) {
    definition = manager->FindRequestByCommand(DecoderCommand::kFirstRequest, setup[1]);
    // The definition is already found; the group is looked up just for its name, and className
    // stays empty if no group matches.
    for (const auto& g : manager->Groups())
      if (g->commandId == DecoderCommand::kFirstRequest) group = g.get();
  } else {
    AssociationEntry key = CClassDecodingManager::RequestKey(static_cast<std::uint8_t>(flag),
                                                             static_cast<std::uint8_t>(address), setup);
    group = manager->FindGroupForRequest(key, GetDecoderAssociations(), false);
    definition = group != nullptr ? group->FindRequest(setup[1]) : nullptr;
  }
  if (definition == nullptr) return nullptr;
  // The cache is keyed by addresses of the manager's definitions, and the cached lambdas hold
  // those addresses too. With another manager they may point at nothing, or match a new object by
  // chance, so the cache is emptied first.
  if (rowDefinitionsOf_ != manager) {
    rowDefinitions_.clear();
    rowDefinitionsOf_ = manager;
  }
  // Indexing inserts an empty pointer for a definition not met before. Binding it by reference
  // lets the block below fill the slot in place, so later rows with the same request reuse it.
  std::unique_ptr<CUsbRequestDefinition>& made = rowDefinitions_[definition];
  if (!made) {
    made = std::make_unique<CUsbRequestDefinition>();
    made->requestName = definition->name;
    made->className = group != nullptr ? group->name : std::string();
    // Cell mode: one line; a bitmap's bit lines become the description.
    made->decodeValue = [definition](const std::uint8_t* s, std::string& value, std::string& description) {
      value.clear();
      description.clear();
      return definition->DecodeValue(value, s, true, &description);
    };
    made->decodeIndex = [definition](const std::uint8_t* s, std::string& value, std::string& description) {
      value.clear();
      description.clear();
      return definition->DecodeIndex(value, s, true, &description);
    };
  }
  return made.get();
}

// Climbs from the packet to its level 1 item and searches that level from the neighbour on. Any
// non-zero direction goes forward and zero goes back: from transaction 5, direction 0 tries 4, 3
// and so on down to 0. The result is the first packet of the transaction found, or -1.
std::int64_t CUsbTraceView::FindAdjacentRequest(std::int64_t packet, int direction) {
  CAnalyzerDoc* document = GetTraceDocument();
  CTraPool* store = document != nullptr ? document->GetTraPool() : nullptr;
  if (store == nullptr || packet < 0) return -1;
  const LevelItemId current = store->GetAncestorOrSelf(MakeItemId(0, static_cast<std::uint32_t>(packet)), 1);
  if (current == kNoItem) return -1;
  const std::int64_t count = store->GetItemCount(1);
  // Both bounds are tested before the first pass, because the start already lies outside when the
  // current transaction is the first or last one.
  for (std::int64_t i = static_cast<std::int64_t>(ItemIndex(current)) + (direction != 0 ? 1 : -1); i >= 0 && i < count;
       i += direction != 0 ? 1 : -1) {
    const LevelItemId t = MakeItemId(1, static_cast<std::uint32_t>(i));
    const std::uint8_t* record = store->GetRecordAddress(t);
    if (record == nullptr) continue;
    const CUsbTransactionView transaction{record};
    // A request is a SETUP that carries its 8 setup bytes: the complete
    // split of a split SETUP only fetches the hub's handshake for the
    // request that its start split carried, so it is no request of its own.
    if (transaction.HasToken(UsbTransaction::kSetupBit) && !(transaction.IsSplit() && transaction.IsCompleteSplit()))
      return ItemIndex(GetFirstLeafOfItem(*store, t));
  }
  return -1;
}

// Reuses the open window if it is visible and in the same mode; in other cases the old window is
// deleted and a new one built. Without a manager nothing opens.
void CUsbTraceView::OpenRequestDecode(std::int64_t packet, int commandId, bool endpointMode, std::uint8_t tokenPid) {
  CClassDecodingManager* manager = GetClassDecodingManager();
  if (manager == nullptr) return;
  // Made on first use and kept for later windows, which all refer to the same link.
  if (!requestLink_) requestLink_ = std::make_shared<RequestDecodeLink>(*this);
  if (requestDlg_ != nullptr && requestDlg_->isVisible() && requestDlg_->IsEndpointMode() == endpointMode) {
    requestDlg_->SetRequest(packet, commandId, endpointMode, tokenPid);
    requestDlg_->DecodeRequest();
    requestDlg_->ShowRequest();
    requestDlg_->raise();
    requestDlg_->activateWindow();
    return;
  }
  delete requestDlg_;
  requestDlg_ = new CRequestDecodeDlg(*requestLink_, *manager, this);
  // Closing must only hide the window: requestDlg_ keeps its address and is read again by the next
  // call and by the destructor.
  requestDlg_->setAttribute(Qt::WA_DeleteOnClose, false);
  requestDlg_->SetRequest(packet, commandId, endpointMode, tokenPid);
  // Called by hand since the window is shown modeless, and after SetRequest, so that the request
  // is already in place when the dialog initialises.
  requestDlg_->OnInitDialog();
  // In front of the main window and taking the keys (Esc closes it).
  requestDlg_->show();
  requestDlg_->raise();
  requestDlg_->activateWindow();
}

// The callback records whether the sheet was confirmed, apart from whether anything changed.
// Confirming without a change still saves the mapping but skips the rebuild; cancelling does
// neither.
void CUsbTraceView::EditDecodingAssociations(bool requestsFirst) {
  CClassDecodingManager* manager = GetClassDecodingManager();
  CAnalyzerDoc* document = GetTraceDocument();
  CDecoderAssociationSet* set = document != nullptr ? document->GetDecoderAssociations() : nullptr;
  if (manager == nullptr || set == nullptr) return;
  bool confirmed = false;
  const bool changed = manager->EditAssociations(requestsFirst, set, [&](AssociationSheetRequest& request) {
    confirmed = RunAssociationSheet(request, this);
    return confirmed;
  });
  if (!confirmed) return;
  // The confirmed mapping is what "Load most recent decoding mapping..."
  // reads back.
  SaveDecodings();
  if (changed) RebuildLevels();
}

// A file error ends here as a warning, so callers carry on and still rebuild their rows after a
// failed save.
void CUsbTraceView::SaveDecodings() {
  CUsbTraceData* usb = GetUsbFile();
  if (usb == nullptr) return;
  try {
    usb->SaveRecentDecodings(true);
  } catch (const platform::FileException& e) {
    platform::MessageBox(e.what(), platform::MB_ICONWARNING);
  }
}

// Returns true when the id belongs to request decoding, even if nothing could be opened, and false
// to leave the command to others. The packet is the first leaf of the clicked row's item, or -1
// without a row or trace.
bool CUsbTraceView::OnDecodeCommand(std::uint32_t id) {
  CAnalyzerDoc* document = GetTraceDocument();
  CTraPool* store = document != nullptr ? document->GetTraPool() : nullptr;
  CTraceLine* row = hitCell_ != nullptr ? hitCell_->GetRow() : nullptr;
  const LevelItemId item = row != nullptr ? row->GetItem() : kNoItem;
  const std::int64_t packet =
      store != nullptr && item != kNoItem ? static_cast<std::int64_t>(ItemIndex(GetFirstLeafOfItem(*store, item))) : -1;
  if (id >= kCmdFirstRequestDecoder && id <= kCmdPlainUsbRequest) {
    if (packet >= 0) OpenRequestDecode(packet, static_cast<int>(id), false, 0);
    return true;
  }
  // This range is half open and covers offsets 0 to 99, whereas the request range above includes
  // its last id.
  if (id >= kCmdFirstEndpointDecoder && id < kCmdFirstEndpointDecoder + 100) {
    // The token of the row: IN or OUT by its own record (a transfer row's
    // "View Decoded Fields" comes without an endpoint menu).
    std::uint8_t token = menuTokenPid_;
    // Packet rows at level 0 get no record here and so keep the token stored by the endpoint menu.
    const std::uint8_t* record = store != nullptr && item != kNoItem && ItemLevel(item) > 0
                                     ? store->GetRecordAddress(item) : nullptr;
    // The level decides how the record bytes are read: level 3 as a transfer, levels 1 and 2 as a
    // transaction. Using the wrong view would take the direction from unrelated bytes.
    if (record != nullptr && ItemLevel(item) == 3) {
      token = CUsbTransferView{record}.IsIn() ? UsbStoredPid::kIn : UsbStoredPid::kOut;
    } else if (record != nullptr && ItemLevel(item) <= 2) {
      token = CUsbTransactionView{record}.IsIn() ? UsbStoredPid::kIn : UsbStoredPid::kOut;
    }
    if (packet >= 0) OpenRequestDecode(packet, static_cast<int>(id), true, token);
    return true;
  }
  if (id == UsbCellCommand::kLoadRecentDecodings) {
    CDecoderAssociationSet* set = document != nullptr ? document->GetDecoderAssociations() : nullptr;
    if (set == nullptr) {
      platform::MessageBox("Could not update decoding from file: \nNo decoding assignments found");
      return true;
    }
    // An empty message means success. On failure the text is shown and neither the save nor the
    // rebuild takes place.
    const std::string message = LoadRecentDecodings(*set, platform::UserDataPath("MostRecentDecodings.dat"));
    if (!message.empty()) {
      platform::MessageBox(message);
      return true;
    }
    // The loaded mapping is stored with the trace, then decoded as by
    // "Refresh Decoding".
    SaveDecodings();
    ApplyRequestScriptSwitch(false);
    RebuildLevels();
    return true;
  }
  return false;
}
