// The recording-options sheet and its General and Misc pages: loading,
// saving the default files, the reopen after a load, the trigger slider,
// the options name limit and the range corrections of the Misc page.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QSlider>

#include <gtest/gtest.h>

#include "device/CUsbRecOptions.h"
#include "device/dialogs/CCoreRecOptsGeneralPage.h"
#include "device/dialogs/CCoreRecOptsSheet.h"
#include "device/dialogs/CUsbRecOptionsExtras.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "trace/WindowMessageIds.h"

namespace {

namespace fs = std::filesystem;
using E = CUsbRecOptionsExtras;

// Reads the file raw so that the save test can compare content byte for byte. A path that can't be
// opened gives an empty vector and no failure, so callers first make sure that the file was
// written.
std::vector<char> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Uses EXPECT, since ASSERT can't be used in a function that returns a value. After a failed load
// the test goes on with whatever name the object holds, and the path in the message tells which
// file it was.
std::string NameIn(const std::string& path) {
  CUsbRecOptions o;
  EXPECT_TRUE(o.LoadFile(path)) << path;
  return o.GetOptionsName();
}

// Answers file dialogs with one path while installed.
class FileAnswer {
 public:
  // The lambda keeps its own copy of the path, as it outlives the constructor's argument. An empty
  // path returns an empty list, which is how a test plays a user who cancels the file dialog.
  explicit FileAnswer(std::string path)
      : previous_(platform::SetFileDialogHandler([path](platform::FileDialogRequest&) {
          return path.empty() ? std::vector<std::string>{} : std::vector<std::string>{path};
        })) {}
  // Puts back the handler found at construction. Nested or successive answers therefore have to
  // end in reverse order, which block scope gives them.
  ~FileAnswer() { platform::SetFileDialogHandler(previous_); }

 private:
  platform::FileDialogHandler previous_;
};

// Runs every modal dialog through the handler while installed.
class ModalAnswer {
 public:
  // The handler stands in for the modal loop: it drives the dialog itself, and a test has it
  // return the button code with which the dialog is to end.
  explicit ModalAnswer(platform::Dialog::ModalHandler h) : previous_(platform::Dialog::SetModalHandler(std::move(h))) {}
  ~ModalAnswer() { platform::Dialog::SetModalHandler(previous_); }

 private:
  platform::Dialog::ModalHandler previous_;
};

// A page that counts the idle update passes it is sent.
class IdleCountingPage : public CCoreRecOptsGeneralPage {
 public:
  using CCoreRecOptsGeneralPage::CCoreRecOptsGeneralPage;
  int passes = 0;
  // Has to be called before the sheet runs, as without the registered handler the counter stays at
  // 0 and the wait in the test runs to its limit.
  void Count() {
    OnMessage(kMsgIdleUpdateCmdUI, [this](platform::WPARAM, platform::LPARAM) {
      ++passes;
      return platform::LRESULT{0};
    });
  }
};

TEST(RecOptionsSheet, TheShownSheetKicksItsPagesIdleUpdate) {
  RecOptionsWorkingCopy working{std::make_unique<CUsbRecOptions>()};
  // Declared before the sheet, which gets just its address, so that the page is destroyed after
  // the sheet.
  IdleCountingPage page(working, 15);
  page.Count();
  CCoreRecOptsSheet sheet("Recording Options", working, nullptr, 0);
  sheet.AddPage(&page);
  ModalAnswer modal([&](platform::Dialog& d) {
    d.show();
    // Waits for the first pass and no longer, at most 400 rounds of 25 ms, which is about 10
    // seconds. The event loop has to be pumped by hand here because the handler replaces the modal
    // loop.
    for (int i = 0; i < 400 && page.passes == 0; ++i) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    d.ClickButton(platform::IDCANCEL);
    return platform::IDCANCEL;
  });
  sheet.DoModal();
  EXPECT_GT(page.passes, 0);
}

TEST(RecOptionsSheet, LoadOfRecordingRulesFallsBackToDefaultsAndReopensOnTheSamePage) {
  platform::RecordingMessageBoxes boxes;
  CUsbRecOptions current;
  // A name other than the default one, so that the last check can tell factory defaults from edits
  // that were merely kept.
  current.SetText(CCoreRecOptions::kName, 100, "Edited");
  const std::string rr = (fs::path(CCoreRecOptsSheet::DefaultFolder()) / "rules.rr").string();
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // sheet tries to load it.
  std::ofstream(rr) << "rules";
  FileAnswer answer(rr);
  std::vector<int> shownPages;
  int openings = 0;
  ModalAnswer modal([&](platform::Dialog& d) {
    auto& sheet = dynamic_cast<CCoreRecOptsSheet&>(d);
    ++openings;
    // The first opening moves to page 1 and loads, then ends with Cancel. The load makes
    // ShowRecordingOptionsSheet open a second sheet, whose active page is noted before OK is
    // pressed.
    if (openings == 1) {
      sheet.SetActivePage(1);
      sheet.OnLoad();
      return platform::IDCANCEL;
    }
    shownPages.push_back(sheet.GetActiveIndex());
    sheet.ClickButton(platform::IDOK);
    return platform::IDOK;
  });
  // The result is that of the second opening: the first one returned IDCANCEL, yet the caller sees
  // IDOK.
  EXPECT_EQ(ShowRecordingOptionsSheet(current, current, {}, nullptr, 15), platform::IDOK);
  EXPECT_EQ(openings, 2);
  EXPECT_EQ(shownPages, std::vector<int>{1});
  // Asserted rather than expected, because the next line indexes the first text.
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], "Failed to load recording options.  Factory defaults will be used.");
  EXPECT_EQ(current.GetOptionsName(), CUsbRecOptions().GetOptionsName());
}

