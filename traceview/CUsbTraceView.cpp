/*
 * Gives the trace view its USB behaviour: it supplies rows with USB data, carries out the commands
 * of cell menus and wires the main menu commands to their handlers. A cell command works on
 * hitCell_ and its row. It changes either a display option, after which the view goes to its top
 * item again, or the error index of the document, which is written back before levels 1 to 3 are
 * decoded anew. Dialogs are functions installed from outside and shared by all views, so each use
 * has to cope with an empty one.
 */
#include "traceview/CUsbTraceView.h"

#include <memory>
#include <new>
#include <vector>

#include "decoding/CClassDecodingManager.h"
#include "decoding/CUsbClassDecoderModule.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CUsbErrorIndex.h"
#include "documents/CUsbTraceFile.h"
#include "documents/CommandIds.h"
#include "platform/core/MessageBox.h"
#include "platform/core/System.h"
#include "platform/core/Text.h"
#include "platform/ui/QtSupport.h"
#include "search/CSearchOptions.h"
#include "search/CSearchableThing.h"
#include "search/CUsbSearchableThings.h"
#include "trace/CTraPool.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CTraceEntity.h"
#include "trace/CUsbTraceData.h"
#include "trace/CUsbTransferRecord.h"
#include "trace/CViewSettings.h"
#include "trace/UsbPacketRecord.h"
#include "traceview/CExportDataDlg.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceViewServices.h"
#include "traceview/CUsbCell.h"
#include "traceview/CUsbRequestCells.h"
#include "traceview/CUsbTraceView_p.h"
#include "traceview/CUtgExportOptionsDlg.h"
#include "traceview/UsbTraceViewMenus.h"

namespace {

constexpr char kDecodingNotReadyText[] =
    "This function not available until Transaction Decoding has completed.\n\nPlease try again later.";
// Both limits are compared with the byte count plus its leading bytes, and a block of exactly the
// limit is still displayed.
constexpr std::int64_t kMaxTransferBlock = 200000000;
constexpr std::int64_t kMaxTransactionBlock = 2048;

// The static is built at its first use, so a handler can be installed at any time without
// depending on the order in which other globals are set up.
CUsbTraceView::MoreDialogHandler& MoreHandler() {
  static CUsbTraceView::MoreDialogHandler handler;
  return handler;
}

}  // namespace

CUsbTraceView::MoreDialogHandler CUsbTraceView::SetMoreDialogHandler(MoreDialogHandler handler) {
  // The old handler is moved out before the new one takes its place and goes back to the caller,
  // who can install it again later. Passing an empty function removes the dialog.
  MoreDialogHandler previous = std::move(MoreHandler());
  MoreHandler() = std::move(handler);
  return previous;
}

namespace {
CUsbTraceView::FindDialogHandler& FindHandler() {
  static CUsbTraceView::FindDialogHandler handler;
  return handler;
}
}  // namespace

CUsbTraceView::FindDialogHandler CUsbTraceView::SetFindDialogHandler(FindDialogHandler handler) {
  // The handler is read afresh at each use, so the exchange takes effect at once in views that
  // already exist.
  FindDialogHandler previous = std::move(FindHandler());
  FindHandler() = std::move(handler);
  return previous;
}

int CUsbTraceView::ShowFindDialog(CSearchOptions& options) {
  const FindDialogHandler& handler = FindHandler();
  // There are three answers: 2 when no dialog is installed, 1 when the handler answered true and 0
  // when it answered false. A caller can thus tell a missing dialog from one that was not
  // accepted.
  if (!handler) return 2;
  return handler(*this, options) ? 1 : 0;
}

CUsbTraceView::HideDevicesHandler& CUsbTraceView::HideDevicesPopup() {
  static HideDevicesHandler handler;
  return handler;
}

CUsbTraceView::HideDevicesHandler CUsbTraceView::SetHideDevicesHandler(HideDevicesHandler handler) {
  HideDevicesHandler previous = std::move(HideDevicesPopup());
  HideDevicesPopup() = std::move(handler);
  return previous;
}

bool CUsbTraceView::HasFindDialog() const { return static_cast<bool>(FindHandler()); }

bool CUsbTraceView::RunMoreDialog(MoreDialog kind, int level, CSearchOptions& options) {
  const MoreDialogHandler& handler = MoreHandler();
  // An empty handler gives false without being called, so callers see the same result as from a
  // dialog that answered false.
  return handler && handler(*this, kind, level, options);
}

