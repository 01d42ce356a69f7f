/*
 * Builds and runs the property page for trace speed, slow clocking, On-The-Go and generator
 * options. The values live in a shared working copy of the recording options: LoadControls copies
 * them to the controls when the page is initialised or activated, and StoreControls corrects and
 * writes them back when the page is left. Between those two, click handlers only change controls,
 * keeping dependent boxes, edits and the displayed clock rate consistent. The product type decides
 * which settings are forced, stored, enabled or hidden, so most handlers end by reapplying those
 * restrictions.
 */
#include "device/dialogs/CUsbRecOptionsExtras.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

#include "controls/CHexEdit.h"
#include "device/CAnalyzerDevice.h"
#include "device/CUsbAnalyzerBoard.h"
#include "device/CUsbRecOptions.h"
#include "device/dialogs/CCoreRecOptsSheet.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"

using platform::ControlKind;
using E = CUsbRecOptionsExtras;

namespace {

// Lays out the page for one product type; only the title differs here, since hiding per product is
// done later by HideForCardBus. The radio ids of each channel run consecutively in the order
// Auto-Detect, Low, Full, High, and the handlers work by offset from the first one, so the order
// must not change. Every group opened here needs its matching GroupEnd, or the following controls
// land inside the wrong box.
platform::DialogTemplate ExtrasTemplate(int productType) {
  return {E::kTemplate,
          productType == 3 ? "OTG" : "Misc",
          {312, 318},
          // The speeds beside the clocking overrides; below them, across
          // the page, On-The-Go, the generator's parameters and the
          // emulated device's address.
          {{15272, ControlKind::GroupBox, "Analyzer Trace Speed", {}},
           platform::Within({15381, ControlKind::GroupBox, "Channel 0", {}}),
           {15273, ControlKind::RadioButton, "&Auto-Detect", {}},
           {15274, ControlKind::RadioButton, "&Low", {}},
           {15275, ControlKind::RadioButton, "&Full", {}},
           {15276, ControlKind::RadioButton, "&High", {}},
           platform::GroupEnd(),
           platform::ColumnBreak(),
           platform::Within({15382, ControlKind::GroupBox, "Channel 1", {}}),
           {15277, ControlKind::RadioButton, "Auto-&Detect", {}},
           {15278, ControlKind::RadioButton, "L&ow", {}},
           {15279, ControlKind::RadioButton, "F&ull", {}},
           {15280, ControlKind::RadioButton, "H&igh", {}},
           platform::GroupEnd(),
           platform::GroupEnd(),
           platform::ColumnBreak(),
           {E::kSlowGroup, ControlKind::GroupBox, "Generator/Analyzer Clocking Overrides", {}},
           {E::kSlowClock, ControlKind::CheckBox, "Slow &Clock", {}},
           {E::kDivisorLabel, ControlKind::Static, "Divide by (2-65534) :", {}},
           platform::Beside({E::kDivisor, ControlKind::Edit, "", {}}),
           {E::kDivisorNote, ControlKind::Static, "(Use multiples of 80 for Hi-Speed)", {}},
           {E::kRate, ControlKind::Static, "", {}},
           {E::kAutoNote, ControlKind::Static, "(Slow Clock not possible in Auto-Detect mode.)", {}},
           platform::GroupEnd(),
           platform::ColumnsEnd(),
           {E::kOtgGroup, ControlKind::GroupBox, "USB On-The-Go", {}},
           {E::kSrp, ControlKind::CheckBox, "On-&The-Go SRP", {}},
           {E::kDrdGroup, ControlKind::GroupBox, "Dual Role Devices", {}},
           {E::kTwoDrds, ControlKind::CheckBox, "&2 DRD's", {}},
           platform::Beside({E::kBFirstHost, ControlKind::CheckBox, "Assume B is &1st Host", {}}),
           {E::kNameALabel, ControlKind::Static, "A Dev Name", {}},
           platform::Beside({E::kNameA, ControlKind::Edit, "", {}}),
           platform::Beside({E::kNameBLabel, ControlKind::Static, "B Dev Name", {}}),
           platform::Beside({E::kNameB, ControlKind::Edit, "", {}}),
           platform::GroupEnd(),
           {E::kGeneratorGroup, ControlKind::GroupBox, "USBPolmera Generator-related Parameters", {}},
           {E::kCadenzor, ControlKind::CheckBox, "Default to Cadenzor &Mode", {}},
           {E::kFullMemory, ControlKind::CheckBox,
            "Disable &Generator Memory  (Allow 512 MB traces with a USBPolmera plug-in)", {}},
           {E::kEmulation, ControlKind::CheckBox, "Device &Emulation Mode (Tracing limited to Channel 0 only)", {}},
           {E::kResumes, ControlKind::CheckBox, "De&vice Resumes: ", {}},
           {E::kDelayLabel, ControlKind::Static, "Delay Time Before Resume in msec (1-65535)", {}},
           platform::Beside({E::kDelay, ControlKind::Edit, "", {}}),
           {E::kResumeLabel, ControlKind::Static, "Resume Time in msec (1-65535)", {}},
           platform::Beside({E::kResume, ControlKind::Edit, "", {}}),
           {E::kAddressGroup, ControlKind::GroupBox, "Device Address", {}},
           {E::kScriptAddress, ControlKind::RadioButton, "Use Addres&s in .utg file", {}},
           {E::kOwnAddress, ControlKind::RadioButton, "Emulated Device's He&x Address (01-3F)    Match:", {}},
           platform::Beside({E::kAddress, ControlKind::Edit, "", {}}),
           platform::Beside({E::kMaskLabel, ControlKind::Static, "Mask:", {}}),
           platform::Beside({E::kMask, ControlKind::Edit, "", {}}),
           platform::GroupEnd(),
           // Below the address group, not in it: host emulation takes the
           // chirp reset length while the address group is disabled.
           {E::kChirpLabel, ControlKind::Static, "Host Chirp Reset Length, msec (1-69)", {}},
           platform::Beside({E::kChirp, ControlKind::Edit, "", {}}),
           {E::kBadPid, ControlKind::CheckBox, "Filter &Bad PID packets caused by Tranceiver", {}, false, true}}};
}

// Null when no analyzer is current, so callers have to test the result before using it.
CUsbAnalyzerBoard* Board() {
  CAnalyzerDevice* device = GetCurrentAnalyzerDevice();
  return device ? device->GetBoard() : nullptr;
}

void Tell(const std::string& text, unsigned icon = 0) { platform::MessageBox(text, platform::MB_OK | icon); }

// Two sets of divisor messages exist: StoreControls uses the range and multiple texts when the
// page is left, ApplyHighSpeedDivisorRule the "too small" and "evenly divisible" texts while the
// user is clicking. The %d takes the value that replaces the entry.
const char kHighRange[] =
    "Divide By value is out of range for\nsituation where one or more channels\nmay be high speed.\nChanging value to %d.";
const char kHighMultiple[] =
    "Divide By value must be multiple of 80 for\nsituation where one or more channels\nmay be high speed.\nChanging "
    "value to %d.";
const char kRange[] = "Divide By value is out of range.\nChanging value to %d.";
const char kHighTooSmall[] =
    "Divide By value is too small for\nsituation where one or more channels\nmay be high speed.\nChanging value to %d.";
const char kHighEven[] = "Divide By value must be\nevenly divisible by 80\nfor high speed traces.\nChanging value to %d.";

}  // namespace

