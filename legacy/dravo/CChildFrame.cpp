/*
 * Runs one window onto a trace document: the trace view, a narrow column of generator tools beside
 * it, and the commands that act on them. A menu command enters through OnCommand, which first asks
 * UpdateCommand whether it may run; commands of the view's own menus go straight to OnViewCommand.
 * Changed display options pass through SetDisplayOptions, which builds or drops the decoded levels
 * in the document, and then the view is told. Several windows can share a document, so a common
 * registry numbers them, while the decoded levels belong to one view at a time.
 */
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CGenToolsView.h"

#include <algorithm>
#include <map>
#include <vector>

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "legacy/CScrutanelDoc.h"
#include "legacy/DravoDefinitions.h"
#include "legacy/LegacyIds.h"
#include "legacy/dravo/CUsbRequestDlg.h"
#include "legacy/dravo/ReportDialogs.h"
#include "legacy/dravo/SmallDialogs.h"
#include "legacy/view/CScrutanelView.h"
#include "platform/core/MessageBox.h"
#include "platform/core/System.h"
#include "platform/ui/Dialog.h"

namespace legacy {

namespace {
constexpr int kToolsWidth = 30;
std::function<bool(const std::string&)> gMemoryRunner;
// The frames of each document, in creation order.
std::map<const CScrutanelDoc*, std::vector<CChildFrame*>>& Frames() {
  // Built on first use. The pointers own nothing: a frame takes itself out before it is destroyed,
  // and the key goes with the document's last frame.
  static std::map<const CScrutanelDoc*, std::vector<CChildFrame*>> frames;
  return frames;
}
}  // namespace

// The runner replaces the dialog and returns true to proceed. An empty one brings the dialog back.
void SetNotEnoughMemoryRunner(std::function<bool(const std::string&)> runner) { gMemoryRunner = std::move(runner); }

// True means that the levels are to be built in spite of the shortage, false that the user chose
// to abort.
bool RunNotEnoughMemoryDlg(const std::string& text, QWidget* parent) {
  if (gMemoryRunner) return gMemoryRunner(text);
  QDialog dialog(parent);
  dialog.setObjectName("dialog255");
  dialog.setWindowTitle("Not enough memory");
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(QString::fromStdString(text), &dialog);
  label->setObjectName("control1114");
  label->setWordWrap(true);
  layout->addWidget(label);
  auto* buttons = new QHBoxLayout;
  auto* abort = new QPushButton("Abort", &dialog);
  auto* proceed = new QPushButton("Proceed", &dialog);
  buttons->addWidget(abort);
  buttons->addWidget(proceed);
  layout->addLayout(buttons);
  QObject::connect(abort, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(proceed, &QPushButton::clicked, &dialog, &QDialog::reject);
  return dialog.exec() != QDialog::Accepted;  // "Abort" closes with OK
}

// Counts half as many transactions as packets, rounded down. For 1000 packets, transactions need 4
// * (1000 + 5 * 500) = 14000 and transfers 4 * 500 = 2000, together 16000. The sums are done in 64
// bits, as a large packet count times these factors would overflow 32.
std::uint64_t DecodedLevelsMemoryNeed(std::uint32_t packets, bool transactions, bool transfers) {
  const std::uint64_t n = packets, half = n / 2;
  std::uint64_t need = 0;
  if (transactions) need += 4 * (n + 5 * half);
  if (transfers) need += 4 * half;
  return need;
}

// Expects at least one of the two flags. The wording sharpens when the need is more than three
// times what is available: for a need of 16000, 5000 available reads "substantially less" and 6000
// reads "less".
std::string NotEnoughMemoryText(bool transactions, bool transfers, std::uint64_t need, std::uint64_t available) {
  const std::string w = transactions && transfers ? "transactions/transfers" : transactions ? "transactions" : "transfers";
  const std::string q = need > 3 * available ? "substantially less" : "less";
  return "Your system may not have enough physical memory to show " + w +
         ". Because of the size of the ZEDA trace, there is " + q +
         " memory available than is required for this operation. Once started, showing " + w +
         " cannot be aborted and given this memory constraint it can hang up your computer for several minutes.\n\n"
         "Reduce the memory needed to show " + w +
         " by selecting \"Abort\" and saving a smaller packet range using \"Save As...\" in the File menu."
         "\n\nChoose \"Proceed\" at your own risk.";
}

CChildFrame::CChildFrame(std::shared_ptr<CScrutanelDoc> doc, const ViewDisplayOptions& defaults, QWidget* parent)
    : QMainWindow(parent), doc_(std::move(doc)) {
  // The options are copied first because the view below is handed a pointer to this frame's own
  // copy.
  options_.CopyFrom(defaults);
  splitter_ = new QSplitter(Qt::Horizontal, this);
  view_ = new CScrutanelView(doc_.get(), &options_, splitter_);
  tools_ = new CGenToolsView(doc_.get(), splitter_);  // the generator tools column
  tools_->setMinimumWidth(0);
  splitter_->addWidget(view_);
  splitter_->addWidget(tools_);
  // Extra width goes to the trace view; the tools column does not grow.
  splitter_->setStretchFactor(0, 1);
  splitter_->setStretchFactor(1, 0);
  setCentralWidget(splitter_);
  // A trace held in memory shows the tools at a fixed width with the splitter handle locked. Other
  // traces hide them. resizeEvent() relies on mode 3 to keep this division.
  if (doc_->inMemory) {
    splitterMode_ = 3;
    splitter_->handle(1)->setEnabled(false);
    tools_->setFixedWidth(kToolsWidth);
  } else {
    splitterMode_ = 2;
    tools_->hide();
  }
  doc_->traceView = &view_->State();
  view_->OnInitialUpdate();
  // A command of the view's own menus or keys may change what the main
  // frame's menus and buttons show (hide ticks, the levels): the main frame
  // updates them after it, as after its own commands.
  const auto viewCommand = [this](int id) {
    // The command may close and delete this frame, so the pointer is checked before a member is
    // touched again.
    const QPointer<CChildFrame> self(this);
    OnViewCommand(id);
    if (self && self->commandsChanged) self->commandsChanged();
  };
  view_->contextCommand = viewCommand;
  view_->cellCommand = viewCommand;
  // File > Print asks for its packets in the packet range dialog.
  view_->printRangeDialog = [this](std::uint32_t& from, std::uint32_t& to) {
    CPacketRangeDlg dialog(*doc_, "Print packets", from, to, false, this);
    if (dialog.DoModal() != platform::IDOK) return false;
    from = dialog.from;
    to = dialog.to;
    return true;
  };
  // Done last, since numbering sets window titles. It touches the other frames too: with a second
  // window, the first one gains its number.
  Frames()[doc_.get()].push_back(this);
  Renumber(doc_.get());
}

CChildFrame::~CChildFrame() {
  // Does nothing when OnClosing() has already taken the frame out of the list.
  LeaveNumbering();
  // Left to Qt, the child widgets would be deleted by the base class destructor, after the doc_
  // member has been released.
  delete view_;  // the view leaves the document before the document goes
  view_ = nullptr;
}

// Can be called more than once. Once the list is empty its entry is erased, so the reference to it
// must not be used after that point.
void CChildFrame::LeaveNumbering() {
  const auto it = Frames().find(doc_.get());
  if (it == Frames().end()) return;
  auto& list = it->second;
  const auto found = std::find(list.begin(), list.end(), this);
  if (found == list.end()) return;
  list.erase(found);
  if (list.empty()) Frames().erase(it);
  Renumber(doc_.get());
}

// Ends the dialogs still running under this frame as if the user had cancelled them, so that the
// code waiting for them returns. The second loop leaves out the platform dialogs, which the first
// has dealt with.
void CChildFrame::OnClosing() {
  LeaveNumbering();
  for (platform::Dialog* dialog : findChildren<platform::Dialog*>())
    if (dialog->IsModalRunning()) dialog->EndDialog(platform::IDCANCEL);
  for (QDialog* dialog : findChildren<QDialog*>())
    if (!dynamic_cast<platform::Dialog*>(dialog) && dialog->isVisible() && dialog->isModal()) dialog->reject();
}

// A single window has number 0, which shows no number in its title. Otherwise the windows count
// from 1 in order of creation, so closing the first of three turns 2 and 3 into 1 and 2.
void CChildFrame::Renumber(CScrutanelDoc* doc) {
  const auto it = Frames().find(doc);
  if (it == Frames().end()) return;
  const auto& list = it->second;
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i]->windowNumber_ = list.size() > 1 ? static_cast<int>(i + 1) : 0;
    list[i]->OnUpdateFrameTitle();
  }
}

