/*
 * Each kind of table cell is mapped here to a caption, a field group and its colour, format and
 * hiding groups, and its display settings are read and changed through those groups. Settings
 * belong to the group, not the kind, so a change made for one kind shows on all kinds that share
 * the group. Generic kinds come from one fixed table and USB kinds from a second, which the
 * derived class plugs into the base together with its own group objects. Lookups go through
 * FindKind, and an unknown kind gets a neutral answer instead of an error. The derived class also
 * stores and loads the three sets of groups.
 */
#include "displayoptions/CCellDisplayOptions.h"

#include "displayoptions/CDisplayOptions.h"
#include "platform/core/ArchiveObjects.h"

PLATFORM_IMPLEMENT_SERIAL(CCellDisplayOptions, nullptr, 1)
PLATFORM_IMPLEMENT_SERIAL(CUsbCellDisplayOptions, &CCellDisplayOptions::kSerialClass, 1)

namespace {

// This is the answer for colour group 100, for an unknown kind and for an object without colour
// groups.
constexpr COLORREF kNoGroupColor = 0xC8321E;
// An unknown kind gives this caption too, so a caller cannot tell it from a known kind without
// one.
constexpr int kNoCaption = 2;

// Generic kinds 100-148 (the same for every product).
const std::vector<CellKindRecord>& GenericKinds() {
  // The table is built once, on the first call, and stays constant, so pointers to its records
  // remain valid. A record sits at index kind - 100, which FindKind relies on.
  static const std::vector<CellKindRecord> table = [] {
    std::vector<CellKindRecord> t;
    // Every kind gets a default record first, so set can overwrite by index. Kinds 112 to 142 keep
    // it: no caption, colour group 100, format group 102, hiding group 100.
    for (int kind = 100; kind <= 148; ++kind) t.push_back({kind, kNoCaption, 100, 100, 102, 100});
    // The field group is filled with 100 for now; the switch further down gives the final one.
    auto set = [&t](int kind, int caption, int colour, int format, int hiding) {
      t[kind - 100] = {kind, caption, 100, colour, format, hiding};
    };
    set(100, kNoCaption, 101, 100, 100);
    set(101, 1011, 102, 100, 100);
    set(102, kNoCaption, 103, 100, 106);
    set(103, kNoCaption, 104, 100, 100);
    set(104, kNoCaption, 105, 100, 100);
    set(105, 1010, 106, 101, 101);
    set(106, 1012, 107, 102, 100);
    set(107, 1013, 108, 102, 100);
    set(108, 1008, 109, 103, 102);
    set(109, 1014, 109, 104, 102);
    set(110, 1009, 110, 105, 103);
    set(111, 1015, 111, 110, 104);
    set(143, kNoCaption, 100, 100, 100);
    set(144, 1016, 113, 100, 105);
    set(145, kNoCaption, 100, 100, 100);
    set(146, kNoCaption, 100, 100, 100);
    set(147, kNoCaption, 110, 100, 100);
    set(148, kNoCaption, 106, 101, 100);
    // The field group follows from the kind.
    for (auto& r : t) {
      // This has to run after the calls of set, which would put the field group back to 100. Kinds
      // 105 and 110, for instance, end up in group 104.
      switch (r.kind) {
        case 101: case 144: r.fieldGroup = 105; break;
        case 105: case 110: r.fieldGroup = 104; break;
        case 106: case 107: r.fieldGroup = 102; break;
        case 108: case 109: case 111: r.fieldGroup = 101; break;
        default: r.fieldGroup = 100; break;
      }
    }
    return t;
  }();
  return table;
}

// USB kinds 2000-2077 (names come from the field-name service).
const std::vector<CellKindRecord>& UsbKinds() {
  static const std::vector<CellKindRecord> table = [] {
    // The position of a row decides its kind: the first row is 2000, and the ninth, starting 1003,
    // 1010, is 2008. A row inserted in the middle would shift all kinds after it, so new rows
    // belong at the end.
    static const int kRows[][4] = {
        // field group, colour, format, hiding
        {1000, 1000, 1000, 1000}, {1007, 1002, 1001, 1001}, {1006, 1003, 1002, 1002}, {1006, 1004, 1002, 1003},
        {103, 1005, 1003, 1004},  {103, 1005, 1003, 1004},  {1005, 1008, 1005, 1007}, {1003, 1009, 1000, 1008},
        {1003, 1010, 1000, 1008}, {1003, 1011, 1000, 1009}, {1003, 1012, 1000, 1010}, {1003, 1013, 1000, 1011},
        {1002, 1001, 1009, 1017}, {1008, 1014, 1006, 1039}, {1008, 1015, 1007, 1012}, {1008, 1016, 1008, 1013},
        {1008, 1017, 1000, 1014}, {1008, 1058, 1000, 1014}, {1008, 1018, 1000, 1015}, {1004, 1019, 1000, 1016},
        {1004, 1020, 1000, 1016}, {1004, 1021, 1000, 1016}, {1002, 1022, 1009, 1017}, {1002, 1023, 1009, 1017},
        {1002, 1024, 1009, 1017}, {1002, 1025, 1009, 1017}, {1002, 1026, 1009, 1017}, {1002, 1027, 1009, 1017},
        {1002, 1028, 1009, 1017}, {1002, 1029, 1009, 1017}, {1002, 1030, 1009, 1017}, {1002, 1031, 1009, 1017},
        {1002, 1032, 1009, 1017}, {1002, 1033, 1009, 1017}, {1002, 1034, 1009, 1017}, {1002, 1035, 1009, 1017},
        {1002, 1036, 1009, 1017}, {1002, 1037, 1009, 1017}, {1002, 1038, 1009, 1017}, {1009, 1065, 102, 100},
        {1009, 1059, 1000, 1041}, {1009, 1039, 1000, 1025}, {1009, 1040, 1000, 1026}, {1009, 1041, 1000, 1027},
        {1009, 1042, 1000, 1028}, {1009, 1043, 1000, 1029}, {1009, 1044, 1000, 1030}, {1009, 1045, 1000, 1031},
        {1009, 1068, 1000, 1042}, {1011, 1067, 102, 100},   {1011, 1024, 1000, 1032}, {1011, 1026, 1000, 1033},
        {1011, 1027, 1000, 1033}, {1011, 1000, 1000, 1034}, {1011, 109, 1000, 1035},  {1011, 109, 1000, 1036},
        {1011, 1061, 1000, 1037}, {1011, 1062, 1000, 1038}, {1013, 1046, 1000, 100},  {1013, 1047, 1000, 100},
        {1013, 1048, 1000, 100},  {1003, 1049, 1000, 1018}, {1007, 1050, 1000, 1019}, {1012, 1051, 1000, 1020},
        {1012, 1052, 1000, 1020}, {1012, 1053, 1000, 1021}, {1012, 1054, 1000, 1021}, {1013, 1055, 1000, 1022},
        {1003, 1056, 1000, 1023}, {1007, 1006, 1004, 1005}, {1007, 1007, 1010, 1006}, {1007, 1057, 1011, 1024},
        {104, 1060, 1000, 103},   {1010, 1066, 102, 100},   {1009, 1063, 1000, 1040}, {1009, 1064, 1000, 1040},
        {1003, 1069, 1000, 1043}, {1000, 1000, 1000, 1000},
    };
    std::vector<CellKindRecord> t;
    int kind = 2000;
    for (const auto& r : kRows) t.push_back({kind++, kNoCaption, r[0], r[1], r[2], r[3]});
    return t;
  }();
  return table;
}

}  // namespace

