/*
 * Lets the user edit the general recording options: recording type, buffer size, trigger position,
 * options name, trace path and a panel of product-dependent choices. Page and panel work on the
 * same working copy, which is loaded into the controls when the page becomes active and mostly
 * written back when it is left. The buffer step and the chosen channel are the exceptions, going
 * into the working copy as soon as they change. The page creates the panel in OnInitDialog, so
 * that must run before the methods that load, refresh or store.
 */
#include "device/dialogs/CCoreRecOptsGeneralPage.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include "device/CUsbRecOptions.h"
#include "device/dialogs/CCoreRecOptsSheet.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Application.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/QtSupport.h"

using platform::ControlKind;

const char CCoreRecOptsGeneralPage::kNameTooLongText[] = "Options Name is too long";

namespace {

// Counted in bytes of the std::string, not in characters. A name of 99 bytes passes and one of 100
// is refused, which leaves room for a terminator within the 100 given to SetText.
constexpr int kNameLimit = 99;

// Holds the controls for all products; LoadFromOptions and RefreshChannelList hide those that do
// not apply.
platform::DialogTemplate PanelTemplate() {
  using P = CRecOptionsGeneralPanel;
  return {P::kTemplate,
          "",
          {},
          {{P::kTruncate, ControlKind::CheckBox, "Truncate &Data Fields", {}},
           platform::Beside({P::kBytesLabel, ControlKind::Static, "Bytes:", {}}),
           platform::Beside({P::kLength, ControlKind::Edit, "", {}}),
           {P::kBeep, ControlKind::CheckBox, "&Beep When Trigger Occurs", {}},
           {P::kAutoMerge, ControlKind::CheckBox, "&Auto-Merge 2 Channel Trace Files", {}},
           {P::kSaveExternal, ControlKind::CheckBox, "Save &External Interface Signals", {}},
           {P::kChannelLabel, ControlKind::Static, "Trigger/Filter Channel:", {}},
           platform::Beside({P::kChannel, ControlKind::ComboList, "", {}})}};
}

platform::DialogTemplate PageTemplate() {
  using G = CCoreRecOptsGeneralPage;
  return {G::kTemplate,
          "General",
          {},
          // The recording type, buffer size and trigger position on the
          // left; the product's options, the name and the trace file's
          // place on the right.
          {{1100, ControlKind::GroupBox, "Recording Type", {}},
           {G::kSnapshot, ControlKind::RadioButton, "&Snapshot", {}},
           {G::kManualTrigger, ControlKind::RadioButton, "&Manual Trigger", {}},
           {G::kEventTrigger, ControlKind::RadioButton, "Event &Trigger", {}},
           {1102, ControlKind::GroupBox, "Buffer Size", {}},
           {G::kBufferSlider, ControlKind::Slider, "", {}},
           {G::kBufferText, ControlKind::Static, "", {}},
           {1103, ControlKind::GroupBox, "Trigger Position", {}},
           {G::kTriggerSlider, ControlKind::Slider, "", {}},
           {G::kTriggerText, ControlKind::Static, "", {}},
           platform::GroupEnd(),
           platform::ColumnBreak(),
           {1101, ControlKind::GroupBox, "Options", {}},
           {G::kPanelPlace, ControlKind::Placeholder, "", {}, false, true},
           {G::kResTraff, ControlKind::CheckBox, "Res Traff", {}, false, true},
           {1104, ControlKind::GroupBox, "Options Name", {}},
           {G::kName, ControlKind::Edit, "", {}},
           {1105, ControlKind::GroupBox, "Trace Filename && Path", {}},
           {G::kLocation, ControlKind::Button, "Change Default &Location...", {}}}};
}

}  // namespace

// ---- panel ---------------------------------------------------------------------------

CRecOptionsGeneralPanel::CRecOptionsGeneralPanel(RecOptionsWorkingCopy& working, int flags)
    : platform::CDialogPlacer(PanelTemplate()), working_(working), flags_(flags) {
  OnControl(kChannel, platform::CBN_SELCHANGE, [this] {
    // The channel comes from the item's data, not its row, because channels without a label get no
    // row. The list is refreshed afterwards so that the window caption names the new channel.
    const int index = Item<QComboBox>(kChannel)->currentData().toInt();
    working_.get()->SetCurrentSequence(index);
    working_.get()->SetActiveSequence(index);
    RefreshChannelList();
  });
  OnControl(kTruncate, platform::BN_CLICKED, [this] { UpdateLengthEnabling(); });
}

