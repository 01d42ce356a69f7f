/*
 * Selects the matched bytes of a data pattern search in the view, then lets the base class handle
 * the match; it also finds the criterion that hides NAK'ed transactions. Both paths start from
 * FindTraThing and check the concrete type at run time.
 */
#include "search/CUsbSearchOptions.h"

#include "search/CUsbSearchableThings.h"

void CUsbSearchOptions::OnMatchFound(ItemHandle handle, std::int32_t secondWord, SearchTrace* document,
                                     SearchViewSettings* viewSettings) {
  if (CSearchableThing* thing = FindTraThing(UsbCriterion::kTraDataPattern)) {
    // The matched span inside the transaction's or transfer's data: the
    // method itself, or the first pattern of a list of them.
    const CTraDataPatternSearchMethod* method = dynamic_cast<CTraDataPatternSearchMethod*>(thing->Method);
    // In a list, the first pattern with MatchStart >= 0 supplies the span. If none has one, method
    // stays null and no selection is made.
    if (method == nullptr)
      if (auto* list = dynamic_cast<CMethodListCTraDataPatternSearchMethod*>(thing->Method))
        for (const auto& item : list->Items)
          if (item->MatchStart >= 0) {
            method = item.get();
            break;
          }
    if (method != nullptr) {
      // Bit 3 has to be set explicitly: a level mask of 0 does not open the transfer data.
      if ((method->MethodLevelMask & (1 << 3)) && document != nullptr && document->ActiveViewOpensTransferData())
        document->SetOpenMatchedTransferData();
      if (viewSettings != nullptr) {
        viewSettings->SetLastMatch(handle, method->MatchStart, method->MatchEnd);
        viewSettings->SetMatchFlag(handle, 1);
      }
    }
  }
  CSearchOptions::OnMatchFound(handle, secondWord, document, viewSettings);
}

CUsbTra0AckSearchableThing* CUsbSearchOptions::FindTra0AckThing() const {
  // A thing with other codes does not end the search: passing it back as after resumes behind it.
  for (const CSearchableThing* after = nullptr;;) {
    CSearchableThing* thing = FindTraThing(UsbCriterion::kTokenHandshake, after);
    if (thing == nullptr) return nullptr;
    auto* ack = dynamic_cast<CUsbTra0AckSearchableThing*>(thing);
    if (ack != nullptr && ack->TokenCode == -1 && ack->HandshakeCode == 10) return ack;
    after = thing;
  }
}
