// The trace view's commands, run by its child frame (which owns the view,
// its display options and the dialogs): the cells' menu commands, the
// searches and go-tos, the hide commands and the packet exports.
#include <algorithm>
#include <cstdio>

#include <QMdiSubWindow>

#include "legacy/LegacyIds.h"
#include "legacy/OlderRecord.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CSaveAsFileDialog.h"
#include "legacy/dravo/DispOptsPSheetUsb.h"
#include "legacy/dravo/ReportDialogs.h"
#include "legacy/recopts/RequestPatternSheet.h"
#include "legacy/dravo/SearchDialogs.h"
#include "legacy/dravo/SearchHideDialogs.h"
#include "legacy/dravo/SearchSheet.h"
#include "legacy/dravo/SmallDialogs.h"
#include "legacy/dravo/ViewDialogs.h"
#include "legacy/view/CScrutanelView.h"
#include "legacy/view/CViewCell.h"
#include "legacy/view/CViewLine.h"
#include "legacy/view/PacketExport.h"
#include "legacy/view/ViewStrings.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/System.h"
#include "platform/ui/CommonDialogs.h"

namespace legacy {

namespace {

// Formats one number per call, so texts with two numbers are joined from two calls. The result is
// cut at 255 characters, which makes this fit for short fixed patterns and not for paths or user
// text.
std::string Printf(const char* format, long long value) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

void Warn(const std::string& text, const std::string& caption) {
  platform::MessageBox(text, platform::MB_OK | platform::MB_ICONWARNING, caption);
}

// The document's walk goes the definition's way.
void Arm(CSearchOptions& d) { d.forward = d.direction != 0; }

// Asks the user for a file to save to. An empty result means that no path was chosen, and the
// callers take it as a cancel and write nothing. With keepFolder the request asks the dialog to
// leave the current folder as it is.
std::string SavePath(const std::string& title, const std::string& extension, const std::string& filter,
                     bool keepFolder = false) {
  platform::FileDialogRequest request;
  request.open = false;
  request.keepFolder = keepFolder;
  request.title = title;
  request.defaultExtension = extension;
  request.filter = filter;
  const auto paths = platform::RunFileDialog(request);
  return paths.empty() ? std::string() : paths.front();
}

}  // namespace

// The state is created on the first call and lives until the program ends. Every frame gets the
// same object, so a definition set by a quick search in one window is also what Find Next uses in
// another.
GlobalSearchState& GlobalSearch() {
  static GlobalSearchState state;
  return state;
}

// The caller must supply at least (nibbles + 1) / 2 bytes. The last nibble is labelled CRC16
// instead of getting a number. With the single byte 0xA5, 2 nibbles and mode 0, the row labelled 1
// shows A and the CRC16 row shows 5.
std::string ExternalDataText(const std::uint8_t* bytes, int nibbles, int mode) {
  std::string text = Printf(mode == 0 ? "%i Nibbles.\r\n\r\nData Byte #\tInput (Hex)\r\n\r\n"
                                      : "%i Nibbles.\r\n\r\nData Byte #\tInput IN 3...0\r\n\r\n",
                            nibbles);
  // The row label runs beside the nibble index in steps of two: 1, 3, 5 and so on. The third
  // nibble is therefore labelled 5.
  int e = 1;
  for (int i = 0; i < nibbles; ++i, e += 2) {
    const std::uint8_t b = bytes[i / 2];
    const int nibble = i % 2 == 0 ? b >> 4 : b & 0x0F;
    const bool last = i == nibbles - 1;
    if (mode == 0) {
      text += last ? Printf("CRC16\t\t%1X\r\n", nibble) : Printf("%i\t\t", e) + Printf("%1X\r\n", nibble);
    } else {
      // The row is built with four blanks after the two tabs, and the blanks are then overwritten
      // in place, bit 3 first. A nibble of 0xA becomes 1010. The blanks must stay four wide, or
      // the writes would run into the line end.
      std::string line = last ? "CRC16\t\t    \r\n" : Printf("%i\t\t    \r\n", e);
      const std::size_t at = line.find("\t\t") + 2;
      for (int bit = 3; bit >= 0; --bit) line[at + static_cast<std::size_t>(3 - bit)] = (nibble >> bit) & 1 ? '1' : '0';
      text += line;
    }
  }
  return text;
}

// A bus condition is answered before the PID is looked at, so its title carries no packet number.
// A PID nibble without a case of its own keeps string 2610.
std::string RawBitsTitle(std::int64_t packet, int pidNibble, bool busCondition) {
  if (busCondition) return "USB Bus Condition!!!";
  unsigned id = 2610;
  switch (pidNibble) {
    case rec::kOut: id = 2600; break;
    case rec::kAck: id = 2601; break;
    case rec::kData0: id = 2602; break;
    case rec::kSof: id = 2603; break;
    case rec::kIn: id = 2604; break;
    case rec::kNak: id = 2605; break;
    case rec::kData1: id = 2606; break;
    case rec::kPre: id = 2607; break;
    case rec::kSetup: id = 2608; break;
    case rec::kStall: id = 2609; break;
    default: break;
  }
  return Printf("Packet # %u - ", packet) + LoadViewString(id);
}

// No document counts as a single channel, so the text then starts with "Search: ".
std::string CChildFrame::SearchStatusText(const CScrutanelDoc* doc) {
  return SearchStatusText(doc != nullptr && doc->TwoChannels());
}

std::string CChildFrame::SearchStatusText(bool twoChannels) {
  const GlobalSearchState& g = GlobalSearch();
  const char* direction = g.definition.direction ? "Fwd" : "Bwd";
  if (!twoChannels) return std::string("Search: ") + direction;
  return std::string(g.searchSecondary ? "Second: " : "Primary: ") + direction;
}

// ---------------------------------------------------------------- cell commands

void CChildFrame::OnCellCommand(int id) {
  // The hit row stays while a dialog of the command (its raw bits) runs.
  const CScrutanelView::RowsHeld held(*view_);
  // The hit line is used again after modal dialogs have run, which is why the hold on the rows is
  // taken before this pointer is fetched. Without a hit line there is no packet to act on and the
  // command does nothing.
  CPacketViewLine* line = view_->HitLine();
  if (!line) return;
  const std::int64_t p = line->GetNumber();
  TraceViewState& v = view_->State();
  switch (id) {
    case 2025: {
      CRawBitsDlg dialog(RawBitsTitle(p, line->PidNibble(), line->IsEvent()), this);
      dialog.m_line = line;
      dialog.DoModal();
      break;
    }
    case 2001:
      // The setting for the whole view is flipped and the mark of each single row is cleared with
      // it. A row toggled earlier by command 2004 would otherwise go on differing from the rest
      // after the change.
      options_.dataFieldsCollapsed = !options_.dataFieldsCollapsed;
      for (std::uint8_t& f : v.flags) f &= static_cast<std::uint8_t>(~vf::kDataFieldToggled);
      view_->RebuildAt(view_->Top(), false);
      break;
    case 2002:
    case 2003: OnMarkerCommand(id, p); break;
    case 2004:
      // The flags may be shorter than the packet number asks for, or empty, so the index is
      // checked before the write. The rows are laid out again in either case.
      if (p >= 0 && static_cast<std::size_t>(p) < v.flags.size())
        v.flags[static_cast<std::size_t>(p)] = line->GetDisplayFlags() ^ vf::kDataFieldToggled;
      view_->RebuildAt(view_->Top(), false);
      break;
    case 2010: {
      // The click may have hit the row but no cell. The dialog then gets a null pointer together
      // with length 0.
      CViewCell* cell = view_->HitCell();
      CDataBlockDlg dialog(static_cast<std::int32_t>(p), cell ? cell->GetData() : nullptr,
                           cell ? cell->GetDataLength() : 0, this);
      dialog.DoModal();
      break;
    }
    case 2011: {
      ExportRequest settings;
      SetExportSettingsFromPacket(settings, *line);
      ExportData(settings, static_cast<std::uint32_t>(p));
      break;
    }
    case 2012: OnUserData(p); break;
    case 2014:
    case 2015: OnTimeFrom(id, p); break;
    case 2024:
      // The row's own transaction or transfer collapses or expands.
      view_->ToggleRow(CScrutanelView::RowOfLine(*line));
      break;
    case 2022:
    case 2023:
      // The option belongs to this frame, but the decoded levels are marked in the flags of one
      // view of the document. They are marked again only when that is this view. The rows are
      // recounted before the rebuild because collapsing or expanding changes how many there are.
      if (id == 2022) options_.transactionsExpanded = !options_.transactionsExpanded;
      else options_.transfersExpanded = !options_.transfersExpanded;
      if (doc_->DecodedView() == &v) doc_->MarkDecodedLevels(options_, v, true, true);
      view_->RecountRows();
      view_->RebuildAt(view_->Top(), false);
      break;
    default: break;
  }
}

void CChildFrame::OnMarkerCommand(int id, std::int64_t p) {
  if (!doc_->fileInfo) return;
  // Three outcomes follow from the marker's presence and the id. A marked packet with 2003 has its
  // comment edited, a marked packet with 2002 loses its marker without a question, and an unmarked
  // packet gets a new marker from the dialog with either id.
  const auto packet = static_cast<std::int32_t>(p);
  const bool marked = doc_->fileInfo->HasMarker(packet) != 0;
  CMarkerCommentDlg dialog(doc_.get(), this);
  dialog.m_packet = static_cast<std::uint32_t>(p);
  if (marked && id == 2003) {
    dialog.m_editMode = 1;
    doc_->fileInfo->GetMarkerText(packet, dialog.m_comment);
    if (dialog.DoModal() != platform::IDOK) return;
    // An edit is a removal followed by a new marker with the changed comment. Both come after OK,
    // so cancelling the dialog leaves the old marker in place.
    doc_->SetMarker(packet, "", true);
    doc_->SetMarker(packet, dialog.m_comment, false);
  } else if (marked) {
    doc_->SetMarker(packet, "", true);
  } else {
    if (dialog.DoModal() != platform::IDOK) return;
    doc_->SetMarker(packet, dialog.m_comment, false);
  }
  // A marker belongs to the document, so the other windows showing it are told as well. This
  // frame's view then takes its hints here instead of waiting.
  doc_->UpdateAllViews(kHintDisplayRecomputed);
  view_->TakeHints();
}

void CChildFrame::OnUserData(std::int64_t p) {
  std::vector<std::uint8_t> record;
  if (!doc_->ReadRecord(static_cast<std::uint32_t>(p), record)) return;
  const std::uint16_t entry = doc_->GetTableEntry(static_cast<std::uint32_t>(p));
  const int nibbles = SignalSampleCount(entry, doc_->recordingMode);
  const int offset = SignalBlockOffset(entry, doc_->recordingMode);
  // Two nibbles share a byte, so an odd count needs one byte more: 5 nibbles at offset 12 take 3
  // bytes and the record must hold at least 15. An offset of 0 or below, or a record too short,
  // ends the command with nothing shown.
  if (offset <= 0 || offset + (nibbles + 1) / 2 > static_cast<int>(record.size())) return;
  CExternalDataDlg dialog(this);
  dialog.m_packet = static_cast<std::int32_t>(p);
  dialog.m_text = ExternalDataText(record.data() + offset, nibbles, options_.Format(fmt::kUserData));
  dialog.DoModal();
}

void CChildFrame::OnTimeFrom(int id, std::int64_t p) {
  // The other end of the measured span is the trigger unless the command is 2014, which lets the
  // user pick a marker. A negative packet means there is no such point, and the calculator is not
  // opened.
  std::int64_t q = doc_->trigger;
  if (id == 2014) {
    CMarkersDlg dialog(doc_->fileInfo.get(), this);
    if (dialog.DoModal() != platform::IDOK || dialog.selected < 0) return;
    q = doc_->fileInfo->GetMarkerPacket(dialog.selected);
  }
  if (q < 0) return;
  TimingRequest request;
  request.global = request.lowSpeed = request.fullSpeed = request.transactions = request.device = 0;
  // The clicked packet may lie on either side of the marker or trigger, so the two are put in
  // order here. A click on packet 900 with the trigger at 120 gives 120 to 900.
  request.startPacket = static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(q)));
  request.endPacket = static_cast<std::uint32_t>(std::max<std::uint64_t>(static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(q)));
  // The channel is judged by the start packet alone: 1 for a single channel trace or a start in
  // the primary part, 0 for a start at or after the first secondary packet.
  request.channel = !doc_->TwoChannels() || request.startPacket < doc_->FirstSecondary() ? 1 : 0;
  if (openTimingCalculator) openTimingCalculator(&request);
}

