// The record accessor: bound to one document, it loads the stored record of
// one item at a time (by item handle, or from bytes the caller hands over)
// and answers questions about it: length, channel, times, duration and bit
// views. `CTraceEntity` is the level-independent base; `CUsbPacketEntity`
// reads USB packet records. One accessor is used by one thread at a time;
// each reader (document, walker, view) keeps its own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "trace/CBusTimeStamp.h"
#include "trace/CByteBuffer.h"
#include "trace/LevelItemId.h"

class CTraceRecordSource;

class CTraceEntity {
 public:  // the owner's thread
  // Binds the document (may be null: then only records handed over by
  // SetRecord or AttachRecord can be read).
  explicit CTraceEntity(CTraceRecordSource* document);
  virtual ~CTraceEntity();
  CTraceEntity(const CTraceEntity&) = delete;
  CTraceEntity& operator=(const CTraceEntity&) = delete;

  // Takes a record from the caller: with copy set a private copy (followed
  // by 10 zero bytes, which the end time then reads), else AttachRecord.
  virtual void SetRecord(const std::uint8_t* bytes, std::uint32_t length, LevelItemId handle, bool copy);
  // Points at the caller's bytes, which stay valid until the next load or
  // attach; when the end time is asked they must be followed by the next
  // record's 10-byte header, as in a record stream. Not virtual: a walk
  // attaches every record it passes, and no accessor attaches differently.
  void AttachRecord(const std::uint8_t* bytes, std::uint32_t length, LevelItemId handle) {
    MarkViewsStale();
    record_ = bytes;
    capacity_ = length;
    length_ = length;
    end_ = bytes + length;
    handle_ = handle;
  }
  // Reads the record of the handle and the 10 bytes after it from the
  // document (nothing without a document).
  virtual void LoadRecord(LevelItemId handle);

  virtual int GetChannel();
  virtual int GetSpeedKind() { return 0; }
  virtual int IsDataCrcUnverified() { return 0; }
  std::uint32_t GetRecordLength() const { return length_; }
  // The record's time stamp, or the one of the 10 bytes after it, plus the
  // trace's time offset.
  void GetStartTime(CBusTimeStamp& out);
  void GetEndTime(CBusTimeStamp& out);
  virtual void GetTime(CBusTimeStamp& out, bool end);
  // Duration in nanoseconds.
  virtual double GetDuration() = 0;
  void GetPacketTime(CBusTimeStamp& out) { GetTime(out, false); }
  // The time GetPacketTime gives (its Time()), without the stamp's bus
  // position: for walks that only add and compare times.
  virtual std::int64_t GetPacketTimeValue();
  double GetPacketDuration() { return GetDuration(); }
  virtual int GetDisplayChannel() { return GetChannel(); }
  bool IsChannelRemapped() { return GetDisplayChannel() != GetChannel(); }

  // Byte counts of the payload and of the full and stuffed views.
  virtual std::uint32_t GetPayloadLength();
  virtual std::uint32_t GetFullByteCount() { return GetPayloadAreaLength(); }
  virtual std::uint32_t GetStuffedByteCount() { return GetPayloadAreaLength(); }
  // The bit views: the payload bytes; the whole packet as sent (SYNC,
  // payload, EOP); the bits as sent with stuff bits. Cached per record; with
  // withFields the view's field layout is filled too. Valid until the next
  // load or attach.
  virtual CByteBuffer* GetPayloadView(bool withFields);
  virtual CByteBuffer* GetFullView(bool withFields) { return GetPayloadView(withFields); }
  virtual CByteBuffer* GetStuffedView(bool withFields) { return GetPayloadView(withFields); }

  // External-input samples: the block (null when none), its sample count
  // and width; the payload byte at which sample i was taken.
  virtual const std::uint8_t* GetExternalInputs(int& sampleCount, int& sampleWidth) { return nullptr; }
  virtual void GetExternalSampling(int& step, int& firstByte) {}
  // Bytes of the stored external-input block (0 when none).
  virtual std::uint32_t GetExternalInputBlockLength() { return 0; }
  virtual std::string GetExternalInputsLabel() { return {}; }
  virtual std::string GetExternalInputsDescription() { return {}; }
  // The inputs' state as binary digits ('X' for an input that changed during
  // the packet), or with hex as "0x.."; true when an input changed.
  bool FormatExternalInputs(std::string& text, bool hex);
  int GetExternalSampleByte(int i);

