/*
 * Edits recording options on a private working copy that the sheet owns, so the General page's
 * changes reach the caller's options only through its OnOK. OnSetActive fills that page's controls
 * from the working copy, and OnKillActive stores them back; OnOK reads the copy rather than the
 * controls, so the store has to come first. Saving makes pages store their controls and then
 * archives the working copy. Loading swaps in a newly read object and activates the shown page
 * again so that it displays the new values.
 */
#include "legacy/recopts/ROptsPSheet.h"

#include <cstdio>

#include <QTabWidget>
#include <QSlider>

#include "legacy/DravoRecorder.h"
#include "legacy/RecOptionsEdit.h"
#include "legacy/dravo/DialogControls_p.h"
#include "legacy/recopts/ROptSequencingPage.h"
#include "legacy/recopts/ROptUSBTriggerPage.h"
#include "platform/core/Archive.h"
#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"

namespace legacy {

const char* const kDefaultRecFile = "default.rec";

namespace {

using dialog_controls::C;
using platform::ControlKind;

constexpr const char* kRecFilter = "USB Dravo Recording Options (*.rec)|*.rec|";

// The format must hold one conversion for a double. snprintf ends the text within the buffer, so a
// result is cut at 63 characters.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// As above for one int conversion; a literal percent sign has to be written as %% in the format.
std::string FormatInt(const char* format, int value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

QSlider* Slider(const platform::Dialog& d, std::uint32_t id) { return d.Item<QSlider>(id); }

}  // namespace

// The copy is looked up on each call because LoadFrom replaces the object. A reference obtained
// here must not be kept across a load.
RecordingOptions& RecOptsPage::Work() const { return sheet_->WorkingCopy(); }
RecordingOptions& RecOptsPage::Current() const { return sheet_->CurrentOptions(); }

// ------------------------------------------------------------ General page

ROptGeneralPage::ROptGeneralPage(ROptsPSheet* sheet)
    : RecOptsPage(platform::DialogTemplate{142, "General", {},
                                           {C(1048, ControlKind::RadioButton, "&Snapshot"),
                                            C(1049, ControlKind::RadioButton, "&Manual Trigger"),
                                            C(1050, ControlKind::RadioButton, "Event &Trigger"),
                                            C(1092, ControlKind::CheckBox, "Truncate &Data Fields to 8 Bytes"),
                                            C(1095, ControlKind::CheckBox, "&Beep When Trigger Occurs"),
                                            C(1094, ControlKind::CheckBox, "Save &External Interface Signals"),
                                            C(1093, ControlKind::CheckBox, "Save &Long Timestamps", true),
                                            C(1372, ControlKind::CheckBox, "Reserve Memory for Traffic &Generation"),
                                            C(1373, ControlKind::CheckBox, "Don't automatically display recorded file"),
                                            C(1020, ControlKind::CheckBox, "From File", true),
                                            C(1262, ControlKind::GroupBox, "Buffer Size"),
                                            C(1043, ControlKind::Slider, ""), C(1046, ControlKind::Static, ""),
                                            C(1045, ControlKind::Static, "", true),
                                            platform::GroupEnd(),
                                            C(0, ControlKind::GroupBox, "Trigger Position"),
                                            C(1044, ControlKind::Slider, ""), C(1047, ControlKind::Static, ""),
                                            platform::GroupEnd(),
                                            C(0, ControlKind::Static, "Options name:"),
                                            platform::Beside(C(1021, ControlKind::Edit, "")),
                                            platform::Beside(C(1006, ControlKind::Button, "Trace Filename && Path..."))}},
                  sheet) {
  setWindowTitle("General");
}

bool ROptGeneralPage::OnInitDialog() {
  RecOptsPage::OnInitDialog();
  // Each lambda captures its own id by value. The label is refreshed after the radio group changes
  // because the choice of snapshot decides whether the trigger slider is enabled.
  for (std::uint32_t id : {1048u, 1049u, 1050u}) {
    OnControl(id, platform::BN_CLICKED, [this, id] {
      CheckRadioButton(1048, 1050, id);
      TriggerLabel();
    });
  }
  OnControl(1372, platform::BN_CLICKED, [this] { OnReserveClicked(); });
  // Interface signals are stored as timestamp mode 3, which OnSetActive shows with both boxes
  // ticked, so ticking this box ticks long timestamps too. Clearing it leaves the other box
  // ticked, which stores mode 2.
  OnControl(1094, platform::BN_CLICKED, [this] {
    if (IsDlgButtonChecked(1094)) CheckDlgButton(1093, 1);
  });
  OnControl(1006, platform::BN_CLICKED, [this] {
    platform::FileDialogRequest request;
    request.open = false;
    request.defaultExtension = "usb";
    request.fileName = Work().traceFileName;
    request.filter = "USB Dravo Trace Files (*.usb)|*.usb|";
    const std::vector<std::string> paths = platform::RunFileDialog(request);
    // No control on the page shows this path, so it goes straight into the working copy instead of
    // waiting for OnKillActive. An empty result keeps the earlier name.
    if (!paths.empty()) Work().traceFileName = paths.front();
  });
  connect(Slider(*this, 1043), &QSlider::valueChanged, this, [this] { OnBufferMoved(); });
  connect(Slider(*this, 1044), &QSlider::valueChanged, this, [this] { OnTriggerMoved(); });
  return true;
}

bool ROptGeneralPage::OnSetActive() {
  const RecordingOptions& w = Work();
  // The engine kind is taken from the current options, since a loaded file may have replaced the
  // working copy with options saved elsewhere.
  const bool twoChannel = Current().twoChannelEngine != 0;
  SetDlgItemText(1021, w.optionsName);
  CheckDlgButton(1020, w.fromFile != 0);
  // With a two-channel engine the box is shown cleared, and leaving the page therefore stores bit
  // 0 of the control word as 0.
  CheckDlgButton(1092, twoChannel ? 0 : (w.controlWord & 1));
  EnableItem(1092, !twoChannel);
  CheckDlgButton(1095, w.beepOnTrigger != 0);
  CheckDlgButton(1373, w.noAutoDisplay != 0);
  // Mode 2 ticks long timestamps alone, mode 3 ticks this box and the next, and mode 1 ticks
  // neither.
  CheckDlgButton(1093, w.timestampMode == 3 || w.timestampMode == 2);
  CheckDlgButton(1094, w.timestampMode == 3);
  // Types 0, 1 and 2 map to ids 1048, 1049 and 1050. A larger type leaves all three buttons clear,
  // which OnKillActive stores as 3.
  for (std::uint32_t id = 1048; id <= 1050; ++id) CheckDlgButton(id, id - 1048 == w.recordingType);
  QSlider* trigger = Slider(*this, 1044);
  QSlider* buffer = Slider(*this, 1043);
  {
    // Setting the range and value would otherwise run the move handlers while the page is half
    // filled. The labels are brought up to date once, after both sliders are set.
    const QSignalBlocker b1(trigger), b2(buffer);
    trigger->setRange(0, 98);
    trigger->setTickInterval(10);
    trigger->setTickPosition(QSlider::TicksBelow);
    // The slider runs against the percentage: 30 percent sits at position 69, and OnKillActive
    // gets 99 - 69 = 30 back. The range 0 to 98 thus covers 99 down to 1 percent; a stored 0 is
    // clamped to position 98 and comes back as 1.
    trigger->setValue(99 - static_cast<int>(w.postTriggerPercent));
    buffer->setRange(0, 79);
    buffer->setTickInterval(10);
    buffer->setTickPosition(QSlider::TicksBelow);
    // Settings 1 to 80 sit at positions 0 to 79. A setting of 0 is clamped to position 0 and is
    // stored as 1 when the page is left.
    buffer->setValue(static_cast<int>(w.bufferSetting) - 1);
  }
  // memoryWords holds the word count less one, and 1 << 18 words make one megabyte: 0x1FFFFFF
  // gives 128 and 0xFFFFFF gives 64.
  const int m = static_cast<int>((w.memoryWords + 1.0) / (1 << 18));
  SetDlgItemText(1045, FormatInt("%d MB", m));
  SetDlgItemText(1262, FormatInt("Buffer Size (%d MB Max)", m));
  BufferLabel();
  TriggerLabel();
  // A two-channel engine clears and greys the reserve box, so OnKillActive stores no reservation.
  // Otherwise the box keeps its stored state even when traffic generation greys it.
  if (twoChannel) {
    CheckDlgButton(1372, 0);
    EnableItem(1372, false);
  } else {
    CheckDlgButton(1372, w.reserveGenerationMemory != 0);
    EnableItem(1372, !sheet_->generating);
  }
  return true;
}

// Works from the controls, not the working copy, so it can follow a click or a move at once. At
// slider position 69 it shows 30 percent.
void ROptGeneralPage::TriggerLabel() {
  QSlider* trigger = Slider(*this, 1044);
  if (IsDlgButtonChecked(1048)) {
    trigger->setEnabled(false);
    SetDlgItemText(1047, "Not used with snapshot");
  } else {
    trigger->setEnabled(true);
    SetDlgItemText(1047, FormatInt("%d %% post-triggering", 99 - trigger->value()));
  }
}

// The size is computed on a scratch object so that dragging the slider leaves the working copy's
// bufferSetting alone until OnKillActive stores it.
void ROptGeneralPage::BufferLabel() {
  RecordingOptions scratch;
  scratch.bufferSetting = static_cast<std::uint32_t>(Slider(*this, 1043)->value() + 1);
  SetDlgItemText(1046, Format("%3.3f MB", scratch.BufferSize((Work().memoryWords + 1.0) / (1 << 18))));
}

void ROptGeneralPage::OnBufferMoved() { BufferLabel(); }

void ROptGeneralPage::OnTriggerMoved() {
  if (!IsDlgButtonChecked(1048)) TriggerLabel();
}

// Halving and doubling undo each other on a count kept less one: 0x1FFFFFF becomes 0xFFFFFF, and
// 0xFFFFFF * 2 + 1 is 0x1FFFFFF again. The size changes at once in the working copy, so this must
// run once per change of the box; a second call in the same state would halve or double again.
void ROptGeneralPage::OnReserveClicked() {
  RecordingOptions& w = Work();
  if (IsDlgButtonChecked(1372)) {
    SetDlgItemText(1262, "Buffer Size (64 MB Max)");
    w.memoryWords = ((w.memoryWords + 1) / 2) - 1;
  } else {
    SetDlgItemText(1262, "Buffer Size (128 MB Max)");
    w.memoryWords = w.memoryWords * 2 + 1;
  }
  BufferLabel();
}

bool ROptGeneralPage::OnKillActive() {
  RecordingOptions& w = Work();
  w.fromFile = IsDlgButtonChecked(1020) ? 1 : 0;
  // Only bit 0 belongs to this page; the other bits pass through, so 0x13 with the box clear
  // becomes 0x12.
  w.controlWord = static_cast<std::uint16_t>((w.controlWord & ~1u) | (IsDlgButtonChecked(1092) ? 1u : 0u));
  w.beepOnTrigger = IsDlgButtonChecked(1095) ? 1 : 0;
  w.noAutoDisplay = IsDlgButtonChecked(1373) ? 1 : 0;
  // The interface signals box is tested last because its mode 3 overrides whatever the long
  // timestamps box chose.
  w.timestampMode = IsDlgButtonChecked(1093) ? 2 : 1;
  if (IsDlgButtonChecked(1094)) w.timestampMode = 3;
  // This value stays when no radio button is checked, matching how OnSetActive shows a type above
  // 2.
  w.recordingType = 3;
  for (std::uint32_t id = 1048; id <= 1050; ++id) {
    if (IsDlgButtonChecked(id)) {
      w.recordingType = id - 1048;
      break;
    }
  }
  w.bufferSetting = static_cast<std::uint32_t>(Slider(*this, 1043)->value() + 1);
  w.postTriggerPercent = static_cast<std::uint32_t>(99 - Slider(*this, 1044)->value());
  w.optionsName = GetDlgItemText(1021);
  w.reserveGenerationMemory = IsDlgButtonChecked(1372) ? 1 : 0;
  return true;
}

void ROptGeneralPage::OnOK() {
  const RecordingOptions& w = Work();
  RecordingOptions& c = Current();
  c.fromFile = w.fromFile;
  c.controlWord = w.controlWord;
  c.noAutoDisplay = w.noAutoDisplay;
  c.beepOnTrigger = w.beepOnTrigger;
  c.timestampMode = w.timestampMode;
  c.recordingType = w.recordingType;
  c.bufferSetting = w.bufferSetting;
  c.postTriggerPercent = w.postTriggerPercent;
  c.optionsName = w.optionsName;
  c.traceFileName = w.traceFileName;
  c.reserveGenerationMemory = w.reserveGenerationMemory;
    // The buffer size in words, with the working copy's memory size.
  c.postTriggerWords =
      PostTriggerWords(RecordingBufferWords(w.bufferSetting, w.memoryWords), w.bufferSetting, w.postTriggerPercent);
}

// ------------------------------------------------------------------- sheet

ROptsPSheet::ROptsPSheet(const std::string& caption, RecordingOptions& current, QWidget* parent, int firstPage)
    : platform::PropertySheet(caption, parent, firstPage),
      current_(current),
      work_(std::make_unique<RecordingOptions>(current)),
      general_(new ROptGeneralPage(this)),
      events_(new ROptUSBTriggerPage(this)),
      actions_(new ROptSequencingPage(this)) {
  // The order fixes the page indexes: General 0, Events 1, Actions 2. SaveTo relies on the first
  // two.
  AddPage(general_);
  AddPage(events_);
  AddPage(actions_);
  // "Save...", "Save As Default" and "Load..." take the row where OK and
  // Cancel stood, "Save..." in OK's place and "Load..." in Help's; OK and
  // Cancel move down a row, Cancel to Help's place (Apply and Help hidden).
  AddClassicButtonRows(
      {{kCmdRecSheetSave, "Save..."}, {kCmdRecSheetSaveAsDefault, "Save As Default"}, {kCmdRecSheetLoad, "Load..."}});
  OnControl(kCmdRecSheetSave, platform::BN_CLICKED, [this] { OnSave(); });
  OnControl(kCmdRecSheetSaveAsDefault, platform::BN_CLICKED, [this] { OnSaveAsDefault(); });
  OnControl(kCmdRecSheetLoad, platform::BN_CLICKED, [this] { OnLoad(); });
}

ROptsPSheet::~ROptsPSheet() {
  // The pages go first; the tabs must not activate the next one meanwhile.
  if (auto* tabs = findChild<QTabWidget*>()) tabs->blockSignals(true);
  // Members outlive the destructor's body, so the working copy still exists while the pages are
  // deleted. A deleted QObject leaves its parent's child list, so the base class does not delete
  // it again.
  for (platform::PropertyPage* page : std::initializer_list<platform::PropertyPage*>{general_, events_, actions_})
    delete page;
}

bool ROptsPSheet::SaveTo(const std::string& path, std::string* error) {
  // Switching pages lets the page shown store its controls; the Events and
  // General pages store theirs as they are left.
  const int active = GetActiveIndex();
  // A page is activated before its store is called, because controls that were never filled would
  // overwrite the working copy with their initial states.
  SetActivePage(1);
  events_->OnKillActive();
  SetActivePage(0);
  // Nothing leaves the General page before the file is written, so its store has to be called
  // directly.
  general_->OnKillActive();
  bool ok = true;
  try {
    platform::FileReplacement file(path);
    platform::FileArchiveStream stream(&file.file());
    platform::Archive ar(platform::Archive::store, &stream);
    ar.WriteObject(work_.get());
    ar.Close();
    // Reached only when writing and closing did not throw; a failure goes to the handler without
    // committing the replacement.
    file.Commit();
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    ok = false;
  }
  // Runs after success and failure alike, so the user returns to the page that was shown.
  if (active >= 0) SetActivePage(active);
  return ok;
}

bool ROptsPSheet::LoadFrom(const std::string& path, std::string* error) {
  const int active = GetActiveIndex();
  // Storing the shown page first keeps its unsaved edits in the working copy, from which they are
  // shown again if the read fails.
  if (active >= 0) GetPage(active)->OnKillActive();
  std::unique_ptr<RecordingOptions> loaded;
  // Separates a read that threw, which has its own message, from one that returned no object and
  // needs the message below.
  bool thrown = false;
  try {
    platform::File file(path, platform::File::modeRead);
    platform::FileArchiveStream stream(&file);
    platform::Archive ar(platform::Archive::load, &stream);
    loaded.reset(ar.ReadObjectAs<RecordingOptions>());
  } catch (const platform::ArchiveException& e) {
    loaded.reset();
    thrown = true;
    if (error) *error = e.TextFor(path);  // a file cut short is named
  } catch (const std::exception& e) {
    loaded.reset();
    thrown = true;
    if (error) *error = e.what();
  }
  if (!loaded) {
    if (error && !thrown) *error = "No recording options in " + path;
    // The page left above shows the kept working copy again (the Actions
    // page cleared its diagram when it was left).
    if (active >= 0) GetPage(active)->OnSetActive();
    return false;
  }
  // Options stored with mode 1 therefore open with long timestamps ticked.
  if (loaded->timestampMode == 1) loaded->timestampMode = 2;
  // The memory size follows the reserve flag instead of the file's own value, 64 MB when reserved
  // and 128 MB when not. That keeps it in step with the box, as OnReserveClicked expects.
  loaded->memoryWords = loaded->reserveGenerationMemory ? 0xFFFFFF : 0x1FFFFFF;
  // The old working copy is destroyed here, so the shown page must be refilled from the new one.
  // Other pages fill themselves when they are next activated.
  work_ = std::move(loaded);
  if (active >= 0) GetPage(active)->OnSetActive();
  return true;
}

void ROptsPSheet::OnSave() {
  platform::FileDialogRequest request;
  request.open = false;
  request.defaultExtension = "rec";
  request.filter = kRecFilter;
  request.keepFolder = true;
  const std::vector<std::string> paths = platform::RunFileDialog(request);
  // An empty list means no file was chosen, so the command ends without a message.
  if (paths.empty()) return;
  std::string error;
  if (!SaveTo(paths.front(), &error)) platform::MessageBox(error, platform::MB_OK | platform::MB_ICONWARNING);
}

void ROptsPSheet::OnSaveAsDefault() {
  std::string error;
  // Where the main frame reads its options from at start (the user's copy
  // comes first).
  if (!SaveTo(platform::UserDataPath(kDefaultRecFile), &error)) platform::MessageBox(error, platform::MB_OK | platform::MB_ICONWARNING);
}

void ROptsPSheet::OnLoad() {
  platform::FileDialogRequest request;
  request.open = true;
  request.defaultExtension = "rec";
  request.filter = kRecFilter;
  request.keepFolder = true;
  const std::vector<std::string> paths = platform::RunFileDialog(request);
  if (paths.empty()) return;
  std::string error;
  if (!LoadFrom(paths.front(), &error)) platform::MessageBox(error, platform::MB_OK | platform::MB_ICONWARNING);
}

}  // namespace legacy
