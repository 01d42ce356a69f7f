// The bit-by-bit editor of a byte pattern held as mask and match: one row
// per byte with eight bit cells ("1", "0" or "X" for don't care) and the
// byte's mask and match in hexadecimal. Editing a bit rewrites the byte's
// mask and match; editing a hexadecimal value rewrites the byte's bits.
// User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"

class CHexEdit;
class QLabel;

class CBitByBitDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 255;
  static constexpr std::uint32_t kMaskCaption = 1600, kMatchCaption = 1601, kMsbCaption = 1610, kLsbCaption = 1611;

  CBitByBitDlg(int byteCount, QWidget* parent = nullptr);

  void SetByteLabel(int index, const std::string& text);
  int SetMask(const std::uint8_t* bytes, int length);
  int SetMatch(const std::uint8_t* bytes, int length);
  int GetMask(std::uint8_t* bytes, int length) const;
  int GetMatch(std::uint8_t* bytes, int length) const;
  int GetByteCount() const { return count_; }

  // Control ids of the cells of byte b: bit j (0 = most significant), mask
  // and match. The three kinds keep apart for any byte count.
  std::uint32_t BitId(int byte, int bit) const { return kFirstBitId + 8 * static_cast<std::uint32_t>(byte) + bit; }
  std::uint32_t MaskId(int byte) const { return maskBase_ + static_cast<std::uint32_t>(byte); }
  std::uint32_t MatchId(int byte) const { return matchBase_ + static_cast<std::uint32_t>(byte); }
  CHexEdit* BitCell(int byte, int bit) const { return bits_[static_cast<std::size_t>(8 * byte + bit)]; }
  CHexEdit* MaskCell(int byte) const { return masks_[static_cast<std::size_t>(byte)]; }
  CHexEdit* MatchCell(int byte) const { return matches_[static_cast<std::size_t>(byte)]; }
  QLabel* ByteLabel(int byte) const { return labels_[static_cast<std::size_t>(byte)]; }

  bool OnInitDialog() override;
  void OnOK() override;

 protected:
  platform::LRESULT WindowProc(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) override;

 private:
  static constexpr std::uint32_t kFirstBitId = 200;
  void OnBitChanged(int cell);
  void OnHexChanged(int byte, bool mask);
  void ShowHex(int byte);
  void ShowBits(int byte);
  void Navigate(int key);

  int count_;
  std::uint32_t maskBase_, matchBase_;
  std::vector<std::uint8_t> mask_, match_;
  std::vector<std::string> labelTexts_;
  std::vector<QLabel*> labels_;
  std::vector<CHexEdit*> bits_, masks_, matches_;
  bool initialised_ = false;
};
