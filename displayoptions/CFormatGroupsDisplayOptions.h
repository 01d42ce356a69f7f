// The display formats and bit orders of the format groups: 11 generic groups
// 100-110 and, in the USB subclass, 12 USB groups 1000-1011. Stored by name.
// Changed on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "displayoptions/GroupTables_p.h"
#include "displayoptions/GroupValues_p.h"
#include "platform/core/Archive.h"

struct FormatPair {
  std::int32_t format = 0;    // 0 none, 1 Hex, 2 Dec, 3 Bin, 4 ASCII
  std::int32_t bitOrder = 0;  // 0 none, 1 MSB to LSB, 2 LSB to MSB
};

class CFormatGroupsDisplayOptions : public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(CFormatGroupsDisplayOptions)

 public:
  CFormatGroupsDisplayOptions();
  ~CFormatGroupsDisplayOptions() override = default;

  void Serialize(platform::Archive& ar) override;
  virtual void CopyFrom(const CFormatGroupsDisplayOptions& other);
  virtual const FormatGroupDesc* GetDescriptor(int position, bool generic) const;
  virtual int IsValid(int) const { return 1; }

  int GetGroupFormat(int group) const;  // 0 outside
  void SetGroupFormat(int group, int format);
  int GetGroupBitOrder(int group) const;  // 0 outside
  void SetGroupBitOrder(int group, int order);
  int GetAllowedFormats(int group) const;  // low byte of the mask, 0 outside
  int GetFieldGroup(int group) const;      // 100 outside
  std::string GetCaption(int group) const;
  static std::string GetFormatName(int format);      // "Hex", "Dec", "Bin", "ASCII"
  static std::string GetBitOrderName(int bitOrder);  // "MSB to LSB", "LSB to MSB"

  // The holder has a descriptor for the id.
  bool IsKnown(int group) const { return table_.FindDesc(group) != nullptr; }
  int FirstProductId() const { return table_.FirstProduct(); }

 protected:
  explicit CFormatGroupsDisplayOptions(const std::vector<FormatGroupDesc>* productTable);
  void SerializeBase(platform::Archive& ar);
  // Brings loaded pairs in line with their descriptors.
  void Normalize();

  groupvalues::Table<FormatGroupDesc, FormatPair> table_;
};

class CUsbFormatGroupsDisplayOptions : public CFormatGroupsDisplayOptions {
  PLATFORM_DECLARE_SERIAL(CUsbFormatGroupsDisplayOptions)

 public:
  CUsbFormatGroupsDisplayOptions();
  void Serialize(platform::Archive& ar) override;
};
