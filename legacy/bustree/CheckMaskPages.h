// The 1394 check-mask pages: an acknowledge pattern (one ACK byte, its code
// and parity kept in step with a list of the ACK codes) and a header mask
// (mask and match over the first ten header bytes, edited bit by bit or as
// hexadecimal bytes, with the header's field layout drawn above the bits).
// A sheet that hosts them sets their values before showing them and reads
// them afterwards. User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/PropertySheet.h"

class CHexEdit;
class QLineEdit;
class QComboBox;

namespace legacy {

// The ACK byte of a code: the code in the high nibble, its complement (the
// parity) in the low nibble.
constexpr int AckByte(int code) { return ((code & 0xF) << 4) | (~code & 0xF); }

class PPAckcheckMask : public platform::PropertyPage {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 102;
  static constexpr int kIdcAckEdit = 1039, kIdcAckList = 1038;
  PPAckcheckMask();
  bool OnInitDialog() override;
  void OnOK() override;
  void OnListSelChange();
  void OnEditChange();
  QLineEdit* Edit() const;
  QComboBox* List() const;

  int m_ack = 0;
};

class PPHeadcheckMask : public platform::PropertyPage {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 106;
  static constexpr int kIdcStatus = 1016, kIdcMaskText = 1017, kIdcMatchText = 1018;
  static constexpr int kBytes = 10;
  struct Layout {
    int kind = 7;  // 0 asynchronous, 1 isochronous, 7 none, 8 PHY self-ID, 9 CIP
    int quadlet2 = 0, quadlet3 = 0, quadlet4 = 0;
  };
  // The mask and match bytes every page of this kind shares.
  struct Buffers {
    std::array<std::uint8_t, kBytes> mask{}, match{};
  };

  PPHeadcheckMask();
  ~PPHeadcheckMask() override;
  bool OnInitDialog() override;
  bool OnSetActive() override;
  platform::LRESULT WindowProc(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) override;

  CHexEdit* BitEdit(int row, int column) const;
  CHexEdit* MaskEdit(int row) const;
  CHexEdit* MatchEdit(int row) const;
  void OnBitFocus(int row, int column);
  void OnBitChange(int row, int column);
  void OnByteChange(int row, bool match);
  // Mouse move with the left button down: clears the bit under the band.
  void OnMouseMoveDrag(const QPoint& point);
  // Arrow keys of the focused bit edit (37 left, 38 up, 39 right, 40 down).
  void OnArrow(int key);
  int Unit() const { return u_; }
  // The field names of a layout row (1 to 4) with their widths in bits.
  static std::vector<std::pair<std::string, int>> LayoutFields(const Layout& layout, int row);
  std::string ToolTipText() const { return "Drag the cursor above bits to clear them"; }

  Layout layout;
  std::shared_ptr<Buffers> buffers;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowRowBits(int row);
  void ShowRowBytes(int row);
  int u_ = 13;
  bool initialised_ = false;
};

}  // namespace legacy
