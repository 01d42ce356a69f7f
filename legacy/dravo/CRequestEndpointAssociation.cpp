/*
 * Lets the user assign class or vendor decoders to the request recipients and endpoints of a
 * document, on two pages of one sheet. The caller first sets the document and adds the decoder
 * choices; the pages join the sheet, and fill their lists, only when it starts. Each page edits
 * its own copy of the document's records, line by line with the list, and writes the copy back in
 * OnOK. A record carries the decoder's identity in its bytes from 4 on, and the names shown are
 * found by comparing identities.
 */
#include "legacy/dravo/CRequestEndpointAssociation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "legacy/CScrutanelDoc.h"
#include "legacy/dravo/DialogControls_p.h"
#include "platform/ui/DialogColumns.h"

namespace legacy {

namespace {

using dialog_controls::C;
using platform::ControlKind;

// The first entry of both combo boxes. It shifts the decoders by one, so entry k stands for
// decoder k - 1.
constexpr const char* kNoDecoding = "---- No Decoding ----";

// The pages' size in dialog units.
constexpr platform::Size kPageSize{320, 172};

// Converts the page size from dialog units to pixels through the page itself, for the sizeHint of
// both pages.
QSize PageSize(const platform::Dialog& page) {
  const platform::Rect r = page.MapDialogRect({0, 0, kPageSize.cx, kPageSize.cy});
  return {r.Width(), r.Height()};
}

// A page: the two column headings side by side over the list, the list,
// and below it the choices with the button that assigns one (dialog units).
platform::DialogTemplate PageTemplate(std::uint32_t id, const char* caption, const char* left, const char* right,
                                      const char* comboLabel, const char* assign) {
  // The four numbers of a control are its left, top, right and bottom edges: the second heading
  // runs from 165 to 313 on a page 320 wide. ShowColumnsUnderHeadings looks the list up again by
  // its id 1400.
  platform::DialogTemplate t{id, caption, kPageSize, {}};
  t.controls.push_back(C(0xFFFF, ControlKind::Static, left, 7, 7, 160, 17));
  t.controls.push_back(C(0xFFFF, ControlKind::Static, right, 165, 7, 313, 17));
  t.controls.push_back(C(1400, ControlKind::ListBox, "", 7, 18, 313, 130));
  t.controls.push_back(C(0xFFFF, ControlKind::Static, comboLabel, 7, 137, 200, 147));
  t.controls.push_back(C(1401, ControlKind::ComboList, "", 7, 149, 220, 163));
  t.controls.push_back(C(1006, ControlKind::Button, assign, 228, 149, 313, 163));
  return t;
}

// Draws a list line's text after its tab under the second column heading,
// as far right of the first heading as the line's text starts right of the
// list's edge (further right when the first part reaches beyond).
class ColumnsDelegate : public QStyledItemDelegate {
 public:
  ColumnsDelegate(QListWidget* list, QLabel* first, QLabel* second)
      : QStyledItemDelegate(list), first_(first), second_(second) {}

  // How far right of the line's text the second column starts.
  int ColumnOffset() const {
    // With a heading gone the offset is 0, and the second part then follows directly after the
    // first.
    if (first_.isNull() || second_.isNull()) return 0;
    // Measured in screen coordinates at each call, so the column follows the headings when the
    // layout moves them.
    return second_->mapToGlobal(QPoint(0, 0)).x() - first_->mapToGlobal(QPoint(0, 0)).x();
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // A copy, because initStyleOption fills in the item's text and font, while the caller's option
    // is const.
    QStyleOptionViewItem o = option;
    initStyleOption(&o, index);
    const QString text = o.text;
    const qsizetype tab = text.indexOf('\t');
    // A line without a tab has no decoder name and is drawn in the ordinary way.
    if (tab < 0) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    const QFontMetrics metrics(o.font);
    const QString left = text.left(tab), right = text.mid(tab + 1);
    // The larger of the two wins: with an offset of 158 pixels, a first part 120 wide puts the
    // second at 158, and one 170 wide puts it at 170, so the parts never overlap.
    const int column = std::max(ColumnOffset(), metrics.horizontalAdvance(left + ' '));
    platform::PaintLineParts(painter, o, {{0, left}, {column, right}});
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QString text = index.data(Qt::DisplayRole).toString();
    const qsizetype tab = text.indexOf('\t');
    if (tab >= 0) {
      const QFontMetrics metrics(option.font);
      // Uses the same column rule as paint, so that the width reported reaches to the end of the
      // second part, with 8 pixels to spare.
      const int column = std::max(ColumnOffset(), metrics.horizontalAdvance(text.left(tab) + ' '));
      size.setWidth(std::max(size.width(), column + metrics.horizontalAdvance(text.mid(tab + 1)) + 8));
    }
    return size;
  }

