// The hidden states of the hiding groups: 7 generic groups 100-106 and, in the
// USB subclass, 44 USB groups 1000-1043. A state is 0 shown, any other value
// hidden. Stored by name. Changed on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "displayoptions/GroupTables_p.h"
#include "displayoptions/GroupValues_p.h"
#include "platform/core/Archive.h"

class CHidingGroupsDisplayOptions : public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(CHidingGroupsDisplayOptions)

 public:
  CHidingGroupsDisplayOptions();
  ~CHidingGroupsDisplayOptions() override = default;

  void Serialize(platform::Archive& ar) override;
  virtual void CopyFrom(const CHidingGroupsDisplayOptions& other);
  virtual const HidingGroupDesc* GetDescriptor(int position, bool generic) const;
  virtual int IsValid(int) const { return 1; }

  int GetGroupState(int group) const;  // 0 outside
  void SetGroupState(int group, int state);
  int IsGroupHideable(int group) const;  // 0 outside
  int GetFieldGroup(int group) const;    // 100 outside
  std::string GetCaption(int group) const;
  void ResetGroup(int group);
  // The next hidden group from *position on (raised to 100), advancing the
  // position past it; null when there is none.
  const HidingGroupDesc* GetNextHiddenGroup(int* position) const;

  // The holder has a descriptor for the id.
  bool IsKnown(int group) const { return table_.FindDesc(group) != nullptr; }
  int FirstProductId() const { return table_.FirstProduct(); }

 protected:
  explicit CHidingGroupsDisplayOptions(const std::vector<HidingGroupDesc>* productTable);
  void SerializeBase(platform::Archive& ar);

  groupvalues::Table<HidingGroupDesc, std::int32_t> table_;
};

class CUsbHidingGroupsDisplayOptions : public CHidingGroupsDisplayOptions {
  PLATFORM_DECLARE_SERIAL(CUsbHidingGroupsDisplayOptions)

 public:
  CUsbHidingGroupsDisplayOptions();
  void Serialize(platform::Archive& ar) override;
};