// ---------------------------------------------------------------- searches

std::int64_t CChildFrame::SearchNext(CSearchOptions& d) {
  // Packet numbers run through the primary channel first and then the secondary one. With N = 1000
  // and P = 600, a primary search covers 0 to 599 and a secondary search 600 to 999. An empty
  // channel gives a high below its low, and the search ends before the document is asked.
  const std::int64_t N = doc_->GetPacketCount();
  const bool two = doc_->TwoChannels();
  const std::int64_t P = two ? doc_->FirstSecondary() : N;
  const bool secondary = two && GlobalSearch().searchSecondary;
  const std::int64_t low = secondary ? P : 0;
  const std::int64_t high = secondary ? N - 1 : P - 1;
  if (high < low) return -1;
  d.document = doc_.get();
  Arm(d);
  bool forward = d.forward;
  bool wrapped = false;
  // A start set in the view goes before the definition's origin. The value -1 means that none is
  // set, and the start is then worked out below.
  std::int64_t s = view_->SearchStart();
  // A match inside a transaction or transfer put the row of that item on
  // top: the next search from the top goes on from the match, not from the
  // item's first packet, from which it would find the same packet again.
  if (s == -1 && d.origin == 1 && lastFound_ >= low && lastFound_ <= high) {
    const CScrutanelView::RowPosition holder = view_->ItemRowOf(lastFound_);
    if (holder.packet >= 0 && holder == view_->TopRow()) s = lastFound_;
  }
  // The origin chooses the start: 1 is the top row, 2 the last match (or the top row when there is
  // none), 3 the low end of the searched channel, and any other value its high end.
  if (s == -1) {
    const std::int64_t t = view_->Top();
    switch (d.origin) {
      case 1:
        if (secondary) {
          if (t >= P) {
            s = t;
          } else {
            wrapped = true;
            const auto& merge = doc_->MergeTable();
            // The top row is a primary packet while the secondary channel is searched, so the
            // merge table gives the place to start from. Going forward with P = 600 and N = 1000,
            // an entry of 0 starts at 600, an entry of 720 at 721, and an entry of 999 stays at
            // 999.
            const std::int64_t m = static_cast<std::size_t>(t) < merge.size() ? merge[static_cast<std::size_t>(t)] : 0;
            s = forward ? (m + 1 == 1 ? P : std::min(m + 1, N - 1)) : m;
          }
        } else if (t <= high) {
          s = t;
        } else {
          // The top row is a secondary packet while the primary channel is searched. The loop
          // steps through the document's own packet order, in the search direction, until it meets
          // a primary number. If it runs out first, the start becomes the high end going forward
          // and packet 0 going backward.
          wrapped = true;
          s = t;
          while (s >= 0 && s > high) s = forward ? doc_->NextPacket(s) : doc_->PreviousPacket(s);
          if (s < 0) {
            s = forward ? high : 0;
            if (!forward) wrapped = false;
          }
        }
        break;
      case 2: s = lastFound_ >= 0 ? lastFound_ : t; break;
      case 3: s = low; break;
      default: s = high; break;
    }
  }
  // A view without flags passes null, since an empty vector has no element to point to.
  const std::uint8_t* flags = view_->State().flags.empty() ? nullptr : view_->State().flags.data();
  std::int64_t r = doc_->SearchPackets(s, d, flags, wrapped);
  // The view's start serves for one search and is cleared whatever the outcome. The last match is
  // cleared too, so after a failed or cancelled search an origin of 2 falls back to the top row.
  view_->SetSearchStart(-1);
  lastFound_ = -1;
  if (r == -1) {
    // Wrapping or reversing is offered only for a search from the top row that did not already
    // begin at the channel's own end. A forward search from 250 leaves 0 to 249 unseen and asks;
    // one from 0 has covered the whole channel and reports the failure at once.
    const bool offerWrap = d.origin == 1 && ((forward && s != low) || (!forward && s != high));
    if (!offerWrap) {
      Warn("Specified event not found !", "Search");
      return -1;
    }
    CSearchContinueDlg question(this);
    question.DoModal();
    std::int64_t start = s;
    if (question.wrap) {
      wrapped = true;
      start = forward ? low : high;
    } else if (question.reverse) {
      // Reversing starts again from the same packet and also turns the program's search direction,
      // so later searches keep it. SetDirection changes only the global definition, so a
      // definition of the caller's own is turned separately. The forward flag must follow by hand
      // because Arm is not run a second time.
      SetDirection(forward ? 32793 : 32792);
      if (&d != &GlobalSearch().definition) d.direction = forward ? 0 : 1;
      d.forward = forward = !forward;
    } else {
      return -1;
    }
    r = doc_->SearchPackets(start, d, flags, wrapped);
    if (r == -1 && d.origin == 1) Warn("Specified event STILL not found !", "Search");
    if (r == -1) return -1;
  }
  // A cancelled search returns before the view is moved and leaves no last match.
  if (r == -2) return -2;
  // Starting from either end is good for one successful search. If the origin stayed at 3 or 4,
  // the next search would begin at the same end and stop at the same match again.
  if (d.origin == 3 || d.origin == 4) d.origin = 2;
  lastFound_ = r;
  // A data pattern match is highlighted in the found row's data.
  int from = -1, to = -1;
  if (d.patternOn && d.patternPos != -1) {
    // Both ends are inclusive: a pattern of 3 items found at position 4 highlights 4 to 6.
    from = d.patternPos;
    to = d.patternPos + static_cast<int>(d.patternSeq.items.size()) - 1;
  }
  view_->GoToPacket(r, true, from, to);
  return r;
}

