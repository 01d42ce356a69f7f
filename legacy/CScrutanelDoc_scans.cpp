// Passes over every packet: device and data-length lists, hiding by the
// display options, endpoint data collection and the packet search.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "legacy/CScrutanelDoc.h"
#include "legacy/LegacyIds.h"
#include "legacy/OlderRecord.h"
#include "legacy/TransactionMatch.h"
#include "platform/core/System.h"
#include "trace/UsbCrc.h"

namespace legacy {

namespace {

// Menu command ids run from firstId to firstId + 19 for the entries, so this limit also bounds the
// id range that a menu's list can take.
constexpr std::size_t kMaxMenuEntries = 20;

// Keeps first-seen order with a linear search, so callers sort afterwards. The lists stay short:
// data lengths from the bitmap, for instance, cannot pass 1024 entries.
void AddUnique(std::vector<std::uint16_t>& values, std::uint16_t value) {
  if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
}

// Record bytes hold their bits in reverse order. After the reversal the address lies in the low
// seven bits, and the mask drops the eighth, which belongs to the endpoint. Callers check for a
// payload of at least 4 before reading bytes 10 and 11.
int TokenAddress(const std::uint8_t* record) { return ReverseByteBits(record[10]) & 0x7F; }
// The endpoint straddles two bytes: its first bit is the low bit of byte 10, the other three are
// the top bits of byte 11. With a low bit of 1 and top bits 000 the joined value is 8, which
// reversed over four bits gives endpoint 1.
int TokenEndpoint(const std::uint8_t* record) {
  return static_cast<int>(ReverseBits(((record[10] & 1u) << 3) | (record[11] >> 5), 4));
}

bool IsToken(int pid) { return pid == rec::kOut || pid == rec::kIn || pid == rec::kSetup; }

}  // namespace

// Returns 1 when the lists are ready and 0 when the user cancels the scan. The result is cached in
// deviceListsBuilt_, and both lists are built in locals first, so a cancelled scan leaves the
// members as they were and the next call starts over.
int CScrutanelDoc::BuildDeviceLists() {
  if (deviceListsBuilt_) return 1;
  const bool truncate = fileInfo && fileInfo->options && fileInfo->options->TruncatesData();
  std::vector<std::uint16_t> devices, lengths;
  bool fromBitmaps = false;
  // The stored bitmaps replace the packet scan only if at least one data-length bit is set. Valid
  // bitmaps with no length at all still lead to the scan.
  if (fileInfo && fileInfo->bitmapsValid) {
    for (std::uint32_t w : fileInfo->dataLengthBitmap) fromBitmaps = fromBitmaps || w != 0;
  }
  if (fromBitmaps) {
    for (int n = 0; n < 1024; ++n) {
      if (!(fileInfo->dataLengthBitmap[n / 32] & (1u << (n % 32)))) continue;
      if (truncate && n > 6) continue;
      AddUnique(lengths, static_cast<std::uint16_t>(n));
    }
    // The index packs seven address bits above four endpoint bits, both in reversed order. For n =
    // 0x408, (n >> 3) & 0xFE is 0x80, which reverses to address 1, and the low nibble 8 reverses
    // to endpoint 1.
    for (int n = 0; n < 2048; ++n) {
      if (!(fileInfo->addressBitmap[n / 32] & (1u << (n % 32)))) continue;
      const int address = ReverseByteBits(static_cast<std::uint8_t>((n >> 3) & 0xFE));
      const int endpoint = static_cast<int>(ReverseBits(static_cast<std::uint32_t>(n & 0xF), 4));
      // An entry has the address in its high byte. Bit 0x80 marks the entry for all endpoints of
      // that address; otherwise the low nibble is the endpoint. Address 1, endpoint 1 thus yields
      // 0x0180 and 0x0101.
      AddUnique(devices, static_cast<std::uint16_t>((address << 8) | 0x80));
      AddUnique(devices, static_cast<std::uint16_t>((address << 8) | endpoint));
    }
  } else {
    PacketIterator it(*this, 0, true, "Scanning packets...", true);
    for (; it.More(); it.Next()) {
      const std::uint8_t* r = it.Record();
      const int b = it.Payload();
      // The PID sits in byte 9 and is present only from a payload of 2 upwards, so the length test
      // has to come before the PID test.
      if (b < 2 || IsEventRecord(r, b) || !IsValidPid(r[9])) continue;
      const int pid = r[9] & 0x0F;
      if (pid <= 1) continue;
      if (pid == rec::kData0 || pid == rec::kData1) {
        // Four payload bytes are not data, so a payload of 12 means 8 data bytes. A payload of 4
        // is an empty data packet and is listed as length 0; anything shorter is left out.
        const int n = b - 4;
        if (n >= 0 && !(truncate && n > 6)) AddUnique(lengths, static_cast<std::uint16_t>(n));
      } else if (IsToken(pid) && b >= 4) {
        const int address = TokenAddress(r);
        AddUnique(devices, static_cast<std::uint16_t>((address << 8) | 0x80));
        AddUnique(devices, static_cast<std::uint16_t>((address << 8) | TokenEndpoint(r)));
      }
    }
    if (it.Cancelled()) return 0;
  }
  // Sorting fixes the menu order. Within one address the single endpoints come before the
  // all-endpoints entry, because 0x80 is larger than any endpoint number.
  std::sort(devices.begin(), devices.end());
  std::sort(lengths.begin(), lengths.end());
  devices_ = std::move(devices);
  dataLengths_ = std::move(lengths);
  deviceListsBuilt_ = true;
  return 1;
}

// Appends to the menu without clearing it. Entry i gets the id firstId + i, so a command id can be
// mapped back to its value only through the same sorted list.
void CScrutanelDoc::FillDeviceMenu(std::vector<MenuItem>& menu, int firstId, const LegacyDisplayOptions& options,
                                   bool build) {
  // With build false no scan is started: the menu shows the lists if an earlier call has built
  // them and "None" otherwise.
  const bool built = build ? BuildDeviceLists() != 0 : deviceListsBuilt_;
  char text[64];
  if (firstId == kCmdDataLengthFirst) {
    if (!built || dataLengths_.empty()) {
      menu.push_back({"None", firstId - 1, true});
      return;
    }
    for (std::size_t i = 0; i < dataLengths_.size() && i < kMaxMenuEntries; ++i) {
      // A nonzero lengthFormat selects decimal: length 64 reads "64", or "0x040" in the other
      // format.
      std::snprintf(text, sizeof text, options.lengthFormat ? "%d" : "0x%03X", dataLengths_[i]);
      menu.push_back({text, firstId + static_cast<int>(i)});
    }
    menu.push_back({"More...", kCmdDataLengthMore});
    return;
  }
  if (!built || devices_.empty()) {
    menu.push_back({"None", firstId - 1, true});
    return;
  }
  const bool hide = firstId == kCmdHideDevicesFirst;
  const bool decimal = options.addressFormat == 1;
  for (std::size_t i = 0; i < devices_.size() && i < kMaxMenuEntries; ++i) {
    const std::uint16_t entry = devices_[i];
    const int address = entry >> 8;
    // Entry 0x0580 is shown as address 5 with all endpoints, while 0x0503 is shown as address 5,
    // endpoint 3. The 0x80 test must come first, since the low nibble of an all-endpoints entry
    // carries no endpoint.
    if (entry & 0x80) std::snprintf(text, sizeof text, decimal ? "%03d      <all endpoints>" : "0x%02X      <all endpoints>", address);
    else std::snprintf(text, sizeof text, decimal ? "%03d      %2d" : "0x%02X      0x%1X", address, entry & 0x0F);
    MenuItem item{text, firstId + static_cast<int>(i)};
    if (hide) item.checked = options.IsDeviceHidden(entry);
    menu.push_back(item);
  }
  menu.push_back({"M&ore...", hide ? kCmdHideDevicesMore : kCmdAddrEndpMore});
  if (hide) {
    MenuItem separator;
    separator.separator = true;
    menu.push_back(separator);
    menu.push_back({"Show &All Devices", kCmdShowAllDevices});
  }
}

// Gathers class and vendor requests while no association block exists yet (associationOffset is
// 0), and endpoints while the association set is empty. One pass over the packets serves both.
// Returns 0 only on cancel; having nothing to collect counts as success.
int CScrutanelDoc::CollectAssociations() {
  bool endpoints = false;
  if (associations.IsEmpty()) {
    if (!BuildDeviceLists()) return 0;
    // Only entries for a single nonzero endpoint count. If there are none and the requests are
    // already stored in the file, the packet pass is skipped.
    for (std::uint16_t d : devices_)
      if (!(d & 0x80) && (d & 0x0F) != 0) endpoints = true;
    if (associationOffset != 0 && !endpoints) return 1;
  }
  const bool requests = associationOffset == 0;
  int armed = -1;  // address of a SETUP to endpoint 0, -1 when disarmed
  PacketIterator it(*this, 0, true, "Collecting request/endpoint information...", true);
  for (; it.More(); it.Next()) {
    const std::uint8_t* r = it.Record();
    const int b = it.Payload();
    if (b < 2 || IsEventRecord(r, b) || !IsValidPid(r[9])) continue;
    const int pid = r[9] & 0x0F;
    if (requests) {
      if (pid == rec::kSetup && b >= 4) {
        // Address 0 is the default address that a device answers to before it is given its own, so
        // a request sent there could not be tied to a device.
        if (TokenEndpoint(r) == 0 && TokenAddress(r) != 0) armed = TokenAddress(r);
      } else if (pid == rec::kPre) {
      } else if (pid == rec::kData0) {
        // A payload of 12 is the eight setup bytes plus four others. Bits 5 and 6 of the request
        // type are 0 for standard requests, which are skipped. Masking with 0x7F drops the
        // direction bit, so 0xA1 and 0x21 share one association. Byte 14 is the low byte of the
        // request's index field.
        if (armed >= 0 && b == 12) {
          const std::uint8_t type = ReverseByteBits(r[10]);
          const std::uint8_t index = ReverseByteBits(r[14]);
          if (((type >> 5) & 3) != 0) associations.FindOrAdd(static_cast<std::uint8_t>(armed), type & 0x7F, index);
        }
        // One SETUP covers one data packet, whether or not that packet yielded an association. A
        // PRE in between does not disarm, because it precedes each low-speed packet the host sends
        // on a full-speed bus.
        armed = -1;
      } else {
        armed = -1;
      }
    }
    // The direction goes into bit 0x80, as in a USB endpoint address: endpoint 1 is kept as 0x81
    // for IN and 0x01 for OUT.
    if (endpoints && (pid == rec::kIn || pid == rec::kOut) && b >= 4 && TokenEndpoint(r) != 0) {
      associations.FindOrAddEndpoint(static_cast<std::uint8_t>(TokenAddress(r)),
                                     static_cast<std::uint8_t>(TokenEndpoint(r) | (pid == rec::kIn ? 0x80 : 0)));
    }
  }
  // A partial set must not survive, because a set that is not empty makes the next call skip the
  // endpoint collection.
  if (it.Cancelled()) {
    associations.Clear();
    return 0;
  }
  return 1;
}

// The block sits where the marker list began, with the markers rewritten behind it. The first call
// collects the associations and places the block; later calls rewrite it only when forced.
// In-memory and read-only documents are left alone, and a cancelled collection writes nothing.
void CScrutanelDoc::WriteAssociationBlock(bool force) {
  if (inMemory || readOnly || !file_ || !fileInfo) return;
  if (associationOffset == 0) {
    if (!CollectAssociations()) return;
    associationOffset = static_cast<std::uint32_t>(fileInfo->markerListOffset);
  } else if (!force) {
    return;
  }
  const std::vector<std::uint8_t> block = associations.Bytes();
  file_->WriteAt(associationOffset, block.data(), static_cast<std::uint32_t>(block.size()));
  // The file position carries the layout from here on: the markers follow the block, and the file
  // is then cut where they end, so that a smaller block leaves no old bytes behind.
  file_->Seek(static_cast<std::int64_t>(associationOffset + block.size()), platform::File::begin);
  RewriteMarkers();
  file_->SetLength(file_->GetPosition());
  PatchQuadlet(5, associationOffset);
}

// Recomputes the hidden flag of the packets from four sources: the hide definition built from the
// options, the view's own filter, the NAK patterns and the fixed rules. It then lays out the
// decoded level again if asked to and counts the shown lines. It stops before changing any hidden
// flag if a needed error analysis fails.
void CScrutanelDoc::ApplyHiding(const LegacyDisplayOptions& options, TraceViewState& view, bool relayout) {
  // The wait cursor shows while the display is recomputed, the decoded
  // levels with it.
  const platform::WaitCursor wait;
  // Existing flags are kept, since the filter's skipHidden setting looks at the hiding of the
  // previous run. The size must not change after this, because the markers below hold a raw
  // pointer to the data.
  view.flags.resize(count_, 0);
  CSearchOptions search = options.BuildHideFilter();
  CSearchOptions* filter = view.filter;
  search.document = this;
  if (filter) filter->document = this;
  // Stateful error kinds come from the protocol-error analysis.
  if (!EnsureErrorAnalysis(search) || (filter && !EnsureErrorAnalysis(*filter))) return;

  // The rules that hide a packet whatever the searches say.
  auto ruleHides = [&](std::uint32_t i, const std::uint8_t* r, int payload) {
    const bool low = (r[0] & rec::kLowSpeed) != 0;
    const bool valid = payload >= 2 && !IsEventRecord(r, payload) && IsValidPid(r[9]);
    const bool pre = valid && (r[9] & 0x0F) == rec::kPre;
    if (options.hideSof && valid && (r[9] & 0x0F) == rec::kSof) return true;
    if (options.hidePreamble && pre) return true;
    // The speed is read from the record's first byte, so these two rules also reach event records
    // and packets without a valid PID.
    if (options.hideLowSpeed && low) return true;
    if (options.hideFullSpeed && !low) return true;
    // The channels are told apart by index alone: packets below firstSecondary_ are primary, the
    // rest secondary.
    if (twoChannels_ && options.hidePrimary && i < firstSecondary_) return true;
    if (twoChannels_ && options.hideSecondary && i >= firstSecondary_) return true;
    return false;
  };

  // The decoded levels of this view are laid out again over the new
  // hiding: their lists go and their packets are judged like any other, so
  // that the items whose token packet is now hidden are left out and those
  // whose token shows again come back.
  const bool levels =
      relayout && decodedView_ == &view && (options.showTransactions || options.showTransfers);
  if (levels) {
    Hint(kHintLevelsRebuilding);
    DropDecodedLists(1);
    MarkDecodedLevels(options, view, true, true);
  }

  // Definitions judged per transaction hide whole transactions when the
  // transaction closes.
  MatchMarker hideRules(*this, search, view.flags.data(), vf::kHidden);
  std::unique_ptr<MatchMarker> findAll;
  if (filter) findAll = std::make_unique<MatchMarker>(*this, *filter, view.flags.data(), vf::kHidden);
  const bool grouped = hideRules.Combines() || (findAll && findAll->Combines());

  // Holds the five packets before the current one, newest in ring[4]. Events and invalid packets
  // enter with pid 0, so they interrupt a NAK pattern instead of being skipped.
  struct RingEntry {
    int pid = 0;
    std::uint32_t packet = 0;
  } ring[5];
  auto hideAt = [&](std::uint32_t p) { view.flags[p] |= vf::kHidden; };

  PacketIterator it(*this, 0, true, "Updating Display...", true);
  for (; it.More(); it.Next()) {
    const std::uint32_t i = it.Current();
    const std::uint8_t* r = it.Record();
    const int payload = it.Payload();
    std::uint8_t& flags = view.flags[i];
    // The earlier group is closed before this packet is judged; otherwise the packet would be
    // counted with the transaction it ends.
    if (grouped && TransactionMatch::StartsGroup(*this, i)) {
      hideRules.Close();
      if (findAll) findAll->Close();
    }
    // Packets flagged as decoded bypass the searches and keep their flag here, but the NAK and
    // fixed rules below still apply to them.
    if (!(flags & vf::kDecoded)) {
      // A packet that is already hidden stays so when the filter skips hidden packets and does not
      // revisit them. hideRules still sees the packet, so a transaction it is gathering has no
      // gap, but the result for the single packet is dropped.
      const bool passOver = (flags & vf::kHidden) && filter && filter->skipHidden && !filter->revisitHidden;
      const int size = it.Length();
      const int rest = size - payload;
      bool hidden = hideRules.Match(i, r, size, rest);
      if (!passOver) {
        // The call stands left of the || so that it runs even when hidden is already true. The
        // other way round, short-circuiting would keep packets from findAll and its transactions
        // would be incomplete.
        if (findAll) hidden = findAll->Match(i, r, size, rest) || hidden;
        if (hidden) flags |= vf::kHidden;
        else flags &= static_cast<std::uint8_t>(~vf::kHidden);
      }
    }
    // NAK'ed transactions.
    const int pid = payload >= 2 && !IsEventRecord(r, payload) && IsValidPid(r[9]) ? (r[9] & 0x0F) : 0;
    if (options.hideNak && pid == rec::kNak) {
      hideAt(i);
      // p1 is the packet just before the NAK and p4 the fourth before it. For OUT the data packet
      // and the token are hidden, for IN the token alone.
      const int p1 = ring[4].pid, p2 = ring[3].pid, p3 = ring[2].pid, p4 = ring[1].pid;
      if ((p1 == rec::kData0 || p1 == rec::kData1) && p2 == rec::kOut) {
        hideAt(ring[4].packet);
        hideAt(ring[3].packet);
      }
      // The low-speed OUT form has a PRE before both token and data. With PRE, OUT, PRE, DATA0 in
      // packets 10 to 13 and the NAK in 14, ring[1] to ring[4] hold 10 to 13 and all five are
      // hidden.
      if (p4 == rec::kPre && p3 == rec::kOut && p2 == rec::kPre && (p1 == rec::kData0 || p1 == rec::kData1)) {
        for (int k = 1; k <= 4; ++k) hideAt(ring[k].packet);
      }
      if (p1 == rec::kIn) {
        hideAt(ring[4].packet);
        if (p2 == rec::kPre) hideAt(ring[3].packet);
      }
    }
    std::memmove(ring, ring + 1, sizeof ring - sizeof ring[0]);
    ring[4] = {pid, i};
    // The fixed rules come after the searches, which may have just cleared the flag, so a packet
    // they cover ends up hidden whatever the searches decided.
    if (ruleHides(i, r, payload)) flags |= vf::kHidden;
  }
  // The last group of the trace is judged as well.
  if (!it.Cancelled()) {
    hideRules.Close();
    if (findAll) findAll->Close();
  }
  // A cancelled pass does not return early. The flags changed so far remain, and the layout and
  // the line count are brought into line with them.
  if (levels) {
    Hint(kHintLevelsRebuilding);
    // Only the call that found relayingOut_ clear resets it, so a nested call does not end the
    // state for the outer one.
    const bool outer = !relayingOut_;
    relayingOut_ = true;
    LayOutDecodingLevel(options.showTransfers ? 2 : 1, view, options);
    if (outer) relayingOut_ = false;
  }
  view.shownLines = CountShownLines(view);
  Hint(kHintDisplayRecomputed);
}

// Sets the bit on matching packets and never clears it, so marks from before the call remain.
// Returns false if the error analysis fails or the user cancels; in the second case the marks made
// so far stay.
bool CScrutanelDoc::MarkMatching(CSearchOptions& d, std::vector<std::uint8_t>& flags, std::uint8_t bit) {
  // The resize has to come before the marker is created, because the marker keeps a pointer to the
  // flag data.
  flags.resize(count_, 0);
  d.document = this;
  if (!EnsureErrorAnalysis(d)) return false;
  MatchMarker marker(*this, d, flags.data(), bit);
  PacketIterator it(*this, 0, true, "Searching Forward...", true);
  for (; it.More(); it.Next()) {
    const std::uint32_t i = it.Current();
    if (marker.Combines() && TransactionMatch::StartsGroup(*this, i)) marker.Close();
    if (marker.Match(i, it.Record(), it.Length(), it.Length() - it.Payload())) flags[i] |= bit;
  }
  if (it.Cancelled()) return false;
  // No later packet closes the last group, so it is judged here.
  marker.Close();
  return true;
}

// Returns true when the search can go ahead. The full analysis is run only if error matching is
// on, the mode is 0, the error flags are incomplete and at least one of the listed kinds is
// selected. These depend on more than a single packet.
bool CScrutanelDoc::EnsureErrorAnalysis(const CSearchOptions& d) {
  if (!d.errorsOn || d.analysisMode != 0 || ErrorFlagsComplete()) return true;
  bool stateful = false;
  for (int k : {err::kBabbleStart, err::kBabbleEnd, err::kBadFrameLength, err::kBadToggle, err::kHandshakeTimeout,
                err::kInternal})
    stateful = stateful || d.errorOn[k] != 0;
  return !stateful || AnalyzeProtocolErrors() != 0;
}

// Mode 1 examines a single transaction from startPacket; other modes gather data across
// transactions. Returns 1 on success. On 0 byteCount stays 0, even though the buffer may already
// hold some bytes.
int CScrutanelDoc::CollectEndpointData(EndpointDataRequest& q) {
  q.byteCount = 0;
  PacketIterator it(*this, q.startPacket, true, q.mode == 2 ? "Collecting Endpoint Data..." : nullptr, q.mode == 2);
  const bool control = q.tokenPid == 0xB4;
  if (q.mode == 1) {
    bool sawData = false;
    for (; it.More(); it.Next()) {
      const std::uint8_t* r = it.Record();
      const int b = it.Payload();
      if (b < 2 || IsEventRecord(r, b)) continue;
      const std::uint8_t pidByte = r[9];
      const int pid = pidByte & 0x0F;
      if (pidByte == q.tokenPid) {
        if (b >= 4) {
          q.addressBytes[0] = r[10];
          q.addressBytes[1] = r[11];
        }
        continue;
      }
      if (pid == rec::kPre) continue;
      // An ACK confirms the transaction only if a data packet came before it.
      if (pid == rec::kAck) return sawData ? 1 : 0;
      if (IsToken(pid)) return 0;
      if (pid == rec::kData0 || pid == rec::kData1) {
        if (control) {
          // The eight setup bytes need a payload of 12. The result is given at once, without
          // waiting for the handshake.
          if (pid != rec::kData0 || b < 12) return 0;
          for (int k = 0; k < 8; ++k) q.setupBytes[k] = ReverseByteBits(r[10 + k]);
          return 1;
        }
        sawData = true;
        continue;
      }
      return 0;
    }
    return 0;
  }
  // A matching token sets armed, the data packet after it sets pending, and an ACK adds the bytes
  // to count. Bytes are written at count, so data that was never acknowledged is overwritten by
  // the next attempt.
  bool armed = false, pending = false;
  int pendingBytes = 0;
  int count = 0;
  for (; it.More(); it.Next()) {
    const std::uint8_t* r = it.Record();
    const int b = it.Payload();
    if (b < 2 || IsEventRecord(r, b)) continue;
    const int pid = r[9] & 0x0F;
    // Comparing the raw bytes is enough: the same PID, address and endpoint give the same three
    // bytes, checksum included.
    const bool tokenMatch = b >= 4 && r[9] == q.tokenBytes[0] && r[10] == q.tokenBytes[1] && r[11] == q.tokenBytes[2];
    // For control transfers the closing token to the same address and endpoint ends the data. It
    // is ignored until some data has been seen, and bytes still waiting for an ACK are not
    // reported.
    if (control && count + pendingBytes >= 0 && IsToken(pid) && r[9] == q.closingPid && b >= 4 &&
        r[10] == q.tokenBytes[1] && r[11] == q.tokenBytes[2] && (count > 0 || pending)) {
      q.byteCount = count;
      return 1;
    }
    if (tokenMatch) {
      armed = true;
      continue;
    }
    if ((pid == rec::kData0 || pid == rec::kData1) && armed) {
      const int n = std::max(0, b - 4);
      // The caller's buffer bounds what is collected.
      const int room = q.buffer ? static_cast<int>(q.bufferSize) - count : 0;
      // With a 100-byte buffer and 64 bytes counted, a 64-byte packet gives only 36. Without a
      // buffer nothing is taken.
      const int take = std::min(n, std::max(0, room));
      for (int k = 0; k < take; ++k) q.buffer[count + k] = ReverseByteBits(r[10 + k]);
      pending = true;
      pendingBytes = take;
      if (!control && n < q.maxPacketSize) {
        // A short packet ends the transfer once it is acknowledged.
      }
      armed = false;
      continue;
    }
    if (pid == rec::kAck && pending) {
      count += pendingBytes;
      pending = false;
      const bool full = q.buffer && static_cast<std::size_t>(count) >= q.bufferSize;
      // Other transfers end at a short packet, at the wanted length or at a full buffer. With a
      // maximum of 64, packets of 64, 64 and 10 give 138 bytes; if 100 are wanted, the second ACK
      // ends it and 128 is cut to 100.
      if (!control && (pendingBytes < q.maxPacketSize || (q.wantedBytes > 0 && count >= q.wantedBytes) || full)) {
        q.byteCount = q.wantedBytes > 0 ? std::min(count, q.wantedBytes) : count;
        if (pendingBytes < q.maxPacketSize) q.byteCount = std::min(q.byteCount, count);
        return 1;
      }
      if (full) {
        q.byteCount = count;
        return 1;
      }
      pendingBytes = 0;
      continue;
    }
    // A STALL fails the collection only when it answers the followed endpoint, that is, while a
    // token or data packet is outstanding.
    if (pid == rec::kStall && (armed || pending)) return 0;
    // PRE must leave both states alone, as it comes between the packets of a low-speed
    // transaction. Other packets that do not belong to the sequence disarm it, and the next block
    // drops data that got no ACK.
    if (pid != rec::kPre && pid != rec::kStall && pid != rec::kData0 && pid != rec::kData1) armed = false;
    if (pid != rec::kPre && pid != rec::kStall && pid != rec::kAck) {
      pending = false;
      pendingBytes = 0;
    }
  }
  // The trace ended before the transfer did, so even acknowledged bytes are not reported.
  return 0;
}

// Returns the index of the packet found, -1 if there is none, and -2 if the search was cancelled
// or the error analysis failed. Unless startHere is set, packet a itself is left out.
std::int64_t CScrutanelDoc::SearchPackets(std::int64_t a, CSearchOptions& options, const std::uint8_t* flags,
                                          bool startHere) {
  const bool forward = options.forward;
  std::int64_t start = a;
  std::int64_t end = forward ? static_cast<std::int64_t>(count_) - 1 : 0;
  if (twoChannels_) {
    // The search stays within the channel of the start packet. With 100 packets and
    // firstSecondary_ at 60, a forward search from 10 ends at 59 and a backward one from 80 ends
    // at 60.
    const bool secondary = a >= firstSecondary_;
    const std::int64_t chanFirst = secondary ? firstSecondary_ : 0;
    const std::int64_t chanLast = secondary ? static_cast<std::int64_t>(count_) - 1 : firstSecondary_ - 1;
    if (!startHere) {
      if (!forward && (a == 0 || a == firstSecondary_)) return -1;
      if (forward && a == chanLast) return -1;
    }
    end = forward ? chanLast : chanFirst;
  }
  if (!startHere) start = forward ? a + 1 : a - 1;
  if (start < 0 || start >= static_cast<std::int64_t>(count_)) return -1;
  if (forward ? start > end : start < end) return -1;
  options.document = this;
  // Stateful error kinds are read from the protocol-error analysis: it runs
  // first when it has not yet (or must run again).
  if (!EnsureErrorAnalysis(options)) return -2;
  // Empty and non-empty frames: the packet kinds that open and close a
  // frame (SOF unless the definition names others).
  const int opener = options.frameCounts[0] ? options.frameCounts[0] & 0x0F : rec::kSof;
  const int closer = options.frameCounts[1] ? options.frameCounts[1] & 0x0F : rec::kSof;
  const int frameKind = options.FrameSearchKind();
  TransactionMatch group(options);
  const bool combines = frameKind == 0 && group.Combines();
  // Find Next and Find Previous leave the transaction of the packet they
  // start from: the rest of it is not judged again as a transaction of its
  // own.
  if (combines && !startHere) {
    if (forward) {
      while (start <= end && !TransactionMatch::StartsGroup(*this, static_cast<std::uint32_t>(start))) ++start;
      if (start > end) return -1;
    } else {
      // Walks back to the packet that opens the current transaction and starts just before it. If
      // a transaction spans 20 to 22 and a is 22, the search begins at 19.
      std::int64_t opening = a;
      while (opening > end && !TransactionMatch::StartsGroup(*this, static_cast<std::uint32_t>(opening))) --opening;
      start = opening - 1;
      if (start < end) return -1;
    }
  }
  PacketIterator it(*this, static_cast<std::uint32_t>(start), forward,
                    forward ? "Searching Forward..." : "Searching Backward...", true, end);
  auto judge = [&]() -> std::int64_t {
    const bool found = group.Matches();
    const std::int64_t reported = found ? static_cast<std::int64_t>(group.Reported()) : -1;
    // The pattern position has to be copied out before the group is cleared. Clearing happens with
    // or without a match, so the next group starts empty.
    if (found) options.patternPos = group.ReportedPatternPos();
    group.Clear();
    return reported;
  };
  std::int64_t previous = -1;
  int previousNibble = -1;
  for (; it.More(); it.Next()) {
    const std::uint32_t i = it.Current();
    const std::uint8_t* r = it.Record();
    const int b = it.Payload();
    // Without flags every packet is searched. A hidden packet cannot match, but it still counts as
    // a neighbour in the frame searches below.
    const bool hidden = flags && (flags[i] & vf::kHidden) && !(flags[i] & vf::kDecoded);
    // Forward, a packet that begins a group closes the one before it.
    if (combines && forward && !group.Empty() && TransactionMatch::StartsGroup(*this, i)) {
      if (const std::int64_t found = judge(); found >= 0) return found;
    }
    std::uint32_t roles = 0;
    const int hit =
        hidden ? 0 : options.MatchPacket(r, static_cast<std::uint32_t>(it.Length()), it.Length() - b, static_cast<int>(i), &roles);
    const bool valid = b >= 2 && !IsEventRecord(r, b) && IsValidPid(r[9]);
    const int nibble = valid ? (r[9] & 0x0F) : -1;
    if (combines) {
      // Backward, the packet is added before the boundary test because it belongs to the group it
      // opens. Forward, the test above comes first because the packet belongs to the next group.
      if (!hidden) group.Add(i, options, roles, nibble);
      // Backward, the packet that begins a group completes it.
      if (!forward && !group.Empty() && TransactionMatch::StartsGroup(*this, i)) {
        if (const std::int64_t found = judge(); found >= 0) return found;
      }
      continue;
    }
    // Forward the packet before is the earlier one, backward the later one.
    const int early = forward ? previousNibble : nibble, late = forward ? nibble : previousNibble;
    // Finds an opener directly followed by a closer, with nothing between them. Both directions
    // report the opener: forward it is the previous packet, backward the current one.
    if (frameKind == 2) {
      if (hit && early == opener && late == closer) {
        if (forward && previous > 0) return previous;
        if (!forward) return i;
      }
    } else if (frameKind == 3) {
      // Finds an opener whose next packet is not a closer, and again reports the opener in both
      // directions.
      if (forward) {
        if (!hit && previousNibble == opener && previous > 0 && nibble != closer) return previous;
      } else if (hit && nibble == opener && previous >= 0 && previousNibble != closer && previous != start) {
        return i;
      }
    } else if (hit) {
      return i;
    }
    previousNibble = nibble;
    previous = i;
  }
  // Forward, the last group has no successor to close it. Backward, a group whose opening packet
  // was not reached is left unjudged.
  if (combines && forward && !it.Cancelled() && !group.Empty()) {
    if (const std::int64_t found = judge(); found >= 0) return found;
  }
  return it.Cancelled() ? -2 : -1;
}

}  // namespace legacy