CUsbTraceView::CUsbTraceView(QWidget* parent) : CTraceView(parent) {
  RegisterUsbCommands();
  InstallUsbTraceViewShortcuts(*this);
}

// The destructor is in CUsbTraceView_requests.cpp (the request window goes first).

CUsbTraceData* CUsbTraceView::GetUsbFile() {
  // A null document and one that gives no trace access both end as null here. Callers must test
  // the result, and several use it as their test for a USB trace.
  auto* access = dynamic_cast<CTraceDocumentAccess*>(GetTraceDocument());
  return access != nullptr ? access->GetUsbTraceData() : nullptr;
}

CUsbDisplayOptions* CUsbTraceView::GetUsbDisplayOptions() {
  return dynamic_cast<CUsbDisplayOptions*>(GetDisplayOptions());
}

// ---- rows ---------------------------------------------------------------------------

CTraceRowDocument* CUsbTraceView::GetRowDocument() {
  CAnalyzerDoc* document = GetTraceDocument();
  // The row document is built once and kept while the view's document stays the same. The pointer
  // is noted even when there is no USB data, so construction is not tried again at each call and
  // rows get the base class's answer.
  if (document != rowDocumentOf_) {
    // The old one goes first, so that changing to a document without USB data does not leave the
    // rows reading from the previous trace.
    rowDocument_.reset();
    rowDocumentOf_ = document;
    if (CUsbTraceData* usb = GetUsbFile()) rowDocument_ = std::make_unique<UsbTraceRowDocument>(*document, *usb);
  }
  if (rowDocument_ != nullptr) return rowDocument_.get();
  return CTraceView::GetRowDocument();
}

LevelItemId CUsbTraceView::GetMatchItem() {
  CViewSettings* model = GetViewSettings();
  return model != nullptr ? model->GetLastMatch() : kNoItem;
}

int CUsbTraceView::GetMatchStart() {
  CViewSettings* model = GetViewSettings();
  return model != nullptr ? model->GetLastMatchFirst() : -1;
}

int CUsbTraceView::GetMatchLength() {
  CViewSettings* model = GetViewSettings();
  // A missing match position, or an end before the start, gives -1. Both ends belong to the match,
  // so first 3 and last 5 give 5 - 3 + 1 = 3.
  if (model == nullptr || model->GetLastMatchFirst() < 0 || model->GetLastMatchLast() < model->GetLastMatchFirst()) {
    return -1;
  }
  return model->GetLastMatchLast() - model->GetLastMatchFirst() + 1;
}

void CUsbTraceView::SetMatchFlag(LevelItemId item) {
  if (CViewSettings* model = GetViewSettings()) model->SetMatchFlag(item, true);
}

// ---- common steps -------------------------------------------------------------------

LevelItemId CUsbTraceView::CurrentPacket() {
  LevelItemId item = topItem_;
  CAnalyzerDoc* document = GetTraceDocument();
  CTraPool* store = document != nullptr ? document->GetTraPool() : nullptr;
  // Without a store the item cannot be resolved and is returned as it is. Otherwise the loop steps
  // down through first children until it reaches a packet, so a transfer gives the first packet of
  // its first transaction; if the chain ends early the result is kNoItem.
  if (item == kNoItem || store == nullptr) return item;
  while (item != kNoItem && !store->IsLeafLevel(ItemLevel(item))) item = store->GetFirstChild(item);
  return item;
}

void CUsbTraceView::ShowFound(LevelItemId item) {
  bool select = true;
  CSearchOptions* options = GetSearchOptions();
  // Only a search that covers hidden items has to make its match visible first. The item is then
  // selected only if MakeItemVisible answers 0; on another result the view still goes there, but
  // without selecting.
  if (options != nullptr && options->SearchInHidden != 0) select = MakeItemVisible(item, true) == 0;
  GoToItem(item, select);
}

void CUsbTraceView::ReapplyAllHiding() {
  CAnalyzerDoc* document = GetTraceDocument();
  CViewSettings* model = GetViewSettings();
  // Hiding needs both the document and the view settings. The view goes to its top item in either
  // case.
  if (document != nullptr && model != nullptr) document->ApplyHiding(GetHideItems(), model, 0);
  GoToItem(topItem_, true);
}

