/*
 * Writes synthesized USB traces, opens traces as full USB documents and prints what the decoders
 * make of them. Writing goes through SynthUsbTraceFile, which stores the channel speeds and
 * external input count the records were built with. Reading starts with CanReadTraceFile and
 * OpenUsbTrace; DecodeUsbLevels must then build the levels before a line of them can be formatted
 * from the document's store. The Append functions share helpers that write tab-separated
 * name=value fields into one string. Refusals are mostly shown as message boxes, so a caller that
 * wants them as text needs a message handler in place.
 */
#include "tools/tracetool/UsbTraceCommands.h"

#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "appservices/AnalyzerAppServices.h"
#include "device/CAnalyzerDevice.h"
#include "device/CCoreRecOptions.h"
#include "device/CUsbAnalyzerDevice.h"
#include "documents/CUsbTraceFile.h"
#include "documents/TraceFileHeader.h"
#include "documents/UsbErrorTypes.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "tools/tracesynth/TraceSynth.h"
#include "tools/tracetool/TraceTool.h"
#include "trace/CBusTimeStamp.h"
#include "trace/CTraPool.h"
#include "trace/CUsbSplitTransactionRecord.h"
#include "trace/CUsbTransactionRecord.h"
#include "trace/CUsbTransferRecord.h"
#include "trace/UsbCrc.h"
#include "trace/UsbPacketRecord.h"

namespace {

// The trace document of a synthesized recording: the speeds of its channels
// stand in for what the unit's board reports, and it stores the external
// inputs per sample that sized the records' input blocks.
class SynthUsbTraceFile : public CUsbTraceFile {
 public:
  // Copies the speeds and the input count, so the trace need not outlive the document.
  SynthUsbTraceFile(const std::string& path, const tracesynth::SynthTrace& trace)
      : CUsbTraceFile(path), inputs_(static_cast<std::uint32_t>(trace.Options().externalInputCount)) {
    // GetChannelSpeed is not a const member, hence the cast on a trace that is otherwise taken as
    // const.
    for (int c = 0; c < 4; ++c) speeds_[c] = static_cast<std::uint32_t>(const_cast<tracesynth::SynthTrace&>(trace).GetChannelSpeed(c));
  }
  void FillInfoBlockFromBoard() override {
    // The base class fills the block first, and the values of the trace then replace its own; the
    // other way round they would be lost.
    CUsbTraceFile::FillInfoBlockFromBoard();
    for (int c = 0; c < 4; ++c) GetInfoBlock()->channelSpeed[c] = speeds_[c];
    // Computed after the four speeds are in place, since it is derived from them.
    GetInfoBlock()->speedCombination = GetInfoBlock()->ComputeSpeedCombination();
    GetInfoBlock()->externalInputCount = inputs_;
  }

 private:
  std::uint32_t speeds_[4] = {3, 3, 3, 3};
  std::uint32_t inputs_;
};

std::string Plain(const std::string& text) {
  // Line ends as the program writes them become plain new lines.
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops a carriage return only when a line feed follows: "a\r\nb" becomes "a\nb", while a lone
    // one stays.
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
  }
  return plain;
}

// The file information as text: the program's page shows it with links
// that open a window of the program (a line that is only such a link);
// text has no place for them.
std::string InformationAsText(const std::string& text) {
  const std::string plain = Plain(text);
  std::string result;
  std::size_t begin = 0;
  while (begin < plain.size()) {
    std::size_t end = plain.find('\n', begin);
    // The line keeps its line feed, so lines that are kept are copied unchanged. The last one may
    // have none and then ends with the text.
    end = end == std::string::npos ? plain.size() : end + 1;
    const std::string_view line(plain.data() + begin, end - begin);
    std::string_view body = line;
    if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    // A line is dropped only when it is one link and nothing else: it opens with the app link,
    // ends with "</a>", and its first "</a>" is that last one. A line with two links, or with
    // words after the link, is kept.
    const bool link = body.rfind("<a href=\"app:", 0) == 0 && body.size() >= 4 && body.substr(body.size() - 4) == "</a>" &&
                      body.find("</a>") == body.size() - 4;
    if (!link) result.append(line);
    begin = end;
  }
  return result;
}

}  // namespace

