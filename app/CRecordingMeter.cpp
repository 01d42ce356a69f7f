/*
 * Turns the state of a recording into coloured bands across a bar. Update stores the filled or
 * uploaded amount in memory units and requests a paint; paintEvent has ComputeLayout scale those
 * amounts to pixels through X, then picks the bands by recording state. Attach must come first,
 * since without a recording Update does nothing and painting falls back to the base class. The
 * recording is not owned but is read again at each paint, so Reset has to precede its destruction.
 */
#include "app/CRecordingMeter.h"

#include <algorithm>

#include <QPainter>

#include "device/CRecording.h"

namespace {

const QColor kEmpty(0xE0, 0xE0, 0xE0);  // memory without data
const QColor kUploadMark(0xFF, 0xFF, 0xFF);
constexpr int kUploadBand = 4;  // rows of the upload mark at the top

}  // namespace

CRecordingMeter::CRecordingMeter(QWidget* parent) : QProgressBar(parent) {
  setObjectName(QString::number(kControlId));
  setRange(0, 100);
  setTextVisible(false);
  hide();
}

void CRecordingMeter::Attach(const CRecording* recording, QColor preTrigger, QColor postTrigger) {
  recording_ = recording;
  filled_ = uploaded_ = 0;
  wholeBuffer_ = false;
  blink_ = 0;
  pre_ = preTrigger;
  post_ = postTrigger;
  clearBackground_ = true;
  repaint();
}

void CRecordingMeter::Reset() {
  recording_ = nullptr;
  filled_ = uploaded_ = 0;
  repaint();
}

void CRecordingMeter::Update(int uploadPercent) {
  if (recording_ == nullptr) return;
  const int state = recording_->GetState();
  if (state == CRecording::kWaiting) {
    // Once the pre-trigger part is full the bar holds at its target and no longer follows the
    // current address.
    filled_ = recording_->IsPreTriggerFilled() ? recording_->GetPreTriggerTarget() : recording_->GetCurrentAddress();
  } else if (state == CRecording::kTriggered) {
    filled_ = recording_->GetPreTriggerTarget() + recording_->GetPostTrigger();
  } else if (uploadPercent >= 0) {
    // The upload: from where the recorded data starts, by the share read.
    if (!wholeBuffer_) {
      uploaded_ = 0;
      // No post-trigger data selects whole-buffer mode, which then stays set until the next
      // Attach.
      wholeBuffer_ = recording_->GetPostTrigger() == 0;
    }
    std::uint32_t base = 0;
    if (!wholeBuffer_) {
      const std::uint32_t size = recording_->GetPreTriggerTarget();
      // Data starts where a partly filled pre-trigger part begins: target 1000 with 600 recorded
      // gives base 400. The min keeps the unsigned subtraction from wrapping.
      base = size - std::min(size, recording_->GetPreTrigger());
    }
    const auto units = static_cast<std::uint64_t>(recording_->GetUploadUnits());
    // Multiplies in 64 bits so that units times percent cannot overflow. With base 400 and 2000
    // units, 50 percent gives 1400.
    uploaded_ = base + static_cast<std::uint32_t>(units * static_cast<std::uint64_t>(std::clamp(uploadPercent, 0, 100)) / 100);
  }
  update();
}

int CRecordingMeter::X(double value, int width) const {
  // Divides by the buffer size, so callers need a recording whose size is nonzero; ComputeLayout
  // checks both first. Value 1000 of 4000 at width 200 gives pixel 50.
  const double buffer = recording_->GetBufferUnits();
  return static_cast<int>(static_cast<double>(width) * value / buffer);
}

bool CRecordingMeter::ComputeLayout(int width, Layout& out) const {
  if (recording_ == nullptr || recording_->GetBufferUnits() == 0) return false;
  const double size = recording_->GetPreTriggerTarget();
  const double offset = std::min<double>(size, recording_->GetPreTrigger());
  out.right = width - 1;
  out.trigger = X(size, width);
  out.start = X(size - offset, width);
  out.fill = X(filled_, width);
  out.upload = X(uploaded_, width);
  if (recording_->GetState() >= CRecording::kUploading && wholeBuffer_) {
    // In this mode trigger only marks where the pre-trigger colour ends; paintEvent draws no black
    // mark there.
    out.trigger = X(recording_->GetPostTrigger(), width);
  }
  out.blinkGrey = blink_ % 16 > 7;
  return true;
}

void CRecordingMeter::paintEvent(QPaintEvent* e) {
  Layout l;
  if (!ComputeLayout(width(), l)) {
    QProgressBar::paintEvent(e);
    return;
  }
  QPainter p(this);
  const int h = height();
  if (clearBackground_) {
    p.fillRect(rect(), kEmpty);
    clearBackground_ = false;
  }
  auto band = [&](int from, int to, const QColor& colour) {
    if (to > from) p.fillRect(QRect(from, 0, to - from, h), colour);
  };
  auto marked = [&](int from, int to, const QColor& colour) {
    if (to <= from) return;
    p.fillRect(QRect(from, 0, to - from, h), colour);
    p.fillRect(QRect(from, 0, to - from, kUploadBand), kUploadMark);
  };
  const int state = recording_->GetState();
  const bool waitingFull = state == CRecording::kWaiting && recording_->IsPreTriggerFilled();
  if (state == CRecording::kWaiting) {
    // Leaves two columns free beside the mark for the blinking strip drawn last.
    const int limit = waitingFull ? l.trigger - 2 : l.trigger;
    band(0, std::min(limit, l.fill), pre_);
    band(std::min(limit, l.fill), l.trigger, kEmpty);
    band(l.trigger + 3, l.right, kEmpty);
  } else if (state == CRecording::kTriggered) {
    band(0, l.start, kEmpty);
    band(l.start, l.trigger, pre_);
    if (l.fill > l.trigger + 2) band(l.trigger + 3, l.fill, post_);
    band(std::max(l.fill, l.trigger + 3), l.right, kEmpty);
  } else if (wholeBuffer_) {
    marked(0, l.upload, pre_);
    band(l.upload, l.trigger, pre_);
    band(std::max(l.upload, l.trigger), l.right, kEmpty);
  } else {
    band(0, l.start, kEmpty);
    if (l.upload < l.trigger) {
      marked(l.start, l.upload, pre_);
      band(std::max(l.start, l.upload), l.trigger, pre_);
      band(l.trigger + 3, l.fill, post_);
    } else {
      marked(l.start, l.trigger, pre_);
      marked(l.trigger + 3, l.upload, post_);
      band(std::max(l.upload, l.trigger + 3), l.fill, post_);
    }
    band(std::max(l.fill, l.trigger + 3), l.right, kEmpty);
  }
  if (!wholeBuffer_ || state < CRecording::kUploading) {
    band(l.trigger, l.trigger + 3, Qt::black);
    if (waitingFull) {
      // The blink advances per paint, not by time: over 16 paints the strip is grey for eight and
      // coloured for eight.
      ++blink_;
      band(l.trigger - 2, l.trigger, blink_ % 16 > 7 ? kEmpty : pre_);
    }
  }
}