void CUsbTraceView::RebuildLevels() {
  CAnalyzerDoc* document = GetTraceDocument();
  if (document == nullptr || document->GetTraPool() == nullptr) return;
  const LevelMask levels = LevelMask::OfLevel(1) | LevelMask::OfLevel(2) | LevelMask::OfLevel(3);
  // Level 0, the packets themselves, is left out, so only decoded results are dropped. The reset
  // has to come before the job is posted, or it could clear what the job has already produced.
  document->ResetLevels(levels, LevelMask());
  document->PostDecodeJob(levels);
}

bool CUsbTraceView::DecodingNotReady() {
  CAnalyzerDoc* document = GetTraceDocument();
  // False here means there is nothing to wait for: no document, no USB data, or a document without
  // decoded levels.
  if (document == nullptr || GetUsbFile() == nullptr || !document->HasDecodedLevels()) return false;
  CTraPool* store = document->GetTraPool();
  const LevelMask decoded = LevelMask::OfLevel(1) | LevelMask::OfLevel(2) | LevelMask::OfLevel(3);
  // All three bits must be set, so a trace with only levels 1 and 2 complete still counts as not
  // ready, and so does a missing store.
  if (store != nullptr && (store->GetCompleteLevels() & decoded) == decoded) return false;
  // The user is told here, so a caller has only to return when the answer is true.
  platform::MessageBox(kDecodingNotReadyText, platform::MB_ICONWARNING);
  return true;
}

bool CUsbTraceView::IsTypeTableReady() {
  CUsbTraceData* usb = GetUsbFile();
  CAnalyzerDoc* document = GetTraceDocument();
  CTraPool* store = document != nullptr ? document->GetTraPool() : nullptr;
  // The transaction decoder fills the packet classes, so their presence is not enough: until level
  // 1 is complete the table may be filled only in part.
  return usb != nullptr && usb->HasPacketClasses() && store != nullptr && store->IsComplete(1);
}

// ---- decoding -----------------------------------------------------------------------

void CUsbTraceView::ApplyRequestScriptSwitch(bool fromMainFrame) {
  // The view applies its own options; the main frame applies its default
  // options itself.
  if (fromMainFrame) return;
  // Without USB display options the decoder module keeps its present switch. Callers do this
  // before RebuildLevels, so that the new decoding runs with the current option.
  if (CUsbDisplayOptions* options = GetUsbDisplayOptions())
    CUsbClassDecoderModule::SetStandardRequestScripts(options->NewRequestScripts != 0);
}

// ---- cell commands ------------------------------------------------------------------

bool CUsbTraceView::OnCellCommand(std::uint32_t id) {
  // Known commands break instead of returning, so that they all reach the clearing of hitCell_
  // below. An id that OnDecodeCommand does not know either returns false and leaves the cell in
  // place.
  switch (id) {
    case CellCommand::kShowRawBits: ShowRawBits(); break;
    case CellCommand::kExportData: {
      ExportDataSettings settings;
      CTraceLine* row = hitCell_ != nullptr ? hitCell_->GetRow() : nullptr;
      // This leaves the switch, so an export without a usable row still counts as handled.
      if (row == nullptr || row->GetItem() == kNoItem) break;
      PresetDataExport(settings, row);
      ExportData(settings, row->GetItem());
      break;
    }
    // The argument is the new type, not the present one: 2 is bulk and 3 is interrupt.
    case UsbCellCommand::kInterruptToBulk: ChangeTransferType(2); break;
    case UsbCellCommand::kBulkToInterrupt: ChangeTransferType(3); break;
    case UsbCellCommand::kSwitchHost: SwitchOtgHost(); break;
    case UsbCellCommand::kViewTransferData: ViewTransferDataBlock(); break;
    case UsbCellCommand::kRefreshDecoding:
      ApplyRequestScriptSwitch(false);
      RebuildLevels();
      break;
    case UsbCellCommand::kCollapseIsochLengths: SetExpandIsochLengths(0); break;
    case UsbCellCommand::kExpandIsochLengths: SetExpandIsochLengths(1); break;
    default:
      if (!OnDecodeCommand(id)) return false;
      break;
  }
  // The pointer serves one command only. Rows may be replaced after it, and a later command must
  // not act on a cell that is gone.
  hitCell_ = nullptr;
  return true;
}