 private:
  // QPointer turns null when a label is destroyed, which ColumnOffset tests for.
  QPointer<QLabel> first_, second_;
};

// The list draws its second column under the second heading.
void ShowColumnsUnderHeadings(platform::PropertyPage& page, const char* left, const char* right) {
  auto* list = page.Item<QListWidget>(1400);
  // The headings are found by their text, so left and right must be the same words that went into
  // PageTemplate. Unless exactly two are found, the list keeps its normal drawing.
  const std::vector<QWidget*> headings = platform::LabelsReading(page, {left, right});
  if (list == nullptr || headings.size() != 2) return;
  list->setItemDelegate(new ColumnsDelegate(list, qobject_cast<QLabel*>(headings[0]), qobject_cast<QLabel*>(headings[1])));
}

// Bytes 0 to 3 hold the address, the recipient kind and the interface or endpoint numbers. All
// bytes from 4 to the end are the identity, so a record must be exactly four bytes longer than a
// DecoderIdentity.
DecoderIdentity IdentityOf(const DecodeAssociation& record) {
  DecoderIdentity id;
  std::copy(record.begin() + 4, record.end(), id.begin());
  return id;
}

void SetIdentity(DecodeAssociation& record, const DecoderIdentity& id) { std::copy(id.begin(), id.end(), record.begin() + 4); }

// Fills a list box with lines, selects the first.
void FillList(QListWidget* list, const std::vector<std::string>& lines) {
  if (!list) return;
  list->clear();
  for (const std::string& line : lines) list->addItem(QString::fromStdString(line));
  // Selecting the first line gives the assign button something to work on from the start.
  if (list->count() > 0) list->setCurrentRow(0);
}

void FillCombo(QComboBox* combo, const std::vector<std::string>& names) {
  if (!combo) return;
  combo->clear();
  // Added first, this entry also becomes the current one, as QComboBox selects the first item put
  // into an empty box.
  combo->addItem(kNoDecoding);
  for (const std::string& name : names) combo->addItem(QString::fromStdString(name));
}

// Formats a list line again and puts it back in its place, selected.
void ReplaceLine(QListWidget* list, int index, const std::string& line) {
  // takeItem removes the item from the list and leaves its deletion to the caller. Removing it
  // also moves the selection, hence setCurrentRow at the end.
  delete list->takeItem(index);
  list->insertItem(index, QString::fromStdString(line));
  list->setCurrentRow(index);
}

// The result holds at most 127 characters; snprintf cuts longer text and still ends it with a
// null.
template <typename... Args>
std::string Printf(const char* format, Args... args) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

}  // namespace

// The class code comes first, then both ids with the low byte first: class 0x03, vendor 0x1234 and
// product 0xABCD give 03 34 12 CD AB. Identities are compared byte by byte, so every one must be
// built in this order.
DecoderIdentity MakeDecoderIdentity(std::uint8_t classCode, std::uint16_t vendorId, std::uint16_t productId) {
  return {classCode, static_cast<std::uint8_t>(vendorId & 0xFF), static_cast<std::uint8_t>(vendorId >> 8),
          static_cast<std::uint8_t>(productId & 0xFF), static_cast<std::uint8_t>(productId >> 8)};
}

// --- request recipients

CReqDecodeAssocDlg::CReqDecodeAssocDlg()
    : platform::PropertyPage(PageTemplate(kTemplate, "Request Recipients", "Request Recipient", "Class/Vendor Decoding",
                                          "Class/Vendor Decoding Groups :", "Assign to Recipient")) {
  ShowColumnsUnderHeadings(*this, "Request Recipient", "Class/Vendor Decoding");
  OnControl(kAssign, platform::BN_CLICKED, [this] { OnAssign(); });
}

QSize CReqDecodeAssocDlg::sizeHint() const { return PageSize(*this); }

void CReqDecodeAssocDlg::SetDocument(CScrutanelDoc* doc) {
  doc_ = doc;
  working_ = doc_ ? doc_->associations.requests : std::vector<DecodeAssociation>{};
}

// names_ and identities_ grow together and share their index. Groups must be added before the page
// starts, because OnInitDialog fills the combo box from names_.
void CReqDecodeAssocDlg::AddGroup(const std::string& name, std::uint8_t classCode, std::uint16_t vendorId,
                                  std::uint16_t productId) {
  names_.push_back(name);
  identities_.push_back(MakeDecoderIdentity(classCode, vendorId, productId));
}

bool CReqDecodeAssocDlg::FindGroupName(const DecodeAssociation& record, std::string& name) const {
  const DecoderIdentity id = IdentityOf(record);
  // When two groups have the same identity, the name added first is shown, whichever of them was
  // assigned.
  for (std::size_t i = 0; i < identities_.size(); ++i) {
    if (identities_[i] == id) {
      name = names_[i];
      return true;
    }
  }
  return false;
}

std::string CReqDecodeAssocDlg::FormatRecipient(const DecodeAssociation& r) const {
  std::string line = Printf("Address 0x%02X", r[0]);
  // The low four bits of byte 1 choose the wording. A record starting 05 01 02 00 reads "Address
  // 0x05, Interface 2", and one starting 05 02 00 81 reads "Address 0x05, Endpoint 0x81".
  switch (r[1] & 0x0F) {
    case 1: line += Printf(", Interface %d", r[2]); break;
    case 2: line += Printf(", Endpoint 0x%02X", r[3]); break;
    default: line += ", Global"; break;
  }
  std::string name;
  // The tab starts the second column for ColumnsDelegate; an identity that matches no group leaves
  // that column empty.
  if (FindGroupName(r, name)) line += "\t" + name;
  return line;
}

bool CReqDecodeAssocDlg::OnInitDialog() {
  platform::PropertyPage::OnInitDialog();
  FillCombo(Item<QComboBox>(kCombo), names_);
  // Loads the records afresh, so changes not taken over by OnOK are dropped. The lines are made in
  // the same order, which lets OnAssign use the row as the index into working_.
  working_ = doc_ ? doc_->associations.requests : std::vector<DecodeAssociation>{};
  std::vector<std::string> lines;
  for (const DecodeAssociation& r : working_) lines.push_back(FormatRecipient(r));
  FillList(Item<QListWidget>(kList), lines);
  return true;
}

void CReqDecodeAssocDlg::OnAssign() {
  auto* list = Item<QListWidget>(kList);
  auto* combo = Item<QComboBox>(kCombo);
  if (!list || !combo) return;
  const int line = list->currentRow(), choice = combo->currentIndex();
  // Either index is -1 when nothing is selected; the last test keeps the row within the records.
  if (line < 0 || choice < 0 || static_cast<std::size_t>(line) >= working_.size()) return;
  DecodeAssociation& r = working_[static_cast<std::size_t>(line)];
  // "No Decoding" writes an identity of zeros; any other choice takes the identity at choice - 1.
  SetIdentity(r, choice == 0 ? DecoderIdentity{} : identities_[static_cast<std::size_t>(choice - 1)]);
  ReplaceLine(list, line, FormatRecipient(r));
}

// The document changes only here, by taking the whole edited list at once.
void CReqDecodeAssocDlg::OnOK() {
  if (doc_) doc_->associations.requests = working_;
}

// --- endpoints

CEndpointAssociationDlg::CEndpointAssociationDlg()
    : platform::PropertyPage(PageTemplate(kTemplate, "Endpoints", "Endpoint", "Class/Vendor Endpoint Decoding",
                                          "Class/Vendor Endpoint Decoding:", "Assign to Endpoint")) {
  ShowColumnsUnderHeadings(*this, "Endpoint", "Class/Vendor Endpoint Decoding");
  OnControl(kAssign, platform::BN_CLICKED, [this] { OnAssign(); });
}

QSize CEndpointAssociationDlg::sizeHint() const { return PageSize(*this); }

void CEndpointAssociationDlg::SetDocument(CScrutanelDoc* doc) {
  doc_ = doc;
  working_ = doc_ ? doc_->associations.endpoints : std::vector<DecodeAssociation>{};
}

// An endpoint choice has an endpoint id besides the identity, so one class or vendor decoder can
// offer several captions. captions_ and choices_ share their index.
void CEndpointAssociationDlg::AddEndpointDecoder(const std::string& caption, std::uint8_t classCode,
                                                 std::uint16_t vendorId, std::uint16_t productId,
                                                 std::uint8_t endpointId) {
  captions_.push_back(caption);
  choices_.push_back({MakeDecoderIdentity(classCode, vendorId, productId), endpointId});
}

bool CEndpointAssociationDlg::FindDecoderName(const DecodeAssociation& record, std::string& caption) const {
  const DecoderIdentity id = IdentityOf(record);
  for (std::size_t i = 0; i < choices_.size(); ++i) {
    // Byte 2 has to match as well, since the identity alone may fit several choices.
    if (choices_[i].identity == id && choices_[i].endpointId == record[2]) {
      caption = captions_[i];
      return true;
    }
  }
  return false;
}

std::string CEndpointAssociationDlg::FormatEndpoint(const DecodeAssociation& r) const {
  // Byte 3 is a USB endpoint address, with the number in the low four bits and the direction in
  // bit 7: 0x81 reads "Endpoint 0x01, IN" and 0x02 reads "Endpoint 0x02, OUT".
  std::string line = Printf("Address 0x%02X, Endpoint 0x%02X, ", r[0], r[3] & 0x0F);
  line += (r[3] & 0x80) ? "IN  " : "OUT ";
  std::string caption;
  if (FindDecoderName(r, caption)) line += "\t" + caption;
  return line;
}

bool CEndpointAssociationDlg::OnInitDialog() {
  platform::PropertyPage::OnInitDialog();
  FillCombo(Item<QComboBox>(kCombo), captions_);
  // Starts again from the document's records, as the request page does, with one list line for
  // each record.
  working_ = doc_ ? doc_->associations.endpoints : std::vector<DecodeAssociation>{};
  std::vector<std::string> lines;
  for (const DecodeAssociation& r : working_) lines.push_back(FormatEndpoint(r));
  FillList(Item<QListWidget>(kList), lines);
  return true;
}

void CEndpointAssociationDlg::OnAssign() {
  auto* list = Item<QListWidget>(kList);
  auto* combo = Item<QComboBox>(kCombo);
  if (!list || !combo) return;
  const int line = list->currentRow(), choice = combo->currentIndex();
  if (line < 0 || choice < 0 || static_cast<std::size_t>(line) >= working_.size()) return;
  DecodeAssociation& r = working_[static_cast<std::size_t>(line)];
  if (choice == 0) {
    SetIdentity(r, DecoderIdentity{});
    // The endpoint id is cleared along with the identity, so that no part of the former choice
    // stays in the record.
    r[2] = 0;
  } else {
    const Choice& c = choices_[static_cast<std::size_t>(choice - 1)];
    SetIdentity(r, c.identity);
    r[2] = c.endpointId;
  }
  ReplaceLine(list, line, FormatEndpoint(r));
}

void CEndpointAssociationDlg::OnOK() {
  if (doc_) doc_->associations.endpoints = working_;
}

// --- the sheet

CRequestEndpointAssociation::CRequestEndpointAssociation(QWidget* parent)
    : platform::PropertySheet("Request Recipients and Endpoints <=> Class/Vendor Decoding", parent) {}

CRequestEndpointAssociation::~CRequestEndpointAssociation() {
  // The pages go first; the tabs must not activate the next one meanwhile.
  if (auto* tabs = findChild<QTabWidget*>()) tabs->blockSignals(true);
  // Both pages are members of the sheet. Taking them out of its widget tree leaves their end to
  // the member destructors.
  for (platform::PropertyPage* page : {static_cast<platform::PropertyPage*>(&requestPage),
                                       static_cast<platform::PropertyPage*>(&endpointPage)}) {
    page->hide();
    page->setParent(nullptr);
  }
}

// Must be called before the sheet starts, as the pages read the document's records when they
// initialise.
void CRequestEndpointAssociation::SetDocument(CScrutanelDoc* doc) {
  requestPage.SetDocument(doc);
  endpointPage.SetDocument(doc);
}

bool CRequestEndpointAssociation::OnInitDialog() {
  // The pages join when the sheet starts: the first page added initialises
  // at once, and by now the choices and the document are set.
  if (GetPageCount() == 0) {
    // Added only while the sheet has no pages, so starting it again doesn't add them twice.
    AddPage(&requestPage);
    AddPage(&endpointPage);
  }
  platform::PropertySheet::OnInitDialog();
  if (!keepBox_) {
    // The check box stands below the pages, where the buttons were; the
    // buttons move down below it.
    keepBox_ = new QCheckBox("&Keep Across Recordings", this);
    keepBox_->setFont(font());
    // The index count() - 1 is the place of the layout's last item, so the box goes in just before
    // it.
    if (auto* box = qobject_cast<QVBoxLayout*>(layout())) box->insertWidget(box->count() - 1, keepBox_);
    AddControl(kKeepAcrossRecordings, keepBox_);
    OnControl(kKeepAcrossRecordings, platform::BN_CLICKED, [this] { OnKeepAcrossRecordings(); });
  }
  // The box is made once, but its mark is set from keep at each start.
  keepBox_->setChecked(keep != 0);
  return true;
}

// keep takes the new state at the click itself, as 1 or 0, while the pages' assignments wait for
// OnOK.
void CRequestEndpointAssociation::OnKeepAcrossRecordings() { keep = keepBox_ && keepBox_->isChecked() ? 1 : 0; }

}  // namespace legacy
