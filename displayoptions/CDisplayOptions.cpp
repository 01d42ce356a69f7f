/*
 * Holds the display settings of a trace view, copies them between instances and stores them in an
 * archive. Questions about cell kinds and groups are passed on to the cell options, which are
 * reached through a pointer and may be absent; each getter then answers a fixed fallback and each
 * setter does nothing. Copying replaces the owned criteria, fonts and step function with new
 * objects, so two instances never share them. The stored form is a fixed sequence without field
 * names: storing writes the newest layout, while loading follows the schema number to read older
 * ones.
 */
#include "displayoptions/CDisplayOptions.h"

#include "displayoptions/DisplayOptionsServices.h"
#include "displayoptions/OptText_p.h"
#include "platform/core/ArchiveObjects.h"

// The number is the schema of newly stored objects. A change to the layout needs a higher number
// and a matching test in the loading half of SerializeBase, or older archives are read out of
// step.
PLATFORM_IMPLEMENT_SERIAL(CDisplayOptions, nullptr, 15)

namespace {

constexpr std::uint32_t kShownLevelsMarker = 0xBEBAADDE;

// The first `limit` characters of UTF-8 text.
std::string CutCharacters(const std::string& text, std::size_t limit) {
  // Counts the bytes that start a character and cuts just before the first one past the limit, so
  // a multi-byte character is never split. With limit 2, the four bytes of "aéb" are cut at index
  // 3, giving "aé". Text within the limit comes back whole.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (chars == limit) return text.substr(0, i);
    ++chars;
  }
  return text;
}

std::unique_ptr<CFontDescription> DefaultFont(const char* face) {
  return std::make_unique<CFontDescription>(face, 0, 0);
}

// Reads 32 bits and forgets them, to keep the read position in step with words that no longer have
// a field.
void DropWord(platform::Archive& ar) {
  std::uint32_t dropped = 0;
  ar >> dropped;
}

}  // namespace

CDisplayOptions::CDisplayOptions() { ResetToDefaults(); }

CDisplayOptions::~CDisplayOptions() = default;

// Runs from the constructor, and leaves CellOptions and HeaderFields as they are.
void CDisplayOptions::ResetToDefaults() {
  ConfigName = "Varnel default";
  ZoomLevel = 5;
  IdleTimeMode = 1;
  Wrap = 1;
  EnableTips = 1;
  HierarchyLines = 1;
  DebugFlags = 0;
  VisibleLevels = 1;
  Criteria.reset();
  CellContextMenu = 0;
  DirectTextDrawing = 0;
  NavigatorPane = 0;
  ErrorReportPane = 0;
  TimingCalculatorPane = 0;
  TrafficSummaryPane = 0;
  BusUtilizationPane = 0;
  AnalysisWord1 = AnalysisWord2 = AnalysisWord3 = 0;
  RealTimeStatisticsPane = 0;
  AnalysisWord4 = 0;
  TimeOriginMode = 0;
  KeepOwnHiding = 0;
  ReservedB = 0;
  TimeStampFirst = 0;
  FieldsFont = DefaultFont("Arial");
  DataFont = DefaultFont("Courier New");
  StepFunction = std::make_unique<CStepFunction>(CStepFunction::Standard());
  // Without a master set the view flags keep their present values.
  if (const CViewFlagsAllocator* master = GetDisplayOptionsServices().GetMasterViewFlags())
    ViewFlags.CopyFrom(*master);
}

// --- settings ---------------------------------------------------------------

void CDisplayOptions::SetConfigName(const std::string& name) { ConfigName = CutCharacters(name, kMaxConfigNameLength); }

int CDisplayOptions::SetIdleTimeMode(int mode) {
  // The corrected value is stored but the argument is returned: mode 7 stores 1 and returns 7.
  IdleTimeMode = (mode == 1 || mode == 2) ? mode : 1;
  return mode;
}

void CDisplayOptions::SetVisibleLevels(std::uint32_t levels, const platform::Document* document) {
  VisibleLevels = GetDisplayOptionsServices().CheckLevelSet(levels, document);
}

