/*
 * Lets the user pair the request recipients and endpoints of a trace with decoders in a two-page
 * sheet. RunAssociationSheet builds the sheet over the caller's request; each page fills its list
 * from copied entries, and selecting a row refills the combo with the decoders offered for it. A
 * combo choice goes through AssignSelection into the copied entry and its list line. Nothing
 * reaches the document before OK, when the pages store their entries and compare decoder counts,
 * and the sheet then reports the keep flag and the change into the request.
 */
#include "traceview/CRequestEndpointAssociation.h"

#include <algorithm>
#include <cstdio>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/ui/QtSupport.h"

namespace {

constexpr int kClassMassStorage = 8;
constexpr int kClassStillImage = 6;

// Both pages get the same layout and control ids, so that the shared base can find its list, combo
// and button by id; only the dialog id and the texts differ.
platform::DialogTemplate PageTemplate(std::uint32_t id, const char* caption, const char* column, const char* decoding,
                                      const char* comboLabel, const char* assign) {
  using platform::ControlKind;
  platform::DialogTemplate t;
  t.id = id;
  t.caption = caption;
  t.size = {320, 190};
  t.controls = {
      {0, ControlKind::Static, column, {7, 7, 160, 17}},
      {0, ControlKind::Static, decoding, {165, 7, 313, 17}},
      {CAssociationPage::kListId, ControlKind::ListBox, "", {7, 18, 313, 130}},
      {0, ControlKind::Static, comboLabel, {7, 137, 200, 147}},
      {CAssociationPage::kComboId, ControlKind::ComboList, "", {7, 149, 220, 163}},
      {CAssociationPage::kAssignId, ControlKind::Button, assign, {228, 149, 313, 163}, true, true},
  };
  return t;
}

std::string Format(const char* format, int value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// An entry keeps its decoder key from byte 5 on; the bytes before it say what the entry is for. An
// endpoint entry also keeps a decoder id in byte 3, which this comparison leaves out.
bool KeyEquals(const DecoderKey& key, const AssociationEntry& entry) {
  return std::equal(key.begin(), key.end(), entry.begin() + 5);
}

}  // namespace

// ---- the pages' common part ----

CAssociationPage::CAssociationPage(const platform::DialogTemplate& t, std::vector<DecoderChoice> choices,
                                   std::vector<AssociationEntry> entries)
    : platform::PropertyPage(t), choices_(std::move(choices)), entries_(std::move(entries)) {
  // The controls stand where the template puts them: the page keeps its
  // template's size in the sheet.
  setMinimumSize(size());
  OnControl(kListId, platform::LBN_SELCHANGE, [this] { FillCombo(); });
  OnControl(kComboId, platform::CBN_SELCHANGE, [this] { AssignSelection(); });
  OnControl(kAssignId, platform::BN_CLICKED, [this] { AssignSelection(); });
}

// The list is filled here and not in the constructor because LineOf is still pure virtual there.
// The class counts taken here are the baseline for FinishCounts, so they must precede any edit by
// the user.
bool CAssociationPage::OnInitDialog() {
  platform::PropertyPage::OnInitDialog();
  auto* list = Item<QListWidget>(kListId);
  if (list != nullptr) {
    list->clear();
    for (const AssociationEntry& e : entries_) list->addItem(platform::ToQString(LineOf(e)));
    if (!entries_.empty()) list->setCurrentRow(0);
  }
  CountClasses(massStorage_, stillImage_);
  FillCombo();
  return true;
}

std::vector<int> CAssociationPage::ChoicesFor(const AssociationEntry&) const {
  std::vector<int> all(choices_.size());
  for (std::size_t i = 0; i < choices_.size(); ++i) all[i] = static_cast<int>(i);
  return all;
}

bool CAssociationPage::ChoiceMatches(const DecoderChoice& choice, const AssociationEntry& entry) const {
  return KeyEquals(choice.key, entry);
}

// A null choice stands for "No Decoding": the blank key overwrites the old one, so nothing of the
// former decoder is left in these bytes.
void CAssociationPage::ApplyChoice(const DecoderChoice* choice, AssociationEntry& entry) const {
  const DecoderKey none{};
  const DecoderKey& key = choice != nullptr ? choice->key : none;
  std::copy(key.begin(), key.end(), entry.begin() + 5);
}

// Each item carries its index in choices_ as data, because position and index differ once
// ChoicesFor filters: if choices 1 and 4 are offered, they stand at combo positions 1 and 2.
// Position 0 carries -1 for no decoding.
void CAssociationPage::FillCombo() {
  auto* combo = Item<QComboBox>(kComboId);
  auto* list = Item<QListWidget>(kListId);
  if (combo == nullptr) return;
  // Clearing and refilling move the combo's current index; with its signals blocked this cannot
  // run AssignSelection and overwrite the entry just selected.
  const QSignalBlocker block(combo);
  combo->clear();
  combo->addItem(QString::fromLatin1(kNoDecoding), -1);
  const int row = list != nullptr ? list->currentRow() : -1;
  const AssociationEntry* entry = row >= 0 && row < static_cast<int>(entries_.size()) ? &entries_[row] : nullptr;
  int current = 0;
  const std::vector<int> offered = entry != nullptr ? ChoicesFor(*entry) : ChoicesFor(AssociationEntry{});
  for (int index : offered) {
    combo->addItem(platform::ToQString(choices_[static_cast<std::size_t>(index)].name), index);
    if (entry != nullptr && current == 0 && ChoiceMatches(choices_[static_cast<std::size_t>(index)], *entry))
      current = combo->count() - 1;
  }
  combo->setCurrentIndex(current);
}

void CAssociationPage::AssignSelection() {
  auto* combo = Item<QComboBox>(kComboId);
  auto* list = Item<QListWidget>(kListId);
  if (combo == nullptr || list == nullptr) return;
  const int row = list->currentRow();
  if (row < 0 || row >= static_cast<int>(entries_.size()) || combo->currentIndex() < 0) return;
  // The -1 of the no-decoding item fails the range test below, which turns it into a null choice
  // and clears the entry's decoder.
  const int index = combo->currentData().toInt();
  const DecoderChoice* choice =
      index >= 0 && index < static_cast<int>(choices_.size()) ? &choices_[static_cast<std::size_t>(index)] : nullptr;
  ApplyChoice(choice, entries_[static_cast<std::size_t>(row)]);
  if (QListWidgetItem* item = list->item(row)) item->setText(platform::ToQString(LineOf(entries_[row])));
}

void CAssociationPage::CountClasses(int& massStorage, int& stillImage) const {
  massStorage = static_cast<int>(
      std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e[5] == kClassMassStorage; }));
  stillImage = static_cast<int>(
      std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e[5] == kClassStillImage; }));
}

