#include "search/CUsbSearchOptions.h"

void CUsbSearchOptions::OnMatchFound(ItemHandle handle, std::int32_t secondWord, SearchTrace* document,
                                     SearchViewSettings* viewSettings) {
  CSearchOptions::OnMatchFound(handle, secondWord, document, viewSettings);
}

CUsbTra0AckSearchableThing* CUsbSearchOptions::FindTra0AckThing() const { return nullptr; }
