/*
 * Edits the display options of a trace view on four pages: general settings, field colours, number
 * formats and hiding. The pages share one ViewDisplayOptions: Refresh fills a page's controls from
 * it, and Collect writes the controls into a target the sheet passes in. The sheet collects all
 * four pages into a copy, then hands that to the owning frame, to the shared options if there is
 * no owner, or to a file. A page's controls can be read only once its window exists, so the sheet
 * activates each page in turn before collecting or reloading.
 */
#include "legacy/dravo/DispOptsPSheetUsb.h"

#include <QComboBox>
#include <QTabWidget>
#include <QTimer>

#include "legacy/CScrutanelDoc.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CColorSwatch.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/dravo/SearchSheet.h"
#include "legacy/view/CScrutanelView.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"

namespace legacy {

namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;
using platform::Rect;

constexpr const char* kOptFilter = "USB Dravo Display Options (*.opt)|*.opt|";

// The position in this list is the stored zoom value: 0 is 10%, 5 is 100%, 10 is 200%.
const char* const kZoomSteps[11] = {"10%", "20%", "40%", "60%", "80%", "100%", "120%", "140%", "160%", "180%", "200%"};

// Captions of the field colours (string resources 2514 + i).
const char* const kFieldCaptions[29] = {"DATA1", "DATA0",  "SETUP",    "SOF",      "IN",      "OUT",    "NAK",
                                        "ACK",   "PRE",    "STALL",    "CRC5",     "CRC16",   "ADDR",   "ENDP",
                                        "Sync",  "EOP",    "Frame #",  "DATA",     "Packet #", "Packet #", "Reset",
                                        "Suspend", "Resume", "SE1",    "Low",      "Full",    "Idle",   "External",
                                        "Invalid Data"};

// The two hidden controls at the end are never shown to the user. The edit carries programFlavour
// from Refresh to Collect as text, so removing it would lose that value.
DialogTemplate GeneralTemplate() {
  // The name and zoom level across the page, the check boxes on the left,
  // the two time groups on the right.
  DialogTemplate t{210, "General", {}, {}};
  auto add = [&t](std::uint32_t id, ControlKind kind, const char* text, bool hidden = false) {
    ControlTemplate c;
    c.id = id;
    c.kind = kind;
    c.text = text;
    c.hidden = hidden;
    t.controls.push_back(c);
  };
  add(0, ControlKind::Static, "Display Configuration Name :");
  t.controls.push_back(platform::Beside({1001, ControlKind::Edit, "", {}}));
  add(0, ControlKind::Static, "Zoom Level:");
  t.controls.push_back(platform::Beside({1102, ControlKind::ComboList, "", {}}));
  t.controls.push_back(platform::ColumnsEnd());
  add(1162, ControlKind::CheckBox, "&Enable Tips");
  add(1333, ControlKind::CheckBox, "&No Wrap");
  add(1164, ControlKind::CheckBox, "S&how Transactions");
  add(1165, ControlKind::CheckBox, "Show Trans&fers");
  add(1394, ControlKind::CheckBox, "Hide &Primary");
  add(1395, ControlKind::CheckBox, "Hide Se&condary");
  add(4447, ControlKind::CheckBox, "E&rror Scan upon Open");
  t.controls.push_back(platform::ColumnBreak());
  add(0, ControlKind::GroupBox, "Time Presentation");
  add(1025, ControlKind::RadioButton, "Show &Time-Stamp");
  add(1026, ControlKind::RadioButton, "Show &Idle Time ");
  add(1027, ControlKind::RadioButton, "Show Idle in &Bit Time");
  add(0, ControlKind::GroupBox, "End-Of-Packet Time");
  add(1029, ControlKind::RadioButton, "&Show Time ");
  add(1028, ControlKind::RadioButton, "Sho&w in Bit Time");
  t.controls.push_back(platform::GroupEnd());
  t.controls.push_back(platform::ColumnsEnd());
  add(4435, ControlKind::Static, "Exec flavor:", true);
  add(4433, ControlKind::Edit, "", true);
  return t;
}

struct ColorGroup {
  const char* name;
  std::vector<int> kinds;
};
// The numbers index kFieldCaptions and the options' fieldColors. Each of 0 to 28 appears exactly
// once, which gives each swatch of the Colors page a place of its own.
const ColorGroup kColorGroups[] = {
    {"PID Types", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {"CRCs", {10, 11}},        {"Addressing", {12, 13}},
    {"Framing", {14, 15, 16}},                     {"Data", {17, 27}},        {"Speed", {24, 25}},
    {"Packet #", {18, 19}},                        {"Bus Conditions", {20, 21, 22, 23}}, {"Other", {26, 28}},
};

// Stacks the groups downwards and starts a new column when one would pass 225 units. PID Types
// takes 12 + 14 * 10 = 152 units from y 7, so CRCs starts at 163 and ends at 203. Addressing would
// start at 207 and end at 247, so it moves to the top of the second column at x 127.
DialogTemplate ColorsTemplate() {
  DialogTemplate t{209, "Colors", {250, 230}, {}};
  int x = 7, y = 7;
  for (const ColorGroup& g : kColorGroups) {
    const int height = 12 + 14 * static_cast<int>(g.kinds.size());
    if (y + height > 225) {
      x += 120;
      y = 7;
    }
    t.controls.push_back({0, ControlKind::GroupBox, g.name, Rect{x, y, x + 112, y + height}});
    int row = y + 10;
    for (int kind : g.kinds) {
      // Kinds 18 and 19 share the caption "Packet #" in the table; inside the group of that name
      // they are told apart as "-" and "+".
      const char* caption = kind == 18 ? "-" : kind == 19 ? "+" : kFieldCaptions[kind];
      t.controls.push_back({static_cast<std::uint32_t>(200 + kind), ControlKind::Placeholder, caption,
                            Rect{x + 6, row, x + 106, row + 12}});
      row += 14;
    }
    y += height + 4;
  }
  return t;
}

// Which number formats each format row offers (hexadecimal, decimal, binary, ASCII).
const bool kOffered[10][4] = {
    {true, false, true, false}, {true, true, false, false}, {true, true, false, false}, {true, true, false, false},
    {true, true, false, false}, {true, false, false, true}, {true, true, false, false}, {true, true, false, false},
    {true, true, false, false}, {true, false, true, false}};
const char* const kFormatRows[10] = {"Sync", "PID",   "Addr",    "EndP", "Data Length",
                                     "Data", "Time",  "Frame #", "CRC",  "User Data"};
// The bit-order box of each row (0: none).
const std::uint32_t kMsbBox[10] = {1289, 1290, 1291, 1292, 0, 1293, 0, 1294, 1295, 0};

// Row r owns the four radio ids from 200 + 4 * r, one per format in the order of the headings.
// Data is row 5, so its hexadecimal button is 220 and its ASCII button 223.
DialogTemplate FormatsTemplate() {
  // A column every 44 units: the headings ("Decimal" the widest of the
  // four formats) keep a gap between them.
  DialogTemplate t{212, "Formats", {290, 200}, {}};
  const char* const headers[5] = {"Hex", "Decimal", "Binary", "ASCII", "Msb->Lsb"};
  // The last heading, over the bit-order boxes, is the widest.
  for (int k = 0; k < 5; ++k)
    t.controls.push_back({0, ControlKind::Static, headers[k], Rect{60 + 44 * k, 7, k == 4 ? 286 : 100 + 44 * k, 17}});
  for (int r = 0; r < 10; ++r) {
    const int y = 20 + 16 * r;
    t.controls.push_back({0, ControlKind::Static, kFormatRows[r], Rect{7, y, 58, y + 12}});
    for (int k = 0; k < 4; ++k) {
      ControlTemplate c{static_cast<std::uint32_t>(200 + 4 * r + k), ControlKind::RadioButton, "",
                        Rect{68 + 44 * k, y, 80 + 44 * k, y + 12}};
      // A format the row does not offer keeps its button, only hidden. The ids stay four per row,
      // which Refresh and Collect count on.
      c.hidden = !kOffered[r][k];
      t.controls.push_back(c);
    }
    if (kMsbBox[r] != 0) t.controls.push_back({kMsbBox[r], ControlKind::CheckBox, "", Rect{244, y, 256, y + 12}});
  }
  return t;
}

// Ties a check box to the option it edits through a pointer to member. The template, Refresh and
// Collect all run over these tables, so a box and its flag cannot drift apart.
struct HideBox {
  std::uint32_t id;
  const char* text;
  bool ViewDisplayOptions::*flag;
};
const HideBox kFieldBoxes[12] = {
    {1072, "&Speed", &ViewDisplayOptions::hideSpeed},     {1284, "S&ync", &ViewDisplayOptions::hideSync},
    {1283, "&PID", &ViewDisplayOptions::hidePid},         {1277, "ADDR", &ViewDisplayOptions::hideAddr},
    {1280, "E&NDP", &ViewDisplayOptions::hideEndp},       {1282, "&Frame #", &ViewDisplayOptions::hideFrame},
    {1073, "&DATA", &ViewDisplayOptions::hideData},       {1278, "CRC&5", &ViewDisplayOptions::hideCrc5},
    {1279, "CRC1&6", &ViewDisplayOptions::hideCrc16},     {1281, "&EOP", &ViewDisplayOptions::hideEop},
    {1065, "Timesta&mp/Idle", &ViewDisplayOptions::hideTime}, {1221, "&User Data", &ViewDisplayOptions::hideUserData},
};
// The order matters here: FiltersTemplate puts entries 0 to 3 under "Hide Packets", entry 4 under
// "Hide Transactions" and entry 5 beside the Edit button.
const HideBox kPacketBoxes[6] = {
    {1287, "S&OF", &ViewDisplayOptions::hideSof},
    {1286, "FU&LL Speed", &ViewDisplayOptions::hideFullSpeed},
    {1288, "PREam&ble", &ViewDisplayOptions::hidePreamble},
    {1289, "LO&W Speed", &ViewDisplayOptions::hideLowSpeed},
    {1285, "NA&K'ed", &ViewDisplayOptions::hideNak},
    {1108, "Use&r Defined", &ViewDisplayOptions::userHide},
};

DialogTemplate FiltersTemplate() {
  // The fields in two columns of their group, the packet and transaction
  // groups beside it.
  DialogTemplate t{211, "Filters", {}, {}};
  t.controls.push_back({0, ControlKind::GroupBox, "Hide Fields", {}});
  for (std::size_t i = 0; i < 12; ++i) {
    // Six boxes go into each of the two columns, so the break comes before the seventh.
    if (i == 6) t.controls.push_back(platform::ColumnBreak());
    t.controls.push_back({kFieldBoxes[i].id, ControlKind::CheckBox, kFieldBoxes[i].text, {}});
  }
  t.controls.push_back(platform::ColumnsEnd());
  t.controls.push_back({1007, ControlKind::Button, "Se&t All", {}});
  t.controls.push_back(platform::Beside({1006, ControlKind::Button, "&Clear All", {}}));
  t.controls.push_back(platform::GroupEnd());
  t.controls.push_back(platform::ColumnBreak());
  t.controls.push_back({0, ControlKind::GroupBox, "Hide Packets", {}});
  for (int i = 0; i < 4; ++i) t.controls.push_back({kPacketBoxes[i].id, ControlKind::CheckBox, kPacketBoxes[i].text, {}});
  t.controls.push_back({0, ControlKind::GroupBox, "Hide Transactions", {}});
  t.controls.push_back({kPacketBoxes[4].id, ControlKind::CheckBox, kPacketBoxes[4].text, {}});
  t.controls.push_back({0, ControlKind::GroupBox, "Advanced Hide", {}});
  t.controls.push_back({kPacketBoxes[5].id, ControlKind::CheckBox, kPacketBoxes[5].text, {}});
  // Opens the "User-Defined Hide" sheet on the hide pattern.
  t.controls.push_back(platform::Beside({1204, ControlKind::Button, "Ed&it...", {}}));
  t.controls.push_back(platform::GroupEnd());
  t.controls.push_back(platform::ColumnsEnd());
  return t;
}

// Offset of the first checked button among count consecutive ids, or -1 if none is checked.
// Callers turn -1 into 0 before storing it.
int CheckedIndex(const platform::Dialog& page, std::uint32_t first, int count) {
  for (int k = 0; k < count; ++k)
    if (page.IsDlgButtonChecked(first + static_cast<std::uint32_t>(k))) return k;
  return -1;
}

}  // namespace

// ------------------------------------------------------------------ pages

bool DispOptsPage::OnInitDialog() {
  // The base class sets the page up before Refresh, the page's own version, writes the current
  // options into the controls.
  platform::PropertyPage::OnInitDialog();
  Refresh();
  return true;
}

void DispOptsPage::MarkModifiedOnChange(std::uint32_t id, std::uint32_t code) {
  OnControl(id, code, [this] { modified_ = true; });
}

DOptGeneralPageUsb::DOptGeneralPageUsb(ViewDisplayOptions* options) : DispOptsPage(GeneralTemplate(), options) {
  if (auto* zoom = Item<QComboBox>(1102))
    for (const char* step : kZoomSteps) zoom->addItem(step);
  // The transaction and transfer boxes, 1164 and 1165, are left out of this list: their own
  // handlers below set the modified flag as well as keeping the pair consistent.
  for (std::uint32_t id : {1162u, 1333u, 1394u, 1395u, 4447u, 1025u, 1026u, 1027u, 1028u, 1029u})
    MarkModifiedOnChange(id);
  MarkModifiedOnChange(1001, platform::EN_CHANGE);
  MarkModifiedOnChange(1102, platform::CBN_SELCHANGE);
  // Transfers need transactions: the two boxes stay consistent.
  OnControl(1164, platform::BN_CLICKED, [this] {
    showTransactions_ = IsDlgButtonChecked(1164) != 0;
    if (!showTransactions_) {
      CheckDlgButton(1165, 0);
      showTransfers_ = false;
    }
    modified_ = true;
  });
  OnControl(1165, platform::BN_CLICKED, [this] {
    showTransfers_ = IsDlgButtonChecked(1165) != 0;
    if (showTransfers_) {
      CheckDlgButton(1164, 1);
      showTransactions_ = true;
    }
    modified_ = true;
  });
}

bool DOptGeneralPageUsb::OnInitDialog() { return DispOptsPage::OnInitDialog(); }

// Apply marks this page stale when another page is in front. The controls are then filled again
// here, as soon as the page is activated.
bool DOptGeneralPageUsb::OnSetActive() {
  if (stale_) Refresh();
  return true;
}

// Some controls do not map straight to their option. Box 1333 says "No Wrap" and so shows the
// inverse of wrap. The end-of-packet pair runs backwards on screen: 1028 is bit time, 1029 is
// time. timePresentation 0 to 2 selects 1025 to 1027.
void DOptGeneralPageUsb::Refresh() {
  const ViewDisplayOptions& o = *options_;
  SetDlgItemText(1001, o.name);
  if (auto* zoom = Item<QComboBox>(1102)) zoom->setCurrentIndex(o.zoom);
  CheckRadioButton(1025, 1027, 1025 + static_cast<std::uint32_t>(o.timePresentation));
  CheckRadioButton(1028, 1029, o.eopBitTime ? 1028 : 1029);
  CheckDlgButton(1162, o.tips);
  CheckDlgButton(1333, !o.wrap);
  CheckDlgButton(1164, o.showTransactions);
  CheckDlgButton(1165, o.showTransfers);
  showTransactions_ = o.showTransactions;
  showTransfers_ = o.showTransfers;
  CheckDlgButton(1394, o.hidePrimary);
  CheckDlgButton(1395, o.hideSecondary);
  CheckDlgButton(4447, o.errorScanOnOpen);
  SetDlgItemText(4433, std::to_string(static_cast<unsigned>(o.programFlavour)));
  ShowItem(4433, false);
  ShowItem(4435, false);
  stale_ = false;
}

// Mirrors Refresh, with the same inversion for the wrap box. An empty zoom selection or an
// unchecked time group is stored as 0. The hidden edit must have been filled by Refresh before,
// since an empty text would read as flavour 0.
void DOptGeneralPageUsb::Collect(ViewDisplayOptions& o) {
  o.name = GetDlgItemText(1001);
  o.programFlavour = static_cast<int>(std::strtoll(GetDlgItemText(4433).c_str(), nullptr, 10));
  if (auto* zoom = Item<QComboBox>(1102)) o.zoom = std::max(0, zoom->currentIndex());
  o.timePresentation = std::max(0, CheckedIndex(*this, 1025, 3));
  o.eopBitTime = IsDlgButtonChecked(1028) != 0;
  o.generalPageApplied = true;
  o.tips = IsDlgButtonChecked(1162) != 0;
  o.wrap = IsDlgButtonChecked(1333) == 0;
  o.hidePrimary = IsDlgButtonChecked(1394) != 0;
  o.hideSecondary = IsDlgButtonChecked(1395) != 0;
  o.errorScanOnOpen = IsDlgButtonChecked(4447) != 0;
  o.showTransactions = IsDlgButtonChecked(1164) != 0;
  o.showTransfers = IsDlgButtonChecked(1165) != 0;
}

DOptColorsPageUsb::DOptColorsPageUsb(ViewDisplayOptions* options) : DispOptsPage(ColorsTemplate(), options) {
  for (int i = 0; i < 29; ++i) {
    const std::uint32_t id = static_cast<std::uint32_t>(200 + i);
    // The template's placeholder only supplies the rectangle. The swatch made for it is registered
    // under the same id, 200 plus the field kind, and kept at that index in swatches_, so swatch i
    // always stands for fieldColors[i].
    QWidget* place = GetDlgItem(id);
    const char* caption = i == 18 ? "-" : i == 19 ? "+" : kFieldCaptions[i];
    auto* swatch = new CColorSwatch(caption, this);
    if (place) swatch->setGeometry(place->geometry());
    AddControl(id, swatch);
    swatch->SetEditable(i != 28);  // Invalid Data stays red
    swatch->onChanged = [this] { modified_ = true; };
    swatches_[static_cast<std::size_t>(i)] = swatch;
  }
}

bool DOptColorsPageUsb::OnInitDialog() { return DispOptsPage::OnInitDialog(); }

void DOptColorsPageUsb::Refresh() {
  for (std::size_t i = 0; i < swatches_.size(); ++i) swatches_[i]->SetColor(options_->fieldColors[i]);
}

void DOptColorsPageUsb::Collect(ViewDisplayOptions& o) {
  for (std::size_t i = 0; i < swatches_.size(); ++i) o.fieldColors[i] = swatches_[i]->GetColor();
  // The last colour is fixed: whatever its swatch shows, the constant is stored.
  o.fieldColors[28] = kInvalidDataColor;
}

DOptFormatsPageUsb::DOptFormatsPageUsb(ViewDisplayOptions* options) : DispOptsPage(FormatsTemplate(), options) {
  // 200 to 239 are the ten rows of four format buttons, 1289 to 1295 the seven bit-order boxes.
  for (std::uint32_t id = 200; id < 240; ++id) MarkModifiedOnChange(id);
  for (std::uint32_t id = 1289; id <= 1295; ++id) MarkModifiedOnChange(id);
}

bool DOptFormatsPageUsb::OnInitDialog() { return DispOptsPage::OnInitDialog(); }

// The bit-order boxes are numbered without gaps although three rows have none. msbFirst therefore
// goes by box, not by row: msbFirst[4] is box 1293, which stands in row 5, Data.
void DOptFormatsPageUsb::Refresh() {
  for (int r = 0; r < 10; ++r) {
    const std::uint32_t first = static_cast<std::uint32_t>(200 + 4 * r);
    CheckRadioButton(first, first + 3, first + static_cast<std::uint32_t>(options_->formats[static_cast<std::size_t>(r)]));
  }
  for (int m = 0; m < 7; ++m) CheckDlgButton(static_cast<std::uint32_t>(1289 + m), options_->msbFirst[static_cast<std::size_t>(m)]);
}

void DOptFormatsPageUsb::Collect(ViewDisplayOptions& o) {
  for (int r = 0; r < 10; ++r)
    o.formats[static_cast<std::size_t>(r)] = std::max(0, CheckedIndex(*this, static_cast<std::uint32_t>(200 + 4 * r), 4));
  for (int m = 0; m < 7; ++m) o.msbFirst[static_cast<std::size_t>(m)] = IsDlgButtonChecked(static_cast<std::uint32_t>(1289 + m));
}

DOptHidePageUsb::DOptHidePageUsb(ViewDisplayOptions* options, bool openEditor)
    : DispOptsPage(FiltersTemplate(), options), openEditor_(openEditor) {
  for (const HideBox& b : kFieldBoxes) MarkModifiedOnChange(b.id);
  for (const HideBox& b : kPacketBoxes) MarkModifiedOnChange(b.id);
  // Set All and Clear All change the twelve field boxes only; the packet, transaction and
  // user-defined boxes keep their state.
  auto all = [this](int state) {
    for (const HideBox& b : kFieldBoxes) CheckDlgButton(b.id, state);
    modified_ = true;
  };
  OnControl(1007, platform::BN_CLICKED, [all] { all(1); });
  OnControl(1006, platform::BN_CLICKED, [all] { all(0); });
  OnControl(1204, platform::BN_CLICKED, [this] { EditPattern(); });
}

// The editor is modal, so opening it directly would hold up the page's initialisation. The zero
// timer runs it from the event loop instead, and with the page as context it does not fire once
// the page is gone.
bool DOptHidePageUsb::OnInitDialog() {
  DispOptsPage::OnInitDialog();
  // Asked for the editor: it opens once the page is up.
  if (openEditor_) QTimer::singleShot(0, this, [this] { EditPattern(); });
  return true;
}

// The sheet is given the shared options' hideFilter itself, so the pattern does not pass through
// Collect, which reads only the check boxes. The two modes have to be set before DoModal. Without
// an owner frame no document is set on this page.
void DOptHidePageUsb::EditPattern() {
  CSearchSheet sheet("User-Defined Hide", this, nullptr, &options_->hideFilter, doc_);
  sheet.general.textMode = 1;
  sheet.general.hideMode = 1;
  if (sheet.DoModal() == platform::IDOK) modified_ = true;
}

void DOptHidePageUsb::Refresh() {
  for (const HideBox& b : kFieldBoxes) CheckDlgButton(b.id, options_->*b.flag);
  for (const HideBox& b : kPacketBoxes) CheckDlgButton(b.id, options_->*b.flag);
}

void DOptHidePageUsb::Collect(ViewDisplayOptions& o) {
  for (const HideBox& b : kFieldBoxes) o.*b.flag = IsDlgButtonChecked(b.id) != 0;
  for (const HideBox& b : kPacketBoxes) o.*b.flag = IsDlgButtonChecked(b.id) != 0;
}

// ------------------------------------------------------------------ sheet

DispOptsPSheetUsb::DispOptsPSheetUsb(const std::string& caption, CChildFrame* owner, ViewDisplayOptions* options,
                                     int firstPage, bool openEditor, QWidget* parent)
    : platform::PropertySheet(caption, parent, firstPage),
      general_(new DOptGeneralPageUsb(options)),
      colors_(new DOptColorsPageUsb(options)),
      formats_(new DOptFormatsPageUsb(options)),
      filters_(new DOptHidePageUsb(options, openEditor)),
      owner_(owner),
      options_(options) {
  // The order fixes the page indexes 0 General, 1 Colors, 2 Formats, 3 Filters. Collect, Apply and
  // OnLoad use these numbers, so a page inserted or moved here must be changed there too.
  AddPage(general_);
  AddPage(colors_);
  AddPage(formats_);
  // The document is handed over before the page is added, so it is there when the page opens its
  // pattern editor.
  if (owner) filters_->SetDocument(owner->Document());
  AddPage(filters_);
  // OK, Apply and Cancel move down a row (Help hidden, Cancel in its
  // place, Apply half its width to the left); the three file buttons take
  // the row where they stood, "Save..." in OK's place, "Load..." in Help's.
  AddApplyButton(kCmdSheetApply, "&Apply");
  AddClassicButtonRows(
      {{kCmdSheetSave, "Save..."}, {kCmdSheetSaveAsDefault, "Save As Default"}, {kCmdSheetLoad, "Load..."}});
  OnControl(kCmdSheetSave, platform::BN_CLICKED, [this] { OnSave(); });
  OnControl(kCmdSheetSaveAsDefault, platform::BN_CLICKED, [this] { OnSaveAsDefault(); });
  OnControl(kCmdSheetLoad, platform::BN_CLICKED, [this] { OnLoad(); });
  OnControl(kCmdSheetApply, platform::BN_CLICKED, [this] { OnApply(); });
}

DispOptsPSheetUsb::~DispOptsPSheetUsb() {
  // The pages go first; the tabs must not activate the next one meanwhile.
  if (auto* tabs = findChild<QTabWidget*>()) tabs->blockSignals(true);
  for (DispOptsPage* page : std::initializer_list<DispOptsPage*>{general_, colors_, formats_, filters_}) delete page;
}

bool DispOptsPSheetUsb::OnInitDialog() { return platform::PropertySheet::OnInitDialog(); }

// Writes all four pages into target, then returns to the page that was in front, or to the first
// if there was none. Activating General also refills it if it is stale, so its collected values
// come from current controls. Options that no page edits are left as they were in target, which is
// why callers fill it with CopyFrom first.
void DispOptsPSheetUsb::Collect(ViewDisplayOptions& target) {
  const int previous = GetActiveIndex();
  // Colors, General, Filters, Formats: every page's window must exist.
  SetActivePage(1);
  colors_->Collect(target);
  SetActivePage(0);
  general_->Collect(target);
  SetActivePage(3);
  filters_->Collect(target);
  SetActivePage(2);
  formats_->Collect(target);
  SetActivePage(previous >= 0 ? previous : 0);
}

// Works on a copy of the shared options. SnapshotHiding has to run before Collect, so that
// HidingChanged compares the hiding from before with what the pages now say. With an owner frame
// the copy goes to the frame; without one it is written back to the shared options.
void DispOptsPSheetUsb::Apply() {
  ViewDisplayOptions copy;
  copy.CopyFrom(*options_);
  copy.SnapshotHiding();
  Collect(copy);
  if (owner_) {
    const bool hidingChanged = copy.HidingChanged() != 0;
    owner_->SetDisplayOptions(copy);
    // Hiding is applied again only if it changed and the frame has a view. This comes after
    // SetDisplayOptions because it uses the frame's new options, and before the display is told of
    // the change.
    if (hidingChanged && owner_->View())
      owner_->Document()->ApplyHiding(owner_->DisplayOptions(), owner_->View()->State(), true);
    owner_->SendDisplayChanged();
    owner_->OnUpdateFrameTitle();
  } else {
    options_->CopyFrom(copy);
  }
  // The frame may have switched transactions or transfers off again.
  if (GetActiveIndex() == 0) general_->Refresh();
  else general_->SetStale();
}

// The sheet stays open, so each page's modified mark is cleared once its values have been applied.
void DispOptsPSheetUsb::OnApply() {
  Apply();
  for (DispOptsPage* page : std::initializer_list<DispOptsPage*>{general_, colors_, formats_, filters_})
    page->SetModified(false);
}

void DispOptsPSheetUsb::OnOK() {
  Apply();
  EndDialog(platform::IDOK);
}

// Saving does not apply anything to the view: the pages are collected into a local copy, and
// options_ is left alone. The program's default options take over the same values if asked for, or
// if the path is exactly kDefaultOptionsFile, provided they exist.
void DispOptsPSheetUsb::SaveCollected(const std::string& path, bool alwaysDefaults) {
  ViewDisplayOptions copy;
  copy.CopyFrom(*options_);
  Collect(copy);
  std::string error;
  if (!copy.SaveToFile(path, &error))
    platform::MessageBox(error, platform::MB_OK | platform::MB_ICONWARNING);
  if ((alwaysDefaults || path == kDefaultOptionsFile) && ProgramDisplayOptions())
    ProgramDisplayOptions()->CopyFrom(copy);
}

void DispOptsPSheetUsb::OnSave() {
  platform::FileDialogRequest request;
  request.open = false;
  request.defaultExtension = "opt";
  request.filter = kOptFilter;
  request.keepFolder = true;
  const std::vector<std::string> paths = platform::RunFileDialog(request);
  // An empty list means the user cancelled, and nothing is written.
  if (!paths.empty()) SaveCollected(paths.front(), false);
}

// The flag is passed as true because the path comes from UserDataPath and need not equal the bare
// file name that SaveCollected compares with.
void DispOptsPSheetUsb::OnSaveAsDefault() {
  // The program's folder is read-only: the user's copy is the one read first.
  SaveCollected(platform::UserDataPath(kDefaultOptionsFile), true);
}

// Reads the file into the shared options and shows the result on the pages. The frame is not told
// yet; that takes Apply or OK, so each page is marked modified. If loading fails, the message
// appears and the pages are not refreshed.
void DispOptsPSheetUsb::OnLoad() {
  platform::FileDialogRequest request;
  request.open = true;
  request.defaultExtension = "opt";
  request.filter = kOptFilter;
  request.keepFolder = true;
  const std::vector<std::string> paths = platform::RunFileDialog(request);
  if (paths.empty()) return;
  std::string error;
  if (!options_->LoadFromFile(paths.front(), &error)) {
    platform::MessageBox(error, platform::MB_OK | platform::MB_ICONWARNING);
    return;
  }
  const int previous = GetActiveIndex();
  DispOptsPage* pages[4] = {general_, colors_, formats_, filters_};
  for (int i = 0; i < 4; ++i) {
    // Refresh needs the page's controls, and a page the user has not visited may not have its
    // window yet. The page that was in front is restored after the loop.
    SetActivePage(i);
    pages[i]->Refresh();
    pages[i]->SetModified(true);
  }
  SetActivePage(previous >= 0 ? previous : 0);
}

}  // namespace legacy
