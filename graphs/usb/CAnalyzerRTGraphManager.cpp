/*
 * Turns the counters of a USB recording unit into live graph samples and running totals. On each
 * tick Compute reads the counters once, works out how much time the reading covers, advances the
 * statistics time and then has each real-time builder write its sample from that same reading. A
 * builder falls back to an idle sample when the interval or its value is unusable. The
 * accumulation totals take counters from a source separately, and the set-up function fills a
 * frame with value types, builders and strips whose graph ids must agree.
 */
#include "graphs/usb/CAnalyzerRTGraphManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "device/CUsbAnalyzerBoard.h"
#include "graphs/CBUFrame.h"
#include "graphs/CBUGraph.h"
#include "graphs/CGraphValueType.h"
#include "graphs/CRTView.h"
#include "graphs/GraphIds.h"

PLATFORM_IMPLEMENT_SERIAL(CAnalyzerRTGraphBuilder, &CBUGraphBuilder::kSerialClass, 0)
PLATFORM_IMPLEMENT_SERIAL(CUsbRTGraphBuilder, &CAnalyzerRTGraphBuilder::kSerialClass, 0)
PLATFORM_IMPLEMENT_SERIAL(CUsbBytesCountBuilder, &CUsbRTGraphBuilder::kSerialClass, 0)
PLATFORM_IMPLEMENT_SERIAL(CUsbDataPacketCountsBuilder, &CUsbRTGraphBuilder::kSerialClass, 0)
PLATFORM_IMPLEMENT_SERIAL(CUsbDataBytesCountBuilder, &CUsbRTGraphBuilder::kSerialClass, 0)

void InitRealTimeGraphBuilderClasses() {
  // Naming the class records keeps them (and their registration) linked.
  static const platform::SerialClass* const classes[] = {
      &CUsbBytesCountBuilder::kSerialClass, &CUsbDataPacketCountsBuilder::kSerialClass,
      &CUsbDataBytesCountBuilder::kSerialClass};
  (void)classes;
}

// A word with another tag reads as 0, so the caller cannot tell it from a true zero count.
// Example: 0x10000005 has tag 2 and gives 5 for type 2, 0 for type 1.
std::uint32_t DecodeCounterWord(std::uint32_t word, int type) {
  return static_cast<int>(word >> 27) == type ? (word & 0x07FFFFFFu) : 0;
}

// Valid only if the counter wrapped at most once between the readings. From 7990 to 10 gives 10 -
// 7990 + 8000 = 20; equal readings give 8000, never 0, so Compute has to detect a stalled counter
// itself.
int FrameCounterDelta(int last, int now) { return last < now ? now - last : now - last + 8000; }

// ---- board counters ----

int BoardCounterSource::GetChannelCount() {
  // The board is looked up anew on each call, as the current device may change or vanish between
  // ticks.
  CUsbAnalyzerBoard* b = board_ ? board_() : nullptr;
  return b != nullptr ? b->GetChannelCount() : 1;
}

void BoardCounterSource::ReadCounters() {
  if (CUsbAnalyzerBoard* b = board_ ? board_() : nullptr) b->ReadCounters();
}

std::uint32_t BoardCounterSource::GetCounter(int type, int channel) {
  CUsbAnalyzerBoard* b = board_ ? board_() : nullptr;
  return b != nullptr ? b->GetCounter(type, channel) : 0;
}

int BoardCounterSource::GetChannelSpeed(int channel) {
  CUsbAnalyzerBoard* b = board_ ? board_() : nullptr;
  return b != nullptr ? b->GetChannelSpeed(channel) : -1;
}

// Without a board the 0.0 makes Compute treat the interval as unmeasured, so the graphs get idle
// samples.
double BoardCounterSource::FramesToSeconds(std::uint32_t frames) {
  CUsbAnalyzerBoard* b = board_ ? board_() : nullptr;
  return b != nullptr ? b->FramesToSeconds(frames) : 0.0;
}

// ---- the manager ----

