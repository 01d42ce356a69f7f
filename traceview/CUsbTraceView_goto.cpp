// The USB trace view: the Go to commands of the Search menu and Find Next.
// Most build a one-criterion search in the main frame's search options and
// run the view's search step; the go-to by packet type (while the USB
// layer's type table is ready) and the any-error go-to scan the packets
// themselves, and Find Next repeats whichever of those ran last.
#include <array>
#include <new>
#include <vector>

#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "search/CMethodList.h"
#include "search/CSearchOptions.h"
#include "search/CUsbSearchableThings.h"
#include "trace/CRecordSizeTable.h"
#include "trace/CTraPool.h"
#include "trace/CUsbTransactionRecord.h"
#include "trace/CUsbTransferRecord.h"
#include "trace/CUsbTraceData.h"
#include "trace/CViewSettings.h"
#include "trace/UsbCrc.h"
#include "traceview/CDataBlockDlg.h"
#include "traceview/CTraceViewFrameLink.h"
#include "traceview/CTraceViewServices.h"
#include "documents/CommandIds.h"
#include "traceview/CUsbTraceView.h"

namespace {

// Tested against the word bits of the level 0 size table, so OnGoToAnyError finds damaged packets
// without the packet type table or a search criterion.
constexpr std::uint32_t kErrorBitOfRecord = 0x1000;

// The "Switching to Transaction View" notice is shown once per program run.
bool g_otgSearchNoticeShown = false;

// The bus-condition commands 32942-32954: the packet type code of a direct
// scan (0 when the command has none) and the bus-condition bit of a
// criterion search.
struct BusConditionCommand {
  // With a nonzero code the direct scan is used only while the type table is ready; until then the
  // same command falls back to the criterion search with conditionBit.
  std::uint8_t typeCode;
  std::uint32_t conditionBit;
};
// The order of the rows matters: a row is picked by command minus kCmdFirstGoToBusCondition, so
// 32944 takes row 2 and gets type code 132. A row inserted in the middle would shift the commands
// after it.
constexpr std::array<BusConditionCommand, 13> kBusConditions = {{
    {0, BusCondition::kKeepAlive},      // 32942 "Keep &Alive"
    {199, BusCondition::kReset},        // 32943 "&Reset"
    {132, BusCondition::kSuspend},      // 32944 "&Suspend"
    {133, BusCondition::kResume},       // 32945 "Resu&me"
    {0, BusCondition::kChirp},          // 32946 "&Chirp"
    {134, BusCondition::kSe1},          // 32947 "SE&1"
    {135, BusCondition::kSe0},          // 32948 "SE&0"
    {131, BusCondition::kFullSpeedJ},   // 32949 "FS &J on HS"
    {130, BusCondition::kFullSpeedK},   // 32950 "FS &K on HS"
    {0, BusCondition::kLowSpeed},       // 32951 "&Low Speed"
    {0, BusCondition::kFullSpeed},      // 32952 "&Full Speed"
    {0, BusCondition::kHighSpeed},      // 32953 "&High Speed"
    {0, BusCondition::kVBusChange},     // 32954 "&VBus Voltage Change"
}};

// The error bits of commands 32809-32823.
constexpr std::array<std::uint32_t, 15> kErrorBits = {1,   2,    4,    8,    16,   32,   64,    128,
                                                      256, 512,  2048, 4096, 1024, 8192, 0x4000};

// A data PID code stored as it is recorded: c | (~c << 4).
std::uint8_t StoredPid(std::uint32_t code) {
  // The high nibble is the complement of the low one: code 3 gives 0x03 | (0x0C << 4) = 0xC3.
  return static_cast<std::uint8_t>((code & 0x0F) | ((~code & 0x0F) << 4));
}

// The highest level the view shows (0 without a model).
int HighestShownLevel(CViewSettings* model) {
  if (model == nullptr) return 0;
  const std::uint32_t bits = model->GetShownLevels().Bits();
  int level = 0;
  // The loop runs upward and overwrites, so the last set bit wins: levels 0, 1 and 3 (bits 0x0B)
  // give 3. An empty mask gives 0, the same as no model.
  for (int i = 0; i < 32; ++i)
    if (bits & (1u << i)) level = i;
  return level;
}

bool DocumentHasItems(CAnalyzerDoc* document) {
  return document != nullptr && document->GetHeader() != nullptr && document->GetHeader()->GetItemCount() > 0;
}

}  // namespace