void CChildFrame::SetDirection(int id) { GlobalSearch().definition.direction = id == kCmdSearchForward ? 1 : 0; }

void CChildFrame::QuickSearch(int id) {
  // The quick searches write into the global definition itself, so Find Next afterwards repeats
  // the last of them. The event switches are reset first, and each branch then turns on the one
  // condition it needs. The direction is left as the user set it.
  CSearchOptions& g = GlobalSearch().definition;
  g.SelectAllEvents(false);
  g.exclusion = 0;
  g.document = doc_.get();
  if (id >= kCmdGoToOut && id <= kCmdGoToDatax) {
    // The table is indexed by the distance of the command from kCmdGoToOut, so its order must
    // follow the command ids. The last id of the range, kCmdGoToDatax, has no entry and is handled
    // on its own.
    static const std::uint8_t kPids[] = {0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0x4B, 0x5A, 0x78, 0x3C};
    CMaskMatch m;
    m.offset = 9;
    if (id == kCmdGoToDatax) {
      // The mask leaves bits 0 and 4 open, so one pattern takes in several values. Of those in the
      // table above, 0xC3 and 0xD2 both give 0xC2 under 0xEE and match, while 0x4B gives 0x4A and
      // does not.
      m.mask = 0xEE;
      m.value = 0xC2;
    } else {
      m.mask = 0xFF;
      m.value = kPids[id - kCmdGoToOut];
    }
    g.intersection = 1;
    g.pidOn = 1;
    g.pidList.items.assign(1, m);
  } else if (id == kCmdNextEmptyFrame || id == kCmdNextNonEmptyFrame) {
    g.intersection = 1;
    g.frameKindOn = 1;
    g.frameParam = 2;
    g.frameCounts[0] = g.frameCounts[1] = 5;
    g.frameMode = id == kCmdNextEmptyFrame ? 2 : 3;
  } else if (id >= kCmdGoToBusFirst && id < kCmdGoToBusFirst + 5) {
    // Reset, Suspend, Resume, SE1, SE0.
    static const std::uint8_t kMasks[] = {0x80, 0xF2, 0xF2, 0xF2, 0x80};
    static const std::uint8_t kValues[] = {0x80, 0x20, 0x10, 0x40, 0x80};
    // The masks and values are parallel tables in the order of the commands, so a new entry must
    // go into both at the same place.
    const int k = id - kCmdGoToBusFirst;
    CMaskMatch m;
    m.mask = kMasks[k];
    m.value = kValues[k];
    g.intersection = 1;
    g.busCondOn = 1;
    g.busCondList.items.assign(1, m);
    // Reset and SE0 have the same mask and value, 0x80, so the pattern alone cannot tell them
    // apart. The extra flag bit does: 0x2 for Reset and 0x4 for SE0.
    if (k == 0) g.busCondFlags |= 0x2;
    if (k == 4) g.busCondFlags |= 0x4;
  } else if (id == kCmdGoLowSpeed || id == kCmdGoFullSpeed) {
    // Both speeds test the same single bit, 0x04: set for low speed, clear for full speed.
    CMaskMatch m;
    m.mask = 0x04;
    m.value = id == kCmdGoLowSpeed ? 0x04 : 0x00;
    g.intersection = 1;
    g.busCondOn = 1;
    g.busCondList.items.assign(1, m);
  } else if (id >= kCmdDataLengthFirst && id < kCmdDataLengthFirst + 20) {
    // The menu item stands for a place in the document's list, so the list must exist before the
    // id can be turned into a length. If it cannot be built, or is shorter than the index, no
    // search is run.
    if (!doc_->BuildDeviceLists()) return;
    const auto& lengths = doc_->DataLengthList();
    const auto index = static_cast<std::size_t>(id - kCmdDataLengthFirst);
    if (index >= lengths.size()) return;
    CMaskMatch m;
    m.wideMask = 0xFFFF;
    m.wideValue = lengths[index];
    m.offset = 0;
    g.lengthList.items.assign(1, m);
    g.lengthOn = 1;
  } else if (id >= kCmdAddrEndpFirst && id < kCmdAddrEndpFirst + 20) {
    g.tokenList.items.clear();
    if (!doc_->BuildDeviceLists()) return;
    const auto& list = doc_->DeviceList();
    const auto index = static_cast<std::size_t>(id - kCmdAddrEndpFirst);
    if (index >= list.size()) return;
    // An entry holds the address in bits 8 to 14 and the endpoint in the low four bits, with 0x80
    // standing for the whole device. 0x0502 is address 5, endpoint 2; 0x0580 is address 5 with 128
    // passed for all endpoints.
    const std::uint16_t entry = list[index];
    const int a = (entry >> 8) & 0x7F;
    g.AddDeviceToken(a, (entry & 0x80) ? 128 : (entry & 0x0F));
    g.tokenKinds = 7;
  } else {
    return;
  }
  SearchNext(g);
}

