/*
 * Runs the page where recording events are edited, with a checkable list of event groups beside
 * the panel of the selected one. Activation loads every group from the working options; changing
 * the selection saves the group being left, and leaving the page saves them all. List rows, texts_
 * and groups_ share one index, which is also passed to each group. A group that fails to save
 * keeps the selection on itself. On leaving and on OK, the recording mode is compared with the
 * events defined, and the user may be asked to switch it.
 */
#include "device/dialogs/CUsbRecOptionsEvents.h"

#include <algorithm>

#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QStyle>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "device/CUsbRecOptions.h"
#include "device/dialogs/CCoreRecOptsSheet.h"
#include "device/dialogs/CEventPatternEdit.h"
#include "device/dialogs/CRecEventGroupDlg.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "platform/ui/QtSupport.h"

using platform::ControlKind;

CUsbRecOptionsEvents::CUsbRecOptionsEvents(RecOptionsWorkingCopy& working, int productType)
    : platform::PropertyPage({kTemplate,
                              "Events",
                              {392, 241},
                              // The list of groups beside the selected group's
                              // panel and its description.
                              {{0xFFFF, ControlKind::GroupBox, "Event Groups", {}},
                               {kList, ControlKind::ListBox, "", {}},
                               {kUncheckAll, ControlKind::Button, "Unchec&k All", {}},
                               platform::GroupEnd(),
                               platform::ColumnBreak(),
                               {kPlace, ControlKind::Placeholder, "", {}},
                               {kDescription, ControlKind::Static, "", {}}}}),
      working_(working),
      productType_(productType) {
  // Types 3 and 4 get no external-input group. Type 3 alone also gets the short PID list of 12
  // rows, three token PIDs instead of four, and no Splits group.
  const bool cardBus = productType == 3 || productType == 4;
  const int tokenPids = productType == 3 ? 3 : 4;
  // The arguments below read groups_.size() before add appends, so each group's index is its final
  // position. Optional groups shift the later ones: Transactions is 8 on type 2 but 7 on type 3.
  auto add = [this](const char* text, std::unique_ptr<CRecEventGroupDlg> group) {
    texts_.push_back(text);
    groups_.push_back(std::move(group));
  };
  add("Packet Identifiers", std::make_unique<CPidEventGroup>(this, static_cast<int>(groups_.size()), productType == 3 ? 12 : 17));
  add("Token Patterns", std::make_unique<CTokenEventGroup>(this, static_cast<int>(groups_.size()), tokenPids));
  add("Frame Patterns", std::make_unique<CFrameEventGroup>(this, static_cast<int>(groups_.size())));
  add("Device Request", std::make_unique<CDeviceRequestEventGroup>(this, static_cast<int>(groups_.size())));
  add("Data Pattern", std::make_unique<CDataPatternEventGroup>(this, static_cast<int>(groups_.size())));
  add("Bus Conditions", std::make_unique<CBusConditionEventGroup>(this, static_cast<int>(groups_.size()),
                                                                  productType == 2 || productType == 4));
  add("Errors", std::make_unique<CErrorEventGroup>(this, static_cast<int>(groups_.size())));
  if (!cardBus)
    add("External Input signals", std::make_unique<CExternalInputEventGroup>(this, static_cast<int>(groups_.size())));
  add("Transactions", std::make_unique<CTransactionEventGroup>(this, static_cast<int>(groups_.size()), tokenPids));
  add("Data Length", std::make_unique<CDataLengthEventGroup>(this, static_cast<int>(groups_.size())));
  if (productType != 3) add("Splits", std::make_unique<CSplitEventGroup>(this, static_cast<int>(groups_.size())));
  if (productType == 2)
    add("Extern Data7-Data0 In", std::make_unique<CExternalDataEventGroup>(this, static_cast<int>(groups_.size())));
  // Laid out before the page first shows, so that the sheet opens large
  // enough for it: the list as wide as its longest name with its check
  // box, as tall as the page; the groups' panels share the placeholder's
  // area, as large as the largest, one showing at a time, each at the
  // area's top and centred across it; the selected group's description
  // takes several lines right under its panel (the area is as tall as the
  // panel that shows, see ShowGroupPanel).
  QListWidget* list = List();
  for (const std::string& text : texts_) {
    auto* item = new QListWidgetItem(platform::ToQString(text), list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  const int names = list->sizeHintForColumn(0);
  list->setFixedWidth(names + 2 * list->frameWidth() + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4);
  if (auto* frame = qobject_cast<QGroupBox*>(list->parentWidget()))
    frame->setSizePolicy(QSizePolicy::Fixed, frame->sizePolicy().verticalPolicy());
  list->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  TakeSpareRoom(kList);
  for (auto& group : groups_) {
    // The Qt::Widget flag makes the dialog an embedded child instead of a window. groups_ still
    // owns it and, as a member, is destroyed before the base widget deletes its remaining
    // children, so no panel is deleted twice.
    group->setParent(this, Qt::Widget);
    AttachToArea(kPlace, group.get());
    group->hide();
  }
  if (auto* description = Item<QLabel>(kDescription)) {
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    description->setMinimumHeight(4 * description->fontMetrics().height());
    description->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    TakeSpareRoom(kDescription);
  }
  OnControl(kUncheckAll, platform::BN_CLICKED, [this] { OnUncheckAll(); });
}

CUsbRecOptionsEvents::~CUsbRecOptionsEvents() = default;

QListWidget* CUsbRecOptionsEvents::List() const { return Item<QListWidget>(kList); }
CCoreRecOptions& CUsbRecOptionsEvents::Options() const { return *working_.get(); }
std::string CUsbRecOptionsEvents::ListText(int index) const { return texts_[static_cast<std::size_t>(index)]; }

// Sets a check box without raising the list's signals. An index outside the list is ignored.
void CUsbRecOptionsEvents::SetItemCheck(int index, bool on) {
  QListWidget* list = List();
  if (list == nullptr || index < 0 || index >= list->count()) return;
  const QSignalBlocker block(list);
  list->item(index)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

bool CUsbRecOptionsEvents::IsItemChecked(int index) const {
  QListWidget* list = List();
  return list != nullptr && index >= 0 && index < list->count() && list->item(index)->checkState() == Qt::Checked;
}

// Appends to description_, so it must be cleared before a group's Describe runs, or the text of
// the previous group would stay in front.
void CUsbRecOptionsEvents::AddDescriptionLine(const std::string& text) {
  if (!description_.empty()) description_ += "\r\n";
  description_ += text;
}

bool CUsbRecOptionsEvents::OnInitDialog() {
  platform::PropertyPage::OnInitDialog();
  CEventPatternEdit::ClearReentrancyFlag();
  QListWidget* list = List();
  // Connected only now, after the constructor has filled the list, so that filling it does not run
  // OnSelectionChange.
  connect(list, &QListWidget::currentRowChanged, this, [this] { OnSelectionChange(); });
  connect(list, &QListWidget::itemDoubleClicked, this, [this] { OnSelectionChange(); });
  for (auto& group : groups_) {
    group->OnInitDialog();
    group->hide();
    group->ClearGroup();
  }
  return true;
}

// Loads all groups, then refreshes the selected panel; with the row unchanged, OnSelectionChange
// saves nothing. Setting checkedOnLeave_ to -1 drops the state remembered from the last leave, so
// that OnOK checks again.
bool CUsbRecOptionsEvents::OnSetActive() {
  checkedOnLeave_ = -1;
  for (auto& group : groups_) group->LoadEvents();
  OnSelectionChange();
  return platform::PropertyPage::OnSetActive();
}

// Saves the groups in list order and stops at the first that fails, leaving the later ones
// unsaved. The trigger question follows in either case.
bool CUsbRecOptionsEvents::OnKillActive() {
  bool saved = true;
  for (auto& group : groups_) {
    if (!group->SaveEvents()) {
      saved = false;
      break;
    }
  }
  CheckTriggerMode();
  // Taken after the question, because a yes changes the mode, which is part of this state.
  checkedOnLeave_ = TriggerState();
  return saved;
}

void CUsbRecOptionsEvents::OnOK() {
  // OK leaves the shown page first; when that was this page and nothing
  // changed since, its question was just answered.
  if (checkedOnLeave_ != -1 && checkedOnLeave_ == TriggerState()) return;
  CheckTriggerMode();
}

// The list signals only a changed row, so the second line covers the case where current_ still
// differs, for example when the row was set before the signal was connected.
void CUsbRecOptionsEvents::SelectGroup(int index) {
  List()->setCurrentRow(index);
  if (current_ != index) OnSelectionChange();
}

// Saves and hides the panel being left, then shows and describes the new one. If the save fails,
// current_ and the list row go back and the old panel stays visible. When the row is the same as
// before, as on a double click, the save is skipped and the panel is only refreshed.
void CUsbRecOptionsEvents::OnSelectionChange() {
  const int previous = current_;
  QListWidget* list = List();
  current_ = list->currentRow();
  if (previous >= 0 && previous < GetGroupCount() && previous != current_) {
    if (!Group(previous)->SaveEvents()) {
      current_ = previous;
      const QSignalBlocker block(list);
      list->setCurrentRow(previous);
      // A click reports the clicked row as current before it selects it:
      // the selection goes back once the click is through, too.
      QTimer::singleShot(0, list, [this, list] {
        // current_ is read when the timer fires, not when it was started, so a selection made in
        // between is kept.
        if (current_ < 0 || current_ >= list->count()) return;
        const QSignalBlocker again(list);
        list->setCurrentRow(current_);
      });
      return;
    }
    Group(previous)->hide();
  }
  if (current_ < 0 || current_ >= GetGroupCount()) return;
  CRecEventGroupDlg* group = Group(current_);
  if (IsItemChecked(current_)) group->UpdateCheck();
  else group->ClearGroup();
  description_.clear();
  ShowGroupPanel(group);
  group->Describe();
  SetDlgItemText(kDescription, description_);
}

void CUsbRecOptionsEvents::ShowGroupPanel(CRecEventGroupDlg* group) {
  // The panel keeps its own width (centred across the area); the area
  // takes the panel's own height, so that the description follows under
  // its controls, half a line apart. (What its controls asked for while it
  // was hidden counts: its layouts measure afresh.)
  for (QLayout* rows : group->findChildren<QLayout*>()) rows->invalidate();
  if (group->layout() != nullptr) group->layout()->invalidate();
  const QSize own = group->sizeHint().expandedTo(group->minimumSizeHint());
  group->setMaximumWidth(own.width());
  if (QWidget* area = GetDlgItem(kPlace)) area->setFixedHeight(own.height() + fontMetrics().height() / 2);
  group->show();
}

void CUsbRecOptionsEvents::OnUncheckAll() {
  for (int i = 0; i < GetGroupCount(); ++i) {
    SetItemCheck(i, false);
    Group(i)->ClearGroup();
    // Cleared a second time so that SaveEvents finds the group unchecked even if emptying its
    // controls set the check again.
    SetItemCheck(i, false);
    Group(i)->SaveEvents();
  }
  current_ = List()->currentRow();
  description_.clear();
  if (current_ >= 0 && current_ < GetGroupCount()) Group(current_)->Describe();
  SetDlgItemText(kDescription, description_);
}

// Looks through events 1 to 29 of sequences 0 and 1, switching the current sequence for the lookup
// and restoring it at the end. An event counts if it is enabled or owned and its action is not 0,
// 3 or -1, so one that the transaction group has just claimed with -1 does not count yet.
void CUsbRecOptionsEvents::FindDefinedChannels(bool defined[2]) {
  CCoreRecOptions& o = Options();
  const int remembered = o.GetCurrentSequence();
  for (int channel = 0; channel < 2; ++channel) {
    defined[channel] = false;
    o.SetCurrentSequence(channel);
    for (int id = 1; id <= 29; ++id) {
      const CRecEvent* e = o.FindEvent(id);
      if (e == nullptr) continue;
      const int action = e->GetAction();
      if ((e->IsEnabled() || e->GetOwner() != 0) && action != 0 && action != 3 && action != -1) defined[channel] = true;
    }
  }
  o.SetCurrentSequence(remembered);
}

// Packs the mode and both channel flags into one number that OnOK can compare: bit 0 is channel 0,
// bit 1 is channel 1, and the mode starts at bit 2. Mode 1 with only channel 1 defined gives 4 + 2
// = 6.
int CUsbRecOptionsEvents::TriggerState() {
  bool defined[2];
  FindDefinedChannels(defined);
  return (Options().GetMode() << 2) | (defined[0] ? 1 : 0) | (defined[1] ? 2 : 0);
}

// Asks about either mismatch: event trigger mode without events, or events without that mode. The
// mode changes only on a yes. For product types 3 and 4 only channel 1 counts, so events on
// channel 0 alone are treated as none.
void CUsbRecOptionsEvents::CheckTriggerMode() {
  CCoreRecOptions& o = Options();
  bool defined[2];
  FindDefinedChannels(defined);
  const bool cardBus = productType_ == 3 || productType_ == 4;
  const bool relevant = cardBus ? defined[1] : (defined[0] || defined[1]);
  const unsigned question = platform::MB_YESNO | platform::MB_ICONQUESTION;
  if (o.GetMode() == CCoreRecOptions::kEventTrigger) {
    if (!relevant &&
        platform::MessageBox("Event Trigger Mode but no events defined.\n\nSwitch to Snapshot mode?", question) ==
            platform::IDYES)
      o.SetMode(CCoreRecOptions::kSnapshot);
    return;
  }
  if (!relevant) return;
  std::string text;
  if (cardBus) {
    text = "Events defined, but you are not in EventTrigger Mode.\n\nSwitch to Event Trigger mode?";
  } else {
    // Completes the word "channel" in the text below, giving "channels 0 and 1", "channel 0" or
    // "channel 1".
    const char* which = defined[0] && defined[1] ? "s 0 and 1" : (defined[0] ? " 0" : " 1");
    text = platform::StrFormat(
        "Events defined on channel%s,\nbut you are not in EventTrigger Mode.\n\nSwitch to Event Trigger mode?", which);
  }
  if (platform::MessageBox(text, question) == platform::IDYES) o.SetMode(CCoreRecOptions::kEventTrigger);
}
