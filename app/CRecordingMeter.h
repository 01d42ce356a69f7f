// The bar in pane 2 of the status bar while a recording runs: it pictures
// the unit's recording memory, how far the pre-trigger and post-trigger
// parts have filled, where the trigger lies, and during the upload how much
// has been read back. Without a recording it paints like a plain progress
// bar. User-interface thread.
#pragma once

#include <cstdint>

#include <QColor>
#include <QProgressBar>

class CRecording;

// The upload thread posts the upload's percent only when it changed (the
// first post only when it is nonzero).
class UploadPercentFilter {
 public:
  bool Changed(int percent) {
    if (percent == last_) return false;
    last_ = percent;
    return true;
  }

 private:
  int last_ = 0;
};

class CRecordingMeter : public QProgressBar {
 public:
  static constexpr int kControlId = 4;

  // Pixel positions of the parts (from the left edge of the client area).
  struct Layout {
    int start = 0, trigger = 0, fill = 0, upload = 0, right = 0;
    bool blinkGrey = false;  // the 2 pixels left of the trigger mark
  };

  explicit CRecordingMeter(QWidget* parent);

  // Shows the recording; the colours of the pre-trigger and post-trigger
  // parts.
  void Attach(const CRecording* recording, QColor preTrigger, QColor postTrigger);
  // Recomputes the filled or uploaded amount; uploadPercent is the upload's
  // progress as the upload thread last reported it.
  void Update(int uploadPercent = -1);
  void Reset();

  const CRecording* Recording() const { return recording_; }
  std::uint32_t Filled() const { return filled_; }
  std::uint32_t Uploaded() const { return uploaded_; }
  bool WholeBufferMode() const { return wholeBuffer_; }
  // The positions for a client area of the given width (and the blink
  // counter as it stands); false when the recording has no buffer size.
  bool ComputeLayout(int width, Layout& out) const;
  int BlinkCounter() const { return blink_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  int X(double value, int width) const;

  const CRecording* recording_ = nullptr;
  std::uint32_t filled_ = 0;
  std::uint32_t uploaded_ = 0;
  bool wholeBuffer_ = false;
  int blink_ = 0;
  bool clearBackground_ = false;
  QColor pre_, post_;
};
