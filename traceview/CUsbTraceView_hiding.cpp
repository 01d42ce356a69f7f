// The USB trace view: quick hiding of SOFs, chirps and NAK'ed transactions,
// and the hiding of devices. The SOF and chirp passes walk the USB layer's
// packet type table and set the hide flags of the level model directly; NAK
// and device hiding are hiding criteria that the document's hiding pass
// applies.
#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "platform/core/MessageBox.h"
#include "search/CSearchOptions.h"
#include "search/CUsbSearchableThings.h"
#include "trace/CUsbTraceData.h"
#include "trace/CViewSettings.h"
#include "traceview/CUsbTraceView.h"

namespace {

// The NAK criterion of a criteria set: a token-and-handshake thing for any
// token and the NAK handshake.
CUsbTra0AckSearchableThing* FindNakThing(CSearchOptions& criteria) {
  for (const CSearchableThing* after = nullptr;;) {
    CSearchableThing* thing = criteria.FindTraThing(UsbCriterion::kTokenHandshake, after);
    if (thing == nullptr) return nullptr;
    auto* nak = dynamic_cast<CUsbTra0AckSearchableThing*>(thing);
    if (nak != nullptr && nak->TokenCode == -1 && nak->HandshakeCode == 10) return nak;
    after = thing;
  }
}

// The criteria before a quick command changes them: their scope word
// cleared, and combined as the Level Hiding page combines them, a row
// hidden when any criterion matches it (new criteria require all, so
// NAK'ed transactions and a device's traffic hidden one after the other
// would hide only the device's NAK'ed transactions).
void PrepareForQuickHiding(CSearchOptions& criteria) {
  criteria.Scope = 0;
  criteria.Intersection = 0;
}

// Whether any quick hiding is on in the options (the documents' hiding pass
// re-applies it only then).
bool HasQuickHiding(const CUsbDisplayOptions& options) {
  return options.HideSofPackets != 0 || options.HideSe0 != 0 || options.HideChirp != 0;
}

void ReapplyQuickHidingOfViews(CAnalyzerDoc& document, CViewSettings* model) {
  for (platform::DocumentView* shown : document.Views()) {
    auto* view = dynamic_cast<CUsbTraceView*>(shown);
    if (view == nullptr || (model != nullptr && view->GetViewSettings() != model)) continue;
    // The layer asks for it once its type table is ready; a pass while the
    // transactions are still being decoded leaves the quick hiding for later.
    CUsbDisplayOptions* options = view->GetUsbDisplayOptions();
    if (options == nullptr || !HasQuickHiding(*options)) continue;
    if (view->IsTypeTableReady()) {
      view->ReapplyQuickHiding();
    } else {
      view->DeferQuickHiding();
    }
  }
}

}  // namespace

void InstallUsbQuickHidingHook() { SetQuickHidingHook(&ReapplyQuickHidingOfViews); }

void CUsbTraceView::OnHideSofs() {
  CUsbDisplayOptions* options = GetUsbDisplayOptions();
  if (options == nullptr) return;
  const int state = options->HideSofPackets;
  int next = 0;
  if (options->TwoStageSofHiding != 0) {
    next = state == 0 ? 2 : state == 2 ? 1 : 0;
  } else {
    next = state == 0 ? 1 : 0;
  }
  options->HideSofPackets = next;
  userCommand_ = true;
  CSearchOptions* criteria = GetHideItems();
  if (criteria != nullptr && criteria->HasPacketItems(0)) {
    ReapplyAllHiding();
  } else {
    // Refused while the packets are not typed yet: the state stays as it
    // was, as the message asks the user to try again.
    const bool ready = IsTypeTableReady();
    QuickHideSofs(next);
    if (!ready) options->HideSofPackets = state;
  }
  userCommand_ = false;
}

bool CUsbTraceView::QuickHidingPass(const char* refused, const char* unfinished,
                                    const std::function<void(LevelItemId, std::uint8_t)>& visit) {
  CUsbTraceData* usb = GetUsbFile();
  CAnalyzerDoc* document = GetTraceDocument();
  CViewSettings* model = GetViewSettings();
  if (usb == nullptr || document == nullptr || model == nullptr) return false;
  if (!IsTypeTableReady()) {
    platform::MessageBox(refused, platform::MB_OK);
    return false;
  }
  const LevelItemId current = CurrentPacket();
  const std::uint32_t count = document->GetLevelItemCount(0);
  model->CancelJob(false);
  bool untyped = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t type = usb->GetPacketClass(static_cast<std::int32_t>(i));
    if (type == kTypeNotTyped) {
      untyped = true;
      break;
    }
    visit(MakeItemId(0, i), type);
  }
  model->RequestRebuild();
  if (untyped && userCommand_) platform::MessageBox(unfinished, platform::MB_ICONWARNING);
  if (current != kNoItem) ShowFound(current);
  return true;
}