// Takes over the criterion: it is handed to the search options, or deleted when there are none, so
// callers must not touch it afterwards. The search runs through this class's FindNext, which also
// ends any repetition of a direct scan.
void CUsbTraceView::CriterionSearch(CSearchableThing* thing) {
  CSearchOptions* options = GetSearchOptions();
  if (options == nullptr) {
    delete thing;
    return;
  }
  options->Reset(1);
  options->AddSearchableThing(thing);
  FindNext();
}

// ---- by packet type -----------------------------------------------------------------

void CUsbTraceView::OnGoToPid(std::uint32_t command) {
  CAnalyzerDoc* document = GetTraceDocument();
  CSearchOptions* options = GetSearchOptions();
  if (document == nullptr || options == nullptr || document->GetLevelItemCount(0) < 3) return;
  options->Reset(1);
  // The type table answers without criteria, so it is preferred. While it is not ready, the stored
  // PID byte of each packet is compared instead.
  if (IsTypeTableReady()) {
    GoToTypeCode(command);
    return;
  }
  CSearchableThing* thing = nullptr;
  // Commands up to the reserved PID stand for one PID code, their offset from the first command.
  // The remaining command asks for any data PID and needs a list of alternatives.
  if (command <= kCmdGoToReservedPid) {
    thing = new CPacketSearchableThing(UsbCriterion::kPids, new CMMBYTE(0xFF, StoredPid(command - kCmdFirstGoToPid), 0));
  } else {
    auto* list = new CMethodListCMM_BYTE(SearchFlags::kMethodList | SearchFlags::kFixedOffset | 1);
    // These are the stored forms of codes 0 to 3, as StoredPid would build them; GoToTypeCode
    // looks for the same four as the type range 0 to 3.
    for (std::uint8_t stored : {0xF0, 0xE1, 0xD2, 0xC3}) list->Add(new CMMBYTE(0xFF, stored, 0));
    thing = new CPacketSearchableThing(UsbCriterion::kPids, list);
  }
  CriterionSearch(thing);
}

