/*
 * Opens, saves and patches the trace of a document, whose packets lie in an open file or, for a
 * generator text, in memory. Opening clears the document and reads the head, then goes on to
 * FinishOpen, or to OpenForeign when no data start was found; a .utg text goes to
 * InstallGeneratorText instead. Packets of the secondary channel are numbered after those of the
 * primary one. Saving an in-memory document writes a whole file and opens it again, while a
 * file-backed one is renamed or copied. Marker and comment edits go straight into the open file,
 * at offsets kept from opening.
 */
#include "legacy/CScrutanelDoc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "documents/COlderFileReader.h"
#include "documents/TraceFileHeader.h"
#include "legacy/GeneratorTextReader.h"
#include "legacy/LegacyIds.h"
#include "legacy/OldestConverter.h"
#include "platform/core/MessageBox.h"
#include "platform/core/System.h"

namespace legacy {

namespace {

constexpr const char* kUnexpectedFormat = "Unexpected file format.";
constexpr std::uint32_t kBlockPackets = 10000;

// A damaged file: opening reports the format error.
struct BadFormat {};

// Compares from the end of the text, ignoring case. A tail longer than the text never matches, and
// an empty tail matches everything.
bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) !=
        std::tolower(static_cast<unsigned char>(tail[i])))
      return false;
  }
  return true;
}