CAnalyzerRTGraphManager::CAnalyzerRTGraphManager(RTCounterSource* source, std::function<std::uint32_t()> tick)
    : source_(source), tick_(std::move(tick)) {}

// Takes the baseline for the first Compute: the read consumes what was counted before the start,
// and the frame counter and tick become the values the next deltas are taken from. An unset
// startStatistics counts as started. The statistics time is left alone; ResetTime restarts it.
int CAnalyzerRTGraphManager::Start() {
  const int started = startStatistics ? startStatistics() : 1;
  if (started != 0 && source_ != nullptr) {
    source_->ReadCounters();
    lastFrameCounter_ = static_cast<int>(source_->GetCounter(kCounterFrames, 0));
  }
  if (tick_) lastTick_ = tick_();
  return started;
}

int CAnalyzerRTGraphManager::Stop() {
  if (stopStatistics) stopStatistics();
  return 1;
}

// Returns 0 as soon as a graph refuses its sample. The time and the last readings have already
// moved on by then, and the graphs after it get nothing for this tick.
int CAnalyzerRTGraphManager::Compute(const GraphList& graphs, int mode) {
  int frames = 0;
  bool stalled = true;
  if (source_ != nullptr) {
    source_->ReadCounters();
    frames = static_cast<int>(source_->GetCounter(kCounterFrames, 0));
    frameDelta_ = FrameCounterDelta(lastFrameCounter_, frames);
  } else {
    frameDelta_ = 0;
  }
  const std::uint32_t tick = tick_ ? tick_() : 0;
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
  const std::uint32_t elapsed = tick - lastTick_;
  // Equal readings count as a full wrap of the counter (one second), unless
  // the clock moved while the counter did not: then it is stalled.
  if (source_ != nullptr) stalled = frames == lastFrameCounter_ && elapsed > 0 && elapsed < 1000;
  // What the frames counted tell of the interval; nothing without a unit,
  // on a unit without a frame counter, or when the counter did not move.
  const double frameSeconds =
      (source_ != nullptr && !stalled) ? source_->FramesToSeconds(static_cast<std::uint32_t>(frameDelta_)) : 0.0;
  const bool measured = std::isfinite(frameSeconds) && frameSeconds > 0.0;
  intervalSeconds_ = measured ? frameSeconds : 0.0;
  // The first tick after ResetTime sits at 0, whatever its interval. Later the frame counter sets
  // the step, but from 1000 ms on it may have wrapped more than once, so the system clock is used
  // instead.
  if (time_ < 0.0) {
    time_ = 0.0;
  } else if (elapsed > 999 || !measured) {
    time_ += elapsed * 0.001;
  } else {
    time_ += frameSeconds;
  }
  lastTick_ = tick;
  lastFrameCounter_ = frames;

  alignas(8) std::uint8_t buffer[1024];
  for (CBUGraph* g : graphs) {
    auto* builder = dynamic_cast<CAnalyzerRTGraphBuilder*>(g->GetBuilder());
    if (builder == nullptr) continue;
    // A long pause or mode 2 breaks the curve with an idle sample, though not at time 0, where
    // there is no earlier curve to break.
    const bool gap = (mode == 2 || elapsed > 999) && time_ > 0.0;
    const int n = (gap || !measured) ? builder->ComputeIdleSample(*this, buffer) : builder->ComputeSample(*this, buffer);
    // A builder that writes nothing (n of 0) is no failure; its graph is still marked modified.
    if (n > 0 && g->AddSamples(buffer, n) == 0) return 0;
    g->modified = 1;
  }
  return 1;
}

// ---- builders ----

void CAnalyzerRTGraphBuilder::GetSampleExtent(const std::uint8_t* sample, SampleExtent& extent) const {
  RTSample s;
  std::memcpy(&s, sample, sizeof s);
  extent.x = s.x;
  extent.y = s.y;
  extent.width = 0.0;
  extent.item = 0;
}

int CAnalyzerRTGraphBuilder::ComputeIdleSample(CAnalyzerRTGraphManager& manager, std::uint8_t* out) {
  const RTSample s{manager.StatisticsTime() * 1000.0, kIdleSampleY};
  std::memcpy(out, &s, sizeof s);
  return 1;
}

