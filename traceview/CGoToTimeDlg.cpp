#include "traceview/CGoToTimeDlg.h"

#include <algorithm>
#include <limits>

#include <QEvent>
#include <QMouseEvent>
#include <QRadioButton>

#include "documents/CAnalyzerDoc.h"
#include "platform/ui/QtSupport.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraPool.h"
#include "trace/CTraceEntity.h"
#include "trace/WindowMessageIds.h"
#include "traceview/CTimeFormatPage.h"
#include "traceview/CTraceView.h"

namespace {

int g_lastUnit = 0;

// Sums and differences of times that stay at the ends of the 64-bit count
// instead of wrapping.
std::int64_t AddTimes(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t SubtractTimes(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

platform::DialogTemplate GoToTimeTemplate() {
  using platform::ControlKind;
  platform::DialogTemplate t;
  t.id = CGoToTimeDlg::kTemplateId;
  t.caption = "Go To Time";
  t.size = {180, 148};
  t.controls = {
      {CGoToTimeDlg::kFormatGroupId, ControlKind::GroupBox, "Format", {7, 4, 173, 76}},
      {CGoToTimeDlg::kFirstUnitId, ControlKind::RadioButton, "", {14, 15, 166, 25}, false, true},
      {CGoToTimeDlg::kFirstUnitId + 1, ControlKind::RadioButton, "", {14, 27, 166, 37}, false, true},
      {CGoToTimeDlg::kFirstUnitId + 2, ControlKind::RadioButton, "", {14, 39, 166, 49}, false, true},
      {CGoToTimeDlg::kFirstUnitId + 3, ControlKind::RadioButton, "", {14, 51, 166, 61}, false, true},
      {CGoToTimeDlg::kFirstUnitId + 4, ControlKind::RadioButton, "", {14, 63, 166, 73}, false, true},
      {CGoToTimeDlg::kTimeGroupId, ControlKind::GroupBox, "Time", {7, 80, 173, 122}},
      {CGoToTimeDlg::kPlaceholderId, ControlKind::Static, "", {14, 94, 150, 112}},
      {platform::IDOK, ControlKind::DefButton, "Go", {66, 128, 116, 142}},
      {platform::IDCANCEL, ControlKind::Button, "Cancel", {123, 128, 173, 142}},
  };
  return t;
}

}  // namespace

int CGoToTimeDlg::LastChosenUnit() { return g_lastUnit; }
void CGoToTimeDlg::SetLastChosenUnit(int unit) { g_lastUnit = unit; }

CGoToTimeDlg::CGoToTimeDlg(CTraceView& view, int absolute, LevelItemId item, int after)
    : platform::Dialog(GoToTimeTemplate(), &view), view_(view), item_(item), after_(after), absolute_(absolute) {
  for (int i = 0; i < kMaxPages; ++i) {
    const std::uint32_t id = kFirstUnitId + static_cast<std::uint32_t>(i);
    OnControl(id, platform::BN_CLICKED, [this, id] { SelectUnit(id); });
  }
}

CGoToTimeDlg::~CGoToTimeDlg() {
  for (auto& [id, page] : pages_) {
    if (page != nullptr && page->parent() == nullptr) delete page;
  }
}

bool CGoToTimeDlg::AddPage(CTimeFormatPage* page, const std::string& label) {
  if (pageCount_ >= kMaxPages) return false;
  const std::uint32_t id = kFirstUnitId + static_cast<std::uint32_t>(pageCount_);
  pages_[id] = page;
  labels_[id] = label;
  ++pageCount_;
  return true;
}

CTimeFormatPage* CGoToTimeDlg::GetPage(int index) const {
  auto it = pages_.find(kFirstUnitId + static_cast<std::uint32_t>(index));
  return it == pages_.end() ? nullptr : it->second;
}

void CGoToTimeDlg::MoveBelow(int top, int dy) {
  for (QObject* o : children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (w == nullptr || w->isWindow()) continue;
    if (w->geometry().top() >= top) w->move(w->x(), w->y() - dy);
  }
  Resize(QSize(width(), height() - dy));
}

void CGoToTimeDlg::Resize(QSize size) {
  // The size fitted to the units is the dialog's own least size: the
  // template's, larger, would come back as the window opens (an empty band
  // under Go and Cancel).
  setMinimumSize(size);
  resize(size);
}

void CGoToTimeDlg::FitFormatGroup() {
  QWidget* group = GetDlgItem(kFormatGroupId);
  if (group == nullptr || pageCount_ >= kMaxPages) return;
  const QRect g = group->geometry();
  const int below = g.bottom() + 1;
  if (pageCount_ == 1) {
    group->hide();
    // The group's height and the gap to what follows it.
    QWidget* time = GetDlgItem(kTimeGroupId);
    const int dy = time != nullptr ? time->y() - g.y() : g.height();
    MoveBelow(below, dy);
    return;
  }
  QWidget* firstUnused = GetDlgItem(kFirstUnitId + static_cast<std::uint32_t>(pageCount_));
  if (firstUnused == nullptr) return;
  const int newBottom = firstUnused->y();
  const int dy = below - newBottom;
  group->setGeometry(g.x(), g.y(), g.width(), newBottom - g.y());
  MoveBelow(below, dy);
}

bool CGoToTimeDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  if (pageCount_ == 0) {
    EndDialog(platform::IDCANCEL);
    return false;
  }
  if (g_lastUnit >= pageCount_) g_lastUnit = 0;
  if (absolute_ != 0) {
    setWindowTitle("Go To Time");
  } else {
    const CLevelDescriptor& descriptor = GetActiveLevelDescriptor();
    const int level = ItemLevel(item_);
    const std::string name = level >= 0 && level < kLevelCount ? descriptor.shortNames[static_cast<std::size_t>(level)] : "";
    setWindowTitle(platform::ToQString("Go To Time " + std::string(after_ != 0 ? "after" : "before") + " " + name +
                                       " #" + std::to_string(static_cast<std::uint32_t>(ItemIndex(item_)))));
  }
  FitFormatGroup();
  QWidget* placeholder = GetDlgItem(kPlaceholderId);
  int widest = 0, tallest = 0;
  for (auto& [id, page] : pages_) {
    if (pageCount_ > 1) {
      ShowItem(id, true);
      SetDlgItemText(id, labels_[id]);
    }
    page->EmbedAtPlaceholder(this, kPlaceholderId, false, true);
    widest = std::max(widest, page->width());
    tallest = std::max(tallest, page->height());
    page->hide();
  }
  const std::uint32_t chosen = kFirstUnitId + static_cast<std::uint32_t>(g_lastUnit);
  CheckRadioButton(kFirstUnitId, kFirstUnitId + kMaxPages - 1, chosen);
  SelectUnit(chosen);
  // A page larger than the placeholder makes the dialog grow.
  if (placeholder != nullptr) {
    const QRect p = placeholder->geometry();
    const int dx = std::max(0, widest - p.width());
    const int dy = std::max(0, tallest - p.height());
    if (dx > 0 || dy > 0) {
      Resize(QSize(width() + dx, height() + dy));
      for (QObject* o : children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w == nullptr || w->isWindow() || dynamic_cast<CTimeFormatPage*>(w) != nullptr) continue;
        const QRect g = w->geometry();
        if (g.contains(p)) {
          w->resize(g.width() + dx, g.height() + dy);
          continue;
        }
        const int x = g.left() >= p.right() + 1 ? g.left() + dx : g.left();
        const int y = g.top() >= p.top() && w != placeholder ? g.top() + dy : g.top();
        if (x != g.left() || y != g.top()) w->move(x, y);
      }
    }
  }
  installEventFilter(this);
  return false;  // the page has the focus
}