// The file starts with the oldest format's magic.
bool BeginsWithOldestMagic(const std::string& path) {
  static const char kOldestMagic[] = "ZEDAUSBKQ";
  // One less than the literal's size, so the terminating zero is not part of the comparison: 9
  // bytes are read and compared. A file shorter than that fails the read check.
  char head[sizeof kOldestMagic - 1] = {};
  platform::File file;
  return file.Open(path, platform::File::modeRead | platform::File::shareDenyNone) &&
         file.Read(head, sizeof head) == sizeof head && std::memcmp(head, kOldestMagic, sizeof head) == 0;
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Compares device and inode rather than the names, so two spellings of a path, or links to one
// file, count as the same. False when either path cannot be examined, as for a file that does not
// exist yet.
bool CScrutanelDoc::SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

CScrutanelDoc::CScrutanelDoc() { DeleteContents(); }

CScrutanelDoc::~CScrutanelDoc() = default;

// Puts the document in the empty state that opening starts from and that a failed opening leaves
// behind. The path and the attached views are not touched, so a caller that opens another file
// sets path_ itself.
void CScrutanelDoc::DeleteContents() {
  if (file_) file_->Abort();
  file_.reset();
  fileInfo.reset();
  // The length table keeps one entry more than there are packets, so an empty document has a
  // single zero entry.
  table_.assign(1, 0);
  blockIndex_.clear();
  merge_.clear();
  memory_.clear();
  memoryOffsets_.clear();
  errorBytes.clear();
  errorSummary_.reset();
  errorStale_ = true;
  // The transfers go before the transactions because a decoded list can hold a pointer to the
  // lower list it was grouped from.
  transfers_.reset();
  transactions_.reset();
  ++levelChanges_;
  decodedView_ = nullptr;
  devices_.clear();
  dataLengths_.clear();
  deviceListsBuilt_ = false;
  associations.Clear();
  trigger = -1;
  recordingMode = 1;
  generatorText = false;
  generatorFileTime.reset();
  inMemory = false;
  copyOnSave = false;
  lowSpeedClock = false;
  headerLength = 50;
  firstShown = lastShown = firstAfterTrigger = 0;
  associationOffset = 0;
  savedTransactionsOffset = savedTransfersOffset = -1;
  count_ = 0;
  dataStart_ = dataEnd_ = 0;
  firstSecondary_ = 0;
  twoChannels_ = 0;
  lowTick_ = fullTick_ = 8.0;
  magic_.clear();
  std::fill(std::begin(quadlets_), std::end(quadlets_), -1);
  sourceTime_ = 0;
  gen_ = {};
}

// False asks the caller to stop. Without a callback the work goes on.
bool CScrutanelDoc::Progress(const std::string& text, std::uint64_t done, std::uint64_t total) const {
  return !progress || progress(text, done, total);
}

// Only queues the hint in each attached view; nothing is redrawn from here.
void CScrutanelDoc::Hint(int hint) {
  for (TraceViewState* view : views) view->hints.push_back(hint);
}

// A generator text shows the name of its source, which InstallGeneratorText stores in
// portionSourceName; a trace shows the name it was opened under.
std::string CScrutanelDoc::GetDisplayFileName() const {
  if (generatorText && fileInfo) return FileNameOf(fileInfo->portionSourceName);
  return FileNameOf(path_);
}

std::string CScrutanelDoc::GetTitle() const { return GetDisplayFileName(); }

bool CScrutanelDoc::HasSourceChanged() const {
  if (!fileInfo) return false;
  return platform::FileModificationTime(fileInfo->portionSourceName) != sourceTime_;
}

// ------------------------------------------------------------------ reading

bool CScrutanelDoc::ReadUsbFile(platform::File& file) {
  // Returns true for a file of another format too. The caller tells the two apart by dataStart_,
  // which becomes nonzero only when the head ends as expected.
  const std::uint64_t fileLength = file.GetLength();
  platform::FileArchiveStream stream(&file);
  platform::Archive ar(platform::Archive::load, &stream);
  OlderFileHead head;
  bool older = false;
  try {
    older = COlderFileReader::ReadHead(file, ar, head);
  } catch (...) {
    magic_ = head.magic;  // a head cut short still tells the format
    throw;
  }
  magic_ = head.magic;
  if (!older) return true;  // not this format: data start stays 0
  // Words of the head used below: 0 packet count, 1 end of the packet data, 2 trigger, 3 and 4
  // marker list offset and count, 5 associations, 6 and 7 saved transactions and transfers, 8
  // header length, 9 first secondary packet, 11 hiddenLeftOut. In words 2 to 5, -1 is handled as
  // "not given".
  std::copy(std::begin(head.words), std::end(head.words), std::begin(quadlets_));
  headerLength = quadlets_[8];
  fileInfo = std::move(head.info);
  // Positions inside the record are file positions once the archive is flushed.
  count_ = static_cast<std::uint32_t>(quadlets_[0]);
  trigger = quadlets_[2];
  firstShown = 0;
  lastShown = count_ ? count_ - 1 : 0;
  // Records read with a schema below 5 get packet 0 as the trigger in place of -1. This has to
  // come before the PID adjustment further down, which leaves both 0 and -1 alone.
  if (fileInfo->schemaRead < 5 && quadlets_[2] == -1) trigger = 0;
  // Only the low 12 bits count, and the limit itself is still the old engine: 0x120 gives a tick
  // of 10.4, 0x121 gives 8.0.
  const bool newEngine = (fileInfo->engineVersion & 0xFFF) > 0x120;
  lowTick_ = fullTick_ = newEngine ? 8.0 : 10.4;
  const std::string& end = head.endText;
  const std::uint64_t afterEnd = head.dataStart;
  fileInfo->markerListOffset = quadlets_[3];
  // With -1 in the head, the count that came with the file information stands.
  if (quadlets_[4] != -1) fileInfo->markerCount = quadlets_[4];
  savedTransactionsOffset = quadlets_[6];
  savedTransfersOffset = quadlets_[7];
  firstSecondary_ = static_cast<std::uint32_t>(quadlets_[9]);
  associationOffset = quadlets_[5] == -1 ? 0 : static_cast<std::uint32_t>(quadlets_[5]);
  if (associationOffset != 0) {
    // The association block has no length of its own: it runs up to the marker list, or to the end
    // of the file when there is no list. An offset of 5000 with the list at 5200 gives a block of
    // 200 bytes.
    const std::uint64_t stop = quadlets_[3] == -1 ? fileLength : static_cast<std::uint32_t>(quadlets_[3]);
    // Offsets beyond the file are thrown as an end-of-file error, not as BadFormat, so that
    // OnOpenDocument can report a file that was cut short.
    if (associationOffset > fileLength || stop > fileLength)
      throw platform::ArchiveException(platform::ArchiveException::endOfFile, "associations");
    if (stop < associationOffset) throw BadFormat{};
    std::vector<std::uint8_t> block(static_cast<std::size_t>(stop - associationOffset));
    if (!block.empty() && file.ReadAt(associationOffset, block.data(), static_cast<std::uint32_t>(block.size())) != block.size())
      throw BadFormat{};
    associations.ReadFrom(block);
  }
  // Both 0 and all ones mean a single channel. A value equal to the packet count passes here,
  // since FinishOpen has its own message for a secondary channel without packets.
  if (firstSecondary_ != 0 && firstSecondary_ != 0xFFFFFFFFu) {
    if (firstSecondary_ > count_) throw BadFormat{};
    fileInfo->firstSecondary = firstSecondary_;
    fileInfo->twoChannels = 1;
    twoChannels_ = 1;
  } else {
    firstSecondary_ = 0;
  }
  fileInfo->hiddenLeftOut = quadlets_[11];
  // Without the closing text the data start stays 0, which skips the marker list below and makes
  // OnOpenDocument treat the file as foreign.
  dataStart_ = end == "DocHeaderEnd" ? afterEnd : 0;
  if (fileInfo->markerCount > 0 && dataStart_ != 0) {
    // The list is read through the archive that read the file information:
    // a full save refers back to classes introduced there.
    fileInfo->markers = COlderFileReader::ReadMarkerList(file, ar, fileInfo->markerListOffset, fileInfo->markerCount);
    // The count follows the markers really read, so it agrees with the list even when fewer came
    // back than the head announced.
    fileInfo->markerCount = static_cast<std::int32_t>(fileInfo->markers.size());
  } else if (fileInfo->markerCount < 0) {
    fileInfo->markerCount = 0;
  }
  if (fileInfo->options) {
    recordingMode = static_cast<int>(fileInfo->options->timestampMode);
    // For recordings that trigger on a PID alone the stored number is raised by one, so a stored
    // 41 becomes 42. The values 0 and -1 are kept as they are.
    if (trigger != 0 && trigger != -1 && fileInfo->options->TriggersOnPidOnly()) ++trigger;
  } else {
    recordingMode = 1;
  }
  dataEnd_ = static_cast<std::uint32_t>(quadlets_[1]);
  return true;
}

// True only when this document now holds the trace. False comes after a message to the user, and
// also after a successful conversion of an old file, which is handed to openConverted under its
// new name.
bool CScrutanelDoc::OnOpenDocument(const std::string& path) {
  DeleteContents();
  path_ = path;
  try {
    if (EndsWithNoCase(path, ".utg")) {
      GeneratorTextReader reader(path, defaultOptions.showTwoChannels);
      if (!reader.Opened()) throw platform::FileException(platform::FileException::fileNotFound, path, ENOENT);
      GeneratorTextResult result;
      reader.TakeResult(result);
      if (!InstallGeneratorText(std::move(result), path)) throw BadFormat{};
      // Taken after InstallGeneratorText, because that clears the document and with it any time
      // stored earlier. When the time cannot be read it stays unset, and GeneratorFileChanged then
      // reports no change.
      std::error_code error;
      const auto time = std::filesystem::last_write_time(path, error);
      if (!error) generatorFileTime = time;
      return true;
    }
    platform::File file(path, platform::File::modeRead | platform::File::shareDenyNone);
    ReadUsbFile(file);
    // Closed before FinishOpen, which opens the path again for the life of the document, usually
    // for writing and with writing by others denied.
    file.Close();
    if (dataStart_ == 0) return OpenForeign(path);
    return FinishOpen(path);
  } catch (const BadFormat&) {
  } catch (const platform::ArchiveException& e) {
    // A file of the oldest format shorter than its first text as read here
    // is still offered for conversion (which says it is short).
    if (e.cause() == platform::ArchiveException::endOfFile && magic_.empty() && BeginsWithOldestMagic(path))
      return OpenForeign(path);
    // A file of this program that ends before what its head gives was cut
    // short: named and said so.
    if (e.cause() == platform::ArchiveException::endOfFile && magic_ == kOlderFileMagic) {
      std::error_code error;
      const std::uintmax_t length = std::filesystem::file_size(path, error);
      DeleteContents();
      platform::Beep();
      platform::MessageBox(COlderFileReader::ShortFileText(path, error ? 0 : length),
                           platform::MB_OK | platform::MB_ICONWARNING);
      return false;
    }
  } catch (const platform::FileException& e) {
    DeleteContents();
    platform::MessageBox(e.what(), platform::MB_OK | platform::MB_ICONWARNING);
    return false;
  }
  // BadFormat ends up here, and so do archive errors that neither branch above dealt with. The
  // document is emptied first, so no half-read head remains.
  DeleteContents();
  platform::Beep();
  platform::MessageBox(kUnexpectedFormat, platform::MB_OK | platform::MB_ICONWARNING);
  return false;
}

// Second half of opening a trace, once ReadUsbFile has filled in the counts and offsets. It may
// throw BadFormat, which OnOpenDocument catches; where it returns false itself, the document has
// already been emptied.
bool CScrutanelDoc::FinishOpen(const std::string& path) {
  if (!inMemory) {
    file_ = std::make_unique<platform::File>(path, readOnly ? platform::File::modeRead | platform::File::shareDenyNone
                                                            : platform::File::modeReadWrite | platform::File::shareDenyWrite);
    const std::uint64_t fileLength = file_->GetLength();
    // Must precede the size check below: the difference of the two offsets is unsigned and would
    // wrap to a huge value.
    if (dataEnd_ < dataStart_) throw BadFormat{};
    // The length table starts right where the packet data ends, with one entry per packet. The
    // zero added next is the extra last entry, which is not stored in the file.
    table_ = COlderFileReader::ReadLengthTable(*file_, dataEnd_, count_);
    table_.push_back(0);
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < count_; ++i) total += GetPayloadLength(i) + GetRecordExtraSize(i);
    // The lengths in the table must fit the space given for the data. With data from 1000 to 5000
    // the packets may take up to 4000 bytes together; a table asking for more would lead reads
    // past the data.
    if (total > dataEnd_ - dataStart_) throw BadFormat{};
    // A trace without a marker list gets the end of the file as the list's place, so the first
    // marker set later is appended there and overwrites nothing.
    if (fileInfo->markerListOffset == -1) fileInfo->markerListOffset = static_cast<std::int32_t>(fileLength);
  }
  BuildBlockIndex();
  if (twoChannels_) {
    if (firstSecondary_ == count_) {
      platform::MessageBox(
          "This file is supposed to contain traces for 2 channels,\nbut no information was recorded for the "
          "secondary channel.\n\nThe file cannot be opened.",
          platform::MB_OK | platform::MB_ICONWARNING, "Invalid File Format");
      DeleteContents();
      return false;
    }
    if (firstSecondary_ == 0) {
      DeleteContents();
      return false;
    }
    BuildMergeTable();
  }
  // One byte per packet plus one, like the length table. The bytes start at zero and are marked
  // stale, so they say nothing about errors until a scan has run.
  errorBytes.assign(count_ + 1, 0);
  errorStale_ = true;
  errorSummary_.reset();
  if (defaultOptions.errorScanOnOpen) AnalyzeProtocolErrors();
  Hint(kHintFileOpened);
  if (traceView) {
    // A document read again under its windows (a generator text saved as a
    // trace): each window hides by its own display options once it has
    // taken the new packets (CChildFrame::ShowOpenedDocument).
    traceView->flags.assign(count_, 0);
    traceView->shownLines = CountShownLines(*traceView);
  }
  deviceListsBuilt_ = false;
  return true;
}