bool CRecOptionsGeneralPanel::OnInitDialog() {
  platform::CDialogPlacer::OnInitDialog();
  // Editing starts on the sequence that is active, so the values loaded next belong to the channel
  // shown as selected.
  working_.get()->SetCurrentSequence(working_.get()->GetActiveSequence());
  return true;
}

void CRecOptionsGeneralPanel::LoadFromOptions() {
  const CCoreRecOptions& o = *working_.get();
  CheckDlgButton(kTruncate, o.IsTruncationOn() ? 1 : 0);
  CheckDlgButton(kBeep, o.IsBeepOn() ? 1 : 0);
  CheckDlgButton(kAutoMerge, o.IsAutoMergeOn() ? 1 : 0);
  CheckDlgButton(kSaveExternal, o.Get(CCoreRecOptions::kSaveExternal) != 0 ? 1 : 0);
  SetDlgItemInt(kLength, o.GetTruncationLength());
  // The tick box, its label and the length edit appear or vanish together, as the length means
  // nothing without truncation.
  for (std::uint32_t id : {kTruncate, kBytesLabel, kLength}) ShowItem(id, CanTruncate());
  ShowItem(kBeep, CanBeep());
  ShowItem(kAutoMerge, CanAutoMerge());
  ShowItem(kSaveExternal, CanSaveExternal());
}

void CRecOptionsGeneralPanel::StoreIntoOptions() {
  CCoreRecOptions& o = *working_.get();
  // The length's check: a refused one is told, leaves the keyboard in the
  // length with its text selected, and does not stop the store. An edit
  // without a number leaves the length as it was.
  platform::DataExchange dx{this, true};
  int length = o.GetTruncationLength();
  platform::DDX_Text(dx, kLength, length);
  platform::DDV_MinMaxInt(dx, kLength, length, 1, 245);
  // An option the product lacks is stored as 0 even if its hidden box was ticked from the loaded
  // options. The three options below follow the same rule.
  o.Set(CCoreRecOptions::kTruncation, CanTruncate() && IsDlgButtonChecked(kTruncate) ? 1 : 0);
  o.Set(CCoreRecOptions::kBeep, CanBeep() && IsDlgButtonChecked(kBeep) ? 1 : 0);
  o.Set(CCoreRecOptions::kAutoMerge, CanAutoMerge() && IsDlgButtonChecked(kAutoMerge) ? 1 : 0);
  o.Set(CCoreRecOptions::kSaveExternal, CanSaveExternal() && IsDlgButtonChecked(kSaveExternal) ? 1 : 0);
  o.Set(CCoreRecOptions::kTruncationLength, length);
}

void CRecOptionsGeneralPanel::RefreshChannelList() {
  auto* list = Item<QComboBox>(kChannel);
  // Clearing and filling the list changes its current index; without the blocker those changes
  // would be signalled as if the user had picked a channel.
  const QSignalBlocker block(list);
  list->clear();
  const CCoreRecOptions& o = *working_.get();
  int named = 0;
  for (int channel = 0; channel < 4; ++channel) {
    const std::string label = o.GetChannelLabel(channel);
    if (label.empty()) continue;
    // With labels on channels 0 and 2 only, the rows are 0 and 1 but carry 0 and 2, so looking up
    // channel 2 below selects row 1.
    list->addItem(platform::ToQString(label), channel);
    ++named;
  }
  const int active = o.GetActiveSequence();
  const int index = list->findData(active);
  // When the active channel has no label, findData gives -1 and the list shows no selection.
  list->setCurrentIndex(index);
  // With a single named channel there is nothing to choose, so the list, its label and the
  // caption's channel suffix are left out.
  const bool several = named > 1;
  ShowItem(kChannel, several);
  ShowItem(kChannelLabel, several);
  // Built from the plain caption each time, so that repeated refreshes do not pile up suffixes.
  captionShown_ = sheetCaption_;
  if (several) captionShown_ += " - Channel : " + o.GetChannelLabel(active);
  // Qt's window() returns the widget itself when it has no parent window; the test keeps a panel
  // standing alone from being retitled.
  if (QWidget* sheet = window(); sheet != nullptr && sheet != this)
    sheet->setWindowTitle(platform::ToQString(captionShown_));
}