CCellDisplayOptions::CCellDisplayOptions() = default;

// The generic range is tried first. Without a product table only the generic kinds are found. The
// result points into a static table and must not be freed; null means the kind has no record.
const CellKindRecord* CCellDisplayOptions::FindKind(int kind) const {
  if (kind >= 100 && kind <= 148) return &GenericKinds()[kind - 100];
  if (productTable_ != nullptr && kind >= firstProductKind_ && kind <= lastProductKind_) {
    const std::size_t at = static_cast<std::size_t>(kind - firstProductKind_);
    // The product range may reach past its table. Kind 2078 is inside the USB range but gives
    // index 78 in a table of 78 rows, so it ends as unknown.
    if (at < productTable_->size()) return &(*productTable_)[at];
  }
  return nullptr;
}

int CCellDisplayOptions::GetCaptionString(int kind) const {
  const CellKindRecord* r = FindKind(kind);
  return r != nullptr ? r->captionString : kNoCaption;
}

// An unknown kind falls into group 100, the group without a colour of its own, whereas the other
// group getters answer 0.
int CCellDisplayOptions::GetCellColorGroup(int kind) const {
  const CellKindRecord* r = FindKind(kind);
  return r != nullptr ? r->colorGroup : 100;
}

COLORREF CCellDisplayOptions::GetCellColor(int kind) const {
  const int group = GetCellColorGroup(kind);
  if (group == 100 || ColorGroups == nullptr) return kNoGroupColor;
  return ColorGroups->GetGroupColor(group);
}