bool CScrutanelDoc::OpenForeign(const std::string& path) {
  // Copied first, because DeleteContents empties magic_ and the text is still needed to tell the
  // newer format from the older ones.
  const std::string magic = magic_;
  DeleteContents();
  path_ = path;
  if (EndsWithNoCase(path, "usb")) {
    // The newer magic's first character was read as the string's length.
    const std::string newer = std::string(TraceFileHeader::kMagicText).substr(1);
    // Keeps only what precedes the first zero byte, since the text read may hold more than the
    // magic.
    const std::string read = magic.substr(0, std::strlen(magic.c_str()));
    if (read == newer) {
      platform::MessageBox(std::string("This file was recorded on a USB Quorbel or USBVantix,\nnewer generations of "
                                       "ZEDA USB Analyzers.\nYou need to get one of these two programs from\n\n") +
                               kMakerWebAddress + "\n\nand use it to open the file.",
                           platform::MB_OK | platform::MB_ICONWARNING, "USB Quorbel or USBVantix File Format");
      return false;
    }
    const int answer = platform::MessageBox(
        "This trace file was recorded using USB Quasivant or USB Scrutanel anayzer,\nthe earlier versions of ZEDA "
        "analyzers. This file format is not supported directly.\nBut it can be converted to the USB Dravo trace file "
        "format with the new name \"convert.usb\".\nWould you like to convert it now?",
        platform::MB_YESNO | platform::MB_ICONQUESTION, "Old file format");
    if (answer == platform::IDYES) {
      // "convert.usb" goes beside the source unless a folder was set.
      const std::string folder = convertFolder.empty() ? platform::FolderOf(platform::AbsolutePath(path)) : convertFolder;
      const std::string target = platform::JoinPath(folder, "convert.usb");
      // Checked before converting, so that a convert.usb somebody has open is not written over.
      if (platform::IsPathOpen(target)) {
        platform::MessageBox(
            "The \"convert.usb\" file is currently in use.\nThe conversion cannot be performed at this time.",
            platform::MB_OK | platform::MB_ICONWARNING, "Sharing violation");
        return false;
      }
      bool converted = false, cutShort = false;
      try {
        converted = ConvertOldTrace(path, target, &cutShort);
      } catch (const platform::FileException& e) {
        converted = false;
      }
      if (converted) {
        if (openConverted) openConverted(target);
        // False although the conversion worked: this document stays empty, and the new file is
        // opened through the callback.
        return false;
      }
      if (cutShort) {
        std::error_code error;
        const std::uintmax_t length = std::filesystem::file_size(path, error);
        platform::Beep();
        platform::MessageBox(COlderFileReader::ShortFileText(path, error ? 0 : length),
                             platform::MB_OK | platform::MB_ICONWARNING);
        return false;
      }
    }
  }
  // Reached by names that do not end in "usb", by declining the conversion, and by a conversion
  // that failed for a reason other than a short file.
  platform::Beep();
  platform::MessageBox(kUnexpectedFormat, platform::MB_OK | platform::MB_ICONWARNING);
  return false;
}

