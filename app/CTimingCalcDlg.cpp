/*
 * Measures the time between two places in a trace and the share of the bus used by the packets
 * between them. The tool window turns its two pickers into an ordered range, gets the total time
 * from the pane, shows it in the chosen unit and hands both back to the pane, which fills its rows
 * through busutil::Compute. The pane also follows the document, whose devices, speeds and clock
 * decide which controls and labels apply. The window's place has to be stored before its owner is
 * taken apart. The packet-number dialog works apart from these: it reads two texts, limits and
 * orders them, and shows only a time.
 */
#include "app/CTimingCalcDlg.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "device/CUsbRecOptions.h"
#include "displayoptions/CDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CUsbErrorIndex.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/core/Text.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "trace/CBusTimeStamp.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraPool.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CTraceEntity.h"
#include "trace/CUsbTraceData.h"
#include "traceview/CTraceItemPicker.h"
#include "traceview/CTraceView.h"

namespace {

// The id lives in a dynamic Qt property. CBusUtilizationPane::CheckBox finds its boxes by it, so
// two check boxes of the pane must not share an id.
void SetId(QWidget* w, std::uint32_t id) { w->setProperty("controlId", static_cast<unsigned>(id)); }

// The packet where an item begins: items above the packet level give the
// first packet under them.
std::int32_t PacketOf(CAnalyzerDoc& doc, LevelItemId item) {
  if (item == kNoItem) return 0;
  CTraPool* store = doc.GetTraPool();
  if (store != nullptr) item = GetFirstLeafOfItem(*store, item);
  // Without a pool there is no descent, so an item above level 0 gives packet 0, as does one for
  // which no leaf is found.
  return item == kNoItem || ItemLevel(item) != 0 ? 0 : ItemIndex(item);
}

}  // namespace

// ---- bus utilisation pane ----

CBusUtilizationPane::CBusUtilizationPane(QWidget* parent) : QWidget(parent) {
  SetId(this, 11281);
  auto* outer = new QVBoxLayout(this);
  auto* group = new QGroupBox("Bus Utilization", this);
  // UpdateControls enables, disables and retitles through group_, so a control that a slow-clock
  // trace must block has to be a child of it.
  group_ = group;
  SetId(group, 15311);
  outer->addWidget(group);
  auto* grid = new QGridLayout(group);
  grid->addWidget(new QLabel("Time Usage", group), 0, 2);
  grid->addWidget(new QLabel("Bandwidth", group), 0, 3);
  struct RowDef {
    std::uint32_t box;
    const char* boxText;
    std::uint32_t labelId;
    const char* label;
  };
  // The index of an entry is its busutil row number, used unchanged for fields_ here and for
  // result.rows in ShowResults; an entry moved on its own would put results beside the wrong name.
  // A null text means that the row has no check box or label of its own.
  static const RowDef rows[busutil::kRowCount] = {
      {kGlobal, "&Global", 0, nullptr},
      {kLowSpeed, "&Low Speed", 0, nullptr},
      {kFullSpeed, "&Full Speed", 0, nullptr},
      {kHighSpeed, "&High Speed", 0, nullptr},
      {kTransactions, "&Transactions", 18040, "High Speed:"},
      {0, nullptr, 18041, "Classic Speeds:"},
      {kDevices, "&Devices", 15313, "no Idle:"},
      {0, nullptr, 15314, "with Idle:"},
      {0, nullptr, 15315, "data Only:"},
      {0, nullptr, 18045, "HS no Idle:"},
      {0, nullptr, 18046, "HS w/Idle:"}};
  for (int r = 0; r < busutil::kRowCount; ++r) {
    if (rows[r].boxText != nullptr) {
      auto* box = new QCheckBox(rows[r].boxText, group);
      SetId(box, rows[r].box);
      // UpdateControls ticks the row boxes again by id after a slow-clock trace, so its list and
      // this condition must agree.
      box->setChecked(r <= busutil::kTransactionsHigh);
      grid->addWidget(box, r + 1, 0);
    }
    if (rows[r].label != nullptr) {
      auto* label = new QLabel(rows[r].label, group);
      SetId(label, rows[r].labelId);
      grid->addWidget(label, r + 1, 1);
      if (r >= busutil::kDevicesHsNoIdle) mixedLabels_.push_back(label);
    }
    for (int c = 0; c < 2; ++c) {
      fields_[r][c] = new QLabel(group);
      // Ids run in steps of three: a row's base is 18000 + 3 * r and its fields take the next two.
      // Row 1 has 18003 for the Low Speed box, then 18004 and 18005 for its fields.
      SetId(fields_[r][c], 18001 + 3 * r + c);
      fields_[r][c]->setMinimumWidth(90);
      grid->addWidget(fields_[r][c], r + 1, 2 + c);
    }
  }
  auto* idle = new QCheckBox("with &Idle", group);
  SetId(idle, kWithIdle);
  // Sits in the row of the classic-speed transactions, whose column 0 is free because that row has
  // no check box.
  grid->addWidget(idle, busutil::kTransactionsClassic + 1, 0);
  auto* header = new QLabel(" Addr:   Endp:", group);
  deviceHeader_ = header;
  SetId(header, 15312);
  devices_ = new QListWidget(group);
  SetId(devices_, kDeviceList);
  devices_->setSelectionMode(QAbstractItemView::MultiSelection);
  devices_->setEnabled(false);
  auto* acknowledged = new QCheckBox("&Acknowledged", group);
  SetId(acknowledged, kAcknowledged);
  auto* formulas = new platform::PushButton("Show &Formulas", group);
  SetId(formulas, kShowFormulas);
  grid->addWidget(header, busutil::kRowCount + 1, 0, 1, 2);
  grid->addWidget(devices_, busutil::kRowCount + 2, 0, 1, 2);
  grid->addWidget(acknowledged, busutil::kRowCount + 3, 0);
  grid->addWidget(formulas, busutil::kRowCount + 3, 2);
  connect(formulas, &QPushButton::clicked, this, [this] {
    // Built on the stack for each click, so the dialog lives only as long as this handler runs.
    CBandwidthFormulasDlg dialog(this);
    platform::ExecDialog(dialog);
  });
  // CheckBox searches the existing children, so this has to follow the loop that builds the boxes.
  // Unticking empties the list and so drops the user's selection too.
  connect(CheckBox(kDevices), &QCheckBox::toggled, this, [this](bool on) {
    if (on) {
      FillDevices(document_);
    } else {
      devices_->clear();
    }
    devices_->setEnabled(on);
  });
}

