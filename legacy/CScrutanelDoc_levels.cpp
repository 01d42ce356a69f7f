// The decoded levels saved in the trace file: loading, laying out, marking
// in a view and discarding.
#include <algorithm>

#include "legacy/CScrutanelDoc.h"
#include "legacy/DravoDefinitions.h"
#include "legacy/LegacyIds.h"

namespace legacy {

namespace {
// The grouping asks the program's definitions for the endpoint definitions
// the trace's associations name.
void UseEndpointDefinitions(CDecodedItemList& list, const CDecodeAssociations& associations) {
  list.endpointDefinition = [&associations](const CDecodedItem& t, EndpointTraits& traits) {
    CDravoDefinitions* definitions = DravoDefinitions();
    return definitions && definitions->EndpointTraitsFor(t, associations, traits);
  };
}
}  // namespace

int CScrutanelDoc::LoadSavedTransactions(int mode, const TraceViewState* view) {
  if (!file_ || savedTransactionsOffset == -1) return 0;
  auto list = std::make_unique<CDecodedItemList>(*this, nullptr);
  if (view == nullptr) view = traceView;
  const std::uint8_t* marks = view && view->flags.size() >= count_ ? view->flags.data() : nullptr;
  if (!list->Load(*file_, static_cast<std::uint32_t>(savedTransactionsOffset), mode == 1, marks)) return 0;
  transactions_ = std::move(list);
  ++levelChanges_;
  return 1;
}

int CScrutanelDoc::LoadSavedTransfers() {
  if (!file_ || savedTransfersOffset == -1 || !transactions_) return 0;
  auto list = std::make_unique<CDecodedItemList>(*this, transactions_.get());
  if (!list->Load(*file_, static_cast<std::uint32_t>(savedTransfersOffset), false, nullptr)) return 0;
  transfers_ = std::move(list);
  ++levelChanges_;
  return 1;
}

std::uint64_t CScrutanelDoc::SavePositionForLevel(int level) const {
  if (level == 2 && savedTransfersOffset != -1) return static_cast<std::uint32_t>(savedTransfersOffset);
  if (level == 1 && savedTransactionsOffset != -1) return static_cast<std::uint32_t>(savedTransactionsOffset);
  if (associationOffset != 0) return associationOffset;
  return static_cast<std::uint32_t>(fileInfo->markerListOffset);
}

// The association block and the markers go behind the saved levels, and
// the file ends after them.
void CScrutanelDoc::WriteTailAfterLevels() {
  const std::uint64_t position = file_->GetPosition();
  if (associationOffset != 0) {
    associationOffset = static_cast<std::uint32_t>(position);
    const std::vector<std::uint8_t> block = associations.Bytes();
    file_->WriteAt(position, block.data(), static_cast<std::uint32_t>(block.size()));
    file_->Seek(static_cast<std::int64_t>(position + block.size()), platform::File::begin);
    PatchQuadlet(5, associationOffset);
  }
  RewriteMarkers();
  file_->SetLength(file_->GetPosition());
}

void CScrutanelDoc::LayOutDecodingLevel(int level, TraceViewState& view, const LegacyDisplayOptions& options) {
  // The saved levels are read for this view, without what it hides (the
  // trace view may be another window's, as when a document read again is
  // shown in each of its windows in turn).
  ++levelChanges_;
  const bool decodes = fileInfo && fileInfo->applicationVersion >= 0x20;
  // Packets held in memory are decoded there; the file is not written.
  platform::File* const file = inMemory ? nullptr : file_.get();
  if (decodes) {
    if (level == 1) {
      if (LoadSavedTransactions(0, &view)) {
        decodedView_ = &view;
        MarkDecodedLevels(options, view, true, true);
        return;
      }
      const std::uint64_t position = file ? SavePositionForLevel(1) : 0;
      transfers_.reset();
      transactions_ = std::make_unique<CDecodedItemList>(*this, nullptr);
      UseEndpointDefinitions(*transactions_, associations);
      transactions_->Decode(1);
      if (file) {
        transactions_->Save(*file, position);
        savedTransactionsOffset = static_cast<std::int32_t>(position);
      }
    } else {
      // Transactions already decoded stay: reading their saved block again
      // would drop those whose first packet this view hides in a collapsed
      // row, and the transfers with them.
      const bool hadTransactions = transactions_ != nullptr || LoadSavedTransactions(0, &view) != 0;
      if (hadTransactions && LoadSavedTransfers()) {
        decodedView_ = &view;
        MarkDecodedLevels(options, view, true, true);
        return;
      }
      if (file && savedTransfersOffset != -1) DiscardSavedLevels(true);
      if (!transactions_) {
        const std::uint64_t position = file ? SavePositionForLevel(1) : 0;
        transactions_ = std::make_unique<CDecodedItemList>(*this, nullptr);
        UseEndpointDefinitions(*transactions_, associations);
        transactions_->Decode(1);
        if (file) {
          transactions_->Save(*file, position);
          savedTransactionsOffset = static_cast<std::int32_t>(position);
        }
      }
      transfers_ = std::make_unique<CDecodedItemList>(*this, transactions_.get());
      UseEndpointDefinitions(*transfers_, associations);
      transfers_->Decode(2);
      if (file) {
        // The transfers follow the transactions block.
        const std::uint64_t position = transactions_->BlockEnd();
        transfers_->Save(*file, position);
        savedTransfersOffset = static_cast<std::int32_t>(position);
      }
    }
    if (file) WriteTailAfterLevels();
  }
  decodedView_ = &view;
  MarkDecodedLevels(options, view, true, true);
  // Levels just decoded hold every item; laid out again from the file over
  // the view's hiding, they leave out the items whose token it hides.
  if (decodes && file && !relayingOut_ && options.IsHidingActive()) ApplyHiding(options, view, true);
}

void CScrutanelDoc::DropDecodedLists(int level) {
  ++levelChanges_;
  transfers_.reset();
  if (level == 1) {
    transactions_.reset();
    decodedView_ = nullptr;
  }
}

void CScrutanelDoc::DiscardSavedLevels(bool keepTransactions) {
  if (!file_) return;
  const std::int32_t cut = keepTransactions ? savedTransfersOffset : savedTransactionsOffset;
  if (cut == -1) return;
  file_->Seek(cut, platform::File::begin);
  ++levelChanges_;
  transfers_.reset();
  savedTransfersOffset = -1;
  PatchQuadlet(7, 0xFFFFFFFFu);
  if (!keepTransactions) {
    transactions_.reset();
    savedTransactionsOffset = -1;
    PatchQuadlet(6, 0xFFFFFFFFu);
    decodedView_ = nullptr;
  }
  file_->Seek(cut, platform::File::begin);
  WriteTailAfterLevels();
}

void CScrutanelDoc::MarkDecodedLevels(const LegacyDisplayOptions& options, TraceViewState& view, bool collapse,
                                      bool hideCollapsed) {
  ++levelChanges_;
  view.flags.resize(count_, 0);
  std::uint8_t clear = vf::kTransactionRow | vf::kTransferFirst | vf::kTransactionFirst | vf::kDecoded;
  if (collapse) clear |= vf::kCollapsedTransaction;
  if (hideCollapsed) clear |= vf::kCollapsedTransfer;
  for (auto& f : view.flags) {
    if (f & vf::kDecoded) f &= static_cast<std::uint8_t>(~vf::kHidden);
    f &= static_cast<std::uint8_t>(~clear);
  }
  if (options.showTransactions && decodedView_ == &view && transactions_) {
    for (std::size_t k = 0; k < transactions_->Count(); ++k) {
      const auto packets = transactions_->Packets(k);
      for (std::size_t j = 0; j < packets.size(); ++j) {
        if (packets[j] >= count_) continue;
        std::uint8_t& f = view.flags[packets[j]];
        f |= vf::kDecoded;
        if (j == 0) {
          f |= vf::kTransactionFirst;
          if (transfers_) f |= vf::kTransactionRow;
        }
        if (options.transactionsExpanded) f &= static_cast<std::uint8_t>(~vf::kHidden);
        else f |= static_cast<std::uint8_t>(vf::kHidden | (collapse ? vf::kCollapsedTransaction : 0));
      }
    }
    if (transfers_) {
      for (std::size_t k = 0; k < transfers_->Count(); ++k) {
        const std::int64_t first = transfers_->FirstPacket(k);
        if (first >= 0 && static_cast<std::uint32_t>(first) < count_) view.flags[static_cast<std::size_t>(first)] |= vf::kTransferFirst;
        for (std::uint32_t p : transfers_->Packets(k)) {
          if (p >= count_) continue;
          std::uint8_t& f = view.flags[p];
          f &= static_cast<std::uint8_t>(~vf::kTransactionRow);
          if (!options.transfersExpanded) f |= static_cast<std::uint8_t>(vf::kHidden | (hideCollapsed ? vf::kCollapsedTransfer : 0));
        }
      }
    }
  }
  view.shownLines = CountShownLines(view);
}

}  // namespace legacy