// Any difference in the modification time counts as a change, an older time as well as a newer
// one.
bool CScrutanelDoc::GeneratorFileChanged() const {
  if (!generatorText || !generatorFileTime) return false;
  // A file that is gone cannot be read again: it counts as unchanged.
  std::error_code error;
  const auto time = std::filesystem::last_write_time(path_, error);
  return !error && time != *generatorFileTime;
}

// Fills the document from a parsed generator text without keeping a file open. It clears the
// document first, so anything to be kept with the new content must be set after this call. False
// leaves the document empty.
bool CScrutanelDoc::InstallGeneratorText(GeneratorTextResult result, const std::string& path) {
  DeleteContents();
  path_ = path;
  generatorText = true;
  inMemory = true;
  count_ = result.primaryCount + result.secondaryCount;
  trigger = -1;
  fileInfo = std::make_unique<RecFileInfo>();
  fileInfo->options = std::make_unique<RecordingOptions>();
  fileInfo->portionSourceName = result.sourcePath;
  recordingMode = 2;
  fileInfo->options->timestampMode = 2;
  for (const MarkerInfo& m : result.primaryMarkers) fileInfo->markers.push_back(m);
  for (MarkerInfo m : result.secondaryMarkers) {
    // Marker positions of the secondary channel count from its own first packet, so they are moved
    // past the primary packets: with 300 primary packets, a secondary marker at 5 goes to 305.
    // Appending these after the primary ones keeps the list ordered by packet if both parts were.
    m.packet += static_cast<std::int32_t>(result.primaryCount);
    fileInfo->markers.push_back(m);
  }
  fileInfo->markerCount = static_cast<std::int32_t>(fileInfo->markers.size());
  table_ = std::move(result.lengthTable);
  // Cut or padded to one entry per packet plus the zero entry at the end, whatever length the
  // reader delivered.
  table_.resize(count_ + 1, 0);
  table_[count_] = 0;
  memory_ = std::move(result.data);
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count_; ++i) total += GetPayloadLength(i) + GetRecordExtraSize(i);
  // The same check as for a file: the packets described by the table may not need more bytes than
  // there are. Bytes left over are allowed, and WriteWholeFile does not write them.
  if (total > memory_.size()) {
    DeleteContents();
    return false;
  }
  if (result.secondaryCount > 0) {
    twoChannels_ = 1;
    firstSecondary_ = result.primaryCount;
    fileInfo->firstSecondary = firstSecondary_;
    fileInfo->twoChannels = 1;
  }
  lowSpeedClock = result.lowSpeedClock;
  sourceTime_ = result.sourceTime;
  // Zero from the reader means that no trigger was given, and then the trigger stays -1.
  if (result.trigger != 0) trigger = result.trigger;
  firstShown = 0;
  lastShown = count_ ? count_ - 1 : 0;
  BuildBlockIndex();
  if (twoChannels_) {
    if (firstSecondary_ == 0) {
      // Every packet on the secondary channel: nothing to merge against.
      DeleteContents();
      return false;
    }
    BuildMergeTable();
  }
  errorBytes.assign(count_ + 1, 0);
  Hint(kHintFileOpened);
  if (traceView) {
    traceView->flags.assign(count_, 0);
    traceView->shownLines = CountShownLines(*traceView);
  }
  return true;
}