void CDisplayOptions::SetLevelCellTypeFlags(int level, std::int32_t value) { ViewFlags.SetLevelFlagValues(level, value, 1); }

void CDisplayOptions::SetLevelViewFlags(int level, std::uint32_t flagMask, std::int32_t value) {
  // Passes the flags on one bit at a time, all with the same value: mask 0x5 makes two calls, for
  // 0x1 and 0x4.
  for (int bit = 0; bit < 32; ++bit)
    if (flagMask & (1u << bit)) ViewFlags.SetFlagValue(level, 1u << bit, value);
}

const HidingGroupDesc* CDisplayOptions::GetNextHiddenGroup(int* position) const {
  if (CellOptions == nullptr || CellOptions->HidingGroups == nullptr) return nullptr;
  return CellOptions->HidingGroups->GetNextHiddenGroup(position);
}

// --- copies -------------------------------------------------------------------

CSearchOptions* CDisplayOptions::CreateSearchOptions() const { return new CSearchOptions; }

void CDisplayOptions::CopyFrom(const CDisplayOptions& other) {
  if (&other == this) return;
  // Only the back pointer is set here. The colours, formats and hiding states inside the cell
  // options are not copied by this method.
  if (CellOptions != nullptr) CellOptions->Owner = this;
  ConfigName = other.ConfigName;
  ZoomLevel = other.ZoomLevel;
  IdleTimeMode = other.IdleTimeMode;
  Wrap = other.Wrap;
  EnableTips = other.EnableTips;
  HierarchyLines = other.HierarchyLines;
  VisibleLevels = other.VisibleLevels;
  DebugFlags = other.DebugFlags;
  CellContextMenu = other.CellContextMenu;
  DirectTextDrawing = other.DirectTextDrawing;
  NavigatorPane = other.NavigatorPane;
  ErrorReportPane = other.ErrorReportPane;
  TimingCalculatorPane = other.TimingCalculatorPane;
  TrafficSummaryPane = other.TrafficSummaryPane;
  BusUtilizationPane = other.BusUtilizationPane;
  AnalysisWord1 = other.AnalysisWord1;
  AnalysisWord2 = other.AnalysisWord2;
  AnalysisWord3 = other.AnalysisWord3;
  RealTimeStatisticsPane = other.RealTimeStatisticsPane;
  AnalysisWord4 = other.AnalysisWord4;
  TimeOriginMode = other.TimeOriginMode;
  ReservedB = other.ReservedB;
  TimeStampFirst = other.TimeStampFirst;

  // CreateSearchOptions hands over ownership and is virtual, so a subclass can supply its own
  // criteria type. Criteria exist after the copy even when the other object has none.
  Criteria.reset(CreateSearchOptions());
  if (!KeepOwnHiding && other.Criteria) Criteria->CopySettings(*other.Criteria);

  // A new font object is the target of the copy, so a font missing in the other object still
  // leaves an object here and not a null pointer.
  FieldsFont = DefaultFont("");
  if (other.FieldsFont) FieldsFont->CopyFrom(*other.FieldsFont);
  DataFont = DefaultFont("");
  if (other.DataFont) DataFont->CopyFrom(*other.DataFont);

  // Unlike the fonts, a missing step function is copied as missing.
  StepFunction = other.StepFunction ? std::make_unique<CStepFunction>(*other.StepFunction) : nullptr;
  ViewFlags.CopyFrom(other.ViewFlags);
  HeaderFields.CopyFrom(other.HeaderFields);
}