void CAssociationPage::FinishCounts() {
  // Only these two classes change how transfers are grouped, so only more
  // of them asks for the trace to be decoded again.
  int massStorage = 0, stillImage = 0;
  CountClasses(massStorage, stillImage);
  // Going from one mass-storage entry to two sets this; going from two to one does not.
  changed_ = massStorage > massStorage_ || stillImage > stillImage_;
}

// ---- request recipients ----

CReqDecodeAssocDlg::CReqDecodeAssocDlg(std::vector<DecoderChoice> choices, CDecoderAssociationSet& document)
    : CAssociationPage(PageTemplate(kTemplateId, "Request Recipients", "Request Recipient", "Class/Vendor Decoding",
                                    "Class/Vendor Decoding Groups :", "Assign to Recipient"),
                       std::move(choices), document.Requests()),
      document_(document) {}

// Byte 2 is read like a USB bmRequestType. For 0xA1, (0xA1 >> 5) & 3 is 1, "(Class)", and 0xA1 &
// 0x1F is 1, so the interface number in byte 3 is shown; the direction in bit 7 is masked away.
std::string CReqDecodeAssocDlg::LineOf(const AssociationEntry& e) const {
  static const char* const kTypes[] = {"(Stand)", "(Class)", "(Vendr)", "(Resvd)"};
  std::string line = Format("Address 0x%02X ", e[1]) + kTypes[(e[2] >> 5) & 3];
  switch (e[2] & 0x1F) {
    case 1: line += Format(", Interface %d ", e[3]); break;
    case 2: line += Format(", Endpoint 0x%02X", e[4]); break;
    default: line += ", Global"; break;
  }
  for (const DecoderChoice& c : choices_) {
    if (KeyEquals(c.key, e)) {
      line += "\t\t" + c.name;
      break;
    }
  }
  return line;
}

void CReqDecodeAssocDlg::OnOK() {
  document_.SetRequests(entries_);
  document_.MarkChanged();
  FinishCounts();
}

// ---- endpoints ----

CEndpointAssociationDlg::CEndpointAssociationDlg(std::vector<DecoderChoice> choices, CDecoderAssociationSet& document)
    : CAssociationPage(PageTemplate(kTemplateId, "Endpoints", "Endpoint", "Class/Vendor Endpoint Decoding",
                                    "Class/Vendor Endpoint Decoding :", "Assign to Endpoint"),
                       std::move(choices), document.Endpoints()),
      document_(document) {}