// Takes the input count from the product type before the text is built, and the document stores
// the same count through SynthUsbTraceFile; WriteSynthTrace compares the two and refuses records
// sized for another. Returns false with the reason in *error.
bool WriteUsbSynthTrace(const std::string& text, const std::string& path, int productType, std::string* error,
                        std::uint32_t recordingId) {
  tracesynth::SynthOptions options;
  if (productType > 0) options.productType = productType;
  // The inputs per sample of the product's units, as its recording stores.
  options.externalInputCount = UsbExternalInputCountOf(UsbHardwareFamilyOf(options.productType));
  std::unique_ptr<tracesynth::SynthTrace> trace = tracesynth::SynthesizeTrace(text, error, options);
  // Returns before the document is made, so text that cannot be built does not touch the file at
  // path.
  if (!trace) return false;
  try {
    SynthUsbTraceFile doc(path, *trace);
    doc.SetAutoDelete(false);
    return WriteSynthTrace(*trace, doc, error, recordingId);
  } catch (const platform::FileException& e) {
    if (error) *error = e.what();
    return false;
  }
}

// Builds the block once and appends it round after round with later time stamps until the given
// number of packets is written. This makes a long trace without holding it in memory.
bool WriteRepeatedUsbSynthTrace(const std::string& blockText, std::uint32_t packets, const std::string& path,
                                std::string* error) {
  tracesynth::SynthOptions options;
  options.externalInputCount = UsbExternalInputCountOf(UsbHardwareFamilyOf(options.productType));
  std::unique_ptr<tracesynth::SynthTrace> block = tracesynth::SynthesizeTrace(blockText, error, options);
  if (!block) return false;
  const auto& records = block->Records();
  // Without this an empty block would give front and back nothing to refer to, and the loop below
  // would not end.
  if (records.empty()) {
    if (error) *error = "the block holds no packet";
    return false;
  }
  // Joins the ticks and seconds of a record's stamp into one number, so that times can be added
  // and subtracted.
  const auto timeOf = [](const std::uint8_t* record) {
    BusPosition position;
    position.ticks = UsbRecordStampTicks(record);
    position.secondsLow = UsbRecordStampSeconds(record);
    return BusPositionToTime(position);
  };
  // A round lasts from the block's first record to a microframe after its
  // last one.
  const std::int64_t period = timeOf(records.back().bytes.data()) - timeOf(records.front().bytes.data()) +
                              CBusTimeStamp::kUnitsPerMicroframe * 8;
  try {
    SynthUsbTraceFile doc(path, *block);
    doc.SetAutoDelete(false);
    doc.BeginRecordingFile(0, 1, 0);
    doc.GetHeader()->SetU8(TraceHeaderField::kProductType, static_cast<std::uint8_t>(options.productType));
    std::vector<std::uint8_t> bytes;
    std::uint32_t written = 0;
    for (std::int64_t round = 0; written < packets; ++round) {
      for (const tracesynth::SynthRecord& r : records) {
        // Stops inside a block when the count is reached: 7 packets from a block of 3 are two
        // rounds and one record. For 0 packets the outer loop does not start, and the file is
        // finished without records.
        if (written == packets) break;
        // A fresh copy for each packet leaves the block's own stamps untouched. The new time is
        // the original plus round * period, so shifts do not pile up from round to round.
        bytes = r.bytes;
        BusPosition position = TimeToBusPosition(timeOf(bytes.data()) + round * period);
        // Brings ticks and seconds into range before they are stored in the stamp as separate
        // parts.
        position.Normalise();
        SetUsbRecordStamp(bytes.data(), position.ticks, position.secondsLow);
        doc.AppendRecord(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        ++written;
      }
    }
    doc.FinishRecordingFile();
  } catch (const platform::FileException& e) {
    if (error) *error = e.what();
    return false;
  }
  return true;
}

std::string UnableToOpenText(const std::string& path) { return CUsbTraceFile::UnableToOpenText(path); }

std::string ReadErrorText(const std::string& path) {
  return std::string(CTraceFile::kReadErrorText) + ": " + path;
}


// Looks at the start of the file and shows the reason for a refusal in a message box. Callers
// return their failure without a text of their own.
bool CanReadTraceFile(const std::string& path) {
  std::string head;
  if (!ReadFileStart(path, head)) {
    platform::MessageBox(UnableToOpenText(path));
    return false;
  }
  // The magic text is accepted wherever it occurs in the bytes read, not just at their start; the
  // opening that follows has its own checks.
  if (head.find(TraceFileHeader::kMagicText) != std::string::npos) return true;
  // Told apart by its head as the programs do: a trace of an older program
  // is converted first; anything else is no trace of theirs.
  if (head.find("ZEDAUSBDravoScrulFile") != std::string::npos || head.find("ZEDAUSBKQ") != std::string::npos)
    platform::MessageBox(path + "\n\nis a trace of an earlier analyzer: tracetool convert " + path +
                         " -o NEW.usb converts it.");
  else
    platform::MessageBox(platform::StrFormat(CUsbTraceFile::kUnknownFormatText, path.c_str()), platform::MB_ICONWARNING);
  return false;
}

// Opens a trace as the full USB document, which has the decoders and the store. Null means it was
// refused. The returned pointer owns the document, hence SetAutoDelete(false).
std::unique_ptr<CUsbTraceFile> OpenUsbTrace(const std::string& path) {
  if (!CanReadTraceFile(path)) return nullptr;
  auto doc = std::make_unique<CUsbTraceFile>();
  doc->SetAutoDelete(false);
  const TraceFileMessages named(path);
  if (!doc->OpenTraceFile(path)) return nullptr;
  return doc;
}

namespace {
bool g_tracesEndWithProcess = false;
}

// Set by a program that ends after its command, to spare it the freeing of large traces in
// CloseUsbTrace.
void SetTracesEndWithProcess(bool end) { g_tracesEndWithProcess = end; }

void CloseUsbTrace(std::unique_ptr<CUsbTraceFile> doc) {
  // Returning here frees the document, since doc was passed by value and owns it.
  if (!g_tracesEndWithProcess || !doc) return;
  // Never freed: the process ends with them.
  static auto* const kept = new std::vector<std::unique_ptr<CUsbTraceFile>>();
  kept->push_back(std::move(doc));
}

// Builds the levels from 1 up to the given one and waits until they are done; false when they
// could not be built. The pool must exist before the job is posted.
bool DecodeUsbLevels(CUsbTraceFile& doc, int level) {
  doc.EnsureTraPool();
  // One bit a level, with bit 0 cleared because the packets need no decoding: level 3 gives 0b1111
  // and then 0b1110, level 1 gives 0b10.
  const LevelMask levels(((1u << (level + 1)) - 1) & ~1u);
  doc.PostDecodeJob(levels);
  return doc.WaitForLevels(levels) != 0;
}

namespace {

// The analyzer device object the program holds from its start, before any
// unit answers (the device class of the product type). The recording
// options size their buffer by it; the file information is shown as the
// program shows it only while one is current.
class ProgramDeviceObject {
 public:
  ProgramDeviceObject() {
    // A device that is already current is left alone. device_ then stays null, which tells the
    // destructor not to clear what this object did not set.
    if (GetCurrentAnalyzerDevice() != nullptr) return;
    const AnalyzerAppServices* app = GetAnalyzerApp();
    // Without an application object the type counts as 2; types 3 and 4 take the PCMCIA class,
    // others the general one.
    const int type = app ? app->GetProductType() : 2;
    if (type == 3 || type == 4) device_ = std::make_unique<CUsbPcmciaAnalyzerDevice>(0);
    else device_ = std::make_unique<CUsbAnalyzerDevice>(0);
    SetCurrentAnalyzerDevice(device_.get());
  }
  ~ProgramDeviceObject() {
    // Runs before the member device_ is freed, so the current device does not point at a deleted
    // object.
    if (device_) SetCurrentAnalyzerDevice(nullptr);
  }
  ProgramDeviceObject(const ProgramDeviceObject&) = delete;
  ProgramDeviceObject& operator=(const ProgramDeviceObject&) = delete;

 private:
  std::unique_ptr<CAnalyzerDevice> device_;
};

}  // namespace

bool ReadUsbFileInformation(const std::string& path, std::string& text) {
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  if (!doc) return false;
  // Must be alive while ShowFileInformation runs, as the text depends on a current device.
  const ProgramDeviceObject device;
  doc->ShowFileInformation(text);
  return true;
}

// The error stream is unused: a refusal has already been shown as a message box.
int PrintUsbInfo(const std::string& path, std::ostream& out, std::ostream&) {
  std::string text;
  if (!ReadUsbFileInformation(path, text)) return 1;
  out << InformationAsText(text) << "\n";
  return 0;
}

namespace {

// The order is that of the bits Names tests: bit 0 is SETUP, bit 3 is PING. The handshake names
// work the same way, while the other tables are indexed by a code.
const char* const kTokenNames[] = {"SETUP", "IN", "OUT", "PING"};
const char* const kHandshakeNames[] = {"ACK", "NAK", "STALL", "NYET", "ERR"};
const char* const kSpeedNames[] = {"hs", "fs", "ls", "-"};
const char* const kDataPidNames[] = {"MDATA", "DATA2", "DATA1", "DATA0"};
const char* const kTypeNames[] = {"control", "isochronous", "bulk", "interrupt"};

// Appends the fields of a line to one string without a temporary string a
// field: a dump writes hundreds of thousands of lines.
class LineWriter {
 public:
  // Holds a reference, so the string must outlive the writer.
  explicit LineWriter(std::string& line) : line_(line) {}
  LineWriter& operator<<(std::string_view text) {
    line_.append(text.data(), text.size());
    return *this;
  }
  LineWriter& operator<<(std::int64_t n) {
    // The longest value, -9223372036854775808, has 20 characters, so to_chars cannot run out of
    // room and ec needs no test.
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    line_.append(digits, end);
    return *this;
  }
  LineWriter& operator<<(int n) { return *this << std::int64_t{n}; }
  // Widening to 64 bits keeps large values positive: 4294967295 is not printed as -1.
  LineWriter& operator<<(std::uint32_t n) { return *this << std::int64_t{n}; }
  // The names of the set bits, comma-separated; "-" when none.
  LineWriter& Names(std::uint8_t bits, const char* const* names, int n) {
    bool any = false;
    for (int i = 0; i < n; ++i) {
      // Bits 0b0101 with the token names give "SETUP,OUT"; bits from n up are ignored.
      if (bits & (1 << i)) {
        if (any) line_ += ',';
        line_ += names[i];
        any = true;
      }
    }
    if (!any) line_ += '-';
    return *this;
  }

 private:
  std::string& line_;
};

// The store keeps these fields with their bits in reverse order within their width: a 7-bit 0x20
// is the address 2. The width must be that of the field, or the result is shifted.
int Reversed(int value, int width) { return static_cast<int>(ReverseBits(static_cast<std::uint32_t>(value), width)); }

// The fields a transaction and a split transaction share, up to the handshake.
void AppendTransactionHead(LineWriter& w, const CUsbTransactionView& r) {
  w << "\taddress=" << Reversed(r.GetAddress(), 7) << "\tendpoint=" << Reversed(r.GetEndpoint(), 4) << "\ttoken=";
  w.Names(static_cast<std::uint8_t>(r.GetTokens()), kTokenNames, 4);
  w << "\tspeed=" << kSpeedNames[r.GetSpeedCode()] << "\tchannel=" << r.GetChannel() << "\thost=" << r.GetHostRole()
    << "\thandshake=";
  w.Names(static_cast<std::uint8_t>(r.GetHandshakes()), kHandshakeNames, 5);
}

// The fields from the transfer marks on; a transaction also shows the most
// significant bit of its length word.
void AppendTransactionTail(LineWriter& w, const CUsbTransactionView& r, bool withMsb) {
  w << "\tmarks=" << r.GetBoundaryMarks() << "\terror=" << r.GetErrorCode();
  // Without data the length is "-" and the data and msb fields are left out, so lines differ in
  // their number of fields and are best read by field name.
  if (r.HasData()) {
    w << "\tlength=" << r.GetDataLength() << "\tdata=" << kDataPidNames[r.GetDataPidBits()];
    if (withMsb) w << "\tmsb=" << (r.HasFirstDataMsb() ? 1 : 0);
  } else {
    w << "\tlength=-";
  }
  w << "\ttype=" << kTypeNames[r.GetEndpointType()];
}

// Index, first and last packet: the fields every line starts with.
void AppendItemSpan(LineWriter& w, LevelItemId item, LevelItemId first, LevelItemId last) {
  w << ItemIndex(item) << "\t" << ItemIndex(first) << "\t" << ItemIndex(last);
}

}  // namespace

void AppendTransactionLine(std::string& line, const CTraPool& store, LevelItemId item) {
  const CUsbTransactionView r{store.GetRecordAddress(item)};
  LineWriter w(line);
  // The children of a transaction are packets, so the first and last child are already the packet
  // span.
  AppendItemSpan(w, item, store.GetFirstChild(item), store.GetLastChild(item));
  // An item without a record keeps a line with just its index and span; the views below would read
  // through a null pointer.
  if (!r.bytes) return;
  w << "\tsplit=" << (r.IsSplit() ? 1 : 0);
  AppendTransactionHead(w, r);
  w << "\tlate=" << (r.IsLate() ? 1 : 0);
  AppendTransactionTail(w, r, true);
  if (r.IsSplit()) {
    // The frame word holds the microframe in its low three bits and the frame from bit 5 up: 0x2A5
    // gives frame 21 and microframe 5.
    w << "\thub=" << Reversed(r.GetSplitHubAddress(), 7) << "\tsc=" << (r.IsCompleteSplit() ? "complete" : "start")
      << "\tport=" << Reversed(r.GetSplitHubPort(), 7) << "\tframe=" << (r.GetSplitFrameWord() >> 5)
      << "\tmicroframe=" << (r.GetSplitFrameWord() & 7);
  }
}

void AppendSplitTransactionLine(std::string& line, const CTraPool& store, LevelItemId item) {
  const std::uint8_t* bytes = store.GetRecordAddress(item);
  LineWriter w(line);
  // The children at this level are transactions, so the packet span is taken from the first and
  // last leaf instead. Transfers do the same.
  AppendItemSpan(w, item, GetFirstLeafOfItem(store, item), store.GetLastLeaf(item));
  if (!bytes) return;
  const CUsbSplitTransactionView split{bytes};
  // The record's embedded transaction view lets both line formats share the head and tail code.
  AppendTransactionHead(w, split.Transaction());
  AppendTransactionTail(w, split.Transaction(), false);
  w << "\thub=" << Reversed(split.GetHubAddress(), 7) << "\tport=" << Reversed(split.GetHubPort(), 7)
    << "\tstallerr=" << (split.EndedWithStallOrErr() ? 1 : 0)
    << "\tnoresponse=" << (split.EndedWithoutResponse() ? 1 : 0);
}

void AppendTransferLine(std::string& line, const CTraPool& store, LevelItemId item) {
  const std::uint8_t* bytes = store.GetRecordAddress(item);
  LineWriter w(line);
  AppendItemSpan(w, item, GetFirstLeafOfItem(store, item), store.GetLastLeaf(item));
  if (!bytes) return;
  const CUsbTransferView r{bytes};
  w << "\ttype=" << kTypeNames[r.GetType()] << "\taddress=" << Reversed(r.GetAddress(), 7)
    << "\tendpoint=" << Reversed(r.GetEndpoint(), 4) << "\tdirection=" << (r.IsIn() ? "in" : "out")
    << "\tspeed=" << kSpeedNames[r.GetSpeedCode()] << "\tchannel=" << r.GetChannel() << "\thost=" << r.GetHostRole()
    << "\tcomplete=" << (r.IsComplete() ? 1 : 0) << "\tstall=" << (r.HasStall() ? 1 : 0)
    << "\tbadstatus=" << (r.HasBadStatus() ? 1 : 0) << "\tsplit=" << (r.HasSplits() ? 1 : 0)
    << "\tcommand=" << r.GetCommandCode() << "\tlength=" << r.GetLength();
}

// The three Format functions return one line without a line end. The document must have its store
// and the item's level built, as after DecodeUsbLevels, because GetStore is dereferenced
// unchecked.
std::string FormatTransactionLine(CUsbTraceFile& doc, LevelItemId item) {
  std::string line;
  AppendTransactionLine(line, *doc.GetStore(), item);
  return line;
}

std::string FormatSplitTransactionLine(CUsbTraceFile& doc, LevelItemId item) {
  std::string line;
  AppendSplitTransactionLine(line, *doc.GetStore(), item);
  return line;
}

std::string FormatTransferLine(CUsbTraceFile& doc, LevelItemId item) {
  std::string line;
  AppendTransferLine(line, *doc.GetStore(), item);
  return line;
}

// Expects a level from 1 to 3, which RunTraceToolCore checks; another number would be formatted as
// transfers. Decoding ends before the first line is written, so a failure there leaves out empty.
int PrintDecodedLevel(const std::string& path, int level, std::ostream& out, std::ostream& err) {
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  if (!doc) return 1;
  if (!DecodeUsbLevels(*doc, level)) {
    err << "The decoded levels could not be built\n";
    return 1;
  }
  // The lines go out in blocks of about 64 KB rather than a write each.
  void (*append)(std::string&, const CTraPool&, LevelItemId) =
      level == 1 ? AppendTransactionLine : level == 2 ? AppendSplitTransactionLine : AppendTransferLine;
  const CTraPool& store = *doc->GetStore();
  std::string lines;
  const std::uint32_t count = store.GetItemCount(level);
  for (std::uint32_t i = 0; i < count; ++i) {
    append(lines, store, MakeItemId(level, i));
    lines += '\n';
    // The second test writes the remainder after the last item, which seldom fills a block. With
    // no items nothing is written.
    if (lines.size() >= 65536 || i + 1 == count) {
      out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
      lines.clear();
    }
  }
  // Lets a program that is about to end skip freeing the document; store refers into it and must
  // not be used from here on.
  CloseUsbTrace(std::move(doc));
  return 0;
}

int PrintErrorCounts(const std::string& path, std::ostream& out, std::ostream& err) {
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  if (!doc) return 1;
  // The decoders enter their errors once the transactions are built.
  DecodeUsbLevels(*doc, 1);
  // Read after decoding, so the decoders' errors are counted as well. Without an index each type
  // is printed with 0.
  const CErrorIndex* index = doc->GetErrorIndex();
  // The table ends with an entry whose bit is 0.
  for (const UsbErrorType* t = GetUsbErrorTypes(); t->bit != 0; ++t) {
    const std::int32_t n = index ? index->GetOccurrenceCount(t->bit, 0) : 0;
    // A negative count is printed as 0, so the column holds plain counts.
    out << t->longName << "\t" << (n < 0 ? 0 : n) << "\n";
  }
  return 0;
}
