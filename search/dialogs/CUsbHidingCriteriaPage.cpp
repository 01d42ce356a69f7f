/*
 * Shows which traffic the display options hide and writes the user's choices back. FillFromOptions
 * loads check boxes and the device list from the options; ApplyToOptions stores each check box as
 * an option word and also keeps the matching searchable things for devices, speeds, channels and
 * NAK'ed transactions in the hiding criteria. The device list is the search dialog's
 * address/endpoint page, pointed at those criteria through HidingOptions and at the trace through
 * PageDocument. HidingOptions must therefore be set before the list is refreshed or applied.
 */
#include "search/dialogs/CUsbHidingCriteriaPage.h"

#include <QVBoxLayout>

#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/DocumentServices.h"
#include "search/CSearchOptions.h"
#include "search/CUsbSearchMethods.h"
#include "search/CUsbSearchableThings.h"

using platform::ControlKind;

// ---- CUsbAddrEndpSelectPage ------------------------------------------------------------

CUsbAddrEndpSelectPage::CUsbAddrEndpSelectPage(QWidget* parent) : CUsbAddrEndpSearchDlg(1, parent) {}

// The contents are read once per document and the result is kept, a failed read included, because
// the page asks for them several times while it fills and applies the list.
const SearchTraceContents* CUsbAddrEndpSelectPage::GetTraceContents() {
  if (PageDocument == nullptr) return nullptr;
  if (contentsOf_ != PageDocument) {
    contentsOf_ = PageDocument;
    haveContents_ = GetSearchTraceContents(PageDocument, contents_);
  }
  return haveContents_ ? &contents_ : nullptr;
}

void CUsbAddrEndpSelectPage::NotifyOwnerOfSelection() {
  // Selection changes made before the page is fully created are not reported.
  if (IsCreated() && onSelectionChanged) onSelectionChanged();
}

// ---- CUsbHidingCriteriaPage ------------------------------------------------------------

CUsbHidingCriteriaPage::CUsbHidingCriteriaPage(CAnalyzerDoc* document, QWidget* parent)
    : CHidingCriteriaPage({kTemplate,
                           "",
                           {},
                           {{0, ControlKind::GroupBox, "Popular Items To Hide", {}},
                            {kHideSof, ControlKind::CheckBox, "Hide Start-&Of-Frame Packets", {}},
                            {kHideNak, ControlKind::CheckBox, "Hide &NAK'ed Transactions", {}},
                            {kHideChirp, ControlKind::CheckBox, "Hide &Chirp Bus Conditions", {}},
                            {kHideSe0, ControlKind::CheckBox, "Hide &SE0 Bus Conditions", {}},
                            platform::GroupEnd(),
                            {0, ControlKind::GroupBox, "Hide Packets According to Speed", {}},
                            {kHighSpeed, ControlKind::CheckBox, "Hide &High Speed Packets", {}},
                            {kFullSpeed, ControlKind::CheckBox, "Hide &Full Speed Packets", {}},
                            {kLowSpeed, ControlKind::CheckBox, "Hide &Low Speed Packets", {}},
                            platform::GroupEnd(),
                            {0, ControlKind::GroupBox, "Hide Packets Based on Channel", {}},
                            {kChannel0, ControlKind::CheckBox, "&0", {}},
                            {kChannel1, ControlKind::CheckBox, "&1", {}},
                            platform::GroupEnd(),
                            {0, ControlKind::GroupBox, "Hide Device Traffic", {}},
                            {kDevicesArea, ControlKind::Placeholder, "Static", {}},
                            platform::GroupEnd()}},
                          parent),
      document_(document),
      devices_(std::make_unique<CUsbAddrEndpSelectPage>()) {
  for (std::uint32_t id : {kHideSof, kHideNak, kHideChirp, kHideSe0, kChannel0, kChannel1, kHighSpeed, kFullSpeed, kLowSpeed}) {
    OnControl(id, platform::BN_CLICKED, [this] { NotifyChanged(1); });
  }
  // Has to be set before the page fills its list, which finds the trace's devices through it.
  devices_->PageDocument = document;
  devices_->onSelectionChanged = [this] { NotifyChanged(1); };
}