void CUsbTraceView::QuickHideSofs(int state) {
  CViewSettings* model = GetViewSettings();
  CUsbDisplayOptions* options = GetUsbDisplayOptions();
  if (model == nullptr || options == nullptr) return;
  const bool hideSe0 = options->HideSe0 != 0;
  const bool emptyFrames = state == 2 && options->TwoStageSofHiding != 0;
  LevelItemId runMember = kNoItem;  // the last SOF or keep-alive of the run so far
  QuickHidingPass(
      "Cannot hide/unhide SOF's yet.\nWait until transactions are finished\ndecoding and try again!",
      "Not able to finish hiding SOF's yet.\nWait until transactions are finished\ndecoding and try again!",
      [&](LevelItemId item, std::uint8_t type) {
        if (type == kTypeSe0) {
          if (hideSe0) {
            model->HideItem(item, ViewFlag::kHidExpl);
          } else {
            model->UnhideItem(item, ViewFlag::kHidExpl);
          }
          return;
        }
        if (type != kTypeSof && type != kTypeKeepAlive) {
          runMember = kNoItem;
          return;
        }
        if (state == 0) {
          model->UnhideItem(item, ViewFlag::kHidExpl);
        } else if (emptyFrames) {
          // Of every run of SOFs only the last stays shown.
          if (runMember != kNoItem) model->HideItem(runMember, ViewFlag::kHidExpl);
          model->UnhideItem(item, ViewFlag::kHidExpl);
          runMember = item;
        } else {
          model->HideItem(item, ViewFlag::kHidExpl);
        }
      });
}

void CUsbTraceView::OnHideChirps() {
  CUsbDisplayOptions* options = GetUsbDisplayOptions();
  if (options == nullptr) return;
  const int state = options->HideChirp;
  options->HideChirp = state != 0 ? 0 : 1;
  userCommand_ = true;
  CSearchOptions* criteria = GetHideItems();
  if (criteria != nullptr && criteria->HasPacketItems(0)) {
    ReapplyAllHiding();
  } else {
    // Refused while the packets are not typed yet: the state stays.
    const bool ready = IsTypeTableReady();
    QuickHideChirps(options->HideChirp != 0);
    if (!ready) options->HideChirp = state;
  }
  userCommand_ = false;
}

void CUsbTraceView::QuickHideChirps(bool on) {
  CViewSettings* model = GetViewSettings();
  if (model == nullptr) return;
  QuickHidingPass(
      "Cannot hide/unhide Chirpss yet.\nWait until transactions are finished\ndecoding and try again!",
      "Not able to finish hiding Chirps yet.\nWait until transactions are finished\ndecoding and try again!",
      [&](LevelItemId item, std::uint8_t type) {
        if (type != kTypeChirpK && type != kTypeChirpJ) return;
        if (on) {
          model->HideItem(item, ViewFlag::kHidExpl);
        } else {
          model->UnhideItem(item, ViewFlag::kHidExpl);
        }
      });
}

void CUsbTraceView::OnHideNaks() {
  CUsbDisplayOptions* options = GetUsbDisplayOptions();
  if (options == nullptr) return;
  options->HideNakTransactions = options->HideNakTransactions != 0 ? 0 : 1;
  ApplyNakHiding(options->HideNakTransactions != 0);
}

void CUsbTraceView::ApplyNakHiding(bool on) {
  CSearchOptions* criteria = GetHideItems();
  if (criteria == nullptr) return;
  PrepareForQuickHiding(*criteria);
  if (on) {
    if (FindNakThing(*criteria) == nullptr) criteria->AddSearchableThing(new CUsbTra0AckSearchableThing(-1, 10));
  } else {
    while (CUsbTra0AckSearchableThing* nak = FindNakThing(*criteria)) criteria->RemoveSearchableThing(nak);
  }
  ReapplyAllHiding();
}

void CUsbTraceView::ApplyHideDevices(CSearchableThing* criterion) {
  CSearchOptions* criteria = GetHideItems();
  if (criteria == nullptr) {
    delete criterion;
    return;
  }
  PrepareForQuickHiding(*criteria);
  while (CSearchableThing* old = criteria->FindPacketThing(UsbCriterion::kAddrEndp)) criteria->RemoveSearchableThing(old);
  while (CSearchableThing* old = criteria->FindTraThing(UsbCriterion::kAddrEndp)) criteria->RemoveSearchableThing(old);
  bool empty = criterion == nullptr || criterion->Method == nullptr;
  if (!empty) {
    // A method list without methods hides nothing.
    struct Counter {
      static int Count(void* argument, CSearchMethod*) {
        ++*static_cast<int*>(argument);
        return 0;
      }
    };
    int methods = 0;
    criterion->Method->ForEach(&methods, &Counter::Count);
    empty = (criterion->Method->GetFlags() & SearchFlags::kMethodList) != 0 && methods == 0;
  }
  if (empty) {
    delete criterion;
  } else {
    criteria->AddSearchableThing(criterion);
  }
  ReapplyAllHiding();
}

platform::LRESULT CUsbTraceView::WindowProc(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
  const platform::LRESULT result = CTraceView::WindowProc(message, wParam, lParam);
  if (message == kMsgViewLevelBuilt && quickHidingDeferred_ && IsTypeTableReady()) {
    quickHidingDeferred_ = false;
    ReapplyQuickHiding();
  }
  return result;
}

void CUsbTraceView::ReapplyQuickHiding() {
  quickHidingDeferred_ = false;
  CUsbDisplayOptions* options = GetUsbDisplayOptions();
  if (GetTraceDocument() == nullptr || GetUsbFile() == nullptr || options == nullptr) return;
  if (!IsTypeTableReady()) {
    platform::MessageBox(
        "OOPS!!  Cannot hide items yet...\n\nPlease wait until Transactions are decoded\n and try again.",
        platform::MB_OK);
    return;
  }
  if (options->HideSofPackets != 0 || options->HideSe0 != 0) QuickHideSofs(options->HideSofPackets);
  if (options->HideChirp != 0) QuickHideChirps(true);
}