void CChildFrame::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Gives the tools their 30 pixels and the view the rest, so 800 becomes 770 and 30. The lower
  // limit of 0 covers a window narrower than the tools.
  if (splitterMode_ == 3 && width() > 0 && height() > 0)
    splitter_->setSizes({std::max(0, splitter_->width() - kToolsWidth), kToolsWidth});
}

// Windows on the same document share its traceView pointer, so the one activated last takes it
// over.
void CChildFrame::OnActivate() {
  if (view_) doc_->traceView = &view_->State();
  PrepareTraceMenus();
}

void CChildFrame::PrepareTraceMenus() {
  // The marker menu needs nothing built; the go-to device and data length
  // menus and Hide Devices need the device lists. A cancelled scan leaves
  // them to the next activation.
  doc_->BuildDeviceLists();
}

// A window of search results shows its source's number instead of its own. For a document titled
// "a" and options named "Default", window 2 reads "a: Default :2", and results found from it read
// the same followed by the "Find All" note.
void CChildFrame::OnUpdateFrameTitle() {
  // A document renamed (saved under a new name) is named in both titles.
  if (updateMainTitle) updateMainTitle();
  std::string title = doc_->GetTitle();
  if (ProgramDisplayOptions()) title += ": " + options_.name + " ";
  if (findAllFilter_) {
    if (findAllSource_ > 0) title += ":" + std::to_string(findAllSource_);
    title += " -- \"Find All\" results";
  } else if (windowNumber_ > 0) {
    title += ":" + std::to_string(windowNumber_);
  }
  setWindowTitle(QString::fromStdString(title));
}

