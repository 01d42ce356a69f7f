// Maps every cell kind (the field a trace-view cell shows) to its colour,
// format and hiding groups and its field group, and holds the group objects
// with the current values; the USB instance embeds the USB group objects and
// the USB cell-kind table. Every per-kind question of the display options is
// answered here. Changed on the user-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "displayoptions/CColorGroupsDisplayOptions.h"
#include "displayoptions/CFormatGroupsDisplayOptions.h"
#include "displayoptions/CHidingGroupsDisplayOptions.h"
#include "platform/core/Archive.h"
#include "platform/core/Types.h"
#include "trace/CFieldGroupNames.h"

class CDisplayOptions;

// One cell kind: its caption string id (2: none) and its groups.
struct CellKindRecord {
  int kind;
  int captionString;
  int fieldGroup;
  int colorGroup;
  int formatGroup;
  int hidingGroup;
};

class CCellDisplayOptions : public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(CCellDisplayOptions)

 public:
  CCellDisplayOptions();
  ~CCellDisplayOptions() override = default;
  CCellDisplayOptions(const CCellDisplayOptions&) = delete;
  CCellDisplayOptions& operator=(const CCellDisplayOptions&) = delete;

  virtual void CopyFrom(const CCellDisplayOptions& other);
  virtual int IsValid(int) const { return 1; }

  // The record of a kind (generic 100-148 or the product range), or null.
  const CellKindRecord* FindKind(int kind) const;

  int GetCaptionString(int kind) const;  // none (2) without a record
  int GetCellColorGroup(int kind) const;
  COLORREF GetCellColor(int kind) const;
  void SetCellColor(int kind, COLORREF color);
  int IsCellColored(int kind) const;
  int GetCellFormatGroup(int kind) const;
  int GetCellFormat(int kind) const;
  int GetCellBitOrder(int kind) const;
  int GetCellAllowedFormats(int kind) const;
  void SetCellFormat(int kind, int format);
  void SetCellBitOrder(int kind, int order);
  int GetCellHidingGroup(int kind) const;
  int GetCellHidingState(int kind) const;
  void SetCellHidingState(int kind, int state);
  int IsCellHideable(int kind) const;
  int GetCellFieldGroup(int kind) const;
  // The product's kinds: first (its "none" kind) to last; -1 last when none.
  int FirstProductKind() const { return firstProductKind_; }
  int LastProductKind() const { return lastProductKind_; }

  CColorGroupsDisplayOptions* ColorGroups = nullptr;    // the groups in use
  CFormatGroupsDisplayOptions* FormatGroups = nullptr;
  CHidingGroupsDisplayOptions* HidingGroups = nullptr;
  CFieldGroupNames* FieldGroupNames = nullptr;  // the tree branches of the groups
  CDisplayOptions* Owner = nullptr;  // the options that use these cell options

 protected:
  int firstProductKind_ = 0;
  int lastProductKind_ = -1;
  const std::vector<CellKindRecord>* productTable_ = nullptr;
};

class CUsbCellDisplayOptions : public CCellDisplayOptions {
  PLATFORM_DECLARE_SERIAL(CUsbCellDisplayOptions)

 public:
  CUsbCellDisplayOptions();
  void Serialize(platform::Archive& ar) override;

  CUsbColorGroupsDisplayOptions UsbColorGroups;
  CUsbFormatGroupsDisplayOptions UsbFormatGroups;
  CUsbHidingGroupsDisplayOptions UsbHidingGroups;
  CUsbColorGroupsDisplayOptions SpareColorGroups;  // kept with default colours; nothing reads it
  CUsbFieldGroupNames UsbFieldGroupNames;
};
