/*
 * Shows a block of bytes as text in two panes, offsets and data, and saves it or a selection of it
 * to a file. A DataBlockText formats lines on demand from the current options, and the panes fetch
 * their lines from it. Each change of a control goes through Rebuild, which remembers the
 * selection and top line as byte offsets, reads the controls into the shared options, reformats
 * and then restores the view. Saving first asks for path, range and mode through
 * CDataBlockSaveDlg, then writes in chunks to a temporary file that is committed at the end.
 */
#include "traceview/CDataBlockDlg.h"

#include <algorithm>
#include <filesystem>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include "appservices/AnalyzerAppServices.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "platform/ui/CommonDialogs.h"
#include "trace/CLevelDescriptor.h"
#include "traceview/CSyncScrollEdit.h"

namespace {

using platform::ControlKind;

// The folder of trace and generator files among the last-used entities.
constexpr int kTraceFolderEntity = 8;

// The group boxes and the label with plain numbers as ids are listed again in AddAnchors; a number
// changed here must change there as well.
platform::DialogTemplate DataBlockTemplate() {
  platform::DialogTemplate t;
  t.id = CDataBlockDlg::kTemplateId;
  t.caption = "Data Block";
  t.size = {430, 260};
  t.controls = {
      {CDataBlockDlg::kOffsetsId, ControlKind::Placeholder, "", {7, 7, 47, 232}},
      {CDataBlockDlg::kDataId, ControlKind::Placeholder, "", {50, 7, 330, 232}},
      {CDataBlockDlg::kSizeTextId, ControlKind::Static, "", {7, 240, 200, 250}},
      {3071, ControlKind::GroupBox, "Format", {337, 4, 423, 62}},
      {CDataBlockDlg::kHexId, ControlKind::RadioButton, "&Hex", {343, 14, 418, 24}},
      {CDataBlockDlg::kDecimalId, ControlKind::RadioButton, "&Decimal", {343, 26, 418, 36}},
      {CDataBlockDlg::kAsciiId, ControlKind::RadioButton, "&ASCII", {343, 38, 418, 48}},
      {CDataBlockDlg::kBinaryId, ControlKind::RadioButton, "&Binary", {343, 50, 418, 60}},
      {2896, ControlKind::GroupBox, "Units", {337, 64, 423, 118}},
      {CDataBlockDlg::kUnitComboId, ControlKind::ComboList, "", {343, 74, 418, 120}},
      {3072, ControlKind::Static, "Per line:", {343, 90, 380, 100}},
      {CDataBlockDlg::kUnitsPerLineId, ControlKind::Edit, "", {382, 89, 418, 100}},
      {CDataBlockDlg::kSpaceOutId, ControlKind::CheckBox, "Space out", {343, 104, 418, 114}},
      {2897, ControlKind::GroupBox, "Bit Order", {337, 120, 423, 150}},
      {CDataBlockDlg::kMsbId, ControlKind::RadioButton, "&MSB", {343, 132, 378, 142}},
      {CDataBlockDlg::kLsbId, ControlKind::RadioButton, "&LSB", {382, 132, 418, 142}},
      {3073, ControlKind::GroupBox, "Byte Order", {337, 152, 423, 184}},
      {CDataBlockDlg::kBigEndianId, ControlKind::RadioButton, "Bi&g Endian", {343, 162, 418, 172}},
      {CDataBlockDlg::kLittleEndianId, ControlKind::RadioButton, "Littl&e Endian", {343, 173, 418, 183}},
      {CDataBlockDlg::kPrevId, ControlKind::Button, "<- Prev", {337, 200, 378, 214}},
      {CDataBlockDlg::kNextId, ControlKind::Button, "Next ->", {382, 200, 423, 214}},
      {CDataBlockDlg::kSaveId, ControlKind::Button, "Sa&ve Data Block...", {337, 218, 423, 232}},
      {platform::IDCANCEL, ControlKind::DefButton, "&Close", {337, 238, 423, 252}},
  };
  return t;
}

platform::DialogTemplate SavePanelTemplate() {
  platform::DialogTemplate t;
  t.id = CDataBlockSaveDlg::kTemplateId;
  t.size = {200, 40};
  t.controls = {
      {1, ControlKind::GroupBox, "Range", {0, 0, 95, 36}},
      {CDataBlockSaveDlg::kAllId, ControlKind::RadioButton, "All", {6, 10, 90, 20}},
      {CDataBlockSaveDlg::kSelectionId, ControlKind::RadioButton, "Selection", {6, 22, 90, 32}},
      {2, ControlKind::GroupBox, "Mode", {100, 0, 195, 36}},
      {CDataBlockSaveDlg::kTextId, ControlKind::RadioButton, "Text", {106, 10, 190, 20}},
      {CDataBlockSaveDlg::kBinaryId, ControlKind::RadioButton, "Binary", {106, 22, 190, 32}},
  };
  return t;
}

// One handler serves the whole program. While it is empty, Run shows the real chooser.
CDataBlockSaveDlg::Handler& SaveHandler() {
  static CDataBlockSaveDlg::Handler handler;
  return handler;
}

}  // namespace