void CChildFrame::SendDisplayChanged() {
  if (view_) view_->OnDisplayChanged();
}

void CChildFrame::OnTakeDisplayOptions(const ViewDisplayOptions& options) {
  SetDisplayOptions(options);
  SendDisplayChanged();
}

// True when three quarters of the available memory cover the need, or when the user proceeds
// anyway. With 20000 available the limit is 15000, so a need of 16000 asks. Dividing before
// multiplying keeps the product from overflowing.
bool CChildFrame::AllowDecodedLevels(bool transactions, bool transfers) {
  const std::uint64_t need = DecodedLevelsMemoryNeed(doc_->GetPacketCount(), transactions, transfers);
  const std::uint64_t available = platform::AvailableMemory();
  if (available / 4 * 3 >= need) return true;
  return RunNotEnoughMemoryDlg(NotEnoughMemoryText(transactions, transfers, need, available), this);
}

void CChildFrame::ShowOpenedDocument(bool levels) {
  // A document read again has left the view a new set of packet flags to
  // take first.
  view_->TakeHints();
  TraceViewState& v = view_->State();
  // Hiding is applied before the levels are laid out, so they are built over the packets as this
  // frame hides them.
  if (options_.IsHidingActive()) doc_->ApplyHiding(options_, v, false);
  const bool transactions = options_.showTransactions, transfers = options_.showTransfers;
  if (!levels) {
    // Only one view has the decoded levels.
  } else if ((transactions || transfers) && AllowDecodedLevels(transactions, transfers)) {
    doc_->UpdateAllViews(kHintLevelsRebuilding);
    doc_->LayOutDecodingLevel(transfers ? 2 : 1, v, options_);
    doc_->MarkDecodedLevels(options_, v, true, true);
    // Read as the decoded levels come into view, before any of their rows
    // is painted: no window of a loop of its own may come inside a paint.
    ReadDravoDefinitions();
  } else {
    // Reached when no level is wanted or the user declined for lack of memory. Both flags go off
    // so that the options match what is shown.
    options_.showTransactions = options_.showTransfers = false;
    doc_->DropDecodedLists(1);
  }
  doc_->UpdateAllViews(kHintDisplayRecomputed);
  view_->TakeHints();  // the view shows the result at once
}

// Shows the document in all its frames after it was read again. The frame whose view state is the
// one passed in gets the decoded levels back; if none matches, also for null, this frame takes
// them.
void CChildFrame::ShowDocumentReadAgain(const TraceViewState* decoded) {
  const auto it = Frames().find(doc_.get());
  if (it == Frames().end()) return;
  // Copied because showing a frame may open the memory question, and the registered list can
  // change while that dialog runs.
  const std::vector<CChildFrame*> frames = it->second;
  CChildFrame* levels = this;
  for (CChildFrame* frame : frames)
    if (&frame->view_->State() == decoded) levels = frame;
  for (CChildFrame* frame : frames) frame->ShowOpenedDocument(frame == levels);
}