void CRecOptionsGeneralPanel::UpdateLengthEnabling() {
  const bool on = IsDlgButtonChecked(kTruncate) != 0;
  EnableItem(kBytesLabel, on);
  EnableItem(kLength, on);
}

// ---- page ----------------------------------------------------------------------------

CCoreRecOptsGeneralPage::CCoreRecOptsGeneralPage(RecOptionsWorkingCopy& working, int panelFlags)
    : platform::PropertyPage(PageTemplate()), working_(working), panelFlags_(panelFlags) {
  for (std::uint32_t id : {kSnapshot, kManualTrigger, kEventTrigger}) {
    OnControl(id, platform::BN_CLICKED, [this, id] {
      CheckRadioButton(kSnapshot, kEventTrigger, id);
      OnRecordingTypeChange();
    });
  }
  OnControl(kLocation, platform::BN_CLICKED, [this] { ChooseTracePath(); });
}

bool CCoreRecOptsGeneralPage::OnInitDialog() {
  platform::PropertyPage::OnInitDialog();
  panel_ = new CRecOptionsGeneralPanel(working_, panelFlags_);
  // The caption has to be set before the first RefreshChannelList, which builds the window title
  // from it.
  panel_->SetSheetCaption(sheetCaption_);
  AddControl(kPanelPlace, panel_);
  panel_->OnInitDialog();
  panel_->show();
  // The buffer size and the post-triggering share are centred under their
  // sliders.
  for (std::uint32_t id : {kBufferText, kTriggerText}) {
    if (auto* text = Item<QLabel>(id)) {
      text->setAlignment(Qt::AlignHCenter);
      text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
      TakeSpareRoom(id);
    }
  }
  connect(Item<QSlider>(kTriggerSlider), &QSlider::valueChanged, this, [this] { RefreshPostTrigger(); });
  connect(Item<QSlider>(kBufferSlider), &QSlider::valueChanged, this, [this] { RefreshBuffer(); });
  return true;
}

bool CCoreRecOptsGeneralPage::OnSetActive() {
  CCoreRecOptions& o = *working_.get();
  const int mode = o.GetMode();
  // The three button ids are consecutive in mode order, so the mode is an offset from kSnapshot;
  // OnKillActive reverses this. A mode outside 0 to 2 shows as snapshot.
  CheckRadioButton(kSnapshot, kEventTrigger, kSnapshot + static_cast<std::uint32_t>(mode >= 0 && mode <= 2 ? mode : 0));
  panel_->LoadFromOptions();
  auto* trigger = Item<QSlider>(kTriggerSlider);
  auto* buffer = Item<QSlider>(kBufferSlider);
  {
    // Lowering a maximum can clamp the slider and signal a change. RefreshBuffer would then
    // overwrite the stored step before it is read below: a slider at 50 cut to a maximum of 30
    // would store step 31.
    const QSignalBlocker a(trigger), b(buffer);
    trigger->setMaximum(98);
    trigger->setTickInterval(10);
    trigger->setTickPosition(QSlider::TicksBelow);
    // The slider runs opposite to the share: a post-trigger share of 30 sits at position 69, and
    // 99 - 69 gives 30 back. Positions 0 to 98 thus stand for 99 down to 1 percent.
    trigger->setValue(99 - o.GetPostTrigger());
    buffer->setMaximum(o.GetHighestStep());  // the highest slider position: steps 1..highest + 1
    buffer->setTickInterval(10);
    buffer->setTickPosition(QSlider::TicksBelow);
    buffer->setValue(o.GetBufferStep() - 1);
  }
  SetDlgItemText(kName, o.GetOptionsName());
  // The sliders were set with their signals blocked, so the texts beneath them are brought up to
  // date by hand here.
  OnRecordingTypeChange();
  RefreshBuffer();
  ShowItem(kResTraff, false);
  panel_->RefreshChannelList();
  panel_->UpdateLengthEnabling();
  return platform::PropertyPage::OnSetActive();
}