QCheckBox* CBusUtilizationPane::CheckBox(std::uint32_t id) const {
  // Searches the widget tree on each call. The callers here use the result untested, so an id they
  // pass must belong to a box built in the constructor.
  for (QCheckBox* box : findChildren<QCheckBox*>())
    if (box->property("controlId").toUInt() == id) return box;
  return nullptr;
}

void CBusUtilizationPane::FillDevices(CAnalyzerDoc* document) {
  devices_->clear();
  // A null document, or an error index of another type, leaves the list empty.
  auto* index = document != nullptr ? dynamic_cast<CUsbErrorIndex*>(document->GetErrorIndex()) : nullptr;
  if (index == nullptr) return;
  for (std::uint32_t entry : index->GetEndpointList()) {
    // The low byte is the address and bits 8 to 12 are the endpoint: 0x0203 gives address 3,
    // endpoint 2. The two are packed the same way into the item's data, which ShowResults passes
    // on.
    const std::uint32_t address = entry & 0xFF, endpoint = (entry >> 8) & 0x1F;
    auto* item = new QListWidgetItem(QString::asprintf("  %3u      %2u", address, endpoint), devices_);
    item->setData(Qt::UserRole, static_cast<unsigned>(address | (endpoint << 8)));
  }
}

// Reads the check boxes only; ShowResults adds the selected devices to deviceList afterwards.
busutil::Options CBusUtilizationPane::CurrentOptions() const {
  busutil::Options o;
  o.global = CheckBox(kGlobal)->isChecked();
  o.lowSpeed = CheckBox(kLowSpeed)->isChecked();
  o.fullSpeed = CheckBox(kFullSpeed)->isChecked();
  o.highSpeed = CheckBox(kHighSpeed)->isChecked();
  o.transactions = CheckBox(kTransactions)->isChecked();
  // A tick left at "with Idle" has no effect while Transactions is off.
  o.withIdle = o.transactions && CheckBox(kWithIdle)->isChecked();
  o.devices = CheckBox(kDevices)->isChecked();
  o.acknowledgedOnly = CheckBox(kAcknowledged)->isChecked();
  return o;
}

