// Record access: offsets through the block index, record reads, the
// two-channel merge table and time order, and line counting over a view.
#include <algorithm>
#include <cstring>

#include "legacy/CScrutanelDoc.h"
#include "legacy/OlderRecord.h"

namespace legacy {

namespace {
// Finds, reads and orders the records of a trace and turns packets into view lines and back. A
// record's place is the sum of the record lengths before it, shortened by a block index. In a
// two-channel trace the secondary packets are numbered from firstSecondary_ on, and merge_ holds
// for a primary packet the last secondary packet in front of it, 0 for none. The time-order
// methods and line lookups read that table, so BuildMergeTable has to run before them.
// PacketIterator walks in index order, carrying the offset along, and the table itself is built
// with two of them.
constexpr std::uint32_t kBlockPackets = 10000;
constexpr std::size_t kChunkBytes = 200000;
// A walk must be longer than this to show progress; exactly 3000 packets show none.
constexpr std::uint32_t kProgressThreshold = 3000;
// Records closer than this in time are ordered by their order bits first; at exactly 583 ns apart
// the time decides.
constexpr int kMergeWindowNs = 583;
}  // namespace

// An index past the end uses table entry 0 instead of reading outside the table.
int CScrutanelDoc::GetRecordExtraSize(std::uint32_t i) const {
  const std::uint16_t entry = i < count_ ? table_[i] : 0;
  return RecordExtraSize(entry, recordingMode);
}

// Entry b holds the bytes of the first (b + 1) * 10000 records: 25000 packets give two entries,
// for 10000 and 20000 records. With 10000 packets or fewer the index stays empty and offsets are
// summed from packet 0.
void CScrutanelDoc::BuildBlockIndex() {
  blockIndex_.clear();
  if (count_ <= kBlockPackets) return;
  const std::uint32_t blocks = count_ / kBlockPackets;
  blockIndex_.resize(blocks);
  std::uint64_t offset = 0;
  std::uint32_t packet = 0;
  for (std::uint32_t b = 0; b < blocks; ++b) {
    for (std::uint32_t end = (b + 1) * kBlockPackets; packet < end; ++packet)
      offset += static_cast<std::uint64_t>(GetPayloadLength(packet)) + GetRecordExtraSize(packet);
    blockIndex_[b] = offset;
  }
  if (inMemory) {
    memoryOffsets_.clear();
  }
}

// Starts from the nearest block total at or below i and adds the remaining lengths. With 25000
// packets, packet 24000 takes blockIndex_[1] and sums packets 20000 to 23999.
std::uint64_t CScrutanelDoc::GetRecordFileOffset(std::uint32_t i) const {
  std::uint64_t offset = 0;
  std::uint32_t from = 0;
  if (!blockIndex_.empty() && i > kBlockPackets - 1) {
    const std::uint32_t block = std::min<std::uint32_t>(i / kBlockPackets, static_cast<std::uint32_t>(blockIndex_.size()));
    offset = blockIndex_[block - 1];
    from = block * kBlockPackets;
  }
  for (std::uint32_t p = from; p < i; ++p)
    offset += static_cast<std::uint64_t>(GetPayloadLength(p)) + GetRecordExtraSize(p);
  return dataStart_ + offset;
}

// The buffer is kHeadSize bytes longer than the record and zeroed first, so a caller can read a
// whole head even from a very short record. Those extra bytes may hold the start of the next
// record.
bool CScrutanelDoc::ReadRecord(std::uint32_t i, std::vector<std::uint8_t>& bytes) const {
  if (i >= count_) return false;
  const std::uint64_t offset = GetRecordFileOffset(i) - dataStart_;
  const std::size_t d = static_cast<std::size_t>(GetPayloadLength(i) + GetRecordExtraSize(i));
  bytes.assign(d + rec::kHeadSize, 0);
  if (inMemory) {
    const std::size_t available = offset < memory_.size() ? memory_.size() - static_cast<std::size_t>(offset) : 0;
    std::memcpy(bytes.data(), memory_.data() + offset, std::min(available, bytes.size()));
    return available >= d;
  }
  if (!file_) return false;
  const std::uint32_t n = file_->ReadAt(dataStart_ + offset, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  // Success depends on the record's own d bytes; the last record of a file may come without the
  // extra ones.
  return n >= d;
}

// The head is cleared first, so a record that can't be read gives zeros.
void CScrutanelDoc::ReadHead(std::uint32_t i, std::uint8_t* head) const {
  std::vector<std::uint8_t> bytes;
  std::memset(head, 0, rec::kHeadSize);
  if (ReadRecord(i, bytes)) std::memcpy(head, bytes.data(), rec::kHeadSize);
}

// A positive d means the secondary record is later. Inside the window a set order bit on the
// primary puts the primary first, even if both are set; a bit on the secondary alone puts the
// secondary first. With neither set the time decides, and a tie goes to the primary. So d = 100
// with just the secondary's bit set returns true.
bool CScrutanelDoc::ComesFirstSecondary(const std::uint8_t* primary, const std::uint8_t* secondary) const {
  const double d = RecordTimeNs(secondary) - RecordTimeNs(primary);
  if (d >= kMergeWindowNs) return false;
  if (d <= -kMergeWindowNs) return true;
  const bool s = (secondary[0] & rec::kOrderBit) != 0;
  const bool p = (primary[0] & rec::kOrderBit) != 0;
  if (s && !p) return true;
  if (p) return false;
  return d < 0;
}

// Merges both channels in one pass. With S = 3, five packets, and time order 0, 3, 1, 4, 2, merge_
// becomes 0, 3, 4. Zero can mean "none" because secondary indexes start at S.
void CScrutanelDoc::BuildMergeTable() {
  const std::uint32_t S = firstSecondary_;
  merge_.assign(S, 0);
  PacketIterator primary(*this, 0, true, "Initializing Second Channel Database...", true, S - 1);
  PacketIterator secondary(*this, S, true, nullptr, false);
  std::uint32_t last = 0;
  std::uint8_t head[rec::kHeadSize];
  for (std::uint32_t p = 0; p < S && primary.More(); ++p, primary.Next()) {
    std::memcpy(head, primary.Record(), rec::kHeadSize);
    // The secondary walk is not restarted for the next primary packet, so last carries over and
    // the values written don't decrease. The binary searches below need that order.
    while (secondary.More() && ComesFirstSecondary(head, secondary.Record())) {
      last = secondary.Current();
      secondary.Next();
    }
    merge_[p] = last;
  }
  std::uint8_t p0[rec::kHeadSize], s0[rec::kHeadSize], pl[rec::kHeadSize], sl[rec::kHeadSize];
  ReadHead(0, p0);
  ReadHead(S, s0);
  ReadHead(S - 1, pl);
  ReadHead(count_ - 1, sl);
  // The trace begins with the earlier of the two first records and ends with the later of the two
  // last ones.
  firstShown = ComesFirstSecondary(p0, s0) ? S : 0;
  lastShown = ComesFirstSecondary(pl, sl) ? S - 1 : count_ - 1;
  if (trigger == 0) {
    firstAfterTrigger = S;
  } else if (trigger > 0 && static_cast<std::uint32_t>(trigger) < S) {
    // Finds the first secondary packet after a trigger on the primary channel; 0xFFFFFFFF says
    // that none follows it.
    const std::uint32_t entry = merge_[static_cast<std::uint32_t>(trigger)];
    if (entry == 0) firstAfterTrigger = S;
    else if (entry == count_ - 1) firstAfterTrigger = 0xFFFFFFFFu;
    else firstAfterTrigger = entry + 1;
  }
}

// The first primary packet with s somewhere in front of it, or -1. For merge_ 0, 3, 4 and s = 4
// that is packet 2.
std::int64_t CScrutanelDoc::FirstPrimaryAfter(std::uint32_t s) const {
  auto it = std::lower_bound(merge_.begin(), merge_.end(), s);
  return it == merge_.end() ? -1 : it - merge_.begin();
}

// The primary packet just before the one FirstPrimaryAfter would find, or the last primary packet
// if it would find none; -1 if s precedes them all.
std::int64_t CScrutanelDoc::LastPrimaryBefore(std::uint32_t s) const {
  auto it = std::lower_bound(merge_.begin(), merge_.end(), s);
  return it == merge_.begin() ? -1 : (it - merge_.begin()) - 1;
}

// Within a channel the index order is the time order. Across channels, merge_ of the primary
// packet tells whether the secondary one lies in front of it.
bool CScrutanelDoc::IsBefore(std::uint32_t a, std::uint32_t b) const {
  if (!twoChannels_) return a < b;
  const bool sa = a >= firstSecondary_, sb = b >= firstSecondary_;
  if (sa == sb) return a < b;
  if (sa) return merge_[b] >= a;
  return merge_[a] < b;
}

std::int64_t CScrutanelDoc::NextPacket(std::int64_t i) const {
  if (i < 0) return -1;
  std::int64_t next;
  if (!twoChannels_) {
    next = i + 1;
  } else {
    const std::uint32_t S = firstSecondary_;
    const std::uint32_t u = static_cast<std::uint32_t>(i);
    if (u < S) {
      // Equal entries mean that no secondary packet lies between u and u + 1. Otherwise the next
      // one is the secondary packet after merge_[u], or S if none has come yet.
      if (u != S - 1 && merge_[u] >= merge_[u + 1]) next = u + 1;
      else if (merge_[u] == 0) next = S < count_ ? static_cast<std::int64_t>(S) : -1;
      else next = static_cast<std::int64_t>(merge_[u]) + 1;
    } else {
      const std::int64_t p = FirstPrimaryAfter(u);
      // The search gives merge_[p] >= u, so this test holds just when u is the last secondary
      // packet in front of p; otherwise another secondary packet comes first.
      next = (p >= 0 && u >= merge_[static_cast<std::size_t>(p)]) ? p : i + 1;
    }
  }
  return next < 0 || next >= static_cast<std::int64_t>(count_) ? -1 : next;
}

// Mirrors NextPacket and gives -1 before the first packet or for an index outside the trace.
std::int64_t CScrutanelDoc::PreviousPacket(std::int64_t i) const {
  if (i < 0 || i >= static_cast<std::int64_t>(count_)) return -1;
  if (!twoChannels_) return i - 1;
  const std::uint32_t S = firstSecondary_;
  const std::uint32_t u = static_cast<std::uint32_t>(i);
  if (u < S) {
    if (u > 0 && merge_[u - 1] >= merge_[u]) return u - 1;
    if (merge_[u] != 0) return merge_[u];
    return u > 0 ? static_cast<std::int64_t>(u) - 1 : -1;
  }
  const std::int64_t p = LastPrimaryBefore(u);
  if (u == S) return p;
  // If p already has u - 1 in front of it, p lies between u - 1 and u.
  if (p >= 0 && merge_[static_cast<std::size_t>(p)] >= u - 1) return p;
  return static_cast<std::int64_t>(u) - 1;
}

namespace {

// Incremental walk in time order over both channels.
struct TimeWalk {
  const std::vector<std::uint32_t>& merge;
  // With one channel, S and s both start at count, so Next stops at its s >= count test and does
  // not index merge, which may be empty.
  std::uint32_t S, count;
  std::uint32_t p = 0, s;
  TimeWalk(const std::vector<std::uint32_t>& m, std::uint32_t first, std::uint32_t n, bool two)
      : merge(m), S(two ? first : n), count(n), s(two ? first : n) {}
  // The next packet in time order, or -1 at the end.
  std::int64_t Next() {
    // Primary packet p may go once the secondary packets up to merge[p] have gone. For merge 0, 3,
    // 4 with S = 3 the walk gives 0, 3, 1, 4, 2.
    if (p < S && (s >= count || merge[p] < s)) return p++;
    if (s < count) return s++;
    return -1;
  }
};

}  // namespace

// One packet can add up to three lines: its own, a transaction row and a transfer row. If the view
// lacks flags for some packets, one line per packet is counted.
std::uint32_t CScrutanelDoc::CountShownLines(const TraceViewState& view) const {
  if (view.flags.size() < count_) return count_;
  std::uint32_t lines = 0;
  for (std::uint32_t i = 0; i < count_; ++i) {
    const std::uint8_t f = view.flags[i];
    if (!(f & vf::kHidden)) ++lines;
    // A transaction row, unless its transfer is shown collapsed.
    if ((f & vf::kTransactionRow) ||
        ((f & vf::kTransactionFirst) &&
         (!(f & vf::kCollapsedTransfer) || &view != decodedView_ || !transfers_)))
      ++lines;
    if (f & vf::kTransferFirst) ++lines;
  }
  return lines;
}

// Line n counts from 0 over unhidden packets; the transaction and transfer rows of CountShownLines
// are not counted. A line past the end gives the last packet in time order, even a hidden one.
std::int64_t CScrutanelDoc::LineToPosition(std::uint32_t n, const TraceViewState& view) const {
  if (count_ == 0) return -1;
  const bool flags = view.flags.size() >= count_;
  TimeWalk walk(merge_, firstSecondary_, count_, twoChannels_ != 0);
  std::uint32_t line = 0;
  std::int64_t last = -1;
  for (std::int64_t i = walk.Next(); i >= 0; i = walk.Next()) {
    last = i;
    if (flags && (view.flags[static_cast<std::size_t>(i)] & vf::kHidden)) continue;
    if (line++ == n) return i;
  }
  return last;
}

// For a hidden packet this gives the line of the next unhidden one; -1 means the packet is not in
// the trace.
std::int64_t CScrutanelDoc::PositionToLine(std::uint32_t packet, const TraceViewState& view) const {
  const bool flags = view.flags.size() >= count_;
  TimeWalk walk(merge_, firstSecondary_, count_, twoChannels_ != 0);
  std::int64_t line = 0;
  for (std::int64_t i = walk.Next(); i >= 0; i = walk.Next()) {
    if (i == packet) return line;
    if (!flags || !(view.flags[static_cast<std::size_t>(i)] & vf::kHidden)) ++line;
  }
  return -1;
}

// ------------------------------------------------------------------ packet walker

namespace {
WalkProgressFactory& TheWalkProgressFactory() {
  static WalkProgressFactory factory;
  return factory;
}
}  // namespace

// Returns the previous factory so that the caller can put it back.
WalkProgressFactory SetWalkProgressFactory(WalkProgressFactory factory) {
  WalkProgressFactory old = std::move(TheWalkProgressFactory());
  TheWalkProgressFactory() = std::move(factory);
  return old;
}

std::unique_ptr<WalkProgress> MakeWalkProgress() {
  const WalkProgressFactory& factory = TheWalkProgressFactory();
  return factory ? factory() : nullptr;
}

// Sixteen steps cover four fifths of the length, so twenty cover it whole: 10000 packets give 500.
// The result is at least 1, which the remainder and division in PacketIterator need.
std::uint64_t WalkProgressInterval(std::uint64_t length) {
  const std::uint64_t fourFifths = length * 4 / 5;
  return fourFifths < 16 ? 1 : fourFifths / 16;
}

// Loads the first record at once, so More can be asked right after construction. The end is
// inclusive, and a negative one means no bound.
CScrutanelDoc::PacketIterator::PacketIterator(const CScrutanelDoc& doc, std::uint32_t start, bool forward,
                                              const char* text, bool showProgress, std::int64_t end,
                                              bool cancelEnabled)
    : doc_(doc), forward_(forward), text_(text ? text : ""), end_(end), current_(start), start_(start) {
  const std::uint64_t n = doc.count_;
  // The length of the walk and where its bar starts: a walk to the end of
  // the trace starts at the part of the trace already behind it.
  std::uint64_t span = 0, base = 0;
  if (end < 0) {
    span = forward ? n - std::min<std::uint64_t>(start, n) : start;
    base = forward ? start : n - std::min<std::uint64_t>(start, n);
  } else {
    span = end > start ? static_cast<std::uint64_t>(end) - start : start - static_cast<std::uint64_t>(end);
  }
  progress_ = showProgress && text && span > kProgressThreshold;
  if (start >= doc.count_) return;
  if (end >= 0 && (forward ? start > end : start < end)) return;
  offset_ = doc.GetRecordFileOffset(start);
  more_ = true;
  Load();
  if (progress_ && more_) {
    window_ = MakeWalkProgress();
    if (window_) {
      // In a trace of 10000 packets, a forward walk from 6200 to the end starts with the bar at 12
      // of 20 and counter_ at 200.
      interval_ = WalkProgressInterval(end < 0 ? n : span);
      counter_ = base % interval_;
      window_->Start(text_, cancelEnabled, 20, 1, static_cast<int>(std::min<std::uint64_t>(base / interval_, 20)));
    }
  }
}

CScrutanelDoc::PacketIterator::~PacketIterator() {
  if (window_) window_->Hide();
}

// Expects current_ and offset_ to name the same record. Sets record_ to point into memory_ or
// chunk_, where a later Load may replace the bytes; an incomplete record ends the walk.
void CScrutanelDoc::PacketIterator::Load() {
  const std::uint32_t i = current_;
  payload_ = doc_.GetPayloadLength(i);
  length_ = payload_ + doc_.GetRecordExtraSize(i);
  const std::size_t need = static_cast<std::size_t>(length_) + rec::kHeadSize;
  if (doc_.inMemory) {
    const std::uint64_t rel = offset_ - doc_.dataStart_;
    if (rel + static_cast<std::uint64_t>(length_) > doc_.memory_.size()) {
      more_ = false;
      return;
    }
    // Records are used in place; one too near the end of memory for a whole head after it is
    // copied into a zero-padded buffer.
    if (rel + need <= doc_.memory_.size()) {
      record_ = doc_.memory_.data() + rel;
    } else {
      chunk_.assign(need, 0);
      std::memcpy(chunk_.data(), doc_.memory_.data() + rel, doc_.memory_.size() - static_cast<std::size_t>(rel));
      record_ = chunk_.data();
    }
    return;
  }
  if (offset_ >= chunkStart_ && offset_ + need <= chunkStart_ + chunk_.size()) {
    record_ = chunk_.data() + (offset_ - chunkStart_);
    return;
  }
  if (!doc_.file_) {
    more_ = false;
    return;
  }
  // One read takes a block of records: a forward walk reads ahead, no
  // further than the file goes (every record lies within it); a backward
  // walk reads this record and the ones before it, as many as keep the
  // block, with the bytes read after this record, at most kChunkBytes.
  std::size_t size = need;
  std::uint64_t from = offset_;
  if (forward_) {
    const std::uint64_t fileLength = doc_.file_->GetLength();
    const std::uint64_t ahead = std::min<std::uint64_t>(kChunkBytes, fileLength - std::min(offset_, fileLength));
    // The record's full need is requested even when less of the file is left or the record exceeds
    // kChunkBytes.
    size = std::max(need, static_cast<std::size_t>(ahead));
  } else {
    for (std::uint32_t p = i; p > 0; --p) {
      const std::size_t before = static_cast<std::size_t>(doc_.GetPayloadLength(p - 1)) + doc_.GetRecordExtraSize(p - 1);
      if (size + before > kChunkBytes || before > from - doc_.dataStart_) break;
      size += before;
      from -= before;
    }
  }
  chunk_.resize(size);
  chunkStart_ = from;
  const std::uint32_t read = doc_.file_->ReadAt(from, chunk_.data(), static_cast<std::uint32_t>(size));
  // Counts the bytes that belong to this record: reading 700 bytes from 1000 for a record at 1600
  // leaves 100.
  const std::uint32_t n = read > offset_ - from ? read - static_cast<std::uint32_t>(offset_ - from) : 0;
  if (n < static_cast<std::uint32_t>(length_)) {
    more_ = false;  // the file ends inside the record
    return;
  }
  // The buffer is reused, so bytes from an earlier read would otherwise show up behind the record.
  if (read < size) std::memset(chunk_.data() + read, 0, size - read);
  record_ = chunk_.data() + (offset_ - from);
}

// Cancelling is checked before moving, so Current still names the last record handled after a
// break.
void CScrutanelDoc::PacketIterator::Next() {
  if (!more_) return;
  ++steps_;
  if (progress_ && (steps_ & 0xFFF) == 0) {
    const std::uint64_t total = end_ < 0 ? (forward_ ? doc_.count_ - start_ : start_ + 1)
                                         : static_cast<std::uint64_t>(end_ > start_ ? end_ - start_ : start_ - end_) + 1;
    if (!doc_.Progress(text_, steps_, total)) {
      Stop();
      return;
    }
  }
  if (window_ && ++counter_ >= interval_) {
    counter_ = 0;
    window_->StepIt();
    if (window_->Aborted()) {
      Stop();
      return;
    }
  }
  if (forward_) {
    if (current_ + 1 >= doc_.count_ || (end_ >= 0 && current_ + 1 > end_)) {
      Finish();
      return;
    }
    // Must come before Load, which replaces length_ with the length of the next record.
    offset_ += static_cast<std::uint64_t>(length_);
    ++current_;
  } else {
    if (current_ == 0 || (end_ >= 0 && current_ - 1 < end_)) {
      Finish();
      return;
    }
    // Going back, the offset shrinks by the size of the record being entered, so current_ has to
    // change first.
    --current_;
    offset_ -= static_cast<std::uint64_t>(doc_.GetPayloadLength(current_) + doc_.GetRecordExtraSize(current_));
  }
  Load();
  if (!more_) Finish();
}

void CScrutanelDoc::PacketIterator::Stop() {
  cancelled_ = true;
  Finish();
}

// Also resets the window, so the destructor doesn't hide it a second time.
void CScrutanelDoc::PacketIterator::Finish() {
  more_ = false;
  progress_ = false;
  if (window_) {
    window_->Hide();
    window_.reset();
  }
}

}  // namespace legacy
