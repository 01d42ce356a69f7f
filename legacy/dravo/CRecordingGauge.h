// The recording status gauge of status-bar pane 1: how much of the
// pre-trigger part of the recording memory is filled, where the trigger
// lies, what was recorded after it, and during the upload how far the upload
// has come. The bands are computed apart from the painting so that they can
// be checked. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QColor>
#include <QWidget>

#include "platform/core/Types.h"

namespace legacy {

class CRecordingGauge : public QWidget {
  Q_OBJECT

 public:
  // One painted band: pixels [from, to), full height, or with a 6-pixel
  // white strip over its top.
  struct Band {
    int from = 0;
    int to = 0;
    QRgb colour = 0;
    bool strip = false;
    bool operator==(const Band&) const = default;
  };
  static constexpr QRgb kLightGrey = 0xE0E0E0;
  static constexpr QRgb kBlack = 0x000000;

  explicit CRecordingGauge(QWidget* parent = nullptr);

  // The colours are display-option colour words (0x00BBGGRR).
  void StartGauge(int memoryWords, int n, int t, COLORREF pre, COLORREF post);
  void SetAddresses(int a0, int a1, bool triggerSeen);
  void SetUploadPosition(int position);
  void SetUploadTotal(int total);
  void ResetGauge();
  int Mode() const { return mode_; }
  // The bands of one paint of a gauge `width` pixels wide (advances the
  // blink counter as a paint does).
  std::vector<Band> Bands(int width);
  // A click on the gauge (asks to abort an upload).
  std::function<void()> clicked;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int mode_ = 0;
  int memoryWords_ = 0, bufferWords_ = 0, preTrigger_ = 0, fillAtTrigger_ = 0, fill_ = 0;
  int trigAddr0_ = 0, trigAddr1_ = 0, uploadBase_ = 0, uploaded_ = 0;
  bool triggered_ = false, full_ = false, noTrigger_ = false;
  int blink_ = 0;
  QRgb pre_ = 0xFFFFFF, post_ = 0xFFFFFF;
  bool erase_ = false;
};

}  // namespace legacy