// The product type is fetched twice because the base class is constructed before productType_ is
// initialised, so the template cannot read the member.
CUsbRecOptionsExtras::CUsbRecOptionsExtras(RecOptionsWorkingCopy& working)
    : platform::PropertyPage(ExtrasTemplate(RecOptionsProductType())),
      working_(working),
      productType_(RecOptionsProductType()) {
  // The number edits filter their keys: decimal for times and the divisor,
  // hexadecimal for the address and its mask.
  struct NumberEdit {
    // For each edit: its control id, the key filter mode (2 decimal, 0 hexadecimal) and the
    // greatest number of characters. The lengths alone do not enforce the ranges: five digits
    // still allow 99999 and two hexadecimal digits allow FF, which is why StoreControls checks the
    // values again.
    std::uint32_t id;
    int mode, limit;
  } edits[] = {{kDelay, 2, 5}, {kResume, 2, 5}, {kDivisor, 2, 5}, {kChirp, 2, 2}, {kAddress, 0, 2}, {kMask, 0, 2}};
  // The filtered edits must be added before the width loop below, which looks them up by the same
  // ids.
  for (const NumberEdit& e : edits) {
    auto* edit = new CHexEdit(this);
    edit->mode = e.mode;
    edit->setMaxLength(e.limit);
    AddControl(e.id, edit);
  }
  // Eight characters is also the length StoreControls cuts the names to; change both together.
  Item<QLineEdit>(kNameA)->setMaxLength(8);
  Item<QLineEdit>(kNameB)->setMaxLength(8);
  // Each edit as wide as the characters it takes, at the left of its line.
  for (const NumberEdit& e : edits) platform::FitEditToCharacters(*Item<QLineEdit>(e.id), e.limit);
  platform::FitEditToCharacters(*Item<QLineEdit>(kNameA), 8);
  platform::FitEditToCharacters(*Item<QLineEdit>(kNameB), 8);
  // Covers both channels in one loop, which relies on channel 1's four radio ids following
  // directly after channel 0's.
  for (std::uint32_t id = kSpeed0; id < kSpeed0 + 8; ++id)
    OnControl(id, platform::BN_CLICKED, [this, id] { OnSpeedRadio(id); });
  OnControl(kSlowClock, platform::BN_CLICKED, [this] { OnSlowClock(); });
  OnControl(kSrp, platform::BN_CLICKED, [this] { OnOtgBoxes(); });
  OnControl(kTwoDrds, platform::BN_CLICKED, [this] { OnOtgBoxes(); });
  for (std::uint32_t id : {kFullMemory, kEmulation, kResumes})
    OnControl(id, platform::BN_CLICKED, [this, id] { OnGeneratorBox(id); });
  // The pair is made exclusive by hand before OnGeneratorBox runs, because the enabling of the
  // address and mask edits depends on which radio is checked.
  for (std::uint32_t id : {kScriptAddress, kOwnAddress}) {
    OnControl(id, platform::BN_CLICKED, [this, id] {
      CheckRadioButton(kScriptAddress, kOwnAddress, id);
      OnGeneratorBox(id);
    });
  }
  OnControl(kDivisor, platform::EN_CHANGE, [this] { OnDivisorChange(); });
}

