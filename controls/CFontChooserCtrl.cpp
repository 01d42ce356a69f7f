/*
 * Keeps one LogFont in step with the controls of a small dialog. OnInitDialog fills the face list,
 * then LoadControls writes the font into the controls; from there ApplyControls reads the buttons
 * and the size back, builds the sample font and shows it. A pick in a control arrives through the
 * handlers set in the constructor, which run ApplyControls and then onChanged. The face is the
 * exception: only SetFont and the user's pick write it, since the list may show a substitute.
 */
#include "controls/CFontChooserCtrl.h"

#include <cmath>
#include <cstdio>

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QScreen>

#include "platform/ui/QtSupport.h"

namespace {

constexpr int kScalableSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

// The face list with the bold and italic buttons (and the size list)
// beside it; the sample below them.
platform::DialogTemplate ChooserTemplate(std::uint32_t id) {
  using platform::ControlKind;
  platform::DialogTemplate t{id, "", {}, {}};
  t.controls.push_back({CFontChooserCtrl::kFaceList, ControlKind::ComboList, "", {}});
  t.controls.push_back(platform::Beside({CFontChooserCtrl::kBold, ControlKind::CheckBox, "B", {}}));
  t.controls.push_back(platform::Beside({CFontChooserCtrl::kItalic, ControlKind::CheckBox, "I", {}}));
  // HasSizeList and the null checks on kSizeList rest on this: the other template has no such
  // control.
  if (id == CFontChooserCtrl::kTemplateWithSizes) {
    t.controls.push_back(platform::Beside({CFontChooserCtrl::kSizeList, ControlKind::ComboEdit, "", {}}));
  }
  t.controls.push_back({CFontChooserCtrl::kSample, ControlKind::Static, "", {}});
  return t;
}

// The height of the sample area: 24 dialog units.
constexpr int kSampleUnits = 24;

// A family's name without the foundry that Qt adds where several make it
// ("C059 [UKWN]" -> "C059").
QString FamilyName(const QString& family) { return family.section(QStringLiteral(" ["), 0, 0); }

// Goes through double, so the product cannot overflow an int, and rounds to the nearest whole
// number, halves away from zero.
int MulDiv(int a, int b, int c) { return static_cast<int>(std::lround(static_cast<double>(a) * b / c)); }

}  // namespace

long RasterTwentieths(int cellHeight, int internalLeading, int pixelsPerInch) {
  // A cell height of 16 with a leading of 3 at 96 pixels per inch gives 13 * 1440 / 96 = 195.
  return static_cast<long>(cellHeight - internalLeading) * 1440 / pixelsPerInch;
}

std::string RasterSizeText(long t) {
  char text[32];
  // (t + 5) / 10 is the size in half points, rounded. For t = 195 it is 20, which is even, and the
  // text is "10"; for t = 150 it is 15, which is odd, and the text is "7.5".
  if (((t + 5) / 10) % 2 == 0) {
    std::snprintf(text, sizeof text, "%ld", (t + 5) / 20);
  } else {
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>((t + 5) / 10) / 2);
  }
  return text;
}

CFontChooserCtrl::CFontChooserCtrl(std::uint32_t templateId, QWidget* parent)
    : Dialog(ChooserTemplate(templateId), parent) {
  if (QScreen* s = QGuiApplication::primaryScreen()) pixelsPerInch = static_cast<int>(s->logicalDotsPerInchY());
  // The size arithmetic divides by this value, so it must not stay at zero.
  if (pixelsPerInch <= 0) pixelsPerInch = 96;
  auto changed = [this] {
    if (onChanged) onChanged();
  };
  // The face is the user's pick: a face the machine lacks shows as the
  // face that stands in for it, and the font keeps its own face until the
  // user picks another one.
  OnControl(kFaceList, platform::CBN_SELCHANGE, [this, changed] {
    if (auto* faces = Item<QComboBox>(kFaceList); faces->currentIndex() >= 0)
      logFont_.SetFaceName(platform::FromQString(faces->currentText()));
    // Refilling puts the current height back into the size field before ApplyControls reads that
    // field, so the size carries over to the new face.
    RefillSizes();
    ApplyControls();
    changed();
  });
  OnControl(kSizeList, platform::CBN_SELCHANGE, [this, changed] {
    ApplyControls();
    changed();
  });
  OnControl(kBold, platform::BN_CLICKED, [this, changed] {
    ApplyControls();
    changed();
  });
  OnControl(kItalic, platform::BN_CLICKED, [this, changed] {
    ApplyControls();
    changed();
  });
}