// Load... of a ".rec" file cut short: the message names the file and says
// it is short, after the program's words; the factory defaults apply.
TEST(RecOptionsSheet, LoadOfARecFileCutShortSaysSo) {
  const std::string rec = (fs::path(CCoreRecOptsSheet::DefaultFolder()) / "cut.rec").string();
  CUsbRecOptions stored;
  stored.SetText(CCoreRecOptions::kName, 100, "From File");
  // The options are serialized to memory first, so that exactly half of a valid image can be
  // written. The start of the file is then genuine and the load fails for its length.
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(stored.SaveToMemory(bytes));
  std::ofstream(rec, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size() / 2));
  platform::RecordingMessageBoxes boxes;
  CUsbRecOptions current;
  current.SetText(CCoreRecOptions::kName, 100, "Edited");
  FileAnswer answer(rec);
  int openings = 0;
  ModalAnswer modal([&](platform::Dialog& d) {
    auto& sheet = dynamic_cast<CCoreRecOptsSheet&>(d);
    if (++openings == 1) {
      // Goes through the button instead of calling OnLoad directly, so the link from the button to
      // the handler is tested too.
      sheet.ClickButton(CCoreRecOptsSheet::kLoad);
      return platform::IDCANCEL;
    }
    sheet.ClickButton(platform::IDOK);
    return platform::IDOK;
  });
  EXPECT_EQ(ShowRecordingOptionsSheet(current, current, {}, nullptr, 15), platform::IDOK);
  // Comparing the whole list also proves that just one box came up. The reason follows the general
  // sentence after a blank line and starts with the full path.
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Failed to load recording options.  Factory defaults will be used.\n\n" +
                                                    rec + ": the file is shorter than the recording options it holds."});
  EXPECT_EQ(current.GetOptionsName(), CUsbRecOptions().GetOptionsName());
}

TEST(RecOptionsSheet, LoadReadsARecFileAndCancelInTheFileDialogChangesNothing) {
  const std::string rec = (fs::path(CCoreRecOptsSheet::DefaultFolder()) / "loaded.rec").string();
  CUsbRecOptions stored;
  stored.SetText(CCoreRecOptions::kName, 100, "From File");
  ASSERT_TRUE(stored.SaveFile(rec));
  CUsbRecOptions current;
  {
    // The cancelled load has a block of its own, so that both handlers are removed before the
    // second half installs its own pair.
    FileAnswer cancel("");
    ModalAnswer modal([](platform::Dialog& d) {
      dynamic_cast<CCoreRecOptsSheet&>(d).OnLoad();
      return platform::IDCANCEL;
    });
    EXPECT_EQ(ShowRecordingOptionsSheet(current, current, {}, nullptr, 15), platform::IDCANCEL);
    // Nothing was loaded, so the name is still the one a new options object carries.
    EXPECT_EQ(current.GetOptionsName(), "Default");
  }
  FileAnswer answer(rec);
  int openings = 0;
  ModalAnswer modal([&](platform::Dialog& d) {
    // The same two-step pattern as for a failed load: the sheet that loaded is dropped, and the
    // loaded options reach the caller through OK on the reopened sheet.
    if (++openings == 1) {
      dynamic_cast<CCoreRecOptsSheet&>(d).OnLoad();
      return platform::IDCANCEL;
    }
    d.ClickButton(platform::IDOK);
    return platform::IDOK;
  });
  ShowRecordingOptionsSheet(current, current, {}, nullptr, 15);
  EXPECT_EQ(current.GetOptionsName(), "From File");
}