// Forces the options that product types 3 and 4 do not offer, then fills the controls and applies
// the enabling rules. The order matters: the forced values have to be in the working copy before
// LoadControls reads it, and the click handlers need the loaded check marks to work from.
bool CUsbRecOptionsExtras::OnInitDialog() {
  platform::PropertyPage::OnInitDialog();
  CUsbRecOptions& o = *working_.get();
  fastest_ = -1;
  CUsbAnalyzerBoard* board = Board();
  const bool canFilterBadPid = board != nullptr && board->HasSlotAId11To13();
  if (productType_ == 3 || productType_ == 4) {
    // Both channels lose auto-detect; type 3 is also pinned to speed code 1, which LoadControls
    // shows as Full, while type 4 keeps its stored speed.
    for (int c = 0; c < 2; ++c) {
      o.SetAutoSpeed(c, false);
      if (productType_ == 3) o.SetSpeed(c, 1);
    }
    o.SetFilterBadPid(false);
    o.SetGeneratorMemoryDisabled(false);
    o.SetDefaultCadenzorMode(false);
    o.SetSlowClock(false);
    o.SetSlowClockDivisor(1);
  }
  LoadControls();
  // The bad-PID filter is offered only if a board is present, its slot A id qualifies and the
  // product is not type 1; with no device the box is hidden.
  const bool badPid = canFilterBadPid && productType_ != 1;
  ShowItem(kBadPid, badPid);
  EnableItem(kBadPid, badPid);
  EnableItem(kSlowClock, productType_ != 1);
  // Run as if clicked, so that a loaded Auto-Detect speed clears and disables the slow clock box
  // enabled just above.
  OnSlowClock();
  OnOtgBoxes();
  HideForCardBus();
  return true;
}