  virtual int IsKind3Record() { return 0; }
  std::uint32_t GetPayloadAreaLength() const { return length_ > 10 ? length_ - 10 : 0; }

  // The document's facts that shape a record's lengths, channel, times and
  // duration (header version, hardware family, daughterboard id and mode,
  // slow-clock divider, origin, external inputs per sample). Without a hold
  // each answer asks the document, so it follows a header that changes (a
  // recording still being written, a settings change). A walk or pass over
  // many records holds them for its run: HoldDocumentFacts takes them from
  // the document now and keeps them until ReleaseDocumentFacts; calling it
  // again takes them anew. Either works out the loaded record's lengths and
  // views anew.
  virtual void HoldDocumentFacts() {}
  virtual void ReleaseDocumentFacts() {}

  // Moves the loaded record's time stamp by the offset (the document's
  // OffsetBusPosition). An attached record is copied first, so the caller's
  // bytes stay as they were. Nothing without a document.
  void AppendToDocument(const CBusTimeStamp& offset);

  // The loaded record (header first) and its handle.
  const std::uint8_t* GetRecordBytes() const { return record_; }
  LevelItemId GetHandle() const { return handle_; }
  CTraceRecordSource* GetDocument() const { return document_; }
  // The field layout of the payload view when that view is built for the
  // loaded record; null otherwise.
  CBitFieldLayout* GetPayloadFieldLayout();

 protected:
  enum ViewSlot { kPayloadSlot = 0, kSpareSlot = 1, kFullSlot = 2, kStuffedSlot = 3 };
  static constexpr std::uint32_t kBufferStep = 375;

  // The view of a slot when it is built for the loaded record, else null.
  CByteBuffer* FreshView(ViewSlot slot) {
    return viewSerial_[slot] == recordSerial_ ? views_[slot].get() : nullptr;
  }
  // Creates or resets the view of a slot.
  CByteBuffer& PrepareView(ViewSlot slot, int kind, std::uint32_t byteCount, std::uint32_t bitCount,
                           bool withBitValues);
  // Every view (and its field mark) belongs to an earlier record from now
  // on: one count moves, no view is written.
  void MarkViewsStale() { ++recordSerial_; }
  // Makes the buffer hold at least `needed` owned bytes (contents lost).
  void EnsureOwnedBuffer(std::uint32_t needed);

 protected:  // state
  std::vector<std::uint8_t> ownedBuffer_;  // the accessor's own buffer (empty when none)
  std::uint32_t capacity_ = 0;             // bytes usable at record_
  const std::uint8_t* record_ = nullptr;   // the loaded record
  std::uint32_t length_ = 0;               // its length
  const std::uint8_t* end_ = nullptr;      // record_ + length_
  LevelItemId handle_ = kNoItem;
  std::array<std::unique_ptr<CByteBuffer>, 4> views_;
  std::array<bool, 4> viewHasFields_{};    // the view was built with its field layout (while fresh)
  // The record count each view was built at: a view is fresh while it is
  // the current count (all ones: never built).
  std::array<std::uint64_t, 4> viewSerial_{~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}};
  CTraceRecordSource* document_ = nullptr;
  CBusTimeStamp stamp_;                    // scratch time stamp
  // Counts the records loaded or attached (and every other change that
  // makes the views stale): what a subclass computes once per record is
  // valid while this count stays the same.
  std::uint64_t recordSerial_ = 0;
};

// Hexadecimal of 2, 4 or 8 binary digits, X for a nibble holding a character
// other than '0' or '1': "0x%X", "0xX", "0x%1X%1X", "0xX%1X", "0x%1XX", "0xXX".
// Any other length gives an empty text.
std::string FormatBinaryDigitsAsHex(const std::string& digits);