CUsbHidingCriteriaPage::~CUsbHidingCriteriaPage() {
  // After OnInitDialog the page has a Qt parent besides the unique_ptr. Detaching it leaves the
  // unique_ptr as its one owner before the base destructor deletes the child widgets.
  if (devices_->parent() != nullptr) devices_->setParent(nullptr);
}

bool CUsbHidingCriteriaPage::OnInitDialog() {
  CHidingCriteriaPage::OnInitDialog();
  QWidget* area = GetDlgItem(kDevicesArea);
  // Without the placeholder the page becomes a direct child of this panel and gets no layout.
  devices_->CreatePage(area != nullptr ? area : this);
  if (area != nullptr) {
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(devices_.get());
  }
  // Without a trace there are no devices to choose.
  devices_->setEnabled(document_ != nullptr);
  devices_->show();
  return true;
}

void CUsbHidingCriteriaPage::FillFromOptions(CDisplayOptions& options) {
  auto* usb = dynamic_cast<CUsbDisplayOptions*>(&options);
  // Options of another kind leave the controls as they are.
  if (usb == nullptr) return;
  // Refresh preselects from these criteria, so they have to be assigned first.
  devices_->HidingOptions = usb->GetHidingCriteria();
  {
    // Fill blocks the list's signals just for itself. This outer block also covers the
    // preselection, which would otherwise be reported as a change by the user.
    const QSignalBlocker block(&devices_->List());
    devices_->Refresh();
  }
  CheckDlgButton(kHideSof, usb->HideSofPackets != 0 ? 1 : 0);
  CheckDlgButton(kHideNak, usb->HideNakTransactions != 0 ? 1 : 0);
  CheckDlgButton(kHideChirp, usb->HideChirp != 0 ? 1 : 0);
  CheckDlgButton(kHideSe0, usb->HideSe0 != 0 ? 1 : 0);
  CheckDlgButton(kChannel0, usb->ChannelHiding[0] != 0 ? 1 : 0);
  CheckDlgButton(kChannel1, usb->ChannelHiding[1] != 0 ? 1 : 0);
  // Relies on the three speed ids being consecutive, in the order high, full, low of SpeedHiding.
  for (std::uint32_t i = 0; i < 3; ++i) CheckDlgButton(kHighSpeed + i, usb->SpeedHiding[i] != 0 ? 1 : 0);
  // Only the captions depend on the product type; the ids and the meaning of ChannelHiding[0] and
  // [1] stay the same.
  switch (DocProductType()) {
    case 1:
    case 3:
      SetDlgItemText(kChannel0, "High Speed     (Ch 0)");
      SetDlgItemText(kChannel1, "Classic Speeds (Ch 1)");
      break;
    case 4:
      SetDlgItemText(kChannel0, "Quorbel HS Chan(Ch 0)");
      SetDlgItemText(kChannel1, "USBNimbra Chan (Ch 1)");
      break;
    default:
      SetDlgItemText(kChannel0, "&0");
      SetDlgItemText(kChannel1, "&1");
      break;
  }
}