void CGoToTimeDlg::SelectUnit(std::uint32_t radioId) {
  auto it = pages_.find(radioId);
  if (it == pages_.end()) return;
  CBusTimeStamp time;
  bool read = false;
  if (current_ != nullptr) {
    read = current_->GetTime(time);
    current_->hide();
  }
  current_ = it->second;
  if (read) current_->SetTime(time);
  current_->show();
  current_->raise();
  if (QWidget* focus = current_->FocusControl()) focus->setFocus();
  g_lastUnit = static_cast<int>(radioId - kFirstUnitId);
}

void CGoToTimeDlg::OnOK() {
  if (current_ != nullptr) {
    CBusTimeStamp entered;
    if (!current_->GetTime(entered)) return;
    current_->GetTimeText(timeText_);
    std::int64_t time = 0;
    CAnalyzerDoc* document = view_.GetTraceDocument();
    if (absolute_ != 0) {
      time = AddTimes(entered.Time(), view_.GetTimeReferenceStamp().Time());
    } else {
      LevelItemId item = item_;
      CTraPool* store = document != nullptr ? document->GetTraPool() : nullptr;
      const int level = ItemLevel(item);
      if (store != nullptr && item != kNoItem && store->IsSetUp(level) && !store->IsLeafLevel(level))
        item = GetFirstLeafOfItem(*store, item);
      CBusTimeStamp stamp;
      if (document != nullptr && item != kNoItem) {
        if (std::unique_ptr<CTraceEntity> reader = document->GetItemReader(item)) reader->GetStartTime(stamp);
      }
      time = after_ != 0 ? AddTimes(stamp.Time(), entered.Time()) : SubtractTimes(stamp.Time(), entered.Time());
    }
    time_.SetTime(time);
    if (noMove_ == 0 && document != nullptr) {
      const LevelItemId found = document->FindItemAtTime(time, after_ != 0);
      if (found != kNoItem) view_.GoToItem(found, view_.MakeItemVisible(found, true) == 0);
    }
  }
  if (notify_ != nullptr) notify_->Send(kMsgGoToTimeConfirmed);
  EndDialog(platform::IDOK);
}

void CGoToTimeDlg::OnCancel() {
  if (notify_ != nullptr) notify_->Send(kMsgGoToTimeCancelled);
  platform::Dialog::OnCancel();
}

bool CGoToTimeDlg::eventFilter(QObject* watched, QEvent* event) {
  if (notify_ != nullptr) {
    bool mouse = false;
    switch (event->type()) {
      case QEvent::MouseMove: mouse = true; break;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease: {
        const auto button = static_cast<QMouseEvent*>(event)->button();
        mouse = button == Qt::LeftButton || button == Qt::MiddleButton;
        break;
      }
      case QEvent::WindowActivate: mouse = true; break;
      default: break;
    }
    QWidget* grabber = QWidget::mouseGrabber();
    const bool captured = grabber != nullptr && (grabber == notify_->Widget() || isAncestorOf(grabber));
    if (mouse && !captured) notify_->Send(kMsgGoToTimeMouse);
  }
  return platform::Dialog::eventFilter(watched, event);
}

int RunGoToTimeDialog(CTraceView& view, bool absolute, LevelItemId item, bool after,
                      const std::vector<std::string>& units) {
  CGoToTimeDlg dialog(view, absolute ? 1 : 0, item, after ? 1 : 0);
  for (const std::string& unit : units) {
    if (unit == "Seconds") dialog.AddPage(new CSecondsTimePage(&dialog), unit);
  }
  return dialog.DoModal();
}