void CChildFrame::SetDisplayOptions(const ViewDisplayOptions& options) {
  // What is being switched on has to be worked out before the new options overwrite the old ones.
  const bool transactionsOn = !options_.showTransactions && options.showTransactions;
  const bool transfersOn = !options_.showTransfers && options.showTransfers;
  options_.CopyFrom(options);
  TraceViewState& v = view_->State();
  const TraceViewState* decoded = doc_->DecodedView();
  // Another view holds the decoded levels. This one keeps the remaining options but turns both
  // levels off, with a message if one was asked for, and leaves the document's lists alone.
  if (decoded && decoded != &v) {
    if (options_.showTransactions || options_.showTransfers) {
      platform::MessageBox("Sorry, only one view with transaction information is allowed!", platform::MB_OK,
                           "Cannot Decode Transactions");
      options_.showTransactions = options_.showTransfers = false;
    }
    return;
  }
  const bool switching = transactionsOn || transfersOn;
  // The memory question comes up when a level is switched on, and not for other changed options.
  if (switching && !AllowDecodedLevels(transactionsOn, transfersOn)) {
    options_.showTransactions = options_.showTransfers = false;
    return;
  }
  const bool wantTransactions = options_.showTransactions, wantTransfers = options_.showTransfers;
  bool changed = false;
  // This view already has decoded levels, so the change is made in steps: drop both, drop the
  // transfers alone, or add transfers to the existing transactions. Level 2 is dropped ahead of
  // level 1.
  if (decoded == &v && doc_->Transactions()) {
    if (!wantTransactions && !wantTransfers) {
      doc_->UpdateAllViews(kHintLevelsRebuilding);
      doc_->DropDecodedLists(2);
      doc_->DropDecodedLists(1);
      changed = true;
    } else if (doc_->Transfers()) {
      if (!wantTransfers) {
        doc_->UpdateAllViews(kHintLevelsRebuilding);
        doc_->DropDecodedLists(2);
        changed = true;
      }
    } else if (wantTransfers) {
      doc_->UpdateAllViews(kHintLevelsRebuilding);
      doc_->LayOutDecodingLevel(2, v, options_);
      changed = true;
    }
  } else if (wantTransactions || wantTransfers) {
    // Nothing is decoded yet, so the wanted level is laid out from scratch.
    doc_->UpdateAllViews(kHintLevelsRebuilding);
    doc_->LayOutDecodingLevel(wantTransfers ? 2 : 1, v, options_);
    changed = true;
  }
  // When no list was touched, no recompute is sent from here; OnTakeDisplayOptions() still tells
  // the view about the other options.
  if (changed) {
    doc_->MarkDecodedLevels(options_, v, true, true);
    // Back at packets, the packets the decoded items held show again: they
    // are hidden again as the frame's hiding asks.
    if (!wantTransactions && !wantTransfers && options_.IsHidingActive()) doc_->ApplyHiding(options_, v, false);
    if (wantTransactions || wantTransfers) ReadDravoDefinitions();
    doc_->UpdateAllViews(kHintDisplayRecomputed);
  }
}

