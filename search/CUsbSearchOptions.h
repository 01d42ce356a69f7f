// The USB edition's search criteria: the base options plus the selection of
// a matched byte span inside decoded transfers. Stored and read back as a
// plain CSearchOptions (it has no runtime class of its own). One walk at a time.
#pragma once

#include "search/CSearchOptions.h"

class CUsbTra0AckSearchableThing;

class CUsbSearchOptions : public CSearchOptions {
 public:
  CUsbSearchOptions() = default;
  ~CUsbSearchOptions() override = default;

  void Reset(int keepDirection) override { ResetState(keepDirection); }
  void OnMatchFound(ItemHandle handle, std::int32_t secondWord, SearchTrace* document,
                    SearchViewSettings* viewSettings) override;

  // The NAK'ed-transaction hiding rule: the first transaction thing with id
  // 4096 whose token code is -1 and handshake code 10, or null.
  CUsbTra0AckSearchableThing* FindTra0AckThing() const;
};
