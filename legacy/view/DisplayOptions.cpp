/*
 * Keeps the display options of a trace view and moves them to and from an options file.
 * LoadFromFile reads a separate DisplayOptions object through Serialize and only then takes it
 * over with CopyFrom, while SaveToFile writes a copy the same way. The eof1 and eof2 values are
 * shared: once program options are registered, constructing, copying and saving all take them from
 * there, so loading has to update the program's object too. SnapshotHiding and HidingChanged work
 * as a pair, the first recording the hiding flags that the second compares.
 */
#include "legacy/view/DisplayOptions.h"

#include <memory>

#include "platform/core/ArchiveObjects.h"
#include "platform/core/File.h"
#include "platform/core/System.h"
#include "platform/core/Text.h"

namespace legacy {

// The low 16 bits, 0x13, are schema 19, the highest number Serialize accepts. A new stored field
// needs a higher number here, a wider range check and its own schema test on reading.
PLATFORM_IMPLEMENT_SERIAL_NAMED(DisplayOptions, "DisplayOptions", nullptr, 0x80000013u)

namespace {
// A plain pointer that is not owned: whoever registers the options must keep them alive or set it
// back to null. While it is null, each object uses its own eof1 and eof2.
ViewDisplayOptions* gProgramOptions = nullptr;
std::uint32_t gDiagnosticFlags = 0;
constexpr std::uint32_t kMarker = 0xBEBAADDE;
constexpr int kDefaultEof1 = 32, kDefaultEof2 = 10;

std::int32_t Word(bool b) { return b ? 1 : 0; }
// Flags are stored as 32-bit words; any nonzero word reads as true.
void ReadFlag(platform::Archive& ar, bool& flag) {
  std::int32_t v = 0;
  ar >> v;
  flag = v != 0;
}
void ReadInt(platform::Archive& ar, int& value) {
  std::int32_t v = 0;
  ar >> v;
  value = v;
}
}  // namespace

// Devices 22 to 27 have fixed colours; the others are computed so that neighbouring numbers differ
// clearly. The remainder by 255 keeps each part within its byte for n from 0 up. Device 0 gives
// red 15, green 130 and blue 92, which is 0x5C820F, as a COLORREF has red in its lowest byte.
COLORREF DefaultDeviceColor(int n) {
  switch (n) {
    case 22: return 0xB90B8D;
    case 23: return 0xFA6464;
    case 24: return 0x84E0F4;
    case 25: return 0x008787;
    case 26: return 0xAEAE6C;
    case 27: return 0x43566B;
    default: break;
  }
  const COLORREF r = static_cast<COLORREF>((45 * n + 15) % 255);
  const COLORREF g = static_cast<COLORREF>((99 * n + 130) % 255);
  const COLORREF b = static_cast<COLORREF>((30 * n + 92) % 255);
  return r | (g << 8) | (b << 16);
}

ViewDisplayOptions* ProgramDisplayOptions() { return gProgramOptions; }
void SetProgramDisplayOptions(ViewDisplayOptions* options) { gProgramOptions = options; }
std::uint32_t GetDiagnosticFlags() { return gDiagnosticFlags; }
void SetDiagnosticFlags(std::uint32_t flags) { gDiagnosticFlags = flags; }

ViewDisplayOptions::ViewDisplayOptions() {
  fieldColors.fill(0xFFFFFF);
  fieldColors[28] = kInvalidDataColor;
  for (int i = 0; i < static_cast<int>(deviceColors.size()); ++i) deviceColors[static_cast<std::size_t>(i)] = DefaultDeviceColor(i);
  // Without program options, as when the program's own object is the first one built, the members
  // keep their initial values.
  if (gProgramOptions) {
    eof1 = gProgramOptions->eof1;
    eof2 = gProgramOptions->eof2;
  }
}

// Copies member by member, so a new option must be added here or it is lost on both loading and
// saving. hidingSnapshot is left out: HidingChanged goes on comparing with this object's own
// snapshot.
void ViewDisplayOptions::CopyFrom(const ViewDisplayOptions& s) {
  if (&s == this) return;
  fieldColors = s.fieldColors;
  dataFieldsCollapsed = s.dataFieldsCollapsed;
  name = s.name;
  zoom = s.zoom;
  hideUserData = s.hideUserData;
  hideTime = s.hideTime;
  hideSpeed = s.hideSpeed;
  hideData = s.hideData;
  hideAddr = s.hideAddr;
  hideCrc5 = s.hideCrc5;
  hideCrc16 = s.hideCrc16;
  hideEndp = s.hideEndp;
  hideEop = s.hideEop;
  hideFrame = s.hideFrame;
  hidePid = s.hidePid;
  hideSync = s.hideSync;
  hideNak = s.hideNak;
  hideSof = s.hideSof;
  hidePreamble = s.hidePreamble;
  hideFullSpeed = s.hideFullSpeed;
  hideLowSpeed = s.hideLowSpeed;
  hidePrimary = s.hidePrimary;
  hideSecondary = s.hideSecondary;
  reservedWord = s.reservedWord;
  programFlavour = s.programFlavour;
  errorScanOnOpen = s.errorScanOnOpen;
  userHide = s.userHide;
  timePresentation = s.timePresentation;
  generalPageApplied = s.generalPageApplied;
  formats = s.formats;
  msbFirst = s.msbFirst;
  tips = s.tips;
  eopBitTime = s.eopBitTime;
  diagnosticFlags = s.diagnosticFlags;
  wrap = s.wrap;
  showTransactions = s.showTransactions;
  showTransfers = s.showTransfers;
  transactionsExpanded = s.transactionsExpanded;
  transfersExpanded = s.transfersExpanded;
  // The program's values win over those of the source, which is why LoadFromFile has to deal with
  // eof1 and eof2 again after copying.
  const ViewDisplayOptions* eofSource = gProgramOptions ? gProgramOptions : &s;
  eof1 = eofSource->eof1;
  eof2 = eofSource->eof2;
  hideFilter.CopyFrom(s.hideFilter);
  // Runtime-only values of the program that are not part of the file.
  hiddenDevices = s.hiddenDevices;
  // The trace's menus and the find sheet show addresses and data lengths
  // in the number format of their rows of the Formats page.
  addressFormat = formats[fmt::kAddr] == fmt::kDecimal ? 1 : 0;
  lengthFormat = formats[fmt::kDataLength] == fmt::kDecimal ? 1 : 0;
  showTwoChannels = s.showTwoChannels;
  secondaryIndent = s.secondaryIndent;
}

// Slot 0 holds userHide and slots 1 to 7 the other flags in the order of the array in
// HidingChanged; both lists must change together.
void ViewDisplayOptions::SnapshotHiding() {
  hidingSnapshot = {Word(userHide),      Word(hideNak),      Word(hideSof),     Word(hidePreamble),
                    Word(hideFullSpeed), Word(hideLowSpeed), Word(hidePrimary), Word(hideSecondary)};
}

int ViewDisplayOptions::HidingChanged() const {
  const bool now[7] = {hideNak, hideSof, hidePreamble, hideFullSpeed, hideLowSpeed, hidePrimary, hideSecondary};
  for (int i = 0; i < 7; ++i)
    if (Word(now[i]) != hidingSnapshot[static_cast<std::size_t>(i + 1)]) return 1;
  // With userHide on, now or at the snapshot, the answer is 1 even if no flag differs, since the
  // contents of hideFilter are not compared here.
  return userHide || hidingSnapshot[0] ? 1 : 0;
}

// Returns 1 on success, or 0 with the reason in error if that is given. When opening or reading
// fails, this object is still untouched, because CopyFrom runs after the whole read.
int ViewDisplayOptions::LoadFromFile(const std::string& path, std::string* error) {
  platform::File file;
  platform::FileException fileError(platform::FileException::none, path, 0);
  if (!file.Open(path, platform::File::modeRead | platform::File::shareDenyWrite, &fileError)) {
    if (error) *error = fileError.what();
    return 0;
  }
  std::unique_ptr<DisplayOptions> read;
  try {
    platform::FileArchiveStream stream(&file, 4096);
    platform::Archive ar(platform::Archive::load, &stream);
    read = archiveio::ReadOwnedAs<DisplayOptions>(ar, &DisplayOptions::kSerialClass);
  } catch (const platform::ArchiveException& e) {
    if (error) *error = e.TextFor(path);  // a file cut short is named
    return 0;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return 0;
  }
  if (!read) {
    if (error) *error = platform::ArchiveException(platform::ArchiveException::badClass).what();
    return 0;
  }
  CopyFrom(*read);
  // Serialize sets bodyRead only once the fields common to all schemas are in. If it turned the
  // data down early, the program-wide flags and EOF values stay as they were.
  if (read->bodyRead) SetDiagnosticFlags(read->diagnosticFlags);
  if (read->bodyRead && gProgramOptions) {
    gProgramOptions->eof1 = read->eofRead ? read->eof1 : kDefaultEof1;
    gProgramOptions->eof2 = read->eofRead ? read->eof2 : kDefaultEof2;
    // CopyFrom has just taken the program's earlier values, so the new ones are fetched back into
    // this object.
    if (gProgramOptions != this) {
      eof1 = gProgramOptions->eof1;
      eof2 = gProgramOptions->eof2;
    }
  }
  return 1;
}

int ViewDisplayOptions::SaveToFile(const std::string& path, std::string* error) const {
  const DisplayOptions copy(*this);
  try {
    // The old file stays until the new one is complete.
    platform::FileReplacement file(path);
    platform::FileArchiveStream stream(&file.file(), 4096);
    platform::Archive ar(platform::Archive::store, &stream);
    ar.WriteObject(&copy);
    // The order matters: the archive is closed into the stream and the stream flushed to the new
    // file before Commit puts that file in place of the old one.
    ar.Close();
    stream.Flush();
    file.Commit();
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return 0;
  }
  return 1;
}

// The format has no field names, only positions, so the storing and loading halves must list the
// fields in the same order. Storing writes the newest layout in full; loading tests the schema for
// the later fields.
void DisplayOptions::Serialize(platform::Archive& ar) {
  if (ar.IsStoring()) {
    ar.WriteString(platform::Utf8ToCp1252(name));  // stored texts are in the 8-bit code page
    ar.WriteString(signature);
    ar << static_cast<std::uint32_t>(kFieldColorCount);
    for (COLORREF c : fieldColors) ar << static_cast<std::uint32_t>(c);
    for (bool b : {dataFieldsCollapsed, hideTime, hideSpeed, hideAddr, hideCrc5, hideCrc16, hideData, hideEndp, hideEop,
                   hideFrame, hidePid, hideSync, hideNak, userHide, hideSof, hideUserData})
      ar << Word(b);
    ar << static_cast<std::int32_t>(zoom) << static_cast<std::int32_t>(timePresentation) << Word(generalPageApplied)
       << Word(tips);
    for (int f : formats) ar << static_cast<std::int32_t>(f);
    for (int m : msbFirst) ar << static_cast<std::int32_t>(m);
    ar << Word(eopBitTime) << kMarker << diagnosticFlags;
    for (bool b : {hideFullSpeed, hidePreamble, wrap, showTransactions, transactionsExpanded, transfersExpanded,
                   hideLowSpeed})
      ar << Word(b);
    ar.WriteObject(&hideFilter);
    const ViewDisplayOptions* eofSource = ProgramDisplayOptions() ? ProgramDisplayOptions() : this;
    ar << Word(hidePrimary) << Word(hideSecondary) << static_cast<std::int32_t>(reservedWord)
       << static_cast<std::int32_t>(programFlavour) << static_cast<std::int32_t>(eofSource->eof1)
       << static_cast<std::int32_t>(eofSource->eof2) << Word(errorScanOnOpen) << Word(showTransfers);
    // Loading ends at showTransfers and leaves these words unread; LoadFromFile reads nothing
    // after this object.
    for (int i = 0; i < 5; ++i) ar << std::int32_t{0};
    return;
  }
  const unsigned stored = ar.GetObjectSchema();
  if (stored == platform::kNoSchema) {
    platform::Beep();
    return;
  }
  const unsigned schema = stored & 0xFFFF;
  // Another schema number leaves every field as constructed and bodyRead unset.
  if (schema < 1 || schema > 19) return;
  name = platform::Cp1252ToUtf8(ar.ReadString());
  if (ar.ReadString() != signature) {
    platform::Beep();
    return;
  }
  std::uint32_t count = 0;
  ar >> count;
  // The file's own count drives the loop, so that the next field is read from the right place
  // whatever the table size. Entries missing from a shorter table keep their constructed colour.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t c = 0;
    ar >> c;
    if (i >= fieldColors.size()) continue;  // beyond the table: read and dropped
    // In a table shorter than the current one, the invalid-data colour becomes white, as it is
    // kept for entry 28, which is set after the loop whatever the file says.
    if (count < static_cast<std::uint32_t>(kFieldColorCount) && c == kInvalidDataColor) c = 0xFFFFFF;
    fieldColors[i] = c;
  }
  fieldColors[28] = kInvalidDataColor;
  for (bool* b : {&dataFieldsCollapsed, &hideTime, &hideSpeed, &hideAddr, &hideCrc5, &hideCrc16, &hideData, &hideEndp,
                  &hideEop, &hideFrame, &hidePid, &hideSync, &hideNak, &userHide, &hideSof, &hideUserData})
    ReadFlag(ar, *b);
  ReadInt(ar, zoom);
  if (zoom < 0 || zoom > 10) zoom = 5;  // an index into the zoom steps
  ReadInt(ar, timePresentation);
  ReadFlag(ar, generalPageApplied);
  ReadFlag(ar, tips);
  for (int& f : formats) ReadInt(ar, f);
  for (int& m : msbFirst) ReadInt(ar, m);
  ReadFlag(ar, eopBitTime);
  std::uint32_t marker = 0;
  ar >> marker >> diagnosticFlags;
  for (bool* b : {&hideFullSpeed, &hidePreamble, &wrap, &showTransactions, &transactionsExpanded, &transfersExpanded,
                  &hideLowSpeed})
    ReadFlag(ar, *b);
  // The filter was stored as an object of its own, so it is read as a new one, copied and
  // released; a null object gives the default filter.
  std::unique_ptr<CSearchOptions> pattern = archiveio::ReadOwnedAs<CSearchOptions>(ar, &CSearchOptions::kSerialClass);
  if (pattern) hideFilter.CopyFrom(*pattern);
  else hideFilter.SetDefaults();
  bodyRead = true;
  if (schema >= 17) {
    ReadFlag(ar, hidePrimary);
    ReadFlag(ar, hideSecondary);
    ReadInt(ar, reservedWord);
    ReadInt(ar, programFlavour);
  }
  // Set before the schema test because the constructor may have taken the program's current
  // values, which a file older than schema 18 would otherwise appear to contain.
  eof1 = kDefaultEof1;
  eof2 = kDefaultEof2;
  if (schema >= 18) {
    ReadInt(ar, eof1);
    ReadInt(ar, eof2);
    // Each value is checked by itself: a stored 42 and 10 load as 32 and 10.
    if (eof1 < 23 || eof1 > 41) eof1 = kDefaultEof1;
    if (eof2 < 1 || eof2 > 19) eof2 = kDefaultEof2;
    ReadFlag(ar, errorScanOnOpen);
  }
  eofRead = true;
  if (schema >= 19) ReadFlag(ar, showTransfers);
}

}  // namespace legacy
