/*
 * Turns packet records and transactions into small packed samples and decodes those samples back
 * into chart extents and legend keys. A walk hands each record to ProcessRecord or each
 * transaction to ProcessLevelItem, which writes at most one sample into the caller's buffer and
 * answers how many. The packet builders share one thread-local set of facts about the current
 * record, so its time, duration, key and packet kind are worked out once. NoteErroredPackets
 * should run before a packet walk, as it fills the error marks and the time reader the facts draw
 * on, and ForgetErrorMarks drops both. Times are held in units of 10 ps and leave the decoders as
 * nanoseconds.
 */
#include "graphs/usb/CUsbBUGraphBuilders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <typeinfo>

#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CErrorIndex.h"
#include "trace/CBusTimeStamp.h"
#include "trace/CTraPool.h"
#include "trace/CTraceEntity.h"
#include "trace/CUsbTransactionRecord.h"
#include "trace/UsbPacketRecord.h"
#include "trace/UsbPacketTimes.h"
#include "packetkinds/CPacketKind.h"

// Each entry names the class record of its direct base, so this chain has to follow the C++
// inheritance declared in the header.
PLATFORM_IMPLEMENT_SERIAL_ABSTRACT(CUsbBUGraphBuilder, &CTraceBUGraphBuilder::kSerialClass, 0)
PLATFORM_IMPLEMENT_SERIAL_ABSTRACT(CUsbBULengthGraphBuilder, &CUsbBUGraphBuilder::kSerialClass, 0)
PLATFORM_IMPLEMENT_SERIAL(CUsbBUPacketLengthBuilder, &CUsbBULengthGraphBuilder::kSerialClass, 0)
PLATFORM_IMPLEMENT_SERIAL(CUsbBUDataLengthBuilder, &CUsbBULengthGraphBuilder::kSerialClass, 0)
PLATFORM_IMPLEMENT_SERIAL(CUsbBUPercentUsedGraphBuilder, &CUsbBUGraphBuilder::kSerialClass, 0)
PLATFORM_IMPLEMENT_SERIAL(CUsbBUTraDataBuilder, &CUsbBUGraphBuilder::kSerialClass, 0)

void InitUsbGraphBuilderClasses() {
  // The builders own display options, so the option classes are registered along with them.
  InitDisplayOptionsClasses();
  // Naming the class records keeps them (and their registration) linked.
  static const platform::SerialClass* const classes[] = {
      &CUsbBUPacketLengthBuilder::kSerialClass, &CUsbBUDataLengthBuilder::kSerialClass,
      &CUsbBUPercentUsedGraphBuilder::kSerialClass, &CUsbBUTraDataBuilder::kSerialClass};
  (void)classes;
}