void CUsbTraceView::ShowRawBits() {
  CTraceLine* row = hitCell_ != nullptr ? hitCell_->GetRow() : nullptr;
  CAnalyzerDoc* document = GetTraceDocument();
  if (row == nullptr || document == nullptr || row->GetItem() == kNoItem) return;
  // The reader has to stay in scope while the record is examined, since the bytes are obtained
  // from it. When there are no bytes the bus-condition test is skipped and the dialog opens.
  std::unique_ptr<CTraceEntity> reader = document->GetItemReader(row->GetItem());
  const std::uint8_t* record = reader != nullptr ? reader->GetRecordBytes() : nullptr;
  if (record != nullptr && IsUsbEventRecord(record)) {
    platform::MessageBox("Bus conditions cannot be represented in Raw Bits view.", platform::MB_ICONWARNING);
    return;
  }
  GetTraceViewServices().RunRawBitsDialog(*this, *row);
}

void CUsbTraceView::ChangeTransferType(int type) {
  CTraceLine* row = hitCell_ != nullptr ? hitCell_->GetRow() : nullptr;
  CAnalyzerDoc* document = GetTraceDocument();
  CTraPool* store = document != nullptr ? document->GetTraPool() : nullptr;
  // CUsbTransferView below reads the record as a transfer, so an item of another level must be
  // turned away before its bytes are touched.
  if (row == nullptr || store == nullptr || ItemLevel(row->GetItem()) != 3) return;
  const std::uint8_t* record = store->GetRecordAddress(row->GetItem());
  auto* index = dynamic_cast<CUsbErrorIndex*>(document->GetErrorIndex());
  if (record == nullptr || index == nullptr) return;
  const CUsbTransferView transfer{record};
  // The type is assigned to an endpoint and not to this one transfer: channel, host role, address,
  // endpoint and direction form the key. Other transfers of the same endpoint are therefore
  // affected too.
  index->SetAssignedEndpointType(transfer.GetChannel(), transfer.GetHostRole(), transfer.GetAddress(),
                                 transfer.GetEndpoint(), transfer.IsIn() ? 1 : 0, type);
  // The choice is saved with the trace before decoding starts again. Without the rebuild the
  // transfers already decoded would go on showing the old type.
  document->WriteChangedSections(kSectionErrorIndex);
  RebuildLevels();
}

void CUsbTraceView::SwitchOtgHost() {
  CAnalyzerDoc* document = GetTraceDocument();
  auto* index = document != nullptr ? dynamic_cast<CUsbErrorIndex*>(document->GetErrorIndex()) : nullptr;
  if (index == nullptr) return;
  // The decoders start the trace with the other device as host, and the
  // trace file keeps the choice.
  index->SetRoleSwapFlag(index->GetRoleSwapFlag() != 0 ? 0 : 1);
  document->WriteChangedSections(kSectionErrorIndex);
  RebuildLevels();
}

void CUsbTraceView::ViewTransferDataBlock() {
  // Only the byte count cell knows the sizes needed here; for another cell the cast gives null and
  // the command does nothing.
  auto* cell = dynamic_cast<CUsbBytesTransferredCell*>(hitCell_);
  CTraceLine* row = cell != nullptr ? cell->GetRow() : nullptr;
  CUsbTraceData* usb = GetUsbFile();
  CAnalyzerDoc* document = GetTraceDocument();
  CTraPool* store = document != nullptr ? document->GetTraPool() : nullptr;
  if (row == nullptr || usb == nullptr || store == nullptr) return;
  const LevelItemId item = row->GetItem();
  const std::int64_t count = cell->GetByteCount();
  // The sum is taken in 64 bits, so two large counts cannot overflow it. Leading bytes are
  // included because the data read delivers them as well: 199999996 bytes with 8 leading ones make
  // 200000004, which is over the transfer limit.
  const std::int64_t total = count + cell->GetLeadingBytes();
  // The level chooses the limit: 3 is a transfer and 1 a transaction. A split transaction, level
  // 2, gets only a message, and other levels end without one.
  switch (ItemLevel(item)) {
    case 3:
      if (total > kMaxTransferBlock) {
        platform::MessageBox(platform::StrFormat("Transfer size (%d bytes) too large to display.\nMax=%d bytes.",
                                                 static_cast<int>(count), static_cast<int>(kMaxTransferBlock)),
                             platform::MB_ICONWARNING);
        return;
      }
      break;
    case 1:
      if (total > kMaxTransactionBlock) {
        platform::MessageBox(platform::StrFormat("Transaction size (%d bytes) too large to display.\nMax=%d bytes.",
                                                 static_cast<int>(count), static_cast<int>(kMaxTransactionBlock)),
                             platform::MB_ICONWARNING);
        return;
      }
      break;
    case 2:
      platform::MessageBox("Display of Split Transaction Data block not implemented", platform::MB_ICONWARNING);
      return;
    default: return;
  }
  GetTraceViewServices().RunDataBlockDialog(*this, *cell);
}

