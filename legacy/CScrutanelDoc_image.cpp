// The traffic image of a generator-text document: line-state samples, 16 to
// a word, built block by block for the unit's generator.
#include <cstring>

#include "legacy/CScrutanelDoc.h"
#include "legacy/OlderRecord.h"

namespace legacy {

namespace {

// One block holds 15000 * 16 = 240000 samples.
constexpr int kBlockWords = 15000;
// Line states of one sample.
constexpr int kSe0 = 0, kStateA = 1, kStateB = 2, kReleased = 3;

// The two bits of a state go to separate bytes: samples 0 to 7 put bit 0 in byte 0 and bit 1 in
// byte 1, samples 8 to 15 use bytes 2 and 3. Sample 9 in kStateB, for example, sets bit 25. Bits
// are only ORed in, so the block must be zeroed beforehand, and SE0 is simply what stays zero.
struct SampleWriter {
  std::uint32_t* block;
  int word;
  int sample;
  bool Full() const { return word >= kBlockWords; }
  void Put(int state) {
    if (Full()) return;
    const int a = sample < 8 ? sample : sample + 8;
    const int b = sample < 8 ? sample + 8 : sample + 16;
    if (state & 1) block[word] |= 1u << a;
    if (state & 2) block[word] |= 1u << b;
    if (++sample == 16) {
      sample = 0;
      ++word;
    }
  }
  // n samples of one state; whole words at a time where possible.
  void Fill(std::int64_t n, int state) {
    while (n > 0 && sample != 0 && !Full()) Put(state), --n;
    const std::uint32_t pattern = state == kReleased ? 0xFFFFFFFFu : state == kStateA ? 0x00FF00FFu
                                  : state == kStateB ? 0xFF00FF00u : 0u;
    // A pattern word equals 16 calls of Put, which holds only from sample 0; the loop above brings
    // the position there.
    while (n >= 16 && !Full()) {
      block[word++] |= pattern;
      n -= 16;
    }
    while (n > 0 && !Full()) Put(state), --n;
  }
  std::int64_t Room() const { return static_cast<std::int64_t>(kBlockWords - word) * 16 - sample; }
};

}  // namespace

bool CScrutanelDoc::HoldInMemory() {
  if (inMemory) return true;
  if (!file_) return false;
  const std::uint64_t size = dataEnd_ - dataStart_;
  memory_.assign(static_cast<std::size_t>(size) + rec::kHeadSize, 0);
  // A size beyond 32 bits is cut by the cast and fails this comparison. inMemory is set only after
  // a full read, so a failure leaves the document file-backed.
  if (file_->ReadAt(dataStart_, memory_.data(), static_cast<std::uint32_t>(size)) != size) return false;
  memory_.resize(static_cast<std::size_t>(size));
  inMemory = true;
  dataStart_ = 0;
  return true;
}

// `record` must be the record at gen_.packet, since its extra size and the end check come from the
// cursor. A packet's tick is corrected by 64 (low speed) or 8 (full speed), added for this record
// and subtracted for the next; low to full speed thus gives 64 - 8 = +56.
std::int64_t CScrutanelDoc::GetSampleGap(const std::uint8_t* record, int payload) const {
  const std::uint32_t i = gen_.packet;
  if (i + 1 >= count_) return 0;
  const std::uint8_t* next = record + payload + GetRecordExtraSize(i);
  std::int64_t d = RecordTicks(next) - RecordTicks(record);
  const bool thisPacket = (record[0] & rec::kEventFlags) == 0;
  const bool nextPacket = (next[0] & rec::kEventFlags) == 0;
  const bool thisLow = (record[0] & rec::kLowSpeed) != 0, nextLow = (next[0] & rec::kLowSpeed) != 0;
  if (thisPacket && nextPacket) {
    if (!lowSpeedClock && thisLow != nextLow) d += nextLow ? -56 : 56;
  } else if (thisPacket) {
    d += thisLow ? 64 : 8;
  } else if (nextPacket) {
    d -= nextLow ? 64 : 8;
  }
  return lowSpeedClock ? d / 8 : d;
}

// Returns 1 when the record is done and the cursor has moved on, 0 when the rest must wait for the
// next block. Records are read from memory_, so the document must be held in memory.
int CScrutanelDoc::EncodeRecordSamples(std::uint32_t* block, int* word, int* sample) {
  SampleWriter out{block, *word, *sample};
  const std::uint8_t* r = memory_.data() + gen_.offset;
  const std::uint32_t i = gen_.packet;
  const int b = GetPayloadLength(i);
  const int size = b + GetRecordExtraSize(i);
  const std::uint8_t f = r[0];
  auto advance = [&]() {
    gen_.offset += static_cast<std::uint64_t>(size);
    ++gen_.packet;
    gen_.continuing = false;
  };
  auto finish = [&](int result) {
    *word = out.word;
    *sample = out.sample;
    return result;
  };
  // Fills the gap to the next record less the samples used; 0 when the
  // block cannot take it (the rest follows in the next block).
  auto gap = [&](std::int64_t used) {
    std::int64_t j = GetSampleGap(r, b) - used;
    if (j < 0) j = 0;  // records closer than their own length
    if (out.word + j / 16 < kBlockWords) {
      out.Fill(j, kReleased);
      advance();
      return finish(1);
    }
    // The cursor stays on this record; the continuing flag makes the next call resume the gap
    // instead of encoding the record again.
    gen_.continuing = true;
    gen_.remaining = j;
    gen_.pattern = kReleased;
    return finish(0);
  };
  if (gen_.continuing) {
    const std::int64_t take = std::min(gen_.remaining, out.Room());
    out.Fill(take, static_cast<int>(gen_.pattern));
    gen_.remaining -= take;
    if (gen_.remaining > 0) return finish(0);
    // An SE0 event still owes its one idle sample and the gap to the next record; other states end
    // the record here.
    if (gen_.pattern == kSe0) {
      out.Put(lowSpeedClock ? kStateA : kStateB);
      gen_.continuing = false;
      const std::int64_t used = gen_.pendingUsed;
      gen_.pendingUsed = 0;
      return gap(used);
    }
    advance();
    return finish(1);
  }
  if (f & rec::kNotGenerated) return gap(0);
  if (f > 15) {
    std::int64_t n;
    int state;
    if (f >= 0x20 && f <= 0x2F) {
      n = GetSampleGap(r, b);
      state = kReleased;
    } else {
      double duration = 0;
      if (b >= 8) std::memcpy(&duration, r + rec::kHeadSize, sizeof duration);
      // A duration of 40000 gives 10000 samples, or 1250 with the low-speed clock.
      n = static_cast<std::int64_t>(duration * 0.25);
      if (lowSpeedClock) n /= 8;
      state = (f >= 0x10 && f <= 0x1F) ? (lowSpeedClock ? kStateB : kStateA) : (f >= 0x80 && f <= 0x8F) ? kSe0 : kReleased;
    }
    if (n < 0) n = 0;
    const std::int64_t take = std::min(n, out.Room());
    out.Fill(take, state);
    if (take < n) {
      gen_.continuing = true;
      gen_.remaining = n - take;
      gen_.pattern = static_cast<std::uint32_t>(state);
      gen_.pendingUsed = n + 1;
      return finish(0);
    }
    if (state != kSe0) {
      advance();
      return finish(1);
    }
    out.Put(lowSpeedClock ? kStateA : kStateB);
    return gap(n + 1);
  }
  // A packet: NRZI with bit stuffing; the whole packet must fit the block.
  const bool low = (f & rec::kLowSpeed) != 0;
  const int repeat = low && !lowSpeedClock ? 8 : 1;
  // Worst case: one stuffed bit per six, plus 16 bits for up to 15 of SE0 and one idle. For 64
  // bytes that is 597 + 16 + 64 = 677 samples at full speed. Returning before anything is written
  // lets the next block encode the packet from its start, as the line level is not kept between
  // calls.
  const std::int64_t estimate = (static_cast<std::int64_t>(b) * 8 * 7 / 6 + 16) * repeat + 64;
  if (out.Room() < estimate) return finish(0);
  const std::int64_t before = static_cast<std::int64_t>(out.word) * 16 + out.sample;
  int level = lowSpeedClock ? 0 : 1;
  auto putLevel = [&]() {
    for (int k = 0; k < repeat; ++k) out.Put(level ? kStateB : kStateA);
  };
  const std::uint8_t* p = r + rec::kHeadSize;
  int bit = 7;
  if (b > 0) {
    const std::uint8_t sync = p[0];
    // Leading one bits of the sync byte are sent as released line. The remaining bits are NRZI, a
    // zero toggling the level: 0x01 gives seven toggles and one repeat.
    while (bit >= 0 && (sync & (1 << bit))) {
      for (int k = 0; k < repeat; ++k) out.Put(kReleased);
      --bit;
    }
    for (; bit >= 0; --bit) {
      if (!(sync & (1 << bit))) level ^= 1;
      putLevel();
    }
  }
  // The final one bit of the sync counts towards the six ones that force a stuffed bit.
  int ones = 1;
  const bool stuffError = (r[1] & 0x80) != 0;
  for (int k = 1; k < b; ++k) {
    for (int j = 7; j >= 0; --j) {
      if (p[k] & (1 << j)) {
        putLevel();
        if (++ones == 6) {
          // With the stuff error flag the extra bit is still sent but keeps the level, giving a
          // seventh one in a row.
          if (!stuffError) level ^= 1;
          putLevel();
          ones = 0;
        }
      } else {
        level ^= 1;
        putLevel();
        ones = 0;
      }
    }
  }
  // A PRE packet has no end-of-packet, so neither SE0 nor idle follows it.
  const bool pre = b >= 2 && p[1] == 0x3C;
  if (!pre) {
    if (r[1] & 0x10) {
      // The SE0 length is four bits, taken from bits 6, 5, 3 and 2 of r[1]: 0x38 gives 6 bit
      // times.
      const int n = ((((r[1] >> 1) & 0x30) | (r[1] & 0x0C)) >> 2) * repeat;
      for (int k = 0; k < n; ++k) out.Put(kSe0);
    }
    for (int k = 0; k < repeat; ++k) out.Put(lowSpeedClock ? kStateA : kStateB);
  }
  const std::int64_t used = static_cast<std::int64_t>(out.word) * 16 + out.sample - before;
  return gap(used);
}

// Call repeatedly with the same samplePosition until it returns 0. wordsOut counts full words
// only; the position inside a part-filled word is handed to the next call, which starts there in
// its first word.
int CScrutanelDoc::BuildTrafficBlock(std::uint32_t* block, int* wordsOut, int* samplePosition) {
  int word = 0, sample = *samplePosition;
  std::memset(block, 0, kBlockWords * sizeof(std::uint32_t));
  while (word < kBlockWords && gen_.packet < count_) {
    if (!EncodeRecordSamples(block, &word, &sample)) break;
  }
  if (gen_.packet >= count_) {
    SampleWriter out{block, word, sample};
    while (out.sample != 0 && !out.Full()) out.Put(kReleased);
    *wordsOut = out.word;
    *samplePosition = 0;
    // Rewinds the cursor, so a further call starts again at the first record.
    gen_ = {};
    return 0;
  }
  *wordsOut = word;
  *samplePosition = sample;
  return 1;
}

}  // namespace legacy
