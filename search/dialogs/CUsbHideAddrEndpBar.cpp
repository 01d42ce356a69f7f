/*
 * Builds a grid of toggle buttons, a row per device address, from a trace's device keys and turns
 * the pressed ones into an address/endpoint hiding criterion for the trace view. Every endpoint
 * button carries two states: pressed is what the user sees, applied is what the last criterion
 * held, and their difference decides whether anything is sent. PopulateFor fills the bar and
 * installs the callback, clicks run through OnButtonClick to OnApply and BuildCriterion, and
 * UpdateButtons brings changes made elsewhere back in. The same widget serves the popup and the
 * floating dock.
 */
#include "search/dialogs/CUsbHideAddrEndpBar.h"

#include <QApplication>
#include <QGridLayout>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <QVBoxLayout>

#include "documents/CAnalyzerDoc.h"
#include "search/CMethodList.h"
#include "search/CSearchOptions.h"
#include "search/CUsbSearchMethods.h"
#include "search/CUsbSearchableThings.h"
#include "search/dialogs/SearchTraceContents.h"
#include "trace/UsbCrc.h"
#include "traceview/CUsbTraceView.h"

namespace {

// The criterion keeps addresses bit-reversed in 7 bits. The shift drops the host bit and puts a
// zero below the address, which the reversal moves to the top: address 5 becomes 0x0A, then 0x50.
std::uint8_t Rev7(std::uint8_t address) { return static_cast<std::uint8_t>(ReverseByteBits(static_cast<std::uint8_t>(address << 1))); }
// Drops the kind bits and reverses the four number bits, so endpoint byte 0x62 (number 2) gives 4.
std::uint8_t Rev4(std::uint8_t endpoint) { return static_cast<std::uint8_t>(ReverseBits(endpoint & 0x0F, 4)); }

// Whether the criterion hides this address and endpoint.
bool IsHidden(const CSearchableThing* criterion, std::uint8_t address, std::uint8_t endpoint) {
  // A missing criterion, or one whose method is not a list of this type, hides nothing.
  const auto* list = criterion != nullptr ? dynamic_cast<const CMethodListCTraAddrEndpSearchMethod*>(criterion->Method) : nullptr;
  if (list == nullptr) return false;
  const std::uint8_t host = (address & 0x80) != 0 ? 1 : 0;
  // The top three bits are the kind: 0x62 >> 5 is 3.
  const std::uint8_t kind = static_cast<std::uint8_t>(endpoint >> 5);
  for (const auto& method : list->Items) {
    // Elements hold reversed values, so the button's address and number are reversed for the
    // comparison. A selector of 4 matches whatever kind the endpoint has.
    if (method->Channel == host && method->Address == Rev7(address & 0x7F) && method->Endpoint == Rev4(endpoint) &&
        (method->DirectionSelector == kind || method->DirectionSelector == 4)) {
      return true;
    }
  }
  return false;
}

// Skips the "All" button, whose state is derived from the others. An empty row would count as
// pressed, but "All" is made just for rows with two or more endpoints.
bool AllOthersPressed(const std::vector<CUsbAddrEndpButton*>& row) {
  for (const CUsbAddrEndpButton* b : row) {
    if (!b->IsAll() && b->pressed == 0) return false;
  }
  return true;
}

}  // namespace