void CUsbHidingCriteriaPage::ApplyToOptions(CDisplayOptions& options) {
  auto* usb = dynamic_cast<CUsbDisplayOptions*>(&options);
  CSearchOptions* criteria = usb != nullptr ? usb->GetHidingCriteria() : nullptr;
  if (criteria == nullptr) return;
  // 1. The devices: every old address/endpoint thing (of either kind, as a
  // loaded file may hold a packet one) gives way to the list's.
  while (CSearchableThing* old = criteria->FindPacketThing(UsbCriterion::kAddrEndp)) criteria->RemoveSearchableThing(old);
  while (CSearchableThing* old = criteria->FindTraThing(UsbCriterion::kAddrEndp)) criteria->RemoveSearchableThing(old);
  // The old things are gone by now, so the device page's selection alone decides what is hidden.
  // With nothing selected it adds no thing.
  devices_->HidingOptions = criteria;
  if (document_ != nullptr) devices_->ApplyToOptions();
  // 2. The option words.
  usb->HideSofPackets = IsDlgButtonChecked(kHideSof) != 0 ? 1 : 0;
  usb->HideNakTransactions = IsDlgButtonChecked(kHideNak) != 0 ? 1 : 0;
  usb->HideChirp = IsDlgButtonChecked(kHideChirp) != 0 ? 1 : 0;
  usb->HideSe0 = IsDlgButtonChecked(kHideSe0) != 0 ? 1 : 0;
  // 3. A row is hidden when any criterion matches it.
  criteria->Intersection = 0;
  // 4. Speeds.
  std::uint32_t speeds = 0;
  // Builds bit 0 for high, bit 1 for full and bit 2 for low speed: high and low together give 0x5.
  // These are the speed bits of the bus condition mask.
  for (std::uint32_t i = 0; i < 3; ++i) {
    usb->SpeedHiding[i] = IsDlgButtonChecked(kHighSpeed + i) != 0 ? 1 : 0;
    if (usb->SpeedHiding[i] != 0) speeds |= 1u << i;
  }
  if (CSearchableThing* bus = criteria->FindPacketThing(UsbCriterion::kBusConditions)) {
    auto* method = dynamic_cast<CUsbBusCondSearchMethod*>(bus->Method);
    // The criterion may also hold other bus conditions, so just its low four bits are replaced. A
    // mask of 0x102 with only high speed checked becomes 0x101.
    const std::uint32_t mask = ((method != nullptr ? method->ConditionMask : 0) & ~0xFu) | speeds;
    if (method != nullptr) method->ConditionMask = mask;
    // A mask without any bit left has nothing to match, so the whole thing is removed.
    if (mask == 0) criteria->RemoveSearchableThing(bus);
  } else if (speeds != 0) {
    // Created only when a speed is checked, which keeps an empty criterion out of the list.
    auto* thing = new CBusCondSearchableThing;
    static_cast<CUsbBusCondSearchMethod*>(thing->Method)->ConditionMask = speeds;
    criteria->AddSearchableThing(thing);
  }
  // 5. Channels.
  std::uint32_t channels = 0;
  // Channel 0 is bit 0 and channel 1 is bit 1, so both together give 3. The two ids must stay
  // consecutive.
  for (std::uint32_t i = 0; i < 2; ++i) {
    usb->ChannelHiding[i] = IsDlgButtonChecked(kChannel0 + i) != 0 ? 1 : 0;
    if (usb->ChannelHiding[i] != 0) channels |= 1u << i;
  }
  if (CSearchableThing* channel = criteria->FindPacketThing(UsbCriterion::kChannel)) {
    if (channels == 0) {
      criteria->RemoveSearchableThing(channel);
    } else if (auto* method = dynamic_cast<CUsbChannelSearchMethod*>(channel->Method)) {
      // Unlike the bus condition mask, this one holds nothing but the channels and is overwritten
      // as a whole.
      method->ChannelMask = channels;
    }
  } else if (channels != 0) {
    auto* thing = new CChannelSearchableThing;
    static_cast<CUsbChannelSearchMethod*>(thing->Method)->ChannelMask = channels;
    criteria->AddSearchableThing(thing);
  }
  // 6. NAK'ed transactions.
  CSearchableThing* nak = criteria->FindTraThing(UsbCriterion::kTokenHandshake);
  // Acts only when the check box and the criteria disagree, so applying twice does not add a
  // second thing.
  if (usb->HideNakTransactions != 0 && nak == nullptr) {
    // 10 is the NAK packet identifier, 0xA.
    criteria->AddSearchableThing(new CUsbTra0AckSearchableThing(-1, 10));
  } else if (usb->HideNakTransactions == 0 && nak != nullptr) {
    criteria->RemoveSearchableThing(nak);
  }
}