// Scans the packet type table from the packet next to the current one, in the search direction,
// and shows the first visible packet whose type lies in the command's range. It handles PID
// commands and those bus conditions that have a type code.
void CUsbTraceView::GoToTypeCode(std::uint32_t command) {
  // The repeat state is set before any check, so a scan that ends early or finds nothing is still
  // what RepeatFind runs next. Only one of the two flags may be set, since RepeatFind tests them
  // in turn.
  repeatTypeGoTo_ = true;
  repeatAnyError_ = false;
  repeatCommand_ = command;
  CAnalyzerDoc* document = GetTraceDocument();
  CUsbTraceData* usb = GetUsbFile();
  CSearchOptions* options = GetSearchOptions();
  if (document == nullptr || usb == nullptr || options == nullptr) return;
  // Held as a signed 64-bit number so that count - 1 is -1 for an empty trace and the index below
  // can step down to -1 to end a backward scan.
  const std::int64_t count = document->GetLevelItemCount(0);
  if (count - 1 < 2) return;

  // The packet types the command looks for.
  int low = -1, high = -1;
  if (command >= kCmdFirstGoToPid && command <= kCmdGoToReservedPid) {
    low = high = static_cast<int>(command - kCmdFirstGoToPid);
  } else if (command == kCmdGoToAnyData) {
    low = 0, high = 3;
  } else if (command >= kCmdFirstGoToBusCondition && command <= kCmdLastGoToBusCondition && kBusConditions[command - kCmdFirstGoToBusCondition].typeCode != 0) {
    // The offset is a valid index only because both ends of the range were tested first.
    // Conditions with type code 0 fall through to the return, as 0 is itself the type of the first
    // PID command.
    low = high = kBusConditions[command - kCmdFirstGoToBusCondition].typeCode;
  } else {
    return;
  }

  const bool forward = options->Direction != 0;
  const LevelItemId current = CurrentPacket();
  // The current packet is left out, so a repetition moves on: from packet 7 the scan starts at 8
  // forward or 6 backward. Without a current packet, forward starts at 0, while backward starts at
  // -1 and ends at once as not found.
  std::int64_t i = current == kNoItem ? (forward ? 0 : -1) : ItemIndex(current) + (forward ? 1 : -1);
  CViewSettings* model = GetViewSettings();
  bool untyped = false;
  LevelItemId found = kNoItem;
  for (; i >= 0 && i < count; i += forward ? 1 : -1) {
    const std::uint8_t type = usb->GetPacketClass(static_cast<std::int32_t>(i));
    // A packet without a type could be the one looked for, so the scan stops here rather than skip
    // it and report a later match as the next one.
    if (type == kTypeNotTyped) {
      untyped = true;
      break;
    }
    if (type < low || type > high) continue;
    const LevelItemId item = MakeItemId(0, static_cast<std::uint32_t>(i));
    // Hidden packets are passed over whatever SearchInHidden says, unlike in OnGoToAnyError; the
    // not-found message reminds the user of this.
    if (model != nullptr && (model->GetFlags(item) & ViewFlag::kHiddenNotCollapsed) != 0) continue;
    found = item;
    break;
  }
  // The messages name the direction the scan ran in (a repetition by Find
  // Next follows a direction changed since the go-to).
  const char* word = forward ? "Forward" : "Backward";
  if (untyped) {
    platform::MessageBox(platform::StrFormat("Not able to find it yet while searching %s.\nWait until transactions are "
                                             "finished\ndecoding and try again!",
                                             word),
                         platform::MB_ICONWARNING);
    return;
  }
  if (found == kNoItem) {
    platform::MessageBox(
        platform::StrFormat("Not found while searching %s.\n(Verify that you didn't hide it earlier.)", word),
        platform::MB_ICONWARNING);
    return;
  }
  ShowFound(found);
}

void CUsbTraceView::OnGoToAnyError() {
  // Set even when the checks below end the command, so that Find Next comes back here. The type
  // flag must be cleared because RepeatFind looks at it first.
  repeatTypeGoTo_ = false;
  repeatAnyError_ = true;
  CAnalyzerDoc* document = GetTraceDocument();
  CSearchOptions* options = GetSearchOptions();
  if (document == nullptr || options == nullptr) return;
  const std::int64_t count = document->GetLevelItemCount(0);
  CRecordSizeTable* sizes = document->GetSizeTable(0);
  if (count - 1 < 2 || sizes == nullptr) return;
  const bool forward = options->Direction != 0;
  const LevelItemId current = CurrentPacket();
  // A packet hidden from the view is passed over unless the search may
  // show hidden items: going to it would put the next shown row on top, from
  // which a backward repetition finds the same packet again and again.
  CViewSettings* model = options->SearchInHidden == 0 ? GetViewSettings() : nullptr;
  // Same starting rule as in GoToTypeCode: one step past the current packet, or the first packet
  // when going forward without one.
  std::int64_t i = current == kNoItem ? (forward ? 0 : -1) : ItemIndex(current) + (forward ? 1 : -1);
  for (; i >= 0 && i < count; i += forward ? 1 : -1) {
    if ((sizes->GetWordBits(static_cast<std::uint32_t>(i)) & kErrorBitOfRecord) == 0) continue;
    const LevelItemId item = MakeItemId(0, static_cast<std::uint32_t>(i));
    if (model != nullptr && (model->GetFlags(item) & ViewFlag::kHiddenNotCollapsed) != 0) continue;
    ShowFound(item);
    return;
  }
  platform::MessageBox("Not found.\n\n(If transactions are not finished decoding,\ntry again later)",
                       platform::MB_ICONWARNING);
}