// One set of options serves every data block dialog of the process, so a new dialog opens with the
// choices made last, including the save range and mode.
DataBlockOptions& CDataBlockDlg::SharedOptions() {
  static DataBlockOptions options;
  return options;
}

CDataBlockDlg::CDataBlockDlg(QWidget* parent, CTraceView* view, CAnalyzerDoc* document, LevelItemId item,
                             bool navigation, const std::uint8_t* data, std::int64_t length, bool byteOrderSense,
                             int ignored, int firstByte, int lastByte, int storedBitOrder, int grouping,
                             int groupSize)
    : platform::CResizableDialog(DataBlockTemplate(), parent),
      view_(view),
      document_(document),
      itemHandle_(item == kNoItem ? -1 : static_cast<std::int32_t>(item)),
      navigation_(navigation),
      bytes_(data),
      length_(data != nullptr ? std::max<std::int64_t>(length, 0) : 0),
      firstByte_(firstByte),
      lastByte_(lastByte),
      text_(std::make_unique<DataBlockText>(data, length_, byteOrderSense)) {
  // Every caller passes the bytes in wire bit order, ungrouped; the
  // formatter takes them so.
  (void)ignored;
  (void)storedBitOrder;
  (void)grouping;
  (void)groupSize;
  // These handlers may fire while the controls are still being filled; Rebuild ignores them until
  // OnInitDialog has set initialised_.
  for (std::uint32_t id : {kHexId, kDecimalId, kAsciiId, kBinaryId, kMsbId, kLsbId, kBigEndianId, kLittleEndianId,
                           kSpaceOutId}) {
    OnControl(id, platform::BN_CLICKED, [this] { Rebuild(); });
  }
  OnControl(kUnitComboId, platform::CBN_SELCHANGE, [this] { Rebuild(); });
  OnControl(kUnitsPerLineId, platform::EN_CHANGE, [this] { Rebuild(); });
  OnControl(kPrevId, platform::BN_CLICKED, [this] { Navigate(0); });
  OnControl(kNextId, platform::BN_CLICKED, [this] { Navigate(1); });
  OnControl(kSaveId, platform::BN_CLICKED, [this] { OnSave(); });
}

CDataBlockDlg::~CDataBlockDlg() = default;

// Puts a scrolling text pane in the place of each placeholder and registers it under the
// placeholder's id, so that later layout and lookup by id reach the pane.
void CDataBlockDlg::PrepareLayout() {
  const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  for (std::uint32_t id : {kOffsetsId, kDataId}) {
    QWidget* placeholder = GetDlgItem(id);
    auto* edit = new CSyncScrollEdit(this);
    edit->setFont(font);
    if (placeholder != nullptr) edit->setGeometry(placeholder->geometry());
    edit->show();
    AddControl(id, edit);
    (id == kDataId ? data_ : offsets_) = edit;
  }
  offsets_->SetRightAligned(true);
  // The offsets pane has no vertical bar of its own, as it follows the data pane. Both horizontal
  // bars are always shown so that the two viewports keep the same height and their lines stay
  // level.
  offsets_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  offsets_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  data_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  data_->onVerticalScroll = [this] { SynchroniseOffsets(); };
  offsets_->onVerticalScroll = [this] { SynchroniseOffsets(); };
  // Selected text is produced from the formatter when it is asked for.
  data_->selectionText = [this](std::int64_t a, std::int64_t b) { return text_->TextRange(a, b); };
}

void CDataBlockDlg::AddAnchors() {
  Layout().restoreOnlyIfUsedBefore = false;
  // The option controls stand close together in their groups: they would
  // fail the overlap test at every size, and the probing would put the
  // largest size below the one the dialog opens at.
  Layout().skipOverlapTest = true;
  // The data pane takes all the extra width and height, the offsets pane only the height; the
  // buttons keep to the bottom right and the option groups to the top right.
  Layout().AddAnchor(kDataId, platform::AnchorTopLeft, platform::AnchorBottomRight);
  Layout().AddAnchor(kOffsetsId, platform::AnchorTopLeft, platform::AnchorBottomLeft);
  Layout().AddAnchor(kSizeTextId, platform::AnchorBottomLeft);
  for (std::uint32_t id : {kSaveId, static_cast<std::uint32_t>(platform::IDCANCEL), kNextId, kPrevId}) {
    Layout().AddAnchor(id, platform::AnchorBottomRight);
  }
  for (std::uint32_t id : {kMsbId, kLsbId, 2897u, 3072u, kSpaceOutId, kUnitComboId, kUnitsPerLineId, 2896u, kHexId,
                           kDecimalId, kAsciiId, kBinaryId, kBigEndianId, kLittleEndianId, 3071u, 3073u}) {
    Layout().AddAnchor(id, platform::AnchorTopRight);
  }
}