std::int64_t CBusUtilizationPane::ComputeTime(const CTraceItemRange& range, CAnalyzerDoc* document) {
  return document != nullptr ? busutil::ComputeTime(*document, range.fromPacket, range.toPacket) : 0;
}

// UpdateControls looks at document_, so a caller that changes the document sets the member first,
// as ShowResults does.
void CBusUtilizationPane::ClearResults() {
  for (auto& row : fields_)
    for (QLabel* field : row) field->clear();
  UpdateControls();
  if (parentWidget() != nullptr) parentWidget()->update();
}

void CBusUtilizationPane::SetDocument(CAnalyzerDoc* document) {
  document_ = document;
  UpdateControls();
  ShowMixedSpeedLabels(document != nullptr && busutil::IsMixedSpeedTrace(*document));
}

void CBusUtilizationPane::ShowMixedSpeedLabels(bool mixed) {
  // The high-speed device rows are told apart only on a trace of a
  // high-speed and a classic-speed channel.
  for (QLabel* label : mixedLabels_) label->setVisible(mixed);
}

void CBusUtilizationPane::UpdateControls() {
  // A cast of a null pointer gives null, so a pane without a document gets the plain header and
  // counts as not slow-clock.
  auto* access = dynamic_cast<CTraceDocumentAccess*>(document_);
  CUsbTraceData* usb = access != nullptr ? access->GetUsbTraceData() : nullptr;
  deviceHeader_->setText(usb != nullptr && usb->HasTwoDualRoleDevices() ? "Host:  Addr:  Endp:" : " Addr:   Endp:");
  // A recording made with the slow clock: its options say so.
  const auto* options =
      document_ != nullptr ? dynamic_cast<const CUsbRecOptions*>(document_->GetRecordingOptions()) : nullptr;
  // Either source is enough: a nonzero divider in the trace data or a nonzero divisor in the
  // recording options.
  const bool slowClock = (usb != nullptr && usb->GetSlowClockDivider() != 0) ||
                         (options != nullptr && options->GetEffectiveDivisor() != 0);
  if (!slowClock) {
    // Going from one ordinary trace to another leaves the boxes alone, so the user's ticks outlast
    // each ClearResults.
    if (!slowClockShown_) return;
    // The pane showed a slow-clock trace before: it becomes usable again,
    // as it opened.
    slowClockShown_ = false;
    for (QWidget* child : group_->findChildren<QWidget*>()) child->setEnabled(true);
    // The loop has just enabled the list along with the rest; it goes back to following its own
    // check box.
    devices_->setEnabled(CheckBox(kDevices)->isChecked());
    group_->setTitle("Bus Utilization");
    for (std::uint32_t id : {kGlobal, kLowSpeed, kFullSpeed, kHighSpeed, kTransactions}) CheckBox(id)->setChecked(true);
    return;
  }
  slowClockShown_ = true;
  // Durations of a slow-clock recording are not bus times: nothing can be
  // calculated.
  for (QWidget* child : group_->findChildren<QWidget*>()) child->setEnabled(false);
  group_->setTitle("Calculations Not Possible on Slow Clock Traces");
  // Devices, "with Idle" and Acknowledged are only disabled, so their ticks are still there when
  // an ordinary trace follows.
  for (std::uint32_t id : {kGlobal, kLowSpeed, kFullSpeed, kHighSpeed, kTransactions}) CheckBox(id)->setChecked(false);
}

std::string CBusUtilizationPane::FieldText(int row, int column) const {
  return fields_[row][column]->text().toStdString();
}