namespace {

// 48-bit time positions: the first six bytes of the stored bus position
// (ticks, then seconds modulo 2^19 with the microframe above them), made and
// read here with the arithmetic of TimeToBusPosition and BusPositionToTime
// for times from 0 to 2^19 seconds.
void PutPosition(std::uint8_t* out, std::int64_t units) {
  // A negative time has no encoding here and is stored as position 0.
  if (units < 0) units = 0;
  const auto magnitude = static_cast<std::uint64_t>(units);
  const std::uint64_t seconds = magnitude / CBusTimeStamp::kUnitsPerSecond;
  const auto rest = static_cast<std::int64_t>(magnitude - seconds * CBusTimeStamp::kUnitsPerSecond);
  // The factor is one over the 12,500,000 units of a 125 us microframe. For 30,000,000 units (300
  // us) this gives 2.4, cut to 2; the 5,000,000 units left over become 3000 ticks.
  const auto microframe = static_cast<std::uint32_t>(static_cast<double>(rest) * 0.00000008);
  const std::int64_t rest2 = rest - static_cast<std::int64_t>(microframe % 8192) * CBusTimeStamp::kUnitsPerMicroframe;
  // One tick is about 1666.67 units (16.67 ns), rounded to the nearest. Rounding can reach 7500, a
  // whole microframe; that needs no carry, because GetPosition simply adds the ticks to the
  // microframe's start.
  const auto ticks = static_cast<std::uint16_t>(static_cast<std::int64_t>(static_cast<double>(rest2) * 0.0006 + 0.5));
  const std::uint32_t low = static_cast<std::uint32_t>(seconds & BusPosition::kLowSecondsMask) | (microframe << 19);
  out[0] = static_cast<std::uint8_t>(ticks);
  out[1] = static_cast<std::uint8_t>(ticks >> 8);
  std::memcpy(out + 2, &low, 4);
}

// Inverse of PutPosition to within about half a tick, so a decoded time can differ from the
// original by some 8 ns. Compare decoded times with a tolerance. For 2 microframes and 3000 ticks
// it returns 25,000,000 + 5,000,000 = 30,000,000 units.
std::int64_t GetPosition(const std::uint8_t* in) {
  const std::uint16_t ticks = static_cast<std::uint16_t>(in[0] | (in[1] << 8));
  std::uint32_t low;
  std::memcpy(&low, in + 2, 4);
  const std::uint64_t seconds = low & BusPosition::kLowSecondsMask;
  const std::uint64_t time = seconds * static_cast<std::uint64_t>(CBusTimeStamp::kUnitsPerSecond) +
                             std::uint64_t{low >> 19} * static_cast<std::uint64_t>(CBusTimeStamp::kUnitsPerMicroframe) +
                             static_cast<std::uint64_t>(static_cast<std::int64_t>(ticks * 1666.6666666666667));
  return static_cast<std::int64_t>(time);
}

// What the builders ask of one record, found once however many graphs ask
// during a walk: its time, duration and legend key.
struct RecordFacts {
  // These four fields identify the record the facts belong to. FactsOf compares them all, so an
  // entity object that has moved on to another record does not get the old answers.
  const CAnalyzerDoc* doc = nullptr;
  const CTraceEntity* entity = nullptr;
  const std::uint8_t* bytes = nullptr;
  LevelItemId handle = kNoItem;
  // Each flag guards the answer of the same name; without its flag a value may be left over from
  // an earlier record.
  bool hasTime = false, hasDuration = false, hasKey = false, hasKind = false, hasSpan = false;
  std::int64_t time = 0;
  double duration = 0.0;
  std::uint8_t key = 0;
  // The packet kind's answers: its PID code (-1 for none), whether it is a
  // data packet and then its data length.
  int pidCode = -1;
  bool dataKind = false;
  int dataLength = 0;
  // Start and duration as the two 48-bit positions of a length sample.
  std::uint8_t span[12] = {};
};
// Holds one record per thread. A reference returned by FactsOf stays meaningful only until another
// record is asked about.
thread_local RecordFacts facts;

// The times and durations of the packet walk under way (made by
// NoteErroredPackets), or null.
thread_local std::unique_ptr<CUsbPacketTimeReader> walkTimes;

std::int64_t PacketTimeOf(CTraceEntity& record) {
  return walkTimes != nullptr ? walkTimes->TimeOf(record) : record.GetPacketTimeValue();
}

// Returns the shared facts, cleared first if they belong to another record. Repeated calls for the
// same record keep the flags, which lets SpanOf hold a reference while it calls TimeOf and
// DurationOf.
RecordFacts& FactsOf(CAnalyzerDoc& doc, CTraceEntity& record) {
  if (facts.doc != &doc || facts.entity != &record || facts.bytes != record.GetRecordBytes() ||
      facts.handle != record.GetHandle()) {
    // Every answer is read only under its flag: a new record clears the
    // flags, not the whole record.
    facts.hasTime = facts.hasDuration = facts.hasKey = facts.hasKind = facts.hasSpan = false;
    facts.doc = &doc;
    facts.entity = &record;
    facts.bytes = record.GetRecordBytes();
    facts.handle = record.GetHandle();
  }
  return facts;
}

std::int64_t TimeOf(CAnalyzerDoc& doc, CTraceEntity& record) {
  RecordFacts& f = FactsOf(doc, record);
  if (!f.hasTime) {
    f.time = PacketTimeOf(record);
    f.hasTime = true;
  }
  return f.time;
}

double DurationOf(CAnalyzerDoc& doc, CTraceEntity& record) {
  RecordFacts& f = FactsOf(doc, record);
  if (!f.hasDuration) {
    f.duration = walkTimes != nullptr ? walkTimes->DurationOf(record) : record.GetDuration();
    f.hasDuration = true;
  }
  return f.duration;
}

// The packet kind of a packet record, asked once for the legend key and
// the data length.
const RecordFacts& PacketKindFacts(CAnalyzerDoc& doc, CTraceEntity& record) {
  RecordFacts& f = FactsOf(doc, record);
  if (!f.hasKind) {
    CPacketKind* kind = doc.LookUpPacketKind(record);
    // A packet without a kind gets code -1, which LegendKeyOf turns into the error key and the
    // data length builder skips as not being data.
    f.pidCode = kind != nullptr ? kind->GetPidCode() : -1;
    f.dataKind = kind != nullptr && kind->GetKind() == CPacketKind::kData;
    f.dataLength = f.dataKind ? kind->GetDataLength() : 0;
    f.hasKind = true;
  }
  return f;
}

std::uint8_t LegendKeyOf(CAnalyzerDoc& doc, CTraceEntity& record, bool useFacts);

std::uint8_t KeyOf(CAnalyzerDoc& doc, CTraceEntity& record) {
  RecordFacts& f = FactsOf(doc, record);
  if (!f.hasKey) {
    f.key = LegendKeyOf(doc, record, true);
    f.hasKey = true;
  }
  return f.key;
}

// Encoded durations by their value in time units: a walk meets few
// distinct durations, each encoded once.
struct EncodedDuration {
  // The value -1 marks an unused slot.
  std::int64_t units = -1;
  std::uint8_t bytes[6] = {};
};
// A direct-mapped cache: two durations that fall on the same slot simply overwrite each other. The
// encoding depends on the duration alone, so entries stay valid across walks and documents.
thread_local EncodedDuration encodedDurations[64];

void PutDurationPosition(std::uint8_t* out, std::int64_t units) {
  // The shift keeps the top six bits of the product, giving a slot number from 0 to 63.
  EncodedDuration& slot = encodedDurations[(static_cast<std::uint64_t>(units) * 0x9E3779B97F4A7C15ull) >> 58];
  // Negative values are encoded anew each time, since -1 would otherwise match an unused slot.
  if (slot.units != units || units < 0) {
    PutPosition(slot.bytes, units);
    slot.units = units;
  }
  std::memcpy(out, slot.bytes, 6);
}

// A length sample's start and duration, encoded once for both length
// graphs.
const std::uint8_t* SpanOf(CAnalyzerDoc& doc, CTraceEntity& record) {
  RecordFacts& f = FactsOf(doc, record);
  if (!f.hasSpan) {
    PutPosition(f.span, TimeOf(doc, record));
    // Durations arrive in nanoseconds and are stored in units of 10 ps. A duration of 83.33 ns
    // becomes 8333 units, which PutPosition rounds to 5 ticks.
    PutDurationPosition(f.span + 6, std::llround(DurationOf(doc, record) * 100.0));
    f.hasSpan = true;
  }
  return f.span;
}

// Sample layout: item index in bytes 0-3, start in 4-9, duration in 10-15, length in 16-17 with
// the low byte first, key in 18. DecodeLengthSample and PutLengthSample use the same offsets, so
// the three must change together.
void PutLengthSampleWithSpan(std::uint8_t* out, std::int32_t index, const std::uint8_t* span, std::uint16_t length,
                             std::uint8_t key) {
  std::memcpy(out, &index, 4);
  std::memcpy(out + 4, span, 12);
  out[16] = static_cast<std::uint8_t>(length);
  out[17] = static_cast<std::uint8_t>(length >> 8);
  out[18] = key;
}

std::int32_t GetI32(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::uint16_t GetU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void DecodeLengthSample(const std::uint8_t* sample, SampleExtent& extent) {
  extent.item = GetI32(sample);
  extent.x = static_cast<double>(GetPosition(sample + 4)) * 0.01;
  extent.width = static_cast<double>(GetPosition(sample + 10)) * 0.01;
  extent.y = GetU16(sample + 16);
  extent.key = sample[18];
}

// Bytes 16-17 hold either a share in hundredths of a percent or 10000 plus a bus condition's key.
// A value of 2500 is 25 percent drawn with the SOF key; 10020 is a reset at full height, and 10023
// is a suspend, drawn at height 0.
void DecodePercentSample(const std::uint8_t* sample, SampleExtent& extent) {
  extent.item = GetI32(sample);
  extent.x = static_cast<double>(GetPosition(sample + 4)) * 0.01;
  extent.width = static_cast<double>(GetPosition(sample + 10)) * 0.01;
  const int value = GetU16(sample + 16);
  if (value > 10000) {
    extent.key = static_cast<std::uint8_t>(value - 10000);
    extent.y = extent.key == kKeySuspend ? 0.0 : 10000.0;
  } else {
    extent.key = kKeySof;
    extent.y = value;
  }
}

// Transactions are plotted by index rather than time, each one unit wide. Bytes 4-15 are not read.
void DecodeTraDataSample(const std::uint8_t* sample, SampleExtent& extent) {
  extent.item = GetI32(sample);
  extent.x = extent.item;
  extent.width = 1.0;
  extent.y = GetU16(sample + 16);
  extent.key = sample[18];
}

// A run of samples decoded without a call per sample.
template <void (*Decode)(const std::uint8_t*, SampleExtent&)>
void WidenBy(const std::uint8_t* samples, std::int64_t n, int size, SampleExtentRange& range) {
  // The decoder is a template argument, so the compiler can inline it into the loop. A count of
  // zero leaves the range as it was.
  for (std::int64_t k = 0; k < n; ++k, samples += size) {
    SampleExtent e;
    Decode(samples, e);
    range.Widen(e);
  }
}

template <void (*Decode)(const std::uint8_t*, SampleExtent&)>
void DecodeRun(const std::uint8_t* samples, std::int64_t n, int size, SampleExtent* out) {
  for (std::int64_t k = 0; k < n; ++k, samples += size) {
    // Resets the caller's element first, so fields the decoder does not set hold their defaults
    // instead of earlier contents.
    out[k] = SampleExtent{};
    Decode(samples, out[k]);
  }
}

struct LegendRow {
  std::uint8_t key;
  const char* name;
  int colourId;
};

// Adds the rows in table order, looking up each colour by its group id. With null options the
// colours come from a default set built on first use.
void FillLegend(CBUGraphBuilder& builder, const CDisplayOptions* options, const LegendRow* rows, std::size_t n) {
  static const CUsbDisplayOptions defaults;
  const CDisplayOptions& source = options != nullptr ? *options : defaults;
  for (std::size_t i = 0; i < n; ++i) builder.AddLegendEntry({rows[i].key, source.GetGroupColor(rows[i].colourId), rows[i].name});
}

// The packets of one document that the error index lists (of any type).
struct ErrorMarks {
  const CAnalyzerDoc* doc = nullptr;
  const CErrorIndex* index = nullptr;
  CItemBitSet packets;
};
// Used only while both doc and index match the document being asked about; with null pointers the
// marks match nothing.
thread_local ErrorMarks marks;

}  // namespace

// Needed between walks because the facts are recognised by addresses and a handle, which a later
// record could share.
void ForgetRecordFacts() { facts = RecordFacts{}; }

void NoteErroredPackets(CAnalyzerDoc& doc) {
  ForgetErrorMarks();
  // Made before the index is checked, so a document without an error index still gets its times
  // through the reader.
  walkTimes = std::make_unique<CUsbPacketTimeReader>(&doc);
  const CErrorIndex* index = doc.GetErrorIndex();
  if (index == nullptr) return;
  marks.packets.Resize(static_cast<std::uint32_t>(doc.GetLevelItemCount(0)));
  // The rows GetTypesAt reads for every type: those of a type key.
  for (int c = 0; c < index->GetChannelCount(); ++c)
    for (int t = 0; t < index->GetTypeCount(); ++t) {
      const ErrorIndexRow* row = index->GetRow(t, c);
      if (row == nullptr || row->typeKey == 0) continue;
      const CGrowableIntBlock& entries = row->Entries();
      const std::uint32_t count = entries.Count();
      for (std::uint32_t i = 0; i < count; ++i) {
        const auto item = static_cast<LevelItemId>(entries[i]);
        // The index can list items of higher levels too; only level 0 items are packets and have a
        // bit here.
        if (ItemLevel(item) == 0) marks.packets.Set(static_cast<std::uint32_t>(ItemIndex(item)));
      }
    }
  // Set last, once the bits are complete, because these two pointers are what make LegendKeyOf
  // trust the marks.
  marks.doc = &doc;
  marks.index = index;
}

void ForgetErrorMarks() {
  marks = ErrorMarks{};
  walkTimes.reset();
}

// At low speed (code 2) an SE0 of 500 ns stays SE0, one of 1330 ns is a keep-alive, and 2500 ns or
// more is a reset. Full speed has only the reset limit, and other speed codes always give SE0.
std::uint8_t ClassifySe0(double ns, int speedCode) {
  if (speedCode == 2) {
    if (ns < 670.0) return kKeySe0;
    if (ns < 2500.0) return kKeyKeepAlive;
    return kKeyReset;
  }
  if (speedCode == 1) return ns >= 2500.0 ? kKeyReset : kKeySe0;
  return kKeySe0;
}

// For callers outside a walk: it leaves the shared record facts untouched and looks the packet
// kind up itself.
std::uint8_t GetLegendKey(CAnalyzerDoc& doc, CTraceEntity& record) { return LegendKeyOf(doc, record, false); }

namespace {

// The legend key; with useFacts the packet kind comes from the record's
// facts (looked up once per record for every graph of a walk).
std::uint8_t LegendKeyOf(CAnalyzerDoc& doc, CTraceEntity& record, bool useFacts) {
  const LevelItemId handle = record.GetHandle();
  // The marks answer only for packets of the noted document, with the same index object and an
  // index below the noted count. Anything else, such as a packet added after the marks were made,
  // falls through to the search in the error index.
  if (marks.doc == &doc && marks.index == doc.GetErrorIndex() && ItemLevel(handle) == 0 &&
      ItemIndex(handle) < marks.packets.Count()) {
    if (marks.packets.Test(static_cast<std::uint32_t>(ItemIndex(handle)))) return kKeyError;
  } else if (doc.GetErrorTypesAt(handle, 0xFFFFFFFFu) != 0) {
    return kKeyError;
  }
  const std::uint8_t* bytes = record.GetRecordBytes();
  if (bytes == nullptr) return kKeyError;
  const std::uint8_t flags = bytes[0];
  if ((flags & UsbRecord::kEventBit) == 0) {
    int code;
    if (useFacts) {
      code = PacketKindFacts(doc, record).pidCode;
    } else {
      CPacketKind* kind = doc.LookUpPacketKind(record);
      code = kind != nullptr ? kind->GetPidCode() : -1;
    }
    return code < 0 ? kKeyError : static_cast<std::uint8_t>(code);
  }
  // Extended events keep more bits of the flags than plain ones. A code above 7 has no case below
  // and ends as an error key.
  const int event = (flags & UsbRecord::kExtendedEventBit) ? (flags & 0x2F) : (flags & 7);
  switch (event) {
    case 0:
    case 1:
      return kKeyChirp;
    case 2:
    case 3:
      return kKeyFsOnHs;
    case 4:
      return kKeySuspend;
    case 5:
      return kKeyResume;
    case 6:
      return kKeySe1;
    case 7:
      // An SE0 needs both its length and the speed of the channel it was seen on, as the same
      // length means different things at low and full speed.
      return ClassifySe0(record.GetDuration(), doc.GetChannelSpeed((flags & UsbRecord::kChannelBit) ? 1 : 0));
    default:
      return kKeyError;
  }
}

}  // namespace

// Writes the layout of PutLengthSampleWithSpan but encodes both times itself, without the caches.
// The buffer needs kLengthSampleSize (19) bytes; start and duration are in units of 10 ps.
void PutLengthSample(std::uint8_t* out, std::int32_t index, std::int64_t start, std::int64_t duration,
                     std::uint16_t length, std::uint8_t key) {
  std::memcpy(out, &index, 4);
  PutPosition(out + 4, start);
  PutPosition(out + 10, duration);
  out[16] = static_cast<std::uint8_t>(length);
  out[17] = static_cast<std::uint8_t>(length >> 8);
  out[18] = key;
}

// Writes kPercentSampleSize (18) bytes. There is no key byte: a bus condition is folded into the
// value as 10000 plus its key, which DecodePercentSample takes apart.
void PutPercentSample(std::uint8_t* out, std::int32_t index, std::int64_t start, std::int64_t duration,
                      std::uint16_t value) {
  std::memcpy(out, &index, 4);
  PutPosition(out + 4, start);
  PutPosition(out + 10, duration);
  out[16] = static_cast<std::uint8_t>(value);
  out[17] = static_cast<std::uint8_t>(value >> 8);
}

// ---- settings page ----

namespace {
// A function-local static, so the factory exists on first use even if that happens during static
// initialisation elsewhere. It is empty until one is installed.
GraphHidingPanelFactory& HidingPanelFactory() {
  static GraphHidingPanelFactory factory;
  return factory;
}
}  // namespace

// Handing back the previous factory lets a caller restore it later. Installing an empty one makes
// CreatePropertiesPage return null again.
GraphHidingPanelFactory SetGraphHidingPanelFactory(GraphHidingPanelFactory factory) {
  GraphHidingPanelFactory previous = std::move(HidingPanelFactory());
  HidingPanelFactory() = std::move(factory);
  return previous;
}

CUsbGraphHidingPage::CUsbGraphHidingPage(std::unique_ptr<CGraphHidingPanel> panel) : panel_(std::move(panel)) {
  // The panel must not be null; CreatePropertiesPage checks this beforehand. The callback captures
  // the page but lives in the panel the page owns, and it reads onChange when called, so that
  // handler may be set later.
  panel_->onChanged = [this] {
    if (onChange) onChange();
  };
}

// The panel owns the page's window: it leaves the dialog with the panel.
CUsbGraphHidingPage::~CUsbGraphHidingPage() = default;

void CUsbGraphHidingPage::Create(QWidget* parent) {
  // A second call keeps the existing window and ignores the new parent.
  if (window_ == nullptr) window_ = panel_->Create(parent);
}

void CUsbGraphHidingPage::LoadFrom(const CBUGraphBuilder& builder) {
  // Builders of another family, or without display options, are passed over silently and the panel
  // stays as it is.
  const auto* trace = dynamic_cast<const CTraceBUGraphBuilder*>(&builder);
  if (trace != nullptr && trace->GetDisplayOptions() != nullptr) panel_->Fill(*trace->GetDisplayOptions());
}

void CUsbGraphHidingPage::SaveTo(CBUGraphBuilder& builder) {
  auto* trace = dynamic_cast<CTraceBUGraphBuilder*>(&builder);
  if (trace != nullptr && trace->GetDisplayOptions() != nullptr) panel_->Apply(*trace->GetDisplayOptions());
}

// ---- CUsbBUGraphBuilder ----

CUsbBUGraphBuilder::CUsbBUGraphBuilder() { SetDisplayOptions(std::make_unique<CUsbDisplayOptions>()); }

// Null is a normal answer, given when no factory is installed or when the factory declines to make
// a panel.
std::unique_ptr<CGraphBuilderPage> CUsbBUGraphBuilder::CreatePropertiesPage() const {
  if (!HidingPanelFactory()) return nullptr;
  std::unique_ptr<CGraphHidingPanel> panel = HidingPanelFactory()();
  if (!panel) return nullptr;
  return std::make_unique<CUsbGraphHidingPage>(std::move(panel));
}

// Sets the x range in nanoseconds, from the start of the first packet to the end of the last. A
// bound whose packet cannot be read stays 0. These builders keep no walk state, so a state passed
// in is emptied.
void CUsbBUGraphBuilder::InitRange(CAnalyzerDoc& doc, std::int32_t first, std::int32_t last, double& minX,
                                   double& maxX, std::unique_ptr<CGraphWalkState>* state) {
  minX = maxX = 0.0;
  if (state != nullptr) state->reset();
  // A negative index, such as the last item of -1 that stands for an empty range, leaves both
  // bounds at 0.
  if (first < 0 || last < 0) return;
  CBusTimeStamp stamp;
  if (auto reader = doc.GetItemReader(MakeItemId(0, static_cast<std::uint32_t>(first)))) {
    reader->GetPacketTime(stamp);
    minX = static_cast<double>(stamp.Time()) * 0.01;
  }
  if (auto reader = doc.GetItemReader(MakeItemId(0, static_cast<std::uint32_t>(last)))) {
    reader->GetPacketTime(stamp);
    // The duration is in nanoseconds and is brought to time units before adding: 5,000,000 units
    // plus 1000 ns gives 5,100,000 units, or 51,000 ns.
    maxX = (static_cast<double>(stamp.Time()) + reader->GetDuration() * 100.0) * 0.01;
  }
}

// ---- length builders ----

void CUsbBULengthGraphBuilder::InitLegend(const CDisplayOptions* options) {
  // The rows cover the PID codes 0 to 15, the bus conditions 20 to 27 and the error key 255,
  // matching what LegendKeyOf returns. The four data PIDs share one colour group.
  static const LegendRow rows[] = {
      {255, "Error", 102}, {12, "PRE", 1030},  {6, "IN", 1026},     {7, "OUT", 1027},
      {4, "SETUP", 1024},  {3, "DATA0", 109},  {2, "DATA1", 109},   {1, "DATA2", 109},
      {0, "MDATA", 109},   {11, "ACK", 1029},  {10, "NAK", 1028},   {8, "STALL", 1031},
      {14, "SPLIT", 1034}, {9, "NYET", 1032},  {13, "PING", 1033},  {15, "", 1035},
      {5, "SOF", 1025},    {20, "Reset", 1009}, {21, "SE0", 1010},  {22, "SE1", 1011},
      {23, "Suspend", 1012}, {24, "Resume", 1013}, {25, "Keep-alive", 1007}, {26, "Chirp", 1049},
      {27, "FS on HS branch", 1056}};
  // Options passed in win over the builder's own, and FillLegend supplies defaults when both are
  // null.
  FillLegend(*this, options != nullptr ? options : GetDisplayOptions(), rows, std::size(rows));
}

void CUsbBULengthGraphBuilder::GetSampleExtent(const std::uint8_t* sample, SampleExtent& extent) const {
  DecodeLengthSample(sample, extent);
}

void CUsbBULengthGraphBuilder::WidenExtents(const std::uint8_t* samples, std::int64_t n,
                                            SampleExtentRange& range) const {
  WidenBy<DecodeLengthSample>(samples, n, kLengthSampleSize, range);
}

void CUsbBULengthGraphBuilder::GetSampleExtents(const std::uint8_t* samples, std::int64_t n,
                                                SampleExtent* out) const {
  DecodeRun<DecodeLengthSample>(samples, n, kLengthSampleSize, out);
}

int CUsbBUPacketLengthBuilder::ProcessRecord(CAnalyzerDoc& doc, CTraceEntity& record, std::uint8_t* out,
                                             CGraphWalkState*) {
  const std::uint8_t* bytes = record.GetRecordBytes();
  if (bytes == nullptr) return 0;
  // The packet's bits from its PID to its CRC; bus events and records of
  // no stated speed have no packet length.
  std::uint32_t bits = 0;
  if (!IsUsbEventRecord(bytes) && (bytes[0] & UsbRecord::kSpeedMask) != UsbRecord::kNoSpeed)
    bits = std::min<std::uint32_t>(record.GetPayloadLength() * 8, 0xFFFF);
  PutLengthSampleWithSpan(out, ItemIndex(record.GetHandle()), SpanOf(doc, record), static_cast<std::uint16_t>(bits),
                          KeyOf(doc, record));
  return 1;
}

int CUsbBUDataLengthBuilder::ProcessRecord(CAnalyzerDoc& doc, CTraceEntity& record, std::uint8_t* out,
                                           CGraphWalkState*) {
  const std::uint8_t* bytes = record.GetRecordBytes();
  if (bytes == nullptr || IsUsbEventRecord(bytes)) return 0;
  // The reference points into the shared facts. It stays valid through the KeyOf and SpanOf calls
  // below because they ask about the same record.
  const RecordFacts& kind = PacketKindFacts(doc, record);
  if (!kind.dataKind) return 0;
  const int code = kind.pidCode;
  if (code != 3 && code != 2 && code != 0) return 0;  // DATA2 gives no sample
  const int length = std::clamp(kind.dataLength, 0, 0xFFFF);
  // The legend key of a data packet is its code unless the record has errors.
  const std::uint8_t key = KeyOf(doc, record) == kKeyError ? kKeyError : static_cast<std::uint8_t>(code);
  PutLengthSampleWithSpan(out, ItemIndex(record.GetHandle()), SpanOf(doc, record), static_cast<std::uint16_t>(length),
                          key);
  return 1;
}

// ---- percent of bus used ----

void CUsbBUPercentUsedGraphBuilder::InitLegend(const CDisplayOptions* options) {
  static const LegendRow rows[] = {{255, "", 1025},        {5, "SOF", 1025},          {20, "Reset", 1009},
                                   {21, "SE0", 1010},      {22, "SE1", 1011},         {23, "Suspend", 1012},
                                   {24, "Resume", 1013},   {25, "Keep-alive", 1007},  {26, "Chirp", 1049},
                                   {27, "FS on HS branch", 1056}};
  FillLegend(*this, options != nullptr ? options : GetDisplayOptions(), rows, std::size(rows));
}

void CUsbBUPercentUsedGraphBuilder::InitRange(CAnalyzerDoc& doc, std::int32_t first, std::int32_t last,
                                              double& minX, double& maxX, std::unique_ptr<CGraphWalkState>* state) {
  // The base is given no state pointer, since this builder makes its own. A fresh state for each
  // walk keeps a half-summed window from leaking into the next one.
  CUsbBUGraphBuilder::InitRange(doc, first, last, minX, maxX, nullptr);
  if (state != nullptr) *state = std::make_unique<CPercentUsedState>();
}

// Sums packet durations over a window and writes the share when a later record closes it. With a
// window opened at 1,000,000 ns, 200,000 ns of packets and an SOF at 2,000,000 ns, the value is
// 200,000 * 10000 / 1,000,000 = 2000, or 20 percent. The buffer may be written even when the
// answer is 0, so it must always have room for one sample.
int CUsbBUPercentUsedGraphBuilder::Step(CPercentUsedState& state, std::int32_t index, std::int64_t timeUnits,
                                        double d, std::uint8_t key, std::uint8_t* out) {
  const double t = static_cast<double>(timeUnits) * 0.01;
  // A bus condition gets a sample of its own and discards the window under way. Counting resumes
  // at its end with firstIndex at -1, so the stretch up to the next window start is not reported.
  if (key >= kKeyReset && key <= kKeyFsOnHs) {
    PutPercentSample(out, index, timeUnits, std::llround(d * 100.0), static_cast<std::uint16_t>(10000 + key));
    state.windowStart = t + d;
    state.busy = 0.0;
    state.firstIndex = -1;
    return index != -1 ? 1 : 0;
  }
  const double width = t - state.windowStart;
  // An SOF always closes the window; any other packet does so only once it lies more than 1.5 ms
  // after the window's start, which keeps a bus without SOFs producing samples.
  if (key != kKeySof && width <= kWindowNs) {
    state.busy += d;
    return 0;
  }
  const std::int32_t written = state.firstIndex;
  int answer = 0;
  // A window of no width (two records at one time) has no share to give.
  if (width > 0.0) {
    double share = std::floor(state.busy * 10000.0 / width);
    // Above 10000 a value would read back as a bus condition.
    share = std::clamp(share, 0.0, 10000.0);
    PutPercentSample(out, written, std::llround(state.windowStart * 100.0), std::llround(width * 100.0),
                     static_cast<std::uint16_t>(share));
    answer = written != -1 ? 1 : 0;
  }
  // The closing record opens the next window and its own duration is the first to count there.
  state.windowStart = t;
  state.firstIndex = index;
  state.busy = d;
  return answer;
}

int CUsbBUPercentUsedGraphBuilder::ProcessRecord(CAnalyzerDoc& doc, CTraceEntity& record, std::uint8_t* out,
                                                 CGraphWalkState* state) {
  // The state is this builder's own (InitRange made it): a type check, not
  // a cast through the hierarchy, for every record of the walk.
  if (state == nullptr || typeid(*state) != typeid(CPercentUsedState) || record.GetRecordBytes() == nullptr) return 0;
  auto* s = static_cast<CPercentUsedState*>(state);
  return Step(*s, ItemIndex(record.GetHandle()), TimeOf(doc, record), DurationOf(doc, record), KeyOf(doc, record), out);
}

void CUsbBUPercentUsedGraphBuilder::GetSampleExtent(const std::uint8_t* sample, SampleExtent& extent) const {
  DecodePercentSample(sample, extent);
}

void CUsbBUPercentUsedGraphBuilder::WidenExtents(const std::uint8_t* samples, std::int64_t n,
                                                 SampleExtentRange& range) const {
  WidenBy<DecodePercentSample>(samples, n, kPercentSampleSize, range);
}

void CUsbBUPercentUsedGraphBuilder::GetSampleExtents(const std::uint8_t* samples, std::int64_t n,
                                                     SampleExtent* out) const {
  DecodeRun<DecodePercentSample>(samples, n, kPercentSampleSize, out);
}

// ---- transaction data length ----

void CUsbBUTraDataBuilder::InitLegend(const CDisplayOptions* options) {
  // The keys are the token classes that ProcessLevelItem stores in byte 18.
  static const LegendRow rows[] = {{3, "Out", 1027}, {1, "Setup", 1024}, {2, "In", 1026}};
  FillLegend(*this, options != nullptr ? options : GetDisplayOptions(), rows, std::size(rows));
}

// Gives the x range as transaction indices: the transaction holding the packet or, for a packet
// outside any transaction, a neighbouring one. If none is found, the range runs from 0 to the
// transaction count, or to 0 without a pool.
void CUsbBUTraDataBuilder::InitRange(CAnalyzerDoc& doc, std::int32_t first, std::int32_t last, double& minX,
                                     double& maxX, std::unique_ptr<CGraphWalkState>* state) {
  if (state != nullptr) state->reset();
  CTraPool* store = doc.GetTraPool();
  auto find = [store](std::int32_t packet, double none) {
    if (store == nullptr || packet < 0) return none;
    const LevelItemId p = MakeItemId(0, static_cast<std::uint32_t>(packet));
    LevelItemId t = store->GetAncestorAtLevel(p, 1, true);
    if (t == kNoItem) t = store->GetNeighbourAtLevelEx(p, 1, false);
    if (t == kNoItem) t = store->GetNeighbourAtLevelEx(p, 1, true);
    return t == kNoItem ? none : static_cast<double>(ItemIndex(t));
  };
  minX = find(first, 0.0);
  maxX = find(last, store != nullptr ? static_cast<double>(store->GetItemCount(1)) : 0.0);
}

int CUsbBUTraDataBuilder::ProcessLevelItem(CAnalyzerDoc& doc, LevelItemId item, std::uint8_t* out, CGraphWalkState*) {
  CTraPool* store = doc.GetTraPool();
  const std::uint8_t* bytes = store != nullptr ? store->GetRecordAddress(item) : nullptr;
  if (bytes == nullptr) return 0;
  const CUsbTransactionView record{bytes};
  const std::uint16_t word = record.GetWord45();
  // The length sits in the upper 11 bits, so 0x0800 gives 64. Words from 0xFF80 up are taken as no
  // length and give 0, which leaves 2043 as the largest result.
  const std::uint16_t length = word >= 0xFF80 ? 0 : static_cast<std::uint16_t>(word >> 5);
  // Clears the time bytes that this sample does not use, so that no stale buffer contents end up
  // in it.
  std::memset(out, 0, kLengthSampleSize);
  const std::int32_t index = ItemIndex(item);
  std::memcpy(out, &index, 4);
  out[16] = static_cast<std::uint8_t>(length);
  out[17] = static_cast<std::uint8_t>(length >> 8);
  out[18] = static_cast<std::uint8_t>(record.GetTokenClass());
  return 1;
}

void CUsbBUTraDataBuilder::GetSampleExtent(const std::uint8_t* sample, SampleExtent& extent) const {
  DecodeTraDataSample(sample, extent);
}

void CUsbBUTraDataBuilder::WidenExtents(const std::uint8_t* samples, std::int64_t n, SampleExtentRange& range) const {
  WidenBy<DecodeTraDataSample>(samples, n, kLengthSampleSize, range);
}

void CUsbBUTraDataBuilder::GetSampleExtents(const std::uint8_t* samples, std::int64_t n, SampleExtent* out) const {
  DecodeRun<DecodeTraDataSample>(samples, n, kLengthSampleSize, out);
}