// Fills the controls from the shared options, shows the texts and then marks the initial bytes.
// The order matters: the formatter needs its options before the panes ask it for lines, and a
// selection can be placed only in text that exists. initialised_ is set last, so nothing done here
// is read back as a user's change.
bool CDataBlockDlg::OnInitDialog() {
  platform::CResizableDialog::OnInitDialog();
  Layout().SetMinTrackSize();
  const DataBlockOptions& options = SharedOptions();
  // The format number is the distance of its button from kHexId; ReadOptions uses the same mapping
  // in reverse, so these ids must stay consecutive and in the order of the formats.
  CheckRadioButton(kHexId, kBinaryId, kHexId + static_cast<std::uint32_t>(options.format));
  if (auto* combo = Item<QComboBox>(kUnitComboId)) {
    // Adding the first item already changes the combo's current index, which must not look like a
    // choice by the user.
    combo->blockSignals(true);
    combo->addItem("bytes", 1);
    combo->addItem("words", 2);
    combo->addItem("dwords", 4);
    combo->setCurrentIndex(options.unitSize == 4 ? 2 : options.unitSize == 2 ? 1 : 0);
    combo->blockSignals(false);
  }
  if (auto* edit = Item<QLineEdit>(kUnitsPerLineId)) {
    // At most nine digits are accepted, so the largest entry, 999999999, still fits a 32-bit int.
    // An empty box is allowed, as it occurs while typing.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), edit));
    edit->blockSignals(true);
    edit->setText(QString::number(options.unitsPerLine));
    edit->blockSignals(false);
  }
  CheckDlgButton(kSpaceOutId, options.spaceOut ? 1 : 0);
  CheckRadioButton(kMsbId, kLsbId, options.lsb ? kLsbId : kMsbId);
  CheckRadioButton(kBigEndianId, kLittleEndianId, options.bigEndian ? kBigEndianId : kLittleEndianId);
  EnableItem(kPrevId, navigation_);
  EnableItem(kNextId, navigation_);
  // Byte order means nothing for single bytes, so its buttons are disabled for them.
  EnableItem(kBigEndianId, options.unitSize != 1);
  EnableItem(kLittleEndianId, options.unitSize != 1);
  text_->SetOptions(options);
  ShowTexts();
  // A negative first byte, or a last byte before the first, means that no bytes are to be marked.
  if (firstByte_ >= 0 && lastByte_ >= firstByte_) {
    const int size = text_->Options().unitSize;
    SelectBytes(firstByte_ / size * size, static_cast<std::int64_t>(lastByte_ + 1) / size * size, firstByte_);
  }
  initialised_ = true;
  Layout().PersistPlacement("IDD_DATA_BLOCK_SAVE", false);
  return true;
}

// Hands both panes the same line count and stride, which keeps their lines matched one to one.
// They receive functions that make a line when needed, not the whole text. The pointer they
// capture stays valid over a Rebuild, since that changes the formatter's options in place.
void CDataBlockDlg::ShowTexts() {
  const DataBlockText* text = text_.get();
  data_->SetLines(text->LineCount(), text->LineStride(), [text](std::int64_t line) { return text->Line(line); });
  offsets_->SetLines(text->LineCount(), text->LineStride(),
                     [text](std::int64_t line) { return text->OffsetText(line); });
  SetDlgItemText(kSizeTextId, text->SizeText(GetDataName()));
  UpdateTitle();
  setWindowTitle(QString::fromStdString(title_));
}

void CDataBlockDlg::UpdateTitle() {
  // Without an item there is no level or index to name, so title_ stays as it is.
  if (itemHandle_ == -1) return;
  const LevelItemId item = static_cast<LevelItemId>(itemHandle_);
  title_ = platform::StrFormat("%s of %s # %d", GetDataName().c_str(),
                               GetActiveLevelDescriptor().GetLevelName(ItemLevel(item)).c_str(),
                               static_cast<int>(ItemIndex(item)));
}

