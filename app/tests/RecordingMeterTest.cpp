#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "app/CRecordingMeter.h"
#include "device/CRecording.h"
#include "device/CUsbAnalyzerDevice.h"
#include "device/CUsbRecOptions.h"

namespace {

// A recording standing at chosen memory positions (memory units).
class PositionedRecording : public CRecording {
 public:
  PositionedRecording(CCoreRecOptions& o, CAnalyzerDevice& d) : CRecording(o, d) { bufferUnits_ = 1000; }
  void Waiting(std::uint32_t preSize, std::uint32_t address, bool preFull) {
    state_ = kWaiting;
    preTriggerTarget_ = preSize;
    current_ = address;
    preTriggerFilled_ = preFull;
    triggerPending_ = true;
  }
  void Triggered(std::uint32_t preSize, std::uint32_t pre, std::uint32_t post) {
    state_ = kTriggered;
    preTriggerTarget_ = preSize;
    preTrigger_ = pre;
    postTrigger_ = post;
    triggerPending_ = false;
  }
  void Uploading(std::uint32_t units) {
    state_ = kUploading;
    uploadUnits_ = units;
  }

 protected:
  int GetRecordingRate() const override { return 400; }
  void CreateChannelTraces(const std::string&) override {}
  std::uint32_t ReadChannelMask() override { return 1; }
  int GetRecordChannel(const std::uint8_t*) const override { return 0; }
};

struct MeterBench {
  CUsbRecOptions options;
  CUsbAnalyzerDevice device{0};
  PositionedRecording recording{options, device};
  CRecordingMeter meter{nullptr};
  MeterBench() {
    meter.resize(201, 16);
    meter.Attach(&recording, Qt::blue, Qt::green);
  }
  CRecordingMeter::Layout Layout() {
    CRecordingMeter::Layout l;
    EXPECT_TRUE(meter.ComputeLayout(meter.width(), l));
    return l;
  }
};

}  // namespace

TEST(RecordingMeter, PositionsThroughRecordingAndUpload) {
  MeterBench b;
  // Waiting for the trigger: filled is where the unit records.
  b.recording.Waiting(500, 300, false);
  b.meter.Update();
  EXPECT_EQ(b.meter.Filled(), 300u);
  CRecordingMeter::Layout l = b.Layout();
  EXPECT_EQ(l.trigger, 100);
  EXPECT_EQ(l.fill, 60);
  EXPECT_EQ(l.right, 200);
  // The pre-trigger part full: filled stops at its size.
  b.recording.Waiting(500, 800, true);
  b.meter.Update();
  EXPECT_EQ(b.meter.Filled(), 500u);
  // Triggered after 400 units before the trigger: data starts at 100.
  b.recording.Triggered(500, 400, 200);
  b.meter.Update();
  EXPECT_EQ(b.meter.Filled(), 700u);
  l = b.Layout();
  EXPECT_EQ(l.start, 20);
  EXPECT_EQ(l.fill, 140);
  // Half of 600 units uploaded, from the start of the data.
  b.recording.Uploading(600);
  b.meter.Update(50);
  EXPECT_FALSE(b.meter.WholeBufferMode());
  EXPECT_EQ(b.meter.Uploaded(), 400u);
  EXPECT_EQ(b.Layout().upload, 80);
  // Without a post-trigger part the upload covers the buffer from 0.
  b.meter.Attach(&b.recording, Qt::blue, Qt::green);
  b.recording.Triggered(500, 400, 0);
  b.recording.Uploading(1000);
  b.meter.Update(10);
  EXPECT_TRUE(b.meter.WholeBufferMode());
  EXPECT_EQ(b.meter.Uploaded(), 100u);
  // Without a recording nothing is laid out.
  b.meter.Reset();
  CRecordingMeter::Layout none;
  EXPECT_FALSE(b.meter.ComputeLayout(201, none));
}

TEST(RecordingMeter, TriggerMarkBlinksEveryEightPaints) {
  MeterBench b;
  b.recording.Waiting(500, 800, true);
  b.meter.Update();
  const int x = b.Layout().trigger - 1;
  std::vector<bool> grey;
  for (int i = 0; i < 24; ++i) {
    const QImage picture = b.meter.grab().toImage();
    grey.push_back(picture.pixelColor(x, 8) == QColor(0xE0, 0xE0, 0xE0));
  }
  // Paints 1-7 coloured, 8-15 grey, 16-23 coloured, 24 grey.
  for (int i = 0; i < 24; ++i) EXPECT_EQ(grey[i], (i + 1) % 16 > 7) << i;
  EXPECT_EQ(b.meter.BlinkCounter(), 24);
}

TEST(UploadPercentFilter, PostsOnlyChanges) {
  UploadPercentFilter filter;
  std::vector<int> posted;
  for (int percent : {0, 0, 3, 3, 3, 50, 99, 100, 100}) {
    if (filter.Changed(percent)) posted.push_back(percent);
  }
  EXPECT_EQ(posted, (std::vector<int>{3, 50, 99, 100}));
}
