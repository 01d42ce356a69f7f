// The raw-bits waveform: a bit string drawn as the bus carried it, with a
// band of field names and boundaries, a bit ruler with each bit's digit,
// and the D+ and D- line levels (every 0 bit toggles both lines, every 1
// bit keeps them: the bus's NRZI coding). It owns zoom (pixels per bit),
// scrolling by whole bits, their keys, a highlighted bit and the read-out
// of the byte and bit under the mouse. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QRect>
#include <QWidget>

#include "platform/core/Types.h"

class QLabel;
class QScrollBar;

class CRawBitsCtrl : public QWidget {
  Q_OBJECT

 public:
  explicit CRawBitsCtrl(QWidget* parent = nullptr);

  // owner: told the visible range (first, last bit) whenever it changes.
  void Initialise(std::function<void(int, int)> owner, QScrollBar* scrollBar, QLabel* readOut, bool showDPlus,
                  bool showDMinus, bool showMarkers, int bitWidth, int firstBit, int marginLeft, int marginRight,
                  int marginTop, int marginBottom, int labelWidth);
  void SetData(const std::uint8_t* bytes, int bitCount);
  void SetBitColor(int index, COLORREF color);
  void AddFieldLabel(int firstBit, int lastBit, const std::string& name);
  void SetBitWidth(int width);
  void GrowBitWidth(int by) { SetBitWidth(bitWidth_ + by); }
  int GetBitWidth() const { return bitWidth_; }
  void ScrollToBit(int bit);
  // From the scroll bar: the same limits, without moving the bar.
  void SetFirstVisibleBit(int bit);
  int GetFirstVisibleBit() const { return firstBit_; }
  int GetBitsPerView() const { return bitsPerView_; }
  void HighlightBit(int bit);
  void ClearHighlight() { HighlightBit(-1); }
  int GetHighlightedBit() const { return highlight_; }
  void Reset();
  void SetAutoFit(bool on) { autoFit_ = on; }
  int GetBitCount() const { return bitCount_; }
  // The digit drawn for a bit (0 past the string's end).
  int Bit(int index) const;
  int GetPlotWidth() const { return plot_.width(); }
  COLORREF GetBitColor(int index) const;
  struct FieldLabel {
    int first = 0;
    int last = 0;
    std::string name;
  };
  const std::vector<FieldLabel>& Labels() const { return labels_; }
  int GetLabelCount() const { return labelCount_; }

  // The read-out for a point of the control ("" outside the bits).
  std::string ReadOutAt(QPoint point) const;
  // Whether D+ is at its upper level when the bit starts (it starts high;
  // every 0 bit before it toggles it). D- is always the opposite.
  static bool DPlusHighAt(const std::uint8_t* bytes, int bit);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ComputeGeometry();
  // Sets the width within its limits, keeping whether the string is fitted.
  void ApplyBitWidth(int width);
  void UpdateScrollBar();
  void AfterChange();
  void RefreshReadOut();
  int MaxFirstBit() const;

  std::function<void(int, int)> owner_;
  QScrollBar* scrollBar_ = nullptr;
  QLabel* readOut_ = nullptr;
  std::vector<std::uint8_t> bytes_;
  int bitCount_ = 0;
  std::vector<COLORREF> colors_;
  std::vector<FieldLabel> labels_;
  int labelCount_ = 0;
  int bitWidth_ = 2;
  int bitsPerView_ = 1;
  int firstBit_ = 0;
  int highlight_ = -1;
  bool autoFit_ = true;
  // The bit width was fitted to the plot by SetData and nobody changed it
  // since: a resize fits it again.
  bool fitted_ = false;
  bool showDPlus_ = true, showDMinus_ = true, showMarkers_ = true;
  int marginLeft_ = 0, marginRight_ = 0, marginTop_ = 0, marginBottom_ = 0, labelWidth_ = 0;
  bool trackingArmed_ = true;
  QPoint mouse_{-1, -1};
  // Geometry.
  QRect inner_, header_, ruler_, dPlusLabel_, dPlusBand_, dMinusLabel_, dMinusBand_, markers_, plot_;
  int swing_ = 0;
};