void CChildFrame::OnViewCommand(int id) {
  switch (id) {
    case kCmdDisplayOptions:
      if (openDisplayOptions) openDisplayOptions();
      break;
    case kCmdHidePrimary:
    // OnCommand() handles these two itself, so the pair does not call back and forth although its
    // default case comes here.
    case kCmdHideSecondary: OnCommand(id); break;
    case kCmdShowTransactions:
    case kCmdShowTransfers: {
      // Works on a copy because SetDisplayOptions() compares the new flags with options_ to see
      // what was switched on; a change made in place would go unnoticed.
      ViewDisplayOptions copy;
      copy.CopyFrom(options_);
      if (id == kCmdShowTransactions) {
        // Transfers do not stand without transactions: switching transactions off takes both away,
        // and switching transfers on brings both. Switching transfers off leaves the transactions.
        if (copy.showTransactions) copy.showTransactions = copy.showTransfers = false;
        else copy.showTransactions = true;
      } else if (copy.showTransfers) {
        copy.showTransfers = false;
      } else {
        copy.showTransactions = copy.showTransfers = true;
      }
      OnTakeDisplayOptions(copy);
      break;
    }
    case kCmdFileInformation: {
      std::string text;
      doc_->BuildFileInformationText(text);
      CFileInfoDlg dialog(this, text);
      dialog.DoModal();
      break;
    }
    case kCmdErrorSummary: {
      // No dialog opens when the analysis does not complete or leaves no summary.
      if (!doc_->AnalyzeProtocolErrors() || !doc_->GetErrorSummary()) break;
      CErrorSummaryDlg dialog(
          this, [this](std::int64_t packet) { view_->GoToPacket(packet, true); }, *doc_->GetErrorSummary(),
          doc_->TwoChannels(), doc_->FirstSecondary(), doc_->GetDisplayFileName());
      dialog.DoModal();
      break;
    }
    case kCmdTimingCalculations:
      if (openTimingCalculator) openTimingCalculator(nullptr);
      break;
    case kCmdEditComment: {
      if (!doc_->fileInfo) break;
      std::string comment = doc_->fileInfo->comment;
      // Cuts trailing blanks and line ends. For a comment of blanks alone the search gives npos,
      // which plus 1 wraps to 0, so the whole text is erased.
      comment.erase(comment.find_last_not_of(" \t\r\n") + 1);
      CTraceCommentDlg dialog(comment, this);
      if (dialog.DoModal() != platform::IDOK) break;
      doc_->fileInfo->SetComment(dialog.comment);
      doc_->SaveComment();
      break;
    }
    case kCmdRequestRecipients:
      if (openRequestRecipients) openRequestRecipients();
      break;
    case kCmdSaveAs: OnSaveAs(); break;
    case kCmdTransactionSummary: OnTransactionSummary(); break;
    default:
      // Order matters from here on: the decode and cell ranges are tested by number, then hiding
      // gets its chance, and what it does not take goes to the search.
      if ((id > kCmdRequestRecipients && id <= kCmdDecodePlainRequest) ||
          (id >= kCmdDecodeFirstEndpoint && id <= kCmdDecodeLastEndpoint))
        OnDecodeCommand(id);
      else if (id >= 2000 && id <= 2100) OnCellCommand(id);
      else if (!OnHideCommand(id)) OnSearchCommand(id);
      break;
  }
  // The cases above break rather than return, also after a cancelled dialog, so that the hit is
  // cleared in all of them.
  view_->ClearHit();
}

// Tells whether a command is known, enabled and ticked. OnCommand() refuses what is not both
// handled and enabled here, so a new command must be added to this switch before it can run from
// there.
CChildFrame::CommandState CChildFrame::UpdateCommand(int id) const {
  CommandState s;
  s.handled = true;
  switch (id) {
    case kCmdZoomIn: s.enabled = options_.zoom < 10; break;
    case kCmdZoomOut: s.enabled = options_.zoom > 0; break;
    case kCmdNoWrap:
      s.enabled = true;
      s.checked = !options_.wrap;
      break;
    case kCmdHidePrimary:
    case kCmdHideSecondary:
      s.enabled = doc_->TwoChannels();
      s.checked = s.enabled && (id == kCmdHidePrimary ? options_.hidePrimary : options_.hideSecondary);
      break;
    case kCmdHideSof:
      s.enabled = true;
      s.checked = options_.hideSof;
      break;
    case kCmdHideNak:
      s.enabled = true;
      s.checked = options_.hideNak;
      break;
    case kCmdUserHide:
      s.enabled = true;
      s.checked = options_.userHide;
      break;
    case kCmdGoToTrigger: s.enabled = doc_->trigger >= 0; break;
    // With two channels, the index of the first secondary packet serves as the number of primary
    // ones, so the command needs at least one primary packet.
    case kCmdGoToPacket: s.enabled = (doc_->TwoChannels() ? doc_->FirstSecondary() : doc_->GetPacketCount()) > 0; break;
    case kCmdFindNext:
    case kCmdSearchForward:
    case kCmdSearchBackward:
    case kCmdSearchDirection:
    case kCmdFrameSearch:
    case kCmdNextEmptyFrame:
    case kCmdNextNonEmptyFrame:
    case kCmdShowAllDevices:
    case kCmdAddrEndpMore:
    case kCmdHideDevicesMore:
    case kCmdAllMarkers:
    case kCmdEditComment:
    case kCmdFind:
    case kCmdErrorSearch:
    case kCmdDataPattern:
    case kCmdDeviceRequest:
    case kCmdUserDataSearch:
    case kCmdSaveAs:
    case kCmdFileInformation:
    case kCmdErrorSummary:
    case kCmdTransactionSummary:
    case kCmdDataLengthMore:
    case kCmdExportPacketText: s.enabled = true; break;
    // The generator text and the data export take one channel's packets.
    case kCmdExportGeneratorText:
    case kCmdExportData: s.enabled = !doc_->TwoChannels(); break;
    case kCmdExportDecoded: s.enabled = ExportDecodedItemsText() != nullptr; break;
    case kCmdSearchIn:
      s.enabled = doc_->TwoChannels();
      s.checked = GlobalSearch().searchSecondary != 0;
      break;
    default:
      if ((id > kCmdRequestRecipients && id <= kCmdDecodePlainRequest) ||
          (id >= kCmdDecodeFirstEndpoint && id <= kCmdDecodeLastEndpoint)) {
        // The decode commands are enabled once the definitions have been read.
        s.enabled = DravoDefinitions() != nullptr;
      } else if ((id >= kCmdGoToOut && id <= kCmdGoToDatax) || (id >= kCmdMarkerFirst && id < kCmdAllMarkers) ||
          (id >= kCmdGoToBusFirst && id < kCmdGoToBusFirst + 5) || id == kCmdGoLowSpeed || id == kCmdGoFullSpeed ||
          (id >= kCmdAddrEndpFirst && id < kCmdAddrEndpFirst + 20) ||
          (id >= kCmdDataLengthFirst && id < kCmdDataLengthFirst + 20) ||
          (id >= kCmdHideDevicesFirst && id < kCmdHideDevicesFirst + 20)) {
        s.enabled = true;
      } else {
        s.handled = false;
      }
      break;
  }
  return s;
}