bool CChildFrame::OnSearchCommand(int id) {
  // The result tells whether the id is a search command, not whether something was found: a
  // cancelled dialog or a failed search still returns true. The quick searches are taken out first
  // because most of them are ranges of ids that the switch does not list.
  GlobalSearchState& gs = GlobalSearch();
  CSearchOptions& g = gs.definition;
  if ((id >= kCmdGoToOut && id <= kCmdGoToDatax) || id == kCmdNextEmptyFrame || id == kCmdNextNonEmptyFrame ||
      (id >= kCmdAddrEndpFirst && id < kCmdAddrEndpFirst + 20) ||
      (id >= kCmdDataLengthFirst && id < kCmdDataLengthFirst + 20) ||
      (id >= kCmdGoToBusFirst && id < kCmdGoToBusFirst + 5) || id == kCmdGoLowSpeed || id == kCmdGoFullSpeed) {
    QuickSearch(id);
    return true;
  }
  switch (id) {
    case kCmdFind: OnFind(); return true;
    case kCmdErrorSearch: {
      g.SelectAllEvents(false);
      g.exclusion = 0;
      g.document = doc_.get();
      CNextErrorDlg dialog(&g, &doc_->defaultOptions, doc_.get(), this);
      if (dialog.DoModal() != platform::IDOK) return true;
      g.errorsOn = 1;
      g.intersection = 0;
      SearchNext(g);
      return true;
    }
    case kCmdDataPattern: {
      g.SelectAllEvents(false);
      g.exclusion = 0;
      g.document = doc_.get();
      SearchPatternState& p = GlobalPatternState();
      // The dialog works on a copy holding just the bytes in use. After OK the copy goes back into
      // the fixed array, cut to the array's size if it has grown longer.
      std::vector<std::uint8_t> bytes(p.dataPattern.begin(), p.dataPattern.begin() + p.dataPatternCount);
      CDataPatternDlg dialog(&g, &bytes, this);
      if (dialog.DoModal() != platform::IDOK) return true;
      p.dataPatternCount = static_cast<int>(std::min<std::size_t>(bytes.size(), p.dataPattern.size()));
      std::copy(bytes.begin(), bytes.begin() + p.dataPatternCount, p.dataPattern.begin());
      g.intersection = 1;
      g.patternOn = 1;
      SearchNext(g);
      return true;
    }
    case kCmdDeviceRequest: {
      g.SelectAllEvents(false);
      g.exclusion = 0;
      g.document = doc_.get();
      SearchPatternState& p = GlobalPatternState();
      // The sheet edits copies, so cancelling keeps the request pattern stored before. What is
      // stored after OK is the pattern as entered; the turned bytes below go only into the
      // definition.
      std::array<std::uint8_t, 8> mask = p.requestMask, value = p.requestValue;
      CSetRequestSheet sheet("Specify pattern for USB Device Request Search", this);
      sheet.page.mask = mask.data();
      sheet.page.match = value.data();
      if (sheet.DoModal() != platform::IDOK) return true;
      p.requestMask = mask;
      p.requestValue = value;
      CMaskMatch setup;
      // The search needs two packets. The anchor matches a SETUP packet by its PID byte at offset
      // 9, and the sequence then describes the DATA0 packet: its PID at offset 9 and the eight
      // request bytes at offsets 10 to 17.
      setup.mask = 0xFF;
      setup.value = 0xB4;
      setup.offset = 9;
      g.requestAnchor.items.assign(1, setup);
      CMaskMatch data0 = setup;
      data0.value = 0xC3;
      g.requestSeq.items.assign(1, data0);
      for (int i = 0; i < 8; ++i) {
        CMaskMatch m;
        // The search compares bytes with their bits in the reverse order of the entered ones, so
        // mask and value are both turned. Mask 0x0F becomes 0xF0, and value 0x13 becomes 0xC8 and
        // then 0xC0 once masked.
        m.mask = static_cast<std::uint8_t>(ReverseBits(mask[static_cast<std::size_t>(i)], 8));
        // A value bit outside the mask could never match: only masked bits count.
        m.value = static_cast<std::uint8_t>(ReverseBits(value[static_cast<std::size_t>(i)], 8)) & m.mask;
        m.offset = 10 + i;
        g.requestSeq.items.push_back(m);
      }
      g.intersection = 1;
      g.requestOn = 1;
      SearchNext(g);
      return true;
    }
    case kCmdUserDataSearch: {
      g.SelectAllEvents(false);
      g.exclusion = 0;
      g.document = doc_.get();
      // Only a recording whose timestamp mode is 3 holds external signals. Without file
      // information or options this counts as no signals, and the user is told so instead of being
      // asked for a pattern.
      const bool withSignals = doc_->fileInfo && doc_->fileInfo->options && doc_->fileInfo->options->timestampMode == 3;
      if (!withSignals) {
        Warn("This  file contains no saved external user data.", "No User Data");
        return true;
      }
      CUserDataSearchDlg dialog(this);
      dialog.m_mask = GlobalPatternState().signalMask;
      dialog.m_value = GlobalPatternState().signalValue;
      // A mask of 0 would compare no signal at all, so it is treated like a cancel and the stored
      // pattern stays.
      if (dialog.DoModal() != platform::IDOK || dialog.m_mask == 0) return true;
      GlobalPatternState().signalMask = dialog.m_mask;
      GlobalPatternState().signalValue = dialog.m_value;
      g.intersection = 1;
      // Mask and value are packed into one number with the mask above the low byte. Mask 0x0F with
      // value 0x05 gives 0x0F05.
      g.signalPattern = dialog.m_mask * 256 + dialog.m_value;
      SearchNext(g);
      return true;
    }
    case kCmdFindNext:
      if (g.IsEmpty()) Warn("No search event specified!", "Search Next");
      else SearchNext(g);
      return true;
    case kCmdSearchForward:
    case kCmdSearchBackward: SetDirection(id); return true;
    case kCmdSearchDirection: SetDirection(g.direction ? kCmdSearchBackward : kCmdSearchForward); return true;
    case kCmdSearchIn: gs.searchSecondary = !gs.searchSecondary; return true;
    case kCmdGoToTrigger:
      if (doc_->trigger >= 0) view_->GoToPacket(doc_->trigger, true);
      return true;
    case kCmdGoToPacket: {
      const bool two = doc_->TwoChannels();
      const std::int64_t N = doc_->GetPacketCount(), P = two ? doc_->FirstSecondary() : N;
      CGoToPacketDlg dialog(two && gs.searchSecondary, this);
      if (dialog.DoModal() != platform::IDOK) return true;
      // The number typed counts from the start of the chosen channel and is kept inside it. With N
      // = 1000 and P = 600, secondary packet 50 goes to 650 and 900 goes to 999, while primary
      // packet 700 goes to 599.
      std::int64_t a = dialog.packet;
      if (two && gs.searchSecondary) a = std::max(std::min(P + a, N - 1), P);
      else a = std::min(a, P - 1);
      view_->GoToPacket(a, true);
      return true;
    }
    case kCmdAddrEndpMore: {
      if (!doc_->BuildDeviceLists()) return true;
      CAddrEndpDlg dialog(false, doc_.get(), &g, nullptr, this);
      if (dialog.DoModal() == platform::IDOK) SearchNext(g);
      return true;
    }
    case kCmdDataLengthMore: {
      if (!doc_->BuildDeviceLists()) return true;
      CDataLengthDlg dialog(doc_.get(), &g, options_, this);
      if (dialog.DoModal() == platform::IDOK) SearchNext(g);
      return true;
    }
    case kCmdFrameSearch: {
      CFrameSearchDlg dialog(doc_.get(), &g, this);
      dialog.m_frameNumber = gs.frameNumber;
      dialog.m_choice = gs.frameChoice;
      if (dialog.DoModal() != platform::IDOK) return true;
      gs.frameNumber = dialog.m_frameNumber;
      gs.frameChoice = dialog.m_choice;
      g.exclusion = 0;
      SearchNext(g);
      return true;
    }
    default: break;
  }
  if (id >= kCmdMarkerFirst && id <= kCmdAllMarkers) {
    if (!doc_->fileInfo) return true;
    // The marker ids give the index directly, except the last one, which opens the list of markers
    // and takes the index from there. A negative packet means there is no such marker, and the
    // view stays where it is.
    int index = id - kCmdMarkerFirst;
    if (id == kCmdAllMarkers) {
      CMarkersDlg dialog(doc_->fileInfo.get(), this);
      if (dialog.DoModal() != platform::IDOK) return true;
      index = dialog.selected;
    }
    const std::int32_t packet = doc_->fileInfo->GetMarkerPacket(index);
    if (packet >= 0) view_->GoToPacket(packet, true);
    return true;
  }
  return false;
}