// Copies the controls into the shared options. Before initialisation ends the controls don't yet
// show those options, and reading them would overwrite the stored choices.
void CDataBlockDlg::ReadOptions() {
  if (!initialised_) return;
  DataBlockOptions& options = SharedOptions();
  for (std::uint32_t id = kHexId; id <= kBinaryId; ++id) {
    if (IsDlgButtonChecked(id)) options.format = static_cast<int>(id - kHexId);
  }
  if (auto* combo = Item<QComboBox>(kUnitComboId)) options.unitSize = combo->currentData().toInt();
  bool ok = false;
  const int perLine = GetDlgItemInt(kUnitsPerLineId, &ok);
  // An empty box or a 0 counts as 1 unit per line. The box itself is not rewritten, so the user
  // can go on typing.
  options.unitsPerLine = ok && perLine > 0 ? perLine : 1;
  options.spaceOut = IsDlgButtonChecked(kSpaceOutId) != 0;
  options.lsb = IsDlgButtonChecked(kLsbId) != 0;
  options.bigEndian = IsDlgButtonChecked(kLittleEndianId) == 0;
  EnableItem(kBigEndianId, options.unitSize == 2 || options.unitSize == 4);
  EnableItem(kLittleEndianId, options.unitSize == 2 || options.unitSize == 4);
}

// Takes byte offsets and turns them into text positions under the current options. All lines have
// the same stride, so dividing a position by it gives the line.
void CDataBlockDlg::SelectBytes(std::int64_t first, std::int64_t end, std::int64_t topByte) {
  const std::int64_t start = text_->PositionOfByte(first);
  const std::int64_t stop = text_->PositionOfByte(end);
  const std::int64_t top = text_->PositionOfByte(topByte) / text_->LineStride();
  data_->LineScroll(top - data_->GetFirstVisibleLine());
  data_->SetSel(start, stop);
  SynchroniseOffsets();
}

// Keeps the user's place across a change of format. Text positions lose their meaning once the
// options change, so selection and top line are converted to byte offsets with the old options
// first and back to positions with the new ones afterwards. The flag stops signals raised on the
// way from starting a second rebuild inside the first.
void CDataBlockDlg::Rebuild() {
  if (!initialised_ || rebuilding_) return;
  rebuilding_ = true;
  std::int64_t start = 0, end = 0;
  data_->GetSel(start, end);
  const std::int64_t firstByte = text_->ByteOfPosition(start);
  const std::int64_t endByte = text_->ByteOfPosition(end);
  // The first visible line times the stride is the position of that line's first character.
  const std::int64_t topByte = text_->ByteOfPosition(data_->GetFirstVisibleLine() * text_->LineStride());
  ReadOptions();
  text_->SetOptions(SharedOptions());
  ShowTexts();
  SelectBytes(firstByte, endByte, topByte);
  rebuilding_ = false;
}

// The data pane leads, whichever pane was scrolled: a scroll of the offsets pane alone is brought
// back to the data pane's line. Once both top lines agree the difference is 0, so the two scroll
// callbacks don't keep driving each other.
void CDataBlockDlg::SynchroniseOffsets() {
  offsets_->LineScroll(data_->GetFirstVisibleLine() - offsets_->GetFirstVisibleLine());
}

