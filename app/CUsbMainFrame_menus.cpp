// The USB main frame's menus for the USB trace view: the Search menu with
// the Go to family and Find Next, the View menu's quick hiding entries, the
// go-to menus of data lengths, addresses and endpoints and split hubs and
// ports that the active trace fills each time they open, and the update
// rules that enable the go-to entries by what the active trace holds.
#include <array>
#include <span>
#include <vector>

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "app/CUsbMainFrame.h"
#include "app/MainFrameMenus.h"
#include "device/CAnalyzerDevice.h"
#include "device/CUsbAnalyzerBoard.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CUsbErrorIndex.h"
#include "documents/CommandIds.h"
#include "documents/TraceFileHeader.h"
#include "documents/UsbGoToLists.h"
#include "platform/ui/MdiChildWnd.h"
#include "platform/ui/QtSupport.h"
#include "trace/CTraPool.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CUsbTraceData.h"
#include "trace/CViewSettings.h"
#include "traceview/CChildFrame.h"
#include "traceview/UsbTraceViewMenus.h"

namespace {

// Commands of the go-to family and what of the trace enables them.
constexpr std::uint32_t kFirstPid = kCmdGoToMData, kReservedPid = kCmdGoToReservedPid, kAnyData = kCmdGoToAnyData;
constexpr std::uint32_t kFirstError = kCmdGoToPidError, kLastSpecificError = kCmdGoToOtgError, kLastError = kCmdLastGoToError;
constexpr std::uint32_t kFirstBusCondition = kCmdGoToKeepAlive, kHnp = kCmdGoToHnp, kSrp = kCmdGoToSrp;
constexpr std::uint32_t kHostA = kCmdGoToHostA, kHostB = kCmdGoToHostB, kChannel0 = kCmdGoToChannel0, kChannel1 = kCmdGoToChannel1;

// The error type of each specific-error command 32809-32823.
constexpr std::array<std::uint32_t, 15> kErrorTypes = {0x1,   0x2,   0x4,   0x8,    0x10,   0x20,   0x40,  0x80,
                                                       0x100, 0x200, 0x800, 0x1000, 0x400, 0x2000, 0x4000};
// The bus-condition bit of each command 32942-32954.
constexpr std::array<std::uint32_t, 13> kConditionBits = {0x40000000, 0x80000000, 0x10,  0x20, 0x100, 0x40,      0x80,
                                                          0x800,      0x400,      0x4,   0x2,  0x1,   0x10000000};

// A go-to menu as the document fills it: command items of the frame.
class GoToMenuRef : public CMenuRef {
 public:
  GoToMenuRef(platform::FrameWnd& frame, QMenu& menu, bool transfers)
      : frame_(frame), menu_(menu), transfers_(transfers) {}
  void AppendItem(std::uint32_t id, const std::string& text, bool enabled) override {
    if (enabled) {
      frame_.AddMenuCommand(&menu_, id, text);
      return;
    }
    // Grey for good: no command behind it for the update pass to enable.
    QAction* item = menu_.addAction(platform::ToQString(text));
    item->setEnabled(false);
  }
  bool ViewShowsTransfers() const override { return transfers_; }

 private:
  platform::FrameWnd& frame_;
  QMenu& menu_;
  bool transfers_;
};

QMenu* FindMenu(QMenuBar* bar, const char* title) {
  for (QAction* a : bar->actions()) {
    if (a->menu() != nullptr && a->text() == title) return a->menu();
  }
  return nullptr;
}

int CountBits(std::uint32_t mask) {
  int n = 0;
  for (; mask != 0; mask &= mask - 1) ++n;
  return n;
}

}  // namespace