void CChildFrame::OnFind() {
  if (!doc_->BuildDeviceLists()) return;
  CSearchOptions& g = GlobalSearch().definition;
  // The sheet edits this local copy, so cancelling leaves the global definition alone. A normal
  // search copies it back after OK; Find All passes it on to the new window and does not store it.
  CSearchOptions local;
  local.CopyFrom(g);
  local.document = doc_.get();
  CSearchSheet sheet("User-Defined Find", this, view_, &local, doc_.get());
  sheet.general.viewShowsFindAll = findAllFilter_ != nullptr;
  if (runFindSheet ? !runFindSheet(sheet) : sheet.DoModal() != platform::IDOK) return;
  if (local.IsEmpty()) {
    g.CopyFrom(local);
    Warn("No search event specified!", "User-Defined Find");
    return;
  }
  if (sheet.general.findAll) {
    FindAll(local);
  } else {
    g.CopyFrom(local);
    g.document = doc_.get();
    SearchNext(g);
  }
  // A Find All that got its window has put the global definition back to its defaults, direction
  // included. The direction chosen in the sheet is therefore set again here.
  SetDirection(local.direction ? kCmdSearchForward : kCmdSearchBackward);
}

void CChildFrame::SetFindAllFilter(const CSearchOptions& d, int sourceWindow) {
  // The frame keeps a copy because the caller's definition may be a local one. The view's state
  // holds a plain pointer to this copy, so whenever the copy is replaced the pointer must be set
  // again, as is done below.
  findAllFilter_ = std::make_unique<CSearchOptions>();
  findAllFilter_->CopyFrom(d);
  findAllFilter_->document = d.document;
  // The document's hiding passes over this view keep to the results: what
  // the filter does not find stays hidden whatever the view hides besides.
  view_->State().filter = findAllFilter_.get();
  findAllSource_ = sourceWindow;
  OnUpdateFrameTitle();
}

bool CChildFrame::FindAll(const CSearchOptions& d) {
  ViewDisplayOptions copy;
  copy.CopyFrom(options_);
  // The result window lists single packets, so both decoded levels are switched off in the copy;
  // this window keeps its own.
  copy.showTransactions = copy.showTransfers = false;
  // The number is read before the new window opens, because numbering depends on how many frames
  // the document has. A frame that is alone has number 0, and 0 is then what the result window
  // records as its source.
  const int source = windowNumber_;
  CChildFrame* frame = openNewWindow ? openNewWindow() : nullptr;
  if (!frame) return false;
  frame->options_.CopyFrom(copy);
  // With hidden packets included in the search, the new window must not hide them again by its own
  // options. Every kind of hiding is therefore turned off in its copy.
  if (d.searchInHidden) {
    frame->options_.userHide = false;
    frame->options_.hideNak = frame->options_.hideSof = frame->options_.hidePreamble = false;
    frame->options_.hideLowSpeed = frame->options_.hideFullSpeed = false;
    frame->options_.hidePrimary = frame->options_.hideSecondary = false;
  }
  CSearchOptions filter;
  filter.CopyFrom(d);
  filter.document = doc_.get();
  // The exclusion is inverted because the match marks what to hide, not what to show. A definition
  // that finds one kind of packet becomes a filter that marks every other packet as hidden.
  filter.exclusion = !d.exclusion;
  frame->SetFindAllFilter(filter, source);
  // The new view hides what the source hides, then every packet that does
  // not match.
  TraceViewState& target = frame->view_->State();
  const TraceViewState& own = view_->State();
  target.flags.assign(own.flags.size(), 0);
  // Only the hidden bit is carried over, so marks such as single rows toggled by hand do not
  // follow into the result window.
  for (std::size_t i = 0; i < own.flags.size(); ++i) target.flags[i] = own.flags[i] & vf::kHidden;
  doc_->ApplyHiding(frame->options_, target, false);
  // The filter (the exclusion inverted) marks what the result window hides:
  // whole transactions where the definition is judged per transaction.
  CSearchOptions match;
  match.CopyFrom(filter);
  doc_->MarkMatching(match, target.flags, vf::kHidden);
  // The count must follow the marking, since the test for an empty result below relies on it.
  frame->view_->RecountRows();
  GlobalSearch().definition.SetDefaults();
  if (frame->view_->RowCount() == 0) {
    // Inside the main window the frame sits in a sub-window, and that has to be closed, or an
    // empty one would stay behind. The new frame is not used again after this.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(frame->parentWidget())) sub->close();
    else frame->close();
    Warn("No packets found!", "Find All");
    return false;
  }
  frame->view_->GoToPacket(doc_->firstShown, true);
  return true;
}