CUsbAddrEndpButton::CUsbAddrEndpButton(std::uint8_t address, std::uint8_t endpoint, bool twoHosts, QWidget* parent)
    : QToolButton(parent), address_(address), endpoint_(endpoint) {
  setCheckable(true);
  setAutoRaise(true);
  const int number = endpoint & 0x0F;
  QString text;
  // 255 has to be tested before the kind ranges: its low four bits would otherwise label it as
  // endpoint 15, "15out".
  if (IsAll()) {
    text = "All";
  } else if (endpoint >= 0x80 && endpoint <= 0x9F) {
    // Bytes 0x80 to 0x9F get the bare number without a direction, while 0x62 becomes "2in" and
    // 0x42 becomes "2out".
    text = QString::number(number);
  } else {
    text = QString::number(number) + (endpoint >= 0x60 && endpoint <= 0x7F ? "in" : "out");
  }
  setText(text);
  // With two hosts bit 7 is cut from the address and shown as the host letter, so 0x85 reads
  // "Host:B Addr:5".
  QString tip = twoHosts ? QString::asprintf("Host:%c Addr:%d", (address & 0x80) != 0 ? 'B' : 'A', address & 0x7F)
                         : QString::asprintf("Addr:%d", address);
  if (!IsAll()) {
    if (endpoint >= 0x80 && endpoint <= 0x9F) {
      tip += QString::asprintf(" Endp:%d ", number);
    } else {
      tip += QString::asprintf(" Endp:%d %s", number, endpoint >= 0x60 && endpoint <= 0x7F ? "IN" : "OUT");
    }
  }
  setToolTip(tip);
}

CUsbHideAddrEndpBar::CUsbHideAddrEndpBar(bool floating, QWidget* parent) : QFrame(parent), floating_(floating) {
  setObjectName(floating ? "HideDevicesBar" : "HideDevicesPopup");
  setToolTip("Hold 'Ctrl' key to allow multiple selection");
  // The grid installs itself as the frame's layout. Clear and Layout cast layout() to QGridLayout
  // without a check, so it must stay a grid.
  new QGridLayout(this);
}

void CUsbHideAddrEndpBar::Clear() {
  for (auto& [address, row] : rows_) {
    // Deletion waits for the event loop, so a button whose click leads to a rebuild is not
    // destroyed inside its own signal. Until then the old buttons are still children of the bar,
    // which is why FitToRows measures twice.
    for (CUsbAddrEndpButton* b : row) b->deleteLater();
  }
  rows_.clear();
  order_.clear();
  if (apply_ != nullptr) apply_->deleteLater();
  apply_ = nullptr;
  changed_ = false;
  auto* grid = static_cast<QGridLayout*>(layout());
  // Taking an item out hands it to the caller, and deleting it does not delete its widget. The
  // labels are known to the layout alone and must be dropped here; the buttons were handled
  // through rows_ above.
  while (QLayoutItem* item = grid->takeAt(0)) {
    if (item->widget() != nullptr && qobject_cast<QLabel*>(item->widget()) != nullptr) item->widget()->deleteLater();
    delete item;
  }
}

void CUsbHideAddrEndpBar::Populate(const std::vector<std::uint32_t>& keys, const CSearchableThing* criterion, bool twoHosts) {
  Clear();
  twoHosts_ = twoHosts;
  for (std::uint32_t key : keys) {
    // Moves the host from key bit 22 to address bit 7. Key 0x406205 gives address 0x85 (address 5
    // on host B) and endpoint byte 0x62.
    const auto address = static_cast<std::uint8_t>((key & 0x7F) | ((key >> 22) & 1) << 7);
    const auto endpoint = static_cast<std::uint8_t>((key >> 8) & 0xFF);
    auto* button = new CUsbAddrEndpButton(address, endpoint, twoHosts, this);
    // Both states start equal, so a freshly filled bar has nothing to apply.
    button->pressed = button->applied = IsHidden(criterion, address, endpoint) ? 1 : 0;
    connect(button, &QToolButton::clicked, this, [this, button] {
      OnButtonClick(button, (QApplication::keyboardModifiers() & Qt::ControlModifier) != 0);
    });
    // The test must come before rows_[address], which creates the row and would make the address
    // look already met.
    if (rows_.find(address) == rows_.end()) order_.push_back(address);
    auto& row = rows_[address];
    // Inserting at the front shows a row's endpoints in the reverse of the key order.
    row.insert(row.begin(), button);
  }
  for (std::uint8_t address : order_) {
    auto& row = rows_[address];
    // With a single endpoint "All" would only repeat that button.
    if (row.size() < 2) continue;
    auto* all = new CUsbAddrEndpButton(address, CUsbAddrEndpButton::kAllEndpoints, twoHosts, this);
    all->pressed = all->applied = AllOthersPressed(row) ? 1 : 0;
    connect(all, &QToolButton::clicked, this, [this, all] {
      OnButtonClick(all, (QApplication::keyboardModifiers() & Qt::ControlModifier) != 0);
    });
    // Appended after its state was computed, so "All" ends up as the last button of the row.
    row.push_back(all);
  }
  if (floating_) AddApplyButton();
  Layout();
  RefreshLook();
}

