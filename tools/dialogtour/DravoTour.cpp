#include "tools/dialogtour/DravoTour.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

#include "documents/CommandIds.h"
#include "documents/RecordingOptions.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/LegacyIds.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CColorSwatch.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/SearchSheet.h"
#include "legacy/recopts/CEventDiagram.h"
#include "legacy/view/CScrutanelView.h"
#include "platform/core/Archive.h"
#include "platform/core/File.h"
#include "platform/core/Types.h"
#include "platform/ui/Dialog.h"
#include "tools/dravotool/DravoTool.h"
#include "trace/UsbCrc.h"

namespace dialogtour {

namespace {

// A device being enumerated on the primary channel (SOFs, a control read
// and its status stage, NAKed polls, a bulk OUT), a damaged packet, and
// traffic on the secondary channel.
constexpr char kTourTraffic[] =
    "speed fs\n"
    "SOF 100\nSETUP 0 0\nDATA0 80 06 00 01 00 00 40 00\nACK\n"
    "IN 0 0\nDATA1 12 01 00 02 00 00 00 40 34 12 78 56 00 01 01 02 03 01\nACK\n"
    "OUT 0 0\nDATA1\nACK\n"
    "SOF 101\nSETUP 0 0\nDATA0 00 05 01 00 00 00 00 00\nACK\nIN 0 0\nDATA1\nACK\n"
    "SOF 102\nIN 1 1\nNAK\nIN 1 1\nNAK\nIN 1 1\nDATA0 01 02 03\nACK\n"
    "SOF 103\nOUT 1 2\nDATA0 10 20 30 40\nACK\nIN 1 1 crc5=0x00\n"
    "channel 1\nSOF 200\nIN 2 1\nDATA1 aa bb\nACK\nSOF 201\nOUT 2 2\nDATA0 01\nNAK\n"
    "channel 0\nSOF 104\nIN 1 1\nDATA1 04 05\nACK\n"
    "SOF 105\nSOF 106\nSOF 107\nSOF 108\nSOF 109\nSOF 110\n";

// Traffic of the primary channel only.
constexpr char kPrimaryTraffic[] =
    "speed fs\n"
    "SOF 100\nSETUP 0 0\nDATA0 80 06 00 01 00 00 40 00\nACK\nIN 0 0\nDATA1 12 01 00 02\nACK\n"
    "SOF 101\nIN 1 1\nNAK\nOUT 1 2\nDATA0 10 20\nACK\nSOF 102\n";

// The bytes of each packet of a trace after its SYNC, in the order the bus
// carried them.
std::vector<std::vector<std::uint8_t>> BusPackets(const std::string& path, std::string* error) {
  std::vector<std::vector<std::uint8_t>> packets;
  std::ostringstream err;
  const std::unique_ptr<legacy::CScrutanelDoc> doc = OpenDravoTrace(path, err);
  if (doc == nullptr) {
    *error = err.str();
    return packets;
  }
  for (std::uint32_t i = 0; i < doc->GetPacketCount(); ++i) {
    std::vector<std::uint8_t> record;
    if (!doc->ReadRecord(i, record)) continue;
    const int length = doc->GetPayloadLength(i);
    std::vector<std::uint8_t> bytes;
    for (int k = 1; k < length && 8 + k < static_cast<int>(record.size()); ++k)
      bytes.push_back(ReverseByteBits(record[static_cast<std::size_t>(8 + k)]));
    packets.push_back(bytes);
  }
  return packets;
}

// A trace recorded with the external interface signals saved: the
// recorder reads a recording memory of the primary traffic, each word of
// packet data carrying a sample of the four inputs, with options that save
// the signals (recording mode 3), as a user's recording does.
bool WriteSignalsTrace(const std::filesystem::path& folder, std::string* error) {
  const std::string plain = (folder / "plain.usb").string();
  if (!WriteDravoSynthTrace(kPrimaryTraffic, plain, -1, error)) return false;
  const std::vector<std::vector<std::uint8_t>> packets = BusPackets(plain, error);
  if (packets.empty()) return false;
  // Per packet: a word with the bit time and the SYNC, one with the
  // milliseconds and the PID, one with the next byte, then two bytes a
  // word (the last may hold one), the input sample in bits 26-29.
  std::vector<std::uint32_t> words;
  std::uint32_t time = 0, sample = 0;
  auto add = [&](const std::vector<std::uint8_t>& bus) {
    std::vector<std::uint8_t> b{0x80};
    for (std::uint8_t c : bus) b.push_back(ReverseByteBits(c));
    words.push_back(0xC0000000u | ((time % 12000) << 16) | b[0]);
    words.push_back(0x80000000u | ((time / 12000) << 16) | b[1]);
    time += 400;
    if (b.size() < 3) return;
    words.push_back(0x40000000u | b[2]);
    for (std::size_t k = 3; k < b.size(); k += 2) {
      const bool one = k + 1 >= b.size();
      const std::uint32_t nibble = (sample++ * 5) & 0xF;
      words.push_back((one ? 0x400u : 0u) | b[k] | (one ? 0u : static_cast<std::uint32_t>(b[k + 1]) << 16) |
                      nibble << 26);
    }
  };
  add({0xA5, 0x01, 0x00});  // a frame before the traffic
  for (const std::vector<std::uint8_t>& p : packets) add(p);
  add({0xA5, 0x02, 0x00});  // closes the last packet
  const std::string memory = (folder / "signals.dat").string();
  legacy::RecordingOptions options;
  options.timestampMode = 3;
  options.traceFileName = (folder / "signals.usb").string();
  std::vector<std::uint8_t> stored;
  {
    platform::MemoryArchiveStream stream(&stored);
    platform::Archive ar(platform::Archive::store, &stream);
    ar.WriteObject(&options);
    ar.Close();
  }
  const std::string rec = (folder / "signals.rec").string();
  if (!platform::WriteFileAtomically(memory, std::string(reinterpret_cast<const char*>(words.data()), words.size() * 4),
                                     error) ||
      !platform::WriteFileAtomically(rec, std::string(stored.begin(), stored.end()), error))
    return false;
  std::ostringstream out, err;
  if (RunDravoRecordCommand({"record", "--memory", memory, "--options", rec}, out, err) != 0) {
    *error = "the trace with external signals was not recorded: " + err.str();
    return false;
  }
  return true;
}

// Each event group of a page's group list chosen in turn, the page seen
// with the group's controls; "Errors" also with the errors that show more
// controls checked.
void WalkEventGroups(Tour& tour, platform::Dialog& page, const std::string& path,
                     const std::vector<std::uint32_t>& moreErrorControls) {
  auto* list = page.Item<QListWidget>(1090);
  if (list == nullptr) return;
  QPointer<platform::Dialog> guard(&page);
  for (int i = 0; i < list->count() && !guard.isNull(); ++i) {
    list->setCurrentRow(i);
    Settle();
    const std::string group = list->item(i)->text().toStdString();
    tour.VisitAgain(page, path + " > " + group);
    if (group != "Errors" || moreErrorControls.empty()) continue;
    for (std::uint32_t id : moreErrorControls)
      tour.Click(page.Item<QAbstractButton>(id), "an error box that shows more controls");
    tour.VisitAgain(page, path + " > " + group + " (with their settings)");
    for (std::uint32_t id : moreErrorControls) tour.Click(page.Item<QAbstractButton>(id), "the box again");
  }
}

// The cells of the rows on show, each with the items of its menu a user
// can choose (the point that hits it, the item's path and command).
using CellVisitor = std::function<void(platform::Point at, const MenuEntry& entry)>;
void ScanCells(legacy::CScrutanelView& view, const CellVisitor& visit) {
  view.grab();
  const QRect rows = view.RowsRect();
  for (int y = rows.top() + 2; y < rows.bottom(); y += 5) {
    for (int x = rows.left() + 2; x < rows.right(); x += 6) {
      if (!view.HitAt({x, y})) continue;
      const std::string caption = view.HitCell() != nullptr ? view.HitCell()->Caption() : std::string();
      WalkCellMenu(view.HitMenu(), "cell menu of '" + caption + "'", [&](const MenuEntry& entry) {
        if (entry.enabled && entry.id != 0) visit({x, y}, entry);
      });
      view.ClearHit();
    }
  }
}

// Whether the cell at the point offers the command in its menu (the hit
// stays then, as a right-click leaves it while its menu shows); the item's
// path in `where`.
bool CellOffers(legacy::CScrutanelView& view, platform::Point at, std::uint32_t id, std::string* where) {
  view.grab();
  if (!view.HitAt(at)) return false;
  const std::string caption = view.HitCell() != nullptr ? view.HitCell()->Caption() : std::string();
  bool offered = false;
  WalkCellMenu(view.HitMenu(), "cell menu of '" + caption + "'", [&](const MenuEntry& entry) {
    if (!offered && entry.enabled && entry.id == id) {
      offered = true;
      *where = entry.where;
    }
  });
  if (!offered) view.ClearHit();
  return offered;
}

// Every command of the cell menus of the rows on show, each once: a cell
// whose menu offers it is hit and the command goes where the chosen item
// of that menu goes. A command that reshapes the rows (expands a
// transfer) moves the cells found before it: each command's cell is found
// again on the rows as they are when its turn comes.
void WalkCells(legacy::CMainFrame& frame, Tour& tour, const std::set<int>& only = {}) {
  legacy::CChildFrame* child = frame.ActiveChild();
  legacy::CScrutanelView* view = child != nullptr ? child->View() : nullptr;
  if (view == nullptr || !view->cellCommand) return;
  using RowPosition = legacy::CScrutanelView::RowPosition;
  struct Place {
    platform::Point at;
    std::string where;
    RowPosition top;  // the first row shown when the cell was found
  };
  std::map<std::uint32_t, Place> commands;
  // The rows on show, then those from the start of the trace, where its
  // requests are.
  auto scan = [&] {
    const RowPosition top =
        view->Lines().empty() ? RowPosition{} : legacy::CScrutanelView::RowOfLine(*view->Lines().front());
    ScanCells(*view, [&](platform::Point at, const MenuEntry& entry) {
      if (only.empty() || only.count(static_cast<int>(entry.id)) != 0)
        commands.emplace(entry.id, Place{at, entry.where, top});
    });
  };
  scan();
  view->GoToPacket(0, false);
  scan();
  for (const auto& [id, place] : commands) {
    child = frame.ActiveChild();
    view = child != nullptr ? child->View() : nullptr;
    if (view == nullptr) return;
    tour.Step(place.where, [&tour, view, id = id, place = place] {
      // Back to the rows the cell was found on; when an earlier command
      // reshaped them, a cell that offers the command now.
      if (place.top.packet >= 0) view->RebuildAtRow(place.top, false);
      std::string where;
      bool found = CellOffers(*view, place.at, id, &where);
      for (int pass = 0; pass < 2 && !found; ++pass) {
        if (pass == 1) view->GoToPacket(0, false);
        std::vector<platform::Point> offering;
        ScanCells(*view, [&](platform::Point at, const MenuEntry& entry) {
          if (entry.id == id) offering.push_back(at);
        });
        found = !offering.empty() && CellOffers(*view, offering.front(), id, &where);
      }
      if (!found) {
        if (std::getenv("DIALOG_TOUR_TRACE") != nullptr)
          std::fprintf(stderr, "tour: no cell offers %s any more\n", place.where.c_str());
        return;
      }
      tour.SetRoute(where);
      // The menu opened before its command runs, as a right-click opens
      // it: the cell's menu tells the view which packet it acts on.
      view->cellCommand(static_cast<int>(id));
      view->ClearHit();
    });
  }
}

}  // namespace

void WalkCellMenu(const std::vector<legacy::MenuItem>& items, const std::string& where, const MenuVisitor& visit,
                  bool enabled) {
  for (const legacy::MenuItem& item : items) {
    if (item.separator) continue;
    const std::string path = where + " > " + item.text;
    if (!item.popup.empty()) {
      WalkCellMenu(item.popup, path, visit, enabled && !item.grayed);
      continue;
    }
    const bool title = item.command == legacy::kCmdMenuTitle;
    visit({nullptr, title || item.command < 0 ? 0u : static_cast<std::uint32_t>(item.command), path,
           enabled && !item.grayed && !title});
  }
}

std::vector<DialogId> DravoDialogIds() {
  return {
      {100, "About"},
      {141, "Edit comment"},
      {145, "Analyzer Setup"},
      {142, "Recording Options > General"},
      {148, "Marker"},
      {152, "Go to Packet"},
      {153, "File Information"},
      {155, "Packet range (Export, Print)"},
      {169, "Search for Data Length"},
      {181, "Data Block"},
      {186, "User-Defined Find > General"},
      {189, "External Data"},
      {204, "Recording Options > Actions"},
      {205, "Input Counter Value"},
      {209, "Display Options > Colors"},
      {210, "Display Options > General"},
      {211, "Display Options > Filters"},
      {212, "Display Options > Formats"},
      {214, "Timing and Bus Usage calculator"},
      {215, "Search for the next error"},
      {216, "Search for Address & Endpoint"},
      {217, "Search for Frame"},
      {218, "Recording Options > Events"},
      {219, "Error Summary"},
      {221, "Device Request pattern"},
      {223, "USB Request"},
      {224, "Raw Bits"},
      {226, "Power and Connection"},
      {227, "Search for Data Pattern"},
      {229, "User-Defined Find > Events"},
      {230, "Transaction Report, Export Data to Screen"},
      {232, "Bandwidth Formulas"},
      {233, "Export Data"},
      {234, "Search"},
      {235, "Export to Generator Text"},
      {186, "User-Defined Hide (Display Options > Filters > Edit...)", "User-Defined Hide"},
      {239, "Secondary Recording Channel"},
      {241, "Save As"},
      {0, "a swatch's colour chooser (Display Options > Colors)", "Select Color"},
      {238, "Search for External User Data"},
      {240, "Request Recipients"},
      {242, "Breakout Board Setup"},
      {243, "Hide Address & Endpoint"},
      {254, "Endpoints decoding"},
  };
}

DravoTourSession::DravoTourSession(std::string folder) : folder_(std::move(folder)) {}

DravoTourSession::~DravoTourSession() {
  if (unit_ != nullptr) SetDriverTransport(previous_);
}

bool DravoTourSession::Prepare(std::string* error) {
  const std::filesystem::path folder(folder_);
  // Recorded before the unit is reached: the recording from a memory file
  // starts the driver's simulation afresh.
  if (!WriteSignalsTrace(folder, error)) return false;
  // A unit whose memory holds a few packets: SOF, IN, NAK, SOF.
  const std::uint32_t words[] = {0xC0640080, 0x800100A5, 0x40000010, 0x00000420, 0xC0C80080, 0x80010096,
                                 0x40000080, 0x00000458, 0xC12C0080, 0x8001005A, 0xC1900080, 0x800100A5,
                                 0x40000011, 0x00000420, 0xC1F40080};
  std::ofstream(folder / "unit.dat", std::ios::binary).write(reinterpret_cast<const char*>(words), sizeof words);
  SimulatedDravoUnit::Settings settings;
  if (!SimulatedDravoUnit::Create((folder / "unit").string(), settings, (folder / "unit.dat").string(), error))
    return false;
  unit_ = std::make_unique<SimulatedDravoUnit>((folder / "unit").string());
  previous_ = SetDriverTransport(unit_.get());
  return true;
}

bool DravoTourSession::Run(legacy::CDravoApp& app, Tour& tour, std::string* error) {
  const std::filesystem::path folder(folder_);
  legacy::CMainFrame* frame = app.MainFrame();
  if (!tour.ShowFrame(frame, error)) return false;

  // The about box while no unit answers.
  SetDriverTransport(previous_);
  tour.SetVariant(" (no unit)");
  tour.Step("Help > About (no analyzer unit)",
            [&] { tour.Trigger(frame->Action(static_cast<int>(kCmdAppAbout)), "Help > About"); });
  tour.SetVariant("");
  SetDriverTransport(unit_.get());

  const std::string trace = (folder / "tour.usb").string();
  if (!WriteDravoSynthTrace(kTourTraffic, trace, -1, error)) return false;
  if (!frame->OpenDocumentFile(trace) || frame->ActiveChild() == nullptr) {
    *error = "the trace did not open";
    return false;
  }
  Settle();
  tour.Ignore(frame->ActiveChild());

  // What the windows lead on to: the event groups of the recording
  // options and of the find sheet, a counter's value on the actions
  // diagram, the calculator's formulas.
  tour.Within(218, "each event group",
              [&](platform::Dialog& d) { WalkEventGroups(tour, d, " > Events", {3037, 3033}); });
  tour.Within(204, "Count1's menu > &Change Counter Value", [&](platform::Dialog& d) {
    auto* diagram = d.findChild<legacy::CEventDiagram*>();
    legacy::CDiagramItem* counter = diagram != nullptr ? diagram->FindItem(legacy::kCount1Item) : nullptr;
    if (counter == nullptr) return;
    for (const legacy::DiagramMenuEntry& entry : diagram->MenuOf(counter))
      if (entry.text == "&Change Counter Value" && !entry.grayed) diagram->RunCommand(counter, entry.command);
  });
  tour.WithinClick(214, 1365, "Show Form&ulas");
  // The filters page's user-defined hiding: the find sheet in hide mode.
  tour.WithinClick(211, 1204, "Ed&it...");
  // A swatch of the colours page, clicked: its colour chooser.
  tour.Within(209, "a swatch clicked", [&](platform::Dialog& d) {
    legacy::CColorSwatch* swatch = nullptr;
    for (legacy::CColorSwatch* s : d.findChildren<legacy::CColorSwatch*>())
      if (swatch == nullptr && s->isVisible() && s->IsEditable()) swatch = s;
    if (swatch == nullptr) return;
    const QPoint middle = swatch->rect().center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent click(type, middle, swatch->mapToGlobal(middle), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(swatch, &click);
    }
  });

  // Exit ends the program; Start records, Unplug/Replug waits for the
  // unit, Close and New Window leave other windows than the trace's.
  const std::set<std::uint32_t> leaveOut = {static_cast<std::uint32_t>(kCmdAppExit),
                                            static_cast<std::uint32_t>(kCmdFileClose),
                                            static_cast<std::uint32_t>(legacy::kCmdRecordStart),
                                            static_cast<std::uint32_t>(legacy::kCmdUnplugReplug),
                                            static_cast<std::uint32_t>(legacy::kCmdWindowNew)};
  tour.WalkActions(*frame, [frame] { frame->UpdateCommands(); }, leaveOut);

  // The cells' menus of the packets, before the right-click menu's
  // switches hide rows; then that menu, and the cells' menus with the
  // transactions and the transfers shown.
  WalkCells(*frame, tour);
  if (legacy::CChildFrame* child = frame->ActiveChild(); child != nullptr && child->View()->contextCommand) {
    for (const legacy::CScrutanelView::ContextItem& item : child->View()->ContextMenuItems()) {
      if (item.id == 0 || !item.enabled || item.id == legacy::kCmdShowTransactions ||
          item.id == legacy::kCmdShowTransfers)
        continue;
      tour.Step("right-click menu > " + item.text, [frame, id = item.id] {
        if (legacy::CChildFrame* shown = frame->ActiveChild()) shown->View()->contextCommand(id);
      });
    }
    // The channels hidden there show again: the transactions and transfers
    // of hidden packets are left out of their rows.
    for (int id : {legacy::kCmdHidePrimary, legacy::kCmdHideSecondary}) {
      tour.Step("right-click menu > Show channel", [frame, id] {
        legacy::CChildFrame* shown = frame->ActiveChild();
        if (shown == nullptr) return;
        const legacy::ViewDisplayOptions& options = shown->DisplayOptions();
        if (id == legacy::kCmdHidePrimary ? options.hidePrimary : options.hideSecondary) shown->View()->contextCommand(id);
      });
    }
  }
  for (int id : {legacy::kCmdShowTransactions, legacy::kCmdShowTransfers}) {
    tour.Step("right-click menu > Show USB transactions/transfers", [frame, id] {
      if (legacy::CChildFrame* shown = frame->ActiveChild()) shown->View()->contextCommand(id);
    });
    WalkCells(*frame, tour);
  }

  // The transaction report of the range the user chose.
  tour.WithinNext(155, "OK", [&](platform::Dialog& d) {
    tour.Click(d.Item<QAbstractButton>(platform::IDOK), "OK");
  });
  tour.Step("Report > Transaction summary > OK", [&] {
    frame->UpdateCommands();
    tour.Trigger(frame->Action(legacy::kCmdTransactionSummary), "the transaction summary");
  });

  // The exports that read one channel only, on a trace of one channel.
  const std::string primary = (folder / "primary.usb").string();
  if (!WriteDravoSynthTrace(kPrimaryTraffic, primary, -1, error)) return false;
  if (!frame->OpenDocumentFile(primary)) {
    *error = "the trace of one channel did not open";
    return false;
  }
  Settle();
  frame->UpdateCommands();
  for (int id : {legacy::kCmdExportGeneratorText, legacy::kCmdExportData}) {
    QAction* action = frame->Action(id);
    tour.Step("File > Export (one channel)", [&] { tour.Trigger(action, "an export of one channel"); });
  }
  // The data device 1 was sent, exported to the screen (its IN was NAKed:
  // an export of IN would show no data).
  tour.WithinNext(233, "Addr: 1, Out, To Scr&een, OK", [&](platform::Dialog& d) {
    d.SetDlgItemText(1356, "1");
    tour.Click(d.Item<QAbstractButton>(1255), "&Out");
    tour.Click(d.Item<QAbstractButton>(1390), "To Scr&een");
    tour.Click(d.Item<QAbstractButton>(platform::IDOK), "OK");
  });
  tour.WithinNext(155, "OK", [&](platform::Dialog& d) {
    tour.Click(d.Item<QAbstractButton>(platform::IDOK), "OK");
  });
  tour.Step("File > Export Data to the screen", [&] {
    frame->UpdateCommands();
    tour.Trigger(frame->Action(legacy::kCmdExportData), "the export of data");
  });

  // A trace recorded with the external interface signals: a packet's user
  // data, the search for a pattern of them, and the find sheet's group of
  // them.
  const std::string withSignals = (folder / "signals.usb").string();
  if (!frame->OpenDocumentFile(withSignals)) {
    *error = "the trace with external signals did not open";
    return false;
  }
  Settle();
  frame->UpdateCommands();
  WalkCells(*frame, tour, {2012});
  tour.Step("Search > User Data...", [&] {
    frame->UpdateCommands();
    tour.Trigger(frame->Action(legacy::kCmdUserDataSearch), "the search for user data");
  });
  tour.WithinNext(229, "each event group", [&](platform::Dialog& d) {
    WalkEventGroups(tour, d, " > Events", {});
    // The external signals' pattern.
    tour.Click(d.Item<QAbstractButton>(legacy::CSearchUsbOptionsPage::kDefineSignal), "Define patter&n...");
  });
  tour.Step("Search > Find... (a trace with external signals)", [&] {
    frame->UpdateCommands();
    tour.Trigger(frame->Action(legacy::kCmdFind), "the user-defined find");
  });
  return true;
}

}  // namespace dialogtour