// ---------------------------------------------------------------- hiding

void CChildFrame::ApplyHide(bool notify) {
  doc_->ApplyHiding(options_, view_->State(), true);
  if (notify) {
    // OnTakeDisplayOptions takes its argument by reference and stores it in this frame's options.
    // A copy is passed so that source and target are not the same object.
    const ViewDisplayOptions own = options_;
    OnTakeDisplayOptions(own);
  }
  // Hiding changes the number of rows, so they are counted again before the view is laid out from
  // its top row.
  view_->RecountRows();
  view_->RebuildAt(view_->Top(), true);
}

bool CChildFrame::OnHideCommand(int id) {
  // This refers to the filter inside the frame's own options, so each change below is in force as
  // soon as the next hiding pass runs.
  CSearchOptions& f = options_.hideFilter;
  switch (id) {
    case kCmdHideSof:
    case kCmdHideNak: {
      bool& flag = id == kCmdHideSof ? options_.hideSof : options_.hideNak;
      flag = !flag;
      ApplyHide(true);
      return true;
    }
    case kCmdUserHide: {
      // The button's state when it was clicked decides; the sheet below
      // may change the switch meanwhile.
      const bool wasOn = options_.userHide;
      bool sheetShown = false;
      if (!wasOn && f.IsEmpty()) {
        const int answer = platform::MessageBox(
            "Nothing to hide defined!\n\nPress OK to jump directly to the Setup dialog box\n(Display Options\\Filters\\Edit)"
            "\nwhere you can specify packets, transactions\nand/or bus conditions to hide.\n",
            platform::MB_OKCANCEL, "User-Defined Hide");
        if (answer != platform::IDOK) return true;
        if (openHidePage) openHidePage();
        sheetShown = true;
      }
      // The filter is tested a second time because the sheet may have been closed without defining
      // anything. Hiding then stays off.
      if (!wasOn && options_.hideFilter.IsEmpty()) return true;
      // The sheet applied its own result; hiding is applied again only when
      // that result is not the state the button asks for.
      const bool sheetApplied = sheetShown && options_.userHide == !wasOn;
      // If the sheet defined a filter and turned the switch on itself, the state already fits and
      // no second pass runs. If it defined a filter but left the switch off, the switch is turned
      // on here and the pass follows.
      options_.userHide = !wasOn;
      if (!sheetApplied) ApplyHide(true);
      return true;
    }
    case kCmdHideDevicesMore: {
      if (!doc_->BuildDeviceLists()) return true;
      CAddrEndpDlg dialog(true, doc_.get(), &f, &options_.hiddenDevices, this);
      if (dialog.DoModal() != platform::IDOK) return true;
      // A device already in the list is passed over, so choosing it again adds no second entry.
      for (std::uint16_t entry : dialog.chosen)
        if (!options_.IsDeviceHidden(entry)) options_.hiddenDevices.push_back(entry);
      options_.userHide = true;
      ApplyHide(false);
      return true;
    }
    case kCmdHideAddress:
    case kCmdShowAllDevices:
      break;
    default:
      // The numbered hide items cover 20 ids. An id outside them that had no case above is not a
      // hide command, and false is returned.
      if (id < kCmdHideDevicesFirst || id >= kCmdHideDevicesFirst + 20) return false;
      break;
  }
  f.document = doc_.get();
  if (id == kCmdShowAllDevices) {
    // Hidden devices are recorded in three places: the filter's token patterns, its marks per
    // address and endpoint, and the option list. They are emptied together, since one left over
    // would disagree with the others. The user-defined hide switch itself is not changed.
    f.SelectAllEvents(false);
    f.document = doc_.get();
    f.tokenList.items.clear();
    f.ClearHiddenDevices();
    f.tokenKinds = 0;
    options_.hiddenDevices.clear();
    ApplyHide(false);
    return true;
  }
  CMaskMatch m;
  m.offset = 9;
  int address = 0;
  if (id == kCmdHideAddress) {
    // The seven address bits are matched in reversed order, above a lowest bit that belongs to the
    // endpoint and is left open by the mask 0xFE. Address 5 reverses to 0x50, shifts to 0xA0 and
    // gives the value 0xA084. In the low byte the mask 0xCC takes the SETUP value 0xB4 to 0x84, so
    // it matches.
    address = view_->HideAddress() & 0x7F;
    m.wideMask = 0xFECC;
    m.wideValue = 0x84 | (static_cast<std::uint32_t>(ReverseBits(static_cast<unsigned>(address), 7) << 1) << 8);
    f.hiddenDevices[static_cast<std::size_t>(address)] = 1;
    const auto entry = static_cast<std::uint16_t>((address << 8) | 0x80);
    if (!options_.IsDeviceHidden(entry)) options_.hiddenDevices.push_back(entry);
  } else {
    if (!doc_->BuildDeviceLists()) return true;
    const auto& list = doc_->DeviceList();
    const auto index = static_cast<std::size_t>(id - kCmdHideDevicesFirst);
    if (index >= list.size()) return true;
    const std::uint16_t entry = list[index];
    address = (entry >> 8) & 0x7F;
    const std::uint32_t addressByte = ReverseBits(static_cast<unsigned>(address), 7) << 1;
    // An entry with bit 0x80 hides the whole device. The pattern tests the same bits as the one
    // for a single address, but is written here with the first byte highest and a third byte that
    // is not compared: address 5 gives 0x84A000.
    if (entry & 0x80) {
      m.SetValueAndMask(3, 0xCCFE00, 0x840000 | (addressByte << 8), 9);
      f.hiddenDevices[static_cast<std::size_t>(address)] = 1;
    } else {
      // The endpoint is split over two bytes: its lowest bit ends the address byte and the other
      // three, reversed, head the next one. Address 5 with endpoint 3 gives 0xA1 and 0x80, so the
      // value is 0x80A184, and bit 3 is set in the endpoint marks of address 5.
      const int e = entry & 0x0F;
      const std::uint32_t byte10 = addressByte | static_cast<std::uint32_t>(e & 1);
      const std::uint32_t byte11 = (ReverseBits(static_cast<unsigned>(e >> 1), 3) << 5) & 0xE0;
      m.wideMask = 0xE0FFCC;
      m.wideValue = 0x84 | (byte10 << 8) | (byte11 << 16);
      f.hiddenEndpoints[static_cast<std::size_t>(address)] |= static_cast<std::uint16_t>(1u << e);
    }
    if (std::find(options_.hiddenDevices.begin(), options_.hiddenDevices.end(), entry) == options_.hiddenDevices.end())
      options_.hiddenDevices.push_back(entry);
  }
  f.tokenList.items.push_back(m);
  f.tokenKinds = 15;
  f.kindHints |= 0x1;
  // Exclusion must be off here, so that the filter hides the devices it names and not everything
  // else. The switch is turned on with it, as a new entry would otherwise have no effect.
  f.exclusion = 0;
  options_.userHide = true;
  ApplyHide(false);
  return true;
}

// ---------------------------------------------------------------- exports