// ---- bus conditions, On-The-Go, channels, errors ----------------------------------------

void CUsbTraceView::OnGoToBusCondition(std::uint32_t command) {
  CAnalyzerDoc* document = GetTraceDocument();
  CSearchOptions* options = GetSearchOptions();
  if (document == nullptr || options == nullptr) return;
  options->Reset(1);
  if (command == kCmdGoToHnp || command == kCmdGoToSrp) {
    CViewSettings* model = GetViewSettings();
    // The search below runs on level 1 only, so a view showing nothing but packets could not show
    // its result. Mask 0x3 adds level 1 and keeps level 0.
    if (model != nullptr && model->GetShownLevels() == LevelMask::OfLevel(0)) {
      if (!g_otgSearchNoticeShown) {
        platform::MessageBox("Switching to Transaction View to allow searching for OTG transactions.");
        g_otgSearchNoticeShown = true;
      }
      CTraceViewFrameLink* frame = GetChildFrame();
      if (CDisplayOptions* display = GetDisplayOptions()) display->SetVisibleLevels(0x3, document);
      if (frame != nullptr) {
        // The panes learn of the new levels first and rebuild their rows afterwards; both must
        // come before FindNext, which has to show a level 1 item.
        frame->BroadcastToPanes(kMsgViewLevelsChanged, 0, 0);
        frame->BroadcastToPanes(kMsgViewRebuildRows, 0, 0);
      }
    }
    auto* thing = new CUsbTraOTGProtocolSearchableThing;
    const int event = command == kCmdGoToHnp ? UsbTransaction::kOtgHostNegotiation : UsbTransaction::kOtgSessionRequest;
    thing->Methods()->Add(new CTraOTGProtocolSearchMethod(event));
    options->AddSearchableThing(thing);
    options->LevelMask = 1u << 1;
    FindNext();
    return;
  }
  if (command < kCmdFirstGoToBusCondition || command > kCmdLastGoToBusCondition) return;
  const BusConditionCommand& entry = kBusConditions[command - kCmdFirstGoToBusCondition];
  // GoToTypeCode leaves its command to be repeated by RepeatFind, whereas the criterion search
  // below is repeated through the search options.
  if (entry.typeCode != 0 && IsTypeTableReady()) {
    GoToTypeCode(command);
    return;
  }
  auto* thing = new CBusCondSearchableThing;
  static_cast<CUsbBusCondSearchMethod*>(thing->Method)->SetConditionMask(entry.conditionBit);
  options->AddSearchableThing(thing);
  FindNext();
}

void CUsbTraceView::OnGoToOtgHost(std::uint32_t command) {
  CAnalyzerDoc* document = GetTraceDocument();
  if (document == nullptr || GetUsbFile() == nullptr || !document->HasDecodedLevels()) return;
  if (DecodingNotReady()) return;
  auto* thing = new CUsbOTGHostSearchableThing;
  static_cast<CUsbOTGHostSearchMethod*>(thing->Method)->OtgHost = command == kCmdGoToHostA ? 0 : 1;
  CriterionSearch(thing);
}