// The whole group is recoloured: kinds 108 and 109 share colour group 109 with the USB kinds 2054
// and 2055, so setting one changes all four. Group 100 is left alone, matching the fixed colour
// that GetCellColor gives for it.
void CCellDisplayOptions::SetCellColor(int kind, COLORREF color) {
  const CellKindRecord* r = FindKind(kind);
  if (r == nullptr || r->colorGroup == 100 || ColorGroups == nullptr) return;
  ColorGroups->SetGroupColor(r->colorGroup, color);
}

// Unlike the two methods above, this one passes group 100 on to the colour groups as well.
int CCellDisplayOptions::IsCellColored(int kind) const {
  const CellKindRecord* r = FindKind(kind);
  return r != nullptr && ColorGroups != nullptr ? ColorGroups->IsGroupEnabled(r->colorGroup) : 0;
}

// 0 means no format group. The format and bit order methods below test for it and then answer 0 or
// change nothing.
int CCellDisplayOptions::GetCellFormatGroup(int kind) const {
  const CellKindRecord* r = FindKind(kind);
  return r != nullptr ? r->formatGroup : 0;
}

int CCellDisplayOptions::GetCellFormat(int kind) const {
  const int group = GetCellFormatGroup(kind);
  return group != 0 && FormatGroups != nullptr ? FormatGroups->GetGroupFormat(group) : 0;
}

int CCellDisplayOptions::GetCellBitOrder(int kind) const {
  const int group = GetCellFormatGroup(kind);
  return group != 0 && FormatGroups != nullptr ? FormatGroups->GetGroupBitOrder(group) : 0;
}

int CCellDisplayOptions::GetCellAllowedFormats(int kind) const {
  const int group = GetCellFormatGroup(kind);
  return group != 0 && FormatGroups != nullptr ? FormatGroups->GetAllowedFormats(group) : 0;
}

// The format is shared too: kinds 106 and 107 are both in format group 102, so they change
// together.
void CCellDisplayOptions::SetCellFormat(int kind, int format) {
  const int group = GetCellFormatGroup(kind);
  if (group != 0 && FormatGroups != nullptr) FormatGroups->SetGroupFormat(group, format);
}

void CCellDisplayOptions::SetCellBitOrder(int kind, int order) {
  const int group = GetCellFormatGroup(kind);
  if (group != 0 && FormatGroups != nullptr) FormatGroups->SetGroupBitOrder(group, order);
}

int CCellDisplayOptions::GetCellHidingGroup(int kind) const {
  const CellKindRecord* r = FindKind(kind);
  return r != nullptr ? r->hidingGroup : 0;
}

int CCellDisplayOptions::GetCellHidingState(int kind) const {
  const CellKindRecord* r = FindKind(kind);
  return r != nullptr && HidingGroups != nullptr ? HidingGroups->GetGroupState(r->hidingGroup) : 0;
}