void CChildFrame::SetExportSettingsFromPacket(ExportRequest& s, const CPacketViewLine& row) {
  // These are the starting values of the export dialog for the clicked row. A SETUP, IN or OUT row
  // supplies its token bit, address and endpoint. Any other row clears deviceGiven and leaves
  // address and endpoint as they were.
  s.deviceGiven = 1;
  s.tokenMask = 0;
  s.qualifyHandshake = 1;
  s.handshakeMask = 0x800;
  s.printHeaders = 1;
  s.sizeInBytes = 0;
  s.binary = 0;
  s.toScreen = 0;
  switch (row.PidNibble()) {
    case rec::kSetup: s.tokenMask = 0x10; break;
    case rec::kIn: s.tokenMask = 0x40; break;
    case rec::kOut: s.tokenMask = 0x80; break;
    default: s.deviceGiven = 0; return;
  }
  s.address = static_cast<std::uint16_t>(row.Address());
  s.endpoint = static_cast<std::uint16_t>(row.Endpoint());
}

void CChildFrame::ExportData(ExportRequest& s, std::uint32_t from) {
  const RecordingOptions* recording = doc_->fileInfo ? doc_->fileInfo->options.get() : nullptr;
  // Bit 0 of the control word marks a recording with shortened data blocks. Its data would have
  // gaps, so the export is refused before any dialog opens.
  if (recording && (recording->controlWord & 1)) {
    platform::MessageBox("Data blocks were truncated while recording this file", platform::MB_OK,
                         "Data cannot be exported");
    return;
  }
  CExportDataDlg settings(&s, this);
  if (settings.DoModal() != platform::IDOK) return;
  const std::uint32_t N = doc_->GetPacketCount();
  // This test must come before the subtraction below: the counts are unsigned, and 0 minus 1 would
  // wrap to a huge packet number.
  if (N == 0) return;
  const std::uint32_t lastPrimary = (doc_->TwoChannels() ? doc_->FirstSecondary() : N) - 1;
  CPacketRangeDlg range(*doc_, "Export data in packet range", from, lastPrimary, false, this);
  if (range.DoModal() != platform::IDOK) return;
  // The end is held to the primary channel, whatever the dialog returned: with the first secondary
  // packet at 600, an end of 800 becomes 599.
  const std::uint32_t first = range.from, last = std::min(range.to, lastPrimary);
  // The path is appended to the string directly. The fixed line buffer takes only numbers and
  // short words, so a long path cannot be cut by it.
  std::string header = "File " + doc_->GetPathName() + ".\n";
  char line[160];
  std::snprintf(line, sizeof line, "Packets from %u to %u.\nExport ", first, last);
  header += line;
  std::snprintf(line, sizeof line, "Data for Address %03d ", s.address);
  header += line;
  if (s.endpoint == 128) {
    header += "All Endpoints ";
  } else {
    std::snprintf(line, sizeof line, "Endpoint %03d ", s.endpoint);
    header += line;
  }
  header += "\nTokens included: ";
  if (s.tokenMask & 0x10) header += "SETUP ";
  if (s.tokenMask & 0x40) header += "IN ";
  if (s.tokenMask & 0x80) header += "OUT ";
  header += "\nAcknowledgement Qualification: ";
  if (!s.qualifyHandshake) header += "None required: includes everything ";
  else if ((s.handshakeMask & 0xC00) == 0xC00) header += "Both NAKs and ACKs\n";
  else if (s.handshakeMask & 0x400) header += "NAKs only\n";
  else if (s.handshakeMask & 0x800) header += "ACKs only\n";
  else header += "NO ACKs or NAKs\n";
  if (s.sizeInBytes > 0) {
    std::snprintf(line, sizeof line, "Size limit %i bytes.\n", s.sizeInBytes);
    header += line;
  }
  header += "\n";
  if (s.toScreen) {
    // The document's export starts its text afresh: the header goes first.
    std::string data;
    doc_->ExportData(first, last, s, data);
    CReportTextWnd window(this, "Export Data to Screen");
    window.text = header + data;
    window.DoModal();
    return;
  }
  const std::string path = s.binary ? SavePath("Export data to file", "dat", "Binary Data Files (*.dat)|*.dat|")
                                    : SavePath("Export data to file", "txt", "Text Files (*.txt)|*.txt|");
  if (path.empty()) return;
  // A text file begins with the header and the data is added behind it. A binary file starts
  // empty, because a header would become part of the data.
  std::string text = s.binary ? std::string() : header;
  std::vector<std::uint8_t> binary;
  if (s.binary) s.binarySink = &binary;
  else s.textSink = &text;
  std::string ignored;
  doc_->ExportData(first, last, s, ignored);
  // The settings belong to the caller and the sinks point at local variables here. They must be
  // cleared before returning, or the settings would keep pointers to objects that are gone.
  s.binarySink = nullptr;
  s.textSink = nullptr;
  const bool ok = s.binary ? platform::WriteFileAtomically(path, std::string(binary.begin(), binary.end()))
                           : platform::WriteFileAtomically(path, ToCrLf(text));
  if (!ok) platform::MessageBox("Unable to export data", platform::MB_OK | platform::MB_ICONERROR, "Error!");
}

int CChildFrame::WritePacketExport(bool quiet, int mode, const std::string& path, std::uint32_t first,
                                   std::uint32_t last, bool autoFrames, bool leaveOutNaks, bool leaveOutDeviceSide) {
  // The default range ends with the last primary packet, and a trace without primary packets has
  // nothing to export.
  const std::uint32_t N = doc_->GetPacketCount();
  const std::uint32_t shown = doc_->TwoChannels() ? doc_->FirstSecondary() : N;
  if (shown == 0) return exportresult::kNoPackets;
  if (first == 0 && last == 0) {
    first = static_cast<std::uint32_t>(std::max<std::int64_t>(view_->Top(), 0));
    last = shown - 1;
  }
  // A range of one packet is no range: nothing is written (also when the
  // default range is the one packet of the trace).
  if (first == last) return exportresult::kSinglePacket;
  // The view stays in export mode while the file is written and is put back with -1. The early
  // returns above come before the switch, so none of them can leave the mode set.
  view_->SetExportMode(mode);
  PacketExportArgs args;
  args.mode = mode;
  args.path = path;
  args.first = first;
  args.last = last;
  args.autoFrames = autoFrames;
  args.leaveOutNaks = leaveOutNaks;
  args.leaveOutDeviceSide = leaveOutDeviceSide;
  const auto& flags = view_->State().flags;
  const int result = WritePacketExportFile(*doc_, *view_, flags.empty() ? nullptr : flags.data(), args);
  view_->SetExportMode(-1);
  if (result == exportresult::kFileError && !quiet)
    platform::MessageBox("Unable to save packets in text format", platform::MB_OK | platform::MB_ICONERROR, "Error!");
  // With quiet a file error shows no message, but the caller still gets it as the result.
  return result;
}

