// The main frame's status bar, its command toolbars and the program's
// toolbar resources.
#include <algorithm>
#include <map>

#include <QAction>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QWidgetAction>

#include "app/CMainFrame_p.h"
#include "controls/ToolbarImages.h"
#include "documents/CommandIds.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/QtSupport.h"

namespace {

// Builds the table that toolbars, their pictures and the tooltips are drawn from. Each entry pairs
// a resource id with its buttons in bar order: command, picture name under :/icons, tip. Command 0
// stands for a separator. A command may sit in several resources, as kCmdGenerateStartStop does in
// 238 and 14903; it should then name the same picture, because AddToolbarResourceImages renders a
// command's image once and later resources reuse it.
std::vector<ToolbarResource> MakeResources() {
  std::vector<ToolbarResource> r;
  // 236: Standard.
  r.push_back({236,
               {{kCmdFileNew, "file-new", "New .utg file"},
                {kCmdFileOpen, "file-open", "Open an existing file"},
                {kCmdFileSave, "file-save", "Save the active file"},
                {kCmdEditAsText, "edit-text", "Edit as text"},
                {kCmdFilePrint, "print", "Print the active trace"},
                {kCmdFilePrintPreview, "print-preview", "Print preview"},
                {0, nullptr, nullptr},
                {kCmdRecordingOptions, "rec-options", "Recording options"},
                {kCmdRecordStart, "rec-start", "Start recording"},
                {kCmdRecordStop, "rec-stop", "Stop recording"},
                {kCmdUploadAgain, "upload-again", "Upload again"},
                {kCmdGenerationOptions, "gen-options", "Setup generation options"},
                {0, nullptr, nullptr},
                {kCmdAppAbout, "about", "About the program"}}});
  // 235: Frequently Used.
  r.push_back({235,
               {{kCmdDisplayOptions, "display-options", "Display options"},
                {kCmdFind, "find", "Find"},
                {kCmdFindNext, "find-next", "Find next"},
                {kCmdHideUnassociated, "hide-unassociated", "Hide unassociated traffic"}}});
  // 234: Analysis.
  r.push_back({234,
               {{kCmdBusUtilization, "bus-utilization", "Bus utilization"},
                {kCmdTrafficSummary, "traffic-summary", "Traffic summary"},
                {kCmdTimingCalculations, "timing-calc", "Timing and bus usage calculator"},
                {kCmdRealTimeStatistics, "realtime-stats", "Real-time statistics"},
                {kCmdLinkTracker, "link-tracker", "Link tracker"},
                {kCmdFrameTracker, "frame-tracker", "Frame tracker"},
                {kCmdData, "data", "Data"},
                {kCmdAuditor, "auditor", "Auditor"}}});
  // 237: View Level, one button per level.
  ToolbarResource levels{237, {}};
  static const char* const kLevelPictures[] = {"level-packet", "level-transaction", "level-split", "level-transfer"};
  static const char* const kLevelTips[] = {"Packet level", "Transaction level", "Split transaction level",
                                           "Transfer level"};
  // Levels 0 to 3 have pictures and tips of their own. Levels 4 to 29 get a null icon, which tells
  // RenderToolbarPicture to draw the level's number instead. The bound of 30 matches the range
  // that RefreshLevelButton accepts.
  for (std::uint32_t level = 0; level < 30; ++level) {
    levels.buttons.push_back({kCmdFirstLevel + level, level < 4 ? kLevelPictures[level] : nullptr,
                              level < 4 ? kLevelTips[level] : "Decoding script level"});
  }
  r.push_back(levels);
  // 238: Generator.
  r.push_back({238,
               {{kCmdGenerateStartStop, "gen-start", "Start/Stop/Resume Traffic"}, {kCmdGenerateRepeat, "gen-repeat", "Generation repeat mode"}}});
  // 14903: the generator's mode buttons.
  r.push_back({14903,
               {{kCmdGenerateStartStop, "gen-start", "Start/Stop/Resume Traffic"},
                {kCmdFrameAwareMode, "gen-frame-aware", "Frame-aware generation"},
                {kCmdBitstreamMode, "gen-bitstream", "Bitstream generation"}}});
  // 14902: the quick hiding buttons of the Frequently Used bar.
  r.push_back({14902,
               {{kCmdHideSofs, "hide-sof", "Hide SOF's"},
                {kCmdHideNaks, "hide-nak", "Hide NAK's"},
                {kCmdHideDevices, "hide-devices", "Hide devices"},
                {kCmdHideChirps, "hide-chirps", "Hide Chirps"},
                {kCmdAssignDecodes, "assign-decodes", "Assign High Level Decodes"},
                {kCmdHideEmptyFrameSofs, "hide-sof-empty", "Empty Frame SOF's are hidden"}}});
  // 11316: the card-bus variants' extra Standard button.
  r.push_back({11316, {{kCmdManualTrigger, "manual-trigger", "Manual Trigger"}}});
  return r;
}

QImage RenderSvg(const QString& path, QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so it is cleared before anything is painted on it. The same
  // clearing makes the result a fully transparent picture of the right size when the SVG cannot be
  // loaded.
  image.fill(Qt::transparent);
  QSvgRenderer renderer(path);
  if (!renderer.isValid()) return image;
  QPainter p(&image);
  renderer.render(&p);
  return image;
}

}  // namespace