void CUsbTraceView::SetExpandIsochLengths(int value) {
  // Only this view's options are changed, and the rows pick the value up when they are built
  // again. The isochronous cells read the same option to decide whether their menu offers to
  // expand or to collapse.
  if (CUsbDisplayOptions* options = GetUsbDisplayOptions()) options->ExpandIsochLengths = value;
  platform::WaitCursor wait;
  GoToItem(topItem_, false);
}

// ---- the command table --------------------------------------------------------------

void CUsbTraceView::RegisterUsbCommands() {
  RegisterExportCommands();
  // "Hide &Devices...": the popup of the hiding dialogs.
  OnCommandId(kCmdHideDevices, [this] {
    // The devices and their hosts are known once the transactions are.
    if (DecodingNotReady()) return;
    // The popup is optional, so the command does nothing without it; the update handler below
    // disables the entry in that case.
    if (const HideDevicesHandler& handler = HideDevicesPopup()) handler(*this);
  });
  OnUpdateId(kCmdHideDevices, [this](platform::CmdUI& ui) {
    // Offered while the trace lists devices; ticked while some are hidden.
    CAnalyzerDoc* document = GetTraceDocument();
    const auto* index = document != nullptr ? dynamic_cast<const CUsbErrorIndex*>(document->GetErrorIndex()) : nullptr;
    ui.Enable(static_cast<bool>(HideDevicesPopup()) && index != nullptr && !index->GetAddrEndpList().empty());
    CSearchOptions* hidden = GetHideItems();
    ui.SetCheck(hidden != nullptr && hidden->FindTraThing(UsbCriterion::kAddrEndp) != nullptr ? 1 : 0);
  });
  // A packet range as a generator script.
  for (std::uint32_t id : {kCmdExportHostUtg, kCmdExportDeviceUtg}) {
    // The id is captured by value because the loop variable changes for the second command. Later
    // it tells the device script (1) from the host script (0).
    OnCommandId(id, [this, id] {
      auto* document = dynamic_cast<CUsbTraceFile*>(GetTraceDocument());
      if (document == nullptr) return;
      CTraceLine* line = GetSelectedLine();
      // Only a packet, level 0, can be handed over as the selection. No selected line, a line
      // without an item and a decoded item all give -1.
      const int selected = line != nullptr && line->GetItem() != kNoItem && ItemLevel(line->GetItem()) == 0
                               ? ItemIndex(line->GetItem())
                               : -1;
      ExportUtgFromTrace(*document, id == kCmdExportDeviceUtg ? 1 : 0, selected, this);
    });
    OnUpdateId(id, [this](platform::CmdUI& ui) {
      CAnalyzerDoc* document = GetTraceDocument();
      // A generator document is excluded, as the export makes a script out of a recorded trace.
      ui.Enable(document != nullptr && !document->IsGeneratorDocument());
    });
  }
  // Quick hiding.
  OnCommandId(kCmdHideSofs, [this] { OnHideSofs(); });
  // Both ids run the same handler and share the state function below, so the two entries are
  // ticked together, whichever was chosen.
  OnCommandId(kCmdHideEmptyFrameSofs, [this] { OnHideSofs(); });
  auto sofState = [this](platform::CmdUI& ui) {
    CUsbDisplayOptions* options = GetUsbDisplayOptions();
    ui.Enable(true);
    ui.SetCheck(options != nullptr && options->HideSofPackets != 0 ? 1 : 0);
  };
  OnUpdateId(kCmdHideSofs, sofState);
  OnUpdateId(kCmdHideEmptyFrameSofs, sofState);
  OnCommandId(kCmdHideChirps, [this] { OnHideChirps(); });
  OnUpdateId(kCmdHideChirps, [this](platform::CmdUI& ui) {
    CUsbDisplayOptions* options = GetUsbDisplayOptions();
    ui.Enable(true);
    ui.SetCheck(options != nullptr && options->HideChirp != 0 ? 1 : 0);
  });
  OnCommandId(kCmdHideNaks, [this] { OnHideNaks(); });
  OnUpdateId(kCmdHideNaks, [this](platform::CmdUI& ui) {
    CUsbDisplayOptions* options = GetUsbDisplayOptions();
    ui.Enable(true);
    ui.SetCheck(options != nullptr && options->HideNakTransactions != 0 ? 1 : 0);
  });

  // The decoders of the request and endpoint cells' menus act on the cell
  // the menu was opened on, as the other cell commands do.
  OnCommandRange(kCmdFirstRequestDecoder, kCmdPlainUsbRequest, [this](std::uint32_t id) { OnCellCommandRange(id); });
  OnCommandRange(kCmdFirstEndpointDecoder, kCmdFirstEndpointDecoder + 99,
                 [this](std::uint32_t id) { OnCellCommandRange(id); });

  // Go to.
  OnCommandRange(kCmdFirstGoToPid, kCmdGoToAnyData, [this](std::uint32_t id) { OnGoToPid(id); });
  OnCommandRange(kCmdFirstGoToBusCondition, kCmdGoToSrp, [this](std::uint32_t id) { OnGoToBusCondition(id); });
  OnCommandRange(kCmdGoToHostA, kCmdGoToHostB, [this](std::uint32_t id) { OnGoToOtgHost(id); });
  OnCommandRange(kCmdGoToChannel0, kCmdGoToChannel1, [this](std::uint32_t id) { OnGoToChannel(id); });
  OnCommandRange(kCmdFirstGoToError, kCmdLastGoToSpecificError, [this](std::uint32_t id) { OnGoToError(id); });
  OnCommandId(kCmdGoToAnyError, [this] { OnGoToAnyError(); });
  OnCommandRange(kCmdGoToDataLengthFirst, kCmdGoToDataLengthLast, [this](std::uint32_t id) { OnGoToDataLength(id); });
  OnCommandId(kCmdGoToDataLengthMore, [this] { OnMoreDataLength(); });
  OnCommandRange(kCmdGoToAddrEndpFirst, kCmdGoToAddrEndpLast, [this](std::uint32_t id) { OnGoToAddrEndp(id); });
  OnCommandId(kCmdGoToAddrEndpMore, [this] { OnMoreAddrEndp(); });
  OnCommandRange(kCmdGoToHubPortFirst, kCmdGoToHubPortLast, [this](std::uint32_t id) { OnGoToHubPort(id); });
  OnCommandId(kCmdGoToHubPortMore, [this] { OnMoreHubPort(); });
  // The "&More..." entries stay grey until the find dialogs provide them.
  for (std::uint32_t more : {kCmdGoToDataLengthMore, kCmdGoToAddrEndpMore, kCmdGoToHubPortMore}) {
    // The handler is looked up at each menu update, so the entries become available once
    // SetMoreDialogHandler has been called, even in a view built earlier.
    OnUpdateId(more, [](platform::CmdUI& ui) { ui.Enable(static_cast<bool>(MoreHandler())); });
  }
  OnCommandId(kCmdFindNext, [this] { RepeatFind(); });
  OnUpdateId(kCmdFindNext, [this](platform::CmdUI& ui) { OnUpdateRepeatFind(ui); });

  OnCommandId(kCmdCompareEndpointData, [this] { OnCompareEndpointData(); });
  OnUpdateId(kCmdCompareEndpointData, [](platform::CmdUI& ui) { ui.Enable(true); });

  // Decoding.
  OnCommandId(kCmdRefreshDecoding, [this] {
    // These are the same two steps as in the refresh entry of the cell menus, and the order
    // matters here too: the script switch first, then the decoding that depends on it.
    ApplyRequestScriptSwitch(false);
    RebuildLevels();
  });
  // Both commands open the same editor and differ only in the flag, so they also share one
  // condition: a document and a class decoding manager must exist.
  OnCommandId(kCmdAssignDecodes, [this] { EditDecodingAssociations(true); });
  OnCommandId(kCmdMapEndpoints, [this] { EditDecodingAssociations(false); });
  for (std::uint32_t id : {kCmdAssignDecodes, kCmdMapEndpoints}) {
    OnUpdateId(id, [this](platform::CmdUI& ui) {
      ui.Enable(GetTraceDocument() != nullptr && GetClassDecodingManager() != nullptr);
    });
  }
}