void CUsbRTGraphBuilder::Serialize(platform::Archive& ar) {
  CAnalyzerRTGraphBuilder::Serialize(ar);
  // The channel is also the offset in the derived builders' graph ids, so storing it restores the
  // id too.
  if (ar.IsStoring()) ar << channel_;
  else ar >> channel_;
}

void CUsbRTGraphBuilder::CopyFrom(const CBUGraphBuilder& other) {
  CAnalyzerRTGraphBuilder::CopyFrom(other);
  if (const auto* o = dynamic_cast<const CUsbRTGraphBuilder*>(&other)) channel_ = o->channel_;
}

int CUsbRTGraphBuilder::ComputeSample(CAnalyzerRTGraphManager& manager, std::uint8_t* out) {
  const double seconds = manager.IntervalSeconds();
  // The negated test also catches NaN, which seconds <= 0.0 would let through to the division in
  // Value.
  if (manager.Source() == nullptr || !(seconds > 0.0)) return ComputeIdleSample(manager, out);
  const double y = Value(*manager.Source(), seconds);
  if (!std::isfinite(y)) return ComputeIdleSample(manager, out);
  const RTSample s{manager.StatisticsTime() * 1000.0, y};
  std::memcpy(out, &s, sizeof s);
  return 1;
}

// Bus time used, in hundredths of a percent, matching the "%*0.01" base unit. At high speed
// 30,000,000 bytes in 1 s take about 0.5 s, which gives about 5000, or 50 %. An unset speed (-1)
// is computed as high speed.
double CUsbBytesCountBuilder::Value(RTCounterSource& source, double seconds) {
  double byteTime;
  switch (source.GetChannelSpeed(channel_)) {
    case 1: byteTime = 6.66666666666e-7; break;
    case 2: byteTime = 5.333333333333e-6; break;
    default: byteTime = 1.6666666666e-8; break;
  }
  return byteTime * source.GetCounter(kCounterBusBytes, channel_) * 10000 / seconds;
}

double CUsbDataPacketCountsBuilder::Value(RTCounterSource& source, double seconds) {
  return source.GetCounter(kCounterDataPackets, channel_) / seconds;
}

double CUsbDataBytesCountBuilder::Value(RTCounterSource& source, double seconds) {
  return source.GetCounter(kCounterPayloadBytes, channel_) / seconds;
}

// ---- accumulation form ----

void CRTAccumulation::Restart(std::int64_t nowSeconds) {
  for (int c = 0; c < 2; ++c) dataPackets[c] = busBytes[c] = payloadBytes[c] = 0;
  start_ = nowSeconds;
}

void CRTAccumulation::AddCounters(RTCounterSource& source) {
  // The 64-bit sum shows an overflow that 32 bits would hide. Once at kOverflow a total stays
  // there, since adding anything keeps the sum at or above it.
  const auto add = [](std::uint32_t& total, std::uint32_t value) {
    const std::uint64_t sum = std::uint64_t{total} + value;
    total = sum >= kOverflow ? kOverflow : static_cast<std::uint32_t>(sum);
  };
  // Uses the source's latest reading without asking for a new one, so calling this twice per
  // reading counts it twice.
  for (int c = 0; c < channels_ && c < 2; ++c) {
    add(dataPackets[c], source.GetCounter(kCounterDataPackets, c));
    add(busBytes[c], source.GetCounter(kCounterBusBytes, c));
    add(payloadBytes[c], source.GetCounter(kCounterPayloadBytes, c));
  }
}

// 1234567890 becomes "01,234,567,890".
std::string CRTAccumulation::FormatTotal(std::uint32_t v) {
  if (v == kOverflow) return "OVERFLOW";
  char text[32];
  std::snprintf(text, sizeof text, "%02d,%03d,%03d,%03d", static_cast<int>(v / 1000000000u),
                static_cast<int>(v % 1000000000u / 1000000u), static_cast<int>(v % 1000000u / 1000u),
                static_cast<int>(v % 1000u));
  return text;
}

