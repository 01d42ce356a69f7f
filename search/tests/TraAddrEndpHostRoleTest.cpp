// The address-and-endpoint method on transaction records laid out by the
// transaction decoder: it matches the host role that the On-The-Go
// decoding puts into byte 1 bit 7, whatever the recording channel (bit 6).
#include <gtest/gtest.h>

#include "search/CUsbSearchMethods.h"
#include "search/tests/SearchTestSupport.h"
#include "trace/CUsbTransactionRecord.h"

namespace {

std::vector<std::uint8_t> DecodedIn(int channel, int hostRole) {
  std::vector<std::uint8_t> r(UsbTransaction::kRecordSize);
  CUsbTransactionRecord::Initialise(r.data(), false);
  r[0] = 0x60;
  r[1] = static_cast<std::uint8_t>(UsbTransaction::kInBit | (1 << 4) | (channel << 6) | (hostRole << 7));
  r[3] = 0x80;
  return r;
}

TEST(TraAddrEndpHostRole, MatchesTheHostRoleNotTheChannel) {
  FakeTrace trace;
  const ItemHandle aOnChannel0 = MakeItemId(1, 0), aOnChannel1 = MakeItemId(1, 1), bOnChannel0 = MakeItemId(1, 2),
                   bOnChannel1 = MakeItemId(1, 3);
  trace.items[aOnChannel0] = DecodedIn(0, 0);
  trace.items[aOnChannel1] = DecodedIn(1, 0);
  trace.items[bOnChannel0] = DecodedIn(0, 1);
  trace.items[bOnChannel1] = DecodedIn(1, 1);
  for (int host = 0; host < 2; ++host) {
    CTraAddrEndpSearchMethod method(static_cast<std::uint8_t>(host), 0x60, 0x8, 3, 0);
    std::vector<ItemHandle> found;
    for (ItemHandle item : {aOnChannel0, aOnChannel1, bOnChannel0, bOnChannel1})
      if (method.MatchTransaction(item, &trace)) found.push_back(item);
    EXPECT_EQ(found, host == 0 ? (std::vector<ItemHandle>{aOnChannel0, aOnChannel1})
                               : (std::vector<ItemHandle>{bOnChannel0, bOnChannel1}));
  }
}

}  // namespace
