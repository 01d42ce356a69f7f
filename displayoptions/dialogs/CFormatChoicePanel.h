// The format panels of the colour, format and hiding page: each shows the
// choices of a format group (radix, idle time, end-of-packet time or time
// stamp) as buttons, lists them for the page's drop-down boxes and writes
// the chosen one into the display options it edits. A click on any button
// calls onChoice. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"

class CDisplayOptions;

class CFormatChoicePanel : public platform::Dialog {
  Q_OBJECT

 public:
  CFormatChoicePanel(const platform::DialogTemplate& dialogTemplate, int choices);

  // Shows the group's current choice.
  virtual void SelectForGroup(int group);
  // Shows the group with the given current format.
  virtual void ShowForGroup(int group, int format) = 0;
  // Writes *value (null: the checked button's value) into the options.
  virtual void StoreIntoGroup(int group, const int* value) = 0;
  // Creates the panel's controls as a child of parent.
  virtual void Create(QWidget* parent);
  // The listed choices' names and values; current: the index of the checked
  // one (-1 none). Returns the number listed.
  virtual int ListChoices(std::vector<std::string>& names, std::vector<int>& values, int& current) = 0;
  virtual std::string CurrentText(int group) = 0;

  CDisplayOptions* options = nullptr;
  int choiceCount;
  std::function<void()> onChoice;

 protected:
  // The format code of a group in the options (0 without options).
  int GroupFormat(int group) const;
  // Unchecks every button of the panel (radio buttons included).
  void ClearChecks(std::initializer_list<std::uint32_t> ids);
  void Check(std::uint32_t id);
};

// Hexadecimal, decimal, binary and ASCII: the format code of every group
// that no other panel takes.
class CRadixFormatPanel : public CFormatChoicePanel {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 1018;
  static constexpr std::uint32_t kHex = 2915, kBin = 2916, kDec = 2917, kAscii = 2918;
  CRadixFormatPanel();
  void ShowForGroup(int group, int format) override;
  void StoreIntoGroup(int group, const int* value) override;
  int ListChoices(std::vector<std::string>& names, std::vector<int>& values, int& current) override;
  std::string CurrentText(int group) override;
};

// The idle time as time or bit time (the options' idle-time word).
class CIdleTimeFormatPanel : public CFormatChoicePanel {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 1032;
  static constexpr std::uint32_t kTime = 1704, kBitTime = 1705;
  CIdleTimeFormatPanel();
  void ShowForGroup(int group, int format) override;
  void StoreIntoGroup(int group, const int* value) override;
  int ListChoices(std::vector<std::string>& names, std::vector<int>& values, int& current) override;
  std::string CurrentText(int group) override;
};

// The end-of-packet time as time or bit time (one check box).
class CEopTimeFormatPanel : public CFormatChoicePanel {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 1019;
  static constexpr std::uint32_t kBitTime = 2911;
  CEopTimeFormatPanel();
  void ShowForGroup(int group, int format) override;
  void StoreIntoGroup(int group, const int* value) override;
  int ListChoices(std::vector<std::string>& names, std::vector<int>& values, int& current) override;
  std::string CurrentText(int group) override;
};

// Time stamps in decimal or hexadecimal micro-frames, nanoseconds or date
// and time: the unit word together with the group's format code.
class CTimeStampFormatPanel : public CFormatChoicePanel {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 11038;
  static constexpr std::uint32_t kDecFrame = 15351, kHexFrame = 15352, kNanosecs = 15353, kDateTime = 15354;
  CTimeStampFormatPanel();
  void ShowForGroup(int group, int format) override;
  void StoreIntoGroup(int group, const int* value) override;
  int ListChoices(std::vector<std::string>& names, std::vector<int>& values, int& current) override;
  std::string CurrentText(int group) override;
};

// One entry of the page's panel table: format groups whose id equals key
// use the panel.
struct FormatPanelEntry {
  std::int32_t index;
  std::int32_t key;
  CFormatChoicePanel* panel;
};

// The index of the panel for a format group: the entries are searched from
// the last to the first for the key; no match gives 0.
int FindFormatPanel(const std::vector<FormatPanelEntry>& table, int formatGroup);