void CUsbHideAddrEndpBar::PopulateFor(CUsbTraceView* view) {
  view_ = view;
  CAnalyzerDoc* document = view != nullptr ? view->GetTraceDocument() : nullptr;
  SearchTraceContents contents;
  if (document == nullptr || !GetSearchTraceContents(document, contents)) {
    // Without usable contents the bar is emptied. Dropping the callback as well keeps it from
    // reaching the view it was filled for before.
    Populate({}, nullptr, false);
    onApply = nullptr;
    return;
  }
  // A two-host trace knows its hosts once its transactions are decoded.
  if (contents.otgTrace && !document->GetCompleteLevels().Has(1)) {
    Populate({}, nullptr, false);
    onApply = nullptr;
    return;
  }
  CSearchOptions* criteria = view->GetHideItems();
  Populate(contents.devices, criteria != nullptr ? criteria->FindTraThing(UsbCriterion::kAddrEndp) : nullptr,
           contents.otgTrace);
  // The callback receives ownership of the criterion. The guarded pointer turns null when the view
  // is destroyed, and the criterion is then deleted here.
  onApply = [target = QPointer<CUsbTraceView>(view)](CSearchableThing* criterion) {
    if (target.isNull()) {
      delete criterion;
    } else {
      target->ApplyHideDevices(criterion);
    }
  };
}

void CUsbHideAddrEndpBar::Layout() {
  auto* grid = static_cast<QGridLayout*>(layout());
  grid->setSpacing(1);
  // Grid row 0 holds the heading and column 0 the address labels, so the buttons start at row 1,
  // column 1.
  grid->addWidget(new QLabel("Endpoints:", this), 0, 1, 1, 8);
  int r = 1;
  std::size_t widest = 1;
  // Rows by the address table's buckets (address / 16 mod 17) in ascending
  // order; within a bucket the address met last comes first.
  std::vector<std::uint8_t> rows;
  for (int bucket = 0; bucket < 17; ++bucket) {
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
      // Addresses met in the order 5, 0x85, 3 fall into buckets 0, 8 and 0 and are shown as 3, 5,
      // 0x85. Host B addresses have bit 7 set and land in buckets 8 to 15, below those of host A.
      if ((*it / 16) % 17 == bucket) rows.push_back(*it);
    }
  }
  for (std::uint8_t address : rows) {
    const QString label = twoHosts_ ? QString::asprintf("%s%c-%03d:", "Addr", (address & 0x80) != 0 ? 'B' : 'A', address & 0x7F)
                                    : QString::asprintf("%s%03d:", "Addr", address);
    grid->addWidget(new QLabel(label, this), r, 0);
    int c = 1;
    for (CUsbAddrEndpButton* b : rows_[address]) grid->addWidget(b, r, c++);
    widest = std::max(widest, rows_[address].size());
    ++r;
  }
  // One column more than the longest row, for the labels, so that "Apply" spans the full width.
  if (apply_ != nullptr) grid->addWidget(apply_, r, 0, 1, static_cast<int>(widest) + 1);
}