// ------------------------------------------------------------------ saving

bool CScrutanelDoc::OnSaveDocument(const std::string& path) {
  // An in-memory document has no file to move, so it is written out in full and then opened from
  // there. From then on it is file-backed, and the next save takes the other way.
  if (inMemory) {
    // The extension must be exactly .usb, in upper or lower case; the length test refuses anything
    // longer that merely ends that way.
    if (!EndsWithNoCase(platform::FileExtension(path), ".usb") || platform::FileExtension(path).size() != 4) {
      platform::MessageBox("The document could only be saved as file with .usb extension",
                           platform::MB_OK | platform::MB_ICONWARNING, "Couldn't be saved");
      Hint(kHintDisplayRecomputed);
      return false;
    }
    bool ok = false;
    try {
      ok = WriteWholeFile(path);
    } catch (const std::exception& e) {
      platform::MessageBox(e.what(), platform::MB_OK | platform::MB_ICONWARNING);
      ok = false;
    }
    if (ok) {
      std::vector<TraceViewState*> keptViews = views;
      TraceViewState* keptView = traceView;
      ok = OnOpenDocument(path);
      views = keptViews;
      traceView = keptView;
    }
    Hint(kHintDisplayRecomputed);
    return ok;
  }
  return SaveFileBacked(path);
}