int CChildFrame::ExportPackets(int mode) {
  if (options_.showTransactions)
    platform::MessageBox("This will export only Packets, NOT Transactions.", platform::MB_OK, "For Your Information");
  const std::uint32_t N = doc_->GetPacketCount();
  if (N == 0) return exportresult::kNoPackets;
  // The top row can be negative when the view shows nothing. It is raised to 0 before the cast,
  // which would otherwise turn it into a very large number.
  const std::uint32_t top = static_cast<std::uint32_t>(std::max<std::int64_t>(view_->Top(), 0));
  const std::uint32_t lastPrimary = (doc_->TwoChannels() ? doc_->FirstSecondary() : N) - 1;
  std::uint32_t from = top, to = lastPrimary;
  bool autoFrames = true, naks = false, device = false;
  if (mode == 1) {
    CGeneratorExportDlg dialog(this);
    dialog.from = from;
    dialog.to = to;
    if (dialog.DoModal() != platform::IDOK) return exportresult::kCancelled;
    from = dialog.from;
    to = dialog.to;
    autoFrames = dialog.frameNumbering != 1;
    // The dialog asks what to include while the writer takes what to leave out, so both answers
    // are inverted in the final call. Text mode does not ask, and so leaves out both.
    naks = dialog.includeNaks != 0;
    device = dialog.includeDeviceSide != 0;
  } else {
    CPacketRangeDlg dialog(*doc_, "Save packets in text format", from, to, false, this);
    if (dialog.DoModal() != platform::IDOK) return exportresult::kCancelled;
    from = dialog.from;
    to = dialog.to;
  }
  // Typed numbers past the end are brought back to the last packet. The two are then ordered by
  // the document's own sequence, not by their numbers, since packets of two channels are numbered
  // one channel after the other. The test for a single packet comes last because clamping can make
  // both ends equal.
  from = std::min(from, N - 1);
  to = std::min(to, N - 1);
  if (!doc_->IsBefore(from, to)) std::swap(from, to);
  if (from == to) return exportresult::kSinglePacket;
  // The packet exports keep the current folder.
  std::string path;
  if (mode == 1) {
    path = SavePath(Printf("Save packets %i", from) + Printf(" to %i in Generator Text File format", to), "utg",
                    "USB Dravo Generator Text Files (*.utg)|*.utg|", true);
  } else {
    path = SavePath("Save packets " + PacketLabel(*doc_, from, "%i") + " to " + PacketLabel(*doc_, to, "%i") +
                        " in text format...",
                    "txt", "Text Files (*.txt)|*.txt|", true);
  }
  if (path.empty()) return exportresult::kCancelled;
  return WritePacketExport(false, mode, path, from, to, autoFrames, !naks, !device);
}

const char* CChildFrame::ExportDecodedItemsText() const {
  // The decoded lists are laid out in one view of the document at a time. In any other view, or
  // before transactions are decoded, null tells the caller that there is no such export.
  if (!view_ || doc_->DecodedView() != &view_->State() || !doc_->Transactions()) return nullptr;
  return doc_->Transfers() ? "&Transfers to text" : "&Transactions to text";
}

int CChildFrame::ExportDecodedItems() {
  if (!ExportDecodedItemsText()) return exportresult::kNoPackets;
  // Transfers go before transactions when both exist, in the same order as the menu text, so the
  // file holds what the item promised.
  const CDecodedItemList* list = doc_->Transfers() ? doc_->Transfers() : doc_->Transactions();
  const bool transfers = list == doc_->Transfers();
  const std::string word = transfers ? "transfers" : "transactions";
  if (list->Count() == 0) return exportresult::kNoPackets;
  CPacketRangeDlg range(*doc_, "Save " + word + " in text format", transfers ? "From Transfer:" : "From Transaction:",
                        transfers ? "To Transfer:" : "To Transaction:", static_cast<std::uint32_t>(list->Count()), this);
  if (range.DoModal() != platform::IDOK) return exportresult::kCancelled;
  const std::string path = SavePath("Save " + word + " " + std::to_string(range.from) + " to " +
                                        std::to_string(range.to) + " in text format...",
                                    "txt", "Text Files (*.txt)|*.txt|");
  if (path.empty()) return exportresult::kCancelled;
  platform::WaitCursor wait;
  // Export mode surrounds the writing just as in the packet export, and must be ended with -1 on
  // the way out.
  view_->SetExportMode(0);
  const int result = WriteDecodedItemsFile(*doc_, *view_, *list, range.from, range.to, path);
  view_->SetExportMode(-1);
  return result;
}

// ---------------------------------------------------------------- Save As, reports

bool CChildFrame::OnSaveAs() {
  // The range offered begins at the top row, or at 0 when the view has none.
  const std::int64_t first = std::max<std::int64_t>(view_->Top(), 0);
  CSaveAsFileDialog dialog(doc_.get(), first, doc_->lastShown, "usb", doc_->GetPathName(),
                           "USB Dravo Trace Files (*.usb)|*.usb|", this);
  if (platform::ExecDialog(dialog) != QDialog::Accepted) return false;
  const std::string path = dialog.Path();
  if (path.empty()) return false;
  const CSaveAsPanel& panel = *dialog.Panel();
  CScrutanelDoc::SaveAsChoice choice;
  choice.path = path;
  choice.all = panel.wholeTrace != 0;
  // "All" is the whole trace, also when its hidden packets are left out.
  choice.first = choice.all ? 0 : static_cast<std::uint32_t>(std::max<std::int64_t>(panel.first, 0));
  choice.last = choice.all ? doc_->GetPacketCount() - 1 : static_cast<std::uint32_t>(std::max<std::int64_t>(panel.last, 0));
  choice.skipHidden = panel.leaveOutHidden != 0;
  choice.rename = panel.renameChoice != 0;
  platform::WaitCursor wait;
  // Both values are taken before saving because SaveAs can change them: a document held in memory
  // may be a file document afterwards. The comparison below needs the old state, and the frames
  // need to know which view had the decoded levels.
  const bool inMemory = doc_->inMemory;
  const TraceViewState* decoded = doc_->DecodedView();
  if (!doc_->SaveAs(choice, &view_->State())) return false;
  // A generator text saved whole is read again from the new trace file:
  // its windows show it as they did.
  if (inMemory && !doc_->inMemory) ShowDocumentReadAgain(decoded);
  // A whole trace saved carries its new name in every window's title.
  Renumber(doc_.get());
  return true;
}

void CChildFrame::OnTransactionSummary() {
  if (doc_->GetPacketCount() == 0) return;
  // The range offered runs from the first to the last shown packet. The report is built completely
  // before its window opens, so cancelling the range costs no work.
  CPacketRangeDlg range(*doc_, "Transaction Report", doc_->firstShown, doc_->lastShown, false, this);
  if (range.DoModal() != platform::IDOK) return;
  CReportTextWnd window(this, "Transaction Report");
  doc_->BuildTransactionSummary(window.text, range.from, range.to);
  window.DoModal();
}

// ---------------------------------------------------------------- menus

std::vector<MenuItem> CChildFrame::MarkerMenu() const {
  // A document without file information has no markers to list and gives an empty menu.
  std::vector<MenuItem> menu;
  if (doc_->fileInfo) doc_->fileInfo->FillMarkerMenu(menu);
  return menu;
}

std::vector<MenuItem> CChildFrame::DeviceMenu(int base) {
  std::vector<MenuItem> menu;
  // The items are numbered from base, and the go-to and hide commands later subtract the same base
  // to get the place in the document's device list. The list must therefore keep its order between
  // showing the menu and running the command.
  doc_->FillDeviceMenu(menu, base, options_, false);
  return menu;
}

}  // namespace legacy