// Takes over the other object's settings except the hiding criteria, the navigator and timing
// calculator panes and the four analysis words. These are saved first because CopyFrom overwrites
// them; a field that is to stay local needs both a save before that call and a restore after it.
void CDisplayOptions::ApplySettingsKeepLocal(const CDisplayOptions& other) {
  if (&other == this) return;
  std::unique_ptr<CSearchOptions> kept(CreateSearchOptions());
  if (Criteria) kept->CopySettings(*Criteria);
  const std::int32_t navigator = NavigatorPane, timing = TimingCalculatorPane;
  const std::int32_t w1 = AnalysisWord1, w2 = AnalysisWord2, w3 = AnalysisWord3, w4 = AnalysisWord4;
  CopyFrom(other);
  NavigatorPane = navigator;
  TimingCalculatorPane = timing;
  AnalysisWord1 = w1;
  AnalysisWord2 = w2;
  AnalysisWord3 = w3;
  AnalysisWord4 = w4;
  if (!Criteria) Criteria.reset(CreateSearchOptions());
  // If this object had no criteria, the saved ones are freshly made, so the criteria of the other
  // object are replaced in either case.
  Criteria->CopySettings(*kept);
}

// --- cell kinds and groups ----------------------------------------------------

COLORREF CDisplayOptions::GetGroupColor(int colorGroup) const {
  return CellOptions != nullptr && CellOptions->ColorGroups != nullptr ? CellOptions->ColorGroups->GetGroupColor(colorGroup)
                                                                        : 0xFF00FF;
}
int CDisplayOptions::GetCellColorGroup(int cellKind) const {
  // The fallback 100 is the first generic colour group.
  return CellOptions != nullptr ? CellOptions->GetCellColorGroup(cellKind) : 100;
}
COLORREF CDisplayOptions::GetCellColor(int cellKind) const {
  return CellOptions != nullptr ? CellOptions->GetCellColor(cellKind) : 0xC8321E;
}
int CDisplayOptions::GetCellHidingGroup(int cellKind) const {
  return CellOptions != nullptr ? CellOptions->GetCellHidingGroup(cellKind) : 0;
}
int CDisplayOptions::GetCellHidingState(int cellKind) const {
  return CellOptions != nullptr ? CellOptions->GetCellHidingState(cellKind) : 0;
}
int CDisplayOptions::GetCellFormat(int cellKind) const {
  return CellOptions != nullptr ? CellOptions->GetCellFormat(cellKind) : 0;
}
int CDisplayOptions::GetCellFieldGroup(int cellKind) const {
  return CellOptions != nullptr ? CellOptions->GetCellFieldGroup(cellKind) : 0;
}
int CDisplayOptions::GetCellFormatGroup(int cellKind) const {
  return CellOptions != nullptr ? CellOptions->GetCellFormatGroup(cellKind) : 0;
}
int CDisplayOptions::GetCellBitOrder(int cellKind) const {
  return CellOptions != nullptr ? CellOptions->GetCellBitOrder(cellKind) : 0;
}
int CDisplayOptions::GetCellAllowedFormats(int cellKind) const {
  return CellOptions != nullptr ? CellOptions->GetCellAllowedFormats(cellKind) : 0;
}
void CDisplayOptions::SetGroupColor(int colorGroup, COLORREF color) {
  if (CellOptions != nullptr && CellOptions->ColorGroups != nullptr) CellOptions->ColorGroups->SetGroupColor(colorGroup, color);
}
void CDisplayOptions::SetCellFormat(int cellKind, int format) {
  if (CellOptions != nullptr) CellOptions->SetCellFormat(cellKind, format);
}
void CDisplayOptions::SetCellBitOrder(int cellKind, int order) {
  if (CellOptions != nullptr) CellOptions->SetCellBitOrder(cellKind, order);
}
void CDisplayOptions::SetCellColor(int cellKind, COLORREF color) {
  if (CellOptions != nullptr) CellOptions->SetCellColor(cellKind, color);
}
void CDisplayOptions::SetCellHidingState(int cellKind, int state) {
  if (CellOptions != nullptr) CellOptions->SetCellHidingState(cellKind, state);
}
void CDisplayOptions::SetHidingGroupState(int hidingGroup, int state) {
  if (CellOptions != nullptr && CellOptions->HidingGroups != nullptr) CellOptions->HidingGroups->SetGroupState(hidingGroup, state);
}
int CDisplayOptions::IsCellHideable(int cellKind) const {
  return CellOptions != nullptr ? CellOptions->IsCellHideable(cellKind) : 0;
}
int CDisplayOptions::IsCellColored(int cellKind) const {
  // Kind 145 counts as coloured whatever its colour group says, and even without cell options.
  if (cellKind == 145) return 1;
  return CellOptions != nullptr ? CellOptions->IsCellColored(cellKind) : 0;
}
int CDisplayOptions::IsGroupColored(int colorGroup) const {
  return CellOptions != nullptr && CellOptions->ColorGroups != nullptr ? CellOptions->ColorGroups->IsGroupEnabled(colorGroup) : 0;
}

