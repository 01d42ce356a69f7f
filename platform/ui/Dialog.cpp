#include "platform/ui/Dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include "platform/ui/QtSupport.h"

namespace platform {

namespace {

Dialog::ModalHandler g_modalHandler;

// "&Name" -> "Name", "&&" -> "&": labels show no mnemonic marks.
QString StripMnemonic(const std::string& text) {
  QString out;
  const QString t = ToQString(text);
  for (int i = 0; i < t.size(); ++i) {
    if (t[i] == '&' && i + 1 < t.size()) {
      ++i;
    }
    out += t[i];
  }
  return out;
}

}  // namespace

Dialog::ModalHandler Dialog::SetModalHandler(ModalHandler handler) {
  ModalHandler old = std::move(g_modalHandler);
  g_modalHandler = std::move(handler);
  return old;
}

Dialog::Dialog(const DialogTemplate& t, QWidget* parent)
    : QDialog(parent != nullptr ? parent : DialogOwner()), Wnd(this), templateId_(t.id) {
  Build(t);
}

Dialog::~Dialog() = default;

Rect Dialog::MapDialogRect(const Rect& r) const {
  const QFontMetrics fm(font());
  const int bx = std::max(fm.averageCharWidth(), 1);
  const int by = std::max(fm.height(), 1);
  return {r.left * bx / 4, r.top * by / 8, r.right * bx / 4, r.bottom * by / 8};
}

void Dialog::Build(const DialogTemplate& t) {
  setWindowTitle(ToQString(t.caption));
  bool absolute = false;
  for (const ControlTemplate& c : t.controls) {
    if (!c.rect.IsEmpty()) absolute = true;
  }
  QVBoxLayout* column = nullptr;
  QHBoxLayout* buttons = nullptr;
  if (!absolute && !t.controls.empty()) {
    column = new QVBoxLayout(this);
    buttons = new QHBoxLayout;
    buttons->addStretch(1);
  }
  for (const ControlTemplate& c : t.controls) {
    QWidget* w = nullptr;
    bool isButton = false;
    switch (c.kind) {
      case ControlKind::Static: w = new QLabel(StripMnemonic(c.text), this); break;
      case ControlKind::Button:
      case ControlKind::DefButton: {
        auto* b = new QPushButton(ToQString(c.text), this);
        b->setAutoDefault(false);
        b->setDefault(c.kind == ControlKind::DefButton);
        w = b;
        isButton = true;
        break;
      }
      case ControlKind::CheckBox: w = new QCheckBox(ToQString(c.text), this); break;
      case ControlKind::RadioButton: {
        auto* r = new QRadioButton(ToQString(c.text), this);
        r->setAutoExclusive(false);  // groups follow the template order
        w = r;
        break;
      }
      case ControlKind::GroupBox: w = new QGroupBox(StripMnemonic(c.text), this); break;
      case ControlKind::Edit: w = new QLineEdit(ToQString(c.text), this); break;
      case ControlKind::MultiLineEdit: w = new QPlainTextEdit(ToQString(c.text), this); break;
      case ControlKind::ComboList: w = new QComboBox(this); break;
      case ControlKind::ComboEdit: {
        auto* combo = new QComboBox(this);
        combo->setEditable(true);
        w = combo;
        break;
      }
      case ControlKind::ListBox: w = new QListWidget(this); break;
      case ControlKind::Progress: w = new QProgressBar(this); break;
      case ControlKind::Slider: w = new QSlider(Qt::Horizontal, this); break;
      case ControlKind::Placeholder: w = new QWidget(this); break;
    }
    if (absolute) {
      const Rect px = MapDialogRect(c.rect);
      w->setGeometry(px.left, px.top, px.Width(), px.Height());
    } else if (isButton) {
      buttons->addWidget(w);
    } else {
      column->addWidget(w);
    }
    if (c.disabled) w->setEnabled(false);
    if (c.hidden) w->setVisible(false);
    if (c.id != 0 && c.id != 0xFFFF) {
      controls_[c.id] = w;
      order_.push_back(c.id);
      Connect(c.id, w);
    } else {
      order_.push_back(0xFFFF);
    }
  }
  if (column != nullptr) column->addLayout(buttons);
  if (absolute && t.size.cx > 0 && t.size.cy > 0) {
    const Rect px = MapDialogRect({0, 0, t.size.cx, t.size.cy});
    resize(px.Width(), px.Height());
  }
}

void Dialog::Connect(std::uint32_t id, QWidget* w) {
  if (auto* radio = qobject_cast<QRadioButton*>(w)) {
    connect(radio, &QRadioButton::clicked, this, [this, id] {
      // Exclusive within the run of radio buttons around this one.
      auto pos = std::find(order_.begin(), order_.end(), id);
      auto first = pos;
      while (first != order_.begin() && qobject_cast<QRadioButton*>(GetDlgItem(*(first - 1)))) --first;
      for (auto it = first; it != order_.end() && qobject_cast<QRadioButton*>(GetDlgItem(*it)); ++it) {
        qobject_cast<QRadioButton*>(GetDlgItem(*it))->setChecked(*it == id);
      }
      Notify(id, BN_CLICKED);
    });
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    connect(button, &QAbstractButton::clicked, this, [this, id] { Notify(id, BN_CLICKED); });
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    connect(edit, &QLineEdit::textChanged, this, [this, id] { Notify(id, EN_CHANGE); });
    connect(edit, &QLineEdit::editingFinished, this, [this, id] { Notify(id, EN_KILLFOCUS); });
  } else if (auto* text = qobject_cast<QPlainTextEdit*>(w)) {
    connect(text, &QPlainTextEdit::textChanged, this, [this, id] { Notify(id, EN_CHANGE); });
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    connect(combo, qOverload<int>(&QComboBox::activated), this, [this, id] { Notify(id, CBN_SELCHANGE); });
  } else if (auto* list = qobject_cast<QListWidget*>(w)) {
    connect(list, &QListWidget::currentRowChanged, this, [this, id] { Notify(id, LBN_SELCHANGE); });
    connect(list, &QListWidget::itemDoubleClicked, this, [this, id] { Notify(id, LBN_DBLCLK); });
  }
}

void Dialog::AddControl(std::uint32_t id, QWidget* control) {
  auto it = controls_.find(id);
  if (it != controls_.end() && it->second != control) {
    QWidget* old = it->second;
    control->setParent(this);
    control->setGeometry(old->geometry());
    if (old->parentWidget() && old->parentWidget()->layout()) {
      old->parentWidget()->layout()->replaceWidget(old, control);
    }
    old->hide();
    old->deleteLater();
  } else if (it == controls_.end()) {
    order_.push_back(id);
    if (control->parent() == nullptr) control->setParent(this);
  }
  controls_[id] = control;
  Connect(id, control);
}

std::vector<std::uint32_t> Dialog::ControlIds() const {
  std::vector<std::uint32_t> ids;
  for (std::uint32_t id : order_) {
    if (id != 0xFFFF) ids.push_back(id);
  }
  return ids;
}

QWidget* Dialog::GetDlgItem(std::uint32_t id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void Dialog::OnControl(std::uint32_t id, std::uint32_t code, std::function<void()> handler) {
  notify_[{id, code}] = std::move(handler);
}

void Dialog::Notify(std::uint32_t id, std::uint32_t code) {
  auto it = notify_.find({id, code});
  if (it != notify_.end()) {
    it->second();
    return;
  }
  if (code != BN_CLICKED) return;
  if (id == static_cast<std::uint32_t>(IDOK)) {
    OnOK();
  } else if (id == static_cast<std::uint32_t>(IDCANCEL)) {
    OnCancel();
  } else {
    OnCmdMsg(id, nullptr);
  }
}

void Dialog::ClickButton(std::uint32_t id) {
  if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id))) {
    if (button->isEnabled()) button->click();
    return;
  }
  Notify(id, BN_CLICKED);
}