TEST(RecOptionsSheet, SaveAsDefaultUpdatesOnlyNumberedDefaultFiles) {
  const fs::path folder = CCoreRecOptsSheet::DefaultFolder();
  CUsbRecOptions old;
  old.SetText(CCoreRecOptions::kName, 100, "Old");
  const std::vector<std::string> updated = {"default3.rec", "default12.rec"};
  // Near misses of the pattern: number zero, a prefix before the word, and a suffix after the
  // extension. They lie in the same folder as the files to be updated, so a looser match would
  // overwrite them.
  const std::vector<std::string> kept = {"default0.rec", "mydefault3.rec", "default3.rec.bak"};
  for (const auto& name : updated) ASSERT_TRUE(old.SaveFile((folder / name).string()));
  std::vector<std::vector<char>> before;
  for (const auto& name : kept) {
    ASSERT_TRUE(old.SaveFile((folder / name).string()));
    // The content is taken before the sheet runs and compared as bytes, which would also reveal a
    // rewrite that left the name alone.
    before.push_back(Bytes((folder / name).string()));
  }
  CUsbRecOptions current;
  current.SetText(CCoreRecOptions::kName, 100, "Mine");
  ModalAnswer modal([](platform::Dialog& d) {
    dynamic_cast<CCoreRecOptsSheet&>(d).OnSaveAsDefault();
    // Ends with Cancel to show that saving as default writes the files at once and doesn't wait
    // for OK.
    return platform::IDCANCEL;
  });
  ShowRecordingOptionsSheet(current, current, {}, nullptr, 15);
  // The plain default file is written as well, although the test has not created it and
  // IsNumberedDefaultName refuses its name.
  EXPECT_EQ(NameIn((folder / "default.rec").string()), "Mine");
  for (const auto& name : updated) EXPECT_EQ(NameIn((folder / name).string()), "Mine") << name;
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(Bytes((folder / kept[i]).string()), before[i]) << kept[i];
  // The number is judged by value, not by its first digit: "default03.rec" counts as 3 and is
  // accepted, while "default0.rec" below is refused.
  for (const auto& name : {"default3.rec", "default12.rec", "default03.rec"})
    EXPECT_TRUE(CCoreRecOptsSheet::IsNumberedDefaultName(name)) << name;
  for (const auto& name : {"default.rec", "default0.rec", "mydefault3.rec", "default3.rec.bak", "default3x.rec"})
    EXPECT_FALSE(CCoreRecOptsSheet::IsNumberedDefaultName(name)) << name;
}

TEST(RecOptionsSheet, OkCopiesTheEditsAndATraceTitleExtendsTheCaption) {
  CUsbRecOptions current;
  std::string caption;
  ModalAnswer modal([&](platform::Dialog& d) {
    // The caption has to be copied here, since the dialog belongs to ShowRecordingOptionsSheet and
    // is out of the test's reach after the call.
    caption = d.windowTitle().toStdString();
    auto& sheet = dynamic_cast<CCoreRecOptsSheet&>(d);
    // This changes the control alone. The new name reaches the caller's options when OK is
    // clicked.
    sheet.GetPage(0)->SetDlgItemText(CCoreRecOptsGeneralPage::kName, "Renamed");
    d.ClickButton(platform::IDOK);
    return platform::IDOK;
  });
  ShowRecordingOptionsSheet(current, current, "bus.usb", nullptr, 15);
  // Two named channels: the caption names the trigger/filter channel.
  EXPECT_EQ(caption, "Recording Options of bus.usb - Channel : " + current.GetChannelLabel(0));
  EXPECT_EQ(current.GetOptionsName(), "Renamed");
}

// ---- General page -------------------------------------------------------------------