void CUsbTraceView::OnGoToChannel(std::uint32_t command) {
  CAnalyzerDoc* document = GetTraceDocument();
  if (document == nullptr || document->GetHeader() == nullptr) return;
  std::uint32_t mask = document->GetHeader()->GetU32(TraceHeaderField::kChannelsPresent);
  int channels = 0;
  // Each step clears the lowest set bit, so the loop runs once per channel present: 0b101 becomes
  // 0b100, then 0, giving 2. With one channel or none the command does nothing.
  for (; mask != 0; mask &= mask - 1) ++channels;
  if (channels <= 1) return;
  auto* thing = new CChannelSearchableThing;
  static_cast<CUsbChannelSearchMethod*>(thing->Method)->ChannelMask = command == kCmdGoToChannel0 ? 1 : 2;
  CriterionSearch(thing);
}

void CUsbTraceView::OnGoToError(std::uint32_t command) {
  // The range test also guards the index into kErrorBits below, which has one entry for each
  // command.
  if (GetTraceDocument() == nullptr || command < kCmdFirstGoToError || command > kCmdLastGoToSpecificError) return;
  auto* thing = new CErrorSearchableThing;
  // The bit cannot be had by shifting, because the table departs from bit order: offset 10 gives
  // 2048, 11 gives 4096 and 12 gives 1024.
  static_cast<CUsbErrorSearchMethod*>(thing->Method)->ErrorMask = kErrorBits[command - kCmdFirstGoToError];
  CriterionSearch(thing);
}

// ---- data lengths, addresses and endpoints, hubs and ports ------------------------------

void CUsbTraceView::OnGoToDataLength(std::uint32_t command) {
  CUsbTraceData* usb = GetUsbFile();
  if (GetTraceDocument() == nullptr || usb == nullptr) return;
  CViewSettings* model = GetViewSettings();
  // The command only names a menu entry; its length comes from the transfer lengths when level 3
  // is shown and from the packet data lengths otherwise.
  const bool transfers = model != nullptr && model->GetShownLevels().Has(3);
  SearchDataLength(transfers ? usb->GetTransferLengthForCommand(command) : usb->GetDataLengthForCommand(command));
}

void CUsbTraceView::SearchDataLength(std::int32_t length) {
  CSearchOptions* options = GetSearchOptions();
  if (GetTraceDocument() == nullptr || options == nullptr) return;
  options->Reset(1);
  const int level = HighestShownLevel(GetViewSettings());
  // Only the highest shown level is searched: with levels 0 to 3 shown the mask is 8, and the same
  // value goes to the length method. At level 0 a packet criterion takes its place.
  options->LevelMask = 1u << level;
  if (level > 0) {
    auto* thing = new CUsbTraDatalenSearchableThing;
    thing->Methods()->Add(new CTraDatalenSearchMethod(length, 1 << level));
    options->AddSearchableThing(thing);
  } else {
    options->AddSearchableThing(new CPacketSearchableThing(UsbCriterion::kDataLength, new CUsbDatalenSearchMethod(length)));
  }
  FindNext();
}

void CUsbTraceView::OnMoreDataLength() {
  CSearchOptions* options = GetSearchOptions();
  if (GetTraceDocument() == nullptr || options == nullptr) return;
  options->Reset(1);
  const int level = HighestShownLevel(GetViewSettings());
  // The options are reset before the dialog gets them to fill, so leaving it without a search does
  // not bring back the earlier criteria. The level mask is set afterwards and holds whatever the
  // dialog did.
  if (!RunMoreDialog(MoreDialog::kDataLength, level, *options)) return;
  options->LevelMask = 1u << level;
  FindNext();
}

void CUsbTraceView::OnGoToAddrEndp(std::uint32_t command) {
  CUsbTraceData* usb = GetUsbFile();
  if (GetTraceDocument() == nullptr || usb == nullptr || DecodingNotReady()) return;
  SearchAddrEndp(usb->GetAddrEndpForCommand(command));
}