void CUsbHideAddrEndpBar::AddApplyButton() {
  if (apply_ != nullptr) return;
  apply_ = new QToolButton(this);
  apply_->setText("Apply");
  apply_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(apply_, &QToolButton::clicked, this, [this] { OnApply(); });
}

void CUsbHideAddrEndpBar::RecomputeAll(std::uint8_t address) {
  auto& row = rows_[address];
  for (CUsbAddrEndpButton* b : row) {
    // Rows without an "All" button pass through unchanged.
    if (b->IsAll()) b->pressed = AllOthersPressed(row) ? 1 : 0;
  }
}

void CUsbHideAddrEndpBar::OnButtonClick(CUsbAddrEndpButton* button, bool ctrl) {
  // The pressed field, not Qt's check mark, is the state that counts; RefreshLook later sets the
  // check marks from it.
  button->pressed = button->pressed != 0 ? 0 : 1;
  auto& row = rows_[button->Address()];
  if (button->IsAll()) {
    // "All" hands its new state to the whole row. In the other direction, an endpoint click
    // recomputes "All": with 1in and 2out both pressed it is pressed, and releasing either one
    // releases it.
    for (CUsbAddrEndpButton* b : row) b->pressed = button->pressed;
  } else {
    RecomputeAll(button->Address());
  }
  if (ctrl) {
    // Collected: applied with "Apply".
    if (apply_ == nullptr) {
      AddApplyButton();
      Layout();
    }
    // Recomputed from every endpoint button, not just set, so that toggling a button twice with
    // Ctrl leaves nothing to apply.
    changed_ = false;
    for (const auto& [address, buttons] : rows_) {
      for (const CUsbAddrEndpButton* b : buttons) {
        if (!b->IsAll() && b->pressed != b->applied) changed_ = true;
      }
    }
    RefreshLook();
    return;
  }
  // A click without Ctrl also applies what was collected before, because BuildCriterion looks at
  // the whole bar.
  OnApply();
}

void CUsbHideAddrEndpBar::OnApply() {
  CSearchableThing* criterion = BuildCriterion();
  // Null means that no endpoint differs from its applied state, and the callback is not called.
  // Otherwise ownership passes to the callback, or the criterion is deleted when none is
  // installed.
  if (criterion != nullptr) {
    changed_ = false;
    if (onApply) {
      onApply(criterion);
    } else {
      delete criterion;
    }
  }
  RefreshLook();
}

// Also commits: applied takes the value of pressed, so a second call without a click in between
// returns null. Call it only when the result will be used.
CSearchableThing* CUsbHideAddrEndpBar::BuildCriterion() {
  auto* thing = new CUsbTraAddrEndpSearchableThing;
  bool change = false;
  for (std::uint8_t address : order_) {
    for (CUsbAddrEndpButton* b : rows_[address]) {
      if (b->IsAll()) continue;
      if (b->pressed != b->applied) {
        b->applied = b->pressed;
        change = true;
      }
      if (b->pressed != 0) {
        // Address 0x85 with endpoint byte 0x62 becomes host 1, address 0x50, endpoint 4 and
        // direction 3. The last argument is the level mask, bit 1 for level 1.
        thing->Methods()->Add(new CTraAddrEndpSearchMethod(static_cast<std::uint8_t>((b->Address() >> 7) & 1),
                                                           Rev7(b->Address() & 0x7F), Rev4(b->Endpoint()),
                                                           static_cast<std::uint8_t>(b->Endpoint() >> 5), 2));
      }
    }
  }
  // Releasing the last pressed button is a change too: the criterion is then returned with an
  // empty list, which differs from returning null.
  if (!change) {
    delete thing;
    return nullptr;
  }
  return thing;
}