int Dialog::DoModal() {
  if (running_) return -1;
  running_ = true;
  ended_ = false;
  result_ = IDCANCEL;
  QPointer<Dialog> self(this);
  // A parent destroyed while the dialog runs (its frame closed meanwhile)
  // would delete the dialog with it, which the caller usually keeps on its
  // stack: the dialog ends as cancelled and leaves the parent first.
  QMetaObject::Connection parentGone;
  if (QObject* owner = parent()) {
    parentGone = connect(owner, &QObject::destroyed, this, [this] {
      EndDialog(IDCANCEL);
      setParent(nullptr, windowFlags());
    });
  }
  int answer = IDCANCEL;
  if (g_modalHandler) {
    OnInitDialog();
    answer = ended_ ? result_ : g_modalHandler(*this);
  } else {
    OnInitDialog();
    answer = ended_ ? result_ : exec();
  }
  if (self.isNull()) return IDCANCEL;
  disconnect(parentGone);
  running_ = false;
  return ended_ ? result_ : answer;
}

void Dialog::EndDialog(int result) {
  result_ = result;
  ended_ = true;
  if (isVisible()) QDialog::done(result);
}

bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void Dialog::OnOK() {
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

void Dialog::accept() { OnOK(); }

void Dialog::reject() { OnCancel(); }

// A dialog placed inside another (a property page, a panel) leaves Enter and
// Escape to the dialog that holds it, which ends with its default button or
// Cancel; QDialog's own handling would take them and do nothing.
void Dialog::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (!isWindow() && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)) {
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool Dialog::UpdateData(bool saveAndValidate) {
  DataExchange dx{this, saveAndValidate};
  DoDataExchange(dx);
  return !dx.failed;
}

void Dialog::SetDlgItemText(std::uint32_t id, const std::string& text) {
  QWidget* w = GetDlgItem(id);
  if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(StripMnemonic(text));
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(ToQString(text));
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(ToQString(text));
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
    plain->setPlainText(ToQString(text));
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    if (combo->isEditable()) combo->setEditText(ToQString(text));
  } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
    group->setTitle(StripMnemonic(text));
  }
}