void CUsbTraceView::SearchAddrEndp(std::uint32_t packed) {
  CSearchOptions* options = GetSearchOptions();
  CUsbTraceData* usb = GetUsbFile();
  if (GetTraceDocument() == nullptr || options == nullptr) return;
  options->Reset(1);
  // Layout of the packed value: address in bits 0-7, endpoint from bit 8, kind in bits 13-15 and
  // OTG host in bit 22. For example 0x6105 is address 5, endpoint 1, kind 3.
  const std::uint32_t address = packed & 0xFF;
  const std::uint32_t endpoint = (packed >> 8) & 0x0F;
  const std::uint32_t kind = (packed >> 13) & 7;
  // In an OTG setup the host is part of the criterion, so the packed fields are compared instead
  // of token bytes. The endpoint keeps five bits here: 0x1100 gives 17, where the four-bit value
  // above gives 1.
  if (usb != nullptr && usb->IsOtgSetup()) {
    auto* thing = new CUsbOTGHostIdAddrEndpSearchableThing;
    auto* method = new COTGHostIdAddrEndpSearchMethod;
    method->SetHostAddrEndp(static_cast<std::uint8_t>((packed >> 22) & 1), static_cast<std::uint8_t>(address),
                            static_cast<std::uint8_t>((packed >> 8) & 0x1F), static_cast<std::uint8_t>(kind));
    static_cast<CMethodListCOTGHostIdAddrEndpSearchMethod*>(thing->Method)->Add(method);
    options->AddSearchableThing(thing);
    FindNext();
    return;
  }
  // One pattern per token of the endpoint's kind, over the token's bytes.
  std::vector<std::uint8_t> tokens;
  switch (kind) {
    case 3: tokens = {150}; break;
    case 2: tokens = {135, 45}; break;
    // Kind 4 covers the tokens of kinds 2 and 3 and adds 180.
    case 4: tokens = {180, 150, 135, 45}; break;
    default: break;
  }
  auto* list = new CMethodListCTraDataPatternSearchMethod(SearchFlags::kMethodList | CTraDataPatternSearchMethod::kFlags);
  // The third byte holds the last three endpoint bits on top and the token's CRC5 below; mask 0xE0
  // leaves the CRC out of the comparison.
  const std::uint8_t masks[3] = {0xFF, 0xFF, 0xE0};
  const std::int32_t positions[3] = {0, 1, 2};
  // The recorded bytes have the first transmitted bit on top, while the packed fields are ordinary
  // numbers, so both fields are reversed, the endpoint within its four bits.
  const std::uint8_t storedAddress = ReverseByteBits(static_cast<std::uint8_t>(address));
  const std::uint32_t storedEndpoint = ReverseBits(endpoint, 4);
  for (std::uint8_t token : tokens) {
    // The seven address bits fill the second byte down to bit 1, and the endpoint's lowest bit
    // takes bit 0. Address 5 reverses to 0xA0 and endpoint 1 to 8, which gives 0xA1 for the second
    // byte and 0x00 for the third.
    const std::uint8_t values[3] = {token,
                                    static_cast<std::uint8_t>((storedAddress & 0xFE) | ((storedEndpoint >> 3) & 1)),
                                    static_cast<std::uint8_t>((storedEndpoint << 5) & 0xFF)};
    list->Add(new CTraDataPatternSearchMethod(0, 3, masks, values, positions));
  }
  options->AddSearchableThing(new CPacketSearchableThing(UsbCriterion::kAddrEndp, list));
  FindNext();
}

void CUsbTraceView::OnMoreAddrEndp() {
  CSearchOptions* options = GetSearchOptions();
  if (GetTraceDocument() == nullptr || options == nullptr || DecodingNotReady()) return;
  options->Reset(1);
  if (!RunMoreDialog(MoreDialog::kAddrEndp, HighestShownLevel(GetViewSettings()), *options)) return;
  FindNext();
}

void CUsbTraceView::OnGoToHubPort(std::uint32_t command) {
  CUsbTraceData* usb = GetUsbFile();
  if (GetTraceDocument() == nullptr || usb == nullptr) return;
  SearchHubPort(usb->GetSplitPortForCommand(command));
}