void CFontChooserCtrl::SetFont(const std::string& sample, const std::string& face, bool bold, bool italic,
                               int height) {
  // Starts from a blank description, so nothing of the previous font remains.
  logFont_ = LogFont{};
  logFont_.weight = bold ? 700 : 400;
  logFont_.italic = italic ? 1 : 0;
  logFont_.height = height;
  logFont_.SetFaceName(face);
  sample_ = sample;
  // Once the controls are there they show the font and its sample.
  auto* faces = Item<QComboBox>(kFaceList);
  // An empty face list means that OnInitDialog has not filled it yet; the font is then only
  // stored, and OnInitDialog loads it.
  if (faces != nullptr && faces->count() > 0) {
    if (auto* label = Item<QLabel>(kSample)) label->setText(platform::ToQString(sample_));
    LoadControls();
  }
}

CFontChooserCtrl* CFontChooserCtrl::CreateOverPlaceholder(std::uint32_t templateId, platform::Dialog* parent,
                                                          std::uint32_t placeholderId) {
  if (parent == nullptr || parent->GetDlgItem(placeholderId) == nullptr) return nullptr;
  const QRect place = parent->GetDlgItem(placeholderId)->geometry();
  auto* chooser = new CFontChooserCtrl(templateId, parent);
  // The Qt::Widget flag makes the dialog an embedded child instead of a window of its own. The
  // parent then owns and deletes it.
  chooser->setParent(parent, Qt::Widget);
  // Called directly, because the chooser is only shown, not run as a dialog. The geometry is set
  // afterwards, once the minimum height and the margins are settled.
  chooser->OnInitDialog();
  // The placeholder's rectangle, size and place.
  chooser->setGeometry(place);
  chooser->show();
  return chooser;
}

bool CFontChooserCtrl::OnInitDialog() {
  Dialog::OnInitDialog();
  auto* sample = Item<QLabel>(kSample);
  const int sampleHeight = MapDialogRect({0, 0, 0, kSampleUnits}).Height();
  if (sample != nullptr) sample->setMinimumHeight(sampleHeight);
  if (layout() != nullptr) layout()->setContentsMargins(0, 0, 0, 0);
  // A height of 0 means that the caller gave none, so the font takes the height of the sample
  // area. It is negative like the heights that ApplyControls makes.
  if (logFont_.height == 0 && sample != nullptr) logFont_.height = -sampleHeight;
  logFont_.charSet = 0;
  logFont_.quality = 1;
  auto* faces = Item<QComboBox>(kFaceList);
  faces->clear();
  for (const QString& family : QFontDatabase::families()) {
    const bool scalable = QFontDatabase::isSmoothlyScalable(family);
    // The flag is read only here, so it has to be set before this method runs.
    if (trueTypeOnly && !scalable) continue;
    // A family that several foundries make is listed once, by its name
    // alone ("C059", not "C059 [UKWN]").
    const QString name = FamilyName(family);
    // MatchFixedString ignores case, so names that differ only in case are listed once.
    if (faces->findText(name, Qt::MatchFixedString) < 0) faces->addItem(name);
  }
  // The buttons show their letters bold and italic.
  QFont bold = font();
  bold.setBold(true);
  Item<QCheckBox>(kBold)->setFont(bold);
  QFont italic = font();
  italic.setItalic(true);
  Item<QCheckBox>(kItalic)->setFont(italic);
  if (sample != nullptr) sample->setText(platform::ToQString(sample_));
  // Comes after the list is filled, because SelectFace can only select a face that is in it.
  LoadControls();
  return true;
}

void CFontChooserCtrl::LoadControls() {
  // ApplyControls writes back 700 or 400 from the button, so a weight of 600 shows as not bold and
  // becomes 400.
  CheckDlgButton(kBold, logFont_.weight > 699 ? 1 : 0);
  CheckDlgButton(kItalic, logFont_.italic != 0 ? 1 : 0);
  SelectFace(logFont_.FaceName());
  if (HasSizeList()) RefillSizes();
  ApplyControls();
}