void CUsbMainFrame::BuildMenus() {
  CMainFrame::BuildMenus();
  QMenuBar* bar = menuBar();
  // The View menu's quick hiding follows its other entries; the Search
  // menu follows the View menu.
  QMenu* view = FindMenu(bar, "&View");
  if (view != nullptr) AddTraceViewEntries(view, UsbViewMenuEntries());
  auto* search = new QMenu("&Search", bar);
  search->setObjectName("Search");
  QAction* before = nullptr;
  const QList<QAction*> menus = bar->actions();
  for (qsizetype i = 0; i + 1 < menus.size(); ++i) {
    if (view != nullptr && menus[i]->menu() == view) before = menus[i + 1];
  }
  if (before != nullptr) {
    bar->insertMenu(before, search);
  } else {
    bar->addMenu(search);
  }
  AddTraceViewEntries(search, UsbSearchMenuEntries());
  // "&Find..." and the search direction come first.
  QAction* top = search->actions().value(0);
  for (QAction* entry : {AddMenuCommand(search, kCmdFind, "&Find..."),
                         AddMenuCommand(search, kCmdSearchDirection, "&Search Direction\tForward"), search->addSeparator()}) {
    search->removeAction(entry);
    search->insertAction(top, entry);
    // The direction shows where the key column is; it acts as no key.
    entry->setShortcutContext(Qt::WidgetShortcut);
  }
  // The item go-to with its text by the active trace, and the markers.
  search->addSeparator();
  QAction* goTo = AddMenuCommand(search, kCmdGoToItem, GoToItemText(false));
  AddMenuCommand(search, kCmdGoToTime, "Go to T&ime...");
  markerMenu_ = search->addMenu("Go to &Marker");
  markerMenu_->setObjectName("MarkerMenu");
  markerMenu_->menuAction()->setData(QVariant::fromValue<quint32>(kCmdMarkersPlaceholder));
  connect(search, &QMenu::aboutToShow, this, [this, goTo] { goTo->setText(platform::ToQString(GoToItemText(false))); });
  connect(markerMenu_, &QMenu::aboutToShow, this, [this] {
    markerMenu_->setMaximumWidth(400);
    FillMarkerMenu(markerMenu_, dynamic_cast<CAnalyzerDoc*>(GetActiveAnalyzerDoc()), *this);
  });
  // The board decides the product's own entries. A new script only for a
  // board that generates (kind 2), looked at each time the File menu
  // opens: the unit the program finds may change while it runs.
  if (QMenu* file = FindMenu(bar, "&File")) {
    auto showNew = [this, file] {
      const CUsbAnalyzerBoard* current = GetAnalyzerBoard();
      const bool generates = (current != nullptr ? current->GetBoardKind() : 2) == 2;
      for (QAction* a : file->actions())
        if (CommandIdOf(a) == kCmdFileNew) a->setVisible(generates);
    };
    showNew();
    connect(file, &QMenu::aboutToShow, this, showNew);
  }
  const CUsbAnalyzerBoard* board = GetAnalyzerBoard();
  const int kind = board != nullptr ? board->GetBoardKind() : 2;
  if (kind == 3 || kind == 4) ApplyCardBusMenus(bar, *this);
}

void CUsbMainFrame::AddTraceViewEntries(QMenu* menu, std::span<const UsbMenuEntry> entries) {
  std::vector<QMenu*> open = {menu};
  for (const UsbMenuEntry& entry : entries) {
    QMenu* current = open.back();
    switch (entry.kind) {
      case UsbMenuEntry::Kind::kSeparator: current->addSeparator(); break;
      case UsbMenuEntry::Kind::kSubmenu: open.push_back(current->addMenu(entry.text)); break;
      case UsbMenuEntry::Kind::kEnd:
        if (open.size() > 1) open.pop_back();
        break;
      case UsbMenuEntry::Kind::kDynamic: {
        QMenu* dynamic = current->addMenu(entry.text);
        const std::uint32_t firstId = entry.id;
        connect(dynamic, &QMenu::aboutToShow, this, [this, dynamic, firstId] { FillGoToMenu(dynamic, firstId); });
        FillGoToMenu(dynamic, firstId);
        break;
      }
      case UsbMenuEntry::Kind::kCommand: {
        QAction* item = AddMenuCommand(current, entry.id, entry.text);
        const std::string key = UsbMenuKeyOf(entry.text);
        if (!key.empty()) {
          // The menu shows the key; the trace view that has the focus owns
          // it (its own shortcut), so that the key acts nowhere else.
          item->setShortcut(QKeySequence::fromString(platform::ToQString(key)));
          item->setShortcutContext(Qt::WidgetShortcut);
        }
        break;
      }
    }
  }
}

