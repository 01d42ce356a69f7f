/*
 * Keeps the progress of a recording as counts of memory words and turns them into coloured bands
 * across the widget. The mode runs from 0 (idle) to 1 with StartGauge, to 2 with the first upload
 * call, and back to 0 with ResetGauge. SetAddresses feeds the fill while recording; SetUploadTotal
 * must come before other upload positions, since the switch to mode 2 fixes the upload's base. The
 * setters store state and ask for a repaint, and paintEvent draws what Bands computes for the
 * current width.
 */
#include "legacy/dravo/CRecordingGauge.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/ui/QtSupport.h"

namespace legacy {

CRecordingGauge::CRecordingGauge(QWidget* parent) : QWidget(parent) { setMinimumWidth(160); }

// Of the n words shown, t lie after the trigger: n = 1000 and t = 250 put the trigger mark at word
// 750.
void CRecordingGauge::StartGauge(int memoryWords, int n, int t, COLORREF pre, COLORREF post) {
  memoryWords_ = memoryWords;
  bufferWords_ = n;
  preTrigger_ = n - t;
  mode_ = 1;
  triggered_ = full_ = noTrigger_ = false;
  blink_ = fillAtTrigger_ = fill_ = trigAddr0_ = trigAddr1_ = uploadBase_ = uploaded_ = 0;
  // A colour word keeps red in its low byte, a QRgb blue.
  pre_ = platform::ToQColor(pre).rgb() & 0xFFFFFF;
  post_ = platform::ToQColor(post).rgb() & 0xFFFFFF;
  erase_ = true;
  update();
}

// Before the trigger the sum of both addresses is the fill; afterwards the fill is the pre-trigger
// part plus the distance each address has moved. Calls outside mode 1 change no more than full_.
void CRecordingGauge::SetAddresses(int a0, int a1, bool triggerSeen) {
  full_ = false;
  if (mode_ != 1) return;
  if (triggered_) {
    int d0 = a0 - trigAddr0_, d1 = a1 - trigAddr1_;
    // The address has wrapped round the memory: with 1000 words, a trigger at 990 and an address
    // of 10, -980 becomes 20 words.
    if (d0 < 0) d0 += memoryWords_;
    if (d1 < 0) d1 += memoryWords_;
    fill_ = preTrigger_ + d0 + d1;
    update();
    return;
  }
  const int s = a0 + a1;
  // The fill only grows here and stops at preTrigger_. A sum that doesn't exceed the last fill
  // marks the part as full.
  if (fill_ < s) {
    fill_ = s;
    if (s > preTrigger_) {
      fill_ = preTrigger_;
      full_ = true;
    }
  } else {
    full_ = true;
  }
  if (triggerSeen) {
    triggered_ = true;
    fillAtTrigger_ = fill_;
    trigAddr0_ = a0;
    trigAddr1_ = a1;
  }
  update();
}

void CRecordingGauge::SetUploadPosition(int position) {
  if (mode_ == 1) {
    mode_ = 2;
    // The upload starts where the recorded data starts: with 750 pre-trigger words and 500 filled
    // at the trigger, at word 250.
    uploadBase_ = preTrigger_ - fillAtTrigger_;
  }
  uploaded_ = uploadBase_ + position;
  update();
}

void CRecordingGauge::SetUploadTotal(int total) {
  if (!triggered_) {
    noTrigger_ = true;
    // Without a trigger the whole total counts as pre-trigger data, which makes the upload base 0.
    fill_ = preTrigger_ = fillAtTrigger_ = total;
  }
  SetUploadPosition(0);
}

void CRecordingGauge::ResetGauge() {
  mode_ = 0;
  memoryWords_ = bufferWords_ = preTrigger_ = fillAtTrigger_ = fill_ = 0;
  trigAddr0_ = trigAddr1_ = uploadBase_ = uploaded_ = 0;
  triggered_ = full_ = noTrigger_ = false;
  blink_ = 0;
  erase_ = true;
  update();
}

std::vector<CRecordingGauge::Band> CRecordingGauge::Bands(int width) {
  std::vector<Band> bands;
  if (mode_ == 0 || bufferWords_ <= 0) return bands;
  const double w = width - 1;
  const double n = bufferWords_;
  // Words are scaled to pixels: at width 101, word 750 of 1000 gives P = 75. E ends the part left
  // empty before the trigger, F ends the data and U the uploaded part.
  const int P = static_cast<int>(w * preTrigger_ / n);
  const int E = static_cast<int>(w * (preTrigger_ - fillAtTrigger_) / n);
  const int F = static_cast<int>(w * fill_ / n);
  const int U = static_cast<int>(w * uploaded_ / n);
  const int end = width - 1;
  auto band = [&bands](int from, int to, QRgb colour, bool strip = false) {
    if (to > from) bands.push_back({from, to, colour, strip});
  };
  if (mode_ == 1 && triggered_) {
    int start = 0;
    if (E > 0) {
      band(0, E, kLightGrey);
      start = E + 1;
    }
    band(start, P, pre_);
    // Pixels P to P + 2 belong to the black trigger mark, so post-trigger data shows only from P +
    // 3.
    if (P + 2 < F) {
      band(P + 3, F, post_);
      start = F + 1;
    } else {
      start = P + 3;
    }
    band(start, end, kLightGrey);
  } else if (mode_ == 1) {
    const int a = full_ ? P - 2 : P;
    const int stop = std::min(a, F);
    band(0, stop, pre_);
    const int x = stop + 1;
    if (x < a) band(x, a, kLightGrey);
    band(P + 3, end, kLightGrey);
  } else if (noTrigger_) {
    band(0, U, pre_, true);
    band(U + 1, P, pre_);
    band(P + 1, end, kLightGrey);
  } else {
    int start = 0;
    if (E > 0) {
      band(0, E, kLightGrey);
      start = E + 1;
    }
    if (U < P) {
      band(start, U, pre_, true);
      band(U + 1, P, pre_);
      band(P + 3, F, post_);
      band(F + 1, end, kLightGrey);
    } else {
      band(start, P, pre_, true);
      if (P + 2 < U) {
        band(P + 3, U, post_, true);
        start = U + 1;
      } else {
        start = P + 3;
      }
      if (start < F) {
        band(start, F, post_);
        start = F + 1;
      }
      band(start, end, kLightGrey);
    }
  }
  if (!noTrigger_) {
    if (!triggered_ && fill_ == preTrigger_) {
      // While the pre-trigger part is full and no trigger has come, the two pixels before the mark
      // change colour every 8 paints. The speed thus follows the rate of repaints.
      band(P - 2, P, (blink_ % 16) < 8 ? pre_ : kLightGrey);
      ++blink_;
    }
    band(P, P + 3, kBlack);
  }
  return bands;
}

void CRecordingGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (erase_ || mode_ == 0) {
    painter.fillRect(rect(), QColor::fromRgb(kLightGrey));
    erase_ = false;
  }
  for (const Band& b : Bands(width())) {
    painter.fillRect(QRect(b.from, 0, b.to - b.from, height()), QColor::fromRgb(b.colour));
    if (b.strip) painter.fillRect(QRect(b.from, 0, b.to - b.from, std::min(6, height())), Qt::white);
  }
}

void CRecordingGauge::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && clicked) clicked();
}

}  // namespace legacy
