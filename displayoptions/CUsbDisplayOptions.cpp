/*
 * Extends the general display options with USB settings and moves the whole set to and from ".opt"
 * files or byte buffers. Saving serializes into memory first and then replaces the file. Loading,
 * from either source, goes through LoadFromStream, which builds a separate object, checks its bus
 * tag and copies it into this one only on success. Serialize writes the tag, the USB fields, the
 * cell options and the base record in that order, and schema checks let it read older layouts.
 */
#include "displayoptions/CUsbDisplayOptions.h"

#include "displayoptions/OptFileMessages_p.h"
#include "displayoptions/OptText_p.h"
#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "platform/core/ArchiveObjects.h"
#include "search/CUsbSearchOptions.h"

PLATFORM_IMPLEMENT_SERIAL(CUsbDisplayOptions, &CDisplayOptions::kSerialClass, 5)

namespace {

// Reads past a stored word that has no field, keeping the following reads aligned.
void DropWord(platform::Archive& ar) {
  std::uint32_t dropped = 0;
  ar >> dropped;
}

// Naming every class record of the ".opt" file here links the files that
// define (and register) them.
const platform::SerialClass* const kOptClasses[] = {
    &CUsbDisplayOptions::kSerialClass,          &CDisplayOptions::kSerialClass,
    &CUsbCellDisplayOptions::kSerialClass,      &CCellDisplayOptions::kSerialClass,
    &CUsbColorGroupsDisplayOptions::kSerialClass, &CColorGroupsDisplayOptions::kSerialClass,
    &CUsbFormatGroupsDisplayOptions::kSerialClass, &CFormatGroupsDisplayOptions::kSerialClass,
    &CUsbHidingGroupsDisplayOptions::kSerialClass, &CHidingGroupsDisplayOptions::kSerialClass,
    &CFontDescription::kSerialClass,            &CStepFunction::kSerialClass,
    &CViewFlagsAllocator::kSerialClass,         &CLevelViewFlagDescrForSaving::kSerialClass,
    &CHeaderFieldManager::kSerialClass,         &CHeaderFieldSet::kSerialClass,
};

}  // namespace

// Runs before archive work in ToBytes, LoadFromFile and LoadFromBytes, because reading objects by
// class needs those classes registered.
void InitDisplayOptionsClasses() {
  InitSearchOptionsClass();
  for (const platform::SerialClass* cls : kOptClasses) {
    // The volatile write counts as a side effect, so the optimizer can't drop the use of the
    // table.
    const void* volatile keep = cls;
    (void)keep;
  }
}

CUsbDisplayOptions::CUsbDisplayOptions() { ResetUsbDefaults(); }

// Defaults are set first, so a null source still gives a complete object.
CUsbDisplayOptions::CUsbDisplayOptions(const CUsbDisplayOptions* other) : CUsbDisplayOptions() {
  if (other != nullptr) CopyFrom(*other);
}

// The result is not kept: after a failed load the object simply holds the defaults.
CUsbDisplayOptions::CUsbDisplayOptions(const std::string& path) : CUsbDisplayOptions() { LoadFromFile(path); }

CUsbDisplayOptions::~CUsbDisplayOptions() = default;

void CUsbDisplayOptions::ResetUsbDefaults() {
  // The pointer refers to a member of this same object, so it must be set per object and never
  // taken from another one.
  CellOptions = &UsbCellOptions;
  EopTimeMode = 1;
  TimeStampUnits = 0;
  ReservedC = ReservedD = 0;
  HideSofPackets = 0;
  HideNakTransactions = 0;
  HideChirp = ExpandDataFields = AnyToggleAfterReset = ExpandScriptInfo = TwoStageSofHiding = HideSe0 = 0;
  ExpandIsochLengths = NewRequestScripts = 0;
  BusTag = kBusTag;
  TraceParameterP = 32;
  TraceParameterQ = 10;
  OtgSearchNoticeShown = 0;
  for (int i = 0; i < 4; ++i) ChannelHiding[i] = SpeedHiding[i] = 0;
  Criteria.reset(new CUsbSearchOptions);
}

int CUsbDisplayOptions::SetEopTimeMode(int mode) {
  // Modes other than 1 and 2 are stored as 1. Serialize repeats this rule because it reads
  // straight into the field.
  EopTimeMode = (mode == 1 || mode == 2) ? mode : 1;
  return mode;
}

CSearchOptions* CUsbDisplayOptions::CreateSearchOptions() const { return new CUsbSearchOptions; }