struct GeneralPage {
  // Has to stay ahead of the page, because members are initialized in this order and the page's
  // constructor takes the working copy.
  RecOptionsWorkingCopy working{std::make_unique<CUsbRecOptions>()};
  CCoreRecOptsGeneralPage page{working, 15};
  // OnSetActive is left to the tests, so that they can first store options and then have the page
  // load them into its controls.
  GeneralPage() {
    page.OnInitDialog();
  }
};

TEST(RecOptionsGeneralPage, TriggerSliderAndNameLimit) {
  platform::RecordingMessageBoxes boxes;
  GeneralPage g;
  g.working.get()->SetMode(CCoreRecOptions::kEventTrigger);
  g.working.get()->Set(CCoreRecOptions::kPostTrigger, 50);
  g.page.OnSetActive();
  // Slider positions start at 0 and percentages at 1, so 50 % sits at position 49.
  EXPECT_EQ(g.page.Item<QSlider>(CCoreRecOptsGeneralPage::kTriggerSlider)->value(), 49);
  // Buffer steps 1..80: slider positions 0..79, the step stored at once.
  auto* buffer = g.page.Item<QSlider>(CCoreRecOptsGeneralPage::kBufferSlider);
  EXPECT_EQ(buffer->maximum(), 79);
  buffer->setValue(79);
  EXPECT_EQ(g.working.get()->GetBufferStep(), 80);
  EXPECT_EQ(g.page.GetDlgItemText(CCoreRecOptsGeneralPage::kTriggerText), "50 % post-triggering");
  // Snapshot keeps the stored percentage and says the slider is unused.
  g.page.ClickButton(CCoreRecOptsGeneralPage::kSnapshot);
  EXPECT_EQ(g.page.GetDlgItemText(CCoreRecOptsGeneralPage::kTriggerText), "Not used with snapshot");
  g.page.ClickButton(CCoreRecOptsGeneralPage::kEventTrigger);
  EXPECT_EQ(g.page.GetDlgItemText(CCoreRecOptsGeneralPage::kTriggerText), "50 % post-triggering");

  // 99 characters is the longest name accepted. One more makes OnKillActive return false, which
  // keeps the page active, and the name stored before remains.
  g.page.SetDlgItemText(CCoreRecOptsGeneralPage::kName, std::string(99, 'n'));
  EXPECT_TRUE(g.page.OnKillActive());
  EXPECT_EQ(g.working.get()->GetOptionsName(), std::string(99, 'n'));
  g.page.SetDlgItemText(CCoreRecOptsGeneralPage::kName, std::string(100, 'm'));
  EXPECT_FALSE(g.page.OnKillActive());
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Options Name is too long"});
  EXPECT_EQ(g.working.get()->GetOptionsName(), std::string(99, 'n'));
}