// Reloads on each activation, so changes made to the working copy elsewhere while this page was
// inactive show up.
bool CUsbRecOptionsExtras::OnSetActive() {
  LoadControls();
  return platform::PropertyPage::OnSetActive();
}

// Leaving is never refused: StoreControls replaces bad numbers after telling the user, rather than
// keeping the page open.
bool CUsbRecOptionsExtras::OnKillActive() {
  StoreControls();
  return true;
}

// Returns the checked radio's offset: 0 Auto-Detect, 1 Low, 2 Full, 3 High. With none checked it
// returns 0, so such a channel counts as Auto-Detect.
int CUsbRecOptionsExtras::SpeedIndex(int channel) const {
  const std::uint32_t first = channel == 0 ? kSpeed0 : kSpeed1;
  for (int i = 0; i < 4; ++i)
    if (Checked(first + static_cast<std::uint32_t>(i))) return i;
  return 0;
}

// Reads leading digits and stops at the first other character, so an empty edit gives 0, and "12x"
// gives 12. Callers treat 0 as too small where a minimum applies.
int CUsbRecOptionsExtras::ReadNumber(std::uint32_t id, bool hex) const {
  const std::string text = GetDlgItemText(id);
  long long value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) break;
    value = value * (hex ? 16 : 10) + digit;
    // Saturating after each digit keeps the 64-bit accumulator from overflowing on long text and
    // lets the result fit an int.
    if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
  }
  return static_cast<int>(value);
}

// Copies the working copy to the controls. Out-of-range chirp and zero resume times are replaced
// only in the display; the options themselves change when StoreControls runs.
void CUsbRecOptionsExtras::LoadControls() {
  CUsbRecOptions& o = *working_.get();
  int fastest = 0;
  for (int c = 0; c < 2; ++c) {
    if (productType_ == 4) o.SetAutoSpeed(c, false);
    int index = 0;  // Auto-Detect
    if (!o.GetAutoSpeed(c)) {
      // Speed codes run opposite to the radio order: 0 is High, 1 Full, 2 Low. An unknown code
      // falls back to the Auto-Detect radio. StoreControls holds the inverse table, so the two
      // must be kept in step.
      switch (o.GetSpeed(c)) {
        case 0: index = 3; break;
        case 1: index = 2; break;
        case 2: index = 1; break;
        default: index = 0; break;
      }
    }
    const std::uint32_t first = c == 0 ? kSpeed0 : kSpeed1;
    CheckRadioButton(first, first + 3, first + static_cast<std::uint32_t>(index));
    // The index rises with speed, so the maximum is the faster channel: Low on one and High on the
    // other gives max(1, 3) = 3, High.
    fastest = std::max(fastest, index);
  }
  fastest_ = fastest;
  CheckDlgButton(kBadPid, o.GetFilterBadPid() ? 1 : 0);
  CheckDlgButton(kFullMemory, o.IsGeneratorMemoryDisabled() ? 1 : 0);
  CheckDlgButton(kEmulation, o.GetDeviceEmulationMode() != 0 ? 1 : 0);
  CheckDlgButton(kResumes, o.GetDeviceResumes() ? 1 : 0);
  CheckDlgButton(kCadenzor, o.GetDefaultCadenzorMode() ? 1 : 0);

  const bool slow = o.IsSlowClockUsable();
  CheckDlgButton(kSlowClock, slow ? 1 : 0);
  for (std::uint32_t id : {kDivisor, kDivisorLabel, kDivisorNote, kRate}) EnableItem(id, slow);
  SetDlgItemText(kDivisor, platform::StrFormat("%d", o.GetSlowClockDivisor()));
  SetDlgItemText(kRate, RateText(fastest_, o.GetSlowClockDivisor()));

  const bool srp = o.GetOtgSrp();
  CheckDlgButton(kSrp, srp ? 1 : 0);
  // The two-device settings are shown as checked only while SRP is on, whatever the options hold,
  // matching the dependency OnOtgBoxes enforces.
  const bool two = srp && o.AreTwoDrdsOn();
  CheckDlgButton(kTwoDrds, two ? 1 : 0);
  CheckDlgButton(kBFirstHost, two && o.GetAssumeBFirstHost() ? 1 : 0);
  SetDlgItemText(kNameA, o.GetDeviceName(0));
  SetDlgItemText(kNameB, o.GetDeviceName(1));
  HideForCardBus();

  // Uses the same limits and default as StoreControls: an unset length of 0 shows 50, and 80 shows
  // 69.
  int chirp = o.GetChirpResetLength();
  if (chirp < 1) chirp = 50;
  if (chirp > 69) chirp = 69;
  SetDlgItemText(kChirp, platform::StrFormat("%d", chirp));
  SetDlgItemText(kDelay, platform::StrFormat("%d", o.GetResumeDelay() == 0 ? 1 : o.GetResumeDelay()));
  SetDlgItemText(kResume, platform::StrFormat("%d", o.GetResumeTime() == 0 ? 1 : o.GetResumeTime()));
  SetDlgItemText(kAddress, platform::StrFormat("%02X", o.GetDeviceAddress()));
  SetDlgItemText(kMask, platform::StrFormat("%02X", o.GetAddressMask()));
  CheckRadioButton(kScriptAddress, kOwnAddress, o.GetUseGeneratorFileAddress() ? kScriptAddress : kOwnAddress);
  if (productType_ == 2) ApplyGeneratorEnabling();
}

