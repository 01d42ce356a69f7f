// The colours of the colour groups: the 79 generic groups 100-178 and, in the
// USB subclass, the 70 USB groups 1000-1069. Cells name a colour group; the
// user sets colours per group. Stored by name so tables may grow. One thread
// (the user-interface thread) changes them.
#pragma once

#include <string>

#include "displayoptions/GroupTables_p.h"
#include "displayoptions/GroupValues_p.h"
#include "platform/core/Archive.h"
#include "platform/core/Types.h"

class CColorGroupsDisplayOptions : public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(CColorGroupsDisplayOptions)

 public:
  CColorGroupsDisplayOptions();
  ~CColorGroupsDisplayOptions() override = default;

  void Serialize(platform::Archive& ar) override;
  virtual void SetGroupColor(int group, COLORREF color);
  virtual int IsValid(int) const { return 1; }
  virtual void CopyFrom(const CColorGroupsDisplayOptions& other);
  // The descriptor at a position of the generic (generic true) or product table.
  virtual const ColorGroupDesc* GetDescriptor(int position, bool generic) const;

  COLORREF GetGroupColor(int group) const;      // 0xFF00FF outside both ranges
  int IsGroupEnabled(int group) const;          // descriptor flags bit 0
  COLORREF GetDefaultColor(int group) const;    // 0xFFFFFF outside
  void ResetGroupColor(int group);
  int GetFieldGroup(int group) const;           // 0 outside
  std::string GetCaption(int group) const;      // empty outside
  int FirstProductId() const { return table_.FirstProduct(); }
  int LastProductId() const { return table_.LastProduct(); }

  // The holder has a descriptor for the id.
  bool IsKnown(int group) const { return table_.FindDesc(group) != nullptr; }

 protected:
  CColorGroupsDisplayOptions(const std::vector<ColorGroupDesc>* productTable);
  // The base part alone (after the class-only tag of this class).
  void SerializeBase(platform::Archive& ar);

  groupvalues::Table<ColorGroupDesc, COLORREF> table_;
};

class CUsbColorGroupsDisplayOptions : public CColorGroupsDisplayOptions {
  PLATFORM_DECLARE_SERIAL(CUsbColorGroupsDisplayOptions)

 public:
  CUsbColorGroupsDisplayOptions();
  void Serialize(platform::Archive& ar) override;
};