void CUsbDisplayOptions::CopyFrom(const CDisplayOptions& other) {
  if (&other == this) return;
  CDisplayOptions::CopyFrom(other);
  const auto* usb = dynamic_cast<const CUsbDisplayOptions*>(&other);
  // A source that is not a USB object supplies only the base part, and the USB fields here keep
  // their values.
  if (usb == nullptr) return;
  EopTimeMode = usb->EopTimeMode;
  TimeStampUnits = usb->TimeStampUnits;
  ReservedC = usb->ReservedC;
  ReservedD = usb->ReservedD;
  HideSofPackets = usb->HideSofPackets;
  HideNakTransactions = usb->HideNakTransactions;
  TraceParameterP = usb->TraceParameterP;
  TraceParameterQ = usb->TraceParameterQ;
  for (int i = 0; i < 4; ++i) {
    ChannelHiding[i] = usb->ChannelHiding[i];
    SpeedHiding[i] = usb->SpeedHiding[i];
  }
  HideChirp = usb->HideChirp;
  ExpandDataFields = usb->ExpandDataFields;
  AnyToggleAfterReset = usb->AnyToggleAfterReset;
  ExpandScriptInfo = usb->ExpandScriptInfo;
  TwoStageSofHiding = usb->TwoStageSofHiding;
  HideSe0 = usb->HideSe0;
  ExpandIsochLengths = usb->ExpandIsochLengths;
  NewRequestScripts = usb->NewRequestScripts;
  OtgSearchNoticeShown = usb->OtgSearchNoticeShown;
  // Copies the contents into the existing member, so CellOptions goes on pointing at valid data.
  UsbCellOptions.CopyFrom(usb->UsbCellOptions);
}

// --- stored form ----------------------------------------------------------------

void CUsbDisplayOptions::Serialize(platform::Archive& ar) {
  if (ar.IsStoring()) {
    // The tag goes first so that a reader can reject options of another bus before it interprets
    // anything else.
    opttext::Store(ar, BusTag);
    // Three switches share one word: HideSe0 and NewRequestScripts set without ExpandIsochLengths
    // give 1 + 4 = 5.
    const std::int32_t flags = (HideSe0 ? 1 : 0) | (ExpandIsochLengths ? 2 : 0) | (NewRequestScripts ? 4 : 0);
    // The two literal zeros fill the places that loading skips with DropWord. Removing one would
    // shift all later fields.
    ar << EopTimeMode << ReservedC << ReservedD << HideSofPackets << HideNakTransactions << TraceParameterP
       << TraceParameterQ << HideChirp << TimeStampUnits << AnyToggleAfterReset << std::int32_t{0} << ExpandDataFields
       << ExpandScriptInfo << TwoStageSofHiding << flags << std::int32_t{0};
    for (std::int32_t word : SpeedHiding) ar << word;
    for (std::int32_t word : ChannelHiding) ar << word;
    ar.WriteObject(&UsbCellOptions);
    ar.SerializeClass(&CDisplayOptions::kSerialClass);
    SerializeBase(ar);
    return;
  }

  const unsigned s = ar.GetObjectSchema();
  StoredBusTag = opttext::Load(ar);
  if (StoredBusTag != BusTag) {
    // The archive is left partway through the object here. LoadFromStream tests this flag before
    // copying, so the half-read object is discarded.
    ForeignBusTagRead = true;  // nothing else of the object is read
    return;
  }
  ar >> EopTimeMode >> ReservedC >> ReservedD;
  // The value -1 means that no such word was read.
  std::int32_t oldTimeStampFirst = -1;
  if (s >= 3) {
    ar >> HideSofPackets >> HideNakTransactions >> TraceParameterP >> TraceParameterQ >> HideChirp >> TimeStampUnits >>
        AnyToggleAfterReset;
    DropWord(ar);
    ar >> ExpandDataFields >> ExpandScriptInfo >> TwoStageSofHiding;
    // Only schemas 3 and 4 have this extra word. Reading it for schema 5 would take the flags word
    // instead.
    if (s == 3 || s == 4) ar >> oldTimeStampFirst;
    std::int32_t flags = 0;
    ar >> flags;
    HideSe0 = (flags & 1) ? 1 : 0;
    ExpandIsochLengths = (flags & 2) ? 1 : 0;
    NewRequestScripts = (flags & 4) ? 1 : 0;
    DropWord(ar);
  }
  // Older records lack these arrays, which then keep the zeros set by the constructor. Speed comes
  // before channel, as in the storing branch.
  if (s >= 4) {
    for (std::int32_t& word : SpeedHiding) ar >> word;
    for (std::int32_t& word : ChannelHiding) ar >> word;
  }
  if (EopTimeMode != 1 && EopTimeMode != 2) EopTimeMode = 1;
  // The stored cell options arrive as a separate object and are copied into the member, and the
  // temporary is then freed. A null object leaves the current cell options alone.
  auto cells = archiveio::ReadOwnedAs<CUsbCellDisplayOptions>(ar, &CUsbCellDisplayOptions::kSerialClass);
  if (cells) UsbCellOptions.CopyFrom(*cells);
  ar.SerializeClass(&CDisplayOptions::kSerialClass);
  SerializeBase(ar);
  // Applied after the base record so that nothing read there can overwrite it.
  if (oldTimeStampFirst >= 0) TimeStampFirst = oldTimeStampFirst;
}

