// Save As with a packet range, Save Portion and the data export.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "legacy/CScrutanelDoc.h"
#include "legacy/OlderRecord.h"
#include "legacy/TransactionGroups.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "trace/UsbCrc.h"

namespace legacy {

// Puts the two ends in order with IsBefore, refuses a range that starts past the last packet, then
// passes a whole save that keeps hidden packets to OnSaveDocument and any other to SavePortion,
// whose result it returns.
bool CScrutanelDoc::SaveAs(const SaveAsChoice& choice, const TraceViewState* view) {
  std::uint32_t first = choice.first, last = choice.last;
  if (IsBefore(last, first)) std::swap(first, last);
  // With firstSecondary_ at 100, packet 130 is shown as "30 S"; in a one-channel document of 50
  // packets, 60 is shown as "60 S".
  const std::uint32_t lastPrimary = twoChannels_ ? firstSecondary_ - 1 : (count_ ? count_ - 1 : 0);
  // A number past the last primary packet (on one channel: past the last
  // packet) is shown counted from the first secondary packet, with " S".
  auto shown = [&](std::uint32_t p, const char** label) {
    if (p > lastPrimary) {
      *label = " S";
      return static_cast<int>(p - (twoChannels_ ? firstSecondary_ : 0));
    }
    *label = "";
    return static_cast<int>(p);
  };
  // The empty document is tested first, since count_ - 1 would wrap to the largest number and let
  // the range through.
  if (count_ == 0 || first > count_ - 1) {
    const char *l1, *l2;
    const int a = shown(first, &l1), b = shown(last, &l2);
    char text[512];
    std::snprintf(text, sizeof text, "The packets you specified (%i%s-%i%s)\ndo not exist in this document (%i packets).",
                  a, l1, b, l2, static_cast<int>(count_));
    platform::MessageBox(text, platform::MB_OK | platform::MB_ICONWARNING, "Wrong range of packets");
    return false;
  }
  // Too large an end is replaced by lastShown, not refused as too large a start is.
  if (last >= count_ - 1) last = lastShown;
  copyOnSave = !choice.rename;
  if (choice.all && !choice.skipHidden) return OnSaveDocument(choice.path);
  return SavePortion(choice.path, first, last, choice.skipHidden, view);
}

// Writes the magic string, header words, file info, records, a table of 16-bit entries and the
// markers, in that order. Counts and positions are known only once the records are out, so the
// header words start as placeholders and are patched at the end. newNumber maps an old packet
// number to the one in the portion, -1 if not saved; trigger and markers are translated through
// it.
bool CScrutanelDoc::SavePortion(const std::string& path, std::uint32_t first, std::uint32_t last, bool skipHidden,
                                const TraceViewState* view) {
  if (!fileInfo || count_ == 0) return false;
  if ((!path_.empty() && SameFile(path, path_)) ||
      (platform::FileExists(path) && (platform::IsPathOpen(path) || ::access(path.c_str(), W_OK) != 0))) {
    // Writing the portion over its own source would lose the open trace;
    // a trace another document holds, or a file the user may not change,
    // is kept as Save As keeps it.
    platform::MessageBox("File " + path + " cannot be removed", platform::MB_OK | platform::MB_ICONWARNING);
    return false;
  }
  const bool flags = view && view->flags.size() >= count_;
  const bool everyPacketOneLine = !view || view->shownLines == count_;
  // The packets of the range, primary block first.
  std::uint32_t pFrom = 0, pTo = 0, sFrom = 0, sTo = 0;
  bool primaries = true, secondaries = false;
  if (!twoChannels_) {
    pFrom = first;
    pTo = last;
  } else {
    // For a primary packet merge_ holds the last secondary packet before it, 0 for none. With S =
    // 100, merge_[10] = 104 and merge_[20] = 109, the range 10 to 20 takes primaries 10 to 20 and
    // secondaries 105 to 109.
    const std::uint32_t S = firstSecondary_;
    if (first < S) pFrom = first;
    else {
      const std::int64_t p = FirstPrimaryAfter(first);
      primaries = p >= 0;
      pFrom = p < 0 ? 0 : static_cast<std::uint32_t>(p);
    }
    if (last < S) pTo = last;
    else {
      const std::int64_t p = LastPrimaryBefore(last);
      if (p < 0) primaries = false;
      pTo = p < 0 ? 0 : static_cast<std::uint32_t>(p);
    }
    // Two secondary ends lying between primaries 10 and 11 give pFrom = 11 and pTo = 10, so no
    // primary packet is copied.
    if (pTo < pFrom) primaries = false;
    sFrom = first >= S ? first : (merge_[first] == 0 ? S : merge_[first] + 1);
    sTo = last >= S ? last : merge_[last];
    secondaries = sTo >= S && sFrom <= sTo && sFrom < count_;
  }

  platform::TempFile temp(platform::FolderOf(platform::AbsolutePath(path)), ".dravo");
  platform::File& file = temp.file();
  const int n = headerLength == -1 ? 12 : (headerLength & 0xFFFF);
  std::uint64_t dataStart = 0;
  {
    platform::FileArchiveStream stream(&file);
    platform::Archive ar(platform::Archive::store, &stream);
    ar.WriteString(kOlderMagic);
    for (int i = 0; i < n; ++i) {
      std::uint32_t v = 0xFFFFFFFF;
      if (i == 8) v = static_cast<std::uint32_t>(headerLength);
      // A portion carries no association block (of a generator-text
      // document neither).
      if (i == 5) v = 0;
      ar << v;
    }
    // The document's own fileInfo carries the portion's values while it is stored and gets the old
    // ones back below, so another portion field set here also needs a restoring line. The two
    // bitmap fields stay 0.
    RecFileInfo saved = *fileInfo;
    fileInfo->portionFlag = 1;
    fileInfo->portionSourceCount = static_cast<std::int32_t>(count_);
    fileInfo->portionFirst = static_cast<std::int32_t>(first);
    fileInfo->portionLast = static_cast<std::int32_t>(last);
    fileInfo->portionSourceName = GetDisplayFileName();
    fileInfo->bitmapPosition = 0;
    fileInfo->bitmapsValid = 0;
    fileInfo->streamPosition = [&file]() { return file.GetPosition(); };
    ar.WriteObject(fileInfo.get());
    // streamPosition refers to the local file, so it must be cleared before this function returns.
    fileInfo->streamPosition = nullptr;
    fileInfo->portionFlag = saved.portionFlag;
    fileInfo->portionSourceCount = saved.portionSourceCount;
    fileInfo->portionFirst = saved.portionFirst;
    fileInfo->portionLast = saved.portionLast;
    fileInfo->portionSourceName = saved.portionSourceName;
    fileInfo->bitmapPosition = 0;
    fileInfo->bitmapsValid = 0;
    ar.WriteString("DocHeaderEnd");
    ar.Close();
    dataStart = file.GetPosition();
  }
  std::vector<std::uint16_t> table;
  std::vector<std::int64_t> newNumber(count_, -1);
  // A trigger before the range becomes packet 0 at once. Otherwise -1 stands until the copy is
  // done, and remains if no saved packet lies at or after the trigger.
  std::int32_t newTrigger = (trigger >= 0 && IsBefore(static_cast<std::uint32_t>(trigger), first)) ? 0 : -1;
  bool triggerSet = false;
  std::int64_t firstSecondaryNew = -1;
  std::uint64_t firstSecondaryPos = 0;
  std::uint32_t primaryWritten = 0, secondaryWritten = 0;
  bool hiddenLeftOut = false;
  std::vector<std::uint8_t> out;
  out.reserve(1 << 20);
  std::uint64_t written = 0;
  auto flush = [&]() {
    if (!out.empty()) file.Write(out.data(), static_cast<std::uint32_t>(out.size()));
    written += out.size();
    out.clear();
  };
  auto copyRange = [&](std::uint32_t from, std::uint32_t to, bool secondary) -> bool {
    PacketIterator it(*this, from, true, "Saving Portion...", true, to);
    for (; it.More(); it.Next()) {
      const std::uint32_t i = it.Current();
      if (skipHidden && flags && (view->flags[i] & vf::kHidden) && !(view->flags[i] & vf::kDecoded)) {
        hiddenLeftOut = true;
        continue;
      }
      const std::uint32_t number = static_cast<std::uint32_t>(table.size());
      // The offset counts flushed and still buffered bytes: dataStart 500, 1048600 written and 200
      // in out give 1049300.
      if (secondary && firstSecondaryNew < 0) {
        firstSecondaryNew = number;
        firstSecondaryPos = dataStart + written + out.size();
      }
      newNumber[i] = number;
      out.insert(out.end(), it.Record(), it.Record() + it.Length());
      if (out.size() > (1u << 20)) flush();
      table.push_back(table_[i]);
      (secondary ? secondaryWritten : primaryWritten)++;
    }
    return !it.Cancelled();
  };
  bool ok = true;
  if (primaries) ok = copyRange(pFrom, pTo, false);
  if (ok && secondaries) ok = copyRange(sFrom, sTo, true);
  if (!ok) return false;  // the temporary file is removed
  flush();
  // The new trigger: the first saved packet at or after the trigger.
  if (newTrigger == -1 && trigger >= 0) {
    std::int64_t best = -1;
    // Candidates are compared with IsBefore because a secondary packet can come earlier than a
    // primary one despite its higher number.
    for (std::uint32_t i = 0; i < count_; ++i) {
      if (newNumber[i] < 0 || IsBefore(i, static_cast<std::uint32_t>(trigger))) continue;
      if (best < 0 || IsBefore(i, static_cast<std::uint32_t>(best))) best = i;
    }
    if (best >= 0) {
      newTrigger = static_cast<std::int32_t>(newNumber[static_cast<std::size_t>(best)]);
      triggerSet = true;
    }
  }
  (void)triggerSet;
  const bool twoOut = primaryWritten > 0 && secondaryWritten > 0;
  const std::uint64_t endOfData = dataStart + written;
  for (std::uint16_t e : table) file.Write(&e, 2);
  const std::uint64_t markerOffset = file.GetPosition();
  // Markers of saved packets, renumbered from the first saved packet.
  std::int64_t firstSavedLine = -1;
  std::uint32_t firstSaved = 0;
  for (std::uint32_t i = 0; i < count_; ++i) {
    if (newNumber[i] == 0) firstSaved = i;
  }
  if (!everyPacketOneLine && view) firstSavedLine = PositionToLine(firstSaved, *view);
  std::int32_t markersWritten = 0;
  for (const MarkerInfo& m : fileInfo->markers) {
    if (m.packet < 0 || static_cast<std::uint32_t>(m.packet) >= count_) continue;
    const std::int64_t number = newNumber[static_cast<std::uint32_t>(m.packet)];
    if (number < 0) continue;
    MarkerInfo renumbered = m;
    if (!everyPacketOneLine && view && firstSavedLine >= 0)
      renumbered.packet = static_cast<std::int32_t>(PositionToLine(static_cast<std::uint32_t>(m.packet), *view) - firstSavedLine);
    else
      renumbered.packet = static_cast<std::int32_t>(number);
    platform::FileArchiveStream stream(&file);
    platform::Archive ar(platform::Archive::store, &stream);
    ar.WriteObject(&renumbered);
    ar.Close();
    ++markersWritten;
  }
  // Packet count, end of the records (where the table begins), trigger and marker position.
  // Counted in 4-byte words from offset 22, offset 38 is word 4 and 58 is word 9, so the tail
  // below fills words 9 to 11.
  const std::uint32_t head[4] = {static_cast<std::uint32_t>(table.size()), static_cast<std::uint32_t>(endOfData),
                                 static_cast<std::uint32_t>(newTrigger), static_cast<std::uint32_t>(markerOffset)};
  file.WriteAt(22, head, sizeof head);
  if (markersWritten > 0) {
    const std::uint32_t q4 = static_cast<std::uint32_t>(markersWritten);
    file.WriteAt(38, &q4, 4);
  }
  // The secondary start is stored only if both channels have packets in the portion; otherwise
  // both words are 0xFFFFFFFF. The third word is 0 once a hidden packet was left out.
  const std::uint32_t tail[3] = {twoOut ? static_cast<std::uint32_t>(firstSecondaryNew) : 0xFFFFFFFFu,
                                 twoOut ? static_cast<std::uint32_t>(firstSecondaryPos) : 0xFFFFFFFFu,
                                 hiddenLeftOut ? 0u : 0xFFFFFFFFu};
  file.WriteAt(58, tail, sizeof tail);
  try {
    temp.CommitTo(path);
  } catch (const platform::FileException& e) {
    platform::MessageBox(e.what(), platform::MB_OK | platform::MB_ICONWARNING);
    return false;
  }
  return true;
}

// Groups the records of the range into transactions and passes on the data bytes of those that fit
// the request. The search object with a single device token serves as address test: the
// role::kToken mark it sets on a token decides tr.device.
void CScrutanelDoc::ExportData(std::uint32_t first, std::uint32_t last, ExportRequest& q, std::string& text) {
  text.clear();
  CSearchOptions device;
  device.document = this;
  device.AddDeviceToken(q.address & 0x7F, q.endpoint);
  std::int64_t out = 0;
  struct Open {
    bool device = false;
    int kind = 0;
    std::uint32_t packet = 0;
    std::uint32_t kinds = 0;
    std::vector<std::uint8_t> bytes;
  } tr;
  TransactionGrouper groups;
  char line[128];
  auto emit = [&](std::string& sink) {
    if (q.binary) {
      if (q.binarySink) q.binarySink->insert(q.binarySink->end(), tr.bytes.begin(), tr.bytes.end());
    } else {
      std::string chunk;
      if (q.printHeaders) {
        std::snprintf(line, sizeof line, "Transaction @ Packet #%i, %i bytes.  ", static_cast<int>(tr.packet),
                      static_cast<int>(tr.bytes.size()));
        chunk += line;
        chunk += tr.kind == rec::kSetup ? "SETUP:" : tr.kind == rec::kIn ? "IN:" : "OUT:";
        // kinds has one bit for each PID nibble seen; 10 and 11 are the nibbles of NAK and ACK.
        // NAK wins if both are set.
        const bool nak = tr.kinds & (1u << 10), ack = tr.kinds & (1u << 11);
        chunk += nak ? "NAKed\n" : ack ? "ACKed\n" : "No Ack\n";
      }
      for (std::size_t k = 0; k < tr.bytes.size(); ++k) {
        std::snprintf(line, sizeof line, "%02X ", tr.bytes[k]);
        chunk += line;
        if ((k + 1) % 26 == 0) chunk += "\n";
      }
      chunk += "\n\n";
      if (q.toScreen) sink += chunk;
      else if (q.textSink) *q.textSink += ToCrLf(chunk);
    }
    out += static_cast<std::int64_t>(tr.bytes.size());
  };
  if (count_ == 0 || first >= count_) return;
  PacketIterator it(*this, first, true, "Exporting Data...", true, std::min(last, count_ - 1));
  for (; it.More(); it.Next()) {
    // The limit is tested between records, so transactions go out whole: a limit of 100 with
    // 64-byte transactions yields two of them, 128 bytes.
    if (q.sizeInBytes > 0 && out >= q.sizeInBytes) break;
    const std::uint8_t* r = it.Record();
    const int b = it.Payload();
    const bool packet = b >= 2 && !IsEventRecord(r, b) && IsValidPid(r[9]);
    const int pid = packet ? (r[9] & 0x0F) : -1;
    std::uint32_t roles = 0;
    device.MatchPacket(r, static_cast<std::uint32_t>(it.Length()), it.Length() - b, static_cast<int>(it.Current()), &roles);
    const TransactionStep step =
        groups.Next(table_[it.Current()], pid, pid == rec::kSetup || pid == rec::kIn || pid == rec::kOut);
    if (step.closes) {
      // The record that ends the transaction is the next one's: the kinds
      // are those of the transaction's own packets, so an IN followed
      // directly by an OUT token is exported as the IN it is.
      const bool wanted = tr.device && (tr.kinds & q.tokenMask) &&
                          (!q.qualifyHandshake || HandshakesMatch(tr.kinds, q.handshakeMask));
      if (wanted && !tr.bytes.empty()) emit(text);
      tr = Open{};
    }
    if (step.opens) {
      tr = Open{};
      tr.kind = pid;
      tr.packet = it.Current();
      tr.kinds = 1u << pid;
      tr.device = (roles & role::kToken) != 0;
      continue;
    }
    if (step.joins) {
      tr.kinds |= 1u << pid;
      if ((pid == rec::kData0 || pid == rec::kData1) && b > 4) {
        // Sync, PID and two CRC bytes are not data: b = 12 gives 8 bytes, r[10] to r[17]. They are
        // held in wire bit order, hence the reversal. A later data packet of the same transaction
        // replaces the earlier bytes.
        tr.bytes.clear();
        for (int k = 10; k < 10 + (b - 4); ++k) tr.bytes.push_back(ReverseByteBits(r[k]));
      }
    }
  }
}

}  // namespace legacy
