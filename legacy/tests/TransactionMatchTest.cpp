// The document's walks judge a definition that names packet kinds of a
// transaction per transaction: union, intersection and exclusion over the
// packets of one transaction, in searches, hiding and Find All.
#include <gtest/gtest.h>

#include "legacy/CScrutanelDoc.h"
#include "legacy/LegacyDisplayOptions.h"
#include "legacy/OlderRecord.h"
#include "legacy/tests/LegacyTestSupport.h"
#include "trace/UsbCrc.h"

using namespace legacy;

namespace {

// 0 SOF; 1-3 IN to 3, DATA1, ACK; 4-5 IN to 3, NAK; 6-8 OUT to 5, DATA0,
// NAK; 9 SOF; 10-12 IN to 5, DATA0, ACK.
const char* const kTrace =
    "SOF 1\n"
    "IN 3 1\nDATA1 01 02\nACK\n"
    "IN 3 1\nNAK\n"
    "OUT 5 2\nDATA0 AA BB\nNAK\n"
    "SOF 2\n"
    "IN 5 1\nDATA0 01 02\nACK\n";

// What the Events page builds for a token row of address 3 (all endpoints)
// and for NAK chosen in the PID list.
CSearchOptions TokenAndNak(bool intersection, bool exclusion) {
  CSearchOptions d;
  d.AddDeviceToken(3, 128);
  d.kindHints |= 0x1;
  CMaskMatch nak;
  nak.mask = 0xFF;
  nak.value = 0x5A;
  nak.offset = 9;
  d.pidOn = 1;
  d.pidList.items.push_back(nak);
  d.kindHints |= 0x10;
  d.lastPidBit = 1 << rec::kNak;
  d.intersection = intersection ? 1 : 0;
  d.exclusion = exclusion ? 1 : 0;
  return d;
}

std::vector<std::uint32_t> Marked(const std::vector<std::uint8_t>& flags) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < flags.size(); ++i)
    if (flags[i] & vf::kHidden) out.push_back(i);
  return out;
}

}  // namespace

TEST(TransactionMatch, UnionIntersectionAndExclusionTable) {
  auto doc = legacytest::MemoryDoc(kTrace);
  const struct {
    bool intersection, exclusion;
    std::vector<std::uint32_t> matched;
    std::int64_t first, backwardFrom12;
  } cases[] = {
      // ANY: the transactions to address 3 and the NAK'ed one to 5; the
      // first is reported at its token, backward the NAK'ed one at its NAK.
      {false, false, {1, 2, 3, 4, 5, 6, 7, 8}, 1, 8},
      // ALL: only the NAK'ed transaction to address 3, reported at the NAK.
      {true, false, {4, 5}, 5, 5},
      // NOT ALL: everything but that transaction; SOFs are judged alone.
      {true, true, {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12}, 0, 10},
      // NOT ANY: the SOFs and the acknowledged transaction to address 5.
      {false, true, {0, 9, 10, 11, 12}, 0, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "intersection " << c.intersection << " exclusion " << c.exclusion);
    CSearchOptions d = TokenAndNak(c.intersection, c.exclusion);
    std::vector<std::uint8_t> flags;
    ASSERT_TRUE(doc->MarkMatching(d, flags, vf::kHidden));
    EXPECT_EQ(Marked(flags), c.matched);
    EXPECT_EQ(doc->SearchPackets(0, d, nullptr, true), c.first);
    d.forward = false;
    EXPECT_EQ(doc->SearchPackets(12, d, nullptr, true), c.backwardFrom12);
  }
  // Without kind hints the same definition is judged packet by packet: ALL
  // of a token pattern and a NAK never holds on one packet.
  CSearchOptions plain = TokenAndNak(true, false);
  plain.kindHints = 0;
  EXPECT_EQ(doc->SearchPackets(0, plain, nullptr, true), -1);
}

TEST(TransactionMatch, FindNextLeavesTheFoundTransaction) {
  auto doc = legacytest::MemoryDoc(kTrace);
  CSearchOptions d = TokenAndNak(false, false);
  // From inside the first transaction the rest of it does not match again;
  // the next ones are reported at their NAKs.
  EXPECT_EQ(doc->SearchPackets(1, d, nullptr, false), 5);
  EXPECT_EQ(doc->SearchPackets(5, d, nullptr, false), 8);
  EXPECT_EQ(doc->SearchPackets(8, d, nullptr, false), -1);
  // A hidden packet takes no part: with its NAK hidden the transaction to
  // address 5 no longer matches ALL.
  CSearchOptions all = TokenAndNak(true, false);
  std::vector<std::uint8_t> flags(13, 0);
  flags[5] = vf::kHidden;
  EXPECT_EQ(doc->SearchPackets(0, all, flags.data(), true), -1);
}