// The hub address is in bits 0-7 and the port in bits 8-15 of the packed value. Both are
// bit-reversed like the token bytes in SearchAddrEndp: 0x0203 is hub 3, port 2 and gives the
// pattern 0x1E, 0xC0, 0x40.
void CUsbTraceView::SearchHubPort(std::uint32_t packed) {
  if (GetTraceDocument() == nullptr) return;
  // The SC and S bits of the split token are not compared.
  const std::uint8_t masks[3] = {0xFF, 0xFE, 0xFE};
  const std::uint8_t hub = ReverseByteBits(static_cast<std::uint8_t>(packed & 0xFF));
  const std::uint8_t port = ReverseByteBits(static_cast<std::uint8_t>((packed >> 8) & 0xFF));
  const std::uint8_t values[3] = {0x1E, static_cast<std::uint8_t>(hub & 0xFE), static_cast<std::uint8_t>(port & 0xFE)};
  const std::int32_t positions[3] = {0, 1, 2};
  auto* list = new CMethodListCTraDataPatternSearchMethod(SearchFlags::kMethodList | CTraDataPatternSearchMethod::kFlags);
  list->Add(new CTraDataPatternSearchMethod(0, 3, masks, values, positions));
  CriterionSearch(new CPacketSearchableThing(UsbCriterion::kSplit, list));
}

void CUsbTraceView::OnMoreHubPort() {
  CSearchOptions* options = GetSearchOptions();
  if (GetTraceDocument() == nullptr || options == nullptr) return;
  options->Reset(1);
  if (!RunMoreDialog(MoreDialog::kHubPort, HighestShownLevel(GetViewSettings()), *options)) return;
  FindNext();
}

// ---- find next ----------------------------------------------------------------------

void CUsbTraceView::FindNext() {
  // Criterion searches pass through here, so clearing both flags makes RepeatFind follow the
  // latest search instead of an older direct scan.
  repeatTypeGoTo_ = false;
  repeatAnyError_ = false;
  patternMatchPending_ = false;
  CViewSettings* model = GetViewSettings();
  CSearchOptions* options = GetSearchOptions();
  // The last match must be wiped before the search; otherwise a match left by an earlier search
  // would pass the test below and open the data dialog again.
  if (model != nullptr) model->SetLastMatch(kNoItem, -1, -1);
  CTraceView::FindNext();
  // A data-pattern match inside a transfer that the view shows.
  CSearchableThing* pattern = options != nullptr ? options->FindTraThing(UsbCriterion::kTraDataPattern) : nullptr;
  if (pattern != nullptr && model != nullptr && ItemLevel(model->GetLastMatch()) == 3 &&
      model->GetLastMatch() != kNoItem && model->GetShownLevels().Has(3)) {
    patternMatchPending_ = true;
  }
  if (!patternMatchPending_) return;
  CAnalyzerDoc* document = GetTraceDocument();
  CTraPool* store = document != nullptr ? document->GetTraPool() : nullptr;
  const std::uint8_t* record = store != nullptr ? store->GetRecordAddress(model->GetLastMatch()) : nullptr;
  if (record == nullptr) return;
  const CUsbTransferView transfer{record};
  std::int64_t count = transfer.GetLength();
  static bool controlNoteShown = false;
  if (transfer.IsControl()) {
    if (!controlNoteShown) {
      platform::MessageBox(
          "Note: Pattern matching  on Control Transfers\nincludes the 8 Request Bytes\nThese will appear as the first 8 "
          "bytes in\n the Data Block Dialog that follows.");
      controlNoteShown = true;
    }
    // The request bytes are shown ahead of the data, so a control transfer with 512 data bytes
    // needs a buffer of 520.
    count += 8;
  }
  // Tested before the buffer is allocated; it also keeps the count within the 32-bit length that
  // ReadItemData is given below.
  if (count > 200000000) {
    platform::MessageBox(platform::StrFormat("Transfer size too large to display.\n\nMatched at byte offset %d",
                                             model->GetLastMatchFirst()));
    return;
  }
  // The transfer's data (a control transfer's 8 request bytes first), with
  // the matched bytes selected.
  CUsbTraceData* usb = GetUsbFile();
  if (usb == nullptr) return;
  std::vector<std::uint8_t> buffer;
  try {
    buffer.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    platform::MessageBox("Unable to allocate enough memory \nto display this transfer.", platform::MB_ICONWARNING);
    return;
  }
  const LevelItemId match = model->GetLastMatch();
  // The last argument is true when the top three bits of the record's byte 2 are 001: 0x2F
  // qualifies, 0x60 does not.
  usb->ReadItemData(match, buffer.data(), static_cast<std::int32_t>(count), (record[2] & 0xE0) == 0x20);
  // The dialog is given a pointer into the local buffer, which stays alive because DoModal returns
  // before the buffer goes out of scope.
  CDataBlockDlg dialog(this, this, document, match, false, buffer.data(), count, true, 1, model->GetLastMatchFirst(),
                       model->GetLastMatchLast());
  dialog.DoModal();
}