// Gives the open trace a new name or, with copyOnSave, a copy that becomes the open trace. The
// file is closed for the operation and opened again afterwards, under the old name if the save
// failed.
bool CScrutanelDoc::SaveFileBacked(const std::string& path) {
  const std::string current = path_;
  if (platform::FileExists(path)) {
    // The open trace itself, a file another program may not lose, or one the
    // user may not change, cannot be removed.
    if (SameFile(path, current) || platform::IsPathOpen(path) || ::access(path.c_str(), W_OK) != 0) {
      platform::MessageBox("File " + path + " cannot be removed", platform::MB_OK | platform::MB_ICONWARNING);
      return false;
    }
  }
  try {
    if (file_) file_->Close();
  } catch (const platform::FileException&) {
    platform::MessageBox("File " + current + " cannot be closed", platform::MB_OK | platform::MB_ICONWARNING);
    return false;
  }
  file_.reset();
  bool ok = true;
  try {
    if (copyOnSave) {
      platform::File source(current, platform::File::modeRead | platform::File::shareDenyNone);
      // The copy grows in a temporary file in the target's folder and gets its final name only at
      // CommitTo, so an error while copying does not leave a partial file under the target name.
      platform::TempFile temp(platform::FolderOf(platform::AbsolutePath(path)), ".dravo");
      std::vector<std::uint8_t> buffer(1 << 20);
      for (;;) {
        const std::uint32_t n = source.Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        if (n == 0) break;
        temp.file().Write(buffer.data(), n);
      }
      // A rename replaces an existing target and removes the old name. It fails when the target is
      // on another file system, which is reported below like any other failure.
      temp.CommitTo(path);
    } else if (::rename(current.c_str(), path.c_str()) != 0) {
      ok = false;
    }
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) {
    char text[1024];
    std::snprintf(text, sizeof text, "Error saving file.\n\nCould not save %s as %s", current.c_str(), path.c_str());
    platform::MessageBox(text, platform::MB_OK | platform::MB_ICONWARNING);
  }
  const std::string reopen = ok ? path : current;
  // Whatever happened above, the trace is opened again so that later edits have a file. If that
  // fails file_ stays null, which PatchQuadlet, SetMarker and SaveComment all test for.
  file_ = std::make_unique<platform::File>();
  if (!file_->Open(reopen, platform::File::modeReadWrite | platform::File::shareDenyWrite)) {
    file_.reset();
    platform::MessageBox("Error opening file " + reopen, platform::MB_OK | platform::MB_ICONWARNING);
  }
  if (ok) path_ = path;
  return ok;
}

// Writes the head, the file information, the closing text, the packet data, the length table and
// the markers, in that order. The offsets of the later parts are known only once they are written,
// so their words are patched at the end.
bool CScrutanelDoc::WriteWholeFile(const std::string& path) {
  platform::TempFile temp(platform::FolderOf(platform::AbsolutePath(path)), ".dravo");
  platform::File& file = temp.file();
  std::uint64_t endOfData = 0, markerOffset = 0;
  {
    platform::FileArchiveStream stream(&file);
    platform::Archive ar(platform::Archive::store, &stream);
    ar.WriteString(kOlderMagic);
    // The head has 50 words: the 12 below and 38 filled with all ones. Word 8 tells the reader
    // this length.
    const int n = 50;
    const std::int32_t q[12] = {static_cast<std::int32_t>(count_),
                                0,
                                trigger,
                                fileInfo ? fileInfo->markerListOffset : 0,
                                (!fileInfo || fileInfo->markerCount == 0) ? -1 : fileInfo->markerCount,
                                static_cast<std::int32_t>(associationOffset),
                                -1,
                                -1,
                                n,
                                twoChannels_ ? static_cast<std::int32_t>(firstSecondary_) : 0,
                                -1,
                                -1};
    for (std::int32_t v : q) ar << static_cast<std::uint32_t>(v);
    for (int i = 12; i < n; ++i) ar << std::uint32_t{0xFFFFFFFF};
    // Lets the file information find out its position in the file while it is being stored. The
    // function holds a reference to the local file, so it is taken away again right after.
    if (fileInfo) fileInfo->streamPosition = [&file]() { return file.GetPosition(); };
    ar.WriteObject(fileInfo.get());
    if (fileInfo) fileInfo->streamPosition = nullptr;
    ar.WriteString("DocHeaderEnd");
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < count_; ++i) total += GetPayloadLength(i) + GetRecordExtraSize(i);
    ar.Write(memory_.data(), static_cast<std::size_t>(total));
    // The archive buffers its output, so the file position is right only after a flush. Without it
    // the offsets of the table and the markers would come out too small.
    ar.Flush();
    endOfData = file.GetPosition();
    // Only one entry per packet goes out; the extra zero entry is left off, as FinishOpen adds it
    // again.
    for (std::uint32_t i = 0; i < count_; ++i) ar << table_[i];
    ar.Flush();
    markerOffset = file.GetPosition();
    if (fileInfo) {
      for (const MarkerInfo& m : fileInfo->markers) ar.WriteObject(&m);
    }
    ar.Flush();
  }
  const std::uint64_t end = file.GetPosition();
  const std::uint32_t q1 = static_cast<std::uint32_t>(endOfData), q3 = static_cast<std::uint32_t>(markerOffset);
  // The words start at byte 22, as in PatchQuadlet: word 1 is at 22 + 4 = 26, word 3 at 34 and
  // word 4 at 38.
  file.WriteAt(26, &q1, 4);
  file.WriteAt(34, &q3, 4);
  if (fileInfo && !fileInfo->markers.empty()) {
    const std::uint32_t q4 = static_cast<std::uint32_t>(fileInfo->markers.size());
    file.WriteAt(38, &q4, 4);
  }
  file.Seek(static_cast<std::int64_t>(end), platform::File::begin);
  temp.CommitTo(path);
  return true;
}