std::vector<std::uint8_t> CUsbDisplayOptions::ToBytes() const {
  InitDisplayOptionsClasses();
  std::vector<std::uint8_t> bytes;
  platform::MemoryArchiveStream stream(&bytes);
  platform::Archive ar(platform::Archive::store, &stream);
  ar.WriteObject(this);
  return bytes;
}

int CUsbDisplayOptions::SaveToFile(const std::string& path, std::string* message) const {
  try {
    // The bytes are complete before the file is touched, so a serialization error leaves an
    // existing file as it was.
    const std::vector<std::uint8_t> bytes = ToBytes();
    platform::ReplaceFileAtomically(path, bytes.data(), bytes.size());
    return 1;
  } catch (const platform::FileException& e) {
    if (message != nullptr) *message = optmessages::FileErrorText(e.cause(), path);
  } catch (const platform::ArchiveException& e) {
    if (message != nullptr) *message = optmessages::ArchiveErrorText(e.cause(), path);
  }
  return 0;
}

int CUsbDisplayOptions::LoadFromFile(const std::string& path, std::string* message) {
  InitDisplayOptionsClasses();
  platform::File file;
  platform::FileException openError;
  // Other programs may still read the file while it is open, but not write to it.
  if (!file.Open(path, platform::File::modeRead | platform::File::shareDenyWrite, &openError)) {
    if (message != nullptr) *message = optmessages::FileErrorText(openError.cause(), path);
    return 0;
  }
  platform::FileArchiveStream stream(&file);
  return LoadFromStream(stream, path, message);
}

// The stream works on a pointer to the by-value parameter, which lives until the load has
// finished.
int CUsbDisplayOptions::LoadFromBytes(std::vector<std::uint8_t> bytes, const std::string& path, std::string* message) {
  InitDisplayOptionsClasses();
  platform::MemoryArchiveStream stream(&bytes);
  return LoadFromStream(stream, path, message);
}

int CUsbDisplayOptions::LoadFromStream(platform::ArchiveStream& stream, const std::string& path, std::string* message) {
  // Reading into a separate object keeps this one unchanged on each failure path.
  std::unique_ptr<CUsbDisplayOptions> loaded;
  try {
    platform::Archive ar(platform::Archive::load, &stream);
    loaded = archiveio::ReadOwnedAs<CUsbDisplayOptions>(ar, &CUsbDisplayOptions::kSerialClass);
    // An archive that holds a null object is reported as a wrong class.
    if (!loaded) throw platform::ArchiveException(platform::ArchiveException::badClass);
  } catch (const platform::ArchiveException& e) {
    if (message != nullptr) *message = optmessages::ArchiveErrorText(e.cause(), path);
    return 0;
  } catch (const platform::FileException& e) {
    if (message != nullptr) *message = optmessages::FileErrorText(e.cause(), path);
    return 0;
  }
  // A foreign tag raises no exception, so it has to be tested apart from the catch blocks.
  if (loaded->ForeignBusTagRead) {
    if (message != nullptr) *message = optmessages::ForeignBusText(path, loaded->StoredBusTag);
    return 0;
  }
  CopyFrom(*loaded);
  return 1;
}

int CUsbDisplayOptions::LoadDefault(std::string* message) {
  const std::string path = platform::FindDataFile(kDefaultFileName);
  // When no default file is found, the result is 0 and message stays untouched, unlike a file that
  // exists but fails to load.
  if (path.empty()) return 0;
  return LoadFromFile(path, message);
}

// Writes to the user's data path, whereas LoadDefault takes whichever file FindDataFile returns.
int CUsbDisplayOptions::SaveAsDefault(std::string* message) const {
  return SaveToFile(platform::UserDataPath(kDefaultFileName), message);
}
