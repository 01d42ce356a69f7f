// The USB board interface: channel selection, counters, speeds, emulation
// mode and the card-bus differences.
#include <gtest/gtest.h>

#include "device/DeviceIds.h"
#include "device/tests/DeviceTestSupport_p.h"
#include "platform/core/MessageBox.h"

using namespace device_ids;

TEST(Board, ChannelIsSelectedOnlyWhenItChanges) {
  ScriptedTransport t;
  TestDevice d(t);
  EXPECT_TRUE(d.SelectChannel(1));
  EXPECT_TRUE(d.SelectChannel(1));
  // The second call for the same channel succeeds without a request, because the device remembers
  // its last selection. ForgetChannel drops that memory, so the next call sends again.
  EXPECT_EQ(t.CountRequests(SET_CHANNEL_NUM), 1);
  d.ForgetChannel();
  EXPECT_TRUE(d.SelectChannel(1));
  EXPECT_EQ(t.CountRequests(SET_CHANNEL_NUM), 2);
}

TEST(Board, FrameCounterDeltaWrapsAt8000) {
  ScriptedTransport t;
  TestDevice d(t);
  // The delta runs from the first argument to the second, with 8000 added when the counter has
  // wrapped: 10 - 7990 + 8000 is 20. Equal values count as a full turn of 8000, not as 0.
  EXPECT_EQ(d.FrameCounterDelta(7990, 10), 20);
  EXPECT_EQ(d.FrameCounterDelta(10, 7990), 7980);
  EXPECT_EQ(d.FrameCounterDelta(5, 5), 8000);
}

TEST(Board, CountersAnswerOnlyWordsOfTheirTag) {
  ScriptedTransport t;
  // Channel 1's words in the order type 3, 2, 1, 0; the type-2 word carries tag 1.
  t.reply = [](int request, int, int) -> std::optional<std::vector<std::uint8_t>> {
    if (request != COUNTER_BLOCK) return std::nullopt;
    // Four bytes make a word, with the tag in the first byte from bit 3 up and the count at the
    // end: 0x18 is tag 3 with count 5. The second word stands in the place of type 2 but carries
    // tag 1, so its 7 is ignored.
    return std::vector<std::uint8_t>{0x18, 0, 0, 5, 0x08, 0, 0, 7, 0x08, 0, 0, 9, 0x00, 0, 0, 3};
  };
  TestDevice d(t);
  d.SetRegister(0, 0);  // connected
  d.ReadCounters();
  EXPECT_EQ(d.GetCounter(3, 1), 5u);
  EXPECT_EQ(d.GetCounter(2, 1), 0u);  // tag 1, not 2
  EXPECT_EQ(d.GetCounter(1, 1), 9u);
  EXPECT_EQ(d.GetCounter(0, 0), 3u);
  EXPECT_EQ(d.GetCounter(0, 2), 0u);
}

TEST(Board, EmulationNeedsAGeneratorBoardOfRevisionSeven) {
  ScriptedTransport t;
  TestDevice d(t);
  ASSERT_TRUE(d.SelectDevice(kMakerVendorId, 0x0301, "SIMULATION,1,16,69"));  // slot B 0x45: revision 5
  platform::RecordingMessageBoxes boxes;
  EXPECT_EQ(d.SetEmulationMode(1), 0);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{
                               "Device Emulation not possible with this version of the Generator Plug-In.\n\nVersion "
                               "Found: 0x5    Version Required: 0x7\n\nContact Varnel for upgrade information."});
  // 71 is 0x47, whose low digit 7 is the revision needed. The device has to be selected again for
  // the new board value to take effect.
  ASSERT_TRUE(d.SelectDevice(kMakerVendorId, 0x0301, "SIMULATION,1,16,71"));  // revision 7
  EXPECT_EQ(d.SetEmulationMode(1), 1);
  // The engine image follows the mode.
  EXPECT_EQ(d.CompatibilityTable()[1].engineVersion, 0x3259);
}

TEST(Board, SpeedsMemoryAndNames) {
  ScriptedTransport t;
  TestDevice d(t);
  d.SetChannelSpeed(0x0600);
  EXPECT_EQ(d.GetChannelSpeed(0), 1);
  EXPECT_EQ(d.GetChannelSpeed(1), -1);
  EXPECT_EQ(d.GetMemorySize(), 0x20000000u);
  // One less than a sixteenth of the memory size: 0x20000000 / 16 is 0x2000000.
  EXPECT_EQ(d.GetMaxRecAddress(), 0x1FFFFFFu);
  EXPECT_EQ(d.GetBoardName(0x48), "KV318RG");
  EXPECT_EQ(d.GetBoardName(0x40), "KV307RG");
  EXPECT_EQ(d.GetBoardName(0x10), "KV318RA");
  EXPECT_EQ(d.GetEngineName(3, false), "USBPolmeraDeviceEmulation");
  EXPECT_EQ(std::string(CUsbAnalyzerBoard::LinkStateName(8)), "CHIRP_K");
}

TEST(Board, CardBusPutsTheChannelIntoTheOptionValue) {
  ScriptedTransport t;
  class Card : public CUsbPcmciaAnalyzerDevice {
   public:
    explicit Card(ScriptedTransport& s) : CUsbPcmciaAnalyzerDevice(0) {
      SetTransport(&s);
      // Set by hand, as the test sends a request without running Connect first.
      devicePath_ = "/dev/card0";
    }
  } d(t);
  d.SetSelectedChannel(1);
  EXPECT_TRUE(d.SetRecOption(0x0012, 3));
  // The channel goes into the high byte, above the option number: 1 << 8 combined with 0x0012
  // gives 0x0112.
  EXPECT_EQ(t.Requests().back().value, 0x0112);
  EXPECT_EQ(d.GetBoardName(0x10), "PCMCIA");
  EXPECT_FALSE(d.HasGenerator());
}