// Hiding one kind hides its whole group. USB kind 2012 shares hiding group 1017 with kinds 2022 to
// 2038, so they appear and disappear together.
void CCellDisplayOptions::SetCellHidingState(int kind, int state) {
  const CellKindRecord* r = FindKind(kind);
  if (r != nullptr && HidingGroups != nullptr) HidingGroups->SetGroupState(r->hidingGroup, state);
}

int CCellDisplayOptions::IsCellHideable(int kind) const {
  const CellKindRecord* r = FindKind(kind);
  return r != nullptr && HidingGroups != nullptr ? HidingGroups->IsGroupHideable(r->hidingGroup) : 0;
}

int CCellDisplayOptions::GetCellFieldGroup(int kind) const {
  const CellKindRecord* r = FindKind(kind);
  return r != nullptr ? r->fieldGroup : 0;
}

// The contents of the groups are copied and the pointers are not, so both objects keep their own
// groups. A set that is missing on either side is skipped.
void CCellDisplayOptions::CopyFrom(const CCellDisplayOptions& other) {
  if (&other == this) return;
  if (ColorGroups != nullptr && other.ColorGroups != nullptr) ColorGroups->CopyFrom(*other.ColorGroups);
  if (FormatGroups != nullptr && other.FormatGroups != nullptr) FormatGroups->CopyFrom(*other.FormatGroups);
  // The owner can ask to keep its hiding states while still taking over colours and formats.
  // Without an owner the hiding states are copied as well.
  const bool keepOwnHiding = Owner != nullptr && Owner->KeepOwnHiding != 0;
  if (!keepOwnHiding && HidingGroups != nullptr && other.HidingGroups != nullptr)
    HidingGroups->CopyFrom(*other.HidingGroups);
}

// The base methods reach the groups and the product table only through these pointers. Until they
// are set, USB kinds are unknown and the generic kinds give only the fallback answers.
CUsbCellDisplayOptions::CUsbCellDisplayOptions() {
  FieldGroupNames = &UsbFieldGroupNames;
  ColorGroups = &UsbColorGroups;
  FormatGroups = &UsbFormatGroups;
  HidingGroups = &UsbHidingGroups;
  firstProductKind_ = 2000;
  lastProductKind_ = 2078;  // 2078 itself has no record
  productTable_ = &UsbKinds();
}

// Storing and loading must use the same order, colours, formats, hiding, because the archive is
// read in sequence. Changing it on one side would break the reading of existing data.
void CUsbCellDisplayOptions::Serialize(platform::Archive& ar) {
  if (ar.IsStoring()) {
    ar.WriteObject(&UsbColorGroups);
    ar.WriteObject(&UsbFormatGroups);
    ar.WriteObject(&UsbHidingGroups);
    return;
  }
  auto colors =
      archiveio::ReadOwnedAs<CUsbColorGroupsDisplayOptions>(ar, &CUsbColorGroupsDisplayOptions::kSerialClass);
  // The object read is only a source for the copy, so the group object keeps its address. If
  // nothing was read, the present settings stay.
  if (colors) UsbColorGroups.CopyFrom(*colors);
  auto formats =
      archiveio::ReadOwnedAs<CUsbFormatGroupsDisplayOptions>(ar, &CUsbFormatGroupsDisplayOptions::kSerialClass);
  if (formats) UsbFormatGroups.CopyFrom(*formats);
  auto hiding =
      archiveio::ReadOwnedAs<CUsbHidingGroupsDisplayOptions>(ar, &CUsbHidingGroupsDisplayOptions::kSerialClass);
  if (hiding) UsbHidingGroups.CopyFrom(*hiding);
  // The base pointers are set again so that the getters show the groups just loaded, even if the
  // pointers had been directed elsewhere.
  ColorGroups = &UsbColorGroups;
  FormatGroups = &UsbFormatGroups;
  HidingGroups = &UsbHidingGroups;
}