// Takes a total already measured by ComputeTime. The old texts go first, so an early return below
// leaves empty fields and not the results of another range.
void CBusUtilizationPane::ShowResults(const CTraceItemRange& range, std::int64_t time, CAnalyzerDoc* document) {
  document_ = document;
  ClearResults();
  if (document == nullptr) return;
  // The test is by packet, so two different items that begin at the same packet are turned down as
  // well.
  if (range.fromPacket == range.toPacket) {
    platform::MessageBox("From and To are identical.\n\nTry something more interesting, please.",
                         platform::MB_ICONWARNING);
    return;
  }
  busutil::Options options = CurrentOptions();
  // Refilling the list drops its selection, so the selected row numbers are noted first and put
  // back where such rows still exist. With rows 1 and 4 selected and three rows after the refill,
  // only row 1 is selected again and passed on.
  if (options.devices) {
    std::vector<int> selected;
    for (int i = 0; i < devices_->count(); ++i)
      if (devices_->item(i)->isSelected()) selected.push_back(i);
    FillDevices(document);
    for (int i : selected)
      if (i < devices_->count()) {
        devices_->item(i)->setSelected(true);
        options.deviceList.push_back(devices_->item(i)->data(Qt::UserRole).toUInt());
      }
  }
  // ClearResults has run UpdateControls by now, so the disabled box tells of the slow clock.
  if (!CheckBox(kGlobal)->isEnabled()) return;  // a slow-clock trace
  const bool anyRow = options.global || options.lowSpeed || options.fullSpeed || options.highSpeed || options.transactions;
  if (!options.devices && !anyRow) return;
  // Reached only when a row or the device part is asked for, so a pane with nothing ticked does
  // not wait.
  document->WaitForLevels(LevelMask(0xE));
  const busutil::Result result = busutil::Compute(*document, range.fromPacket, range.toPacket, time, options);
  ShowMixedSpeedLabels(result.mixed);
  for (int r = 0; r < busutil::kRowCount; ++r) {
    if (!result.rows[r].filled) continue;
    // The share is taken of the row's own bus time, which may count a second channel, while the
    // rate is taken over the plain total.
    fields_[r][0]->setText(QString::fromStdString(busutil::FormatPercent(result.rows[r].time, result.BusTime(r))));
    fields_[r][1]->setText(QString::fromStdString(busutil::FormatRate(result.rows[r].bits, result.total)));
  }
}

// The text is fixed and not drawn from busutil, so a change to the calculation there has to be
// written here as well.
CBandwidthFormulasDlg::CBandwidthFormulasDlg(QWidget* parent) : QDialog(parent) {
  SetId(this, 11039);
  // Built by code after its template, which gives no size.
  platform::SetWindowTemplate(*this, 11039, {});
  setWindowTitle("Bandwidth Formulas");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(
      "Time Usage = time of the packets / Total Time x 100 %\n"
      "    (on a trace of two channels, Total Time counts once for each channel whose packets the row holds)\n"
      "Bandwidth = bits of the packets / Total Time\n\n"
      "Bits of a packet: its duration x 480 Mb/s (high speed), x 12 Mb/s (full speed), x 1.5 Mb/s (low speed).\n"
      "Transactions with Idle: from the start of the first packet to the end of the last one.\n"
      "Devices data Only: the data bytes x 8 at the speed of the transaction.",
      this));
  // OK at its own width at the right, under the text.
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

// ---- calculator window ----

CTimingCalcDlg::CTimingCalcDlg(CTraceView& view)
    : CFramedDialog(platform::DialogTemplate{2120, "Timing Calculator", {}, {}}, &view, false, &view), view_(view) {
  SetId(this, 2120);
  auto* layout = new QVBoxLayout(this);
  // Room for the pin button at the top right.
  layout->setContentsMargins(8, 26, 8, 8);
  pickerArea_ = new QWidget(this);
  SetId(pickerArea_, 2121);
  auto* params = new QVBoxLayout(pickerArea_);
  params->addWidget(new QLabel("From beginning of:", pickerArea_));
  // Each picker's controls in a row of their own.
  fromPlace_ = new QWidget(pickerArea_);
  // A layout built on a widget installs itself there, so no pointer is kept and the next line
  // reaches it through layout().
  new QHBoxLayout(fromPlace_);
  fromPlace_->layout()->setContentsMargins(0, 0, 0, 0);
  params->addWidget(fromPlace_);
  params->addWidget(new QLabel("To beginning of:", pickerArea_));
  toPlace_ = new QWidget(pickerArea_);
  new QHBoxLayout(toPlace_);
  toPlace_->layout()->setContentsMargins(0, 0, 0, 0);
  params->addWidget(toPlace_);
  layout->addWidget(pickerArea_);
  auto* totalLine = new QHBoxLayout;
  totalLine->addWidget(new QLabel("Total Time:", this));
  totalField_ = new QLabel(this);
  SetId(totalField_, kTotalTime);
  totalField_->setMinimumWidth(100);
  totalLine->addWidget(totalField_);
  units_ = new QComboBox(this);
  SetId(units_, kUnitCombo);
  // The items keep the order of kTimeUnits, because GetValue looks up that table by the combo's
  // index.
  for (const busutil::TimeUnit& unit : busutil::kTimeUnits) units_->addItem(unit.name, unit.fromNanoseconds);
  totalLine->addWidget(units_);
  auto* calculate = new QPushButton("&Calculate", this);
  SetId(calculate, kCalculate);
  totalLine->addWidget(calculate);
  layout->addLayout(totalLine);
  results_ = new CBusUtilizationPane(this);
  layout->addWidget(results_);
  connect(calculate, &QPushButton::clicked, this, [this] { Calculate(); });
  // A new unit only converts the stored total_ again; nothing is measured. Connected after the
  // units are added, so filling the combo does not set it off.
  connect(units_, &QComboBox::currentIndexChanged, this,
          [this] { totalField_->setText(QString::fromStdString(TotalText())); });
  // Uses results_ and both place widgets, so it has to follow their creation.
  BuildPickers();
  RememberCreatedSize();
  Create();
  CreatePinButton();
  // Where the window stood, and whether it was pinned into the view.
  int pinned = 0, x = 50, y = 50;
  LoadTipState("TimingCalc", pinned, x, y);
  move(x, y);
  // The stored place is one on the screen, so the move is made while the window still stands free.
  if (pinned != 0) DockToParent();
}

