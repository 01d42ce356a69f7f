// Discovery result codes, their texts, the wait for the unit and the update
// prompt.
#include <gtest/gtest.h>

#include "device/CFlashUpdate.h"
#include "device/DeviceIds.h"
#include "device/tests/DeviceTestSupport_p.h"
#include "platform/core/MessageBox.h"

using namespace device_ids;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A generic unit (not yet configured) answering at the family's generic path.
void ScriptGenericUnit(ScriptedTransport& t, std::uint16_t slotA, std::vector<std::uint8_t> block) {
  // Just the generic path opens. Attempts at other paths fail, which leads discovery to treat the
  // unit as not yet configured.
  t.opens = [](const std::string& path) { return Contains(path, "Generic_QMX_4100H"); };
  // Both values are captured by copy, because the lambda is stored in the transport and runs long
  // after this function has returned.
  t.reply = [slotA, block](int request, int, int value) -> std::optional<std::vector<std::uint8_t>> {
    // Value 0 asks for the plug-ins, and slot A's board goes into the fifth byte. Other values get
    // the caller's block, whose fifth byte makes the difference between codes 104 and 103 in the
    // table below.
    if (request == 27 && value == 0) return std::vector<std::uint8_t>{0, 0, 0, 0, static_cast<std::uint8_t>(slotA), 0};
    if (request == 27) return block;
    return std::nullopt;
  };
}

}  // namespace

TEST(Discovery, ResultCodesOfTheUnitsAnswers) {
  struct Case {
    const char* what;
    // Runs on a new transport before the device is built, so each case describes the unit's
    // answers in full.
    std::function<void(ScriptedTransport&)> script;
    int code;
    // The complete text, except for code 150, where a part is enough because the version lines
    // vary with the case.
    std::string text;
  } cases[] = {
      {"no unit", [](ScriptedTransport& t) { t.present = false; }, 0, "No device found"},
      {"configured unit of the required versions", [](ScriptedTransport& t) { ScriptConfiguredUnit(t); }, 0,
       "No device found"},
      {"old firmware", [](ScriptedTransport& t) { ScriptConfiguredUnit(t, 0x0100); }, 150,
       "The Firmware and/or Kestralon on the analyzer is\nincompatible with this software release.\n"
       "  Firmware:\tRequired =  1.09 \tActual =  1.00 \n  Kestralon:\tRequired =  2.57 \tActual =  2.57 "},
      {"other engine kind", [](ScriptedTransport& t) { ScriptConfiguredUnit(t, 0x0109, 0x1257); }, 150,
       "  Kestralon:\tRequired =  2.57 \tActual =  2.57g"},
      {"serial number unreadable",
       [](ScriptedTransport& t) {
         // The unit otherwise answers like the good one above, so code 151 comes from the refused
         // serial number alone.
         ScriptConfiguredUnit(t);
         t.refuse[READ_SERIAL_NUMBER] = 10;
       },
       151, "Analyzer is powering up"},
      {"status refused, engine not programmed",
       [](ScriptedTransport& t) {
         // The engine version has 0xFF in its high byte, and the status request is refused as
         // well. Together they give 103, where a mere version mismatch gives 150.
         ScriptConfiguredUnit(t, 0x0109, 0xFF57);
         t.refuse[GET_REC_STATUS] = 10;
       },
       103, "The Firmware and Kestralon are not programmed properly\nand need to be updated."},
      {"generic unit without plug-ins", [](ScriptedTransport& t) { ScriptGenericUnit(t, 0, {1, 3, 0, 0, 0, 0}); },
       100,
       "The Quimexa System doesn't have any Plug-In boards inserted. Please insert plugin(s) for USBVantix before "
       "continuing with the selected operation."},
      {"generic unit with foreign plug-ins", [](ScriptedTransport& t) { ScriptGenericUnit(t, 0x20, {1, 3, 0, 0, 0, 0}); },
       101,
       "The Quimexa System has Plug-In boards inserted that are not the ones needed for the operation of USBVantix. "
       "Please insert plugin(s) for USBVantix before continuing with the selected operation."},
      {"generic unit, programmed for the product", [](ScriptedTransport& t) { ScriptGenericUnit(t, 0x10, {1, 3, 0, 0, 0, 0}); },
       104, "The Firmware and Kestralon don't match the\nQuimexa System configuration\nand need to be updated."},
      {"generic unit, engine not programmed", [](ScriptedTransport& t) { ScriptGenericUnit(t, 0x10, {1, 3, 0, 0, 1, 0}); },
       103, "The Firmware and Kestralon are not programmed properly\nand need to be updated."},
      {"unit configured as another product",
       [](ScriptedTransport& t) { t.opens = [](const std::string& p) { return Contains(p, "Product_305"); }; }, 102,
       "The Quimexa System has Plug-In boards inserted and is configured to work as a product different then the "
       "USBVantix.\nIf you intend to use USBVantix please insert plugin(s) for USBVantix before continuing with the "
       "selected operation."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTransport t;
    c.script(t);
    TestDevice d(t);
    // Code 0 is ambiguous: an absent unit and a fully matching one both report it, with the same
    // text. The presence flag is needed to tell which of them Connect should accept.
    EXPECT_EQ(d.Connect(), c.code == 0 && t.present);
    EXPECT_EQ(d.GetDiscoveryCode(), c.code);
    const std::string text = d.GetConfigurationText();
    EXPECT_TRUE(c.code == 150 ? Contains(text, c.text) : text == c.text) << text;
  }
}

TEST(Discovery, TextsOfTheOtherCodes) {
  ScriptedTransport t;
  TestDevice d(t);
  struct Case {
    int code;
    // For 103 and 104 the flags choose the wording: one flag names that part in the singular,
    // while both together give the plural text seen in the table above. Code 150 with neither flag
    // leaves just the heading.
    bool firmware, engine;
    std::string text;
  } cases[] = {
      {103, true, false, "The Firmware is not programmed properly\nand needs to be updated."},
      {103, false, true, "The Kestralon is not programmed properly\nand needs to be updated."},
      {104, true, false, "The Firmware doesn't match the\nQuimexa System configuration\nand needs to be updated."},
      {105, false, false, "I/O board is missing"},
      {150, false, false, "The following entities on the analyzer are\nincompatible with this software release.\n"},
      {42, false, false, "Device initialization error (2A)"},
  };
  for (const Case& c : cases) {
    // Sets the outcome directly, so the texts are tested without a script that would lead
    // discovery to each code. A code without a text of its own is shown in hexadecimal: 42 appears
    // as 2A.
    d.SetResult(c.code, c.firmware, c.engine);
    EXPECT_EQ(d.GetConfigurationText(), c.text);
  }
  EXPECT_EQ(DiscoveryCodeName(151), "DEVICE_STALL_POSSIBLE_POWERUP");
  // Having a text does not imply having a name: 105 reads "I/O board is missing" above, yet its
  // name is the placeholder.
  EXPECT_EQ(DiscoveryCodeName(105), "??");
}

TEST(Discovery, VersionCheckOffAcceptsAnyVersions) {
  ScriptedTransport t;
  // Neither version is the required one, 1.09 and 2.57. With the check on, the old firmware alone
  // would end in code 150.
  ScriptConfiguredUnit(t, 0x0100, 0x0111);
  TestDevice d(t);
  // Has to come before Connect, which is where the versions are compared.
  d.SetVersionCheck(false);
  EXPECT_TRUE(d.Connect());
  EXPECT_EQ(d.GetDiscoveryCode(), 0);
}

TEST(WaitForUnit, GivesUpAtTheTwentySecondPollWhenTheUnitIsAbsent) {
  ScriptedTransport t;
  t.present = false;
  TestDevice d(t);
  EXPECT_FALSE(d.WaitForUnit("Analyzer is powering up...", 1000));
  // The test environment replaces the sleep function with one that does nothing, so the length of
  // the wait is measured in transport calls instead of seconds. A change to the polling loop shows
  // up in this count.
  EXPECT_EQ(t.calls.size(), 22u);

  ScriptedTransport present;
  TestDevice e(present);
  EXPECT_TRUE(e.WaitForUnit("Analyzer is powering up...", 1000));
  // A unit that answers ends the wait at the first status request.
  EXPECT_EQ(present.CountRequests(GET_REC_STATUS), 1);
}

TEST(UpdatePrompt, ConfigurationErrorsWarnAndOfferNothing) {
  ScriptedTransport t;
  TestDevice d(t);
  platform::RecordingMessageBoxes boxes;
  d.SetResult(101, false, false);
  EXPECT_FALSE(d.CheckAndOfferUpdate());
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], "Analyzer Configuration Error.\n\n" + d.GetConfigurationText());
  // With code 0 the check returns true and stays silent, so the count below is still the one box
  // from the configuration error.
  d.SetResult(0, false, false);
  EXPECT_TRUE(d.CheckAndOfferUpdate());
  EXPECT_EQ(boxes.Texts().size(), 1u);
}