// Returns null for an unknown id. The table is built on the first call and never changed
// afterwards, so the returned pointer, and the pointers to its buttons, stay valid while the
// program runs.
const ToolbarResource* FindToolbarResource(std::uint32_t id) {
  static const std::vector<ToolbarResource> resources = MakeResources();
  for (const ToolbarResource& r : resources) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// A button with an icon name gets that SVG. A button without one gets the generic level picture,
// and a number is painted on it only when its command lies in the level range, so a command
// outside it shows the plain picture.
QImage RenderToolbarPicture(const ToolbarButton& button) {
  const QSize size = ToolbarImages::Kit().ImageSize();
  if (button.icon != nullptr) return RenderSvg(QString(":/icons/%1.svg").arg(button.icon), size);
  // Levels that decoding scripts add: the generic level picture with the
  // level's number.
  QImage image = RenderSvg(":/icons/level-script.svg", size);
  if (button.command >= kCmdFirstLevel && button.command < kCmdLastLevel) {
    QPainter p(&image);
    QFont font = p.font();
    // The digits take nine sixteenths of the picture's height, in whole pixels: 9 for a height of
    // 16, 13 for a height of 24.
    font.setPixelSize(size.height() * 9 / 16);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x27, 0x42, 0x5e));
    p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, QString::number(button.command - kCmdFirstLevel));
  }
  return image;
}

// Must run for a resource before a bar is filled from it if the buttons are to have their pictures
// at once, since MakeAction looks the image index up when it creates the action.
void AddToolbarResourceImages(std::uint32_t resourceId) {
  const ToolbarResource* resource = FindToolbarResource(resourceId);
  if (resource == nullptr) return;
  ToolbarImages& kit = ToolbarImages::Kit();
  for (const ToolbarButton& button : resource->buttons) {
    // Separators have no picture, and a command that already has an image keeps it. This makes
    // repeated calls harmless and lets bars that share a command share one image index.
    if (button.command == 0 || kit.GetCommandImage(button.command) >= 0) continue;
    kit.SetCommandImage(button.command, kit.Add(RenderToolbarPicture(button)));
  }
}

// ------------------------------------------------------------ status bar

MainStatusBar::MainStatusBar(QWidget* parent) : QStatusBar(parent) { setSizeGripEnabled(true); }

// Starts over: the old labels are deleted and the new panes have default ids, styles, widths and
// no text, so SetPaneInfo and SetPaneText have to follow. Pane 0 is added with stretch and takes
// the free room; the others are permanent widgets at the right with a fixed width.
void MainStatusBar::SetPaneCount(int count) {
  for (PaneInfo& pane : panes_) delete pane.label;
  panes_.assign(static_cast<std::size_t>(count), PaneInfo{});
  for (int i = 0; i < count; ++i) {
    PaneInfo& pane = panes_[static_cast<std::size_t>(i)];
    pane.label = new QLabel(this);
    pane.label->setObjectName(QString("pane%1").arg(i));
    pane.label->setContentsMargins(3, 0, 3, 0);
    if (i == 0) {
      addWidget(pane.label, 1);
    } else {
      pane.label->setAlignment(Qt::AlignCenter);
      addPermanentWidget(pane.label);
    }
    ApplyStyle(pane);
  }
}