// Validates the controls and writes them to the working copy, putting each corrected value back in
// its edit so that display and options agree. Speeds are stored for types 2 and 4 only, generator
// settings for type 2 only, and the clock and On-The-Go settings for every type.
void CUsbRecOptionsExtras::StoreControls() {
  CUsbRecOptions& o = *working_.get();
  fastest_ = 0;
  bool highSpeed = false;
  if (productType_ == 2 || productType_ == 4) {
    for (int c = 0; c < 2; ++c) {
      const int index = SpeedIndex(c);
      fastest_ = std::max(fastest_, index);
      if (index == 3) highSpeed = true;
      o.SetAutoSpeed(c, index == 0);
      // Indexed by radio: Low (1) becomes code 2, Full (2) code 1, High (3) code 0. Auto-Detect
      // also gives code 0 and is told apart by the auto-speed flag set above.
      static const int kCodes[] = {0, 2, 1, 0};
      o.SetSpeed(c, kCodes[index]);
    }
  }
  if (productType_ == 2) {
    // Settles a clash between full memory and emulation before either box is stored. Passing
    // kFullMemory instead of kEmulation avoids resetting the plug-in control merely because the
    // page is left.
    OnGeneratorBox(kFullMemory);
    o.SetFilterBadPid(Checked(kBadPid));
    o.SetGeneratorMemoryDisabled(Checked(kFullMemory));
    o.SetDeviceEmulationMode(Checked(kEmulation) ? 1 : 0);
    o.SetDeviceResumes(Checked(kResumes));
    o.SetDefaultCadenzorMode(Checked(kCadenzor));
    o.ApplyToBoard();

    int chirp = ReadNumber(kChirp, false);
    if (chirp == 0) {
      Tell("Chirp Reset too small.  Changing to 50 msec.");
      chirp = 50;
    } else if (chirp > 69) {
      Tell("Chirp Reset too large.  Changing to 69 msec.");
      chirp = 69;
    }
    SetDlgItemText(kChirp, platform::StrFormat("%d", chirp));
    o.SetChirpResetLength(chirp);

    // Shared by both resume times: reads the edit, forces the value into 1 to 65535 with a
    // message, rewrites the edit and returns the result. An empty edit therefore becomes 1, and
    // 70000 becomes 65535.
    auto time = [&](std::uint32_t id, const char* what) {
      int value = ReadNumber(id, false);
      if (value == 0) {
        Tell(platform::StrFormat("%s too small.  Changing to 1 msec.", what));
        value = 1;
      } else if (value > 65535) {
        Tell(platform::StrFormat("%s too large.  Changing to 65535 msec.", what));
        value = 65535;
      }
      SetDlgItemText(id, platform::StrFormat("%d", value));
      return value;
    };
    o.SetResumeDelay(time(kDelay, "Delay Time Before Resume"));
    o.SetResumeTime(time(kResume, "Resume Time"));

    int address = ReadNumber(kAddress, true);
    // USB addresses have seven bits, so 7F is the largest; two hexadecimal digits could otherwise
    // deliver up to FF.
    if (address > 0x7F) {
      Tell("Address too large.  Changing to 7F.");
      address = 0x7F;
      SetDlgItemText(kAddress, "7F");
    }
    o.SetDeviceAddress(address);
    o.SetUseGeneratorFileAddress(Checked(kScriptAddress));
    int mask = ReadNumber(kMask, true);
    if (mask > 0x7F) {
      Tell("Address Mask too large.  Changing to 7F.");
      mask = 0x7F;
      SetDlgItemText(kMask, "7F");
    }
    o.SetAddressMask(mask);
  }

  const bool slow = Checked(kSlowClock);
  o.SetSlowClock(slow);
  for (std::uint32_t id : {kDivisor, kDivisorLabel, kDivisorNote, kRate}) EnableItem(id, slow);
  // An unchecked box leaves the stored divisor untouched, so it is still there when slow clocking
  // is turned on again.
  if (slow) {
    int divisor = ReadNumber(kDivisor, false);
    // With a High channel the divisor must be a multiple of 80 from 80 to 65520, the last multiple
    // under the limit. Any other entry becomes 80 here, unlike the rounding down in
    // ApplyHighSpeedDivisorRule. Otherwise 2 to 65534 is accepted.
    if (highSpeed) {
      if (divisor < 80 || divisor > 65534) {
        Tell(platform::StrFormat(kHighRange, 80), platform::MB_ICONWARNING);
        divisor = 80;
      } else if (divisor % 80 != 0) {
        Tell(platform::StrFormat(kHighMultiple, 80), platform::MB_ICONWARNING);
        divisor = 80;
      }
    } else if (divisor < 2 || divisor > 65534) {
      Tell(platform::StrFormat(kRange, 2), platform::MB_ICONWARNING);
      divisor = 2;
    }
    o.SetSlowClockDivisor(divisor);
    SetDlgItemText(kDivisor, platform::StrFormat("%d", divisor));
    SetDlgItemText(kRate, RateText(fastest_, divisor));
  }

  const bool srp = Checked(kSrp);
  o.SetOtgSrp(srp);
  const bool two = srp && Checked(kTwoDrds);
  o.SetTwoDrds(two);
  // With two-device mode off, the names and the first-host choice keep their previous values in
  // the options.
  if (two) {
    o.SetAssumeBFirstHost(Checked(kBFirstHost));
    o.SetDeviceName(0, GetDlgItemText(kNameA).substr(0, 8));
    o.SetDeviceName(1, GetDlgItemText(kNameB).substr(0, 8));
  }
}