void CFontChooserCtrl::ApplyControls() {
  logFont_.italic = IsDlgButtonChecked(kItalic) != 0 ? 1 : 0;
  logFont_.weight = IsDlgButtonChecked(kBold) != 0 ? 700 : 400;
  if (auto* sizes = Item<QComboBox>(kSizeList)) {
    // currentText is the edit field, so a typed size counts too. Text that is empty or no number
    // converts to 0 and leaves the height as it was.
    const double size = sizes->currentText().toDouble();
    // Works in tenths of a point, hence 720 for 72 points to the inch: 7.5 points at 96 pixels per
    // inch is 75 * 96 / 720 = 10, stored as -10.
    if (size > 0) logFont_.height = -MulDiv(static_cast<int>(std::lround(size * 10)), pixelsPerInch, 720);
  }
  sampleFont_ = logFont_.ToQFont();
  if (auto* sample = Item<QLabel>(kSample)) sample->setFont(sampleFont_);
}

void CFontChooserCtrl::RefillSizes() {
  auto* sizes = Item<QComboBox>(kSizeList);
  if (sizes == nullptr) return;
  sizes->clear();
  const QString family = Item<QComboBox>(kFaceList)->currentText();
  auto add = [&](const std::string& text) {
    if (sizes->findText(platform::ToQString(text)) < 0) sizes->addItem(platform::ToQString(text));
  };
  // Scalable families, and an empty choice, get the fixed list; others offer just the sizes they
  // have.
  if (family.isEmpty() || QFontDatabase::isSmoothlyScalable(family)) {
    for (int size : kScalableSizes) {
      if (size <= kLargestSize) add(std::to_string(size));
    }
  } else {
    for (int points : QFontDatabase::pointSizes(family)) {
      // RasterSizeText takes twentieths of a point, so 12 points go in as 240.
      const long t = points * 20L;
      if (t >= 0 && t <= 20L * kLargestSize) add(RasterSizeText(t));
    }
  }
  char current[32];
  // Turns the negative height back into points: -16 at 96 pixels per inch gives "12". Clearing the
  // list lost the shown size, and this restores it.
  std::snprintf(current, sizeof current, "%ld", -(static_cast<long>(logFont_.height) * 72 / pixelsPerInch));
  SelectSize(current);
}

std::vector<std::string> CFontChooserCtrl::Faces() const {
  std::vector<std::string> out;
  auto* faces = Item<QComboBox>(kFaceList);
  for (int i = 0; i < faces->count(); ++i) out.push_back(platform::FromQString(faces->itemText(i)));
  return out;
}

std::vector<std::string> CFontChooserCtrl::Sizes() const {
  std::vector<std::string> out;
  if (auto* sizes = Item<QComboBox>(kSizeList)) {
    for (int i = 0; i < sizes->count(); ++i) out.push_back(platform::FromQString(sizes->itemText(i)));
  }
  return out;
}

QString CFontChooserCtrl::ShownFace(const std::string& face) const {
  auto* faces = Item<QComboBox>(kFaceList);
  const QString name = platform::ToQString(face);
  // A listed name is returned as it is. Only a name missing from the list goes through QFontInfo,
  // which tells the family Qt really uses for it.
  if (faces == nullptr || name.isEmpty() || faces->findText(name, Qt::MatchFixedString) >= 0) return name;
  // The face that the font of that name is drawn with.
  return FamilyName(QFontInfo(QFont(name)).family());
}

void CFontChooserCtrl::SelectFace(const std::string& face) {
  auto* faces = Item<QComboBox>(kFaceList);
  const int index = faces->findText(ShownFace(face), Qt::MatchFixedString);
  // When even the substitute is not listed, the selection stays as it was. The stored face does
  // not change in either case.
  if (index >= 0) faces->setCurrentIndex(index);
}

void CFontChooserCtrl::SelectSize(const std::string& size) {
  auto* sizes = Item<QComboBox>(kSizeList);
  if (sizes == nullptr) return;
  const int index = sizes->findText(platform::ToQString(size));
  if (index >= 0) {
    sizes->setCurrentIndex(index);
  } else {
    // A size outside the list is still shown, as text in the edit field, where ApplyControls finds
    // it.
    sizes->setEditText(platform::ToQString(size));
  }
}