// Brings a label in line with its PaneInfo. The frame shape is set first because frameWidth()
// below depends on it. Pane 0 stops after the frame, since its width comes from the layout.
void MainStatusBar::ApplyStyle(PaneInfo& pane) {
  pane.label->setFrameShape(pane.style == noBorders ? QFrame::NoFrame : QFrame::Panel);
  pane.label->setFrameShadow(QFrame::Sunken);
  if (&pane == &panes_.front()) return;
  // The pane's width holds its text; margins and frame come on top.
  const int extra = pane.width == 0 ? 0 : 2 * pane.label->frameWidth() + 6;
  // The 6 is the left and right contents margin of 3 each. With width 50, no wider text and a
  // frame width of 1, the label is 50 + 2 + 6 = 58 pixels wide. Width 0 means a hidden pane.
  pane.label->setFixedWidth(pane.width == 0 ? 0 : std::max(pane.width, pane.textWidth) + extra);
  pane.label->setVisible(pane.width > 0);
}

void MainStatusBar::SetPaneInfo(int index, std::uint32_t id, int style, int width) {
  if (index < 0 || index >= PaneCount()) return;
  PaneInfo& pane = panes_[static_cast<std::size_t>(index)];
  pane.id = id;
  pane.style = style;
  pane.width = width;
  // The width that earlier text had forced is forgotten, so a pane can become narrower again; the
  // next SetPaneText measures afresh.
  pane.textWidth = 0;
  ApplyStyle(pane);
}

std::uint32_t MainStatusBar::GetPaneId(int index) const {
  return index >= 0 && index < PaneCount() ? panes_[static_cast<std::size_t>(index)].id : 0;
}

int MainStatusBar::GetPaneStyle(int index) const {
  return index >= 0 && index < PaneCount() ? panes_[static_cast<std::size_t>(index)].style : 0;
}

int MainStatusBar::GetPaneWidth(int index) const {
  return index >= 0 && index < PaneCount() ? panes_[static_cast<std::size_t>(index)].width : 0;
}

// Returns the first pane with the id, or -1.
int MainStatusBar::CommandToIndex(std::uint32_t id) const {
  for (int i = 0; i < PaneCount(); ++i) {
    if (panes_[static_cast<std::size_t>(i)].id == id) return i;
  }
  return -1;
}

// Sets the text and widens the pane when the text does not fit. The pane never narrows here: with
// width 40, a text of 55 pixels raises textWidth to 55, and a following text of 30 leaves it
// there, so the bar does not jump with each change of text. Pane 0 and hidden panes keep their
// size.
void MainStatusBar::SetPaneText(int index, const std::string& text) {
  QLabel* label = Pane(index);
  if (label == nullptr) return;
  const QString shown = platform::ToQString(text);
  label->setText(shown);
  PaneInfo& pane = panes_[static_cast<std::size_t>(index)];
  if (index == 0 || pane.width == 0) return;
  const int needed = label->fontMetrics().horizontalAdvance(shown);
  if (needed <= std::max(pane.width, pane.textWidth)) return;
  pane.textWidth = needed;
  ApplyStyle(pane);
}

std::string MainStatusBar::GetPaneText(int index) const {
  QLabel* label = Pane(index);
  return label != nullptr ? platform::FromQString(label->text()) : std::string();
}

QLabel* MainStatusBar::Pane(int index) const {
  return index >= 0 && index < PaneCount() ? panes_[static_cast<std::size_t>(index)].label : nullptr;
}

int MainStatusBar::TextWidth(const std::string& text) const {
  return QFontMetrics(font()).horizontalAdvance(platform::ToQString(text));
}

// Reports the visible pane under the pointer through onPaneDoubleClick. A double click on a pane
// is consumed even when no callback is set; one beside the panes goes on to QStatusBar.
void MainStatusBar::mouseDoubleClickEvent(QMouseEvent* e) {
  for (int i = 0; i < PaneCount(); ++i) {
    QLabel* label = Pane(i);
    if (label->isVisible() && label->geometry().contains(e->position().toPoint())) {
      if (onPaneDoubleClick) onPaneDoubleClick(i);
      return;
    }
  }
  QStatusBar::mouseDoubleClickEvent(e);
}

// -------------------------------------------------------------- toolbars