std::string Dialog::GetDlgItemText(std::uint32_t id) const {
  QWidget* w = GetDlgItem(id);
  if (auto* label = qobject_cast<QLabel*>(w)) return FromQString(label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return FromQString(button->text());
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return FromQString(edit->text());
  if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return FromQString(plain->toPlainText());
  if (auto* combo = qobject_cast<QComboBox*>(w)) return FromQString(combo->currentText());
  if (auto* group = qobject_cast<QGroupBox*>(w)) return FromQString(group->title());
  return {};
}

void Dialog::SetDlgItemInt(std::uint32_t id, int value) { SetDlgItemText(id, std::to_string(value)); }

int Dialog::GetDlgItemInt(std::uint32_t id, bool* ok) const {
  bool converted = false;
  const int value = ToQString(GetDlgItemText(id)).trimmed().toInt(&converted);
  if (ok != nullptr) *ok = converted;
  return converted ? value : 0;
}

void Dialog::CheckDlgButton(std::uint32_t id, int state) {
  if (auto* check = qobject_cast<QCheckBox*>(GetDlgItem(id))) {
    if (state == 2) {
      check->setTristate(true);
      check->setCheckState(Qt::PartiallyChecked);
    } else {
      check->setCheckState(state ? Qt::Checked : Qt::Unchecked);
    }
  } else if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id))) {
    button->setChecked(state != 0);
  }
}

int Dialog::IsDlgButtonChecked(std::uint32_t id) const {
  if (auto* check = qobject_cast<QCheckBox*>(GetDlgItem(id))) {
    return check->checkState() == Qt::PartiallyChecked ? 2 : check->isChecked() ? 1 : 0;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id))) return button->isChecked() ? 1 : 0;
  return 0;
}