bool CChildFrame::OnCommand(int id) {
  // This check also keeps the zoom within 0 to 10, as the step below has no limit of its own.
  const CommandState state = UpdateCommand(id);
  if (!state.handled || !state.enabled) return false;
  switch (id) {
    case kCmdZoomIn:
    case kCmdZoomOut:
      options_.zoom += id == kCmdZoomIn ? 1 : -1;
      SendDisplayChanged();
      break;
    case kCmdNoWrap:
      options_.wrap = !options_.wrap;
      SendDisplayChanged();
      break;
    case kCmdHidePrimary:
    case kCmdHideSecondary: {
      // A reference, so the flip lands in options_ and ApplyHiding() already sees it. The separate
      // copy afterwards keeps SetDisplayOptions() from copying options_ onto itself.
      bool& flag = id == kCmdHidePrimary ? options_.hidePrimary : options_.hideSecondary;
      flag = !flag;
      doc_->ApplyHiding(options_, view_->State(), true);
      const ViewDisplayOptions own = options_;
      OnTakeDisplayOptions(own);
      break;
    }
    case kCmdExportPacketText: ExportPackets(0); break;
    case kCmdExportGeneratorText: ExportPackets(1); break;
    case kCmdExportDecoded: ExportDecodedItems(); break;
    case kCmdExportData: {
      // The first line shown supplies the export's starting settings, so an empty view has nothing
      // to export. A negative top position counts as packet 0.
      if (view_->Lines().empty()) break;
      ExportRequest settings;
      SetExportSettingsFromPacket(settings, *view_->Lines().front());
      ExportData(settings, static_cast<std::uint32_t>(std::max<std::int64_t>(view_->Top(), 0)));
      break;
    }
    default: OnViewCommand(id); break;
  }
  return true;
}

}  // namespace legacy

namespace legacy {

// Decodes the packet where a search would start. Without definitions, or when that row is negative
// or past the last packet, nothing opens.
void CChildFrame::OnDecodeCommand(int id) {
  CDravoDefinitions* definitions = DravoDefinitions();
  if (!definitions || !view_) return;
  const int row = view_->SearchStart();
  if (row < 0 || static_cast<std::uint32_t>(row) >= doc_->GetPacketCount()) return;
  const std::uint32_t packet = static_cast<std::uint32_t>(row);
  const bool endpoint = id >= kCmdDecodeFirstEndpoint;
  std::vector<std::uint8_t> record;
  // The data of an IN transaction's endpoint, else of an OUT one.
  const std::uint8_t pid = endpoint && doc_->ReadRecord(packet, record) && record.size() > 9 && record[9] == 0x96 ? 0x96 : 0x87;
  // The dialog is made on the first decode and kept, so later ones reuse it with a new packet.
  if (!requestDlg_) {
    requestDlg_ = std::make_unique<CUsbRequestDlg>(this, *doc_, *definitions,
                                                   [this](std::int64_t p) { view_->GoToPacket(p, true); });
  }
  requestDlg_->ShowDecoded(packet, id, endpoint, pid);
}

}  // namespace legacy