std::string CRTAccumulation::FieldText(int id, std::int64_t nowSeconds) const {
  switch (id) {
    case kIdcRtDataPackets0: return FormatTotal(dataPackets[0]);
    case kIdcRtDataPackets1: return FormatTotal(dataPackets[1]);
    case kIdcRtTotalBytes0: return FormatTotal(busBytes[0]);
    case kIdcRtTotalBytes1: return FormatTotal(busBytes[1]);
    case kIdcRtDataBytes0: return FormatTotal(payloadBytes[0]);
    case kIdcRtDataBytes1: return FormatTotal(payloadBytes[1]);
    case kIdcRtTimeFromStart: {
      // A time span: hours may pass 23.
      const std::int64_t s = std::max<std::int64_t>(nowSeconds - start_, 0);
      // 90061 s shows as "25 : 01 : 01". A clock set back before the start shows zero.
      char text[48];
      std::snprintf(text, sizeof text, "%02lld : %02lld : %02lld", static_cast<long long>(s / 3600),
                    static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
      return text;
    }
    default: return {};
  }
}

// ---- set-up ----

void SetUpRealTimeGraphs(CBUFrame& frame, int channels, std::uint32_t colour0, std::uint32_t colour1) {
  InitRealTimeGraphBuilderClasses();
  auto time = std::make_unique<CGraphValueType>(kValueTypeRealTime, "Time");
  time->AddUnit(1, "ms");
  time->AddUnit(1000, "s");
  auto percent = std::make_unique<CGraphValueType>(kValueTypePercent, "Percent");
  percent->AddUnit(1, "%*0.01");
  percent->AddUnit(10, "%*0.1");
  percent->AddUnit(100, "%");
  auto packets = std::make_unique<CGraphValueType>(kValueTypePacketThroughput, "Throughput");
  packets->AddUnit(1, "Packets/s");
  packets->AddUnit(1000, "Packets/ms");
  packets->AddUnit(1000000, "Packets/\xC2\xB5s");
  packets->AddUnit(1000000000, "Packets/ns");
  auto bytes = std::make_unique<CGraphValueType>(kValueTypeByteThroughput, "Throughput");
  bytes->AddUnit(1, "Bytes/s");
  bytes->AddUnit(1024, "KBytes/s");
  bytes->AddUnit(1048576, "MBytes/s");
  bytes->AddUnit(1048576000, "MBytes/ms");
  std::unique_ptr<CGraphValueType> types[] = {std::move(time), std::move(percent), std::move(packets),
                                              std::move(bytes)};
  for (auto& t : types) frame.AddValueType(t);
  // Zero or negative counts still give one channel.
  channels = channels >= 2 ? 2 : 1;
  for (int c = 0; c < channels; ++c) {
    std::unique_ptr<CBUGraphBuilder> b[] = {std::make_unique<CUsbDataPacketCountsBuilder>(c),
                                            std::make_unique<CUsbDataBytesCountBuilder>(c),
                                            std::make_unique<CUsbBytesCountBuilder>(c)};
    for (auto& x : b) frame.AddGraphBuilder(x);
  }
  static const char* const names[] = {"Data Packet Count Ch. ", "Data Payload Throughput Ch. ", "Bus Usage Ch. "};
  // First graph id of each strip, in the order of names. Adding the channel must give the
  // GetGraphId of the matching builder: 11 + 1 = 12 is the packet count of channel 1.
  static const int ids[] = {11, 21, 1};
  for (int a = 0; a < 3; ++a) {
    auto strip = std::make_unique<CRTViewStripe>();
    strip->windowWidth = 10000.0;
    CBUView* area = frame.AddGraphArea(std::move(strip), true, 0);
    // The cast relies on AddGraphArea handing back the strip just passed in.
    static_cast<CRTViewStripe*>(area)->ResetStrip();
    for (int c = 0; c < channels; ++c)
      area->AddGraphById(ids[a] + c, names[a] + std::to_string(c), c == 0 ? colour0 : colour1, kStyleLine, 1);
  }
  frame.SetFormView(true, true);
}