// The key alone does not pick out an endpoint decoder: byte 3 must hold the decoder's id as well.
// In a request entry the same byte is an interface number.
bool CEndpointAssociationDlg::ChoiceMatches(const DecoderChoice& choice, const AssociationEntry& e) const {
  return KeyEquals(choice.key, e) && choice.endpointId == e[3];
}

// Byte 4 is an endpoint address: 0x81 is shown as endpoint 0x01, IN, and 0x02 as endpoint 0x02,
// OUT.
std::string CEndpointAssociationDlg::LineOf(const AssociationEntry& e) const {
  std::string line = Format("Address 0x%02X, ", e[1]) + Format("Endpoint 0x%02X, ", e[4] & 0x0F) +
                     ((e[4] & 0x80) != 0 ? "IN  " : "OUT ");
  for (const DecoderChoice& c : choices_) {
    if (ChoiceMatches(c, e)) {
      line += "\t" + c.name;
      break;
    }
  }
  return line;
}

// For 0x81 only choices with direction 2 are kept, for 0x02 those with direction 1.
std::vector<int> CEndpointAssociationDlg::ChoicesFor(const AssociationEntry& e) const {
  // An endpoint is offered the decoders of its own direction.
  const int direction = (e[4] & 0x80) != 0 ? 2 : 1;
  std::vector<int> offered;
  for (std::size_t i = 0; i < choices_.size(); ++i)
    if (choices_[i].direction == direction) offered.push_back(static_cast<int>(i));
  return offered;
}

// Writes the id along with the key, as ChoiceMatches tests both; clearing the decoder resets the
// id to 0.
void CEndpointAssociationDlg::ApplyChoice(const DecoderChoice* choice, AssociationEntry& e) const {
  CAssociationPage::ApplyChoice(choice, e);
  e[3] = choice != nullptr ? choice->endpointId : 0;
}

void CEndpointAssociationDlg::OnOK() {
  document_.SetEndpoints(entries_);
  document_.MarkChanged();
  FinishCounts();
}

// ---- the sheet ----

CRequestEndpointAssociation::CRequestEndpointAssociation(AssociationSheetRequest& request, QWidget* parent)
    : platform::PropertySheet(request.caption, parent, request.requestsFirst ? 0 : 1),
      request_(request),
      requests_(request.requestChoices, *request.document),
      endpoints_(request.endpointChoices, *request.document),
      keep_(request.keep) {
  // The order fixes the page numbers: the constructor's 0 opens the recipients, its 1 the
  // endpoints.
  AddPage(&requests_);
  AddPage(&endpoints_);
  // The check box stands above the sheet's buttons, where OK was.
  keepBox_ = new QCheckBox(QStringLiteral("&Keep Across Recordings"), this);
  if (auto* box = qobject_cast<QVBoxLayout*>(layout())) box->insertWidget(1, keepBox_);
  AddControl(kKeepId, keepBox_);
  OnControl(kKeepId, platform::BN_CLICKED, [this] { keep_ = keepBox_->isChecked(); });
}

CRequestEndpointAssociation::~CRequestEndpointAssociation() {
  // The pages are members and go before the sheet's base: they leave the
  // tabs first, with the tabs quiet so that no page change runs meanwhile.
  if (auto* tabs = findChild<QTabWidget*>()) tabs->blockSignals(true);
  for (platform::PropertyPage* page : {static_cast<platform::PropertyPage*>(&requests_),
                                       static_cast<platform::PropertyPage*>(&endpoints_)}) {
    page->hide();
    page->setParent(nullptr);
  }
}

bool CRequestEndpointAssociation::OnInitDialog() {
  keepBox_->setChecked(keep_);
  return platform::PropertySheet::OnInitDialog();
}

void CRequestEndpointAssociation::OnOK() {
  // The pages' OK runs inside; what the request gets counts only when the
  // sheet ends with OK.
  platform::PropertySheet::OnOK();
  // Read after the base's OnOK because Changed() is set by the pages' FinishCounts.
  request_.keep = keep_;
  request_.changed = requests_.Changed() || endpoints_.Changed();
}

// True means only that the user confirmed; whether the trace needs decoding again is in
// request.changed. A null document is refused first because the sheet's constructor dereferences
// it.
bool RunAssociationSheet(AssociationSheetRequest& request, QWidget* parent) {
  if (request.document == nullptr) return false;
  CRequestEndpointAssociation sheet(request, parent);
  return sheet.DoModal() == platform::IDOK;
}