CommandToolBar::CommandToolBar(platform::FrameWnd* frame, std::uint32_t controlId, const std::string& caption)
    : QToolBar(platform::ToQString(caption), frame), frame_(frame), controlId_(controlId) {
  setObjectName(QString("ToolBar-%1").arg(controlId));
  setIconSize(ToolbarImages::Kit().ImageSize());
}

// Makes an action owned by this bar, but leaves adding it to the caller, so that LoadToolBar can
// append and InsertButton can place it.
QAction* CommandToolBar::MakeAction(const ToolbarButton& button) {
  if (button.command == 0) {
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    return separator;
  }
  QAction* action = frame_->CreateCommandAction(button.command, button.tip != nullptr ? button.tip : "", this);
  action->setToolTip(platform::ToQString(button.tip != nullptr ? button.tip : ""));
  action->setStatusTip(action->toolTip());
  action->setIcon(ToolbarImages::Kit().Icon(ToolbarImages::Kit().GetCommandImage(button.command)));
  return action;
}

// Replaces the whole content of the bar. An unknown resource returns false before anything is
// removed, so the bar keeps its buttons.
bool CommandToolBar::LoadToolBar(std::uint32_t resourceId) {
  const ToolbarResource* resource = FindToolbarResource(resourceId);
  if (resource == nullptr) return false;
  // actions() returns a copy of the list, which is why actions can be removed and deleted while
  // looping.
  for (QAction* action : actions()) {
    removeAction(action);
    delete action;
  }
  resourceId_ = resourceId;
  for (const ToolbarButton& button : resource->buttons) addAction(MakeAction(button));
  return true;
}

// Gives the bar as a list of command ids with 0 for each separator, the form in which
// CMainFrame::SaveToolbarButtons stores it.
std::vector<std::uint32_t> CommandToolBar::Commands() const {
  std::vector<std::uint32_t> commands;
  for (QAction* action : actions()) {
    // A control the frame puts on the bar (the generator's repeat count,
    // the floating level tree) is no button: the frame adds it again.
    if (qobject_cast<QWidgetAction*>(action) != nullptr) continue;
    commands.push_back(action->isSeparator() ? 0 : platform::FrameWnd::CommandIdOf(action));
  }
  return commands;
}

// The index counts every action on the bar, separators and embedded controls included, so it fits
// InsertButton but not the list from Commands(). A command that appears twice yields its first
// place; -1 means it is absent.
int CommandToolBar::CommandToIndex(std::uint32_t command) const {
  const QList<QAction*> list = actions();
  for (int i = 0; i < list.size(); ++i) {
    if (!list[i]->isSeparator() && platform::FrameWnd::CommandIdOf(list[i]) == command) return i;
  }
  return -1;
}

int CommandToolBar::GetCount() const { return static_cast<int>(actions().size()); }

void CommandToolBar::InsertButton(int index, const ToolbarButton& button) {
  const QList<QAction*> list = actions();
  QAction* action = MakeAction(button);
  // An index outside the list, such as -1, appends; otherwise the new button goes in front of the
  // one now at that index.
  if (index < 0 || index >= list.size()) {
    addAction(action);
  } else {
    insertAction(list[index], action);
  }
}

bool CommandToolBar::RemoveButton(std::uint32_t command) {
  QAction* action = ButtonAction(command);
  if (action == nullptr) return false;
  removeAction(action);
  delete action;
  return true;
}

bool CommandToolBar::ReplaceButton(std::uint32_t command, const ToolbarButton& replacement) {
  const int index = CommandToIndex(command);
  if (index < 0) return false;
  // The index was taken before the removal and still marks the gap. For the last of three buttons
  // it is 2; two remain after the removal, so InsertButton appends and the place is kept.
  RemoveButton(command);
  InsertButton(index, replacement);
  return true;
}

QAction* CommandToolBar::ButtonAction(std::uint32_t command) const {
  const int index = CommandToIndex(command);
  return index < 0 ? nullptr : actions()[index];
}

// Looks every button's image up again, for images that were added or changed after MakeAction set
// the icon.
void CommandToolBar::RefreshImages() {
  ToolbarImages& kit = ToolbarImages::Kit();
  for (QAction* action : actions()) {
    if (action->isSeparator()) continue;
    action->setIcon(kit.Icon(kit.GetCommandImage(platform::FrameWnd::CommandIdOf(action))));
  }
}