// Moves the check mark within the clicked channel first, since everything after it reads the
// radios. Auto-Detect on either channel rules out the slow clock, so the box is cleared as well as
// disabled; returning to a fixed speed enables it again but does not restore the check mark.
void CUsbRecOptionsExtras::OnSpeedRadio(std::uint32_t id) {
  const std::uint32_t first = id < kSpeed1 ? kSpeed0 : kSpeed1;
  CheckRadioButton(first, first + 3, id);
  const bool autoDetect = Checked(kSpeed0) || Checked(kSpeed1);
  if (autoDetect) {
    CheckDlgButton(kSlowClock, 0);
    EnableItem(kSlowClock, false);
    for (std::uint32_t d : {kDivisor, kDivisorLabel, kDivisorNote}) EnableItem(d, false);
    EnableItem(kAutoNote, true);
  } else {
    EnableItem(kSlowClock, productType_ != 1);
    for (std::uint32_t d : {kDivisor, kDivisorLabel, kDivisorNote}) EnableItem(d, Checked(kSlowClock));
    EnableItem(kAutoNote, false);
  }
  ApplyHighSpeedDivisorRule();
  HideForCardBus();
  // The rate depends on the speed as well as the divisor, so it is recomputed even when the
  // divisor did not change.
  OnDivisorChange();
}