// ------------------------------------------------------------------ markers and comment

void CScrutanelDoc::WriteMarkersAt(platform::File& file, std::uint64_t offset) {
  file.Seek(static_cast<std::int64_t>(offset), platform::File::begin);
  for (const MarkerInfo& m : fileInfo->markers) {
    // Each marker gets an archive of its own, so its class is introduced anew and the record does
    // not refer back to anything stored earlier. The file is not shortened: after a removal old
    // bytes may remain behind the list, and the count in word 4 tells where to stop.
    platform::FileArchiveStream stream(&file);
    platform::Archive ar(platform::Archive::store, &stream);
    ar.WriteObject(&m);
    ar.Close();
  }
}

// Writes one word of the head in the file, so index 3 goes to byte 34. The copy in quadlets_ is
// not updated, and nothing happens without an open file.
void CScrutanelDoc::PatchQuadlet(int index, std::uint32_t value) {
  if (file_) file_->WriteAt(22 + 4 * static_cast<std::uint64_t>(index), &value, 4);
}

// Adds or removes a marker and stores the change at once when a file is open. Removing takes the
// first marker on the packet; if there is none, the list stays as it was.
void CScrutanelDoc::SetMarker(std::int32_t packet, const std::string& text, bool remove) {
  if (!fileInfo) return;
  auto& list = fileInfo->markers;
  if (remove) {
    auto it = std::find_if(list.begin(), list.end(), [packet](const MarkerInfo& m) { return m.packet == packet; });
    if (it != list.end()) {
      list.erase(it);
      --fileInfo->markerCount;
    }
  } else {
    // Inserts before the first marker of a later packet, which keeps the list ordered. A marker on
    // a packet that already has one goes behind it: adding 20 to 10, 20, 30 gives 10, 20, 20, 30.
    auto it = std::find_if(list.begin(), list.end(), [packet](const MarkerInfo& m) { return m.packet > packet; });
    list.insert(it, MarkerInfo(packet, text));
    ++fileInfo->markerCount;
  }
  // The whole list is written again at its old place. An emptied list is not written at all; the
  // count of 0 patched below is enough to make it disappear.
  if (!generatorText && !list.empty() && file_ && fileInfo->markerListOffset >= 0)
    WriteMarkersAt(*file_, static_cast<std::uint64_t>(fileInfo->markerListOffset));
  if (!inMemory && file_) {
    PatchQuadlet(3, static_cast<std::uint32_t>(fileInfo->markerListOffset));
    PatchQuadlet(4, static_cast<std::uint32_t>(fileInfo->markerCount));
  }
  Hint(kHintMarkersChanged);
}

void CScrutanelDoc::SaveComment() {
  if (generatorText || !file_ || !fileInfo || fileInfo->commentPosition == 0) return;
  std::string comment = fileInfo->comment;
  // The comment has a fixed place of 100 bytes in the file, so it is padded with spaces or cut to
  // exactly that. Any other length would leave old text behind or run into the data that follows.
  comment.resize(100, ' ');
  file_->WriteAt(fileInfo->commentPosition, comment.data(), 100);
}

void CScrutanelDoc::RewriteMarkers() {
  if (!file_ || !fileInfo) return;
  // The list goes to the current file position, so the caller must have moved there before. Only
  // the offset word is patched, not the marker count.
  const std::uint64_t position = file_->GetPosition();
  fileInfo->markerListOffset = static_cast<std::int32_t>(position);
  WriteMarkersAt(*file_, position);
  const std::uint64_t end = file_->GetPosition();
  PatchQuadlet(3, static_cast<std::uint32_t>(position));
  // Patching the head may have moved the position, so it is set back behind the list, where the
  // caller can go on writing.
  file_->Seek(static_cast<std::int64_t>(end), platform::File::begin);
}

// ------------------------------------------------------------------ file information