void CUsbHideAddrEndpBar::UpdateButtons(const CSearchableThing* criterion) {
  for (std::uint8_t address : order_) {
    bool rowChanged = false;
    for (CUsbAddrEndpButton* b : rows_[address]) {
      if (b->IsAll()) continue;
      const int state = IsHidden(criterion, b->Address(), b->Endpoint()) ? 1 : 0;
      // Compared with applied, not pressed: clicks still being collected with Ctrl survive the
      // periodic refresh as long as the criterion itself has not changed.
      if (state != b->applied) {
        b->pressed = b->applied = state;
        changed_ = false;
        rowChanged = true;
      }
    }
    if (rowChanged) RecomputeAll(address);
  }
  RefreshLook();
}

std::vector<CUsbAddrEndpButton*> CUsbHideAddrEndpBar::Row(std::uint8_t address) const {
  // Looks the address up without creating a row; an unknown address gives an empty list.
  auto it = rows_.find(address);
  return it == rows_.end() ? std::vector<CUsbAddrEndpButton*>{} : it->second;
}

void CUsbHideAddrEndpBar::RefreshLook() {
  for (auto& [address, row] : rows_) {
    for (CUsbAddrEndpButton* b : row) {
      // setChecked would emit toggled; the block keeps this redraw from looking like a user action
      // to a listener.
      const QSignalBlocker block(b);
      b->setChecked(b->pressed != 0);
    }
  }
  if (apply_ != nullptr) {
    apply_->setEnabled(changed_);
    apply_->setToolTip(changed_ ? kApplyTip : kApplyDisabledTip);
  }
}

void CUsbHideAddrEndpBar::CopyButtonStates(const CUsbHideAddrEndpBar& other) {
  changed_ = other.changed_;
  for (auto& [address, row] : rows_) {
    const std::vector<CUsbAddrEndpButton*> theirs = other.Row(address);
    // Buttons are paired by position, so both bars must have been filled from the same view. Rows
    // the other bar lacks keep their own states.
    for (std::size_t i = 0; i < row.size() && i < theirs.size(); ++i) {
      row[i]->pressed = theirs[i]->pressed;
      row[i]->applied = theirs[i]->applied;
    }
  }
  RefreshLook();
}

namespace {

// The main window's floating bar and its dock.
QDockWidget* FloatingDock(QMainWindow* frame) {
  for (auto* dock : frame->findChildren<QDockWidget*>()) {
    // A dock without the property yields 0, which does not match the id.
    if (dock->property("controlId").toUInt() == CUsbHideAddrEndpBar::kFloatingBarId) return dock;
  }
  return nullptr;
}

// The main window's MDI area: its own, not one of a child frame (each
// child frame is a main window of its own, for its panes).
QMdiArea* MainArea(QMainWindow* frame) {
  return frame != nullptr ? qobject_cast<QMdiArea*>(frame->centralWidget()) : nullptr;
}

// The trace view of the main window's current child frame (the active
// one, or the one last active while another window, such as the floating
// bar itself, has the focus); null when that frame shows no trace.
CUsbTraceView* ActiveTraceView(QMdiArea* area) {
  QMdiSubWindow* sub = area != nullptr ? area->currentSubWindow() : nullptr;
  return sub != nullptr ? sub->findChild<CUsbTraceView*>() : nullptr;
}

// The floating window takes the size of the bar's rows, once the buttons
// the bar dropped are gone and its layout holds the new ones.
void FitToRows(QDockWidget* dock) {
  dock->adjustSize();
  // With the dock as context the delayed call is dropped if the dock is destroyed first.
  QTimer::singleShot(0, dock, [dock] { dock->adjustSize(); });
}

// A floating bar follows the active trace window: re-populated for another
// one (its floating window fitted to the new rows); for its own window the
// buttons take the view's hiding, which the display options may have
// changed.
void FollowActiveTrace(CUsbHideAddrEndpBar* bar, QMdiArea* area, QDockWidget* dock) {
  CUsbTraceView* active = ActiveTraceView(area);
  // A change to no active trace counts as well: PopulateFor(nullptr) then empties the bar.
  if (active != bar->View()) {
    bar->PopulateFor(active);
    FitToRows(dock);
    return;
  }
  if (bar->View() == nullptr) return;
  CSearchOptions* criteria = bar->View()->GetHideItems();
  bar->UpdateButtons(criteria != nullptr ? criteria->FindTraThing(UsbCriterion::kAddrEndp) : nullptr);
}

}  // namespace