void Dialog::CheckRadioButton(std::uint32_t first, std::uint32_t last, std::uint32_t checked) {
  for (std::uint32_t id = first; id <= last; ++id) {
    if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id))) button->setChecked(id == checked);
  }
}

void Dialog::EnableItem(std::uint32_t id, bool enable) {
  if (QWidget* w = GetDlgItem(id)) w->setEnabled(enable);
}

void Dialog::ShowItem(std::uint32_t id, bool show) {
  if (QWidget* w = GetDlgItem(id)) w->setVisible(show);
}

void DDX_Text(DataExchange& dx, std::uint32_t id, std::string& value) {
  if (dx.failed) return;
  if (dx.saveAndValidate) {
    value = dx.dialog->GetDlgItemText(id);
  } else {
    dx.dialog->SetDlgItemText(id, value);
  }
}

void DDX_Text(DataExchange& dx, std::uint32_t id, int& value) {
  if (dx.failed) return;
  if (!dx.saveAndValidate) {
    dx.dialog->SetDlgItemInt(id, value);
    return;
  }
  bool ok = false;
  const int v = dx.dialog->GetDlgItemInt(id, &ok);
  if (!ok) {
    MessageBox("Please enter an integer.", MB_OK);
    if (QWidget* w = dx.dialog->GetDlgItem(id)) w->setFocus();
    dx.failed = true;
    return;
  }
  value = v;
}

void DDX_Check(DataExchange& dx, std::uint32_t id, int& value) {
  if (dx.failed) return;
  if (dx.saveAndValidate) {
    value = dx.dialog->IsDlgButtonChecked(id);
  } else {
    dx.dialog->CheckDlgButton(id, value);
  }
}

void DDX_Radio(DataExchange& dx, std::uint32_t firstId, int& value) {
  if (dx.failed) return;
  const std::vector<std::uint32_t> ids = dx.dialog->ControlIds();
  auto it = std::find(ids.begin(), ids.end(), firstId);
  std::vector<QRadioButton*> run;
  for (; it != ids.end(); ++it) {
    auto* radio = qobject_cast<QRadioButton*>(dx.dialog->GetDlgItem(*it));
    if (radio == nullptr) break;
    run.push_back(radio);
  }
  if (dx.saveAndValidate) {
    value = -1;
    for (std::size_t i = 0; i < run.size(); ++i) {
      if (run[i]->isChecked()) value = static_cast<int>(i);
    }
  } else {
    for (std::size_t i = 0; i < run.size(); ++i) run[i]->setChecked(static_cast<int>(i) == value);
  }
}

void DDX_CBIndex(DataExchange& dx, std::uint32_t id, int& value) {
  auto* combo = dx.dialog->Item<QComboBox>(id);
  if (dx.failed || combo == nullptr) return;
  if (dx.saveAndValidate) {
    value = combo->currentIndex();
  } else {
    combo->setCurrentIndex(value);
  }
}

void DDX_CBString(DataExchange& dx, std::uint32_t id, std::string& value) {
  auto* combo = dx.dialog->Item<QComboBox>(id);
  if (dx.failed || combo == nullptr) return;
  if (dx.saveAndValidate) {
    value = FromQString(combo->currentText());
  } else if (combo->isEditable()) {
    combo->setEditText(ToQString(value));
  } else {
    combo->setCurrentIndex(combo->findText(ToQString(value)));
  }
}

void DDX_LBIndex(DataExchange& dx, std::uint32_t id, int& value) {
  auto* list = dx.dialog->Item<QListWidget>(id);
  if (dx.failed || list == nullptr) return;
  if (dx.saveAndValidate) {
    value = list->currentRow();
  } else {
    list->setCurrentRow(value);
  }
}

}  // namespace platform
