/*
 * Lets the user choose two trace items and hands them back as an ordered range. The pickers are
 * made in OnInitDialog over the template's hidden boxes and hold the choice while the dialog is
 * open. Reset writes only to the pickers; OnOK alone moves their values into the result, after the
 * level check and the ordering. After Cancel the getters therefore still give the range passed to
 * the constructor.
 */
#include "traceview/CRangeDlg.h"

#include <utility>

#include "documents/CAnalyzerDoc.h"
#include "documents/TraceFileHeader.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/QtSupport.h"
#include "trace/CTraPool.h"
#include "traceview/CTraceItemPicker.h"

namespace {

platform::DialogTemplate RangeTemplate() {
  using platform::ControlKind;
  platform::DialogTemplate t;
  t.id = CRangeDlg::kTemplateId;
  // Replaced by the caller's caption in OnInitDialog.
  t.caption = "w2";
  // The From and To pickers take the places of the two hidden group
  // boxes, one below the other.
  t.controls = {
      {CRangeDlg::kFromAreaId, ControlKind::GroupBox, "", {}, false, true},
      {CRangeDlg::kToAreaId, ControlKind::GroupBox, "", {}, false, true},
      {CRangeDlg::kResetId, ControlKind::Button, "Reset Range to Whole Trace", {}},
      {platform::IDOK, ControlKind::DefButton, "OK", {}},
      {platform::IDCANCEL, ControlKind::Button, "Cancel", {}},
  };
  return t;
}

}  // namespace

CRangeDlg::CRangeDlg(QWidget* parent, CAnalyzerDoc* document, const std::string& caption, LevelItemId from,
                     LevelItemId to, bool sameLevel, bool packetsOnly)
    : platform::Dialog(RangeTemplate(), parent), document_(document), from_(from), to_(to), caption_(caption),
      sameLevel_(sameLevel), packetsOnly_(packetsOnly) {
  OnControl(kResetId, platform::BN_CLICKED, [this] { OnResetRange(); });
}

// Defined here because the header only declares CTraceItemPicker, and unique_ptr needs the full
// type to delete it.
CRangeDlg::~CRangeDlg() = default;

bool CRangeDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  setWindowTitle(platform::ToQString(caption_));
  // The dialog owns what CreateOver returns. The result may be null, so each later use tests the
  // picker.
  fromPicker_.reset(CTraceItemPicker::CreateOver(GetDlgItem(kFromAreaId), kFromAreaId, from_, "From :", document_));
  toPicker_.reset(CTraceItemPicker::CreateOver(GetDlgItem(kToAreaId), kToAreaId, to_, "To :", document_));
  if (fromPicker_ != nullptr && toPicker_ != nullptr) {
    fromPicker_->CopyFrom(*toPicker_);
    fromPicker_->SetFocus();
  }
  return false;
}

void CRangeDlg::OnOK() {
  // A missing picker leaves its end of the range as the constructor got it.
  LevelItemId from = fromPicker_ != nullptr ? fromPicker_->GetItem() : from_;
  LevelItemId to = toPicker_ != nullptr ? toPicker_->GetItem() : to_;
  if (sameLevel_ && ItemLevel(from) != ItemLevel(to)) {
    platform::MessageBox(
        "Error!\n\nThis function requires the From:\nand To: entities to be of the same level.  \n\nPlease change "
        "the level(s) so they are the same.",
        platform::MB_OK | platform::MB_ICONERROR);
    // The dialog stays open with from_ and to_ unchanged, so the user can correct the levels.
    return;
  }
  if (from != kNoItem && to != kNoItem) {
    CTraPool* store = document_ != nullptr ? document_->GetTraPool() : nullptr;
    // The pool can order items of different levels. Without it only the indexes are compared: 9
    // and 4 become 4 to 9.
    const bool after = store != nullptr ? store->CompareOrder(from, to) > 0 : ItemIndex(from) > ItemIndex(to);
    if (after) std::swap(from, to);
  }
  from_ = from;
  to_ = to;
  EndDialog(platform::IDOK);
}

void CRangeDlg::OnResetRange() {
  LevelItemId from = kNoItem, to = kNoItem;
  CTraPool* store = document_ != nullptr ? document_->GetTraPool() : nullptr;
  if (store != nullptr && !packetsOnly_) {
    // `from` stays kNoItem unless the search below finds a first item that passes its checks.
    to = store->GetLastDun();
    const LevelMask active = store->GetActiveLevels();
    LevelItemId item = store->GetFirstDun();
    while (item != kNoItem && !active.Has(ItemLevel(item))) item = store->GetNextInActiveLevels(item);
    if (item != kNoItem) {
      const int level = ItemLevel(item);
      if (store->IsSetUp(level) && store->IsComplete(level) &&
          static_cast<std::uint32_t>(ItemIndex(item)) < store->GetItemCount(level)) {
        // The outermost ancestor through levels that are set up, complete
        // and in use.
        while (!store->IsTopLevel(ItemLevel(item))) {
          // Climbs one level at a time and keeps the last ancestor that passed, so a parent on an
          // unfinished level ends the climb without losing the item below it.
          const LevelItemId parent = store->GetParent(item);
          if (parent == kNoItem) break;
          const int up = ItemLevel(parent);
          if (!store->IsSetUp(up) || !store->IsComplete(up) || !store->IsUsable(up)) break;
          item = parent;
        }
        from = item;
      }
    }
  } else {
    // Taken for packetsOnly and also when there is no pool. A header count of 500 gives items 0 to
    // 499. For a count of 0 the end is kNoItem, since count - 1 would wrap around in unsigned
    // arithmetic.
    from = MakeItemId(0, 0);
    const std::uint32_t count = document_ != nullptr && document_->GetHeader() != nullptr
                                    ? document_->GetHeader()->GetItemCount()
                                    : 0;
    to = count > 0 ? MakeItemId(0, count - 1) : kNoItem;
  }
  if (fromPicker_ != nullptr) fromPicker_->SetItem(from);
  if (toPicker_ != nullptr) toPicker_->SetItem(to);
}