// Writes the block with range 1 for the selection and mode 1 for binary; other values mean all and
// text. An empty selection is treated as all. The output goes to a temporary file in the target's
// folder, and the target path comes into play only with CommitTo, after the writes have gone
// through. A FileException is left to the caller.
void CDataBlockDlg::WriteBlock(const std::string& path, int range, int mode) const {
  std::int64_t start = 0, end = 0;
  data_->GetSel(start, end);
  const bool selection = range == 1 && start < end;
  std::string folder = std::filesystem::path(path).parent_path().string();
  // A bare file name has no parent path, so the current folder is used.
  if (folder.empty()) folder = ".";
  platform::TempFile out(folder, ".datablock");
  constexpr std::int64_t kChunk = 1 << 20;
  if (mode == 1) {
    std::int64_t from = 0, to = length_;
    // The selection's bytes when they span at least a unit, else all.
    if (selection && text_->ByteOfPosition(start) < text_->ByteOfPosition(end)) {
      from = text_->ByteOfPosition(start);
      to = text_->ByteOfPosition(end);
    }
    const int size = text_->Options().unitSize;
    // The step is the chunk size rounded down to whole units, so no unit is split between two
    // writes. With 4-byte units 1048576 / 4 * 4 stays 1048576; the last piece is cut at the end of
    // the range.
    for (std::int64_t a = from; a < to; a += kChunk / size * size) {
      const std::vector<std::uint8_t> bytes = text_->BinaryBytes(a, std::min(to, a + kChunk / size * size));
      out.file().Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
  } else {
    // In text mode the range counts characters of the formatted text, not bytes, so a selection is
    // written just as it is shown. Working in pieces avoids building the text of a large block in
    // one string.
    const std::int64_t from = selection ? start : 0;
    const std::int64_t to = selection ? end : text_->TextLength();
    for (std::int64_t a = from; a < to; a += kChunk) {
      const std::string piece = text_->TextRange(a, std::min(to, a + kChunk));
      out.file().Write(piece.data(), static_cast<std::uint32_t>(piece.size()));
    }
  }
  out.CommitTo(path);
}

// Range and mode go back into the shared options before the path is tested, so they are remembered
// even when no file is chosen.
void CDataBlockDlg::OnSave() {
  std::int64_t start = 0, end = 0;
  data_->GetSel(start, end);
  DataBlockOptions& options = SharedOptions();
  // With nothing selected a remembered "Selection" falls back to "All".
  if (start >= end) options.saveRange = 0;
  std::string folder;
  if (AnalyzerAppServices* app = GetAnalyzerApp()) folder = app->GetLastUsedEntity(kTraceFolderEntity);
  CDataBlockSaveDlg dialog(this, start < end, options.saveRange, options.saveMode, folder);
  const std::string path = dialog.Run();
  options.saveRange = dialog.Range();
  options.saveMode = dialog.Mode();
  if (path.empty()) return;
  try {
    WriteBlock(path, dialog.Range(), dialog.Mode());
  } catch (const platform::FileException& error) {
    platform::MessageBox(error.what(), platform::MB_ICONWARNING);
  }
}

// ---- the save dialog ----

CDataBlockSaveDlg::CDataBlockSaveDlg(QWidget* parent, bool hasSelection, int range, int mode,
                                     const std::string& folder)
    : parent_(parent), hasSelection_(hasSelection), range_(hasSelection ? range : 0), mode_(mode), folder_(folder) {}

// Returns the handler it replaces, so a caller can put that one back afterwards. Setting an empty
// handler makes Run show the chooser again.
CDataBlockSaveDlg::Handler CDataBlockSaveDlg::SetHandler(Handler handler) {
  Handler previous = std::move(SaveHandler());
  SaveHandler() = std::move(handler);
  return previous;
}

// Returns the chosen path, or an empty string when the user cancels. An installed handler answers
// in place of the chooser, and no window is opened here.
std::string CDataBlockSaveDlg::Run() {
  if (SaveHandler()) return SaveHandler()(*this);
  // The program's own file chooser (not the desktop's), so that the panel
  // can sit below its standard controls.
  QFileDialog chooser(parent_, "Save Data Block As", QString::fromStdString(folder_), "All Files (*)");
  platform::NameFileTypesByName(chooser);
  chooser.setOption(QFileDialog::DontUseNativeDialog, true);
  chooser.setAcceptMode(QFileDialog::AcceptSave);
  chooser.setFileMode(QFileDialog::AnyFile);
  // The panel is declared after the chooser, so it is destroyed first and detaches from its
  // parent; the chooser then doesn't delete it a second time.
  platform::Dialog panel(SavePanelTemplate(), &chooser);
  // Without this flag the panel would be a window of its own instead of a part of the chooser. It
  // is never run as a dialog, so OnInitDialog is called directly before its buttons are set.
  panel.setWindowFlags(Qt::Widget);
  panel.OnInitDialog();
  panel.CheckRadioButton(kAllId, kSelectionId, range_ == 1 ? kSelectionId : kAllId);
  panel.CheckRadioButton(kTextId, kBinaryId, mode_ == 1 ? kBinaryId : kTextId);
  panel.EnableItem(kSelectionId, hasSelection_);
  // Qt's own file dialog lays its controls out in a grid; the panel goes into a new last row
  // across all columns.
  if (auto* grid = qobject_cast<QGridLayout*>(chooser.layout())) {
    grid->addWidget(&panel, grid->rowCount(), 0, 1, grid->columnCount());
  }
  panel.show();
  const bool chosen = platform::ExecDialog(chooser) == QDialog::Accepted && !chooser.selectedFiles().isEmpty();
  // A click on the panel counts even when the chooser is cancelled.
  range_ = panel.IsDlgButtonChecked(kSelectionId) != 0 && hasSelection_ ? 1 : 0;
  mode_ = panel.IsDlgButtonChecked(kBinaryId) != 0 ? 1 : 0;
  return chosen ? chooser.selectedFiles().front().toStdString() : std::string();
}
