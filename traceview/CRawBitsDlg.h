// "Raw Bits Dialog": the bits of one recorded packet as they travelled on
// the bus (with or without the stuffed bits), its D+ and D- levels, field
// boundaries and a byte and bit read-out, stepping through the view's
// packets and through the stuffed bits. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/Dialog.h"
#include "trace/LevelItemId.h"

class CAnalyzerDoc;
class CRawBitsCtrl;
class CTraceEntity;
class CTraceLine;
class CTraceView;

class CRawBitsDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplateId = 11004;
  static constexpr std::uint32_t kWaveId = 15007, kScrollId = 15005, kReadOutId = 15020;
  static constexpr std::uint32_t kPrevPacketId = 15022, kNextPacketId = 15023, kShowStuffId = 15021;
  static constexpr std::uint32_t kPrevStuffId = 15014, kNextStuffId = 15013;
  static constexpr std::uint32_t kPrevStuffErrorId = 15018, kNextStuffErrorId = 15017;
  static constexpr std::uint32_t kZoomInId = 15010, kZoomOutId = 15009;

  CRawBitsDlg(QWidget* parent, CTraceView& view, CAnalyzerDoc& document, CTraceLine& row);
  ~CRawBitsDlg() override;
  bool OnInitDialog() override;

  CRawBitsCtrl* Wave() const { return wave_; }
  int GetPacketNumber() const { return packet_; }
  int GetStuffCursor() const { return cursor_; }
  int GetStuffedBitCount() const { return stuffedCount_; }
  int GetPlainBitCount() const { return plainCount_; }

  void StepPacket(bool forward);
  void NextStuffBit();
  void PrevStuffBit();
  void OnShowStuffBits();
  // The scroll bar's request (the framework's scroll codes).
  void OnScroll(int code, int position, bool control);
  // The control's visible range.
  void OnVisibleRange(int first, int last);

  // The remembered "Show Stuff Bits" choice.
  static bool& ShowStuffBits();

 private:
  void LoadPacket();
  void ReleasePacket();
  bool IsStuffBit(int index) const;

  CTraceView& view_;
  CAnalyzerDoc& document_;
  int packet_ = -1;
  std::unique_ptr<CTraceEntity> record_;
  std::vector<std::uint32_t> annotations_;
  int plainCount_ = 0;
  int stuffedCount_ = 0;
  bool busCondition_ = false;
  int cursor_ = -1;
  int firstVisible_ = 0;
  int lastVisible_ = 0;
  CRawBitsCtrl* wave_ = nullptr;
};