void CUsbTraceView::RepeatFind() {
  // At most one flag is set, by the direct scan that ran last; with neither set, the search goes
  // by the criteria in the options.
  if (repeatTypeGoTo_) {
    GoToTypeCode(repeatCommand_);
  } else if (repeatAnyError_) {
    OnGoToAnyError();
  } else {
    StartFind();
  }
}

void CUsbTraceView::OnUpdateRepeatFind(platform::CmdUI& ui) {
  // A direct scan leaves no criteria in the options, so the criteria test below would wrongly grey
  // out its repetition.
  if (repeatTypeGoTo_ || repeatAnyError_) {
    ui.Enable(true);
    return;
  }
  CSearchOptions* options = GetSearchOptions();
  ui.Enable(DocumentHasItems(GetTraceDocument()) && options != nullptr &&
            (options->HasPacketItems(0) || options->HasTraItems(0)));
}

// Looks for the next packet with stored PID 180 and returns its index, -1 when there is none, or 0
// without a document or options. It calls the document's search directly, so the repeat flags stay
// as they are.
std::int32_t CUsbTraceView::FindRequest(int direction) {
  CAnalyzerDoc* document = GetTraceDocument();
  CSearchOptions* options = GetSearchOptions();
  if (document == nullptr || options == nullptr) return 0;
  options->Reset(1);
  options->Direction = direction != 0 ? 1 : 0;
  GetTraceViewServices().SetSearchDirectionPane(options->Direction);
  if (topItem_ != kNoItem) {
    const std::uint32_t index = static_cast<std::uint32_t>(ItemIndex(topItem_));
    // The count must belong to the level of the top item: packets are counted by the document,
    // higher levels by the transaction pool, and without a pool the count is 0.
    const std::uint32_t count = ItemLevel(topItem_) == 0 ? document->GetLevelItemCount(0)
                                : document->GetTraPool() != nullptr ? document->GetTraPool()->GetItemCount(ItemLevel(topItem_))
                                                                   : 0;
    // Steps off the top item so that it is not found again. At either end there is nothing to step
    // to and the start becomes kNoItem: with 10 items that is index 9 going forward and index 0
    // going backward.
    if (direction != 0) {
      topItem_ = index + 1 >= count ? kNoItem : ItemIdStep(topItem_, 1);
    } else {
      topItem_ = index == 0 ? kNoItem : ItemIdStep(topItem_, -1);
    }
  }
  options->AddSearchableThing(new CPacketSearchableThing(UsbCriterion::kPids, new CMMBYTE(0xFF, 180, 0)));
  const LevelItemId found = document->SearchJob(topItem_, -1, *options, GetViewSettings(), 1, nullptr);
  return found == kNoItem ? -1 : static_cast<std::int32_t>(ItemIndex(found));
}