void CCoreRecOptsGeneralPage::OnRecordingTypeChange() {
  if (IsDlgButtonChecked(kSnapshot)) {
    EnableItem(kTriggerSlider, false);
    SetDlgItemText(kTriggerText, "Not used with snapshot");
  } else {
    EnableItem(kTriggerSlider, true);
    RefreshPostTrigger();
  }
  panel_->RefreshChannelList();
}

void CCoreRecOptsGeneralPage::RefreshPostTrigger() {
  // Keeps a slider change from replacing the "Not used with snapshot" text.
  if (IsDlgButtonChecked(kSnapshot)) return;
  SetDlgItemText(kTriggerText, platform::StrFormat("%d %% post-triggering", 99 - Item<QSlider>(kTriggerSlider)->value()));
}

void CCoreRecOptsGeneralPage::RefreshBuffer() {
  CCoreRecOptions& o = *working_.get();
  // The step is stored first because the size shown next is read back from the options. Position 0
  // is step 1. This is also why OnKillActive has no buffer step to store.
  o.SetBufferStep(Item<QSlider>(kBufferSlider)->value() + 1);
  SetDlgItemText(kBufferText, platform::StrFormat("%3.3f MB", o.GetBufferSizeMB()));
}

// Writes the controls back to the working copy. A name that is too long is reported and not
// stored, and the false result refuses to leave the page.
bool CCoreRecOptsGeneralPage::OnKillActive() {
  CCoreRecOptions& o = *working_.get();
  for (std::uint32_t id : {kSnapshot, kManualTrigger, kEventTrigger}) {
    if (IsDlgButtonChecked(id)) o.SetMode(static_cast<int>(id - kSnapshot));
  }
  panel_->StoreIntoOptions();
  o.Set(CCoreRecOptions::kPostTrigger, 99 - Item<QSlider>(kTriggerSlider)->value());
  const std::string name = GetDlgItemText(kName);
  if (name.size() > kNameLimit) {
    platform::MessageBox(kNameTooLongText);
    return false;
  }
  o.SetText(CCoreRecOptions::kName, 100, name);
  return true;
}

void CCoreRecOptsGeneralPage::OnOK() { panel_->StoreIntoOptions(); }

// Asks for the trace file and stores the choice in the options; on cancel the path stays as it was
// and the result is false.
bool ChooseTracePath(CCoreRecOptions& o) {
  platform::FileDialogRequest request;
  request.open = false;
  request.title = "Specify Trace File Name";
  request.fileName = o.GetTracePath();
  std::string filterName = "Varnel USB Trace Files (*.usb)", extension = ".usb";
  if (platform::Application* app = platform::Application::Current()) {
    // The first template whose filter name contains "Trace File" and which also has an extension
    // replaces the defaults. Both strings are read into locals, so a template that gives only one
    // of them changes nothing.
    for (platform::DocTemplate* t : app->DocTemplates()) {
      std::string name, ext;
      if (t->GetDocString(name, platform::DocTemplate::filterName) && name.find("Trace File") != std::string::npos &&
          t->GetDocString(ext, platform::DocTemplate::filterExt)) {
        filterName = name;
        extension = ext;
        break;
      }
    }
  }
  // The filter is a description and a pattern split by "|" and ended by "||". The extension
  // carries its dot in the pattern ("*.usb") but loses it as the default extension ("usb").
  request.filter = filterName + "|*" + extension + "||";
  request.defaultExtension = extension.empty() ? std::string() : extension.substr(1);
  const std::vector<std::string> chosen = platform::RunFileDialog(request);
  if (chosen.empty()) return false;
  o.SetPathField(chosen.front());
  return true;
}

// The leading "::" is needed, since the plain name would find this member, which takes no
// argument.
void CCoreRecOptsGeneralPage::ChooseTracePath() { ::ChooseTracePath(*working_.get()); }
