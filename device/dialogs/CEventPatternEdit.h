// The byte-pattern entry of the event groups: one recording event's mask
// and match bytes shown as hexadecimal text ("X" for a don't-care nibble,
// "?" for a partly defined one), parsed back, counted, and edited bit by
// bit. User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CHexEdit;
class CBitByBitDlg;
class CRecEvent;
class CRecEventGroupDlg;
class QLabel;

class CEventPatternEdit {
 public:
  // bytes: 16 or 8; variable: right-aligned patterns of any length (else
  // left-aligned, padded to the full length).
  CEventPatternEdit(CRecEventGroupDlg* group, int eventId, int bytes, bool variable, bool requestLabels = false);
  void Attach(CHexEdit* edit, QLabel* countLabel);

  void LoadPattern();
  void SavePattern(int action, bool force);
  void OnPatternTextChanged();
  void EditBytes();
  void SetByteLabels(CBitByBitDlg& dlg) const;

  // Text and bytes (event order: event byte 0 is the rightmost shown byte).
  static std::string Format(const std::vector<std::uint8_t>& mask, const std::vector<std::uint8_t>& match, int bytes,
                            bool variable);
  static void Parse(const std::string& text, int bytes, bool variable, std::vector<std::uint8_t>& mask,
                    std::vector<std::uint8_t>& match);
  static std::string CountText(std::size_t textLength, int bytes);
  // The guard of OnPatternTextChanged (the events page clears it).
  static void ClearReentrancyFlag();

 private:
  CRecEvent* Event() const;
  std::string Text() const;
  void SetText(const std::string& text);
  void StoreBytes(CRecEvent& e, const std::vector<std::uint8_t>& mask, const std::vector<std::uint8_t>& match) const;
  void ReadBytes(const CRecEvent& e, std::vector<std::uint8_t>& mask, std::vector<std::uint8_t>& match) const;

  CRecEventGroupDlg* group_;
  int eventId_;
  CHexEdit* edit_ = nullptr;
  bool variable_;
  QLabel* count_ = nullptr;
  int bytes_;
  bool requestLabels_;
  std::vector<std::uint8_t> keptMask_, keptMatch_;
};