CTimingCalcDlg::~CTimingCalcDlg() {
  // Closed with its trace window, it stored its place then.
  if (!ownerGone_) SaveTipState("TimingCalc");
}

// Gives the pane the view's current document and builds both pickers anew from range_. They
// therefore show the ends last set by SetItemRange or Calculate.
void CTimingCalcDlg::BuildPickers() {
  CAnalyzerDoc* doc = view_.GetTraceDocument();
  if (results_ != nullptr) results_->SetDocument(doc);
  from_.reset();
  to_.reset();
  // An end without an item falls back to its packet number, taken as an item of level 0.
  const LevelItemId fromItem = range_.fromItem == kNoItem ? MakeItemId(0, range_.fromPacket) : range_.fromItem;
  const LevelItemId toItem = range_.toItem == kNoItem ? MakeItemId(0, range_.toPacket) : range_.toItem;
  from_ = std::make_unique<CTraceItemPicker>(2834, fromItem, "", fromPlace_, doc, QRect());
  to_ = std::make_unique<CTraceItemPicker>(2839, toItem, "", toPlace_, doc, QRect());
}

void CTimingCalcDlg::Refresh() {
  BuildPickers();
  update();
}

// Takes over the items only. The packet numbers in range_ stay as they were until Calculate
// derives them through GetRange.
void CTimingCalcDlg::SetItemRange(const TraceTimingRange& range, bool redraw) {
  range_.fromItem = range.first;
  range_.toItem = range.last;
  if (from_) from_->SetItem(range.first);
  if (to_) to_->SetItem(range.last);
  if (redraw) update();
}

CTraceItemRange CTimingCalcDlg::GetRange() {
  CTraceItemRange range;
  CAnalyzerDoc* doc = view_.GetTraceDocument();
  // With no trace to look at, the default range comes back: packet 0 to packet 0.
  if (doc == nullptr || doc->GetTraPool() == nullptr) return range;
  LevelItemId a = from_ ? from_->GetItem() : kNoItem;
  LevelItemId b = to_ ? to_->GetItem() : kNoItem;
  if (a == kNoItem) a = 0;
  if (b == kNoItem) b = 0;
  std::int32_t pa = PacketOf(*doc, a);
  std::int32_t pb = PacketOf(*doc, b);
  // The items change places together with their packets, so each end still fits its number. From
  // at packet 900 and To at 120 give the range 120 to 900.
  if (pa > pb) {
    std::swap(pa, pb);
    std::swap(a, b);
  }
  range.fromPacket = pa;
  range.toPacket = pb;
  range.fromItem = a;
  range.toItem = b;
  return range;
}