TEST(UpdatePrompt, OldFirmwareOffersTheAutomaticUpdateAndRestartsTheUnit) {
  ScriptedTransport t;
  ScriptConfiguredUnit(t, 0x0100);
  TestDevice d(t);
  // Connect has to run and fail first, as it fills in the code and the flags on which the offer is
  // based.
  ASSERT_FALSE(d.Connect());
  std::vector<AutomaticUpdateRequest> runs;
  // The replacement just notes each request, so no update is run. The former runner is kept and
  // put back at the end, because the setting is shared beyond this device.
  AutomaticUpdateRunner previous =
      SetAutomaticUpdateRunner([&](CAnalyzerDevice&, const AutomaticUpdateRequest& r) { runs.push_back(r); });
  platform::RecordingMessageBoxes boxes;
  // Answers are queued ahead of the call that shows the box. No comes first and must leave the
  // runner untouched, then Yes starts it.
  boxes.QueueAnswer(platform::IDNO);
  EXPECT_FALSE(d.CheckAndOfferUpdate());
  EXPECT_TRUE(runs.empty());
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text,
            "Analyzer Needs Updating.\n\n" + d.GetConfigurationText() + "\n\nWould you like to perform the update now?");
  EXPECT_EQ(boxes.Shown()[0].buttons(), platform::MB_YESNO);

  boxes.QueueAnswer(platform::IDYES);
  EXPECT_TRUE(d.CheckAndOfferUpdate());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].caption, "Automatic Firmware/Kestralon Update");
  // The script makes just the firmware old, 1.00 against 1.09, while the engine matches at 2.57.
  // The update is therefore limited to the part that needs it.
  EXPECT_TRUE(runs[0].firmware);
  EXPECT_FALSE(runs[0].engine);
  EXPECT_TRUE(runs[0].firmwarePath.ends_with("/Qmxs_H_Usb2_fw.hex"));
  int restarts = 0;
  // Counts soft resets with value 2 over the whole test, the declined offer included, so exactly
  // one restart may have been sent.
  for (const auto& r : t.Requests()) restarts += r.request == SOFT_RESET && r.value == 2 ? 1 : 0;
  EXPECT_EQ(restarts, 1);
  SetAutomaticUpdateRunner(previous);
}
