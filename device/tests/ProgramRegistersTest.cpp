// Programming the recording options into a unit: the order of the
// requests, the truncation and slow-clock registers, which events are sent,
// and a refused request ending the programming.
#include <gtest/gtest.h>

#include "device/CUsbRecOptions.h"
#include "device/DeviceIds.h"
#include "device/tests/DeviceTestSupport_p.h"

using namespace device_ids;

namespace {

// A two-channel unit on a scripted transport as the program's device.
struct ProgrammedUnit {
  // Declared before the device, which is built on it, so it is constructed first and destroyed
  // last.
  ScriptedTransport t;
  TestDevice d{t};
  // ProgramRegisters takes no device argument and works on the current one, so this unit has to be
  // registered before the options are programmed.
  ProgrammedUnit() { SetCurrentAnalyzerDevice(&d); }
  // Clears the registration before the members go, so the next test does not find a pointer to a
  // destroyed device.
  ~ProgrammedUnit() { SetCurrentAnalyzerDevice(nullptr); }

  // The recording requests in order, as "name index value".
  std::vector<std::string> Sent() const {
    // Requests without a name in the table are left out, so the expected lists stay free of
    // unrelated traffic. SET_MATCH serves two purposes and is told apart by its value: nonzero is
    // listed as a mask, zero as a match.
    std::vector<std::string> out;
    for (const ScriptedTransport::Call& c : t.Requests()) {
      const char* name = c.request == SET_REC_OPTION     ? "option"
                         : c.request == SET_POST_COUNTER ? "post"
                         : c.request == SET_REC_ADDRESS  ? "address"
                         : c.request == SET_MATCH        ? (c.value ? "mask" : "match")
                         : c.request == SET_ACTION       ? "action"
                         : c.request == SET_REGISTER     ? "register"
                         : c.request == 68               ? "speed"
                                                         : nullptr;
      if (name) out.push_back(std::string(name) + " " + std::to_string(c.index) + " " + std::to_string(c.value));
    }
    return out;
  }
  // Gives whole calls instead of text, for tests that look at the data bytes or count repeats of
  // one register.
  std::vector<ScriptedTransport::Call> Calls(int request, int index) const {
    std::vector<ScriptedTransport::Call> out;
    for (const ScriptedTransport::Call& c : t.Requests())
      if (c.request == request && c.index == index) out.push_back(c);
    return out;
  }
};

}  // namespace

TEST(ProgramRegisters, RequestOrderOfATwoChannelUnit) {
  ProgrammedUnit u;
  CUsbRecOptions o;
  o.SetMode(CCoreRecOptions::kEventTrigger);
  for (int s : {0, 1}) {
    o.SetCurrentSequence(s);
    CRecEvent* pid = o.FindEvent(4);
    pid->SetEnabled(true);
    // Different actions let the request list show which sequence a pair belongs to, since both use
    // event index 4.
    pid->SetAction(s == 0 ? 2 : 3);
    pid->Second()[1] = 0x69;
  }
  o.SetCurrentSequence(0);
  ASSERT_TRUE(o.ProgramRegisters());
  // The general options go first, then the events, then the speed and clock of each channel.
  // Register 26756 is 0x6884, the one the slow-clock test reads; 26886 is 0x6906.
  EXPECT_EQ(u.Sent(), (std::vector<std::string>{
                          "option 0 0", "post 0 0", "address 0 0",
                          "match 4 0", "action 4 2",          // sequence 0 on channel 0
                          "match 4 0", "action 4 3",          // sequence 1 on channel 1
                          "speed 0 0", "register 26756 0",    // channel 0: auto-detect, no slow clock
                          "speed 0 0", "register 26756 0",    // channel 1
                          "register 26886 0"}));              // no generator
  // Programming walks through both channels and both sequences and must put the caller's selection
  // back afterwards.
  EXPECT_EQ(u.d.GetSelectedChannel(), 0);
  EXPECT_EQ(o.GetCurrentSequence(), 0);
}