// Acts only while a channel is set to High and the slow clock is checked, so callers clear that
// box for Auto-Detect first. The upper limit is left to StoreControls.
void CUsbRecOptionsExtras::ApplyHighSpeedDivisorRule() {
  if (!(Checked(kSpeed0 + 3) || Checked(kSpeed1 + 3)) || !Checked(kSlowClock)) return;
  const int divisor = ReadNumber(kDivisor, false);
  if (divisor < 80) {
    Tell(platform::StrFormat(kHighTooSmall, 80), platform::MB_ICONWARNING);
    SetDlgItemText(kDivisor, "80");
  } else if (divisor % 80 != 0) {
    // Integer division rounds down to a multiple of 80: 250 / 80 is 3, giving 240.
    const int lower = divisor / 80 * 80;
    Tell(platform::StrFormat(kHighEven, lower), platform::MB_ICONWARNING);
    SetDlgItemText(kDivisor, platform::StrFormat("%d", lower));
  }
}

// Also called from OnInitDialog to set the starting state. The check mark is read again after the
// Auto-Detect test, which may have cleared it, before the divisor controls are enabled.
void CUsbRecOptionsExtras::OnSlowClock() {
  const bool autoDetect = Checked(kSpeed0) || Checked(kSpeed1);
  if (autoDetect) {
    CheckDlgButton(kSlowClock, 0);
    EnableItem(kSlowClock, false);
    EnableItem(kAutoNote, true);
  } else {
    EnableItem(kSlowClock, productType_ != 1);
    EnableItem(kAutoNote, false);
  }
  ApplyHighSpeedDivisorRule();
  const bool on = Checked(kSlowClock);
  for (std::uint32_t id : {kDivisor, kDivisorLabel, kDivisorNote}) EnableItem(id, on);
  HideForCardBus();
  OnDivisorChange();
}

// Takes the speeds from the radios rather than the options, so the rate follows selections that
// have not been stored yet.
void CUsbRecOptionsExtras::OnDivisorChange() {
  fastest_ = std::max(SpeedIndex(0), SpeedIndex(1));
  SetDlgItemText(kRate, RateText(fastest_, ReadNumber(kDivisor, false)));
}

// Formats the divided bus clock with a letter for the speed. High divided by 80 is 480 MHz / 80,
// shown as "(=6.000 MHz HS)"; Low divided by 65534 gives "(=22.889 Hz LS)". The guard returns an
// empty text for Auto-Detect and for a divisor of 0, protecting both the table index and the
// division.
std::string CUsbRecOptionsExtras::RateText(int fastest, int divisor) {
  if (fastest < 1 || fastest > 3 || divisor < 1 || divisor > 65534) return {};
  static const double kRates[] = {0, 1.5e6, 12e6, 480e6};
  static const char kLetters[] = {' ', 'L', 'F', 'H'};
  const double hz = kRates[fastest] / divisor;
  if (hz < 1e3) return platform::StrFormat("(=%.3f Hz %cS)", hz, kLetters[fastest]);
  if (hz < 1e6) return platform::StrFormat("(=%.3f KHz %cS)", hz / 1e3, kLetters[fastest]);
  return platform::StrFormat("(=%.3f MHz %cS)", hz / 1e6, kLetters[fastest]);
}