TEST(TransactionMatch, DataPatternPacketIsReportedWithItsPosition) {
  auto doc = legacytest::MemoryDoc(kTrace);
  CSearchOptions d;
  d.AddDeviceToken(5, 128);
  d.kindHints = 0x1 | 0x4;
  d.intersection = 1;
  d.patternOn = 1;
  CMaskMatch two;
  two.mask = 0xFF;
  two.value = ReverseByteBits(0x02);
  d.patternSeq.items.push_back(two);
  // Address 5 with 02 in its data: the last transaction, at its DATA0, 02
  // at position 1 (the OUT's data AA BB has none).
  EXPECT_EQ(doc->SearchPackets(0, d, nullptr, true), 11);
  EXPECT_EQ(d.patternPos, 1);
}

TEST(TransactionMatch, UserHideHidesWholeTransactions) {
  auto doc = legacytest::MemoryDoc(kTrace);
  LegacyDisplayOptions options;
  options.userHide = true;
  options.hideFilter = TokenAndNak(true, false);
  TraceViewState view;
  doc->ApplyHiding(options, view, false);
  EXPECT_EQ(Marked(view.flags), (std::vector<std::uint32_t>{4, 5}));
  // The quick SOF switch hides beside the user's definition.
  options.hideSof = true;
  doc->ApplyHiding(options, view, false);
  EXPECT_EQ(Marked(view.flags), (std::vector<std::uint32_t>{0, 4, 5, 9}));
}

// The error kinds that only the protocol-error analysis computes are found
// by a search that runs the analysis first.
TEST(TransactionMatch, ErrorSearchRunsTheAnalysisFirst) {
  // Bulk IN: IN, DATA0, ACK, IN, DATA0 — the second DATA0 breaks the toggle.
  auto doc = legacytest::MemoryDoc(
      "IN 2 1\nNAK\nIN 2 1\nDATA0 01\nACK\nIN 2 1\nDATA0 02\nACK\n");
  ASSERT_FALSE(doc->ErrorFlagsComplete());
  CSearchOptions d;
  d.errorsOn = 1;
  d.errorOn[err::kBadToggle] = 1;
  EXPECT_EQ(doc->SearchPackets(0, d, nullptr, true), 6);
  EXPECT_TRUE(doc->ErrorFlagsComplete());
}

// Find Next and Find Previous start beside the reported packet: a
// transaction reported at one packet is not found again at a later (or, going
// back, an earlier) packet of its own.
TEST(TransactionMatch, FindNextAndPreviousSkipTheRestOfTheTransaction) {
  auto doc = legacytest::MemoryDoc(kTrace);
  CSearchOptions d;
  d.AddDeviceToken(3, 128);
  d.lengthOn = 1;
  CMaskMatch two;  // two data bytes
  two.wideMask = 0xFFFF;
  two.wideValue = 2;
  d.lengthList.items.push_back(two);
  d.kindHints = 0x1 | 0x8;
  // ANY: the first transaction at its token, then the NAK'ed one to
  // address 3 at its token, then the two with two data bytes at their data.
  EXPECT_EQ(doc->SearchPackets(0, d, nullptr, true), 1);
  EXPECT_EQ(doc->SearchPackets(1, d, nullptr, false), 4);
  EXPECT_EQ(doc->SearchPackets(4, d, nullptr, false), 7);
  EXPECT_EQ(doc->SearchPackets(7, d, nullptr, false), 11);
  EXPECT_EQ(doc->SearchPackets(11, d, nullptr, false), -1);
  d.forward = false;
  EXPECT_EQ(doc->SearchPackets(11, d, nullptr, false), 7);
  EXPECT_EQ(doc->SearchPackets(7, d, nullptr, false), 4);
  EXPECT_EQ(doc->SearchPackets(4, d, nullptr, false), 1);
  EXPECT_EQ(doc->SearchPackets(1, d, nullptr, false), -1);
  // NOT ANY reports a transaction at its first packet; the next search
  // does not report the rest of it.
  CSearchOptions notTo3;
  notTo3.AddDeviceToken(3, 128);
  notTo3.kindHints = 0x1;
  notTo3.exclusion = 1;
  EXPECT_EQ(doc->SearchPackets(1, notTo3, nullptr, false), 6);
  EXPECT_EQ(doc->SearchPackets(6, notTo3, nullptr, false), 9);
}