TEST(ProgramRegisters, TruncationWordsPerLength) {
  // The pairs fit (length + 2) / 4 + 2 in whole numbers: 5 gives 3 and 6 gives 4. Length 0 still
  // gives 2, and 300, which would give 77, is held at 63.
  const std::pair<int, int> cases[] = {{1, 2}, {2, 3}, {5, 3}, {6, 4}, {245, 63}, {0, 2}, {300, 63}};
  for (auto [length, words] : cases) {
    SCOPED_TRACE(length);
    ProgrammedUnit u;
    CUsbRecOptions o;
    o.Set(CCoreRecOptions::kTruncation, 1);
    o.Set(CCoreRecOptions::kTruncationLength, length);
    ASSERT_TRUE(o.ProgramRegisters());
    auto matches = u.Calls(SET_MATCH, 0x18);
    ASSERT_EQ(matches.size(), 2u);  // once per channel
    // The word count travels in the second byte; the first stays 0.
    EXPECT_EQ(matches[0].data, (std::vector<std::uint8_t>{0, static_cast<std::uint8_t>(words)}));
    EXPECT_EQ(u.Calls(SET_ACTION, 0x18).size(), 2u);
  }
}

TEST(ProgramRegisters, SlowClockRegister) {
  // The register is nonzero when the slow clock is on and automatic speed is off. At speed 1 it
  // holds the divisor less one, so 100 gives 99, but a divisor of 0x10000 is held at 0xFFFD. At
  // speed 0 the two cases have bit 15 set.
  struct Case {
    bool slowClock;
    bool autoSpeed;
    int speed;
    int divisor;
    int expected;
  } cases[] = {
      {true, false, 0, 160, 0x8001}, {true, false, 0, 2, 0x8000}, {true, false, 1, 100, 99},
      {false, false, 0, 160, 0},     {true, true, 0, 160, 0},     {true, false, 1, 0x10000, 0xFFFD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.divisor);
    ProgrammedUnit u;
    CUsbRecOptions o;
    o.SetSlowClock(c.slowClock);
    o.SetSlowClockDivisor(c.divisor);
    // Just channel 0 is configured, so the value check below uses the first register call; the
    // second is merely counted.
    o.SetAutoSpeed(0, c.autoSpeed);
    o.SetSpeed(0, c.speed);
    ASSERT_TRUE(o.ProgramRegisters());
    auto registers = u.Calls(SET_REGISTER, 0x6884);
    ASSERT_EQ(registers.size(), 2u);
    EXPECT_EQ(registers[0].value, c.expected);
  }
}

TEST(ProgramRegisters, WhichEventsAreSent) {
  struct Case {
    const char* what;
    int mode;
    int action;
    bool externalOutput;
    std::vector<std::string> sent;
  } cases[] = {
      {"manual trigger, plain trigger", CCoreRecOptions::kManualTrigger, 2, false, {}},
      {"manual trigger, external output", CCoreRecOptions::kManualTrigger, 2, true,
       {"mask 8 65535", "action 8 128", "action 3 0"}},
      {"no action still sends its bytes", CCoreRecOptions::kSnapshot, -1, false, {"mask 8 65535", "action 8 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgrammedUnit u;
    CUsbRecOptions o;
    o.SetMode(c.mode);
    CRecEvent* token = o.FindEvent(8);
    token->SetEnabled(true);
    token->SetAction(c.action);
    token->SetExternalOutput(c.externalOutput);
    // With the match bytes gone no match request is made, which is why the expected lists go from
    // mask straight to action.
    token->Second().clear();
    ASSERT_TRUE(o.ProgramRegisters());
    std::vector<std::string> sent;
    for (const std::string& s : u.Sent())
      if (s.rfind("mask", 0) == 0 || s.rfind("match", 0) == 0 || s.rfind("action", 0) == 0) sent.push_back(s);
    // Sequence 0 is channel 0; sequence 1 has nothing enabled but the
    // output-line event made ready for the external output.
    if (c.externalOutput) {
      // Compares the mask and the action of event 8 alone. The requests for event 3 are not pinned
      // here; the next check looks at its enabled state instead.
      EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 2),
                std::vector<std::string>(c.sent.begin(), c.sent.begin() + 2));
      EXPECT_EQ(o.FindEvent(3)->IsEnabled(), true);  // the output line takes part
    } else {
      EXPECT_EQ(sent, c.sent);
    }
  }
}

TEST(ProgramRegisters, ARefusedRequestFailsTheProgramming) {
  ProgrammedUnit u;
  // The post counter is the second request in the order shown above, so the refusal comes before
  // any channel register is written.
  u.t.refuse[SET_POST_COUNTER] = 10;
  CUsbRecOptions o;
  EXPECT_FALSE(o.ProgramRegisters());
  EXPECT_EQ(u.Calls(SET_REGISTER, 0x6884).size(), 0u);
  EXPECT_NE(u.d.GetLastStatus(), 0);
}
