#include "app/CTimingCalcDlg.h"

#include <gtest/gtest.h>

namespace {

TEST(TimingBusUsageCalc, PacketTextsAreReadLikePercentIAndOrdered) {
  struct Case {
    const char* from;
    const char* to;
    std::int32_t startFrom, startTo;
    std::int32_t from_, to_;
  };
  const Case cases[] = {
      {"20", "10", 0, 0, 10, 20},     // swapped
      {"10", "0", 0, 0, 0, 10},       // swapped
      {"0", "0", 0, 0, 0, 99},        // 0 and 0: to the last packet
      {"0x10", "020", 0, 0, 16, 16},  // hexadecimal and octal
      {"-5", "500", 0, 0, 0, 99},     // limited to the trace
      {"abc", "7", 3, 9, 3, 7},       // no number: the previous one stays
      {"", "", 4, 8, 4, 8},
  };
  for (const Case& c : cases) {
    std::int32_t from = c.startFrom, to = c.startTo;
    OrderPacketRange(c.from, c.to, 100, from, to);
    EXPECT_EQ(from, c.from_) << c.from << " " << c.to;
    EXPECT_EQ(to, c.to_) << c.from << " " << c.to;
  }
  // A trace without packets: nothing below -1 is read as a packet.
  std::int32_t from = 0, to = 0;
  OrderPacketRange("0", "0", 0, from, to);
  EXPECT_LT(to, 0);
}

TEST(TimingBusUsageCalc, WithoutADocumentTheDialogCloses) {
  CTimingBusUsageCalcDlg dialog(nullptr, [] { return static_cast<CAnalyzerDoc*>(nullptr); });
  dialog.show();
  dialog.Recalculate();
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