CUsbHideAddrEndpBar* TearOffHideDevices(CUsbHideAddrEndpBar& popup) {
  CUsbTraceView* view = popup.View();
  // The bar belongs to the program's main window, whose active trace
  // window it follows, not to the child frame it was torn from.
  auto* frame = view != nullptr ? qobject_cast<QMainWindow*>(view->window()) : nullptr;
  QMdiArea* area = MainArea(frame);
  // Without an MDI area in the main window there is nothing to follow, and no bar is made.
  if (area == nullptr) return nullptr;
  QDockWidget* dock = FloatingDock(frame);
  CUsbHideAddrEndpBar* bar = dock != nullptr ? qobject_cast<CUsbHideAddrEndpBar*>(dock->widget()) : nullptr;
  if (bar == nullptr) {
    dock = new QDockWidget("Hide devices", frame);
    dock->setObjectName("HideDevicesDock");
    dock->setProperty("controlId", CUsbHideAddrEndpBar::kFloatingBarId);
    bar = new CUsbHideAddrEndpBar(true, dock);
    dock->setWidget(bar);
    frame->addDockWidget(Qt::TopDockWidgetArea, dock);
    dock->setFloating(true);
    // Kept hidden until it is filled, so that a new dock takes the branch below that places it at
    // the popup's position.
    dock->hide();
    // The bar is the context object of this connection and of the timer's, so both end with it.
    // While the dock is hidden neither does any work.
    QObject::connect(area, &QMdiArea::subWindowActivated, bar, [bar, area, dock] {
      if (dock->isVisible()) FollowActiveTrace(bar, area, dock);
    });
    // The refresh of the bar: hiding set elsewhere (the display options)
    // shows in the buttons.
    auto* refresh = new QTimer(bar);
    QObject::connect(refresh, &QTimer::timeout, bar, [bar, area, dock] {
      if (dock->isVisible()) FollowActiveTrace(bar, area, dock);
    });
    refresh->start(500);
  }
  bar->PopulateFor(view);
  // Must follow PopulateFor, which builds matching buttons from the view's criterion; the copy
  // then adds the popup's clicks that are not applied yet.
  bar->CopyButtonStates(popup);
  if (!dock->isVisible()) {
    // Torn off, the bar stands where the popup stood.
    dock->adjustSize();
    dock->move(popup.window()->pos());
    dock->show();
  } else {
    FitToRows(dock);
  }
  return bar;
}

void ShowHideDevicesPopup(CUsbTraceView& view, const QPoint& at) {
  auto* popup = new QFrame(&view, Qt::Popup);
  // A popup window closes on a click outside it, and closing deletes the frame together with its
  // bar.
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->setWindowTitle("Hide devices");
  auto* column = new QVBoxLayout(popup);
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  // The tear-off strip: a click makes the popup a floating bar.
  auto* tearOff = new QToolButton(popup);
  tearOff->setObjectName("TearOff");
  tearOff->setText(QString(12, QChar(0x2508)));
  tearOff->setAutoRaise(true);
  tearOff->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  column->addWidget(tearOff);
  auto* bar = new CUsbHideAddrEndpBar(false, popup);
  column->addWidget(bar);
  // Filled before adjustSize, so that the popup is measured with its buttons.
  bar->PopulateFor(&view);
  QObject::connect(tearOff, &QToolButton::clicked, bar, [bar, popup] {
    // Tearing off reads the button states and the popup's position, so it has to run before the
    // popup is closed.
    TearOffHideDevices(*bar);
    popup->close();
  });
  popup->adjustSize();
  popup->move(at);
  popup->show();
}