int CDisplayOptions::LoadFromFile(const std::string& path, std::string* message) { return 0; }

// --- stored form ----------------------------------------------------------------

void CDisplayOptions::Serialize(platform::Archive& ar) { SerializeBase(ar); }

// Both halves must handle the same fields in the same order. A field that an old schema lacks is
// not touched by loading and keeps the value it had before.
void CDisplayOptions::SerializeBase(platform::Archive& ar) {
  const DisplayOptionsServices& services = GetDisplayOptionsServices();
  if (ar.IsStoring()) {
    opttext::Store(ar, ConfigName);
    ar << ZoomLevel << IdleTimeMode << Wrap << EnableTips << HierarchyLines;
    const std::uint32_t base = services.GetBaseLevels();
    std::vector<std::string> names;
    // Shown levels are stored by name, leaving out the base levels, which loading adds again. With
    // base set 0x1 and shown set 0xB, the names of levels 1 and 3 are written; loading starts from
    // 0x1 and gets back to 0xB. Bits 30 and 31 are not stored.
    for (int level = 0; level < 30; ++level)
      if ((VisibleLevels & (1u << level)) && !(base & (1u << level))) names.push_back(services.GetLevelName(level));
    ar << static_cast<std::uint32_t>(names.size());
    for (const std::string& name : names) opttext::Store(ar, name);
    ar << kShownLevelsMarker;
    // Time origin mode 3 is not kept across storing and goes out as 0; loading accepts 0 to 2. The
    // three zero words at the end pair with the three words that loading drops.
    ar << DebugFlags << CellContextMenu << DirectTextDrawing << NavigatorPane << (TimeOriginMode == 3 ? 0 : TimeOriginMode)
       << ReservedB << TimeStampFirst << ErrorReportPane << std::int32_t{0} << std::int32_t{0} << std::int32_t{0};
    // These four are held by pointer and are written as objects. The view flags and header fields
    // below are embedded members, so only a class tag goes ahead of their data.
    ar.WriteObject(Criteria.get());
    ar.WriteObject(FieldsFont.get());
    ar.WriteObject(DataFont.get());
    ar.WriteObject(StepFunction.get());
    ar.SerializeClass(&CViewFlagsAllocator::kSerialClass);
    ViewFlags.SerializeWithSchema(ar, CViewFlagsAllocator::kSerialClass.schema);
    ar.SerializeClass(&CHeaderFieldManager::kSerialClass);
    HeaderFields.Serialize(ar);
    ar << TimingCalculatorPane << TrafficSummaryPane << BusUtilizationPane << AnalysisWord1 << AnalysisWord2
       << AnalysisWord3 << RealTimeStatisticsPane << AnalysisWord4;
    return;
  }

  // Kept in a local because the archive's current schema changes once the embedded parts are read,
  // while the tests below need the schema of this class.
  const unsigned s = ar.GetObjectSchema();
  ConfigName = CutCharacters(opttext::Load(ar), kMaxConfigNameLength);
  ar >> ZoomLevel >> IdleTimeMode >> Wrap >> EnableTips;
  if (s >= 12) ar >> HierarchyLines;
  std::uint32_t levels = 0;
  if (s >= 11) {
    levels = services.GetBaseLevels();
    const std::uint32_t count = ar.ReadCount(opttext::kMaxEntries);
    for (std::uint32_t i = 0; i < count; ++i) {
      const int level = services.FindLevelByName(opttext::Load(ar));
      // A name the application does not know is skipped, so the other levels still load.
      if (level >= 0) levels |= 1u << level;
    }
  } else {
    std::uint32_t word = 0;
    ar >> word;
    // Before schema 6 the word is a count-like setting, not a bit set: it shows levels 0 to word +
    // 1. Word 0 gives 0x3 and word 3 gives 0x1F. Word 30 would need a shift by 32, which is
    // undefined for a 32-bit value, so all bits are set instead.
    if (s < 6)
      levels = word + 2 >= 32 ? 0xFFFFFFFFu : (1u << (word + 2)) - 1;
    else
      levels = word;
  }
  // Applies to all three layouts: bits for levels the application does not define are removed.
  VisibleLevels = levels & services.GetDefinedLevels();
  // Stored numbers are not taken as they come: a zoom outside 0 to 10 becomes 5, and an unknown
  // idle time mode becomes 1.
  if (ZoomLevel < 0 || ZoomLevel > 10) ZoomLevel = 5;
  if (IdleTimeMode != 1 && IdleTimeMode != 2) IdleTimeMode = 1;
  if (s >= 2 && s <= 8) DropWord(ar);
  if (s >= 3) {
    DropWord(ar);  // the marker in later layouts
    ar >> DebugFlags >> CellContextMenu >> DirectTextDrawing >> NavigatorPane >> TimeOriginMode >> ReservedB >>
        TimeStampFirst >> ErrorReportPane;
    if (TimeOriginMode < 0 || TimeOriginMode > 2) TimeOriginMode = 0;
    DropWord(ar);
    DropWord(ar);
    DropWord(ar);
  }
  if (s == 4) {
    // The hiding criteria follow inline and end this part.
    if (!Criteria) Criteria.reset(CreateSearchOptions());
    Criteria->ResetState(0);
    // No class tag comes before the inline criteria, so the archive still carries schema 4 of this
    // class. It is replaced here so that the criteria do not take that number for their own.
    ar.SetObjectSchema(archiveio::kAllGatesOpen);
    Criteria->Serialize(ar);
    return;
  }
  if (s >= 5) {
    // The old criteria are freed before the read, so a read that throws leaves none.
    Criteria.reset();
    Criteria = archiveio::ReadOwnedAs<CSearchOptions>(ar, &CSearchOptions::kSerialClass);
  }
  if (s >= 7) {
    FieldsFont = archiveio::ReadOwnedAs<CFontDescription>(ar, &CFontDescription::kSerialClass);
    DataFont = archiveio::ReadOwnedAs<CFontDescription>(ar, &CFontDescription::kSerialClass);
    // An archive may hold no font object; the factory face then takes its place. The step function
    // below has no such replacement and may end up null.
    if (!FieldsFont) FieldsFont = DefaultFont("Arial");
    if (!DataFont) DataFont = DefaultFont("Courier New");
  }
  if (s >= 8) StepFunction = archiveio::ReadOwnedAs<CStepFunction>(ar, &CStepFunction::kSerialClass);
  if (s >= 9) {
    // From schema 10 a class tag precedes the view flags, and the schema asked for after it is
    // theirs. Schema 9 has no tag, so 0 is passed for that layout.
    if (s >= 10) {
      ar.SerializeClass(&CViewFlagsAllocator::kSerialClass);
      ViewFlags.SerializeWithSchema(ar, ar.GetObjectSchema());
    } else {
      ViewFlags.SerializeWithSchema(ar, 0);
    }
  }
  if (s >= 13) {
    ar.SerializeClass(&CHeaderFieldManager::kSerialClass);
    HeaderFields.Serialize(ar);
  }
  // These fields end the layout, in the order in which storing writes them.
  if (s >= 15)
    ar >> TimingCalculatorPane >> TrafficSummaryPane >> BusUtilizationPane >> AnalysisWord1 >> AnalysisWord2 >>
        AnalysisWord3 >> RealTimeStatisticsPane >> AnalysisWord4;
}
