/*
 * Turns a number of seconds typed by the user into a time stamp count and back. The page keeps the
 * value in seconds_; UpdateData moves it between that field and the edit through DoDataExchange.
 * GetTime and GetTimeText read the edit first and give up when its text is no number, while
 * SetTime stores the value and refreshes the edit once the dialog is initialised. The base page
 * adds the rule by which the host dialog grows around a page.
 */
#include "traceview/CTimeFormatPage.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <QLineEdit>

#include "platform/core/MessageBox.h"
#include "platform/ui/QtSupport.h"
#include "traceview/CTimeNumberEdit.h"

namespace {

platform::DialogTemplate SecondsTemplate() {
  using platform::ControlKind;
  platform::DialogTemplate t;
  t.id = CSecondsTimePage::kTemplateId;
  t.size = {130, 18};
  t.controls = {
      {CSecondsTimePage::kSecondsEditId, ControlKind::Edit, "", {0, 2, 90, 16}},
      {0, ControlKind::Static, "Seconds", {95, 5, 130, 14}},
  };
  return t;
}

// The text of a floating-point value as the dialogs' data exchange shows it.
std::string FormatDouble(double value) {
  char text[64];
  // Fifteen significant digits hide binary rounding noise: 0.1 shows as 0.1, not as
  // 0.10000000000000001.
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// A whole text that is a floating-point number (blanks around allowed).
bool ParseDouble(const std::string& text, double& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  if (end == begin) return false;
  while (*end == ' ' || *end == '\t') ++end;
  // Trailing text such as "1.5x" is refused, and so are infinities and NaN, which strtod itself
  // accepts. The caller's value stays untouched on failure.
  if (*end != '\0' || !std::isfinite(v)) return false;
  value = v;
  return true;
}

}  // namespace

CTimeFormatPage::CTimeFormatPage(const platform::DialogTemplate& dialogTemplate, QWidget* parent)
    : platform::CDialogPlacerEx(dialogTemplate, parent, false) {}

CTimeFormatPage::~CTimeFormatPage() = default;

void CTimeFormatPage::GrowDialog(QWidget* host, const platform::Rect& placeholder, int dx, int dy) {
  host->resize(host->width() + dx, host->height() + dy);
  for (QObject* o : host->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (w == nullptr || w == this || w->isWindow()) continue;
    const QRect g = w->geometry();
    if (g.left() <= placeholder.left && g.top() <= placeholder.top && g.left() + g.width() >= placeholder.right &&
        g.top() + g.height() >= placeholder.bottom) {
      w->resize(g.width() + dx, g.height() + dy);
      continue;
    }
    // Controls wholly right of or below the placeholder shift by the growth; the others stay. With
    // a placeholder ending at 200 and dx 50, a control at 210 moves to 260 and one at 150 does not
    // move.
    const int x = g.left() >= placeholder.right ? g.left() + dx : g.left();
    const int y = g.top() >= placeholder.bottom ? g.top() + dy : g.top();
    if (x != g.left() || y != g.top()) w->move(x, y);
  }
}

CSecondsTimePage::CSecondsTimePage(QWidget* parent) : CTimeFormatPage(SecondsTemplate(), parent) {
  // The edit takes only what a number of seconds can hold.
  edit_ = new CTimeNumberEdit(this);
  AddControl(kSecondsEditId, edit_);
}

CSecondsTimePage::~CSecondsTimePage() = default;

QWidget* CSecondsTimePage::FocusControl() { return edit_; }

bool CSecondsTimePage::OnInitDialog() {
  CTimeFormatPage::OnInitDialog();
  // Set before the first exchange, which shows a time that SetTime may have stored earlier.
  initialised_ = true;
  UpdateData(false);
  return true;
}

void CSecondsTimePage::DoDataExchange(platform::DataExchange& dx) {
  if (!dx.saveAndValidate) {
    SetDlgItemText(kSecondsEditId, FormatDouble(seconds_));
    return;
  }
  double value = 0.0;
  if (!ParseDouble(GetDlgItemText(kSecondsEditId), value)) {
    platform::MessageBox("Please enter a number.", platform::MB_OK | platform::MB_ICONWARNING);
    if (edit_ != nullptr) {
      edit_->setFocus();
      edit_->selectAll();
    }
    // Marks the exchange as failed; seconds_ keeps its last good value, and the focused, selected
    // text can be typed over at once.
    dx.failed = true;
    return;
  }
  seconds_ = value;
}

std::int64_t CSecondsTimePage::SecondsToTime(double seconds) {
  // One second is 1e11 units of 10 ps, so 1.5 seconds gives 150000000000.
  const double units = seconds * 1e9 * 100;
  // A time beyond the 64-bit count stays at its largest (or smallest) value.
  if (std::isnan(units)) return 0;
  // As a double this limit rounds to 2^63, one above the largest count. The test must therefore
  // include equality, since converting 2^63 itself to a 64-bit integer is undefined.
  if (units >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (units <= -9223372036854775807.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(units);
}

bool CSecondsTimePage::GetTime(CBusTimeStamp& time) {
  if (!UpdateData(true)) return false;
  time.SetTime(SecondsToTime(seconds_));
  return true;
}

void CSecondsTimePage::SetTime(const CBusTimeStamp& time) {
  seconds_ = static_cast<double>(time.Time()) * 1e-11;
  // Before initialisation the value is only stored; OnInitDialog shows it later.
  if (initialised_) UpdateData(false);
}

bool CSecondsTimePage::GetTimeText(std::string& text) {
  if (!UpdateData(true)) return false;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.10f secs", seconds_);
  text = buffer;
  return true;
}