// Clears boxes down the chain: without SRP there is no two-device mode, and without that no
// first-host assumption. Clearing comes before enabling so that no disabled box stays checked.
void CUsbRecOptionsExtras::OnOtgBoxes() {
  const bool srp = Checked(kSrp);
  if (!srp) {
    CheckDlgButton(kTwoDrds, 0);
    CheckDlgButton(kBFirstHost, 0);
  } else if (!Checked(kTwoDrds)) {
    CheckDlgButton(kBFirstHost, 0);
  }
  const bool two = srp && Checked(kTwoDrds);
  EnableItem(kTwoDrds, srp);
  EnableItem(kDrdGroup, srp);
  for (std::uint32_t id : {kNameA, kNameB, kNameALabel, kNameBLabel, kBFirstHost}) EnableItem(id, two);
}

// Full memory and device emulation exclude each other, and emulation is the one cleared whichever
// box was clicked; only the message differs. Toggling emulation in either direction first resets
// the board's plug-in control, if a board is present.
void CUsbRecOptionsExtras::OnGeneratorBox(std::uint32_t id) {
  if (id == kEmulation) {
    if (CUsbAnalyzerBoard* board = Board()) board->ResetPluginControl();
  }
  if (Checked(kFullMemory) && Checked(kEmulation)) {
    CheckDlgButton(kEmulation, 0);
    if (id == kFullMemory)
      Tell("Device Emulation not supported in 512 trace mode.\nTurning off Device Emulation generation mode.");
    else if (id == kEmulation)
      Tell("Device Emulation not supported in 512 MB trace mode.\nUncheck 512 MB trace mode before checking this.");
  }
  ApplyGeneratorEnabling();
}

// Derives the enabled state of the generator controls from four check marks, for type 2 only. With
// emulation on, full memory off and the own address chosen, the address and mask edits open, while
// channel 1's speeds and the chirp length close; the resume times also need Device Resumes. Full
// memory disables emulation and everything that depends on it, the chirp length included.
void CUsbRecOptionsExtras::ApplyGeneratorEnabling() {
  if (productType_ != 2) return;
  const bool e = Checked(kEmulation), m = Checked(kFullMemory), r = Checked(kResumes), u = Checked(kScriptAddress);
  for (std::uint32_t id : {kSpeed1, kSpeed1 + 1, kSpeed1 + 2, kSpeed1 + 3, std::uint32_t{15382}}) EnableItem(id, !e);
  EnableItem(kEmulation, !m);
  for (std::uint32_t id : {kResumes, kMaskLabel, kAddressGroup, kScriptAddress, kOwnAddress}) EnableItem(id, e && !m);
  for (std::uint32_t id : {kAddress, kMask}) EnableItem(id, e && !m && !u);
  for (std::uint32_t id : {kDelay, kResume, kDelayLabel, kResumeLabel}) EnableItem(id, r && e && !m);
  for (std::uint32_t id : {kChirp, kChirpLabel}) EnableItem(id, !e && !m);
}

// Hides what product types 3 and 4 do not offer and does nothing for others. Handlers call it
// after their own enabling, because that enabling does not look at these two types and could
// reactivate controls listed here.
void CUsbRecOptionsExtras::HideForCardBus() {
  if (productType_ != 3 && productType_ != 4) return;
  // These are channel 0's four radios and channel 1's Auto-Detect. Type 4 therefore keeps channel
  // 1's Low, Full and High visible, while type 3, fixed at Full, loses those as well.
  for (std::uint32_t id = 15273; id <= 15277; ++id) ShowItem(id, false);
  if (productType_ == 3) {
    for (std::uint32_t id : {15272u, 15278u, 15279u, 15280u}) ShowItem(id, false);
  }
  for (std::uint32_t id : {15355u, 15400u, 15360u, 15393u, 15417u, 15418u, 15419u, 15420u, 15401u, 15402u, 15404u,
                           15405u, 15406u, 15358u, 15300u, 15381u, 15382u, 15383u, 15385u})
    ShowItem(id, false);
  for (std::uint32_t id : {15306u, 15308u, 15309u, 15310u, 15387u, 15388u, 15397u, 15398u}) {
    EnableItem(id, false);
    ShowItem(id, false);
  }
}
