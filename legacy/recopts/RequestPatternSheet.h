// The one-page sheet on which an 8-byte mask-and-match pattern of a USB
// device request is edited bit by bit or byte by byte. The page writes every
// change straight into the caller's two arrays. User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/PropertySheet.h"

class CHexEdit;

namespace legacy {

class CRequestSetPage : public platform::PropertyPage {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 221;
  static constexpr std::uint32_t kFirstBit = 200, kFirstMask = 300, kFirstMatch = 400;
  static constexpr std::uint32_t kMaskHeading = 1601, kMatchHeading = 1602, kFirstRowLabel = 1610;

  CRequestSetPage();
  // The caller's arrays (8 bytes each, in the request's byte order as read).
  std::uint8_t* mask = nullptr;
  std::uint8_t* match = nullptr;
  // A non-empty text replaces that row's label.
  void SetRowTexts(const std::array<std::string, 8>& texts) { rowTexts_ = texts; }

  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnKillActive() override { return true; }
  CHexEdit* BitField(int i) const { return bits_[static_cast<std::size_t>(i)]; }
  CHexEdit* MaskField(int row) const { return masks_[static_cast<std::size_t>(row)]; }
  CHexEdit* MatchField(int row) const { return matches_[static_cast<std::size_t>(row)]; }
  // Moves the focus from bit field i by an arrow key (37 left, 38 up, 39
  // right, 40 down).
  void Navigate(int from, int key);

 protected:
  platform::LRESULT WindowProc(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) override;

 private:
  void OnBitChanged(int i);
  void OnByteChanged(int row, bool isMask);
  void ShowBytes(int row);
  void ShowBits(int row);
  std::array<std::string, 8> rowTexts_;
  std::vector<CHexEdit*> bits_, masks_, matches_;
  bool activated_ = false;
  bool quiet_ = false;
};

class CSetRequestSheet : public platform::PropertySheet {
  Q_OBJECT

 public:
  CSetRequestSheet(const std::string& caption, QWidget* parent = nullptr, int firstPage = 0);
  CRequestSetPage page;
};

}  // namespace legacy