void CUsbMainFrame::FillGoToMenu(QMenu* menu, std::uint32_t firstId) {
  menu->clear();
  platform::Document* document = GetActiveAnalyzerDoc();
  auto* access = dynamic_cast<CTraceDocumentAccess*>(document);
  CUsbTraceData* usb = access != nullptr ? access->GetUsbTraceData() : nullptr;
  auto* child = dynamic_cast<CChildFrame*>(MDIGetActive());
  CViewSettings* model = child != nullptr ? child->GetViewSettings() : nullptr;
  GoToMenuRef items(*this, *menu, model != nullptr && model->GetShownLevels().Has(3));
  if (usb != nullptr) usb->FillGoToMenu(&items, firstId);
  if (menu->isEmpty()) {
    const std::uint32_t none = firstId == UsbGoToLists::kDataLengthFirst  ? UsbGoToLists::kDataLengthNone
                               : firstId == UsbGoToLists::kAddrEndpFirst ? UsbGoToLists::kAddrEndpNone
                                                                          : UsbGoToLists::kHubPortNone;
    items.AppendItem(none, "None", false);
  }
  UpdateMenu(menu);
}

// ---- update rules of the go-to family ----------------------------------------------

void CUsbMainFrame::RegisterGoToUpdates() {
  OnUpdateRange(kFirstPid, kAnyData, [this](platform::CmdUI& ui) { UpdateGoTo(ui); });
  OnUpdateRange(kFirstError, kLastError, [this](platform::CmdUI& ui) { UpdateGoTo(ui); });
  OnUpdateRange(kFirstBusCondition, kSrp, [this](platform::CmdUI& ui) { UpdateGoTo(ui); });
  OnUpdateRange(kHostA, kChannel1, [this](platform::CmdUI& ui) { UpdateGoTo(ui); });
}

bool CUsbMainFrame::HasCommandHandler(std::uint32_t id) {
  platform::CmdUI probe(id);
  probe.queryHandler = true;
  return RouteCommand(id, &probe);
}

void CUsbMainFrame::UpdateGoTo(platform::CmdUI& ui) {
  const std::uint32_t id = ui.id;
  auto* document = dynamic_cast<CAnalyzerDoc*>(GetActiveAnalyzerDoc());
  auto* access = dynamic_cast<CTraceDocumentAccess*>(document);
  CUsbTraceData* usb = access != nullptr ? access->GetUsbTraceData() : nullptr;
  const auto* index = document != nullptr ? dynamic_cast<const CUsbErrorIndex*>(document->GetErrorIndex()) : nullptr;
  CTraPool* store = document != nullptr ? document->GetTraPool() : nullptr;
  // What the trace holds is known once it is indexed and decoded; until
  // then (and without a trace) a command is enabled by its handler alone.
  const LevelMask decoded = LevelMask::OfLevel(1) | LevelMask::OfLevel(2) | LevelMask::OfLevel(3);
  const bool known = usb != nullptr && index != nullptr && store != nullptr &&
                     (!document->HasDecodedLevels() || (store->GetCompleteLevels() & decoded) == decoded);
  if (!known) {
    ui.Enable(HasCommandHandler(id));
    return;
  }
  if (id >= kFirstPid && id <= kAnyData) {
    const std::uint32_t pids = index->GetPidMask();
    if (id == kReservedPid) {
      ui.Enable(false);
    } else if (id == kAnyData) {
      ui.Enable((pids & 0xF) != 0);
    } else {
      ui.Enable((pids & (1u << (id - kFirstPid))) != 0);
    }
  } else if (id >= kFirstError && id <= kLastSpecificError) {
    const std::uint32_t type = kErrorTypes[id - kFirstError];
    ui.Enable(index->GetEntryCount(type, 0) > 0 || index->GetOccurrenceCount(type, 0) > 0);
  } else if (id > kLastSpecificError && id <= kLastError) {
    ui.Enable(true);
  } else if (id >= kFirstBusCondition && id < kHnp) {
    ui.Enable((index->GetRecordKindMask() & kConditionBits[id - kFirstBusCondition]) != 0);
  } else if (id == kHnp) {
    ui.Enable(usb->GetOtgNotice1() != 0);
  } else if (id == kSrp) {
    ui.Enable(usb->GetOtgNotice2() != 0);
  } else if (id == kHostA || id == kHostB) {
    ui.Enable(usb->IsOtgSetup() && (id == kHostA ? usb->GetOtgNotice3() : usb->GetOtgNotice4()) != 0);
  } else if (id == kChannel0 || id == kChannel1) {
    const TraceFileHeader* header = document->GetHeader();
    ui.Enable(header != nullptr && CountBits(header->GetU32(TraceHeaderField::kChannelsPresent)) > 1);
  }
}