// One measured total serves both the field and the pane. Setting the pickers last shows a reversed
// choice in the order that was calculated.
void CTimingCalcDlg::Calculate() {
  range_ = GetRange();
  CAnalyzerDoc* doc = view_.GetTraceDocument();
  total_ = results_->ComputeTime(range_, doc);
  totalField_->setText(QString::fromStdString(TotalText()));
  results_->ShowResults(range_, total_, doc);
  if (from_) from_->SetItem(range_.fromItem);
  if (to_) to_->SetItem(range_.toItem);
}

double CTimingCalcDlg::GetValue() const {
  const int unit = units_->currentIndex();
  if (unit < 0) return 0.0;
  // The factor 0.01 comes before the unit's own: a total_ of 250000 counts as 2500 in the unit
  // whose factor is 1.
  return busutil::kTimeUnits[unit].fromNanoseconds * (static_cast<double>(total_) * 0.01);
}

std::string CTimingCalcDlg::TotalText() const { return busutil::FormatTotal(GetValue()); }

// Goes through the combo, so a changed index refreshes the total field by the same signal as the
// user's choice.
void CTimingCalcDlg::SelectUnit(int index) { units_->setCurrentIndex(index); }

void CTimingCalcDlg::HideWithOwner() {
  // It closes with its trace window and stores where it stood now: once
  // the windows are taken apart (it goes later, with its view) a pinned
  // one can no longer tell its place on the screen, and would store its
  // place in the view, which the next start takes for a screen place.
  if (!ownerGone_) SaveTipState("TimingCalc");
  // Has to precede hide(), which sends HideToParent at once: StoreVisible would otherwise record
  // the calculator as hidden by the user. It also keeps the destructor from storing the place a
  // second time.
  ownerGone_ = true;
  hide();
}

void CTimingCalcDlg::StoreVisible(bool visible) {
  if (ownerGone_) return;
  // The trace's display options keep the state too: their sheet shows it
  // and a window of the trace opening later follows it.
  if (CDisplayOptions* options = view_.GetDisplayOptions()) options->TimingCalculatorPane = visible ? 1 : 0;
  CAnalyzerDoc* doc = view_.GetTraceDocument();
  // For a generator document the state goes into its display options alone; the user's profile
  // keeps what other documents left there.
  if (doc != nullptr && doc->IsGeneratorDocument()) return;
  platform::Profile::User().WriteInt("TimingCalc", "Visible", visible ? 1 : 0);
}

bool CTimingCalcDlg::event(QEvent* e) {
  // Only the window's own showing and hiding count (the command, its close
  // box, Esc): not a trace window that goes behind another one, nor one
  // that closes with the calculator in it.
  if (e->type() == QEvent::ShowToParent) StoreVisible(true);
  else if (e->type() == QEvent::HideToParent) StoreVisible(false);
  return CFramedDialog::event(e);
}

void CTimingCalcDlg::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    // This sends HideToParent, so Esc stores the window as not visible too. The object lives on
    // with its range and total.
    hide();
    return;
  }
  // Other keys go straight to QWidget, passing over any key handling of CFramedDialog.
  QWidget::keyPressEvent(e);
}

// ---- dialog 254 ----

bool ScanPacketNumber(const std::string& text, std::int32_t& value) {
  const char* begin = text.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  char* end = nullptr;
  errno = 0;
  // Base 0 lets the prefix decide: 31, 0x1F and 037 all give 31. Reading stops at the first
  // character that does not fit, so 12abc gives 12.
  const long long v = std::strtoll(begin, &end, 0);
  if (end == begin) return false;
  // Clamped before narrowing, so 3000000000 becomes 2147483647 and does not wrap to a negative
  // number.
  value = static_cast<std::int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
  return true;
}

// from and to come in with the previous numbers; a text that is empty or holds no number leaves
// its one unchanged.
void OrderPacketRange(const std::string& fromText, const std::string& toText, std::int64_t count,
                      std::int32_t& from, std::int32_t& to) {
  auto limit = [count](std::int32_t v) {
    if (v < 0) return 0;
    // With 1000 packets, 5000 becomes 999. With none, the limit itself is -1, which Recalculate
    // answers with a time of 0.
    if (v >= count) return static_cast<std::int32_t>(count - 1);
    return v;
  };
  if (!fromText.empty() && ScanPacketNumber(fromText, from)) from = limit(from);
  if (!toText.empty() && ScanPacketNumber(toText, to)) to = limit(to);
  if (to < from) std::swap(from, to);
  // Tested after the swap, so 5 and 0 stay 0 to 5, while 0 and 0 over 1000 packets become 0 to
  // 999.
  if (to == 0) to = static_cast<std::int32_t>(count - 1);
}