TEST(RecOptionsGeneralPage, TruncationLengthIsCheckedAndAnEmptyEditKeepsTheStoredLength) {
  using P = CRecOptionsGeneralPanel;
  struct Case {
    const char* text;
    int stored;
    // Null means that no box may come up. Note the difference between the bad inputs: 300 is
    // stored in spite of the warning, while an empty edit leaves the old length. Neither keeps the
    // user on the page.
    const char* message;
  } cases[] = {{"120", 120, nullptr},
               {"300", 300, "Please enter an integer between 1 and 245."},
               {"", 37, "Please enter an integer."}};
  for (const Case& c : cases) {
    // A new recorder for each case, so that the list compared below holds this case's messages
    // alone.
    platform::RecordingMessageBoxes boxes;
    GeneralPage g;
    // 37 differs from the numbers typed below, so finding it afterwards proves that the stored
    // length was not touched.
    g.working.get()->Set(CCoreRecOptions::kTruncationLength, 37);
    g.page.OnSetActive();
    g.page.Panel()->SetDlgItemText(P::kLength, c.text);
    EXPECT_TRUE(g.page.OnKillActive()) << c.text;
    EXPECT_EQ(g.working.get()->GetTruncationLength(), c.stored) << c.text;
    EXPECT_EQ(boxes.Texts(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{}) << c.text;
  }
}

TEST(RecOptionsGeneralPage, CardBusPanelShowsTruncationAndBeepOnly) {
  RecOptionsWorkingCopy working{std::make_unique<CUsbRecOptions>()};
  // The second argument is what sets this page apart from the GeneralPage fixture, which passes
  // 15.
  CCoreRecOptsGeneralPage page(working, 3);
  page.OnInitDialog();
  page.OnSetActive();
  CRecOptionsGeneralPanel* panel = page.Panel();
  using P = CRecOptionsGeneralPanel;
  // The page is never shown, so isVisible would be false for every control. isHidden tells which
  // ones were hidden on purpose.
  for (std::uint32_t id : {P::kTruncate, P::kLength, P::kBeep}) EXPECT_FALSE(panel->GetDlgItem(id)->isHidden()) << id;
  for (std::uint32_t id : {P::kAutoMerge, P::kSaveExternal}) EXPECT_TRUE(panel->GetDlgItem(id)->isHidden()) << id;
  // Two named channels: the trigger/filter channel list shows.
  EXPECT_FALSE(panel->GetDlgItem(P::kChannel)->isHidden());
}

// ---- Misc page ----------------------------------------------------------------------

struct MiscPage {
  RecOptionsWorkingCopy working{std::make_unique<CUsbRecOptions>()};
  CUsbRecOptionsExtras page{working};
  // Unlike the General page fixture, this one also activates the page, so tests start from loaded
  // controls and go on by clicking and typing.
  MiscPage() {
    page.OnInitDialog();
    page.OnSetActive();
  }
  // The page's edits are read here after OnKillActive, which writes the corrected values to the
  // working copy.
  CUsbRecOptions& o() { return *working.get(); }
};

TEST(RecOptionsMiscPage, DivisorOnHighSpeedIsCorrectedByRule) {
  platform::RecordingMessageBoxes boxes;
  {
    MiscPage m;
    m.page.ClickButton(E::kSpeed0 + 3);  // High
    m.page.ClickButton(E::kSpeed1 + 2);  // Full
    m.page.CheckDlgButton(E::kSlowClock, 1);
    m.page.SetDlgItemText(E::kDivisor, "170");
    // Leaving the page corrects the value and goes ahead. With one channel High and the other
    // Full, 170 becomes 80 itself and not the nearest multiple.
    EXPECT_TRUE(m.page.OnKillActive());
    EXPECT_EQ(m.o().GetSlowClockDivisor(), 80);
    ASSERT_FALSE(boxes.Texts().empty());
    EXPECT_EQ(boxes.Texts().back(),
              "Divide By value must be multiple of 80 for\nsituation where one or more channels\nmay be high "
              "speed.\nChanging value to 80.");
  }
  // Drops the first block's message, so that the text checked below comes from the second block.
  boxes.Clear();
  {
    MiscPage m;
    m.page.ClickButton(E::kSpeed1 + 2);
    m.page.ClickButton(E::kSpeed0 + 3);
    m.page.CheckDlgButton(E::kSlowClock, 1);
    m.page.SetDlgItemText(E::kDivisor, "170");
    // High is already chosen, but the divisor was typed afterwards. Clicking again applies the
    // click's own rule, which rounds down to a multiple: 170 / 80 is 2, and 2 * 80 is 160.
    m.page.ClickButton(E::kSpeed0 + 3);
    EXPECT_EQ(m.page.GetDlgItemText(E::kDivisor), "160");
    EXPECT_EQ(boxes.Texts().back(),
              "Divide By value must be\nevenly divisible by 80\nfor high speed traces.\nChanging value to 160.");
    m.page.SetDlgItemText(E::kDivisor, "80");
    // The rate follows the typed divisor at once, without leaving the page: 480 MHz / 80 is 6 MHz.
    EXPECT_EQ(m.page.GetDlgItemText(E::kRate), "(=6.000 MHz HS)");
  }
}

TEST(RecOptionsMiscPage, GeneratorValuesAreCorrectedIntoRange) {
  platform::RecordingMessageBoxes boxes;
  MiscPage m;
  // Both channels are set to Full, which keeps the multiple-of-80 rule out of the way. The divisor
  // of 1 is then corrected by the plain range check, to 2.
  m.page.ClickButton(E::kSpeed0 + 2);
  m.page.ClickButton(E::kSpeed1 + 2);
  m.page.CheckDlgButton(E::kSlowClock, 1);
  m.page.SetDlgItemText(E::kDivisor, "1");
  m.page.SetDlgItemText(E::kChirp, "0");
  m.page.SetDlgItemText(E::kDelay, "70000");
  m.page.SetDlgItemText(E::kResume, "0");
  // The field is read as hexadecimal: 0x90 is 144 and exceeds 0x7F. Read as decimal, 90 would be
  // in range and draw no message.
  m.page.SetDlgItemText(E::kAddress, "90");
  m.page.SetDlgItemText(E::kMask, "7F");
  EXPECT_TRUE(m.page.OnKillActive());
  EXPECT_EQ(m.o().GetChirpResetLength(), 50);
  EXPECT_EQ(m.o().GetResumeDelay(), 65535);
  EXPECT_EQ(m.o().GetResumeTime(), 1);
  EXPECT_EQ(m.o().GetDeviceAddress(), 0x7F);
  EXPECT_EQ(m.o().GetSlowClockDivisor(), 2);
  // The order counts, as the lists are compared whole: one box for each corrected field. The mask
  // 7F is in range and adds none.
  const std::vector<std::string> expected = {
      "Chirp Reset too small.  Changing to 50 msec.",
      "Delay Time Before Resume too large.  Changing to 65535 msec.",
      "Resume Time too small.  Changing to 1 msec.",
      "Address too large.  Changing to 7F.",
      "Divide By value is out of range.\nChanging value to 2.",
  };
  EXPECT_EQ(boxes.Texts(), expected);
  // The first argument picks the base rate and suffix: 480 MHz for 3, 1.5 MHz for 1 and 12 MHz for
  // 2. So 1.5 MHz / 2000 gives 750 Hz, and 12 MHz / 100 gives 120 KHz.
  EXPECT_EQ(E::RateText(3, 80), "(=6.000 MHz HS)");
  EXPECT_EQ(E::RateText(1, 2000), "(=750.000 Hz LS)");
  EXPECT_EQ(E::RateText(2, 100), "(=120.000 KHz FS)");
}

// Host emulation takes the chirp reset length; device emulation takes the
// device's address instead.
TEST(RecOptionsMiscPage, TheChirpResetLengthIsEditableInHostEmulation) {
  MiscPage m;
  ASSERT_EQ(m.page.IsDlgButtonChecked(E::kEmulation), 0);
  // A precondition of the click below: with full memory checked, the page refuses emulation and
  // the enabled states would not change.
  ASSERT_EQ(m.page.IsDlgButtonChecked(E::kFullMemory), 0);
  EXPECT_TRUE(m.page.GetDlgItem(E::kChirp)->isEnabled());
  EXPECT_TRUE(m.page.GetDlgItem(E::kChirpLabel)->isEnabled());
  EXPECT_FALSE(m.page.GetDlgItem(E::kOwnAddress)->isEnabled());
  m.page.ClickButton(E::kEmulation);
  EXPECT_FALSE(m.page.GetDlgItem(E::kChirp)->isEnabled());
  EXPECT_TRUE(m.page.GetDlgItem(E::kOwnAddress)->isEnabled());
}

TEST(RecOptionsMiscPage, AutoDetectAndEmulationRules) {
  platform::RecordingMessageBoxes boxes;
  MiscPage m;
  m.page.ClickButton(E::kSpeed0 + 2);
  m.page.ClickButton(E::kSpeed1 + 2);
  m.page.ClickButton(E::kSlowClock);
  // Choosing Auto-Detect both clears the slow clock and disables its box, so the setting can't be
  // turned on again while the speed is unknown.
  m.page.ClickButton(E::kSpeed0);  // Auto-Detect
  EXPECT_EQ(m.page.IsDlgButtonChecked(E::kSlowClock), 0);
  EXPECT_FALSE(m.page.GetDlgItem(E::kSlowClock)->isEnabled());
  m.page.CheckDlgButton(E::kFullMemory, 1);
  m.page.CheckDlgButton(E::kEmulation, 0);
  // The click first checks the box, then the page's handler finds full memory on, clears the box
  // again and explains why.
  m.page.ClickButton(E::kEmulation);  // the click checks it
  EXPECT_EQ(m.page.IsDlgButtonChecked(E::kEmulation), 0);
  EXPECT_EQ(boxes.Texts().back(),
            "Device Emulation not supported in 512 MB trace mode.\nUncheck 512 MB trace mode before checking this.");
}

}  // namespace