void CScrutanelDoc::BuildFileInformationText(std::string& text) const {
  char line[1024];
  std::snprintf(line, sizeof line, "File name:   %s\r\n", GetDisplayFileName().c_str());
  text += line;
  // Without file information the text ends after the file name.
  if (!fileInfo) return;
  const RecFileInfo& info = *fileInfo;
  if (!generatorText) text += "Comment:   " + info.comment + "\r\n\r\n";
  if (info.portionFlag) {
    // Comments and paths are joined as strings, while the buffer takes only short formatted
    // numbers here; snprintf would cut a long path at 1023 characters.
    text += "Saved as portion of the file \"" + info.portionSourceName + "\" ";
    std::snprintf(line, sizeof line, "( %i packets ) ,\r\n", info.portionSourceCount);
    text += line;
    std::snprintf(line, sizeof line, "from packet # %i ", info.portionFirst);
    text += line;
    std::snprintf(line, sizeof line, "to packet # %i.", info.portionLast);
    text += line;
    // Zero is the value that means packets were hidden; WriteWholeFile stores -1 in that word.
    if (info.hiddenLeftOut == 0) text += "\r\nWithin this block some packets were hidden.";
    text += "\r\n\r\n";
  }
  if (twoChannels_) {
    text += "Secondary Channel Enabled during Recording\r\n";
    std::snprintf(line, sizeof line, "Number of Primary packets :   %d\r\n", static_cast<int>(firstSecondary_));
    text += line;
    std::snprintf(line, sizeof line, "Number of Secondary packets :   %d\r\n",
                  static_cast<int>(count_ - firstSecondary_));
    text += line;
  } else {
    std::snprintf(line, sizeof line, "Number of packets :   %d\r\n", static_cast<int>(count_));
    text += line;
  }
  if (trigger != -1) {
    std::snprintf(line, sizeof line, "Trigger packet number :   %d\r\n", trigger);
    text += line;
  }
  if (info.convertedFlag) {
    text += "\r\nConverted to USB Dravo format from the file\r\n\"" + info.convertedSourceName + "\",\r\n";
    text += "recorded with USB ";
    text += info.oldestVariant ? "Quasivant." : "Scrutanel.";
  }
  if (!generatorText) {
    // Versions are kept as hexadecimal digits with the major part above the low byte: 0x0215 is
    // shown as 2.15.
    std::snprintf(line, sizeof line, "\r\nRecorded with application version %X", info.applicationVersion >> 8);
    text += line;
    std::snprintf(line, sizeof line, ".%02X\r\n", info.applicationVersion & 0xFF);
    text += line;
  }
  if (info.unitValid) {
    std::snprintf(line, sizeof line, "Analyzer Serial Number %02X", info.serialHigh);
    text += line;
    std::snprintf(line, sizeof line, "%02X , ", info.serialLow);
    text += line;
    std::snprintf(line, sizeof line, "   Firmware version %X", info.firmwareVersion >> 8);
    text += line;
    std::snprintf(line, sizeof line, ".%02X", info.firmwareVersion & 0xFF);
    text += line;
    // The ROM version has its bytes the other way round from the versions next to it, with the
    // major part in the low byte: 0x1503 is shown as 3.15.
    std::snprintf(line, sizeof line, " ( ROM %X", info.romVersion & 0xFF);
    text += line;
    std::snprintf(line, sizeof line, ".%02X )\r\n", info.romVersion >> 8);
    text += line;
    std::snprintf(line, sizeof line, "   Kestralon version %X", info.engineVersion >> 8);
    text += line;
    std::snprintf(line, sizeof line, ".%02X", info.engineVersion & 0xFF);
    text += line;
  }
  std::snprintf(line, sizeof line, "\r\nNumber of markers :   %d\r\n\r\n", static_cast<int>(info.markers.size()));
  text += line;
  // The order of these cases matters: a generator text also has recording options, made by
  // InstallGeneratorText, and must be caught before the options branch.
  if (info.convertedFlag) {
    static const char* const kTriggers[] = {"Manual trigger, ", "External start trigger, ", "External stop trigger, ",
                                            "Event trigger, "};
    text += "Recorded with: ";
    text += info.noIdleState ? "No idle state, " : "Idle state, ";
    if (info.triggerKind >= 0 && info.triggerKind <= 3) text += kTriggers[info.triggerKind];
    text += info.fullSpeedBranch ? "At full-speed branch.\r\n" : "At low-speed branch.\r\n";
  } else if (generatorText) {
    text += "This is a USB Dravo Generator Text File.";
  } else if (info.options) {
    static const char* const kTypes[] = {"Snapshot", "Manual", "Use Trigger"};
    text += "Recording Options :\r\n";
    text += "   Options name :\t\t" + info.options->optionsName + "\r\n";
    const std::uint32_t type = info.options->recordingType;
    // The type is unsigned, so the upper limit alone protects the table; an unknown type leaves
    // the field empty.
    text += std::string("   Recording mode :\t\t") + (type <= 2 ? kTypes[type] : "") + "\r\n";
    info.options->DescribeOptions(text);
  }
}

}  // namespace legacy