// Keeps no document pointer: activeDocument_ is asked at each opening and calculation, so a result
// belongs to the trace active at that moment.
CTimingBusUsageCalcDlg::CTimingBusUsageCalcDlg(QWidget* parent, std::function<CAnalyzerDoc*()> activeDocument)
    : QDialog(parent), activeDocument_(std::move(activeDocument)) {
  SetId(this, 254);
  // Built by code after its template, which gives no size.
  platform::SetWindowTemplate(*this, 254, {});
  setModal(false);
  setWindowTitle("Timing and Bus Usage calculator");
  auto* grid = new QGridLayout(this);
  fromLabel_ = new QLabel("From Packet:", this);
  toLabel_ = new QLabel("To Packet:", this);
  fromEdit_ = new QLineEdit(this);
  toEdit_ = new QLineEdit(this);
  SetId(fromEdit_, kFromEdit);
  SetId(toEdit_, kToEdit);
  // Eight characters hold a decimal number up to 99999999.
  fromEdit_->setMaxLength(8);
  toEdit_->setMaxLength(8);
  grid->addWidget(fromLabel_, 0, 0);
  grid->addWidget(fromEdit_, 0, 1);
  grid->addWidget(toLabel_, 1, 0);
  grid->addWidget(toEdit_, 1, 1);
  grid->addWidget(new QLabel("TOTAL TIME:", this), 2, 0);
  total_ = new QLabel(this);
  SetId(total_, kTotal);
  grid->addWidget(total_, 2, 1);
  auto* calculate = new QPushButton("&Calculate", this);
  auto* formulas = new QPushButton("Show Form&ulas", this);
  auto* done = new QPushButton("Don&e", this);
  formulas->setEnabled(false);
  grid->addWidget(calculate, 3, 0);
  grid->addWidget(formulas, 3, 1);
  grid->addWidget(done, 3, 2);
  connect(calculate, &QPushButton::clicked, this, [this] { Recalculate(); });
  connect(done, &QPushButton::clicked, this, &QDialog::close);
}

void CTimingBusUsageCalcDlg::Open(const CTraceItemRange* range) {
  // Without a range the numbers of the last use come back, and the total stays blank until
  // Calculate is pressed.
  if (range != nullptr) range_ = *range;
  if (CAnalyzerDoc* doc = activeDocument_ ? activeDocument_() : nullptr) {
    const std::string& level = GetActiveLevelDescriptor().shortNames[0];
    if (!level.empty()) {
      fromLabel_->setText(QString::fromStdString("From " + level + ":"));
      toLabel_->setText(QString::fromStdString("To " + level + ":"));
    }
  }
  total_->clear();
  // Filled before the Recalculate below, which takes its numbers from these texts.
  fromEdit_->setText(QString::asprintf("%i", range_.fromPacket));
  toEdit_->setText(QString::asprintf("%i", range_.toPacket));
  show();
  raise();
  activateWindow();
  fromEdit_->setFocus();
  if (range != nullptr) Recalculate();
}

void CTimingBusUsageCalcDlg::Recalculate() {
  CAnalyzerDoc* doc = activeDocument_ ? activeDocument_() : nullptr;
  if (doc == nullptr) {
    close();
    return;
  }
  // The last range is the fallback for a field that was emptied or holds no number.
  std::int32_t from = range_.fromPacket, to = range_.toPacket;
  OrderPacketRange(fromEdit_->text().toStdString(), toEdit_->text().toStdString(), doc->GetLevelItemCount(0), from,
                   to);
  // Written back so that the fields show the numbers really used, after limiting and swapping.
  fromEdit_->setText(QString::asprintf("%i", from));
  toEdit_->setText(QString::asprintf("%i", to));
  range_.fromPacket = from;
  range_.toPacket = to;
  time_ = from >= 0 && to >= 0 ? busutil::ComputeTime(*doc, from, to) : 0;
  total_->setText(QString::fromStdString(TotalText()));
}

std::string CTimingBusUsageCalcDlg::TotalText() const {
  CBusTimeStamp stamp;
  stamp.SetTime(time_);
  return stamp.FormatTime();
}
